// Column pass: the sector walk, walls, portals, masked spans, ceilings, floors and sky. Each
// test reads back, through the coding tiles and shade tables of the test kit, which surface,
// texel and shade row produced a pixel.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/render.h"
#include "engine/render/column.h"
#include "testkit/level_builder.h"
#include "testkit/render_fixtures.h"

namespace gw::render_column_test {
namespace {

using testkit::CodedTexel;
using testkit::LevelBuilder;
using testkit::Point;

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr std::size_t W = 5;  // odd: the middle column's ray is the view direction itself
constexpr std::size_t H = 400;
constexpr std::size_t MID = 2;

// Shade tables (by pal) and tiles of the test scenes.
constexpr std::uint8_t WALL_PAL = 1;
constexpr std::uint8_t FLOOR_PAL = 2;
constexpr std::uint8_t CEIL_PAL = 3;
constexpr std::uint8_t SKY_PAL = 4;
constexpr std::uint8_t OTHER_PAL = 5;
constexpr std::int16_t TILE_A = 1;  // 8 x 16, indices 0..127
constexpr std::int16_t TILE_B = 2;  // 8 x 16, indices 128..255
constexpr std::int16_t FLAT = 3;    // 16 x 16, indices 0..255
constexpr std::int16_t SKY = 10;    // 10..13: four 64 x 1 panels, index = panel * 64 + column

enum class Surface { Wall, Floor, Ceiling, Sky, Other, Black };

struct Shot {
  LevelBuilder b;
  TileSet tiles;
  std::vector<std::optional<ShadeTable>> tables;
  testkit::RenderFixture f;
  Camera cam{1024, 1024, -8192, 0, 0, 0};
  Renderer r{W, H};

  Shot() {
    for (std::uint32_t i = 0; i < 6; ++i) tables.emplace_back(testkit::coding_shade_table(i));
  }

  int room(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::int32_t floor_z,
           std::int32_t ceiling_z) {
    const int s = b.add_room(x0, y0, x1, y1, floor_z, ceiling_z);
    Sector& sec = b.sector(s);
    sec.floor.picnum = FLAT;
    sec.floor.pal = FLOOR_PAL;
    sec.ceiling.picnum = FLAT;
    sec.ceiling.pal = CEIL_PAL;
    return s;
  }

  void sky_ceiling(int s) {
    Sector& sec = b.sector(s);
    sec.ceiling.stat |= 0x1;
    sec.ceiling.picnum = SKY;
    sec.ceiling.pal = SKY_PAL;
  }

  // Default wall dress; call after the joins, before changing single walls.
  void dress_walls() {
    for (int i = 0; i < b.wall_count(); ++i) {
      Wall& w = b.wall(i);
      w.picnum = TILE_A;
      w.pal = WALL_PAL;
      w.xrepeat = 8;
      w.yrepeat = 8;
    }
  }

  void render() {
    f.map = b.build();
    f.map.sky_bits = 2;
    f.map.sky_offsets = {0, 1, 2, 3};
    testkit::set_tile(f.tiles, TILE_A, testkit::coord_tile(8, 16, 0));
    testkit::set_tile(f.tiles, TILE_B, testkit::coord_tile(8, 16, 128));
    testkit::set_tile(f.tiles, FLAT, testkit::coord_tile(16, 16, 0));
    for (int p = 0; p < 4; ++p) {
      testkit::set_tile(f.tiles, SKY + p,
                        testkit::coord_tile(64, 1, static_cast<std::uint8_t>(p * 64)));
    }
    f.shade_tables = tables;
    f.camera = cam;
    render_frame(r, f.scene(), f.camera);
  }

