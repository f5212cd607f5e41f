// The sprite pass: projection, the frame's visible-sprite list and the per-column drawing
// of masked walls and sprites.
#include "engine/render/sprites.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "engine/map_flags.h"
#include "engine/numeric.h"
#include "engine/render/texel.h"
#include "engine/voxel.h"

namespace gw {

namespace {

// A stable bottom-up merge sort of the n items at `items` by `before`, with the n places at
// `space` as its merge space.
template <class T, class Before>
void merge_sort(T* items, std::size_t n, T* space, Before before) {
  // Bottom-up: each pass merges neighbouring sorted runs of `width` items from one buffer into the
  // other, then the buffers swap roles. Five items take passes at widths 1, 2 and 4. `space` must
  // hold n items and not overlap `items`.
  if (n < 2) return;
  T* from = items;
  T* to = space;
  for (std::size_t width = 1; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      // Clamping to n handles a short last run. When no second run is left, mid equals hi and the
      // merge just copies the first one across, which it must, since the next pass reads only the
      // other buffer.
      const std::size_t mid = std::min(lo + width, n);
      const std::size_t hi = std::min(lo + 2 * width, n);
      std::merge(from + lo, from + mid, from + mid, from + hi, to + lo, before);
    }
    std::swap(from, to);
  }
  // After an odd number of passes the sorted run ends up in the merge space: five items take three
  // passes, so they are copied back here, while four items take two and are already in place.
  if (from != items) std::copy(from, from + n, items);
}

// The same over a list, with `scratch` as its merge space (it keeps its capacity between
// calls).
template <class T, class Before>
void merge_sort(std::vector<T>& items, std::vector<T>& scratch, Before before) {
  if (items.size() < 2) return;
  // The old contents of `scratch` don't matter, because each place is written by a merge before it
  // is read.
  scratch.resize(items.size());
  merge_sort(items.data(), items.size(), scratch.data(), before);
}

constexpr double TWO_PI = 2.0 * std::numbers::pi;

// A projected bound or key as f32: finite values beyond the f32 range become its limits
// (sprites far outside any level would otherwise give values the conversion cannot hold).
inline float to_f32(double v) {
  // NaN fails both comparisons and passes through as NaN; `sort_visible_sprites` deals with it in
  // the keys.
  constexpr double MAX = std::numeric_limits<float>::max();
  if (v > MAX) return std::numeric_limits<float>::max();
  if (v < -MAX) return -std::numeric_limits<float>::max();
  return static_cast<float>(v);
}

// Keeps the low 16 bits of `cstat`, so the mask tests work on an unsigned value whatever its sign.
inline std::uint16_t flags_of(const RenderSprite& s) {
  return static_cast<std::uint16_t>(s.cstat);
}

// Screen x of a map point at planar depth `d` (relative position (rx, ry)).
inline double screen_x(const ViewParams& view, double rx, double ry, double d) {
  // The numerator is the sideways offset in view space. A point as far to the side as it is deep
  // lands focal_x pixels from the screen's centre. `d` must be well above zero, so callers test
  // the depth first.
  return (ry * view.cos - rx * view.sin) / d * view.focal_x + static_cast<double>(view.width) / 2.0;
}

// Screen row of map height `h` at planar depth `d`.
inline double screen_row(const ViewParams& view, double camera_z, double h, double d) {
  // Heights are 16 times finer than map units, hence 0.0625: a height 1600 below the eye at depth
  // 100 lies focal_y rows under the horizon. Map z grows downwards, as rows do.
  // `draw_masked_column` uses the inverse of this formula.
  return (h - camera_z) * 0.0625 / d * view.focal_y + view.horizon_row;
}

double sprite_visibility(const RenderScene& scene, std::int32_t sector) {
  // A sector number outside the map falls back to the scene's own visibility, so sprites and
  // masked walls with no valid sector can still be shaded.
  if (sector >= 0 && static_cast<std::size_t>(sector) < scene.sectors.size()) {
    return sector_visibility(scene.visibility,
                             scene.sectors[static_cast<std::size_t>(sector)].visibility);
  }
  return static_cast<double>(scene.visibility);
}

// Completes `v`, whose source and voxel index the caller has set, with the model's scale, rotation
// and a screen box around its projected corners. `draw_voxel` later casts rays only inside that
// box.
std::optional<VisibleSprite> project_voxel(const Camera& camera, const ViewParams& view,
                                           const VoxelModel& model, const RenderSprite& s,
                                           VisibleSprite v) {
  // Size of one voxel in map and height units. Repeats of 64 give 16 map units across and 256
  // height units, which is again 16 map units, so equal repeats keep voxels cubic. Zero is refused
  // because `draw_voxel` divides by both scales.
  const double xscale = s.xrepeat / 4.0;
  const double zscale = s.yrepeat * 4.0;
  if (xscale == 0 || zscale == 0) return std::nullopt;
  const double a = s.ang * TWO_PI / 2048.0;
  const double ca = std::cos(a);
  const double sa = std::sin(a);
  v.kind = SpriteKind::Voxel;
  v.xscale = xscale;
  v.zscale = zscale;
  // The rows of the rotation from map axes to model axes, the inverse of the one applied to the
  // corners below. `draw_voxel` uses it to carry the eye and the ray into the model.
  v.rot[0] = ca;
  v.rot[1] = sa;
  v.rot[2] = -sa;
  v.rot[3] = ca;
  // The model stands on the sprite's z and rises from it; up is towards smaller z. With zscale 256
  // and a zsize of 32, the top lies 8192 above the bottom.
  v.top_z = s.z - zscale * model.zsize;
  v.bottom_z = s.z;

  // The footprint's extents relative to the pivot, in voxels. Only minima and maxima are taken
  // from the four corners, so their order has no effect.
  const double xs[2] = {-model.xpivot, model.xsize - model.xpivot};
  const double ys[2] = {model.ysize - model.ypivot, -model.ypivot};
  double min_x = std::numeric_limits<double>::infinity();
  double max_x = -min_x;
  double min_row = min_x;
  double max_row = -min_x;
  double nearest = min_x;
  int in_front = 0;
  for (const double lx0 : xs) {
    for (const double ly0 : ys) {
      const double lx = lx0 * xscale;
      const double ly = ly0 * xscale;
      const double cx = s.x + ca * lx - sa * ly - camera.x;
      const double cy = s.y + sa * lx + ca * ly - camera.y;
      const double d = cx * view.cos + cy * view.sin;
      // Corners nearer than depth 1, behind the eye or with a NaN depth are left out, since
      // dividing by such a depth would give a meaningless or huge screen position.
      if (!(d >= 1)) continue;
      ++in_front;
      const double sx = screen_x(view, cx, cy, d);
      const double r0 = screen_row(view, camera.z, v.top_z, d);
      const double r1 = screen_row(view, camera.z, v.bottom_z, d);
      min_x = std::min(min_x, sx);
      max_x = std::max(max_x, sx);
      min_row = std::min({min_row, r0, r1});
      max_row = std::max({max_row, r0, r1});
      nearest = std::min(nearest, d);
    }
  }
  if (in_front == 0) return std::nullopt;
  // With some corners left out, the projected ones no longer bound the model, so the box becomes
  // the whole screen and the ray cast decides each pixel.
  if (in_front < 4) {
    min_x = 0;
    max_x = static_cast<double>(view.width);
    min_row = 0;
    max_row = static_cast<double>(view.height);
    nearest = 1;
  }
  v.left = to_f32(min_x);
  v.right = to_f32(max_x);
  v.top_row = to_f32(min_row);
  v.bottom_row = to_f32(max_row);
  nearest = std::min(nearest, 1e9);
  v.nearest = to_f32(nearest);
  const double hx = s.x - camera.x;
  const double hy = s.y - camera.y;
  // The sort key is the horizontal distance to the sprite's position, but no less than the nearest
  // projected corner depth. The other kinds use a planar depth here instead.
  v.key = to_f32(std::max(std::sqrt(hx * hx + hy * hy), nearest));
  return v;
}

}  // namespace

