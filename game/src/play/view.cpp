#include "game/play/view.h"

#include "game/game.h"
#include "game/resources.h"

namespace gw {

void run_fixed_steps(GameState&, const Resources&, const TickInput&, double) {}

Camera interpolated_view(const GameState&) {
  return {};
}

std::vector<RenderSprite> collect_render_sprites(const GameState&, const Resources&,
                                                 const Camera&) {
  return {};
}

}  // namespace gw
