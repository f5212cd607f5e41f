// Turning the trigger system's effects into game changes and events.
#pragma once

#include <string_view>

namespace gw {

struct GameState;
struct Resources;

inline constexpr std::string_view SECRET_MESSAGE = "You found a secret area!";

// Takes the trigger system's effect list whole and applies each effect in order: level ends,
// messages, sector notices, switches, woken monsters, sound sprites, explosions and
// teleports. Effects pushed meanwhile stay for the next call.
void apply_effects(GameState& game, const Resources& resources);

}  // namespace gw
