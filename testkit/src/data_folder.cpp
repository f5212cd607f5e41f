/*
 * Builds a small game data set in code and puts it on disk for tests. Generators for tiles,
 * palettes, tables, levels, models and animations return bytes or structures; make_data_folder
 * collects them into archive entries (`gloam`) and loose files (`files`), which a test may edit
 * before write_data_folder packs the archives and writes the result. Several parts refer to each
 * other by number, such as voxel ids, channels and tile numbers, so those have to change together.
 * shared_data_folder writes one set on first use, and run_with_data points a program at it.
 */
#include "testkit/data_folder.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <system_error>

#include "engine/fileio.h"
#include "engine/map_flags.h"
#include "engine/text.h"
#include "testkit/anim_writer.h"
#include "testkit/art_writer.h"
#include "testkit/kvx_writer.h"
#include "testkit/level_builder.h"
#include "testkit/map_writer.h"
#include "testkit/rff_writer.h"

namespace gw::testkit {

DataFolder::DataFolder() = default;
DataFolder::DataFolder(const DataFolder&) = default;
DataFolder::DataFolder(DataFolder&&) noexcept = default;
DataFolder& DataFolder::operator=(const DataFolder&) = default;
DataFolder& DataFolder::operator=(DataFolder&&) noexcept = default;
DataFolder::~DataFolder() = default;

namespace {

// The brightest colour of each family, in 6-bit components. palette_bytes scales entry c / 16 for
// colour c, so a position in this list is a family number.
constexpr std::array<Rgb, 16> FAMILY_BASE = {{
    {63, 63, 63},
    {63, 16, 12},
    {63, 40, 10},
    {63, 60, 20},
    {20, 56, 16},
    {12, 50, 48},
    {16, 28, 63},
    {44, 20, 60},
    {44, 30, 16},
    {60, 44, 36},
    {16, 36, 20},
    {36, 40, 48},
    {63, 32, 48},
    {40, 44, 16},
    {10, 14, 40},
    {40, 52, 63},
}};

constexpr auto colour = data_colour;
constexpr std::uint8_t TRANSPARENT = DATA_TRANSPARENT;
using namespace hue;

// Integer scaling that rounds down: tint(40, 2, 3) is 26.
std::uint8_t tint(int v, int num, int den) {
  return static_cast<std::uint8_t>(v * num / den);
}

// ---------------------------------------------------------------------------------- tiles

using PixelFn = std::uint8_t (*)(int x, int y);

// One row of TILE_SPECS: the tile's number and size, its animation fields, and the function that
// make_tile calls for each of its pixels.
struct TileSpec {
  int number;
  int width;
  int height;
  PicAnmFields anm;
  PixelFn pixel;
};

// Bricks 32 pixels wide and 16 high, with odd rows shifted by half a brick. The last row and
// column of a brick form the darker joint, and the face varies over four neighbouring steps.
std::uint8_t wall_pixel(int x, int y) {
  int row = y / 16;
  int bx = (x + (row % 2) * 16) % 32;
  if (y % 16 == 15 || bx == 31) return colour(BROWN, 4);
  return colour(BROWN, 9 + (x * 7 + y * 3) % 4);
}
// A checkerboard of 8-pixel squares.
std::uint8_t floor_pixel(int x, int y) {
  return colour(STEEL, ((x / 8 + y / 8) % 2) ? 6 : 9);
}
std::uint8_t ceiling_pixel(int x, int y) {
  return colour(GREY, 5 + (x ^ y) % 3);
}
// Bars 4 pixels thick around 12 x 12 see-through holes, repeated every 16 pixels.
std::uint8_t grille_pixel(int x, int y) {
  return (x % 16 >= 4 && y % 16 >= 4) ? TRANSPARENT : colour(STEEL, 12);
}
std::uint8_t switch_pixel(int x, int y) {
  bool border = x < 4 || y < 4 || x >= 28 || y >= 28;
  return border ? colour(RED, 12) : colour(YELLOW, 15);
}
template <int PANEL>
std::uint8_t sky_pixel(int x, int y) {
  // PANEL shifts the scattered bright dots, so the four sky tiles differ from each other.
  if ((x * 13 + y * 7 + PANEL * 31) % 97 == 0) return colour(GREY, 15);
  // Darkens downwards. The tile is 128 high, so the step runs from 15 to 15 - 127 / 10 = 3 and
  // stays within the family.
  return colour(SKY, 15 - y / 10);
}
// An ellipse that fills the 32 x 64 tile. Its centre lies between pixels, at 15.5 and 31.5, which
// makes the shape symmetric. The size is fixed here, so it has to agree with the row in
// TILE_SPECS.
std::uint8_t figure_pixel(int x, int y) {
  double dx = (x - 15.5) / 16.0, dy = (y - 31.5) / 32.0;
  if (dx * dx + dy * dy > 1.0) return TRANSPARENT;
  return colour(FLESH, 8 + (y / 8) % 6);
}
std::uint8_t player_pixel(int x, int y) {
  double dx = (x - 15.5) / 16.0, dy = (y - 31.5) / 32.0;
  if (dx * dx + dy * dy > 1.0) return TRANSPARENT;
  return colour(BLUE, 7 + (y / 8) % 6);
}
std::uint8_t block_pixel(int x, int y) {
  return (x == 0 || y == 0 || x == 15 || y == 15) ? colour(ORANGE, 6) : colour(ORANGE, 12);
}
template <int FRAME>
std::uint8_t pickup_pixel(int x, int y) {
  // The distance along both axes gives a diamond. The darkest step is 15 - 7 - 3 = 5 on the last
  // frame, so the subtraction does not go below the family.
  int d = std::abs(x - 8) + std::abs(y - 8);
  return d > 7 ? TRANSPARENT : colour(YELLOW, 15 - d - FRAME);
}
std::uint8_t banner_pixel(int x, int y) {
  return colour((x / 32 + y / 32) % 16, 6 + (x + y) % 8);
}

// The tiles apart from the fonts. The first pickup tile carries the animation word with frames =
// 3, and the three numbers after it hold the other drawings, so those four must stay consecutive.
const TileSpec TILE_SPECS[] = {
    {TILE_WALL, 64, 64, {}, wall_pixel},
    {TILE_FLOOR, 64, 64, {}, floor_pixel},
    {TILE_CEILING, 64, 64, {}, ceiling_pixel},
    {TILE_GRILLE, 64, 64, {}, grille_pixel},
    {TILE_SWITCH, 32, 32, {}, switch_pixel},
    {TILE_SKY + 0, 128, 128, {}, sky_pixel<0>},
    {TILE_SKY + 1, 128, 128, {}, sky_pixel<1>},
    {TILE_SKY + 2, 128, 128, {}, sky_pixel<2>},
    {TILE_SKY + 3, 128, 128, {}, sky_pixel<3>},
    {TILE_ENEMY, 32, 64, {.yoffset = -4}, figure_pixel},
    {TILE_VOXEL_A, 16, 16, {.view = 6}, block_pixel},
    {TILE_VOXEL_B, 16, 16, {.view = 7}, block_pixel},
    {TILE_VOXEL_NONE, 16, 16, {.view = 6}, block_pixel},
    {TILE_PICKUP + 0, 16, 16, {.frames = 3, .anim_type = 2, .speed = 3}, pickup_pixel<0>},
    {TILE_PICKUP + 1, 16, 16, {}, pickup_pixel<1>},
    {TILE_PICKUP + 2, 16, 16, {}, pickup_pixel<2>},
    {TILE_PICKUP + 3, 16, 16, {}, pickup_pixel<3>},
    {TILE_VOXEL_FAR, 16, 16, {.view = 6}, block_pixel},
    {TILE_PLAYER, 32, 64, {}, player_pixel},
    {TILE_BANNER, 256, 128, {.xoffset = 3, .yoffset = -2}, banner_pixel},
};

Tile make_tile(int width, int height, const PicAnmFields& anm, PixelFn pixel) {
  Tile t;
  t.width = static_cast<std::uint16_t>(width);
  t.height = static_cast<std::uint16_t>(height);
  // The fields pass through the packed word, so the tile holds what a reader would decode from a
  // sheet. sheet() packs them again.
  t.picanm = PicAnm::from_word(picanm_word(anm));
  t.pixels.resize(static_cast<std::size_t>(width * height));
  for (int x = 0; x < width; ++x)
    for (int y = 0; y < height; ++y)
      t.pixels[static_cast<std::size_t>(x * height + y)] = pixel(x, y);
  return t;
}

// Font f, glyph k (character code 32 + k): a small pattern of lit pixels; the space is
// all transparent.
Tile font_glyph(int f, int k) {
  Tile t;
  int w = 4 + k % 3 + f;
  int h = 7 + f;
  t.width = static_cast<std::uint16_t>(w);
  t.height = static_cast<std::uint16_t>(h);
  t.pixels.resize(static_cast<std::size_t>(w * h));
  // The low seven bits are the repeating pattern. For font 0, glyph 1, the value is 37 + 11 = 48,
  // so bits 4 and 5 are set and a pixel is lit where (x + y * 5) % 7 is 4 or 5.
  unsigned bits = static_cast<unsigned>(k) * 37u + 11u + static_cast<unsigned>(f) * 5u;
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < h; ++y) {
      bool lit = k != 0 && ((bits >> ((x + y * w) % 7)) & 1u);
      t.pixels[static_cast<std::size_t>(x * h + y)] = lit ? colour(f * 3, 15) : TRANSPARENT;
    }
  return t;
}

// Picks the tiles numbered first..last out of the full list. The range is set explicitly, so the
// sheet spans it even where no tile was made.
Bytes sheet(const std::vector<DataTile>& tiles, std::uint32_t first, std::uint32_t last) {
  ArtBuilder art;
  for (const auto& dt : tiles) {
    auto n = static_cast<std::uint32_t>(dt.number);
    if (n < first || n > last) continue;
    const PicAnm& a = dt.tile.picanm;
    std::uint32_t word = picanm_word({.frames = a.frames,
                                      .anim_type = a.anim_type,
                                      .xoffset = a.xoffset,
                                      .yoffset = a.yoffset,
                                      .speed = a.speed,
                                      .view = a.view});
    art.tile(n, dt.tile.width, dt.tile.height, dt.tile.pixels, word);
  }
  art.range(first, last);
  return art.build();
}

constexpr int BULK_FIRST_TILE = 1024;
constexpr int BULK_TILES_PER_SHEET = 256;
constexpr int BULK_SIDE = 256;

void add_bulk_sheets(DataFolder& folder, std::uint64_t bulk_bytes) {
  constexpr std::uint64_t tile_bytes = BULK_SIDE * BULK_SIDE;
  // Rounds up to whole tiles of 65536 bytes, so even 1 byte asks for one tile, and caps the count
  // at the tile numbers left from 1024 on.
  std::uint64_t count = std::min<std::uint64_t>((bulk_bytes + tile_bytes - 1) / tile_bytes,
                                                TileSet::COUNT - BULK_FIRST_TILE);
  // make_data_folder uses sheets 000 to 002 itself.
  int sheet_no = 3;
  for (std::uint64_t done = 0; done < count; ++sheet_no) {
    ArtBuilder art;
    auto first = static_cast<std::uint32_t>(BULK_FIRST_TILE + done);
    // The last sheet takes what is left: 306 tiles become one sheet of 256 and one of 50.
    std::uint64_t n = std::min<std::uint64_t>(BULK_TILES_PER_SHEET, count - done);
    for (std::uint64_t i = 0; i < n; ++i) {
      Bytes px(tile_bytes);
      auto t = static_cast<std::uint32_t>(first + i);
      // A diagonal gradient shifted by the tile number, so neighbouring tiles differ. The
      // remainder by 255 keeps index 255 out of the pixels.
      for (std::size_t k = 0; k < px.size(); ++k)
        px[k] = static_cast<std::uint8_t>((k / BULK_SIDE + k % BULK_SIDE + t) % 255);
      art.tile(t, BULK_SIDE, BULK_SIDE, std::move(px));
    }
    art.range(first, static_cast<std::uint32_t>(first + n - 1));
    folder.files.push_back({fmt::format("TILES{:03}.ART", sheet_no), art.build()});
    done += n;
  }
}

// ------------------------------------------------------------------ palettes and tables

Bytes palette_bytes(int index) {
  std::vector<Rgb> colours(256);
  for (int c = 0; c < 256; ++c) {
    const Rgb& base = FAMILY_BASE[static_cast<std::size_t>(c / 16)];
    // Steps run from 1 to 16, so the darkest colour of a family is a sixteenth of its base and the
    // brightest is the base itself. Colour 16, the first of {63, 16, 12}, comes out as {3, 1, 0}.
    int step = c % 16 + 1;
    int r = base.r * step / 16, g = base.g * step / 16, b = base.b * step / 16;
    Rgb out{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
            static_cast<std::uint8_t>(b)};
    switch (index) {
      case 1:
        out = {tint(r, 2, 3), tint(g, 5, 6), out.b};
        break;  // WATER
      case 2:
        out = {out.r, tint(g, 2, 3), tint(b, 2, 3)};
        break;  // BEAST
      case 3:
        out = {tint(r, 3, 4), out.g, tint(b, 2, 3)};
        break;  // SEWER
      case 4:
        // The inverse within six bits: 63 becomes 0 and 0 becomes 63.
        out = {tint(63 - r, 1, 1), tint(63 - g, 1, 1), tint(63 - b, 1, 1)};
        break;
      default:
        break;  // GLOAM
    }
    colours[static_cast<std::size_t>(c)] = out;
  }
  return pal_bytes(colours);
}

constexpr std::size_t SHADE_BYTES = 64 * 256;

// Slot i keeps brightness falling with the shade level and moves colour families by i.
Bytes shade_table_bytes(int slot) {
  // Level 0 keeps the step and level 63 brings it to 0. For slot 1, index 47 (family 2, step 15)
  // at level 32 becomes family 3, step 15 * 31 / 63 = 7.
  Bytes t = plu_bytes([slot](int s, int c) {
    int family = (c / 16 + slot) % 16;
    int step = (c % 16) * (63 - s) / 63;
    return colour(family, step);
  });
  if (slot == 14) t.resize(SHADE_BYTES - 1);       // P4: one byte short, so it counts as absent
  if (slot == 10) t.resize(SHADE_BYTES + 100, 0);  // COLD: longer, kept whole
  return t;
}

constexpr const char* SHADE_STEMS[15] = {"NORMAL", "SATURATE", "BEAST",   "TOMMY",   "SPIDER3",
                                         "GRAY",   "GRAYISH",  "SPIDER1", "SPIDER2", "FLAME",
                                         "COLD",   "P1",       "P2",      "P3",      "P4"};
constexpr const char* PALETTE_STEMS[5] = {"GLOAM", "WATER", "BEAST", "SEWER", "INVULN1"};

// A table of 256 x 256 blends, indexed a * 256 + b. The family comes from a alone and the step is
// the mean of both, so swapping the two colours can change the result: a = 47 and b = 53 give
// family 2, step 10.
Bytes trans_tlu() {
  Bytes t(256 * 256);
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b)
      t[static_cast<std::size_t>(a * 256 + b)] = colour(a / 16, (a % 16 + b % 16) / 2);
  return t;
}

