// The column pass: the sector walk of one screen column with its walls (column.cpp) and
// the ceiling, floor and sky spans it hands to `draw_plane_rows` (planes.cpp).
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/map.h"
#include "engine/render.h"

namespace gw {

// Plane height at (x, y) = c0 + cx * x + cy * y.
using PlaneEquation = std::array<double, 3>;

// The plane equation of one of a sector's planes; flat when its first wall is unusable.
PlaneEquation sector_plane_equation(const Sector& sector, std::span<const Wall> walls,
                                    const Plane& plane);

inline double plane_height_at(const PlaneEquation& e, double x, double y) {
  return e[0] + e[1] * x + e[2] * y;
}

// What the column pass shares between all columns of a frame.
struct FrameContext {
  const RenderScene& scene;
  const Camera& camera;
  const ViewParams& view;
  double sky_stretch = 1.0;
  std::span<std::atomic<std::uint8_t>> visited;
};

// The rows of one column of at most MAX_ROWS rows written so far, one bit a row.
class WrittenRows {
 public:
  static constexpr std::size_t MAX_ROWS = 2048;

  // No row of the first `height` is written (the rest are not looked at). Two words a
  // step: the compiler turns a plain loop into a string store, which costs more than the
  // few words of a column.
  void clear(std::size_t height) {
    const std::size_t n = (std::min(height, MAX_ROWS) + 127) / 128 * 2;
    for (std::size_t i = 0; i < n; i += 2) {
      words_[i] = 0;
      words_[i + 1] = 0;
    }
  }

  // Rows `rows` (within MAX_ROWS) are written.
  void mark(RowRange rows) {
    if (rows.end <= rows.begin) return;
    const std::size_t first = rows.begin / 64;
    const std::size_t last = (rows.end - 1) / 64;
    const std::uint64_t head = ~std::uint64_t{0} << (rows.begin % 64);
    const std::uint64_t tail = ~std::uint64_t{0} >> (63 - (rows.end - 1) % 64);
    if (first == last) {
      words_[first] |= head & tail;
      return;
    }
    words_[first] |= head;
    for (std::size_t i = first + 1; i < last; ++i) words_[i] = ~std::uint64_t{0};
    words_[last] |= tail;
  }

  bool is_written(std::size_t row) const { return ((words_[row / 64] >> (row % 64)) & 1) != 0; }

  // True when every one of the first `height` rows is written.
  bool all(std::size_t height) const {
    const std::size_t whole = height / 64;
    for (std::size_t i = 0; i < whole; ++i) {
      if (words_[i] != ~std::uint64_t{0}) return false;
    }
    const std::size_t rest = height % 64;
    return rest == 0 || (~words_[whole] & ((std::uint64_t{1} << rest) - 1)) == 0;
  }

 private:
  std::array<std::uint64_t, MAX_ROWS / 64> words_{};
};

// The pieces of the renderer's buffers that belong to one column.
struct ColumnPieces {
  std::size_t x = 0;
  std::span<std::uint32_t> colour;
  std::span<float> depth;
  std::span<std::uint32_t> plane_ids;
  std::vector<MaskedSpan>& masked_spans;
  std::vector<std::uint32_t>& plane_list;
  // When set, every row range written into `colour` and `depth` is marked in it.
  WrittenRows* written = nullptr;
};

// One ceiling or floor span as the walk hands it to `draw_plane_rows`.
struct PlaneDesc {
  const RorLink* link = nullptr;
  const Plane& plane;
  const Sector& sector;
  std::span<const Wall> walls;
  PlaneEquation coeffs{};
};

// Draws the column `pieces.x`: walls, ceilings, floors and sky, masked-wall list, plane ids.
void render_column(const FrameContext& ctx, ColumnPieces& pieces);

// One textured wall span of rows y0..y1 at planar distance `dist`; the texture's row 0
// lies at height `anchor_z` before vertical panning.
void draw_wall_column(const Wall& wall, std::int32_t picnum, std::uint8_t xpanning,
                      std::uint8_t ypanning, double u, double dist, double anchor_z, double y0,
                      double y1, const RenderScene& scene, double camera_z, const ViewParams& view,
                      double sector_vis, std::span<std::uint32_t> colour, std::span<float> depth);
// The same, every row's texel looked up on its own: the reference for the runs of rows
// that `draw_wall_column` draws with one look-up.
void draw_wall_column_by_row(const Wall& wall, std::int32_t picnum, std::uint8_t xpanning,
                             std::uint8_t ypanning, double u, double dist, double anchor_z,
                             double y0, double y1, const RenderScene& scene, double camera_z,
                             const ViewParams& view, double sector_vis,
                             std::span<std::uint32_t> colour, std::span<float> depth);

// Writes `id` into rows y0..y1 of the plane-id column and records it in the column's list.
void fill_column_span(std::size_t height, std::span<std::uint32_t> plane_ids,
                      std::vector<std::uint32_t>& plane_list, double y0, double y1,
                      std::uint32_t id);

// Fills rows y0..y1 of a ceiling or floor span: linked view, parallax sky or textured
// plane. Every row of the span gets a colour and a depth.
void draw_planes(const PlaneDesc& desc, const RenderScene& scene, const Camera& camera,
                 const ViewParams& view, double sky_stretch, double dx, double dy, double y0,
                 double y1, double sector_vis, std::span<std::uint32_t> colour,
                 std::span<float> depth);
// The same for the rows `rows` (already within the view).
void draw_plane_rows(const PlaneDesc& desc, const RenderScene& scene, const Camera& camera,
                     const ViewParams& view, double sky_stretch, double dx, double dy,
                     RowRange rows, double sector_vis, std::span<std::uint32_t> colour,
                     std::span<float> depth);

// The same, every row worked out on its own without the shortcuts that `draw_planes` takes
// on regular spans: the reference those shortcuts are tested against.
void draw_planes_by_row(const PlaneDesc& desc, const RenderScene& scene, const Camera& camera,
                        const ViewParams& view, double sky_stretch, double dx, double dy, double y0,
                        double y1, double sector_vis, std::span<std::uint32_t> colour,
                        std::span<float> depth);

// Whether `draw_planes` draws the rows of textured planes four at a time (in 256-bit
// registers, on processors that have them), and switching that off (false) or back on
// where the processor has them: tests switch it off to check the two-row path.
bool quad_plane_rows_available();
void allow_quad_plane_rows(bool allowed);

}  // namespace gw
