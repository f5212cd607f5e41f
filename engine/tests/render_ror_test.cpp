// Room-over-room views: wall and plane texels, the nested tracer, and whole frames seen
// through linked floors (compared with rendering the linked area directly).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <numbers>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/render.h"
#include "engine/render/column.h"
#include "engine/render/ror.h"
#include "testkit/level_builder.h"
#include "testkit/render_fixtures.h"

namespace gw::render_ror_test {
namespace {

using testkit::CodedTexel;
using testkit::decode_colour;
using testkit::LevelBuilder;

constexpr double INF = std::numeric_limits<double>::infinity();

// Palettes (shade tables by pal) and tiles of the test levels.
constexpr std::uint8_t WALL_PAL = 1;
constexpr std::uint8_t FLOOR_PAL = 2;
constexpr std::uint8_t CEIL_PAL = 3;
constexpr std::uint8_t LOWER_PAL = 4;
constexpr std::int16_t TILE_A = 1;  // 8 x 16, indices 0..127
constexpr std::int16_t TILE_B = 2;  // 8 x 16, indices 128..255
constexpr std::int16_t FLAT = 3;    // 16 x 16, indices 0..255
constexpr std::int16_t SOLID = 4;   // 16 x 16, all index 9

struct Level {
  LevelBuilder b;
  testkit::RenderFixture f;

  Level() {
    for (std::uint32_t i = 0; i < 6; ++i)
      f.shade_tables.emplace_back(testkit::coding_shade_table(i));
    testkit::set_tile(f.tiles, TILE_A, testkit::coord_tile(8, 16, 0));
    testkit::set_tile(f.tiles, TILE_B, testkit::coord_tile(8, 16, 128));
    testkit::set_tile(f.tiles, FLAT, testkit::coord_tile(16, 16, 0));
    testkit::set_tile(f.tiles, SOLID, testkit::solid_tile(16, 16, 9));
  }

  int room(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::int32_t floor_z,
           std::int32_t ceiling_z, std::int16_t tile = FLAT) {
    const int s = b.add_room(x0, y0, x1, y1, floor_z, ceiling_z);
    Sector& sec = b.sector(s);
    sec.floor.picnum = tile;
    sec.floor.pal = FLOOR_PAL;
    sec.ceiling.picnum = tile;
    sec.ceiling.pal = CEIL_PAL;
    return s;
  }

  // Every wall dressed alike; call after the joins.
  void dress_walls(std::int16_t tile = TILE_A) {
    for (int i = 0; i < b.wall_count(); ++i) {
      Wall& w = b.wall(i);
      w.picnum = tile;
      w.pal = WALL_PAL;
      w.xrepeat = 8;
      w.yrepeat = 8;
    }
  }

  void build() {
    f.map = b.build();
    f.map.visibility = 0;
  }
  RenderScene scene() const { return f.scene(); }
};

// ---- Texel look-ups ----

struct PlaneTexelCase {
  std::uint16_t stat;
  double x;
  double y;
  std::uint32_t col;  // expected texel column and row of a 16 x 16 coordinate tile
  std::uint32_t row;
};

TEST(PlaneTexel, MappingByStatBits) {
  Level l;
  // First wall along +y: from (0, 0) to (0, 4096), interior to its left (-x).
  l.b.add_polygon({{0, 0}, {0, 4096}, {-4096, 4096}, {-4096, 0}}, 0, -8192);
  l.build();
  static const PlaneTexelCase cases[] = {
      {0x00, 40, 72, 40 / 16, 72 / 16},   // row from y / 16, column from x / 16
      {0x08, 40, 72, 40 / 8, 72 / 8},     // divisor 8
      {0x04, 40, 72, 72 / 16, 40 / 16},   // axes exchanged
      {0x10, 40, 72, 16 - 3, 72 / 16},    // column mirrored: floor(-2.5) = -3
      {0x20, 40, 72, 40 / 16, 16 - 5},    // row mirrored: floor(-4.5) = -5
      {0x40, -40, 72, 72 / 16, 40 / 16},  // aligned: column along +y, row across
      {0x00, -17, -1, 16 - 2, 16 - 1},    // negative coordinates wrap
  };
  for (const auto& c : cases) {
    l.f.map.sectors[0].floor = Plane{.z = 0, .stat = c.stat, .picnum = FLAT, .pal = FLOOR_PAL};
    const CodedTexel t =
        decode_colour(plane_texel(l.scene(), 0, PlaneSide::Floor, c.x, c.y, 100.0));
    ASSERT_TRUE(t.coded);
    EXPECT_EQ(t.tag, FLOOR_PAL);
    EXPECT_EQ(t.index / 16, c.col) << std::hex << c.stat;
    EXPECT_EQ(t.index % 16, c.row) << std::hex << c.stat;
  }
}

TEST(PlaneTexel, PanningShadeAndMissingTile) {
  Level l;
  l.room(0, 0, 1024, 1024, 0, -8192);
  l.build();
  Sector& s = l.f.map.sectors[0];
  s.ceiling =
      Plane{.z = -8192, .picnum = FLAT, .shade = 3, .pal = CEIL_PAL, .xpan = 64, .ypan = 128};
  s.visibility = 240;  // (240 + 16) mod 256 = 0: no distance shading in this sector
  l.f.map.visibility = 1000;
  const CodedTexel t = decode_colour(plane_texel(l.scene(), 0, PlaneSide::Ceiling, 40, 72, 1e6));
  EXPECT_EQ(t.index / 16, (2 + 4) % 16);  // 40/16 + 16 * 64/256
  EXPECT_EQ(t.index % 16, (4 + 8) % 16);  // 72/16 + 16 * 128/256
  EXPECT_EQ(t.row, 3u);
  s.visibility = 0;
  // 1000 * 1e6 / 327680 = 3051 rows: clamped to 63.
  EXPECT_EQ(decode_colour(plane_texel(l.scene(), 0, PlaneSide::Ceiling, 40, 72, 1e6)).row, 63u);
  s.ceiling.picnum = 999;  // no such tile: index 0 in the shade row
  const CodedTexel empty =
      decode_colour(plane_texel(l.scene(), 0, PlaneSide::Ceiling, 40, 72, 0.0));
  EXPECT_EQ(empty.index, 0u);
  EXPECT_EQ(empty.row, 3u);
}

struct WallTexelCase {
  std::uint16_t cstat;
  double u;
  double z;
  std::uint8_t ypanning;
  std::uint32_t col;  // of the 8 x 16 tile A
  std::uint32_t row;
};

TEST(WallTexel, ColumnRowPanningAndFlips) {
  Level l;
  l.room(0, 0, 1024, 1024, 0, -8192);
  l.dress_walls();
  l.build();
  Wall w = l.f.map.walls[0];
  w.xrepeat = 8;  // u * 64 texel columns
  w.yrepeat = 8;  // one texel per 128 z units
  static const WallTexelCase cases[] = {
      {0x000, 0.0, -8192 + 0, 0, 0, 0},
      {0x000, 0.05, -8192 + 300, 0, 3, 2},   // floor(3.2) = 3, floor(300 / 128) = 2
      {0x000, 0.5, -8192 + 300, 64, 0, 6},   // column 32 wraps to 0; 16 * 64 / 256 = 4 more rows
      {0x008, 0.05, -8192 + 300, 0, 4, 2},   // mirrored column: 7 - 3
      {0x100, 0.05, -8192 + 300, 0, 3, 13},  // row bit-inverted: ~2 = -3 -> 13
      {0x000, 0.05, -8192 - 1, 0, 3, 15},    // above the anchor: row -1 wraps to 15
  };
  for (const auto& c : cases) {
    w.cstat = c.cstat;
    const CodedTexel t =
        decode_colour(wall_texel(l.scene(), 0, w, TILE_A, 0, c.ypanning, c.u, c.z, -8192.0, 10.0));
    ASSERT_TRUE(t.coded);
    EXPECT_EQ(t.tag, WALL_PAL);
    EXPECT_EQ(t.index / 16, c.col) << c.cstat << " u " << c.u;
    EXPECT_EQ(t.index % 16, c.row) << c.cstat << " z " << c.z;
  }
}

// ---- The nested tracer ----

// An upper room A whose floor links to a lower room B 10000 units away in y.
struct LinkedRooms {
  Level l;
  int a = 0;
  int bsec = 0;
  static constexpr double DY = 10000;

