/*
 * Finds the point a shot really starts from by following the straight way to it from a point whose
 * sector is known. `trace_way` does the tracing; `monster_shot_start` and `short_of_hit` call it,
 * and `shot_hit` goes on with a hitscan from where a clear way ended. The sector in each
 * `ShotPoint` must hold that point, since the next trace sets out from it.
 */
#include "game/play/shot_start.h"

#include <algorithm>
#include <cmath>

#include "engine/geom.h"
#include "game/game.h"
#include "game/play/player.h"

namespace gw {

namespace {

// Shorter than this, a way has no direction.
constexpr double NO_LENGTH = 1e-9;

}  // namespace

ShotWay trace_way(const World& world, std::span<const FireTarget> targets, const ShotPoint& from,
                  double tx, double ty, double tz) {
  ShotWay way;
  way.from = from;
  way.end = from;
  way.hit.sector = from.sector;
  const double dx = tx - from.x;
  const double dy = ty - from.y;
  const double dz = tz - from.z;
  const double d = std::hypot(dx, dy);
  // The ray's horizontal part has length 1 and its z changes by `slope` per unit of it; a way
  // straight up or down is followed as a vertical ray, its distance the change of z.
  double ux = 0;
  double uy = 0;
  double slope = 0;
  double length = 0;
  // The length is horizontal, not the length in space: for dx 3, dy 4, dz 10 the direction is
  // (0.6, 0.8), the slope 2 and the length 5.
  if (d > NO_LENGTH) {
    ux = dx / d;
    uy = dy / d;
    slope = dz / d;
    length = d;
  } else if (std::abs(dz) > NO_LENGTH) {
    slope = dz > 0 ? 1.0 : -1.0;
    length = std::abs(dz);
  } else {
    return way;
  }
  const RayTrace t = trace_ray(world.sectors, world.walls, targets, from.x, from.y, from.z,
                               from.sector, ux, uy, slope, length);
  way.hit = t.hit;
  if (t.hit.kind == HitKind::None) {
    way.end = {tx, ty, tz, t.end_sector};
    return way;
  }
  way.end = {t.hit.x, t.hit.y, t.hit.z, t.hit.sector};
  if (t.hit.kind == HitKind::Sprite)
    way.end.sector = sector_along(world, from, ux, uy, slope, t.hit.distance);
  return way;
}

std::int32_t sector_along(const World& world, const ShotPoint& from, double ux, double uy,
                          double slope, double distance) {
  // The target list is empty so that the sprite that was hit does not stop this second walk.
  return trace_ray(world.sectors, world.walls, {}, from.x, from.y, from.z, from.sector, ux, uy,
                   slope, distance)
      .end_sector;
}

HitResult shot_hit(const World& world, std::span<const FireTarget> targets, const ShotWay& start,
                   double dx, double dy, double slope, double range) {
  // This hit belongs to the way to the start, so it was measured from `start.from`, not from
  // `start.end`.
  if (!start.clear()) return start.hit;
  return hitscan(world.sectors, world.walls, targets, start.end.x, start.end.y, start.end.z,
                 start.end.sector, dx, dy, slope, range);
}

ShotPoint short_of_hit(const World& world, const ShotWay& way, double back) {
  if (way.clear()) return way.end;
  const double dx = way.end.x - way.from.x;
  const double dy = way.end.y - way.from.y;
  const double dz = way.end.z - way.from.z;
  const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
  if (!(length > back)) return way.from;
  const double f = (length - back) / length;
  // With length 10 and `back` 1 the factor is 0.9. The shorter way is traced again because the new
  // point may lie in another sector than the hit.
  const ShotWay shorter =
      trace_way(world, {}, way.from, way.from.x + dx * f, way.from.y + dy * f, way.from.z + dz * f);
  return shorter.clear() ? shorter.end : way.from;
}

ShotPoint player_eye_point(const GameState& game) {
  const Player& p = game.player;
  return {p.x, p.y, player_eye_z(p), p.sector};
}

ShotWay monster_shot_start(GameState& game, std::size_t index, double z) {
  const World& w = game.world;
  ShotPoint at;
  if (index < w.sprites.size()) {
    const Sprite& s = w.sprites[index];
    at = {static_cast<double>(s.x), static_cast<double>(s.y), z, s.sectnum};
  }
  const std::int32_t found =
      find_sector_near(w.sectors, w.walls, at.x, at.y, at.sector, game.geom_scratch);
  if (found >= 0) at.sector = found;
  if (!w.has_sector(at.sector)) {
    ShotWay way;
    way.from = at;
    way.end = at;
    way.hit.sector = at.sector;
    return way;
  }
  // The way to the shot height from a point inside the sector, straight above or below.
  const PlaneHeights ph = w.plane_heights_at(at.sector, at.x, at.y);
  // z grows downward. With the ceiling at -1000 and z at -1200 the trace sets out from -999 and
  // meets the ceiling; with z at -500 the way has no length and is clear. The gap must exceed 2 so
  // that the clamp's bounds stay in order.
  ShotPoint inside = at;
  if (ph.floor_z - ph.ceiling_z > 2.0)
    inside.z = std::clamp(z, ph.ceiling_z + 1.0, ph.floor_z - 1.0);
  else
    inside.z = 0.5 * (ph.ceiling_z + ph.floor_z);
  return trace_way(w, {}, inside, at.x, at.y, z);
}

}  // namespace gw