Bytes surface_dat() {
  Bytes t(TileSet::COUNT);
  // Cycles through 0 to 7, so a tile's expected value can be worked out from its number.
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<std::uint8_t>(i % 8);
  return t;
}

Bytes voxel_dat() {
  // One entry per tile, with -1 for a tile that names no model. Ids 0 and 1 match PILLAR.KVX and
  // BLOCK.KVX in make_data_folder, which adds no model for ids 2 and 9.
  std::vector<std::int16_t> table(TileSet::COUNT, -1);
  table[TILE_VOXEL_A] = 0;
  table[TILE_VOXEL_B] = 1;
  table[TILE_VOXEL_NONE] = 2;
  table[TILE_VOXEL_FAR] = 9;
  ByteWriter w;
  for (auto v : table) w.i16(v);
  return w.take();
}

// ------------------------------------------------------------------------------- levels

// The part of E1M1 that makes it a level to play through, south of the hurt room: a gate
// locked by the Ivory key (found in the hall), a yard with a pickup of each kind and three
// monsters of different attacks, a lift up to a ledge, and the exit switch on the ledge.
// Only the hurt room's south wall changes in the rooms above (it opens onto the gate).
void add_e1m1_wing(LevelBuilder& b, int hurt) {
  // Remembers where the new sectors begin. finish_surfaces has already run on the rooms above, so
  // the loops below dress only the additions and leave the earlier pictures alone.
  const int first_new = b.sector_count();
  // Floor and ceiling share height 256, so the gate starts shut. The four rooms touch edge to edge
  // in the order they are joined below.
  const int gate = b.add_room(1024, 3072, 2048, 3328, 256, 256);
  const int yard = b.add_room(1024, 3328, 2048, 5376, 256, -16384);
  const int lift = b.add_room(1024, 5376, 1536, 5888, 256, -20480);
  const int ledge = b.add_room(1024, 5888, 2048, 6400, -4096, -20480);
  b.join(hurt, gate);
  b.join(gate, yard);
  b.join(yard, lift);
  b.join(lift, ledge);
  for (int w = b.first_wall(first_new); w < b.wall_count(); ++w) b.wall(w).picnum = TILE_WALL;
  for (int sct = first_new; sct < b.sector_count(); ++sct) {
    b.sector(sct).floor.picnum = TILE_FLOOR;
    b.sector(sct).ceiling.picnum = TILE_CEILING;
  }

  // The gate opens its ceiling when used with the Ivory key (key 1) and stays open.
  b.sector(gate).lotag = 600;
  XSector gate_x;
  gate_x.push = true;
  gate_x.key = 1;
  gate_x.command = 1;
  gate_x.busy_time_a = 32;
  // Only the ceiling moves, up from 256 to -8192, as smaller z is higher. The floor has the same
  // height in both states.
  gate_x.off_ceil_z = 256;
  gate_x.on_ceil_z = -8192;
  gate_x.off_floor_z = 256;
  gate_x.on_floor_z = 256;
  b.set_xsector(gate, gate_x);

  // The lift's floor rises to the ledge when used from inside it.
  b.sector(lift).lotag = 600;
  b.sector(lift).floor.picnum = TILE_SWITCH;
  XSector lift_x;
  lift_x.push = true;
  lift_x.busy_time_a = 48;
  lift_x.off_floor_z = 256;
  // Equal to the ledge's floor height, so the raised lift is level with it. Changing one means
  // changing the other.
  lift_x.on_floor_z = -4096;
  lift_x.off_ceil_z = -20480;
  lift_x.on_ceil_z = -20480;
  b.set_xsector(lift, lift_x);

  // A pickup of each kind: health, armour, weapon, ammunition, item, power-up.
  const std::int16_t pickups[] = {108, 140, 41, 67, 107, 117};
  // The last one stands at x = 1152 + 150 * 5 = 1902, still inside the yard, which ends at 2048.
  // Its z is the yard's floor height.
  for (int i = 0; i < 6; ++i) {
    const int sp =
        b.add_sprite(data_sprite(yard, 1152 + 150 * i, 3600, 256, pickups[i], TILE_PICKUP));
    XSprite px;
    px.pickup = true;
    b.set_xsprite(sp, px);
  }
  // Monsters: a hitscan gunner, a melee brute and a missile thrower, facing the gate.
  const std::int16_t monsters[] = {202, 203, 207};
  for (int i = 0; i < 3; ++i) {
    const int m =
        b.add_sprite(data_sprite(yard, 1200 + 300 * i, 4900, 256, monsters[i], TILE_ENEMY));
    // Three quarters of the 2048-unit circle, which points along -y, towards the gate.
    b.sprite(m).ang = 1536;
    b.sprite(m).cstat = 0x0101;  // blocking, hitscan-blocking
  }

  // The exit: a wall switch sprite on the ledge that sends the level end.
  add_exit_switch_sprite(b, ledge, 1536, 6350, -4096 - 4096, 0);
}

