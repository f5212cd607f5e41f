#include "game/inventory.h"

#include "game/game.h"

namespace gw {

PickupInfo pickup_info(std::uint16_t) {
  return {};
}

void pickup_step(GameState&) {}

void inventory_keys(GameState&, const TickInput&) {}

std::optional<std::int16_t> picnum_for_type(const GameState& game, std::int16_t type) {
  const auto it = game.pic_for_type.find(type);
  if (it == game.pic_for_type.end()) return std::nullopt;
  return it->second;
}

ActivePowerups Powerups::active() const {
  return {};
}

}  // namespace gw
