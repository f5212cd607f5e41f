// A projectile's whole life: its launch from the shooter (the weapons and the monsters' attacks
// both fire through `launch_projectile`), its flight in the effect and projectile step of the
// game tick, and its impact: it damages what it hits and explodes or leaves an impact effect;
// the thrown bomb falls, bounces and explodes at its fuse. The same step runs the effect
// sprites: they start their animation and vanish when it ends.
//
// A projectile never passes a wall. The way from the shooter to the launch point is traced,
// and where it meets a wall, a plane or a target the projectile bursts there at once. In
// flight it keeps its exact position (`GameState.flights`; the sprite record holds the whole
// units, for drawing) and is traced from the sector that holds it; a wall, plane or target
// within a unit beyond the tick's move counts as met. A projectile that finds itself above its
// sector's ceiling or below its floor (a plane that moved onto it) meets that plane.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "game/game.h"
#include "game/play/shot_start.h"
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

// A new projectile of `kind` (0..7) at (x, y, z), which `sector` holds, flying along `heading`
// (radians) with `slope` (z change per unit of horizontal travel); `owner` is the shooter's
// sprite index or PLAYER_OWNER. Nothing is traced: `launch_projectile` finds the point. None
// when `sector` is negative or out of range, or the kind is unknown.
std::optional<std::size_t> spawn_projectile(GameState& game, std::uint8_t kind, double x, double y,
                                            double z, std::int32_t sector, double heading,
                                            double slope, std::int32_t owner);

// Fires a projectile of `kind` whose shot starts as `start` says (`start.end` when clear) and
// which sets out from the launch point (lx, ly, lz): the way from the start to the launch point
// is traced over walls, planes and the projectile's targets. A shot whose start or way meets
// something bursts there at once, as it would in flight; a bomb is put down a unit short of it
// instead and flies on from there. The sprite's index when one flies; none when it burst or
// could not be placed.
std::optional<std::size_t> launch_projectile(GameState& game, const Resources& resources,
                                             std::uint8_t kind, const ShotWay& start, double lx,
                                             double ly, double lz, double heading, double slope,
                                             std::int32_t owner);

// The exact position of sprite i as its flight has it: its `GameState.flights` entry while
// that counts (the sprite is a projectile whose record holds the entry's whole units), else
// its record's own position.
std::array<double, 3> projectile_position(const GameState& game, std::size_t i);

// Drops the `GameState.flights` entries that no longer count.
void drop_stale_flights(GameState& game);

// Room for this many projectiles in flight at once is kept from the start of a level, so that
// the tick does not allocate when more fly than ever before.
inline constexpr std::size_t FLIGHTS_RESERVED = 256;
void reserve_flights(GameState& game);

// One tick for every effect and projectile sprite below the sprite count at the start of the
// step; sprites spawned during the step wait for the next tick.
void projectile_step(GameState& game, const Resources& resources);

}  // namespace gw
