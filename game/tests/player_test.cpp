/*
 * Checks the player's rules one call at a time, on small built levels or a bare game state:
 * movement, eye height, damage, keys, messages and the ray behind Use. Movement tests call
 * move_player directly with a fixed time step and read the Player afterwards, so no triggers or
 * monsters take part. Damage, key and message tests call their function on a GameState and compare
 * its fields, its queued events and, where chance is involved, its generator state. Expected
 * random results come from repeating the same draws on a copy of the starting state, so a change
 * in the number or order of draws fails them.
 */
#include "game/play/player.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "game/game.h"
#include "game/world.h"
#include "testkit/level_builder.h"

namespace gw::player_test {
namespace {

using testkit::LevelBuilder;

// One tick. The expected speeds and distances below are worked out for this step and change with
// it.
constexpr double DT = 1.0 / 120.0;

// The queued sounds in order, with messages and hurt events left out, so a test can count sounds
// alone.
std::vector<GameEvent> sounds(const GameState& g) {
  std::vector<GameEvent> out;
  for (const GameEvent& e : g.events) {
    if (std::holds_alternative<GameEvent::Sound>(e.event)) out.push_back(e);
  }
  return out;
}

// The first hurt event, or null if there is none. It points into g.events, so it is valid only
// until that vector changes.
const GameEvent::PlayerHurt* hurt_event(const GameState& g) {
  for (const GameEvent& e : g.events) {
    if (const auto* h = std::get_if<GameEvent::PlayerHurt>(&e.event)) return h;
  }
  return nullptr;
}

// A player standing on the floor of `sector` at (x, y).
Player standing(const World& w, int sector, double x, double y) {
  Player p;
  p.x = x;
  p.y = y;
  p.sector = sector;
  p.z = w.plane_heights_at(sector, x, y).floor_z;
  // Set by hand so that a jump works on the first tick, before any landing has been worked out.
  p.on_ground = true;
  return p;
}

// ---------------------------------------------------------------------------------------
// Random generator

TEST(RandomDraw, FollowsTheLinearCongruenceFromTheLevelStartState) {
  std::uint32_t state = RNG_START;
  // The draw is bits 8 to 23 of the new state: 0x0B719151 shifted right by 8 and cut to 16 bits is
  // 0x7191, which is 29073.
  EXPECT_EQ(random_draw(state), 29073u);
  EXPECT_EQ(state, 0x0B719151u);
  EXPECT_EQ(random_draw(state), 18365u);
  EXPECT_EQ(random_draw(state), 7530u);
  // The multiplication wraps at 32 bits.
  state = 0xFFFFFFFFu;
  EXPECT_EQ(random_draw(state), ((0xFFFFFFFFu * 1103515245u + 12345u) >> 8) & 0xFFFFu);
}

// ---------------------------------------------------------------------------------------
// Eye height

struct EyeCase {
  const char* name;
  double z, eye_height, bob_phase, bob_amplitude, ceiling_z;
  double expected;
};

class EyeHeight : public testing::TestWithParam<EyeCase> {};

// The eye starts at z - eye_height plus the bob, is pushed down to at least 1024 below the
// ceiling, and is then held at least 1024 above the feet. With the ceiling at -1500 the first
// bound gives -476 and the second -1024. The second is applied last, so it wins when both cannot
// hold.
TEST_P(EyeHeight, IsKeptBelowTheCeilingThenAboveTheFeet) {
  const EyeCase& c = GetParam();
  Player p;
  p.z = c.z;
  p.eye_height = c.eye_height;
  p.bob_phase = c.bob_phase;
  p.bob_amplitude = c.bob_amplitude;
  p.ceiling_z = c.ceiling_z;
  EXPECT_DOUBLE_EQ(player_eye_z(p), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Player, EyeHeight,
    testing::ValuesIn(std::vector<EyeCase>{
        {"open_room", 0, 14336, 0, 0, -32768, -14336},
        {"bob_at_quarter_turn", 0, 14336, 1.5707963267948966, 384, -32768, -14336 + 384},
        {"low_ceiling_pushes_the_eye_down", 0, 14336, 0, 0, -8192, -8192 + 1024},
        // In a space under 2048 high the feet bound wins: 1024 above the feet.
        {"feet_bound_wins", 0, 14336, 0, 0, -1500, -1024},
        {"no_ceiling", 100, 14336, 0, 0, NO_CEILING_Z, 100 - 14336},
    }),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// ---------------------------------------------------------------------------------------
// Movement

class Movement : public testing::Test {
 protected:
  void SetUp() override {
    LevelBuilder b;
    // Long in x, so that two seconds of running from x 1024 never reach the far wall.
    room = b.add_room(0, 0, 32768, 8192, 0, -32768);
    world = World::create("T", b.build());
    player = standing(world, room, 1024, 4096);
  }
  // One step with no blockers. The world is passed as it stands, so a test may change its heights
  // between ticks.
  void tick(const TickInput& in) { move_player(player, world, in, {}, DT, scratch); }

  int room = 0;
  World world;
  Player player;
  GeomScratch scratch;
};

TEST_F(Movement, StandingOnLevelGroundLandsEveryTick) {
  for (int i = 0; i < 5; ++i) {
    tick({});
    EXPECT_EQ(player.vz, 0.0);
    EXPECT_EQ(player.z, 0.0);
    EXPECT_TRUE(player.on_ground);
    // Gravity is added even when standing, and the floor takes it away again. The landing speed is
    // therefore at least one tick's worth, about 1667, although vz ends at 0.
    EXPECT_GE(player.impact_speed, 200000.0 / 120.0);
  }
}

TEST_F(Movement, JumpActsOnThePressOnly) {
  TickInput jump;
  jump.jump = true;
  tick(jump);
  EXPECT_FALSE(player.on_ground);
  // Gravity already acts on the take-off tick: -80000 + 1666.67 is about -78333.
  EXPECT_DOUBLE_EQ(player.vz, -80000.0 + 200000.0 / 120.0);
  // Held through the landing: no second jump.
  int ticks = 0;
  // The jump lasts about 2 * 80000 / 200000 = 0.8 seconds, or 96 ticks, well within the bound.
  while (!player.on_ground && ticks < 240) {
    tick(jump);
    ++ticks;
  }
  ASSERT_TRUE(player.on_ground);
  for (int i = 0; i < 10; ++i) tick(jump);
  EXPECT_EQ(player.z, 0.0);
  // One tick with the button up arms the jump again; without it the next press would count as
  // still held.
  tick({});
  tick(jump);
  EXPECT_LT(player.z, 0.0);
}

TEST_F(Movement, JumpScaleScalesTheTakeOff) {
  player.jump_scale = 1.6;
  TickInput jump;
  jump.jump = true;
  tick(jump);
  // The scale applies to the take-off speed alone, not to gravity: -128000 + 1666.67.
  EXPECT_DOUBLE_EQ(player.vz, -80000.0 * 1.6 + 200000.0 / 120.0);
}

TEST_F(Movement, CrouchingUnderWaterHalvesTheSwimSpeedAndSinks) {
  player.underwater = true;
  player.z = -10000;
  player.on_ground = false;
  TickInput in;
  in.crouch = true;
  in.forward = 1.0;
  tick(in);
  // One tick closes 20 / 120, a sixth, of the gap to the target speed of 1200, which gives 200.
  EXPECT_DOUBLE_EQ(player.vx, 1200.0 / 6.0);  // approach rate 20 per second over 1/120 s
  // The vertical speed is set outright rather than approached, so the first tick already sinks by
  // 12288 / 120 = 102.4.
  EXPECT_EQ(player.vz, 12288.0);
  EXPECT_DOUBLE_EQ(player.z, -10000 + 12288.0 / 120.0);
}

TEST_F(Movement, SwimUpAndDamping) {
  player.underwater = true;
  player.z = -10000;
  TickInput up;
  up.jump = true;
  tick(up);
  EXPECT_EQ(player.vz, -12288.0);
  tick({});
  // With no vertical input, a tick takes away 3 / 120 of the speed, leaving 97.5 percent: about
  // -11981.
  EXPECT_DOUBLE_EQ(player.vz, -12288.0 * (1.0 - 3.0 / 120.0));
}

TEST_F(Movement, TurnWrapsIntoOneTurn) {
  TickInput in;
  player.angle = 2000;
  in.turn = 100;
  tick(in);
  // 2000 + 100 = 2100, less one turn of 2048, is 52. Turning back gives -48, which wraps to 2000.
  EXPECT_DOUBLE_EQ(player.angle, 52);
  in.turn = -100;
  tick(in);
  EXPECT_DOUBLE_EQ(player.angle, 2000);
  player.angle = 0;
  // Adding 2048 to so small a negative number rounds to exactly 2048 in a double, which is outside
  // the range, so wrapping by addition alone would fail here.
  in.turn = -1e-300;  // a tiny negative angle never becomes 2048
  tick(in);
  EXPECT_GE(player.angle, 0.0);
  EXPECT_LT(player.angle, 2048.0);
}

TEST_F(Movement, LookIsClampedAndCentreViewResets) {
  TickInput in;
  in.look = 70;
  tick(in);
  // 70 twice would be 140; the view stops at 100.
  tick(in);
  EXPECT_EQ(player.horizon, 100.0);
  in.look = -500;
  tick(in);
  EXPECT_EQ(player.horizon, -100.0);
  // look is still -500 here, so centring must win over looking in the same tick.
  in.centre_view = true;
  tick(in);
  EXPECT_EQ(player.horizon, 0.0);
}

TEST_F(Movement, RunningReachesRunSpeedAndBobs) {
  TickInput in;
  // Without the clamp, the player would head for twice the running speed.
  in.forward = 2.0;  // clamped to 1
  in.run = true;
  for (int i = 0; i < 120; ++i) tick(in);
  EXPECT_NEAR(player.vx, 5600.0, 1.0);
  EXPECT_NEAR(player.vy, 0.0, 1e-6);
  EXPECT_NEAR(player.bob_amplitude, 384.0, 0.1);
  EXPECT_GT(player.bob_phase, 0.0);
  // Standing still lets the bob die away.
  for (int i = 0; i < 240; ++i) tick({});
  EXPECT_LT(player.bob_amplitude, 1.0);
}

TEST_F(Movement, StrafeMovesToTheLeftOfTheView) {
  TickInput in;
  in.strafe = 1.0;
  for (int i = 0; i < 60; ++i) tick(in);
  EXPECT_NEAR(player.vx, 0.0, 1e-6);
  EXPECT_GT(player.vy, 4000.0);  // angle 0 faces +x; strafe +1 moves toward +y
}

TEST_F(Movement, CrouchLowersTheEyeAndTheSpeed) {
  TickInput in;
  in.crouch = true;
  in.forward = 1.0;
  for (int i = 0; i < 240; ++i) tick(in);
  EXPECT_TRUE(player.crouching);
  EXPECT_NEAR(player.eye_height, 5120.0, 1.0);
  EXPECT_NEAR(player.vx, 2300.0, 1.0);
}

TEST_F(Movement, DeadPlayerOnlySinksAndFalls) {
  player.dead = true;
  TickInput in;
  in.turn = 300;
  in.forward = 1;
  for (int i = 0; i < 240; ++i) tick(in);
  // Turn and walk inputs are ignored, while the eye still sinks until it is 1024 above the floor.
  EXPECT_EQ(player.angle, 0.0);
  EXPECT_EQ(player.x, 1024.0);
  EXPECT_EQ(player.eye_height, 1024.0);
  EXPECT_EQ(player.z, 0.0);
}

TEST_F(Movement, OutsideEverySectorNothingMoves) {
  // Neither -1 nor an index past the end may be used to look up a sector. The tick then leaves
  // even gravity out, so z stays where it was.
  player.sector = -1;
  player.z = -5000;
  TickInput in;
  in.forward = 1;
  for (int i = 0; i < 10; ++i) tick(in);
  EXPECT_EQ(player.x, 1024.0);
  EXPECT_EQ(player.z, -5000.0);
  player.sector = 99;  // beyond the sector list
  for (int i = 0; i < 10; ++i) tick(in);
  EXPECT_EQ(player.z, -5000.0);
}

TEST_F(Movement, LowCeilingPushesTheFeetDown) {
  // Standing up under a ceiling 8000 above the floor: the head room rule keeps z at the floor
  // (the floor bound wins) and a rising player is stopped.
  player.z = -20000;
  // Negative is upward, so the player is rising when the ceiling stops him.
  player.vz = -5000;
  player.on_ground = false;
  world.sectors[0].ceiling.z = -30000;
  tick({});
  EXPECT_EQ(player.vz, 0.0);
  // The feet at -20000 leave 10000 below the ceiling, but the body needs 13312. They are pushed
  // down to -16688, still well above the floor at 0.
  EXPECT_DOUBLE_EQ(player.z, -30000 + 13312.0);
  EXPECT_EQ(player.ceiling_z, -30000.0);
}

// A step of `rise` units in front of a player walking in +x.
double walk_onto_step(std::int32_t rise) {
  LevelBuilder b;
  const int low = b.add_room(0, 0, 4096, 4096, 0, -40000);
  // A rise is a smaller z, hence the minus sign. The ceiling at -40000 leaves ample head room at
  // both heights, so the rise alone decides.
  const int high = b.add_room(4096, 0, 8192, 4096, -rise, -40000);
  b.join(low, high);
  World w = World::create("T", b.build());
  Player p = standing(w, low, 3000, 2048);
  TickInput in;
  GeomScratch scratch;
  in.forward = 1;
  for (int i = 0; i < 240; ++i) move_player(p, w, in, {}, DT, scratch);
  // Past 4096 the step was climbed; a smaller x means the player is still pressed against it after
  // two seconds.
  return p.x;
}

// The limit itself still counts as climbable; one unit more acts as a wall.
TEST(Step, AStepOf6656IsClimbedButNot6657) {
  EXPECT_GT(walk_onto_step(6656), 5000.0);
  EXPECT_LT(walk_onto_step(6657), 4096.0);
}

TEST(Step, TheClimbIsSmoothed) {
  LevelBuilder b;
  const int low = b.add_room(0, 0, 4096, 4096, 0, -40000);
  const int high = b.add_room(4096, 0, 8192, 4096, -4096, -40000);
  b.join(low, high);
  World w = World::create("T", b.build());
  // Two units outside the reach of a body with radius 64, so the first tick of walking brings the
  // step within it.
  Player p = standing(w, low, 4096 - 66, 2048);
  TickInput in;
  GeomScratch scratch;
  in.forward = 1;
  move_player(p, w, in, {}, DT, scratch);
  // The higher floor is felt within the radius; the feet rise a sixth of the way per tick.
  EXPECT_LT(p.z, 0.0);
  // Above the old floor but not yet on the new one: the feet must not jump the whole 4096 in a
  // single tick.
  EXPECT_GT(p.z, -4096.0);
  for (int i = 0; i < 240; ++i) move_player(p, w, in, {}, DT, scratch);
  EXPECT_NEAR(p.z, -4096.0, 1.0);
}

TEST(Blockers, ABlockingSpriteStopsTheMoveAndIsRecorded) {
  LevelBuilder b;
  const int room = b.add_room(0, 0, 8192, 8192, 0, -32768);
  World w = World::create("T", b.build());
  Player p = standing(w, room, 2000, 4096);
  const Blocker blocker{3000, 4096, 128, 2048, -12288, 7};
  TickInput in;
  GeomScratch scratch;
  in.forward = 1;
  for (int i = 0; i < 120; ++i) move_player(p, w, in, std::span(&blocker, 1), DT, scratch);
  // The centre stops at the sum of the two radii, 128 + 64, before the blocker's centre: at 2808,
  // with 2 units of tolerance.
  EXPECT_LT(p.x, 3000 - 128 - 64 + 2.0);
  // The index comes from the blocker's last field, so a caller can tell which sprite was touched.
  EXPECT_EQ(p.last_hit, TaggedIndex::sprite(7));
}

// ---------------------------------------------------------------------------------------
// Damage

struct DamageCase {
  const char* name;
  std::int32_t skill;
  std::int32_t amount;
  std::array<std::int32_t, 3> armor;
  std::int32_t health;
  // expected
  std::int32_t health_after;
  std::array<std::int32_t, 3> armor_after;
  // What the hurt event reports: health really lost, after skill, armour and the limit at 0.
  std::uint64_t hurt;
};

class Damage : public testing::TestWithParam<DamageCase> {};

// The blow is scaled by skill and rounded, then each armour value in turn takes up to half of what
// is left. With 40 at skill 2 and armour {4, 100, 0}, the first can take only its 4, leaving 36;
// the second takes 18; the third has none. The last 18 come off the health, 100 to 82.
TEST_P(Damage, ScalesBySkillThenArmourTakesItsShare) {
  const DamageCase& c = GetParam();
  GameState g;
  g.skill = c.skill;
  g.player.armor = c.armor;
  g.player.health = c.health;
  damage_player(g, c.amount);
  EXPECT_EQ(g.player.health, c.health_after);
  EXPECT_EQ(g.player.armor, c.armor_after);
  const auto* h = hurt_event(g);
  // Asserted, not expected, because the next line reads through the pointer.
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->damage, c.hurt);
  // The flash follows the blow as passed in, before skill and armour: 8 gives 0.32 although only 5
  // health is lost.
  EXPECT_DOUBLE_EQ(g.damage_flash, std::min(c.amount / 25.0, 1.0));
}

INSTANTIATE_TEST_SUITE_P(
    Player, Damage,
    testing::ValuesIn(std::vector<DamageCase>{
        // 0.5625 rounds to 1; the armour's share is 1 / 2 = 0.
        {"skill0_one_point", 0, 1, {10, 0, 0}, 100, 99, {10, 0, 0}, 1},
        {"skill2_armour_takes_half", 2, 40, {100, 0, 0}, 100, 80, {80, 0, 0}, 20},
        {"three_armour_values_in_order", 2, 40, {4, 100, 0}, 100, 82, {0, 82, 0}, 18},
        {"half_rounds_away_from_zero", 0, 8, {0, 0, 0}, 100, 95, {0, 0, 0}, 5},
        {"skill_below_0_counts_as_0", -3, 8, {0, 0, 0}, 100, 95, {0, 0, 0}, 5},
        {"skill_above_4_counts_as_4", 9, 10, {0, 0, 0}, 100, 86, {0, 0, 0}, 14},
        // The hurt event carries what was lost, not the blow.
        {"death_reports_the_health_lost", 2, 50, {0, 0, 0}, 10, 0, {0, 0, 0}, 10},
        {"huge_blow_saturates", 4, 2147483647, {0, 0, 0}, 100, 0, {0, 0, 0}, 100},
    }),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(DamagePlayer, NothingForNoDamageOrInvulnerable) {
  GameState g;
  damage_player(g, 0);
  damage_player(g, -5);
  g.powerups.invulnerable = 1.0;
  damage_player(g, 50);
  EXPECT_EQ(g.player.health, 100);
  EXPECT_TRUE(g.events.empty());
  // An ignored blow must not draw either, or it would shift every later random result.
  EXPECT_EQ(g.rng, RNG_START);
}

TEST(DamagePlayer, DeathQueuesOneSoundAndOneMessage) {
  GameState g;
  g.skill = 2;
  damage_player(g, 200);
  // A blow to a dead player does nothing, so the sound, the message and the draw below are those
  // of the first blow alone.
  damage_player(g, 200);
  EXPECT_TRUE(g.player.dead);
  EXPECT_EQ(g.player.health, 0);
  std::uint32_t state = RNG_START;
  // One draw picks among sounds 716 to 718.
  const std::int32_t expected = 716 + static_cast<std::int32_t>(random_draw(state) % 3);
  // Equal states show that exactly one draw was made.
  EXPECT_EQ(g.rng, state);
  ASSERT_EQ(sounds(g).size(), 1u);
  EXPECT_EQ(sounds(g)[0], GameEvent{GameEvent::Sound{expected}});
  ASSERT_EQ(g.message_log, std::vector<std::string>{"You are dead. Press Use to restart."});
  EXPECT_EQ(g.events.back(), GameEvent{GameEvent::Message{"You are dead. Press Use to restart."}});
}

TEST(DamagePlayer, PainSoundOnAnEvenDraw) {
  // Find a state whose first draw is even and one whose first draw is odd.
  GameState even;
  even.rng = 1;
  {
    std::uint32_t s = even.rng;
    while (true) {
      // Drawing advances the state it is given, so the test draws from a copy. s then still holds
      // the state before the even draw, the one damage_player has to start from.
      std::uint32_t probe = s;
      if (random_draw(probe) % 2 == 0) break;
      ++s;
    }
    even.rng = s;
  }
  std::uint32_t expect = even.rng;
  // The first draw only decides whether there is a sound; the second picks it from 710 to 715.
  random_draw(expect);
  const std::int32_t sound = 710 + static_cast<std::int32_t>(random_draw(expect) % 6);
  damage_player(even, 5);
  EXPECT_EQ(even.rng, expect);
  ASSERT_EQ(sounds(even).size(), 1u);
  EXPECT_EQ(sounds(even)[0], GameEvent{GameEvent::Sound{sound}});

  GameState odd;  // the level-start state's first draw, 29073, is odd
  damage_player(odd, 5);
  EXPECT_TRUE(sounds(odd).empty());
  std::uint32_t one = RNG_START;
  random_draw(one);
  // An odd first draw ends it there: no sound and no second draw.
  EXPECT_EQ(odd.rng, one);
}

// ---------------------------------------------------------------------------------------
// Keys and messages

struct KeyCase {
  std::uint8_t key;
  bool held;
  bool passes;
  const char* message;  // empty: none
};

class CheckKey : public testing::TestWithParam<KeyCase> {};

// Keys 1 to 7 are asked for when missing; 0, 8 and 255 pass without being held. A refusal logs the
// message and queues it ahead of the sound, while a pass leaves no trace.
TEST_P(CheckKey, PassesOrAsksForTheKey) {
  const KeyCase& c = GetParam();
  GameState g;
  // The range check keeps key 0 from turning into a huge index and 255 from reading past the
  // array.
  if (c.held && c.key >= 1 && c.key <= 8) g.player.keys[c.key - 1u] = true;
  EXPECT_EQ(check_key(g, c.key), c.passes);
  if (std::string(c.message).empty()) {
    EXPECT_TRUE(g.events.empty());
    EXPECT_TRUE(g.message_log.empty());
  } else {
    EXPECT_EQ(g.message_log, std::vector<std::string>{c.message});
    ASSERT_EQ(g.events.size(), 2u);
    EXPECT_EQ(g.events[0], GameEvent{GameEvent::Message{c.message}});
    EXPECT_EQ(g.events[1], GameEvent{GameEvent::Sound{206}});
  }
}

INSTANTIATE_TEST_SUITE_P(Player, CheckKey,
                         testing::ValuesIn(std::vector<KeyCase>{
                             {0, false, true, ""},
                             {8, false, true, ""},
                             {255, false, true, ""},
                             {5, true, true, ""},
                             {1, false, false, "You need the Ivory key"},
                             {5, false, false, "You need the Violet key"},
                             {7, false, false, "You need the seventh key"},
                         }));

TEST(PushMessage, LogsAndQueues) {
  GameState g;
  push_message(g, "one");
  push_message(g, "two");
  EXPECT_EQ(g.message_log, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(g.events, (std::vector<GameEvent>{GameEvent{GameEvent::Message{"one"}},
                                              GameEvent{GameEvent::Message{"two"}}}));
}

// A long level keeps only the latest messages in the log; every one is still queued.
TEST(PushMessage, LogKeepsTheLatest) {
  GameState g;
  // Several times the limit, so the log has to drop old entries over and over, not just once.
  const std::size_t n = 3 * MESSAGE_LOG_LIMIT + 5;
  for (std::size_t i = 0; i < n; ++i) push_message(g, std::to_string(i));
  // The loop below indexes up to the limit, so a shorter log has to end the test here.
  ASSERT_EQ(g.message_log.size(), MESSAGE_LOG_LIMIT);
  for (std::size_t k = 0; k < MESSAGE_LOG_LIMIT; ++k)
    EXPECT_EQ(g.message_log[k], std::to_string(n - MESSAGE_LOG_LIMIT + k)) << k;
  EXPECT_EQ(g.events.size(), n);
}

// ---------------------------------------------------------------------------------------
// Use ray

// Room 0 spans x 0..1024, room 1 x 1024..2048 (the portal at x 1024), both y 0..1024.
struct UseRayFixture {
  // Open to the tests, which add an XWall or XSector before calling state(). The map is built at
  // that call, so later changes do not reach the game it returned.
  LevelBuilder b;
  int near = 0;
  int far = 0;
  UseRayFixture(std::int32_t far_floor, std::int32_t far_ceiling) {
    near = b.add_room(0, 0, 1024, 1024, 0, -16384);
    far = b.add_room(1024, 0, 2048, 1024, far_floor, far_ceiling);
    b.join(near, far);
  }
  GameState state() {
    GameState g;
    g.world = World::create("T", b.build());
    return g;
  }
  // Walls are named by their starting corner: (1024, 0) starts the near room's side of the portal,
  // (2048, 0) the far room's east wall.
  int portal() const { return b.wall_at(near, {1024, 0}); }
  int far_wall() const { return b.wall_at(far, {2048, 0}); }
};

TEST(UseRay, PassesAnOpenPortalToTheFarWall) {
  UseRayFixture f(0, -16384);
  const GameState g = f.state();
  // The ray starts at x 512, so the portal is 512 away and the far wall 1536, beyond a reach of
  // 768.
  const auto hit = use_ray(g, 512, 512, -8000, f.near, 0, 768);
  EXPECT_FALSE(hit.has_value());  // the far wall is 1536 away
  const auto far = use_ray(g, 512, 512, -8000, f.near, 0, 2000);
  ASSERT_TRUE(far.has_value());
  EXPECT_EQ(far->wall, static_cast<std::uint64_t>(f.far_wall()));
  EXPECT_DOUBLE_EQ(far->distance, 1536.0);
}

TEST(UseRay, StopsAtAPortalIntoALowGap) {
  UseRayFixture f(-8000, -8900);  // 900 high: less than 1024
  const GameState g = f.state();
  // The eye at -8500 lies inside the gap from -8000 to -8900, so only the gap's height can stop
  // the ray.
  const auto hit = use_ray(g, 512, 512, -8500, f.near, 0, 768);
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->wall, static_cast<std::uint64_t>(f.portal()));
  EXPECT_DOUBLE_EQ(hit->distance, 512.0);
}

TEST(UseRay, StopsAtAPortalWhenTheEyeIsOutsideTheNextOpening) {
  // The opening is over 12000 high, so its size is no obstacle; the eye is simply below its lower
  // edge.
  UseRayFixture f(-4000, -16384);  // the far floor is above an eye at -2000
  const GameState g = f.state();
  const auto hit = use_ray(g, 512, 512, -2000, f.near, 0, 2000);
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->wall, static_cast<std::uint64_t>(f.portal()));
}

TEST(UseRay, StopsAtAPortalWithAnXWall) {
  UseRayFixture f(0, -16384);
  // A default XWall with nothing set is enough: its presence stops the ray, though the opening is
  // clear.
  f.b.set_xwall(f.portal(), XWall{});
  const GameState g = f.state();
  const auto hit = use_ray(g, 512, 512, -8000, f.near, 0, 768);
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->wall, static_cast<std::uint64_t>(f.portal()));
}

// The opening is the ceiling's height above the floor at 0. At 8000 the door still counts as
// nearly closed and the portal is hit; at 8192 the ray goes on to the far wall. The eye at -4000
// fits through both, so it does not decide.
TEST(UseRay, APushDoorStopsTheRayOnlyWhileNearlyClosed) {
  for (const auto& [ceiling, stops] :
       std::vector<std::pair<std::int32_t, bool>>{{-8000, true}, {-8192, false}}) {
    UseRayFixture f(0, ceiling);
    XSector x;
    x.wallpush = true;
    f.b.set_xsector(f.far, x);
    const GameState g = f.state();
    const auto hit = use_ray(g, 512, 512, -4000, f.near, 0, 2000);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->wall, static_cast<std::uint64_t>(stops ? f.portal() : f.far_wall())) << ceiling;
  }
}

// A lift or door (a sector used through its walls) beyond the portal, with an opening that
// the ray at the eye passes; the body of the player who uses decides.
struct UseBodyCase {
  const char* name;
  std::int32_t far_floor, far_ceiling;
  double eye;
  // The z of the feet, then of the top of the body; the top is the smaller number.
  UseBody body;
  bool stops;
};

void PrintTo(const UseBodyCase& c, std::ostream* os) {
  *os << c.name;
}

class UseRayBody : public testing::TestWithParam<UseBodyCase> {};

// The ray at the eye alone would pass in each case, and the openings are too high to count as
// nearly closed. A lift top at -4000 still stands in front of a body reaching from 0 to -13312,
// while one at -16 is level enough with the feet to be passed. A door edge at -6000 clears the eye
// at -5120 but not the head at -7168.
TEST_P(UseRayBody, StopsAtALiftOrDoorStandingInFrontOfTheBody) {
  const UseBodyCase& c = GetParam();
  UseRayFixture f(c.far_floor, c.far_ceiling);
  XSector x;
  x.wallpush = true;
  f.b.set_xsector(f.far, x);
  const GameState g = f.state();
  const auto hit = use_ray(g, 512, 512, c.eye, f.near, 0, 2000, c.body);
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->wall, static_cast<std::uint64_t>(c.stops ? f.portal() : f.far_wall()));
}

