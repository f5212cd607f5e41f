#include "game/ai/monsters.h"

namespace gw {

void monster_step(GameState&, const Resources&) {}

}  // namespace gw
