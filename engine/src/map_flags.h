// Flag bits of the map records: wall and sprite `cstat`, ceiling and floor `stat`. Logic tests
// these names, never the raw numbers. Each group is a scope of its own, so the names read as
// `WallCstat::MASKED` or `PlaneStat::PARALLAX` at the point of use.
#pragma once

#include <cstdint>

namespace gw {

// Wall `cstat` bits.
struct WallCstat {
  static constexpr std::uint16_t BLOCKING = 0x0001;             // stops movers, even as a portal
  static constexpr std::uint16_t BOTTOM_SWAP = 0x0002;          // lower part drawn from `nextwall`
  static constexpr std::uint16_t ALIGN_BOTTOM = 0x0004;         // texture anchored at the floor
  static constexpr std::uint16_t FLIP_X = 0x0008;               // texture mirrored horizontally
  static constexpr std::uint16_t MASKED = 0x0010;               // portal with a masked picture
  static constexpr std::uint16_t HITSCAN = 0x0040;              // with BLOCKING, stops shots too
  static constexpr std::uint16_t TRANSLUCENT = 0x0080;          // masked picture drawn translucent
  static constexpr std::uint16_t FLIP_Y = 0x0100;               // texture mirrored vertically
  static constexpr std::uint16_t TRANSLUCENT_REVERSE = 0x0200;  // two thirds new, not one
  static constexpr std::uint16_t MOVES_FORWARD = 0x4000;        // moves with its sector's motion
  static constexpr std::uint16_t MOVES_BACKWARD = 0x8000;       // moves against it

  // Both bits: a portal wall that stops a hitscan ray.
  static constexpr std::uint16_t BLOCKS_HITSCAN = BLOCKING | HITSCAN;
};

// Sprite `cstat` bits.
struct SpriteCstat {
  static constexpr std::uint16_t BLOCKING = 0x0001;
  static constexpr std::uint16_t TRANSLUCENT = 0x0002;
  static constexpr std::uint16_t FLIP_X = 0x0004;
  static constexpr std::uint16_t FLIP_Y = 0x0008;
  static constexpr std::uint16_t KIND_MASK = 0x0030;   // how the sprite is drawn:
  static constexpr std::uint16_t KIND_FACE = 0x0000;   //   facing the viewer (0x30 as well)
  static constexpr std::uint16_t KIND_WALL = 0x0010;   //   upright along its angle
  static constexpr std::uint16_t KIND_FLOOR = 0x0020;  //   flat
  static constexpr std::uint16_t ONE_SIDED = 0x0040;   // wall sprites: not seen from behind
  static constexpr std::uint16_t CENTRED = 0x0080;     // centred vertically on `z`
  static constexpr std::uint16_t HITSCAN = 0x0100;     // can be shot and damaged
  static constexpr std::uint16_t TRANSLUCENT_REVERSE = 0x0200;  // two thirds new, not one
  static constexpr std::uint16_t HIDDEN = 0x8000;               // never drawn, never taken

  // Bits kept by a SEQ frame when it rebuilds the `cstat`: 0 and 4 to 14.
  static constexpr std::uint16_t SEQ_KEPT_BITS = 0x7FF1;
  // Bits that make a blocker when exactly BLOCKING of them is set: blocking, face kind, shown.
  static constexpr std::uint16_t BLOCKER_TEST = BLOCKING | KIND_MASK | HIDDEN;
};

// Ceiling and floor `stat` bits.
struct PlaneStat {
  static constexpr std::uint16_t PARALLAX = 0x0001;          // the parallax sky
  static constexpr std::uint16_t SLOPED = 0x0002;            // sloped by `heinum`
  static constexpr std::uint16_t SWAP_AXES = 0x0004;         // texture axes exchanged
  static constexpr std::uint16_t DOUBLE_SCALE = 0x0008;      // divisor 8 instead of 16
  static constexpr std::uint16_t FLIP_U = 0x0010;            // first texture axis negated
  static constexpr std::uint16_t FLIP_V = 0x0020;            // second texture axis negated
  static constexpr std::uint16_t ALIGN_FIRST_WALL = 0x0040;  // axes follow the first wall
};

// A tile's view kind (bits 28-30 of its animation word): how a sprite with that tile is drawn.
struct TileView {
  static constexpr std::uint8_t FIVE_VIEWS = 1;   // views 0-4 drawn, 5-7 mirrored from 3-1
  static constexpr std::uint8_t EIGHT_VIEWS = 2;  // one tile per eighth of a turn
  static constexpr std::uint8_t VOXEL = 6;        // a voxel model at the sprite's angle
  static constexpr std::uint8_t VOXEL_SPIN = 7;   // a voxel model turning with the clock
};

// A sprite's `picnum` as a tile number: the low 15 bits number the tile; with bit 15 set it
// names no tile and the empty tile stands in.
struct PicnumBits {
  static constexpr std::int32_t TILE_MASK = 0x7FFF;
  static constexpr std::int32_t NO_TILE = 0x8000;
};

}  // namespace gw
