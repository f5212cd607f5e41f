// The sprite pass: projecting sprites into their screen extents (`project_sprite`), the
// frame-level sprite work (plane ids of the frame, copies of sprites seen through linked
// planes, the visible-sprite list and its far-to-near order) and the per-column drawing of
// masked walls, face, wall and floor sprites and voxel models (`render_sprite_column`).
//
// Nothing here writes the depth buffer: masked walls and sprites are depth-tested against
// the column pass's walls and planes (strictly nearer only) and ordered by drawing far to
// near.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/render.h"

namespace gw {

enum class SpriteKind : std::int32_t { Face = 0, Wall = 1, Floor = 2, Voxel = 3 };

// A projected sprite. The fields after `picnum` are meaningful by kind:
//   face:  left, right (screen x of the picture's edges), depth (planar distance);
//   wall:  left, right (screen x range to test), x1, y1, x2, y2 (map ends);
//   floor: left, right, top_row, bottom_row, cos, sin (of the sprite's angle), half_x,
//          half_y (half extents along and across the angle);
//   voxel: voxel_index, left, right, top_row, bottom_row, nearest (least corner depth),
//          xscale, zscale, rot (cos, sin, -sin, cos of the sprite's angle).
struct VisibleSprite {
  SpriteKind kind = SpriteKind::Face;
  std::uint64_t source = 0;  // index in the frame's sprite list
  double top_z = 0;
  double bottom_z = 0;
  float key = 0;  // larger is farther
  std::int32_t picnum = 0;

  float left = 0;
  float right = 0;
  float depth = 0;
  float top_row = 0;
  float bottom_row = 0;
  float nearest = 0;
  std::uint32_t voxel_index = 0;
  double x1 = 0;
  double y1 = 0;
  double x2 = 0;
  double y2 = 0;
  double cos = 1;
  double sin = 0;
  double half_x = 0;
  double half_y = 0;
  double xscale = 0;
  double zscale = 0;
  double rot[4] = {1, 0, 0, 1};
};

// The screen extent of sprite `index`, or none when it cannot be seen.
std::optional<VisibleSprite> project_sprite(const RenderScene& scene, const Camera& camera,
                                            const ViewParams& view, std::uint64_t index,
                                            const RenderSprite& sprite);

// ---- Frame-level sprite work ----

// Every plane id of the per-column lists, each once; ascending.
std::vector<std::uint32_t> frame_plane_ids(std::span<const std::vector<std::uint32_t>> lists);
// The same into `ids` (its storage reused).
void frame_plane_ids(std::span<const std::vector<std::uint32_t>> lists,
                     std::vector<std::uint32_t>& ids);

// Sector count at which the area behind a link stops growing (tested before each sector
// is expanded).
inline constexpr std::size_t LINK_AREA_LIMIT = 95;

// The sectors of the area behind a link: breadth-first through portals from `target`.
std::vector<std::int32_t> link_area(const RenderScene& scene, std::int32_t target);
// The same into `area`, with `listed` as the per-sector marks (storage of both reused).
void link_area(const RenderScene& scene, std::int32_t target, std::vector<std::int32_t>& area,
               std::vector<std::uint8_t>& listed);

// Copies of the scene's unlinked sprites that lie in the areas behind the frame's linked
// planes, moved back by each link's offset and tagged with the plane's id.
std::vector<RenderSprite> linked_plane_sprites(const RenderScene& scene,
                                               std::span<const std::uint32_t> plane_ids);

// The projected sprites of the frame's sprite list (`scene.sprites`), in list order:
// hidden sprites, sprites without a sector and unlinked sprites in unvisited sectors are
// left out.
std::vector<VisibleSprite> collect_visible_sprites(
    const RenderScene& scene, const Camera& camera, const ViewParams& view,
    std::span<const std::atomic<std::uint8_t>> visited);

// The same into `out` (its storage reused).
void collect_visible_sprites(const RenderScene& scene, const Camera& camera, const ViewParams& view,
                             std::span<const std::atomic<std::uint8_t>> visited,
                             std::vector<VisibleSprite>& out);

// Far to near by `key`, equal keys keeping their order. Keys that are not numbers are made
// finite first (as the farthest), so the order is well defined.
void sort_visible_sprites(std::vector<VisibleSprite>& sprites);
// The same with `buffer` as the merge space (its storage reused).
void sort_visible_sprites(std::vector<VisibleSprite>& sprites, std::vector<VisibleSprite>& buffer);

// The frame-level lists of `render_frame`, kept by the renderer so that a steady-state
// frame allocates nothing.
struct FrameScratch {
  std::vector<std::uint32_t> plane_ids;
  std::vector<std::int32_t> area;
  std::vector<std::uint8_t> listed;
  std::vector<std::uint8_t> in_area;
  std::vector<RenderSprite> extra;
  std::vector<RenderSprite> frame_sprites;
  std::vector<VisibleSprite> sprites;
  std::vector<VisibleSprite> sort_buffer;
};

// Copies of the linked-plane sprites (as `linked_plane_sprites`) appended to `scratch.extra`
// after clearing it.
void linked_plane_sprites(const RenderScene& scene, std::span<const std::uint32_t> plane_ids,
                          FrameScratch& scratch);

// ---- Column work ----

// What every column of the sprite pass reads.
struct SpriteContext {
  std::span<const VisibleSprite> sprites;  // sorted far to near
  const RenderScene& scene;                // with the frame's sprite list
  const Camera& camera;
  const ViewParams& view;
};

// Draws the column's masked walls and the visible sprites, far to near. Reorders `spans`
// (by depth, farthest first). Returns rows that hold every pixel it may have changed (empty
// when it drew nothing).
RowRange render_sprite_column(const SpriteContext& ctx, std::size_t x,
                              std::span<std::uint32_t> colour, std::span<const float> depth,
                              std::span<const std::uint32_t> plane_ids,
                              std::vector<MaskedSpan>& spans);

// Sorts a column's masked walls by depth, farthest first, equal depths (and NaN) keeping
// their order. The list's spare capacity is the merge space: it may grow to twice the length.
void sort_masked_spans(std::vector<MaskedSpan>& spans);

// Draws one masked wall into a column.
void draw_masked_column(const SpriteContext& ctx, const MaskedSpan& span,
                        std::span<std::uint32_t> colour, std::span<const float> depth);

// One pixel of translucency: a third of the new colour over two thirds of the old, or two
// thirds of the new with `reverse`.
std::uint32_t blend_translucent(std::uint32_t src, std::uint32_t dst, bool reverse);

// The whole sprite pass of a frame on the thread pool, one `render_sprite_column` per
// column.
void run_sprite_pass(const SpriteContext& ctx, std::span<std::uint32_t> colour,
                     std::span<const float> depth, std::span<const std::uint32_t> plane_ids,
                     std::span<std::vector<MaskedSpan>> masked_spans);

}  // namespace gw
