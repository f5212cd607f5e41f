// The player's weapons: the firing of one shot and the targets it can hit.
// The weapon table is game/weapon_defs.h. The weapon state machine and the give, select and
// start-firing operations are members of `Arsenal` (game/records.h) and are defined in
// weapons.cpp.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/collide.h"
#include "game/records.h"
#include "game/weapon_defs.h"

namespace gw {

struct GameState;
struct Resources;

// The length of an animation missing from the length map, in ticks.
inline constexpr std::int32_t DEFAULT_QAV_TICKS = 30;

// The slope of the player's shot without auto-aim (z change per unit of horizontal travel),
// set by where the player looks.
double view_aim_slope(const Player& player);

// One shot of the current weapon's current mode: ammunition, aim, then traces, projectiles,
// a thrown bomb or an area attack, and the noise that wakes monsters.
void fire_weapon(GameState& game, const Resources& resources);

// The sprites a shot from (sx, sy) can hit, in sprite order.
std::vector<FireTarget> collect_fire_targets(const GameState& game, double sx, double sy);
// The same into `out` (cleared first), reusing its storage.
void collect_fire_targets(const GameState& game, double sx, double sy,
                          std::vector<FireTarget>& out);

}  // namespace gw
