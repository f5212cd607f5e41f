#include "game/play/level_start.h"

#include "game/resources.h"

namespace gw {

Result<GameState> start_level(const Resources& resources, std::string_view name,
                              std::int32_t skill) {
  (void)resources;
  (void)name;
  (void)skill;
  return GameState{};
}

Result<GameState> start_level_default_skill(const Resources& resources, std::string_view name) {
  return start_level(resources, name, DEFAULT_SKILL);
}

std::vector<std::int32_t> sectors_containing_point(const World& world, std::int32_t first,
                                                   std::int32_t end, double x, double y) {
  (void)world;
  (void)first;
  (void)end;
  (void)x;
  (void)y;
  return {};
}

}  // namespace gw