std::optional<VisibleSprite> project_sprite(const RenderScene& scene, const Camera& camera,
                                            const ViewParams& view, std::uint64_t index,
                                            const RenderSprite& s) {
  // `source` is the position in `scene.sprites`, through which the column code gets back to the
  // sprite, so that list must not be reordered or shortened between projection and drawing.
  VisibleSprite v;
  v.source = index;
  v.picnum = s.picnum;
  const std::uint16_t cstat = flags_of(s);

  // Tested before the picture number, so a sprite with a loaded voxel model is projected even when
  // its picnum is negative or its tile has no texels. If the slot is empty, the sprite falls
  // through to its flat picture.
  if (s.voxel == 1 && s.voxel_index >= 0 &&
      static_cast<std::size_t>(s.voxel_index) < scene.voxels.size() &&
      scene.voxels[static_cast<std::size_t>(s.voxel_index)].has_value()) {
    v.voxel_index = static_cast<std::uint32_t>(s.voxel_index);
    return project_voxel(camera, view, *scene.voxels[v.voxel_index], s, v);
  }

  if (s.picnum < 0) return std::nullopt;
  const std::int32_t pic = animate_picnum(scene.tiles, s.picnum, scene.clock);
  if (pic < 0) return std::nullopt;
  const Tile& tile = scene.tiles.get(pic);
  // A zero repeat gives a picture without extent, and later code divides by the projected width,
  // height or half sizes, so it ends here.
  if (!has_texels(tile) || s.xrepeat == 0 || s.yrepeat == 0) return std::nullopt;
  v.picnum = pic;
  const double w = tile.width;
  const double h = tile.height;
  const double ox = tile.picanm.xoffset;
  const double oy = tile.picanm.yoffset;
  const double yrep = s.yrepeat;
  const double xrep = s.xrepeat;
  // z grows downwards: a centred sprite's bottom moves down by half its height, and positive
  // offsets lift it. With yrepeat 64 and a 64-texel tile the height is 4 * 64 * 64 = 16384, so
  // centring moves the bottom down by 8192.
  double bottom = s.z;
  if ((cstat & SpriteCstat::CENTRED) != 0) bottom += 4.0 * yrep * h / 2.0;
  bottom -= 4.0 * yrep * (s.yoffset + oy);
  v.bottom_z = bottom;
  v.top_z = bottom - 4.0 * yrep * h;
  // Width in map units: xrepeat 64 and 64 texels give 1024, the same as the 16384 height units of
  // a 64-texel height at yrepeat 64. Without offsets `left_offset` is then -512, which centres the
  // picture on the sprite.
  const double width_map = xrep / 4.0 * w;
  const double left_offset = -(w / 2.0 + s.xoffset + ox) * xrep / 4.0;
  const double rx = s.x - camera.x;
  const double ry = s.y - camera.y;
  // Planar depth, measured along the view direction and not as straight-line distance, so it
  // compares directly with the depth buffer.
  const double centre_depth = rx * view.cos + ry * view.sin;

  switch (cstat & SpriteCstat::KIND_MASK) {
    case SpriteCstat::KIND_WALL: {
      const double a = s.ang * TWO_PI / 2048.0;
      const double ca = std::cos(a);
      const double sa = std::sin(a);
      // The dot product of the facing direction with the vector from sprite to eye; a negative
      // value means the eye is behind the picture.
      if ((cstat & SpriteCstat::ONE_SIDED) != 0 && ((-rx) * ca + (-ry) * sa) < 0)
        return std::nullopt;
      v.kind = SpriteKind::Wall;
      // The picture runs along (sa, -ca), at right angles to its facing direction. At angle 0 with
      // a left offset of -512 and width 1024 it goes from y + 512 to y - 512. Point 1 is texture
      // parameter 0 in `draw_wall_sprite`.
      v.x1 = s.x + left_offset * sa;
      v.y1 = s.y - left_offset * ca;
      v.x2 = v.x1 + width_map * sa;
      v.y2 = v.y1 - width_map * ca;
      const double ex[2] = {v.x1, v.x2};
      const double ey[2] = {v.y1, v.y2};
      double sx[2] = {0, 0};
      int in_front = 0;
      for (int i = 0; i < 2; ++i) {
        const double cx = ex[i] - camera.x;
        const double cy = ey[i] - camera.y;
        const double d = cx * view.cos + cy * view.sin;
        // The same near limit as the per-column test in `draw_wall_sprite`. Ends in front are
        // packed from index 0, so sx holds two usable values only when both ends pass.
        if (d > 0.5) sx[in_front++] = screen_x(view, cx, cy, d);
      }
      if (in_front == 0) return std::nullopt;
      if (in_front == 2) {
        v.left = to_f32(std::min(sx[0], sx[1]));
        v.right = to_f32(std::max(sx[0], sx[1]));
      } else {
        // One end lies behind the near limit, so its screen position is unusable. The range opens
        // to the full width, and the ray intersection rejects the columns that miss the sprite.
        v.left = 0;
        v.right = static_cast<float>(view.width);  // at most the largest side: exact
      }
      v.key = to_f32(std::max(centre_depth, 1.0));
      return v;
    }
    case SpriteCstat::KIND_FLOOR: {
      const double a = s.ang * TWO_PI / 2048.0;
      v.kind = SpriteKind::Floor;
      v.cos = std::cos(a);
      v.sin = std::sin(a);
      // Half sizes in map units: repeats of 64 and a 64 by 64 tile give 512 each way. The picture
      // is centred on the sprite's x and y, and the picture offsets play no part for this kind.
      v.half_x = width_map / 2.0;
      v.half_y = yrep / 4.0 * h / 2.0;
      // Replaces the upright extent computed above: a flat sprite lies at a single height, and
      // centring or offsets do not move it.
      v.top_z = s.z;
      v.bottom_z = s.z;
      double min_x = std::numeric_limits<double>::infinity();
      double max_x = -min_x;
      double min_row = min_x;
      double max_row = -min_x;
      int in_front = 0;
      for (const double lx : {-v.half_x, v.half_x}) {
        for (const double ly : {-v.half_y, v.half_y}) {
          const double cx = s.x + v.cos * lx - v.sin * ly - camera.x;
          const double cy = s.y + v.sin * lx + v.cos * ly - camera.y;
          const double d = cx * view.cos + cy * view.sin;
          if (!(d > 1)) continue;
          ++in_front;
          const double sx = screen_x(view, cx, cy, d);
          const double r = screen_row(view, camera.z, s.z, d);
          min_x = std::min(min_x, sx);
          max_x = std::max(max_x, sx);
          min_row = std::min(min_row, r);
          max_row = std::max(max_row, r);
        }
      }
      // A floor sprite with no corner in front of the eye cannot be seen.
      if (in_front == 0) return std::nullopt;
      // With corners missing, a plane below the eye spreads down to the bottom of the screen as it
      // comes closer, and one above the eye spreads up to row 0. The opposite limit still comes
      // from the projected corners, held to the screen edge.
      const double full_h = static_cast<double>(view.height);
      if (in_front < 4) {
        min_x = 0;
        max_x = static_cast<double>(view.width);
        if (s.z - camera.z > 0) {
          min_row = std::min(min_row, full_h);
          max_row = full_h;
        } else {
          max_row = std::max(max_row, 0.0);
          min_row = 0;
        }
      }
      v.left = to_f32(min_x);
      v.right = to_f32(max_x);
      // A row of slack on each side covers rounding of the bounds. It cannot add pixels, because
      // `draw_floor_sprite` tests each row's point against the picture's real extent.
      v.top_row = to_f32(min_row - 1);
      v.bottom_row = to_f32(max_row + 1);
      v.key = to_f32(std::max(centre_depth, 1.0));
      return v;
    }
    default: {
      // Written negated so that a NaN depth is refused too. The limit also keeps the divisions by
      // `centre_depth` below bounded.
      if (!(centre_depth >= 4)) return std::nullopt;
      v.kind = SpriteKind::Face;
      const double centre = screen_x(view, rx, ry, centre_depth);
      // A face sprite is parallel to the screen, so offset and width scale by focal_x / depth
      // alone: 1024 map units at depth 1024 cover focal_x pixels.
      const double left = centre + left_offset * view.focal_x / centre_depth;
      v.left = to_f32(left);
      v.right = to_f32(left + width_map * view.focal_x / centre_depth);
      // One depth serves the whole picture, both for the depth test and for choosing the shade
      // row.
      v.depth = to_f32(centre_depth);
      v.key = v.depth;
      return v;
    }
  }
}

