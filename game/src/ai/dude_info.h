// The monster table: which sprite types are enemies, the per-type monster data and the AI
// state a monster starts a level in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/map.h"
#include "game/records.h"
#include "game/types.h"

namespace gw {

enum class AttackKind : std::uint8_t { None, Melee, Hitscan, Missile };

// One monster type's data. Fields an attack kind does not use are 0.
struct DudeInfo {
  AttackKind attack = AttackKind::None;
  std::uint8_t missile_kind = 0;  // projectile kind for Missile
  std::int32_t damage = 0;        // per melee hit or per hitscan pellet
  double range = 0.0;             // Melee: reach beyond the two bodies; Missile: attack distance
  std::uint32_t pellets = 0;      // Hitscan: traces per attack
  double spread = 0.0;            // Hitscan: direction jitter
  double hitscan_range = 0.0;     // Hitscan: trace length, also the attack distance
  double speed = 0.0;             // map units per second
  double radius = 0.0;
  double height = 0.0;             // feet to top
  double cooldown = 0.0;           // seconds between attacks
  double pain_chance = 0.0;        // chance of a pain reaction to a hit that does not kill
  std::uint16_t seq_base = 0;      // first SEQ id of the type's animations
  std::uint16_t health = 0;        // start health when the sprite has none; the "D2" death damage
  std::uint16_t alert_sound = 0;   // base id, 0 none
  std::uint16_t pain_sound = 0;    // base id, 0 none
  std::uint16_t death_sound = 0;   // base id, 0 none
  std::uint16_t attack_sound = 0;  // 0 none
  bool flies = false;

  bool operator==(const DudeInfo&) const = default;
};

struct DudeRow {
  std::int16_t type = 0;
  DudeInfo info;
};

// The rows of the monster table in type order: 201..230 and 244..251.
extern const std::array<DudeRow, 38> DUDE_INFO;

// A sprite type (lotag) is an enemy type when it lies in 200..254 outside 231..238. Only
// types with a table row act as monsters.
constexpr bool is_enemy_type(std::int32_t type) {
  return type >= 200 && type <= 254 && !(type >= 231 && type <= 238);
}

// The table row of a type; none for a type without one.
std::optional<DudeInfo> dude_info(std::int32_t type);
// Type FIRST_DUDE_TYPE + k -> its row's position in DUDE_INFO, or -1: the table is read every
// tick for every monster, so the lookup is one index.
inline constexpr std::int32_t FIRST_DUDE_TYPE = 200;
inline constexpr std::size_t DUDE_TYPE_SPAN = 56;
extern const std::array<std::int8_t, DUDE_TYPE_SPAN> DUDE_ROW_OF_TYPE;

// The same row in the table itself, null for a type without one: for the loops that look up
// many sprites every tick.
inline const DudeInfo* find_dude_info(std::int32_t type) {
  if (type < FIRST_DUDE_TYPE || type >= FIRST_DUDE_TYPE + static_cast<std::int32_t>(DUDE_TYPE_SPAN))
    return nullptr;
  const std::int8_t row = DUDE_ROW_OF_TYPE[static_cast<std::size_t>(type - FIRST_DUDE_TYPE)];
  if (row < 0) return nullptr;
  return &DUDE_INFO[static_cast<std::size_t>(row)].info;
}

// A sprite as a target of shots and blasts: the radius and height of its monster row, else a
// cylinder as wide as its clip distance (at least 32) and 8192 tall.
struct TargetCylinder {
  double radius = 0.0;
  double height = 0.0;
};
TargetCylinder target_cylinder(const Sprite& sprite);

// The AI state a sprite of that type starts a level in: Idle for 205, 208, 209 and 244,
// Waiting for every other type.
constexpr AiState initial_ai_state(std::int32_t type) {
  return type_listed(type, RISING_TYPES) || type_listed(type, WAITS_WHEN_HURT_TYPES)
             ? AiState::Idle
             : AiState::Waiting;
}

}  // namespace gw
