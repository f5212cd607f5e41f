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

// Palette index 255, transparent in sprites, masked walls and the overlays. It is also the
// brightest step of the last colour family (SKY, 15), which those pictures therefore avoid.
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
  // The outline of that rectangle, one pixel wide.
  void frame(int x0, int y0, int x1, int y1, std::uint8_t c);
  // Text in the 5 x 7 glyphs, each font pixel `sx` x `sy` pixels; lower case as upper case.
  void text(int x, int y, int sx, int sy, std::string_view s, std::uint8_t c);
  void text(int x, int y, int scale, std::string_view s, std::uint8_t c) {
    text(x, y, scale, scale, s, c);
  }
  // Every clear pixel below and right of a drawn one painted `c`: a drop shadow.
  void shadow(std::uint8_t c);
  Tile tile(const PicAnmFields& anm = {}) const;
};

// The width in pixels of a text drawn by `Canvas::text` at that scale.
int text_pixels(std::string_view s, int scale);

// Tiles of the demo (TILES003.ART), besides those of the tests' folder it keeps.
inline constexpr int TILE_MENU_TITLE = 2046;
inline constexpr int TILE_MENU_BACK = 2049;
// The status bar's height: the weapons stand on its top edge.
inline constexpr int STATUS_BAR_H = 22;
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
inline constexpr int TILE_CORPSE = 2453;
// Inventory items and power-ups, by pickup type: the HUD shows the selected item's tile.
inline constexpr int TILE_KIT = 2460;          // 107, the Surgeon's Kit
inline constexpr int TILE_DEEP_SUIT = 2461;    // 118
inline constexpr int TILE_ORB = 2462;          // 121, the Scrying Orb
inline constexpr int TILE_NIGHT_SIGHT = 2463;  // 125
inline constexpr int TILE_BOOTS = 2464;        // 115, the Spring Boots
inline constexpr int TILE_FEATHER = 2465;      // 112, Slow Fall
inline constexpr int TILE_CLOAK = 2466;        // 113, the Dusk Cloak
inline constexpr int TILE_MASK = 2467;         // 114, the Grave Mask
inline constexpr int TILE_MIRROR = 2468;       // 124, Mirror Shots
inline constexpr int TILE_FURY_CAP = 2469;     // 127
// The pool and the room under it.
inline constexpr int TILE_POOL_WALL = 2470;
inline constexpr int TILE_SAND = 2471;
inline constexpr int TILE_PORTAL = 2472;     // three frames, 2472..2474, animated
inline constexpr int TILE_RUNES = 2475;      // a floor sprite
inline constexpr int TILE_WISP = 2476;       // a translucent sprite
inline constexpr int TILE_BARREL = 2477;     // explodes when shot
inline constexpr int TILE_DEMO_SKY = 2478;   // four panels, 2478..2481, 128 x 256
inline constexpr int TILE_HOT_FLOOR = 2482;  // three frames, 2482..2484, animated
// Monsters in five views each (turned to the viewer by the view rotation): the tile and the four
// after it.
inline constexpr int TILE_GUNNER = 2490;
inline constexpr int TILE_BRUTE = 2495;
inline constexpr int TILE_FLYER = 2500;

// The tile fonts (TILES002.ART) and the demo's own tiles (TILES003.ART).
Bytes font_sheet();
Bytes demo_sheet();

// The levels.
Map demo_e1m1();
Map demo_e1m2();
Map demo_e2m1();

}  // namespace gw::testkit::demo
