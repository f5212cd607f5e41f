#include "engine/geom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "testkit/level_builder.h"

namespace gw::geom_test {
namespace {

using testkit::LevelBuilder;
using testkit::Point;

constexpr double MAXD = std::numeric_limits<double>::max();

// ---------------------------------------------------------------------------------------
// point_in_sector and find_sector over three rooms: 0 overlaps both 1 and 2, which are
// joined along x = 1024.
//
//   y=0    +---------1---------+---------2---------+
//          |                   |                   |
//   y=512  |         +---------|---------+         |
//          |         |  0 & 1  |  0 & 2  |         |
//   y=1024 +---------+---------+---------+---------+
//                    |     0 alone       |
//   y=1536           +-------------------+
//          x=0      512      1024      1536      2048
class ThreeRooms : public testing::Test {
 protected:
  void SetUp() override {
    LevelBuilder b;
    b.add_room(512, 512, 1536, 1536, 0, -8192);
    const int s1 = b.add_room(0, 0, 1024, 1024, 0, -8192);
    const int s2 = b.add_room(1024, 0, 2048, 1024, 0, -8192);
    b.join(s1, s2);
    map = b.build();
  }
  bool inside(int s, double x, double y) const {
    return point_in_sector(map.sectors, map.walls, s, x, y);
  }
  Map map;
};

TEST_F(ThreeRooms, FindSectorAnswersByHint) {
  struct Case {
    double x, y;
    int hint;
    int expected;
  };
  static const Case CASES[] = {
      {100, 100, -1, 1},   {100, 100, 2, 1},   {1900, 100, 1, 2},  // one room only
      {800, 800, -1, 0},   {800, 800, 1, 1},   {800, 800, 2, 1},   // 0 & 1: neighbour of 2
      {1200, 800, -1, 0},  {1200, 800, 1, 2},  {1200, 800, 0, 0},  // 0 & 2: neighbour of 1
      {1200, 1200, 1, 0},  {1200, 1200, 2, 0},                     // 0 alone: full scan
      {3000, 3000, 1, -1}, {-1, 500, -1, -1},                      // outside everything
      {1024, 300, 1, 2},   {1024, 300, -1, 2},                     // on the shared edge
      {0, 0, -1, 1},       {300, 1024, 1, -1},                     // min sides in, max out
      {800, 800, 99, 0},   {800, 800, -5, 0},                      // hints outside the list
  };
  for (const Case& c : CASES) {
    EXPECT_EQ(find_sector(map.sectors, map.walls, c.x, c.y, c.hint), c.expected)
        << "(" << c.x << ", " << c.y << ") hint " << c.hint;
    EXPECT_EQ(find_sector_near(map.sectors, map.walls, c.x, c.y, c.hint), c.expected)
        << "near (" << c.x << ", " << c.y << ") hint " << c.hint;
  }
}

TEST_F(ThreeRooms, InsideTestIsHalfOpenOnEdges) {
  // A point whose x equals a vertical edge's x does not count that edge; a point level with a
  // horizontal wall does not count it.
  EXPECT_TRUE(inside(1, 0, 500));
  EXPECT_FALSE(inside(1, 1024, 500));
  EXPECT_TRUE(inside(1, 500, 0));
  EXPECT_FALSE(inside(1, 500, 1024));
  EXPECT_TRUE(inside(1, 1023.999, 1023.999));
  EXPECT_FALSE(inside(-1, 500, 500));
  EXPECT_FALSE(inside(3, 500, 500));
}

// The exit wall of a ray: the nearest hit beyond `after`, none once past the last wall, and
// a wall range running off the list is cut at its end.
TEST_F(ThreeRooms, ExitWallIsTheNearestBeyondTheEntry) {
  const Sector& room = map.sectors[1];
  const ExitWall e = exit_wall(map.walls, room, 256, 256, 1, 0, 0);
  ASSERT_GE(e.wall, 0);
  const Wall& w = map.walls[static_cast<std::size_t>(e.wall)];
  EXPECT_EQ(w.x, 1024);
  EXPECT_EQ(map.walls[static_cast<std::size_t>(w.point2)].x, 1024);
  EXPECT_DOUBLE_EQ(e.t, 768.0);
  EXPECT_GE(e.u, 0.0);
  EXPECT_LE(e.u, 1.0);
  EXPECT_EQ(exit_wall(map.walls, room, 256, 256, 1, 0, 768).wall, -1);
  Sector overrun = room;
  overrun.wallptr = static_cast<std::int16_t>(map.walls.size() - 1);
  overrun.wallnum = 100;
  EXPECT_LT(exit_wall(map.walls, overrun, 256, 256, 1, 0, 0).t, 1e300);
}

// The exit wall against the one-wall test written out plainly, bit for bit, over sectors of
// odd and even wall counts (a pillar's loop included), a wall whose point2 leaves the list,
// and fans of rays from inside, from a corner, from outside and along the walls, each with
// the entry distance of an earlier crossing.
TEST(ExitWall, SameAsTheOneWallTestForEveryWall) {
  LevelBuilder b;
  b.add_polygon({{0, 0}, {1024, 0}, {1024, 1024}, {0, 1024}}, 0, -8192);
  b.add_polygon({{0, 0}, {1000, 100}, {1200, 900}, {500, 1400}, {-300, 800}}, 0, -8192);
  b.add_polygon({{0, 0}, {900, 0}, {300, 700}}, 0, -8192);
  const int pillared = b.add_polygon({{0, 0}, {2048, 0}, {2048, 2048}, {0, 2048}}, 0, -8192);
  b.add_inner_loop(pillared, {{700, 700}, {700, 1300}, {1300, 1300}, {1300, 700}});
  Map map = b.build();
  Sector broken = map.sectors[1];
  map.walls[static_cast<std::size_t>(broken.wallptr) + 2].point2 = -1;
  std::vector<Sector> sectors = map.sectors;
  sectors.push_back(broken);
  sectors.push_back(map.sectors[0]);
  sectors.back().wallnum = 1;  // a single wall

  auto plain = [&](const Sector& sec, double x, double y, double dx, double dy, double after) {
    ExitWall best;
    for (std::int64_t i = sec.wallptr; i < std::int64_t{sec.wallptr} + sec.wallnum; ++i) {
      const Wall& w = map.walls[static_cast<std::size_t>(i)];
      if (w.point2 < 0 || static_cast<std::size_t>(w.point2) >= map.walls.size()) continue;
      const Wall& w2 = map.walls[static_cast<std::size_t>(w.point2)];
      const double ax = w.x - x, ay = w.y - y;
      const double wx = double(w2.x) - w.x, wy = double(w2.y) - w.y;
      const double den = dx * wy - dy * wx;
      if (std::abs(den) < 1e-12) continue;
      const double u = (dy * ax - dx * ay) / den;
      if (!(u >= -1e-9 && u <= 1.000000001)) continue;
      const double t = (ax * wy - ay * wx) / den;
      if (!(t > after + 1e-7)) continue;
      if (best.wall < 0 || t < best.t)
        best = {static_cast<std::int32_t>(i), t, std::clamp(u, 0.0, 1.0)};
    }
    return best;
  };
  const std::vector<std::pair<double, double>> origins{{300, 200},  {0, 0},     {-500, 512},
                                                       {1024, 512}, {512.5, 0}, {1000.25, 999.75}};
  int compared = 0;
  for (const Sector& sec : sectors) {
    for (const auto& [x, y] : origins) {
      // A fan, the axes, and a ray at every vertex (where two walls tie).
      std::vector<std::pair<double, double>> rays{{1.0, 0.0}, {0.0, -1.0}, {0.6, 0.8}};
      for (int k = 0; k < 96; ++k)
        rays.emplace_back(std::cos(k * 6.283185307179586 / 96),
                          std::sin(k * 6.283185307179586 / 96));
      for (const Wall& v : map.walls) {
        const double len = std::hypot(v.x - x, v.y - y);
        if (len > 0) rays.emplace_back((v.x - x) / len, (v.y - y) / len);
      }
      for (const auto& [dx, dy] : rays) {
        for (const double after : {0.0, 100.0, 700.0}) {
          const ExitWall e = exit_wall(map.walls, sec, x, y, dx, dy, after);
          const ExitWall p = plain(sec, x, y, dx, dy, after);
          ASSERT_EQ(e.wall, p.wall) << x << ", " << y << " toward " << dx << ", " << dy;
          if (p.wall < 0) continue;
          ASSERT_EQ(std::bit_cast<std::uint64_t>(e.t), std::bit_cast<std::uint64_t>(p.t));
          ASSERT_EQ(std::bit_cast<std::uint64_t>(e.u), std::bit_cast<std::uint64_t>(p.u));
          ++compared;
        }
      }
    }
  }
  EXPECT_GT(compared, 2000);
}

// Points around the extent of all the walls: below the lowest, level with the highest, a unit
// right of the rightmost and just inside each, against the first sector containing them.
TEST_F(ThreeRooms, SearchesNearTheLevelsExtentMatchEverySectorsTest) {
  auto first_containing = [&](double x, double y) {
    for (int s = 0; s < static_cast<int>(map.sectors.size()); ++s)
      if (inside(s, x, y)) return s;
    return -1;
  };
  const double tiny = 1e-9;
  const std::vector<double> xs{-1.0,        0.0,         tiny,        300,         1024,
                               2047.5,      2048 - tiny, 2048,        2048 + tiny, 2048.5,
                               2049 - tiny, 2049,        2049 + tiny, 5000};
  const std::vector<double> ys{-5000,  -tiny,       0.0,  tiny,        700, 1024,
                               1535.5, 1536 - tiny, 1536, 1536 + tiny, 9000};
  int found = 0;
  for (const double x : xs) {
    for (const double y : ys) {
      const int expected = first_containing(x, y);
      found += expected >= 0 ? 1 : 0;
      EXPECT_EQ(find_sector(map.sectors, map.walls, x, y, -1), expected) << x << ", " << y;
      // Room 0 has no portals: from it the search goes straight to the scan.
      EXPECT_EQ(find_sector_near(map.sectors, map.walls, x, y, 0), expected) << x << ", " << y;
    }
  }
  EXPECT_GT(found, 20);
}

TEST(PointInSector, NoWallsContainsNothing) {
  const std::vector<Sector> sectors{Sector{}};
  EXPECT_FALSE(point_in_sector(sectors, {}, 0, 0, 0));
}

TEST(PointInSector, PillarIsOutside) {
  LevelBuilder b;
  const int s = b.add_room(0, 0, 2048, 2048, 0, -8192);
  b.add_inner_loop(s, {{512, 512}, {512, 1024}, {1024, 1024}, {1024, 512}});
  const Map m = b.build();
  EXPECT_TRUE(point_in_sector(m.sectors, m.walls, s, 256, 700));
  EXPECT_FALSE(point_in_sector(m.sectors, m.walls, s, 700, 700));
  EXPECT_TRUE(point_in_sector(m.sectors, m.walls, s, 1500, 700));
}

// ---------------------------------------------------------------------------------------
// Plane equations.

TEST(PlaneCoeffs, FlatCases) {
  // A valid sloped-plane candidate: two walls along +x then back.
  const std::vector<Wall> walls = [] {
    std::vector<Wall> w(3);
    w[0].x = 0, w[0].y = 0, w[0].point2 = 1;
    w[1].x = 100, w[1].y = 0, w[1].point2 = 2;
    w[2].x = 0, w[2].y = 100, w[2].point2 = 0;
    return w;
  }();
  std::vector<Wall> short_first = walls;
  short_first[1].x = 0;  // first wall of length 0

  struct Case {
    const char* what;
    std::uint16_t stat;
    std::int16_t heinum;
    std::int32_t wallnum;
    const std::vector<Wall>* walls;
  };
  const Case cases[] = {
      {"slope bit with heinum 0", 2, 0, 3, &walls},
      {"heinum without the slope bit", 1, 300, 3, &walls},
      {"one wall", 2, 300, 1, &walls},
      {"first wall of length 0", 2, 300, 3, &short_first},
  };
  for (const Case& c : cases) {
    Plane p;
    p.z = 777;
    p.stat = c.stat;
    p.heinum = c.heinum;
    EXPECT_EQ(plane_coeffs(0, c.wallnum, *c.walls, p), (PlaneCoeffs{777, 0, 0})) << c.what;
  }
  Plane sloped;
  sloped.z = 777;
  sloped.stat = 2;
  sloped.heinum = 256;
  EXPECT_NE(plane_coeffs(0, 3, walls, sloped), (PlaneCoeffs{777, 0, 0}));
}

TEST(PlaneHeights, RoomFloorSlopesAlongPlusY) {
  LevelBuilder b;
  const int s = b.add_room(-1000, 300, 1000, 2300, 4000, -4000);
  b.set_floor_slope(s, 1000);
  b.set_ceiling_slope(s, -128);
  const Map m = b.build();
  for (double x : {-1000.0, 0.0, 12.5, 5000.0}) {
    const PlaneHeights on_line = plane_heights_at(m.sectors, m.walls, s, x, 300);
    EXPECT_DOUBLE_EQ(on_line.floor_z, 4000);
    EXPECT_DOUBLE_EQ(on_line.ceiling_z, -4000);
    const PlaneHeights further = plane_heights_at(m.sectors, m.walls, s, x, 300 + 256);
    EXPECT_DOUBLE_EQ(further.floor_z, 4000 + 1000);
    EXPECT_DOUBLE_EQ(further.ceiling_z, -4000 - 128);
  }
}

TEST(PlaneHeights, TiltedFirstWallMatchesDistanceFromItsLine) {
  // First wall (0,0) -> (300,400), length 500; the interior side's unit normal is (-0.8, 0.6).
  LevelBuilder b;
  const int s = b.add_polygon({{0, 0}, {300, 400}, {-500, 1000}, {-800, 600}}, 1000, -1000);
  b.set_floor_slope(s, 512);      // 2 units per unit
  b.set_ceiling_slope(s, -1024);  // -4 units per unit
  const Map m = b.build();
  struct Case {
    double x, y, distance;
  };
  static const Case CASES[] = {
      {0, 0, 0},          {150, 200, 0},  {600, 800, 0},   {-400, 300, 500},
      {-500, 1000, 1000}, {-80, 60, 100}, {80, -60, -100},
  };
  for (const Case& c : CASES) {
    const PlaneHeights h = plane_heights_at(m.sectors, m.walls, s, c.x, c.y);
    EXPECT_NEAR(h.floor_z, 1000 + 2 * c.distance, 1e-9) << c.x << ", " << c.y;
    EXPECT_NEAR(h.ceiling_z, -1000 - 4 * c.distance, 1e-9) << c.x << ", " << c.y;
  }
  const PlaneCoeffs f =
      plane_coeffs(m.sectors[0].wallptr, m.sectors[0].wallnum, m.walls, m.sectors[0].floor);
  EXPECT_NEAR(f.cx, -1.6, 1e-12);
  EXPECT_NEAR(f.cy, 1.2, 1e-12);
  EXPECT_NEAR(f.c0, 1000, 1e-9);
}

TEST(PlaneHeights, SectorOutsideTheListHasNoBounds) {
  const Map m = testkit::grid_level(1, 1);
  EXPECT_EQ(plane_heights_at(m.sectors, m.walls, -1, 0, 0), (PlaneHeights{-MAXD, MAXD}));
  EXPECT_EQ(plane_heights_at(m.sectors, m.walls, 1, 0, 0), (PlaneHeights{-MAXD, MAXD}));
}

// ---------------------------------------------------------------------------------------
// find_sector_near's limits. Sector 0 overlaps the target, so the final full scan answers 0
// while the portal walk answers the target itself.

// A corridor of 40 rooms (sectors 1..40) joined in a chain, all overlapped by sector 0.
TEST(FindSectorNear, CorridorWalkExaminesTheHintAnd24More) {
  LevelBuilder b;
  b.add_room(0, 0, 40 * 256, 256, 0, -8192);
  for (int i = 0; i < 40; ++i) {
    const int s = b.add_room(i * 256, 0, (i + 1) * 256, 256, 0, -8192);
    if (i > 0) b.join(s - 1, s);
  }
  const Map m = b.build();
  auto centre = [](int room) { return room * 256.0 + 128; };
  // From room 1 (sector 1): rooms up to 24 steps away are found by the walk.
  EXPECT_EQ(find_sector_near(m.sectors, m.walls, centre(24), 128, 1), 25);
  EXPECT_EQ(find_sector_near(m.sectors, m.walls, centre(25), 128, 1), 0);
  EXPECT_EQ(find_sector_near(m.sectors, m.walls, centre(39), 128, 1), 0);
  // Walking back from the far end reaches room 30 before any full scan.
  EXPECT_EQ(find_sector_near(m.sectors, m.walls, centre(30), 128, 40), 31);
  // find_sector looks only at the hint's direct neighbours before scanning.
  EXPECT_EQ(find_sector(m.sectors, m.walls, centre(2), 128, 2), 3);
  EXPECT_EQ(find_sector(m.sectors, m.walls, centre(3), 128, 2), 0);
}

// A hub (sector 1) with `rooms` small rooms on its min-y side (sectors 2..); sector 0
// overlaps the first room, the hub's first neighbour in wall order.
Map hub_level(int rooms) {
  LevelBuilder b;
  b.add_room(0, -64, 64, 0, 0, -8192);
  const int hub = b.add_room(0, 0, rooms * 64, 64, 0, -8192);
  for (int i = 0; i < rooms; ++i) b.join(hub, b.add_room(i * 64, -64, (i + 1) * 64, 0, 0, -8192));
  return b.build();
}

TEST(FindSectorNear, QueueOf128StopsTheWalk) {
  const Map open = hub_level(126);  // queue of 127 after the hub: the walk goes on
  EXPECT_EQ(find_sector_near(open.sectors, open.walls, 32, -32, 1), 2);
  const Map full = hub_level(127);  // queue of 128: straight to the full scan
  EXPECT_EQ(find_sector_near(full.sectors, full.walls, 32, -32, 1), 0);
}

// ---------------------------------------------------------------------------------------
// sectors_in_radius and nearest_planes.

TEST(SectorsInRadius, FloodsThroughNearPortalsOnly) {
  const Map m = testkit::grid_level(3, 3);  // sector r * 3 + c, cells of 1024
  using List = std::vector<std::uint64_t>;
  EXPECT_EQ(sectors_in_radius(m.sectors, m.walls, 4, 1536, 1536, 100), List{4});
  EXPECT_EQ(sectors_in_radius(m.sectors, m.walls, -1, 1536, 1536, 100), List{});
  EXPECT_EQ(sectors_in_radius(m.sectors, m.walls, 9, 1536, 1536, 100), List{});
  // 100 from the wall at x = 1024 (exactly the radius) and 412 from the others.
  EXPECT_EQ(sectors_in_radius(m.sectors, m.walls, 4, 1124, 1436, 100), (List{4, 3}));
  // Near the corner (1024, 1024): room 4's walls in loop order (min-y side, max-x, max-y,
  // min-x) give 1 then 3; room 1 then adds 0, room 3 finds 0 already listed.
  EXPECT_EQ(sectors_in_radius(m.sectors, m.walls, 4, 1030, 1030, 50), (List{4, 1, 3, 0}));
  // Everything within reach: all nine, each once.
  const List all = sectors_in_radius(m.sectors, m.walls, 8, 0, 0, 1e9);
  EXPECT_EQ(all.front(), 8u);
  EXPECT_EQ(std::set<std::uint64_t>(all.begin(), all.end()).size(), 9u);
  EXPECT_EQ(all.size(), 9u);
}

TEST(SectorsInRadius, StopsExpandingAt64) {
  const Map m = testkit::grid_level(12, 12);
  const auto list = sectors_in_radius(m.sectors, m.walls, 0, 0, 0, 1e9);
  EXPECT_GE(list.size(), 64u);
  EXPECT_LE(list.size(), 64u + 3);  // one expansion adds at most 3 new rooms in a grid
  EXPECT_EQ(std::set<std::uint64_t>(list.begin(), list.end()).size(), list.size());
}

TEST(NearestPlanes, StepAndCeilingLimitsAreInclusive) {
  struct Case {
    const char* what;
    std::int32_t next_floor, next_ceiling;
    PlaneRange expected;
  };
  // The actor stands at z = 0 in room 0 (floor 0, ceiling -8192), 32 units from room 1.
  static const Case CASES[] = {
      {"floor exactly a step up", -6656, -12000, {-8192, -6656, 0, 1}},
      {"floor a unit too high", -6657, -12000, {-8192, 0, 0, 0}},
      {"ceiling exactly at z", 1000, 0, {0, 0, 1, 0}},
      {"lower ceiling above z", 1000, -4096, {-4096, 0, 1, 0}},
      {"deeper floor is not higher", 500, -8192, {-8192, 0, 0, 0}},
  };
  for (const Case& c : CASES) {
    LevelBuilder b;
    const int a = b.add_room(0, 0, 1024, 1024, 0, -8192);
    const int n = b.add_room(1024, 0, 2048, 1024, c.next_floor, c.next_ceiling);
    b.join(a, n);
    const Map m = b.build();
    EXPECT_EQ(nearest_planes(m.sectors, m.walls, 992, 512, 0, a, 64, 6656), c.expected) << c.what;
  }
}

TEST(NearestPlanes, OutOfReachOrNoSector) {
  LevelBuilder b;
  const int a = b.add_room(0, 0, 1024, 1024, 0, -8192);
  const int n = b.add_room(1024, 0, 2048, 1024, -100, -4096);
  b.join(a, n);
  const Map m = b.build();
  EXPECT_EQ(nearest_planes(m.sectors, m.walls, 512, 512, 0, a, 64, 6656),
            (PlaneRange{-8192, 0, 0, 0}));
  EXPECT_EQ(nearest_planes(m.sectors, m.walls, 512, 512, 0, -1, 64, 6656),
            (PlaneRange{-MAXD, MAXD, -1, -1}));
  EXPECT_EQ(nearest_planes(m.sectors, m.walls, 512, 512, 0, 7, 64, 6656),
            (PlaneRange{-MAXD, MAXD, -1, -1}));
}

// ---------------------------------------------------------------------------------------
// ReachBox: the quick rejection of clip-move and sectors_in_radius. Around each wall of
// the table, points just inside and outside its box grown by the radius and the margin (on
// every side, at the corners and along diagonal walls) are compared with the plain distance
// to the closest point of the segment: a wall the quick test rejects is always beyond the
// radius, and a point well clear of the box is rejected.

struct ReachCase {
  const char* what;
  Wall a;
  Wall b;
  double radius;
};

class BeyondReach : public testing::TestWithParam<ReachCase> {};

// The plain test: hypot from the point to the closest point of the segment.
double plain_distance(const Wall& a, const Wall& b, double x, double y) {
  const double ax = a.x, ay = a.y;
  const double dx = double(b.x) - ax, dy = double(b.y) - ay;
  const double len2 = dx * dx + dy * dy;
  double cx = ax, cy = ay;
  if (len2 >= 1e-12) {
    const double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / len2, 0.0, 1.0);
    cx = ax + t * dx;
    cy = ay + t * dy;
  }
  return std::hypot(x - cx, y - cy);
}

Wall wall_point(std::int32_t x, std::int32_t y) {
  Wall w;
  w.x = x;
  w.y = y;
  return w;
}

TEST_P(BeyondReach, RejectsOnlyWallsOutOfReach) {
  const ReachCase& c = GetParam();
  const double left = std::min(c.a.x, c.b.x), right = std::max(c.a.x, c.b.x);
  const double low = std::min(c.a.y, c.b.y), high = std::max(c.a.y, c.b.y);
  const double mid_x = (left + right) / 2, mid_y = (low + high) / 2;
  // Offsets from the grown box's edge: inside, on it and just beyond, down to a few ulps.
  const double edge = c.radius + 1.0;
  const std::vector<double> offsets{-edge, -1.0, -0.5,     -1e-6, 0.0, 1e-9,
                                    1e-6,  0.5,  c.radius, 1.0,   2.0, edge * 1e-9 + 1e-6};
  int rejected = 0;
  for (const double o : offsets) {
    const double reach = edge + o;
    const std::vector<std::pair<double, double>> points{
        {left - reach, mid_y},
        {right + reach, mid_y},
        {mid_x, low - reach},
        {mid_x, high + reach},
        {left - reach, low - reach},
        {right + reach, high + reach},
        {left - reach, high + reach},
        {right + reach, low - reach},
        {c.a.x - reach, c.a.y},
        {c.b.x, c.b.y + reach},
        {mid_x + reach, mid_y - reach},
        {mid_x - reach, mid_y + reach},
        {std::nextafter(left - reach, -INFINITY), mid_y}};
    for (const auto& [x, y] : points) {
      const bool quick = ReachBox(x, y, c.radius).excludes(c.a, c.b);
      const double plain = plain_distance(c.a, c.b, x, y);
      if (quick) {
        ++rejected;
        EXPECT_GT(plain, c.radius) << c.what << " at (" << x << ", " << y << ")";
      }
      // Two units clear of the grown box on an axis: always rejected.
      if (o >= 2.0 && (x < left - c.radius - 2 || x > right + c.radius + 2 ||
                       y < low - c.radius - 2 || y > high + c.radius + 2)) {
        EXPECT_TRUE(quick) << c.what << " at (" << x << ", " << y << ")";
      }
    }
  }
  EXPECT_GT(rejected, 0) << c.what;
}

const Wall ORIGIN = wall_point(0, 0);
const ReachCase REACH_CASES[] = {
    {"horizontal wall", ORIGIN, wall_point(1024, 0), 64},
    {"vertical wall, reversed", wall_point(0, 1024), ORIGIN, 64},
    {"diagonal wall", wall_point(-300, -700), wall_point(900, 500), 96},
    {"steep wall", wall_point(5, -4000), wall_point(-7, 4000), 32},
    {"one point", wall_point(40, 40), wall_point(40, 40), 64},
    {"radius 0", ORIGIN, wall_point(1024, 1024), 0},
    {"fraction of a unit", ORIGIN, wall_point(3, 0), 0.25},
    {"large radius", ORIGIN, wall_point(1024, 0), 1e9},
    {"far corner of the map", wall_point(2147483000, 2147483647),
     wall_point(2147483647, 2147483000), 64},
    {"most negative corner", wall_point(-2147483647 - 1, -2147483647 - 1),
     wall_point(-2147480000, -2147483000), 64},
};
INSTANTIATE_TEST_SUITE_P(Walls, BeyondReach, testing::ValuesIn(REACH_CASES));

TEST(BeyondReach, UnusualInputsTakeTheFullTest) {
  const Wall a = wall_point(0, 0), b = wall_point(100, 0);
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(ReachBox(inf, 0, 64).excludes(a, b));
  EXPECT_FALSE(ReachBox(-inf, 0, 64).excludes(a, b));
  EXPECT_FALSE(ReachBox(0, nan, 64).excludes(a, b));
  EXPECT_FALSE(ReachBox(5000, 0, nan).excludes(a, b));
  EXPECT_FALSE(ReachBox(5000, 0, inf).excludes(a, b));
  EXPECT_FALSE(ReachBox(5000, 0, -1).excludes(a, b));
  EXPECT_FALSE(ReachBox(2e12, 0, 64).excludes(a, b));  // beyond 2^40
  EXPECT_TRUE(ReachBox(5000, 0, 64).excludes(a, b));
}

// sectors_in_radius against the plain flood over a ring of rooms, with the point swept across
// the distance at which each portal comes within the radius.
std::vector<std::uint64_t> plain_sectors_in_radius(const Map& m, std::int32_t start, double x,
                                                   double y, double radius) {
  std::vector<std::uint64_t> list{static_cast<std::uint64_t>(start)};
  for (std::size_t k = 0; k < list.size() && list.size() < 64; ++k) {
    const Sector& sec = m.sectors[list[k]];
    for (std::int32_t i = sec.wallptr; i < sec.wallptr + sec.wallnum; ++i) {
      const Wall& w = m.walls[static_cast<std::size_t>(i)];
      if (w.nextsector < 0) continue;
      const auto next = static_cast<std::uint64_t>(w.nextsector);
      if (plain_distance(w, m.walls[static_cast<std::size_t>(w.point2)], x, y) <= radius &&
          std::find(list.begin(), list.end(), next) == list.end())
        list.push_back(next);
    }
  }
  return list;
}

TEST(SectorsInRadius, SameAsThePlainFloodNearTheReach) {
  LevelBuilder b;
  const int a = b.add_room(0, 0, 1024, 1024, 0, -8192);
  const int e = b.add_room(1024, 0, 2048, 1024, 0, -8192);
  const int s = b.add_room(0, 1024, 1024, 2048, 0, -8192);
  const int d = b.add_room(1024, 1024, 2048, 2048, 0, -8192);
  b.join(a, e);
  b.join(a, s);
  b.join(e, d);
  b.join(s, d);
  const Map m = b.build();
  for (const double radius : {0.0, 0.5, 64.0, 94.0, 1000.0}) {
    for (const double gap : {-1.0, -1e-9, 0.0, 1e-9, 0.5, 1.0, 1.0 + 1e-6, 2.0, 50.0}) {
      const double off = radius + gap;
      const std::vector<std::pair<double, double>> points{
          {1024 - off, 512},        {512, 1024 - off},
          {1024 - off, 1024 - off}, {1024 - off * 0.6, 1024 - off * 0.8},
          {300, 1024 - off},        {1024 - off, 10}};
      for (const auto& [x, y] : points) {
        const std::vector<std::uint64_t> plain = plain_sectors_in_radius(m, a, x, y, radius);
        EXPECT_EQ(sectors_in_radius(m.sectors, m.walls, a, x, y, radius), plain)
            << "radius " << radius << " at (" << x << ", " << y << ")";
        // The same radius known only within bounds around it, tight and loose.
        for (const double slack : {0.0, 1e-9, 0.75, 40.0}) {
          int asked = 0;
          struct Exact {
            double radius;
            int* asked;
          } const exact{radius, &asked};
          const LooseRadius loose{std::max(radius - slack, 0.0), radius + slack,
                                  [](const void* c) {
                                    const auto* known = static_cast<const Exact*>(c);
                                    ++*known->asked;
                                    return known->radius;
                                  },
                                  &exact};
          std::vector<std::uint64_t> list;
          sectors_in_radius(m.sectors, m.walls, a, x, y, loose, list);
          EXPECT_EQ(list, plain) << "radius " << radius << " +- " << slack << " at (" << x << ", "
                                 << y << ")";
          if (slack == 0.0 && radius > 0) {
            EXPECT_LE(asked, 3);
          }
        }
      }
    }
  }
}

// PlanarLength against hypot itself at and around the length: on it, one double either side,
// within and beyond the billionth margin, and the unusual limits and lengths that take hypot.
struct LengthCase {
  const char* what;
  double dx;
  double dy;
};

class PlanarLengthCompares : public testing::TestWithParam<LengthCase> {};

TEST_P(PlanarLengthCompares, AnswersAsHypotDoes) {
  const LengthCase& c = GetParam();
  const double h = std::hypot(c.dx, c.dy);
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> limits{0.0, -1.0, 1e-101, 1e-99, 1e99, 1e101, inf, -inf, nan, 64.0};
  if (std::isfinite(h)) {
    for (const double f : {1.0, 1.0 - 1e-12, 1.0 + 1e-12, 1.0 - 1e-9, 1.0 + 1e-9, 1.0 - 2e-9,
                           1.0 + 2e-9, 1.0 - 1e-6, 1.0 + 1e-6, 0.5, 2.0, -1.0})
      limits.push_back(h * f);
    limits.push_back(std::nextafter(h, inf));
    limits.push_back(std::nextafter(h, -inf));
  }
  for (const double limit : limits) {
    PlanarLength below(c.dx, c.dy), at_most(c.dx, c.dy), above(c.dx, c.dy), at_least(c.dx, c.dy);
    EXPECT_EQ(below.below(limit), h < limit) << c.what << " against " << limit;
    EXPECT_EQ(at_most.at_most(limit), h <= limit) << c.what << " against " << limit;
    EXPECT_EQ(above.above(limit), h > limit) << c.what << " against " << limit;
    EXPECT_EQ(at_least.at_least(limit), h >= limit) << c.what << " against " << limit;
    const double v = below.value();
    EXPECT_TRUE(v == h || (std::isnan(v) && std::isnan(h))) << c.what;
  }
}

const LengthCase LENGTH_CASES[] = {
    {"along an axis", 1500.0, 0.0},
    {"negative and diagonal", -700.25, -700.25},
    {"3-4-5", 3.0, -4.0},
    {"irrational", 1.0, 1.0},
    {"one unit off an axis", 12000.0, 1.0},
    {"half a map", 21474.83647, -16384.5},
    {"zero", 0.0, 0.0},
    {"negative zero", -0.0, 0.0},
    {"tiny", 3e-160, 4e-160},
    {"subnormal", 5e-324, 0.0},
    {"huge", 3e150, 4e150},
    {"beyond the square's range", 1e200, 1e200},
    {"infinite", std::numeric_limits<double>::infinity(), 1.0},
    {"not a number", std::numeric_limits<double>::quiet_NaN(), 1.0},
    {"infinite and not a number", -std::numeric_limits<double>::infinity(),
     std::numeric_limits<double>::quiet_NaN()},
};
INSTANTIATE_TEST_SUITE_P(Lengths, PlanarLengthCompares, testing::ValuesIn(LENGTH_CASES));

}  // namespace
}  // namespace gw::geom_test
