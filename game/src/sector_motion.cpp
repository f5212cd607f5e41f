#include "game/sector_motion.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <set>
#include <span>
#include <type_traits>

#include "engine/numeric.h"
#include "game/types.h"

namespace gw {
namespace {

constexpr double TWO_PI = 6.283185307179586;
// A body this close above a moving floor, or sunk into it, rides it.
constexpr double FLOOR_REACH = 256.0;

std::int32_t round_i32(double v) {
  return saturate_round<std::int32_t>(v);
}

// The walls of a sector: `wallptr` up to `wallptr` + `wallnum` (a 16-bit sum), limited to
// the wall list.
std::pair<std::size_t, std::size_t> wall_range(const World& world, std::uint64_t sector) {
  if (sector >= world.sectors.size()) return {0, 0};
  const Sector& s = world.sectors[sector];
  const auto end = static_cast<std::int16_t>(static_cast<std::uint16_t>(s.wallptr) +
                                             static_cast<std::uint16_t>(s.wallnum));
  const std::int64_t lo = std::max<std::int64_t>(s.wallptr, 0);
  const std::int64_t hi =
      std::min<std::int64_t>(end, static_cast<std::int64_t>(world.walls.size()));
  if (hi <= lo) return {0, 0};
  return {static_cast<std::size_t>(lo), static_cast<std::size_t>(hi)};
}

// Moves every wall sharing wall w's loaded point to (x, y).
void move_point_group(const Triggers& triggers, World& world, std::uint64_t w, std::int32_t x,
                      std::int32_t y) {
  if (w >= triggers.point_walls.size()) return;
  for (std::uint64_t k : triggers.point_walls[w]) {
    if (k >= world.walls.size()) continue;
    world.walls[k].x = x;
    world.walls[k].y = y;
  }
}

// The fraction the sector's offsets are measured from; recorded at its first motion.
double slide_reference(Triggers& triggers, std::uint64_t sector, const XSector& x) {
  auto [it, inserted] = triggers.slide_ref.try_emplace(sector, static_cast<double>(x.state));
  return it->second;
}

// What flies (projectiles and effects) is not carried by the floor or the sector below it, and
// keeps its height when a moving wall sweeps it into another sector.
bool flies(const Sprite& sp) {
  return sp.statnum == STAT_PROJECTILE || sp.statnum == STAT_EFFECT;
}

// A sector's floor and ceiling at busy fraction t.
struct FractionHeights {
  std::int32_t floor = 0;
  std::int32_t ceiling = 0;
};

FractionHeights heights_at(const XSector& x, double t) {
  return {
      round_i32(x.off_floor_z + static_cast<double>(wrapping_sub(x.on_floor_z, x.off_floor_z)) * t),
      round_i32(x.off_ceil_z + static_cast<double>(wrapping_sub(x.on_ceil_z, x.off_ceil_z)) * t)};
}

// Whether a sector of this type and record moves its floor and ceiling.
bool moves_heights(std::int16_t type, const XSector& x) {
  const bool differ = x.on_floor_z != x.off_floor_z || x.on_ceil_z != x.off_ceil_z;
  switch (type) {
    case SECTOR_HEIGHTS:
    case SECTOR_HEIGHTS_ALT:
    case SECTOR_SLIDE_MARKED:
    case SECTOR_SLIDE:
      return differ;
    default:
      return false;
  }
}

// True when (x, y) lies within r of the wall from a to b.
bool near_wall(double x, double y, const Wall& a, const Wall& b, double r) {
  double cx = 0;
  double cy = 0;
  closest_on_wall(a, b, x, y, cx, cy);
  const double ox = cx - x;
  const double oy = cy - y;
  return ox * ox + oy * oy <= r * r;
}

// Whether a body stands in the sector or reaches into it over one of its portal walls.
bool body_reaches(const World& world, std::uint64_t sector, const Body& body) {
  if (body.sector >= 0 && static_cast<std::uint64_t>(body.sector) == sector) return true;
  const auto [lo, hi] = wall_range(world, sector);
  for (std::size_t w = lo; w < hi; ++w) {
    const Wall& wall = world.walls[w];
    if (wall.nextsector < 0 || wall.point2 < 0) continue;
    const auto end = static_cast<std::size_t>(wall.point2);
    if (end >= world.walls.size()) continue;
    if (near_wall(body.x, body.y, wall, world.walls[end], body.radius)) return true;
  }
  return false;
}

// Moves a sprite standing on the floor (within 256 of it) with the floor.
void ride_floor(Sprite& sp, std::uint64_t sector, std::int32_t old_floor, std::int32_t dz) {
  if (sp.sectnum < 0 || static_cast<std::uint64_t>(sp.sectnum) != sector) return;
  if (sp.statnum == FREE_STATNUM || flies(sp)) return;
  const std::int64_t gap = static_cast<std::int64_t>(sp.z) - old_floor;
  if (gap < -256 || gap > 256) return;
  sp.z = wrapping_add(sp.z, dz);
}

void move_heights(const Triggers& triggers, World& world, std::uint64_t sector, const XSector& x,
                  double t) {
  Sector& s = world.sectors[sector];
  const std::int32_t old_floor = s.floor.z;
  const auto [floor, ceiling] = heights_at(x, t);
  s.floor.z = floor;
  s.ceiling.z = ceiling;
  const std::int32_t dz = wrapping_sub(floor, old_floor);
  if (dz == 0) return;
  const auto& start = triggers.scratch.sector_sprite_start;
  if (sector + 1 < start.size()) {
    for (std::uint32_t k = start[sector]; k < start[sector + 1]; ++k)
      ride_floor(world.sprites[triggers.scratch.sector_sprites[k]], sector, old_floor, dz);
    return;
  }
  for (Sprite& sp : world.sprites) ride_floor(sp, sector, old_floor, dz);
}

// The area that moving walls may sweep, as a box.
struct SweepBox {
  double x0 = 0.0;
  double y0 = 0.0;
  double x1 = 0.0;
  double y1 = 0.0;

