// The game tick: one 1/120 s step of the whole game, and the small operations it is built on.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/collide.h"
#include "game/records.h"

namespace gw {

struct Anims;
struct GameState;
struct Resources;
struct RffArchive;

// Advances the game by one tick: the player, the Use action, weapons, inventory and timers,
// air, sector enter and exit, SEQ playback, monsters, effects and projectiles, pickups,
// damaging sectors, lighting, the trigger system, the carried player and last the trigger
// effects.
void game_tick(GameState& game, const Resources& resources, const TickInput& input);

// The sprites that stop the player's horizontal moves: in use, `cstat` & 0x8031 == 1, `ai`
// state Pain or lower (or no `ai` entry), and within 2048 of (px, py) on both axes; in sprite
// order. The second form fills `out` (cleared first) so that the tick reuses its storage.
std::vector<Blocker> collect_blockers(std::span<const Sprite> sprites, std::span<const AiState> ai,
                                      double px, double py);
void collect_blockers(std::span<const Sprite> sprites, std::span<const AiState> ai, double px,
                      double py, std::vector<Blocker>& out);

// Whether a sprite's flags make it one of those blockers (`cstat` & 0x8031 == 1), and the radius
// of the cylinder it then is to the player's moves: max(4 x `clipdist`, 16).
bool blocks_player_moves(const Sprite& s);
double blocker_radius(const Sprite& s);

// For each id whose QAV loads, id -> its length in ticks; ids that do not load get no entry.
// The second form fills `out` (cleared first) so that the tick reuses its storage.
QavDurationMap qav_duration_map(std::span<const std::int32_t> ids, Anims& anims,
                                const RffArchive& archive);
void qav_duration_map(std::span<const std::int32_t> ids, Anims& anims, const RffArchive& archive,
                      QavDurationMap& out);

// What the Use action ended with.
enum class UseResult : std::uint8_t {
  Used,        // something answered
  Nothing,     // nothing answered; a use-found-nothing event was queued
  KeyRefused,  // a key check failed; the action stopped there
};

// The Use action of a living player (step 8 of the tick, without its latch).
UseResult use_action(GameState& game);

}  // namespace gw