// ---- Frame-level sprite work ----

void frame_plane_ids(std::span<const std::vector<std::uint32_t>> lists,
                     std::vector<std::uint32_t>& ids) {
  // Collects the distinct ids with a linear search, which suits a small number of planes. The
  // final sort makes the result independent of how the ids were spread over the lists.
  ids.clear();
  for (const auto& list : lists) {
    for (const std::uint32_t id : list) {
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
  }
  if (ids.size() >= 2) std::sort(ids.begin(), ids.end());
}

std::vector<std::uint32_t> frame_plane_ids(std::span<const std::vector<std::uint32_t>> lists) {
  std::vector<std::uint32_t> ids;
  frame_plane_ids(lists, ids);
  return ids;
}

void link_area(const RenderScene& scene, std::int32_t target, std::vector<std::int32_t>& area,
               std::vector<std::uint8_t>& listed) {
  // Breadth-first walk over the walls' neighbour sectors. `area` is both the result and the queue,
  // with `cursor` separating expanded sectors from waiting ones. An invalid target leaves it
  // empty, which callers must expect.
  area.clear();
  if (target < 0 || static_cast<std::size_t>(target) >= scene.sectors.size()) return;
  listed.assign(scene.sectors.size(), 0);
  area.push_back(target);
  listed[static_cast<std::size_t>(target)] = 1;
  // The limit is checked between sectors, not per neighbour, so the area can end up larger than
  // LINK_AREA_LIMIT by the neighbours of the last sector expanded.
  for (std::size_t cursor = 0; cursor < area.size() && area.size() <= LINK_AREA_LIMIT; ++cursor) {
    const Sector& sec = scene.sectors[static_cast<std::size_t>(area[cursor])];
    // The wall range is clipped to the map's wall list, in 64 bits so that start plus count cannot
    // overflow.
    const std::int64_t first = std::max<std::int64_t>(sec.wallptr, 0);
    const std::int64_t last =
        std::min<std::int64_t>(static_cast<std::int64_t>(sec.wallptr) + sec.wallnum,
                               static_cast<std::int64_t>(scene.walls.size()));
    for (std::int64_t w = first; w < last; ++w) {
      const std::int32_t next = scene.walls[static_cast<std::size_t>(w)].nextsector;
      if (next < 0 || static_cast<std::size_t>(next) >= scene.sectors.size()) continue;
      if (listed[static_cast<std::size_t>(next)] != 0) continue;
      // Marked when queued rather than when expanded, so a sector reached through several walls
      // enters the list once.
      listed[static_cast<std::size_t>(next)] = 1;
      area.push_back(next);
    }
  }
}

std::vector<std::int32_t> link_area(const RenderScene& scene, std::int32_t target) {
  std::vector<std::int32_t> area;
  std::vector<std::uint8_t> listed;
  link_area(scene, target, area, listed);
  return area;
}

void linked_plane_sprites(const RenderScene& scene, std::span<const std::uint32_t> plane_ids,
                          FrameScratch& scratch) {
  // Results and work lists live in the caller's scratch, so repeated calls reuse their storage.
  // `extra` is rebuilt from empty each time.
  std::vector<RenderSprite>& extra = scratch.extra;
  std::vector<std::uint8_t>& in_area = scratch.in_area;
  extra.clear();
  for (const std::uint32_t id : plane_ids) {
    // Id 0 means no linked plane. Otherwise odd ids are ceilings and even ids floors: 7 and 8 both
    // give sector 3, 7 its ceiling and 8 its floor.
    if (id == 0) continue;
    const std::size_t s = (id - 1) / 2;
    if (s >= scene.rors.size()) continue;
    const auto& link = (id % 2 == 1) ? scene.rors[s].ceil : scene.rors[s].floor;
    if (!link) continue;
    link_area(scene, link->sector, scratch.area, scratch.listed);
    if (scratch.area.empty()) continue;
    in_area.assign(scene.sectors.size(), 0);
    for (const std::int32_t a : scratch.area) in_area[static_cast<std::size_t>(a)] = 1;
    for (const RenderSprite& sp : scene.sprites) {
      // Sprites that already belong to a linked plane are skipped, so a copy is never copied
      // again.
      if (sp.link_plane != 0 || sp.sector < 0) continue;
      if (static_cast<std::size_t>(sp.sector) >= in_area.size() ||
          in_area[static_cast<std::size_t>(sp.sector)] == 0) {
        continue;
      }
      // The copy is moved back by the link's offset, to where it appears from the viewer's side,
      // but keeps its own sector, so `look_of` still shades it with the visibility of the linked
      // area. A sprite reachable through several planes gets one copy for each.
      RenderSprite copy = sp;
      copy.x -= link->dx;
      copy.y -= link->dy;
      copy.z -= link->dz;
      // Ties the copy to its plane: the drawing routines then paint it only on pixels whose plane
      // id is this one, so it cannot show outside the opening.
      copy.link_plane = static_cast<std::int32_t>(id);
      extra.push_back(copy);
    }
  }
}

std::vector<RenderSprite> linked_plane_sprites(const RenderScene& scene,
                                               std::span<const std::uint32_t> plane_ids) {
  FrameScratch scratch;
  linked_plane_sprites(scene, plane_ids, scratch);
  return std::move(scratch.extra);
}

void collect_visible_sprites(const RenderScene& scene, const Camera& camera, const ViewParams& view,
                             std::span<const std::atomic<std::uint8_t>> visited,
                             std::vector<VisibleSprite>& out) {
  out.clear();
  for (std::size_t i = 0; i < scene.sprites.size(); ++i) {
    const RenderSprite& s = scene.sprites[i];
    if ((flags_of(s) & SpriteCstat::HIDDEN) != 0 || s.sector < 0) continue;
    // A copy for a linked plane skips the visited test, as its sector lies behind the link; its
    // pixels are limited by plane id instead. Other sprites need a sector that has been marked
    // visited.
    if (s.link_plane == 0) {
      const auto sec = static_cast<std::size_t>(s.sector);
      // A relaxed load gives no ordering, so the work that sets these flags must have been
      // completed and joined before this runs, or sprites could be missed.
      if (sec >= visited.size() || visited[sec].load(std::memory_order_relaxed) == 0) continue;
    }
    if (auto v = project_sprite(scene, camera, view, i, s)) out.push_back(*v);
  }
}

std::vector<VisibleSprite> collect_visible_sprites(
    const RenderScene& scene, const Camera& camera, const ViewParams& view,
    std::span<const std::atomic<std::uint8_t>> visited) {
  std::vector<VisibleSprite> out;
  collect_visible_sprites(scene, camera, view, visited, out);
  return out;
}

void sort_visible_sprites(std::vector<VisibleSprite>& sprites, std::vector<VisibleSprite>& buffer) {
  constexpr float MAX = std::numeric_limits<float>::max();
  for (auto& s : sprites) {
    // NaN would compare equal to any key and so break the consistent order the sort relies on.
    // Such a sprite gets the largest key instead and is drawn among the farthest.
    if (std::isnan(s.key)) {
      s.key = MAX;
    } else {
      s.key = std::clamp(s.key, -MAX, MAX);
    }
  }
  // Stable, farthest first; the merge space is the caller's.
  merge_sort(sprites, buffer,
             [](const VisibleSprite& a, const VisibleSprite& b) { return a.key > b.key; });
}

void sort_visible_sprites(std::vector<VisibleSprite>& sprites) {
  std::vector<VisibleSprite> buffer;
  sort_visible_sprites(sprites, buffer);
}

// ---- Column work ----

std::uint32_t blend_translucent(std::uint32_t src, std::uint32_t dst, bool reverse) {
  std::uint32_t out = 0;
  // Blends the three low bytes separately; the top byte of the result is 0. With source 255 over
  // 0, the normal mode gives 85 and the reverse mode 170. The weights sum to 3, so a channel never
  // exceeds 255 and cannot carry into the next.
  for (int shift = 0; shift <= 16; shift += 8) {
    const std::uint32_t s = (src >> shift) & 0xFF;
    const std::uint32_t b = (dst >> shift) & 0xFF;
    const std::uint32_t c = reverse ? (b + 2 * s) / 3 : (s + 2 * b) / 3;
    out |= c << shift;
  }
  return out;
}

namespace {

// How a sprite's or masked wall's pixels reach the buffer.
struct PixelWriter {
  const std::uint32_t* shade = nullptr;  // the shade row's 256 colours
  bool translucent = false;
  // Has an effect only when `translucent` is set.
  bool reverse = false;

  void put(std::uint32_t& dst, std::uint8_t index) const {
    // Callers have already dropped index 255 and done the depth test. A translucent write reads
    // what is in the buffer, so the result depends on farther things having been drawn first.
    const std::uint32_t c = shade[index];
    dst = translucent ? blend_translucent(c, dst, reverse) : c;
  }
};

struct SpriteColumn {
  // Borrowed, like the spans and the pointer below: the struct lives only while one column is
  // drawn. The spans cover that column alone and are indexed by screen row.
  const SpriteContext& ctx;
  std::size_t x;
  double rx;  // the column ray
  double ry;
  std::span<std::uint32_t> colour;
  std::span<const float> depth;
  std::span<const std::uint32_t> plane_ids;
  // Grown to cover every row range a drawing loop walks (the rows it may change).
  RowRange* touched;
};

// Widens `range` to cover `rows` (an empty `rows` changes nothing).
void cover_rows(RowRange& range, RowRange rows) {
  if (rows.end <= rows.begin) return;
  // An empty range is replaced, not widened; taking the minimum with its begin of 0 would stretch
  // it to the top of the screen.
  if (range.end <= range.begin) {
    range = rows;
    return;
  }
  range.begin = std::min(range.begin, rows.begin);
  range.end = std::max(range.end, rows.end);
}

// Shade tables and flags of one sprite.
struct SpriteLook {
  const RenderSprite* sprite = nullptr;
  // May be null when `look_of` finds no table; `render_sprite_column` checks that before anything
  // calls `at`.
  const std::uint32_t* table = nullptr;
  double visibility = 0;
  bool translucent = false;
  bool reverse = false;
  // 0 leaves the sprite unrestricted; otherwise only pixels with this plane id may be painted.
  std::uint32_t link = 0;

  PixelWriter at(double dist) const {
    // The table holds 256 colours per shade row, so row 5 begins at entry 1280.
    return {table + 256 * shade_row(sprite->shade, visibility, dist), translucent, reverse};
  }
};

SpriteLook look_of(const RenderScene& scene, const RenderSprite& s) {
  SpriteLook look;
  look.sprite = &s;
  look.table = shade_table_for(scene, s.pal);
  look.visibility = sprite_visibility(scene, s.sector);
  const std::uint16_t cstat = flags_of(s);
  look.translucent = (cstat & SpriteCstat::TRANSLUCENT) != 0;
  look.reverse = (cstat & SpriteCstat::TRANSLUCENT_REVERSE) != 0;
  look.link = static_cast<std::uint32_t>(s.link_plane);
  return look;
}

// A vertical slice of a face or wall sprite at parameter u across its picture.
void draw_slice(const SpriteColumn& col, const VisibleSprite& v, const SpriteLook& look, double u,
                double dist) {
  const Tile& tile = col.ctx.scene.tiles.get(v.picnum);
  const std::int64_t w = tile.width;
  const std::int64_t h = tile.height;
  // u is expected in [0, 1); a column outside the picture draws nothing. Mirroring comes after
  // this test, so it maps one valid column to another: with 64 columns, 0 becomes 63.
  std::int64_t tc = saturate_floor<std::int64_t>(static_cast<double>(w) * u);
  if (tc < 0 || tc >= w) return;
  const std::uint16_t cstat = flags_of(*look.sprite);
  if ((cstat & SpriteCstat::FLIP_X) != 0) tc = w - 1 - tc;
  const ViewParams& view = col.ctx.view;
  const double cz = col.ctx.camera.z;
  const double t = screen_row(view, cz, v.top_z, dist);
  const double b = screen_row(view, cz, v.bottom_z, dist);
  const RowRange rows = span_rows(t, b, view.height);
  if (rows.end <= rows.begin) return;
  cover_rows(*col.touched, rows);
  // Texels per screen row, stepped in fixed point from the centre of the first visible row. With t
  // = -20, b = 108 and 64 texels, each row advances 0.5 and row 0 starts at (0.5 + 20) * 0.5 =
  // 10.25, so clipping at the top does not shift the picture.
  const double per_row = static_cast<double>(h) / (b - t);
  std::uint64_t value = fixed_rows((static_cast<double>(rows.begin) + 0.5 - t) * per_row);
  const std::uint64_t step = fixed_rows(per_row);
  // Pixels are stored column by column, so one screen column reads one contiguous run.
  const std::uint8_t* texels = tile.pixels.data() + tc * h;
  const bool flip_y = (cstat & SpriteCstat::FLIP_Y) != 0;
  const float fdist = static_cast<float>(dist);
  const PixelWriter out = look.at(dist);
  for (std::size_t y = rows.begin; y < rows.end; ++y, value += step) {
    // Strictly nearer, so a sprite level with the surface behind it stays hidden. Sprites never
    // write depth; among themselves only the drawing order decides.
    if (!(fdist < col.depth[y])) continue;
    if (look.link != 0 && col.plane_ids[y] != look.link) continue;
    // Rounding in the start and step can carry the first or last row just past the picture, which
    // the clamp absorbs.
    std::int64_t r = std::clamp<std::int64_t>(fixed_row(value), 0, h - 1);
    if (flip_y) r = h - 1 - r;
    const std::uint8_t index = texels[r];
    if (index == 255) continue;
    out.put(col.colour[y], index);
  }
}

void draw_face(const SpriteColumn& col, const VisibleSprite& v, const SpriteLook& look) {
  const double cx = static_cast<double>(col.x) + 0.5;
  // The column loop has admitted only columns with left <= cx < right, so the divisor is positive
  // here.
  const double u = (cx - v.left) / (static_cast<double>(v.right) - v.left);
  draw_slice(col, v, look, u, v.depth);
}

void draw_wall_sprite(const SpriteColumn& col, const VisibleSprite& v, const SpriteLook& look) {
  const Camera& cam = col.ctx.camera;
  const double ex = v.x2 - v.x1;
  const double ey = v.y2 - v.y1;
  // Solves eye + d * ray = point 1 + u * edge by cross products. With ray (1, 0), edge (0, -1024)
  // and point 1 at (100, 512) from the eye, den is -1024, u is 0.5 and d is 100. A den near zero
  // means the ray runs along the picture.
  const double den = ey * col.rx - ex * col.ry;
  if (std::abs(den) < 1e-12) return;
  const double ax = v.x1 - cam.x;
  const double ay = v.y1 - cam.y;
  const double u = (col.ry * ax - col.rx * ay) / den;
  // The small tolerance keeps edge columns that rounding pushes just outside. The clamp at the end
  // then holds u below 1, so that u = 1 reads the last texel column instead of being rejected by
  // `draw_slice`.
  if (!(u >= -1e-9 && u <= 1.000000001)) return;
  const double d = (ey * ax - ex * ay) / den;
  if (!(d > 0.5)) return;
  draw_slice(col, v, look, std::clamp(u, 0.0, 0.999999), d);
}

// Integer row bound from a fractional one, saturating at 0.
inline std::size_t row_bound(double v, std::size_t height) {
  const auto i = saturate_trunc<std::int64_t>(v);
  if (i <= 0) return 0;
  return std::min(static_cast<std::size_t>(i), height);
}

void draw_floor_sprite(const SpriteColumn& col, const VisibleSprite& v, const SpriteLook& look) {
  const Camera& cam = col.ctx.camera;
  const ViewParams& view = col.ctx.view;
  const double dz = v.top_z - cam.z;
  // With the eye almost level with the picture, it is seen edge-on and nothing is drawn.
  if (!(std::abs(dz) >= 1)) return;
  const double height = static_cast<double>(view.height);
  const double horizon = std::ceil(view.horizon_row);
  double first;
  double end;
  // A plane below the eye can appear only from the horizon down, and one above only over it. The
  // other rows would give a negative distance.
  if (dz > 0) {
    first = std::max(std::max(horizon, 0.0), static_cast<double>(v.top_row));
    end = std::min(height, static_cast<double>(v.bottom_row));
  } else {
    first = std::max(0.0, static_cast<double>(v.top_row));
    end = std::min(std::clamp(horizon, 0.0, height), static_cast<double>(v.bottom_row));
  }
  const std::size_t y0 = row_bound(first, view.height);
  const std::size_t y1 = row_bound(end, view.height);
  if (y1 <= y0) return;
  cover_rows(*col.touched, {y0, y1});

  const RenderSprite& s = *look.sprite;
  const Tile& tile = col.ctx.scene.tiles.get(v.picnum);
  const std::int64_t w = tile.width;
  const std::int64_t h = tile.height;
  const std::uint16_t cstat = flags_of(s);
  const bool flip_x = (cstat & SpriteCstat::FLIP_X) != 0;
  const bool flip_y = (cstat & SpriteCstat::FLIP_Y) != 0;
  const double ox = cam.x - s.x;
  const double oy = cam.y - s.y;
  const double span_x = 2 * v.half_x;
  const double span_y = 2 * v.half_y;
  for (std::size_t y = y0; y < y1; ++y) {
    // The slope is the height the row's ray gains per unit of planar depth, so dividing the height
    // difference by it gives the depth of the hit. Rows nearly level with the horizon never meet
    // the plane and are skipped before the division.
    const double slope = view.row_slope[y];
    if (std::abs(slope) < 1e-12) continue;
    const double d = dz / slope;
    if (!(d > 0)) continue;
    if (!(static_cast<float>(d) < col.depth[y])) continue;
    if (look.link != 0 && col.plane_ids[y] != look.link) continue;
    const double px = ox + d * col.rx;
    const double py = oy + d * col.ry;
    // Turns the hit point, relative to the sprite, into the picture's own axes, undoing the
    // rotation used for the corners in `project_sprite`.
    const double a = px * v.cos + py * v.sin;
    const double b = py * v.cos - px * v.sin;
    if (!(std::abs(a) < v.half_x && std::abs(b) < v.half_y)) continue;
    // Maps -half_x..half_x to 0..w: the centre, a = 0, falls on column 32 of 64. The clamp covers
    // rounding up to w right at the edge.
    std::int64_t tc = std::clamp<std::int64_t>(
        saturate_trunc<std::int64_t>((a + v.half_x) / span_x * static_cast<double>(w)), 0, w - 1);
    std::int64_t tr = std::clamp<std::int64_t>(
        saturate_trunc<std::int64_t>((b + v.half_y) / span_y * static_cast<double>(h)), 0, h - 1);
    if (flip_x) tc = w - 1 - tc;
    if (flip_y) tr = h - 1 - tr;
    const std::uint8_t index = tile.pixels[static_cast<std::size_t>(tc * h + tr)];
    if (index == 255) continue;
    // The depth changes from row to row, so the shade row is chosen per pixel, unlike in
    // `draw_slice`.
    look.at(d).put(col.colour[y], index);
  }
}

void draw_voxel(const SpriteColumn& col, const VisibleSprite& v, const SpriteLook& look) {
  const RenderScene& scene = col.ctx.scene;
  if (v.voxel_index >= scene.voxels.size() || !scene.voxels[v.voxel_index]) return;
  const VoxelSlot& slot = scene.voxels[v.voxel_index];
  const VoxelModel& model = *slot;
  const Camera& cam = col.ctx.camera;
  const ViewParams& view = col.ctx.view;
  const RenderSprite& s = *look.sprite;
  const double cx = cam.x - s.x;
  const double cy = cam.y - s.y;
  // The eye in voxel units: turned into the model's axes, scaled down and shifted by the pivot,
  // with z counted downwards from the model's top.
  const std::array<double, 3> origin = {(v.rot[0] * cx + v.rot[1] * cy) / v.xscale + model.xpivot,
                                        (v.rot[2] * cx + v.rot[3] * cy) / v.xscale + model.ypivot,
                                        (cam.z - v.top_z) / v.zscale};
  // Scaled like the origin but not shifted, so the ray parameter stays the planar depth and a
  // hit's t compares directly with the depth buffer.
  const double dir_x = (v.rot[0] * col.rx + v.rot[1] * col.ry) / v.xscale;
  const double dir_y = (v.rot[2] * col.rx + v.rot[3] * col.ry) / v.xscale;
  const std::size_t y0 =
      row_bound(std::floor(std::max(static_cast<double>(v.top_row), 0.0)), view.height);
  const std::size_t y1 = row_bound(
      std::min(std::ceil(static_cast<double>(v.bottom_row)), static_cast<double>(view.height)),
      view.height);
  cover_rows(*col.touched, {y0, y1});
  // The rows share the origin and the horizontal direction; rows whose ray passes above or
  // below the model's voxels, and columns whose line misses them, cast nothing.
  const VoxelColumnCaster caster(model, slot.bounds(), origin, dir_x, dir_y);
  if (caster.misses()) return;
  // The caster's range of direction z as row slopes (times `zscale`), widened well past the
  // rounding of that product and of the division back, so that a row outside it is one whose
  // ray the caster rules out. Not-a-number bounds rule out nothing.
  const auto [dir_z_lo, dir_z_hi] = caster.dir_z_range();
  const double lo = dir_z_lo * v.zscale;
  const double hi = dir_z_hi * v.zscale;
  const double slope_lo = lo - (std::abs(lo) * 1e-9 + 1e-300);
  const double slope_hi = hi + (std::abs(hi) * 1e-9 + 1e-300);
  for (std::size_t y = y0; y < y1; ++y) {
    const double slope = view.row_slope[y];
    if (slope < slope_lo || slope > slope_hi) continue;
    // Uses the box's nearest depth to drop occluded pixels before the much dearer cast.
    if (v.nearest >= col.depth[y]) continue;
    if (look.link != 0 && col.plane_ids[y] != look.link) continue;
    // A hit at the depth buffer's value or beyond would not be drawn (its f32 is not below
    // it), so the walk stops there.
    const double dir_z = slope / v.zscale;
    const auto hit = caster.cast(dir_z, static_cast<double>(col.depth[y]));
    // The comparison is made in f32, as in the other drawing routines, since rounding t could
    // bring it up to the stored depth.
    if (!hit || !(hit->t > 0) || !(static_cast<float>(hit->t) < col.depth[y])) continue;
    if (hit->colour == 255) continue;
    look.at(hit->t).put(col.colour[y], hit->colour);
  }
}

// The rows of one masked wall in one column, stepped from `value`.
struct MaskedRows {
  // Borrowed from the tile, which must outlive the run.
  const std::uint8_t* texels;  // the texel column
  std::int64_t h;              // its height
  RowRange rows;
  // 32 fraction bits: the upper half is the texel row, unwrapped, and sums wrap modulo 2^64.
  std::uint64_t value;
  std::uint64_t step;
  float depth;
  PixelWriter out;
};

// Draws `run`. The texel is looked up before the buffers: a transparent texel, which leaves
// its pixel as it is whatever the depth test says, then costs no read of either buffer.
template <bool Pow2, bool Invert>
void masked_rows(const MaskedRows& run, std::span<std::uint32_t> colour,
                 std::span<const float> depth) {
  std::uint64_t value = run.value;
  for (std::size_t y = run.rows.begin; y < run.rows.end; ++y, value += run.step) {
    std::int64_t r = fixed_row(value);
    // ~r is -1 - r, which after wrapping mirrors the picture: with 64 rows, row 5 becomes -6 and
    // then 58.
    if constexpr (Invert) r = ~r;
    if constexpr (Pow2) {
      // Masking gives the right remainder for negative rows too, but only for a power-of-two
      // height; other heights go through `wrap_index`.
      r &= run.h - 1;
    } else {
      r = wrap_index(r, run.h);
    }
    const std::uint8_t index = run.texels[r];
    if (index == 255) continue;
    if (!(run.depth < depth[y])) continue;
    run.out.put(colour[y], index);
  }
}

// Tile heights up to this get a table of their see-through runs when drawn as masked walls.
constexpr std::int64_t CLEAR_TABLE_HEIGHT = 256;
// A see-through run is jumped over (one division) when it covers about this many rows or more.
constexpr std::uint64_t CLEAR_JUMP_ROWS = 16;

// `masked_rows<true, false>` for a tile height of at most CLEAR_TABLE_HEIGHT and a step from
// 1 to below 2^62, jumping over the rows of see-through texel runs. Row j of the run shows
// texel row floor(V_j / 2^32) mod h of the unwrapped values V_j = value + j * step (h divides
// 2^32, so the wrapping sums give the same rows). From a see-through texel row whose run of
// see-through rows (cyclically) is m long, every row before V reaches (floor(V / 2^32) + m)
// * 2^32 shows one of them and leaves its pixel as it is; the first row to reach it lies
// ceil((m * 2^32 - the fraction of V) / step) rows on.
void masked_rows_jumping(const MaskedRows& run, std::span<std::uint32_t> colour,
                         std::span<const float> depth) {
  const std::int64_t h = run.h;
  // clear[r]: how many texel rows from r on (wrapping round) are see-through. Two passes
  // from the bottom carry the runs that wrap round the top.
  std::array<std::uint16_t, CLEAR_TABLE_HEIGHT> clear;
  // The count carries over into the second pass. With four rows of which only row 1 is opaque, the
  // first pass gives 1, 0, 2, 1 and the second 1, 0, 3, 2: from row 2 the run takes in rows 2, 3
  // and 0.
  std::int64_t n = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (std::int64_t r = h - 1; r >= 0; --r) {
      n = run.texels[r] == 255 ? std::min(n + 1, h) : 0;
      clear[static_cast<std::size_t>(r)] = static_cast<std::uint16_t>(n);
    }
  }
  if (clear[0] == h) return;  // nothing but see-through texels
  constexpr std::uint64_t WHOLE = std::uint64_t{1} << 32;
  const std::uint64_t step = run.step;
  // Becomes 0 once a screen row advances by more than one texel, which turns jumping off. A step
  // of a quarter texel gives 4, so a run of at least 4 clear texels is jumped.
  const std::uint64_t per_texel = WHOLE / step;  // at most the rows each texel covers
  const auto mask = static_cast<std::uint64_t>(h - 1);
  std::uint64_t value = run.value;
  std::size_t y = run.rows.begin;
  while (y < run.rows.end) {
    const std::size_t r = (value >> 32) & mask;
    const std::uint8_t index = run.texels[r];
    if (index != 255) {
      if (run.depth < depth[y]) run.out.put(colour[y], index);
    } else if (const std::uint64_t m = clear[r]; m * per_texel >= CLEAR_JUMP_ROWS) {
      // What is left of the run from the current position. With 3 clear texels, a fraction of one
      // half and a step of a quarter, 2.5 texels remain and 10 rows are skipped. The division
      // rounds up, so the next row read is past the run.
      const std::uint64_t distance = (m << 32) - (value & (WHOLE - 1));
      const std::uint64_t rows = (distance + step - 1) / step;
      // Compared with the rows left instead of added first, since a tiny step can make the jump
      // far longer than the column.
      if (rows >= run.rows.end - y) return;
      value += rows * step;
      y += rows;
      continue;
    }
    ++y;
    value += step;
  }
}

}  // namespace

