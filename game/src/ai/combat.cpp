#include "game/ai/combat.h"

namespace gw {

bool dude_sees_player(const GameState&, std::size_t) {
  return false;
}
void wake_by_noise(GameState&, const Resources&, double) {}
void activate_dude(GameState&, const Resources&, std::size_t, bool, std::int32_t) {}
void start_rising(GameState&, const Resources&, std::size_t) {}
bool dude_step(GameState&, std::size_t, const DudeInfo&, double, double) {
  return false;
}
void dude_wander(GameState&, std::size_t, const DudeInfo&) {}
void dude_physics(GameState&, std::size_t, double, bool) {}
void dude_attack(GameState&, const Resources&, std::size_t) {}
void damage_sprite(GameState&, const Resources&, std::size_t, std::int32_t, bool) {}
bool play_pain_anim(GameState&, const Resources&, std::size_t) {
  return false;
}
void play_sound_variant(GameState&, std::int32_t, std::array<double, 3>) {}
std::optional<std::size_t> spawn_projectile(GameState&, std::uint8_t, double, double, double,
                                            std::int32_t, double, double, std::int32_t) {
  return std::nullopt;
}
std::optional<std::size_t> spawn_effect(GameState&, std::int32_t, double, double, double,
                                        std::int32_t) {
  return std::nullopt;
}
void explode(GameState&, const Resources&, double, double, double, std::int32_t, double,
             std::int32_t, std::uint8_t) {}
std::vector<std::pair<std::size_t, double>> collect_radius_targets(const GameState&, double, double,
                                                                   double, double) {
  return {};
}
void collect_radius_targets(const GameState&, double, double, double, double,
                            std::vector<std::pair<std::size_t, double>>& out) {
  out.clear();
}
bool is_area_target(const GameState&, double, double, std::size_t) {
  return false;
}
std::vector<std::size_t> collect_area_targets(const GameState&, double, double, std::size_t,
                                              std::size_t) {
  return {};
}

}  // namespace gw
