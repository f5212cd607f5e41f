#include "testkit/demo_folder.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/map_flags.h"
#include "gravewick/hud/bitmap_font.h"
#include "testkit/anim_writer.h"
#include "testkit/art_writer.h"
#include "testkit/level_builder.h"
#include "testkit/map_writer.h"
#include "testkit/midi_writer.h"
#include "testkit/rff_writer.h"
#include "testkit/scratch.h"
#include "testkit/sfx_writer.h"
#include "testkit/smk_encoder.h"
#include "testkit/timbre_writer.h"
#include "testkit/wav_writer.h"

namespace gw::testkit {

namespace {

using namespace hue;
constexpr auto colour = data_colour;
constexpr std::uint8_t CLEAR = DATA_TRANSPARENT;

// ------------------------------------------------------------------------------ drawing

// A row-major picture of palette indices for tiles and movie frames.
struct Canvas {
  int w = 0;
  int h = 0;
  std::vector<std::uint8_t> px;

  Canvas(int width, int height, std::uint8_t fill = CLEAR)
      : w(width), h(height), px(static_cast<std::size_t>(width * height), fill) {}

  void set(int x, int y, std::uint8_t c) {
    if (x >= 0 && y >= 0 && x < w && y < h) px[static_cast<std::size_t>(y * w + x)] = c;
  }
  // Columns x0..x1 and rows y0..y1, both exclusive at the end.
  void rect(int x0, int y0, int x1, int y1, std::uint8_t c) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) set(x, y, c);
  }
  void disc(double cx, double cy, double r, std::uint8_t c) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= r) set(x, y, c);
  }
  // A ring between radii r0 and r1 over the angles a0..a1 (radians, y down).
  void arc(double cx, double cy, double r0, double r1, double a0, double a1, std::uint8_t c) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
        const double r = std::hypot(dx, dy), a = std::atan2(dy, dx);
        if (r >= r0 && r <= r1 && a >= a0 && a <= a1) set(x, y, c);
      }
  }
  // Text in the 5 x 7 glyphs, each font pixel a `scale` square; lower case as upper case.
  void text(int x, int y, int scale, std::string_view s, std::uint8_t c) {
    for (const char ch : s) {
      const auto byte = static_cast<unsigned char>(ch);
      const char32_t code = (ch >= 'a' && ch <= 'z') ? char32_t{byte} - 32u : char32_t{byte};
      if (code >= BITMAP_FONT_FIRST && code <= BITMAP_FONT_LAST) {
        const BitmapGlyph& g = BITMAP_FONT_5X7[code - BITMAP_FONT_FIRST];
        for (int r = 0; r < BITMAP_GLYPH_HEIGHT; ++r)
          for (int k = 0; k < BITMAP_GLYPH_WIDTH; ++k)
            if ((g[static_cast<std::size_t>(r)] >> (4 - k)) & 1)
              rect(x + k * scale, y + r * scale, x + (k + 1) * scale, y + (r + 1) * scale, c);
      }
      x += 6 * scale;
    }
  }
  Tile tile(const PicAnmFields& anm = {}) const {
    Tile t;
    t.width = static_cast<std::uint16_t>(w);
    t.height = static_cast<std::uint16_t>(h);
    t.picanm = PicAnm::from_word(picanm_word(anm));
    t.pixels.resize(px.size());
    for (int x = 0; x < w; ++x)
      for (int y = 0; y < h; ++y)
        t.pixels[static_cast<std::size_t>(x * h + y)] = px[static_cast<std::size_t>(y * w + x)];
    return t;
  }
};

int text_pixels(std::string_view s, int scale) {
  return static_cast<int>(s.size()) * 6 * scale - scale;
}

// ---------------------------------------------------------------------------- tile fonts

constexpr int FONT_SCALE[5] = {1, 1, 2, 1, 1};
constexpr int FONT_HUE[5] = {GREY, YELLOW, ORANGE, GREY, TEAL};

// Font f, character code c (33..126): the 5 x 7 glyph with a dark shadow one font pixel down
// and right; none for codes without lit pixels.
std::optional<Tile> font_tile(int f, int code) {
  const int s = FONT_SCALE[f];
  Canvas shape(5 * s, 7 * s);
  shape.text(0, 0, s, std::string(1, static_cast<char>(code)), colour(FONT_HUE[f], 15));
  if (std::ranges::all_of(shape.px, [](std::uint8_t p) { return p == CLEAR; })) return {};
  Canvas glyph(5 * s + s, 7 * s + s);
  for (int y = 0; y < shape.h; ++y)
    for (int x = 0; x < shape.w; ++x)
      if (shape.px[static_cast<std::size_t>(y * shape.w + x)] != CLEAR)
        glyph.set(x + s, y + s, colour(FONT_HUE[f], 2));
  for (int y = 0; y < shape.h; ++y)
    for (int x = 0; x < shape.w; ++x) {
      const std::uint8_t p = shape.px[static_cast<std::size_t>(y * shape.w + x)];
      if (p != CLEAR) glyph.set(x, y, colour(FONT_HUE[f], 15 - y / (3 * s)));
    }
  return glyph.tile();
}

Bytes font_sheet() {
  ArtBuilder art;
  for (int f = 0; f < 5; ++f)
    for (int code = 33; code < 127; ++code)
      if (const auto t = font_tile(f, code))
        art.tile(static_cast<std::uint32_t>(TILE_FONT_BASE + 96 * f + code - 32), t->width,
                 t->height, t->pixels);
  art.range(TILE_FONT_BASE, TILE_FONT_BASE + 5 * 96 - 1);
  return art.build();
}

// ------------------------------------------------------------------------ demo tiles

constexpr int TILE_MENU_TITLE = 2046;
constexpr int TILE_MENU_BACK = 2049;
constexpr int TILE_WEAPON = 2400;  // + weapon row 1..10
constexpr int TILE_FLASH = 2420;
constexpr int TILE_PUFF = 2421;
constexpr int TILE_FLARE = 2422;
constexpr int TILE_FIREBALL = 2423;
constexpr int TILE_BOLT = 2424;
constexpr int TILE_BLAST = 2425;  // two frames, 2425 and 2426
constexpr int TILE_BLOOD = 2427;
constexpr int TILE_FLAME = 2428;
constexpr int TILE_KEY = 2440;
constexpr int TILE_ARMOUR = 2442;
constexpr int TILE_AMMO = 2443;
constexpr int TILE_GUNNER = 2450;
constexpr int TILE_BRUTE = 2451;
constexpr int TILE_FLYER = 2452;
constexpr int TILE_CORPSE = 2453;
constexpr int TILE_DEMO_FIRST = TILE_MENU_TITLE;
constexpr int TILE_DEMO_LAST = TILE_CORPSE;

