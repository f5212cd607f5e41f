#include "copy_floor.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gw::bench {

void vector_copy(const std::uint32_t* src, std::uint32_t* dst, std::size_t pixels) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // Four 16-byte registers, one 64-byte line, per step.
  for (; i + 16 <= pixels; i += 16) {
    const auto* s = reinterpret_cast<const __m128i*>(src + i);
    auto* d = reinterpret_cast<__m128i*>(dst + i);
    const __m128i a = _mm_loadu_si128(s);
    const __m128i b = _mm_loadu_si128(s + 1);
    const __m128i c = _mm_loadu_si128(s + 2);
    const __m128i e = _mm_loadu_si128(s + 3);
    _mm_storeu_si128(d, a);
    _mm_storeu_si128(d + 1, b);
    _mm_storeu_si128(d + 2, c);
    _mm_storeu_si128(d + 3, e);
  }
#endif
  for (; i < pixels; ++i) dst[i] = src[i];
}

void banded_frame_copy(const std::uint32_t* src, std::uint32_t* dst, std::size_t width,
                       std::size_t height, bool library) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, height, 16),
                    [&](const tbb::blocked_range<std::size_t>& rows) {
                      const std::size_t b = rows.begin() * width;
                      const std::size_t n = (rows.end() - rows.begin()) * width;
                      if (library) {
                        std::memcpy(dst + b, src + b, n * sizeof(std::uint32_t));
                      } else {
                        vector_copy(src + b, dst + b, n);
                      }
                    });
}

}  // namespace gw::bench