  ViewParams view() const { return make_view_params(W, H, r.y_stretch, cam); }
  CodedTexel at(std::size_t y, std::size_t x = MID) const {
    return testkit::decode_colour(r.colour[x * H + y]);
  }
  float depth(std::size_t y, std::size_t x = MID) const { return r.depth[x * H + y]; }
  Surface surface(std::size_t y, std::size_t x = MID) const {
    const CodedTexel t = at(y, x);
    if (!t.coded) return Surface::Black;
    switch (t.tag) {
      case WALL_PAL:
        return Surface::Wall;
      case FLOOR_PAL:
        return Surface::Floor;
      case CEIL_PAL:
        return Surface::Ceiling;
      case SKY_PAL:
        return Surface::Sky;
      default:
        return Surface::Other;
    }
  }
};

// Screen rows [begin, end) covered by `what` in the middle column, checked to be one run.
struct Rows {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool operator==(const Rows&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Rows& r) {
  return os << "[" << r.begin << ", " << r.end << ")";
}

Rows run_of(const Shot& s, Surface what, float at_depth = -1) {
  Rows run{H, H};
  for (std::size_t y = 0; y < H; ++y) {
    const bool hit = s.surface(y) == what && (at_depth < 0 || s.depth(y) == at_depth);
    if (hit && run.begin == H) run.begin = y;
    if (hit) run.end = y + 1;
  }
  for (std::size_t y = run.begin; y < run.end; ++y) {
    EXPECT_EQ(s.surface(y), what) << "row " << y << " breaks the run";
    if (at_depth >= 0) {
      EXPECT_EQ(s.depth(y), at_depth) << "row " << y << " breaks the run";
    }
  }
  return run;
}

// Height seen on screen row y of the middle column at planar distance `dist`.
double height_at(const Shot& s, std::size_t y, double dist) {
  const ViewParams v = s.view();
  return s.cam.z + (static_cast<double>(y) + 0.5 - v.horizon_row) / v.focal_y * 16.0 * dist;
}

// Screen row of height z at planar distance `dist` (fractional), and the first row at or
// below it.
double row_of(const Shot& s, double z, double dist) {
  const ViewParams v = s.view();
  return v.horizon_row + v.focal_y * ((z - s.cam.z) * 0.0625 / dist);
}
std::size_t first_row(const Shot& s, double z, double dist) {
  return static_cast<std::size_t>(std::ceil(row_of(s, z, dist)));
}

// Whether texel row `actual` is the one a wall anchored at `anchor` shows at height z; on
// a texel boundary (within the fixed-point stepping's rounding) either side is right.
bool wall_row_ok(std::uint32_t actual, double z, double anchor, int yrepeat, int th, int ypan,
                 bool flip) {
  const double v = yrepeat * (z - anchor) / 1024.0 + th * ypan / 256.0;
  for (const double e : {-1e-6, 1e-6}) {
    auto r = static_cast<std::int64_t>(std::floor(v + e));
    if (flip) r = ~r;
    if (static_cast<std::uint32_t>(((r % th) + th) % th) == actual) return true;
  }
  return false;
}

// ---- Solid walls ----

struct SolidCase {
  const char* name;
  std::uint16_t cstat;
  std::uint8_t xrepeat, xpanning, ypanning;
  std::int32_t floor_z, ceiling_z;
  double cam_z;
  double anchor;
  std::uint32_t column;  // texel column for u = 0.5
};

class SolidWall : public testing::TestWithParam<SolidCase> {};

TEST_P(SolidWall, BoundaryRowsTexelsAndDepth) {
  const SolidCase& c = GetParam();
  Shot s;
  s.room(0, 0, 2048, 2048, c.floor_z, c.ceiling_z);
  s.dress_walls();
  Wall& w = s.b.wall(s.b.wall_at(0, Point{2048, 0}));
  w.cstat = c.cstat;
  w.xrepeat = c.xrepeat;
  w.xpanning = c.xpanning;
  w.ypanning = c.ypanning;
  w.shade = 3;
  s.cam.z = c.cam_z;
  s.render();

  // The wall at distance 1024 spans from the ceiling's row to the floor's row.
  const ViewParams v = s.view();
  auto row = [&](double z) {
    return v.horizon_row + v.focal_y * ((z - c.cam_z) * 0.0625 / 1024.0);
  };
  const Rows wall = run_of(s, Surface::Wall);
  EXPECT_EQ(wall, (Rows{static_cast<std::size_t>(std::ceil(row(c.ceiling_z))),
                        static_cast<std::size_t>(std::ceil(row(c.floor_z)))}));
  EXPECT_EQ(run_of(s, Surface::Ceiling), (Rows{0, wall.begin}));
  EXPECT_EQ(run_of(s, Surface::Floor), (Rows{wall.end, H}));
  const bool flip = (c.cstat & 0x100) != 0;
  for (std::size_t y = wall.begin; y < wall.end; ++y) {
    const CodedTexel t = s.at(y);
    ASSERT_EQ(t.index / 16, c.column) << "row " << y;
    ASSERT_TRUE(
        wall_row_ok(t.index % 16, height_at(s, y, 1024.0), c.anchor, 8, 16, c.ypanning, flip))
        << "row " << y << " texel row " << t.index % 16;
    ASSERT_EQ(t.row, 3u);
    ASSERT_EQ(s.depth(y), 1024.0f);
  }
  EXPECT_EQ(s.r.stats.sectors_visible, 1u);
}

// u = 0.5 on the wall: column = floor(xrepeat * 0.5 * 8) + xpanning, mod 8 (tile width).
const SolidCase SOLID_CASES[] = {
    {"AnchoredAtCeiling", 0, 8, 0, 0, 0, -16384, -8192, -16384, 0},
    {"AnchoredAtFloorWithCstat4", 0x4, 8, 0, 0, 8192, 0, 4096, 8192, 0},
    {"ColumnFromRepeatAndPanning", 0, 5, 3, 0, 0, -16384, -8192, -16384, 7},
    {"MirroredColumn", 0x8, 5, 3, 0, 0, -16384, -8192, -16384, 0},
    {"VerticalPanning", 0, 8, 0, 64, 0, -16384, -8192, -16384, 0},
    {"VerticalFlip", 0x100, 8, 0, 0, 0, -16384, -8192, -16384, 0},
};
INSTANTIATE_TEST_SUITE_P(Walls, SolidWall, testing::ValuesIn(SOLID_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(SolidWallTexture, YRepeat8AdvancesOneTexelPer128Units) {
  Shot s;
  s.room(0, 0, 2048, 2048, 0, -16384);
  s.dress_walls();
  s.render();
  // Rows whose heights are 128 apart show texel rows one apart (mod 16).
  const Rows wall = run_of(s, Surface::Wall);
  for (std::size_t y = wall.begin; y + 1 < wall.end; ++y) {
    const double z = height_at(s, y, 1024.0) + 16384.0;
    const auto r = static_cast<std::uint32_t>(std::floor(z / 128.0 + 1e-6)) % 16;
    const auto r2 = static_cast<std::uint32_t>(std::floor(z / 128.0 - 1e-6)) % 16;
    ASSERT_TRUE(s.at(y).index % 16 == r || s.at(y).index % 16 == r2) << y;
  }
}

TEST(SolidWallTexture, NonPowerOfTwoHeightWrapsByRemainder) {
  // An upper wall anchored at the far ceiling: the rows just above it read texel row -1.
  for (const bool flip : {false, true}) {
    Shot s;
    const int a = s.room(0, 0, 2048, 2048, 0, -16384);
    const int b = s.room(2048, 0, 4096, 2048, 0, -12288);
    s.b.join(a, b);
    s.dress_walls();
    Wall& w = s.b.wall(s.b.wall_at(a, Point{2048, 0}));
    w.picnum = 20;
    w.cstat = flip ? 0x100 : 0;
    testkit::set_tile(s.f.tiles, 20, testkit::coord_tile(5, 48));
    s.render();
    // The upper-wall rows less than 128 units above the anchor read row -1 (yrepeat 8).
    int checked = 0;
    for (std::size_t y = 0; y < H; ++y) {
      const double above = height_at(s, y, 1024) + 12288;
      if (s.depth(y) != 1024.0f || !(above < -1.0 && above > -127.0)) continue;
      EXPECT_EQ(s.at(y).index % 48, flip ? 0u : 47u) << y;
      ++checked;
    }
    EXPECT_GT(checked, 0);
  }
}

TEST(SolidWallShade, SectorVisibilityByteScalesTheGlobalVisibility) {
  for (const auto& [byte, expected] : {std::pair{0, 12u}, std::pair{250, 8u}}) {
    Shot s;
    s.room(0, 0, 2048, 2048, 0, -16384);
    s.b.sector(0).visibility = static_cast<std::uint8_t>(byte);
    s.dress_walls();
    for (int i = 0; i < s.b.wall_count(); ++i) s.b.wall(i).shade = 2;
    s.render();
    // A bare render has visibility 0; set it and draw again.
    s.f.map.visibility = 3200;  // k = trunc(3200 * 1024 / 327680) = 10, with 250: 6
    render_frame(s.r, s.f.scene(), s.f.camera);
    EXPECT_EQ(s.at(200).row, expected) << byte;
  }
}

TEST(SolidWallChoice, EqualDistancesTakeTheFirstWallAndNearHitsClampTo0001) {
  Shot s;
  // Two walls meet at (2048, 1024), straight ahead of the eye: both are hit at 1024.
  const int room =
      s.b.add_polygon({{0, 0}, {2048, 0}, {2048, 1024}, {2048, 2048}, {0, 2048}}, 0, -16384);
  s.b.sector(room).floor.picnum = FLAT;
  s.b.sector(room).ceiling.picnum = FLAT;
  s.dress_walls();
  s.b.wall(s.b.wall_at(room, Point{2048, 1024})).picnum = TILE_B;
  s.render();
  EXPECT_EQ(s.depth(200), 1024.0f);
  EXPECT_LT(s.at(200).index, 128u) << "the earlier wall (TILE_A) is drawn";

  // An eye 0.0005 before the wall sees it at 0.001, over the whole column.
  s.cam.x = 2047.9995;
  s.f.camera = s.cam;
  render_frame(s.r, s.f.scene(), s.f.camera);
  for (std::size_t y = 0; y < H; ++y) ASSERT_EQ(s.depth(y), 0.001f) << y;
}

// ---- Portals ----

struct PortalCase {
  const char* name;
  std::uint16_t near_cstat;  // the camera room's side of the portal
  std::uint16_t far_cstat;   // the far room's side (the `nextwall`)
  double upper_anchor;
  std::uint8_t lower_base;  // 0: TILE_A drawn, 128: TILE_B (the far side's picture)
  double lower_anchor;
};

class PortalStep : public testing::TestWithParam<PortalCase> {};

TEST_P(PortalStep, UpperAndLowerWalls) {
  const PortalCase& c = GetParam();
  Shot s;
  const int a = s.room(0, 0, 2048, 2048, 0, -16384);
  const int b = s.room(2048, 0, 4096, 2048, -2000, -14000);  // step up, lower ceiling
  s.b.join(a, b);
  s.dress_walls();
  Wall& near = s.b.wall(s.b.wall_at(a, Point{2048, 0}));
  Wall& far = s.b.wall(s.b.wall_at(b, Point{2048, 2048}));
  near.cstat = c.near_cstat;
  near.shade = 4;
  far.cstat = c.far_cstat;
  far.picnum = TILE_B;
  far.shade = 9;
  s.render();

  // Rows: A's ceiling, the upper wall down to B's ceiling, the opening, the lower wall from
  // B's floor down to A's floor.
  const Rows upper{first_row(s, -16384, 1024), first_row(s, -14000, 1024)};
  const Rows lower{first_row(s, -2000, 1024), first_row(s, 0, 1024)};
  EXPECT_EQ(upper.begin, 67u);
  for (std::size_t y = 0; y < upper.begin; ++y) ASSERT_EQ(s.surface(y), Surface::Ceiling) << y;
  for (std::size_t y = upper.begin; y < upper.end; ++y) {
    const CodedTexel t = s.at(y);
    ASSERT_EQ(s.surface(y), Surface::Wall) << y;
    ASSERT_EQ(s.depth(y), 1024.0f) << y;
    ASSERT_LT(t.index, 128u) << y;  // the near wall's own picture
    ASSERT_TRUE(wall_row_ok(t.index % 16, height_at(s, y, 1024), c.upper_anchor, 8, 16, 0, false))
        << y;
    ASSERT_EQ(t.row, 4u);
  }
  for (std::size_t y = lower.begin; y < lower.end; ++y) {
    const CodedTexel t = s.at(y);
    ASSERT_EQ(s.surface(y), Surface::Wall) << y;
    ASSERT_EQ(s.depth(y), 1024.0f) << y;
    ASSERT_EQ(t.index & 0x80, c.lower_base) << y;
    ASSERT_TRUE(wall_row_ok(t.index % 16, height_at(s, y, 1024), c.lower_anchor, 8, 16, 0, false))
        << y;
    ASSERT_EQ(t.row, 4u) << "the near wall's shade";
  }
  // Through the opening: B's ceiling, its far wall at 3072, B's floor.
  const Rows far_wall{first_row(s, -14000, 3072), first_row(s, -2000, 3072)};
  for (std::size_t y = upper.end; y < far_wall.begin; ++y)
    ASSERT_EQ(s.surface(y), Surface::Ceiling) << y;
  for (std::size_t y = far_wall.begin; y < far_wall.end; ++y) ASSERT_EQ(s.depth(y), 3072.0f) << y;
  for (std::size_t y = far_wall.end; y < lower.begin; ++y)
    ASSERT_EQ(s.surface(y), Surface::Floor) << y;
  EXPECT_EQ(s.r.stats.sectors_visible, 2u);
}

const PortalCase PORTAL_CASES[] = {
    {"AnchoredAtFarPlanes", 0, 0, -14000, 0, -2000},
    {"Cstat4AnchorsAtNearCeiling", 0x4, 0, -16384, 0, -16384},
    {"Cstat2ShowsFarSidePicture", 0x2, 0, -14000, 128, -2000},
    {"Cstat2TakesFarSideCstat4", 0x2, 0x4, -14000, 128, -16384},
};
INSTANTIATE_TEST_SUITE_P(Walls, PortalStep, testing::ValuesIn(PORTAL_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Portal, StepDownDrawsNoWallAtThePortal) {
  Shot s;
  const int a = s.room(0, 0, 2048, 2048, 0, -16384);
  const int b = s.room(2048, 0, 4096, 2048, 2048, -18432);
  s.b.join(a, b);
  s.dress_walls();
  s.render();
  for (std::size_t y = 0; y < H; ++y) ASSERT_NE(s.depth(y), 1024.0f) << y;
  // The far wall spans B's own ceiling and floor rows at 3072.
  EXPECT_EQ(run_of(s, Surface::Wall, 3072.0f), (Rows{145, 256}));
  EXPECT_EQ(first_row(s, -18432, 3072), 145u);
}

TEST(Portal, BothCeilingsParallaxedDrawNoUpperWall) {
  Shot s;
  const int a = s.room(0, 0, 2048, 2048, 0, -16384);
  const int b = s.room(2048, 0, 4096, 2048, 0, -14000);
  s.sky_ceiling(a);
  s.sky_ceiling(b);
  s.b.join(a, b);
  s.dress_walls();
  s.render();
  // No upper wall, and the window top stays: the sky reaches down to B's far wall.
  const Rows sky = run_of(s, Surface::Sky);
  EXPECT_EQ(sky, (Rows{0, first_row(s, -14000, 3072)}));
  for (std::size_t y = 0; y < H; ++y) ASSERT_NE(s.depth(y), 1024.0f) << y;

  // With only one ceiling parallaxed the upper wall is back.
  Shot t;
  const int a2 = t.room(0, 0, 2048, 2048, 0, -16384);
  const int b2 = t.room(2048, 0, 4096, 2048, 0, -14000);
  t.sky_ceiling(a2);
  t.b.join(a2, b2);
  t.dress_walls();
  t.render();
  EXPECT_EQ(run_of(t, Surface::Wall, 1024.0f),
            (Rows{first_row(t, -16384, 1024), first_row(t, -14000, 1024)}));
}

TEST(Portal, BothFloorsParallaxedDrawNoLowerWall) {
  Shot s;
  const int a = s.room(0, 0, 2048, 2048, 0, -16384);
  const int b = s.room(2048, 0, 4096, 2048, -2000, -16384);  // a step up
  for (const int r : {a, b}) {
    Plane& floor = s.b.sector(r).floor;
    floor.stat |= 0x1;
    floor.picnum = SKY;
    floor.pal = SKY_PAL;
  }
  s.b.join(a, b);
  s.dress_walls();
  s.render();
  // The window bottom stays: B's sky floor reaches up to its far wall's floor row.
  EXPECT_EQ(run_of(s, Surface::Sky), (Rows{first_row(s, -2000, 3072), H}));
  for (std::size_t y = 0; y < H; ++y) ASSERT_NE(s.depth(y), 1024.0f) << y;
}

TEST(Portal, MaskedWallIsRecordedWithItsOpening) {
  Shot s;
  const int a = s.room(0, 0, 2048, 2048, 0, -16384);
  const int b = s.room(2048, 0, 4096, 2048, -2000, -14000);
  s.b.join(a, b);
  s.dress_walls();
  const int wi = s.b.wall_at(a, Point{2048, 0});
  s.b.wall(wi).cstat = 0x10;
  s.render();
  for (std::size_t x = 0; x < W; ++x) ASSERT_EQ(s.r.masked_spans[x].size(), 1u) << x;
  const MaskedSpan& m = s.r.masked_spans[MID][0];
  EXPECT_EQ(m.depth, 1024.0f);
  EXPECT_EQ(m.wall, wi);
  EXPECT_FLOAT_EQ(m.u, 0.5f);
  EXPECT_FLOAT_EQ(m.top, static_cast<float>(row_of(s, -14000, 1024)));
  EXPECT_FLOAT_EQ(m.bottom, static_cast<float>(row_of(s, -2000, 1024)));
  EXPECT_EQ(m.sector, a);
  EXPECT_EQ(m.next_sector, b);
  EXPECT_EQ(s.r.stats.masked_walls, W);

  // The next frame's lists describe that frame only.
  render_frame(s.r, s.f.scene(), s.f.camera);
  EXPECT_EQ(s.r.masked_spans[MID].size(), 1u);
}

TEST(Portal, MaskedWallWithClosedOpeningIsNotRecorded) {
  Shot s;
  const int a = s.room(0, 0, 2048, 2048, 0, -16384);
  const int b = s.room(2048, 0, 4096, 2048, -8192, -8192);  // floor at ceiling height
  s.b.join(a, b);
  s.dress_walls();
  s.b.wall(s.b.wall_at(a, Point{2048, 0})).cstat = 0x10;
  s.render();
  for (std::size_t x = 0; x < W; ++x) EXPECT_TRUE(s.r.masked_spans[x].empty()) << x;
  EXPECT_EQ(s.r.stats.sectors_visible, 1u);
}

// ---- Planes and sky ----

TEST(Column, NoWallSplitsTheWindowAtTheHorizon) {
  Shot s;
  s.room(0, 0, 2048, 2048, 0, -16384);
  s.dress_walls();
  s.cam.x = -1024;  // outside the room, looking away from it: no wall lies ahead
  s.cam.ang = 1024;
  s.render();
  EXPECT_EQ(run_of(s, Surface::Ceiling), (Rows{0, 200}));
  EXPECT_EQ(run_of(s, Surface::Floor), (Rows{200, H}));
}

TEST(Column, FlatFloorTexelsShadeAndDepth) {
  Shot s;
  s.room(0, 0, 2048, 2048, 0, -16384);
  s.dress_walls();
  s.b.sector(0).floor.shade = 1;
  s.cam.ang = 100;  // the middle column looks along (cos, sin) of 100 / 2048 turns
  s.render();
  s.f.map.visibility = 2000;
  render_frame(s.r, s.f.scene(), s.f.camera);
  const ViewParams v = s.view();
  int checked = 0;
  for (std::size_t y = 0; y < H; ++y) {
    if (s.surface(y) != Surface::Floor) continue;
    const double slope = (static_cast<double>(y) + 0.5 - v.horizon_row) / v.focal_y * 16.0;
    const double t = 8192.0 / slope;  // floor 8192 below the eye
    ASSERT_NEAR(s.depth(y), t, t * 1e-6) << y;
    const double px = s.cam.x + v.cos * t;
    const double py = s.cam.y + v.sin * t;
    const auto col = static_cast<std::uint32_t>(std::floor(px / 16.0)) & 15;
    const auto row = static_cast<std::uint32_t>(std::floor(py / 16.0)) & 15;
    ASSERT_EQ(s.at(y).index, col * 16 + row) << y;
    const auto shade =
        std::min<std::uint32_t>(63, 1 + static_cast<std::uint32_t>(2000.0 * t / 327680.0));
    ASSERT_EQ(s.at(y).row, shade) << y;
    ++checked;
  }
  EXPECT_GT(checked, 50);
}

TEST(Column, SlopedFloorDepthIsTheRayPlaneDistance) {
  Shot s;
  const int room = s.room(0, 0, 4096, 4096, 0, -32768);
  s.b.set_floor_slope(room, 512);
  s.b.set_ceiling_slope(room, -300);
  s.dress_walls();
  s.cam = Camera{600, 1024, -4000, 300, 10, room};
  s.render();
  const ViewParams v = s.view();
  int floors = 0;
  int ceilings = 0;
  for (std::size_t x = 0; x < W; ++x) {
    const double tc = (static_cast<double>(x) + 0.5 - static_cast<double>(W) * 0.5) / v.focal_x;
    const double dx = v.cos - tc * v.sin;
    const double dy = v.sin + tc * v.cos;
    for (std::size_t y = 0; y < H; ++y) {
      const Surface what = s.surface(y, x);
      if (what != Surface::Floor && what != Surface::Ceiling) continue;
      // The first wall runs along +x at y = 0: the plane is z0 + heinum / 256 * y.
      const bool floor = what == Surface::Floor;
      const double z0 = floor ? 0.0 : -32768.0;
      const double k = (floor ? 512.0 : -300.0) / 256.0;
      const double slope = (static_cast<double>(y) + 0.5 - v.horizon_row) / v.focal_y * 16.0;
      // cam.z + slope t = z0 + k (cam.y + dy t)
      const double t = (z0 + k * s.cam.y - s.cam.z) / (slope - k * dy);
      ASSERT_GT(t, 0.0);
      ASSERT_NEAR(s.depth(y, x), t, t * 1e-5) << x << "," << y;
      (floor ? floors : ceilings)++;
      (void)dx;
    }
  }
  EXPECT_GT(floors, 100);
  EXPECT_GT(ceilings, 100);
}

TEST(Column, SkyPanelsFollowTheViewAngle) {
  for (const double ang : {0.5, 100.3, 300.0, 700.2, 1030.0, 1500.7, 2047.0}) {
    Shot s;
    const int room = s.room(0, 0, 2048, 2048, 0, -16384);
    s.sky_ceiling(room);
    s.dress_walls();
    s.cam.ang = ang;
    s.render();
    // 4 panels of 64 columns in a full turn: index = panel * 64 + column = floor(ang / 8).
    const auto expected = static_cast<std::uint32_t>(std::floor(ang / 2048.0 * 256.0));
    ASSERT_EQ(s.surface(10), Surface::Sky) << ang;
    EXPECT_EQ(s.at(10).index, expected) << ang;
    EXPECT_EQ(s.at(10).row, 0u);
  }
}

TEST(Column, SkyBitsAboveTenBehaveAsTen) {
  std::vector<std::uint32_t> frames[2];
  for (int i = 0; i < 2; ++i) {
    Shot s;
    s.sky_ceiling(s.room(0, 0, 2048, 2048, 0, -16384));
    s.dress_walls();
    s.cam.ang = 333;
    s.render();
    s.f.map.sky_bits = i == 0 ? 10 : 12;
    render_frame(s.r, s.f.scene(), s.f.camera);
    frames[i] = s.r.colour;
  }
  EXPECT_EQ(frames[0], frames[1]);
}

TEST(Column, SkyRowsAdvanceBy160OverFocalLength) {
  for (const double stretch : {1.0, 2.0}) {
    Shot s;
    s.sky_ceiling(s.room(0, 0, 2048, 2048, 0, -16384));
    s.dress_walls();
    s.r.y_stretch = stretch;
    s.render();
    testkit::set_tile(s.f.tiles, SKY, testkit::coord_tile(1, 200));
    s.f.map.sky_offsets = {0, 0, 0, 0};
    render_frame(s.r, s.f.scene(), s.f.camera);
    const ViewParams v = s.view();
    const double q = 160.0 / v.focal_y;  // 0.6 texel rows per screen row, 0.3 stretched
    EXPECT_NEAR(q, 0.6 / stretch, 1e-12);
    for (std::size_t y = 0; y < H; ++y) {
      if (s.surface(y) != Surface::Sky) continue;
      const double r = std::clamp(
          std::floor((static_cast<double>(y) + 0.5 - v.horizon_row) * q + 100.0), 0.0, 199.0);
      ASSERT_EQ(s.at(y).index, static_cast<std::uint32_t>(r)) << y;
      // The sky plane lies above the eye: its depth is the distance to it, rows below none.
      const double t = (-16384.0 + 8192.0) / v.row_slope[y];
      if (t > 0) {
        ASSERT_NEAR(s.depth(y), t, t * 1e-6) << y;
      } else {
        ASSERT_EQ(s.depth(y), INF) << y;
      }
    }
  }
}

// A corridor of 1100 thin rooms, longer than the walk's 1024-sector limit, seen from its
// first room down its length.
void build_long_corridor(Shot& s) {
  int prev = -1;
  for (int i = 0; i < 1100; ++i) {
    const int r = s.room(i * 16, 0, i * 16 + 16, 2048, 0, -16384);
    if (prev >= 0) s.b.join(prev, r);
    prev = r;
  }
  s.dress_walls();
  s.cam = Camera{8, 1024, -8192, 0, 0, 0};
}

TEST(Column, WalkStopsAfter1024Sectors) {
  // A corridor of 1100 thin rooms: the walk ends after 1024 of them.
  Shot s;
  build_long_corridor(s);
  s.render();
  EXPECT_EQ(s.r.stats.sectors_visible, 1024u);
}

TEST(Column, RowsTheWalkNeverReachesKeepTheirPixels) {
  // The same corridor: the rows around the horizon still look down it when the walk ends,
  // and keep what the buffers held; the rows above and below are the first rooms' planes.
  Shot s;
  build_long_corridor(s);
  s.r.colour.assign(W * H, 0xABCDEF);
  s.r.depth.assign(W * H, -3.0f);
  s.render();
  EXPECT_EQ(s.surface(0), Surface::Ceiling);
  EXPECT_EQ(s.surface(H - 1), Surface::Floor);
  std::size_t kept = 0;
  for (std::size_t y = 0; y < H; ++y) {
    const bool old_colour = s.r.colour[MID * H + y] == 0xABCDEFu;
    const bool old_depth = s.depth(y) == -3.0f;
    ASSERT_EQ(old_colour, old_depth) << y;
    if (old_colour) {
      ++kept;
      ASSERT_LT(std::abs(static_cast<double>(y) - s.view().horizon_row), 10.0) << y;
    }
  }
  EXPECT_GT(kept, 0u);
}

// The frame's columns, drawn through the cached column and copied out (a frame this large
// on one thread), against each column drawn straight into the buffers. From outside the
// level no row is written, and every pixel keeps what the buffers held.
TEST(Column, CachedColumnsMatchColumnsDrawnStraight) {
  testkit::RenderFixture scenes[] = {testkit::grid_scene(32), testkit::sky_scene(),
                                     testkit::sloped_room_scene(), testkit::grid_scene(8)};
  scenes[3].camera.sector = -1;
  constexpr std::size_t FW = 1024;
  constexpr std::size_t FH = 600;
  const tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
  for (const auto& f : scenes) {
    const RenderScene scene = f.scene();
    Renderer r(FW, FH);
    r.transpose = false;
    r.colour.assign(FW * FH, 0xABCDEF);
    r.depth.assign(FW * FH, -3.0f);
    render_frame(r, scene, f.camera);

    const ViewParams view = make_view_params(FW, FH, 1.0, f.camera);
    std::vector<std::atomic<std::uint8_t>> visited(scene.sectors.size());
    const FrameContext ctx{scene, f.camera, view, 1.0, visited};
    std::vector<std::uint32_t> colour(FW * FH, 0xABCDEF), ids(FW * FH);
    std::vector<float> depth(FW * FH, -3.0f);
    std::vector<std::vector<MaskedSpan>> masked(FW);
    std::vector<std::vector<std::uint32_t>> lists(FW);
    for (std::size_t x = 0; x < FW; ++x) {
      ColumnPieces pieces{x,
                          std::span(colour).subspan(x * FH, FH),
                          std::span(depth).subspan(x * FH, FH),
                          std::span(ids).subspan(x * FH, FH),
                          masked[x],
                          lists[x]};
      render_column(ctx, pieces);
    }
    EXPECT_EQ(colour, r.colour);
    EXPECT_EQ(std::memcmp(depth.data(), r.depth.data(), depth.size() * sizeof(float)), 0);
  }
}

// Marks of written rows across 64-row word edges, against a plain list of rows.
TEST(Column, WrittenRowsMarksEveryRowOfEachRange) {
  constexpr std::size_t ROWS = 200;
  const RowRange ranges[][2] = {
      {{0, 0}, {5, 5}},     {{0, 1}, {63, 64}},     {{0, 64}, {64, 128}},   {{1, 63}, {65, 191}},
      {{0, 200}, {10, 20}}, {{63, 65}, {127, 129}}, {{128, 200}, {0, 127}}, {{0, 199}, {199, 200}},
  };
  for (const auto& pair : ranges) {
    WrittenRows w;
    w.clear(WrittenRows::MAX_ROWS);
    std::vector<bool> expected(WrittenRows::MAX_ROWS, false);
    for (const RowRange& r : pair) {
      w.mark(r);
      for (std::size_t y = r.begin; y < r.end; ++y) expected[y] = true;
    }
    bool every = true;
    for (std::size_t y = 0; y < WrittenRows::MAX_ROWS; ++y) {
      ASSERT_EQ(w.is_written(y), expected[y]) << pair[0].begin << " " << y;
      if (y < ROWS) every = every && expected[y];
    }
    EXPECT_EQ(w.all(ROWS), every) << pair[0].begin << " " << pair[0].end;
    EXPECT_EQ(w.all(128),
              std::all_of(expected.begin(), expected.begin() + 128, [](bool b) { return b; }));
  }
  WrittenRows full;
  full.clear(WrittenRows::MAX_ROWS);
  full.mark({0, WrittenRows::MAX_ROWS});
  EXPECT_TRUE(full.all(WrittenRows::MAX_ROWS));
}

// ---- draw_planes on its own ----

struct PlaneBench {
  TileSet tiles;
  std::vector<std::optional<ShadeTable>> tables{testkit::coding_shade_table()};
  Sector sector;
  std::vector<Wall> walls;
  Camera cam{0, 0, 0, 0, 0, 0};
  ViewParams view;
  std::vector<std::uint32_t> colour = std::vector<std::uint32_t>(1, 7);
  std::vector<float> depth = std::vector<float>(1, -1.0f);

  PlaneBench() {
    view.width = 1;
    view.height = 1;
    view.focal_x = view.focal_y = 1;
    view.row_slope = {1.0};
    view.row_inverse = {1.0};
  }
  CodedTexel draw(const Plane& plane, double dx, double dy, std::int32_t visibility = 0) {
    RenderScene scene{
        .walls = walls, .tiles = tiles, .shade_tables = tables, .visibility = visibility};
    const PlaneDesc desc{nullptr, plane, sector, walls,
                         sector_plane_equation(sector, walls, plane)};
    draw_planes(desc, scene, cam, view, 1.0, dx, dy, 0.0, 1.0,
                sector_visibility(visibility, sector.visibility), colour, depth);
    return testkit::decode_colour(colour[0]);
  }
};

TEST(DrawPlanes, FlatFloorAtUnitSlope) {
  PlaneBench p;
  testkit::set_tile(p.tiles, 5, testkit::coord_tile(16, 16));
  Plane floor{.z = 8192, .picnum = 5, .shade = 2, .xpan = 64};
  // Distance 8192: U = floor(8192 * dx / 16 + 16 * 64 / 256), V = floor(8192 * dy / 16).
  const CodedTexel t = p.draw(floor, 0.01, 0.02, 400);
  EXPECT_EQ(p.depth[0], 8192.0f);
  EXPECT_EQ(t.index / 16, static_cast<std::uint32_t>(std::floor(8192 * 0.01 / 16 + 4)) % 16);
  EXPECT_EQ(t.index % 16, static_cast<std::uint32_t>(std::floor(8192 * 0.02 / 16)) % 16);
  EXPECT_EQ(t.row, 2u + 10u);  // trunc(400 * 8192 / 327680) = 10
}

TEST(DrawPlanes, CeilingSeenBelowTheHorizonIsFar) {
  PlaneBench p;
  testkit::set_tile(p.tiles, 5, testkit::coord_tile(16, 16));
  Plane ceiling{.z = -8192, .picnum = 5};
  const CodedTexel t = p.draw(ceiling, 1.0, 0.0, 1);
  EXPECT_EQ(p.depth[0], 1e9f);
  EXPECT_EQ(t.row, 63u);
}

TEST(DrawPlanes, TileColumnWraps) {
  // dx = -0.001 at distance 8192: U = floor(-0.512) = -1.
  for (const auto& [width, expected] : {std::pair{48, 47u}, std::pair{64, 63u}}) {
    PlaneBench p;
    testkit::set_tile(p.tiles, 5, testkit::coord_tile(static_cast<std::uint16_t>(width), 1));
    EXPECT_EQ(p.draw(Plane{.z = 8192, .picnum = 5}, -0.001, 1.0).index, expected) << width;
  }
}

TEST(DrawPlanes, TextureAxes) {
  PlaneBench p;
  testkit::set_tile(p.tiles, 5, testkit::coord_tile(16, 16));
  // A sector whose first wall runs along +y from (0, 0).
  p.walls = {Wall{.x = 0, .y = 0, .point2 = 1}, Wall{.x = 0, .y = 1000, .point2 = 2},
             Wall{.x = -1000, .y = 1000, .point2 = 0}};
  p.sector.wallptr = 0;
  p.sector.wallnum = 3;
  // The hit point: (8192 * dx, 8192 * dy) = (40, 72).
  const double dx = 40.0 / 8192;
  const double dy = 72.0 / 8192;
  struct AxisCase {
    std::uint16_t stat;
    std::uint32_t col, row;
  };
  const AxisCase cases[] = {
      {0x00, 40 / 16, 72 / 16},  // u along +x, v along +y
      {0x08, 40 / 8, 72 / 8},    // double scale
      {0x04, 72 / 16, 40 / 16},  // exchanged: u along +y, v along +x
      {0x10, 16 - 3, 72 / 16},   // u mirrored: floor(-2.5) = -3
      {0x20, 40 / 16, 16 - 5},   // v mirrored: floor(-4.5) = -5
      {0x40, 72 / 16, 16 - 3},   // aligned to the first wall: u along +y, v along -x
      {0x44, 16 - 3, 72 / 16},   // aligned and exchanged: u along -x, v along +y
  };
  for (const auto& c : cases) {
    const CodedTexel t = p.draw(Plane{.z = 8192, .stat = c.stat, .picnum = 5}, dx, dy);
    EXPECT_EQ(t.index / 16, c.col) << std::hex << c.stat;
    EXPECT_EQ(t.index % 16, c.row) << std::hex << c.stat;
  }
}

TEST(DrawPlanes, MissingTileAndLinkedPlaneAreBlackAtInfinity) {
  PlaneBench p;
  p.draw(Plane{.z = 8192, .picnum = 99}, 0.5, 0.5);
  EXPECT_EQ(p.colour[0], 0u);
  EXPECT_EQ(p.depth[0], INF);

  testkit::set_tile(p.tiles, 5, testkit::coord_tile(16, 16));
  const RorLink link{0, 0, 0, 0};
  const Plane plane{.z = 8192, .picnum = 5};
  RenderScene scene{.tiles = p.tiles, .shade_tables = p.tables};
  p.colour[0] = 7;
  draw_planes(PlaneDesc{&link, plane, p.sector, p.walls, {8192, 0, 0}}, scene, p.cam, p.view, 1.0,
              0.5, 0.5, 0.0, 1.0, 0.0, p.colour, p.depth);
  EXPECT_EQ(p.colour[0], 0u);
  EXPECT_EQ(p.depth[0], INF);
}

// ---- Shortcuts of regular spans against row-by-row drawing ----

// One plane seen from one eye: draw_planes must give every row, colour and depth bit for bit,
// what draw_planes_by_row gives it, whichever shortcuts the span allows, with its rows drawn
// four at a time (on a processor that can) and two at a time.
struct ShortcutCase {
  const char* name;
  std::uint16_t w, h;       // tile size
  std::uint16_t stat;       // plane stat (sky, slope, texture axes)
  std::int16_t heinum;      // slope
  std::int32_t plane_z;     // plane height at the first wall
  double cam_z;             // eye height
  double horiz;             // view pitch
  std::int32_t visibility;  // scene visibility: shade runs of every length, or rising shade
  std::int8_t shade;
  std::uint8_t xpan, ypan;
  bool slanted;           // first wall at an angle (aligned axes not along x or y)
  double cam_x = 300.25;  // far out: texture coordinates beyond 32 bits, or beyond 2^52
};

const ShortcutCase SHORTCUT_CASES[] = {
    {"Pow2FloorOneShade", 64, 64, 0x00, 0, 8192, 0, 0, 0, 3, 0, 0, false},
    {"Pow2FloorManyShades", 64, 64, 0x00, 0, 8192, 0, 0, 2000, 0, 0, 0, false},
    {"Pow2FloorShadeEveryFewRows", 16, 16, 0x00, 0, 8192, 0, 30, 60000, 0, 0, 0, false},
    {"NegativeVisibilityBrightens", 16, 16, 0x00, 0, 8192, 0, 0, -900, 40, 0, 0, false},
    {"Pow2CeilingAboveEye", 32, 64, 0x00, 0, -8192, 0, -40, 500, 0, 0, 0, false},
    {"CeilingBelowEyeIsFar", 16, 16, 0x00, 0, -8192, -10000, 0, 500, 0, 0, 0, false},
    {"HorizonInsideTheSpan", 16, 16, 0x00, 0, 8192, 0, 0, 500, 0, 0, 0, false},
    {"NonPow2Width", 48, 16, 0x00, 0, 8192, 0, 20, 800, 0, 64, 32, false},
    {"NonPow2Height", 16, 24, 0x00, 0, 8192, 0, 20, 800, 0, 200, 7, false},
    {"OddSizes", 7, 5, 0x00, 0, 8192, 0, 0, 800, 0, 1, 255, false},
    {"OneTexel", 1, 1, 0x00, 0, 8192, 0, 0, 800, 0, 0, 0, false},
    {"SwapFlipDoubleScale", 64, 32, 0x3C, 0, 8192, 0, 0, 800, 0, 9, 9, false},
    {"AlignedAlongAnAxis", 16, 16, 0x40, 0, 8192, 0, 0, 800, 0, 0, 0, false},
    {"AlignedSlanted", 16, 16, 0x40, 0, 8192, 0, 0, 800, 0, 0, 0, true},
    {"AlignedSlantedSwapped", 48, 16, 0x54, 0, 8192, 0, 0, 800, 0, 30, 0, true},
    {"SlopedFloor", 64, 64, 0x02, 512, 8192, 0, 0, 800, 0, 0, 0, false},
    {"SlopedFloorNonPow2Aligned", 24, 16, 0x42, -700, 8192, 0, 30, 2000, 0, 5, 0, true},
    {"SlopedCeiling", 16, 16, 0x02, -300, -12000, 0, -30, 800, 0, 0, 0, false},
    {"SlopeCrossingTheEye", 16, 16, 0x02, 4000, 2000, 0, 0, 800, 0, 0, 0, false},
    {"Sky", 64, 128, 0x01, 0, -12000, 0, 0, 800, 5, 0, 0, false},
    {"SkyLookingUp", 64, 128, 0x01, 0, -12000, 0, -80, 800, 5, 0, 0, false},
    {"SkyBelowEye", 64, 128, 0x01, 0, 12000, -20000, 10, 800, 5, 0, 0, false},
    {"SlopedSky", 64, 128, 0x03, 900, -12000, 0, 0, 800, 5, 0, 0, false},
    {"FarEye", 64, 64, 0x00, 0, 8192, 0, 0, 800, 0, 0, 0, false, 3e10},
    {"FarEyeSlopedNonPow2", 24, 16, 0x02, 300, 8192, 0, 0, 800, 0, 0, 0, false, -5e10},
    {"BeyondExactDoubles", 64, 64, 0x00, 0, 8192, 0, 0, 800, 0, 0, 0, false, 1e17},
};

class PlaneShortcut : public testing::TestWithParam<ShortcutCase> {};

TEST_P(PlaneShortcut, MatchesRowByRowDrawing) {
  const ShortcutCase& c = GetParam();
  constexpr std::size_t ROWS = 600;
  TileSet tiles;
  testkit::set_tile(tiles, 5, testkit::coord_tile(c.w, c.h, 17));
  const std::vector<std::optional<ShadeTable>> tables{testkit::coding_shade_table()};
  LevelBuilder b;
  const int room =
      c.slanted ? b.add_polygon({{100, -300}, {1100, 200}, {600, 1500}, {-700, 900}}, 0, -1000)
                : b.add_room(0, 0, 4096, 4096, 0, -1000);
  const Map map = b.build();
  const Sector& sector = map.sectors[static_cast<std::size_t>(room)];
  const Plane plane{.z = c.plane_z,
                    .stat = c.stat,
                    .picnum = 5,
                    .heinum = c.heinum,
                    .shade = c.shade,
                    .xpan = c.xpan,
                    .ypan = c.ypan};
  const RenderScene scene{
      .walls = map.walls, .tiles = tiles, .shade_tables = tables, .visibility = c.visibility};
  const PlaneDesc desc{nullptr, plane, sector, map.walls,
                       sector_plane_equation(sector, map.walls, plane)};
  const Camera cam{c.cam_x, 700.5, c.cam_z, 0, c.horiz, room};
  const ViewParams view = make_view_params(1, ROWS, 1.0, cam);
  const double vis = sector_visibility(c.visibility, 0);
  // Spans: the whole column, the rows on each side of the horizon, and a few cut ones.
  const double hr = view.horizon_row;
  const std::pair<double, double> spans[] = {
      {0, ROWS},     {0, hr},    {hr, ROWS},  {hr + 1.5, hr + 2.5},
      {17.2, 431.9}, {599, 600}, {3.5, 10.2}, {590.1, 597}};
  int drawn = 0;
  for (const bool quads : {true, false}) {
    SCOPED_TRACE(quads ? "four rows at a time" : "two rows at a time");
    allow_quad_plane_rows(quads);
    for (const double angle : {0.0, 0.37, 1.9, 3.3, 5.1}) {
      const double dx = std::cos(angle);
      const double dy = std::sin(angle);
      for (const auto& [y0, y1] : spans) {
        std::vector<std::uint32_t> fast_colour(ROWS, 1);
        std::vector<std::uint32_t> each_colour(ROWS, 1);
        std::vector<float> fast_depth(ROWS, -1);
        std::vector<float> each_depth(ROWS, -1);
        draw_planes(desc, scene, cam, view, 1.0, dx, dy, y0, y1, vis, fast_colour, fast_depth);
        draw_planes_by_row(desc, scene, cam, view, 1.0, dx, dy, y0, y1, vis, each_colour,
                           each_depth);
        for (std::size_t y = 0; y < ROWS; ++y) {
          ASSERT_EQ(fast_colour[y], each_colour[y]) << angle << " " << y0 << " row " << y;
          ASSERT_EQ(std::bit_cast<std::uint32_t>(fast_depth[y]),
                    std::bit_cast<std::uint32_t>(each_depth[y]))
              << angle << " " << y0 << " row " << y;
          if (each_colour[y] != 1) ++drawn;
        }
      }
    }
  }
  allow_quad_plane_rows(true);
  EXPECT_GT(drawn, 2000);
}

INSTANTIATE_TEST_SUITE_P(Planes, PlaneShortcut, testing::ValuesIn(SHORTCUT_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- Runs of wall rows against row-by-row drawing ----

// One wall part seen at many distances: draw_wall_column, which looks a texel up once for a
// run of rows that show it, must give every row the colour draw_wall_column_by_row gives it.
// Both must give every row from y0 up to y1 the wall's distance as its depth, and leave the
// rows outside alone. The distances put the step between screen rows on either side of one
// texel row, of a half and of a quarter (the longest step drawn in runs); a wall without
// vertical repeat does not step at all, and a tile without texels fills its rows.
struct WallRunCase {
  const char* name;
  std::uint16_t h;  // tile height (the tile is 4 texels wide)
  std::uint16_t cstat;
  std::uint8_t yrepeat;
  std::uint8_t ypanning;
  double horiz;
  double cam_z = 0;
};

const WallRunCase WALL_RUN_CASES[] = {
    {"Pow2", 64, 0x000, 8, 0, 0},
    {"Pow2Flipped", 64, 0x100, 8, 0, 0},
    {"Pow2Panned", 32, 0x000, 8, 77, 20},
    {"NonPow2", 48, 0x000, 8, 0, 0},
    {"NonPow2FlippedPanned", 24, 0x100, 13, 200, -35},
    {"OddHeight", 7, 0x000, 3, 9, 0},
    {"OneTexelHigh", 1, 0x000, 8, 0, 0},
    {"TallRepeat", 64, 0x000, 255, 0, 0},
    {"NoRepeat", 16, 0x000, 0, 5, 0},
    {"FarEye", 64, 0x000, 8, 0, 0, -3e9},
    {"LookingDownFromHigh", 16, 0x100, 1, 0, 90, 1e7},
    // The stepped row passes the largest one the fixed-point value holds and comes back at
    // the smallest, which a height that is no power of two does not wrap to the next texel.
    {"NonPow2PastTheLargestRow", 48, 0x000, 8, 0, 0, 1e15},
    {"NonPow2FlippedPastTheLargestRow", 24, 0x100, 13, 0, 0, 1e15},
    {"NoTexels", 0, 0x000, 8, 0, 0},
};

class WallRuns : public testing::TestWithParam<WallRunCase> {};

TEST_P(WallRuns, MatchRowByRowDrawing) {
  const WallRunCase& c = GetParam();
  constexpr std::size_t ROWS = 601;  // odd: runs end on every place in a four-row store
  TileSet tiles;
  testkit::set_tile(tiles, 5, testkit::coord_tile(4, c.h, 3));
  const std::vector<std::optional<ShadeTable>> tables{testkit::coding_shade_table()};
  const RenderScene scene{.tiles = tiles, .shade_tables = tables, .visibility = 300};
  const Wall wall{.cstat = c.cstat, .picnum = 5, .xrepeat = 8, .yrepeat = c.yrepeat};
  const Camera cam{0, 0, c.cam_z, 0, c.horiz, 0};
  const ViewParams view = make_view_params(1, ROWS, 1.0, cam);
  // The step is per_row * yrepeat / 1024 texel rows a screen row, per_row = 16 dist / focal.
  const double one_row = view.focal_y * 1024.0 / (16.0 * std::max<int>(c.yrepeat, 1));
  const double distances[] = {0.001,
                              1.0,
                              37.3,
                              one_row / 64.5,
                              one_row / 9.1,
                              one_row / 4.0,
                              one_row / 4.01,
                              one_row / 3.99,
                              one_row / 3,
                              one_row / 2.0,
                              one_row / 1.99,
                              one_row / 2.1,
                              one_row * 0.9,
                              one_row,
                              one_row * 1.01,
                              one_row * 7.7,
                              1e7};
  // Spans: the whole column, a cut one, one row, and ones ending at the column's end.
  const std::pair<double, double> spans[] = {{-50, ROWS + 50}, {17.2, 431.9}, {300.5, 301},
                                             {598.4, ROWS},    {0, 3},        {ROWS - 2.5, ROWS}};
  int drawn = 0;
  for (const double dist : distances) {
    for (const double anchor : {0.0, -8192.5, 123456.0}) {
      for (const auto& [y0, y1] : spans) {
        std::vector<std::uint32_t> runs_colour(ROWS, 1);
        std::vector<std::uint32_t> rows_colour(ROWS, 1);
        std::vector<float> runs_depth(ROWS, -1);
        std::vector<float> rows_depth(ROWS, -1);
        draw_wall_column(wall, 5, 0, c.ypanning, 0.3, dist, anchor, y0, y1, scene, cam.z, view, 300,
                         runs_colour, runs_depth);
        draw_wall_column_by_row(wall, 5, 0, c.ypanning, 0.3, dist, anchor, y0, y1, scene, cam.z,
                                view, 300, rows_colour, rows_depth);
        for (std::size_t y = 0; y < ROWS; ++y) {
          ASSERT_EQ(runs_colour[y], rows_colour[y])
              << dist << " " << anchor << " " << y0 << " row " << y;
          const auto row = static_cast<double>(y);
          const float depth = y0 <= row && row < y1 ? static_cast<float>(dist) : -1.0f;
          ASSERT_EQ(std::bit_cast<std::uint32_t>(runs_depth[y]),
                    std::bit_cast<std::uint32_t>(depth))
              << "runs: " << dist << " " << anchor << " " << y0 << " row " << y;
          ASSERT_EQ(std::bit_cast<std::uint32_t>(rows_depth[y]),
                    std::bit_cast<std::uint32_t>(depth))
              << "rows: " << dist << " " << anchor << " " << y0 << " row " << y;
          if (rows_colour[y] != 1) ++drawn;
        }
      }
    }
  }
  EXPECT_GT(drawn, 10000);
}

INSTANTIATE_TEST_SUITE_P(Walls, WallRuns, testing::ValuesIn(WALL_RUN_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Column, SkySpansLeaveEachRowToItsLastWriter) {
  // Both ceilings are sky, so the window top stays at row 0 past the portal. B's ceiling is
  // so high that its sky span ends above A's: the rows above B's end are B's sky (told from
  // A's by their depth, the distance to B's ceiling), the rows from there to A's end are B's
  // far wall, written after both spans.
  Shot s;
  const int a = s.room(0, 0, 2048, 2048, 0, -12000);
  const int b = s.room(2048, 0, 4096, 2048, 0, -30000);
  s.sky_ceiling(a);
  s.sky_ceiling(b);
  s.b.join(a, b);
  s.dress_walls();
  s.render();
  const ViewParams v = s.view();
  const std::size_t a_end = first_row(s, -12000, 1024);
  const std::size_t b_end = first_row(s, -30000, 3072);
  ASSERT_LT(b_end, a_end);
  for (std::size_t y = 0; y < b_end; ++y) {
    ASSERT_EQ(s.surface(y), Surface::Sky) << y;
    ASSERT_EQ(s.depth(y), static_cast<float>(v.row_inverse[y] * (-30000.0 - s.cam.z))) << y;
  }
  for (std::size_t y = b_end; y < a_end; ++y) {
    ASSERT_EQ(s.surface(y), Surface::Wall) << y;
    ASSERT_EQ(s.depth(y), 3072.0f) << y;
  }
}

TEST(Column, LinkedPlanesWritePlaneIds) {
  Shot s;
  const int a = s.room(0, 0, 2048, 2048, 0, -16384);
  const int b = s.room(2048, 0, 4096, 2048, 0, -16384);
  s.b.join(a, b);
  s.dress_walls();
  s.f.rors.resize(2);
  s.f.rors[1].floor = RorLink{0, 0, 0, 0};  // B's floor: id 2 * 1 + 2 = 4
  s.f.rors[0].ceil = RorLink{1, 0, 0, 0};   // A's ceiling: id 1
  s.render();
  for (std::size_t y = 0; y < 67; ++y) ASSERT_EQ(s.r.plane_ids[MID * H + y], 1u) << y;
  std::size_t fours = 0;
  for (std::size_t y = 67; y < H; ++y) {
    const std::uint32_t id = s.r.plane_ids[MID * H + y];
    ASSERT_TRUE(id == 0 || id == 4) << y;
    if (id == 4) ++fours;
  }
  EXPECT_GT(fours, 10u);
  EXPECT_EQ(s.r.plane_lists[MID], (std::vector<std::uint32_t>{1, 4}));

  // Without links the next frame clears the ids it wrote.
  s.f.rors.clear();
  render_frame(s.r, s.f.scene(), s.f.camera);
  for (std::size_t i = 0; i < W * H; ++i) ASSERT_EQ(s.r.plane_ids[i], 0u) << i;
  EXPECT_TRUE(s.r.plane_lists[MID].empty());
}

}  // namespace
}  // namespace gw::render_column_test