Canvas weapon_picture(int row) {
  Canvas c(80, 56);
  const std::uint8_t steel = colour(STEEL, 11), dark = colour(STEEL, 5), wood = colour(BROWN, 9);
  switch (row) {
    case 1:  // the hook: a shaft and a curved blade
      c.rect(44, 16, 52, 56, wood);
      c.arc(36, 18, 10, 16, -std::numbers::pi, 0.3, steel);
      break;
    case 2:  // the pistol: a wide barrel and a grip
      c.rect(20, 16, 60, 30, colour(ORANGE, 12));
      c.rect(18, 14, 30, 32, colour(RED, 10));
      c.rect(42, 28, 56, 56, wood);
      break;
    case 3:  // two barrels over a stock
      c.rect(22, 4, 32, 44, steel);
      c.rect(34, 4, 44, 44, steel);
      c.rect(20, 40, 48, 56, wood);
      break;
    case 4:  // a barrel with a drum
      c.rect(30, 0, 40, 40, dark);
      c.disc(35, 40, 14, steel);
      c.rect(28, 48, 44, 56, wood);
      break;
    case 5:  // a wide tube with a red mouth
      c.rect(22, 8, 50, 56, colour(OLIVE, 10));
      c.rect(22, 4, 50, 12, colour(RED, 12));
      break;
    case 6:  // a hand with three sticks
      for (int i = 0; i < 3; ++i) c.rect(24 + 10 * i, 6 + 3 * i, 31 + 10 * i, 40, colour(RED, 11));
      c.disc(40, 46, 14, colour(FLESH, 11));
      break;
    case 7:  // a can with a nozzle
      c.rect(26, 20, 54, 56, colour(YELLOW, 12));
      c.rect(36, 6, 44, 20, dark);
      break;
    case 8:  // a coil of rings
      c.rect(28, 2, 44, 56, colour(TEAL, 8));
      for (int y = 6; y < 52; y += 8) c.rect(24, y, 48, y + 3, colour(TEAL, 15));
      break;
    case 9:  // an orb on a handle
      c.rect(36, 28, 44, 56, wood);
      c.disc(40, 20, 16, colour(PURPLE, 13));
      c.disc(36, 16, 5, colour(PURPLE, 15));
      break;
    default:  // the effigy: a small doll
      c.disc(40, 14, 10, colour(BROWN, 12));
      c.rect(30, 24, 50, 56, colour(BROWN, 10));
      c.rect(22, 28, 58, 34, colour(BROWN, 10));
      c.rect(34, 24, 36, 50, colour(RED, 12));
      break;
  }
  return c;
}

Canvas monster_picture(int kind) {
  Canvas c(32, 48);
  if (kind == 0) {  // a gunner
    c.disc(16, 8, 7, colour(FLESH, 12));
    c.rect(6, 15, 26, 36, colour(DARK_GREEN, 10));
    c.rect(8, 36, 14, 48, colour(BROWN, 6));
    c.rect(18, 36, 24, 48, colour(BROWN, 6));
    c.rect(20, 20, 32, 25, colour(STEEL, 12));
  } else if (kind == 1) {  // a brute
    c.disc(16, 9, 8, colour(RED, 12));
    c.rect(2, 16, 30, 38, colour(RED, 9));
    c.rect(4, 38, 13, 48, colour(RED, 6));
    c.rect(19, 38, 28, 48, colour(RED, 6));
  } else {  // a winged flyer
    c.disc(16, 22, 11, colour(PURPLE, 12));
    c.rect(0, 16, 32, 20, colour(PURPLE, 8));
    c.disc(12, 20, 2, colour(YELLOW, 15));
    c.disc(20, 20, 2, colour(YELLOW, 15));
  }
  return c;
}

std::vector<DataTile> demo_tiles() {
  std::vector<DataTile> out;
  auto add = [&](int number, const Canvas& c, PicAnmFields anm = {}) {
    out.push_back({number, c.tile(anm)});
  };

  Canvas title(320, 64);
  title.text((320 - text_pixels("GRAVEWICK", 5)) / 2, 2, 5, "GRAVEWICK", colour(ORANGE, 14));
  title.text((320 - text_pixels("DEMO", 3)) / 2, 42, 3, "DEMO", colour(YELLOW, 15));
  add(TILE_MENU_TITLE, title);
  Canvas back(320, 200, colour(NAVY, 2));
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      if ((x / 20 + y / 10) % 2 == 0 && (x % 20 == 0 || y % 10 == 0))
        back.set(x, y, colour(NAVY, 5));
  add(TILE_MENU_BACK, back);

  for (int row = 1; row <= 10; ++row) add(TILE_WEAPON + row, weapon_picture(row));

  Canvas flash(24, 24);
  for (int i = 0; i < 8; ++i) {
    const double a = i * std::numbers::pi / 4;
    for (int r = 0; r < 12; ++r)
      flash.set(12 + static_cast<int>(r * std::cos(a)), 12 + static_cast<int>(r * std::sin(a)),
                colour(YELLOW, 15));
  }
  flash.disc(12, 12, 5, colour(YELLOW, 15));
  add(TILE_FLASH, flash);
  Canvas puff(16, 16);
  puff.disc(8, 8, 7, colour(GREY, 9));
  add(TILE_PUFF, puff);
  Canvas flare(8, 8);
  flare.disc(4, 4, 4, colour(RED, 15));
  add(TILE_FLARE, flare);
  Canvas fireball(16, 16);
  fireball.disc(8, 8, 8, colour(ORANGE, 13));
  fireball.disc(8, 8, 4, colour(YELLOW, 15));
  add(TILE_FIREBALL, fireball);
  Canvas bolt(16, 8);
  bolt.rect(0, 3, 16, 5, colour(TEAL, 15));
  add(TILE_BOLT, bolt);
  for (int frame = 0; frame < 2; ++frame) {
    Canvas blast(48, 48);
    blast.disc(24, 24, 24 - 6 * frame, colour(ORANGE, 12 - 3 * frame));
    blast.disc(24, 24, 12 - 4 * frame, colour(YELLOW, 15));
    add(TILE_BLAST + frame, blast);
  }
  Canvas blood(12, 12);
  blood.disc(6, 6, 5, colour(RED, 8));
  add(TILE_BLOOD, blood);
  Canvas flame(16, 24);
  flame.disc(8, 16, 8, colour(ORANGE, 14));
  flame.disc(8, 10, 5, colour(YELLOW, 15));
  add(TILE_FLAME, flame);

  Canvas key(16, 16);
  key.disc(5, 8, 5, colour(GREY, 15));
  key.disc(5, 8, 2, CLEAR);
  key.rect(9, 7, 16, 10, colour(GREY, 15));
  key.rect(13, 10, 15, 13, colour(GREY, 15));
  add(TILE_KEY, key);
  Canvas armour(16, 16);
  armour.rect(2, 1, 14, 9, colour(BLUE, 13));
  armour.disc(8, 8, 6, colour(BLUE, 13));
  add(TILE_ARMOUR, armour);
  Canvas ammo(16, 12);
  ammo.rect(0, 0, 16, 12, colour(OLIVE, 9));
  ammo.rect(2, 2, 14, 5, colour(YELLOW, 13));
  add(TILE_AMMO, ammo);

  add(TILE_GUNNER, monster_picture(0));
  add(TILE_BRUTE, monster_picture(1));
  add(TILE_FLYER, monster_picture(2));
  Canvas corpse(48, 12);
  corpse.disc(24, 10, 10, colour(RED, 6));
  corpse.rect(4, 8, 44, 12, colour(RED, 5));
  add(TILE_CORPSE, corpse);
  return out;
}

