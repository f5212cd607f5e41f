#include "engine/transpose.h"

#include <algorithm>
#include <atomic>

#if defined(__x86_64__) && defined(__GNUC__)
// g++ 12's 512-bit unpacks pass an undefined register as their unused merge source, which its
// flow analysis reports as maybe uninitialised once they are inlined here.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#define GW_WIDE_SQUARES 1
#endif

namespace gw {

namespace {

SquarePath detect_square_path() {
#if defined(GW_WIDE_SQUARES)
  __builtin_cpu_init();  // in case this runs before the run-time's own start-up code
  if (__builtin_cpu_supports("avx512f")) return SquarePath::Avx512;
#endif
  return SquarePath::Narrow4x4;
}

std::atomic<SquarePath> path_limit{SquarePath::Avx512};

#if defined(GW_WIDE_SQUARES)
// One square: rows 0..15 of columns 0..15 at `s` (columns `h` apart) into rows `w` apart at
// `d`. After the two unpack steps, v[4i + k] holds in its 128-bit lane L the four pixels of
// row 4L + k in columns 4i .. 4i + 3; the lane shuffles gather each row's four lanes.
template <bool Stream>
[[gnu::target("avx512f"), gnu::always_inline]] inline void square_16x16(
    const std::uint32_t* s, std::size_t h, std::uint32_t* d, std::size_t w, __m512i mask) {
  // Every loop is unrolled, so that the arrays stay in registers.
  __m512i c[16];
#pragma GCC unroll 16
  for (std::size_t i = 0; i < 16; ++i) c[i] = _mm512_loadu_si512(s + i * h);
  __m512i t[16];
#pragma GCC unroll 8
  for (std::size_t i = 0; i < 16; i += 2) {
    t[i] = _mm512_unpacklo_epi32(c[i], c[i + 1]);
    t[i + 1] = _mm512_unpackhi_epi32(c[i], c[i + 1]);
  }
  __m512i v[16];
#pragma GCC unroll 4
  for (std::size_t i = 0; i < 16; i += 4) {
    v[i] = _mm512_unpacklo_epi64(t[i], t[i + 2]);
    v[i + 1] = _mm512_unpackhi_epi64(t[i], t[i + 2]);
    v[i + 2] = _mm512_unpacklo_epi64(t[i + 1], t[i + 3]);
    v[i + 3] = _mm512_unpackhi_epi64(t[i + 1], t[i + 3]);
  }
#pragma GCC unroll 4
  for (std::size_t k = 0; k < 4; ++k) {
    const __m512i ab_lo = _mm512_shuffle_i32x4(v[k], v[4 + k], 0x44);  // a0 a1 b0 b1
    const __m512i ab_hi = _mm512_shuffle_i32x4(v[k], v[4 + k], 0xEE);  // a2 a3 b2 b3
    const __m512i ce_lo = _mm512_shuffle_i32x4(v[8 + k], v[12 + k], 0x44);
    const __m512i ce_hi = _mm512_shuffle_i32x4(v[8 + k], v[12 + k], 0xEE);
    const __m512i rows[4] = {
        _mm512_and_si512(_mm512_shuffle_i32x4(ab_lo, ce_lo, 0x88), mask),  // a0 b0 c0 e0
        _mm512_and_si512(_mm512_shuffle_i32x4(ab_lo, ce_lo, 0xDD), mask),  // a1 b1 c1 e1
        _mm512_and_si512(_mm512_shuffle_i32x4(ab_hi, ce_hi, 0x88), mask),
        _mm512_and_si512(_mm512_shuffle_i32x4(ab_hi, ce_hi, 0xDD), mask),
    };
#pragma GCC unroll 4
    for (std::size_t l = 0; l < 4; ++l) {
      std::uint32_t* row = d + (4 * l + k) * w;
      if constexpr (Stream) {
        _mm512_stream_si512(reinterpret_cast<__m512i*>(row), rows[l]);
      } else {
        _mm512_storeu_si512(row, rows[l]);
      }
    }
  }
}

template <bool Stream>
[[gnu::target("avx512f")]] void squares_down(const std::uint32_t* cols, std::size_t h,
                                             std::uint32_t* dst, std::size_t stride,
                                             std::size_t squares, std::size_t blocks,
                                             std::uint32_t mask) {
  const __m512i m = _mm512_set1_epi32(static_cast<int>(mask));
  for (std::size_t q = 0; q < squares; ++q) {
    for (std::size_t b = 0; b < blocks; ++b) {
      square_16x16<Stream>(cols + 16 * b * h + 16 * q, h, dst + 16 * q * stride + 16 * b, stride,
                           m);
    }
  }
}
#endif

}  // namespace

SquarePath processor_square_path() {
  static const SquarePath widest = detect_square_path();
  return widest;
}

SquarePath square_path() {
  return std::min(processor_square_path(), path_limit.load(std::memory_order_relaxed));
}

void limit_square_path(SquarePath widest) {
  path_limit.store(widest, std::memory_order_relaxed);
}

SquarePath square_path_limit() {
  return path_limit.load(std::memory_order_relaxed);
}

void transpose_16_columns(const std::uint32_t* cols, std::size_t h, std::uint32_t* dst,
                          std::size_t stride, std::size_t squares, std::uint32_t mask,
                          bool stream) {
  transpose_column_blocks(cols, h, dst, stride, squares, 1, mask, stream);
}

void transpose_column_blocks(const std::uint32_t* cols, std::size_t h, std::uint32_t* dst,
                             std::size_t stride, std::size_t squares, std::size_t blocks,
                             std::uint32_t mask, bool stream) {
#if defined(GW_WIDE_SQUARES)
  if (stream) {
    squares_down<true>(cols, h, dst, stride, squares, blocks, mask);
  } else {
    squares_down<false>(cols, h, dst, stride, squares, blocks, mask);
  }
#else
  (void)cols, (void)h, (void)dst, (void)stride, (void)squares, (void)blocks, (void)mask,
      (void)stream;
#endif
}

}  // namespace gw
