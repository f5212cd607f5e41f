// Geometry of a level: whether a point lies in a sector, the plane equation of a flat or
// sloped ceiling or floor, plane heights at a point, the sector search (hint first, or a
// bounded portal walk), the sectors reachable within a radius and the nearest planes around
// an actor.
//
// All arithmetic is double precision; z grows downward, so a ceiling has a smaller z than
// the floor below it. Every function is pure and keeps no state: the renderer's workers call
// them concurrently on the same lists. `point_in_sector`, `plane_coeffs` and `find_sector`
// allocate nothing; the searches that keep working lists take them from a `GeomScratch` of
// the caller's, and allocate nothing once it has grown.
//
// Indices inside the lists (wall ranges, `point2`, `nextsector`) are trusted: maps and saved
// games are validated when they are read. A sector index handed in by a caller (a hint, a
// start sector, an actor's sector) that lies outside the sector list is treated as -1.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "engine/map.h"
#include "engine/map_flags.h"

namespace gw {

// A plane's height at (x, y) is c0 + cx * x + cy * y.
struct PlaneCoeffs {
  double c0 = 0;
  double cx = 0;
  double cy = 0;

  double height_at(double x, double y) const { return c0 + cx * x + cy * y; }
  bool operator==(const PlaneCoeffs&) const = default;
};

// Ceiling and floor height of a sector at one point.
struct PlaneHeights {
  double ceiling_z = 0;
  double floor_z = 0;
  bool operator==(const PlaneHeights&) const = default;
};

// The ceiling and floor an actor meets, with the sectors they belong to.
struct PlaneRange {
  double ceiling_z = -std::numeric_limits<double>::max();
  double floor_z = std::numeric_limits<double>::max();
  std::int32_t ceiling_sector = -1;
  std::int32_t floor_sector = -1;
  bool operator==(const PlaneRange&) const = default;
};

// The working lists of the sector searches and of clip-move (engine/collide.h), kept by
// their owner from call to call (the game keeps one in its game state) so that a steady caller
// allocates nothing. Its contents mean nothing between calls: it holds no value, and any
// two compare equal, so that a record that keeps one compares by its values alone. One
// scratch serves one call at a time.
struct GeomScratch {
  std::vector<std::int32_t> queue;  // `find_sector_near`'s breadth-first queue
  std::vector<std::uint64_t> near;  // the sectors within reach (`nearest_planes`, clip-move)

  bool operator==(const GeomScratch&) const { return true; }
};

// True when `s` indexes the sector list.
inline bool valid_sector(std::span<const Sector> sectors, std::int64_t s) {
  return s >= 0 && static_cast<std::size_t>(s) < sectors.size();
}

// The wall through which a ray leaves a sector.
struct ExitWall {
  std::int32_t wall = -1;  // -1: no wall ahead
  double t = 0;            // distance along the ray in units of (dx, dy)
  double u = 0;            // position along the wall, 0 at its start, 1 at its point2
};

// The wall of `sec` that the ray from (x, y) along (dx, dy) meets first beyond `after`: the
// nearest hit, the first in wall order on ties. Walls outside the list are skipped.
ExitWall exit_wall(std::span<const Wall> walls, const Sector& sec, double x, double y, double dx,
                   double dy, double after);

// The point (cx, cy) of the wall segment from `w` to `end` closest to (x, y); a degenerate wall
// gives its start.
void closest_on_wall(const Wall& w, const Wall& end, double x, double y, double& cx, double& cy);

// A quick test that a wall segment lies farther than a radius from a point, for the distance
// tests of clip-move and the sector flood. It rejects a wall only when the box around the
// segment is more than the radius and a margin away from the point, so that every point of
// the segment is too, whatever the rounding of the exact distance (hypot) to its closest
// point. Points beyond 2^40, infinities, NaN and negative or huge radii reject nothing: they
// take the full test.
class ReachBox {
 public:
  ReachBox(double x, double y, double radius) {
    // Below 2^40 the rounding of these sums stays far under the margin of one unit (and a
    // billionth of the radius).
    constexpr double LIMIT = 1099511627776.0;
    usable_ = -LIMIT < x && x < LIMIT && -LIMIT < y && y < LIMIT && radius >= 0 && radius < LIMIT;
    const double reach = radius * (1.0 + 1e-9) + 1.0;
    left_ = x - reach;
    right_ = x + reach;
    low_ = y - reach;
    high_ = y + reach;
  }

