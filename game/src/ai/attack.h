// A monster's attack: melee, hitscan pellets and missiles against the player. It sits above
// the monster routines (ai/combat.h) and damage (play/damage.h), since a reflected pellet
// hurts the monster that fired it.
#pragma once

#include <cstddef>

namespace gw {

struct GameState;
struct Resources;

// The monster's attack of its row's kind against the player.
void dude_attack(GameState& game, const Resources& resources, std::size_t index);

}  // namespace gw
