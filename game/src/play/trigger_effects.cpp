#include "game/play/trigger_effects.h"

#include "game/game.h"
#include "game/resources.h"

namespace gw {

void apply_effects(GameState& game, const Resources& resources) {
  (void)game;
  (void)resources;
}

}  // namespace gw
