// Renderer: view parameters, shared drawing rules, the renderer's buffers and the frame
// driver. The column pass has its own file (render_column_test.cpp).
#include "engine/render.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "engine/render/texel.h"
#include "testkit/render_fixtures.h"
#include "testkit/scratch.h"

namespace gw::render_test {
namespace {

// Depth of a pixel that nothing has covered; a reset or blanked depth buffer is compared with it.
constexpr float INF = std::numeric_limits<float>::infinity();

// The default camera puts the horizon at half the height, row 200. Raising horiz to 100 moves it
// up by 200 rows to 0. Doubling the stretch doubles focal_y and leaves focal_x alone, so it scales
// the picture vertically without changing how wide the view is.
TEST(ViewParams, FocalLengthsAndHorizon) {
  Camera cam;
  ViewParams v = make_view_params(640, 400, 1.0, cam);
  EXPECT_DOUBLE_EQ(v.horizon_row, 200.0);
  EXPECT_NEAR(v.focal_x, 266.6667, 1e-3);
  EXPECT_DOUBLE_EQ(v.focal_y, v.focal_x);
  EXPECT_EQ(v.row_slope.size(), 400u);
  // Row 0's ray rises 16 * (0.5 - 200) / focal_y z units per unit of depth.
  EXPECT_DOUBLE_EQ(v.row_slope[0], (0.5 - 200.0) / v.focal_y * 16.0);
  // The inverse is stored beside the slope, so the two tables must be filled together, one pair
  // for each row.
  EXPECT_DOUBLE_EQ(v.row_inverse[0], 1.0 / v.row_slope[0]);

  cam.horiz = 100;
  EXPECT_DOUBLE_EQ(make_view_params(640, 400, 1.0, cam).horizon_row, 0.0);

  cam.horiz = 0;
  ViewParams stretched = make_view_params(640, 400, 2.0, cam);
  EXPECT_DOUBLE_EQ(stretched.focal_y, 2.0 * v.focal_y);
  EXPECT_DOUBLE_EQ(stretched.focal_x, v.focal_x);

  // An angle of 512 is a quarter turn, which makes a full turn 2048 units. The cosine gets a
  // tolerance because pi / 2 has no exact double, so its computed cosine is a tiny number instead
  // of 0.
  cam.ang = 512;
  ViewParams side = make_view_params(640, 400, 1.0, cam);
  EXPECT_NEAR(side.cos, 0.0, 1e-15);
  EXPECT_DOUBLE_EQ(side.sin, 1.0);
}

TEST(ViewParams, RowOnTheHorizonHasNoInverse) {
  Camera cam;
  // Height 1: row 0's centre is the horizon itself, so its slope is 0.
  ViewParams v = make_view_params(4, 1, 1.0, cam);
  // The centre is 0.5 and so is the horizon, giving a slope of exactly 0. The inverse is then
  // stored as 0, where a plain division would give infinity, so code that uses row_inverse must
  // take 0 to mean that the row does not meet a flat plane.
  EXPECT_EQ(v.row_slope[0], 0.0);
  EXPECT_EQ(v.row_inverse[0], 0.0);
}

// y0 and y1 are fractional bounds measured in rows; begin and end are the half-open row range
// expected from them.
struct SpanCase {
  double y0, y1;
  std::size_t height, begin, end;
};

// Both bounds are rounded up, so a row belongs to the span when y0 <= row < y1: 2.5..4.5 gives
// rows 3 and 4. A negative top becomes 0 and a bottom beyond the view becomes the height, but
// begin may exceed the height, as 12 does in a view of 10. A NaN top counts as row 0 and a NaN
// bottom as the height.
TEST(DrawingRules, SpanRule) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const SpanCase cases[] = {
      {2.5, 4.5, 10, 3, 5},     {4.5, 4.5, 10, 5, 5}, {-3.0, 2.0, 10, 0, 2},
      {5.0, 100.0, 10, 5, 10},  {7.0, 3.0, 10, 7, 7}, {3.0, 3.0000001, 10, 3, 4},
      {12.0, 20.0, 10, 12, 12}, {nan, 2.0, 10, 0, 2}, {1.0, nan, 10, 1, 10},
  };
  for (const auto& c : cases) {
    const RowRange r = span_rows(c.y0, c.y1, c.height);
    EXPECT_EQ(r.begin, c.begin) << c.y0 << ".." << c.y1;
    // For an empty span the exact end is left open, and it may lie before begin. Loops over a
    // range must therefore test row < end, not row != end.
    if (c.end > c.begin) {
      EXPECT_EQ(r.end, c.end) << c.y0 << ".." << c.y1;
    } else {
      EXPECT_LE(r.end, r.begin) << c.y0 << ".." << c.y1;
    }
  }
  // Adjacent spans sharing a bound neither share nor miss a row.
  const RowRange a = span_rows(0.0, 4.25, 10);
  const RowRange b = span_rows(4.25, 10.0, 10);
  // Both sides round the shared 4.25 up to 5, so the first span stops after row 4 and the second
  // starts at row 5.
  EXPECT_EQ(a.end, b.begin);
}

// The sector's byte has 16 added and wraps at 256 before it scales the base by sixteenths: 250 +
// 16 wraps to 10, giving 64 * 10 / 16 = 40, and 240 + 16 wraps to 0, which switches the distance
// shading off.
TEST(DrawingRules, SectorVisibilityAndShadeRow) {
  EXPECT_DOUBLE_EQ(sector_visibility(64, 0), 64.0);
  EXPECT_DOUBLE_EQ(sector_visibility(64, 250), 64.0 * 10.0 / 16.0);
  EXPECT_DOUBLE_EQ(sector_visibility(64, 240), 0.0);
  EXPECT_DOUBLE_EQ(sector_visibility(64, 1), 64.0 * 17.0 / 16.0);

  // The row is the shade plus the product of the other two arguments divided by 327680, clamped to
  // 0..63. A product of 327680 * 3 adds three rows: 5 becomes 8, while -10 becomes -7 and is
  // raised to 0.
  EXPECT_EQ(shade_row(5, 0.0, 1e6), 5);
  EXPECT_EQ(shade_row(5, 100.0, 327680.0 * 3 / 100.0), 8);
  EXPECT_EQ(shade_row(-10, 100.0, 327680.0 * 3 / 100.0), 0);
  EXPECT_EQ(shade_row(60, 100.0, 1e9), 63);
  EXPECT_EQ(shade_row(127, 1e300, 1e300), 63);  // the product saturates, the sum does not wrap
  // NaN needs a case of its own because converting it to an integer is undefined in C++; here it
  // gives row 0.
  EXPECT_EQ(shade_row(0, std::numeric_limits<double>::quiet_NaN(), 1.0), 0);
}

// With frames = 4, type 1 swings up and back over eight steps, while types 2 and 3 count up or
// down through five pictures, the tile itself and four neighbours. The clock is shifted right by
// speed first, so at speed 2 the picture changes once in four ticks.
TEST(DrawingRules, TileAnimation) {
  TileSet tiles;
  tiles.tiles()[10].picanm.frames = 4;
  tiles.tiles()[10].picanm.anim_type = 1;
  tiles.tiles()[20].picanm = tiles.tiles()[10].picanm;
  tiles.tiles()[20].picanm.anim_type = 2;
  tiles.tiles()[30].picanm = tiles.tiles()[10].picanm;
  tiles.tiles()[30].picanm.anim_type = 3;
  tiles.tiles()[40].picanm = tiles.tiles()[20].picanm;
  tiles.tiles()[40].picanm.speed = 2;
  const std::int32_t osc[] = {0, 1, 2, 3, 4, 3, 2, 1, 0, 1};
  // Ten ticks cover the full eight-step swing and its restart, and two rounds of the five-step
  // cycles.
  for (std::int32_t clock = 0; clock < 10; ++clock) {
    EXPECT_EQ(animate_picnum(tiles, 10, clock), 10 + osc[clock]) << clock;
    EXPECT_EQ(animate_picnum(tiles, 20, clock), 20 + clock % 5) << clock;
    EXPECT_EQ(animate_picnum(tiles, 30, clock), 30 - clock % 5) << clock;
    EXPECT_EQ(animate_picnum(tiles, 40, clock * 4), 40 + clock % 5) << clock;
  }
  // Remainders take the sign of the clock.
  EXPECT_EQ(animate_picnum(tiles, 20, -3), 17);
  // Numbers outside the range of tiles, here -5 and 6144, come back unchanged, as does tile 11,
  // which has no animation set.
  EXPECT_EQ(animate_picnum(tiles, -5, 3), -5);
  EXPECT_EQ(animate_picnum(tiles, 6144, 3), 6144);
  EXPECT_EQ(animate_picnum(tiles, 11, 3), 11);
}

TEST(DrawingRules, ShadeTableFallsBackToTableZero) {
  TileSet tiles;
  std::vector<std::optional<ShadeTable>> tables(3);
  tables[0].emplace().fill(1);
  tables[2].emplace().fill(2);
  RenderScene scene{.tiles = tiles, .shade_tables = tables};
  EXPECT_EQ(shade_table_for(scene, 2)[0], 2u);
  EXPECT_EQ(shade_table_for(scene, 1)[0], 1u);    // absent entry
  EXPECT_EQ(shade_table_for(scene, 200)[0], 1u);  // beyond the list
  // The scene refers to this list instead of holding a copy, so the reset is seen through it and
  // the list must outlive the scene. With table zero gone there is nothing left to fall back on,
  // and callers have to handle the null result.
  tables[0].reset();
  EXPECT_EQ(shade_table_for(scene, 1), nullptr);
}

TEST(Renderer, NewAndResize) {
  // A side of 0 is raised to 1, so even a 0 x 0 request leaves one pixel in the buffers.
  Renderer r(0, 0);
  EXPECT_EQ(r.width, 1u);
  EXPECT_EQ(r.height, 1u);
  EXPECT_EQ(r.colour.size(), 1u);
  EXPECT_TRUE(r.transpose);
  EXPECT_EQ(r.sky_stretch, 1.0);
  EXPECT_EQ(r.y_stretch, 1.0);

  r.resize(4, 3);
  ASSERT_EQ(r.colour.size(), 12u);
  // These two hold one list per column, so they follow the width, 4, and not the pixel count, 12.
  EXPECT_EQ(r.masked_spans.size(), 4u);
  EXPECT_EQ(r.plane_lists.size(), 4u);
  EXPECT_EQ(r.depth[5], INF);
  r.colour[5] = 77;
  r.frame[5] = 78;
  r.plane_ids[5] = 79;
  r.depth[5] = 1.5f;
  r.resize(4, 3);  // same size: contents kept
  EXPECT_EQ(r.colour[5], 77u);
  EXPECT_EQ(r.frame[5], 78u);
  EXPECT_EQ(r.depth[5], 1.5f);
  r.resize(3, 4);  // same area, other size: reset
  EXPECT_EQ(r.colour[5], 0u);
  EXPECT_EQ(r.frame[5], 0u);
  EXPECT_EQ(r.plane_ids[5], 0u);
  EXPECT_EQ(r.depth[5], INF);
  EXPECT_EQ(r.masked_spans.size(), 3u);

  // Each side is capped, so the buffer size cannot overflow.
  r.resize(std::size_t{1} << 62, 1);
  EXPECT_EQ(r.width, MAX_RENDER_SIDE);
  // Pixels take four bytes, so 2^62 of them would need 2^64 bytes, a size that wraps to 0 in 64
  // bits.
  EXPECT_EQ(r.colour.size(), MAX_RENDER_SIDE);
}

// The chunk count is the height divided by 32, rounded up, and the last chunk takes what is left:
// 70 rows split into 32, 32 and 6. An exact multiple such as 64 gives two chunks and no empty
// third one. The ranges must meet without overlap, or a row of the frame would be missed or
// written twice.
TEST(Renderer, TransposeChunksOf32Rows) {
  EXPECT_EQ(transpose_chunk_count(70), 3u);
  const RowRange expected[] = {{0, 32}, {32, 64}, {64, 70}};
  for (std::size_t c = 0; c < 3; ++c) {
    EXPECT_EQ(transpose_chunk_rows(70, c).begin, expected[c].begin);
    EXPECT_EQ(transpose_chunk_rows(70, c).end, expected[c].end);
  }
  EXPECT_EQ(transpose_chunk_count(64), 2u);
  EXPECT_EQ(transpose_chunk_count(1), 1u);
}

// A scene with no level: the column walk stops at once, so `colour` keeps what it holds.
struct EmptyScene {
  TileSet tiles;
  // Table zero has to be present: without it render_frame blanks the buffers, and the pixels put
  // into `colour` beforehand would be lost.
  std::vector<std::optional<ShadeTable>> tables{testkit::coding_shade_table()};
  // The result refers to the list in this object, so the EmptyScene must live until the frame is
  // drawn.
  RenderScene scene() const { return RenderScene{.tiles = tiles, .shade_tables = tables}; }
};

// `colour` keeps pixel (x, y) at x * height + y and `frame` keeps it at y * width + x. Pixel (3,
// 7) holds 3007 at index 217 and must arrive at index 38. No two pixels share a value because y
// stays below 1000, and 70 rows take three transpose chunks.
TEST(Renderer, TransposeCopiesEveryRowColumnMajorToRowMajor) {
  EmptyScene empty;
  Renderer r(5, 70);
  for (std::size_t x = 0; x < 5; ++x) {
    for (std::size_t y = 0; y < 70; ++y)
      r.colour[x * 70 + y] = static_cast<std::uint32_t>(x * 1000 + y);
  }
  render_frame(r, empty.scene(), Camera{});
  for (std::size_t y = 0; y < 70; ++y) {
    for (std::size_t x = 0; x < 5; ++x) {
      ASSERT_EQ(r.frame[y * 5 + x], x * 1000 + y) << x << "," << y;
    }
  }

  // With the copy off, the frame must keep its filler of 9 although `colour` now differs, and the
  // copy time of the call before must be set back to 0.
  r.transpose = false;
  r.frame.assign(r.frame.size(), 9);
  r.colour[0] = 12345;
  render_frame(r, empty.scene(), Camera{});
  EXPECT_EQ(r.frame[0], 9u);
  EXPECT_EQ(r.stats.copy_ms, 0.0);
}

// Sizes around the copy's blocks: 16-column blocks moved in 4 x 4 squares, with the rows
// and columns left over.
struct TransposeSize {
  std::size_t w, h;
};
// 16 x 4 is exactly one block and one row of squares. 17 x 70 leaves one column over, and its last
// chunk of six rows leaves two. 35 x 33 leaves three columns and a chunk of a single row; 64 x 1
// has no full square, and 3 x 9 no full block.
const TransposeSize TRANSPOSE_SIZES[] = {{16, 4}, {17, 70}, {35, 33}, {64, 1}, {48, 131}, {3, 9}};

class TransposeSizes : public testing::TestWithParam<TransposeSize> {};

// The value packs x above bit 16 and y below it, so pixels stay distinct while both are under
// 65536. In the 17 x 70 case, pixel (16, 0) is in the left-over column and moves from index 1120
// to index 16.
TEST_P(TransposeSizes, EveryPixelLandsInItsRow) {
  const auto [w, h] = GetParam();
  EmptyScene empty;
  Renderer r(w, h);
  for (std::size_t x = 0; x < w; ++x) {
    for (std::size_t y = 0; y < h; ++y)
      r.colour[x * h + y] = static_cast<std::uint32_t>(x << 16 | y);
  }
  render_frame(r, empty.scene(), Camera{});
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      ASSERT_EQ(r.frame[y * w + x], x << 16 | y) << x << "," << y;
    }
  }
}

