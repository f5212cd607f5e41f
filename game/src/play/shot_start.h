// Where a shot starts. A pellet or a projectile leaves its shooter from a point beside the
// eye (the second of two guns, a projectile's launch point ahead, a monster's shot height);
// that point is found along the straight way there from a point of the shooter that its
// sector holds, so that it lies in the sector that holds it, reached through open portals
// only. A start beyond a wall, above a ceiling or below a floor meets that wall or plane
// instead, and the shot hits it there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/collide.h"

namespace gw {

struct GameState;
struct World;

// A point and the sector that holds it.
struct ShotPoint {
  double x = 0;
  double y = 0;
  double z = 0;
  std::int32_t sector = -1;
};

// The straight way from one point to another and what it met.
struct ShotWay {
  ShotPoint from;
  // The point reached: the end, or where the way met what `hit` names (a sprite cylinder in
  // the sector the way reached there).
  ShotPoint end;
  HitResult hit;  // kind None: the way is clear

  bool clear() const { return hit.kind == HitKind::None; }
};

// Follows the way from `from` to (tx, ty, tz) as a hitscan ray (walls, closed openings,
// floors, ceilings and `targets`). A way of no length is clear and ends at `from`.
ShotWay trace_way(const World& world, std::span<const FireTarget> targets, const ShotPoint& from,
                  double tx, double ty, double tz);

// The sector a ray from `from` along (ux, uy) with `slope` has walked into after `distance`
// (through open portals only): the sector of the point where it met a sprite.
std::int32_t sector_along(const World& world, const ShotPoint& from, double ux, double uy,
                          double slope, double distance);

// What a shot that starts at the end of `start` meets along (dx, dy) with `slope` within
// `range` (walls, closed openings, floors, ceilings and `targets`): what the way to its start
// met, when that way met something.
HitResult shot_hit(const World& world, std::span<const FireTarget> targets, const ShotWay& start,
                   double dx, double dy, double slope, double range);

// The point `back` units short of where the way met something, along the way (the way's
// start when it is shorter), in the sector that holds it; the way's end when it is clear.
ShotPoint short_of_hit(const World& world, const ShotWay& way, double back);

// The player's eye point, in the player's sector.
ShotPoint player_eye_point(const GameState& game);

// The start of a monster's shot at height z above its own x and y: the way up or down there
// from a point between its sector's ceiling and floor, in the sector that holds its x and y
// (its own when none does). It meets the ceiling when z lies above it and the floor when z
// lies below it.
ShotWay monster_shot_start(GameState& game, std::size_t index, double z);

}  // namespace gw
