// The one way the game adds a sprite during play: the world's lists and every per-sprite list
// of the game state grow together, so no step ever indexes a list that is one short.
//
// Per-sprite lists: World.sprites, World.sprite_rt, World.base_sprite_pos (World::insert_sprite)
// and GameState.ai, attack_cd, provoked, sees and prev_sprite_pos (here).
#pragma once

#include <cstddef>

#include "engine/map.h"

namespace gw {

struct GameState;

// Grows `ai`, `attack_cd`, `provoked` and `sees` to the world's sprite count (new entries
// Waiting, 0.0, false, false); never shrinks them.
void sync_sprite_state(GameState& game);

// Inserts `sprite` into the world (first free slot, else appended) and gives the slot fresh
// per-sprite state: Waiting, no cooldown, not provoked, not seeing, and its own position as
// its previous position, so a reused slot is never drawn sliding from its former occupant.
// Returns the sprite's index.
std::size_t spawn_sprite(GameState& game, const Sprite& sprite);

// Takes a sprite out of play: its slot is free (and hidden, without an extension record) for
// the next spawn.
void free_sprite(Sprite& sprite);

}  // namespace gw
