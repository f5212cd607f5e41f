#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/map_flags.h"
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

void Canvas::frame(int x0, int y0, int x1, int y1, std::uint8_t c) {
  rect(x0, y0, x1, y0 + 1, c);
  rect(x0, y1 - 1, x1, y1, c);
  rect(x0, y0, x0 + 1, y1, c);
  rect(x1 - 1, y0, x1, y1, c);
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

namespace {

// The printable codes the overlays' 5 x 7 table leaves blank or does not reach, in its form.
constexpr std::pair<char, BitmapGlyph> EXTRA_GLYPHS[] = {
    {'"', {0x0A, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {'#', {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A}},
    {'$', {0x04, 0x0F, 0x14, 0x0E, 0x05, 0x1E, 0x04}},
    {'&', {0x0C, 0x12, 0x14, 0x08, 0x15, 0x12, 0x0D}},
    {'*', {0x00, 0x04, 0x15, 0x0E, 0x15, 0x04, 0x00}},
    {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}},
    {';', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x04, 0x08}},
    {'<', {0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02}},
    {'=', {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00}},
    {'>', {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08}},
    {'@', {0x0E, 0x11, 0x01, 0x0D, 0x15, 0x15, 0x0E}},
    {'[', {0x0E, 0x08, 0x08, 0x08, 0x08, 0x08, 0x0E}},
    {'\\', {0x10, 0x10, 0x08, 0x04, 0x02, 0x01, 0x01}},
    {']', {0x0E, 0x02, 0x02, 0x02, 0x02, 0x02, 0x0E}},
    {'^', {0x04, 0x0A, 0x11, 0x00, 0x00, 0x00, 0x00}},
    {'_', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F}},
    {'`', {0x08, 0x04, 0x02, 0x00, 0x00, 0x00, 0x00}},
    {'{', {0x02, 0x04, 0x04, 0x08, 0x04, 0x04, 0x02}},
    {'|', {0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'}', {0x08, 0x04, 0x04, 0x02, 0x04, 0x04, 0x08}},
    {'~', {0x00, 0x00, 0x08, 0x15, 0x02, 0x00, 0x00}},
};

// The 5 x 7 glyph of a code (lower case as upper case); all rows 0 for the space and codes
// outside 33..126.
BitmapGlyph glyph_of(char32_t code) {
  if (code >= 'a' && code <= 'z') code -= 32;
  for (const auto& [c, g] : EXTRA_GLYPHS)
    if (code == static_cast<unsigned char>(c)) return g;
  if (code >= BITMAP_FONT_FIRST && code <= BITMAP_FONT_LAST)
    return BITMAP_FONT_5X7[code - BITMAP_FONT_FIRST];
  return {};
}

}  // namespace

void Canvas::text(int x, int y, int sx, int sy, std::string_view s, std::uint8_t c) {
  for (const char ch : s) {
    const BitmapGlyph g = glyph_of(static_cast<unsigned char>(ch));
    for (int r = 0; r < BITMAP_GLYPH_HEIGHT; ++r)
      for (int k = 0; k < BITMAP_GLYPH_WIDTH; ++k)
        if ((g[static_cast<std::size_t>(r)] >> (4 - k)) & 1)
          rect(x + k * sx, y + r * sy, x + (k + 1) * sx, y + (r + 1) * sy, c);
    x += 6 * sx;
  }
}

void Canvas::shadow(std::uint8_t c) {
  const std::vector<std::uint8_t> lit = px;
  for (int y = 1; y < h; ++y)
    for (int x = 1; x < w; ++x)
      if (lit[static_cast<std::size_t>(y * w + x)] == CLEAR &&
          lit[static_cast<std::size_t>((y - 1) * w + x - 1)] != CLEAR)
        set(x, y, c);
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

constexpr int FONT_HUE[5] = {GREY, YELLOW, ORANGE, GREY, TEAL};
constexpr int MENU_FONT = 2;

// Which glyph column and row each pixel of a font's letter shows: the plain fonts draw the
// 5 x 7 glyph as it is; the menu font stretches it to 7 x 9 by doubling the columns and rows
// beside the middle, short enough for six lines of the Main screen below the logo.
constexpr int PLAIN_COLUMNS[] = {0, 1, 2, 3, 4};
constexpr int PLAIN_ROWS[] = {0, 1, 2, 3, 4, 5, 6};
constexpr int MENU_COLUMNS[] = {0, 1, 1, 2, 3, 3, 4};
constexpr int MENU_ROWS[] = {0, 1, 1, 2, 3, 4, 5, 5, 6};

// Font f, character code c (33..126): the glyph with a dark shadow one pixel down and right
// (straight down in font 0, the key help's and the credits', whose longest lines need every
// column of the screen); none for codes without lit pixels.
std::optional<Tile> font_tile(int f, int code) {
  const BitmapGlyph g = glyph_of(static_cast<char32_t>(code));
  if (std::ranges::all_of(g, [](std::uint8_t row) { return row == 0; })) return {};
  const std::span<const int> columns =
      f == MENU_FONT ? std::span<const int>(MENU_COLUMNS) : std::span<const int>(PLAIN_COLUMNS);
  const std::span<const int> rows =
      f == MENU_FONT ? std::span<const int>(MENU_ROWS) : std::span<const int>(PLAIN_ROWS);
  const int w = static_cast<int>(columns.size()), h = static_cast<int>(rows.size());
  const auto row_of = [&](int y) { return rows[static_cast<std::size_t>(y)]; };
  const auto lit = [&](int x, int y) {
    return ((g[static_cast<std::size_t>(row_of(y))] >> (4 - columns[static_cast<std::size_t>(x)])) &
            1) != 0;
  };
  const int shadow_x = f == 0 ? 0 : 1;
  Canvas glyph(w + shadow_x, h + 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (lit(x, y)) glyph.set(x + shadow_x, y + 1, colour(FONT_HUE[f], 2));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (lit(x, y)) glyph.set(x, y, colour(FONT_HUE[f], 15 - row_of(y) / 3));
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
constexpr int TILE_DEMO_LAST = TILE_FLYER + 4;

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

// A monster of `kind` seen from view v of five: 0 from the front, 2 from its side (it faces
// right: the viewer stands on its right), 4 from behind; the renderer mirrors views 3 to 1 for
// the other side. Drawn facing left, then turned.
Canvas monster_picture(int kind, int v) {
  Canvas c(32, 48);
  const int half = v == 2 ? 6 : v % 2 ? 9 : 10;  // half the body's width
  const auto legs = [&](std::uint8_t col) {
    if (v == 2) {
      c.rect(12, 36, 20, 48, col);
    } else {
      c.rect(8 + v % 2, 36, 14 + v % 2, 48, col);
      c.rect(18 - v % 2, 36, 24 - 2 * (v % 2), 48, col);
    }
  };
  // Where the eyes are: two from the front, further left as it turns, one from the side, none
  // from behind.
  const auto eyes = [&](int y, int gap, std::uint8_t col) {
    if (v == 0) {
      c.disc(16 - gap / 2.0, y, 1.6, col);
      c.disc(16 + gap / 2.0, y, 1.6, col);
    } else if (v == 1) {
      c.disc(13 - gap / 2.0, y, 1.6, col);
      c.disc(13 + gap / 2.0, y, 1.6, col);
    } else if (v == 2) {
      c.disc(10, y, 1.6, col);
    }
  };
  if (kind == 0) {  // a gunner
    const std::uint8_t hair = colour(BROWN, 5);
    c.disc(16, 8, 7, v >= 3 ? hair : colour(FLESH, 12));
    if (v == 1) c.rect(19, 1, 24, 10, hair);
    if (v == 2) c.rect(16, 1, 23, 12, hair);
    c.rect(16 - half, 15, 16 + half, 36, colour(DARK_GREEN, v == 4 ? 8 : 10));
    legs(colour(BROWN, 6));
    const std::uint8_t steel = colour(STEEL, 12);
    if (v == 0) {
      c.rect(19, 19, 27, 27, steel);
      c.disc(23, 23, 2, colour(STEEL, 4));
    } else if (v < 4) {
      c.rect(v == 3 ? 0 : 3 - 3 * (v - 1), 20, v == 3 ? 8 : 17 - 3 * (v - 1), 25, steel);
    }
  } else if (kind == 1) {  // a brute
    c.disc(16, 9, 8, colour(RED, 12));
    c.rect(16 - half - 4, 16, 16 + half + 4, 38, colour(RED, 9));
    if (v == 4) c.rect(15, 17, 17, 37, colour(RED, 6));
    legs(colour(RED, 6));
    eyes(8, 8, colour(YELLOW, 15));
  } else {  // a winged flyer
    c.disc(16, 22, 11, colour(PURPLE, v == 4 ? 9 : 12));
    if (v == 2) {
      c.rect(12, 6, 20, 20, colour(PURPLE, 8));
    } else {
      c.rect(3 * (v % 2), 16, 32 - 3 * (v % 2), 20, colour(PURPLE, 8));
    }
    eyes(20, 8, colour(YELLOW, 15));
  }
  if (v >= 1 && v <= 3)
    for (int y = 0; y < c.h; ++y)
      std::reverse(c.px.begin() + y * c.w, c.px.begin() + (y + 1) * c.w);
  return c;
}

// ------------------------------------------------------------------------ status bar

// The HUD's status-bar tiles, drawn for where the HUD puts them in its 320 x 200 space: the
// bar along the bottom from the left edge, the health digits right-aligned at x 33 and the
// ammunition digits at x 66, 3 below the bar's top, the armour line at (72, 190); the key
// panel in the bottom right corner, framing the selected item's icon (centred on (288, 188));
// the key icons at y 189, left of the panel. The panel and the key icons keep to the right
// edge of a wide or narrow window while the bar keeps to the left, so the bar's right part is
// plain where the key icons may fall.
constexpr int TILE_KEY_PANEL = 2173;
constexpr int TILE_HEALTH_DIGITS = 2190;  // digits 0..9
constexpr int TILE_STATUS_BAR = 2201;
constexpr int TILE_KEY_ICONS = 2220;    // keys 1..6
constexpr int TILE_AMMO_DIGITS = 2240;  // digits 0..9
constexpr int BAR_W = 320;
constexpr int BAR_H = STATUS_BAR_H;
constexpr int PANEL_W = 44;
constexpr int PANEL_H = 26;

// A digit 6 x 15: the 5 x 7 glyph at double height, lighter in its upper half, with a shadow.
Canvas digit(int d, int family) {
  Canvas c(6, 15);
  const char ch = static_cast<char>('0' + d);
  c.text(0, 0, 1, 2, std::string_view(&ch, 1), colour(family, 15));
  for (int y = 7; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x)
      if (c.px[static_cast<std::size_t>(y * c.w + x)] != CLEAR) c.set(x, y, colour(family, 11));
  c.shadow(colour(GREY, 0));
  return c;
}

// A sunken box: dark inside, lit along its lower and right edges.
void well(Canvas& c, int x0, int y0, int x1, int y1) {
  c.rect(x0, y0, x1, y1, colour(NAVY, 1));
  c.rect(x0, y0, x1, y0 + 1, colour(NAVY, 0));
  c.rect(x0, y1 - 1, x1, y1, colour(STEEL, 7));
  c.rect(x1 - 1, y0, x1, y1, colour(STEEL, 7));
}

Canvas status_bar() {
  Canvas c(BAR_W, BAR_H, colour(NAVY, 4));
  c.rect(0, 0, BAR_W, 1, colour(STEEL, 13));
  c.rect(0, 1, BAR_W, 2, colour(STEEL, 9));
  c.rect(0, BAR_H - 1, BAR_W, BAR_H, colour(NAVY, 1));
  for (int x = 150; x < BAR_W; x += 24)
    for (const int y : {5, 16}) {
      c.set(x, y, colour(STEEL, 13));
      c.set(x + 1, y + 1, colour(NAVY, 1));
    }
  // Health: a red cross and the digits' well.
  c.rect(4, 7, 7, 15, colour(RED, 13));
  c.rect(2, 9, 9, 12, colour(RED, 13));
  well(c, 10, 2, 36, 20);
  // Ammunition: a cartridge and the digits' well.
  c.rect(38, 9, 41, 17, colour(YELLOW, 12));
  c.rect(38, 7, 41, 9, colour(ORANGE, 13));
  c.rect(38, 17, 41, 18, colour(BROWN, 6));
  well(c, 43, 2, 69, 20);
  // The armour line.
  well(c, 70, 10, 142, 21);
  return c;
}

Canvas key_panel() {
  Canvas c(PANEL_W, PANEL_H, colour(NAVY, 5));
  c.rect(0, 0, PANEL_W, 1, colour(STEEL, 13));
  c.rect(0, 0, 1, PANEL_H, colour(STEEL, 11));
  c.rect(PANEL_W - 1, 0, PANEL_W, PANEL_H, colour(NAVY, 1));
  well(c, 2, 4, 22, 24);  // the item's icon: x 278..298, y 178..198
  c.disc(33, 14, 7, colour(STEEL, 9));
  c.disc(33, 14, 5, colour(ORANGE, 11));
  c.disc(32, 13, 2.5, colour(YELLOW, 15));
  return c;
}

// Key k (1..6): a small key upright, in the key's colour, with a shadow.
Canvas key_icon(int k) {
  constexpr int HUES[6] = {GREY, GREEN, ORANGE, SKY, PURPLE, YELLOW};
  constexpr const char* SHAPE[] = {"..###...", ".#...#..", ".#...#..", "..###...", "...#....",
                                   "...#....", "...##...", "...#....", "...##..."};
  Canvas c(8, 9);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 8; ++x)
      if (SHAPE[y][x] == '#') c.set(x, y, colour(HUES[k - 1], y < 4 ? 14 : 11));
  c.shadow(colour(GREY, 0));
  return c;
}

// --------------------------------------------------------------- items and power-ups

Canvas item_picture(int tile) {
  switch (tile) {
    case TILE_KIT: {  // a white case with a red cross
      Canvas c(16, 14);
      c.rect(5, 0, 11, 2, colour(GREY, 9));
      c.rect(0, 2, 16, 14, colour(GREY, 14));
      c.frame(0, 2, 16, 14, colour(GREY, 9));
      c.rect(7, 4, 9, 12, colour(RED, 13));
      c.rect(4, 7, 12, 9, colour(RED, 13));
      return c;
    }
    case TILE_DEEP_SUIT: {  // a brass helmet with a round window
      Canvas c(16, 16);
      c.disc(8, 8, 7.5, colour(ORANGE, 9));
      c.disc(8, 8, 4.5, colour(STEEL, 6));
      c.disc(8, 8, 3.5, colour(SKY, 12));
      c.set(7, 6, colour(SKY, 14));
      for (const auto& [x, y] : {std::pair{2, 8}, std::pair{13, 8}, std::pair{8, 2}})
        c.set(x, y, colour(YELLOW, 15));
      return c;
    }
    case TILE_ORB: {  // a glowing ball on a stand
      Canvas c(16, 16);
      c.rect(4, 13, 12, 16, colour(BROWN, 8));
      c.disc(8, 7, 6.5, colour(PURPLE, 10));
      c.disc(8, 7, 4, colour(PURPLE, 13));
      c.disc(6, 5, 1.5, colour(PURPLE, 15));
      return c;
    }
    case TILE_NIGHT_SIGHT: {  // goggles with green lenses
      Canvas c(18, 10);
      c.rect(0, 4, 18, 6, colour(STEEL, 6));
      for (const double x : {5.0, 13.0}) {
        c.disc(x, 5, 4.5, colour(STEEL, 8));
        c.disc(x, 5, 3, colour(GREEN, 13));
      }
      return c;
    }
    case TILE_BOOTS: {  // a boot on a spring
      Canvas c(16, 16);
      c.rect(3, 0, 9, 10, colour(BROWN, 9));
      c.rect(3, 7, 14, 11, colour(BROWN, 9));
      c.rect(3, 11, 14, 12, colour(BROWN, 4));
      for (int y = 12; y < 16; y += 2) c.rect(5, y, 12, y + 1, colour(STEEL, 13));
      return c;
    }
    case TILE_FEATHER: {  // a white feather
      Canvas c(16, 16);
      for (int y = 1; y < 15; ++y) {
        const int hw = y < 8 ? y / 2 : (15 - y) / 2;
        c.rect(8 - hw, y, 9 + hw, y + 1, colour(SKY, 13));
      }
      c.rect(8, 1, 9, 16, colour(GREY, 15));
      return c;
    }
    case TILE_CLOAK: {  // a dark hooded cloak
      Canvas c(16, 16);
      for (int y = 2; y < 16; ++y) {
        const int hw = 2 + y * 6 / 14;
        c.rect(8 - hw, y, 8 + hw, y + 1, colour(PURPLE, 4));
      }
      c.disc(8, 3.5, 3.5, colour(PURPLE, 6));
      c.set(8, 6, colour(YELLOW, 15));
      return c;
    }
    case TILE_MASK: {  // a pale mask
      Canvas c(16, 16);
      c.disc(8, 8, 7, colour(GREY, 13));
      c.disc(5, 7, 1.7, colour(GREY, 0));
      c.disc(11, 7, 1.7, colour(GREY, 0));
      c.rect(6, 11, 10, 12, colour(GREY, 0));
      return c;
    }
    case TILE_MIRROR: {  // a round mirror
      Canvas c(16, 16);
      c.disc(8, 8, 7.5, colour(STEEL, 14));
      c.disc(8, 8, 6, colour(SKY, 13));
      c.rect(5, 4, 7, 7, colour(GREY, 15));
      return c;
    }
    default: {  // the Fury Cap: a red cap
      Canvas c(16, 12);
      c.disc(8, 9, 7, colour(RED, 11));
      c.rect(0, 9, 16, 12, colour(RED, 7));
      return c;
    }
  }
}

// --------------------------------------------------------------------- the pool

std::uint8_t pool_wall_pixel(int x, int y) {
  if (x % 16 == 15 || y % 16 == 15) return colour(TEAL, 4);
  return colour(TEAL, 8 + ((x / 16 + y / 16) % 2) * 2);
}

std::uint8_t sand_pixel(int x, int y) {
  const double ripple = std::sin((x + 3.0 * std::sin(y / 5.0)) / 4.0);
  return colour(OLIVE, 8 + static_cast<int>(std::lround(ripple * 2)) + ((x * 3 + y * 7) % 11 == 0));
}

// Frame f of the teleporter's swirl.
std::uint8_t portal_pixel(int x, int y, int f) {
  const double dx = x - 31.5, dy = y - 31.5;
  const double v = std::sin(std::atan2(dy, dx) * 3 + std::hypot(dx, dy) / 4 - f * 2.1);
  return colour(PURPLE, 8 + static_cast<int>(std::lround(v * 6)));
}

// Frame f of the damaging floor: dark rock split by cracks that glow from red at their edges
// to yellow in their middle, brighter and dimmer from frame to frame. The cracks are the borders
// of the cells about a few fixed points, measured round the tile's edges so that it repeats
// without a seam.
std::uint8_t hot_floor_pixel(int x, int y, int f) {
  constexpr std::pair<double, double> seeds[] = {{8, 6},   {30, 12}, {52, 4},  {20, 30},
                                                 {44, 28}, {6, 46},  {32, 52}, {56, 44}};
  double d1 = 1e9, d2 = 1e9;
  for (const auto& [sx, sy] : seeds) {
    const double dx = std::min(std::abs(x + 0.5 - sx), 64 - std::abs(x + 0.5 - sx));
    const double dy = std::min(std::abs(y + 0.5 - sy), 64 - std::abs(y + 0.5 - sy));
    const double d = std::hypot(dx, dy);
    if (d < d1) {
      d2 = d1;
      d1 = d;
    } else if (d < d2) {
      d2 = d;
    }
  }
  const double edge = d2 - d1;  // 0 on a crack
  const int pulse = f == 1 ? 1 : f == 2 ? -1 : 0;
  if (edge < 1.0) return colour(YELLOW, 14 + pulse);
  if (edge < 2.2) return colour(ORANGE, 12 + pulse);
  if (edge < 3.6) return colour(RED, 9 + pulse);
  const int grain = (x * 7 + y * 13 + (x * y) % 5) % 3;
  return edge < 6.0 ? colour(RED, 3 + grain / 2) : colour(GREY, 2 + grain);
}

Canvas runes() {
  Canvas c(64, 64);
  c.arc(32, 32, 28, 31, -std::numbers::pi, std::numbers::pi, colour(ORANGE, 12));
  c.arc(32, 32, 17, 19, -std::numbers::pi, std::numbers::pi, colour(ORANGE, 10));
  for (int k = 0; k < 8; ++k) {
    const double a = k * std::numbers::pi / 4;
    const int x = 32 + static_cast<int>(std::lround(23.5 * std::cos(a)));
    const int y = 32 + static_cast<int>(std::lround(23.5 * std::sin(a)));
    c.rect(x - 1, y - 2, x + 2, y + 3, colour(YELLOW, 14));
  }
  c.disc(32, 32, 4, colour(YELLOW, 15));
  return c;
}

// Sky panel p of four: darker towards the top, plain in its upper rows (which a view looking up
// repeats), clouds above the horizon (the panel's middle row) and the sun in panel 1.
Canvas sky_panel(int p) {
  Canvas c(128, 256);
  for (int y = 0; y < c.h; ++y) c.rect(0, y, c.w, y + 1, colour(SKY, std::clamp(y / 9, 4, 14)));
  for (int k = 0; k < 3; ++k) {
    const double cx = 20 + 40 * k + 11 * p, cy = 86 + 11 * ((k + p) % 3);
    for (const double dx : {-9.0, 0.0, 10.0})
      c.disc(std::fmod(cx + dx + 128, 128), cy - (dx == 0 ? 4 : 0), 8, colour(GREY, 14));
  }
  if (p == 1) c.disc(64, 70, 9, colour(YELLOW, 15));
  return c;
}

Canvas barrel() {
  Canvas c(24, 32);
  c.rect(2, 2, 22, 31, colour(RED, 9));
  c.rect(4, 2, 8, 31, colour(RED, 11));
  for (const int y : {6, 24}) c.rect(2, y, 22, y + 2, colour(STEEL, 9));
  c.disc(12, 2.5, 2.5, colour(RED, 12));
  c.rect(9, 13, 15, 19, colour(YELLOW, 14));
  c.rect(11, 14, 13, 16, colour(GREY, 0));
  c.set(11, 17, colour(GREY, 0));
  c.set(12, 17, colour(GREY, 0));
  return c;
}

Canvas wisp() {
  Canvas c(32, 48);
  for (int y = 20; y < 48; ++y) {
    const int hw = (48 - y) / 4;
    c.rect(16 - hw, y, 16 + hw, y + 1, colour(SKY, 10));
  }
  c.disc(16, 14, 10, colour(SKY, 13));
  c.disc(16, 14, 6, colour(SKY, 14));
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

  for (const auto& [kind, base] :
       {std::pair{0, TILE_GUNNER}, std::pair{1, TILE_BRUTE}, std::pair{2, TILE_FLYER}})
    for (int v = 0; v < 5; ++v)
      add(base + v, monster_picture(kind, v),
          v == 0 ? PicAnmFields{.view = TileView::FIVE_VIEWS} : PicAnmFields{});
  Canvas corpse(48, 12);
  corpse.disc(24, 10, 10, colour(RED, 6));
  corpse.rect(4, 8, 44, 12, colour(RED, 5));
  add(TILE_CORPSE, corpse);

  add(TILE_STATUS_BAR, status_bar());
  add(TILE_KEY_PANEL, key_panel());
  for (int d = 0; d < 10; ++d) {
    add(TILE_HEALTH_DIGITS + d, digit(d, RED));
    add(TILE_AMMO_DIGITS + d, digit(d, YELLOW));
  }
  for (int k = 1; k <= 6; ++k) add(TILE_KEY_ICONS + k - 1, key_icon(k));

  for (int t = TILE_KIT; t <= TILE_FURY_CAP; ++t) add(t, item_picture(t));

  Canvas pool_wall(64, 64), sand(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      pool_wall.set(x, y, pool_wall_pixel(x, y));
      sand.set(x, y, sand_pixel(x, y));
    }
  add(TILE_POOL_WALL, pool_wall);
  add(TILE_SAND, sand);
  for (int f = 0; f < 3; ++f) {
    Canvas portal(64, 64);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) portal.set(x, y, portal_pixel(x, y, f));
    add(TILE_PORTAL + f, portal,
        f == 0 ? PicAnmFields{.frames = 2, .anim_type = 2, .speed = 3} : PicAnmFields{});
  }
  add(TILE_RUNES, runes());
  add(TILE_WISP, wisp());
  add(TILE_BARREL, barrel());
  for (int p = 0; p < 4; ++p) add(TILE_DEMO_SKY + p, sky_panel(p));
  for (int f = 0; f < 3; ++f) {
    Canvas hot(64, 64);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) hot.set(x, y, hot_floor_pixel(x, y, f));
    add(TILE_HOT_FLOOR + f, hot,
        f == 0 ? PicAnmFields{.frames = 2, .anim_type = 2, .speed = 4} : PicAnmFields{});
  }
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
