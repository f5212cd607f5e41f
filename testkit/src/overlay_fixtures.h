// Fixtures for the drawing over the view (HUD, menu): tile fonts whose glyphs are solid
// tiles of their own character code, so that a test reads drawn text back from the pixels,
// the HUD's status-bar tiles as solid tiles of known palette indices, and the rows two
// pictures differ in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/art.h"

namespace gw::testkit {

// Fills tile font `font` (codes 33..126; the space has no glyph) with solid glyph tiles
// `width` x `height` whose palette index is the character code.
void add_coded_font(TileSet& tiles, int font, std::uint16_t width, std::uint16_t height);

// Fills tile font `font` (codes 33..126) with glyph tiles `width` x `height` (at most 255
// texels) whose texels are all told apart: texel (column c, row r) has palette index
// c x height + r, as `coord_tile` gives, so that a test sees which texels of a glyph reached
// the frame.
void add_texel_coded_font(TileSet& tiles, int font, std::uint16_t width, std::uint16_t height);

// Palette indices of the status-bar fixture.
inline constexpr std::uint8_t HUD_BAR_INDEX = 200;          // tile 2201, 320 x 20
inline constexpr std::uint8_t HUD_HEALTH_DIGIT_BASE = 150;  // tiles 2190..2199, 4 x 7
inline constexpr std::uint8_t HUD_AMMO_DIGIT_BASE = 170;    // tiles 2240..2249, 4 x 7
inline constexpr std::uint8_t HUD_PANEL_INDEX = 201;        // tile 2173, 70 x 12
inline constexpr std::uint8_t HUD_KEY_ICON_BASE = 210;  // tiles 2220..2225, 6 x 6, key k: 209 + k
inline constexpr std::uint16_t HUD_BAR_HEIGHT = 20;
inline constexpr std::uint16_t HUD_PANEL_WIDTH = 70;
inline constexpr std::uint16_t HUD_PANEL_HEIGHT = 12;

// Adds the status bar, both digit sets, the key panel and the key icons.
void add_status_bar_tiles(TileSet& tiles);

// The characters drawn along pixel row `y` of a row-major frame whose colours are
// `decode(colour)` = character code (0 for a pixel that is not text), from column x0 up to
// x1: one character per run of equal codes.
std::string read_text_row(std::span<const std::uint32_t> frame, std::size_t w, std::size_t y,
                          std::size_t x0, std::size_t x1, std::uint32_t (*decode)(std::uint32_t));

// For each pixel row of two row-major frames w pixels wide, whether the row differs between
// them (as many rows as the shorter frame has).
std::vector<bool> rows_that_differ(std::span<const std::uint32_t> a,
                                   std::span<const std::uint32_t> b, std::size_t w);

// Which pixels of a frame a drawing lit.
using LitPixel = bool (*)(std::uint32_t colour);

// For each pixel row of a row-major frame w pixels wide, whether it holds a lit pixel.
std::vector<bool> lit_rows(std::span<const std::uint32_t> frame, std::size_t w, LitPixel lit);

// For each pixel column, whether one of its pixels in rows [row_begin, row_end) is lit.
std::vector<bool> lit_columns(std::span<const std::uint32_t> frame, std::size_t w,
                              std::size_t row_begin, std::size_t row_end, LitPixel lit);

// The runs of consecutive true entries, each as [first, end), in order.
std::vector<std::pair<std::size_t, std::size_t>> runs_of(const std::vector<bool>& marks);

}  // namespace gw::testkit
