#include "engine/collide.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "engine/exit_search.h"
#include "engine/geom.h"
#include "engine/map_flags.h"
#include "engine/numeric.h"

namespace gw {

namespace {

// Tolerances shared with the renderer's ray walks.
constexpr double PARALLEL_EPS = 1e-12;  // |cross| below this: the wall is parallel
constexpr double PLANE_EPS = 1e-6;      // a plane hit is accepted this much before entry
constexpr int MAX_CROSSINGS = 256;

constexpr int MAX_SUBSTEPS = 64;
constexpr int MAX_PUSH_PASSES = 4;
constexpr double PUSH_MARGIN = 0.01;

const Wall& wall_at(std::span<const Wall> walls, std::int64_t w) {
  return walls[static_cast<std::size_t>(w)];
}

// True when the quick box test puts every wall of `sec` beyond `reach` of (x, y). Then the
// sector flood from `sec` with that radius lists `sec` alone, and none of its walls comes
// within any smaller radius: a push-out pass there moves nothing. The same holds for every
// radius up to `reach`, so a bound from above on the radius may stand in for it. When true,
// `inside` is point_in_sector's answer for (x, y) in `sec`, counted over the same walls.
bool walls_out_of_reach(const Sector& sec, std::span<const Wall> walls, double x, double y,
                        double reach, bool& inside) {
  const ReachBox box(x, y, reach);
  bool in = false;
  const std::int64_t end = std::int64_t{sec.wallptr} + sec.wallnum;
  for (std::int64_t i = sec.wallptr; i < end; ++i) {
    const Wall& w = wall_at(walls, i);
    const Wall& e = wall_at(walls, w.point2);
    if (!box.excludes(w, e)) return false;
    if (crosses_rightward(w, e, x, y)) in = !in;
  }
  inside = in;
  return true;
}

}  // namespace

HitResult hitscan(std::span<const Sector> sectors, std::span<const Wall> walls,
                  std::span<const FireTarget> targets, double ox, double oy, double oz,
                  std::int32_t start_sector, double dx, double dy, double dz, double maximum) {
  return trace_ray(sectors, walls, targets, ox, oy, oz, start_sector, dx, dy, dz, maximum).hit;
}

RayTrace trace_ray(std::span<const Sector> sectors, std::span<const Wall> walls,
                   std::span<const FireTarget> targets, double ox, double oy, double oz,
                   std::int32_t start_sector, double dx, double dy, double dz, double maximum,
                   PortalGate gate) {
  const std::int32_t start = valid_sector(sectors, start_sector) ? start_sector : -1;
  HitResult r;
  r.kind = HitKind::None;
  r.x = ox + dx * maximum;
  r.y = oy + dy * maximum;
  r.z = oz + dz * maximum;
  r.sector = start;
  double best = maximum;

  std::int32_t cur = start;
  double entry = 0;
  int crossings = 0;
  // The planes of the sector the ray enters are worked out at the crossing and kept for the
  // walk through it.
  bool planes_known = false;
  PlaneCoeffs next_ceil;
  PlaneCoeffs next_floor;
  const ExitSearch exits(ox, oy, dx, dy);
  // The heights the ray passes through up to its maximum, widened by far more than any
  // rounding of the ray's points and plane distances. A flat ceiling above them and a flat
  // floor below them can neither stop the ray inside their sector nor close a portal to it,
  // so their tests are skipped. Only for a ray of finite values.
  const double z_end = oz + dz * maximum;
  const double slack = 1.0 + 1e-6 * (std::abs(oz) + std::abs(dz) * maximum);
  const double band_top = std::min(oz, z_end) - slack;
  const double band_bottom = std::max(oz, z_end) + slack;
  const bool banded = std::isfinite(ox) && std::isfinite(oy) && std::isfinite(dx) &&
                      std::isfinite(dy) && std::isfinite(band_top) && std::isfinite(band_bottom) &&
                      maximum >= 0;
  auto clear = [&](const PlaneCoeffs& c, const PlaneCoeffs& f) {
    return banded && c.cx == 0 && c.cy == 0 && f.cx == 0 && f.cy == 0 && c.c0 < band_top &&
           f.c0 > band_bottom;
  };
  while (valid_sector(sectors, cur)) {
    const Sector& sec = sectors[static_cast<std::size_t>(cur)];

    // The wall the ray leaves the sector through: the nearest beyond the entry distance.
    const ExitWall leave = exits.find(walls, sec, entry);
    const std::int64_t exit_index = leave.wall;
    const double exit_t = leave.t;
    const double bound = exit_index >= 0 ? std::min(exit_t, maximum) : maximum;

    // Ceiling, then floor, inside this sector's stretch of the ray.
    HitKind plane_kind = HitKind::None;
    double plane_t = 0;
    const PlaneCoeffs ceil =
        planes_known ? next_ceil : plane_coeffs(sec.wallptr, sec.wallnum, walls, sec.ceiling);
    const PlaneCoeffs flo =
        planes_known ? next_floor : plane_coeffs(sec.wallptr, sec.wallnum, walls, sec.floor);
    if (!clear(ceil, flo)) {
      const double ceil_rate = dz - (dy * ceil.cy + dx * ceil.cx);
      if (std::abs(ceil_rate) >= PARALLEL_EPS) {
        const double t = (ceil.c0 + ceil.cx * ox + ceil.cy * oy - oz) / ceil_rate;
        if (t <= bound && ceil_rate < 0 && t >= entry - PLANE_EPS) {
          plane_kind = HitKind::Ceiling;
          plane_t = t;
        }
      }
      if (plane_kind == HitKind::None) {
        const double floor_rate = dz - (dy * flo.cy + dx * flo.cx);
        if (std::abs(floor_rate) >= PARALLEL_EPS) {
          const double t = (flo.c0 + flo.cx * ox + flo.cy * oy - oz) / floor_rate;
          if (floor_rate > 0 && t >= entry - PLANE_EPS && t <= bound) {
            plane_kind = HitKind::Floor;
            plane_t = t;
          }
        }
      }
    }
    if (plane_kind != HitKind::None) {
      const double t = std::max(plane_t, entry);
      r.kind = plane_kind;
      r.index = static_cast<std::uint64_t>(cur);
      r.x = ox + dx * t;
      r.y = oy + dy * t;
      r.z = oz + dz * t;
      r.sector = cur;
      best = t;
      break;
    }

    if (exit_index < 0 || exit_t > maximum) break;  // the ray ends inside this sector

    const Wall& w = wall_at(walls, exit_index);
    bool blocked =
        w.nextsector < 0 || (w.cstat & WallCstat::BLOCKS_HITSCAN) == WallCstat::BLOCKS_HITSCAN;
    planes_known = false;
    if (!blocked) {
      // As plane_heights_at, keeping the coefficients.
      if (valid_sector(sectors, w.nextsector)) {
        const Sector& ns = sectors[static_cast<std::size_t>(w.nextsector)];
        next_ceil = plane_coeffs(ns.wallptr, ns.wallnum, walls, ns.ceiling);
        next_floor = plane_coeffs(ns.wallptr, ns.wallnum, walls, ns.floor);
        planes_known = true;
        if (!clear(next_ceil, next_floor)) {
          const double px = ox + dx * exit_t, py = oy + dy * exit_t, pz = oz + dz * exit_t;
          blocked = next_ceil.height_at(px, py) > pz || pz > next_floor.height_at(px, py);
        }
      } else {
        const double pz = oz + dz * exit_t;
        blocked =
            -std::numeric_limits<double>::max() > pz || pz > std::numeric_limits<double>::max();
      }
      if (!blocked && gate.closes != nullptr)
        blocked = gate.closes(gate.context, static_cast<std::uint64_t>(exit_index),
                              ox + dx * exit_t, oy + dy * exit_t, oz + dz * exit_t);
    }
    if (blocked) {
      r.kind = HitKind::Wall;
      r.index = static_cast<std::uint64_t>(exit_index);
      r.x = ox + dx * exit_t;
      r.y = oy + dy * exit_t;
      r.z = oz + dz * exit_t;
      r.sector = cur;
      best = exit_t;
      break;
    }
    if (++crossings >= MAX_CROSSINGS) break;
    cur = w.nextsector;
    entry = exit_t;
  }

  // Sprite cylinders: the nearest surface point ahead of the origin and before the best hit.
  for (const FireTarget& target : targets) {
    const double rx = target.x - ox, ry = target.y - oy;
    const double s = dx * rx + dy * ry;
    if (!(s > 0 && s <= best)) continue;
    const double q = rx * rx + ry * ry - s * s;
    const double r2 = target.radius * target.radius;
    if (q > r2) continue;
    const double t = std::max(s - std::sqrt(r2 - q), 0.0);
    const double hz = oz + dz * t;
    if (target.top_z <= hz && hz <= target.bottom_z && t < best) {
      r.kind = HitKind::Sprite;
      r.index = target.id;
      r.x = ox + dx * t;
      r.y = oy + dy * t;
      r.z = hz;
      best = t;
    }
  }
  r.distance = best;
  return {r, valid_sector(sectors, cur) ? cur : -1};
}

ClipResult clip_move(std::span<const Sector> sectors, std::span<const Wall> walls,
                     std::span<const Blocker> blockers, double x, double y, double z,
                     std::int32_t sector, double dx, double dy, const ClipShape& shape) {
  GeomScratch scratch;
  return clip_move(sectors, walls, blockers, x, y, z, sector, dx, dy, shape, scratch);
}

ClipResult clip_move(std::span<const Sector> sectors, std::span<const Wall> walls,
                     std::span<const Blocker> blockers, double x, double y, double z,
                     std::int32_t sector, double dx, double dy, const ClipShape& shape,
                     GeomScratch& scratch) {
  const std::int32_t given = valid_sector(sectors, sector) ? sector : -1;
  // hypot(dx, dy) is NaN only when dx or dy is, so this also tests the move's length.
  if (std::isnan(dx) || std::isnan(dy)) return {x, y, given, ClipHit::none()};
  if (given < 0) return {x + dx, y + dy, given, ClipHit::none()};

  const double radius = shape.radius;
  const double unit = std::max(radius * 0.5, 1.0);
  // The length hypot(dx, dy) counts the sub-steps and sizes the sector flood's radius. A
  // move no longer than a sub-step needs it exactly only for a flood: until then a bound
  // from above stands in for it. The bound is the chord of the unit circle between an axis
  // and the diagonal, with a margin far beyond the rounding of hypot and of the sums.
  const double big = std::max(std::abs(dx), std::abs(dy));
  const double small = std::min(std::abs(dx), std::abs(dy));
  const double len_bound = (big + 0.41422 * small) * (1.0 + 1e-9);
  const bool single =
      radius >= 0 && radius < 1e100 && (big == 0 || big > 1e-100) && len_bound <= unit;
  bool len_known = false;
  double search = 0;
  auto exact_search = [&] {
    if (!len_known) {
      len_known = true;
      search = std::hypot(dx, dy) + radius + 16;
    }
    return search;
  };
  std::uint64_t n = 1;
  if (!single) {
    const double len = std::hypot(dx, dy);
    n = saturate_trunc<std::uint64_t>(std::ceil(len / unit));
    n = std::min<std::uint64_t>(n, MAX_SUBSTEPS);
    if (n == 0) n = 1;
    len_known = true;
    search = len + radius + 16;
  }
  const double search_bound = len_known ? search : len_bound + radius + 16;
  const double step_x = dx / static_cast<double>(n), step_y = dy / static_cast<double>(n);

  double px = x, py = y;
  std::int32_t s = given;
  ClipHit hit;
  std::vector<std::uint64_t>& near = scratch.near;
  for (std::uint64_t k = 0; k < n; ++k) {
    double qx = px + step_x, qy = py + step_y;
    // Whether (qx, qy) lies in `s`, when the last pass worked it out and moved nothing.
    bool inside_known = false;
    bool inside = false;
    for (int pass = 0; pass < MAX_PUSH_PASSES; ++pass) {
      bool pushed = false;
      const double flood = len_known ? search : search_bound;
      const bool open = flood >= radius && walls_out_of_reach(sectors[static_cast<std::size_t>(s)],
                                                              walls, qx, qy, flood, inside);
      if (!open) {
        if (len_known) {
          sectors_in_radius(sectors, walls, s, qx, qy, search, near);
        } else {
          // The length is at least the longer side: the flood works it out only if a portal's
          // distance needs it.
          const LooseRadius loose{
              big + radius + 16, search_bound,
              [](const void* c) { return (*static_cast<const decltype(exact_search)*>(c))(); },
              &exact_search};
          sectors_in_radius(sectors, walls, s, qx, qy, loose, near);
        }
      }
      ReachBox box(qx, qy, radius);
      // The flood lists `s` first: its walls' crossings are counted on the way, for the
      // sector search below when this pass moves nothing.
      bool in = false;
      for (std::uint64_t ls :
           open ? std::span<const std::uint64_t>{} : std::span<const std::uint64_t>{near}) {
        const Sector& sec = sectors[static_cast<std::size_t>(ls)];
        const bool own = ls == static_cast<std::uint64_t>(s);
        const std::int64_t end = std::int64_t{sec.wallptr} + sec.wallnum;
        for (std::int64_t i = sec.wallptr; i < end; ++i) {
          const Wall& w = wall_at(walls, i);
          const Wall& e = wall_at(walls, w.point2);
          if (own && crosses_rightward(w, e, qx, qy)) in = !in;
          if (box.excludes(w, e)) continue;
          const double x0 = w.x, y0 = w.y;
          const double wx = double(e.x) - x0, wy = double(e.y) - y0;
          const double len2 = wx * wx + wy * wy;
          double cx = x0, cy = y0;
          if (len2 >= 1e-12) {
            const double t = std::clamp(((qx - x0) * wx + (qy - y0) * wy) / len2, 0.0, 1.0);
            cx = x0 + t * wx;
            cy = y0 + t * wy;
          }
          PlanarLength gap(qx - cx, qy - cy);
          if (gap.at_least(radius)) continue;

          // Which side the mover came from: the sector's interior is on the left.
          const double side = wx * (py - y0) - wy * (px - x0);
          bool push = false;
          if (side < 0) {
            push = w.nextsector < 0;
          } else if (w.nextsector < 0 || (w.cstat & WallCstat::BLOCKING) != 0) {
            push = true;
          } else {
            const PlaneHeights h = plane_heights_at(sectors, walls, w.nextsector, cx, cy);
            const bool admits = !(h.floor_z < z - shape.step) &&
                                !(h.ceiling_z > z - shape.height) &&
                                !(h.floor_z - h.ceiling_z < shape.height * 0.5);
            push = !admits;
          }
          if (!push) continue;

          const double dist = gap.value();
          double nx = 0, ny = 0;
          if (dist > 1e-6) {
            nx = (qx - cx) / dist;
            ny = (qy - cy) / dist;
          } else {
            const double wl = std::max(std::hypot(wx, wy), 1e-9);
            nx = -wy / wl;
            ny = wx / wl;
          }
          const double amount = radius - dist + PUSH_MARGIN;
          qx += nx * amount;
          qy += ny * amount;
          box = ReachBox(qx, qy, radius);
          pushed = true;
          if (hit.kind == ClipHit::Kind::None) hit = ClipHit::wall(static_cast<std::uint64_t>(i));
        }
      }
      for (const Blocker& b : blockers) {
        if (!(z - shape.height <= b.bottom_z && b.top_z <= z)) continue;
        const double reach = b.radius + radius;
        PlanarLength gap(qx - b.x, qy - b.y);
        if (!gap.below(reach)) continue;
        const double d = gap.value();
        if (!(d > 1e-6)) continue;
        const double amount = reach - d + PUSH_MARGIN;
        qx += (qx - b.x) / d * amount;
        qy += (qy - b.y) / d * amount;
        pushed = true;
        if (hit.kind == ClipHit::Kind::None) hit = ClipHit::sprite(b.sprite);
      }
      if (!open) inside = in;
      inside_known = !pushed;
      if (!pushed) break;
    }

    const std::int32_t next =
        inside_known && inside ? s : find_sector_near(sectors, walls, qx, qy, s, scratch);
    if (next < 0) return {px, py, find_sector_near(sectors, walls, px, py, given, scratch), hit};
    px = qx;
    py = qy;
    s = next;
  }
  return {px, py, s, hit};
}

}  // namespace gw
