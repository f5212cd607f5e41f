// The player's body against the floor and the ceiling on the demo's first level, through the
// game tick: running down the walkway's ramp, riding the lift down, crawling under a low
// ceiling, being pushed out of a wall or an opening, and swimming up to the pool's surface.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <variant>

#include "demo_fixture.h"
#include "game/ai/dude_info.h"
#include "game/game.h"
#include "game/play/level_start.h"
#include "game/play/player.h"
#include "game/play/spawn.h"
#include "game/play/tick.h"
#include "game/resources.h"
#include "game/world.h"
#include "testkit/demo_folder.h"

namespace gw::player_body_test {
namespace {

using L = testkit::DemoE1m1;

constexpr double GRAVITY_PER_TICK = 200000.0 / 120.0;
constexpr double JUMP_VZ = -80000.0 + GRAVITY_PER_TICK;  // after the take-off tick
constexpr std::int32_t SOUND_ENTER_WATER = 720;
constexpr std::int32_t SOUND_LEAVE_WATER = 721;

using test::demo_resources;

// E1M1 without its monsters (only the level moves the player), the player standing still at
// (x, y) in `sector`, facing `angle`.
struct Play {
  GameState g;
  int entered_water = 0;  // water sounds queued so far
  int left_water = 0;

  Play(int sector, double x, double y, double angle) {
    auto started = start_level(demo_resources(), "E1M1", DEFAULT_SKILL);
    EXPECT_TRUE(started.has_value()) << started.error().message;
    if (started) g = std::move(*started);
    for (Sprite& s : g.world.sprites)
      if (s.statnum != FREE_STATNUM && is_enemy_type(s.lotag)) free_sprite(s);
    Player& p = g.player;
    p.x = x;
    p.y = y;
    p.angle = angle;
    p.sector = sector;
    p.z = floor_at(x, y);
    p.vx = p.vy = p.vz = 0.0;
    p.on_ground = true;
    g.last_sector = sector;
  }

  Player& player() { return g.player; }
  double floor_at(double x, double y) const {
    return g.world.plane_heights_at(g.player.sector, x, y).floor_z;
  }
  double floor() const { return floor_at(g.player.x, g.player.y); }

