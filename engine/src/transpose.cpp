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
  if (__builtin_cpu_supports("avx2")) return SquarePath::Avx2;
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

// Half of an 8 x 8 square: rows 0..3 of columns 0..7 at `s` (columns `h` apart), each pixel
// and-ed with `mask`, as rows[k] = row k. Each 256-bit register is loaded as two 128-bit
// halves, column c in the low lane and column c + 4 in the high one, so that the lanes never
// cross afterwards: the two unpack steps transpose both lanes' 4 x 4 squares at once.
[[gnu::target("avx2"), gnu::always_inline]] inline void load_transposed_4x8(const std::uint32_t* s,
                                                                            std::size_t h,
                                                                            __m256i mask,
                                                                            __m256i rows[4]) {
  __m256i c[4];
#pragma GCC unroll 4
  for (std::size_t k = 0; k < 4; ++k) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k * h));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + (k + 4) * h));
    c[k] = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
  }
  const __m256i t0 = _mm256_unpacklo_epi32(c[0], c[1]);  // r0c0 r0c1 r1c0 r1c1 | c4 c5
  const __m256i t1 = _mm256_unpackhi_epi32(c[0], c[1]);  // r2c0 r2c1 r3c0 r3c1 | c4 c5
  const __m256i t2 = _mm256_unpacklo_epi32(c[2], c[3]);
  const __m256i t3 = _mm256_unpackhi_epi32(c[2], c[3]);
  rows[0] = _mm256_and_si256(_mm256_unpacklo_epi64(t0, t2), mask);
  rows[1] = _mm256_and_si256(_mm256_unpackhi_epi64(t0, t2), mask);
  rows[2] = _mm256_and_si256(_mm256_unpacklo_epi64(t1, t3), mask);
  rows[3] = _mm256_and_si256(_mm256_unpackhi_epi64(t1, t3), mask);
}

// Rows 0..3 of columns 0..15 at `s` into four whole rows of 16 pixels at `d`, rows `w` apart:
// the top halves of two 8 x 8 squares side by side, each row's two halves stored one after the
// other, which streamed stores need to leave as whole lines.
template <bool Stream>
[[gnu::target("avx2"), gnu::always_inline]] inline void strip_4x16(const std::uint32_t* s,
                                                                   std::size_t h, std::uint32_t* d,
                                                                   std::size_t w, __m256i mask) {
  __m256i left[4];
  __m256i right[4];
  load_transposed_4x8(s, h, mask, left);
  load_transposed_4x8(s + 8 * h, h, mask, right);
#pragma GCC unroll 4
  for (std::size_t k = 0; k < 4; ++k) {
    auto* row = reinterpret_cast<__m256i*>(d + k * w);
    if constexpr (Stream) {
      _mm256_stream_si256(row, left[k]);
      _mm256_stream_si256(row + 1, right[k]);
    } else {
      _mm256_storeu_si256(row, left[k]);
      _mm256_storeu_si256(row + 1, right[k]);
    }
  }
}

// Rows ahead of the one being written whose lines the cached stores ask for.
constexpr std::size_t PREFETCH_ROWS = 64;

// Rows [0, rows) of `blocks` blocks of 16 columns, four rows at a time. Cached stores first
// fetch the lines they write, and a column's rows lie a page or more apart in the destination,
// where the processor's own prefetchers stop: each row's lines are asked for, into the
// second-level cache, PREFETCH_ROWS rows before they are written.
template <bool Stream>
[[gnu::target("avx2")]] void strips_down(const std::uint32_t* cols, std::size_t h,
                                         std::uint32_t* dst, std::size_t stride, std::size_t rows,
                                         std::size_t blocks, std::uint32_t mask) {
  const __m256i m = _mm256_set1_epi32(static_cast<int>(mask));
  for (std::size_t y = 0; y < rows; y += 4) {
    if (!Stream && y + PREFETCH_ROWS + 4 <= rows) {
      for (std::size_t k = 0; k < 4; ++k) {
        const std::uint32_t* ahead = dst + (y + PREFETCH_ROWS + k) * stride;
        for (std::size_t b = 0; b < blocks; ++b) {
          _mm_prefetch(reinterpret_cast<const char*>(ahead + 16 * b), _MM_HINT_T1);
        }
      }
    }
    for (std::size_t b = 0; b < blocks; ++b) {
      strip_4x16<Stream>(cols + 16 * b * h + y, h, dst + y * stride + 16 * b, stride, m);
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

void transpose_column_blocks_avx2(const std::uint32_t* cols, std::size_t h, std::uint32_t* dst,
                                  std::size_t stride, std::size_t rows, std::size_t blocks,
                                  std::uint32_t mask, bool stream) {
#if defined(GW_WIDE_SQUARES)
  if (stream) {
    strips_down<true>(cols, h, dst, stride, rows, blocks, mask);
  } else {
    strips_down<false>(cols, h, dst, stride, rows, blocks, mask);
  }
#else
  (void)cols, (void)h, (void)dst, (void)stride, (void)rows, (void)blocks, (void)mask, (void)stream;
#endif
}

}  // namespace gw