Bytes demo_sheet() {
  ArtBuilder art;
  for (const DataTile& dt : demo_tiles()) {
    const PicAnm& a = dt.tile.picanm;
    art.tile(static_cast<std::uint32_t>(dt.number), dt.tile.width, dt.tile.height, dt.tile.pixels,
             picanm_word({.frames = a.frames,
                          .anim_type = a.anim_type,
                          .xoffset = a.xoffset,
                          .yoffset = a.yoffset,
                          .speed = a.speed,
                          .view = a.view}));
  }
  art.range(TILE_DEMO_FIRST, TILE_DEMO_LAST);
  return art.build();
}

// ------------------------------------------------------------------- weapon animations

constexpr std::int32_t QAV_ORIGIN_X = 160;
constexpr std::int32_t QAV_ORIGIN_Y = 200;
constexpr std::int32_t WEAPON_W = 80;
constexpr std::int32_t WEAPON_H = 56;

enum class QavKind { Raise, Idle, Lower, Fire, Reload };

// One animation of a weapon row: `akimbo` draws two weapons; fire animations show the flash
// on their first frame, which carries the callback that fires the shot.
struct WeaponQav {
  std::int32_t id;
  int row;
  QavKind kind;
  bool akimbo = false;
  int frames = 0;  // fire animations: the frame count (0 for the kind's own)
  int ticks = 0;   // fire animations: ticks per frame
  std::int32_t sound = 0;
};

// The weapon rows' animations (the ids the weapon table names).
const WeaponQav WEAPON_QAVS[] = {
    {.id = 0, .row = 1, .kind = QavKind::Raise},
    {.id = 1, .row = 1, .kind = QavKind::Idle},
    {.id = 2, .row = 1, .kind = QavKind::Fire, .frames = 3, .ticks = 6, .sound = 400},
    {.id = 3, .row = 1, .kind = QavKind::Lower},
    {.id = 41, .row = 2, .kind = QavKind::Raise},
    {.id = 42, .row = 2, .kind = QavKind::Idle},
    {.id = 43, .row = 2, .kind = QavKind::Fire, .frames = 3, .ticks = 8, .sound = 401},
    {.id = 44, .row = 2, .kind = QavKind::Lower},
    {.id = 45, .row = 2, .kind = QavKind::Raise, .akimbo = true},
    {.id = 46, .row = 2, .kind = QavKind::Idle, .akimbo = true},
    {.id = 47,
     .row = 2,
     .kind = QavKind::Fire,
     .akimbo = true,
     .frames = 3,
     .ticks = 8,
     .sound = 401},
    {.id = 49, .row = 2, .kind = QavKind::Lower, .akimbo = true},
    {.id = 50, .row = 3, .kind = QavKind::Raise},
    {.id = 51, .row = 3, .kind = QavKind::Idle},
    {.id = 52, .row = 3, .kind = QavKind::Idle},
    {.id = 53, .row = 3, .kind = QavKind::Idle},
    {.id = 54, .row = 3, .kind = QavKind::Fire, .frames = 4, .ticks = 6, .sound = 402},
    {.id = 55, .row = 3, .kind = QavKind::Fire, .frames = 4, .ticks = 6, .sound = 402},
    {.id = 56, .row = 3, .kind = QavKind::Fire, .frames = 4, .ticks = 8, .sound = 402},
    {.id = 57, .row = 3, .kind = QavKind::Reload},
    {.id = 58, .row = 3, .kind = QavKind::Lower},
    {.id = 59, .row = 3, .kind = QavKind::Raise, .akimbo = true},
    {.id = 60, .row = 3, .kind = QavKind::Idle, .akimbo = true},
    {.id = 62,
     .row = 3,
     .kind = QavKind::Fire,
     .akimbo = true,
     .frames = 4,
     .ticks = 6,
     .sound = 402},
    {.id = 63, .row = 3, .kind = QavKind::Lower, .akimbo = true},
    {.id = 64, .row = 4, .kind = QavKind::Raise},
    {.id = 65, .row = 4, .kind = QavKind::Idle},
    {.id = 66, .row = 4, .kind = QavKind::Fire, .frames = 2, .ticks = 4, .sound = 403},
    {.id = 67, .row = 4, .kind = QavKind::Fire, .frames = 3, .ticks = 6, .sound = 403},
    {.id = 68, .row = 4, .kind = QavKind::Lower},
    {.id = 69, .row = 4, .kind = QavKind::Raise, .akimbo = true},
    {.id = 70, .row = 4, .kind = QavKind::Idle, .akimbo = true},
    {.id = 71,
     .row = 4,
     .kind = QavKind::Fire,
     .akimbo = true,
     .frames = 2,
     .ticks = 4,
     .sound = 403},
    {.id = 72, .row = 4, .kind = QavKind::Lower, .akimbo = true},
    {.id = 89, .row = 5, .kind = QavKind::Raise},
    {.id = 90, .row = 5, .kind = QavKind::Idle},
    {.id = 91, .row = 5, .kind = QavKind::Fire, .frames = 3, .ticks = 10, .sound = 404},
    {.id = 92, .row = 5, .kind = QavKind::Lower},
    {.id = 120, .row = 5, .kind = QavKind::Raise, .akimbo = true},
    {.id = 121, .row = 5, .kind = QavKind::Idle, .akimbo = true},
    {.id = 122,
     .row = 5,
     .kind = QavKind::Fire,
     .akimbo = true,
     .frames = 3,
     .ticks = 10,
     .sound = 404},
    {.id = 124, .row = 5, .kind = QavKind::Lower, .akimbo = true},
    {.id = 16, .row = 6, .kind = QavKind::Raise},
    {.id = 20, .row = 6, .kind = QavKind::Idle},
    {.id = 23, .row = 6, .kind = QavKind::Fire, .frames = 4, .ticks = 8, .sound = 405},
    {.id = 22, .row = 6, .kind = QavKind::Fire, .frames = 4, .ticks = 8, .sound = 405},
    {.id = 17, .row = 6, .kind = QavKind::Lower},
    {.id = 8, .row = 7, .kind = QavKind::Raise},
    {.id = 9, .row = 7, .kind = QavKind::Idle},
    {.id = 10, .row = 7, .kind = QavKind::Fire, .frames = 2, .ticks = 5, .sound = 406},
    {.id = 14, .row = 7, .kind = QavKind::Fire, .frames = 3, .ticks = 8, .sound = 405},
    {.id = 11, .row = 7, .kind = QavKind::Lower},
    {.id = 74, .row = 8, .kind = QavKind::Raise},
    {.id = 75, .row = 8, .kind = QavKind::Idle},
    {.id = 77, .row = 8, .kind = QavKind::Fire, .frames = 2, .ticks = 6, .sound = 407},
    {.id = 78, .row = 8, .kind = QavKind::Fire, .frames = 3, .ticks = 8, .sound = 407},
    {.id = 81, .row = 8, .kind = QavKind::Lower},
    {.id = 82, .row = 8, .kind = QavKind::Raise, .akimbo = true},
    {.id = 83, .row = 8, .kind = QavKind::Idle, .akimbo = true},
    {.id = 84,
     .row = 8,
     .kind = QavKind::Fire,
     .akimbo = true,
     .frames = 2,
     .ticks = 6,
     .sound = 407},
    {.id = 88, .row = 8, .kind = QavKind::Lower, .akimbo = true},
    {.id = 111, .row = 9, .kind = QavKind::Raise},
    {.id = 112, .row = 9, .kind = QavKind::Idle},
    {.id = 114, .row = 9, .kind = QavKind::Fire, .frames = 2, .ticks = 6, .sound = 408},
    {.id = 115, .row = 9, .kind = QavKind::Fire, .frames = 3, .ticks = 8, .sound = 408},
    {.id = 119, .row = 9, .kind = QavKind::Lower},
    {.id = 100, .row = 10, .kind = QavKind::Raise},
    {.id = 101, .row = 10, .kind = QavKind::Idle},
    {.id = 103, .row = 10, .kind = QavKind::Fire, .frames = 3, .ticks = 10, .sound = 409},
    {.id = 104, .row = 10, .kind = QavKind::Fire, .frames = 3, .ticks = 10, .sound = 409},
    {.id = 105, .row = 10, .kind = QavKind::Fire, .frames = 3, .ticks = 10, .sound = 409},
    {.id = 106, .row = 10, .kind = QavKind::Fire, .frames = 3, .ticks = 10, .sound = 409},
    {.id = 107, .row = 10, .kind = QavKind::Fire, .frames = 3, .ticks = 12, .sound = 463},
    {.id = 109, .row = 10, .kind = QavKind::Lower},
};