// googletest accepts letters, digits and underscores in these names, hence 17x70 with a plain x.
INSTANTIATE_TEST_SUITE_P(Renderer, TransposeSizes, testing::ValuesIn(TRANSPOSE_SIZES),
                         [](const auto& p) {
                           return std::to_string(p.param.w) + "x" + std::to_string(p.param.h);
                         });

// The per-column lists are emptied even when no sector can be drawn, while colour and depth stay
// as they were. Leaving the lists alone would carry spans of an earlier frame into the next one.
TEST(Renderer, CameraOutsideTheLevelKeepsThePreviousPixels) {
  EmptyScene empty;
  Renderer r(3, 4);
  r.colour.assign(12, 0x123456);
  r.depth.assign(12, 7.0f);
  r.plane_ids.assign(12, 5);
  r.plane_lists[1].push_back(5);
  r.masked_spans[2].push_back(MaskedSpan{});
  Camera cam;
  cam.sector = -1;
  render_frame(r, empty.scene(), cam);
  EXPECT_EQ(r.colour, std::vector<std::uint32_t>(12, 0x123456));
  EXPECT_EQ(r.depth, std::vector<float>(12, 7.0f));
  // Only column 1 said it held ids; that column is cleared.
  EXPECT_EQ(r.plane_ids[1 * 4 + 2], 0u);
  // Column 0 keeps its id because its list was empty. Clearing goes by plane_lists, so code that
  // writes an id must also list it for that column, or the id outlives its frame.
  EXPECT_EQ(r.plane_ids[0], 5u);
  EXPECT_TRUE(r.plane_lists[1].empty());
  EXPECT_TRUE(r.masked_spans[2].empty());
  EXPECT_EQ(r.stats.sectors_visible, 0u);
}