// The main level: a hall with a door to the east room, a path to the north and the hurt room to
// the south, then the wing beyond it. Its switches, door, markers, voxels and pickups give readers
// one level with a wide mix of records.
Map level_e1m1() {
  LevelBuilder b;
  int hall = b.add_room(0, 0, 2048, 2048, 0, -8192);
  // No height between floor and ceiling, so the door starts shut.
  int door = b.add_room(2048, 768, 2304, 1280, 0, 0);
  int east = b.add_room(2304, 0, 4352, 2048, 0, -12288);
  int path = b.add_room(0, -1024, 1024, 0, 0, -8192);
  int hurt = b.add_room(1024, 2048, 2048, 3072, 256, -8192);
  // These two rooms are joined to nothing. Only the marker pairs further down link them.
  int upper = b.add_room(8192, 0, 9216, 1024, 0, -8192);
  int lower = b.add_room(8192, 4096, 9216, 5120, 16384, 8192);
  b.join(hall, door);
  b.join(door, east);
  b.join(hall, path);
  b.join(hall, hurt);
  // Has to come before the individual pictures are set, because it replaces the picture of each
  // wall and floor and would wipe out the switch wall.
  finish_surfaces(b);

  b.sector(door).lotag = 600;
  XSector door_x;
  // Channel 100 ties the door to the wall switch and the switch sprite below, which send on it.
  // The relay wall and the torch listen on it too.
  door_x.rx_id = 100;
  door_x.command = 1;
  door_x.busy_time_a = 64;
  door_x.wait_time_a = 240;
  door_x.off_ceil_z = 0;
  // Lifts the door's ceiling level with the hall's ceiling.
  door_x.on_ceil_z = -8192;
  b.set_xsector(door, door_x);

  b.sector(east).ceiling.stat |= 1;  // parallaxed sky
  b.sector(east).ceiling.picnum = TILE_SKY;
  b.sector(east).visibility = 4;
  b.sector(path).lotag = 612;
  b.sector(hurt).lotag = 618;
  b.sector(hurt).floor.shade = 8;
  XSector hurt_x;
  hurt_x.state = 1;
  hurt_x.data = 5;
  b.set_xsector(hurt, hurt_x);

  // The wall switch on the hall's west side sends on channel 100.
  int switch_wall = b.wall_at(hall, {0, 2048});
  b.wall(switch_wall).picnum = TILE_SWITCH;
  b.wall(switch_wall).lotag = 20;
  XWall sw;
  sw.tx_id = 100;
  sw.command = 3;
  sw.trigger_push = true;
  b.set_xwall(switch_wall, sw);
  // The east room's east wall receives it and passes it on.
  int relay_wall = b.wall_at(east, {4352, 0});
  b.wall(relay_wall).lotag = 21;
  XWall relay;
  relay.rx_id = 100;
  // Nothing else in this level uses channel 101, so the relayed signal can be told apart from the
  // one on 100.
  relay.tx_id = 101;
  relay.state = 1;
  relay.command = 1;
  b.set_xwall(relay_wall, relay);
  // A see-through grille between the hall and the hurt room.
  int grille = b.wall_at(hall, {2048, 2048});
  b.wall(grille).cstat |= 0x10;
  b.wall(grille).overpicnum = TILE_GRILLE;

  // The start is given twice, as this sprite of type 1 and in set_start near the end. The
  // coordinates agree, so move both together.
  Sprite start = data_sprite(hall, 512, 1024, 0, 1, TILE_PLAYER);
  b.add_sprite(start);

  int sw_sprite = b.add_sprite(data_sprite(hall, 1800, 1024, -4096, 20, TILE_SWITCH));
  b.sprite(sw_sprite).cstat = 0x10;  // wall-aligned
  b.sprite(sw_sprite).ang = 1024;
  XSprite swx;
  swx.tx_id = 100;
  swx.command = 3;
  swx.push = true;
  // Four different values, one of them negative, so a reader that swaps fields or loses the sign
  // shows up.
  swx.data1 = 1;
  swx.data2 = -2;
  swx.data3 = 3;
  swx.data4 = 4;
  b.set_xsprite(sw_sprite, swx);

  int torch = b.add_sprite(data_sprite(east, 4200, 1900, -2048, 30, TILE_PICKUP));
  XSprite torchx;
  torchx.rx_id = 100;
  torchx.tx_id = 100;
  torchx.state = 1;
  torchx.busy_time = 120;
  torchx.wait_time = 240;
  torchx.proximity = true;
  torchx.data1 = -5;
  b.set_xsprite(torch, torchx);

  int enemy = b.add_sprite(data_sprite(east, 3800, 1024, 0, 201, TILE_ENEMY));
  b.sprite(enemy).ang = 1024;
  b.sprite(enemy).pal = 2;
  b.sprite(enemy).shade = -4;

  int vox_a = b.add_sprite(data_sprite(east, 2800, 400, 0, 0, TILE_VOXEL_A));
  b.sprite(vox_a).ang = 512;
  int vox_b = b.add_sprite(data_sprite(east, 2800, 1600, 0, 0, TILE_VOXEL_B));
  b.sprite(vox_b).xrepeat = 32;
  b.sprite(vox_b).yrepeat = 32;
  b.add_sprite(data_sprite(east, 3200, 400, 0, 0, TILE_VOXEL_NONE));
  b.add_sprite(data_sprite(east, 3200, 1600, 0, 0, TILE_VOXEL_FAR));

  int key = b.add_sprite(data_sprite(hall, 1024, 1536, 0, 100, TILE_PICKUP));
  XSprite keyx;
  keyx.pickup = true;
  keyx.touch = true;
  b.set_xsprite(key, keyx);

  int marker = b.add_sprite(data_sprite(path, 512, -512, 0, 15, 0));
  b.sprite(marker).cstat = 0x8000;
  XSprite markerx;
  markerx.data2 = 1;
  b.set_xsprite(marker, markerx);

  // Room-over-room marker pairs: 7/6 (drawn) and 9/10 (game only).
  const struct {
    int sector;
    std::int32_t y, z;
    std::int16_t type;
    std::int32_t data;
  } markers[] = {{upper, 512, 0, 7, 1},
                 {lower, 4608, 8192, 6, 1},
                 {upper, 640, 0, 9, 2},
                 {lower, 4736, 8192, 10, 2}};
  // The markers of a pair share data1 and stand at the same spot of their rooms: 4608 - 512 and
  // 4736 - 640 are both 4096, the distance between the rooms. The upper one lies on its room's
  // floor and the lower one at its room's ceiling.
  for (const auto& m : markers) {
    int s = b.add_sprite(data_sprite(m.sector, 8704, m.y, m.z, m.type, 0));
    b.sprite(s).cstat = 0x8000;
    XSprite mx;
    mx.data1 = m.data;
    b.set_xsprite(s, mx);
  }

  // Comes after finish_surfaces, so the wing sets its own pictures.
  add_e1m1_wing(b, hurt);

  b.set_start(512, 1024, 0, 0, static_cast<std::int16_t>(hall));
  Map map = b.build();
  map.visibility = 800;
  map.song = 1;
  return map;
}

