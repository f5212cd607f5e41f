// The pieces of the demo folder (demo_folder.h), shared by the files that make them and
// used by nothing else: the canvas that draws tiles and movie frames, the demo's tile
// numbers, the tile sheets (demo_tiles.cpp) and the levels (demo_levels.cpp).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/art.h"
#include "engine/bytes.h"
#include "engine/map.h"
#include "testkit/art_writer.h"
#include "testkit/data_folder.h"

namespace gw::testkit::demo {

inline constexpr std::uint8_t CLEAR = DATA_TRANSPARENT;

// A row-major picture of palette indices for tiles and movie frames.
struct Canvas {
  int w = 0;
  int h = 0;
  std::vector<std::uint8_t> px;

  Canvas(int width, int height, std::uint8_t fill = CLEAR);

  void set(int x, int y, std::uint8_t c);
  // Columns x0..x1 and rows y0..y1, both exclusive at the end.
  void rect(int x0, int y0, int x1, int y1, std::uint8_t c);
  void disc(double cx, double cy, double r, std::uint8_t c);
  // A ring between radii r0 and r1 over the angles a0..a1 (radians, y down).
  void arc(double cx, double cy, double r0, double r1, double a0, double a1, std::uint8_t c);
  // Text in the 5 x 7 glyphs, each font pixel a `scale` square; lower case as upper case.
  void text(int x, int y, int scale, std::string_view s, std::uint8_t c);
  Tile tile(const PicAnmFields& anm = {}) const;
};

// The width in pixels of a text drawn by `Canvas::text` at that scale.
int text_pixels(std::string_view s, int scale);

// Tiles of the demo (TILES003.ART), besides those of the tests' folder it keeps.
inline constexpr int TILE_MENU_TITLE = 2046;
inline constexpr int TILE_MENU_BACK = 2049;
inline constexpr int TILE_WEAPON = 2400;  // + weapon row 1..10
inline constexpr int TILE_FLASH = 2420;
inline constexpr int TILE_PUFF = 2421;
inline constexpr int TILE_FLARE = 2422;
inline constexpr int TILE_FIREBALL = 2423;
inline constexpr int TILE_BOLT = 2424;
inline constexpr int TILE_BLAST = 2425;  // two frames, 2425 and 2426
inline constexpr int TILE_BLOOD = 2427;
inline constexpr int TILE_FLAME = 2428;
inline constexpr int TILE_KEY = 2440;
inline constexpr int TILE_ARMOUR = 2442;
inline constexpr int TILE_AMMO = 2443;
inline constexpr int TILE_GUNNER = 2450;
inline constexpr int TILE_BRUTE = 2451;
inline constexpr int TILE_FLYER = 2452;
inline constexpr int TILE_CORPSE = 2453;

// The tile fonts (TILES002.ART) and the demo's own tiles (TILES003.ART).
Bytes font_sheet();
Bytes demo_sheet();

// The levels.
Map demo_e1m1();
Map demo_e1m2();

}  // namespace gw::testkit::demo
