#include "gravewick/hud/draw.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "engine/numeric.h"
#include "engine/text.h"
#include "game/anim.h"
#include "gravewick/hud/bitmap_font.h"

namespace gw {
namespace {

constexpr std::uint8_t TRANSPARENT_INDEX = 255;
constexpr std::int32_t QAV_TRANSLUCENT = 0x01;
constexpr std::int32_t QAV_UPSIDE_DOWN = 0x04;
constexpr std::int32_t QAV_TOP_LEFT = 0x10;
constexpr std::int32_t FONT_REFERENCE_SLOT = 'A' - 32;  // the capital A sets a font's height

// Pixel columns whose texel columns a tile drawing looks up at a time.
constexpr std::size_t COLUMN_BLOCK = 512;

// A half-open range of pixel rows or columns.
struct PixelRange {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Drawings of at least this many pixels split their rows across the thread pool.
constexpr std::size_t PARALLEL_PIXELS = 32768;

// Calls draw(first row, end row) over `rows`, in blocks on the thread pool when rows x cols
// is large enough to pay for it; every row is drawn by exactly one call.
template <class Draw>
void for_row_blocks(PixelRange rows, PixelRange cols, const Draw& draw) {
  const std::size_t n = rows.end - rows.begin;
  if (n == 0 || cols.end == cols.begin) return;
  if (n * (cols.end - cols.begin) < PARALLEL_PIXELS) {
    draw(rows.begin, rows.end);
    return;
  }
  tbb::parallel_for(tbb::blocked_range<std::size_t>(rows.begin, rows.end, 8),
                    [&](const tbb::blocked_range<std::size_t>& r) { draw(r.begin(), r.end()); });
}

// Draws the tile's opaque texels over the pixels `rows` x `cols` of the frame: pixel column j
// shows texel column u_of(j), pixel row i texel row v_of(i), and put(pixel, palette index)
// writes one. The texel columns of a block of pixel columns are found once for all its rows.
template <class U, class V, class Put>
void draw_tile_pixels(std::span<std::uint32_t> frame, std::size_t w, const Tile& tile,
                      PixelRange rows, PixelRange cols, const U& u_of, const V& v_of,
                      const Put& put) {
  for_row_blocks(rows, cols, [&](std::size_t row_begin, std::size_t row_end) {
    std::array<std::size_t, COLUMN_BLOCK> column;
    for (std::size_t j0 = cols.begin; j0 < cols.end; j0 += COLUMN_BLOCK) {
      const std::size_t j1 = std::min(cols.end, j0 + COLUMN_BLOCK);
      for (std::size_t j = j0; j < j1; ++j) column[j - j0] = u_of(j) * tile.height;
      for (std::size_t i = row_begin; i < row_end; ++i) {
        const std::uint8_t* texels = tile.pixels.data() + v_of(i);
        std::uint32_t* out = frame.data() + i * w;
        for (std::size_t j = j0; j < j1; ++j) {
          const std::uint8_t p = texels[column[j - j0]];
          if (p != TRANSPARENT_INDEX) put(out[j], p);
        }
      }
    }
  });
}

// The pixels from `start` up to `stop`, clipped to 0..limit; conversions truncate and
// saturate (NaN and negative values give 0), so an empty or inverted extent is empty.
PixelRange clip_range(double start, double stop, std::size_t limit) {
  const auto begin = saturate_trunc<std::size_t>(std::max(start, 0.0));
  const auto end =
      saturate_trunc<std::size_t>(std::max(std::min(stop, static_cast<double>(limit)), 0.0));
  return {begin, std::max(begin, end)};
}

// The texel under a pixel centre; pixels at the rectangle's fractional edges sample the
// nearest texel inside.
std::size_t texel(double t, std::uint16_t size) {
  const auto k = saturate_floor<std::int64_t>(t);
  return static_cast<std::size_t>(std::clamp<std::int64_t>(k, 0, std::int64_t{size} - 1));
}

// The pixels that show `size` texels of `ps` pixels each from pixel `start`, clipped to
// 0..limit: those from trunc(start) up to trunc(start + size x ps), and one more where the
// last of them would not reach the last texel while the next one's centre still lies on it.
// So at one pixel per texel or more every texel of the tile gets a pixel, wherever it starts.
PixelRange texel_range(double start, double ps, std::uint16_t size, std::size_t limit) {
  const double stop = start + size * ps;
  PixelRange range = clip_range(start, stop, limit);
  if (range.end == range.begin || range.end >= limit) return range;
  const double last_centre = static_cast<double>(range.end) - 0.5;
  const double next_centre = last_centre + 1.0;
  if (texel((last_centre - start) / ps, size) + 1 < size && next_centre < stop) ++range.end;
  return range;
}

// The rows of the frame that exist in the span.
std::size_t usable_rows(std::span<std::uint32_t> frame, std::size_t w, std::size_t h) {
  return w == 0 ? 0 : std::min(h, frame.size() / w);
}

double anchor_offset(Anchor anchor, std::size_t w, double s) {
  switch (static_cast<std::uint8_t>(anchor)) {
    case 0:
      return 0.0;
    case 1:
      return static_cast<double>(w) * 0.5 - 160.0 * s;
    default:
      return static_cast<double>(w) - 320.0 * s;
  }
}

bool tile_present(const Tile& t) {
  return !t.pixels.empty() && t.pixels.size() >= static_cast<std::size_t>(t.width) * t.height;
}

// Table `pal`, or table 0 when that one is absent; null when table 0 is absent too.
const ShadeTable* shade_table(ShadeTableList tables, std::size_t pal) {
  if (pal < tables.size() && tables[pal]) return &*tables[pal];
  const auto base = base_palookup(tables);
  return base ? *base : nullptr;
}

std::size_t shade_row(std::int64_t shade) {
  return static_cast<std::size_t>(std::clamp<std::int64_t>(shade, 0, SHADE_LEVELS - 1));
}

double draw_tile_number(std::span<std::uint32_t> frame, std::size_t w, std::size_t h,
                        const TileSet& tiles, ShadeTableList tables, std::int64_t number, double x,
                        double y, Anchor anchor, double scale, std::int32_t shade,
                        std::uint8_t pal) {
  const Tile& tile = tiles.get(number);
  if (!tile_present(tile)) return 0.0;
  const double advance = scale * tile.width;
  const ShadeTable* table = shade_table(tables, pal);
  if (table == nullptr) return advance;

  const double s = static_cast<double>(h) / 200.0;
  const double ps = s * scale;
  const double x0 = anchor_offset(anchor, w, s) + x * s;
  const double y0 = y * s;
  const PixelRange rows = texel_range(y0, ps, tile.height, usable_rows(frame, w, h));
  const PixelRange cols = texel_range(x0, ps, tile.width, w);
  const std::uint32_t* colours = table->data() + shade_row(shade) * 256;

  draw_tile_pixels(
      frame, w, tile, rows, cols,
      [&](std::size_t j) { return texel((static_cast<double>(j) + 0.5 - x0) / ps, tile.width); },
      [&](std::size_t i) { return texel((static_cast<double>(i) + 0.5 - y0) / ps, tile.height); },
      [&](std::uint32_t& out, std::uint8_t p) { out = colours[p]; });
  return advance;
}

// Half of each channel of both colours.
std::uint32_t mix_half(std::uint32_t old, std::uint32_t colour) {
  std::uint32_t out = 0;
  for (const int shift : {0, 8, 16}) {
    const std::uint32_t a = (old >> shift) & 0xFF;
    const std::uint32_t b = (colour >> shift) & 0xFF;
    out |= ((a + b) >> 1) << shift;
  }
  return out;
}

void draw_qav_layer(std::span<std::uint32_t> frame, std::size_t w, std::size_t h,
                    const TileSet& tiles, ShadeTableList tables, const Qav& qav,
                    const QavLayer& layer, double x, double y, std::int32_t shade) {
  if (layer.tile <= 0) return;
  const Tile& tile = tiles.get(layer.tile);
  if (!tile_present(tile)) return;
  const ShadeTable* table = shade_table(tables, layer.pal);
  if (table == nullptr) return;

  const double z = layer.zoom > 0 ? layer.zoom / 65536.0 : 1.0;
  double px = static_cast<double>(wrapping_add(layer.x, qav.origin_x)) + x;
  double py = static_cast<double>(wrapping_add(layer.y, qav.origin_y)) + y;
  if ((layer.flags & QAV_TOP_LEFT) == 0) {
    px -= z * (tile.width / 2 + tile.picanm.xoffset);
    py -= z * (tile.height / 2 + tile.picanm.yoffset);
  }
  const double s = static_cast<double>(h) / 200.0;
  const double sx = (px - 160.0) * s + static_cast<double>(w) * 0.5;
  const double sy = py * s;
  const double pw = z * tile.width * s;
  const double ph = z * tile.height * s;
  const PixelRange rows = clip_range(sy, sy + ph, usable_rows(frame, w, h));
  const PixelRange cols = clip_range(sx, sx + pw, w);
  const std::uint32_t* colours = table->data() + shade_row(std::int64_t{layer.shade} + shade) * 256;
  const bool upside_down = (layer.flags & QAV_UPSIDE_DOWN) != 0;
  const bool translucent = (layer.flags & QAV_TRANSLUCENT) != 0;

  draw_tile_pixels(
      frame, w, tile, rows, cols,
      [&](std::size_t j) {
        return texel((static_cast<double>(j) + 0.5 - sx) / pw * tile.width, tile.width);
      },
      [&](std::size_t i) {
        const std::size_t v =
            texel((static_cast<double>(i) + 0.5 - sy) / ph * tile.height, tile.height);
        return upside_down ? tile.height - 1 - v : v;
      },
      [&](std::uint32_t& out, std::uint8_t p) {
        out = translucent ? mix_half(out, colours[p]) : colours[p];
      });
}

std::int64_t font_tile(std::int64_t font, std::int64_t slot) {
  return FONT_BASE_TILE + FONT_GLYPHS * font + slot;
}

// The height of a font's capital A, 0 when that tile is absent.
std::int64_t reference_height(const TileSet& tiles, std::int64_t font) {
  const Tile& t = tiles.get(font_tile(font, FONT_REFERENCE_SLOT));
  return tile_present(t) ? t.height : 0;
}

// Paints the block of `size` x `size` pixels at (x, y), clipped.
void fill_block(std::span<std::uint32_t> frame, std::size_t w, std::size_t rows, std::int64_t x,
                std::int64_t y, std::int64_t size, std::uint32_t colour) {
  const auto x_begin =
      static_cast<std::size_t>(std::clamp<std::int64_t>(x, 0, static_cast<std::int64_t>(w)));
  const auto x_end =
      static_cast<std::size_t>(std::clamp<std::int64_t>(x + size, 0, static_cast<std::int64_t>(w)));
  const auto y_begin =
      static_cast<std::size_t>(std::clamp<std::int64_t>(y, 0, static_cast<std::int64_t>(rows)));
  const auto y_end = static_cast<std::size_t>(
      std::clamp<std::int64_t>(y + size, 0, static_cast<std::int64_t>(rows)));
  for (std::size_t r = y_begin; r < y_end; ++r) {
    for (std::size_t c = x_begin; c < x_end; ++c) frame[r * w + c] = colour;
  }
}

const BitmapGlyph* bitmap_glyph(char32_t code) {
  if (code >= U'a' && code <= U'z') code -= U'a' - U'A';
  if (code < BITMAP_FONT_FIRST || code > BITMAP_FONT_LAST) return nullptr;
  return &BITMAP_FONT_5X7[code - BITMAP_FONT_FIRST];
}

}  // namespace

double whole_texel_scale(std::size_t h) {
  const double s = static_cast<double>(h) / 200.0;
  if (!(s > 1.0)) return 1.0;
  double scale = 1.0 / s;
  while (s * scale < 1.0) scale = std::nextafter(scale, 1.0);
  return scale;
}

double draw_tile(std::span<std::uint32_t> frame, std::size_t w, std::size_t h, const TileSet& tiles,
                 ShadeTableList tables, std::int32_t tile, double x, double y, Anchor anchor,
                 double scale, std::int32_t shade, std::uint8_t pal) {
  return draw_tile_number(frame, w, h, tiles, tables, tile, x, y, anchor, scale, shade, pal);
}

void draw_qav_frame(std::span<std::uint32_t> frame, std::size_t w, std::size_t h,
                    const TileSet& tiles, ShadeTableList tables, const Qav& qav, std::int32_t time,
                    double x, double y, std::int32_t shade) {
  if (qav.frames.empty()) return;
  const std::size_t index = std::min(qav_frame_at(qav, time).frame, qav.frames.size() - 1);
  for (const QavLayer& layer : qav.frames[index].layers) {
    draw_qav_layer(frame, w, h, tiles, tables, qav, layer, x, y, shade);
  }
}

std::optional<FontGlyph> font_glyph(const TileSet& tiles, std::uint32_t font, std::uint32_t code) {
  const std::int64_t slot = code < 32 ? 0 : std::min<std::int64_t>(code - 32, FONT_GLYPHS - 1);
  const std::array<std::int64_t, 5> order = {font, 1, 0, 3, 4};
  for (const std::int64_t g : order) {
    const std::int64_t number = font_tile(g, slot);
    if (!tile_present(tiles.get(number))) continue;
    double offset = 0.0;
    if (g != font) {
      offset = static_cast<double>(
          std::max<std::int64_t>(0, reference_height(tiles, font) - reference_height(tiles, g)));
    }
    return FontGlyph{static_cast<std::int32_t>(number), offset};
  }
  return std::nullopt;
}

double text_width(const TileSet& tiles, std::uint32_t font, std::string_view text, double scale) {
  double units = 0.0;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t code = next_code_point(text, i);
    const auto glyph = code == U' ' ? std::nullopt : font_glyph(tiles, font, code);
    units += glyph ? tiles.get(glyph->tile).width + 1.0 : FONT_BLANK_ADVANCE;
  }
  return units * scale;
}

double draw_text(std::span<std::uint32_t> frame, std::size_t w, std::size_t h, const TileSet& tiles,
                 ShadeTableList tables, std::uint32_t font, std::string_view text, double x,
                 double y, Anchor anchor, double scale, std::int32_t shade, std::uint8_t pal) {
  double pen = x;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t code = next_code_point(text, i);
    const auto glyph = code == U' ' ? std::nullopt : font_glyph(tiles, font, code);
    if (!glyph) {
      pen += FONT_BLANK_ADVANCE * scale;
      continue;
    }
    draw_tile_number(frame, w, h, tiles, tables, glyph->tile, pen, y + glyph->offset * scale,
                     anchor, scale, shade, pal);
    pen += (tiles.get(glyph->tile).width + 1.0) * scale;
  }
  return pen - x;
}