  void take(double x, double y) {
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
  bool holds(double x, double y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

// A box around the points the walls in `scratch.wall_targets` start from and go to, which a
// straight move sweeps whole.
SweepBox slide_box(const World& world, const TriggerScratch& scratch) {
  constexpr double INF = std::numeric_limits<double>::infinity();
  SweepBox box{INF, INF, -INF, -INF};
  for (const WallTarget& m : scratch.wall_targets) {
    box.take(m.x, m.y);
    if (m.wall < world.walls.size()) box.take(world.walls[m.wall].x, world.walls[m.wall].y);
  }
  return box;
}

// Lists the sprites in `box` that lie in their own sectors, before the walls of
// `scratch.wall_targets` move (none when none of them moves). The moving sector's own markers
// stay out: the motion is measured from them.
void note_swept(Triggers& triggers, const World& world, const SweepBox& box, const XSector& x) {
  std::vector<SweptSprite>& swept = triggers.scratch.swept;
  swept.clear();
  const bool moves = std::ranges::any_of(triggers.scratch.wall_targets, [&](const WallTarget& m) {
    return m.wall < world.walls.size() &&
           (world.walls[m.wall].x != m.x || world.walls[m.wall].y != m.y);
  });
  if (!moves || !(box.x0 <= box.x1)) return;
  for (std::size_t i = 0; i < world.sprites.size(); ++i) {
    const Sprite& sp = world.sprites[i];
    if (sp.statnum == FREE_STATNUM || sp.statnum == STAT_NOT_CARRIED) continue;
    if (i == x.marker0 || i == x.marker1) continue;
    if (!box.holds(sp.x, sp.y) || !world.has_sector(sp.sectnum)) continue;
    if (!point_in_sector(world.sectors, world.walls, sp.sectnum, sp.x, sp.y)) continue;
    const double floor = world.plane_heights_at(sp.sectnum, sp.x, sp.y).floor_z;
    swept.push_back({static_cast<std::uint32_t>(i), std::abs(sp.z - floor) <= FLOOR_REACH});
  }
}

// Moves the walls of `scratch.wall_targets` (and the walls that share their points).
void move_walls(Triggers& triggers, World& world) {
  for (const WallTarget& m : triggers.scratch.wall_targets) {
    if (m.wall < world.walls.size() &&
        (world.walls[m.wall].x != m.x || world.walls[m.wall].y != m.y))
      triggers.scratch.walls_moved = true;
    move_point_group(triggers, world, m.wall, m.x, m.y);
  }
  triggers.scratch.wall_targets.clear();
}

// Finds the sector that holds each noted sprite that its own sector no longer holds.
void settle_swept(Triggers& triggers, World& world) {
  bool resectored = false;
  for (const SweptSprite& s : triggers.scratch.swept) {
    Sprite& sp = world.sprites[s.sprite];
    if (point_in_sector(world.sectors, world.walls, sp.sectnum, sp.x, sp.y)) continue;
    const std::int32_t found =
        find_sector_near(world.sectors, world.walls, sp.x, sp.y, sp.sectnum, triggers.scratch.geom);
    if (found < 0) continue;
    sp.sectnum = static_cast<std::int16_t>(found);
    resectored = true;
    if (flies(sp)) continue;
    const double floor = world.plane_heights_at(found, sp.x, sp.y).floor_z;
    if (s.on_floor || sp.z > floor) sp.z = round_i32(floor);
  }
  triggers.scratch.swept.clear();
  // The sprites' listing by sector no longer holds.
  if (resectored) drop_sprite_index(triggers);
}

void slide(Triggers& triggers, World& world, std::uint64_t sector, const XSector& x, double t,
           std::int16_t type) {
  const std::size_t n = std::min(world.sprites.size(), world.base_sprite_pos.size());
  if (x.marker0 >= n || x.marker1 >= n) return;
  const auto [p0x, p0y, p0z] = world.base_sprite_pos[x.marker0];
  const auto [p1x, p1y, p1z] = world.base_sprite_pos[x.marker1];
  const double u = t - slide_reference(triggers, sector, x);
  const std::int32_t ox = round_i32(static_cast<double>(wrapping_sub(p1x, p0x)) * u);
  const std::int32_t oy = round_i32(static_cast<double>(wrapping_sub(p1y, p0y)) * u);
  triggers.scratch.swept.clear();
  if (!triggers.frozen.contains(sector)) {
    std::vector<MovingWall>& moving = triggers.scratch.moving_walls;
    std::vector<WallTarget>& targets = triggers.scratch.wall_targets;
    sector_moving_walls(world, sector, type == SECTOR_SLIDE_MARKED, moving);
    targets.clear();
    for (const MovingWall& m : moving) {
      if (m.wall >= world.base_wall_points.size()) continue;
      const auto [bx, by] = world.base_wall_points[m.wall];
      targets.push_back({m.wall, wrapping_add(bx, wrapping_mul(m.direction, ox)),
                         wrapping_add(by, wrapping_mul(m.direction, oy))});
    }
    note_swept(triggers, world, slide_box(world, triggers.scratch), x);
    move_walls(triggers, world);
  }
  if (type == SECTOR_SLIDE) {
    set_sector_xform(triggers, world.sprites, sector,
                     Xform{static_cast<double>(ox), static_cast<double>(oy), 0.0, 0.0, 0.0});
  }
  settle_swept(triggers, world);
}

void rotate(Triggers& triggers, World& world, std::uint64_t sector, const XSector& x, double t,
            std::int16_t type) {
  const std::size_t n = std::min(world.sprites.size(), world.base_sprite_pos.size());
  if (x.marker0 >= n) return;
  const auto [pix, piy, piz] = world.base_sprite_pos[x.marker0];
  const double px = pix;
  const double py = piy;
  const double turn = world.sprites[x.marker0].ang;
  const double angle = (t - slide_reference(triggers, sector, x)) * turn * TWO_PI * 0.00048828125;
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  std::vector<MovingWall>& moving = triggers.scratch.moving_walls;
  std::vector<WallTarget>& targets = triggers.scratch.wall_targets;
  sector_moving_walls(world, sector, type == SECTOR_ROTATE_MARKED, moving);
  targets.clear();
  // The walls sweep the disc about the pivot that their farthest point turns on.
  double reach = 0.0;
  for (const MovingWall& m : moving) {
    if (m.wall >= world.base_wall_points.size()) continue;
    const auto [bx, by] = world.base_wall_points[m.wall];
    const double rx = wrapping_sub(bx, pix);
    const double ry = wrapping_sub(by, piy);
    const double sd = m.direction * s;
    targets.push_back(
        {m.wall, round_i32((c * rx + px) - sd * ry), round_i32(c * ry + (sd * rx + py))});
    reach = std::max(reach, std::hypot(rx, ry) + 1.0);
  }
  note_swept(triggers, world, SweepBox{px - reach, py - reach, px + reach, py + reach}, x);
  move_walls(triggers, world);
  if (type == SECTOR_ROTATE || type == SECTOR_ROTATE_ALT) {
    set_sector_xform(triggers, world.sprites, sector, Xform{0.0, 0.0, angle, px, py});
  }
  settle_swept(triggers, world);
}

using PointF = std::pair<double, double>;

PointF to_f64(std::pair<std::int32_t, std::int32_t> p) {
  return {static_cast<double>(p.first), static_cast<double>(p.second)};
}

// True when the slide of `sector` by factor f of the marker vector makes two walls of a
// neighbouring sector cross.
bool slide_crosses(const Triggers& triggers, const World& world,
                   const std::vector<std::optional<std::uint64_t>>& wall_sector,
                   std::uint64_t sector, std::int32_t f, std::int32_t delta_x,
                   std::int32_t delta_y) {
  std::vector<std::pair<std::int32_t, std::int32_t>> points = world.base_wall_points;
  std::set<std::uint64_t> affected;
  std::set<std::uint64_t> neighbours;
  const std::vector<MovingWall> moving = sector_moving_walls(world, sector, true);
  for (const MovingWall& m : moving) {
    if (m.wall >= world.base_wall_points.size() || m.wall >= triggers.point_walls.size()) continue;
    const auto [bx, by] = world.base_wall_points[m.wall];
    const std::int32_t x = wrapping_add(bx, wrapping_mul(m.direction, wrapping_mul(f, delta_x)));
    const std::int32_t y = wrapping_add(by, wrapping_mul(m.direction, wrapping_mul(f, delta_y)));
    for (std::uint64_t k : triggers.point_walls[m.wall]) {
      if (k >= points.size()) continue;
      points[k] = {x, y};
      if (k < wall_sector.size() && wall_sector[k]) affected.insert(*wall_sector[k]);
    }
  }
  for (const MovingWall& m : moving) {
    if (m.wall >= world.walls.size()) continue;
    const std::int16_t next = world.walls[m.wall].nextsector;
    if (next >= 0) neighbours.insert(static_cast<std::uint64_t>(next));
  }
  for (std::uint64_t other : affected) {
    if (!neighbours.contains(other)) continue;
    std::vector<std::pair<PointF, PointF>> segments;
    const auto [lo, hi] = wall_range(world, other);
    for (std::size_t j = lo; j < hi; ++j) {
      const std::int16_t p2 = world.walls[j].point2;
      if (j >= points.size() || p2 < 0 || static_cast<std::size_t>(p2) >= points.size()) continue;
      segments.emplace_back(to_f64(points[j]), to_f64(points[static_cast<std::size_t>(p2)]));
    }
    for (std::size_t i = 0; i < segments.size(); ++i) {
      for (std::size_t j = i + 1; j < segments.size(); ++j) {
        if (segments_cross(segments[i].first, segments[i].second, segments[j].first,
                           segments[j].second)) {
          return true;
        }
      }
    }
  }
  return false;
}

}  // namespace

bool heights_meet_body(const World& world, std::uint64_t sector, double t,
                       std::span<const Body> bodies) {
  if (bodies.empty() || sector >= world.sectors.size()) return false;
  const XSector* x = world.xsector_of(static_cast<std::int64_t>(sector));
  const Sector& s = world.sectors[sector];
  if (!x || !moves_heights(s.lotag, *x)) return false;
  const auto [floor, ceiling] = heights_at(*x, t);
  // The planes move by these (z grows downward: a floor comes up by a negative amount).
  const double floor_dz = wrapping_sub(floor, s.floor.z);
  const double ceiling_dz = wrapping_sub(ceiling, s.ceiling.z);
  if (floor_dz >= 0 && ceiling_dz <= 0) return false;
  for (const Body& b : bodies) {
    if (!body_reaches(world, sector, b)) continue;
    const PlaneHeights now = world.plane_heights_at(static_cast<std::int32_t>(sector), b.x, b.y);
    const double top = b.z - b.height;
    if (!(b.z > now.ceiling_z && top < now.floor_z)) continue;
    const double new_floor = now.floor_z + floor_dz;
    const double new_ceiling = now.ceiling_z + ceiling_dz;
    const double feet =
        std::min(b.z >= now.floor_z - FLOOR_REACH ? b.z + floor_dz : b.z, new_floor);
    const double new_top = feet - b.height;
    if (new_ceiling > new_top && new_ceiling - new_top > now.ceiling_z - top) return true;
  }
  return false;
}

void move_sector(Triggers& triggers, World& world, std::uint64_t sector, double t) {
  if (sector >= world.sectors.size()) return;
  const XSector* xp = world.xsector_of(static_cast<std::int64_t>(sector));
  if (!xp) return;
  const XSector x = *xp;
  const std::int16_t type = world.sectors[sector].lotag;
  if (type < FIRST_EFFECT_SECTOR_TYPE || type > LAST_MOVING_SECTOR_TYPE) return;
  const bool heights_differ = x.on_floor_z != x.off_floor_z || x.on_ceil_z != x.off_ceil_z;
  switch (type) {
    case SECTOR_HEIGHTS:
    case SECTOR_HEIGHTS_ALT:
      if (heights_differ) move_heights(triggers, world, sector, x, t);
      return;
    case SECTOR_SLIDE_MARKED:
    case SECTOR_SLIDE:
      if (heights_differ) move_heights(triggers, world, sector, x, t);
      slide(triggers, world, sector, x, t, type);
      return;
    case SECTOR_ROTATE:
    case SECTOR_ROTATE_MARKED:
    case SECTOR_ROTATE_ALT:
      rotate(triggers, world, sector, x, t, type);
      return;
    default:
      return;
  }
}

void set_sector_xform(Triggers& triggers, std::vector<Sprite>& sprites, std::uint64_t sector,
                      const Xform& xform) {
  Xform old{0.0, 0.0, 0.0, xform.pivot_x, xform.pivot_y};
  if (auto it = triggers.xforms.find(sector); it != triggers.xforms.end()) old = it->second;
  triggers.xforms[sector] = xform;
  if (std::abs(xform.dx - old.dx) < 1e-9 && std::abs(xform.dy - old.dy) < 1e-9 &&
      std::abs(xform.angle - old.angle) < 1e-12) {
    return;
  }
  const double da = xform.angle - old.angle;
  const double c = std::cos(da);
  const double s = std::sin(da);
  const double step = da * 2048.0 / TWO_PI;
  for (Sprite& sp : sprites) {
    if (sp.sectnum < 0 || static_cast<std::uint64_t>(sp.sectnum) != sector) continue;
    if (sp.statnum == STAT_NOT_CARRIED || sp.statnum == FREE_STATNUM || flies(sp)) continue;
    const double rx = (sp.x - old.dx) - xform.pivot_x;
    const double ry = (sp.y - old.dy) - xform.pivot_y;
    sp.x = round_i32(((c * rx + xform.pivot_x) - s * ry) + xform.dx);
    sp.y = round_i32((c * ry + (s * rx + xform.pivot_y)) + xform.dy);
    sp.ang = static_cast<std::int16_t>(round_i32(sp.ang + step) & 0x7FF);
  }
  triggers.carries.push_back(Carry{sector, old, xform});
}

std::vector<MovingWall> sector_moving_walls(const World& world, std::uint64_t sector,
                                            bool marked_only) {
  std::vector<MovingWall> out;
  sector_moving_walls(world, sector, marked_only, out);
  return out;
}

void sector_moving_walls(const World& world, std::uint64_t sector, bool marked_only,
                         std::vector<MovingWall>& out) {
  out.clear();
  const auto [lo, hi] = wall_range(world, sector);
  bool marked = marked_only;
  for (std::size_t w = lo; w < hi && !marked; ++w) {
    marked = (world.walls[w].cstat & (WallCstat::MOVES_FORWARD | WallCstat::MOVES_BACKWARD)) != 0;
  }
  for (std::size_t w = lo; w < hi; ++w) {
    const std::uint16_t cstat = world.walls[w].cstat;
    if (cstat & WallCstat::MOVES_FORWARD) {
      out.push_back({w, 1});
    } else if (cstat & WallCstat::MOVES_BACKWARD) {
      out.push_back({w, -1});
    } else if (!marked) {
      out.push_back({w, 1});
    }
  }
}

namespace {

// Calls `visit(i)` for each index i of `objects` for which `has_extension` holds, in ascending
// order. Most objects have none: blocks of them are passed over by one test of the whole block.
template <class T, class Has, class Visit>
void each_with_extension(std::span<const T> objects, Has has_extension, Visit visit) {
  constexpr std::size_t BLOCK = 8;
  std::size_t i = 0;
  for (; i + BLOCK <= objects.size(); i += BLOCK) {
    bool any = false;
    for (std::size_t k = 0; k < BLOCK; ++k) any |= has_extension(objects[i + k]);
    if (!any) continue;
    for (std::size_t k = 0; k < BLOCK; ++k)
      if (has_extension(objects[i + k])) visit(i + k);
  }
  for (; i < objects.size(); ++i)
    if (has_extension(objects[i])) visit(i);
}

}  // namespace

void build_rx_map(Triggers& triggers, const World& world, ExtendedLists lists) {
  triggers.rx_map.clear();
  // An object whose `extra` is not positive has no X-record; most have none, and a list marked
  // as without them is passed over whole. The lists are walked through spans, whose ends stay
  // put while the map grows.
  auto searched = [](const auto& list, bool extended) {
    using T = typename std::remove_cvref_t<decltype(list)>::value_type;
    return extended ? std::span<const T>(list) : std::span<const T>();
  };
  each_with_extension(
      searched(world.sectors, lists.sectors), [](const Sector& s) { return s.extra > 0; },
      [&](std::size_t i) {
        const XSector* x = world.xsector_of(static_cast<std::int64_t>(i));
        if (x && x->rx_id != 0) triggers.rx_map[x->rx_id].push_back(ObjRef::sector(i));
      });
  each_with_extension(
      searched(world.walls, lists.walls), [](const Wall& w) { return w.extra > 0; },
      [&](std::size_t i) {
        const XWall* x = world.xwall_of(static_cast<std::int64_t>(i));
        if (x && x->rx_id != 0) triggers.rx_map[x->rx_id].push_back(ObjRef::wall(i));
      });
  each_with_extension(
      searched(world.sprites, lists.sprites),
      [](const Sprite& s) { return (s.statnum != FREE_STATNUM) & (s.extra > 0); },
      [&](std::size_t i) {
        const XSprite* x = world.xsprite_of(static_cast<std::int64_t>(i));
        if (x && x->rx_id != 0) triggers.rx_map[x->rx_id].push_back(ObjRef::sprite(i));
      });
}

PointWalls PointWalls::of(const std::vector<std::pair<std::int32_t, std::int32_t>>& points) {
  PointWalls out;
  std::vector<std::uint32_t> slots;
  out.rebuild(points, slots);
  return out;
}

void PointWalls::rebuild(const std::vector<std::pair<std::int32_t, std::int32_t>>& points,
                         std::vector<std::uint32_t>& slots) {
  // A built table has a start entry, also for no walls. The points have no padding, so equal
  // bytes are equal points.
  static_assert(sizeof(points[0]) == 2 * sizeof(std::int32_t));
  const bool built = !start.empty();
  if (built && built_from.size() == points.size() &&
      (points.empty() ||
       std::memcmp(built_from.data(), points.data(), points.size() * sizeof(points[0])) == 0)) {
    slots.clear();
    return;
  }
  built_from.clear();  // until the table is whole
  const std::size_t n = points.size();
  // Each point's group by open addressing: a slot holds its group + 1 (0 while empty), and
  // `walls` holds each group's point until the walls are placed. Groups are numbered in
  // order of first use. Wall lists are far below 2^32 entries (16-bit links).
  const std::size_t bits = std::bit_width(std::max<std::size_t>(2 * n, 16) - 1);
  const std::size_t mask = (std::size_t{1} << bits) - 1;
  slots.assign(mask + 1, 0);
  group.resize(n);
  walls.resize(n);
  start.assign(n + 1, 0);  // start[g + 1] counts group g's walls, then sums them
  // Through plain pointers, which no store in the loop can move.
  std::uint32_t* const slot_of = slots.data();
  std::uint64_t* const key_of = walls.data();
  std::uint64_t* const count_of = start.data() + 1;
  std::uint64_t* const group_of = group.data();
  std::uint32_t groups = 0;
  for (std::size_t w = 0; w < n; ++w) {
    // The point's two coordinates as one number; which of the two stands high does not
    // matter (the groups are numbered by first use, whatever the table's order).
    std::uint64_t key = 0;
    static_assert(sizeof(points[w]) == sizeof key);
    std::memcpy(&key, &points[w], sizeof key);
    std::size_t h = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - bits));
    std::uint32_t g = 0;
    for (;;) {
      const std::uint32_t slot = slot_of[h];
      if (slot == 0) {
        g = groups++;
        slot_of[h] = groups;
        key_of[g] = key;
        break;
      }
      if (key_of[slot - 1] == key) {
        g = slot - 1;
        break;
      }
      h = (h + 1) & mask;
    }
    group_of[w] = g;
    count_of[g] += 1;
  }
  start.resize(std::size_t{groups} + 1);
  for (std::size_t g = 0; g < groups; ++g) start[g + 1] += start[g];
  // Filled in ascending wall order, so every group is ascending; the slots now hold each
  // group's next place.
  for (std::size_t g = 0; g < groups; ++g) slots[g] = static_cast<std::uint32_t>(start[g]);
  for (std::size_t w = 0; w < n; ++w) walls[slots[group[w]]++] = w;
  slots.clear();
  if (built) built_from = points;
}

void Triggers::build(const World& world, ExtendedLists lists) {
  build_rx_map(*this, world, lists);

  point_walls.rebuild(world.base_wall_points, scratch.point_slots);

  // The sector of each wall, listed only when a sector needs the slide check.
  std::vector<std::optional<std::uint64_t>> wall_sector;
  std::unordered_set<std::uint64_t> checked;
  const std::size_t sprite_count = std::min(world.sprites.size(), world.base_sprite_pos.size());
  // Only a sector with an XSector slides.
  const std::size_t sector_count = lists.sectors ? world.sectors.size() : 0;
  for (std::size_t s = 0; s < sector_count; ++s) {
    if (world.sectors[s].lotag != SECTOR_SLIDE_MARKED) continue;
    const XSector* x = world.xsector_of(static_cast<std::int64_t>(s));
    if (!x || x->marker0 >= sprite_count || x->marker1 >= sprite_count) continue;
    const auto [lo, hi] = wall_range(world, s);
    bool backward = false;
    for (std::size_t w = lo; w < hi; ++w) {
      backward = backward || (world.walls[w].cstat & WallCstat::MOVES_BACKWARD) != 0;
    }
    if (backward) continue;
    if (wall_sector.empty()) {
      wall_sector.resize(world.walls.size());
      for (std::size_t o = 0; o < world.sectors.size(); ++o) {
        const auto [olo, ohi] = wall_range(world, o);
        for (std::size_t w = olo; w < ohi; ++w) wall_sector[w] = o;
      }
    }
    const auto [p0x, p0y, p0z] = world.base_sprite_pos[x->marker0];
    const auto [p1x, p1y, p1z] = world.base_sprite_pos[x->marker1];
    const std::int32_t dx = wrapping_sub(p1x, p0x);
    const std::int32_t dy = wrapping_sub(p1y, p0y);
    const std::int32_t state = x->state;
    for (const std::int32_t f : {1 - state, 0 - state}) {
      if (f == 0) continue;
      // Measured from the loaded geometry: the two end positions as seen from `state`.
      if (slide_crosses(*this, world, wall_sector, s, f, dx, dy)) {
        checked.insert(s);
        break;
      }
    }
  }
  frozen = std::move(checked);
}

std::vector<std::uint64_t> frozen_slide_sectors(const Triggers& triggers) {
  std::vector<std::uint64_t> out(triggers.frozen.begin(), triggers.frozen.end());
  std::sort(out.begin(), out.end());
  return out;
}

bool segments_cross(std::pair<double, double> a1, std::pair<double, double> a2,
                    std::pair<double, double> b1, std::pair<double, double> b2) {
  if (a1 == b1 || a1 == b2 || a2 == b1 || a2 == b2) return false;
  const auto [ax1, ay1] = a1;
  const auto [ax2, ay2] = a2;
  const auto [bx1, by1] = b1;
  const auto [bx2, by2] = b2;
  const double d1 = (ay1 - by1) * (bx2 - bx1) - (ax1 - bx1) * (by2 - by1);
  const double d2 = (ay2 - by1) * (bx2 - bx1) - (ax2 - bx1) * (by2 - by1);
  const double e1 = (by1 - ay1) * (ax2 - ax1) - (bx1 - ax1) * (ay2 - ay1);
  const double e2 = (by2 - ay1) * (ax2 - ax1) - (bx2 - ax1) * (ay2 - ay1);
  return d1 * d2 < 0 && e1 * e2 < 0;
}

void index_sprites_by_sector(Triggers& triggers, const World& world) {
  auto& start = triggers.scratch.sector_sprite_start;
  auto& list = triggers.scratch.sector_sprites;
  const std::size_t sectors = world.sectors.size();
  start.assign(sectors + 2, 0);
  std::size_t listed = 0;
  for (const Sprite& sp : world.sprites) {
    if (sp.sectnum < 0 || static_cast<std::size_t>(sp.sectnum) >= sectors) continue;
    ++start[static_cast<std::size_t>(sp.sectnum) + 2];
    ++listed;
  }
  for (std::size_t s = 2; s < start.size(); ++s) start[s] += start[s - 1];
  list.resize(listed);
  for (std::size_t i = 0; i < world.sprites.size(); ++i) {
    const std::int16_t sn = world.sprites[i].sectnum;
    if (sn < 0 || static_cast<std::size_t>(sn) >= sectors) continue;
    list[start[static_cast<std::size_t>(sn) + 1]++] = static_cast<std::uint32_t>(i);
  }
  start.pop_back();
}

void drop_sprite_index(Triggers& triggers) {
  triggers.scratch.sector_sprite_start.clear();
  triggers.scratch.sector_sprites.clear();
}

}  // namespace gw
