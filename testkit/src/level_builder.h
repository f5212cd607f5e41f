// Builds levels in code for tests and benchmarks: rooms (sectors) made of wall loops, joined
// by portal wall pairs, with slopes, sprites and extension records. The result is a plain
// `gw::Map` that passes the map reader's index checks, ready for the geometry queries, the
// renderer, the world, or the MAP writer.
//
// Wall-loop orientation (every fixture is built this way, and the queries rely on it):
//   A wall runs from its own point to the point of its `point2`. For a wall with direction
//   (wx, wy) = end - start, every point p inside its sector has
//       cross = wx * (p.y - y0) - wy * (p.x - x0) > 0,
//   so the wall's normal (-wy, wx) points into the sector. Drawn with y growing upward, an
//   outer loop runs counter-clockwise with the interior on its left; drawn as the level
//   editor shows it (y growing down the screen), the same loop runs clockwise. Inner loops
//   (pillars, holes) run the other way, so the sector's area is again on the positive side.
//   Clip-move's side test (cross >= 0: the mover is on this wall's own side) and its
//   fallback push direction (-wy, wx) rely on this; the inside test itself (even-odd
//   crossing) does not depend on it.
//
//   `add_room(x0, y0, x1, y1, ...)` makes the loop (min x, min y) -> (max x, min y) ->
//   (max x, max y) -> (min x, max y), so its first wall is the one on the min-y side,
//   running in +x.
//
// Slopes: a sloped plane equals its `z` on the line of its sector's FIRST wall and changes by
//   `heinum` / 256 map units per map unit of distance from that line, measured toward the
//   interior (the first wall's normal (-wy, wx)). z grows downward, so a positive floor `heinum`
//   makes the floor sink away from the first wall; for an `add_room` floor with heinum 256
//   the floor's z grows by 1 per unit of +y. Use `add_polygon` to choose a tilted first wall.
//
// Portals: `join(a, b)` links every edge that the two sectors share with identical end
//   points (each run one way in a and the other way in b): both walls get `nextsector` and
//   `nextwall` set to the other side. Before matching, an edge of one sector that has a
//   vertex of the other in its middle (a T-junction, e.g. a corridor against the middle of a
//   room's side) is split there, so partial overlaps become shared edges. Splitting renumbers
//   the walls that follow, so look wall indices up (`wall_at`) after the joins.
//
// Indices: sectors and sprites are numbered in the order they are added. Wall indices are
//   those of the built map: sector by sector, each sector's loops in the order added.
//   Extension records are numbered 1, 2, 3 ... in record order, as the MAP reader numbers
//   them, so a built map written and read back compares equal.
//
// Misuse (a wrongly oriented loop, a join of sectors with no common edge, an index out of
// range, too many records) prints a message and aborts: it is a fault in the test.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "engine/map.h"

namespace gw::testkit {

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Point&) const = default;
};

class LevelBuilder {
 public:
  // Defined out of line, so that the files using it do not each compile the operations
  // of every list it holds again.
  LevelBuilder();
  LevelBuilder(const LevelBuilder&);
  LevelBuilder(LevelBuilder&&) noexcept;
  LevelBuilder& operator=(const LevelBuilder&);
  LevelBuilder& operator=(LevelBuilder&&) noexcept;
  ~LevelBuilder();

  // A rectangular room from the two corners (any order). Returns its sector index.
  // `floor_z` is the larger z (lower), `ceiling_z` the smaller.
  int add_room(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
               std::int32_t floor_z, std::int32_t ceiling_z);
  // A room with the given outer loop (at least 3 points, interior on the left as above; the
  // first two points make the first wall). Returns its sector index.
  int add_polygon(const std::vector<Point>& loop, std::int32_t floor_z, std::int32_t ceiling_z);
  // Adds an inner loop (a pillar or hole, at least 3 points, running the other way) to a
  // sector. Its walls follow the sector's earlier loops.
  void add_inner_loop(int sector, const std::vector<Point>& loop);

  // Links the shared edges of two sectors as portal pairs (see above).
  void join(int a, int b);

