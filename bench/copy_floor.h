// The floor of the frame's copies: a plain copy of a frame's pixels in bands on the thread pool,
// by each way this processor offers, the fastest of them in the same run being the floor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace gw::bench {

// How a band is copied: a loop of 16-byte vector loads and stores, a loop of 32-byte ones
// (where the processor has AVX2) or the C library's memcpy, whose choice of method for large
// blocks (a string move on some processors) may be several times slower than the loops.
enum class CopyWay { Sse2Loop, Avx2Loop, Library };
inline constexpr CopyWay COPY_WAYS[] = {CopyWay::Sse2Loop, CopyWay::Avx2Loop, CopyWay::Library};

// Whether this processor can copy that way.
bool copy_way_available(CopyWay way);
const char* copy_way_name(CopyWay way);

// Copies `pixels` 32-bit values with a plain loop of 16-byte vector loads and stores (no library
// call).
void vector_copy(const std::uint32_t* src, std::uint32_t* dst, std::size_t pixels);

// One frame of `width` x `height` pixels copied in bands of 16 rows on the thread pool
// (tbb::parallel_for), each band `way`. Only ways that are available.
void banded_frame_copy(const std::uint32_t* src, std::uint32_t* dst, std::size_t width,
                       std::size_t height, CopyWay way = CopyWay::Sse2Loop);

// The least time in milliseconds of `copies` banded copies of a frame of `width` x `height`
// pixels on the current threads, for each way (infinite where the way is not available).
struct CopyFloorTimes {
  double ms[std::size(COPY_WAYS)];
  double of(CopyWay way) const { return ms[static_cast<std::size_t>(way)]; }
  // The floor: the fastest way.
  CopyWay fastest() const;
  double floor_ms() const { return of(fastest()); }
  // The least of each way's times here and in `other` (the same copies timed again).
  CopyFloorTimes least(const CopyFloorTimes& other) const;
};
CopyFloorTimes time_frame_copies(std::size_t width, std::size_t height, int copies);

}  // namespace gw::bench
