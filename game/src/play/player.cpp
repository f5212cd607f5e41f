#include "game/play/player.h"

#include "game/game.h"
#include "game/world.h"

namespace gw {

std::uint32_t random_draw(std::uint32_t& state) {
  state = state * 1103515245u + 12345u;
  return (state >> 8) & 0xFFFFu;
}

std::uint32_t random_draw(GameState& game) {
  return random_draw(game.rng);
}

double player_eye_z(const Player& player) {
  return player.z - player.eye_height;
}

void move_player(Player&, const World&, const TickInput&, std::span<const Blocker>, double) {}

void player_vertical(Player&, const World&, double) {}

void damage_player(GameState&, std::int32_t) {}

void push_message(GameState&, std::string_view) {}

bool check_key(GameState&, std::uint8_t) {
  return true;
}

std::optional<UseRayHit> use_ray(const GameState&, double, double, double, std::int32_t, double,
                                 double) {
  return std::nullopt;
}

}  // namespace gw