// The weapon's picture (and flash) at a vertical displacement `dy` and horizontal `dx`
// (virtual units) into the frame's layers.
void place_weapon(QavFileFrame& frame, const WeaponQav& q, std::int32_t dx, std::int32_t dy,
                  bool flash) {
  const std::int32_t centres[2] = {q.akimbo ? -70 : 40, 70};
  const int count = q.akimbo ? 2 : 1;
  for (int i = 0; i < count; ++i) {
    const std::int32_t x = centres[i] + dx;
    const std::int32_t y = dy - WEAPON_H / 2;
    frame.layers[static_cast<std::size_t>(i)] = {
        .tile = TILE_WEAPON + q.row, .x = x, .y = y, .zoom = 0x10000};
    if (flash)
      frame.layers[static_cast<std::size_t>(2 + i)] = {
          .tile = TILE_FLASH, .x = x, .y = y - WEAPON_H / 2 - 4, .zoom = 0x10000};
  }
}

Bytes weapon_qav(const WeaponQav& q) {
  struct Step {
    std::int32_t dx, dy;
  };
  std::vector<Step> steps;
  int ticks = 4;
  switch (q.kind) {
    case QavKind::Raise:
      steps = {{0, 48}, {0, 24}, {0, 8}};
      break;
    case QavKind::Lower:
      steps = {{0, 8}, {0, 24}, {0, 48}};
      break;
    case QavKind::Idle:
      steps = {{0, 0}, {0, 2}};
      ticks = 30;
      break;
    case QavKind::Reload:
      steps = {{0, 16}, {0, 30}, {0, 30}, {0, 16}};
      ticks = 8;
      break;
    case QavKind::Fire:
      ticks = q.ticks;
      for (int f = 0; f < q.frames; ++f) {
        if (q.row == 1) {
          steps.push_back({f == 0 ? -40 : f == 1 ? -20 : 0, 4});  // the swing
        } else {
          steps.push_back({0, f == 0 ? 8 : 8 / (f + 1)});
        }
      }
      break;
  }
  QavFile file{.ticks_per_frame = ticks,
               .duration = ticks * static_cast<std::int32_t>(steps.size()),
               .origin_x = QAV_ORIGIN_X,
               .origin_y = QAV_ORIGIN_Y};
  file.frames.resize(steps.size());
  for (std::size_t f = 0; f < steps.size(); ++f) {
    const bool firing = q.kind == QavKind::Fire && f == 0;
    place_weapon(file.frames[f], q, steps[f].dx, steps[f].dy, firing && q.row != 1);
    if (firing) {
      file.frames[f].callback = 1;
      file.frames[f].sound = q.sound;
    }
  }
  return write_qav(file);
}

// -------------------------------------------------------------------------- SEQs

SeqFileFrame seq_tile(int tile, std::uint8_t repeat = 64) {
  return {.tile = static_cast<std::uint16_t>(tile), .xrepeat = repeat, .yrepeat = repeat};
}

