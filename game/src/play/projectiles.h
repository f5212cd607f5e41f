// The effect and projectile step of the game tick: effect sprites start their animation and
// vanish when it ends; projectiles age, fly, hit walls, planes, monsters and the player, and
// explode or leave an impact effect; the thrown bomb falls, bounces and explodes at its fuse.
#pragma once

#include <array>
#include <cstdint>

#include "game/game.h"
#include "game/resources.h"

namespace gw {

// What a projectile of each kind does on impact: damage to what it hits, the radius of its
// explosion (0: none) and the effect SEQ it leaves when it does not explode.
struct ProjectileImpact {
  std::int32_t damage = 0;
  double radius = 0.0;
  std::int32_t effect_seq = 0;
};
inline constexpr std::array<ProjectileImpact, 8> PROJECTILE_IMPACTS{{
    {20, 0.0, 54},
    {25, 600.0, 0},
    {45, 900.0, 0},
    {18, 0.0, 44},
    {15, 0.0, 44},
    {10, 0.0, 44},
    {0, 0.0, 0},  // the bomb bounces; its fuse explosion is BOMB_FUSE_*
    {16, 0.0, 44},
}};
inline constexpr double BOMB_GRAVITY = 200000.0 / 120.0;  // added to vz each tick
inline constexpr double BOMB_FUSE_RADIUS = 1500.0;
inline constexpr std::int32_t BOMB_FUSE_DAMAGE = 120;

// One tick for every effect and projectile sprite below the sprite count at the start of the
// step; sprites spawned during the step wait for the next tick.
void projectile_step(GameState& game, const Resources& resources);

}  // namespace gw