  explicit LinkedRooms(std::int32_t lower_floor = 1024) {
    a = l.room(0, -2048, 4096, 2048, 0, -16384);
    bsec = l.room(0, -2048 + 10000, 4096, 2048 + 10000, lower_floor, -16384);
    l.b.sector(bsec).floor.pal = LOWER_PAL;
    l.dress_walls();
    l.build();
    l.f.rors.resize(2);
    l.f.rors[0].floor = RorLink{bsec, 0, DY, 0};
  }
};

TEST(TraceRorStep, FloorBelowTheMovedHitPoint) {
  LinkedRooms r;
  // A ray entering B at (1000, 10000, 0), going down 0.5 z units per unit of depth after
  // 300 units travelled: B's floor lies 1024 below, 2048 units further on.
  const TraceHit hit =
      trace_ror_step(r.l.scene(), r.bsec, 1000, 10000, 0, 1, 0, 0.5, 300, NESTED_LINK_DEPTH);
  EXPECT_DOUBLE_EQ(hit.distance, 300 + 2048);
  const CodedTexel t = decode_colour(hit.colour);
  EXPECT_EQ(t.tag, LOWER_PAL);
  EXPECT_EQ(t.index / 16, static_cast<std::uint32_t>((1000 + 2048) / 16) % 16);
  EXPECT_EQ(t.index % 16, (10000 / 16) % 16);
}

TEST(TraceRorStep, LinkDepthDecidesWhetherALinkedPlaneIsFollowed) {
  LinkedRooms r;
  const RenderScene scene = r.l.scene();
  // From A, a ray down onto A's linked floor: followed into B with depth 1...
  const TraceHit through = trace_ror_step(scene, r.a, 100, 0, -1024, 1, 0, 1, 0, 1);
  EXPECT_DOUBLE_EQ(through.distance, 1024 + 1024);
  EXPECT_EQ(decode_colour(through.colour).tag, LOWER_PAL);
  // ...and drawn with A's own floor with depth 0.
  const TraceHit own = trace_ror_step(scene, r.a, 100, 0, -1024, 1, 0, 1, 0, 0);
  EXPECT_DOUBLE_EQ(own.distance, 1024);
  EXPECT_EQ(decode_colour(own.colour).tag, FLOOR_PAL);
  // A wrong sector is searched for from the point.
  const TraceHit found = trace_ror_step(scene, 7, 100, 0, -1024, 1, 0, 1, 0, 0);
  EXPECT_EQ(found.colour, own.colour);
  EXPECT_EQ(found.distance, own.distance);
}

TEST(TraceRorStep, GrazingRayMissesPlanesAndHitsTheWall) {
  LinkedRooms r;
  const TraceHit hit = trace_ror_step(r.l.scene(), r.a, 1000, 0, -1024, 1, 0, 0, 50, 2);
  EXPECT_DOUBLE_EQ(hit.distance, 50 + 3096);
  EXPECT_EQ(decode_colour(hit.colour).tag, WALL_PAL);
  // Outside every sector: nothing.
  const TraceHit none = trace_ror_step(r.l.scene(), r.a, -99999, 0, -1024, 1, 0, 0, 0, 2);
  EXPECT_EQ(none.colour, 0u);
  EXPECT_EQ(none.distance, INF);
}

TEST(TraceRorStep, LowerWallWithSwapBitShowsTheOtherSidesPicture) {
  Level l;
  const int a = l.room(0, 0, 1024, 1024, 0, -16384);
  const int b = l.room(1024, 0, 2048, 1024, -2048, -16384);  // a step up
  l.b.join(a, b);
  l.dress_walls();
  const int portal = l.b.wall_at(a, {1024, 0});
  const int back = l.b.wall_at(b, {1024, 1024});
  l.b.wall(portal).cstat = 0x02;
  l.b.wall(portal).shade = 5;
  l.b.wall(back).picnum = TILE_B;
  l.b.wall(back).shade = 20;
  l.build();
  // Level ray at z -1024, below the opening (B's floor at -2048).
  const TraceHit hit = trace_ror_step(l.scene(), a, 100, 500, -1024, 1, 0, 0, 0, 2);
  EXPECT_DOUBLE_EQ(hit.distance, 924);
  const CodedTexel t = decode_colour(hit.colour);
  EXPECT_EQ(t.tag, WALL_PAL);
  EXPECT_GE(t.index, 128u);  // tile B
  EXPECT_EQ(t.row, 5u);      // this wall's shade
  // Without the bit the wall's own picture.
  l.f.map.walls[static_cast<std::size_t>(portal)].cstat = 0;
  EXPECT_LT(
      decode_colour(trace_ror_step(l.scene(), a, 100, 500, -1024, 1, 0, 0, 0, 2).colour).index,
      128u);
}

// A corridor of `n` sectors, each 16 units long, from x0 along +x.
int corridor(Level& l, std::int32_t x0, std::int32_t y0, int n, std::int32_t floor_z) {
  int first = -1;
  for (int i = 0; i < n; ++i) {
    const int s = l.room(x0 + 16 * i, y0 - 512, x0 + 16 * (i + 1), y0 + 512, floor_z, -16384);
    if (first < 0) first = s;
    if (i > 0) l.b.join(s - 1, s);
  }
  return first;
}

TEST(TraceRorStep, SixtyFourOpeningsEndTheTrace) {
  Level l;
  corridor(l, 0, 0, 70, 0);
  l.dress_walls();
  l.build();
  // Level ray along the corridor: 64 openings pass before the far wall comes.
  const TraceHit hit = trace_ror_step(l.scene(), 0, 8, 0, -1024, 1, 0, 0, 0, 2);
  EXPECT_EQ(hit.colour, 0u);
  EXPECT_EQ(hit.distance, INF);
  // 60 sectors from the far end the wall is reached.
  const TraceHit near_end = trace_ror_step(l.scene(), 10, 168, 0, -1024, 1, 0, 0, 0, 2);
  EXPECT_DOUBLE_EQ(near_end.distance, 70 * 16 - 168);
}

// ---- Whole frames through linked floors ----

using testkit::FrameCopy;

FrameCopy render(const testkit::RenderFixture& f, const Camera& cam, std::size_t w, std::size_t h) {
  return testkit::render_copy(f, cam, w, h);
}

struct EquivalenceCase {
  const char* name;
  std::int16_t tile;
  bool walls_behind;  // whether walls of the lower area show through the window
  double horiz;
  double min_colour_share;  // of the linked pixels
  double min_depth_share;
};

class LinkedFloorEquivalence : public testing::TestWithParam<EquivalenceCase> {};

// The upper room's floor is a window onto the lower area: inside the plane-id mask the
// frame equals the lower area rendered alone from the camera moved by the link's offset.
// Where the lower area's walls show through the window, the rows on which a wall meets a
// floor may differ: the column pass gives a row to the wall when the wall's lower edge lies
// below the row's top, the traced view decides by the ray through the row's centre.
TEST_P(LinkedFloorEquivalence, MatchesTheLowerAreaSeenFromTheMovedCamera) {
  const EquivalenceCase& c = GetParam();
  Level l;
  const int up = l.room(0, -2048, 4096, 2048, 0, -16384, c.tile);
  int low = 0;
  if (c.walls_behind) {
    // A room of the upper room's size and a side room off it, the floors below the window.
    low = l.room(20000, -2048 + 7000, 4096 + 20000, 2048 + 7000, 3072, -16384, c.tile);
    const int side =
        l.room(4096 + 20000, -512 + 7000, 6144 + 20000, 512 + 7000, 2048, -16384, c.tile);
    l.b.join(low, side);
  } else {
    // Two wide rooms with floors at one height: only floors show through the window.
    low = l.room(12000, -1000, 24000, 15000, 3072, -16384, c.tile);
    const int next = l.room(24000, -1000, 32000, 15000, 3072, -16384, c.tile);
    l.b.join(low, next);
  }
  l.dress_walls(c.tile == SOLID ? SOLID : TILE_A);
  l.build();
  l.f.map.visibility = 2000;
  l.f.rors.resize(static_cast<std::size_t>(l.f.map.sectors.size()));
  const RorLink link{low, 20000, 7000, 0};
  l.f.rors[static_cast<std::size_t>(up)].floor = link;

  const Camera cam{600, 300, -6000, 140, c.horiz, up};
  const Camera moved{cam.x + link.dx, cam.y + link.dy, cam.z + link.dz, cam.ang, cam.horiz, low};
  constexpr std::size_t W = 160;
  constexpr std::size_t H = 120;
  const FrameCopy linked = render(l.f, cam, W, H);
  const FrameCopy direct = render(l.f, moved, W, H);

  std::size_t masked = 0;
  std::size_t same_colour = 0;
  std::size_t same_depth = 0;
  for (std::size_t i = 0; i < W * H; ++i) {
    if (linked.plane_ids[i] == 0) continue;
    ASSERT_EQ(linked.plane_ids[i], static_cast<std::uint32_t>(2 * up + 2));
    ++masked;
    if (linked.colour[i] == direct.colour[i]) ++same_colour;
    const float a = linked.depth[i];
    const float b = direct.depth[i];
    ASSERT_TRUE(std::isfinite(a)) << i;
    if (std::abs(a - b) <= 1e-4 * b) ++same_depth;
  }
  EXPECT_GT(masked, W * H / 4);
  EXPECT_GE(static_cast<double>(same_colour), c.min_colour_share * static_cast<double>(masked))
      << same_colour << " of " << masked;
  EXPECT_GE(static_cast<double>(same_depth), c.min_depth_share * static_cast<double>(masked))
      << same_depth << " of " << masked;
}

const EquivalenceCase EQUIVALENCE_CASES[] = {
    {"SolidFloors", SOLID, false, 0, 1.0, 1.0},
    {"TexturedFloors", FLAT, false, 0, 0.995, 1.0},
    {"TexturedFloorsLookingDown", FLAT, false, 40, 0.995, 1.0},
    {"SolidWallsBehind", SOLID, true, 0, 0.97, 0.97},
    {"TexturedWallsBehind", FLAT, true, 0, 0.95, 0.97},
};

INSTANTIATE_TEST_SUITE_P(Frames, LinkedFloorEquivalence, testing::ValuesIn(EQUIVALENCE_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(LinkedFloor, NestedLinkInTheLinkedArea) {
  // A's floor shows B; B's floor is linked again, to C: rays through both show C's floor.
  Level l;
  const int a = l.room(0, -2048, 4096, 2048, 0, -16384);
  const int b = l.room(0, 8000, 4096, 12096, 1024, -16384);
  const int c = l.room(0, 20000, 4096, 24096, 3072, -16384);
  l.b.sector(c).floor.pal = LOWER_PAL;
  l.dress_walls();
  l.build();
  l.f.rors.resize(3);
  l.f.rors[static_cast<std::size_t>(a)].floor = RorLink{b, 0, 10048, 0};
  l.f.rors[static_cast<std::size_t>(b)].floor = RorLink{c, 0, 12000, 1024};
  const Camera cam{500, 0, -4096, 0, 0, a};
  constexpr std::size_t W = 9;
  constexpr std::size_t H = 100;
  const FrameCopy f = render(l.f, cam, W, H);
  const ViewParams view = make_view_params(W, H, 1.0, cam);
  std::size_t checked = 0;
  for (std::size_t y = 60; y < H; ++y) {
    const std::size_t i = 4 * H + y;
    if (f.plane_ids[i] == 0) continue;
    const double s = view.row_slope[y];
    // Down 4096 to A's floor, 1024 more to B's, then C's floor lies 2048 - 1024 below that.
    const double expected = (4096 + 1024 + 1024) / s;
    EXPECT_NEAR(f.depth[i], expected, 1e-4 * expected) << y;
    EXPECT_EQ(decode_colour(f.colour[i]).tag, LOWER_PAL) << y;
    ++checked;
  }
  EXPECT_GT(checked, 20u);
}

TEST(LinkedFloor, LongCorridorBehindTheLinkIsBlackPastSixtyFourSectors) {
  Level l;
  const int up = l.room(0, -2048, 8192, 2048, 0, -16384);
  constexpr std::size_t W = 9;
  constexpr std::size_t H = 200;
  const Camera cam{64, 0, -4096, 0, 0, up};
  const ViewParams view = make_view_params(W, H, 1.0, cam);
  // The nearest point of the floor in the middle column; the corridor starts just behind it.
  const double tmin = 4096 / view.row_slope[H - 1];
  const double dy = 50000;
  const auto x0 = static_cast<std::int32_t>(std::floor(cam.x + tmin)) - 8;
  const int first = corridor(l, x0, static_cast<std::int32_t>(dy), 71, 2048);  // 70 portals
  l.dress_walls();
  l.build();
  l.f.rors.resize(1);
  l.f.rors[0].floor = RorLink{first, 0, dy, 0};
  const FrameCopy f = render(l.f, cam, W, H);

  std::size_t seen = 0;
  std::size_t black = 0;
  for (std::size_t y = 0; y < H; ++y) {
    const std::size_t i = 4 * H + y;
    if (f.plane_ids[i] == 0) continue;
    const double tf = 6144 / view.row_slope[y];  // the corridor's floor
    const double k = (cam.x + tf - x0) / 16;     // the corridor sector it lies in
    if (k < 63) {
      ASSERT_NEAR(f.depth[i], tf, 1e-4 * tf) << y;
      ASSERT_EQ(decode_colour(f.colour[i]).tag, FLOOR_PAL) << y;
      ++seen;
    } else if (k > 65) {
      ASSERT_EQ(f.colour[i], 0u) << y;
      ASSERT_EQ(f.depth[i], std::numeric_limits<float>::infinity()) << y;
      ++black;
    }
  }
  EXPECT_GT(seen, 10u);
  EXPECT_GT(black, 3u);
}

// ---- Rows drawn along traced paths against rows traced one by one ----

// A linked plane and the eyes that look at it.
struct LinkedView {
  Level l;
  int sector = 0;  // whose ceiling or floor is linked
  bool ceiling = false;
  std::vector<Camera> cameras;
};

// The view's linked plane as the column walk hands it over.
PlaneDesc linked_plane(const LinkedView& v, const RenderScene& scene) {
  const Sector& sec = scene.sectors[static_cast<std::size_t>(v.sector)];
  const Plane& plane = v.ceiling ? sec.ceiling : sec.floor;
  const Ror& ror = v.l.f.rors[static_cast<std::size_t>(v.sector)];
  const RorLink& link = v.ceiling ? *ror.ceil : *ror.floor;
  return PlaneDesc{&link, plane, sec, scene.walls, sector_plane_equation(sec, scene.walls, plane)};
}

// The upper room's floor shows a deep lower room and a side room off it, its floor high
// above the lower room's, with textured or solid walls and floors; the lower room's floor
// may slope.
void walls_behind(LinkedView& v, std::int16_t tile, std::int16_t heinum) {
  Level& l = v.l;
  const int up = l.room(0, -2048, 4096, 2048, 0, -16384, tile);
  const int low = l.room(20000, 5000, 24096, 9096, 12000, -16384, tile);
  const int side = l.room(24096, 6488, 26144, 7512, 2048, -15000, tile);
  l.b.join(low, side);
  l.dress_walls(tile == SOLID ? SOLID : TILE_A);
  if (heinum != 0) {
    l.b.sector(low).floor.stat |= 0x02;
    l.b.sector(low).floor.heinum = heinum;
  }
  l.build();
  l.f.map.visibility = 2000;
  l.f.rors.resize(l.f.map.sectors.size());
  l.f.rors[static_cast<std::size_t>(up)].floor = RorLink{low, 20000, 7000, 0};
  v.sector = up;
  // Among them eyes that look along +x at the wall below the side room's opening.
  v.cameras = {{600, 300, -6000, 140, 0, up},    {600, 300, -6000, 140, 40, up},
               {2000, -1500, -500, 512, 90, up}, {3900, 1900, -12000, 1300, 20, up},
               {100, 0, -2, 0, 150, up},         {2048, 0, -8000, 777, -30, up},
               {300, 0, -6000, 0, 20, up},       {1500, 200, -3000, 30, 60, up}};
}

// A's floor shows B, whose floor shows C.
void nested(LinkedView& v) {
  Level& l = v.l;
  const int a = l.room(0, -2048, 4096, 2048, 0, -16384);
  const int b = l.room(0, 8000, 4096, 12096, 1024, -16384);
  const int c = l.room(0, 20000, 4096, 24096, 3072, -16384);
  l.dress_walls();
  l.build();
  l.f.map.visibility = 700;
  l.f.rors.resize(3);
  l.f.rors[static_cast<std::size_t>(a)].floor = RorLink{b, 0, 10048, 0};
  l.f.rors[static_cast<std::size_t>(b)].floor = RorLink{c, 0, 12000, 1024};
  v.sector = a;
  v.cameras = {
      {500, 0, -4096, 0, 0, a}, {500, 0, -4096, 300, 60, a}, {3000, 1000, -100, 900, 30, a}};
}

// The lower room's ceiling shows the room above it, seen looking up.
void ceiling_up(LinkedView& v) {
  Level& l = v.l;
  const int low = l.room(0, -2048, 4096, 2048, 0, -8192);
  const int high = l.room(10000, -2048, 14096, 2048, -10000, -30000);
  const int side = l.room(14096, -512, 16144, 512, -12000, -26000);
  l.b.join(high, side);
  l.dress_walls();
  l.build();
  l.f.map.visibility = 300;
  l.f.rors.resize(3);
  l.f.rors[static_cast<std::size_t>(low)].ceil = RorLink{high, 10000, 0, -1808};
  v.sector = low;
  v.ceiling = true;
  v.cameras = {{600, 300, -2000, 100, -40, low},
               {3000, -1000, -7000, 1700, -80, low},
               {2048, 0, -4096, 512, 0, low}};
}

// A corridor of 70 short sectors behind the link: paths past eight frames.
void long_corridor(LinkedView& v) {
  Level& l = v.l;
  const int up = l.room(0, -2048, 8192, 2048, 0, -16384);
  const int first = corridor(l, 40, 50000, 71, 2048);
  l.dress_walls();
  l.build();
  l.f.rors.resize(1);
  l.f.rors[0].floor = RorLink{first, 0, 50000, 0};
  v.sector = up;
  v.cameras = {{64, 0, -4096, 0, 0, up}, {64, 0, -4096, 0, 30, up}};
}

struct LinkedSpanCase {
  const char* name;
  void (*make)(LinkedView&);
};

const LinkedSpanCase LINKED_SPAN_CASES[] = {
    {"SolidWallsBehind", [](LinkedView& v) { walls_behind(v, SOLID, 0); }},
    {"TexturedWallsBehind", [](LinkedView& v) { walls_behind(v, FLAT, 0); }},
    {"SlopedFloorBehind", [](LinkedView& v) { walls_behind(v, FLAT, 900); }},
    {"NestedLinks", nested},
    {"LinkedCeiling", ceiling_up},
    {"LongCorridor", long_corridor},
};

class LinkedSpan : public testing::TestWithParam<LinkedSpanCase> {};

// Each row of a linked span, colour and depth bit for bit, is the one that tracing the row
// on its own gives, in every column of a wide view and on spans cut anywhere.
TEST_P(LinkedSpan, RowsAlongTracedPathsMatchRowsTracedOneByOne) {
  LinkedView v;
  GetParam().make(v);
  const RenderScene scene = v.l.scene();
  const PlaneDesc desc = linked_plane(v, scene);
  constexpr std::size_t W = 41;
  constexpr std::size_t H = 481;
  std::size_t drawn = 0;
  for (const Camera& cam : v.cameras) {
    const ViewParams view = make_view_params(W, H, 1.0, cam);
    const auto hr = static_cast<std::size_t>(std::clamp(view.horizon_row, 0.0, double{H}));
    const RowRange spans[] = {{0, H}, {hr, H}, {0, hr}, {H / 2 - 7, H - 3}, {1, 2}, {H - 19, H}};
    for (std::size_t x = 0; x < W; ++x) {
      const double t = (static_cast<double>(x) + 0.5 - W * 0.5) / view.focal_x;
      const double dx = view.cos - t * view.sin;
      const double dy = view.sin + t * view.cos;
      for (const RowRange rows : spans) {
        if (rows.end <= rows.begin) continue;
        std::vector<std::uint32_t> along_colour(H, 1);
        std::vector<std::uint32_t> each_colour(H, 1);
        std::vector<float> along_depth(H, -1);
        std::vector<float> each_depth(H, -1);
        draw_linked_plane(desc, scene, cam, view, dx, dy, rows, along_colour, along_depth);
        draw_linked_plane_by_row(desc, scene, cam, view, dx, dy, rows, each_colour, each_depth);
        for (std::size_t y = 0; y < H; ++y) {
          ASSERT_EQ(along_colour[y], each_colour[y])
              << "camera " << cam.ang << " column " << x << " span " << rows.begin << " row " << y;
          ASSERT_EQ(std::bit_cast<std::uint32_t>(along_depth[y]),
                    std::bit_cast<std::uint32_t>(each_depth[y]))
              << "camera " << cam.ang << " column " << x << " span " << rows.begin << " row " << y;
          if (each_colour[y] != 0 && each_colour[y] != 1) ++drawn;
        }
      }
    }
  }
  EXPECT_GT(drawn, W * H);
}

INSTANTIATE_TEST_SUITE_P(Views, LinkedSpan, testing::ValuesIn(LINKED_SPAN_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- Rows whose ray meets the linked area's plane before the window ----

// The linked area's floor (its ceiling, for a linked ceiling) lies within a few millionths
// of a unit of the window's plane along the column's ray, and slopes across it so gently
// that the rays of the rows whose slope lies between 3 and 5 meet it more than the
// allowance of 1e-6 before they reach the window: they pass it and show the area's far
// wall, while the rows on either side show the plane. Measured away from the eye (down for
// a floor, up for a ceiling), with the window's plane h from the eye, the area's plane h2
// from the moved eye and rising r per unit of distance along the ray, the ray of slope s
// reaches the window at h / s and the plane at h2 / (s - r), more than 1e-6 before the
// window where 1e-6 s (s - r) + (h2 - h) s + h r < 0. The roots of that quadratic are 3 and
// 5 for r = 1e-6 * 3 * 5 / h and h2 = h + 1e-6 r - 1e-6 (3 + 5).
constexpr std::size_t CROSSING_ROWS = 120;
constexpr double CROSSING_EYE = 4096;  // from the window's plane

// Fills `v` with the window, the area behind it and one camera whose one-column view looks
// all but along +x; returns the distance of the area's far wall along that column's ray.
double plane_crossing(LinkedView& v, bool ceiling) {
  const double away = ceiling ? -1 : 1;  // z away from the eye, towards the window
  Level& l = v.l;
  v.ceiling = ceiling;
  v.sector =
      ceiling ? l.room(0, -2048, 4096, 2048, 16384, 0) : l.room(0, -2048, 4096, 2048, 0, -16384);
  const int area = l.room(20600, -1000, 80500, 1000, 4096, -16384);
  if (ceiling) {
    l.b.set_ceiling_slope(area, -1);
  } else {
    l.b.set_floor_slope(area, 1);
  }
  l.dress_walls();
  l.build();
  l.f.map.visibility = 300;
  constexpr double EPS = 1e-6;
  // The plane's height grows by 1 / 256 per unit of y, away from the eye, across the area's
  // first wall (along +x): the ray's angle off +x gives it its rise.
  const double wanted_rise = EPS * 3 * 5 / CROSSING_EYE;
  const double theta = std::asin(wanted_rise * 256);
  // The horizon at the top of the column for a floor, at its foot for a ceiling; the rows'
  // slopes 0.2 apart.
  const Camera cam{500,        0,       -away * CROSSING_EYE, theta * 2048 / (2 * std::numbers::pi),
                   away * 100, v.sector};
  v.cameras = {cam};
  const ViewParams view = make_view_params(1, CROSSING_ROWS, 1.0, cam);
  const Sector& sec = l.f.map.sectors[static_cast<std::size_t>(area)];
  const Plane& plane = ceiling ? sec.ceiling : sec.floor;
  const PlaneEquation c = sector_plane_equation(sec, l.f.map.walls, plane);
  const double x = cam.x + 20000;
  const double y = cam.y;
  const double rise = away * (c[1] * view.cos + c[2] * view.sin);
  const double h2 = CROSSING_EYE + EPS * rise - EPS * (3 + 5);
  const double dz = c[0] + c[1] * x + c[2] * y - cam.z - away * h2;
  l.f.rors.resize(l.f.map.sectors.size());
  const RorLink link{area, 20000, 0, dz};
  if (ceiling) {
    l.f.rors[static_cast<std::size_t>(v.sector)].ceil = link;
  } else {
    l.f.rors[static_cast<std::size_t>(v.sector)].floor = link;
  }
  return (80500 - x) / view.cos;
}

// The linked area's floor (its ceiling, for a linked ceiling) is level with the window's
// plane, which lies 2^30 from the eye, and 4e-6 nearer the moved eye than that. So the ray
// of a row of slope near 3.9 meets it just over the allowance of 1e-6 before the window:
// by a few hundredths of a millionth more, less than the 6e-8 between neighbouring doubles
// near the distance, 2.7e8. Rounding decides which of those rows pass the plane and show
// the area's far wall, and not in the rows' order: of the three rows from 64 down (up, for
// a ceiling) the middle one shows the plane, the two either side the wall.
constexpr std::size_t LEVEL_ROWS = 400;
constexpr double LEVEL_EYE = 0x1p30;  // from the window's plane

// Fills `v` with the window, the area behind it and one camera whose one-column view looks
// along +x; returns the distance of the area's far wall along that column's ray.
double level_planes(LinkedView& v, bool ceiling) {
  const double away = ceiling ? -1 : 1;  // z away from the eye, towards the window
  constexpr std::int32_t BEYOND_EYE = (1 << 30) + 16384;
  Level& l = v.l;
  v.ceiling = ceiling;
  auto room = [&](std::int32_t x0, std::int32_t x1) {
    return ceiling ? l.room(x0, -2048, x1, 2048, BEYOND_EYE, 0)
                   : l.room(x0, -2048, x1, 2048, 0, -BEYOND_EYE);
  };
  v.sector = room(0, 4096);
  const int area = room(100000000, 1000000000);
  l.dress_walls();
  l.build();
  l.f.rors.resize(l.f.map.sectors.size());
  const RorLink link{area, 0, 0, away * 4e-6};
  if (ceiling) {
    l.f.rors[static_cast<std::size_t>(v.sector)].ceil = link;
  } else {
    l.f.rors[static_cast<std::size_t>(v.sector)].floor = link;
  }
  // The horizon at the top of the column for a floor, at its foot for a ceiling.
  v.cameras = {Camera{500, 0, -away * LEVEL_EYE, 0, away * 100, v.sector}};
  return 1000000000 - 500;
}

// A span of a view one column wide, drawn along traced paths and row by row.
struct SpanBothWays {
  ViewParams view;
  std::vector<std::uint32_t> along_colour;
  std::vector<std::uint32_t> each_colour;
  std::vector<float> along_depth;
  std::vector<float> each_depth;
};

SpanBothWays draw_both_ways(const LinkedView& v, std::size_t height, RowRange rows) {
  const RenderScene scene = v.l.scene();
  const PlaneDesc desc = linked_plane(v, scene);
  const Camera& cam = v.cameras[0];
  SpanBothWays d{make_view_params(1, height, 1.0, cam), std::vector<std::uint32_t>(height, 1),
                 std::vector<std::uint32_t>(height, 1), std::vector<float>(height, -1),
                 std::vector<float>(height, -1)};
  const double dx = d.view.cos;
  const double dy = d.view.sin;
  draw_linked_plane(desc, scene, cam, d.view, dx, dy, rows, d.along_colour, d.along_depth);
  draw_linked_plane_by_row(desc, scene, cam, d.view, dx, dy, rows, d.each_colour, d.each_depth);
  return d;
}

// Whether every row of the span drawn both ways is alike, colour and depth bit for bit.
testing::AssertionResult rows_alike(const SpanBothWays& d, RowRange rows) {
  for (std::size_t y = rows.begin; y < rows.end; ++y) {
    if (d.along_colour[y] != d.each_colour[y] ||
        std::bit_cast<std::uint32_t>(d.along_depth[y]) !=
            std::bit_cast<std::uint32_t>(d.each_depth[y])) {
      return testing::AssertionFailure()
             << "row " << y << ": along the path 0x" << std::hex << d.along_colour[y] << std::dec
             << " at " << d.along_depth[y] << ", traced on its own 0x" << std::hex
             << d.each_colour[y] << std::dec << " at " << d.each_depth[y];
    }
  }
  return testing::AssertionSuccess();
}

// What a span shows, traced row by row, for a case: true when the view is the one the case
// is about.
using SpanShows = testing::AssertionResult (*)(const SpanBothWays&, RowRange, double far_wall);

// Rows whose slope lies between 3 and 5 show the far wall, the others the plane.
testing::AssertionResult walls_between_slopes(const SpanBothWays& d, RowRange rows,
                                              double far_wall) {
  std::size_t walls = 0;
  for (std::size_t y = rows.begin; y < rows.end; ++y) {
    const double s = std::abs(d.view.row_slope[y]);
    const float plane = static_cast<float>(CROSSING_EYE / s);
    if (s > 3.05 && s < 4.95) {
      if (d.each_depth[y] != static_cast<float>(far_wall))
        return testing::AssertionFailure() << "row " << y << " shows no wall";
      ++walls;
    } else if ((s < 2.95 || s > 5.05) && !(std::abs(d.each_depth[y] - plane) < 1e-3 * plane)) {
      return testing::AssertionFailure() << "row " << y << " shows no plane";
    }
  }
  if (walls != 10) return testing::AssertionFailure() << walls << " rows show the wall";
  return testing::AssertionSuccess();
}

// The middle row of three shows the plane, the rows either side the far wall.
testing::AssertionResult plane_between_walls(const SpanBothWays& d, RowRange rows,
                                             double far_wall) {
  const std::size_t middle = rows.begin + 1;
  const double plane = LEVEL_EYE / std::abs(d.view.row_slope[middle]);
  if (d.each_depth[rows.begin] != static_cast<float>(far_wall) ||
      d.each_depth[rows.end - 1] != static_cast<float>(far_wall) ||
      !(std::abs(d.each_depth[middle] - plane) < 1e-6 * plane)) {
    return testing::AssertionFailure()
           << "depths " << d.each_depth[rows.begin] << ", " << d.each_depth[middle] << ", "
           << d.each_depth[rows.end - 1];
  }
  return testing::AssertionSuccess();
}

struct EntryCase {
  const char* name;
  double (*make)(LinkedView&, bool ceiling);  // returns the distance of the far wall
  bool ceiling;
  std::size_t height;
  RowRange rows;
  SpanShows shows;
};

// The crossing plane's spans: the rows of slopes 2.5 to 5.5 as one span, and the whole
// column; the level planes' three rows. A ceiling's rows mirror a floor's.
const EntryCase ENTRY_CASES[] = {
    {"CrossingFloorAcrossTheSpan",
     plane_crossing,
     false,
     CROSSING_ROWS,
     {12, 28},
     walls_between_slopes},
    {"CrossingFloorWholeColumn",
     plane_crossing,
     false,
     CROSSING_ROWS,
     {0, CROSSING_ROWS},
     walls_between_slopes},
    {"CrossingCeilingAcrossTheSpan",
     plane_crossing,
     true,
     CROSSING_ROWS,
     {CROSSING_ROWS - 28, CROSSING_ROWS - 12},
     walls_between_slopes},
    {"CrossingCeilingWholeColumn",
     plane_crossing,
     true,
     CROSSING_ROWS,
     {0, CROSSING_ROWS},
     walls_between_slopes},
    {"LevelFloor", level_planes, false, LEVEL_ROWS, {64, 67}, plane_between_walls},
    {"LevelCeiling",
     level_planes,
     true,
     LEVEL_ROWS,
     {LEVEL_ROWS - 67, LEVEL_ROWS - 64},
     plane_between_walls},
};

void PrintTo(const EntryCase& c, std::ostream* os) {
  *os << c.name << " (" << (c.ceiling ? "ceiling" : "floor") << ", " << c.height << " rows, span "
      << c.rows.begin << " to " << c.rows.end << ")";
}

class LinkedPlaneEntry : public testing::TestWithParam<EntryCase> {};

// The rows between two rows whose rays meet the area's plane on the same side of the window
// (after it for the crossing plane, before it for the level ones) get what tracing each row
// on its own gives, though their own rays meet it on the other side.
TEST_P(LinkedPlaneEntry, RowsBetweenAlikeEndsGetTheirOwnTrace) {
  const EntryCase& c = GetParam();
  LinkedView v;
  const double far_wall = c.make(v, c.ceiling);
  const SpanBothWays d = draw_both_ways(v, c.height, c.rows);
  ASSERT_TRUE(c.shows(d, c.rows, far_wall));
  EXPECT_TRUE(rows_alike(d, c.rows));
}

INSTANTIATE_TEST_SUITE_P(Views, LinkedPlaneEntry, testing::ValuesIn(ENTRY_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

// The shade row found by a product gives the rule's division's row wherever it is asked:
// at the distances where the truncated term steps and a few doubles either side, for each
// visibility of the table and several base shades, and at the edges of the range.
class ShadeRowByProduct : public testing::TestWithParam<double> {};

TEST_P(ShadeRowByProduct, MatchesTheDivisionAtEveryStep) {
  const double vis = GetParam();
  auto check = [&](double dist) {
    for (const std::int32_t base : {0, -10, 5, 60, -70, 127}) {
      ASSERT_EQ(shade_row_by_product(base, vis, dist), shade_row(base, vis, dist))
          << "base " << base << " vis " << vis << " dist " << dist;
    }
  };
  for (const double m :
       {0.0, 1.0, 2.0, 5.0, 17.0, 63.0, 100.0, 1000.0, 12345.0, 0x1p29, 0x1p30, 0x1p31, 0x1p40}) {
    for (const double sign : {1.0, -1.0}) {
      const double d = sign * m * 327680.0 / vis;
      double up = d;
      double down = d;
      check(d);
      for (int i = 0; i < 4; ++i) {
        up = std::nextafter(up, INF);
        down = std::nextafter(down, -INF);
        check(up);
        check(down);
      }
    }
  }
  for (const double d : {0.0, -0.0, 1e-300, 5e-324, 0.5, 8192.0, 1e300, -1e300, INF, -INF,
                         std::numeric_limits<double>::quiet_NaN()}) {
    check(d);
  }
}

// Every product inside a remembered shade range gives that range's row, near the steps of
// the truncated term (a few doubles and a few parts in 2^30..2^52 either side) and between.
TEST_P(ShadeRowByProduct, RangesHoldOneRow) {
  const double vis = GetParam();
  for (const double m : {0.0, 1.0, 2.0, 5.0, 17.0, 62.0, 63.0, 64.0, 1000.0, 0x1p29}) {
    const double d0 = m * 327680.0 / vis;
    std::vector<double> near{d0, (m + 0.5) * 327680.0 / vis};
    double up = d0;
    double down = d0;
    for (int i = 0; i < 6; ++i) {
      up = std::nextafter(up, INF);
      down = std::nextafter(down, -INF);
      near.push_back(up);
      near.push_back(down);
    }
    for (int k = 30; k <= 52; k += 2) {
      near.push_back(d0 * (1.0 + std::ldexp(1.0, -k)));
      near.push_back(d0 * (1.0 - std::ldexp(1.0, -k)));
    }
    for (const std::int32_t base : {0, 5, 60, -10}) {
      for (const double d : near) {
        const ShadeRange r = shade_range(base, shade_product(vis, d));
        for (const double d2 : near) {
          const double q2 = shade_product(vis, d2);
          if (q2 >= r.lo && q2 <= r.hi) {
            ASSERT_EQ(shade_row(base, vis, d2), r.row)
                << "base " << base << " vis " << vis << " from " << d << " at " << d2;
          }
        }
      }
    }
  }
  // The middle of a step lies inside its own range, so the linked view reuses it.
  if (vis > 0 && std::isfinite(vis)) {
    const double d = 7.5 * 327680.0 / vis;
    const double q = shade_product(vis, d);
    const ShadeRange r = shade_range(0, q);
    EXPECT_TRUE(q >= r.lo && q <= r.hi) << vis;
    EXPECT_EQ(r.row, 7);
  }
}

INSTANTIATE_TEST_SUITE_P(Visibilities, ShadeRowByProduct,
                         testing::Values(120.0, 1.0, 3.0, 7.5, 0.0625, 1e-3, 4000.0, 1e6, -120.0,
                                         0.0, 1e-300, 1e300, INF,
                                         std::numeric_limits<double>::quiet_NaN()));

// The far-hit check never claims a quotient above the exit that is not, however close the
// two lie, and does claim the clearly far ones (so the linked view skips their division).
TEST(QuotientSurelyAbove, OnlyClaimsQuotientsAboveTheExit) {
  for (const double exit : {1.5e-7, 1.0, 8192.5, 123456.789, 1e9}) {
    for (const double e : {1e-12, 3e-7, 0.37, 3.0, 16.0, 1e5}) {
      const double exact = exit * e;
      for (int k = 20; k <= 60; ++k) {
        for (const double f : {1.0 + std::ldexp(1.0, -k), 1.0 - std::ldexp(1.0, -k)}) {
          double rel = exact * f;
          for (int i = 0; i < 8; ++i) {
            if (quotient_surely_above(rel, e, exit)) {
              ASSERT_GT(rel / e, exit) << rel << " " << e << " " << exit;
            }
            rel = std::nextafter(rel, INF);
          }
        }
      }
      EXPECT_TRUE(quotient_surely_above(2.0 * exact, e, exit));
      EXPECT_FALSE(quotient_surely_above(exact, e, exit));
      EXPECT_FALSE(quotient_surely_above(-exact, e, exit));
      EXPECT_FALSE(quotient_surely_above(std::numeric_limits<double>::quiet_NaN(), e, exit));
      EXPECT_FALSE(quotient_surely_above(INF, INF, exit));
    }
  }
}

}  // namespace
}  // namespace gw::render_ror_test