// A monster's animation set from `base`: idle, move, attack (trigger on frame 1), pain and
// the three deaths, which end on the corpse.
void add_monster_set(std::vector<DataEntry>& out, std::uint32_t base, std::string_view prefix,
                     int tile) {
  SeqFile idle{.ticks_per_frame = 20, .flags = 1};
  idle.frames = {seq_tile(tile), seq_tile(tile)};
  idle.frames[1].shade = 4;
  SeqFile move{.ticks_per_frame = 10, .flags = 1};
  move.frames = {seq_tile(tile), seq_tile(tile)};
  move.frames[1].cstat_bit2 = true;
  SeqFile attack{.ticks_per_frame = 12};
  attack.frames = {seq_tile(tile), seq_tile(tile)};
  attack.frames[0].shade = -8;
  attack.frames[1].trigger = true;
  SeqFile pain{.ticks_per_frame = 12};
  pain.frames = {seq_tile(tile)};
  pain.frames[0].shade = 12;
  SeqFile death{.ticks_per_frame = 10};
  death.frames = {seq_tile(tile), seq_tile(TILE_CORPSE)};
  death.frames[0].shade = 16;
  const std::pair<std::string_view, const SeqFile*> sets[] = {
      {"I1", &idle},  {"M1", &move},  {"A1", &attack}, {"R1", &pain},
      {"D1", &death}, {"D2", &death}, {"D3", &death}};
  std::uint32_t id = base;
  for (const auto& [suffix, seq] : sets)
    out.push_back({fmt::format("{}{}.SEQ", prefix, suffix), id++, write_seq(*seq)});
}

// Effect and projectile SEQs by id: shots and their impacts, puffs, blood, flames and the
// two explosions.
void add_effect_seqs(std::vector<DataEntry>& out) {
  const struct {
    std::uint32_t id;
    std::vector<int> tiles;
    std::uint8_t repeat;
    bool loop;
  } effects[] = {
      {3, {TILE_BLAST, TILE_BLAST + 1}, 64, false},
      {5, {TILE_BLAST, TILE_BLAST + 1}, 48, false},
      {22, {TILE_FIREBALL}, 32, true},
      {23, {TILE_BOLT}, 32, true},
      {24, {TILE_FIREBALL}, 24, true},
      {41, {TILE_FLARE}, 32, true},
      {44, {TILE_PUFF, TILE_PUFF}, 16, false},
      {45, {TILE_PUFF, TILE_PUFF}, 20, false},
      {46, {TILE_PUFF, TILE_PUFF}, 24, false},
      {54, {TILE_FLARE, TILE_PUFF}, 24, false},
      {55, {TILE_FLAME, TILE_FLAME}, 32, false},
      {59, {TILE_BLOOD, TILE_BLOOD}, 24, false},
      {68, {TILE_FIREBALL}, 16, true},
  };
  for (const auto& e : effects) {
    SeqFile seq{.ticks_per_frame = 8, .flags = e.loop ? 1u : 2u};
    for (const int t : e.tiles) seq.frames.push_back(seq_tile(t, e.repeat));
    out.push_back({fmt::format("FX{}.SEQ", e.id), e.id, write_seq(seq)});
  }
}

// -------------------------------------------------------------------------- levels

// Walls, floors and (where none is set, as the sky is) ceilings get the common tiles.
void finish_surfaces(LevelBuilder& b) {
  for (int w = 0; w < b.wall_count(); ++w) b.wall(w).picnum = TILE_WALL;
  for (int s = 0; s < b.sector_count(); ++s) {
    b.sector(s).floor.picnum = TILE_FLOOR;
    if (b.sector(s).ceiling.picnum == 0) b.sector(s).ceiling.picnum = TILE_CEILING;
  }
}

// A sector whose ceiling or floor moves between its off and on heights when it is used
// (with the key, when one is given) and then stays.
void make_mover(LevelBuilder& b, int sector, std::int32_t floor_off, std::int32_t floor_on,
                std::int32_t ceil_off, std::int32_t ceil_on, std::uint8_t key, std::uint8_t busy) {
  b.sector(sector).lotag = 600;
  XSector x;
  x.push = true;
  x.key = key;
  x.command = 1;
  x.busy_time_a = busy;
  x.off_floor_z = floor_off;
  x.on_floor_z = floor_on;
  x.off_ceil_z = ceil_off;
  x.on_ceil_z = ceil_on;
  b.set_xsector(sector, x);
}

// A hidden sprite that plays `start` when its sector starts moving and `stop` when it arrives.
void add_sector_sound(LevelBuilder& b, int sector, std::int32_t x, std::int32_t y, std::int32_t z) {
  const int s = b.add_sprite(data_sprite(sector, x, y, z, 709, 0));
  b.sprite(s).cstat = SpriteCstat::HIDDEN;
  XSprite xs;
  xs.data1 = 250;
  xs.data2 = 251;
  xs.data3 = 250;
  xs.data4 = 251;
  b.set_xsprite(s, xs);
}

// A monster lying in wait: it holds its place until it is hurt, and one hit kills it.
void add_waiting_monster(LevelBuilder& b, int sector, std::int32_t x, std::int32_t y,
                         std::int32_t z, std::int16_t type, int tile, std::int16_t ang,
                         bool ambush) {
  const int m = b.add_sprite(data_sprite(sector, x, y, z, type, tile));
  b.sprite(m).ang = ang;
  b.sprite(m).cstat = SpriteCstat::BLOCKING | SpriteCstat::HITSCAN;
  XSprite xs;
  xs.health = 5;
  xs.dude_ambush = ambush;
  b.set_xsprite(m, xs);
}

