// Room-over-room views: texel look-ups, the nested tracer and the linked-plane span.
#include "render/ror.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "geom.h"
#include "numeric.h"

namespace gw {

namespace {

inline bool valid_sector(const RenderScene& scene, std::int64_t s) {
  return s >= 0 && static_cast<std::size_t>(s) < scene.sectors.size();
}

inline std::int64_t wrap_index(std::int64_t v, std::int64_t size) {
  const std::int64_t r = v % size;
  return r < 0 ? r + size : r;
}

inline bool has_texels(const Tile& tile) {
  const std::size_t n = static_cast<std::size_t>(tile.width) * tile.height;
  return n != 0 && tile.pixels.size() >= n;
}

double visibility_of(const RenderScene& scene, std::int32_t sector) {
  if (!valid_sector(scene, sector)) return static_cast<double>(scene.visibility);
  return sector_visibility(scene.visibility,
                           scene.sectors[static_cast<std::size_t>(sector)].visibility);
}

const RorLink* link_of(const RenderScene& scene, std::int64_t s, PlaneSide side) {
  if (s < 0 || static_cast<std::size_t>(s) >= scene.rors.size()) return nullptr;
  const Ror& r = scene.rors[static_cast<std::size_t>(s)];
  const auto& link = side == PlaneSide::Ceiling ? r.ceil : r.floor;
  return link ? &*link : nullptr;
}

struct ExitWall {
  std::int32_t wall = -1;
  double t = 0;
  double u = 0;
};

// The wall of `sec` through which the ray from (x, y) along (dx, dy) leaves it beyond
// `after`: the nearest hit, the first in wall order on ties.
ExitWall exit_wall(std::span<const Wall> walls, const Sector& sec, double x, double y, double dx,
                   double dy, double after) {
  ExitWall best;
  const std::int64_t first = std::max<std::int64_t>(sec.wallptr, 0);
  const std::int64_t last = std::min<std::int64_t>(
      static_cast<std::int64_t>(sec.wallptr) + sec.wallnum, static_cast<std::int64_t>(walls.size()));
  for (std::int64_t i = first; i < last; ++i) {
    const Wall& w = walls[static_cast<std::size_t>(i)];
    if (w.point2 < 0 || static_cast<std::size_t>(w.point2) >= walls.size()) continue;
    const Wall& w2 = walls[static_cast<std::size_t>(w.point2)];
    const double ax = static_cast<double>(w.x) - x;
    const double ay = static_cast<double>(w.y) - y;
    const double wx = static_cast<double>(w2.x) - static_cast<double>(w.x);
    const double wy = static_cast<double>(w2.y) - static_cast<double>(w.y);
    const double den = dx * wy - dy * wx;
    if (std::abs(den) < 1e-12) continue;
    const double u = (dy * ax - dx * ay) / den;
    if (!(u >= -1e-9 && u <= 1.000000001)) continue;
    const double t = (ax * wy - ay * wx) / den;
    if (!(t > after + 1e-7)) continue;
    if (best.wall < 0 || t < best.t) {
      best.wall = static_cast<std::int32_t>(i);
      best.t = t;
      best.u = std::clamp(u, 0.0, 1.0);
    }
  }
  return best;
}

// The anchor and picture of the part of wall `w` (index `wi`) that a ray at height `hz`
// meets, leaving sector `sec` into `next` (-1: solid). Returns false when the ray passes
// through the opening.
struct WallPart {
  std::int32_t picnum = 0;
  std::uint8_t xpanning = 0;
  std::uint8_t ypanning = 0;
  double anchor = 0;
};

bool wall_part(const RenderScene& scene, const Sector& sec, const Wall& w, std::int32_t next,
               double hz, double next_ceiling_z, double next_floor_z, WallPart& part) {
  if (next < 0) {
    part = {w.picnum, w.xpanning, w.ypanning,
            static_cast<double>((w.cstat & 0x4) != 0 ? sec.floor.z : sec.ceiling.z)};
    return true;
  }
  const Sector& ns = scene.sectors[static_cast<std::size_t>(next)];
  if (hz < next_ceiling_z) {
    part = {w.picnum, w.xpanning, w.ypanning,
            static_cast<double>((w.cstat & 0x4) != 0 ? sec.ceiling.z : ns.ceiling.z)};
    return true;
  }
  if (hz > next_floor_z) {
    const Wall* pic = &w;
    if ((w.cstat & 0x2) != 0 && w.nextwall >= 0 &&
        static_cast<std::size_t>(w.nextwall) < scene.walls.size()) {
      pic = &scene.walls[static_cast<std::size_t>(w.nextwall)];
    }
    part = {pic->picnum, pic->xpanning, pic->ypanning,
            static_cast<double>((pic->cstat & 0x4) != 0 ? sec.ceiling.z : ns.floor.z)};
    return true;
  }
  return false;
}

inline std::int32_t portal_target(const RenderScene& scene, const Wall& w) {
  return valid_sector(scene, w.nextsector) ? w.nextsector : -1;
}

// One sector of the horizontal walk behind a linked plane, shared by every row of a span.
struct TraceFrame {
  std::uint32_t wall = 0;
  double u = 0;
  std::uint8_t kind = 2;  // 0 solid exit wall, 1 portal, 2 no exit wall
  double next_ceiling_z = 0;
  double next_floor_z = 0;
  std::uint32_t sector = 0;
  double exit = 1e9;
  PlaneEquation ceiling{};
  PlaneEquation floor{};
};

// The frames of one span, built on demand in walk order, kept in a fixed array.
class TraceFrames {
 public:
  TraceFrames(const RenderScene& scene, double x, double y, double dx, double dy,
              std::int32_t start, double from)
      : scene_(scene), x_(x), y_(y), dx_(dx), dy_(dy), next_sector_(start), next_from_(from) {}

