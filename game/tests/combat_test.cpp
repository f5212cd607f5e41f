#include "game/ai/combat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <tuple>

#include "combat_fixture.h"
#include "engine/geom.h"
#include "engine/map_flags.h"
#include "engine/numeric.h"
#include "engine/text.h"
#include "game/ai/attack.h"
#include "game/play/damage.h"
#include "game/play/player.h"
#include "game/play/projectiles.h"
#include "testkit/level_builder.h"

namespace gw::combat_test {
namespace {

using test::ALL_ANIMS;
using test::count_sound;
using test::fixture_resources;
using test::fixture_state;
using test::positional_sounds;
using test::seq_id;
using testkit::FixtureSprite;

// ------------------------------------------------------------------------------ sight

TEST(DudeSight, WallBlocksAndInvisibilityLimitsRange) {
  const Resources r = fixture_resources({201}, ALL_ANIMS);
  GameState open = fixture_state(
      r, testkit::open_room(20000, 1000, 1000, {{.x = 6000, .y = 1000, .type = 201}}));
  EXPECT_TRUE(dude_sees_player(open, 0));
  open.powerups.invisible = 5.0;
  EXPECT_FALSE(dude_sees_player(open, 0));
  open.world.sprites[0].x = 2100;  // within 1200 of the player
  EXPECT_TRUE(dude_sees_player(open, 0));

  GameState walled = fixture_state(
      r, testkit::walled_rooms(4000, 3000, 2000, {{.x = 5000, .y = 2000, .type = 201}}));
  EXPECT_FALSE(dude_sees_player(walled, 0));
}

TEST(DudeSight, SectorOutsideTheListSeesNothing) {
  const Resources r = fixture_resources({201}, ALL_ANIMS);
  GameState g = fixture_state(
      r, testkit::open_room(20000, 1000, 1000, {{.x = 6000, .y = 1000, .type = 201}}));
  g.world.sprites[0].sectnum = 7;
  EXPECT_FALSE(dude_sees_player(g, 0));
  dude_physics(g, 0, 12288, false);  // left alone, no lookup outside the sector list
  EXPECT_EQ(g.world.sprites[0].z, 0);
}

// ------------------------------------------------------------------------------ noise

struct NoiseCase {
  const char* name;
  std::int32_t distance;
  bool behind_wall;
  bool deaf;
  bool wakes;
};

const NoiseCase NOISE_CASES[] = {
    {"Near_BehindWall", 3000, true, false, true}, {"Far_BehindWall", 6000, true, false, false},
    {"Far_InView", 6000, false, false, true},     {"OutOfRange_InView", 10500, false, false, false},
    {"Deaf_Near", 3000, true, true, false},       {"Deaf_InView", 6000, false, true, false},
};

class WakeByNoise : public testing::TestWithParam<NoiseCase> {};

TEST_P(WakeByNoise, Radius10000) {
  const NoiseCase& c = GetParam();
  const Resources r = fixture_resources({201}, ALL_ANIMS);
  FixtureSprite m{.x = 9900 + c.distance, .y = 5000, .type = 201};
  m.with_xsprite = c.deaf;
  m.xsprite.dude_deaf = c.deaf;
  const Map map = c.behind_wall ? testkit::walled_rooms(10000, 9900, 5000, {m})
                                : testkit::open_room(30000, 9900, 5000, {m});
  GameState g = fixture_state(r, map);
  ASSERT_EQ(g.ai[0], AiState::Waiting);
  wake_by_noise(g, r, 10000);
  EXPECT_EQ(g.ai[0], c.wakes ? AiState::Chase : AiState::Waiting);
  if (c.wakes) {
    EXPECT_EQ(g.world.sprite_rt[0].seq, seq_id(g, 201, "M1"));
    ASSERT_EQ(positional_sounds(g).size(), 1u);
    EXPECT_GE(positional_sounds(g)[0], 1003);
    EXPECT_LE(positional_sounds(g)[0], 1005);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, WakeByNoise, testing::ValuesIn(NOISE_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(WakeByNoise, OnlyWaitingMonstersWake) {
  const Resources r = fixture_resources({205, 245}, ALL_ANIMS);
  GameState g = fixture_state(r, testkit::open_room(20000, 1000, 1000,
                                                    {{.x = 2000, .y = 1000, .type = 205},
                                                     {.x = 2000, .y = 2000, .type = 245}}));
  ASSERT_EQ(g.ai[0], AiState::Idle);
  wake_by_noise(g, r, 10000);
  EXPECT_EQ(g.ai[0], AiState::Idle);
  EXPECT_EQ(g.ai[1], AiState::Wander);  // no attack: it wanders
}

// ---------------------------------------------------------------------- waking and rising

TEST(ActivateDude, RisingTypesGetUpAndOthersWake) {
  const Resources r = fixture_resources({205, 203}, ALL_ANIMS);
  GameState g = fixture_state(
      r, testkit::open_room(20000, 1000, 1000, {{.x = 2000, .y = 1000, .type = 205}}));
  activate_dude(g, r, 0, true, 1103);
  EXPECT_EQ(g.ai[0], AiState::Rising);
  EXPECT_EQ(g.world.sprite_rt[0].seq, seq_id(g, 205, "UP"));
  EXPECT_EQ(positional_sounds(g), std::vector<std::int32_t>{1100});

  // Without an "UP" animation it goes straight to Chase.
  const Resources bare = fixture_resources({205}, {"I1", "M1"});
  GameState h = fixture_state(
      bare, testkit::open_room(20000, 1000, 1000, {{.x = 2000, .y = 1000, .type = 205}}));
  start_rising(h, bare, 0);
  EXPECT_EQ(h.ai[0], AiState::Chase);
  EXPECT_EQ(h.world.sprite_rt[0].seq, seq_id(h, 205, "M1"));

  // A monster already chasing is left alone.
  GameState c = fixture_state(
      r, testkit::open_room(20000, 1000, 1000, {{.x = 2000, .y = 1000, .type = 203}}));
  c.ai[0] = AiState::Pain;
  activate_dude(c, r, 0, true, 1103);
  EXPECT_EQ(c.ai[0], AiState::Pain);
  EXPECT_TRUE(c.events.empty());
}

// ------------------------------------------------------------------------------ moving

TEST(DudeStep, StraightKeepsAngleAndDetourTurns) {
  const Resources r = fixture_resources({201}, ALL_ANIMS);
  GameState g = fixture_state(
      r, testkit::open_room(20000, 15000, 15000, {{.x = 1000, .y = 1000, .type = 201, .ang = 77}}));
  const DudeInfo info = *dude_info(201);
  ASSERT_TRUE(dude_step(g, 0, info, 0.0, 100.0));
  EXPECT_EQ(g.world.sprites[0].x, 1100);
  EXPECT_EQ(g.world.sprites[0].y, 1000);
  EXPECT_EQ(g.world.sprites[0].ang, 77);

  // A living monster ahead and to the right turns the step +0.7 radians.
  GameState h = fixture_state(r, testkit::open_room(20000, 15000, 15000,
                                                    {{.x = 1000, .y = 1000, .type = 201},
                                                     {.x = 1100, .y = 920, .type = 201}}));
  ASSERT_TRUE(dude_step(h, 0, info, 0.0, 100.0));
  EXPECT_EQ(h.world.sprites[0].ang, 228);  // 0.7 rad in angle units, truncated
  EXPECT_EQ(h.world.sprites[0].x, saturate_round<std::int32_t>(1000 + 100 * std::cos(0.7)));
  EXPECT_EQ(h.world.sprites[0].y, saturate_round<std::int32_t>(1000 + 100 * std::sin(0.7)));

  // A dying one is no obstacle.
  GameState d = fixture_state(r, testkit::open_room(20000, 15000, 15000,
                                                    {{.x = 1000, .y = 1000, .type = 201},
                                                     {.x = 1100, .y = 920, .type = 201}}));
  d.ai[1] = AiState::Dying;
  ASSERT_TRUE(dude_step(d, 0, info, 0.0, 100.0));
  EXPECT_EQ(d.world.sprites[0].x, 1100);
}

TEST(DudeStep, KeepsOffThePlayerAndFailsWhenBoxedIn) {
  const Resources r = fixture_resources({201}, ALL_ANIMS);
  const DudeInfo info = *dude_info(201);
  // The player right ahead: every heading that closes in within radius + 64 is refused.
  GameState g = fixture_state(
      r, testkit::open_room(20000, 1150, 1000, {{.x = 1000, .y = 1000, .type = 201}}));
  ASSERT_TRUE(dude_step(g, 0, info, 0.0, 100.0));
  EXPECT_NE(g.world.sprites[0].ang, 0);  // it side-stepped

  // In a room hardly wider than itself: nothing moves.
  GameState c =
      fixture_state(r, testkit::open_room(132, 66, 66, {{.x = 66, .y = 66, .type = 201}}));
  EXPECT_FALSE(dude_step(c, 0, info, 0.0, 100.0));
  EXPECT_EQ(c.world.sprites[0].x, 66);
  EXPECT_EQ(c.world.sprites[0].y, 66);
}

// The crowd grid only narrows the search: with a grid and without, a step gives the same
// result. A neighbour is swept around the end point of each of the five headings, just inside
// and just outside the distance at which it crowds; short steps use the candidates gathered
// once per step, long ones walk the grid for each attempt.
struct CrowdCase {
  double step;
  std::int16_t other;  // the neighbour's type, and with it its radius
  std::int32_t x;      // the mover's start
  std::int32_t y;
};

class DudeStepCrowd : public testing::TestWithParam<CrowdCase> {};

TEST_P(DudeStepCrowd, GridGivesTheSameStep) {
  const CrowdCase& c = GetParam();
  const Resources r = fixture_resources({201, c.other}, ALL_ANIMS);
  const GameState start =
      fixture_state(r, testkit::open_room(20000, 15000, 15000,
                                          {{.x = c.x, .y = c.y, .type = 201},
                                           {.x = 5000, .y = 5000, .type = c.other},
                                           {.x = c.x + 300, .y = c.y - 40, .type = 201}}));
  const DudeInfo info = *dude_info(201);
  const double reach = info.radius + dude_info(c.other)->radius;
  int moved = 0;
  int blocked = 0;
  for (const double turn : {0.0, 0.7, -0.7, 1.4, -1.4}) {
    const double ex = c.x + std::cos(turn) * c.step;
    const double ey = c.y + std::sin(turn) * c.step;
    for (const double gap : {-1.5, -0.5, -0.01, 0.01, 0.5, 1.5}) {
      for (int k = 0; k < 12; ++k) {
        const double around = k * std::numbers::pi / 6;
        GameState plain = start;
        Sprite& o = plain.world.sprites[1];
        o.x = saturate_round<std::int32_t>(ex + std::cos(around) * (reach + gap));
        o.y = saturate_round<std::int32_t>(ey + std::sin(around) * (reach + gap));
        GameState gridded = plain;
        const bool a = dude_step(plain, 0, info, 0.0, c.step);
        bool b = false;
        {
          const CrowdGrid grid(gridded);
          b = dude_step(gridded, 0, info, 0.0, c.step);
        }
        const Sprite& p = plain.world.sprites[0];
        const Sprite& g = gridded.world.sprites[0];
        ASSERT_EQ(a, b) << "turn " << turn << " gap " << gap << " around " << k;
        ASSERT_EQ(std::tie(p.x, p.y, p.ang, p.sectnum), std::tie(g.x, g.y, g.ang, g.sectnum))
            << "turn " << turn << " gap " << gap << " around " << k;
        moved += a && (p.x != c.x || p.y != c.y) ? 1 : 0;
        blocked += p.ang != start.world.sprites[0].ang || !a ? 1 : 0;
      }
    }
  }
  EXPECT_GT(moved, 0);
  EXPECT_GT(blocked, 0);  // some neighbours turned or stopped it
}

const CrowdCase CROWD_CASES[] = {
    {10.0, 201, 1000, 1000}, {10.0, 251, 1021, 1026},  {10.0, 250, 1030, 1020},
    {60.0, 201, 1021, 1026}, {100.0, 251, 1000, 1000}, {100.0, 250, 1021, 1026},
};
INSTANTIATE_TEST_SUITE_P(Cases, DudeStepCrowd, testing::ValuesIn(CROWD_CASES));

// The grid's lists outlive the game state they were made for: a grid made next for a smaller
// state, whose monsters stand where the larger state's did not, steps as no grid does.
TEST(DudeStepCrowd, GridLeftByALargerStateGivesTheSameStep) {
  const Resources r = fixture_resources({201}, ALL_ANIMS);
  std::vector<testkit::FixtureSprite> crowd;
  for (int k = 0; k < 40; ++k)
    crowd.push_back({.x = 900 + 50 * (k % 8), .y = 900 + 50 * (k / 8), .type = 201});
  GameState large = fixture_state(r, testkit::open_room(20000, 15000, 15000, crowd));
  const DudeInfo info = *dude_info(201);
  {
    const CrowdGrid grid(large);
    EXPECT_FALSE(dude_step(large, 20, info, 0.0, 10.0));  // boxed in
  }
  for (const std::int32_t ox : {1080, 1100, 1140, 3000}) {
    GameState plain = fixture_state(r, testkit::open_room(20000, 15000, 15000,
                                                          {{.x = 1000, .y = 1000, .type = 201},
                                                           {.x = ox, .y = 1000, .type = 201}}));
    GameState gridded = plain;
    const bool a = dude_step(plain, 0, info, 0.0, 10.0);
    bool b = false;
    {
      const CrowdGrid grid(gridded);
      b = dude_step(gridded, 0, info, 0.0, 10.0);
    }
    const Sprite& p = plain.world.sprites[0];
    const Sprite& g = gridded.world.sprites[0];
    EXPECT_EQ(a, b) << ox;
    EXPECT_EQ(std::tie(p.x, p.y, p.ang), std::tie(g.x, g.y, g.ang)) << ox;
  }
}

TEST(DudeWander, HeadsAwayFromThePlayer) {
  const Resources r = fixture_resources({201}, ALL_ANIMS);
  GameState g = fixture_state(
      r, testkit::open_room(20000, 1000, 1000, {{.x = 5000, .y = 1000, .type = 201}}));
  const DudeInfo info = *dude_info(201);
  for (int t = 0; t < 60; ++t) dude_wander(g, 0, info);
  // 15 units a tick within 0.9 radians of straight away.
  EXPECT_GT(g.world.sprites[0].x, 5000 + 60 * 9);
  EXPECT_GT(g.world.sprite_rt[0].ai_timer, 0);
}

TEST(DudePhysics, FallsToTheFloorAndFlyersKeepBetweenPlanes) {
  const Resources r = fixture_resources({201, 206}, ALL_ANIMS);
  GameState g =
      fixture_state(r, testkit::open_room(20000, 1000, 1000,
                                          {{.x = 5000, .y = 1000, .z = -20000, .type = 201},
                                           {.x = 6000, .y = 1000, .z = -100, .type = 206}}));
  dude_physics(g, 0, 12288, false);
  EXPECT_NEAR(g.world.sprite_rt[0].vz, 200000.0 / 120, 1e-9);
  EXPECT_EQ(g.world.sprites[0].z, -19986);  // -20000 + 13.9, truncated toward zero
  for (int t = 0; t < 600; ++t) dude_physics(g, 0, 12288, false);
  EXPECT_EQ(g.world.sprites[0].z, 0);
  EXPECT_EQ(g.world.sprite_rt[0].vz, 0.0);

  // A flyer kept between c + height and the floor; in a sector lower than itself it rests on
  // the floor.
  dude_physics(g, 1, 12288, true);
  EXPECT_EQ(g.world.sprites[1].z, -100);
  g.world.sectors[0].ceiling.z = -4000;
  dude_physics(g, 1, 12288, true);
  EXPECT_EQ(g.world.sprites[1].z, 0);
  // Dying flyers fall like the rest.
  g.world.sprites[1].z = -1000;
  g.ai[1] = AiState::Dying;
  dude_physics(g, 1, 12288, true);
  EXPECT_GT(g.world.sprite_rt[1].vz, 0.0);
}

// ------------------------------------------------------------------------------ bodies

// A monster walks to and fro across the portal between two rooms in steps that end at
// fractions of a unit; the sector it records holds the whole-unit position it records after
// every step.
TEST(DudeStepSector, HoldsTheRecordedPositionAfterEveryStep) {
  const Resources r = fixture_resources({203}, ALL_ANIMS);
  testkit::LevelBuilder b = testkit::grid_builder(2, 1, {.cell = 1024, .ceiling_z = -32768});
  const int m = b.add_sprite(0, 1000, 512, 0);
  b.sprite(m).lotag = 203;
  b.sprite(m).cstat = SpriteCstat::BLOCKING;
  GameState g = fixture_state(r, b.build());
  g.player.dead = true;  // nothing but the walls in its way
  const DudeInfo info = *dude_info(203);
  std::uint32_t seed = 12345;
  auto uniform = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) / 16777216.0;
  };
  int stale = 0;
  int crossings = 0;
  for (int k = 0; k < 20000; ++k) {
    const Sprite& s = g.world.sprites[0];
    const std::int16_t before = s.sectnum;
    // Toward the portal at x 1024, within 1.3 radians either way, and back toward the middle
    // line when far from it.
    double heading = (s.x < 1024 ? 0.0 : std::numbers::pi) + (uniform() - 0.5) * 2.6;
    if (s.y < 256 || s.y > 768) heading = s.y < 256 ? std::numbers::pi / 2 : -std::numbers::pi / 2;
    dude_step(g, 0, info, heading, 3.0 + 17.0 * uniform());
    crossings += s.sectnum != before ? 1 : 0;
    if (!point_in_sector(g.world.sectors, g.world.walls, s.sectnum, s.x, s.y)) ++stale;
  }
  EXPECT_GT(crossings, 1000);
  EXPECT_EQ(stale, 0);
}

// How near to the player a monster may stand before the player's own move pushes him out of
// it: its blocker radius (4 x clipdist, at least 16) and his 64.
double player_body_reach(const Sprite& s) {
  return std::max(4.0 * s.clipdist, 16.0) + 64.0;
}

// Monsters of several widths step straight at the player, again and again: none ends a step
// within his reach, and each comes up to it.
struct KeepOffCase {
  const char* name;
  std::int16_t type;
  std::uint8_t clipdist;
  double from;  // its bearing from the player, radians
};
const KeepOffCase KEEP_OFF_CASES[] = {
    {"BruteFromTheEast", 203, 32, 0.0},
    {"WideBlockerFromTheSouthWest", 203, 60, 2.2},
    {"HeavyFromTheNorth", 251, 48, -1.6},
    {"NarrowFlyerFromTheWest", 206, 24, 3.1},
};

void PrintTo(const KeepOffCase& c, std::ostream* os) {
  *os << c.name << " (type " << c.type << ", clipdist " << int{c.clipdist} << ", bearing "
      << real_text(c.from) << " rad)";
}

class DudeStepAtThePlayer : public testing::TestWithParam<KeepOffCase> {};

TEST_P(DudeStepAtThePlayer, EndsEachStepOutOfHisReach) {
  const KeepOffCase& c = GetParam();
  const Resources r = fixture_resources({c.type}, ALL_ANIMS);
  const std::int32_t px = 10000;
  const std::int32_t py = 10000;
  GameState g = test::monster_at_bearing(r, c.type, px, py, 900, c.from);
  g.world.sprites[0].clipdist = c.clipdist;
  const DudeInfo info = *dude_info(c.type);
  const double reach = player_body_reach(g.world.sprites[0]);
  double nearest = 1e9;
  for (int k = 0; k < 200; ++k) {
    const Sprite& m = g.world.sprites[0];
    dude_step(g, 0, info, std::atan2(py - m.y, px - m.x), 12.0);
    const double d = std::hypot(px - m.x, py - m.y);
    ASSERT_GE(d, reach) << "step " << k;
    nearest = std::min(nearest, d);
  }
  EXPECT_LT(nearest, reach + 12.0);
}
INSTANTIATE_TEST_SUITE_P(Cases, DudeStepAtThePlayer, testing::ValuesIn(KEEP_OFF_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

// A monster that does not block the player (its blocking bit clear) keeps only its radius and
// 64 from him, as before.
TEST(DudeStepAtThePlayer, OneThatDoesNotBlockHimComesNearer) {
  const Resources r = fixture_resources({203}, ALL_ANIMS);
  GameState g = fixture_state(
      r, testkit::open_room(20000, 10000, 10000, {{.x = 10600, .y = 10000, .type = 203}}));
  g.world.sprites[0].cstat &= static_cast<std::uint16_t>(~SpriteCstat::BLOCKING);
  const DudeInfo info = *dude_info(203);
  double nearest = 1e9;
  for (int k = 0; k < 100; ++k) {
    const Sprite& m = g.world.sprites[0];
    dude_step(g, 0, info, std::atan2(10000 - m.y, 10000 - m.x), 12.0);
    nearest = std::min(nearest, std::hypot(10000 - m.x, 10000 - m.y));
  }
  EXPECT_GE(nearest, 64 + 64);
  EXPECT_LT(nearest, 64 + 64 + 12);
}

// On both sides of the pool: a walking monster does not step onto the water, a flyer does.
TEST(DudeStepAtWater, WalkersKeepOffItAndFlyersGoOver) {
  const Resources r = fixture_resources({203, 206}, ALL_ANIMS);
  GameState g = fixture_state(
      r, testkit::pool_between_rooms(
             2048, 16384, 5000, 1024,
             {{.x = 1980, .y = 1024, .type = 203}, {.x = 1980, .y = 1400, .type = 206}}));
  for (int k = 0; k < 40; ++k) {
    dude_step(g, 0, *dude_info(203), 0.0, 14.0);
    ASSERT_EQ(g.world.sprites[0].sectnum, 0) << "step " << k;
  }
  EXPECT_GT(g.world.sprites[0].x, 1980 - 14);  // it went along the edge, not back
  dude_step(g, 1, *dude_info(206), 0.0, 100.0);
  EXPECT_EQ(g.world.sprites[1].sectnum, 1);
}

// A monster on the pool's surface falls through it into the flooded room: moved by the link's
// offset, in the room that holds it there, and down to that room's floor.
struct FallInCase {
  const char* name;
  std::int16_t type;
  AiState state;
};
const FallInCase FALL_IN_CASES[] = {
    {"Walker", 203, AiState::Chase},
    {"DyingFlyer", 206, AiState::Dying},
    {"DeadWalker", 203, AiState::Dead},
};

const char* state_name(AiState s) {
  switch (s) {
    case AiState::Idle:
      return "Idle";
    case AiState::Rising:
      return "Rising";
    case AiState::Wander:
      return "Wander";
    case AiState::Waiting:
      return "Waiting";
    case AiState::Chase:
      return "Chase";
    case AiState::Attacking:
      return "Attacking";
    case AiState::Pain:
      return "Pain";
    case AiState::Dying:
      return "Dying";
    case AiState::Dead:
      return "Dead";
  }
  return "?";
}

void PrintTo(const FallInCase& c, std::ostream* os) {
  *os << c.name << " (type " << c.type << ", state " << state_name(c.state) << ")";
}

class DudePhysicsOnWater : public testing::TestWithParam<FallInCase> {};

TEST_P(DudePhysicsOnWater, FallsInToTheFloorBelow) {
  const FallInCase& c = GetParam();
  const Resources r = fixture_resources({c.type}, ALL_ANIMS);
  GameState g =
      fixture_state(r, testkit::pool_between_rooms(2048, 16384, 5000, 1024,
                                                   {{.x = 3000, .y = 700, .type = c.type}}));
  g.ai[0] = c.state;
  const DudeInfo info = *dude_info(c.type);
  const int under = 3;
  dude_physics(g, 0, info.height, info.flies);
  const Sprite& s = g.world.sprites[0];
  EXPECT_EQ(s.sectnum, under);
  EXPECT_EQ(std::tie(s.x, s.y), std::make_tuple(3000, 700 + testkit::POOL_UNDER_DY));
  EXPECT_GT(s.z, 0);
  for (int t = 0; t < 600; ++t) dude_physics(g, 0, info.height, info.flies);
  EXPECT_EQ(s.sectnum, under);
  EXPECT_EQ(s.z, 16384);
}
INSTANTIATE_TEST_SUITE_P(Cases, DudePhysicsOnWater, testing::ValuesIn(FALL_IN_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

// A flyer stays over the water. A link that leads out of every sector, or whose offset is no
// number (a damaged save), holds a walker up as a floor.
struct SurfaceCase {
  const char* name;
  std::int16_t type;
  double dx;  // added to the link's offset
  double dz;
};
const SurfaceCase SURFACE_CASES[] = {
    {"Flyer", 206, 0.0, 0.0},
    {"LinkOutOfEverySector", 203, 1e7, 0.0},
    {"InfiniteOffset", 203, std::numeric_limits<double>::infinity(), 0.0},
    {"OffsetNoNumber", 203, 0.0, std::numeric_limits<double>::quiet_NaN()},
};

void PrintTo(const SurfaceCase& c, std::ostream* os) {
  *os << c.name << " (type " << c.type << ", link offset plus dx " << real_text(c.dx) << ", dz "
      << real_text(c.dz) << ")";
}

class DudePhysicsOnTheSurface : public testing::TestWithParam<SurfaceCase> {};

TEST_P(DudePhysicsOnTheSurface, StaysOnIt) {
  const SurfaceCase& c = GetParam();
  const Resources r = fixture_resources({c.type}, ALL_ANIMS);
  GameState g =
      fixture_state(r, testkit::pool_between_rooms(2048, 16384, 5000, 1024,
                                                   {{.x = 3000, .y = 700, .type = c.type}}));
  g.ai[0] = AiState::Chase;
  g.world.ror[1].floor->dx += c.dx;
  g.world.ror[1].floor->dz += c.dz;
  const DudeInfo info = *dude_info(c.type);
  for (int t = 0; t < 60; ++t) dude_physics(g, 0, info.height, info.flies);
  const Sprite& s = g.world.sprites[0];
  EXPECT_EQ(std::tie(s.x, s.y, s.z, s.sectnum), std::make_tuple(3000, 700, 0, std::int16_t{1}));
}
INSTANTIATE_TEST_SUITE_P(Cases, DudePhysicsOnTheSurface, testing::ValuesIn(SURFACE_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

// The crowd grid follows a monster that falls in: a monster stepping into the place where it
// landed turns aside with the grid as without it.
TEST(DudePhysicsOnWater, TheCrowdGridFollowsTheFall) {
  const Resources r = fixture_resources({203}, ALL_ANIMS);
  const GameState start = fixture_state(
      r, testkit::pool_between_rooms(
             2048, 16384, 5000, 1024,
             {{.x = 3000, .y = 700, .type = 203},
              {.x = 3000 - 140, .y = 700 + testkit::POOL_UNDER_DY, .z = 16384, .type = 203}}));
  const DudeInfo info = *dude_info(203);
  GameState plain = start;
  GameState gridded = start;
  {
    const CrowdGrid grid(gridded);
    for (int t = 0; t < 300; ++t) dude_physics(gridded, 0, info.height, false);
    ASSERT_TRUE(dude_step(gridded, 1, info, 0.0, 14.0));
  }
  for (int t = 0; t < 300; ++t) dude_physics(plain, 0, info.height, false);
  ASSERT_TRUE(dude_step(plain, 1, info, 0.0, 14.0));
  const Sprite& p = plain.world.sprites[1];
  const Sprite& q = gridded.world.sprites[1];
  EXPECT_NE(p.ang, 0);  // turned aside from the one that fell in
  EXPECT_EQ(std::tie(p.x, p.y, p.ang), std::tie(q.x, q.y, q.ang));
}

// ------------------------------------------------------------------------------ attacks

TEST(DudeAttack, MeleeReachesOnlyWithinRange) {
  const Resources r = fixture_resources({203}, ALL_ANIMS);
  // 203: radius 64, range 220: reach below 380 from its radius. One that blocks the player's
  // moves with a wider body (clipdist 32: 128) is kept that much farther off him and reaches
  // that much farther: below 444.
  struct Case {
    bool blocking;
    std::int32_t x;
    bool hurt;
  };
  for (const Case& c : {Case{false, 1379, true}, Case{false, 1381, false}, Case{true, 1443, true},
                        Case{true, 1445, false}}) {
    GameState g = fixture_state(
        r, testkit::open_room(20000, 1000, 1000, {{.x = c.x, .y = 1000, .type = 203}}));
    if (!c.blocking) g.world.sprites[0].cstat &= static_cast<std::uint16_t>(~SpriteCstat::BLOCKING);
    dude_attack(g, r, 0);
    EXPECT_EQ(count_sound(g, 1101), 1u);
    EXPECT_EQ(g.player.health < 100, c.hurt) << c.x << (c.blocking ? " blocking" : "");
  }
}

TEST(DudeAttack, MirrorShotsTurnPelletsOnTheShooter) {
  const Resources r = fixture_resources({202}, ALL_ANIMS);
  GameState g = fixture_state(
      r, testkit::open_room(20000, 1000, 1000, {{.x = 1600, .y = 1000, .type = 202}}));
  g.world.sprite_rt[0].health = 1000;
  g.powerups.reflect = 5.0;
  dude_attack(g, r, 0);
  // Seven pellets of 4 at 600 units with a small spread: each hits the player's cylinder.
  EXPECT_EQ(g.world.sprite_rt[0].health, 1000 - 7 * 4);
  EXPECT_EQ(g.player.health, 100);
}

TEST(DudeAttack, PelletsOnWallsLeaveRicochetsAboutOneInThree) {
  const Resources r = fixture_resources({202}, ALL_ANIMS);
  GameState g = fixture_state(
      r, testkit::walled_rooms(4000, 2000, 2000, {{.x = 6000, .y = 2000, .type = 202}}));
  int effects = 0;
  for (int n = 0; n < 60; ++n) {
    const std::size_t before = test::sprites_with_statnum(g, STAT_EFFECT).size();
    dude_attack(g, r, 0);
    effects += static_cast<int>(test::sprites_with_statnum(g, STAT_EFFECT).size() - before);
  }
  EXPECT_EQ(g.player.health, 100);
  // 420 pellets on the wall at x 4000.
  EXPECT_GT(effects, 420 / 3 - 40);
  EXPECT_LT(effects, 420 / 3 + 40);
  for (const std::size_t e : test::sprites_with_statnum(g, STAT_EFFECT)) {
    EXPECT_EQ(g.world.sprite_rt[e].ai_state, 44);
    EXPECT_NEAR(g.world.sprites[e].x, 4000, 1);
  }
}

TEST(DudeAttack, StandingOnThePlayerAimsAlongItsFacing) {
  const Resources r = fixture_resources({202}, ALL_ANIMS);
  // The monster stands where the player stands, facing west (ang 1024) toward the wall at 0,
  // the player's eye level with its gun.
  GameState g = fixture_state(
      r, testkit::open_room(4000, 500, 2000, {{.x = 500, .y = 2000, .type = 202, .ang = 1024}}));
  g.player.eye_height = 0.6 * 12288 + 2048;
  for (int n = 0; n < 10; ++n) dude_attack(g, r, 0);
  const auto effects = test::sprites_with_statnum(g, STAT_EFFECT);
  ASSERT_FALSE(effects.empty());  // a direction of NaN hits nothing at all
  for (const std::size_t e : effects) {
    EXPECT_LE(g.world.sprites[e].x, 1);  // on the west wall
    EXPECT_NEAR(g.world.sprites[e].y, 2000, 80);
  }
}

TEST(DudeAttack, MissileLaunchesItsKindAtThePlayer) {
  const Resources r = fixture_resources({247}, ALL_ANIMS);
  GameState g = fixture_state(
      r, testkit::open_room(20000, 1000, 1000, {{.x = 1000, .y = 5000, .type = 247}}));
  dude_attack(g, r, 0);
  const auto shots = test::sprites_with_statnum(g, STAT_PROJECTILE);
  ASSERT_EQ(shots.size(), 1u);
  const Sprite& p = g.world.sprites[shots[0]];
  const SpriteRt& rt = g.world.sprite_rt[shots[0]];
  EXPECT_EQ(p.lotag, 3003);
  EXPECT_EQ(p.ang, 1536);  // straight toward -y
  EXPECT_EQ(rt.target, 0);
  EXPECT_NEAR(rt.vy, -11250, 1e-6);
  EXPECT_EQ(rt.ai_timer, 600);
  EXPECT_EQ(rt.ai_state, 23);
  EXPECT_EQ(count_sound(g, 470), 1u);
}

// A room, a doorway whose ceiling has come down to 4096 above its floor, and a second room
// where the player stands (5000, 1024): a monster of `type` at (x, 1024), in the sector that
// holds it.
Map doorway_level(std::int16_t type, std::int32_t x) {
  testkit::LevelBuilder b;
  const int a = b.add_room(0, 0, 2048, 2048, 0, -32768);
  const int door = b.add_room(2048, 0, 2304, 2048, 0, -4096);
  const int c = b.add_room(2304, 0, 6144, 2048, 0, -32768);
  b.join(a, door);
  b.join(door, c);
  const int m = b.add_sprite(x < 2048 ? a : x < 2304 ? door : c, x, 1024, 0);
  b.sprite(m).lotag = type;
  b.set_start(5000, 1024, 0, 0, static_cast<std::int16_t>(c));
  return b.build();
}

struct ShotStartCase {
  const char* name;
  std::int16_t type;
  std::int32_t x;
  bool hurts;
};
const ShotStartCase SHOT_START_CASES[] = {
    // The shot height (0.6 of 12288 above the feet) lies above the doorway's ceiling.
    {"PelletsInTheDoorway", 201, 2176, false},
    {"MissileInTheDoorway", 207, 2176, false},
    // In the second room the same shots reach the player.
    {"PelletsInTheRoom", 201, 3000, true},
    {"MissileInTheRoom", 207, 3000, true},
};

void PrintTo(const ShotStartCase& c, std::ostream* os) {
  *os << c.name << " (type " << c.type << ", at x " << c.x
      << (c.hurts ? ", hurts the player)" : ", misses the player)");
}

class DudeShotStart : public testing::TestWithParam<ShotStartCase> {};

// A monster's shot starts at its shot height in the sector that holds it; one that starts
// above the ceiling meets the ceiling, so the player is never hit through it.
TEST_P(DudeShotStart, AboveTheCeilingMeetsIt) {
  const ShotStartCase& c = GetParam();
  const Resources r = fixture_resources({c.type}, ALL_ANIMS);
  GameState g = fixture_state(r, doorway_level(c.type, c.x));
  for (int n = 0; n < 30; ++n) dude_attack(g, r, 0);
  for (int t = 0; t < 200; ++t) projectile_step(g, r);
  EXPECT_EQ(g.player.health < 100, c.hurts);
  EXPECT_TRUE(test::sprites_with_statnum(g, STAT_PROJECTILE).empty());
  if (!c.hurts) {
    const auto effects = test::sprites_with_statnum(g, STAT_EFFECT);
    ASSERT_FALSE(effects.empty());
    for (const std::size_t e : effects) {
      if (g.world.sprite_rt[e].ai_state == 59) continue;  // the monster's own blood
      EXPECT_EQ(g.world.sprites[e].sectnum, 1) << "in the doorway";
      EXPECT_GE(g.world.sprites[e].z, -4096 - 1) << "at or below its ceiling";
    }
  }
}
INSTANTIATE_TEST_SUITE_P(Cases, DudeShotStart, testing::ValuesIn(SHOT_START_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

struct BiteCase {
  const char* name;
  std::uint16_t portal_cstat;
  std::int32_t far_floor;  // the player's room's floor
  bool joined;
  bool hurts;
};
const BiteCase BITE_CASES[] = {
    {"OpenOpening", 0, 0, true, true},
    {"Grille", WallCstat::BLOCKING | WallCstat::MASKED, 0, true, false},
    {"BarsThatStopShots", WallCstat::BLOCKS_HITSCAN, 0, true, false},
    {"StepTooHighToClimb", 0, -7000, true, false},
    {"StepItCouldClimb", 0, -6000, true, true},
    {"SolidWall", 0, 0, false, false},
};

void PrintTo(const BiteCase& c, std::ostream* os) {
  *os << c.name << " (portal cstat 0x" << std::hex << c.portal_cstat << std::dec << ", far floor "
      << c.far_floor << (c.joined ? ", joined" : ", not joined")
      << (c.hurts ? ", hurts)" : ", does not hurt)");
}

class DudeBite : public testing::TestWithParam<BiteCase> {};

// A brute 300 units from the player, within its reach, across the line x 2048 between two
// rooms: the bite needs an opening its body could pass.
TEST_P(DudeBite, NeedsAWayItsBodyCouldPass) {
  const BiteCase& c = GetParam();
  const Resources r = fixture_resources({203}, ALL_ANIMS);
  testkit::LevelBuilder b;
  const int a = b.add_room(0, 0, 2048, 2048, 0, -32768);
  const int far = b.add_room(2048, 0, 4096, 2048, c.far_floor, -32768);
  if (c.joined) b.join(a, far);
  b.wall(b.wall_at(a, {2048, 0})).cstat = c.portal_cstat;
  const int m = b.add_sprite(a, 1900, 1000, 0);
  b.sprite(m).lotag = 203;
  b.set_start(2200, 1000, c.far_floor, 0, static_cast<std::int16_t>(far));
  GameState g = fixture_state(r, b.build());
  dude_attack(g, r, 0);
  EXPECT_EQ(g.player.health < 100, c.hurts);
}
INSTANTIATE_TEST_SUITE_P(Cases, DudeBite, testing::ValuesIn(BITE_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

// ------------------------------------------------------------------------------ damage

struct DeathCase {
  const char* name;
  std::int32_t first_hit;  // 0: none
  std::int32_t killing_hit;
  bool explosive;
  bool burning;
  std::vector<std::string_view> anims;
  const char* expected;  // suffix, or "" for Dead at once
};

const DeathCase DEATH_CASES[] = {
    {"Overkill40", 0, 40, false, false, ALL_ANIMS, "D2"},
    {"After_Earlier_Damage39", 5, 39, false, false, ALL_ANIMS, "D1"},
    {"Explosive", 30, 10, true, false, ALL_ANIMS, "D2"},
    {"Burning", 0, 100, true, true, ALL_ANIMS, "D3"},
    {"No_D2_Falls_Back", 0, 40, false, false, {"I1", "M1", "D1"}, "D1"},
    {"No_Death_Anims", 0, 40, false, false, {"I1", "M1"}, ""},
};

class DamageDeath : public testing::TestWithParam<DeathCase> {};

TEST_P(DamageDeath, PicksTheDeathAnimation) {
  const DeathCase& c = GetParam();
  const Resources r = fixture_resources({201}, c.anims);
  GameState g = fixture_state(
      r, testkit::open_room(20000, 1000, 1000, {{.x = 5000, .y = 1000, .type = 201}}));
  ASSERT_EQ(g.world.sprite_rt[0].health, 40);
  g.world.sprites[0].cstat = 0x0101;
  if (c.burning) g.world.sprite_rt[0].burn_time = 50;
  if (c.first_hit > 0) {
    damage_sprite(g, r, 0, c.first_hit, false);
    g.ai[0] = AiState::Chase;
  }
  damage_sprite(g, r, 0, c.killing_hit, c.explosive);
  if (*c.expected == '\0') {
    EXPECT_EQ(g.ai[0], AiState::Dead);
  } else {
    EXPECT_EQ(g.ai[0], AiState::Dying);
    EXPECT_EQ(g.world.sprite_rt[0].seq, seq_id(g, 201, c.expected));
  }
  EXPECT_EQ(g.world.sprites[0].cstat & 0x0101, 0);
  EXPECT_EQ(g.kills, 1);
  EXPECT_EQ(count_sound(g, 1018) + count_sound(g, 1019) + count_sound(g, 1020), 1u);
  // Dead and dying monsters take no more damage.
  const auto health = g.world.sprite_rt[0].health;
  damage_sprite(g, r, 0, 10, false);
  EXPECT_EQ(g.world.sprite_rt[0].health, health);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamageDeath, testing::ValuesIn(DEATH_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(DamageSprite, Type245IsNotCounted) {
  const Resources r = fixture_resources({245}, ALL_ANIMS);
  GameState g = fixture_state(
      r, testkit::open_room(20000, 1000, 1000, {{.x = 5000, .y = 1000, .type = 245}}));
  damage_sprite(g, r, 0, 100, false);
  EXPECT_EQ(g.ai[0], AiState::Dying);
  EXPECT_EQ(g.kills, 0);
}

TEST(DamageSprite, HurtMonsterWakesRecoilsAndBleeds) {
  const Resources r = fixture_resources({216, 208}, ALL_ANIMS);
  GameState g = fixture_state(r, testkit::open_room(20000, 1000, 1000,
                                                    {{.x = 5000, .y = 1000, .type = 216},
                                                     {.x = 6000, .y = 1000, .type = 208}}));
  // Waiting -> Chase by the hit; recoil only on the pain draw.
  int pains = 0;
  for (int n = 0; n < 40; ++n) {
    g.ai[0] = AiState::Waiting;
    damage_sprite(g, r, 0, 1, false);
    EXPECT_TRUE(g.provoked[0]);
    pains += g.ai[0] == AiState::Pain ? 1 : 0;
    if (g.ai[0] != AiState::Pain) {
      EXPECT_EQ(g.ai[0], AiState::Chase);
    }
  }
  EXPECT_GT(pains, 0);  // pain chance 0.1
  EXPECT_LT(pains, 15);
  EXPECT_EQ(g.world.sprite_rt[0].health, 300 - 40);
  // Each hit bled at half height.
  const auto blood = test::sprites_with_statnum(g, STAT_EFFECT);
  ASSERT_FALSE(blood.empty());
  EXPECT_EQ(g.world.sprite_rt[blood[0]].ai_state, 59);
  EXPECT_EQ(g.world.sprites[blood[0]].z, -4096);

  // An attacking monster does not recoil.
  for (int n = 0; n < 40; ++n) {
    g.ai[0] = AiState::Attacking;
    damage_sprite(g, r, 0, 1, false);
    EXPECT_EQ(g.ai[0], AiState::Attacking);
  }

  // A dormant 208 is first made Waiting and then woken.
  ASSERT_EQ(g.ai[1], AiState::Idle);
  damage_sprite(g, r, 1, 1, false);
  EXPECT_TRUE(g.ai[1] == AiState::Chase || g.ai[1] == AiState::Pain);
}

TEST(DamageSprite, KilledMonsterDropsItsItemAndSends) {
  const Resources r = fixture_resources({201}, ALL_ANIMS);
  FixtureSprite m{.x = 5000, .y = 1000, .z = -500, .type = 201, .with_xsprite = true};
  m.xsprite.drop_msg = 40;
  m.xsprite.tx_id = 0;
  GameState g = fixture_state(r, testkit::open_room(20000, 1000, 1000, {m}));
  g.pic_for_type[40] = 777;
  damage_sprite(g, r, 0, 100, false);
  std::optional<std::size_t> drop;
  for (std::size_t i = 1; i < g.world.sprites.size(); ++i)
    if (g.world.sprites[i].statnum == 3) drop = i;
  ASSERT_TRUE(drop);
  const Sprite& d = g.world.sprites[*drop];
  EXPECT_EQ(d.lotag, 40);
  EXPECT_EQ(d.picnum, 777);
  EXPECT_EQ(d.x, 5000);
  EXPECT_EQ(d.z, 0);  // on the floor
  EXPECT_EQ(d.xrepeat, 32);
  EXPECT_LE(d.extra, 0);
  EXPECT_EQ(g.ai[*drop], AiState::Waiting);

  // Without a picture for the type nothing is dropped.
  GameState h = fixture_state(r, testkit::open_room(20000, 1000, 1000, {m}));
  damage_sprite(h, r, 0, 100, false);
  for (std::size_t i = 1; i < h.world.sprites.size(); ++i) EXPECT_NE(h.world.sprites[i].statnum, 3);
}

struct ObjectCase {
  const char* name;
  std::int16_t type;
  std::uint16_t cstat;
  std::int32_t health;
  bool explosive;
  bool removed;
  bool explodes;
};

const ObjectCase OBJECT_CASES[] = {
    {"Barrel416", 416, 0, 10, false, true, true},
    {"Crate420", 420, 0, 10, false, true, false},
    {"NoHealth_NotBreakable", 420, 0, 0, false, false, false},
    {"NoHealth_Bit0100", 420, 0x0100, 0, false, true, false},
    {"Type408_Shot", 408, 0, 10, false, false, false},
    {"Type408_Blast", 408, 0, 10, true, true, false},
};

class DamageObject : public testing::TestWithParam<ObjectCase> {};

TEST_P(DamageObject, BreaksAndExplodes) {
  const ObjectCase& c = GetParam();
  const Resources r = fixture_resources({}, {});
  FixtureSprite o{.x = 5000, .y = 1000, .type = c.type, .with_xsprite = true};
  GameState g = fixture_state(r, testkit::open_room(20000, 1000, 1000, {o}));
  g.world.sprites[0].cstat = c.cstat;
  g.world.sprite_rt[0].health = c.health;
  damage_sprite(g, r, 0, 20, c.explosive);
  // A removed object's slot is free, or already holds its explosion.
  const Sprite& s = g.world.sprites[0];
  EXPECT_EQ(s.statnum == FREE_STATNUM || s.lotag != c.type, c.removed);
  if (c.removed && !c.explodes) {
    EXPECT_EQ(s.cstat, 0x8000);
    EXPECT_EQ(s.extra, -1);
  }
  EXPECT_EQ(count_sound(g, 304), c.explodes ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamageObject, testing::ValuesIn(OBJECT_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(DamageObject, WithoutExtensionRecordNothingHappens) {
  const Resources r = fixture_resources({}, {});
  GameState g = fixture_state(
      r, testkit::open_room(20000, 1000, 1000, {{.x = 5000, .y = 1000, .type = 416}}));
  g.world.sprite_rt[0].health = 10;
  damage_sprite(g, r, 0, 20, true);
  EXPECT_NE(g.world.sprites[0].statnum, FREE_STATNUM);
}

// ------------------------------------------------------------------------------ explosions

TEST(Explode, DamageFallsOffWithDistance) {
  const Resources r = fixture_resources({216}, ALL_ANIMS);
  GameState g = fixture_state(
      r, testkit::open_room(20000, 15000, 15000,
                            {{.x = 5600, .y = 5000, .type = 216},
                             {.x = 5000, .y = 6200, .type = 216},
                             {.x = 4400, .y = 5000, .z = 0, .type = 0, .with_xsprite = true}}));
  g.world.sprite_rt[2].health = 100;
  explode(g, r, 5000, 5000, 0, 0, 1200, 80, 0);
  EXPECT_EQ(g.world.sprite_rt[0].health, 300 - 40);
  EXPECT_EQ(g.world.sprite_rt[1].health, 300);  // exactly 1200 away
  EXPECT_EQ(g.world.sprite_rt[2].health, 100 - 40);
  EXPECT_EQ(count_sound(g, 304), 1u);
  const auto fx = test::sprites_with_statnum(g, STAT_EFFECT);
  ASSERT_FALSE(fx.empty());
  EXPECT_EQ(g.world.sprite_rt[fx[0]].ai_state, 3);
  EXPECT_EQ(g.world.sprites[fx[0]].xrepeat, 64);

  explode(g, r, 5000, 5000, 0, 0, 1200, 80, 1);
  EXPECT_EQ(count_sound(g, 307), 1u);
}

TEST(Explode, TargetListsCountZAtOneSixteenth) {
  const Resources r = fixture_resources({201}, ALL_ANIMS);
  GameState g = fixture_state(
      r, testkit::open_room(20000, 15000, 15000,
                            {{.x = 5000, .y = 5000, .z = -16000, .type = 201},
                             {.x = 5000, .y = 5500, .type = 0},
                             {.x = 5000, .y = 4500, .type = 0, .with_xsprite = true}}));
  const auto t = collect_radius_targets(g, 5000, 5000, 0, 1200);
  ASSERT_EQ(t.size(), 2u);  // the plain sprite is no target
  EXPECT_EQ(t[0].first, 0u);
  EXPECT_DOUBLE_EQ(t[0].second, 1000.0);
  EXPECT_EQ(t[1].first, 2u);
}

TEST(AreaTargets, LivingEnemiesInSightWithin10000) {
  const Resources r = fixture_resources({201}, ALL_ANIMS);
  GameState g = fixture_state(r, testkit::open_room(30000, 1000, 1000,
                                                    {{.x = 5000, .y = 1000, .type = 201},
                                                     {.x = 12000, .y = 1000, .type = 201},
                                                     {.x = 6000, .y = 1000, .type = 201},
                                                     {.x = 7000, .y = 1000, .type = 0}}));
  g.ai[2] = AiState::Dying;
  EXPECT_EQ(collect_area_targets(g, 1000, 1000, 0, 100), std::vector<std::size_t>{0});
  EXPECT_TRUE(collect_area_targets(g, 1000, 1000, 1, 4).empty());
}

struct BlastLineCase {
  const char* name;
  std::int32_t pillar_y0, pillar_y1;  // a pillar x 1300..1500 across these y (none: equal)
  bool hurt;
};
const BlastLineCase BLAST_LINE_CASES[] = {
    {"InTheOpen", 0, 0, true},
    {"WhollyBehindAPillar", 1700, 2300, false},
    // The middle is hidden, one side is not.
    {"HalfBehindAPillar", 1900, 2030, true},
};

void PrintTo(const BlastLineCase& c, std::ostream* os) {
  *os << c.name;
  if (c.pillar_y1 > c.pillar_y0) {
    *os << " (pillar across y " << c.pillar_y0 << ".." << c.pillar_y1;
  } else {
    *os << " (no pillar";
  }
  *os << (c.hurt ? ", hurt)" : ", not hurt)");
}

class BlastLine : public testing::TestWithParam<BlastLineCase> {};

// A blast at (1000, 2000) and a monster 800 east of it: hurt only with a clear line to it.
TEST_P(BlastLine, HurtsOnlyWhatItHasAClearLineTo) {
  const BlastLineCase& c = GetParam();
  const Resources r = fixture_resources({216}, ALL_ANIMS);
  testkit::LevelBuilder b;
  const int room = b.add_room(0, 0, 4096, 4096, 0, -32768);
  if (c.pillar_y1 > c.pillar_y0)
    b.add_inner_loop(
        room, {{1300, c.pillar_y0}, {1300, c.pillar_y1}, {1500, c.pillar_y1}, {1500, c.pillar_y0}});
  const int m = b.add_sprite(room, 1800, 2000, 0);
  b.sprite(m).lotag = 216;
  b.set_start(3500, 3500, 0, 0, static_cast<std::int16_t>(room));
  GameState g = fixture_state(r, b.build());
  explode(g, r, 1000, 2000, -1000, room, 1200, 80, 0);
  EXPECT_EQ(g.world.sprite_rt[0].health < 300, c.hurt);
}
INSTANTIATE_TEST_SUITE_P(Cases, BlastLine, testing::ValuesIn(BLAST_LINE_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

// Behind a solid wall neither a monster nor an object that explodes is reached; the player
// in the same room is.
TEST(Explode, NothingBehindAWallIsReached) {
  const Resources r = fixture_resources({216}, ALL_ANIMS);
  GameState g = fixture_state(
      r, testkit::walled_rooms(4000, 3500, 2000,
                               {{.x = 4300, .y = 2000, .type = 216},
                                {.x = 4300, .y = 2400, .type = 416, .with_xsprite = true}}));
  g.world.sprite_rt[1].health = 1;
  explode(g, r, 3800, 2000, -1000, 0, 1200, 80, 0);
  EXPECT_EQ(g.world.sprite_rt[0].health, 300);
  EXPECT_EQ(g.world.sprites[1].lotag, 416);
  EXPECT_NE(g.world.sprites[1].statnum, FREE_STATNUM);
  EXPECT_LT(g.player.health, 100);
}

// A chain of barrels, each setting off its neighbours: every one explodes exactly once and
// the chain runs without recursion. The sprite list is full when it starts, so the first
// effects make it grow in the middle of the chain.
TEST(Explode, BarrelChainExplodesEachOnce) {
  const Resources r = fixture_resources({201}, ALL_ANIMS);
  std::vector<FixtureSprite> sprites;
  for (int k = 0; k < 1000; ++k) {
    FixtureSprite b{.x = 1000 + (k % 40) * 1000,
                    .y = 1000 + (k / 40) * 1000,
                    .type = 416,
                    .with_xsprite = true};
    sprites.push_back(b);
  }
  for (int k = 0; k < 20; ++k) sprites.push_back({.x = 1500 + k * 1000, .y = 1500, .type = 201});
  GameState g = fixture_state(r, testkit::open_room(60000, 59000, 59000, sprites));
  for (int k = 0; k < 1000; ++k) g.world.sprite_rt[static_cast<std::size_t>(k)].health = 1;
  g.world.sprites.shrink_to_fit();
  g.world.sprite_rt.shrink_to_fit();

  damage_sprite(g, r, 0, 5, false);
  EXPECT_EQ(count_sound(g, 304), 1000u);
  // Every barrel is gone (its slot free or taken by an effect).
  for (const Sprite& s : g.world.sprites) EXPECT_FALSE(s.lotag == 416 && s.statnum != FREE_STATNUM);
  EXPECT_GT(g.world.sprites.size(), 1020u);
  for (int k = 0; k < 20; ++k) EXPECT_EQ(g.ai[static_cast<std::size_t>(1000 + k)], AiState::Dying);
}

// A field of 10,000 barrels 1,000 apart, each setting off its neighbours: a chain thousands of
// blasts deep, dealt to the end without running out of stack.
TEST(Explode, TenThousandBarrelsRunToTheEnd) {
  const Resources r = fixture_resources({}, {});
  std::vector<FixtureSprite> sprites;
  for (int k = 0; k < 10000; ++k)
    sprites.push_back({.x = 500 + (k % 100) * 1000,
                       .y = 500 + (k / 100) * 1000,
                       .type = 416,
                       .with_xsprite = true});
  GameState g = fixture_state(r, testkit::open_room(101000, 100500, 100500, sprites));
  for (std::size_t k = 0; k < 10000; ++k) g.world.sprite_rt[k].health = 1;
  damage_sprite(g, r, 0, 5, false);
  EXPECT_EQ(count_sound(g, 304), 10000u);
  for (const Sprite& s : g.world.sprites) EXPECT_FALSE(s.lotag == 416 && s.statnum != FREE_STATNUM);
}

}  // namespace
}  // namespace gw::combat_test