Map demo_e1m1() {
  using L = DemoE1m1;
  LevelBuilder b;
  const int hall = b.add_room(0, 0, 4096, 4096, 0, -32768);
  const int door = b.add_room(4096, 1536, 4352, 2560, 0, 0);
  const int gallery = b.add_room(4352, 0, 8448, 4096, 0, -32768);
  const int range = b.add_room(8448, 1024, 20480, 3072, 0, -40960);
  const int crawl = b.add_room(5888, 4096, 6912, 6144, 0, L::CRAWL_CEILING);
  const int hurt = b.add_room(4352, 6144, 8448, 8192, 256, -24576);
  const int gate = b.add_room(5888, 8192, 6912, 8448, 256, 256);
  const int yard = b.add_room(4352, 8448, 8448, 14592, 256, -32768);
  const int lift = b.add_room(5888, 14592, 6912, 15616, 256, -40960);
  const int ledge = b.add_room(4352, 15616, 8448, 17664, L::LEDGE_FLOOR, -40960);
  b.join(hall, door);
  b.join(door, gallery);
  b.join(gallery, range);
  b.join(gallery, crawl);
  b.join(crawl, hurt);
  b.join(hurt, gate);
  b.join(gate, yard);
  b.join(yard, lift);
  b.join(lift, ledge);
  b.sector(range).ceiling.stat |= PlaneStat::PARALLAX;
  b.sector(range).ceiling.picnum = TILE_SKY;
  finish_surfaces(b);
  b.sector(lift).floor.picnum = TILE_SWITCH;
  b.sector(hurt).floor.shade = 12;

  make_mover(b, door, 0, 0, 0, -24576, 0, 24);
  make_mover(b, gate, 256, 256, 256, -24576, 1, 32);
  make_mover(b, lift, 256, L::LEDGE_FLOOR, -40960, -40960, 0, 48);
  b.sector(hurt).lotag = 618;
  XSector hurt_x;
  hurt_x.state = 1;
  hurt_x.data = 2;
  b.set_xsector(hurt, hurt_x);

  b.add_sprite(data_sprite(hall, L::START_X, L::MID_Y, 0, 1, TILE_PLAYER));
  b.add_sprite(data_sprite(hall, L::KEY_X, L::MID_Y, 0, 100, TILE_KEY, 32));
  b.add_sprite(data_sprite(hall, 3200, L::MID_Y, 0, 140, TILE_ARMOUR, 32));
  b.add_sprite(data_sprite(hall, 3700, L::MID_Y, 0, 107, TILE_PICKUP, 48));
  for (const auto& [x, y, pic] :
       {std::tuple{1024, 640, TILE_VOXEL_A}, std::tuple{1024, 3456, TILE_VOXEL_A},
        std::tuple{3072, 640, TILE_VOXEL_B}})
    b.add_sprite(data_sprite(hall, x, y, 0, 0, pic));
  const int hum = b.add_sprite(data_sprite(hall, 2048, 1024, -8192, 710, 0));
  b.sprite(hum).cstat = SpriteCstat::HIDDEN;
  XSprite hum_x;
  hum_x.data1 = 1024;
  hum_x.data2 = 6000;
  hum_x.data3 = 260;
  b.set_xsprite(hum, hum_x);

  // The gallery: every weapon on the middle line, then shells and bullets.
  const std::int16_t weapons[] = {43, 41, 42, 46, 49, 48, 45, 50, 44};
  for (int i = 0; i < 9; ++i)
    b.add_sprite(
        data_sprite(gallery, 4500 + 170 * i, L::MID_Y, 0, weapons[i], TILE_WEAPON + 2 + i, 12));
  b.add_sprite(data_sprite(gallery, 6030, L::MID_Y, 0, 67, TILE_AMMO, 32));
  b.add_sprite(data_sprite(gallery, 6200, L::MID_Y, 0, 69, TILE_AMMO, 32));
  add_sector_sound(b, door, 4224, L::MID_Y, -4096);
  add_sector_sound(b, gate, L::SOUTH_X, 8320, -4096);
  add_sector_sound(b, lift, L::SOUTH_X, 15104, -4096);

  // The yard: a pouch of herbs behind the gate, three monsters lying in wait.
  b.add_sprite(data_sprite(yard, L::SOUTH_X, 8800, 256, 108, TILE_PICKUP, 48));
  b.add_sprite(data_sprite(yard, 4800, 13600, 256, 68, TILE_AMMO, 32));
  add_waiting_monster(b, yard, L::SOUTH_X, L::AHEAD_Y, 256, 202, TILE_GUNNER, 1536, true);
  add_waiting_monster(b, yard, L::SOUTH_X - L::SIDE_DX, L::YARD_STAND_Y, 256, 203, TILE_BRUTE, 0,
                      true);
  add_waiting_monster(b, yard, L::SOUTH_X + L::SIDE_DX, L::YARD_STAND_Y, 256, 207, TILE_FLYER, 1024,
                      true);

  add_exit_switch_sprite(b, ledge, L::SOUTH_X, L::EXIT_Y, L::LEDGE_FLOOR - 6144, 1536);
  b.set_start(L::START_X, L::MID_Y, 0, 0, static_cast<std::int16_t>(hall));
  Map map = b.build();
  map.visibility = 600;
  return map;
}

Map demo_e1m2() {
  LevelBuilder b;
  const int a = b.add_room(0, 0, 4096, 4096, 0, -32768);
  const int c = b.add_room(4096, 1024, 8192, 3072, 0, -40960);
  b.join(a, c);
  b.sector(c).ceiling.stat |= PlaneStat::PARALLAX;
  b.sector(c).ceiling.picnum = TILE_SKY;
  finish_surfaces(b);
  b.add_sprite(data_sprite(a, 1024, 2048, 0, 1, TILE_PLAYER));
  b.add_sprite(data_sprite(a, 2048, 2048, 0, 117, TILE_PICKUP, 48));  // Twin Guns
  b.add_sprite(data_sprite(a, 2048, 1024, 0, 72, TILE_AMMO, 32));
  add_waiting_monster(b, c, 7000, 2048, 0, 201, TILE_GUNNER, 1024, false);
  add_exit_switch_sprite(b, c, 8150, 2048, -6144, 1024);
  b.set_start(1024, 2048, 0, 0, static_cast<std::int16_t>(a));
  return b.build();
}

constexpr const char* DEMO_INI =
    "; Game INI of the generated demo\r\n"
    "[Episode1]\r\n"
    "Title=Gravewick Demo\r\n"
    "Map1=E1M1\r\n"
    "Map2=E1M2\r\n"
    "CutSceneB=PUB.SMK\r\n"
    "CutWavB=PUB.WAV\r\n"
    "\r\n"
    "[E1M1]\r\n"
    "Title=The Long Hall\r\n"
    "Song=DEMO1\r\n"
    "Track=2\r\n"
    "\r\n"
    "[E1M2]\r\n"
    "Title=The Last Room\r\n"
    "Song=DEMO2\r\n";

// -------------------------------------------------------------------------- sounds

constexpr int SAMPLE_RATE = 11025;  // rate code 1

// A deterministic noise source in -1..1.
struct Noise {
  std::uint32_t state = 0x2545F491u;
  double next() {
    state = state * 1103515245u + 12345u;
    return static_cast<double>((state >> 8) & 0xFFFF) / 32767.5 - 1.0;
  }
};

// Unsigned 8-bit samples of f(t) for `seconds`, f in -1..1.
template <class F>
Bytes synth(double seconds, F f) {
  const int n = static_cast<int>(seconds * SAMPLE_RATE);
  Bytes out(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double v = std::clamp(f(static_cast<double>(i) / SAMPLE_RATE), -1.0, 1.0);
    out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::lround(128.0 + v * 120.0));
  }
  return out;
}

double tone(double t, double hz) {
  return std::sin(2.0 * std::numbers::pi * hz * t);
}

struct Sample {
  const char* name;
  Bytes data;
};