  // Frame i, built if needed; null when the walk ends before it.
  const TraceFrame* get(std::size_t i) {
    while (count_ <= i) {
      if (!build()) return nullptr;
    }
    return &frames_[i];
  }

 private:
  bool build() {
    if (next_sector_ < 0 || count_ >= MAX_TRACE_FRAMES) return false;
    const auto s = static_cast<std::size_t>(next_sector_);
    const Sector& sec = scene_.sectors[s];
    TraceFrame& f = frames_[count_++];
    f.sector = static_cast<std::uint32_t>(s);
    f.ceiling = sector_plane_equation(sec, scene_.walls, sec.ceiling);
    f.floor = sector_plane_equation(sec, scene_.walls, sec.floor);
    const ExitWall ex = exit_wall(scene_.walls, sec, x_, y_, dx_, dy_, next_from_);
    next_sector_ = -1;
    if (ex.wall < 0) {
      f.kind = 2;
      f.exit = 1e9;
      return true;
    }
    const Wall& w = scene_.walls[static_cast<std::size_t>(ex.wall)];
    f.wall = static_cast<std::uint32_t>(ex.wall);
    f.u = ex.u;
    f.exit = ex.t;
    const std::int32_t next = portal_target(scene_, w);
    if (next < 0) {
      f.kind = 0;
      return true;
    }
    f.kind = 1;
    const Sector& ns = scene_.sectors[static_cast<std::size_t>(next)];
    const double hx = x_ + dx_ * ex.t;
    const double hy = y_ + dy_ * ex.t;
    f.next_ceiling_z = plane_height_at(sector_plane_equation(ns, scene_.walls, ns.ceiling), hx, hy);
    f.next_floor_z = plane_height_at(sector_plane_equation(ns, scene_.walls, ns.floor), hx, hy);
    next_sector_ = next;
    next_from_ = ex.t;
    return true;
  }

