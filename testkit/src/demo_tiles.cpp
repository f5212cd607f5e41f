#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gravewick/hud/bitmap_font.h"
#include "testkit/demo_content.h"

namespace gw::testkit::demo {

using namespace hue;
namespace {
constexpr auto colour = data_colour;
}  // namespace

// ------------------------------------------------------------------------------ drawing

Canvas::Canvas(int width, int height, std::uint8_t fill)
    : w(width), h(height), px(static_cast<std::size_t>(width * height), fill) {}

void Canvas::set(int x, int y, std::uint8_t c) {
  if (x >= 0 && y >= 0 && x < w && y < h) px[static_cast<std::size_t>(y * w + x)] = c;
}

void Canvas::rect(int x0, int y0, int x1, int y1, std::uint8_t c) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) set(x, y, c);
}

void Canvas::disc(double cx, double cy, double r, std::uint8_t c) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= r) set(x, y, c);
}

void Canvas::arc(double cx, double cy, double r0, double r1, double a0, double a1, std::uint8_t c) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      const double r = std::hypot(dx, dy), a = std::atan2(dy, dx);
      if (r >= r0 && r <= r1 && a >= a0 && a <= a1) set(x, y, c);
    }
}

void Canvas::text(int x, int y, int scale, std::string_view s, std::uint8_t c) {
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

Tile Canvas::tile(const PicAnmFields& anm) const {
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

int text_pixels(std::string_view s, int scale) {
  return static_cast<int>(s.size()) * 6 * scale - scale;
}

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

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

}  // namespace gw::testkit::demo