std::vector<Sample> samples() {
  Noise n;
  std::vector<Sample> out;
  out.push_back({"SHOT", synth(0.3, [&](double t) { return n.next() * std::exp(-t * 14); })});
  out.push_back({"BOOM", synth(0.8, [&](double t) {
                   return (n.next() * 0.6 + tone(t, 50) * 0.6) * std::exp(-t * 4);
                 })});
  out.push_back({"ZAP", synth(0.3, [](double t) {
                   return (tone(t, 1600 - 3000 * t) > 0 ? 0.7 : -0.7) * std::exp(-t * 6);
                 })});
  out.push_back({"SWING", synth(0.2, [&](double t) {
                   return n.next() * std::sin(std::numbers::pi * t / 0.2) * 0.6;
                 })});
  out.push_back({"CLICK", synth(0.04, [](double t) { return tone(t, 2000) * std::exp(-t * 90); })});
  out.push_back({"CHIME", synth(0.35, [](double t) {
                   return 0.5 * tone(t, t < 0.12 ? 880 : 1320) * std::exp(-t * 6);
                 })});
  out.push_back({"RUMBLE", synth(0.6, [&](double t) {
                   return (tone(t, 60) * 0.6 + n.next() * 0.2) * std::min(1.0, t * 10);
                 })});
  out.push_back({"THUD", synth(0.2, [](double t) { return tone(t, 90) * std::exp(-t * 20); })});
  out.push_back({"GROWL", synth(0.5, [](double t) {
                   const double saw = std::fmod(t * (110 + 20 * tone(t, 7)), 1.0) * 2 - 1;
                   return saw * 0.6 * std::exp(-t * 3);
                 })});
  out.push_back({"PAIN", synth(0.3, [](double t) { return 0.7 * tone(t, 600 - 900 * t); })});
  out.push_back({"DEATH", synth(0.7, [](double t) {
                   return 0.7 * tone(t, 400 - 400 * t) * std::exp(-t * 2);
                 })});
  out.push_back(
      {"HUM", synth(0.5, [](double t) { return 0.25 * tone(t, 80) + 0.15 * tone(t, 120); })});
  return out;
}

// The sample each sound id plays.
const char* sample_of(std::int32_t id) {
  if (id == 400) return "SWING";
  if (id == 401 || id == 407 || id == 408 || id == 1457) return "ZAP";
  if (id >= 402 && id <= 411 && id != 404 && id != 405) return "SHOT";
  if (id == 404 || id == 405 || id == 304 || id == 307 || id == 463) return "BOOM";
  if (id == 250) return "RUMBLE";
  if (id == 251 || id == 500 || id == 701) return "THUD";
  if (id == 260) return "HUM";
  if (id == 778) return "CLICK";
  if (id >= 776 && id <= 782) return "CHIME";
  if ((id >= 710 && id <= 715) || id == 206 || (id >= 720 && id <= 724)) return "PAIN";
  if (id >= 716 && id <= 718) return "DEATH";
  if (id == 1018 || id == 1019 || id == 1020 || id == 1107 || id == 1108 || id == 1109 ||
      id == 1453 || id == 1454 || id == 1455)
    return "DEATH";
  if (id == 1013 || id == 1014 || id == 1015 || id == 1106 || id == 1452) return "PAIN";
  if (id == 1031 || id == 1101) return "SHOT";
  return "GROWL";
}

std::vector<DataEntry> sound_entries() {
  std::vector<DataEntry> out;
  for (Sample& s : samples()) out.push_back({fmt::format("{}.RAW", s.name), 0, std::move(s.data)});
  for (const std::int32_t id : DEMO_SOUND_IDS) {
    SfxFields f;
    f.loop_start = id == 260 ? 0 : -1;
    f.volume = id == 778 ? 60 : 80;
    out.push_back(
        {fmt::format("S{}.SFX", id), static_cast<std::uint32_t>(id), sfx_record(f, sample_of(id))});
  }
  return out;
}

// -------------------------------------------------------------------------- music

// A looping song of four bars: melody, bass and held chords over a minor progression.
Bytes demo_song(int variant) {
  struct Note {
    std::uint32_t tick;
    bool on;
    std::uint8_t channel, note, velocity;
  };
  std::vector<Note> notes;
  auto play = [&](std::uint32_t at, std::uint32_t len, std::uint8_t ch, int note, int vel) {
    notes.push_back(
        {at, true, ch, static_cast<std::uint8_t>(note), static_cast<std::uint8_t>(vel)});
    notes.push_back({at + len, false, ch, static_cast<std::uint8_t>(note), 64});
  };
  constexpr std::uint32_t Q = 96;         // ticks per quarter note
  const int roots[4] = {57, 53, 48, 55};  // A, F, C, G
  const int melody[2][8] = {{0, 3, 7, 12, 10, 7, 3, 5}, {12, 10, 7, 5, 3, 5, 7, 3}};
  for (int bar = 0; bar < 4; ++bar) {
    const std::uint32_t at = static_cast<std::uint32_t>(bar) * 4 * Q;
    const int root = roots[(bar + variant) % 4];
    play(at, 4 * Q - 8, 2, root, 80);
    play(at, 4 * Q - 8, 2, root + (bar % 2 ? 4 : 3), 75);
    play(at, 4 * Q - 8, 2, root + 7, 75);
    for (std::uint32_t beat = 0; beat < 4; ++beat) play(at + beat * Q, Q / 2, 1, root - 24, 110);
    for (int k = 0; k < 8; ++k)
      play(at + static_cast<std::uint32_t>(k) * Q / 2, Q / 2 - 4, 0,
           root + 12 + melody[variant][(k + bar) % 8], 120);
  }
  std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
    return a.tick != b.tick ? a.tick < b.tick : !a.on && b.on;
  });
  MidiTrackBuilder t;
  t.tempo(0, variant == 0 ? 500000 : 600000).program(0, 0, 0).program(0, 1, 32).program(0, 2, 48);
  std::uint32_t now = 0;
  for (const Note& n : notes) {
    if (n.on)
      t.note_on(n.tick - now, n.channel, n.note, n.velocity);
    else
      t.note_off(n.tick - now, n.channel, n.note);
    now = n.tick;
  }
  t.end(Q);
  return MidiFileBuilder(Q).track(t).build();
}

Bytes demo_timbres() {
  std::vector<TimbreSpec> bank(256);
  for (std::size_t i = 0; i < bank.size(); ++i) {
    TimbreSpec& t = bank[i];
    t.carrier = {.sustaining = true,
                 .mult = 1,
                 .level = 0,
                 .attack = 14,
                 .decay = 4,
                 .sustain = 3,
                 .release = 6};
    t.modulator = {.sustaining = true,
                   .mult = 1,
                   .level = 28,
                   .attack = 15,
                   .decay = 5,
                   .sustain = 4,
                   .release = 6};
    t.feedback = 3;
    if (i >= 32 && i < 40) {  // basses: a lower, darker modulator
      t.modulator.mult = 0;
      t.modulator.level = 20;
    } else if (i >= 48 && i < 56) {  // pads: slow attack, pure tone
      t.carrier.attack = 6;
      t.modulator.level = 40;
      t.feedback = 0;
    }
  }
  return timbre_bank(bank);
}

