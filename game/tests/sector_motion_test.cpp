/*
 * Builds small levels in memory and checks where sectors, walls and sprites end up when a sector
 * is put at a fraction between its off and on ends. Most tests follow one path: LevelBuilder lays
 * out rooms and markers, World::create loads them, Triggers::create derives tables from that
 * world, and move_sector then changes both. The Triggers object carries state from one call to the
 * next (slide references, stored transforms, the carries recorded so far), so the order of calls
 * within a test matters. The later tests call the helpers directly: transforms, moving-wall
 * selection, the slide check, segment crossing, and the grouping of walls by point.
 */
#include "game/sector_motion.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <ostream>
#include <utility>
#include <vector>

#include "game/types.h"
#include "game/world.h"
#include "testkit/level_builder.h"

namespace gw::sector_motion_test {
namespace {

// Sprite `i` of the world, by the level builder's int index.
const Sprite& sprite_at(const World& w, int i) {
  return w.sprites[static_cast<std::size_t>(i)];
}

using testkit::LevelBuilder;
using testkit::Point;

// Both coordinates come back as one pair, so a single expectation compares the whole point and
// prints both numbers when it fails.
std::pair<std::int32_t, std::int32_t> at(const World& w, int wall) {
  return {w.walls[static_cast<std::size_t>(wall)].x, w.walls[static_cast<std::size_t>(wall)].y};
}

// ---------------------------------------------------------------------------------------
// Heights

struct HeightCase {
  const char* name;
  // The pairs are the heights at t = 0 (off) and t = 1 (on). The expected value is off + (on -
  // off) * t, rounded to a whole unit with halves going away from zero.
  std::int32_t off_floor, on_floor, off_ceil, on_ceil;
  double t;
  std::int32_t floor, ceiling;  // expected
};

class Heights : public testing::TestWithParam<HeightCase> {};

TEST_P(Heights, FollowTheFractionRoundedHalfAwayFromZero) {
  const HeightCase& c = GetParam();
  LevelBuilder b;
  const int s = b.add_room(0, 0, 1024, 1024, 100, -100);
  b.sector(s).lotag = 600;
  XSector x;
  x.off_floor_z = c.off_floor;
  x.on_floor_z = c.on_floor;
  x.off_ceil_z = c.off_ceil;
  x.on_ceil_z = c.on_ceil;
  b.set_xsector(s, x);
  World w = World::create("T", b.build());
  Triggers t = Triggers::create(w);
  // This sector has heights but no walls or markers to move, so the call must leave no slide
  // reference and no carry behind, which the last two expectations check.
  move_sector(t, w, 0, c.t);
  EXPECT_EQ(w.sectors[0].floor.z, c.floor);
  EXPECT_EQ(w.sectors[0].ceiling.z, c.ceiling);
  EXPECT_TRUE(t.slide_ref.empty());
  EXPECT_TRUE(t.carries.empty());
}

INSTANTIATE_TEST_SUITE_P(MoveSector, Heights,
                         testing::ValuesIn(std::vector<HeightCase>{
                             // Equal pairs: the sector keeps its loaded heights, not the pair's.
                             {"equal_pairs_do_nothing", 7, 7, -7, -7, 0.5, 100, -100},
                             {"half_rounds_up", 0, 3, 0, 0, 0.5, 2, 0},
                             {"negative_half_rounds_down", -3, 0, 0, -5, 0.5, -2, -3},
                             {"off_end", 0, 4096, -8192, 0, 0.0, 0, -8192},
                             {"on_end", 0, 4096, -8192, 0, 1.0, 4096, 0},
                             // The difference wraps to -1 in 32 bits; the result saturates.
                             {"wrapping_difference", INT32_MIN, INT32_MAX, 0, 0, 1.0, INT32_MIN, 0},
                         }),
                         [](const testing::TestParamInfo<HeightCase>& p) { return p.param.name; });

TEST(MoveSector, SpritesNearTheOldFloorFollowIt) {
  LevelBuilder b;
  const int lift = b.add_room(0, 0, 1024, 1024, 8192, -8192);
  const int other = b.add_room(1024, 0, 2048, 1024, 8192, -8192);
  b.join(lift, other);
  b.sector(lift).lotag = 602;
  XSector x;
  x.off_floor_z = 8192;
  x.on_floor_z = 4096;
  x.off_ceil_z = -8192;
  x.on_ceil_z = -8192;
  b.set_xsector(lift, x);
  // These three sprites probe the edge of the range: 256 units above or below the old floor still
  // rides along, 257 does not. z grows downwards, so 8192 - 256 is above the floor.
  const int above = b.add_sprite(lift, 100, 100, 8192 - 256);
  const int below = b.add_sprite(lift, 100, 100, 8192 + 256);
  const int too_far = b.add_sprite(lift, 100, 100, 8192 - 257);
  const int freed = b.add_sprite(lift, 100, 100, 8192);
  // This sprite lies exactly on the floor, so its status alone keeps it from being moved. The next
  // one is at the same height too, but belongs to the other sector.
  b.sprite(freed).statnum = FREE_STATNUM;
  const int elsewhere = b.add_sprite(other, 1500, 100, 8192);
  const int at_ceiling = b.add_sprite(lift, 100, 100, -8192);
  // What flies is not carried by the floor under it.
  const int shot = b.add_sprite(lift, 200, 100, 8192 - 100);
  b.sprite(shot).statnum = STAT_PROJECTILE;
  const int puff = b.add_sprite(lift, 300, 100, 8192 - 100);
  b.sprite(puff).statnum = STAT_EFFECT;
  World w = World::create("T", b.build());
  Triggers t = Triggers::create(w);

  // A quarter of the way from 8192 to 4096 is 7168, so the floor and what rides it change by
  // -1024.
  move_sector(t, w, static_cast<std::uint64_t>(lift), 0.25);
  EXPECT_EQ(w.sectors[0].floor.z, 7168);
  EXPECT_EQ(sprite_at(w, shot).z, 8192 - 100);
  EXPECT_EQ(sprite_at(w, puff).z, 8192 - 100);
  EXPECT_EQ(sprite_at(w, above).z, 8192 - 256 - 1024);
  EXPECT_EQ(sprite_at(w, below).z, 8192 + 256 - 1024);
  EXPECT_EQ(sprite_at(w, too_far).z, 8192 - 257);
  EXPECT_EQ(sprite_at(w, freed).z, 8192);
  EXPECT_EQ(sprite_at(w, elsewhere).z, 8192);
  EXPECT_EQ(sprite_at(w, at_ceiling).z, -8192);

  // The same fraction again moves nothing; the carried sprites ride along the next step.
  move_sector(t, w, static_cast<std::uint64_t>(lift), 0.25);
  EXPECT_EQ(sprite_at(w, above).z, 8192 - 256 - 1024);
  // The floor goes from 7168 to 4096, a change of -3072. The sprite above now stands at 6912,
  // still 256 from the floor it rode up on, so it is taken again and its total comes to -4096.
  // Measuring nearness from the loaded floor instead would drop it here.
  move_sector(t, w, static_cast<std::uint64_t>(lift), 1.0);
  EXPECT_EQ(sprite_at(w, above).z, 8192 - 256 - 4096);
  EXPECT_EQ(sprite_at(w, below).z, 8192 + 256 - 4096);
}

// Within a trigger step the sprites are listed by sector once; the moves are the same as
// without the list, sprites outside every sector included.
TEST(MoveSector, SpritesListedBySectorMoveAsWithoutTheList) {
  LevelBuilder b;
  const int lift = b.add_room(0, 0, 1024, 1024, 8192, -8192);
  const int other = b.add_room(1024, 0, 2048, 1024, 8192, -8192);
  b.join(lift, other);
  for (int s : {lift, other}) {
    b.sector(s).lotag = 600;
    XSector x;
    x.off_floor_z = 8192;
    x.on_floor_z = 4096;
    x.off_ceil_z = -8192;
    x.on_ceil_z = -8192;
    b.set_xsector(s, x);
  }
  // A sprite belongs to the sector whose number it holds, not to the one its position lies in, as
  // those given to `other` show. At the start i = 0, 1 and 2 are within 256 of the floor. The
  // rising floor picks up more: at t = 0.25 the lift is at 7168, and i = 10 at 7192 is now in
  // range.
  for (int i = 0; i < 12; ++i) b.add_sprite(i % 2 == 0 ? lift : other, 100, 100, 8192 - 100 * i);
  Sprite stray;
  // A sector number of -1 and one past the last sector must both be passed over when the list is
  // made, since neither can serve as an index into a per-sector table.
  stray.sectnum = -1;
  stray.z = 8192;
  b.add_sprite(stray);
  stray.sectnum = 99;
  b.add_sprite(stray);
  World plain = World::create("T", b.build());
  // The copy is taken before any move, so both worlds start equal and a later difference can come
  // only from the list.
  World listed = plain;
  Triggers tp = Triggers::create(plain);
  Triggers tl = Triggers::create(listed);

  index_sprites_by_sector(tl, listed);
  // The two sectors move in turn at different fractions, so entries of the list that belong to one
  // sector have to stay right while the other one moves.
  for (double t : {0.25, 0.5, 1.0}) {
    move_sector(tp, plain, static_cast<std::uint64_t>(lift), t);
    move_sector(tl, listed, static_cast<std::uint64_t>(lift), t);
    move_sector(tp, plain, static_cast<std::uint64_t>(other), t / 2);
    move_sector(tl, listed, static_cast<std::uint64_t>(other), t / 2);
  }
  drop_sprite_index(tl);
  EXPECT_EQ(listed.sprites, plain.sprites);
  // Guards the comparison above: two worlds in which no sprite moved would be equal as well.
  EXPECT_NE(listed.sprites, World::create("T", b.build()).sprites);
  EXPECT_TRUE(tl.scratch.sector_sprite_start.empty() && tl.scratch.sector_sprites.empty());
}

TEST(MoveSector, OtherTypesAndPlainSectorsStayPut) {
  LevelBuilder b;
  for (int i = 0; i < 3; ++i) b.add_room(i * 1024, 0, i * 1024 + 1024, 1024, 100, -100);
  b.sector(0).lotag = 601;
  b.sector(1).lotag = 618;
  b.sector(2).lotag = 600;  // no XSector
  XSector x;
  // With this on height a sector whose type follows its heights would move its floor at t = 1.
  // Types 601 and 618 do not, and sector 2 has a type that does but no record to read heights
  // from.
  x.on_floor_z = 500;
  b.set_xsector(0, x);
  b.set_xsector(1, x);
  World w = World::create("T", b.build());
  const World before = w;
  Triggers t = Triggers::create(w);
  for (std::uint64_t s = 0; s < 3; ++s) move_sector(t, w, s, 1.0);
  EXPECT_EQ(w, before);
}

// ---------------------------------------------------------------------------------------
// Slides: a sliding room B between x 1024 and 1536 with a room C beyond it sharing its
// right edge. Marker 0 and 1 stand in C.

struct SlideLevel {
  World world;
  int b1 = 0, b2 = 0, c0 = 0, c3 = 0;  // walls starting at (1536, 0) and (1536, 1024)
  // Sprite indices in the sliding room: an ordinary sprite, one with statnum 10 and one that is
  // freed. The last two must stay put when the sector carries its sprites.
  int carried = 0, pinned = 0, freed = 0;
};

// The slide is the vector from marker 0 to marker 1, so marker 1 is placed at marker 0 plus
// `delta`. The sliding room is added first and is therefore sector 0, the number the tests pass to
// move_sector. `state` is the end at which the level is loaded, and the slide is measured from
// that end.
SlideLevel slide_level(std::int16_t type, std::uint16_t b1_mark, std::uint16_t b2_mark, Point delta,
                       std::uint8_t state = 0) {
  LevelBuilder b;
  const int sb = b.add_room(1024, 0, 1536, 1024, 8192, -8192);
  const int sc = b.add_room(1536, 0, 2048, 1024, 8192, -8192);
  b.join(sb, sc);
  b.sector(sb).lotag = type;
  SlideLevel l;
  l.b1 = b.wall_at(sb, {1536, 0});
  l.b2 = b.wall_at(sb, {1536, 1024});
  l.c0 = b.wall_at(sc, {1536, 0});
  l.c3 = b.wall_at(sc, {1536, 1024});
  b.wall(l.b1).cstat |= b1_mark;
  b.wall(l.b2).cstat |= b2_mark;
  const int m0 = b.add_sprite(sc, 1600, 500, 8192);
  const int m1 = b.add_sprite(sc, 1600 + delta.x, 500 + delta.y, 8192);
  // At z 0 these sprites are far from the floor at 8192, so the floor cannot carry them and a
  // change in x comes from the slide. The angle of -5 shows whether a carry masks it: -5 & 2047 is
  // 2043.
  l.carried = b.add_sprite(sb, 1100, 300, 0);
  b.sprite(l.carried).ang = -5;
  l.pinned = b.add_sprite(sb, 1100, 400, 0);
  b.sprite(l.pinned).statnum = 10;
  l.freed = b.add_sprite(sb, 1100, 500, 0);
  b.sprite(l.freed).statnum = FREE_STATNUM;
  XSector x;
  x.state = state;
  x.marker0 = static_cast<std::uint32_t>(m0);
  x.marker1 = static_cast<std::uint32_t>(m1);
  // Equal pairs keep the heights still, which leaves the slide as the one motion. Tests that need
  // both change on_floor_z afterwards.
  x.off_floor_z = 8192;
  x.on_floor_z = 8192;
  x.off_ceil_z = -8192;
  x.on_ceil_z = -8192;
  b.set_xsector(sb, x);
  l.world = World::create("T", b.build());
  return l;
}

TEST(Slide, MovesMarkedWallsAndTheirSharedPointsFromTheReference) {
  SlideLevel l = slide_level(616, WallCstat::MOVES_FORWARD, WallCstat::MOVES_BACKWARD, {-256, 0});
  World& w = l.world;
  Triggers t = Triggers::create(w);
  const World loaded = w;

  move_sector(t, w, 0, 0.0);  // the first call records the reference: state 0
  EXPECT_EQ(t.slide_ref, (std::unordered_map<std::uint64_t, double>{{0, 0.0}}));
  EXPECT_EQ(w.walls, loaded.walls);

  // A marked wall is offset by delta * (t - reference), here -256 * (1 - 0), so 1536 becomes 1280.
  // The backward mark flips the sign and gives 1792.
  move_sector(t, w, 0, 1.0);
  EXPECT_EQ(at(w, l.b1), (std::pair{1280, 0}));
  EXPECT_EQ(at(w, l.c0), (std::pair{1280, 0}));     // C's wall at the moved point follows
  EXPECT_EQ(at(w, l.b2), (std::pair{1792, 1024}));  // bit 15: the opposite offset
  EXPECT_EQ(at(w, l.c3), (std::pair{1792, 1024}));
  for (std::size_t k = 0; k < w.walls.size(); ++k) {
    const int i = static_cast<int>(k);
    if (i == l.b1 || i == l.b2 || i == l.c0 || i == l.c3) continue;
    EXPECT_EQ(w.walls[k], loaded.walls[k]) << "wall " << k;
  }

  // Positions are worked out from the loaded points and not added to the current ones: 1536 - 128
  // = 1408 even though the wall stood at 1280. That is why going back to 0.0 restores the walls
  // exactly, with no rounding left over.
  move_sector(t, w, 0, 0.5);
  EXPECT_EQ(at(w, l.b1), (std::pair{1408, 0}));
  move_sector(t, w, 0, 0.0);
  EXPECT_EQ(w.walls, loaded.walls);
}

TEST(Slide, ReferenceOneMeasuresFromTheOnEnd) {
  SlideLevel l = slide_level(616, WallCstat::MOVES_FORWARD, 0, {-256, 0}, 1);
  Triggers t = Triggers::create(l.world);
  move_sector(t, l.world, 0, 1.0);
  EXPECT_EQ(at(l.world, l.b1), (std::pair{1536, 0}));
  // State 1 makes the loaded position the on end, so t = 0 lies a whole slide behind it: -256 * (0
  // - 1) = +256, and 1536 becomes 1792.
  move_sector(t, l.world, 0, 0.0);
  EXPECT_EQ(at(l.world, l.b1), (std::pair{1792, 0}));
}

TEST(Slide, Type616CarriesItsSpritesByTheSlide) {
  SlideLevel l = slide_level(616, WallCstat::MOVES_FORWARD, WallCstat::MOVES_FORWARD, {-256, 0});
  World& w = l.world;
  Triggers t = Triggers::create(w);
  move_sector(t, w, 0, 0.0);
  ASSERT_EQ(t.carries.size(), 0u);  // zero offset: stored, nothing carried
  EXPECT_EQ(t.xforms.at(0), Xform{});

  move_sector(t, w, 0, 1.0);
  ASSERT_EQ(t.carries.size(), 1u);
  // A carry names the sector, the transform it had and the one it has now. The old one is the zero
  // transform stored by the call at 0.0.
  EXPECT_EQ(t.carries[0], (Carry{0, Xform{}, Xform{-256, 0, 0, 0, 0}}));
  EXPECT_EQ(sprite_at(w, l.carried).x, 1100 - 256);
  EXPECT_EQ(sprite_at(w, l.carried).y, 300);
  EXPECT_EQ(sprite_at(w, l.carried).ang, 2043);  // masked into 0..2047 though only translated
  EXPECT_EQ(sprite_at(w, l.pinned).x, 1100);
  EXPECT_EQ(sprite_at(w, l.freed).x, 1100);

  move_sector(t, w, 0, 1.0);  // no change: no carry
  EXPECT_EQ(t.carries.size(), 1u);
  // Sprites move by the difference between the two transforms: from -256 to -128 is +128, so x
  // goes from 844 to 972. Applying the new offset on its own would count the slide twice.
  move_sector(t, w, 0, 0.5);
  ASSERT_EQ(t.carries.size(), 2u);
  EXPECT_EQ(t.carries[1].old, (Xform{-256, 0, 0, 0, 0}));
  EXPECT_EQ(sprite_at(w, l.carried).x, 1100 - 128);
}

TEST(Slide, Type614MovesOnlyMarkedWallsAndCarriesOnlyByHeight) {
  SlideLevel unmarked = slide_level(614, 0, 0, {-256, 0});
  World& w = unmarked.world;
  Triggers t = Triggers::create(w);
  const World loaded = w;
  // The first call is made at 1.0 and yet the reference recorded is 0.0: it comes from the
  // sector's state, not from the fraction passed in. Without marked walls type 614 has nothing to
  // move, unlike the types that then move the whole outline.
  move_sector(t, w, 0, 1.0);
  EXPECT_EQ(w.walls, loaded.walls);
  EXPECT_EQ(t.slide_ref.at(0), 0.0);  // recorded all the same
  EXPECT_TRUE(t.xforms.empty());
  EXPECT_EQ(w.sprites, loaded.sprites);

  SlideLevel marked = slide_level(614, WallCstat::MOVES_FORWARD, 0, {-256, 0});
  Triggers t2 = Triggers::create(marked.world);
  move_sector(t2, marked.world, 0, 1.0);
  EXPECT_EQ(at(marked.world, marked.b1), (std::pair{1280, 0}));
  EXPECT_EQ(at(marked.world, marked.b2), (std::pair{1536, 1024}));
  EXPECT_TRUE(t2.carries.empty());
}

TEST(Slide, MarkerPastTheSpriteListStopsTheSlideAfterTheHeights) {
  SlideLevel l = slide_level(616, WallCstat::MOVES_FORWARD, 0, {-256, 0});
  World& w = l.world;
  XSector* x = w.xsector_of(0);
  // The sprite count is the first index past the end, the smallest marker number that must be
  // refused. It is set before Triggers::create, so the build step has to cope with it too.
  x->marker1 = static_cast<std::uint32_t>(w.sprites.size());
  x->on_floor_z = 4096;
  Triggers t = Triggers::create(w);
  const World loaded = w;
  move_sector(t, w, 0, 1.0);
  // The heights are applied before the markers are looked up, so a bad marker costs the slide but
  // not the floor. No reference is recorded either.
  EXPECT_EQ(w.sectors[0].floor.z, 4096);
  EXPECT_EQ(w.walls, loaded.walls);
  EXPECT_TRUE(t.slide_ref.empty());
  EXPECT_TRUE(t.xforms.empty());
}

// ---------------------------------------------------------------------------------------
// Rotations: a square room turning about its middle (512, 512).

struct RotateLevel {
  World world;
  int marker = 0, rider = 0;
};

// The marker is the pivot and its angle is the full turn, in units of 2048 to a circle, so 512 is
// a quarter. The rider stands 256 east of the pivot, which makes its new place easy to read off.
RotateLevel rotate_level(std::int16_t type, std::int16_t marker_ang) {
  LevelBuilder b;
  const int s = b.add_room(0, 0, 1024, 1024, 0, -8192);
  b.sector(s).lotag = type;
  RotateLevel l;
  l.marker = b.add_sprite(s, 512, 512, 0);
  b.sprite(l.marker).ang = marker_ang;
  b.sprite(l.marker).statnum = 10;  // not carried: it is the pivot
  l.rider = b.add_sprite(s, 768, 512, 0);
  XSector x;
  x.marker0 = static_cast<std::uint32_t>(l.marker);
  b.set_xsector(s, x);
  l.world = World::create("T", b.build());
  return l;
}

TEST(Rotate, QuarterTurnAboutTheMarkersLoadedPosition) {
  RotateLevel l = rotate_level(617, 512);
  World& w = l.world;
  Triggers t = Triggers::create(w);
  move_sector(t, w, 0, 0.0);
  move_sector(t, w, 0, 1.0);
  // Every point (x, y) turns to (1024 - y, x).
  for (std::size_t k = 0; k < w.walls.size(); ++k) {
    // base_wall_points keeps the loaded positions while `walls` holds the moved ones, so the
    // expected point can still be computed after the turn.
    const auto [bx, by] = w.base_wall_points[k];
    EXPECT_EQ(at(w, static_cast<int>(k)), (std::pair{1024 - by, bx})) << "wall " << k;
  }
  const double quarter = std::numbers::pi / 2;
  ASSERT_EQ(t.carries.size(), 1u);
  // The fraction times the marker's 512 units is brought to radians: 6.283185307179586 is a full
  // circle and 0.00048828125 is 1/2048. The result is a quarter circle.
  EXPECT_EQ(t.carries[0].new_.angle, 1.0 * 512 * 6.283185307179586 * 0.00048828125);
  EXPECT_NEAR(t.carries[0].new_.angle, quarter, 1e-15);
  EXPECT_EQ(t.carries[0].new_.pivot_x, 512.0);
  // The call at 0.0 stored the pivot with no turn and recorded no carry, so the one carry starts
  // from there. The rider goes from (768, 512) to (512, 768).
  EXPECT_EQ(t.carries[0].old, (Xform{0, 0, 0, 512, 512}));
  EXPECT_EQ(sprite_at(w, l.rider).x, 512);
  EXPECT_EQ(sprite_at(w, l.rider).y, 768);
  EXPECT_EQ(sprite_at(w, l.rider).ang, 512);
  EXPECT_EQ(sprite_at(w, l.marker).x, 512);
}

TEST(Rotate, BackwardWallsTurnTheOtherWayAndType615CarriesNothing) {
  RotateLevel l = rotate_level(615, 512);
  World& w = l.world;
  w.walls[0].cstat |= WallCstat::MOVES_FORWARD;   // starts at (0, 0)
  w.walls[1].cstat |= WallCstat::MOVES_BACKWARD;  // starts at (1024, 0)
  Triggers t = Triggers::create(w);
  // The forward wall turns from (0, 0) to (1024, 0) and the backward one from (1024, 0) to (0, 0),
  // so the two points trade places. The unmarked corners stay.
  move_sector(t, w, 0, 1.0);
  EXPECT_EQ(at(w, 0), (std::pair{1024, 0}));
  EXPECT_EQ(at(w, 1), (std::pair{0, 0}));  // (x, y) -> (y, 1024 - x)
  EXPECT_EQ(at(w, 2), (std::pair{1024, 1024}));
  EXPECT_EQ(at(w, 3), (std::pair{0, 1024}));
  EXPECT_TRUE(t.carries.empty());
  EXPECT_TRUE(t.xforms.empty());
  EXPECT_EQ(sprite_at(w, l.rider).x, 768);

  // Without marked walls a 615 sector turns nothing.
  RotateLevel plain = rotate_level(615, 512);
  Triggers t2 = Triggers::create(plain.world);
  const World loaded = plain.world;
  move_sector(t2, plain.world, 0, 1.0);
  EXPECT_EQ(plain.world.walls, loaded.walls);
}

TEST(Rotate, MarkerPastTheSpriteListGivesNoRotation) {
  RotateLevel l = rotate_level(613, 512);
  l.world.xsector_of(0)->marker0 = static_cast<std::uint32_t>(l.world.sprites.size());
  Triggers t = Triggers::create(l.world);
  const World loaded = l.world;
  move_sector(t, l.world, 0, 1.0);
  // The level sets no heights to follow, so the whole world can be compared and not just its
  // walls.
  EXPECT_EQ(l.world, loaded);
  EXPECT_TRUE(t.slide_ref.empty());
}

// ---------------------------------------------------------------------------------------
// What moving walls sweep: a room (x and y 0..2048, floor 0) with a square dais in a hole of
// it (768..1280, floor -512) that turns a quarter about a marker at its middle (statnum 10,
// so not carried). Half-way its corners reach 362 from the middle, over the room's floor.

struct DaisLevel {
  World world;
  Triggers triggers;
  int room = 0, dais = 0, sprite = 0;
};

DaisLevel dais_level(Point at, std::int32_t z, std::int16_t statnum) {
  LevelBuilder b;
  DaisLevel l;
  l.room = b.add_room(0, 0, 2048, 2048, 0, -16384);
  // The hole lists the dais's corners in the opposite direction to the dais's own loop, so the two
  // walls on a shared edge run opposite ways.
  b.add_inner_loop(l.room, {{768, 768}, {768, 1280}, {1280, 1280}, {1280, 768}});
  l.dais = b.add_polygon({{768, 768}, {1280, 768}, {1280, 1280}, {768, 1280}}, -512, -16384);
  b.join(l.room, l.dais);
  b.sector(l.dais).lotag = SECTOR_ROTATE;
  const int pivot = b.add_sprite(l.room, 1024, 1024, 0);
  b.sprite(pivot).ang = 512;
  b.sprite(pivot).statnum = STAT_NOT_CARRIED;
  l.sprite = b.add_sprite(l.room, at.x, at.y, z);
  b.sprite(l.sprite).statnum = statnum;
  XSector x;
  x.marker0 = static_cast<std::uint32_t>(pivot);
  b.set_xsector(l.dais, x);
  l.world = World::create("T", b.build());
  l.triggers = Triggers::create(l.world);
  // Records the starting position, so the moves in the tests are measured from an unturned dais.
  move_sector(l.triggers, l.world, static_cast<std::uint64_t>(l.dais), 0.0);
  return l;
}

struct SweptCase {
  const char* name;
  std::int32_t z;
  std::int16_t statnum;
  // Whether the sprite should belong to the dais after half the turn, and the height it should
  // then have.
  bool to_dais;
  std::int32_t z_after;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace.
// Without it a failing case is printed as raw bytes.
void PrintTo(const SweptCase& c, std::ostream* os) {
  *os << c.name;
}

class Swept : public testing::TestWithParam<SweptCase> {};

TEST_P(Swept, WhatTheDaisTurnsUnderIsFoundOnIt) {
  const SweptCase& c = GetParam();
  // 300 west of the middle is outside the unturned square, whose side is at 256, but inside it at
  // 45 degrees, when a corner points west and reaches 362. The second half of the turn takes
  // (-300, 0) to about (-212, -212), since 300 * cos 45 is 212.
  DaisLevel l = dais_level({1024 - 300, 1024}, c.z, c.statnum);
  move_sector(l.triggers, l.world, static_cast<std::uint64_t>(l.dais), 0.5);
  const Sprite& sp = sprite_at(l.world, l.sprite);
  EXPECT_EQ(sp.sectnum, c.to_dais ? l.dais : l.room);
  EXPECT_EQ(sp.z, c.z_after);
  EXPECT_EQ(sp.x, 1024 - 300) << "swept, not carried, this move";
  // The dais carries it from then on, by the rest of the turn; what flies it leaves behind.
  move_sector(l.triggers, l.world, static_cast<std::uint64_t>(l.dais), 1.0);
  if (c.statnum == STAT_PROJECTILE) {
    EXPECT_EQ(sprite_at(l.world, l.sprite).x, 1024 - 300);
    EXPECT_EQ(sprite_at(l.world, l.sprite).y, 1024);
  } else if (c.to_dais) {
    EXPECT_NEAR(sprite_at(l.world, l.sprite).x, 1024 - 212, 1);
    EXPECT_NEAR(sprite_at(l.world, l.sprite).y, 1024 - 212, 1);
  }
}

// z grows downwards, so the dais floor at -512 is above the room's floor at 0. Sprites at 0 and
// 300 are below it and are raised to it; the one at -4000 is already above. The projectile at -300
// is below it as well but keeps its height, because what flies is not put on floors.
INSTANTIATE_TEST_SUITE_P(Dais, Swept,
                         testing::ValuesIn(std::vector<SweptCase>{
                             {"ItemOnTheRoomFloorIsLiftedOntoTheDais", 0, STAT_DEFAULT, true, -512},
                             {"ItemUnderTheFloorIsLiftedOntoIt", 300, STAT_DEFAULT, true, -512},
                             {"ThingInTheAirKeepsItsHeight", -4000, STAT_DEFAULT, true, -4000},
                             {"ProjectileKeepsItsHeight", -300, STAT_PROJECTILE, true, -300},
                             {"PinnedSpriteStaysWhereItIs", 0, STAT_NOT_CARRIED, false, 0},
                         }),
                         [](const testing::TestParamInfo<SweptCase>& p) { return p.param.name; });

// Walls that slide away from a sprite leave it in the sector that now holds it, on that
// sector's floor when it stood on the floor it left.
TEST(Swept, ASpriteLeftBehindBySlidingWallsStandsOnTheFloorItIsFoundOn) {
  SlideLevel l = slide_level(SECTOR_SLIDE_MARKED, WallCstat::MOVES_FORWARD,
                             WallCstat::MOVES_FORWARD, {-256, 0});
  World& w = l.world;
  const int stander = static_cast<int>(w.insert_sprite([&] {
    Sprite s;
    s.x = 1400;
    s.y = 500;
    s.z = 8192;
    s.sectnum = 0;
    return s;
  }()));
  // The second room's floor differs from the one the sprite stands on, so its final z tells which
  // floor it was put on. The shared edge moves from 1536 to 1280: x 1400 then lies in sector 1,
  // while the other sprite at 1100 is still in sector 0.
  w.sectors[1].floor.z = 4096;
  Triggers t = Triggers::create(w);
  move_sector(t, w, 0, 0.0);
  move_sector(t, w, 0, 1.0);
  ASSERT_EQ(at(w, l.b1), (std::pair{1280, 0}));
  EXPECT_EQ(sprite_at(w, stander).sectnum, 1);
  EXPECT_EQ(sprite_at(w, stander).z, 4096);
  EXPECT_EQ(sprite_at(w, l.carried).sectnum, 0) << "still inside its own sector";
}

// ---------------------------------------------------------------------------------------
// Transforms and moving walls

TEST(SetSectorXform, EqualTransformCarriesNothingAndTranslationSkipsPinnedSprites) {
  std::vector<Sprite> sprites(4);
  for (Sprite& s : sprites) {
    s.sectnum = 3;
    s.x = 100;
    s.y = 200;
    s.ang = -5;
  }
  // Sprite 0 is the one to be carried. The others each fail one condition: statnum 10, freed, or
  // in another sector.
  sprites[1].statnum = 10;
  sprites[2].statnum = FREE_STATNUM;
  sprites[3].sectnum = 4;
  Triggers t;
  // The stored transform equals the one passed next, so the call must do nothing at all: even the
  // angle of -5 stays unmasked.
  t.xforms[3] = Xform{5, 6, 0, 0, 0};
  set_sector_xform(t, sprites, 3, Xform{5, 6, 0, 0, 0});
  EXPECT_TRUE(t.carries.empty());
  EXPECT_EQ(sprites[0].x, 100);
  EXPECT_EQ(sprites[0].ang, -5);

  // The step is the difference from the stored transform, 15 - 5 = 10 and -4 - 6 = -10, which puts
  // the sprite at (110, 190).
  set_sector_xform(t, sprites, 3, Xform{15, -4, 0, 0, 0});
  ASSERT_EQ(t.carries.size(), 1u);
  EXPECT_EQ(sprites[0].x, 110);
  EXPECT_EQ(sprites[0].y, 190);
  EXPECT_EQ(sprites[0].ang, 2043);
  for (std::size_t i : {1u, 2u, 3u}) {
    EXPECT_EQ(sprites[i].x, 100) << i;
    EXPECT_EQ(sprites[i].ang, -5) << i;
  }
}

// What flies (projectiles and effects) is not carried by a turning or sliding sector (nor by a
// floor that moves under it: MoveSector.SpritesNearTheOldFloorFollowIt).
TEST(SetSectorXform, WhatFliesIsNotCarried) {
  for (const std::int16_t statnum : {STAT_PROJECTILE, STAT_EFFECT}) {
    std::vector<Sprite> sprites(2);
    for (Sprite& s : sprites) {
      s.sectnum = 3;
      s.x = 100;
      s.y = 200;
      s.ang = 7;
    }
    sprites[1].statnum = statnum;
    Triggers t;
    // No transform is stored for the sector yet, so the turn of 0.5 radians about (0, 0) starts
    // from zero. Sprite 0 moving shows that the turn was really applied while its neighbour
    // stayed.
    set_sector_xform(t, sprites, 3, Xform{0, 0, 0.5, 0, 0});
    EXPECT_NE(sprites[0].x, 100);
    EXPECT_NE(sprites[0].ang, 7);
    EXPECT_EQ(sprites[1].x, 100) << statnum;
    EXPECT_EQ(sprites[1].y, 200) << statnum;
    EXPECT_EQ(sprites[1].ang, 7) << statnum;
  }
}

TEST(SectorMovingWalls, MarkedModeAndDirections) {
  LevelBuilder b;
  b.add_room(0, 0, 1024, 1024, 0, -8192);
  World w = World::create("T", b.build());
  // The last argument asks for marked walls alone. When it is false an outline without marks moves
  // as a whole, with direction 1, but a single mark is enough to limit the motion to the marked
  // walls.
  EXPECT_EQ(sector_moving_walls(w, 0, false),
            (std::vector<MovingWall>{{0, 1}, {1, 1}, {2, 1}, {3, 1}}));
  EXPECT_TRUE(sector_moving_walls(w, 0, true).empty());
  w.walls[1].cstat = WallCstat::MOVES_BACKWARD;
  w.walls[3].cstat = WallCstat::MOVES_FORWARD | WallCstat::MOVES_BACKWARD;  // bit 14 wins
  EXPECT_EQ(sector_moving_walls(w, 0, false), (std::vector<MovingWall>{{1, -1}, {3, 1}}));
  // A sector number past the end gives an empty list.
  EXPECT_TRUE(sector_moving_walls(w, 7, false).empty());
}

// ---------------------------------------------------------------------------------------
// Slide check

TEST(SlideCheck, FreezesASlideThatTwistsANeighbour) {
  // Moving (1536, 0) by (768, 512) makes C's left wall cross its right wall.
  SlideLevel crossing = slide_level(614, WallCstat::MOVES_FORWARD, 0, {768, 512});
  // The moved point is (2304, 512), so the left wall of C runs from there to (1536, 1024). It
  // passes x 2048 at y of about 683, in the middle of C's right wall.
  Triggers t = Triggers::create(crossing.world);
  EXPECT_EQ(frozen_slide_sectors(t), (std::vector<std::uint64_t>{0}));

  // Frozen: the walls stay where they are while the heights follow.
  crossing.world.xsector_of(0)->on_floor_z = 4096;
  const std::vector<Wall> walls = crossing.world.walls;
  move_sector(t, crossing.world, 0, 1.0);
  EXPECT_EQ(crossing.world.walls, walls);
  EXPECT_EQ(crossing.world.sectors[0].floor.z, 4096);

  // Loaded in the on state, the check measures the other end (-delta), which is fine.
  crossing.world.xsector_of(0)->state = 1;
  // Changing the state does not change the verdict by itself; the check runs during the build.
  // Building again into the same object must also drop the sector frozen before.
  t.build(crossing.world);
  EXPECT_TRUE(frozen_slide_sectors(t).empty());
}

struct CheckCase {
  const char* name;
  std::int16_t type;
  std::uint16_t mark;
  Point delta;
};

class SlideCheckKeeps : public testing::TestWithParam<CheckCase> {};

TEST_P(SlideCheckKeeps, TheSectorUnfrozen) {
  const CheckCase& c = GetParam();
  SlideLevel l = slide_level(c.type, c.mark, 0, c.delta);
  Triggers t = Triggers::create(l.world);
  EXPECT_TRUE(frozen_slide_sectors(t).empty());
}

// The touching point is (2048, 512), on C's right wall but not past it. The backward row reverses
// (-768, -512) and so reaches the very point that freezes a forward wall, and the 616 row uses the
// crossing delta itself. Both stay unfrozen because of the mark and the type.
INSTANTIATE_TEST_SUITE_P(
    Build, SlideCheckKeeps,
    testing::ValuesIn(std::vector<CheckCase>{
        // The moved point lands on C's right wall: touching and collinear overlap only.
        {"touching", 614, WallCstat::MOVES_FORWARD, {512, 512}},
        {"backward_wall_never_frozen", 614, WallCstat::MOVES_BACKWARD, {-768, -512}},
        {"type_616_never_checked", 616, WallCstat::MOVES_FORWARD, {768, 512}},
        {"harmless_slide", 614, WallCstat::MOVES_FORWARD, {-256, 0}},
    }),
    [](const testing::TestParamInfo<CheckCase>& p) { return p.param.name; });

TEST(SlideCheck, FrozenSectorsComeOutAscending) {
  LevelBuilder b;
  for (int pair = 0; pair < 3; ++pair) {
    const std::int32_t x0 = pair * 4096;
    const int sb = b.add_room(x0, 0, x0 + 512, 1024, 0, -8192);
    const int sc = b.add_room(x0 + 512, 0, x0 + 1024, 1024, 0, -8192);
    b.join(sb, sc);
    b.sector(sb).lotag = 614;
    b.wall(b.wall_at(sb, {x0 + 512, 0})).cstat |= WallCstat::MOVES_FORWARD;
    const int m0 = b.add_sprite(sc, x0 + 600, 100, 0);
    // The middle pair slides 64 units and stays harmless, while the other two use the crossing
    // offset. The sliding rooms are sectors 0, 2 and 4, so 0 and 4 are expected.
    const int m1 = pair == 1 ? b.add_sprite(sc, x0 + 600 - 64, 100, 0)  // harmless
                             : b.add_sprite(sc, x0 + 600 + 768, 100 + 512, 0);
    XSector x;
    x.marker0 = static_cast<std::uint32_t>(m0);
    x.marker1 = static_cast<std::uint32_t>(m1);
    b.set_xsector(sb, x);
  }
  World w = World::create("T", b.build());
  Triggers t = Triggers::create(w);
  EXPECT_EQ(frozen_slide_sectors(t), (std::vector<std::uint64_t>{0, 4}));
  EXPECT_TRUE(frozen_slide_sectors(Triggers{}).empty());
}

// Walls that follow each other in a loop share an end, so counting touches as crossings would find
// them in ordinary, untwisted sectors. The "touching" slide above also depends on this.
TEST(SegmentsCross, OnlyProperCrossingsCount) {
  using P = std::pair<double, double>;
  EXPECT_TRUE(segments_cross(P{0, 0}, P{10, 10}, P{0, 10}, P{10, 0}));
  EXPECT_FALSE(segments_cross(P{0, 0}, P{10, 10}, P{10, 10}, P{20, 0}));  // shared end
  EXPECT_FALSE(segments_cross(P{0, 0}, P{10, 0}, P{5, 0}, P{5, 10}));     // T touch
  EXPECT_FALSE(segments_cross(P{0, 0}, P{10, 0}, P{5, 0}, P{15, 0}));     // collinear
  EXPECT_FALSE(segments_cross(P{0, 0}, P{10, 0}, P{0, 1}, P{10, 1}));     // parallel
}

// ---------------------------------------------------------------------------------------
// Build

using Points = std::vector<std::pair<std::int32_t, std::int32_t>>;

struct PointGroupCase {
  const char* name;
  Points points;
};

Points many_points() {
  // 5,000 points on a small grid, so most are shared by several walls, in scattered order.
  Points out;
  // The fixed seed and the wrapping unsigned arithmetic give the same points on each run. The grid
  // has 40 * 40 = 1600 places for 5,000 points. The x values are multiples of 65536, so they
  // differ in their high bits alone, while y stays within -20..19.
  std::uint32_t r = 12345;
  for (int i = 0; i < 5000; ++i) {
    r = r * 1103515245u + 12345u;
    out.emplace_back(static_cast<std::int32_t>((r >> 8) % 40) * 65536 - 1310720,
                     static_cast<std::int32_t>((r >> 20) % 40) - 20);
  }
  return out;
}

class PointGroups : public testing::TestWithParam<PointGroupCase> {};

TEST_P(PointGroups, EveryWallListsTheWallsAtItsPointAscending) {
  const Points& points = GetParam().points;
  const PointWalls groups = PointWalls::of(points);
  ASSERT_EQ(groups.size(), points.size());
  // The expected group is found by comparing each point with all the others, which is slow but
  // does not rely on the table's own way of grouping.
  for (std::size_t w = 0; w < points.size(); ++w) {
    std::vector<std::uint64_t> expected;
    for (std::size_t k = 0; k < points.size(); ++k)
      if (points[k] == points[w]) expected.push_back(k);
    const auto got = groups[w];
    ASSERT_EQ(std::vector<std::uint64_t>(got.begin(), got.end()), expected) << "wall " << w;
  }
}

// The points with the last one moved by one unit, and without it.
Points last_moved(Points points) {
  // Flipping the lowest bit is certain to change the value and cannot overflow, even at INT32_MIN
  // or INT32_MAX. An empty list is returned as it is.
  if (!points.empty()) points.back().first ^= 1;
  return points;
}
Points last_dropped(Points points) {
  if (!points.empty()) points.pop_back();
  return points;
}

TEST_P(PointGroups, RebuildingOverAnotherTableGivesTheSameGroups) {
  const Points& points = GetParam().points;
  // A table rebuilt in place for another level's groups, larger than this one's, for no walls,
  // for these very points (kept as it is), and for these points changed.
  for (const Points& before :
       {many_points(), Points{}, points, last_moved(points), last_dropped(points)}) {
    PointWalls table = PointWalls::of(before);
    EXPECT_TRUE(table.built_from.empty());  // a new table keeps no points
    // The scratch starts with a size and contents that fit no level, so a rebuild that trusted
    // what it finds there would give wrong groups.
    std::vector<std::uint32_t> slots(7, 9);
    table.rebuild(before, slots);
    EXPECT_EQ(table.built_from, before);
    table.rebuild(points, slots);
    // Equality compares the groups and not built_from: a table from `of` keeps no points, yet it
    // must equal this one, which remembers them.
    EXPECT_EQ(table, PointWalls::of(points));
    EXPECT_EQ(table.built_from, points);
    EXPECT_TRUE(slots.empty());
  }
}

TEST_P(PointGroups, AClearedTableIsGroupedAgain) {
  const Points& points = GetParam().points;
  PointWalls table = PointWalls::of(points);
  // Clearing has to forget the remembered points as well. Otherwise the rebuild would see the same
  // points, take the table as current and leave it empty.
  table.clear();
  EXPECT_TRUE(table.built_from.empty());
  std::vector<std::uint32_t> slots;
  table.rebuild(points, slots);
  EXPECT_EQ(table, PointWalls::of(points));
}

// The swapped rows contain (0, -1) and (-1, 0), which must not fall into one group, and the
// extreme values check that a point's full 32-bit range is told apart.
INSTANTIATE_TEST_SUITE_P(Build, PointGroups,
                         testing::ValuesIn(std::vector<PointGroupCase>{
                             {"none", {}},
                             {"one", {{5, 5}}},
                             {"all_at_one_point", Points(9, {-3, 7})},
                             {"swapped_and_signed_coordinates",
                              {{0, -1},
                               {-1, 0},
                               {1, 0},
                               {0, 1},
                               {-1, 0},
                               {0, -1},
                               {INT32_MIN, INT32_MAX},
                               {INT32_MAX, INT32_MIN},
                               {INT32_MIN, INT32_MAX}}},
                             {"many_shared", many_points()},
                         }),
                         [](const testing::TestParamInfo<PointGroupCase>& p) {
                           return p.param.name;
                         });

TEST(Build, PointGroupsAndReceiversInRecordOrder) {
  LevelBuilder b;
  const int a = b.add_room(0, 0, 1024, 1024, 0, -8192);
  const int c = b.add_room(1024, 0, 2048, 1024, 0, -8192);
  b.join(a, c);
  XSector xs;
  xs.rx_id = 20;
  // The records are added against the order of the objects: sector c before a, and below the
  // sprites from last to first. The expected list is still sectors, walls, then sprites, each
  // ascending. The freed sprite is left out although it has a record with the same id.
  b.set_xsector(c, xs);
  b.set_xsector(a, xs);
  XWall xw;
  xw.rx_id = 20;
  b.set_xwall(b.wall_at(a, {0, 0}), xw);
  XSprite xp;
  xp.rx_id = 20;
  const int s0 = b.add_sprite(a, 10, 10, 0);
  const int s1 = b.add_sprite(a, 20, 10, 0);
  const int s2 = b.add_sprite(a, 30, 10, 0);
  b.sprite(s1).statnum = FREE_STATNUM;
  for (int s : {s2, s1, s0}) b.set_xsprite(s, xp);
  xp.rx_id = 21;
  b.set_xsprite(b.add_sprite(a, 40, 10, 0), xp);
  World w = World::create("T", b.build());
  Triggers t = Triggers::create(w);

  ASSERT_EQ(t.rx_map.size(), 2u);
  EXPECT_EQ(t.rx_map.at(20),
            (std::vector<ObjRef>{ObjRef::sector(0), ObjRef::sector(1), ObjRef::wall(0),
                                 ObjRef::sprite(0), ObjRef::sprite(2)}));
  EXPECT_EQ(t.rx_map.at(21), (std::vector<ObjRef>{ObjRef::sprite(3)}));

  ASSERT_EQ(t.point_walls.size(), w.walls.size());
  // Walls are grouped by their starting point. Each room has one wall starting at (1024, 0), so
  // both walls list the same pair, while wall 0 at the outer corner lists just itself.
  const auto shared = static_cast<std::uint64_t>(b.wall_at(a, {1024, 0}));
  const auto other = static_cast<std::uint64_t>(b.wall_at(c, {1024, 0}));
  auto group = [&](std::uint64_t wall) {
    const auto g = t.point_walls[wall];
    return std::vector<std::uint64_t>(g.begin(), g.end());
  };
  EXPECT_EQ(group(shared), (std::vector<std::uint64_t>{shared, other}));
  EXPECT_EQ(group(other), group(shared));
  EXPECT_EQ(group(0), (std::vector<std::uint64_t>{0}));
}

}  // namespace
}  // namespace gw::sector_motion_test
