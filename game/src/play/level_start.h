// Level start: a new game state for a level, from the resource set, a map name and a skill.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/error.h"
#include "game/game.h"

namespace gw {

struct Resources;

// The skill the first level and the developer tools play at.
inline constexpr std::int32_t DEFAULT_SKILL = 2;

// Reads "{NAME}.MAP" from GLOAM.RFF (the name upper-cased), builds the world, filters its
// sprites by skill and mode, places the player at the player start, puts every moving sector
// at its start position and sets up the monsters. Fails with not found "map {} not found"
// (the name as passed) or with the map reader's error.
Result<GameState> start_level(const Resources& resources, std::string_view name,
                              std::int32_t skill);

// `start_level` at DEFAULT_SKILL.
Result<GameState> start_level_default_skill(const Resources& resources, std::string_view name);

// The sectors s with first <= s < end, ascending, that contain (x, y).
std::vector<std::int32_t> sectors_containing_point(const World& world, std::int32_t first,
                                                   std::int32_t end, double x, double y);

}  // namespace gw