// Table 1 does not stand in for table zero. Unlike the case of a camera outside the level, the
// buffers are wiped in full: plane ids go even in columns whose lists are empty, and depth returns
// to infinity.
TEST(Renderer, WithoutShadeTableZeroTheFrameIsBlank) {
  TileSet tiles;
  std::vector<std::optional<ShadeTable>> tables(2);
  tables[1] = testkit::coding_shade_table();
  RenderScene scene{.tiles = tiles, .shade_tables = tables};
  Renderer r(3, 4);
  r.colour.assign(12, 0x123456);
  r.frame.assign(12, 0x123456);
  r.plane_ids.assign(12, 5);
  r.plane_lists[0].push_back(5);
  r.masked_spans[2].push_back(MaskedSpan{});
  render_frame(r, scene, Camera{});
  EXPECT_EQ(r.colour, std::vector<std::uint32_t>(12, 0));
  EXPECT_EQ(r.frame, std::vector<std::uint32_t>(12, 0));
  EXPECT_EQ(r.depth, std::vector<float>(12, INF));
  EXPECT_EQ(r.plane_ids, std::vector<std::uint32_t>(12, 0));
  EXPECT_TRUE(r.plane_lists[0].empty());
  EXPECT_TRUE(r.masked_spans[2].empty());
}

