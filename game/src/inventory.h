// What the player collects and carries: the pickup descriptor of every sprite type, the
// pickup step of the game tick (collecting near the player, proximity triggers), the
// inventory keys and the HUD's tile lookup. `Powerups::active` (game/records.h) is defined
// in inventory.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "game/records.h"

namespace gw {

struct GameState;

enum class PickupKind : std::uint8_t {
  Key = 0,
  Health = 1,
  Armour = 2,
  Weapon = 3,
  Ammo = 4,
  Item = 5,
  Powerup = 6,
  Other = 7,
  None = 255,  // the sprite type is not a pickup
};

// The descriptor's value: Key the key index 0..6, Health the health cap, Armour the armour
// class 0..2, Weapon the weapon row, Ammo the ammunition type; Powerup the seconds.
union PickupValue {
  std::uint64_t number;
  double seconds;
};

struct PickupInfo {
  PickupKind kind = PickupKind::None;
  std::uint8_t sub = 0;     // Item: the item 0..4; Powerup: the power-up 0..5 (field order)
  std::int32_t amount = 0;  // Health: points; Armour: the value set; Weapon, Ammo: ammunition
  PickupValue value{.number = 0};
  std::string_view message;  // the HUD message on pickup
};

// The descriptor of a sprite type; kind None for a type that is not a pickup.
PickupInfo pickup_info(std::uint16_t type);

// The sound played on a pickup, by kind.
inline constexpr std::array<std::int32_t, 8> PICKUP_SOUNDS{781, 780, 779, 777, 782, 776, 776, 776};
// The sprite type of each inventory item's pickup; the HUD asks its tile.
inline constexpr std::array<std::int16_t, ITEM_COUNT> ITEM_PICKUP_TYPES{107, 118, 121, 125, 115};

// The pickup step of the game tick, for a living player: collects the pickups near the
// player and fires proximity triggers.
void pickup_step(GameState& game);

// The inventory keys of the game tick: previous item, next item and use item, each on its
// press, then the three latches take the buttons' values.
void inventory_keys(GameState& game, const TickInput& input);

// The tile recorded for a sprite type at level start, or none.
std::optional<std::int16_t> picnum_for_type(const GameState& game, std::int16_t type);

}  // namespace gw