  // True when the segment from `w` to `end` is certainly out of reach.
  bool excludes(const Wall& w, const Wall& end) const {
    return usable_ && ((w.x < left_ && end.x < left_) || (w.x > right_ && end.x > right_) ||
                       (w.y < low_ && end.y < low_) || (w.y > high_ && end.y > high_));
  }

 private:
  bool usable_ = false;
  double left_ = 0;
  double right_ = 0;
  double low_ = 0;
  double high_ = 0;
};

// The length hypot(dx, dy), compared with limits without working it out where the squared
// length already settles the answer: a margin of a billionth of the limit covers the rounding
// of the square and of hypot many times over. Otherwise, and for limits or lengths near zero
// or beyond 1e100, infinities and NaN, hypot is called, once. The answers are hypot's.
class PlanarLength {
 public:
  PlanarLength(double dx, double dy) : dx_(dx), dy_(dy), squared_(dx * dx + dy * dy) {}

  // hypot(dx, dy) < limit, <= limit, > limit and >= limit, NaN comparing as hypot's NaN does.
  bool below(double limit) {
    const int s = side(limit);
    return s != 0 ? s < 0 : value() < limit;
  }
  bool at_most(double limit) {
    const int s = side(limit);
    return s != 0 ? s < 0 : value() <= limit;
  }
  bool above(double limit) {
    const int s = side(limit);
    return s != 0 ? s > 0 : value() > limit;
  }
  bool at_least(double limit) {
    const int s = side(limit);
    return s != 0 ? s > 0 : value() >= limit;
  }
  // at_most(r) for every r in [low, high], when the squared length settles it for all of them.
  std::optional<bool> at_most_throughout(double low, double high) const {
    if (side(low) < 0) return true;
    if (side(high) > 0) return false;
    return std::nullopt;
  }
  double value() {
    if (!known_) {
      length_ = std::hypot(dx_, dy_);
      known_ = true;
    }
    return length_;
  }

 private:
  // -1: certainly below the limit, 1: certainly above it, 0: the square cannot tell.
  int side(double limit) const {
    if (!(limit > 1e-100 && limit < 1e100 && squared_ < 1e200)) return 0;
    const double lo = limit * (1.0 - 1e-9);
    const double hi = limit * (1.0 + 1e-9);
    if (squared_ < lo * lo) return -1;
    if (squared_ > hi * hi) return 1;
    return 0;
  }