// ---- Whole frames of the generated scenes ----

using testkit::FrameCopy;

// A width of 257 is sixteen 16-column blocks plus one column, so the left-over path of the copy
// runs too.
FrameCopy render_with_threads(const testkit::RenderFixture& f, std::size_t threads) {
  return testkit::render_copy(f, f.camera, 257, 160, threads);
}

TEST(RenderFrame, ThreadCountDoesNotChangeTheFrame) {
  testkit::RenderFixture scenes[] = {testkit::grid_scene(32), testkit::sky_scene(),
                                     testkit::sloped_room_scene()};
  // Linked planes on some grid rooms, so that plane ids are written too.
  scenes[0].rors.resize(200);
  // Floors are linked at each seventh sector and ceilings at each eleventh from 3, so some
  // sectors, such as 14, get both.
  for (std::size_t s = 0; s < 200; s += 7) scenes[0].rors[s].floor = RorLink{0, 0, 0, 0};
  for (std::size_t s = 3; s < 200; s += 11) scenes[0].rors[s].ceil = RorLink{1, 0, 0, 0};
  const std::size_t all =
      tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
  for (const auto& f : scenes) {
    const FrameCopy one = render_with_threads(f, 1);
    // Asking for at least four threads keeps this from comparing one thread with one where the
    // default is a single thread.
    const FrameCopy many = render_with_threads(f, std::max<std::size_t>(all, 4));
    EXPECT_TRUE(testkit::same_frame_bits(one, many));
    EXPECT_EQ(one.stats.sectors_visible, many.stats.sectors_visible);
    // Two empty frames would also be equal, so each scene must show at least one sector.
    EXPECT_GT(one.stats.sectors_visible, 0u);
  }
  const FrameCopy grid = render_with_threads(scenes[0], 1);
  // Some id must differ from 0, or comparing the plane ids above would prove nothing.
  EXPECT_NE(std::count(grid.plane_ids.begin(), grid.plane_ids.end(), 0u),
            static_cast<std::ptrdiff_t>(grid.plane_ids.size()));
}

