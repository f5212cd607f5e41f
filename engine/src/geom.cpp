/*
 * Answers where a point lies among a level's sectors and which floors, ceilings and neighbours
 * surround it. The even-odd test in `point_in_sector` is the base: both sector searches try it on
 * the hint and on sectors behind portals, then fall back to a scan of the whole list.
 * `nearest_planes` floods outward from the actor's sector through portals within reach, then
 * compares the plane heights of the sectors found at the actor's own point. The overloads without
 * a scratch or an output list make a local one and forward to the full version.
 */
#include "engine/geom.h"

#include <algorithm>
#include <cmath>

#include "engine/exit_search.h"
#include "engine/map_flags.h"

namespace gw {

namespace {

// Does no range check: a caller's index must pass `valid_sector` first, while one read from the
// lists is used as it is.
const Sector& sector_at(std::span<const Sector> sectors, std::int64_t s) {
  return sectors[static_cast<std::size_t>(s)];
}

const Wall& wall_at(std::span<const Wall> walls, std::int64_t w) {
  return walls[static_cast<std::size_t>(w)];
}

// A linear search, kept short because the walk stops expanding once 128 sectors are queued.
bool queued(const std::vector<std::int32_t>& queue, std::int32_t s) {
  return std::find(queue.begin(), queue.end(), s) != queue.end();
}

// True when no sector's crossing test can count an edge at (x, y): the point lies below
// every wall, at or above every wall, or more than a unit to the right of every wall (the
// crossing points the test works out stay within a millionth of their edges). One pass over
// the walls costs far less than testing every sector.
bool beyond_all_walls(std::span<const Wall> walls, double x, double y) {
  if (walls.empty()) return false;
  std::int32_t low_y = walls[0].y, high_y = walls[0].y, right_x = walls[0].x;
  for (const Wall& w : walls) {
    low_y = std::min(low_y, w.y);
    high_y = std::max(high_y, w.y);
    right_x = std::max(right_x, w.x);
  }
  // The bounds are uneven because an edge counts only when y is below exactly one of its ends.
  // With walls from y 0 to 100, a point at y 100 is below no end and can be dropped, while one at
  // y 0 may still meet an edge.
  return y < low_y || y >= high_y || x > static_cast<double>(right_x) + 1.0;
}

std::int32_t scan_all(std::span<const Sector> sectors, std::span<const Wall> walls, double x,
                      double y) {
  if (beyond_all_walls(walls, x, y)) return -1;
  // Where sectors overlap, the lowest index wins.
  for (std::size_t s = 0; s < sectors.size(); ++s)
    if (point_in_sector(sectors, walls, static_cast<std::int32_t>(s), x, y))
      return static_cast<std::int32_t>(s);
  return -1;
}

}  // namespace

void closest_on_wall(const Wall& w, const Wall& end, double x, double y, double& cx, double& cy) {
  const double ax = w.x, ay = w.y;
  // Converted before subtracting, so that two far-apart integer coordinates cannot overflow.
  const double dx = double(end.x) - ax, dy = double(end.y) - ay;
  const double len2 = dx * dx + dy * dy;
  // Coordinates are whole numbers, so this holds only when both ends coincide; it keeps the
  // division below from dividing by zero.
  if (len2 < 1e-12) {
    cx = ax;
    cy = ay;
    return;
  }
  // Projects the point onto the wall's line, then clamps to its ends. For a wall from (0, 0) to
  // (10, 0), the point (4, 3) gives t = 0.4 and (4, 0); the point (13, 4) gives 1.3, clamped to 1,
  // and (10, 0).
  const double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / len2, 0.0, 1.0);
  cx = ax + t * dx;
  cy = ay + t * dy;
}

bool point_in_sector(std::span<const Sector> sectors, std::span<const Wall> walls,
                     std::int32_t sector, double x, double y) {
  if (!valid_sector(sectors, sector)) return false;
  const Sector& sec = sector_at(sectors, sector);
  if (sec.wallnum <= 0) return false;
  bool inside = false;
  const std::int64_t end = std::int64_t{sec.wallptr} + sec.wallnum;
  for (std::int64_t i = sec.wallptr; i < end; ++i) {
    const Wall& w = wall_at(walls, i);
    // The edge ends at `point2`, not at the next wall in the list, so a sector made of several
    // loops, such as one with a hole, closes each properly. In a square from (0, 0) to (10, 10),
    // the point (5, 5) flips once, on the side at x = 10, and is inside; (-5, 5) flips twice and
    // is outside.
    if (crosses_rightward(w, wall_at(walls, w.point2), x, y)) inside = !inside;
  }
  return inside;
}

ExitWall exit_wall(std::span<const Wall> walls, const Sector& sec, double x, double y, double dx,
                   double dy, double after) {
  return ExitSearch(x, y, dx, dy).find(walls, sec, after);
}

