// Turning a column-major picture into rows of a row-major one, in registers: the step shared
// by the renderer's row-major copy and the frame scaler. Squares of 4 x 4 pixels in SSE2
// registers everywhere; squares of 8 x 8 in 256-bit registers on processors with AVX2, and of
// 16 x 16 in 512-bit registers on processors with AVX-512, where every load and every store is
// a whole cache line.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gw {

#if defined(__SSE2__)
// `s` points at row y of column x of a column-major picture whose columns are `h` pixels
// high. rows[k] receives columns x .. x + 3 of row y + k, each pixel and-ed with `mask`.
[[gnu::always_inline]] inline void load_transposed_4x4(const std::uint32_t* s, std::size_t h,
                                                       __m128i mask, __m128i rows[4]) {
  const __m128i c0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  const __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + h));
  const __m128i c2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * h));
  const __m128i c3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * h));
  const __m128i t0 = _mm_unpacklo_epi32(c0, c1);  // r0c0 r0c1 r1c0 r1c1
  const __m128i t1 = _mm_unpackhi_epi32(c0, c1);  // r2c0 r2c1 r3c0 r3c1
  const __m128i t2 = _mm_unpacklo_epi32(c2, c3);
  const __m128i t3 = _mm_unpackhi_epi32(c2, c3);
  rows[0] = _mm_and_si128(_mm_unpacklo_epi64(t0, t2), mask);
  rows[1] = _mm_and_si128(_mm_unpackhi_epi64(t0, t2), mask);
  rows[2] = _mm_and_si128(_mm_unpacklo_epi64(t1, t3), mask);
  rows[3] = _mm_and_si128(_mm_unpackhi_epi64(t1, t3), mask);
}

// The four rows of `load_transposed_4x4` stored at `d`, rows `w` pixels apart.
[[gnu::always_inline]] inline void store_rows_4x4(std::uint32_t* d, std::size_t w,
                                                  const __m128i rows[4]) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), rows[0]);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + w), rows[1]);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 2 * w), rows[2]);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * w), rows[3]);
}
#endif

// The register paths of the transpositions, narrowest first: 4 x 4 squares in SSE2 registers
// (plain loops where the build has no SSE2), 8 x 8 squares in 256-bit registers (AVX2), 16 x 16
// squares in 512-bit registers (AVX-512).
enum class SquarePath { Narrow4x4, Avx2, Avx512 };

// The widest path this processor has.
SquarePath processor_square_path();
// The path the transpositions take: the processor's widest under the limit.
SquarePath square_path();
// Sets the widest path the transpositions may take (at first every path), so that a narrower
// one can be checked or measured on a processor that has a wider one.
void limit_square_path(SquarePath widest);
SquarePath square_path_limit();

// `limit_square_path` for the object's lifetime; the limit it found comes back after.
class SquarePathLimit {
 public:
  explicit SquarePathLimit(SquarePath widest) : previous_(square_path_limit()) {
    limit_square_path(widest);
  }
  ~SquarePathLimit() { limit_square_path(previous_); }
  SquarePathLimit(const SquarePathLimit&) = delete;
  SquarePathLimit& operator=(const SquarePathLimit&) = delete;

 private:
  SquarePath previous_;
};

// Copies `squares` x 16 rows of 16 columns of a column-major picture into rows of a
// row-major one, 16 x 16 pixels at a time: `cols` points at the first row of the first
// column (column j at cols + j x h), `dst` at the first row's first pixel (row i at
// dst + i x stride). Each pixel is and-ed with `mask`. With `stream` the rows are stored past
// the caches, and every row of `dst` must start on a 64-byte line. Only where `square_path()`
// is `SquarePath::Avx512`.
void transpose_16_columns(const std::uint32_t* cols, std::size_t h, std::uint32_t* dst,
                          std::size_t stride, std::size_t squares, std::uint32_t mask, bool stream);

// `transpose_16_columns` for `blocks` adjacent blocks of 16 columns at once: the squares of one
// band of 16 rows are copied for every block before the next band, so that each destination
// row receives `blocks` consecutive lines at a time.
void transpose_column_blocks(const std::uint32_t* cols, std::size_t h, std::uint32_t* dst,
                             std::size_t stride, std::size_t squares, std::size_t blocks,
                             std::uint32_t mask, bool stream);

// `transpose_column_blocks` in 256-bit registers: rows [0, rows) (a multiple of 4) of `blocks`
// adjacent blocks of 16 columns, four rows at a time, each block's four rows the top or bottom
// halves of two 8 x 8 squares side by side; every row of the four receives its `blocks` lines
// one after another. Only where `square_path()` is at least `SquarePath::Avx2`.
void transpose_column_blocks_avx2(const std::uint32_t* cols, std::size_t h, std::uint32_t* dst,
                                  std::size_t stride, std::size_t rows, std::size_t blocks,
                                  std::uint32_t mask, bool stream);

}  // namespace gw
