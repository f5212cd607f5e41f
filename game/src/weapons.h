// The player's weapons: the weapon table, the ammunition maxima and the firing of one shot.
// The weapon state machine and the give, select and start-firing operations are members of
// `Arsenal` (game/records.h) and are defined in weapons.cpp.
//
// Fire modes by kind, with the meaning of the mode's fields:
//
//   kind        projectile   damage        param1              param2
//   Melee       -            per hit       reach (f64)         -
//   Hitscan     -            per pellet    pellets (u64)       spread
//   Projectile  kind         -             -                   -
//   Fan         kind         count         half-width (rad)    -
//   Thrown      -            -             fuse (s)            strength
//   Spray       -            per hit       reach (f64)         -
//   Area        -            per target    -                   -
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/collide.h"
#include "game/records.h"

namespace gw {

struct GameState;
struct Resources;

enum class FireKind : std::uint8_t {
  Melee = 0,
  Hitscan = 1,
  Projectile = 2,
  Fan = 3,
  Thrown = 4,
  Spray = 5,
  Area = 6,
};

// The mode's first parameter: a pellet count for Hitscan, a number for the other kinds.
union FireParam {
  std::uint64_t pellets;
  double value;
};

struct FireMode {
  FireKind kind = FireKind::Melee;
  std::uint8_t projectile = 0;
  std::uint32_t damage = 0;  // for Fan the number of projectiles
  FireParam param1{.value = 0.0};
  double param2 = 0.0;
  std::int32_t fire_qav = 0;
  std::int32_t ammo_per_shot = 0;
  bool auto_fire = false;  // keeps firing while the button is held
};

struct WeaponDef {
  std::string_view name;
  std::uint64_t ammo_type = 0;  // index into `Arsenal.ammo`
  FireMode primary;
  FireMode alternate;
  std::int32_t qav_raise = 0;
  std::int32_t qav_idle = 0;
  std::int32_t qav_lower = 0;
  std::int32_t has_akimbo = 0;  // bit 0: the row has an akimbo animation set
  std::int32_t qav_akimbo_raise = 0;
  std::int32_t qav_akimbo_idle = 0;
  std::int32_t qav_akimbo_fire = 0;
  std::int32_t qav_akimbo_lower = 0;
};

// Rows 1..10 are the weapons; row 0 is a nameless copy of row 1.
extern const std::array<WeaponDef, WEAPON_ROWS> WEAPON_DEFS;

inline constexpr std::array<std::int32_t, AMMO_TYPES> MAX_AMMO{0,  50,  100, 400, 200,
                                                               50, 400, 300, 100, 100};

// Weapon rows with a meaning of their own.
inline constexpr std::uint64_t HAY_HOOK_ROW = 1;
inline constexpr std::uint64_t SCATTERGUN_ROW = 3;
inline constexpr std::uint64_t HEX_EFFIGY_ROW = 10;

// The Scattergun's idle animation by loaded barrels (0, 1, 2), its reload and its primary
// fire animations with two barrels and with fewer.
inline constexpr std::array<std::int32_t, 3> SCATTERGUN_IDLE_QAVS{51, 52, 53};
inline constexpr std::int32_t SCATTERGUN_RELOAD_QAV = 57;
inline constexpr std::int32_t SCATTERGUN_FIRE2_QAV = 54;
inline constexpr std::int32_t SCATTERGUN_FIRE1_QAV = 55;
// The Hex Effigy's primary fire animations, one picked per shot.
inline constexpr std::array<std::int32_t, 4> EFFIGY_FIRE_QAVS{103, 104, 105, 106};
// The length of an animation missing from the length map, in ticks.
inline constexpr std::int32_t DEFAULT_QAV_TICKS = 30;

// One shot of the current weapon's current mode: ammunition, aim, then traces, projectiles,
// a thrown bomb or an area attack, and the noise that wakes monsters.
void fire_weapon(GameState& game, const Resources& resources);

// The sprites a shot from (sx, sy) can hit, in sprite order.
std::vector<FireTarget> collect_fire_targets(const GameState& game, double sx, double sy);
// The same into `out` (cleared first), reusing its storage.
void collect_fire_targets(const GameState& game, double sx, double sy,
                          std::vector<FireTarget>& out);

}  // namespace gw