Map level_e1m2() {
  LevelBuilder b;
  int a = b.add_room(0, 0, 1024, 1024, 0, -8192);
  // The second room is 512 higher than the first, floor and ceiling alike, which leaves a step at
  // the doorway. The enemy's z below matches the raised floor.
  int c = b.add_room(1024, 0, 2048, 1024, -512, -8704);
  b.join(a, c);
  finish_surfaces(b);
  b.add_sprite(data_sprite(a, 256, 512, 0, 1, TILE_PLAYER));
  int e = b.add_sprite(data_sprite(c, 1800, 512, -512, 202, TILE_ENEMY));
  b.sprite(e).ang = 1024;
  b.set_start(256, 512, 0, 0, static_cast<std::int16_t>(a));
  return b.build();
}

// The noise check's monsters on E2M1, all facing away from the player so that none wakes by
// sight: a hitscan monster at 2,989 from the start (in earshot of a shot: it wakes without
// being seen), a deaf one beside it that never wakes, and one in a far room of its own, 19,988
// away (out of earshot). They lie outside the start's view (right of it, relative angle about
// -500), and the far room is joined to nothing.
void add_noise_test_monsters(LevelBuilder& b) {
  // Starts at x = 20000, well beyond the grid of four 1024-unit cells a side.
  const int far_room = b.add_room(20000, 0, 21024, 1024, 0, -16384);
  b.sector(far_room).floor.picnum = TILE_FLOOR;
  b.sector(far_room).ceiling.picnum = TILE_CEILING;
  // level_e2m1 has already called finish_surfaces, so this room's walls and planes get their
  // pictures here.
  for (int w = b.first_wall(far_room); w < b.first_wall(far_room) + b.walls_of(far_room); ++w)
    b.wall(w).picnum = TILE_WALL;
  // The literal 3 is a sector of the grid made in level_e2m1. It has to be the room around x 3500,
  // y 600, so changing the grid's size or room order means revisiting it.
  const int near = b.add_sprite(data_sprite(3, 3500, 600, 0, 201, TILE_ENEMY));
  b.sprite(near).cstat = 0x0101;
  const int deaf = b.add_sprite(data_sprite(3, 3700, 400, 0, 201, TILE_ENEMY));
  b.sprite(deaf).cstat = 0x0101;
  XSprite deafx;
  deafx.dude_deaf = true;
  b.set_xsprite(deaf, deafx);
  const int far = b.add_sprite(data_sprite(far_room, 20500, 500, 0, 201, TILE_ENEMY));
  b.sprite(far).cstat = 0x0101;
  b.sprite(far).ang = 1024;
}