// E1M1's CD-audio track: three seconds of an arpeggio, 16-bit stereo at 44100 Hz.
Bytes demo_track() {
  constexpr int rate = 44100;
  constexpr int frames = rate * 3;
  const double notes[] = {220.0, 261.63, 329.63, 440.0, 329.63, 261.63};
  ByteWriter w;
  for (int i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    const int k = static_cast<int>(t / 0.25);
    const double local = t - k * 0.25;
    const double hz = notes[k % 6];
    const double v =
        (std::sin(2 * std::numbers::pi * hz * t) + 0.3 * std::sin(4 * std::numbers::pi * hz * t)) *
        std::exp(-local * 5) * 0.35;
    const double pan = k % 2 ? 0.7 : 0.3;
    w.i16(static_cast<std::int16_t>(std::lround(v * (1 - pan) * 32767)));
    w.i16(static_cast<std::int16_t>(std::lround(v * pan * 32767)));
  }
  return wav_bytes({.channels = 2, .rate = rate, .bits = 16, .data = w.take()});
}

// -------------------------------------------------------------------------- movies

constexpr int MOVIE_W = 320;
constexpr int MOVIE_H = 200;

SmkPalette faded_palette(int step, int steps) {
  const Bytes pal = data_palette(0);
  SmkPalette out{};
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<std::uint8_t>(pal[i] * std::min(step, steps) / steps);
  return out;
}

// The logo: the name fading in over a dark field.
Bytes logo_movie() {
  Canvas c(MOVIE_W, MOVIE_H, colour(NAVY, 1));
  c.text((MOVIE_W - text_pixels("GRAVEWICK", 5)) / 2, 70, 5, "GRAVEWICK", colour(ORANGE, 14));
  c.text((MOVIE_W - text_pixels("AN ENGINE", 2)) / 2, 120, 2, "AN ENGINE", colour(GREY, 12));
  SmkMovie m{.width = MOVIE_W, .height = MOVIE_H, .rate = 66};
  for (int f = 0; f < 30; ++f)
    m.frames.push_back({.pixels = c.px, .palette = faded_palette(f, 15)});
  return encode_smk(m);
}

// The second movie: a line of text with a bar sweeping under it.
Bytes pub_movie() {
  SmkMovie m{.width = MOVIE_W, .height = MOVIE_H, .rate = 66};
  for (int f = 0; f < 30; ++f) {
    Canvas c(MOVIE_W, MOVIE_H, 0);
    c.text((MOVIE_W - text_pixels("MADE IN CODE", 3)) / 2, 80, 3, "MADE IN CODE", colour(TEAL, 14));
    c.rect(0, 120, 16 + f * 10, 124, colour(YELLOW, 15));
    SmkFrame frame{.pixels = c.px};
    if (f == 0) frame.palette = faded_palette(1, 1);
    m.frames.push_back(std::move(frame));
  }
  return encode_smk(m);
}

// A soundtrack: two seconds of a chord, 8-bit mono at 22050 Hz.
Bytes movie_sound(double root) {
  constexpr int rate = 22050;
  Bytes data(rate * 2);
  for (std::size_t i = 0; i < data.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double v = (tone(t, root) + tone(t, root * 1.25) + tone(t, root * 1.5)) / 3.0 *
                     std::min(1.0, t * 4) * std::min(1.0, (2.0 - t) * 4);
    data[i] = static_cast<std::uint8_t>(std::lround(128.0 + v * 100.0));
  }
  return wav_bytes({.channels = 1, .rate = rate, .bits = 8, .data = std::move(data)});
}

// The test folder's levels and animations that the demo replaces.
constexpr const char* REPLACED_ENTRIES[] = {
    "E1M1.MAP",     "E1M2.MAP",     "E2M1.MAP",     "E2M2.MAP",     "HOOKUP.QAV",
    "HOOKHIT.QAV",  "RIFLEUP.QAV",  "RIFLE.QAV",    "RIFLEHIT.QAV", "RIFLEDN.QAV",
    "ACOLYTI1.SEQ", "ACOLYTM1.SEQ", "ACOLYTA1.SEQ", "ACOLYTD1.SEQ"};

}  // namespace

DataFolder make_demo_folder() {
  DataFolder folder = make_data_folder();
  for (const char* name : REPLACED_ENTRIES) folder.remove_entry(name);
  folder.gloam.insert(folder.gloam.begin(),
                      {{"E1M1.MAP", 0, write_map(demo_e1m1()), RFF_SCRAMBLED},
                       {"E1M2.MAP", 0, write_map(demo_e1m2()), RFF_SCRAMBLED}});
  for (const WeaponQav& q : WEAPON_QAVS)
    folder.gloam.push_back(
        {fmt::format("W{:03}.QAV", q.id), static_cast<std::uint32_t>(q.id), weapon_qav(q)});
  add_monster_set(folder.gloam, 4096, "GUNNER", TILE_GUNNER);
  add_monster_set(folder.gloam, 4352, "BRUTE", TILE_BRUTE);
  add_monster_set(folder.gloam, 5120, "FLYER", TILE_FLYER);
  add_effect_seqs(folder.gloam);

  folder.sounds = sound_entries();
  folder.sounds.push_back({"DEMO1.MID", 0, demo_song(0)});
  folder.sounds.push_back({"DEMO2.MID", 1, demo_song(1)});
  folder.sounds.push_back({"GMTIMBRE.TMB", 0, demo_timbres()});

  folder.find_file("TILES002.ART")->data = font_sheet();
  folder.files.push_back({"TILES003.ART", demo_sheet()});
  folder.find_file("GLOAM.INI")->data = text_bytes(DEMO_INI);
  folder.files.push_back({"music/TRACK02.WAV", demo_track()});
  folder.files.push_back({"movie/LOGO.SMK", logo_movie()});
  folder.files.push_back({"movie/LOGO811M.WAV", movie_sound(220.0)});
  folder.files.push_back({"movie/PUB.SMK", pub_movie()});
  folder.files.push_back({"movie/PUB.WAV", movie_sound(293.66)});
  return folder;
}

Result<void> write_demo_folder(const std::filesystem::path& dir) {
  return write_data_folder(make_demo_folder(), dir);
}

const std::filesystem::path& shared_demo_folder() {
  static const ScratchDir dir;
  static const bool written = write_demo_folder(dir.path()).has_value();
  (void)written;
  return dir.path();
}

}  // namespace gw::testkit
