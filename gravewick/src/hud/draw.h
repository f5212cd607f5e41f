// Drawing over the scaled game view: ART tiles, tile-font and bitmap-font text and numbers,
// painted straight into a row-major frame of 0x00RRGGBB pixels.
//
// Tile positions are virtual units: 320 x 200 units, one unit H / 200 pixels for a frame H
// pixels high; the `Anchor` pins the 320-unit width to the frame's left edge, middle or right
// edge. Every write is clipped to the frame, palette index 255 is transparent, and an absent
// tile, glyph or shade table 0 draws nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "engine/art.h"

namespace gw {

struct Qav;

// Where virtual x 0 sits: the frame's left edge, 160 units left of its middle, or 320 units
// left of its right edge. Any value other than `Left` and `Centre` acts as `Right`.
enum class Anchor : std::uint8_t { Left = 0, Centre = 1, Right = 2 };

// Every routine draws into `frame`, W x H pixels row-major, given as (frame, w, h); rows
// that lie beyond the span's end are left out.

// Shade tables in colour form by `pal` (as `Resources::shade_tables_rgba` gives them).
using ShadeTableList = std::span<const std::optional<ShadeTable>>;

// Tile fonts: font f holds the glyphs of codes 32..127 at tiles FONT_BASE_TILE + 96 f + slot.
inline constexpr std::int32_t FONT_BASE_TILE = 4096;
inline constexpr std::int32_t FONT_GLYPHS = 96;
// The advance of a space, and of a character no font has, in unscaled virtual units.
inline constexpr double FONT_BLANK_ADVANCE = 6.0;

// The least scale, at most 1, at which a tile drawn into a frame h pixels high gets at least
// one pixel per texel, so that none of its rows and columns is left out: 200 / h for a frame
// of 200 pixels or more.
double whole_texel_scale(std::size_t h);

// Draws tile `tile` with its top-left corner at virtual (x, y), each texel scale units wide,
// at shade level `shade` (clamped to 0..63) of shade table `pal` (table 0 when that one is
// absent). Returns the advance scale x width, or 0 when the tile is absent.
double draw_tile(std::span<std::uint32_t> frame, std::size_t w, std::size_t h, const TileSet& tiles,
                 ShadeTableList tables, std::int32_t tile, double x, double y, Anchor anchor,
                 double scale, std::int32_t shade, std::uint8_t pal);

// Draws the frame of `qav` due at `time` (ticks), its layers in order, displaced by virtual
// (x, y) and centred horizontally like `Anchor::Centre`. Each layer sits centred on its
// position (top-left with layer flag 0x10), upside down with flag 0x04 and mixed half and
// half with the frame with flag 0x01; its shade is the layer's plus `shade`. Layers are
// never rotated.
void draw_qav_frame(std::span<std::uint32_t> frame, std::size_t w, std::size_t h,
                    const TileSet& tiles, ShadeTableList tables, const Qav& qav, std::int32_t time,
                    double x, double y, std::int32_t shade);

// The tile that draws `code` in tile font `font` and how far down (unscaled virtual units) to
// move it: the font's own glyph, else the first of fonts 1, 0, 3, 4 that has one, lowered by
// the difference of the two fonts' capital-A heights (never raised). None when no font has it.
struct FontGlyph {
  std::int32_t tile = 0;
  double offset = 0.0;
  bool operator==(const FontGlyph&) const = default;
};
std::optional<FontGlyph> font_glyph(const TileSet& tiles, std::uint32_t font, std::uint32_t code);

// The advance of UTF-8 `text` in tile font `font`, in virtual units.
double text_width(const TileSet& tiles, std::uint32_t font, std::string_view text, double scale);

// Draws UTF-8 `text` in tile font `font` from virtual (x, y); returns its advance.
double draw_text(std::span<std::uint32_t> frame, std::size_t w, std::size_t h, const TileSet& tiles,
                 ShadeTableList tables, std::uint32_t font, std::string_view text, double x,
                 double y, Anchor anchor, double scale, std::int32_t shade, std::uint8_t pal);

// Draws max(value, 0) in decimal with the digit tiles base_tile (0) to base_tile + 9 (9),
// ending at virtual x `right`; every digit advances the width of the 0 tile + 1.
void draw_number(std::span<std::uint32_t> frame, std::size_t w, std::size_t h, const TileSet& tiles,
                 ShadeTableList tables, std::int32_t base_tile, std::int32_t value, double right,
                 double y);

// How far right and down the shadow of bitmap text of font pixel `size` lies, in pixels.
constexpr std::int32_t bitmap_text_shadow(std::int32_t size) {
  return size / 2 + 1;
}

// Draws UTF-8 `text` in BITMAP_FONT_5X7 at pixel (x, y), each font pixel a size x size block
// of `colour`, with a black shadow size / 2 + 1 pixels right and down that never covers the
// string's own lit pixels. Lower-case letters draw as capitals; each character advances
// 6 x size pixels.
void draw_bitmap_text(std::span<std::uint32_t> frame, std::size_t w, std::size_t h, std::int32_t x,
                      std::int32_t y, std::int32_t size, std::uint32_t colour,
                      std::string_view text);

}  // namespace gw