Map level_e2m1() {
  LevelBuilder b = grid_builder(
      4, 4, {.cell = 1024, .floor_step = 256, .floor_heinum = 512, .sprites_per_room = 1});
  finish_surfaces(b);
  // Sprites 0 to 15 are the grid's own, one for each of its 16 rooms. This must run before other
  // sprites are added, or the numbers would no longer be known.
  for (int i = 0; i < 16; ++i) b.sprite(i).picnum = TILE_PICKUP;
  b.add_sprite(data_sprite(0, 512, 512, 0, 1, TILE_PLAYER));
  b.set_start(512, 512, 0, 512, 0);
  add_noise_test_monsters(b);
  return b.build();
}

// E2M2: the whole-game checks' level. One tall hall with two pillars holds monsters and
// voxel sprites around the player start, on and just past the tools' limits; three pairs of
// rooms far away hold slide sectors, two of which the slide check freezes.
Map level_e2m2() {
  LevelBuilder b;
  const int hall = b.add_room(0, 0, 16384, 8192, 0, -32768);
  // Pillars (inner loops run the other way round).
  b.add_inner_loop(hall, {{6000, 5000}, {6000, 5400}, {6400, 5400}, {6400, 5000}});
  b.add_inner_loop(hall, {{5000, 2900}, {5000, 3300}, {5400, 3300}, {5400, 2900}});
  const std::int32_t px = 1024, py = 4096;
  b.add_sprite(data_sprite(hall, px, py, 0, 1, TILE_PLAYER));

  // Monsters, seen from the start looking along +x.
  const struct {
    std::int32_t x, y;
    std::int16_t type;
  } dudes[] = {
      {px + 2000, py, 201},         // straight ahead
      {px + 299, py, 201},          // too near
      {px + 300, py, 202},          // the nearest distance that counts
      {px + 12000, py, 201},        // too far
      {px + 11999, py, 202},        // just near enough
      {px + 1502, py + 2577, 201},  // 339.99 angle units to the left
      {px + 1500, py + 2575, 201},  // 340.07: outside the view
      {px - 524, py, 201},          // behind
      {9000, 2000, 201},            // behind the second pillar
      {6015, 5200, 202},            // in the first pillar, the ray stops 15.4 short
      {6017, 5200, 202},            // 17.4 short
      {px + 2500, py - 800, 231},   // not a monster type
  };
  // Angles above count 2048 units to a circle. For offset (1502, 2577), the direction is 59.764
  // degrees, and times 2048 / 360 that gives 339.99.
  for (const auto& d : dudes) b.add_sprite(data_sprite(hall, d.x, d.y, 0, d.type, TILE_ENEMY));
  // A monster only for other play modes: removed at level start.
  const int removed = b.add_sprite(data_sprite(hall, px + 1000, py - 100, 0, 201, TILE_ENEMY));
  XSprite removed_x;
  removed_x.launch_single = true;
  b.set_xsprite(removed, removed_x);
  // A deaf monster lying in ambush.
  const int ambusher = b.add_sprite(data_sprite(hall, px + 900, py + 300, -256, 202, TILE_ENEMY));
  XSprite ambush_x;
  ambush_x.dude_ambush = true;
  ambush_x.dude_deaf = true;
  b.set_xsprite(ambusher, ambush_x);

  // Voxel sprites.
  const struct {
    std::int32_t x, y;
    std::int16_t pic;
    std::uint8_t repeat;
  } voxels[] = {
      {px + 1000, py + 200, TILE_VOXEL_A, 64},    // in view
      {px + 2500, py - 300, TILE_VOXEL_B, 40},    // in view, spinning
      {px + 800, py - 200, TILE_VOXEL_NONE, 64},  // no model
      {px + 3000, py, TILE_VOXEL_A, 64},          // too far
      {px + 399, py, TILE_VOXEL_A, 64},           // too near
      {px + 1000, py + 1300, TILE_VOXEL_A, 64},   // outside the narrower view
  };
  // The same value for both axes scales a model evenly.
  for (const auto& v : voxels) {
    const int s = b.add_sprite(data_sprite(hall, v.x, v.y, -512, 0, v.pic));
    b.sprite(s).xrepeat = v.repeat;
    b.sprite(s).yrepeat = v.repeat;
  }

  // Slide rooms: each pair is a sliding room next to a room whose walls its slide may twist.
  for (int pair = 0; pair < 3; ++pair) {
    // The pairs start at 20000, 24096 and 28192. Each takes up 1024 units, so they do not touch
    // each other or the hall, which ends at 16384.
    const std::int32_t x0 = 20000 + pair * 4096;
    const int slide = b.add_room(x0, 0, x0 + 512, 1024, 0, -8192);
    const int next = b.add_room(x0 + 512, 0, x0 + 1024, 1024, 0, -8192);
    b.join(slide, next);
    b.sector(slide).lotag = 614;
    // Marks the edge shared with the next room as moving with the slide.
    b.wall(b.wall_at(slide, {x0 + 512, 0})).cstat |= WallCstat::MOVES_FORWARD;
    // From the first marker to the second is (768, 512) in the outer pairs, which is more than the
    // neighbour's width of 512. In the middle pair it is only (-64, 0).
    const int m0 = b.add_sprite(data_sprite(next, x0 + 600, 100, 0, 0, 0));
    const int m1 = pair == 1 ? b.add_sprite(data_sprite(next, x0 + 536, 100, 0, 0, 0))  // harmless
                             : b.add_sprite(data_sprite(next, x0 + 1368, 612, 0, 0, 0));
    XSector x;
    // The markers are stored by sprite index, so both sprites have to exist before this record is
    // filled in.
    x.marker0 = static_cast<std::uint32_t>(m0);
    x.marker1 = static_cast<std::uint32_t>(m1);
    b.set_xsector(slide, x);
  }
  // A slide of the kind the check never freezes.
  const int free_slide = b.add_room(36000, 0, 36512, 1024, 0, -8192);
  b.sector(free_slide).lotag = 616;

  // Can run last here because no wall in this level has a picture of its own, and running last
  // also covers the pillars and the far rooms.
  finish_surfaces(b);
  b.set_start(px, py, 0, 0, static_cast<std::int16_t>(hall));
  return b.build();
}