INSTANTIATE_TEST_SUITE_P(
    UseRay, UseRayBody,
    testing::ValuesIn(std::vector<UseBodyCase>{
        // A lift risen to the shins: the eye passes over its top.
        {"LiftRisenBelowTheEye", -4000, -16384, -12000, {0, -13312}, true},
        {"LiftLevelWithTheFeet", -16, -16384, -12000, {0, -13312}, false},
        // A door's edge at a crouching player's brow, a drop behind it: the eye passes under.
        {"DoorEdgeAboveTheEyeBelowTheTop", 4000, -6000, -5120, {0, -7168}, true},
    }),
    [](const testing::TestParamInfo<UseBodyCase>& p) { return p.param.name; });

TEST(UseRay, NoSectorNoWall) {
  UseRayFixture f(0, -16384);
  const GameState g = f.state();
  // A sector outside the list, below or above it, gives no hit instead of a lookup out of range.
  EXPECT_FALSE(use_ray(g, 512, 512, -8000, -1, 0, 768).has_value());
  EXPECT_FALSE(use_ray(g, 512, 512, -8000, 77, 0, 768).has_value());
}

TEST(UseRay, FollowsTheAngle) {
  UseRayFixture f(0, -16384);
  const GameState g = f.state();
  // Angle 512 faces +y: the wall of the near room at y 1024, 512 away.
  const auto hit = use_ray(g, 512, 512, -8000, f.near, 512, 768);
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(hit->wall, static_cast<std::uint64_t>(f.b.wall_at(f.near, {1024, 1024})));
  // The cosine of a quarter turn is not exactly 0 in floating point, hence a tolerance instead of
  // an exact comparison.
  EXPECT_NEAR(hit->distance, 512.0, 1e-9);
}

}  // namespace
}  // namespace gw::player_test