TEST(RenderFrame, StreamedColumnsGiveTheSameFrame) {
  // Large enough that one thread's share of the buffers is streamed past the caches, and
  // four threads' shares are not (on a machine with four threads).
  const testkit::RenderFixture f = testkit::grid_scene(32);
  // `colour` alone takes 1200 * 1100 * 4 = 5,280,000 bytes here, and a quarter of that, 1,320,000,
  // falls to each of four threads.
  const FrameCopy one = testkit::render_copy(f, f.camera, 1200, 1100, 1);
  const FrameCopy four = testkit::render_copy(f, f.camera, 1200, 1100, 4);
  EXPECT_TRUE(testkit::same_frame_bits(one, four));
}

// What a pixel of the viewable shade table shows, by its palette ramp.
enum class Ramp { Brick, Green, Sky, Grey, Black };
// The order of the tests matters: near-black goes first because its channels are too small to tell
// a hue, and grey is what remains. Sky needs a margin over red, so (100, 100, 110) is still Grey
// while (100, 110, 120) is Sky.
Ramp ramp_of(std::uint32_t c) {
  const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
  if (r + g + b < 12) return Ramp::Black;
  if (r > g && g > b) return Ramp::Brick;
  if (g > r && g > b) return Ramp::Green;
  if (b > r + 15 && b > g) return Ramp::Sky;
  return Ramp::Grey;
}