// --------------------------------------------------------------------------------- INI

constexpr const char* GLOAM_INI =
    "; Game INI of the generated data folder\r\n"
    "[Episode1]\r\n"
    "Title=Generated Halls\r\n"
    "Map1=E1M1\r\n"
    "Map2=E1M2\r\n"
    "CutSceneA=INTRO.SMK\r\n"
    "CutWavA=INTRO.WAV\r\n"
    "CutSceneALevel=1\r\n"
    "CutSceneB=OUTRO.SMK\r\n"
    "\r\n"
    "[Episode2]\r\n"
    "Title=The Grid\r\n"
    "Map1=E2M1\r\n"
    "\r\n"
    "[E1M1]\r\n"
    "Title=Hall of Tests\r\n"
    "Author=Gravewick test kit\r\n"
    "Song=test1\r\n"
    "Track=2\r\n"
    "EndingB=2\r\n"
    "Message1=The door is opening\r\n"
    "Message2=Something stirs in the east room\r\n"
    "\r\n"
    "[E1M2]\r\n"
    "Title=Two Rooms\r\n"
    "Song=TEST2\r\n"
    "Track=3\r\n"
    "\r\n"
    "[E2M1]\r\n"
    "Title=Grid of Rooms\r\n"
    "Fog=1\r\n"
    "Track=4\r\n";

// ---------------------------------------------------------------------------- voxels

KvxModel voxel_model(int id) {
  // Id 0 is the pillar, and any other id gives the block.
  KvxModel m;
  if (id == 0) {  // a round pillar
    m.xsize = 8;
    m.ysize = 8;
    m.zsize = 16;
    m.xpivot = 4;
    m.ypivot = 4;
    // The pivot sits at the full height. Since z counts from the top, that is the underside of the
    // model, so it stands on its sprite's position.
    m.zpivot = 16;
    for (int x = 0; x < 8; ++x)
      for (int y = 0; y < 8; ++y) {
        double dx = x - 3.5, dy = y - 3.5;
        // The limit rounds the 8 x 8 outline. The cell (0, 3) gives 12.25 + 0.25 = 12.5 and stays,
        // while (0, 2) gives 14.5 and is dropped.
        if (dx * dx + dy * dy > 12.5) continue;
        for (int z = 0; z < 16; ++z) m.voxels.push_back({x, y, z, colour(ORANGE, 15 - z / 2)});
      }
  } else {  // a solid block with a hollow top
    m.xsize = 4;
    m.ysize = 6;
    m.zsize = 8;
    m.xpivot = 2;
    m.ypivot = 3;
    m.zpivot = 8;
    for (int x = 0; x < 4; ++x)
      for (int y = 0; y < 6; ++y)
        for (int z = 0; z < 8; ++z) {
          // Leaves out a pit of 2 x 4 cells in the top two layers, so 192 - 16 = 176 voxels
          // remain.
          if (z < 2 && x > 0 && x < 3 && y > 0 && y < 5) continue;
          m.voxels.push_back({x, y, z, colour(GREEN, 4 + (x + y + z) % 12)});
        }
  }
  return m;
}

// ------------------------------------------------------------------------ animations

SeqFileFrame seq_frame(int tile) {
  return {.tile = static_cast<std::uint16_t>(tile), .xrepeat = 64, .yrepeat = 64};
}

