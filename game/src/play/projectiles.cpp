#include "game/play/projectiles.h"

namespace gw {

void projectile_step(GameState&, const Resources&) {}

}  // namespace gw