  double dx_;
  double dy_;
  double squared_;
  double length_ = 0;
  bool known_ = false;
};

// Whether the edge from `w` to `end` crosses the ray from (x, y) toward +x, as the even-odd
// test below counts it.
inline bool crosses_rightward(const Wall& w, const Wall& end, double x, double y) {
  const double x0 = w.x, y0 = w.y, x1 = end.x, y1 = end.y;
  return (y < y0) != (y < y1) && x < x0 + (x1 - x0) * (y - y0) / (y1 - y0);
}

// Even-odd crossing test over the sector's walls; a point on an edge is decided by strict
// comparisons alone. False for a sector with no walls or an index outside the list.
bool point_in_sector(std::span<const Sector> sectors, std::span<const Wall> walls,
                     std::int32_t sector, double x, double y);

// The plane equation of a sector's ceiling or floor. A plane is sloped when bit 1 of its
// `stat` is set, its `heinum` is not 0 and the sector has at least 2 walls: it equals `z` on
// the line of the first wall and changes by heinum / 256 per unit of distance from that line
// toward the first wall's left normal (-dy, dx). Otherwise, or when the first wall is
// shorter than 1e-9, it is flat at `z`.
PlaneCoeffs sloped_plane_coeffs(std::int32_t wallptr, std::int32_t wallnum,
                                std::span<const Wall> walls, const Plane& plane);
// The flat case is worked out in place; the sloped one by `sloped_plane_coeffs`.
inline PlaneCoeffs plane_coeffs(std::int32_t wallptr, std::int32_t wallnum,
                                std::span<const Wall> walls, const Plane& plane) {
  if ((plane.stat & PlaneStat::SLOPED) == 0 || plane.heinum == 0 || wallnum < 2)
    return {static_cast<double>(plane.z), 0, 0};
  return sloped_plane_coeffs(wallptr, wallnum, walls, plane);
}

// The ceiling and floor height of a sector at (x, y). A sector outside the list has no
// bounds: ceiling at the most negative double, floor at the largest.
PlaneHeights plane_heights_at(std::span<const Sector> sectors, std::span<const Wall> walls,
                              std::int32_t sector, double x, double y);

// The sector containing (x, y): the hint, then the hint's portal neighbours in wall order,
// then every sector from 0 upward. -1 when none contains it.
std::int32_t find_sector(std::span<const Sector> sectors, std::span<const Wall> walls, double x,
                         double y, std::int32_t hint);

// The sector containing (x, y), searched breadth-first through portals from the hint (at
// most 25 sectors examined, the queue capped near 128), then every sector from 0 upward.
std::int32_t find_sector_near(std::span<const Sector> sectors, std::span<const Wall> walls,
                              double x, double y, std::int32_t hint);
// The same with the queue in `scratch`.
std::int32_t find_sector_near(std::span<const Sector> sectors, std::span<const Wall> walls,
                              double x, double y, std::int32_t hint, GeomScratch& scratch);

// The start sector and, in discovery order without repeats, the sectors behind portal walls
// that come within `radius` of (x, y) (the flood stops growing once 64 are listed). Empty for
// a start outside the list.
std::vector<std::uint64_t> sectors_in_radius(std::span<const Sector> sectors,
                                             std::span<const Wall> walls, std::int32_t start,
                                             double x, double y, double radius);
// The same into `list`, cleared first. Its storage is reused, so a caller that keeps the list
// allocates nothing once it has grown.
void sectors_in_radius(std::span<const Sector> sectors, std::span<const Wall> walls,
                       std::int32_t start, double x, double y, double radius,
                       std::vector<std::uint64_t>& list);

// A radius known to lie in [low, high] before it is worked out: `exact(context)` gives it,
// for a caller to whom it is dear.
struct LooseRadius {
  double low = 0;
  double high = 0;
  double (*exact)(const void* context) = nullptr;
  const void* context = nullptr;
};
// The list of the exact radius, which is asked for only when the distance of a portal falls
// between the bounds.
void sectors_in_radius(std::span<const Sector> sectors, std::span<const Wall> walls,
                       std::int32_t start, double x, double y, const LooseRadius& radius,
                       std::vector<std::uint64_t>& list);

// The lowest ceiling at or above z and the highest floor at most `step` above z among the
// sectors within `radius`, all measured at (x, y); the own sector's planes stand unless a
// neighbour's strictly improve on them. A sector outside the list gives the default
// `PlaneRange` (no bounds, sectors -1).
PlaneRange nearest_planes(std::span<const Sector> sectors, std::span<const Wall> walls, double x,
                          double y, double z, std::int32_t sector, double radius, double step);
// The same with the list of sectors within reach in `scratch`.
PlaneRange nearest_planes(std::span<const Sector> sectors, std::span<const Wall> walls, double x,
                          double y, double z, std::int32_t sector, double radius, double step,
                          GeomScratch& scratch);

}  // namespace gw
