// The weapon table: one row per weapon with its ammunition, its two fire modes and its
// first-person animations, and every other fact of the weapons derived from it: the number
// of weapons, the ammunition maxima by type, the rows the code names. A new weapon is a new
// row here (its animations are QAVs of the game's archive, named by id in the row).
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
//
// The rows are written with the writer of their kind (`melee`, `hitscan`, ...), which names
// what each parameter is.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "game/records.h"

namespace gw {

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
  // Bit 0: the row has an akimbo animation set. Such a weapon is held in both hands under
  // Twin Guns and fires twice per shot.
  std::int32_t has_akimbo = 0;
  std::int32_t qav_akimbo_raise = 0;
  std::int32_t qav_akimbo_idle = 0;
  std::int32_t qav_akimbo_fire = 0;
  std::int32_t qav_akimbo_lower = 0;
  std::int32_t max_ammo = 0;  // the most ammunition of its type the player carries
  // Where the weapon stands among those the player falls back to when out of ammunition:
  // 1 first; 0 never.
  std::uint32_t fallback_rank = 0;
};

// The writers of the fire modes, one per kind.
struct MeleeMode {
  std::uint32_t damage = 0;
  double reach = 0.0;
  std::int32_t fire_qav = 0;
};
constexpr FireMode melee(const MeleeMode& m) {
  return {.kind = FireKind::Melee,
          .damage = m.damage,
          .param1 = {.value = m.reach},
          .fire_qav = m.fire_qav,
          .ammo_per_shot = 0,
          .auto_fire = true};
}

struct HitscanMode {
  std::uint32_t damage = 0;  // per pellet
  std::uint64_t pellets = 1;
  double spread = 0.0;
  std::int32_t fire_qav = 0;
  std::int32_t ammo_per_shot = 1;
  bool auto_fire = false;
};
constexpr FireMode hitscan(const HitscanMode& m) {
  return {.kind = FireKind::Hitscan,
          .damage = m.damage,
          .param1 = {.pellets = m.pellets},
          .param2 = m.spread,
          .fire_qav = m.fire_qav,
          .ammo_per_shot = m.ammo_per_shot,
          .auto_fire = m.auto_fire};
}

struct ProjectileMode {
  std::uint8_t projectile = 0;  // the projectile kind
  std::int32_t fire_qav = 0;
  bool auto_fire = false;
};
constexpr FireMode projectile(const ProjectileMode& m) {
  return {.kind = FireKind::Projectile,
          .projectile = m.projectile,
          .fire_qav = m.fire_qav,
          .ammo_per_shot = 1,
          .auto_fire = m.auto_fire};
}

struct FanMode {
  std::uint8_t projectile = 0;  // the projectile kind
  std::uint32_t count = 0;      // projectiles per shot
  double half_width = 0.0;      // radians
  std::int32_t fire_qav = 0;
  std::int32_t ammo_per_shot = 1;
};
constexpr FireMode fan(const FanMode& m) {
  return {.kind = FireKind::Fan,
          .projectile = m.projectile,
          .damage = m.count,
          .param1 = {.value = m.half_width},
          .fire_qav = m.fire_qav,
          .ammo_per_shot = m.ammo_per_shot};
}

struct ThrownMode {
  double fuse = 0.0;  // seconds
  double strength = 0.0;
  std::int32_t fire_qav = 0;
  std::int32_t ammo_per_shot = 1;
};
constexpr FireMode thrown(const ThrownMode& m) {
  return {.kind = FireKind::Thrown,
          .param1 = {.value = m.fuse},
          .param2 = m.strength,
          .fire_qav = m.fire_qav,
          .ammo_per_shot = m.ammo_per_shot};
}

struct SprayMode {
  std::uint32_t damage = 0;
  double reach = 0.0;
  std::int32_t fire_qav = 0;
};
constexpr FireMode spray(const SprayMode& m) {
  return {.kind = FireKind::Spray,
          .damage = m.damage,
          .param1 = {.value = m.reach},
          .fire_qav = m.fire_qav,
          .ammo_per_shot = 1,
          .auto_fire = true};
}

struct AreaMode {
  std::uint32_t damage = 0;  // per target
  std::int32_t fire_qav = 0;
};
constexpr FireMode area(const AreaMode& m) {
  return {.kind = FireKind::Area, .damage = m.damage, .fire_qav = m.fire_qav, .ammo_per_shot = 0};
}

// The table with row 0 in front: a nameless copy of the first weapon, the Hay Hook.
template <std::size_t N>
constexpr std::array<WeaponDef, N + 1> with_row_zero(const std::array<WeaponDef, N>& weapons) {
  std::array<WeaponDef, N + 1> rows{};
  rows[0] = weapons[0];
  rows[0].name = "";
  for (std::size_t i = 0; i < N; ++i) rows[i + 1] = weapons[i];
  return rows;
}

