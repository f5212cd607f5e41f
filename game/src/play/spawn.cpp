#include "game/play/spawn.h"

#include <tuple>

#include "engine/map_flags.h"
#include "game/game.h"
#include "game/types.h"

namespace gw {

namespace {

// Grows the four monster lists to at least n entries with their fresh values.
void grow_monster_lists(GameState& game, std::size_t n) {
  if (game.ai.size() < n) game.ai.resize(n, AiState::Waiting);
  if (game.attack_cd.size() < n) game.attack_cd.resize(n, 0.0);
  if (game.provoked.size() < n) game.provoked.resize(n, false);
  if (game.sees.size() < n) game.sees.resize(n, false);
}

}  // namespace

void sync_sprite_state(GameState& game) {
  grow_monster_lists(game, game.world.sprites.size());
}

std::size_t spawn_sprite(GameState& game, const Sprite& sprite) {
  const std::size_t index = game.world.insert_sprite(sprite);
  grow_monster_lists(game, game.world.sprites.size());
  game.ai[index] = AiState::Waiting;
  game.attack_cd[index] = 0.0;
  game.provoked[index] = false;
  game.sees[index] = false;
  // The previous positions are only kept while the driver runs (empty after level start
  // and loading); when kept, the new sprite starts from where it stands.
  auto& prev = game.prev_sprite_pos;
  if (!prev.empty()) {
    const auto& sprites = game.world.sprites;
    while (prev.size() < sprites.size()) {
      const Sprite& s = sprites[prev.size()];
      prev.emplace_back(s.x, s.y, s.z);
    }
    prev[index] = std::make_tuple(sprite.x, sprite.y, sprite.z);
  }
  return index;
}

void free_sprite(Sprite& sprite) {
  sprite.statnum = FREE_STATNUM;
  sprite.cstat = SpriteCstat::HIDDEN;
  sprite.extra = -1;
}

}  // namespace gw