void sort_masked_spans(std::vector<MaskedSpan>& spans) {
  const std::size_t n = spans.size();
  // Insertion sort for short lists, needing no merge space. Only strictly nearer spans are
  // shifted, so equal depths keep their order, as in the merge sort below.
  if (n <= 20) {
    for (std::size_t i = 1; i < n; ++i) {
      const MaskedSpan cur = spans[i];
      std::size_t j = i;
      while (j > 0 && spans[j - 1].depth < cur.depth) {
        spans[j] = spans[j - 1];
        --j;
      }
      spans[j] = cur;
    }
    return;
  }
  // Stable, farthest first (a NaN depth compares as equal). The merge space is the list's own
  // tail: a column's list, which the renderer keeps from frame to frame, keeps that capacity
  // too, so the sort allocates nothing once the list has grown.
  spans.resize(2 * n);
  merge_sort(spans.data(), n, spans.data() + n,
             [](const MaskedSpan& a, const MaskedSpan& b) { return a.depth > b.depth; });
  spans.resize(n);
}

void draw_masked_column(const SpriteContext& ctx, const MaskedSpan& span,
                        std::span<std::uint32_t> colour, std::span<const float> depth) {
  const RenderScene& scene = ctx.scene;
  // A span with a bad wall, no usable picture or no shade table draws nothing; these checks come
  // before the indexing that depends on them.
  if (span.wall < 0 || static_cast<std::size_t>(span.wall) >= scene.walls.size()) return;
  const Wall& wall = scene.walls[static_cast<std::size_t>(span.wall)];
  if (wall.overpicnum < 0) return;
  const std::int32_t pic = animate_picnum(scene.tiles, wall.overpicnum, scene.clock);
  if (pic < 0) return;
  const Tile& tile = scene.tiles.get(pic);
  if (!has_texels(tile)) return;
  const std::uint32_t* table = shade_table_for(scene, wall.pal);
  if (table == nullptr) return;
  const ViewParams& view = ctx.view;
  const RowRange rows = span_rows(span.top, span.bottom, view.height);
  if (rows.end <= rows.begin) return;

  const std::int64_t w = tile.width;
  const std::int64_t h = tile.height;
  const std::int64_t tc = wall_texel_column(wall, span.u, wall.xpanning, w);

  double anchor = 0;
  const bool valid_near =
      span.sector >= 0 && static_cast<std::size_t>(span.sector) < scene.sectors.size();
  const bool valid_far =
      span.next_sector >= 0 && static_cast<std::size_t>(span.next_sector) < scene.sectors.size();
  // The picture hangs from the opening shared by both sectors. z grows downwards, so the larger
  // ceiling z is the lower ceiling and the smaller floor z the higher floor: ceilings at -8000 and
  // -6000 anchor at -6000. Without a valid near sector the anchor stays 0.
  if (valid_near && valid_far) {
    const Sector& a = scene.sectors[static_cast<std::size_t>(span.sector)];
    const Sector& b = scene.sectors[static_cast<std::size_t>(span.next_sector)];
    anchor = (wall.cstat & WallCstat::ALIGN_BOTTOM) != 0 ? std::min(a.floor.z, b.floor.z)
                                                         : std::max(a.ceiling.z, b.ceiling.z);
  } else if (valid_near) {
    const Sector& a = scene.sectors[static_cast<std::size_t>(span.sector)];
    anchor = (wall.cstat & WallCstat::ALIGN_BOTTOM) != 0 ? a.floor.z : a.ceiling.z;
  }

  const double dist = span.depth;
  // Height covered by one screen row at this depth: depth 1024 with focal_y 512 gives 32. With
  // yrepeat 8, yscale is 1/128 texel per height unit, so each row advances a quarter texel.
  const double per_row = dist * 16.0 / view.focal_y;
  const double yscale = static_cast<double>(wall.yrepeat) / 1024.0;
  // The height seen at the centre of the first visible row, measured from the anchor and turned
  // into texels. Panning is in 256ths of the picture: 128 on a 64-texel tile adds 32 rows. The
  // result may lie outside the tile, as the row loops wrap it.
  const double start =
      (ctx.camera.z + (static_cast<double>(rows.begin) + 0.5 - view.horizon_row) * per_row -
       anchor) *
          yscale +
      static_cast<double>(h) * wall.ypanning / 256.0;
  std::uint64_t value = fixed_rows(start);
  const std::uint64_t step = fixed_rows(yscale * per_row);
  const bool invert = (wall.cstat & WallCstat::FLIP_Y) != 0;
  const bool pow2 = is_pow2(h);
  const std::uint8_t* texels = tile.pixels.data() + tc * h;
  // The wall has one depth within a column, so a single shade row serves the whole run.
  const PixelWriter out{
      table + 256 * shade_row(wall.shade, sprite_visibility(scene, span.sector), dist),
      (wall.cstat & WallCstat::TRANSLUCENT) != 0,
      (wall.cstat & WallCstat::TRANSLUCENT_REVERSE) != 0};
  const MaskedRows run{texels, h, rows, value, step, span.depth, out};
  // Picks the loop once per column instead of testing in each row. Jumping needs an uninverted
  // power-of-two height that fits its table and a nonzero step, because it divides by the step;
  // other cases use the plain loop.
  if (pow2) {
    if (invert) {
      masked_rows<true, true>(run, colour, depth);
    } else if (h <= CLEAR_TABLE_HEIGHT && step != 0 && step < (std::uint64_t{1} << 62)) {
      masked_rows_jumping(run, colour, depth);
    } else {
      masked_rows<true, false>(run, colour, depth);
    }
  } else if (invert) {
    masked_rows<false, true>(run, colour, depth);
  } else {
    masked_rows<false, false>(run, colour, depth);
  }
}

