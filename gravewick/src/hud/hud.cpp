#include "gravewick/hud/hud.h"

#include "engine/numeric.h"

namespace gw {

std::int32_t hud_scale(std::size_t h) {
  return std::max(1, saturate_round<std::int32_t>(static_cast<double>(h) / 200.0));
}

void draw_hud(std::span<std::uint32_t>, std::size_t, std::size_t, const Resources&, ShadeTableList,
              const GameState&, const Qav*, bool, double, std::optional<std::string_view>) {}

}  // namespace gw
