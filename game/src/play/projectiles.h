// A projectile's life: its creation (`spawn_projectile`, for the weapons and the monsters'
// attacks) and the effect and projectile step of the game tick: effect sprites start their
// animation and vanish when it ends; projectiles age, fly, hit walls, planes, monsters and the
// player, and explode or leave an impact effect; the thrown bomb falls, bounces and explodes
// at its fuse.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "game/game.h"
#include "game/resources.h"

namespace gw {

// Projectile kinds 0..7; kind 6 is the thrown bomb. Weapons fire kinds 0, 2, 3, 6 and 7,
// monsters kinds 1, 3, 5 and 6.
inline constexpr std::size_t PROJECTILE_KINDS = 8;
inline constexpr std::array<double, PROJECTILE_KINDS> PROJECTILE_SPEEDS{7000, 4500, 4500, 11250,
                                                                        3750, 3250, 2600, 7500};
inline constexpr std::array<std::int32_t, PROJECTILE_KINDS> PROJECTILE_SEQS{41, 22, 22, 23,
                                                                            24, 68, 0,  23};
inline constexpr std::uint8_t BOMB_KIND = 6;
// The owner of the player's projectiles.
inline constexpr std::int32_t PLAYER_OWNER = -2;

// What a projectile of each kind does on impact: damage to what it hits, the radius of its
// explosion (0: none) and the effect SEQ it leaves when it does not explode.
struct ProjectileImpact {
  std::int32_t damage = 0;
  double radius = 0.0;
  std::int32_t effect_seq = 0;
};
inline constexpr std::array<ProjectileImpact, PROJECTILE_KINDS> PROJECTILE_IMPACTS{{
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

// A new projectile of `kind` (0..7) flying along `heading` with `slope` (z change per unit of
// horizontal travel); `owner` is the shooter's sprite index or PLAYER_OWNER. None when
// `sector` is negative or out of range, or the kind is unknown.
std::optional<std::size_t> spawn_projectile(GameState& game, std::uint8_t kind, double x, double y,
                                            double z, std::int32_t sector, double heading,
                                            double slope, std::int32_t owner);

// One tick for every effect and projectile sprite below the sprite count at the start of the
// step; sprites spawned during the step wait for the next tick.
void projectile_step(GameState& game, const Resources& resources);

}  // namespace gw