TEST(RenderFrame, GridScenePictureShowsWallsFloorsAndSky) {
  testkit::RenderFixture f = testkit::grid_scene(32);
  Renderer r(320, 200);
  render_frame(r, f.scene(), f.camera);
  testkit::ScratchDir dir;
  const auto path = dir / "grid.png";
  ASSERT_TRUE(testkit::write_png(path, r.width, r.height, r.frame).has_value());
  // Setting GW_RENDER_PNG to a path keeps a copy to look at, since the one in the scratch folder
  // is meant for this test alone.
  if (const char* keep = std::getenv("GW_RENDER_PNG")) {
    ASSERT_TRUE(testkit::write_png(keep, r.width, r.height, r.frame).has_value());
  }
  const auto png = testkit::read_png(path);
  ASSERT_TRUE(png.has_value()) << png.error().message;
  EXPECT_EQ(png->width, 320u);
  EXPECT_EQ(png->height, 200u);
  EXPECT_EQ(png->pixels, r.frame);
  std::size_t counts[5] = {};
  for (const std::uint32_t c : r.frame) ++counts[static_cast<int>(ramp_of(c))];
  // The limits are shares of 64,000 pixels: more than 3200 each for walls, floors and ceilings,
  // and more than 320 for sky.
  const std::size_t n = r.frame.size();
  EXPECT_GT(counts[static_cast<int>(Ramp::Brick)], n / 20) << "walls";
  EXPECT_GT(counts[static_cast<int>(Ramp::Green)], n / 20) << "floors";
  EXPECT_GT(counts[static_cast<int>(Ramp::Grey)], n / 20) << "ceilings";
  EXPECT_GT(counts[static_cast<int>(Ramp::Sky)], n / 200) << "sky";
  EXPECT_GT(r.stats.sectors_visible, 30u);
}

