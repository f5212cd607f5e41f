// The column pass: the sector walk of one screen column with its walls (column.cpp) and
// the ceiling, floor and sky spans it hands to `draw_plane_rows` (planes.cpp).
#pragma once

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

// The pieces of the renderer's buffers that belong to one column.
struct ColumnPieces {
  std::size_t x = 0;
  std::span<std::uint32_t> colour;
  std::span<float> depth;
  std::span<std::uint32_t> plane_ids;
  std::vector<MaskedSpan>& masked_spans;
  std::vector<std::uint32_t>& plane_list;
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

}  // namespace gw