  // One tick; the events go as the application takes them, the water sounds counted.
  void tick(const TickInput& in) {
    game_tick(g, demo_resources(), in);
    for (const GameEvent& e : g.events) {
      const auto* s = std::get_if<GameEvent::Sound>(&e.event);
      if (s != nullptr && s->sound == SOUND_ENTER_WATER) ++entered_water;
      if (s != nullptr && s->sound == SOUND_LEAVE_WATER) ++left_water;
    }
    g.events.clear();
  }
  void ticks(const TickInput& in, int n) {
    for (int i = 0; i < n; ++i) tick(in);
  }
};

// Headings: north faces -y, south +y.
constexpr double NORTH = 1536.0;
constexpr double SOUTH = 512.0;
// In the hall, before the walkway's doorway.
constexpr double RAMP_X = 1536.0;
constexpr double HALL_Y = 300.0;

// Well inside the walkway: no other sector's floor lies within the body's radius.
bool on_the_ramp(const Player& p) {
  return p.sector == L::WALK && p.y < -64.0 && p.y > -1024.0 + 64.0;
}

// ---------------------------------------------------------------------------------------
// Down the walkway's ramp: the feet keep to it as to a level floor.

struct RampCase {
  const char* name;
  bool run;
};
const RampCase RAMP_CASES[] = {{"Walking", false}, {"Running", true}};
void PrintTo(const RampCase& c, std::ostream* os) {
  *os << c.name;
}

class DownTheRamp : public testing::TestWithParam<RampCase> {};

TEST_P(DownTheRamp, KeepsTheFeetOnItOnEveryTick) {
  Play play(L::HALL, RAMP_X, HALL_Y, NORTH);
  const TickInput in{.forward = 1, .run = GetParam().run};
  int on_ramp = 0;
  for (int t = 0; t < 240 && play.player().y > -1024.0 + 128.0; ++t) {
    play.tick(in);
    const Player& p = play.player();
    if (!on_the_ramp(p)) continue;
    ++on_ramp;
    EXPECT_TRUE(p.on_ground) << "tick " << t << " y " << p.y;
    EXPECT_DOUBLE_EQ(p.z, play.floor()) << "tick " << t << " y " << p.y;
  }
  EXPECT_GE(on_ramp, 15);
}

TEST_P(DownTheRamp, TakesAJumpAsOnLevelFloor) {
  Play play(L::HALL, RAMP_X, HALL_Y, NORTH);
  const TickInput in{.forward = 1, .run = GetParam().run};
  for (int t = 0; t < 240 && play.player().y > -400.0; ++t) play.tick(in);
  ASSERT_TRUE(on_the_ramp(play.player()));
  TickInput jump = in;
  jump.jump = true;
  play.tick(jump);
  EXPECT_DOUBLE_EQ(play.player().vz, JUMP_VZ);
  EXPECT_FALSE(play.player().on_ground);
}

// Let go after the same run-up, the player slides as far on the ramp as on the hall's floor.
TEST_P(DownTheRamp, SlidesAsFarAsOnLevelFloorWhenLetGo) {
  const TickInput in{.forward = 1, .run = GetParam().run};
  auto slide = [&](double start_y) {
    Play play(L::HALL, RAMP_X, start_y, NORTH);
    play.ticks(in, 16);
    const double y = play.player().y;
    play.ticks({}, 10);
    EXPECT_TRUE(play.player().on_ground);
    return std::pair{y, y - play.player().y};
  };
  const auto [ramp_y, on_ramp] = slide(HALL_Y);
  const auto [level_y, on_level] = slide(3800.0);
  ASSERT_LT(ramp_y, -64.0);  // let go on the ramp
  ASSERT_GT(level_y, 64.0);  // and in the hall
  EXPECT_NEAR(on_ramp, on_level, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Player, DownTheRamp, testing::ValuesIn(RAMP_CASES),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The crawlway's floor lies 256 above the hurt room's, with no slope between: walking off
// that edge the player falls, as off any ledge, though the drop is less than a step.
TEST(OffALedge, LowerThanAStepThePlayerStillFalls) {
  Play play(L::CRAWL, L::SOUTH_X, 6000, SOUTH);
  play.player().crouching = true;
  const TickInput in{.forward = 1, .crouch = true};
  int airborne = 0;
  for (int t = 0; t < 120; ++t) {
    play.tick(in);
    if (play.player().sector == L::HURT && !play.player().on_ground) ++airborne;
  }
  EXPECT_GE(airborne, 3);
  EXPECT_EQ(play.player().z, 256.0);
  EXPECT_TRUE(play.player().on_ground);
}

// ---------------------------------------------------------------------------------------
// The lift ridden down: the feet stay on its floor as it falls.

constexpr double LIFT_X = L::SOUTH_X;
constexpr double LIFT_Y = 15104.0;

// The player on the lift, raised to the ledge and then sent down again by Use.
Play lift_going_down() {
  Play play(L::LIFT, LIFT_X, LIFT_Y, 0.0);
  play.tick({.use = true});
  play.ticks({}, 400);
  EXPECT_EQ(play.player().z, L::LEDGE_FLOOR);
  play.tick({.use = true});
  return play;
}

double lift_floor(const Play& play) {
  return play.g.world.sectors[L::LIFT].floor.z;
}

struct LiftCase {
  const char* name;
  TickInput in;
};
const LiftCase LIFT_CASES[] = {
    {"StandingStill", {}},
    {"WalkingInACircle", {.forward = 0.25, .turn = 16}},
};
void PrintTo(const LiftCase& c, std::ostream* os) {
  *os << c.name;
}

class RidingTheLiftDown : public testing::TestWithParam<LiftCase> {};

TEST_P(RidingTheLiftDown, StaysOnItsFloorOnEveryTick) {
  Play play = lift_going_down();
  int falling = 0;
  for (int t = 0; t < 600; ++t) {
    const double before = lift_floor(play);
    play.tick(GetParam().in);
    const Player& p = play.player();
    ASSERT_EQ(p.sector, L::LIFT);
    EXPECT_TRUE(p.on_ground) << "tick " << t;
    // The feet stand where the floor was when the player moved, before it fell this tick.
    if (lift_floor(play) != before) {
      ++falling;
      EXPECT_DOUBLE_EQ(p.z, before) << "tick " << t;
    }
  }
  EXPECT_GE(falling, 100);
  EXPECT_EQ(lift_floor(play), 256);
  EXPECT_EQ(play.player().z, 256.0);
}

INSTANTIATE_TEST_SUITE_P(Player, RidingTheLiftDown, testing::ValuesIn(LIFT_CASES),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Pressed at any tick of the way down, a jump is taken as on level floor.
TEST(RidingTheLiftDownJump, IsTakenOnTheWay) {
  for (int wait = 40; wait < 56; ++wait) {
    Play play = lift_going_down();
    play.ticks({}, wait);
    ASSERT_LT(lift_floor(play), 0);  // still on its way
    ASSERT_GT(lift_floor(play), L::LEDGE_FLOOR);
    play.tick({.jump = true});
    EXPECT_DOUBLE_EQ(play.player().vz, JUMP_VZ) << "after " << wait << " ticks";
  }
}

// ---------------------------------------------------------------------------------------
// The crawlway: letting go of crouch under its ceiling keeps the player crouching.

constexpr double CROUCH_WALK_SPEED = 2300.0;

struct CrawlCase {
  const char* name;
  int sector;
  double y;
  double angle;
  bool walks_out;  // forward, out into the hurt room; else no input at all
};
const CrawlCase CRAWL_CASES[] = {
    {"InsideWalkingOut", L::CRAWL, 5000, SOUTH, true},
    {"OverTheMouth", L::GALLERY, 4096 - 40, NORTH, false},
    {"OverTheFarMouth", L::HURT, 6144 + 40, SOUTH, false},
};
void PrintTo(const CrawlCase& c, std::ostream* os) {
  *os << c.name;
}

class LettingGoOfCrouch : public testing::TestWithParam<CrawlCase> {};

TEST_P(LettingGoOfCrouch, UnderTheCrawlwaysCeilingKeepsThePlayerDown) {
  const CrawlCase& c = GetParam();
  Play play(c.sector, L::SOUTH_X, c.y, c.angle);
  Player& start = play.player();
  start.crouching = true;
  start.eye_height = 5120;
  const TickInput in{.forward = c.walks_out ? 1.0 : 0.0};
  for (int t = 0; t < 240; ++t) {
    play.tick(in);
    const Player& p = play.player();
    if (p.y < 4096 - 64 || p.y > 6144 + 64) continue;  // clear of the crawlway's ceiling
    ASSERT_TRUE(p.crouching) << "tick " << t << " y " << p.y;
    EXPECT_GE(p.z - player_height(p), L::CRAWL_CEILING) << "tick " << t;
    EXPECT_LE(p.eye_height, 5120.0 + 1e-9) << "tick " << t;
    EXPECT_LE(std::hypot(p.vx, p.vy), CROUCH_WALK_SPEED + 1e-9) << "tick " << t;
  }
  const Player& p = play.player();
  if (c.walks_out) {
    EXPECT_EQ(p.sector, L::HURT);
    EXPECT_FALSE(p.crouching);  // room to stand again
    EXPECT_GT(p.eye_height, 14000.0);
  } else {
    EXPECT_EQ(p.x, L::SOUTH_X);  // not pushed out of the opening
    EXPECT_EQ(p.y, c.y);
  }
}

INSTANTIATE_TEST_SUITE_P(Player, LettingGoOfCrouch, testing::ValuesIn(CRAWL_CASES),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---------------------------------------------------------------------------------------
// Pushed out of a wall, an opening or a sprite: moved, and given no speed by the push.

struct PushCase {
  const char* name;
  int sector;
  double x, y, angle;
  double forward;
  double away_x, away_y;  // the direction the push moves the player
};
constexpr double BARREL_X = L::BARRELS[0][0];
constexpr double BARREL_Y = L::BARRELS[0][1];
const PushCase PUSH_CASES[] = {
    {"OverlappingAWall", L::HALL, 36, 2048, 0, 0, 1, 0},
    {"OverlappingAWallWalkingAlongIt", L::HALL, 36, 3000, NORTH, 1, 1, 0},
    {"StandingOverTheCrawlwaysMouth", L::GALLERY, L::SOUTH_X, 4096 - 36, 0, 0, 0, -1},
    {"OverlappingABarrel", L::HALL, BARREL_X - (128 + 64 - 28), BARREL_Y, 0, 0, -1, 0},
};
void PrintTo(const PushCase& c, std::ostream* os) {
  *os << c.name;
}

class PushOut : public testing::TestWithParam<PushCase> {};

TEST_P(PushOut, MovesThePlayerAndAddsNoSpeed) {
  const PushCase& c = GetParam();
  Play play(c.sector, c.x, c.y, c.angle);
  const TickInput in{.forward = c.forward};
  play.tick(in);
  const Player& p = play.player();
  const double pushed = (p.x - c.x) * c.away_x + (p.y - c.y) * c.away_y;
  EXPECT_GT(pushed, 27.0);
  EXPECT_LT(pushed, 29.0);
  for (int t = 0; t < 60; ++t) {
    EXPECT_NEAR(p.vx * c.away_x + p.vy * c.away_y, 0.0, 1e-6) << "tick " << t;
    play.tick(in);
  }
  EXPECT_NEAR((p.x - c.x) * c.away_x + (p.y - c.y) * c.away_y, pushed, 1e-6);
  if (c.forward == 0) {
    EXPECT_NEAR(p.x, c.x + pushed * c.away_x, 1e-6);
    EXPECT_NEAR(p.y, c.y + pushed * c.away_y, 1e-6);
  }
}

INSTANTIATE_TEST_SUITE_P(Player, PushOut, testing::ValuesIn(PUSH_CASES),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Running into a wall at 45 degrees, the player slides along it at the speed's share along it.
TEST(PushOutWallSlide, KeepsTheFullSpeedAlongTheWall) {
  Play play(L::HALL, 3300, 3900, SOUTH + 256);  // south-west, into the hall's south wall
  play.ticks({.forward = 1}, 100);
  const Player& p = play.player();
  EXPECT_NEAR(p.y, 4096 - 64, 0.1);
  EXPECT_NEAR(p.vx, -4600 * std::sqrt(0.5), 0.01);
  EXPECT_NEAR(p.vy, 0.0, 1e-6);
}

// ---------------------------------------------------------------------------------------
// The pool's surface, from the flooded room under it: the swimmer stays at the surface until
// he climbs out or dives.

constexpr double POOL_X = 2048.0;
constexpr double POOL_Y = -1400.0;  // 376 north of the walkway's edge

struct SurfaceCase {
  const char* name;
  TickInput in;       // at the surface
  int seconds;        // held this long,
  int stop_in;        // or until the player enters this sector (-1: none)
  int sector;         // at the end
  bool underwater;    // at the end
  int crossings;      // of the surface, in all
  int entered, left;  // water sounds
};
const SurfaceCase SURFACE_CASES[] = {
    {"SwimmingUpOn", {.jump = true}, 30, -1, L::POOL, false, 1, 0, 1},
    {"LettingGo", {}, 30, -1, L::POOL, false, 1, 0, 1},
    {"SwimmingToTheWalkway", {.forward = 1}, 30, L::WALK, L::WALK, false, 1, 0, 1},
    {"Diving", {.crouch = true}, 2, -1, L::UNDER, true, 2, 1, 1},
};
void PrintTo(const SurfaceCase& c, std::ostream* os) {
  *os << c.name;
}

class AtTheWatersSurface : public testing::TestWithParam<SurfaceCase> {};

TEST_P(AtTheWatersSurface, TheSwimmerTreadsWaterUntilHeClimbsOutOrDives) {
  const SurfaceCase& c = GetParam();
  Play play(L::UNDER, POOL_X + L::UNDER_DX, POOL_Y + L::UNDER_DY, SOUTH);
  int crossings = 0;
  auto run = [&](const TickInput& in, int ticks, int stop_in) {
    for (int t = 0; t < ticks && play.player().sector != stop_in; ++t) {
      const std::int32_t before = play.player().sector;
      play.tick(in);
      const std::int32_t now = play.player().sector;
      if (before != now && (now == L::UNDER || before == L::UNDER)) ++crossings;
    }
  };
  run({.jump = true}, 3 * 120, -1);  // up from the flooded room's floor
  ASSERT_EQ(play.player().sector, L::POOL);
  const double eye = play.player().z - play.player().eye_height;
  EXPECT_LT(eye, L::POOL_FLOOR);  // the head out of the water
  EXPECT_GT(eye, L::POOL_FLOOR - 12288.0 / 120.0 - 1.0);
  run(c.in, c.seconds * 120, c.stop_in);
  run({}, 4 * 120, -1);
  const Player& p = play.player();
  EXPECT_EQ(p.sector, c.sector);
  EXPECT_EQ(p.underwater, c.underwater);
  EXPECT_EQ(crossings, c.crossings);
  EXPECT_EQ(play.entered_water, c.entered);
  EXPECT_EQ(play.left_water, c.left);
  EXPECT_EQ(p.health, 100);
  if (!c.underwater) {
    EXPECT_EQ(play.g.air, AIR_START);  // breathing at the surface
  }
  if (c.sector == L::WALK) {
    EXPECT_TRUE(p.on_ground);
    EXPECT_NEAR(p.z, play.floor(), 1.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Player, AtTheWatersSurface, testing::ValuesIn(SURFACE_CASES),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace gw::player_body_test
