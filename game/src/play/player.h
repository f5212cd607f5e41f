// The player in the tick: movement (turning, looking, crouching, walking, running, jumping,
// swimming, falling, climbing steps and sliding along walls and blockers), damage taken, HUD
// messages, key checks, the Use ray and the game's random generator.
//
// z grows downward: the feet are at `Player.z` and the eye lies `eye_height` above them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "engine/collide.h"
#include "engine/geom.h"
#include "game/records.h"

namespace gw {

struct GameState;
struct World;

// Damage factor by skill 0..4 (a skill outside clamps to the nearest end).
inline constexpr double SKILL_DAMAGE_SCALE[5] = {0.5625, 0.8125, 1.0, 1.1875, 1.4375};

// Key names by key number 1..7; entry 0 is unused.
inline constexpr std::string_view KEY_NAMES[8] = {"",      "Ivory",  "Jade", "Ember",
                                                  "Frost", "Violet", "Sun",  "seventh"};

// Advances the generator state once and returns the draw, 0..0xFFFF.
std::uint32_t random_draw(std::uint32_t& state);
// One draw from the game state's generator.
std::uint32_t random_draw(GameState& game);

// The player's eye z: feet - eye height + head bob, kept at least 1024 below the last
// ceiling and then at least 1024 above the feet (the feet bound wins in a low space). The
// view, the Use ray and the render camera all take it from here.
double player_eye_z(const Player& player);

// One tick of player movement with the tick's input; `blockers` are the sprite cylinders
// collected for this tick; `dt` is the tick length in seconds. The clip-move and the plane
// search keep their working lists in `scratch`.
void move_player(Player& player, const World& world, const TickInput& input,
                 std::span<const Blocker> blockers, double dt, GeomScratch& scratch);

// Where the player stood when the tick's movement began: the floor and ceiling the body met
// there (a linked plane counts as none), and whether he was treading water at a surface.
struct Footing {
  double floor_z = 0.0;
  std::int32_t floor_sector = -1;
  double ceiling_z = 0.0;
  bool treading = false;
};

// The vertical step: gravity, floor and ceiling, landing, head room. Called by move_player
// with the footing it found before moving.
void player_vertical(Player& player, const World& world, const Footing& footing, double dt,
                     GeomScratch& scratch);

// Hurts the player by `amount` raw damage (scaled by skill, partly taken by armour).
void damage_player(GameState& game, std::int32_t amount);

// Appends `text` to the message log and queues it as a message event.
void push_message(GameState& game, std::string_view text);

// True when an action that needs `key` may go on; keys outside 1..7 always pass. A missing
// key posts the key message and the key-missing sound.
bool check_key(GameState& game, std::uint8_t key);

// The first wall that stops a horizontal ray from (x, y) at height z in `sector` along
// `angle` (2048 units per turn), with its distance, when it lies within `range`. With the
// body of the player who uses (his feet and top), a portal into a sector used through its
// walls (a lift, a door) also stops the ray when the opening there would not let that body
// through: its floor stands above the feet or its ceiling hangs below the top, so that the
// lift or door stands in front of him whatever the eye's height.
struct UseRayHit {
  std::uint64_t wall = 0;
  double distance = 0.0;
  bool operator==(const UseRayHit&) const = default;
};
struct UseBody {
  double feet = 0.0;
  double top = 0.0;
};
std::optional<UseRayHit> use_ray(const GameState& game, double x, double y, double z,
                                 std::int32_t sector, double angle, double range,
                                 std::optional<UseBody> body = std::nullopt);

// The player's body as walls and moving sectors meet it: a cylinder of this radius.
inline constexpr double PLAYER_CLIP_RADIUS = 64.0;
// The player's height standing and crouching, from the feet up.
inline constexpr double PLAYER_HEIGHT_STANDING = 13312.0;
inline constexpr double PLAYER_HEIGHT_CROUCHING = 7168.0;
// The player as a target of shots and missiles: a cylinder of this radius from the feet up to
// the player's height, named by this id in target lists.
inline constexpr double PLAYER_TARGET_RADIUS = 80.0;
inline constexpr std::uint64_t PLAYER_TARGET_ID = ~std::uint64_t{0};

// The player's height now, crouching or standing.
inline double player_height(const Player& player) {
  return player.crouching ? PLAYER_HEIGHT_CROUCHING : PLAYER_HEIGHT_STANDING;
}

}  // namespace gw