void draw_number(std::span<std::uint32_t> frame, std::size_t w, std::size_t h, const TileSet& tiles,
                 ShadeTableList tables, std::int32_t base_tile, std::int32_t value, double right,
                 double y) {
  std::array<char, 16> digits{};
  const char* end =
      std::to_chars(digits.data(), digits.data() + digits.size(), std::max(value, 0)).ptr;
  const auto count = static_cast<std::size_t>(end - digits.data());
  const Tile& zero = tiles.get(base_tile);
  const double advance = (tile_present(zero) ? zero.width : 0) + 1.0;
  double x = right - static_cast<double>(count) * advance;
  for (std::size_t k = 0; k < count; ++k) {
    draw_tile_number(frame, w, h, tiles, tables, std::int64_t{base_tile} + (digits[k] - '0'), x, y,
                     Anchor::Left, 1.0, 0, 0);
    x += advance;
  }
}

void draw_bitmap_text(std::span<std::uint32_t> frame, std::size_t w, std::size_t h, std::int32_t x,
                      std::int32_t y, std::int32_t size, std::uint32_t colour,
                      std::string_view text) {
  if (size <= 0) return;
  const std::size_t rows = usable_rows(frame, w, h);
  const std::int64_t block = size;
  const std::int64_t shadow = bitmap_text_shadow(size);
  // All shadows first, so that no shadow covers a lit pixel of the same string.
  for (const bool lit : {false, true}) {
    const std::int64_t dx = lit ? 0 : shadow;
    const std::uint32_t paint = lit ? colour : 0x000000u;
    std::int64_t pen = x;
    for (std::size_t i = 0; i < text.size(); pen += 6 * block) {
      const BitmapGlyph* glyph = bitmap_glyph(next_code_point(text, i));
      if (glyph == nullptr) continue;
      for (int r = 0; r < BITMAP_GLYPH_HEIGHT; ++r) {
        for (int k = 0; k < BITMAP_GLYPH_WIDTH; ++k) {
          if ((((*glyph)[static_cast<std::size_t>(r)] >> (4 - k)) & 1) == 0) continue;
          fill_block(frame, w, rows, pen + k * block + dx, std::int64_t{y} + r * block + dx, block,
                     paint);
        }
      }
    }
  }
}

}  // namespace gw
