#include "engine/collide.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "engine/geom.h"
#include "testkit/level_builder.h"

namespace gw::collide_test {
namespace {

using testkit::LevelBuilder;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

HitResult trace(const Map& m, double ox, double oy, double oz, int sector, double dx, double dy,
                double dz, double maximum, std::span<const FireTarget> targets = {}) {
  return hitscan(m.sectors, m.walls, targets, ox, oy, oz, sector, dx, dy, dz, maximum);
}

// ---------------------------------------------------------------------------------------
// hitscan

// Two rooms, floors 0 and ceilings -8192, joined along x = 1024; the wall at x = 1024 seen
// from room 0 is wall 1, room 1's far wall (x = 2048) is wall 5.
class TwoRooms : public testing::Test {
 protected:
  void SetUp() override { rebuild(0, -8192, 0); }
  void rebuild(std::int32_t next_floor, std::int32_t next_ceiling, std::uint16_t portal_cstat) {
    LevelBuilder b;
    const int a = b.add_room(0, 0, 1024, 1024, 0, -8192);
    const int n = b.add_room(1024, 0, 2048, 1024, next_floor, next_ceiling);
    b.join(a, n);
    b.wall(b.wall_at(a, {1024, 0})).cstat = portal_cstat;
    map = b.build();
  }
  Map map;
};

TEST_F(TwoRooms, RayPassesThePortalAndStopsAtTheFarWall) {
  const HitResult h = trace(map, 100, 512, -4096, 0, 1, 0, 0, 1e5);
  EXPECT_EQ(h.kind, HitKind::Wall);  // a level ray never meets a flat floor or ceiling
  EXPECT_EQ(h.index, 5u);
  EXPECT_EQ(h.sector, 1);
  EXPECT_DOUBLE_EQ(h.distance, 1948);
  EXPECT_DOUBLE_EQ(h.x, 2048);
  EXPECT_DOUBLE_EQ(h.y, 512);
  EXPECT_DOUBLE_EQ(h.z, -4096);
}

TEST_F(TwoRooms, PortalFlagsAndOpeningHeights) {
  struct Case {
    const char* what;
    std::int32_t next_floor, next_ceiling;
    std::uint16_t cstat;
    double oz;
    std::uint64_t wall;  // 1: stopped at the portal, 5: passed it
  };
  static const Case CASES[] = {
      {"open portal", 0, -8192, 0, -4096, 5},
      {"blocking and masked together", 0, -8192, 0x41, -4096, 1},
      {"blocking bit alone", 0, -8192, 0x01, -4096, 5},
      {"masked bit alone", 0, -8192, 0x40, -4096, 5},
      {"exactly at the next floor", -1000, -8192, 0, -1000, 5},
      {"just below the next floor", -1000, -8192, 0, -999, 1},
      {"exactly at the next ceiling", 0, -2000, 0, -2000, 5},
      {"just above the next ceiling", 0, -2000, 0, -2001, 1},
  };
  for (const Case& c : CASES) {
    rebuild(c.next_floor, c.next_ceiling, c.cstat);
    const HitResult h = trace(map, 100, 512, c.oz, 0, 1, 0, 0, 1e5);
    EXPECT_EQ(h.kind, HitKind::Wall) << c.what;
    EXPECT_EQ(h.index, c.wall) << c.what;
    EXPECT_EQ(h.sector, c.wall == 1 ? 0 : 1) << c.what;
  }
}

// Flat planes near the heights a ray passes through, the next room's planes varied: rays that
// reach a plane at or just before their end, end just short of it, pass close under or over
// it, or meet it at the portal.
TEST_F(TwoRooms, PlanesNearTheRaysHeightsAreTested) {
  struct Case {
    const char* what;
    std::int32_t next_floor, next_ceiling;
    double oz, dz, maximum;
    HitKind kind;
    std::uint64_t index;
    double distance;
  };
  static const Case CASES[] = {
      {"falls onto the next floor at its end", -1000, -8192, -1500, 0.5, 1000, HitKind::Floor, 1,
       1000},
      {"ends a millionth short of it", -1000, -8192, -1500, 0.5, 999.999999, HitKind::None, 0,
       999.999999},
      {"ends five units above it", -1000, -8192, -1500, 0.5, 990, HitKind::None, 0, 990},
      {"rises into the next ceiling at its end", 0, -3000, -2500, -0.5, 1000, HitKind::Ceiling, 1,
       1000},
      {"ends a millionth short of it", 0, -3000, -2500, -0.5, 999.999999, HitKind::None, 0,
       999.999999},
      {"level, two units under the next ceiling", 0, -3000, -2998, 0, 1e5, HitKind::Wall, 5, 1948},
      {"level, two units over the next floor", -1000, -8192, -1002, 0, 1e5, HitKind::Wall, 5, 1948},
      {"falling, closed out at the portal", -1000, -8192, -1005, 0.01, 1e5, HitKind::Wall, 1, 924},
      {"falling onto the first room's floor", 0, -8192, -100, 1, 1e5, HitKind::Floor, 0, 100},
      {"nearly level, far from every plane", 0, -8192, -4096, 0.001, 1e5, HitKind::Wall, 5, 1948},
  };
  for (const Case& c : CASES) {
    rebuild(c.next_floor, c.next_ceiling, 0);
    const HitResult h = trace(map, 100, 512, c.oz, 0, 1, 0, c.dz, c.maximum);
    EXPECT_EQ(h.kind, c.kind) << c.what;
    if (c.kind != HitKind::None) {
      EXPECT_EQ(h.index, c.index) << c.what;
    }
    EXPECT_DOUBLE_EQ(h.distance, c.distance) << c.what;
  }
}

TEST_F(TwoRooms, StraightDownHitsTheFloor) {
  const HitResult h = trace(map, 300, 300, -1000, 0, 0, 0, 1, 1e5);
  EXPECT_EQ(h.kind, HitKind::Floor);
  EXPECT_EQ(h.index, 0u);
  EXPECT_DOUBLE_EQ(h.distance, 1000);
  EXPECT_DOUBLE_EQ(h.z, 0);
  const HitResult up = trace(map, 300, 300, -1000, 0, 0, 0, -1, 1e5);
  EXPECT_EQ(up.kind, HitKind::Ceiling);
  EXPECT_DOUBLE_EQ(up.distance, 7192);
  // Short of the floor: nothing, ending at the maximum.
  const HitResult short_ray = trace(map, 300, 300, -1000, 0, 0, 0, 1, 500);
  EXPECT_EQ(short_ray.kind, HitKind::None);
  EXPECT_DOUBLE_EQ(short_ray.distance, 500);
  EXPECT_DOUBLE_EQ(short_ray.z, -500);
  EXPECT_EQ(short_ray.sector, 0);
}

TEST_F(TwoRooms, DescendingRayHitsTheNextRoomsFloor) {
  // From (100, 512, -1000) falling one unit per unit: past the portal at t = 924 (z = -76),
  // then room 1's floor at t = 1000.
  const HitResult h = trace(map, 100, 512, -1000, 0, 1, 0, 1.0, 1e5);
  EXPECT_EQ(h.kind, HitKind::Floor);
  EXPECT_EQ(h.index, 1u);
  EXPECT_EQ(h.sector, 1);
  EXPECT_DOUBLE_EQ(h.distance, 1000);
  EXPECT_DOUBLE_EQ(h.x, 1100);
}

TEST_F(TwoRooms, EqualExitDistancesTakeTheEarlierWall) {
  // Aimed exactly at the corner (1024, 1024): wall 1 (x = 1024, a portal made solid here) and
  // wall 2 (y = 1024) meet the ray at the same t; the earlier of the loop wins.
  rebuild(0, -8192, 0x41);
  const HitResult h = trace(map, 512, 512, -4096, 0, 1, 1, 0, 1e5);
  EXPECT_EQ(h.kind, HitKind::Wall);
  EXPECT_EQ(h.index, 1u);
  EXPECT_DOUBLE_EQ(h.distance, 512);
}

TEST(Hitscan, SlopedFloorRisingIntoTheRay) {
  LevelBuilder b;
  const int s = b.add_room(0, 0, 1024, 4096, 0, -8192);
  b.set_floor_slope(s, -256);  // z = -y: rises one unit per unit of +y
  const Map m = b.build();
  const HitResult h = trace(m, 512, 10, -500, s, 0, 1, 0, 1e5);
  EXPECT_EQ(h.kind, HitKind::Floor);
  EXPECT_DOUBLE_EQ(h.distance, 490);
  EXPECT_DOUBLE_EQ(h.y, 500);
}

TEST(Hitscan, CrossingCapEndsTheWalk) {
  // 256 thin rooms have 255 portals: the far wall is hit. With 257 rooms the ray would cross
  // a 256th portal: nothing is hit, though a target inside the maximum still is.
  for (int rooms : {256, 257}) {
    const Map m = testkit::corridor_builder(rooms, 8, 64, 0, -8192).build();
    const HitResult h = trace(m, 4, 32, -100, 0, 1, 0, 0, 1e5);
    if (rooms == 256) {
      EXPECT_EQ(h.kind, HitKind::Wall);
      EXPECT_EQ(h.sector, 255);
      EXPECT_DOUBLE_EQ(h.distance, 256 * 8 - 4);
    } else {
      EXPECT_EQ(h.kind, HitKind::None);
      EXPECT_EQ(h.sector, 0);
      EXPECT_DOUBLE_EQ(h.distance, 1e5);
      EXPECT_DOUBLE_EQ(h.x, 4 + 1e5);
      const FireTarget far{.id = 7, .x = 3000, .y = 32, .radius = 10, .top_z = -200, .bottom_z = 0};
      const HitResult t = trace(m, 4, 32, -100, 0, 1, 0, 0, 1e5, {&far, 1});
      EXPECT_EQ(t.kind, HitKind::Sprite);
      EXPECT_EQ(t.index, 7u);
      EXPECT_DOUBLE_EQ(t.distance, 2986);
      EXPECT_EQ(t.sector, 0);
    }
  }
}

TEST_F(TwoRooms, SpriteCylinders) {
  const auto cylinder = [](std::uint64_t id, double x, double y, double r) {
    return FireTarget{.id = id, .x = x, .y = y, .radius = r, .top_z = -5000, .bottom_z = -3000};
  };
  struct Case {
    const char* what;
    std::vector<FireTarget> targets;
    HitKind kind;
    std::uint64_t index;
    double distance;
  };
  const Case cases[] = {
      {"in front", {cylinder(3, 600, 512, 100)}, HitKind::Sprite, 3, 400},
      {"off the line", {cylinder(3, 600, 700, 100)}, HitKind::Wall, 5, 1948},
      {"grazed", {cylinder(3, 600, 612, 100)}, HitKind::Sprite, 3, 500},
      // Axis beyond the wall though its near side is before it.
      {"axis past the wall", {cylinder(3, 2060, 512, 100)}, HitKind::Wall, 5, 1948},
      {"encloses the origin, axis ahead", {cylinder(4, 150, 512, 100)}, HitKind::Sprite, 4, 0},
      {"encloses the origin, axis behind", {cylinder(4, 50, 512, 100)}, HitKind::Wall, 5, 1948},
      {"nearer of two, far one first",
       {cylinder(1, 1500, 512, 50), cylinder(2, 800, 512, 50)},
       HitKind::Sprite,
       2,
       650},
      {"equal distances keep the first",  // the second is grazed at t = s = 400
       {cylinder(1, 600, 512, 100), cylinder(2, 500, 612, 100)},
       HitKind::Sprite,
       1,
       400},
      {"grazed exactly at the wall", {cylinder(3, 2048, 612, 100)}, HitKind::Wall, 5, 1948},
      {"height range misses", {FireTarget{9, 600, 512, 100, -3000, 0}}, HitKind::Wall, 5, 1948},
  };
  for (const Case& c : cases) {
    const HitResult h = trace(map, 100, 512, -4096, 0, 1, 0, 0, 1e5, c.targets);
    EXPECT_EQ(h.kind, c.kind) << c.what;
    EXPECT_EQ(h.index, c.index) << c.what;
    EXPECT_NEAR(h.distance, c.distance, 1e-9) << c.what;
    EXPECT_EQ(h.sector, 1) << c.what;  // what the walk set, whatever hit last
  }
}

TEST_F(TwoRooms, StartOutsideTheSectorListStillTestsTargets) {
  const FireTarget t{.id = 5, .x = 600, .y = 512, .radius = 100, .top_z = -5000, .bottom_z = 0};
  for (int start : {-1, 2, 1000}) {
    const HitResult none = trace(map, 100, 512, -4096, start, 1, 0, 0, 3000);
    EXPECT_EQ(none.kind, HitKind::None);
    EXPECT_DOUBLE_EQ(none.x, 3100);
    EXPECT_EQ(none.sector, -1);
    const HitResult hit = trace(map, 100, 512, -4096, start, 1, 0, 0, 3000, {&t, 1});
    EXPECT_EQ(hit.kind, HitKind::Sprite);
    EXPECT_DOUBLE_EQ(hit.distance, 400);
  }
}

// Where a ray that meets nothing ends: in the sector whose stretch holds its end, reached
// through the open portal; where it meets a wall or plane, in the hit's sector.
TEST_F(TwoRooms, TraceRayEndsInTheSectorItReached) {
  struct Case {
    const char* what;
    double ox, maximum;
    int start;
    HitKind kind;
    std::int32_t end_sector;
  };
  static const Case CASES[] = {
      {"ends before the portal", 100, 500, 0, HitKind::None, 0},
      {"ends beyond the portal", 100, 1500, 0, HitKind::None, 1},
      {"ends exactly on the portal", 100, 924, 0, HitKind::None, 1},
      {"stopped by the far wall", 100, 1e5, 0, HitKind::Wall, 1},
      {"from outside the sector list", 100, 500, -1, HitKind::None, -1},
  };
  for (const Case& c : CASES) {
    const RayTrace t =
        trace_ray(map.sectors, map.walls, {}, c.ox, 512, -4096, c.start, 1, 0, 0, c.maximum);
    EXPECT_EQ(t.hit.kind, c.kind) << c.what;
    EXPECT_EQ(t.end_sector, c.end_sector) << c.what;
    EXPECT_EQ(t.hit, trace(map, c.ox, 512, -4096, c.start, 1, 0, 0, c.maximum)) << c.what;
  }
}

// A gate closes the portals it is asked about: the ray hits the portal as a wall there.
TEST_F(TwoRooms, TraceRayGateClosesPortals) {
  struct Asked {
    std::vector<std::uint64_t> walls;
    double x = 0;
  } asked;
  const PortalGate gate{[](const void* c, std::uint64_t wall, double x, double, double) {
                          auto* a = static_cast<Asked*>(const_cast<void*>(c));
                          a->walls.push_back(wall);
                          a->x = x;
                          return true;
                        },
                        &asked};
  const RayTrace t = trace_ray(map.sectors, map.walls, {}, 100, 512, -4096, 0, 1, 0, 0, 1e5, gate);
  EXPECT_EQ(t.hit.kind, HitKind::Wall);
  EXPECT_EQ(t.hit.index, 1u);
  EXPECT_EQ(t.hit.sector, 0);
  EXPECT_EQ(t.end_sector, 0);
  EXPECT_DOUBLE_EQ(t.hit.distance, 924);
  EXPECT_EQ(asked.walls, std::vector<std::uint64_t>{1});
  EXPECT_DOUBLE_EQ(asked.x, 1024);

  // A portal the ray cannot pass anyway is not asked about.
  asked.walls.clear();
  rebuild(0, -8192, 0x41);
  trace_ray(map.sectors, map.walls, {}, 100, 512, -4096, 0, 1, 0, 0, 1e5, gate);
  EXPECT_TRUE(asked.walls.empty());
}

// ---------------------------------------------------------------------------------------
// clip_move

constexpr ClipShape PLAYER{64, 13312, 6656};

ClipResult move(const Map& m, double x, double y, double z, int sector, double dx, double dy,
                const ClipShape& shape = PLAYER, std::span<const Blocker> blockers = {}) {
  return clip_move(m.sectors, m.walls, blockers, x, y, z, sector, dx, dy, shape);
}

TEST(ClipMove, StopsAtAWallAndSlidesAlongIt) {
  LevelBuilder b;
  b.add_room(0, 0, 4096, 4096, 0, -16384);
  const Map m = b.build();
  // Straight into the wall at x = 4096 (wall 1).
  const ClipResult straight = move(m, 3000, 2000, 0, 0, 2000, 0);
  EXPECT_NEAR(straight.x, 4096 - 64.01, 1e-9);
  EXPECT_DOUBLE_EQ(straight.y, 2000);
  EXPECT_EQ(straight.sector, 0);
  EXPECT_EQ(straight.hit, ClipHit::wall(1));
  // At 30 degrees to the wall: ends 64.01 from it with the whole move along it.
  const double a = std::numbers::pi / 6;
  const ClipResult slide = move(m, 3900, 1000, 0, 0, 1000 * std::sin(a), 1000 * std::cos(a));
  EXPECT_NEAR(slide.x, 4096 - 64.01, 1e-9);
  EXPECT_NEAR(slide.y, 1000 + 1000 * std::cos(a), 1e-9);
  EXPECT_EQ(slide.hit, ClipHit::wall(1));
  // Free movement in the open.
  const ClipResult free = move(m, 1000, 1000, 0, 0, 500, 250);
  EXPECT_NEAR(free.x, 1500, 1e-9);
  EXPECT_NEAR(free.y, 1250, 1e-9);
  EXPECT_EQ(free.hit, ClipHit::none());
}

TEST(ClipMove, SubStepsShowWhereAMoveLeavingEverySectorStops) {
  // Radius 0 touches no wall, so the mover walks out of the room; the move stops at the
  // last sub-step still inside. Length 640 makes 64 steps of 10: 512 + 51 * 10 = 1022.
  LevelBuilder b;
  b.add_room(0, 0, 1024, 1024, 0, -16384);
  const Map m = b.build();
  const ClipResult r = move(m, 512, 512, 0, 0, 640, 0, {0, 13312, 6656});
  EXPECT_DOUBLE_EQ(r.x, 1022);
  EXPECT_DOUBLE_EQ(r.y, 512);
  EXPECT_EQ(r.sector, 0);
  EXPECT_EQ(r.hit, ClipHit::none());
  // 10000 with radius 64 is capped at 64 steps of 156.25, long enough to jump the wall:
  // the sixth step lands 13.5 past it and is refused at 100 + 5 * 156.25.
  const ClipResult jump = move(m, 100, 512, 0, 0, 10000, 0);
  EXPECT_DOUBLE_EQ(jump.x, 881.25);
  EXPECT_EQ(jump.sector, 0);
  EXPECT_EQ(jump.hit, ClipHit::wall(1));
}

TEST(ClipMove, ThousandUnitsWithRadius64TakeStepsOf31_25) {
  // Room 0's wall at x = 1024 is a portal to a room far away, so stepping through it leaves
  // every sector: the last sub-step inside is 100 + 29 * 31.25.
  LevelBuilder b;
  b.add_room(0, 0, 1024, 1024, 0, -16384);
  b.add_room(5000, 0, 6024, 1024, 0, -16384);
  Map m = b.build();
  m.walls[1].nextwall = 7;
  m.walls[1].nextsector = 1;
  m.walls[7].nextwall = 1;
  m.walls[7].nextsector = 0;
  const ClipResult r = move(m, 100, 512, 0, 0, 1000, 0);
  EXPECT_DOUBLE_EQ(r.x, 1006.25);
  EXPECT_EQ(r.sector, 0);
  EXPECT_EQ(r.hit, ClipHit::none());
}

TEST(ClipMove, ZeroLengthAndSpecialSectors) {
  LevelBuilder b;
  b.add_room(0, 0, 1024, 1024, 0, -16384);
  const Map m = b.build();
  EXPECT_EQ(move(m, 500, 500, 0, 0, 0, 0), (ClipResult{500, 500, 0, ClipHit::none()}));
  // Near a wall, a zero move still pushes out in its one sub-step.
  const ClipResult near = move(m, 1000, 500, 0, 0, 0, 0);
  EXPECT_NEAR(near.x, 1024 - 64.01, 1e-9);
  EXPECT_EQ(near.hit, ClipHit::wall(1));
  // No sector (or one outside the list): free movement, sector -1.
  for (int s : {-1, 1, 30000})
    EXPECT_EQ(move(m, 500, 500, 0, s, 5000, 0), (ClipResult{5500, 500, -1, ClipHit::none()}));
  // A length that is not a number: no movement.
  EXPECT_EQ(move(m, 500, 500, 0, 0, NaN, 0), (ClipResult{500, 500, 0, ClipHit::none()}));
  EXPECT_EQ(move(m, 500, 500, 0, -1, 3, NaN), (ClipResult{500, 500, -1, ClipHit::none()}));
  // An infinite move is refused at the start.
  const ClipResult inf = move(m, 500, 500, 0, 0, std::numeric_limits<double>::infinity(), 0);
  EXPECT_EQ(inf.sector, 0);
  EXPECT_DOUBLE_EQ(inf.x, 500);
}

TEST(ClipMove, PortalOpeningsAdmitOrPushBack) {
  struct Case {
    const char* what;
    std::int32_t next_floor, next_ceiling;
    std::uint16_t cstat;
    bool passes;
    ClipShape shape = PLAYER;
  };
  // The mover's feet are at z = 0; the player's head is at -13312, its step 6656.
  static const Case CASES[] = {
      {"level opening", 0, -16384, 0, true},
      {"floor exactly a step up", -6656, -30000, 0, true},
      {"floor a unit more than a step up", -6657, -30000, 0, false},
      {"ceiling at head height", 0, -13312, 0, true},
      {"ceiling below the head", 0, -13311, 0, false},
      {"blocking portal", 0, -16384, 1, false},
      // A mover 1000 high that steps 900: the gap must be at least 500.
      {"gap of half the height", -500, -1000, 0, true, {64, 1000, 900}},
      {"gap under half the height", -900, -1000, 0, false, {64, 1000, 900}},
  };
  for (const Case& c : CASES) {
    LevelBuilder b;
    const int a = b.add_room(0, 0, 1024, 1024, 0, -16384);
    const int n = b.add_room(1024, 0, 2048, 1024, c.next_floor, c.next_ceiling);
    b.join(a, n);
    const int portal = b.wall_at(a, {1024, 0});
    b.wall(portal).cstat = c.cstat;
    const Map m = b.build();
    const ClipResult r = move(m, 800, 512, 0, a, 600, 0, c.shape);
    if (c.passes) {
      EXPECT_NEAR(r.x, 1400, 1e-9) << c.what;
      EXPECT_EQ(r.sector, n) << c.what;
      EXPECT_EQ(r.hit, ClipHit::none()) << c.what;
    } else {
      EXPECT_NEAR(r.x, 1024 - 64.01, 1e-9) << c.what;
      EXPECT_EQ(r.sector, a) << c.what;
      EXPECT_EQ(r.hit, ClipHit::wall(static_cast<std::uint64_t>(portal))) << c.what;
    }
  }
}

TEST(ClipMove, OnTheLineOfAClosedPortalIsPushedIntoTheWallsOwnSector) {
  // Standing exactly on x = 1024 (inside room 1 by the inside test): the side test counts the
  // line as room 0's side of its blocking wall 1, whose left normal points into room 0.
  LevelBuilder b;
  const int a = b.add_room(0, 0, 1024, 1024, 0, -16384);
  const int n = b.add_room(1024, 0, 2048, 1024, 0, -16384);
  b.join(a, n);
  b.wall(1).cstat = 1;
  const Map m = b.build();
  const ClipResult r = move(m, 1024, 512, 0, n, 0, 0);
  EXPECT_NEAR(r.x, 1024 - 64.01, 1e-9);
  EXPECT_DOUBLE_EQ(r.y, 512);
  EXPECT_EQ(r.sector, a);
  EXPECT_EQ(r.hit, ClipHit::wall(1));
}

TEST(ClipMove, Blockers) {
  LevelBuilder b;
  b.add_room(0, 0, 4096, 4096, 0, -16384);
  const Map m = b.build();
  const Blocker pillar{
      .x = 2000, .y = 1000, .radius = 100, .bottom_z = 0, .top_z = -1000, .sprite = 12};
  // Head-on: ends 164.01 before the axis, the sprite reported.
  const ClipResult r = move(m, 1000, 1000, 0, 0, 1500, 0, PLAYER, {&pillar, 1});
  EXPECT_NEAR(r.x, 2000 - 164.01, 1e-9);
  EXPECT_DOUBLE_EQ(r.y, 1000);
  EXPECT_EQ(r.hit, ClipHit::sprite(12));
  // Above the mover's head or below its feet: ignored.
  for (const Blocker& off :
       {Blocker{2000, 1000, 100, -14000, -20000, 12}, Blocker{2000, 1000, 100, 5000, 1, 12}}) {
    const ClipResult passed = move(m, 1000, 1000, 0, 0, 1500, 0, PLAYER, {&off, 1});
    EXPECT_NEAR(passed.x, 2500, 1e-9);
    EXPECT_EQ(passed.hit, ClipHit::none());
  }
  // Standing exactly on the axis: not pushed.
  const ClipResult on_axis = move(m, 2000, 1000, 0, 0, 0, 0, PLAYER, {&pillar, 1});
  EXPECT_EQ(on_axis, (ClipResult{2000, 1000, 0, ClipHit::none()}));
  // Sliding along the wall at x = 4096 into a sprite standing by it: the move is stopped by
  // the sprite, but the wall was touched first and stays the reported hit.
  const Blocker by_wall{
      .x = 3960, .y = 1700, .radius = 100, .bottom_z = 0, .top_z = -1000, .sprite = 3};
  const double a = std::numbers::pi / 6;
  const ClipResult slide =
      move(m, 3900, 1000, 0, 0, 1000 * std::sin(a), 1000 * std::cos(a), PLAYER, {&by_wall, 1});
  EXPECT_EQ(slide.hit, ClipHit::wall(1));
  EXPECT_LT(slide.y, 1600);
  EXPECT_GT(slide.y, 1400);
}

TEST(ClipMove, AcrossAChainOfThinSectors) {
  // 40 rooms 50 units long: one move of 1800 from room 2 crosses 36 portals, several of them
  // inside the mover's radius at every sub-step, and knows where it ends.
  const Map m = testkit::corridor_builder(40, 50, 512, 0, -16384).build();
  const ClipResult r = move(m, 125, 256, 0, 2, 1800, 0);
  EXPECT_NEAR(r.x, 1925, 1e-9);
  EXPECT_EQ(r.sector, 38);
  EXPECT_EQ(r.hit, ClipHit::none());
  // Hitscan down the same corridor stops at the far wall of room 39.
  const HitResult h = trace(m, 25, 256, -100, 0, 1, 0, 0, 1e5);
  EXPECT_EQ(h.kind, HitKind::Wall);
  EXPECT_EQ(h.sector, 39);
  EXPECT_DOUBLE_EQ(h.distance, 1975);
}

}  // namespace
}  // namespace gw::collide_test

