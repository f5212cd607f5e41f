/*
 * Copies a frame of 32-bit pixels by several methods and times each, giving a benchmark the bare
 * cost of moving the pixels. `time_frame_copies` runs the available ways in turn through
 * `banded_frame_copy`, which shares the rows out among threads and leaves the choice of loop to
 * `copy_band`. The least time of each way is kept at the index of its enum value. Ask
 * `copy_way_available` before an AVX2 copy, as nothing further down checks the processor.
 */
#include "copy_floor.h"

#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// The AVX2 loop gets its instruction set from a function attribute, so the rest of the file is
// built without it.
#define GW_AVX2_COPY 1
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gw::bench {

namespace {

#if defined(GW_AVX2_COPY)
// Two 32-byte registers, one 64-byte line, per step.
[[gnu::target("avx2")]] void vector_copy_avx2(const std::uint32_t* src, std::uint32_t* dst,
                                              std::size_t pixels) {
  std::size_t i = 0;
  for (; i + 16 <= pixels; i += 16) {
    const auto* s = reinterpret_cast<const __m256i*>(src + i);
    auto* d = reinterpret_cast<__m256i*>(dst + i);
    const __m256i a = _mm256_loadu_si256(s);
    const __m256i b = _mm256_loadu_si256(s + 1);
    _mm256_storeu_si256(d, a);
    _mm256_storeu_si256(d + 1, b);
  }
  // The last 0 to 15 pixels: of 35, the loop above copies 32 and this one 3.
  for (; i < pixels; ++i) dst[i] = src[i];
}
#endif

void copy_band(const std::uint32_t* src, std::uint32_t* dst, std::size_t pixels, CopyWay way) {
  switch (way) {
    case CopyWay::Sse2Loop:
      vector_copy(src, dst, pixels);
      return;
    // Where the AVX2 loop is not built, this case returns with `dst` untouched.
    case CopyWay::Avx2Loop:
#if defined(GW_AVX2_COPY)
      vector_copy_avx2(src, dst, pixels);
#endif
      return;
    case CopyWay::Library:
      std::memcpy(dst, src, pixels * sizeof(std::uint32_t));
      return;
  }
}

}  // namespace

bool copy_way_available(CopyWay way) {
  if (way != CopyWay::Avx2Loop) return true;
#if defined(GW_AVX2_COPY)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

const char* copy_way_name(CopyWay way) {
  switch (way) {
    case CopyWay::Sse2Loop:
      return "sse2";
    case CopyWay::Avx2Loop:
      return "avx2";
    case CopyWay::Library:
      return "library";
  }
  return "?";
}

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
                       std::size_t height, CopyWay way) {
  // A range of 16 rows or fewer is not split further, though TBB may hand over longer ones. Ranges
  // do not overlap, so the threads need no lock. Rows lie end to end without padding: at width
  // 1920, rows 32 up to 48 start at pixel 61440 and hold 30720.
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, height, 16),
                    [&](const tbb::blocked_range<std::size_t>& rows) {
                      const std::size_t b = rows.begin() * width;
                      const std::size_t n = (rows.end() - rows.begin()) * width;
                      copy_band(src + b, dst + b, n, way);
                    });
}

CopyWay CopyFloorTimes::fastest() const {
  CopyWay best = CopyWay::Sse2Loop;
  for (const CopyWay way : COPY_WAYS) {
    // Strictly less, so a tie keeps the earlier way and an infinite time cannot displace a finite
    // one.
    if (of(way) < of(best)) best = way;
  }
  return best;
}

CopyFloorTimes CopyFloorTimes::least(const CopyFloorTimes& other) const {
  CopyFloorTimes t = *this;
  for (std::size_t i = 0; i < std::size(ms); ++i) t.ms[i] = std::min(ms[i], other.ms[i]);
  return t;
}

CopyFloorTimes time_frame_copies(std::size_t width, std::size_t height, int copies) {
  std::vector<std::uint32_t> src(width * height);
  // Zeroing `dst` here touches its memory before the clock starts, which keeps first-use page
  // faults out of the times.
  std::vector<std::uint32_t> dst(src.size());
  std::mt19937 rng(7);
  for (auto& p : src) p = rng() & 0xFFFFFF;
  CopyFloorTimes t{};
  // The first measured time replaces infinity; a way that is skipped keeps it.
  for (double& ms : t.ms) ms = std::numeric_limits<double>::infinity();
  // The ways take turns, so that a busy moment of the machine does not fall on one alone.
  for (int i = 0; i < copies; ++i) {
    for (const CopyWay way : COPY_WAYS) {
      if (!copy_way_available(way)) continue;
      const auto t0 = std::chrono::steady_clock::now();
      banded_frame_copy(src.data(), dst.data(), width, height, way);
      // These two make the compiler treat the copied pixels as read, so it cannot drop the copy.
      benchmark::DoNotOptimize(dst.data());
      benchmark::ClobberMemory();
      const std::chrono::duration<double, std::milli> d = std::chrono::steady_clock::now() - t0;
      double& least = t.ms[static_cast<std::size_t>(way)];
      least = std::min(least, d.count());
    }
  }
  return t;
}

}  // namespace gw::bench
