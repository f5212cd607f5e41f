// The demo's door, lift and turning dais meeting the player, monsters and items, through the
// game tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "demo_fixture.h"
#include "engine/geom.h"
#include "game/ai/dude_info.h"
#include "game/play/level_start.h"
#include "game/play/player.h"
#include "game/play/tick.h"
#include "game/resources.h"
#include "game/types.h"
#include "testkit/demo_folder.h"

namespace gw::moving_sectors_test {
namespace {

using testkit::DemoE1m1;
using testkit::DemoE1m2;

using test::demo_resources;

GameState demo_level(const char* name) {
  auto g = start_level(demo_resources(), name, 2);
  EXPECT_TRUE(g.has_value()) << g.error().message;
  if (!g) return GameState{};
  g->powerups.invulnerable = 1e9;  // the monsters' shots are no part of these tests
  return std::move(*g);
}

void tick(GameState& g, const TickInput& in = {}) {
  game_tick(g, demo_resources(), in);
  g.events.clear();
}

// The player standing at (x, y) on the floor of the sector there, facing `angle`.
void place_player(GameState& g, double x, double y, double angle) {
  Player& p = g.player;
  p.sector = find_sector(g.world.sectors, g.world.walls, x, y, p.sector);
  ASSERT_GE(p.sector, 0);
  p.x = x;
  p.y = y;
  p.z = g.world.plane_heights_at(p.sector, x, y).floor_z;
  p.angle = angle;
  p.vx = p.vy = p.vz = 0.0;
  p.on_ground = true;
  g.last_sector = p.sector;
}

TickInput pressing_use(bool crouch) {
  TickInput in;
  in.use = true;
  in.crouch = crouch;
  return in;
}

TickInput crouching(bool crouch) {
  TickInput in;
  in.crouch = crouch;
  return in;
}

const XSector& xsector(const GameState& g, int sector) {
  return *g.world.xsector_of(sector);
}

double ceiling_of(const GameState& g, int sector) {
  return g.world.sectors[static_cast<std::size_t>(sector)].ceiling.z;
}

// Whether the sector the player records holds him.
bool holds_player(const GameState& g) {
  return point_in_sector(g.world.sectors, g.world.walls, g.player.sector, g.player.x, g.player.y);
}

// E1M1's door 1 opened from the hall by Use, and open.
GameState e1m1_with_the_door_open() {
  GameState g = demo_level("E1M1");
  place_player(g, 3900, DemoE1m1::MID_Y, 0);
  tick(g, pressing_use(false));
  for (int i = 0; i < 400 && !g.triggers.busy.empty(); ++i) tick(g);
  EXPECT_EQ(xsector(g, DemoE1m1::DOOR).state, 1);
  return g;
}

// ---------------------------------------------------------------------------------------
// A door that comes down on a body goes back up

struct DoorCase {
  const char* name;
  bool crouch;
};

void PrintTo(const DoorCase& c, std::ostream* os) {
  *os << c.name;
}

class DoorOnThePlayer : public testing::TestWithParam<DoorCase> {};

// The player in the open door presses Use: the door comes down to his head and goes back.
TEST_P(DoorOnThePlayer, GoesBackUpFromHisHead) {
  const DoorCase& c = GetParam();
  GameState g = e1m1_with_the_door_open();
  place_player(g, 4224, DemoE1m1::MID_Y, 0);
  ASSERT_EQ(g.player.sector, DemoE1m1::DOOR);
  for (int i = 0; i < 60; ++i) tick(g, crouching(c.crouch));
  tick(g, pressing_use(c.crouch));
  ASSERT_EQ(g.triggers.busy.size(), 1u) << "the door closes";
  double lowest = -1e9;
  for (int i = 0; i < 600; ++i) {
    tick(g, crouching(c.crouch));
    const Player& p = g.player;
    lowest = std::max(lowest, ceiling_of(g, DemoE1m1::DOOR));
    ASSERT_LE(ceiling_of(g, DemoE1m1::DOOR), p.z - player_height(p)) << "tick " << i;
    ASSERT_GT(player_eye_z(p), ceiling_of(g, DemoE1m1::DOOR)) << "tick " << i;
  }
  EXPECT_GT(lowest, g.player.z - player_height(g.player) - 200) << "it came down to him";
  EXPECT_TRUE(g.triggers.busy.empty());
  EXPECT_EQ(xsector(g, DemoE1m1::DOOR).state, 1);
  EXPECT_EQ(ceiling_of(g, DemoE1m1::DOOR), -24576);
  EXPECT_EQ(g.player.sector, DemoE1m1::DOOR);
  EXPECT_EQ(g.player.health, 100);
}

INSTANTIATE_TEST_SUITE_P(Demo, DoorOnThePlayer,
                         testing::ValuesIn(std::vector<DoorCase>{{"Standing", false},
                                                                 {"Crouching", true}}),
                         [](const auto& p) { return std::string(p.param.name); });

// A gunner lying in wait in the doorway when the door is shut: the door stops above its head
// and goes back, so it never stands inside the shut door.
TEST(DoorOnAMonster, GoesBackUpFromItsHead) {
  GameState g = e1m1_with_the_door_open();
  place_player(g, 1024, DemoE1m1::MID_Y, 0);
  std::optional<std::size_t> gunner;
  for (std::size_t i = 0; i < g.world.sprites.size(); ++i)
    if (g.world.sprites[i].lotag == 202) gunner = i;
  ASSERT_TRUE(gunner.has_value());
  Sprite& m = g.world.sprites[*gunner];
  m.x = 4224;
  m.y = DemoE1m1::MID_Y;
  m.z = 0;
  m.sectnum = DemoE1m1::DOOR;
  const double height = dude_info(202)->height;
  g.triggers.operate(g.world, ObjRef::sector(DemoE1m1::DOOR), CMD_OFF);
  ASSERT_EQ(g.triggers.busy.size(), 1u);
  double lowest = -1e9;
  for (int i = 0; i < 600; ++i) {
    tick(g);
    const Sprite& s = g.world.sprites[*gunner];
    ASSERT_EQ(s.sectnum, DemoE1m1::DOOR) << "it holds its post";
    lowest = std::max(lowest, ceiling_of(g, DemoE1m1::DOOR));
    ASSERT_LE(ceiling_of(g, DemoE1m1::DOOR), s.z - height) << "tick " << i;
  }
  EXPECT_GT(lowest, -height - 200) << "it came down to the gunner";
  EXPECT_TRUE(g.triggers.busy.empty());
  EXPECT_EQ(xsector(g, DemoE1m1::DOOR).state, 1);
}

// ---------------------------------------------------------------------------------------
// Use calls the lift back from the yard

struct LiftCase {
  const char* name;
  bool crouch;
  bool at_top;  // else while it is on its way up, 2,048 above the yard
};

void PrintTo(const LiftCase& c, std::ostream* os) {
  *os << c.name;
}

class LiftCalledBack : public testing::TestWithParam<LiftCase> {};

// The player uses the lift (sector 8) and steps off into the yard at once; the lift goes up.
// Use pressed facing it from the yard brings it back down, however high it stands.
TEST_P(LiftCalledBack, ByUseFromTheYard) {
  const LiftCase& c = GetParam();
  GameState g = demo_level("E1M1");
  constexpr double NORTH = 1536;
  constexpr double SOUTH = 512;
  place_player(g, DemoE1m1::SOUTH_X, 14592 + 150, NORTH);
  ASSERT_EQ(g.player.sector, DemoE1m1::LIFT);
  tick(g, pressing_use(false));
  ASSERT_EQ(g.triggers.busy.size(), 1u) << "the lift goes up";
  TickInput walk;
  walk.forward = 1.0;
  for (int i = 0; i < 120 && g.player.y > 14592 - 300; ++i) tick(g, walk);
  ASSERT_EQ(g.player.sector, DemoE1m1::YARD);
  g.player.angle = SOUTH;
  const Sector& lift = g.world.sectors[DemoE1m1::LIFT];
  for (int i = 0; i < 600; ++i) {
    if (c.at_top ? g.triggers.busy.empty() : lift.floor.z <= 256 - 2048) break;
    tick(g, crouching(c.crouch));
  }
  ASSERT_EQ(g.player.sector, DemoE1m1::YARD);
  ASSERT_LT(lift.floor.z, 256 - 2048 + 256) << "the lift is up high enough";
  if (c.at_top) {
    ASSERT_EQ(xsector(g, DemoE1m1::LIFT).state, 1);
  }
  tick(g, pressing_use(c.crouch));
  ASSERT_EQ(g.triggers.busy.size(), 1u) << "Use reached the lift";
  EXPECT_EQ(g.triggers.busy[0].target, 0u) << "it comes down";
  for (int i = 0; i < 600 && !g.triggers.busy.empty(); ++i) tick(g, crouching(c.crouch));
  EXPECT_EQ(lift.floor.z, 256);
  EXPECT_EQ(xsector(g, DemoE1m1::LIFT).state, 0);
}

INSTANTIATE_TEST_SUITE_P(Demo, LiftCalledBack,
                         testing::ValuesIn(std::vector<LiftCase>{
                             {"StandingAtTheTop", false, true},
                             {"StandingOnTheWayUp", false, false},
                             {"CrouchingOnTheWayUp", true, false},
                         }),
                         [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------------------
// E1M2's turning dais and what stands beside it

constexpr double DAIS_MID = (DemoE1m2::DAIS_X0 + DemoE1m2::DAIS_X1) / 2.0;

// E1M2 with the dais turning from the first tick on.
GameState e1m2_turning() {
  GameState g = demo_level("E1M2");
  g.started = 1;
  g.triggers.send(g.world, CHANNEL_LEVEL_START, CMD_ON);
  return g;
}

// A sprite found in the sector that holds it, not under that sector's floor.
::testing::AssertionResult rests_in_its_sector(const GameState& g, std::size_t i) {
  const Sprite& s = g.world.sprites[i];
  if (!point_in_sector(g.world.sectors, g.world.walls, s.sectnum, s.x, s.y))
    return ::testing::AssertionFailure()
           << "(" << s.x << ", " << s.y << ") lies outside its sector " << s.sectnum;
  const double floor = g.world.plane_heights_at(s.sectnum, s.x, s.y).floor_z;
  if (s.z > floor + 1)
    return ::testing::AssertionFailure() << "z " << s.z << " lies under the floor " << floor;
  return ::testing::AssertionSuccess();
}

// A sprite of `type` moved into the room at (x, y), on its floor.
std::size_t move_into_room(GameState& g, std::int16_t type, std::int32_t x, std::int32_t y) {
  for (std::size_t i = 0; i < g.world.sprites.size(); ++i) {
    Sprite& s = g.world.sprites[i];
    if (s.lotag != type || s.statnum == FREE_STATNUM) continue;
    s.x = x;
    s.y = y;
    s.z = 0;
    s.sectnum = DemoE1m2::ROOM;
    return i;
  }
  ADD_FAILURE() << "no sprite of type " << type;
  return 0;
}

struct BesideCase {
  const char* name;
  std::int16_t type;
  std::int32_t y;
};

void PrintTo(const BesideCase& c, std::ostream* os) {
  *os << c.name;
}

class DaisBeside : public testing::TestWithParam<BesideCase> {};

// An ammunition pickup and a monster standing in the room where the dais's corners pass: the
// dais turns under them and they ride it, on its top.
TEST_P(DaisBeside, LiftsWhatItTurnsUnderOntoItsTop) {
  const BesideCase& c = GetParam();
  GameState g = e1m2_turning();
  const std::size_t i = move_into_room(g, c.type, 2472, c.y);
  bool on_dais = false;
  for (int t = 0; t < 2400; ++t) {
    tick(g);
    ASSERT_TRUE(rests_in_its_sector(g, i)) << "tick " << t;
    on_dais = on_dais || g.world.sprites[i].sectnum == DemoE1m2::DAIS;
  }
  EXPECT_TRUE(on_dais);
}

INSTANTIATE_TEST_SUITE_P(Demo, DaisBeside,
                         testing::ValuesIn(std::vector<BesideCase>{
                             {"AmmunitionPickup", 72, 3072},
                             {"Monster", 201, 3172},
                         }),
                         [](const auto& p) { return std::string(p.param.name); });

// A player standing in the room where the dais's corner passes is in the dais's sector from
// the tick it turns under him, and rides it.
TEST(DaisUnderThePlayer, HoldsHimFromTheTickItTurnsUnderHim) {
  GameState g = e1m2_turning();
  place_player(g, 2472, 3072, 0);
  ASSERT_EQ(g.player.sector, DemoE1m2::ROOM);
  bool on_dais = false;
  for (int t = 0; t < 1500; ++t) {
    tick(g);
    ASSERT_TRUE(holds_player(g)) << "tick " << t << " at (" << g.player.x << ", " << g.player.y
                                 << ") in sector " << g.player.sector;
    on_dais = on_dais || g.player.sector == DemoE1m2::DAIS;
  }
  EXPECT_TRUE(on_dais);
  EXPECT_NEAR(g.player.z, DemoE1m2::DAIS_FLOOR, 16) << "he stands on its top";
}

// A long walk on and around the turning dais, stepping on and off it as it turns: after every
// tick the sector the player records holds him.
TEST(DaisWalk, TheRecordedSectorAlwaysHoldsThePlayer) {
  GameState g = e1m2_turning();
  place_player(g, DAIS_MID - 900, DAIS_MID, 0);
  for (int t = 0; t < 40000; ++t) {
    // A point that circles the dais's middle, drawing in over the dais and out past its
    // corners; the player runs after it.
    const double around = t * 0.004;
    const double reach = 640.0 + 360.0 * std::sin(t * 0.0031);
    const double tx = DAIS_MID + reach * std::cos(around);
    const double ty = DAIS_MID + reach * std::sin(around);
    const Player& p = g.player;
    const double want = std::atan2(ty - p.y, tx - p.x) * 1024.0 / std::numbers::pi;
    TickInput in;
    in.turn = std::remainder(want - p.angle, 2048.0);
    in.forward = std::hypot(tx - p.x, ty - p.y) > 48 ? 1.0 : 0.0;
    in.run = (t / 500) % 2 == 0;
    tick(g, in);
    ASSERT_TRUE(holds_player(g)) << "tick " << t << " at (" << g.player.x << ", " << g.player.y
                                 << ") in sector " << g.player.sector;
  }
}

}  // namespace
}  // namespace gw::moving_sectors_test