  // Sloped planes: sets bit 1 of the plane's `stat` and its `heinum` (0 clears both).
  void set_floor_slope(int sector, std::int16_t heinum);
  void set_ceiling_slope(int sector, std::int16_t heinum);

  // The sector record for any further changes (tiles, shades, tags, plane fields).
  // `wallptr`, `wallnum` and `extra` are set by `build`.
  Sector& sector(int index);
  int sector_count() const { return static_cast<int>(sectors_.size()); }

  // The map index of the wall of `sector` that starts at `start`.
  int wall_at(int sector, Point start) const;
  // The wall with that map index, for changes (cstat, tiles, tags). `x`, `y`, `point2`,
  // `nextwall`, `nextsector` and `extra` are set by `build`.
  Wall& wall(int index);
  int wall_count() const;
  // The first map wall index of a sector and its number of walls (as `build` sets them).
  int first_wall(int sector) const;
  int walls_of(int sector) const;

  // A sprite in `sector` at (x, y, z), with xrepeat and yrepeat 64 and clipdist 32. Returns
  // its index. `add_sprite(sprite)` takes the record whole (its `sectnum` as given).
  int add_sprite(int sector, std::int32_t x, std::int32_t y, std::int32_t z);
  int add_sprite(const Sprite& sprite);
  Sprite& sprite(int index);

  // Extension records; each replaces an earlier one of the same record.
  void set_xsector(int sector, const XSector& x);
  void set_xwall(int wall, const XWall& x);
  void set_xsprite(int sprite, const XSprite& x);

  // The player start. Without it the start is the average of sector 0's outer-loop points,
  // on its floor, angle 0, sector 0.
  void set_start(std::int32_t x, std::int32_t y, std::int32_t z, std::int16_t angle,
                 std::int16_t sector);

  // The map: version 0x0700, one sky offset (sky_bits 0), every list in the order above.
  Map build() const;

 private:
  struct Draft {
    Sector sector;
    std::vector<Wall> walls;     // x, y and wall fields; links are made by build()
    std::vector<int> loop_ends;  // one past the last wall of each loop
    std::vector<std::optional<XWall>> xwalls;
    std::optional<XSector> xsector;
    std::vector<int> joined;  // sectors this one is joined with
  };
  struct Start {
    std::int32_t x, y, z;
    std::int16_t angle, sector;
  };

  Draft& draft(int sector);
  const Draft& draft(int sector) const;
  // Splits the edges of `a` at the vertices of `b` that lie inside them; true when any split.
  bool split_at_vertices(int a, int b);
  void locate_wall(int index, int& sector, int& edge) const;

  std::vector<Draft> sectors_;
  std::vector<Sprite> sprites_;
  std::vector<std::optional<XSprite>> xsprites_;
  std::optional<Start> start_;
};

// A grid of `cols` x `rows` square rooms, each joined to its neighbours; the room in column c
// and row r is sector r * cols + c and spans x from c * cell to (c + 1) * cell and y from
// r * cell to (r + 1) * cell. Floors vary by `floor_step` in a repeating pattern of three
// heights ((c + r) mod 3), rooms with (c + r) odd get `floor_heinum` as a floor slope, and
// each room gets `sprites_per_room` sprites spread over its middle. The start is the middle
// of room 0.
struct GridOptions {
  std::int32_t cell = 1024;
  std::int32_t floor_z = 0;
  std::int32_t ceiling_z = -16384;
  std::int32_t floor_step = 0;
  std::int16_t floor_heinum = 0;
  int sprites_per_room = 0;
};
LevelBuilder grid_builder(int cols, int rows, const GridOptions& options = {});
Map grid_level(int cols, int rows, const GridOptions& options = {});

// A straight corridor of `rooms` rooms joined in a chain along +x: room i is sector i and
// spans x from i * length to (i + 1) * length and y from 0 to `width`. Thin rooms (a small
// `length`) make long portal chains.
LevelBuilder corridor_builder(int rooms, std::int32_t length, std::int32_t width,
                              std::int32_t floor_z, std::int32_t ceiling_z);

}  // namespace gw::testkit
