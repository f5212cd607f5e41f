// The test kit's level builder: every later test stands on its maps, so their structure is
// checked here against the rules a map must follow.
#include "testkit/level_builder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testkit/map_writer.h"

namespace gw::testkit::level_builder_test {
namespace {

// Checks everything a consumer of a built map relies on: index ranges as the map reader
// validates them, closed loops inside each sector's range, loops with the interior on their
// left (positive total signed area), and portals that pair up with reversed end points.
void expect_well_formed(const Map& m) {
  const auto nsec = static_cast<int>(m.sectors.size());
  const auto nwall = static_cast<int>(m.walls.size());
  for (int s = 0; s < nsec; ++s) {
    const Sector& sec = m.sectors[static_cast<std::size_t>(s)];
    ASSERT_GE(sec.wallptr, 0) << "sector " << s;
    ASSERT_GE(sec.wallnum, 3) << "sector " << s;
    ASSERT_LE(sec.wallptr + sec.wallnum, nwall) << "sector " << s;
    // Every wall's point2 stays in the sector, and following it from any wall comes back.
    std::vector<int> seen(static_cast<std::size_t>(sec.wallnum), 0);
    double area2 = 0;
    for (int w = sec.wallptr; w < sec.wallptr + sec.wallnum; ++w) {
      const Wall& wall = m.walls[static_cast<std::size_t>(w)];
      ASSERT_GE(wall.point2, sec.wallptr) << "wall " << w;
      ASSERT_LT(wall.point2, sec.wallptr + sec.wallnum) << "wall " << w;
      ++seen[static_cast<std::size_t>(wall.point2 - sec.wallptr)];
      const Wall& end = m.walls[static_cast<std::size_t>(wall.point2)];
      area2 += double(wall.x) * end.y - double(end.x) * wall.y;
      int at = w, steps = 0;
      do {
        at = m.walls[static_cast<std::size_t>(at)].point2;
        ++steps;
      } while (at != w && steps <= sec.wallnum);
      EXPECT_EQ(at, w) << "loop through wall " << w << " does not close";
    }
    for (int c : seen) EXPECT_EQ(c, 1) << "sector " << s << ": point2 is not a permutation";
    EXPECT_GT(area2, 0) << "sector " << s << " is wound the wrong way";
    if (sec.extra > 0) {
      EXPECT_LT(sec.extra, static_cast<int>(m.xsectors.size()));
    }
  }
  for (int w = 0; w < nwall; ++w) {
    const Wall& wall = m.walls[static_cast<std::size_t>(w)];
    if (wall.extra > 0) {
      EXPECT_LT(wall.extra, static_cast<int>(m.xwalls.size()));
    }
    EXPECT_EQ(wall.nextwall < 0, wall.nextsector < 0) << "wall " << w;
    if (wall.nextwall < 0) continue;
    ASSERT_LT(wall.nextwall, nwall);
    ASSERT_LT(wall.nextsector, nsec);
    const Wall& other = m.walls[static_cast<std::size_t>(wall.nextwall)];
    EXPECT_EQ(other.nextwall, w) << "wall " << w << " portal is one-sided";
    const Sector& ns = m.sectors[static_cast<std::size_t>(wall.nextsector)];
    EXPECT_GE(wall.nextwall, ns.wallptr);
    EXPECT_LT(wall.nextwall, ns.wallptr + ns.wallnum);
    const Wall& end = m.walls[static_cast<std::size_t>(wall.point2)];
    const Wall& other_end = m.walls[static_cast<std::size_t>(other.point2)];
    EXPECT_EQ(other.x, end.x);
    EXPECT_EQ(other.y, end.y);
    EXPECT_EQ(other_end.x, wall.x);
    EXPECT_EQ(other_end.y, wall.y);
  }
  for (const Sprite& sp : m.sprites) {
    EXPECT_GE(sp.sectnum, 0);
    EXPECT_LT(sp.sectnum, nsec);
    if (sp.extra > 0) {
      EXPECT_LT(sp.extra, static_cast<int>(m.xsprites.size()));
    }
  }
  EXPECT_EQ(m.sky_offsets.size(), 1u);

  // The reader's own checks pass, and the level survives a MAP file round trip unchanged.
  const auto valid = validate_map(m);
  EXPECT_TRUE(valid.has_value()) << (valid ? "" : valid.error().message);
  const auto back = parse_map(write_map(m));
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_TRUE(*back == m) << "round trip changed the level";
}

int portal_count(const Map& m) {
  int n = 0;
  for (const Wall& w : m.walls) n += w.nextwall >= 0;
  return n;
}

struct LevelCase {
  const char* name;
  std::function<Map()> make;
  int sectors;
  int walls;
  int portals;  // walls with a nextwall (twice the number of openings)
};

const LevelCase LEVELS[] = {
    {"TwoRooms",
     [] {
       LevelBuilder b;
       const int a = b.add_room(0, 0, 1024, 1024, 0, -8192);
       const int c = b.add_room(1024, 0, 2048, 1024, 0, -8192);
       b.join(a, c);
       return b.build();
     },
     2, 8, 2},
    {"CorridorAgainstTheMiddleOfASide",  // the room's side is split in three
     [] {
       LevelBuilder b;
       const int a = b.add_room(0, 0, 1024, 1024, 0, -8192);
       const int c = b.add_room(1024, 256, 3072, 768, 0, -8192);
       b.join(c, a);
       return b.build();
     },
     2, 10, 2},
    {"PillarAndTriangle",
     [] {
       LevelBuilder b;
       const int a = b.add_room(0, 0, 2048, 2048, 0, -8192);
       b.add_inner_loop(a, {{512, 512}, {512, 1024}, {1024, 1024}, {1024, 512}});
       const int t = b.add_polygon({{2048, 0}, {4096, 1024}, {2048, 2048}}, 0, -8192);
       b.join(a, t);
       return b.build();
     },
     2, 11, 2},
    {"SplitCarriedToAnEarlierJoin",  // c overlaps b and touches a's shared edge
     [] {
       LevelBuilder b;
       const int a = b.add_room(0, 0, 1024, 1024, 0, -8192);
       const int m = b.add_room(1024, 0, 2048, 1024, 0, -8192);
       b.join(a, m);
       const int c = b.add_room(1024, 256, 1536, 768, 0, -8192);
       b.join(a, c);
       return b.build();
     },
     3, 16, 6},
    {"Grid5x4", [] { return grid_level(5, 4, {.floor_step = 512, .floor_heinum = 128}); }, 20, 80,
     2 * (4 * 4 + 5 * 3)},
};

class BuiltLevel : public testing::TestWithParam<LevelCase> {};

TEST_P(BuiltLevel, IsWellFormed) {
  const Map m = GetParam().make();
  EXPECT_EQ(static_cast<int>(m.sectors.size()), GetParam().sectors);
  EXPECT_EQ(static_cast<int>(m.walls.size()), GetParam().walls);
  EXPECT_EQ(portal_count(m), GetParam().portals);
  expect_well_formed(m);
}

INSTANTIATE_TEST_SUITE_P(LevelBuilder, BuiltLevel, testing::ValuesIn(LEVELS),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(LevelBuilder, RoomLoopStartsOnTheMinYSideRunningPlusX) {
  LevelBuilder b;
  b.add_room(1024, 512, 0, 0, 100, -100);  // corners in any order
  const Map m = b.build();
  ASSERT_EQ(m.walls.size(), 4u);
  EXPECT_EQ(m.walls[0].x, 0);
  EXPECT_EQ(m.walls[0].y, 0);
  EXPECT_EQ(m.walls[1].x, 1024);
  EXPECT_EQ(m.walls[1].y, 0);
  EXPECT_EQ(m.walls[2].y, 512);
  EXPECT_EQ(m.sectors[0].floor.z, 100);
  EXPECT_EQ(m.sectors[0].ceiling.z, -100);
  // Default start: middle of room 0, on its floor.
  EXPECT_EQ(m.start_x, 512);
  EXPECT_EQ(m.start_y, 256);
  EXPECT_EQ(m.start_z, 100);
  EXPECT_EQ(m.start_sector, 0);
}

TEST(LevelBuilder, TJunctionLinksOnlyTheSharedPiece) {
  LevelBuilder b;
  const int room = b.add_room(0, 0, 1024, 1024, 0, -8192);
  const int hall = b.add_room(1024, 256, 3072, 768, 0, -8192);
  b.join(room, hall);
  const int door = b.wall_at(room, {1024, 256});
  const int back = b.wall_at(hall, {1024, 768});
  b.wall(door).cstat = 0x41;
  const Map m = b.build();
  EXPECT_EQ(m.walls[static_cast<std::size_t>(door)].nextwall, back);
  EXPECT_EQ(m.walls[static_cast<std::size_t>(door)].nextsector, hall);
  EXPECT_EQ(m.walls[static_cast<std::size_t>(door)].cstat, 0x41);
  EXPECT_EQ(m.walls[static_cast<std::size_t>(back)].nextsector, room);
  EXPECT_LT(m.walls[static_cast<std::size_t>(b.wall_at(room, {1024, 0}))].nextwall, 0);
  EXPECT_LT(m.walls[static_cast<std::size_t>(b.wall_at(room, {1024, 768}))].nextwall, 0);
}

TEST(LevelBuilder, ExtensionRecordsAreNumberedInRecordOrder) {
  LevelBuilder b;
  const int s0 = b.add_room(0, 0, 1024, 1024, 0, -8192);
  const int s1 = b.add_room(1024, 0, 2048, 1024, 0, -8192);
  b.join(s0, s1);
  b.set_floor_slope(s1, -512);
  const int p0 = b.add_sprite(s0, 100, 100, 0);
  const int p1 = b.add_sprite(s1, 1500, 100, 0);
  XSector xs1, xs0;
  xs1.rx_id = 7;
  xs0.rx_id = 3;
  b.set_xsector(s1, xs1);  // added first, but sector 0's comes first in the map
  b.set_xsector(s0, xs0);
  XWall xw;
  xw.tx_id = 9;
  b.set_xwall(b.first_wall(s1) + 2, xw);
  XSprite xp;
  xp.rx_id = 5;
  b.set_xsprite(p1, xp);
  const Map m = b.build();

  EXPECT_EQ(m.sectors[0].extra, 1);
  EXPECT_EQ(m.sectors[1].extra, 2);
  ASSERT_EQ(m.xsectors.size(), 3u);
  EXPECT_EQ(m.xsectors[0], XSector{});
  EXPECT_EQ(m.xsectors[1].rx_id, 3u);
  EXPECT_EQ(m.xsectors[2].rx_id, 7u);
  EXPECT_EQ(m.walls[6].extra, 1);
  ASSERT_EQ(m.xwalls.size(), 2u);
  EXPECT_EQ(m.xwalls[1].tx_id, 9u);
  EXPECT_EQ(m.sprites[static_cast<std::size_t>(p0)].extra, -1);
  EXPECT_EQ(m.sprites[static_cast<std::size_t>(p1)].extra, 1);
  EXPECT_EQ(m.sprites[static_cast<std::size_t>(p1)].sectnum, s1);
  EXPECT_EQ(m.xsprites[1].rx_id, 5u);
  for (const Wall& w : m.walls) EXPECT_TRUE(w.extra == -1 || w.extra == 1);
  EXPECT_EQ(m.sectors[1].floor.stat & 2, 2);
  EXPECT_EQ(m.sectors[1].floor.heinum, -512);
  EXPECT_EQ(m.sectors[0].floor.stat & 2, 0);
  expect_well_formed(m);
}

TEST(LevelBuilderDeathTest, MisuseStopsTheTest) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  LevelBuilder b;
  EXPECT_DEATH(b.add_polygon({{0, 0}, {0, 100}, {100, 0}}, 0, -100), "interior on the left");
  const int a = b.add_room(0, 0, 100, 100, 0, -100);
  const int c = b.add_room(500, 0, 600, 100, 0, -100);
  EXPECT_DEATH(b.join(a, c), "share no edge");
}

}  // namespace
}  // namespace gw::testkit::level_builder_test
