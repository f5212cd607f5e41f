#include "game/play/tick.h"

#include "game/anim.h"
#include "game/game.h"
#include "game/resources.h"

namespace gw {

void game_tick(GameState& game, const Resources& resources, const TickInput& input) {
  (void)game;
  (void)resources;
  (void)input;
}

std::vector<Blocker> collect_blockers(std::span<const Sprite> sprites, std::span<const AiState> ai,
                                      double px, double py) {
  std::vector<Blocker> out;
  collect_blockers(sprites, ai, px, py, out);
  return out;
}

void collect_blockers(std::span<const Sprite> sprites, std::span<const AiState> ai, double px,
                      double py, std::vector<Blocker>& out) {
  (void)sprites;
  (void)ai;
  (void)px;
  (void)py;
  out.clear();
}

QavDurationMap qav_duration_map(std::span<const std::int32_t> ids, Anims& anims,
                                const RffArchive& archive) {
  (void)ids;
  (void)anims;
  (void)archive;
  return {};
}

UseResult use_action(GameState& game) {
  (void)game;
  return UseResult::Nothing;
}

}  // namespace gw