  const RenderScene& scene_;
  double x_;
  double y_;
  double dx_;
  double dy_;
  std::int32_t next_sector_;
  double next_from_;
  std::size_t count_ = 0;
  std::array<TraceFrame, MAX_TRACE_FRAMES> frames_;
};

// The colour and depth of row slope `s` at distance `t` through the frames.
TraceHit trace_row(const RenderScene& scene, TraceFrames& frames, double x, double y, double z,
                   double dx, double dy, double s, double t) {
  std::size_t i = 0;
  const TraceFrame* f = frames.get(0);
  while (f != nullptr && !(f->exit > t + 1e-7)) f = frames.get(++i);
  double entry = t;
  while (f != nullptr) {
    const double lo = entry - 1e-6;
    const Sector& sec = scene.sectors[f->sector];
    double tp = 0;
    PlaneSide side = PlaneSide::Ceiling;
    bool plane_hit = false;
    {
      const auto& c = f->ceiling;
      const double e = s - (c[1] * dx + c[2] * dy);
      if (e <= 0 && std::abs(e) >= 1e-12) {
        const double tc = (c[0] + c[1] * x + c[2] * y - z) / e;
        if (lo <= tc && tc <= f->exit) {
          tp = tc;
          plane_hit = true;
        }
      }
    }
    if (!plane_hit) {
      const auto& c = f->floor;
      const double e = s - (c[1] * dx + c[2] * dy);
      if (e >= 0 && std::abs(e) >= 1e-12) {
        const double tf = (c[0] + c[1] * x + c[2] * y - z) / e;
        if (lo <= tf && tf <= f->exit) {
          tp = tf;
          side = PlaneSide::Floor;
          plane_hit = true;
        }
      }
    }
    if (plane_hit) {
      const double hx = x + dx * tp;
      const double hy = y + dy * tp;
      if (const RorLink* link = link_of(scene, f->sector, side)) {
        return trace_ror_step(scene, link->sector, hx + link->dx, hy + link->dy,
                              s * tp + z + link->dz, dx, dy, s, tp, NESTED_LINK_DEPTH);
      }
      return {plane_texel(scene, static_cast<std::int32_t>(f->sector), side, hx, hy, tp), tp};
    }
    if (f->kind == 2) return {};
    const Wall& w = scene.walls[f->wall];
    const double ze = s * f->exit + z;
    const std::int32_t next = f->kind == 1 ? portal_target(scene, w) : -1;
    WallPart part;
    if (wall_part(scene, sec, w, next, ze, f->next_ceiling_z, f->next_floor_z, part)) {
      return {wall_texel(scene, static_cast<std::int32_t>(f->sector), w, part.picnum,
                         part.xpanning, part.ypanning, f->u, ze, part.anchor, f->exit),
              f->exit};
    }
    entry = f->exit;
    f = frames.get(++i);
  }
  return {};
}

}  // namespace

std::uint32_t wall_texel(const RenderScene& scene, std::int32_t sector, const Wall& wall,
                         std::int32_t picnum, std::uint8_t xpanning, std::uint8_t ypanning,
                         double u, double z, double anchor_z, double distance) {
  const std::uint32_t* table = shade_table_for(scene, wall.pal);
  if (table == nullptr) return 0;
  const std::uint32_t* shade =
      table + 256 * shade_row(wall.shade, visibility_of(scene, sector), distance);
  const Tile& tile = scene.tiles.get(animate_picnum(scene.tiles, picnum, scene.clock));
  if (!has_texels(tile)) return shade[0];
  const std::int64_t w = tile.width;
  const std::int64_t h = tile.height;
  std::int64_t col = wrap_index(
      saturate_floor<std::int64_t>(static_cast<double>(wall.xrepeat) * u * 8.0) + xpanning, w);
  if ((wall.cstat & 0x8) != 0) col = w - 1 - col;
  std::int64_t row = saturate_floor<std::int64_t>(
      static_cast<double>(h) * ypanning / 256.0 +
      static_cast<double>(wall.yrepeat) * (z - anchor_z) / 1024.0);
  if ((wall.cstat & 0x100) != 0) row = ~row;
  row = wrap_index(row, h);
  return shade[tile.pixels[static_cast<std::size_t>(col * h + row)]];
}

std::uint32_t plane_texel(const RenderScene& scene, std::int32_t sector, PlaneSide side,
                          double x, double y, double distance) {
  if (!valid_sector(scene, sector)) return 0;
  const Sector& sec = scene.sectors[static_cast<std::size_t>(sector)];
  const Plane& plane = side == PlaneSide::Ceiling ? sec.ceiling : sec.floor;
  const std::uint32_t* table = shade_table_for(scene, plane.pal);
  if (table == nullptr) return 0;
  const std::uint32_t* shade =
      table + 256 * shade_row(plane.shade, visibility_of(scene, sector), distance);
  const Tile& tile = scene.tiles.get(animate_picnum(scene.tiles, plane.picnum, scene.clock));
  if (!has_texels(tile)) return shade[0];

  double a = y;
  double b = x;
  if ((plane.stat & 0x40) != 0 && sec.wallnum >= 2 && sec.wallptr >= 0 &&
      static_cast<std::size_t>(sec.wallptr) < scene.walls.size()) {
    const Wall& w0 = scene.walls[static_cast<std::size_t>(sec.wallptr)];
    if (w0.point2 >= 0 && static_cast<std::size_t>(w0.point2) < scene.walls.size()) {
      const Wall& w1 = scene.walls[static_cast<std::size_t>(w0.point2)];
      // 64-bit differences: two 32-bit coordinates may lie 2^32 apart.
      const double ex = static_cast<double>(static_cast<std::int64_t>(w1.x) - w0.x);
      const double ey = static_cast<double>(static_cast<std::int64_t>(w1.y) - w0.y);
      const double len = std::max(std::sqrt(ex * ex + ey * ey), 1e-9);
      const double cx = ex / len;
      const double cy = ey / len;
      const double rx = x - static_cast<double>(w0.x);
      const double ry = y - static_cast<double>(w0.y);
      a = cx * ry - cy * rx;
      b = cx * rx + cy * ry;
    }
  }
  if ((plane.stat & 0x04) != 0) std::swap(a, b);
  if ((plane.stat & 0x20) != 0) a = -a;
  if ((plane.stat & 0x10) != 0) b = -b;
  const double k = (plane.stat & 0x08) != 0 ? 0.125 : 0.0625;
  const std::int64_t w = tile.width;
  const std::int64_t h = tile.height;
  const std::int64_t row = wrap_index(
      saturate_floor<std::int64_t>(static_cast<double>(h) * plane.ypan / 256.0 + a * k), h);
  const std::int64_t col = wrap_index(
      saturate_floor<std::int64_t>(b * k + static_cast<double>(w) * plane.xpan / 256.0), w);
  return shade[tile.pixels[static_cast<std::size_t>(col * h + row)]];
}

TraceHit trace_ror_step(const RenderScene& scene, std::int32_t sector, double x, double y,
                        double z, double dx, double dy, double dz, double distance,
                        int link_depth) {
  if (!valid_sector(scene, sector) ||
      !point_in_sector(scene.sectors, scene.walls, sector, x, y)) {
    sector = find_sector(scene.sectors, scene.walls, x, y, sector);
  }
  double e = 0;
  int crossings = 0;
  while (valid_sector(scene, sector)) {
    const Sector& sec = scene.sectors[static_cast<std::size_t>(sector)];
    const ExitWall ex = exit_wall(scene.walls, sec, x, y, dx, dy, e);
    const double bound = ex.wall >= 0 ? ex.t : 1e9;

    double tp = 0;
    PlaneSide side = PlaneSide::Ceiling;
    bool plane_hit = false;
    {
      const PlaneEquation c = sector_plane_equation(sec, scene.walls, sec.ceiling);
      const double rate = dz - (c[1] * dx + c[2] * dy);
      if (std::abs(rate) >= 1e-12 && rate < 0) {
        const double t = (c[0] + c[1] * x + c[2] * y - z) / rate;
        if (e - 1e-6 <= t && t <= bound) {
          tp = t;
          plane_hit = true;
        }
      }
    }
    if (!plane_hit) {
      const PlaneEquation c = sector_plane_equation(sec, scene.walls, sec.floor);
      const double rate = dz - (c[1] * dx + c[2] * dy);
      if (std::abs(rate) >= 1e-12 && rate > 0) {
        const double t = (c[0] + c[1] * x + c[2] * y - z) / rate;
        if (e - 1e-6 <= t && t <= bound) {
          tp = t;
          side = PlaneSide::Floor;
          plane_hit = true;
        }
      }
    }
    if (plane_hit) {
      const double hx = x + dx * tp;
      const double hy = y + dy * tp;
      const RorLink* link = link_depth > 0 ? link_of(scene, sector, side) : nullptr;
      if (link != nullptr) {
        return trace_ror_step(scene, link->sector, hx + link->dx, hy + link->dy,
                              z + dz * tp + link->dz, dx, dy, dz, distance + tp, link_depth - 1);
      }
      const double d = distance + tp;
      return {plane_texel(scene, sector, side, hx, hy, d), d};
    }
    if (ex.wall < 0) return {};

    const Wall& w = scene.walls[static_cast<std::size_t>(ex.wall)];
    const double hz = z + dz * ex.t;
    const std::int32_t next = portal_target(scene, w);
    double next_c = 0;
    double next_f = 0;
    if (next >= 0) {
      const Sector& ns = scene.sectors[static_cast<std::size_t>(next)];
      const double hx = x + dx * ex.t;
      const double hy = y + dy * ex.t;
      next_c = plane_height_at(sector_plane_equation(ns, scene.walls, ns.ceiling), hx, hy);
      next_f = plane_height_at(sector_plane_equation(ns, scene.walls, ns.floor), hx, hy);
    }
    WallPart part;
    if (wall_part(scene, sec, w, next, hz, next_c, next_f, part)) {
      const double d = distance + ex.t;
      return {wall_texel(scene, sector, w, part.picnum, part.xpanning, part.ypanning, ex.u, hz,
                         part.anchor, d),
              d};
    }
    if (++crossings >= MAX_TRACE_CROSSINGS) return {};
    e = ex.t;
    sector = next;
  }
  return {};
}

void draw_linked_plane(const PlaneDesc& desc, const RenderScene& scene, const Camera& camera,
                       const ViewParams& view, double dx, double dy, RowRange rows,
                       std::span<std::uint32_t> colour, std::span<float> depth) {
  const RorLink& link = *desc.link;
  const double x = camera.x + link.dx;
  const double y = camera.y + link.dy;
  const double z = camera.z + link.dz;
  const auto& c = desc.coeffs;
  const double rel = c[0] + c[1] * camera.x + c[2] * camera.y - camera.z;
  const double rise = c[1] * dx + c[2] * dy;
  const double* slope = view.row_slope.data();
  auto distance_at = [&](std::size_t row) {
    const double den = slope[row] - rise;
    return std::abs(den) > 1e-12 ? rel / den : -1.0;
  };

  double tmin = std::numeric_limits<double>::infinity();
  for (std::size_t row = rows.begin; row < rows.end; ++row) {
    const double t = distance_at(row);
    if (t > 0 && t < tmin) tmin = t;
  }
  std::int32_t start = -1;
  if (std::isfinite(tmin)) {
    const double px = x + dx * tmin;
    const double py = y + dy * tmin;
    if (valid_sector(scene, link.sector) &&
        point_in_sector(scene.sectors, scene.walls, link.sector, px, py)) {
      start = link.sector;
    } else {
      start = find_sector(scene.sectors, scene.walls, px, py, link.sector);
    }
  }

  TraceFrames frames(scene, x, y, dx, dy, start, tmin);
  for (std::size_t row = rows.begin; row < rows.end; ++row) {
    const double t = distance_at(row);
    TraceHit hit;
    if (t > 0) hit = trace_row(scene, frames, x, y, z, dx, dy, slope[row], t);
    colour[row] = hit.colour;
    depth[row] = static_cast<float>(hit.distance);
  }
}

}  // namespace gw
