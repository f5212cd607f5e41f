#include "gravewick/hud/draw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "game/anim.h"
#include "gravewick/hud/bitmap_font.h"
#include "testkit/art_writer.h"

namespace gw::draw_test {
namespace {

using testkit::ArtBuilder;

// Untouched pixels keep this; no coded shade table produces it.
constexpr std::uint32_t BACKGROUND = 0xFF000000u;

// Shade tables whose colours tell which table, shade level and palette index produced them:
// table t maps (shade s, index p) to 0x00TTSSPP. Tables not in `present` stay absent.
ShadeTables coded_tables(const std::vector<int>& present, std::size_t count = 4) {
  ShadeTables tables(count);
  for (const int t : present) {
    ShadeTable& table = tables[static_cast<std::size_t>(t)].emplace();
    for (std::size_t i = 0; i < table.size(); ++i) {
      table[i] = (static_cast<std::uint32_t>(t) << 16) | static_cast<std::uint32_t>(i);
    }
  }
  return tables;
}

struct Painted {
  std::uint32_t table;
  std::uint32_t shade;
  std::uint32_t index;
  bool operator==(const Painted&) const = default;
};
Painted decode(std::uint32_t c) {
  return {c >> 16, (c >> 8) & 0xFF, c & 0xFF};
}

// The palette index of texel (u, v) in the coded tiles: 16 u + v, so a pixel tells its texel.
std::uint8_t coded_texel(int u, int v) {
  return static_cast<std::uint8_t>(16 * u + v);
}

Tile make_tile(std::uint16_t width, std::uint16_t height,
               const std::function<std::uint8_t(int u, int v)>& f = coded_texel,
               PicAnm picanm = {}) {
  Tile t;
  t.width = width;
  t.height = height;
  t.picanm = picanm;
  for (int u = 0; u < width; ++u) {
    for (int v = 0; v < height; ++v) t.pixels.push_back(f(u, v));
  }
  return t;
}

struct Canvas {
  std::size_t w;
  std::size_t h;
  std::vector<std::uint32_t> px;
  Canvas(std::size_t width, std::size_t height)
      : w(width), h(height), px(width * height, BACKGROUND) {}
  std::uint32_t at(std::size_t x, std::size_t y) const { return px[y * w + x]; }
  std::size_t painted() const {
    std::size_t n = 0;
    for (const auto p : px) n += p != BACKGROUND;
    return n;
  }
};

// --- draw_tile ---

struct PlacementCase {
  const char* name;
  std::size_t w, h;
  Anchor anchor;
  double x, y, scale;
  // Where the tile lands: its top-left pixel (may be off the frame) and texel size in pixels.
  long left, top, block;
};

class TilePlacement : public testing::TestWithParam<PlacementCase> {};

TEST_P(TilePlacement, EveryPixelShowsTheTexelUnderIt) {
  const PlacementCase& c = GetParam();
  TileSet tiles;
  tiles.tiles()[7] = make_tile(5, 3);
  const ShadeTables tables = coded_tables({0});
  Canvas f(c.w, c.h);
  EXPECT_DOUBLE_EQ(draw_tile(f.px, f.w, f.h, tiles, tables, 7, c.x, c.y, c.anchor, c.scale, 0, 0),
                   5 * c.scale);
  for (std::size_t y = 0; y < f.h; ++y) {
    for (std::size_t x = 0; x < f.w; ++x) {
      const long dx = static_cast<long>(x) - c.left;
      const long dy = static_cast<long>(y) - c.top;
      const bool inside = dx >= 0 && dy >= 0 && dx < 5 * c.block && dy < 3 * c.block;
      const std::uint32_t want =
          inside ? coded_texel(static_cast<int>(dx / c.block), static_cast<int>(dy / c.block))
                 : BACKGROUND;
      ASSERT_EQ(f.at(x, y), want) << c.name << " at " << x << "," << y;
    }
  }
}

const PlacementCase PLACEMENTS[] = {
    {"native_one_texel_per_pixel", 320, 200, Anchor::Left, 10, 20, 1.0, 10, 20, 1},
    {"double_height_2x2_blocks", 640, 400, Anchor::Left, 10, 20, 1.0, 20, 40, 2},
    {"scale_two_on_native", 320, 200, Anchor::Left, 3, 4, 2.0, 3, 4, 2},
    {"exact_aspect_centre_same_as_left", 640, 400, Anchor::Centre, 10, 20, 1.0, 20, 40, 2},
    {"exact_aspect_right_same_as_left", 640, 400, Anchor::Right, 10, 20, 1.0, 20, 40, 2},
    // 712 x 400: the virtual width is 640 pixels, 72 to spare.
    {"wide_left", 712, 400, Anchor::Left, 10, 20, 1.0, 20, 40, 2},
    {"wide_centre", 712, 400, Anchor::Centre, 10, 20, 1.0, 56, 40, 2},
    {"wide_right", 712, 400, Anchor::Right, 10, 20, 1.0, 92, 40, 2},
    {"unknown_anchor_acts_as_right", 712, 400, static_cast<Anchor>(9), 10, 20, 1.0, 92, 40, 2},
    // 300 x 200: narrower than the virtual space, so Right and Centre pull left.
    {"narrow_right", 300, 200, Anchor::Right, 30, 0, 1.0, 10, 0, 1},
    {"narrow_centre", 300, 200, Anchor::Centre, 30, 0, 1.0, 20, 0, 1},
    {"clipped_left", 320, 200, Anchor::Left, -2, 5, 1.0, -2, 5, 1},
    {"clipped_top", 320, 200, Anchor::Left, 5, -2, 1.0, 5, -2, 1},
    {"clipped_right", 320, 200, Anchor::Left, 317, 5, 1.0, 317, 5, 1},
    {"clipped_bottom", 320, 200, Anchor::Left, 5, 198, 1.0, 5, 198, 1},
    {"far_off_left", 320, 200, Anchor::Left, -1e9, 5, 1.0, -1000000000, 5, 1},
    {"far_off_right", 320, 200, Anchor::Left, 1e9, 5, 1.0, 1000000000, 5, 1},
    {"far_off_bottom", 320, 200, Anchor::Left, 5, 1e12, 1.0, 5, 1000000000, 1},
    // 600 pixels wide: more columns than one block of texel lookups.
    {"wide_tile_over_many_columns", 712, 400, Anchor::Left, 10, 20, 60.0, 20, 40, 120},
};
INSTANTIATE_TEST_SUITE_P(Draw, TilePlacement, testing::ValuesIn(PLACEMENTS),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(DrawTile, FractionalPixelSizesSampleTheTexelUnderEachPixelCentre) {
  TileSet tiles;
  tiles.tiles()[1] = make_tile(2, 2);
  const ShadeTables tables = coded_tables({0});
  // H = 300: 1.5 pixels per texel; the tile covers rows and columns 0..2.
  Canvas f(480, 300);
  draw_tile(f.px, f.w, f.h, tiles, tables, 1, 0, 0, Anchor::Left, 1.0, 0, 0);
  EXPECT_EQ(f.at(0, 0), coded_texel(0, 0));
  EXPECT_EQ(f.at(1, 1), coded_texel(1, 1));  // centre 1.5 lies on texel 1
  EXPECT_EQ(f.at(2, 0), coded_texel(1, 0));
  EXPECT_EQ(f.at(0, 2), coded_texel(0, 1));
  EXPECT_EQ(f.painted(), 9u);

  // Starting at pixel 0.75: pixel 0's centre lies above and left of the tile; it shows the
  // nearest texel, never one outside the tile.
  Canvas g(480, 300);
  draw_tile(g.px, g.w, g.h, tiles, tables, 1, 0.5, 0.5, Anchor::Left, 1.0, 0, 0);
  EXPECT_EQ(g.at(0, 0), coded_texel(0, 0));
  EXPECT_EQ(g.at(2, 2), coded_texel(1, 1));
  EXPECT_EQ(g.at(3, 2), BACKGROUND);  // the tile ends at pixel 3.75
  EXPECT_EQ(g.painted(), 9u);
}

// At one pixel per texel or more every texel of a tile reaches the frame, wherever the tile
// starts between pixels: the last row and column are not lost to the pixel grid.
struct WholeCase {
  const char* name;
  std::size_t h;  // the frame is 2 h wide
  double x, y, scale;
};

void PrintTo(const WholeCase& c, std::ostream* os) {
  *os << c.name;
}

class TileDrawnWhole : public testing::TestWithParam<WholeCase> {};

TEST_P(TileDrawnWhole, EveryTexelGetsAPixel) {
  const WholeCase& c = GetParam();
  TileSet tiles;
  tiles.tiles()[1] = make_tile(7, 9);
  const ShadeTables tables = coded_tables({0});
  Canvas f(2 * c.h, c.h);
  draw_tile(f.px, f.w, f.h, tiles, tables, 1, c.x, c.y, Anchor::Left, c.scale, 0, 0);
  std::vector<bool> seen(256);
  for (const std::uint32_t p : f.px)
    if (p != BACKGROUND) seen[decode(p).index] = true;
  for (int u = 0; u < 7; ++u)
    for (int v = 0; v < 9; ++v) EXPECT_TRUE(seen[coded_texel(u, v)]) << u << "," << v;
}

const WholeCase WHOLE_CASES[] = {
    {"one_pixel_per_texel_from_five_eighths", 250, 0.5, 0.5, 0.8},
    {"one_pixel_per_texel_from_seven_eighths", 250, 10.7, 20.7, 0.8},
    {"five_pixels_per_four_texels", 250, 3.3, 7.72, 1.0},
};
INSTANTIATE_TEST_SUITE_P(Draw, TileDrawnWhole, testing::ValuesIn(WHOLE_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(DrawTile, IndexTwoFiftyFiveIsTransparent) {
  TileSet tiles;
  tiles.tiles()[3] = make_tile(3, 3, [](int u, int v) {
    return static_cast<std::uint8_t>(u == 1 || v == 1 ? 255 : 16 * u + v);
  });
  const ShadeTables tables = coded_tables({0});
  Canvas f(320, 200);
  draw_tile(f.px, f.w, f.h, tiles, tables, 3, 0, 0, Anchor::Left, 1.0, 0, 0);
  EXPECT_EQ(f.at(1, 0), BACKGROUND);
  EXPECT_EQ(f.at(0, 1), BACKGROUND);
  EXPECT_EQ(f.at(2, 2), coded_texel(2, 2));
  EXPECT_EQ(f.painted(), 4u);
}

struct ShadeCase {
  const char* name;
  std::vector<int> present;
  std::int32_t shade;
  std::uint8_t pal;
  std::optional<Painted> want;  // none: nothing drawn
};

TEST(DrawTile, ShadeIsClampedAndAbsentTablesFallBackToTableZero) {
  const ShadeCase cases[] = {
      {"shade_kept", {0, 1}, 10, 1, Painted{1, 10, 0x21}},
      {"negative_shade_is_zero", {0, 1}, -5, 1, Painted{1, 0, 0x21}},
      {"shade_above_63_is_63", {0, 1}, 1000, 1, Painted{1, 63, 0x21}},
      {"extreme_shade", {0}, std::numeric_limits<std::int32_t>::min(), 0, Painted{0, 0, 0x21}},
      {"absent_table_uses_zero", {0, 1}, 7, 2, Painted{0, 7, 0x21}},
      {"pal_beyond_list_uses_zero", {0, 1}, 7, 200, Painted{0, 7, 0x21}},
      {"present_table_without_table_zero", {1}, 7, 1, Painted{1, 7, 0x21}},
      {"no_table_zero_draws_nothing", {1}, 7, 2, std::nullopt},
      {"empty_list_draws_nothing", {}, 7, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    TileSet tiles;
    tiles.tiles()[9] = make_tile(3, 2);
    const ShadeTables tables = coded_tables(c.present, c.present.empty() ? 0 : 4);
    Canvas f(320, 200);
    // The advance does not depend on whether anything could be drawn.
    EXPECT_DOUBLE_EQ(
        draw_tile(f.px, f.w, f.h, tiles, tables, 9, 0, 0, Anchor::Left, 1.0, c.shade, c.pal), 3.0)
        << c.name;
    if (c.want) {
      EXPECT_EQ(decode(f.at(2, 1)), *c.want) << c.name;
    } else {
      EXPECT_EQ(f.painted(), 0u) << c.name;
    }
  }
}

TEST(DrawTile, AbsentTilesAndEmptyScalesDrawNothing) {
  TileSet tiles;
  tiles.tiles()[5] = make_tile(4, 4);
  Tile short_data = make_tile(4, 4);
  short_data.pixels.resize(3);
  tiles.tiles()[6] = short_data;
  const ShadeTables tables = coded_tables({0});
  for (const std::int32_t n : {-1, 0, 6, 6144, std::numeric_limits<std::int32_t>::max()}) {
    Canvas f(320, 200);
    EXPECT_EQ(draw_tile(f.px, f.w, f.h, tiles, tables, n, 0, 0, Anchor::Left, 1.0, 0, 0), 0.0) << n;
    EXPECT_EQ(f.painted(), 0u) << n;
  }
  for (const double scale : {0.0, -2.0, std::numeric_limits<double>::quiet_NaN()}) {
    Canvas f(320, 200);
    draw_tile(f.px, f.w, f.h, tiles, tables, 5, 10, 10, Anchor::Left, scale, 0, 0);
    EXPECT_EQ(f.painted(), 0u) << scale;
  }
  // A zero-sized frame, and a span shorter than W x H: nothing is written past its end.
  Canvas none(0, 0);
  draw_tile(none.px, 0, 0, tiles, tables, 5, 0, 0, Anchor::Left, 1.0, 0, 0);
  std::vector<std::uint32_t> short_frame(320 * 2, BACKGROUND);
  draw_tile(short_frame, 320, 200, tiles, tables, 5, 0, 0, Anchor::Left, 1.0, 0, 0);
  EXPECT_EQ(short_frame[320 + 3], coded_texel(3, 1));
}

// --- draw_qav_frame ---

// A QAV of one frame per entry of `frames`, ten ticks each.
Qav make_qav(std::vector<std::vector<QavLayer>> frames, std::int32_t origin_x = 0,
             std::int32_t origin_y = 0) {
  Qav q;
  q.ticks_per_frame = 10;
  q.origin_x = origin_x;
  q.origin_y = origin_y;
  for (const auto& layers : frames) {
    QavFrame f;
    for (std::size_t i = 0; i < layers.size(); ++i) f.layers[i] = layers[i];
    q.frames.push_back(f);
  }
  q.duration = 10 * static_cast<std::int32_t>(q.frames.size());
  return q;
}

QavLayer layer(std::int32_t tile, std::int32_t x, std::int32_t y, std::int32_t flags = 0,
               std::int32_t zoom = 0) {
  QavLayer l;
  l.tile = tile;
  l.x = x;
  l.y = y;
  l.flags = flags;
  l.zoom = zoom;
  return l;
}

class QavDrawing : public testing::Test {
 protected:
  void SetUp() override {
    tiles.tiles()[20] = make_tile(4, 6);
    tiles.tiles()[21] = make_tile(5, 3, coded_texel, PicAnm{.xoffset = 1, .yoffset = -2});
    tiles.tiles()[22] = make_tile(2, 2, [](int, int) { return std::uint8_t{200}; });
  }
  // The top-left pixel of the texels drawn, searching for texel (0, 0) of a coded tile.
  static std::pair<std::size_t, std::size_t> corner(const Canvas& f, std::uint32_t colour) {
    for (std::size_t y = 0; y < f.h; ++y) {
      for (std::size_t x = 0; x < f.w; ++x) {
        if (f.at(x, y) == colour) return {x, y};
      }
    }
    return {f.w, f.h};
  }
  TileSet tiles;
  ShadeTables tables = coded_tables({0, 1});
};

TEST_F(QavDrawing, LayersAreCentredOnTheirPositionUnlessFlaggedTopLeft) {
  struct Case {
    const char* name;
    std::size_t w, h;
    QavLayer l;
    std::int32_t origin_x, origin_y;
    double x, y;
    std::size_t left, top;  // pixel of texel (0, 0)
    std::size_t painted;
  };
  const Case cases[] = {
      {"centred", 320, 200, layer(20, 160, 100), 0, 0, 0, 0, 158, 97, 24},
      // Width 5, height 3: halves 2 and 1 (whole units); x offset 1 moves it 1 more left, y
      // offset -2 moves it 2 less up, so its top ends 1 below the position.
      {"picanm_offsets", 320, 200, layer(21, 160, 100), 0, 0, 0, 0, 157, 101, 15},
      {"top_left", 320, 200, layer(20, 160, 100, 0x10), 0, 0, 0, 0, 160, 100, 24},
      {"origin_and_displacement", 320, 200, layer(20, 100, 50, 0x10), 20, 30, 5.0, -10.0, 125, 70,
       24},
      // 712 x 400: two pixels per unit, x centred on the frame's middle.
      {"wide_frame_centred", 712, 400, layer(20, 160, 100, 0x10), 0, 0, 0, 0, 356, 200, 96},
      {"wide_frame_left", 712, 400, layer(20, 0, 0, 0x10), 0, 0, 0, 0, 36, 0, 96},
      // Zoom 2 (16.16): texels of 2 x 2 pixels, centred by twice the half size.
      {"zoom_two", 320, 200, layer(20, 160, 100, 0, 0x20000), 0, 0, 0, 0, 156, 94, 96},
      {"negative_zoom_is_one", 320, 200, layer(20, 160, 100, 0, -5), 0, 0, 0, 0, 158, 97, 24},
      {"clipped_left_top", 320, 200, layer(20, -2, -3, 0x10), 0, 0, 0, 0, 320, 200, 6},
  };
  for (const auto& c : cases) {
    Canvas f(c.w, c.h);
    draw_qav_frame(f.px, f.w, f.h, tiles, tables, make_qav({{c.l}}, c.origin_x, c.origin_y), 0, c.x,
                   c.y, 0);
    const auto [left, top] = corner(f, coded_texel(0, 0));
    EXPECT_EQ(left, c.left) << c.name;
    EXPECT_EQ(top, c.top) << c.name;
    EXPECT_EQ(f.painted(), c.painted) << c.name;
  }
  // The clipped layer shows its texels from (2, 3) at the frame's corner.
  Canvas f(320, 200);
  draw_qav_frame(f.px, f.w, f.h, tiles, tables, make_qav({{layer(20, -2, -3, 0x10)}}), 0, 0, 0, 0);
  EXPECT_EQ(f.at(0, 0), coded_texel(2, 3));
  EXPECT_EQ(f.at(1, 2), coded_texel(3, 5));
}

TEST_F(QavDrawing, UpsideDownTranslucentAndLayerOrder) {
  Canvas flipped(320, 200);
  draw_qav_frame(flipped.px, flipped.w, flipped.h, tiles, tables,
                 make_qav({{layer(20, 10, 10, 0x10 | 0x04)}}), 0, 0, 0, 0);
  EXPECT_EQ(flipped.at(10, 10), coded_texel(0, 5));
  EXPECT_EQ(flipped.at(13, 15), coded_texel(3, 0));

  // White over black gives 127 in each channel; over another colour, the channel means.
  ShadeTables white(1);
  white[0].emplace().fill(0xFFFFFF);
  Canvas f(320, 200);
  std::fill(f.px.begin(), f.px.end(), 0u);
  f.px[11 * 320 + 11] = 0x204060;
  draw_qav_frame(f.px, f.w, f.h, tiles, white, make_qav({{layer(22, 10, 10, 0x10 | 0x01)}}), 0, 0,
                 0, 0);
  EXPECT_EQ(f.at(10, 10), 0x7F7F7Fu);
  EXPECT_EQ(f.at(11, 11), 0x8F9FAFu);
  EXPECT_EQ(f.at(12, 12), 0u);

  // Layer 1 lies over layer 0; an empty layer between them changes nothing.
  Canvas g(320, 200);
  draw_qav_frame(
      g.px, g.w, g.h, tiles, tables,
      make_qav({{layer(20, 10, 10, 0x10), layer(0, 10, 10, 0x10), layer(22, 11, 11, 0x10)}}), 0, 0,
      0, 0);
  EXPECT_EQ(g.at(10, 10), coded_texel(0, 0));
  EXPECT_EQ(g.at(11, 11), 200u);
  EXPECT_EQ(g.at(13, 13), coded_texel(3, 3));
}

// A layer large enough to be drawn in row blocks on the thread pool, and wider than one block
// of looked-up texel columns, shows every texel where the small drawings put it: 4 pixels per
// unit, zoom 40, so texels of 160 x 160 pixels from pixel (72, 0), cut off by the frame's
// bottom.
TEST_F(QavDrawing, LargeLayersDrawEveryTexelInItsPlace) {
  Canvas f(1424, 800);
  draw_qav_frame(f.px, f.w, f.h, tiles, tables, make_qav({{layer(20, 0, 0, 0x10, 40 << 16)}}), 0, 0,
                 0, 0);
  const auto [left, top] = corner(f, coded_texel(0, 0));
  ASSERT_EQ(left, 72u);
  ASSERT_EQ(top, 0u);
  std::size_t wrong = 0;
  for (std::size_t y = 0; y < 800; ++y)
    for (std::size_t x = 72; x < 72 + 640; ++x)
      wrong +=
          f.at(x, y) != coded_texel(static_cast<int>((x - 72) / 160), static_cast<int>(y / 160));
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(f.painted(), 640u * 800u);
}

TEST_F(QavDrawing, ShadeAddsUpAndPalFallsBack) {
  QavLayer l = layer(20, 0, 0, 0x10);
  l.shade = 20;
  l.pal = 1;
  Canvas f(320, 200);
  draw_qav_frame(f.px, f.w, f.h, tiles, tables, make_qav({{l}}), 0, 0, 0, 5);
  EXPECT_EQ(decode(f.at(0, 0)), (Painted{1, 25, 0}));
  draw_qav_frame(f.px, f.w, f.h, tiles, tables, make_qav({{l}}), 0, 0, 0, 100);
  EXPECT_EQ(decode(f.at(0, 0)), (Painted{1, 63, 0}));
  l.shade = -128;
  l.pal = 3;
  draw_qav_frame(f.px, f.w, f.h, tiles, tables, make_qav({{l}}), 0, 0, 0,
                 std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(decode(f.at(0, 0)), (Painted{0, 0, 0}));
}

TEST_F(QavDrawing, TheFrameIsChosenByTimeAndEmptyInputsDrawNothing) {
  // Frame k shows tile 20 at x = 10 + 20 k.
  const Qav q =
      make_qav({{layer(20, 10, 0, 0x10)}, {layer(20, 30, 0, 0x10)}, {layer(20, 50, 0, 0x10)}});
  const std::pair<std::int32_t, std::size_t> times[] = {{0, 10},  {9, 10},   {10, 30},
                                                        {25, 50}, {-40, 10}, {1000, 50}};
  for (const auto& [time, x] : times) {
    Canvas f(320, 200);
    draw_qav_frame(f.px, f.w, f.h, tiles, tables, q, time, 0, 0, 0);
    EXPECT_EQ(corner(f, coded_texel(0, 0)).first, x) << time;
  }
  const Qav empties[] = {
      Qav{},
      make_qav({{layer(0, 10, 10), layer(-3, 10, 10), layer(99, 10, 10), layer(6144, 10, 10)}})};
  for (const Qav& e : empties) {
    Canvas f(320, 200);
    draw_qav_frame(f.px, f.w, f.h, tiles, tables, e, 0, 0, 0, 0);
    EXPECT_EQ(f.painted(), 0u);
  }
  Canvas f(320, 200);
  draw_qav_frame(f.px, f.w, f.h, tiles, coded_tables({1}), q, 0, 0, 0, 0);
  EXPECT_EQ(f.painted(), 0u);  // no table 0, and the layer asks for table 0
}

// --- Tile fonts ---

constexpr std::uint32_t font_tile(std::uint32_t font, char32_t c) {
  return 4096 + 96 * font + (static_cast<std::uint32_t>(c) - 32);
}

// Fonts built as an ART sheet: the capital A of font 1 is 8 high, of font 3 is 5 high; font 1
// lacks "R", which font 3 has; font 3 lacks "Q", which font 1 has; only font 2 has "Z".
// Each glyph's pixels carry its slot, so a pixel tells which glyph drew it.
class TileFonts : public testing::Test {
 protected:
  void SetUp() override {
    ArtBuilder art;
    auto glyph = [&](std::uint32_t font, char32_t c, std::uint16_t w, std::uint16_t h) {
      art.tile_fn(font_tile(font, c), w, h, [c](int, int) { return static_cast<std::uint8_t>(c); });
    };
    glyph(1, U'A', 4, 8);
    glyph(1, U'B', 3, 8);
    glyph(1, U' ', 9, 8);
    glyph(1, U'Q', 5, 8);
    glyph(3, U'A', 4, 5);
    glyph(3, U'R', 2, 5);
    glyph(2, U'Z', 6, 6);
    glyph(0, U'!', 1, 4);  // slot 1
    glyph(4, U'!', 2, 4);
    glyph(3, U'~', 3, 3);     // slot 94, only in font 3
    glyph(1, U'\x7f', 2, 2);  // slot 95
    glyph(0, U' ', 7, 7);     // slot 0 of font 0
    ASSERT_TRUE(load_art(tiles, art.range(4096, 4096 + 96 * 5 - 1).build()));
  }
  TileSet tiles;
  ShadeTables tables = coded_tables({0});
};

TEST_F(TileFonts, GlyphsFallBackThroughFontsOneZeroThreeFour) {
  struct Case {
    std::uint32_t font;
    std::uint32_t code;
    std::optional<FontGlyph> want;
  };
  const Case cases[] = {
      {1, 'A', FontGlyph{static_cast<std::int32_t>(font_tile(1, U'A')), 0.0}},
      // Borrowed from font 3, whose letters are 3 shorter: moved down by 3.
      {1, 'R', FontGlyph{static_cast<std::int32_t>(font_tile(3, U'R')), 3.0}},
      // Borrowed from font 1, whose letters are taller: never moved up.
      {3, 'Q', FontGlyph{static_cast<std::int32_t>(font_tile(1, U'Q')), 0.0}},
      // Font 1 comes before font 0, font 0 before font 4; font 0 has no capital A, so its
      // glyph drops by the whole height of font 3's.
      {4, 'A', FontGlyph{static_cast<std::int32_t>(font_tile(1, U'A')), 0.0}},
      {3, '!', FontGlyph{static_cast<std::int32_t>(font_tile(0, U'!')), 5.0}},
      {4, '!', FontGlyph{static_cast<std::int32_t>(font_tile(4, U'!')), 0.0}},
      {0, '~', FontGlyph{static_cast<std::int32_t>(font_tile(3, U'~')), 0.0}},
      // Font 2 is asked first only for itself.
      {2, 'Z', FontGlyph{static_cast<std::int32_t>(font_tile(2, U'Z')), 0.0}},
      {0, 'Z', std::nullopt},
      {2, 'R', FontGlyph{static_cast<std::int32_t>(font_tile(3, U'R')), 0.0}},
      // Codes below 32 use slot 0, codes above 126 slot 95.
      {0, 10, FontGlyph{static_cast<std::int32_t>(font_tile(0, U' ')), 0.0}},
      {1, 127, FontGlyph{static_cast<std::int32_t>(font_tile(1, U'\x7f')), 0.0}},
      {1, 0x20AC, FontGlyph{static_cast<std::int32_t>(font_tile(1, U'\x7f')), 0.0}},
      {1, 0xFFFFFFFF, FontGlyph{static_cast<std::int32_t>(font_tile(1, U'\x7f')), 0.0}},
      // A font beyond the five has no tiles of its own and no reference height.
      {1000000, 'A', FontGlyph{static_cast<std::int32_t>(font_tile(1, U'A')), 0.0}},
      {0, 'X', std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(font_glyph(tiles, c.font, c.code), c.want) << c.font << " " << c.code;
  }
}

TEST_F(TileFonts, SpacesAndMissingCharactersAdvanceSixUnits) {
  // Font 1 has a tile for the space, but a space always advances 6.
  EXPECT_DOUBLE_EQ(text_width(tiles, 1, "A B", 1.0), (4 + 1) + 6 + (3 + 1));
  EXPECT_DOUBLE_EQ(text_width(tiles, 1, "A B", 2.5), 2.5 * 15);
  EXPECT_DOUBLE_EQ(text_width(tiles, 0, "ZZ", 1.0), 12.0);
  // One code point of two bytes is one glyph (slot 95), a bad byte another.
  EXPECT_DOUBLE_EQ(text_width(tiles, 1, "\xC3\xA9", 1.0), 3.0);
  EXPECT_DOUBLE_EQ(text_width(tiles, 1, "\xC3", 1.0), 3.0);
  EXPECT_DOUBLE_EQ(text_width(tiles, 1, "", 1.0), 0.0);
}

TEST_F(TileFonts, DrawTextPlacesGlyphsAtThePenAndReturnsTheAdvance) {
  Canvas f(320, 200);
  const double advance =
      draw_text(f.px, f.w, f.h, tiles, tables, 1, "A BR", 10, 20, Anchor::Left, 1.0, 0, 0);
  EXPECT_DOUBLE_EQ(advance, text_width(tiles, 1, "A BR", 1.0));
  EXPECT_DOUBLE_EQ(advance, 5 + 6 + 4 + 3);
  // A at 10..13, the space leaves 15..20 empty, B at 21..23, R (from font 3) at 25..26 and
  // 3 rows lower.
  EXPECT_EQ(f.at(10, 20), std::uint32_t{'A'});
  EXPECT_EQ(f.at(13, 27), std::uint32_t{'A'});
  for (std::size_t x = 14; x < 21; ++x) EXPECT_EQ(f.at(x, 20), BACKGROUND) << x;
  EXPECT_EQ(f.at(21, 20), std::uint32_t{'B'});
  EXPECT_EQ(f.at(25, 22), BACKGROUND);
  EXPECT_EQ(f.at(25, 23), std::uint32_t{'R'});
  EXPECT_EQ(f.at(26, 27), std::uint32_t{'R'});
  EXPECT_EQ(f.at(25, 28), BACKGROUND);
  EXPECT_EQ(f.painted(), 4u * 8 + 3 * 8 + 2 * 5);

  // The offset scales with the text; the advance does not depend on clipping.
  Canvas g(320, 200);
  EXPECT_DOUBLE_EQ(draw_text(g.px, g.w, g.h, tiles, tables, 1, "R", 0, 0, Anchor::Left, 2.0, 0, 0),
                   6.0);
  EXPECT_EQ(g.at(0, 5), BACKGROUND);
  EXPECT_EQ(g.at(0, 6), std::uint32_t{'R'});
  EXPECT_DOUBLE_EQ(
      draw_text(g.px, g.w, g.h, tiles, tables, 1, "A BR", -500, 0, Anchor::Right, 1.0, 0, 0), 18.0);
}

TEST_F(TileFonts, DrawTextPassesShadePalAndAnchorToEveryGlyph) {
  const ShadeTables two = coded_tables({0, 2});
  Canvas f(712, 400);
  draw_text(f.px, f.w, f.h, tiles, two, 1, "AB", 0, 0, Anchor::Right, 1.0, 12, 2);
  EXPECT_EQ(decode(f.at(72, 0)), (Painted{2, 12, 'A'}));
  EXPECT_EQ(decode(f.at(72 + 10, 0)), (Painted{2, 12, 'B'}));
  EXPECT_EQ(f.at(71, 0), BACKGROUND);
}

// --- draw_number ---

class DigitTiles : public testing::Test {
 protected:
  static constexpr std::int32_t BASE = 2190;
  void SetUp() override {
    // Digit k is 7 x 2 texels of index 100 + k.
    for (int k = 0; k < 10; ++k) {
      tiles.tiles()[static_cast<std::size_t>(BASE + k)] =
          make_tile(7, 2, [k](int, int) { return static_cast<std::uint8_t>(100 + k); });
    }
  }
  // The digits found on row y, read left to right from the first texel of each 8-pixel cell.
  std::string read(const Canvas& f, std::size_t first, std::size_t y) const {
    std::string s;
    for (std::size_t x = first; x + 7 <= f.w; x += 8) {
      const std::uint32_t p = f.at(x, y);
      if (p == BACKGROUND) break;
      s += static_cast<char>('0' + (p - 100));
    }
    return s;
  }
  TileSet tiles;
  ShadeTables tables = coded_tables({0});
};

TEST_F(DigitTiles, NumbersAreRightAlignedWithTheZeroTilesAdvance) {
  struct Case {
    std::int32_t value;
    std::string digits;
  };
  const Case cases[] = {{1234, "1234"},
                        {0, "0"},
                        {-5, "0"},
                        {7, "7"},
                        {std::numeric_limits<std::int32_t>::max(), "2147483647"},
                        {std::numeric_limits<std::int32_t>::min(), "0"}};
  for (const auto& c : cases) {
    Canvas f(320, 200);
    draw_number(f.px, f.w, f.h, tiles, tables, BASE, c.value, 200, 10);
    const std::size_t first = 200 - 8 * c.digits.size();
    EXPECT_EQ(f.at(first - 1, 10), BACKGROUND) << c.value;
    EXPECT_EQ(read(f, first, 10), c.digits) << c.value;
    EXPECT_EQ(f.painted(), c.digits.size() * 7 * 2) << c.value;
  }
  // 1234 with 7-wide digits starts 32 units left of the right edge, on any frame height.
  Canvas g(640, 400);
  draw_number(g.px, g.w, g.h, tiles, tables, BASE, 1234, 100, 0);
  EXPECT_EQ(g.at(2 * 68 - 1, 0), BACKGROUND);
  EXPECT_EQ(g.at(2 * 68, 0), 101u);
  EXPECT_EQ(g.at(2 * 98 + 1, 3), 104u);
  EXPECT_EQ(g.at(2 * 99, 0), BACKGROUND);
}

TEST_F(DigitTiles, MissingDigitTilesLeaveGapsAndAnAbsentZeroAdvancesOne) {
  tiles.tiles()[BASE + 3] = Tile{};
  Canvas f(320, 200);
  draw_number(f.px, f.w, f.h, tiles, tables, BASE, 313, 100, 0);
  EXPECT_EQ(f.at(76, 0), BACKGROUND);
  EXPECT_EQ(f.at(84, 0), 101u);
  EXPECT_EQ(f.at(92, 0), BACKGROUND);

  tiles.tiles()[BASE] = Tile{};
  Canvas g(320, 200);
  draw_number(g.px, g.w, g.h, tiles, tables, BASE, 12, 100, 0);  // digits at 98 and 99
  EXPECT_EQ(g.at(98, 0), 101u);
  EXPECT_EQ(g.at(104, 0), 102u);
  EXPECT_EQ(g.at(97, 0), BACKGROUND);
  // A base tile near the end of the numbers: the digits past it are simply absent.
  draw_number(g.px, g.w, g.h, tiles, tables, std::numeric_limits<std::int32_t>::max(), 99, 0, 0);
}

// --- draw_bitmap_text ---

constexpr std::uint32_t LIT = 0x00FF8040;

// The frame as text: '#' lit, 's' shadow, '.' untouched.
std::vector<std::string> picture(const Canvas& f, std::size_t w, std::size_t h) {
  std::vector<std::string> rows;
  for (std::size_t y = 0; y < h; ++y) {
    std::string r;
    for (std::size_t x = 0; x < w; ++x) {
      const std::uint32_t p = f.at(x, y);
      r += p == LIT ? '#' : p == 0 ? 's' : p == BACKGROUND ? '.' : '?';
    }
    rows.push_back(r);
  }
  return rows;
}

TEST(BitmapFont, HoldsTheGlyphRowsTopToBottom) {
  const auto glyph = [](char c) { return BITMAP_FONT_5X7[static_cast<std::size_t>(c - '!')]; };
  EXPECT_EQ(BITMAP_FONT_5X7.size(), 58u);
  EXPECT_EQ(glyph('!'), (BitmapGlyph{0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04}));
  EXPECT_EQ(glyph('%'), (BitmapGlyph{0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}));
  EXPECT_EQ(glyph('0'), (BitmapGlyph{0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}));
  EXPECT_EQ(glyph('?'), (BitmapGlyph{0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}));
  EXPECT_EQ(glyph('Q'), (BitmapGlyph{0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}));
  EXPECT_EQ(glyph('Z'), (BitmapGlyph{0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}));
  for (const char blank : std::string("\"#$&*+;<=>@")) EXPECT_EQ(glyph(blank), BitmapGlyph{});
}

TEST(BitmapText, DrawsGlyphsWithAShadowThatNeverCoversLitPixels) {
  Canvas f(16, 10);
  draw_bitmap_text(f.px, f.w, f.h, 1, 1, 1, LIT, "I");
  // The shadow of the top bar's left pixel falls on the stem: the stem stays lit.
  const std::vector<std::string> want = {
      "................",  //
      "..###...........",  //
      "...#ss..........",  //
      "...#s...........",  //
      "...#s...........",  //
      "...#s...........",  //
      "...#s...........",  //
      "..###...........",  //
      "...sss..........",  //
      "................",
  };
  EXPECT_EQ(picture(f, 16, 10), want);
}

TEST(BitmapText, BlocksScaleWithSizeAndTheShadowMovesSizeHalfPlusOne) {
  Canvas f(20, 20);
  draw_bitmap_text(f.px, f.w, f.h, 0, 0, 3, LIT, "-");
  // Row 3 of "-" is lit: pixel rows 9..11, columns 0..14; shadow offset 3 / 2 + 1 = 2.
  for (std::size_t x = 0; x < 15; ++x) {
    EXPECT_EQ(f.at(x, 9), LIT);
    EXPECT_EQ(f.at(x, 11), LIT);
  }
  EXPECT_EQ(f.at(15, 11), 0u);
  EXPECT_EQ(f.at(16, 13), 0u);
  EXPECT_EQ(f.at(17, 13), BACKGROUND);
  EXPECT_EQ(f.at(0, 12), BACKGROUND);
  EXPECT_EQ(f.at(2, 12), 0u);
  EXPECT_EQ(f.painted(), 15u * 3 + 2 + 15 * 2);
}

TEST(BitmapText, LowerCaseAndBlankGlyphsAdvanceSixBlocks) {
  Canvas upper(60, 20), lower(60, 20), blanks(60, 20), spaced(60, 20);
  draw_bitmap_text(upper.px, upper.w, upper.h, 2, 1, 2, LIT, "HELLO");
  draw_bitmap_text(lower.px, lower.w, lower.h, 2, 1, 2, LIT, "hello");
  EXPECT_EQ(lower.px, upper.px);
  // The at sign, a space, a code above "Z" and a two-byte character draw nothing but advance.
  draw_bitmap_text(blanks.px, blanks.w, blanks.h, 2, 1, 2, LIT, "@ [\xC3\xA9H");
  draw_bitmap_text(spaced.px, spaced.w, spaced.h, 2 + 4 * 12, 1, 2, LIT, "H");
  EXPECT_EQ(blanks.px, spaced.px);
  EXPECT_GT(spaced.painted(), 0u);
}

TEST(BitmapText, ClipsAtEveryEdgeAndIgnoresEmptySizes) {
  struct Case {
    std::int32_t x, y;
  };
  // Full 8 x 8 text boxes (5 x 7 plus the shadow) hanging over each edge of a 20 x 12 frame.
  const Case cases[] = {{-3, 2},
                        {2, -4},
                        {17, 2},
                        {2, 9},
                        {-3, -4},
                        {17, 9},
                        {-1000000, 0},
                        {std::numeric_limits<std::int32_t>::max(), 0},
                        {0, std::numeric_limits<std::int32_t>::min()}};
  Canvas whole(60, 60);
  draw_bitmap_text(whole.px, whole.w, whole.h, 20, 20, 1, LIT, "M");
  for (const auto& c : cases) {
    Canvas f(20, 12);
    draw_bitmap_text(f.px, f.w, f.h, c.x, c.y, 1, LIT, "M");
    for (std::size_t y = 0; y < f.h; ++y) {
      for (std::size_t x = 0; x < f.w; ++x) {
        const std::int64_t gx = std::int64_t{20} + static_cast<std::int64_t>(x) - c.x;
        const std::int64_t gy = std::int64_t{20} + static_cast<std::int64_t>(y) - c.y;
        const bool in = gx >= 0 && gy >= 0 && gx < 60 && gy < 60;
        ASSERT_EQ(
            f.at(x, y),
            in ? whole.at(static_cast<std::size_t>(gx), static_cast<std::size_t>(gy)) : BACKGROUND)
            << c.x << "," << c.y << " at " << x << "," << y;
      }
    }
  }
  for (const std::int32_t size : {0, -3}) {
    Canvas f(20, 12);
    draw_bitmap_text(f.px, f.w, f.h, 2, 2, size, LIT, "M");
    EXPECT_EQ(f.painted(), 0u);
  }
}

// --- All primitives together ---

TEST(DrawClipping, RandomPlacementsNeverWriteOutsideTheFrame) {
  TileSet tiles;
  tiles.tiles()[1] = make_tile(7, 5);
  tiles.tiles()[4096 + 96 + 33] = make_tile(4, 8);
  const ShadeTables tables = coded_tables({0});
  std::mt19937 rng(1234);
  auto pick = [&](double lo, double hi) { return std::uniform_real_distribution<>(lo, hi)(rng); };
  const double specials[] = {0.0,
                             -0.0,
                             1e300,
                             -1e300,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
  auto value = [&](double lo, double hi) {
    return rng() % 8 == 0 ? specials[rng() % std::size(specials)] : pick(lo, hi);
  };
  constexpr std::size_t GUARD = 64;
  for (int iter = 0; iter < 1500; ++iter) {
    const std::size_t w = rng() % 40;
    const std::size_t h = rng() % 30;
    std::vector<std::uint32_t> buf(w * h + GUARD, BACKGROUND);
    const std::span<std::uint32_t> frame(buf.data(), w * h);
    const auto anchor = static_cast<Anchor>(rng() % 4);
    draw_tile(frame, w, h, tiles, tables, 1, value(-40, 360), value(-40, 240), anchor, value(-1, 6),
              static_cast<std::int32_t>(rng()), 0);
    draw_text(frame, w, h, tiles, tables, static_cast<std::uint32_t>(rng() % 6), "A\xFF A",
              value(-40, 360), value(-40, 240), anchor, value(-1, 6), 0, 0);
    QavLayer l = layer(1, static_cast<std::int32_t>(rng()) >> (rng() % 32),
                       static_cast<std::int32_t>(rng()) >> (rng() % 32),
                       static_cast<std::int32_t>(rng() & 0x15), static_cast<std::int32_t>(rng()));
    draw_qav_frame(frame, w, h, tiles, tables, make_qav({{l}}, static_cast<std::int32_t>(rng()), 0),
                   static_cast<std::int32_t>(rng()), value(-400, 400), value(-400, 400), 0);
    draw_bitmap_text(frame, w, h, static_cast<std::int32_t>(rng()) >> (rng() % 32),
                     static_cast<std::int32_t>(rng()) >> (rng() % 32),
                     static_cast<std::int32_t>(rng() % 5), LIT, "MW%");
    for (std::size_t k = w * h; k < buf.size(); ++k) {
      ASSERT_EQ(buf[k], BACKGROUND) << "iteration " << iter;
    }
  }
}

}  // namespace
}  // namespace gw::draw_test