// Damaged level data degrades the picture, never the program: a seeded mutation loop over
// the records the column pass reads.
TEST(RenderFrame, DamagedLevelsNeverReadOutOfBounds) {
  const testkit::RenderFixture base = testkit::grid_scene(4);
  std::uint64_t state = 0x2545F4914F6CDD1Dull;
  // A xorshift generator: it must start from a nonzero state, because zero would produce zero for
  // ever. The fixed start repeats the same damage in each run; adding or reordering draws changes
  // what follows.
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  auto any16 = [&] { return static_cast<std::int16_t>(next()); };
  // One renderer serves the whole loop, so lists and buffers left by one damaged frame are carried
  // into the next.
  Renderer r(24, 18);
  for (int iter = 0; iter < 300; ++iter) {
    // Each round starts from the intact level, so damage does not pile up beyond four edits.
    testkit::RenderFixture f = base;
    for (int m = 0; m < 4; ++m) {
      Wall& w = f.map.walls[next() % f.map.walls.size()];
      Sector& s = f.map.sectors[next() % f.map.sectors.size()];
      switch (next() % 12) {
        case 0:
          w.point2 = any16();
          break;
        case 1:
          w.nextsector = any16();
          break;
        case 2:
          w.nextwall = any16();
          break;
        case 3:
          w.picnum = any16();
          w.cstat = static_cast<std::uint16_t>(next());
          break;
        case 4:
          w.x = static_cast<std::int32_t>(next());
          break;
        case 5:
          s.wallptr = any16();
          break;
        case 6:
          s.wallnum = any16();
          break;
        case 7:
          s.floor.stat = static_cast<std::uint16_t>(next());
          s.floor.heinum = any16();
          break;
        case 8:
          s.ceiling.picnum = any16();
          s.ceiling.stat = static_cast<std::uint16_t>(next());
          break;
        case 9:
          s.floor.pal = static_cast<std::uint8_t>(next());
          w.pal = static_cast<std::uint8_t>(next());
          break;
        case 10:
          f.map.sky_bits = any16();
          f.map.visibility = static_cast<std::int32_t>(next());
          break;
        default:
          // The remainder keeps its sign, so the camera's sector falls in -19..19 and is often
          // outside the level.
          f.camera.sector = any16() % 20;
          break;
      }
    }
    if (iter % 50 == 0) f.camera.horiz = std::numeric_limits<double>::quiet_NaN();
    if (iter % 50 == 1) f.camera.x = 1e300;
    render_frame(r, f.scene(), f.camera);
  }
  // No pixel is checked: reaching this line is the result, and a bad access shows as a crash or in
  // a run with memory checking.
  SUCCEED();
}

// The table is indexed by row * 256 + colour, so entry 17 * 256 + 200 must decode to table 5, row
// 17, colour 200. Plain 0 decodes as not coded, which keeps blank pixels apart from drawn ones.
TEST(RenderFixtures, CodedColoursRoundTrip) {
  const ShadeTable t = testkit::coding_shade_table(5);
  ASSERT_EQ(t.size(), 64u * 256u);
  EXPECT_EQ(testkit::decode_colour(t[17 * 256 + 200]), (testkit::CodedTexel{true, 5, 17, 200}));
  EXPECT_FALSE(testkit::decode_colour(0).coded);
  const Tile tile = testkit::coord_tile(5, 48, 3);
  EXPECT_EQ(tile.pixels[2 * 48 + 7], 3 + 2 * 48 + 7);
}

