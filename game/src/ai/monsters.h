// The monster step of the game tick: every monster advances by its AI state (dormant,
// rising, waiting and patrolling, wandering, chasing and attacking, recoiling, burning,
// dying), with its sight checks, cooldowns and named animations.
#pragma once

#include "game/game.h"
#include "game/resources.h"

namespace gw {

// One tick for every monster below the sprite count at the start of the step; sprites
// spawned during the step wait for the next tick. The per-sprite lists cover every sprite.
void monster_step(GameState& game, const Resources& resources);

}  // namespace gw
