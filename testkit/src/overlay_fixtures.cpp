/*
 * Builds tiles of known palette indices and reads drawn frames back as text, marked rows or marked
 * columns. The fixture functions fill a tile set before a test draws; the readers then take the
 * finished row-major frame and its width. `lit_rows` and `lit_columns` give marks that `runs_of`
 * turns into ranges, which is how a test gets the extent of each drawn line or glyph.
 */
#include "testkit/overlay_fixtures.h"

#include <algorithm>

#include "testkit/render_fixtures.h"

namespace gw::testkit {

void add_coded_font(TileSet& tiles, int font, std::uint16_t width, std::uint16_t height) {
  // Each font takes 96 tile numbers from 4096 on, the space first: 'A' (65) of font 1 is tile 4096
  // + 96 + 33 = 4225.
  for (int c = 33; c <= 126; ++c)
    set_tile(tiles, 4096 + 96 * font + (c - 32),
             solid_tile(width, height, static_cast<std::uint8_t>(c)));
}

void add_texel_coded_font(TileSet& tiles, int font, std::uint16_t width, std::uint16_t height) {
  for (int c = 33; c <= 126; ++c)
    set_tile(tiles, 4096 + 96 * font + (c - 32), coord_tile(width, height));
}

void add_status_bar_tiles(TileSet& tiles) {
  set_tile(tiles, 2201, solid_tile(320, HUD_BAR_HEIGHT, HUD_BAR_INDEX));
  for (int k = 0; k < 10; ++k) {
    set_tile(tiles, 2190 + k,
             solid_tile(4, 7, static_cast<std::uint8_t>(HUD_HEALTH_DIGIT_BASE + k)));
    set_tile(tiles, 2240 + k, solid_tile(4, 7, static_cast<std::uint8_t>(HUD_AMMO_DIGIT_BASE + k)));
  }
  set_tile(tiles, 2173, solid_tile(HUD_PANEL_WIDTH, HUD_PANEL_HEIGHT, HUD_PANEL_INDEX));
  // Keys count from 1, hence the bases one lower: key 1 is tile 2220 with index 210, key 6 tile
  // 2225 with index 215.
  for (int k = 1; k <= 6; ++k)
    set_tile(tiles, 2219 + k,
             solid_tile(6, 6, static_cast<std::uint8_t>(HUD_KEY_ICON_BASE - 1 + k)));
}

std::string read_text_row(std::span<const std::uint32_t> frame, std::size_t w, std::size_t y,
                          std::size_t x0, std::size_t x1, std::uint32_t (*decode)(std::uint32_t)) {
  std::string out;
  std::uint32_t last = 0;
  for (std::size_t x = x0; x < x1 && x < w; ++x) {
    const std::size_t i = y * w + x;
    if (i >= frame.size()) break;
    const std::uint32_t c = decode(frame[i]);
    if (c != 0 && c != last) out.push_back(static_cast<char>(c));
    // Kept for 0 too, so a gap between two equal letters makes them two characters; without a gap
    // they read as one.
    last = c;
  }
  return out;
}

std::vector<bool> rows_that_differ(std::span<const std::uint32_t> a,
                                   std::span<const std::uint32_t> b, std::size_t w) {
  if (w == 0) return {};
  // The division drops an incomplete last row.
  std::vector<bool> rows(std::min(a.size(), b.size()) / w, false);
  for (std::size_t y = 0; y < rows.size(); ++y)
    rows[y] = !std::equal(a.begin() + static_cast<std::ptrdiff_t>(y * w),
                          a.begin() + static_cast<std::ptrdiff_t>((y + 1) * w),
                          b.begin() + static_cast<std::ptrdiff_t>(y * w));
  return rows;
}

std::vector<bool> lit_rows(std::span<const std::uint32_t> frame, std::size_t w, LitPixel lit) {
  if (w == 0) return {};
  std::vector<bool> rows(frame.size() / w, false);
  for (std::size_t i = 0; i < rows.size() * w; ++i)
    if (lit(frame[i])) rows[i / w] = true;
  return rows;
}

std::vector<bool> lit_columns(std::span<const std::uint32_t> frame, std::size_t w,
                              std::size_t row_begin, std::size_t row_end, LitPixel lit) {
  std::vector<bool> columns(w, false);
  if (w == 0) return columns;
  row_end = std::min(row_end, frame.size() / w);
  for (std::size_t y = row_begin; y < row_end; ++y)
    for (std::size_t x = 0; x < w; ++x)
      if (lit(frame[y * w + x])) columns[x] = true;
  return columns;
}

std::vector<std::pair<std::size_t, std::size_t>> runs_of(const std::vector<bool>& marks) {
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  for (std::size_t i = 0; i < marks.size(); ++i) {
    if (!marks[i]) continue;
    // A run's end equals `i` only while it continues: {0, 1, 1, 0, 1} gives [1, 3) and [4, 5).
    if (runs.empty() || runs.back().second != i) runs.emplace_back(i, i);
    runs.back().second = i + 1;
  }
  return runs;
}

}  // namespace gw::testkit
