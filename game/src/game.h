// The game state: everything the game knows about the level being played. Level start or
// a loaded save builds one; the application owns it and replaces it whole; the game tick
// changes it in place.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "engine/collide.h"
#include "engine/geom.h"
#include "game/ai/combat_scratch.h"
#include "game/anim.h"
#include "game/play/damage_scratch.h"
#include "game/records.h"
#include "game/triggers.h"
#include "game/world.h"

namespace gw {

// The random-number state every level starts with.
inline constexpr std::uint32_t RNG_START = 0x12345678;
// Seconds of breath at level start.
inline constexpr double AIR_START = 20.0;
// The most messages the message log keeps: the oldest goes when a new one comes, so a long
// level does not grow it without end.
inline constexpr std::size_t MESSAGE_LOG_LIMIT = 32;

// The defaults are the values right after level start for every field that level start
// does not set itself. The fields come in four groups:
//   saved          what a saved game holds (the saved-games code lists it field by field);
//   tick           unsaved state the tick reads and writes: the event queue, input latches;
//   interpolation  what the fixed-step driver keeps for drawing between ticks;
//   HUD            what only the HUD shows;
//   caches         rebuilt on demand or scratch storage reused from tick to tick.
// `ai`, `attack_cd`, `provoked` and `sees` hold one entry per sprite of `world` once level
// start ends; every sprite added during play goes through `spawn_sprite` (play/spawn.h),
// which grows them with the world.
struct GameState {
  // Defined in game.cpp: copying, moving and destroying a game state instantiate the
  // operations of every list it holds, which each including file would otherwise compile
  // again.
  GameState();
  GameState(const GameState&);
  GameState(GameState&&) noexcept;
  GameState& operator=(const GameState&);
  GameState& operator=(GameState&&) noexcept;
  ~GameState();

  // The monster state of sprite i; Waiting for a sprite beyond the `ai` list.
  AiState ai_of(std::size_t i) const { return i < ai.size() ? ai[i] : AiState::Waiting; }

  // --- saved ---
  Player player;
  World world;
  Triggers triggers;
  std::vector<AiState> ai;        // per sprite
  std::vector<double> attack_cd;  // per sprite: attack cooldown, seconds
  std::vector<bool> provoked;     // per sprite
  std::vector<bool> sees;         // per sprite: last line-of-sight result
  Inventory inventory;
  Arsenal arsenal;
  // Sprite type to the first tile seen for it, for sprites the game creates.
  std::unordered_map<std::int16_t, std::int16_t> pic_for_type;
  // The map's message texts, shown by trigger channel 3.
  std::unordered_map<std::uint32_t, std::string> level_messages;
  Powerups powerups;
  double air = AIR_START;  // seconds of breath left under water
  std::int32_t clock = 0;  // ticks since level start
  std::int32_t kills = 0;
  std::int32_t total_kills = 0;
  std::int32_t skill = 0;         // as passed to level start
  std::int32_t last_sector = -1;  // the player's sector at the end of the previous tick
  std::uint32_t rng = RNG_START;
  // The exact positions of projectiles in flight, one entry per projectile at most
  // (play/projectiles.h keeps them).
  std::vector<ProjectileFlight> flights;

  // --- tick (not saved) ---
  std::vector<GameEvent> events;  // drained by the application each frame
  // The buttons' values in the previous tick (0 or 1), so that each acts on its press.
  std::uint8_t held_use = 0;
  std::uint8_t held_weapon_key = 0;
  std::uint8_t held_prev_item = 0;
  std::uint8_t held_next_item = 0;
  std::uint8_t held_use_item = 0;
  std::uint8_t gib_flag = 0;  // set while damage forces the "D3" death
  std::uint8_t started = 0;   // set at the first tick with player input

  // --- interpolation (not saved) ---
  // Each sprite's x, y, z before the last tick.
  std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t>> prev_sprite_pos;
  double step_accum = 0.0;            // frame seconds not yet simulated
  std::array<double, 3> prev_view{};  // x, y, eye z before the last tick
  // Turning and looking of frames that ran no tick, handed to the next tick that runs.
  double pending_turn = 0.0;
  double pending_look = 0.0;

  // --- HUD (not saved) ---
  std::vector<std::string> message_log;  // the latest on-screen messages, oldest first
  double damage_flash = 0.0;
  double pickup_flash = 0.0;

  // --- caches (not saved) ---
  Anims anims;  // SEQ and QAV caches
  // Scratch of the tick, kept so that a steady tick allocates nothing.
  std::vector<Blocker> tick_blockers;
  std::unordered_map<std::int32_t, std::int32_t> tick_qav_durations;
  std::vector<TriggerEffect> effects_scratch;
  std::vector<Carry> carries_scratch;
  // The bodies that the trigger step's moving floors and ceilings leave room for.
  std::vector<Body> tick_bodies;
  std::vector<FireTarget> fire_targets;        // one shot's targets (`fire_weapon`)
  std::vector<FireTarget> projectile_targets;  // one projectile's targets in flight
  BlastStack blasts;                           // explosions dealing their damage
  CrowdData crowd;                             // the monster step's crowd grid
  // The working lists of the sector searches and clip-moves of the tick (engine/geom.h),
  // handed to each query the tick makes over `world`.
  GeomScratch geom_scratch;
};

}  // namespace gw
