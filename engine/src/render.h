// The software renderer: the records a frame is drawn from (`Camera`, `RenderScene`,
// `RenderSprite`, the room-over-room links), the per-frame `ViewParams`, the drawing rules
// every pass shares, and the `Renderer` that owns the buffers and draws a frame with
// `render_frame`.
//
// All working buffers are column-major: the value of column x, row y sits at
// x * height + y, so that each screen column is one contiguous run that one task of the
// thread pool owns. `frame` is the row-major copy of a frame when `transpose` is set. A
// frame drawn through cached columns is copied during its passes, while they hold the columns
// in the caches (its `copy_ms` is then about 0); any other frame is copied after the sprite
// pass.
#pragma once

#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/art.h"
#include "engine/map.h"
#include "engine/numeric.h"
#include "engine/ror_link.h"
#include "engine/voxel.h"

namespace gw {

// The eye of one frame. `ang` is 2048 units per turn (0 looks along +x, 512 along +y);
// `horiz` moves the horizon up by height / 200 rows per unit (positive looks down).
struct Camera {
  double x = 0;
  double y = 0;
  double z = 0;
  double ang = 0;
  double horiz = 0;
  std::int32_t sector = -1;
};

// A sprite as the game hands it to the renderer.
struct RenderSprite {
  std::int32_t voxel = 0;
  std::int32_t voxel_index = 0;
  double x = 0;
  double y = 0;
  double z = 0;
  double ang = 0;
  std::int32_t picnum = 0;
  std::int32_t shade = 0;
  std::int32_t sector = -1;
  std::int32_t link_plane = 0;
  std::int16_t cstat = 0;
  std::uint8_t pal = 0;
  std::uint8_t xrepeat = 0;
  std::uint8_t yrepeat = 0;
  std::int8_t xoffset = 0;
  std::int8_t yoffset = 0;
};

// Everything one frame reads besides the camera; borrowed for one `render_frame` call.
struct RenderScene {
  std::span<const Sector> sectors;
  std::span<const Wall> walls;
  std::span<const RenderSprite> sprites;
  const TileSet& tiles;
  // Chosen by a surface's `pal`; an absent entry or one past the end falls back to table 0.
  std::span<const std::optional<ShadeTable>> shade_tables;
  std::span<const std::int16_t> sky_offsets;
  std::span<const VoxelSlot> voxels;
  // One entry per sector; may be shorter than `sectors` (the rest have no links).
  std::span<const Ror> rors;
  std::int32_t sky_bits = 0;
  std::int32_t visibility = 0;
  std::int32_t clock = 0;
};

// Per-frame view parameters shared read-only by every column task.
struct ViewParams {
  // Change of z per map unit of planar distance along a ray through row y.
  std::vector<double> row_slope;
  // 1 / row_slope[y], or 0 where |row_slope[y]| < 1e-12.
  std::vector<double> row_inverse;
  std::size_t width = 0;
  std::size_t height = 0;
  double focal_x = 0;
  double focal_y = 0;
  double horizon_row = 0;
  double cos = 1;
  double sin = 0;
};

// How the view maps slopes to rows in a frame `height` rows high, at the vertical stretch
// `y_stretch` and the camera's `horiz`: the ray through fractional row r (r = y + 0.5 at the
// middle of row y) has the slope (r - horizon_row) / focal_y x 16.
struct VerticalView {
  double horizon_row = 0;
  double focal_y = 0;

  // The fractional row that every ray of `slope` from the eye passes.
  double row_of_slope(double slope) const { return horizon_row + slope * focal_y / 16.0; }
};
VerticalView vertical_view(double height, double y_stretch, double horiz);

ViewParams make_view_params(std::size_t width, std::size_t height, double y_stretch,
                            const Camera& camera);
// The same into `v`, its row tables' storage reused.
void make_view_params(ViewParams& v, std::size_t width, std::size_t height, double y_stretch,
                      const Camera& camera);

// One masked wall seen through a portal in one column.
struct MaskedSpan {
  float depth = 0;
  std::int32_t wall = -1;
  float u = 0;
  float top = 0;
  float bottom = 0;
  std::int32_t sector = -1;
  std::int32_t next_sector = -1;
};

struct RenderStats {
  double walls_ms = 0;
  double sprites_prep_ms = 0;
  double masked_sprites_ms = 0;
  double copy_ms = 0;
  std::uint64_t sectors_visible = 0;
  std::array<std::uint64_t, 4> sprite_counts{};
  std::uint64_t masked_walls = 0;
};

// Largest width and largest height a renderer takes; larger requests are capped.
inline constexpr std::size_t MAX_RENDER_SIDE = 16384;
// Rows per task of the final transposition.
inline constexpr std::size_t TRANSPOSE_CHUNK_ROWS = 32;

struct FrameScratch;

struct Renderer {
  // A renderer of the given size (each side at least 1), its buffers allocated.
  Renderer(std::size_t width, std::size_t height);
  ~Renderer();
  Renderer(Renderer&&) noexcept;
  Renderer& operator=(Renderer&&) noexcept;

