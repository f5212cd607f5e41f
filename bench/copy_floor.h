// The floor of the frame's copies: a plain copy of a frame's pixels that does not depend on
// how the C library chooses to copy large blocks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gw::bench {

// Copies `pixels` 32-bit values with a plain loop of vector loads and stores (no library call).
void vector_copy(const std::uint32_t* src, std::uint32_t* dst, std::size_t pixels);

// One frame of `width` x `height` pixels copied in bands of 16 rows on the thread pool
// (tbb::parallel_for), each band by `vector_copy`; `library` = true uses std::memcpy per band
// instead.
void banded_frame_copy(const std::uint32_t* src, std::uint32_t* dst, std::size_t width,
                       std::size_t height, bool library = false);

}  // namespace gw::bench
