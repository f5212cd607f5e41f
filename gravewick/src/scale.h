// The frame scaler: resamples the rendered frame (column-major) or a row-major image into a
// rectangle of the row-major presentation buffer, on the thread pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "gravewick/config.h"

namespace gw {

// The sampling of one destination column or row: `i1`'s share is `weight` / 256.
struct SampleTap {
  std::uint64_t i0 = 0;
  std::uint64_t i1 = 0;
  std::uint32_t weight = 0;  // 0..256
  bool operator==(const SampleTap&) const = default;
};

// The source indices [start, end) averaged for one destination column or row when shrinking.
struct SourceSpan {
  std::uint64_t start = 0;
  std::uint64_t end = 1;
  bool operator==(const SourceSpan&) const = default;
};

// Blends two 0x00RRGGBB pixels, `w` / 256 of q; red and blue share one product.
constexpr std::uint32_t lerp256(std::uint32_t p, std::uint32_t q, std::uint32_t w) {
  const std::uint32_t iw = 256 - w;
  const std::uint32_t rb = (((p & 0xFF00FFu) * iw + (q & 0xFF00FFu) * w) >> 8) & 0xFF00FFu;
  const std::uint32_t g = (((p & 0xFF00u) * iw + (q & 0xFF00u) * w) >> 8) & 0xFF00u;
  return rb | g;
}

// One tap per destination index 0..count-1; ratio = source size / destination size.
std::vector<SampleTap> build_sample_taps(double ratio, std::size_t size, UpscaleMode mode,
                                         std::size_t count);
// One span per destination index 0..count-1.
std::vector<SourceSpan> build_source_spans(double ratio, std::size_t size, std::size_t count);

// Scales the renderer's column-major colour buffer (column c at c x src_h) into the
// rectangle x_off, y_off, dst_w x dst_h of `dst` (row-major, `stride` pixels per row), in jobs
// of 16 destination rows. Shrinking on both axes averages boxes; otherwise `mode` samples
// (an equal size is an exact copy). Writes nothing when a size is 0 or when the buffers are
// too small for the given sizes.
void scale_frame(std::span<const std::uint32_t> src, std::size_t src_w, std::size_t src_h,
                 std::span<std::uint32_t> dst, std::size_t stride, std::size_t x_off,
                 std::size_t y_off, std::size_t dst_w, std::size_t dst_h, UpscaleMode mode);

// `scale_frame` for a caller that scales every frame: the sampling tables live here and are
// rebuilt only when a size or the mode changes, so a steady frame allocates nothing. An
// equal size on both axes is a straight transposition of the column-major source, and a
// bilinear chunk that reads few source rows blends each of them across once per column.
class FrameScaler {
 public:
  void scale(std::span<const std::uint32_t> src, std::size_t src_w, std::size_t src_h,
             std::span<std::uint32_t> dst, std::size_t stride, std::size_t x_off, std::size_t y_off,
             std::size_t dst_w, std::size_t dst_h, UpscaleMode mode);

  // Off: every size goes through the plain per-pixel loops (tests compare the two).
  bool fast_paths = true;

 private:
  struct Key {
    std::size_t src_w = 0, src_h = 0, dst_w = 0, dst_h = 0;
    UpscaleMode mode = UpscaleMode::Nearest;
    bool taps = false;
    bool spans = false;
    bool operator==(const Key&) const = default;
  };
  Key key_;
  std::vector<SampleTap> col_taps_;
  std::vector<SampleTap> row_taps_;
  std::vector<SourceSpan> col_spans_;
  std::vector<SourceSpan> row_spans_;
};

// The same for a row-major source (movie frames, the tools' pictures), one destination row
// per work item. Rows of the rectangle beyond the end of `dst` are not written.
void scale_movie_frame(std::span<const std::uint32_t> src, std::size_t src_w, std::size_t src_h,
                       std::span<std::uint32_t> dst, std::size_t stride, std::size_t x_off,
                       std::size_t y_off, std::size_t dst_w, std::size_t dst_h, UpscaleMode mode);

}  // namespace gw