TEST(RenderFixtures, PngWriteFailsCleanly) {
  testkit::ScratchDir dir;
  const std::vector<std::uint32_t> px(4, 0x102030);
  EXPECT_FALSE(testkit::write_png(dir / "no/such/folder/x.png", 2, 2, px).has_value());
  // A 3 x 2 picture needs six pixels and four are given, so the size mismatch is refused.
  EXPECT_FALSE(testkit::write_png(dir / "x.png", 3, 2, px).has_value());
  EXPECT_FALSE(testkit::read_png(dir / "missing.png").has_value());
}

}  // namespace
}  // namespace gw::render_test

namespace gw::render_test {
namespace {

// The first wall of an aligned plane may span more than 32 bits of coordinate: its direction
// is the true one, not a wrapped difference.
TEST(PlaneAxis, AlignedAxisFollowsTheFirstWallEvenAcrossTheWholeRange) {
  std::vector<Wall> walls(2);
  walls[0].x = INT32_MIN;
  walls[0].y = 0;
  walls[0].point2 = 1;
  walls[1].x = INT32_MAX;
  walls[1].y = 0;
  walls[1].point2 = 0;
  Sector sec;
  sec.wallptr = 0;
  sec.wallnum = 2;
  const PlaneAxis a = plane_axis(sec, walls, 0x40);
  EXPECT_TRUE(a.aligned);
  // The true difference is 4294967295; in 32 bits it would wrap to -1 and turn the axis round to
  // ux = -1.
  EXPECT_EQ(a.ux, 1.0);
  EXPECT_EQ(a.uy, 0.0);
  EXPECT_EQ(a.x0, static_cast<double>(INT32_MIN));
  // Without bit 6, or with a first wall whose point2 is outside the list: world axes.
  EXPECT_FALSE(plane_axis(sec, walls, 0).aligned);
  walls[0].point2 = 5;
  const PlaneAxis b = plane_axis(sec, walls, 0x40);
  EXPECT_FALSE(b.aligned);
  EXPECT_EQ(b.ux, 1.0);
  // The fallback also drops the wall's origin: x0 is 0 although the first wall starts at
  // INT32_MIN.
  EXPECT_EQ(b.x0, 0.0);
}

// The column is u times xrepeat * 8, rounded down, plus the panning, wrapped at the tile width.
// Mirroring comes last and counts from the other edge: 0.5 * 64 + 40 = 72, which wraps to 24 at
// width 48 and mirrors to 47 - 24 = 23.
TEST(WallTexelColumn, WrapsPansAndMirrors) {
  Wall w;
  w.xrepeat = 8;  // 64 texels along the wall
  // u, xpanning, width, mirrored -> column
  const std::tuple<double, std::uint8_t, std::int64_t, bool, std::int64_t> cases[] = {
      {0.0, 0, 64, false, 0},   {0.5, 0, 64, false, 32}, {0.999, 0, 64, false, 63},
      {1.0, 0, 64, false, 0},   {0.5, 40, 64, false, 8}, {0.5, 0, 48, false, 32},
      {0.875, 0, 48, false, 8}, {0.0, 0, 64, true, 63},  {0.5, 40, 48, true, 23},
  };
  for (const auto& [u, pan, width, mirror, out] : cases) {
    // The wall is shared by the cases, so the mirror bit has to be written each time or it would
    // stay set.
    w.cstat = mirror ? 0x8 : 0;
    EXPECT_EQ(wall_texel_column(w, u, pan, width), out) << u << " " << int{pan} << " " << width;
  }
}

}  // namespace
}  // namespace gw::render_test