namespace gw::collide_test {
namespace {

// Seeded random shots and moves over a sloped, stepped grid: every answer must be
// consistent with the level (a wall hit lies on that wall of that sector, a plane hit on that
// plane, a move ends inside the sector it reports).
// clip_move against the plain algorithm, which measures every wall of every listed sector,
// on a table of moves that end just inside and just outside the distances where a wall
// starts to matter: the mover's radius (pushes) and the flood's reach, move length + radius
// + 16 (the sectors listed). A wrong quick rejection of walls or of the flood shows here.
ClipResult plain_clip_move(const Map& m, std::span<const Blocker> blockers, double x, double y,
                           double z, std::int32_t sector, double dx, double dy,
                           const ClipShape& shape) {
  const double len = std::hypot(dx, dy);
  const double radius = shape.radius;
  std::uint64_t n = static_cast<std::uint64_t>(std::ceil(len / std::max(radius * 0.5, 1.0)));
  n = std::min<std::uint64_t>(n, 64);
  if (n == 0) n = 1;
  const double step_x = dx / static_cast<double>(n), step_y = dy / static_cast<double>(n);
  const double search = len + radius + 16;
  double px = x, py = y;
  std::int32_t s = sector;
  ClipHit hit;
  for (std::uint64_t k = 0; k < n; ++k) {
    double qx = px + step_x, qy = py + step_y;
    for (int pass = 0; pass < 4; ++pass) {
      bool pushed = false;
      for (const std::uint64_t ls : sectors_in_radius(m.sectors, m.walls, s, qx, qy, search)) {
        const Sector& sec = m.sectors[ls];
        for (std::int32_t i = sec.wallptr; i < sec.wallptr + sec.wallnum; ++i) {
          const Wall& w = m.walls[static_cast<std::size_t>(i)];
          const Wall& e = m.walls[static_cast<std::size_t>(w.point2)];
          const double x0 = w.x, y0 = w.y;
          const double wx = double(e.x) - x0, wy = double(e.y) - y0;
          const double len2 = wx * wx + wy * wy;
          double cx = x0, cy = y0;
          if (len2 >= 1e-12) {
            const double t = std::clamp(((qx - x0) * wx + (qy - y0) * wy) / len2, 0.0, 1.0);
            cx = x0 + t * wx;
            cy = y0 + t * wy;
          }
          const double dist = std::hypot(qx - cx, qy - cy);
          if (dist >= radius) continue;
          const double side = wx * (py - y0) - wy * (px - x0);
          bool push = false;
          if (side < 0) {
            push = w.nextsector < 0;
          } else if (w.nextsector < 0 || (w.cstat & 1) != 0) {
            push = true;
          } else {
            const PlaneHeights h = plane_heights_at(m.sectors, m.walls, w.nextsector, cx, cy);
            push = !(!(h.floor_z < z - shape.step) && !(h.ceiling_z > z - shape.height) &&
                     !(h.floor_z - h.ceiling_z < shape.height * 0.5));
          }
          if (!push) continue;
          double nx = 0, ny = 0;
          if (dist > 1e-6) {
            nx = (qx - cx) / dist;
            ny = (qy - cy) / dist;
          } else {
            const double wl = std::max(std::hypot(wx, wy), 1e-9);
            nx = -wy / wl;
            ny = wx / wl;
          }
          const double amount = radius - dist + 0.01;
          qx += nx * amount;
          qy += ny * amount;
          pushed = true;
          if (hit.kind == ClipHit::Kind::None) hit = ClipHit::wall(static_cast<std::uint64_t>(i));
        }
      }
      for (const Blocker& b : blockers) {
        if (!(z - shape.height <= b.bottom_z && b.top_z <= z)) continue;
        const double d = std::hypot(qx - b.x, qy - b.y);
        const double reach = b.radius + radius;
        if (!(d > 1e-6 && d < reach)) continue;
        const double amount = reach - d + 0.01;
        qx += (qx - b.x) / d * amount;
        qy += (qy - b.y) / d * amount;
        pushed = true;
        if (hit.kind == ClipHit::Kind::None) hit = ClipHit::sprite(b.sprite);
      }
      if (!pushed) break;
    }
    const std::int32_t next = find_sector_near(m.sectors, m.walls, qx, qy, s);
    if (next < 0) return {px, py, find_sector_near(m.sectors, m.walls, px, py, sector), hit};
    px = qx;
    py = qy;
    s = next;
  }
  return {px, py, s, hit};
}

TEST(ClipMove, SameAsThePlainMoveNearTheReach) {
  // Two rooms joined at x = 1024 under a solid wall at y = 0; the second room's floor is a
  // step too high for half the cases' shapes.
  LevelBuilder b;
  const int a = b.add_room(0, 0, 1024, 1024, 0, -16384);
  b.join(a, b.add_room(1024, 0, 2048, 1024, -7000, -16384));
  const Map m = b.build();
  const Blocker blockers[] = {{700, 300, 40, 0, -8000, 9}};
  int compared = 0;
  int pushes = 0;
  int crossed = 0;
  for (const ClipShape shape : {ClipShape{64, 8192, 6144}, ClipShape{32, 4096, 8192}}) {
    // Around a sub-step (half the radius) too: shorter moves skip working out their length.
    for (const double step : {0.0, 10.0, 15.99, 16.0, 16.01, 30.0, 31.99, 32.0, 32.01, 100.0}) {
      const double reach = step + shape.radius + 16;
      for (const double edge : {shape.radius, reach}) {
        for (const double gap : {-1.0, -1e-6, 0.0, 1e-6, 0.5, 1.0, 1.5, 2.5}) {
          // Ends at `edge` + `gap` from the portal (x = 1024), the solid wall (y = 0) and
          // the corner, moving toward them or along them.
          const double at = edge + gap;
          // Past the portal as well, into the second room when its step admits the shape.
          const double ends[][2] = {
              {1024 - at, 512}, {512, at}, {1024 - at, at}, {700, 300 + at}, {1024 + at, 512}};
          for (const auto& end : ends) {
            for (const double angle : {0.0, 0.5 * std::numbers::pi, std::numbers::pi, -0.8}) {
              const double ddx = std::cos(angle) * step, ddy = std::sin(angle) * step;
              const double sx = end[0] - ddx, sy = end[1] - ddy;
              if (find_sector(m.sectors, m.walls, sx, sy, a) != a) continue;
              const ClipResult fast =
                  clip_move(m.sectors, m.walls, blockers, sx, sy, 0, a, ddx, ddy, shape);
              const ClipResult plain = plain_clip_move(m, blockers, sx, sy, 0, a, ddx, ddy, shape);
              ASSERT_EQ(fast, plain) << "from (" << sx << ", " << sy << ") by (" << ddx << ", "
                                     << ddy << ") radius " << shape.radius;
              ++compared;
              pushes += fast.hit.kind != ClipHit::Kind::None ? 1 : 0;
              crossed += fast.sector != a ? 1 : 0;
            }
          }
        }
      }
    }
  }
  EXPECT_GT(compared, 500);
  EXPECT_GT(pushes, 50);
  EXPECT_GT(crossed, 20);
}

// A mover whose sector does not hold it, far from that sector's walls or near them: the
// move ends where the plain move's sector search puts it.
TEST(ClipMove, SectorThatDoesNotHoldTheMoverAsThePlainMove) {
  LevelBuilder b;
  const int a = b.add_room(0, 0, 1024, 1024, 0, -16384);
  const int e = b.add_room(1024, 0, 2048, 1024, 0, -16384);
  b.join(a, e);
  const int far = b.add_room(4096, 0, 5120, 1024, 0, -16384);
  const Map m = b.build();
  const ClipShape shape{32, 4096, 8192};
  struct Case {
    double x, y;
    int sector;
  };
  const Case cases[] = {{1500, 500, a},  {1100, 500, a}, {500, 500, e},  {4500, 500, a},
                        {500, 500, far}, {3000, 500, a}, {500, 1100, a}, {500, 500, a}};
  for (const Case& c : cases) {
    for (const double dx : {0.0, 10.0, -30.0}) {
      const ClipResult fast =
          clip_move(m.sectors, m.walls, {}, c.x, c.y, 0, c.sector, dx, 3, shape);
      const ClipResult plain = plain_clip_move(m, {}, c.x, c.y, 0, c.sector, dx, 3, shape);
      EXPECT_EQ(fast, plain) << "from (" << c.x << ", " << c.y << ") in " << c.sector;
    }
  }
}

TEST(Collide, RandomQueriesAgreeWithTheLevel) {
  const Map m = testkit::grid_level(6, 5, {.floor_step = 2048, .floor_heinum = 300});
  std::mt19937 rng(20240611);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 1500; ++i) {
    const double x = 50 + unit(rng) * (6 * 1024 - 100), y = 50 + unit(rng) * (5 * 1024 - 100);
    const int s = find_sector(m.sectors, m.walls, x, y, -1);
    ASSERT_GE(s, 0);
    const PlaneHeights here = plane_heights_at(m.sectors, m.walls, s, x, y);
    const double z = here.ceiling_z + unit(rng) * (here.floor_z - here.ceiling_z);
    const double a = unit(rng) * 2 * std::numbers::pi;
    const double slope = (unit(rng) - 0.5) * 4;
    const HitResult h = trace(m, x, y, z, s, std::cos(a), std::sin(a), slope, 20000);
    ASSERT_NE(h.kind, HitKind::None) << "a closed level stops every ray";
    EXPECT_GE(h.distance, 0);
    EXPECT_LE(h.distance, 20000);
    EXPECT_NEAR(h.x, x + std::cos(a) * h.distance, 1e-6);
    EXPECT_NEAR(h.z, z + slope * h.distance, 1e-6);
    const Sector& hs = m.sectors[static_cast<std::size_t>(h.sector)];
    if (h.kind == HitKind::Wall) {
      ASSERT_GE(static_cast<int>(h.index), hs.wallptr);
      ASSERT_LT(static_cast<int>(h.index), hs.wallptr + hs.wallnum);
      const Wall& w = m.walls[h.index];
      const Wall& e = m.walls[static_cast<std::size_t>(w.point2)];
      const double wx = e.x - w.x, wy = e.y - w.y;
      EXPECT_NEAR((h.x - w.x) * wy - (h.y - w.y) * wx, 0, 1e-3 * std::hypot(wx, wy));
    } else {
      ASSERT_EQ(static_cast<int>(h.index), h.sector);
      const PlaneHeights at = plane_heights_at(m.sectors, m.walls, h.sector, h.x, h.y);
      EXPECT_NEAR(h.z, h.kind == HitKind::Floor ? at.floor_z : at.ceiling_z, 1e-6);
    }

    const double len = unit(rng) * 3000;
    const ClipResult r = move(m, x, y, here.floor_z, s, len * std::cos(a), len * std::sin(a));
    ASSERT_GE(r.sector, 0);
    EXPECT_TRUE(point_in_sector(m.sectors, m.walls, r.sector, r.x, r.y));
  }
}

}  // namespace
}  // namespace gw::collide_test