RowRange render_sprite_column(const SpriteContext& ctx, std::size_t x,
                              std::span<std::uint32_t> colour, std::span<const float> depth,
                              std::span<const std::uint32_t> plane_ids,
                              std::vector<MaskedSpan>& spans) {
  // Spans must run farthest first, as `ctx.sprites` already must from `sort_visible_sprites`,
  // because the loop below merges the two lists in one pass.
  sort_masked_spans(spans);
  const ViewParams& view = ctx.view;
  const double t =
      (static_cast<double>(x) + 0.5 - static_cast<double>(view.width) * 0.5) / view.focal_x;
  RowRange touched;
  // The ray advances one unit of planar depth per unit of its parameter: its dot product with the
  // view direction is cos^2 + sin^2 = 1. Distances found along it therefore need no correction
  // before the depth test.
  const SpriteColumn col{
      ctx, x, view.cos - t * view.sin, view.sin + t * view.cos, colour, depth, plane_ids, &touched};
  // A masked wall changes at most the rows `draw_masked_column` walks.
  const auto draw_masked = [&](const MaskedSpan& span) {
    cover_rows(touched, span_rows(span.top, span.bottom, view.height));
    draw_masked_column(ctx, span, colour, depth);
  };
  const double cx = static_cast<double>(x) + 0.5;
  std::size_t next_span = 0;
  for (const VisibleSprite& v : ctx.sprites) {
    // Rejected by the screen range before any other work.
    if (v.kind == SpriteKind::Face) {
      // Half-open, so a column centre exactly on the shared edge of two sprites belongs to one of
      // them. The other kinds get a pixel of slack below, as they test the real extent again per
      // column or row.
      if (!(v.left <= cx && cx < v.right)) continue;
    } else if (!(v.left - 1.0 <= cx && cx <= v.right + 1.0)) {
      continue;
    }
    // Draws the masked walls farther than this sprite first. At equal depth the sprite goes first
    // and the wall over it. Sprites skipped above need no such flush, since the next one drawn, or
    // the loop at the end, catches up.
    while (next_span < spans.size() && spans[next_span].depth > v.key) {
      draw_masked(spans[next_span++]);
    }
    const RenderSprite& s = ctx.scene.sprites[v.source];
    const SpriteLook look = look_of(ctx.scene, s);
    if (look.table == nullptr) continue;
    switch (v.kind) {
      case SpriteKind::Face:
        draw_face(col, v, look);
        break;
      case SpriteKind::Wall:
        draw_wall_sprite(col, v, look);
        break;
      case SpriteKind::Floor:
        draw_floor_sprite(col, v, look);
        break;
      case SpriteKind::Voxel:
        draw_voxel(col, v, look);
        break;
    }
  }
  while (next_span < spans.size()) draw_masked(spans[next_span++]);
  // An outer bound on the rows changed: it includes rows later dropped by the depth, plane or
  // transparency tests, and is empty when nothing was walked.
  return touched;
}

void run_sprite_pass(const SpriteContext& ctx, std::span<std::uint32_t> colour,
                     std::span<const float> depth, std::span<const std::uint32_t> plane_ids,
                     std::span<std::vector<MaskedSpan>> masked_spans) {
  const std::size_t w = ctx.view.width;
  const std::size_t h = ctx.view.height;
  // Columns can run in any order at the same time: each writes only its own h pixels of the
  // column-major buffer and sorts only its own span list. The buffers must hold w * h entries and
  // `masked_spans` at least w lists.
  tbb::parallel_for(
      tbb::blocked_range<std::size_t>(0, w), [&](const tbb::blocked_range<std::size_t>& range) {
        for (std::size_t x = range.begin(); x != range.end(); ++x) {
          render_sprite_column(ctx, x, colour.subspan(x * h, h), depth.subspan(x * h, h),
                               plane_ids.subspan(x * h, h), masked_spans[x]);
        }
      });
}

}  // namespace gw