// Rows 1 and up are the weapons, in the order of their keys (Digit1 for row 1).
inline constexpr auto WEAPON_DEFS = with_row_zero(std::to_array<WeaponDef>({
    {.name = "Hay Hook",
     .ammo_type = 0,
     .primary = melee({.damage = 12, .reach = 160, .fire_qav = 2}),
     .alternate = melee({.damage = 12, .reach = 160, .fire_qav = 2}),
     .qav_raise = 0,
     .qav_idle = 1,
     .qav_lower = 3,
     .max_ammo = 0},
    {.name = "Signal Pistol",
     .ammo_type = 1,
     .primary = projectile({.projectile = 0, .fire_qav = 43}),
     .alternate =
         fan({.projectile = 0, .count = 8, .half_width = 0.35, .fire_qav = 43, .ammo_per_shot = 8}),
     .qav_raise = 41,
     .qav_idle = 42,
     .qav_lower = 44,
     .has_akimbo = 1,
     .qav_akimbo_raise = 45,
     .qav_akimbo_idle = 46,
     .qav_akimbo_fire = 47,
     .qav_akimbo_lower = 49,
     .max_ammo = 50,
     .fallback_rank = 5},
    {.name = "Scattergun",
     .ammo_type = 2,
     .primary = hitscan({.damage = 5, .pellets = 12, .spread = 0.07, .fire_qav = 54}),
     .alternate =
         hitscan({.damage = 5, .pellets = 24, .spread = 0.1, .fire_qav = 56, .ammo_per_shot = 2}),
     .qav_raise = 50,
     .qav_idle = 53,
     .qav_lower = 58,
     .has_akimbo = 1,
     .qav_akimbo_raise = 59,
     .qav_akimbo_idle = 60,
     .qav_akimbo_fire = 62,
     .qav_akimbo_lower = 63,
     .max_ammo = 100,
     .fallback_rank = 2},
    {.name = "Drum Rifle",
     .ammo_type = 3,
     .primary =
         hitscan({.damage = 6, .pellets = 1, .spread = 0.025, .fire_qav = 66, .auto_fire = true}),
     .alternate = hitscan({.damage = 6,
                           .pellets = 6,
                           .spread = 0.12,
                           .fire_qav = 67,
                           .ammo_per_shot = 6,
                           .auto_fire = true}),
     .qav_raise = 64,
     .qav_idle = 65,
     .qav_lower = 68,
     .has_akimbo = 1,
     .qav_akimbo_raise = 69,
     .qav_akimbo_idle = 70,
     .qav_akimbo_fire = 71,
     .qav_akimbo_lower = 72,
     .max_ammo = 400,
     .fallback_rank = 1},
    {.name = "Fire Lobber",
     .ammo_type = 4,
     .primary = projectile({.projectile = 2, .fire_qav = 91}),
     .alternate =
         fan({.projectile = 2, .count = 3, .half_width = 0.15, .fire_qav = 91, .ammo_per_shot = 5}),
     .qav_raise = 89,
     .qav_idle = 90,
     .qav_lower = 92,
     .has_akimbo = 1,
     .qav_akimbo_raise = 120,
     .qav_akimbo_idle = 121,
     .qav_akimbo_fire = 122,
     .qav_akimbo_lower = 124,
     .max_ammo = 200,
     .fallback_rank = 4},
    {.name = "Blasting Sticks",
     .ammo_type = 5,
     .primary = thrown({.fuse = 2.5, .strength = 1, .fire_qav = 23}),
     .alternate = thrown({.fuse = 4, .strength = 0.15, .fire_qav = 22}),
     .qav_raise = 16,
     .qav_idle = 20,
     .qav_lower = 17,
     .max_ammo = 50,
     .fallback_rank = 8},
    {.name = "Torch Can",
     .ammo_type = 6,
     .primary = spray({.damage = 3, .reach = 900, .fire_qav = 10}),
     .alternate = thrown({.fuse = 1.5, .strength = 0.8, .fire_qav = 14, .ammo_per_shot = 50}),
     .qav_raise = 8,
     .qav_idle = 9,
     .qav_lower = 11,
     .max_ammo = 400,
     .fallback_rank = 6},
    {.name = "Arc Cannon",
     .ammo_type = 7,
     .primary = projectile({.projectile = 3, .fire_qav = 77, .auto_fire = true}),
     .alternate = fan(
         {.projectile = 3, .count = 7, .half_width = 0.06, .fire_qav = 78, .ammo_per_shot = 35}),
     .qav_raise = 74,
     .qav_idle = 75,
     .qav_lower = 81,
     .has_akimbo = 1,
     .qav_akimbo_raise = 82,
     .qav_akimbo_idle = 83,
     .qav_akimbo_fire = 84,
     .qav_akimbo_lower = 88,
     .max_ammo = 300,
     .fallback_rank = 3},
    {.name = "Soul Siphon",
     .ammo_type = 8,
     .primary = projectile({.projectile = 7, .fire_qav = 114, .auto_fire = true}),
     .alternate =
         fan({.projectile = 7, .count = 5, .half_width = 0.2, .fire_qav = 115, .ammo_per_shot = 5}),
     .qav_raise = 111,
     .qav_idle = 112,
     .qav_lower = 119,
     .max_ammo = 100,
     .fallback_rank = 7},
    {.name = "Hex Effigy",
     .ammo_type = 9,
     .primary = hitscan({.damage = 20, .pellets = 1, .spread = 0, .fire_qav = 103}),
     .alternate = area({.damage = 60, .fire_qav = 107}),
     .qav_raise = 100,
     .qav_idle = 101,
     .qav_lower = 109,
     .max_ammo = 100},
}));

