// Fixtures for the monster, damage and projectile tests and the battle benchmark: the SEQ
// animations monsters, effects and projectiles look up, and levels full of monsters and
// barrels. Sprite types and SEQ ids are plain numbers here; the test kit knows nothing of the
// game's tables beyond the SEQ bases it is given.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/map.h"
#include "testkit/rff_writer.h"

namespace gw::testkit {

// Ticks per frame of every fixture SEQ; each has two frames.
inline constexpr std::uint16_t FIXTURE_SEQ_TICKS = 4;

// Adds SEQ entries named `prefix` + suffix, ids base, base + 1, ... in the order given.
// Suffixes starting with "I" or "M" loop; "A1" shows its trigger flag on frame 1; the others
// play once.
void add_monster_seqs(RffBuilder& rff, std::uint32_t base, std::string_view prefix,
                      const std::vector<std::string_view>& suffixes);

// Adds one-shot SEQs (two frames, no loop) with these ids, named "FX<id>".
void add_effect_seqs(RffBuilder& rff, const std::vector<std::uint32_t>& ids);

// One sprite of a fixture level.
struct FixtureSprite {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t z = 0;
  std::int16_t type = 0;
  std::int16_t ang = 0;
  bool with_xsprite = false;
  XSprite xsprite;
};

// One square room from (0, 0) to (size, size), floor z 0, ceiling z -32768, with the sprites
// in the order given (in sector 0) and last a player start sprite (type 1) at (start_x,
// start_y).
Map open_room(std::int32_t size, std::int32_t start_x, std::int32_t start_y,
              const std::vector<FixtureSprite>& sprites);

// Two rooms side by side (0..size and size..2 size in x, 0..size in y) whose shared side is a
// solid wall: nothing passes between them. The player starts in room 0 (its start sprite
// last, as above); the sprites' sector is the room their x falls in.
Map walled_rooms(std::int32_t size, std::int32_t start_x, std::int32_t start_y,
                 const std::vector<FixtureSprite>& sprites);

// Three rooms of `size` units in a row along +x, y from 0 to `size`, joined, each floor at z 0
// and ceiling at z -32768: dry land (x 0..size), a pool (size..2 size) whose floor is the
// surface of a flooded room (an underwater room `depth` deep whose ceiling opens back onto the
// pool; it lies at the pool's place moved by POOL_UNDER_DY in y), and dry land again
// (2 size..3 size). The sprites come in the order given, each in the room its x (and, south of
// the rooms in a row, its y) falls in; then the two link markers (the pool's, then the flooded
// room's); last the player start sprite at (start_x, start_y), in its room.
inline constexpr std::int32_t POOL_UNDER_DY = 65536;
Map pool_between_rooms(std::int32_t size, std::int32_t depth, std::int32_t start_x,
                       std::int32_t start_y, const std::vector<FixtureSprite>& sprites);

// A grid of `cols` x `rows` joined rooms of `cell` units with `monsters` enemy sprites of the
// types cycled from `types` and `others` plain sprites (type 0), spread evenly; the player
// start sprite, last, stands in the middle of room 0. Deterministic.
Map battle_level(int cols, int rows, std::int32_t cell, int monsters,
                 const std::vector<std::int16_t>& types, int others);

}  // namespace gw::testkit
