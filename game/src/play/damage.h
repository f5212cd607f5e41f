// Damage to any sprite and explosions: monsters recoil, die and drop their items, objects
// with an extension record break (and some explode), and an explosion hurts the player and
// every target in its radius. The lists of targets an explosion and the Hex Effigy's area
// attack reach.
//
// Sprite indexes are plain indexes into the world's sprite list: damage may spawn sprites,
// which grows that list, so no routine here holds a reference into it across one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace gw {

struct GameState;
struct Resources;

// Damage to any sprite: monsters recoil or die, objects with an extension record break.
// `explosive` picks the "D2" death and is the only way to hurt an object of type 408.
void damage_sprite(GameState& game, const Resources& resources, std::size_t index,
                   std::int32_t amount, bool explosive);

// An explosion: its effect and sound, damage to the player and to every target in `radius`
// falling off with distance. Objects it destroys that explode in turn are handled here, each
// once, without recursion. `variant` 0 or 1 picks the animation and sound.
void explode(GameState& game, const Resources& resources, double x, double y, double z,
             std::int32_t sector, double radius, std::int32_t damage, std::uint8_t variant);

// Sprites in index order that are in use and are an enemy type or have an extension record,
// closer than `radius` (z distance counting 1/16), each with its distance.
std::vector<std::pair<std::size_t, double>> collect_radius_targets(const GameState& game, double x,
                                                                   double y, double z,
                                                                   double radius);
// The same into `out` (cleared first), for callers that keep a scratch list.
void collect_radius_targets(const GameState& game, double x, double y, double z, double radius,
                            std::vector<std::pair<std::size_t, double>>& out);

// A living enemy within 10000 of the shooter that sees the player.
bool is_area_target(const GameState& game, double sx, double sy, std::size_t index);
// The indexes in [first, end) that are area targets, ascending.
std::vector<std::size_t> collect_area_targets(const GameState& game, double sx, double sy,
                                              std::size_t first, std::size_t end);

}  // namespace gw
