// The routines that act on one monster (sight, waking, rising, stepping, wandering, falling)
// and the one-shot effect sprites that attacks create (projectiles are play/projectiles.h).
// Damage to any sprite and explosions (play/damage.h) build on these; a monster's attack
// (ai/attack.h) on both.
//
// Headings are radians; stored angles are 2048 units per turn. Distances are horizontal
// unless a routine says otherwise. Sprite indexes are plain indexes into the world's sprite
// list: a spawn may grow that list, so no routine here holds a reference into it across one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/collide.h"
#include "game/ai/dude_info.h"
#include "game/game.h"
#include "game/play/spawn.h"
#include "game/resources.h"
#include "game/types.h"

namespace gw {

// While one exists for a game state, dude_step looks for the monsters it might crowd in a
// grid over the monsters in play instead of walking every sprite; the monster step keeps one
// for its loop. Moves made by dude_step and monsters created here keep it current; anything
// that may move sprites behind its back (the trigger system) makes it rebuild before its next
// use. Results are the same with or without it.
class CrowdGrid {
 public:
  explicit CrowdGrid(GameState& game);
  ~CrowdGrid();
  CrowdGrid(const CrowdGrid&) = delete;
  CrowdGrid& operator=(const CrowdGrid&) = delete;

 private:
  CrowdData& crowd_;
};
// A sprite created during play (index i) that is a monster joins the grid.
void crowd_note_spawn(GameState& game, std::size_t i);
// The trigger system has run and may have moved sectors and their sprites at once.
void crowd_note_triggers(GameState& game);

// Whether the straight line from (x, y, z) in `sector` to (tx, ty, tz) meets no wall, floor
// or ceiling before it gets within a few units of its end; points less than one unit apart
// across the map always see each other, a start outside every sector sees nothing else. An
// opening that `gate` closes stops the line as a wall does.
bool clear_line(const World& world, double x, double y, double z, std::int32_t sector, double tx,
                double ty, double tz, PortalGate gate = {});

// A heading in radians as a sprite's angle: units of 2048 per turn, reduced into [0, 2048).
std::int16_t angle_units(double heading);

// The cylinder a monster of this row moves as: its radius, its height and the floor rise it
// steps up.
ClipShape dude_clip_shape(const DudeInfo& info);

// Whether the monster has a clear line from its eye to the player's eye.
bool dude_sees_player(const GameState& game, std::size_t index);

// A noise at the player's position: wakes the waiting, hearing monsters within `radius`
// (those beyond 0.4 x radius only when they see the player).
void wake_by_noise(GameState& game, const Resources& resources, double radius);

// Wakes an Idle or Waiting monster into Chase (or Wander when `chase` is false) with its
// "M1" animation and an alert sound variant of `alert_sound` (0: none).
void activate_dude(GameState& game, const Resources& resources, std::size_t index, bool chase,
                   std::int32_t alert_sound);

// A dormant monster gets up ("UP" animation, Rising) or goes straight to Chase.
void start_rising(GameState& game, const Resources& resources, std::size_t index);

// The radius of a monster's body as the player meets it: its row's radius, or the cylinder the
// player's moves keep out of when the monster blocks them and that is wider (its steps keep it
// that far off him). A melee monster's reach and the distance it stands at count from it.
double dude_body_radius(const Sprite& monster, const DudeInfo& info);

// One movement step of `step` map units along `heading`, with detours of +-0.7 and +-1.4
// radians; true when the monster moved.
bool dude_step(GameState& game, std::size_t index, const DudeInfo& info, double heading,
               double step);

// One tick of aimless wandering away from the player.
void dude_wander(GameState& game, std::size_t index, const DudeInfo& info);

// One tick of vertical motion: flyers keep between ceiling and floor, the rest fall.
void dude_physics(GameState& game, std::size_t index, double height, bool flies);

// Starts the monster's "R1" animation; false when its type has none.
bool play_pain_anim(GameState& game, const Resources& resources, std::size_t index);

// Starts the named animation of the sprite's type ("M1", "D2", ...); false when the type has
// no row or no animation of that name.
bool start_named_anim(GameState& game, const Resources& resources, std::size_t index,
                      std::string_view suffix);

// Queues sound `id` at (x, y, z).
void queue_sound(GameState& game, double x, double y, double z, std::int32_t id);

// Queues the positional sound base + (one draw) mod 3 at the sprite when base > 0.
void play_sound_variant(GameState& game, std::int32_t base, const Sprite& at);

// A new effect sprite that plays SEQ `seq` once and vanishes. None when `sector` is negative
// or out of range.
std::optional<std::size_t> spawn_effect(GameState& game, std::int32_t seq, double x, double y,
                                        double z, std::int32_t sector);

}  // namespace gw