// The enemy's animation set from DATA_SEQ_BASE: idle, move, attack, death.
std::vector<DataEntry> enemy_seqs() {
  // The four sequences vary in timing, sound, flags and per-frame bits, so together they exercise
  // different fields of the format. Their ids follow one another from DATA_SEQ_BASE, and the order
  // in the returned list has to match.
  SeqFile idle{.ticks_per_frame = 12, .flags = 1};
  idle.frames = {seq_frame(TILE_ENEMY), seq_frame(TILE_ENEMY)};
  idle.frames[1].shade = -4;

  SeqFile move{.ticks_per_frame = 8, .sound = 1003, .flags = 1};
  move.frames = {seq_frame(TILE_ENEMY), seq_frame(TILE_ENEMY), seq_frame(TILE_ENEMY)};
  move.frames[0].play_sound = true;
  move.frames[1].cstat_bit2 = true;

  SeqFile attack{.ticks_per_frame = 10, .sound = 1031};
  attack.frames = {seq_frame(TILE_ENEMY), seq_frame(TILE_ENEMY)};
  attack.frames[1].trigger = true;
  attack.frames[1].play_sound = true;

  SeqFile death{.ticks_per_frame = 6, .flags = 2};
  death.frames = {seq_frame(TILE_ENEMY), seq_frame(TILE_ENEMY)};
  death.frames[1].xrepeat = 0;  // keeps the sprite's own repeats
  death.frames[1].cstat_bit15 = true;

  const std::uint32_t base = DATA_SEQ_BASE;
  return {{"ACOLYTI1.SEQ", base, write_seq(idle)},
          {"ACOLYTM1.SEQ", base + 1, write_seq(move)},
          {"ACOLYTA1.SEQ", base + 2, write_seq(attack)},
          {"ACOLYTD1.SEQ", base + 3, write_seq(death)}};
}

QavFileLayer qav_layer(int tile, std::int32_t x, std::int32_t y) {
  // Zoom 0x10000 is 1.0 in 16.16 fixed point.
  return {.tile = tile, .x = x, .y = y, .zoom = 0x10000};
}

// The Hay Hook's raise and swing animations.
std::vector<DataEntry> hook_qavs() {
  QavFile raise{.ticks_per_frame = 6, .duration = 12, .origin_x = 160, .origin_y = 200};
  raise.frames.resize(2);
  raise.frames[0].layers[0] = qav_layer(TILE_SWITCH, -20, 40);
  raise.frames[1].layers[0] = qav_layer(TILE_SWITCH, -20, 10);
  // A reference into the frame, valid because the frame list was sized beforehand and is not
  // resized afterwards.
  QavFileLayer& banner = raise.frames[1].layers[1];
  banner = {.tile = TILE_BANNER, .x = 30, .y = -5, .flags = 0x11, .shade = -3, .pal = 2};

  // Three frames of 4 ticks make 12, but the duration is 10, so it ends within the last frame.
  QavFile swing{.ticks_per_frame = 4, .duration = 10, .origin_x = 160, .origin_y = 200};
  swing.frames.resize(3);
  swing.frames[0].sound = 1101;
  swing.frames[0].layers[2] = qav_layer(TILE_GRILLE, 0, 0);
  swing.frames[1].callback = 1;
  swing.frames[1].layers[0] = qav_layer(9999, 5, 5);  // beyond the tile set: the empty tile
  swing.frames[1].layers[7] = qav_layer(TILE_ENEMY, -8, 2);
  swing.frames[1].layers[7].zoom = -1;  // counts as 1.0
  swing.frames[2].layers[3].tile = -1;  // a frame without a tile shown

  return {{"HOOKUP.QAV", DATA_QAV_HOOK_RAISE, write_qav(raise)},
          {"HOOKHIT.QAV", DATA_QAV_HOOK_SWING, write_qav(swing)}};
}

// The Drum Rifle's raise, idle, fire and lower animations (QAV ids 64, 65, 66, 68), so that
// the noise check can fire it: the fire animation shoots on its second frame.
std::vector<DataEntry> rifle_qavs() {
  // Makes an animation of the given number of identical frames whose duration covers them exactly,
  // such as 12 ticks for 3 frames.
  auto plain = [](int frames) {
    QavFile q{.ticks_per_frame = 4, .duration = 4 * frames, .origin_x = 160, .origin_y = 200};
    q.frames.resize(static_cast<std::size_t>(frames));
    for (auto& f : q.frames) f.layers[0] = qav_layer(TILE_SWITCH, 0, 20);
    return q;
  };
  QavFile fire = plain(3);
  fire.frames[1].callback = 1;
  return {{"RIFLEUP.QAV", 64, write_qav(plain(2))},
          {"RIFLE.QAV", 65, write_qav(plain(1))},
          {"RIFLEHIT.QAV", 66, write_qav(fire)},
          {"RIFLEDN.QAV", 68, write_qav(plain(2))}};
}

std::string lower_name(std::string_view name) {
  return ascii_lower(name);
}

}  // namespace

// -------------------------------------------------------------------------- public part

DataEntry* DataFolder::find_entry(std::string_view full_name) {
  // The match is exact, including case, and the first one wins. The pointer refers to an element
  // of the list, so adding or removing entries can invalidate it.
  for (auto& e : gloam)
    if (e.full_name == full_name) return &e;
  return nullptr;
}

// Works like find_entry, on the loose files, and gives null when no name matches. The pointer is
// only good until `files` changes.
DataFile* DataFolder::find_file(std::string_view name) {
  for (auto& f : files)
    if (f.name == name) return &f;
  return nullptr;
}

// Erases the first entry with this exact name and returns false when there is none, so a caller
// can tell a misspelt name from a removal.
bool DataFolder::remove_entry(std::string_view full_name) {
  auto it = std::find_if(gloam.begin(), gloam.end(),
                         [&](const DataEntry& e) { return e.full_name == full_name; });
  if (it == gloam.end()) return false;
  gloam.erase(it);
  return true;
}

bool DataFolder::remove_file(std::string_view name) {
  auto it =
      std::find_if(files.begin(), files.end(), [&](const DataFile& f) { return f.name == name; });
  if (it == files.end()) return false;
  files.erase(it);
  return true;
}

// Fills the fields shared by the generated sprites. The type goes into lotag, and sector and
// picture are narrowed to 16 bits. Anything else, such as angle or cstat, is left at its default
// for the caller to set.
Sprite data_sprite(int sector, std::int32_t x, std::int32_t y, std::int32_t z, std::int16_t type,
                   int picnum, std::uint8_t repeat) {
  Sprite s;
  s.sectnum = static_cast<std::int16_t>(sector);
  s.x = x;
  s.y = y;
  s.z = z;
  s.lotag = type;
  s.picnum = static_cast<std::int16_t>(picnum);
  s.xrepeat = repeat;
  s.yrepeat = repeat;
  s.clipdist = 32;
  return s;
}

// Overwrites the picture of each wall and floor that exists at the time of the call, but only
// fills in ceilings whose picture is still 0. Call it before setting special walls or floors, and
// after adding the rooms it should cover.
void finish_surfaces(LevelBuilder& b) {
  for (int w = 0; w < b.wall_count(); ++w) b.wall(w).picnum = TILE_WALL;
  for (int s = 0; s < b.sector_count(); ++s) {
    b.sector(s).floor.picnum = TILE_FLOOR;
    if (b.sector(s).ceiling.picnum == 0) b.sector(s).ceiling.picnum = TILE_CEILING;
  }
}