  // Each side below 1 becomes 1, above MAX_RENDER_SIDE becomes that. The same size keeps
  // every buffer; another size replaces them: `frame`, `colour`, `plane_ids` 0, `depth`
  // +infinity, one empty list per column. `visited` and `stats` are not touched. When the
  // buffers of the new size cannot be allocated, `std::bad_alloc` propagates and the renderer
  // is left empty (size 0 x 0, every buffer released) until a later resize succeeds.
  void resize(std::size_t new_width, std::size_t new_height);

  std::vector<std::uint32_t> frame;
  std::vector<std::uint32_t> colour;
  std::vector<float> depth;
  std::vector<std::uint32_t> plane_ids;
  std::vector<std::vector<MaskedSpan>> masked_spans;
  // 1 where some column walk entered the sector this frame (written with relaxed stores
  // during the column pass, read after it).
  std::vector<std::atomic<std::uint8_t>> visited;
  std::vector<std::vector<std::uint32_t>> plane_lists;
  // The frame's view tables and frame-level lists, reused from frame to frame.
  ViewParams view;
  std::unique_ptr<FrameScratch> scratch;
  std::size_t width = 0;
  std::size_t height = 0;
  double sky_stretch = 1.0;
  double y_stretch = 1.0;
  RenderStats stats;
  bool transpose = true;
};

// Draws one frame. Without shade table 0 nothing can be drawn: `colour` (and `frame`, when
// `transpose` is set) is filled with 0, `depth` with +infinity, the ids and lists cleared.
void render_frame(Renderer& renderer, const RenderScene& scene, const Camera& camera);

// Row range [first, last) of the frame that transposition chunk `chunk` copies.
struct RowRange {
  std::size_t begin = 0;
  std::size_t end = 0;
};
std::size_t transpose_chunk_count(std::size_t height);
RowRange transpose_chunk_rows(std::size_t height, std::size_t chunk);

// ---- Drawing rules shared by every pass ----

// The integer rows y with y0 <= y < y1 and 0 <= y < height.
inline RowRange span_rows(double y0, double y1, std::size_t height) {
  const double h = static_cast<double>(height);
  const double lo = y0 > 0.0 ? y0 : 0.0;  // a NaN bound keeps the window edge
  const double hi = y1 < h ? y1 : h;
  const auto begin = static_cast<std::size_t>(saturate_trunc<std::int64_t>(std::ceil(lo)));
  const double hc = std::ceil(hi);
  if (!(hc > static_cast<double>(begin))) return {begin, begin};
  return {begin, static_cast<std::size_t>(saturate_trunc<std::int64_t>(hc))};
}

// The 64 x 256 colours of the table chosen by `pal`, falling back to table 0; null when
// table 0 is absent too.
const std::uint32_t* shade_table_for(const RenderScene& scene, std::uint32_t pal);

// The scene's visibility scaled by a sector's visibility byte (0 leaves it unchanged).
double sector_visibility(std::int32_t visibility, std::uint8_t sector_byte);

// Shade row 0..63 of a surface with base shade `base` seen at planar distance `dist`.
inline std::int32_t shade_row(std::int32_t base, double sector_vis, double dist) {
  const std::int64_t k = saturate_trunc<std::int32_t>(sector_vis * dist / 327680.0);
  const std::int64_t row = base + k;
  return static_cast<std::int32_t>(row < 0 ? 0 : (row > 63 ? 63 : row));
}

// `picnum` advanced by its tile's animation at `clock`.
std::int32_t animate_picnum(const TileSet& tiles, std::int32_t picnum, std::int32_t clock);

}  // namespace gw