// The saved arsenal keeps one `owned` flag per row: a row more or less is a new saved form.
static_assert(WEAPON_DEFS.size() == WEAPON_ROWS, "the saved arsenal has one flag per row");

// The weapons are rows 1..WEAPON_COUNT.
inline constexpr std::size_t WEAPON_COUNT = WEAPON_DEFS.size() - 1;

// Never defined: a call stops the compiler where a table names a weapon it does not have.
std::uint64_t no_weapon_of_that_name();

// The row of the weapon with the given name.
consteval std::uint64_t weapon_row(std::string_view name) {
  for (std::uint64_t row = 1; row < WEAPON_DEFS.size(); ++row) {
    if (WEAPON_DEFS[row].name == name) return row;
  }
  return no_weapon_of_that_name();
}

// Weapon rows with a meaning of their own.
inline constexpr std::uint64_t HAY_HOOK_ROW = weapon_row("Hay Hook");
inline constexpr std::uint64_t SCATTERGUN_ROW = weapon_row("Scattergun");
inline constexpr std::uint64_t HEX_EFFIGY_ROW = weapon_row("Hex Effigy");

// The Scattergun's idle animation by loaded barrels (0, 1, 2), its reload and its primary
// fire animations with two barrels and with fewer.
inline constexpr std::array<std::int32_t, 3> SCATTERGUN_IDLE_QAVS{51, 52, 53};
inline constexpr std::int32_t SCATTERGUN_RELOAD_QAV = 57;
inline constexpr std::int32_t SCATTERGUN_FIRE2_QAV = 54;
inline constexpr std::int32_t SCATTERGUN_FIRE1_QAV = 55;
// The Hex Effigy's primary fire animations, one picked per shot.
inline constexpr std::array<std::int32_t, 4> EFFIGY_FIRE_QAVS{103, 104, 105, 106};

// The rows without ammunition (the Hay Hook and row 0) are the rows up to the Hay Hook.
static_assert(HAY_HOOK_ROW == 1 && WEAPON_DEFS[HAY_HOOK_ROW].ammo_type == 0);
// A new level's arsenal holds the Hay Hook and raises it.
static_assert(Arsenal{}.owned[HAY_HOOK_ROW] && Arsenal{}.current == HAY_HOOK_ROW &&
              Arsenal{}.anim == WEAPON_DEFS[HAY_HOOK_ROW].qav_raise);

// Every ammunition type of the saved arsenal belongs to at least one row, and the rows that
// share a type agree on its maximum.
static_assert(
    [] {
      for (const WeaponDef& a : WEAPON_DEFS) {
        if (a.ammo_type >= AMMO_TYPES) return false;
        for (const WeaponDef& b : WEAPON_DEFS) {
          if (a.ammo_type == b.ammo_type && a.max_ammo != b.max_ammo) return false;
        }
      }
      for (std::uint64_t type = 0; type < AMMO_TYPES; ++type) {
        bool used = false;
        for (const WeaponDef& def : WEAPON_DEFS) used = used || def.ammo_type == type;
        if (!used) return false;
      }
      return true;
    }(),
    "each ammunition type has one maximum, from the rows that use it");

// The most ammunition of each type the player carries.
inline constexpr std::array<std::int32_t, AMMO_TYPES> MAX_AMMO = [] {
  std::array<std::int32_t, AMMO_TYPES> most{};
  for (const WeaponDef& def : WEAPON_DEFS) most[def.ammo_type] = def.max_ammo;
  return most;
}();

}  // namespace gw