// Adds a wall-aligned switch that sends command 1 on channel 4 when it is pushed and turned on.
// `ang` sets the way it faces.
void add_exit_switch_sprite(LevelBuilder& b, int sector, std::int32_t x, std::int32_t y,
                            std::int32_t z, std::int16_t ang) {
  const int s = b.add_sprite(data_sprite(sector, x, y, z, 20, TILE_SWITCH));
  b.sprite(s).cstat = SpriteCstat::KIND_WALL;
  b.sprite(s).ang = ang;
  XSprite xs;
  xs.tx_id = 4;
  xs.command = 1;
  xs.push = true;
  xs.trigger_on = true;
  b.set_xsprite(s, xs);
}

Map data_level(std::string_view name) {
  if (name == "E1M1") return level_e1m1();
  if (name == "E1M2") return level_e1m2();
  if (name == "E2M2") return level_e2m2();
  // Any other name also gives E2M1, so a misspelt one does not fail.
  return level_e2m1();
}

std::vector<DataTile> data_tiles() {
  std::vector<DataTile> out;
  for (const auto& spec : TILE_SPECS)
    out.push_back({spec.number, make_tile(spec.width, spec.height, spec.anm, spec.pixel)});
  // Five fonts of 96 glyphs make 480 tiles, numbered font after font. With the 20 specs above, the
  // list has 500 entries.
  for (int f = 0; f < 5; ++f)
    for (int k = 0; k < 96; ++k) out.push_back({TILE_FONT_BASE + 96 * f + k, font_glyph(f, k)});
  return out;
}

Bytes data_palette(int index) {
  return palette_bytes(index);
}
Bytes data_shade_table(int slot) {
  return shade_table_bytes(slot);
}
KvxModel data_voxel(int id) {
  return voxel_model(id);
}

// Gathers the whole set in memory. Archive entries hold a name, an id, the bytes and optional
// flags; ids matter for the shade tables, models and animations, which are numbered. Nothing is
// added to `sounds` here.
DataFolder make_data_folder(const DataFolderOptions& options) {
  DataFolder folder;
  for (const char* level : DATA_LEVELS)
    folder.gloam.push_back(
        {fmt::format("{}.MAP", level), 0, write_map(data_level(level)), RFF_SCRAMBLED});
  for (int i = 0; i < 5; ++i)
    folder.gloam.push_back({fmt::format("{}.PAL", PALETTE_STEMS[i]), 0, palette_bytes(i)});
  // Slot 14 is included whatever DATA_SHADE_PRESENT says, so the archive does contain the table
  // that is one byte short.
  for (int i = 0; i < 15; ++i)
    if (DATA_SHADE_PRESENT[i] || i == 14)
      folder.gloam.push_back({fmt::format("{}.PLU", SHADE_STEMS[i]), static_cast<std::uint32_t>(i),
                              shade_table_bytes(i)});
  folder.gloam.push_back({"TRANS.TLU", 0, trans_tlu()});
  folder.gloam.push_back({"PILLAR.KVX", 0, write_kvx(voxel_model(0)), RFF_SCRAMBLED});
  folder.gloam.push_back({"BLOCK.KVX", 1, write_kvx(voxel_model(1)), RFF_SCRAMBLED});
  // Just 27 bytes of value 1 instead of the output of write_kvx, under an id that voxel_dat gives
  // to no tile.
  folder.gloam.push_back({"BROKEN.KVX", 3, Bytes(27, 1)});
  for (DataEntry& e : enemy_seqs()) folder.gloam.push_back(std::move(e));
  for (DataEntry& e : hook_qavs()) folder.gloam.push_back(std::move(e));
  for (DataEntry& e : rifle_qavs()) folder.gloam.push_back(std::move(e));

  std::vector<DataTile> tiles = data_tiles();
  folder.files.push_back({"TILES000.ART", sheet(tiles, 0, 255)});
  folder.files.push_back({"TILES001.ART", sheet(tiles, 256, 511)});
  // The range holds 480 tiles, as many as the five fonts have glyphs.
  folder.files.push_back({"TILES002.ART", sheet(tiles, 4096, 4575)});
  if (options.bulk_bytes > 0) add_bulk_sheets(folder, options.bulk_bytes);
  folder.files.push_back({"SURFACE.DAT", surface_dat()});
  folder.files.push_back({"VOXEL.DAT", voxel_dat()});
  folder.files.push_back({"GLOAM.INI", text_bytes(GLOAM_INI)});
  return folder;
}

Bytes data_archive(const std::vector<DataEntry>& entries) {
  RffBuilder rff;
  for (const auto& e : entries) rff.add_file(e.full_name, e.data, e.id, e.flags);
  return rff.build(0x0301);
}

Result<void> write_data_folder(const DataFolder& folder, const std::filesystem::path& dir,
                               bool lower_case) {
  // The error-code form of create_directories reports a failure through `ec` instead of throwing,
  // and a directory that already exists is not an error.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(ErrorKind::Other, ec.message());
  auto name_of = [&](std::string_view name) {
    // With lower_case, the whole relative name is lowered, including any directory part.
    return lower_case ? lower_name(name) : std::string(name);
  };
  GW_CHECK(write_file(dir / name_of("GLOAM.RFF"), data_archive(folder.gloam)));
  GW_CHECK(write_file(dir / name_of("SOUNDS.RFF"), data_archive(folder.sounds)));
  for (const auto& f : folder.files) {
    const std::filesystem::path path = dir / name_of(f.name);
    // A file's name may contain directories, so its parent is created first.
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return fail(ErrorKind::Other, ec.message());
    GW_CHECK(write_file(path, f.data));
  }
  return {};
}

Result<void> write_data_folder(const std::filesystem::path& dir, const DataFolderOptions& options) {
  return write_data_folder(make_data_folder(options), dir);
}

const std::filesystem::path& shared_data_folder() {
  // Both statics are initialised once per process, on the first call, even when threads race.
  // `dir` has to be declared before `written`, which writes into it.
  static const ScratchDir dir;
  static const bool written = write_data_folder(dir.path()).has_value();
  (void)written;
  return dir.path();
}

RunResult run_with_data(const std::filesystem::path& program, std::vector<std::string> args,
                        const std::filesystem::path& data) {
  // An empty path selects the shared folder, which is written at this point if no earlier call has
  // done so.
  const std::filesystem::path& folder = data.empty() ? shared_data_folder() : data;
  // Only an argument that is exactly "DATA" is replaced, not one that merely contains it. `args`
  // is a copy, so the caller's list keeps its placeholder.
  for (auto& a : args)
    if (a == "DATA") a = path_to_utf8(folder);
  return run_program(program, args);
}

}  // namespace gw::testkit