PlaneCoeffs sloped_plane_coeffs(std::int32_t wallptr, std::int32_t wallnum,
                                std::span<const Wall> walls, const Plane& plane) {
  const double z = plane.z;
  // Repeats the inline caller's test, so a direct call with a flat plane gets the same answer.
  if ((plane.stat & PlaneStat::SLOPED) == 0 || plane.heinum == 0 || wallnum < 2) return {z, 0, 0};
  const Wall& w = wall_at(walls, wallptr);
  const Wall& n = wall_at(walls, w.point2);
  const double x0 = w.x, y0 = w.y;
  const double dx = double(n.x) - x0, dy = double(n.y) - y0;
  const double len = std::sqrt(dx * dx + dy * dy);
  if (len < 1e-9) return {z, 0, 0};
  // Dividing by the length makes (-dy, dx) a unit normal. With `heinum` 256 and a first wall from
  // (0, 0) to (10, 0), f is 0.1, cx is 0 and cy is 1: z grows by one for each unit of y.
  const double f = plane.heinum / (len * 256);
  const double cx = -dy * f;
  const double cy = dx * f;
  // The constant term is shifted so that the height at the first wall's start comes out as `z`.
  return {z - cx * x0 - cy * y0, cx, cy};
}

PlaneHeights plane_heights_at(std::span<const Sector> sectors, std::span<const Wall> walls,
                              std::int32_t sector, double x, double y) {
  if (!valid_sector(sectors, sector))
    return {-std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
  const Sector& s = sector_at(sectors, sector);
  return {plane_coeffs(s.wallptr, s.wallnum, walls, s.ceiling).height_at(x, y),
          plane_coeffs(s.wallptr, s.wallnum, walls, s.floor).height_at(x, y)};
}

std::int32_t find_sector(std::span<const Sector> sectors, std::span<const Wall> walls, double x,
                         double y, std::int32_t hint) {
  if (valid_sector(sectors, hint)) {
    if (point_in_sector(sectors, walls, hint, x, y)) return hint;
    const Sector& h = sector_at(sectors, hint);
    const std::int64_t end = std::int64_t{h.wallptr} + h.wallnum;
    for (std::int64_t i = h.wallptr; i < end; ++i) {
      const std::int32_t next = wall_at(walls, i).nextsector;
      // A neighbour behind several walls may be tested more than once; remembering it would need a
      // working list.
      if (next >= 0 && point_in_sector(sectors, walls, next, x, y)) return next;
    }
  }
  return scan_all(sectors, walls, x, y);
}

std::int32_t find_sector_near(std::span<const Sector> sectors, std::span<const Wall> walls,
                              double x, double y, std::int32_t hint) {
  GeomScratch scratch;
  return find_sector_near(sectors, walls, x, y, hint, scratch);
}

std::int32_t find_sector_near(std::span<const Sector> sectors, std::span<const Wall> walls,
                              double x, double y, std::int32_t hint, GeomScratch& scratch) {
  if (valid_sector(sectors, hint)) {
    // The hint first, before the queue is touched: it is the usual answer.
    if (point_in_sector(sectors, walls, hint, x, y)) return hint;
    std::vector<std::int32_t>& queue = scratch.queue;
    queue.clear();
    queue.push_back(hint);
    // Sectors are tested when taken from the queue, so fewer portal steps from the hint win. The
    // size is checked only between sectors, so one with many portals can push the queue past 128.
    for (std::size_t pos = 0; queue.size() > pos && queue.size() < 128; ++pos) {
      const std::int32_t s = queue[pos];
      // Position 0 is the hint, already tested above.
      if (pos > 0 && point_in_sector(sectors, walls, s, x, y)) return s;
      const Sector& sec = sector_at(sectors, s);
      const std::int64_t end = std::int64_t{sec.wallptr} + sec.wallnum;
      for (std::int64_t i = sec.wallptr; i < end; ++i) {
        const std::int32_t next = wall_at(walls, i).nextsector;
        if (next >= 0 && !queued(queue, next)) queue.push_back(next);
      }
      if (pos >= 24) break;
    }
  }
  // Stopping at either limit loses no answer: sectors left untested in the queue are covered here.
  return scan_all(sectors, walls, x, y);
}

std::vector<std::uint64_t> sectors_in_radius(std::span<const Sector> sectors,
                                             std::span<const Wall> walls, std::int32_t start,
                                             double x, double y, double radius) {
  std::vector<std::uint64_t> list;
  sectors_in_radius(sectors, walls, start, x, y, radius, list);
  return list;
}

namespace {

// The flood through portals within reach: `box_radius` bounds the radius from above for the
// quick test, and `within(gap)` is the exact test of a portal's distance.
template <class Within>
void flood_in_radius(std::span<const Sector> sectors, std::span<const Wall> walls,
                     std::int32_t start, double x, double y, double box_radius, Within within,
                     std::vector<std::uint64_t>& list) {
  // Cleared before the start is checked, so an invalid start leaves an empty list and not the last
  // call's.
  list.clear();
  if (!valid_sector(sectors, start)) return;
  list.push_back(static_cast<std::uint64_t>(start));
  const ReachBox box(x, y, box_radius);
  // The list is both result and queue. It is walked by index because `push_back` may move its
  // storage. The limit is checked only between sectors: with 63 listed, a sector with five new
  // portals in reach brings it to 68.
  for (std::size_t k = 0; k < list.size() && list.size() < 64; ++k) {
    const Sector& sec = sector_at(sectors, static_cast<std::int64_t>(list[k]));
    const std::int64_t end = std::int64_t{sec.wallptr} + sec.wallnum;
    for (std::int64_t i = sec.wallptr; i < end; ++i) {
      const Wall& w = wall_at(walls, i);
      if (w.nextsector < 0) continue;
      const Wall& e = wall_at(walls, w.point2);
      if (box.excludes(w, e)) continue;
      const auto next = static_cast<std::uint64_t>(w.nextsector);
      // Only accepted sectors are listed, so one whose first portal is too far can still enter
      // through a nearer one.
      if (std::find(list.begin(), list.end(), next) != list.end()) continue;
      double cx = 0, cy = 0;
      closest_on_wall(w, e, x, y, cx, cy);
      PlanarLength gap(x - cx, y - cy);
      if (within(gap)) list.push_back(next);
    }
  }
}

}  // namespace

void sectors_in_radius(std::span<const Sector> sectors, std::span<const Wall> walls,
                       std::int32_t start, double x, double y, double radius,
                       std::vector<std::uint64_t>& list) {
  flood_in_radius(
      sectors, walls, start, x, y, radius,
      [radius](PlanarLength& gap) { return gap.at_most(radius); }, list);
}

// The box of the upper bound excludes only walls the exact radius's box excludes too, and the
// exact test refuses every wall that box would have skipped, so the list is the same.
void sectors_in_radius(std::span<const Sector> sectors, std::span<const Wall> walls,
                       std::int32_t start, double x, double y, const LooseRadius& radius,
                       std::vector<std::uint64_t>& list) {
  flood_in_radius(
      sectors, walls, start, x, y, radius.high,
      [&radius](PlanarLength& gap) {
        // With bounds 90 and 110, a gap of 50 is accepted and one of 200 refused without the exact
        // radius; a gap of 100 needs it. The result is not kept, so `exact` runs again for each
        // undecided portal.
        if (const auto settled = gap.at_most_throughout(radius.low, radius.high)) return *settled;
        return gap.at_most(radius.exact(radius.context));
      },
      list);
}

PlaneRange nearest_planes(std::span<const Sector> sectors, std::span<const Wall> walls, double x,
                          double y, double z, std::int32_t sector, double radius, double step) {
  GeomScratch scratch;
  return nearest_planes(sectors, walls, x, y, z, sector, radius, step, scratch);
}

PlaneRange nearest_planes(std::span<const Sector> sectors, std::span<const Wall> walls, double x,
                          double y, double z, std::int32_t sector, double radius, double step,
                          GeomScratch& scratch) {
  PlaneRange r;
  if (!valid_sector(sectors, sector)) return r;
  const PlaneHeights own = plane_heights_at(sectors, walls, sector, x, y);
  r = {own.ceiling_z, own.floor_z, sector, sector};
  std::vector<std::uint64_t>& near = scratch.near;
  sectors_in_radius(sectors, walls, sector, x, y, radius, near);
  for (std::uint64_t s : near) {
    const auto si = static_cast<std::int32_t>(s);
    // The flood lists the start sector first, and its planes are already in `r`.
    if (si == sector) continue;
    const PlaneHeights h = plane_heights_at(sectors, walls, si, x, y);
    // Smaller z is higher. With z 100 and step 20, a neighbour's floor at 85 replaces an own floor
    // at 120, but one at 70 is too high to step onto. On equal heights the sector found earlier
    // stays.
    if (z - step <= h.floor_z && h.floor_z < r.floor_z) {
      r.floor_z = h.floor_z;
      r.floor_sector = si;
    }
    // With z 100, a ceiling at 40 replaces one at 10, being lower yet still above the actor; one
    // at 110 lies below z and is ignored.
    if (h.ceiling_z <= z && h.ceiling_z > r.ceiling_z) {
      r.ceiling_z = h.ceiling_z;
      r.ceiling_sector = si;
    }
  }
  return r;
}

}  // namespace gw
