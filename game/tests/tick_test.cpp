/*
 * Drives whole ticks with game_tick on small maps built in memory and checks the GameState they
 * leave behind. Most tests take the same path: LevelBuilder makes the map, resources_with_map
 * wraps it, started gives a fresh state, the test overwrites the fields that matter, ticks once or
 * many times, then compares. State and the event queue carry over from tick to tick, so a test
 * that ticks twice has to reset whatever the first tick left. Variants of one rule sit in tables,
 * whose labels become the test names. The blocker, duration map and sector record tests call their
 * functions directly, without a tick.
 */
#include "game/play/tick.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/map_flags.h"
#include "game/play/player.h"
#include "game/types.h"
#include "play_fixture.h"
#include "testkit/anim_writer.h"
#include "testkit/level_builder.h"

namespace gw::tick_test {
namespace {

using test::resources_with_map;
using test::run_ticks;
using test::sound_count;
using test::started;
using testkit::LevelBuilder;

// One room, x and y 0..4096, floor 0, with the player start in the middle facing +x.
LevelBuilder one_room() {
  LevelBuilder b;
  b.add_room(0, 0, 4096, 4096, 0, -32768);
  // Other tests rely on this position: with the player at (1000, 2048) facing +x, a sprite at x
  // 1200 is 200 ahead.
  const int s = b.add_sprite(0, 1000, 2048, 0);
  b.sprite(s).lotag = PLAYER_START_TYPE;
  return b;
}

// ---- step 1: the first input ----

struct FirstInputCase {
  const char* label;
  TickInput input;
  bool starts;
};

class FirstInput : public ::testing::TestWithParam<FirstInputCase> {};

// The receiver's state shows whether the start command arrived. It is put back to 0 by hand before
// the same input is given again, so a second command would set it to 1 and fail the last check. In
// the rows that do not start the level it stays 0 through both ticks.
TEST_P(FirstInput, StartsTheLevelAndSendsTheStartCommandOnce) {
  const FirstInputCase& c = GetParam();
  LevelBuilder b = one_room();
  const int r = b.add_sprite(0, 3000, 3000, 0);  // a receiver on the level-start channel
  XSprite x;
  x.rx_id = CHANNEL_LEVEL_START;
  b.set_xsprite(r, x);
  const Resources res = resources_with_map(b.build());
  GameState g = started(res);
  game_tick(g, res, c.input);
  EXPECT_EQ(g.started, c.starts ? 1 : 0);
  XSprite* rx = g.world.xsprite_of(r);
  EXPECT_EQ(rx->state, c.starts ? 1 : 0);
  rx->state = 0;
  game_tick(g, res, c.input);
  EXPECT_EQ(rx->state, 0) << "the start command goes out once per level";
}

// Lets a table row name just the one field that differs from a default input. The lambdas capture
// nothing, so they convert to this plain function pointer.
TickInput make_input(void (*set)(TickInput&)) {
  TickInput in;
  set(in);
  return in;
}

// Looking, crouching and running are not enough to start the level. Half a step forward, a
// negative strafe and a quarter turn are, so neither full deflection nor a positive sign is
// required.
INSTANTIATE_TEST_SUITE_P(
    Table, FirstInput,
    ::testing::ValuesIn(std::vector<FirstInputCase>{
        {"Nothing", {}, false},
        {"LookOnly", make_input([](TickInput& i) { i.look = 3.0; }), false},
        {"CrouchOnly", make_input([](TickInput& i) { i.crouch = true; }), false},
        {"RunOnly", make_input([](TickInput& i) { i.run = true; }), false},
        {"ForwardHalf", make_input([](TickInput& i) { i.forward = 0.5; }), true},
        {"Strafe", make_input([](TickInput& i) { i.strafe = -1.0; }), true},
        {"Turn", make_input([](TickInput& i) { i.turn = 0.25; }), true},
        {"Fire", make_input([](TickInput& i) { i.fire = true; }), true},
        {"AltFire", make_input([](TickInput& i) { i.alt_fire = true; }), true},
        {"Use", make_input([](TickInput& i) { i.use = true; }), true},
        {"Jump", make_input([](TickInput& i) { i.jump = true; }), true},
    }),
    [](const auto& p) { return std::string(p.param.label); });

// ---- step 2: per-sprite lists ----

TEST(GameTick, SpritesAddedOutsideTheSpawnPathGetMonsterStateBeforeAnyStepReadsIt) {
  const Resources res = resources_with_map(one_room().build());
  GameState g = started(res);
  // insert_sprite grows the world's sprite list alone, so the lists that run parallel to it are
  // now two entries short. The tick has to extend them before indexing them by sprite.
  const std::size_t before = g.world.sprites.size();
  Sprite s;
  s.sectnum = 0;
  s.x = 2000;
  s.y = 2000;
  g.world.insert_sprite(s);
  g.world.insert_sprite(s);
  game_tick(g, res, {});
  // The sizes are asserted, not just expected, because the reads of entry before + 1 below would
  // run past the end of a list that had not grown.
  ASSERT_EQ(g.ai.size(), before + 2);
  ASSERT_EQ(g.attack_cd.size(), before + 2);
  ASSERT_EQ(g.provoked.size(), before + 2);
  ASSERT_EQ(g.sees.size(), before + 2);
  EXPECT_EQ(g.ai[before + 1], AiState::Waiting);
  EXPECT_EQ(g.attack_cd[before + 1], 0.0);
}

// The world holds no working storage: the tick's sector searches and clip-moves keep their
// lists in the game state, so that a world only read is never written.
template <class W>
concept HasGeomScratch = requires(W& w) {
  w.geom_scratch;
};
static_assert(!HasGeomScratch<const World>);

TEST(GameTick, GeometryListsLiveInTheGameState) {
  const Resources res = resources_with_map(one_room().build());
  GameState g = started(res);
  TickInput walk;
  walk.forward = 1;
  run_ticks(g, res, walk, 4);
  // Capacity is checked instead of size because a vector keeps its storage when it is cleared, so
  // this still shows use after the tick has emptied the list.
  EXPECT_GT(g.geom_scratch.near.capacity(), 0u);
}

// ---- step 6: room-over-room crossing ----

// Room A (x 0..1024, floor 8192) has a floor link into the narrow room B (x 4096..4352, ceiling
// -32768), which has the matching ceiling link back: dx 4096, dz -40960 going down.
struct RorCrossCase {
  const char* label;
  int sector;  // where the player is: 0 A, 1 B
  double x;
  double z;  // eye 14336 above it
  bool a_water, b_water;
  int to_sector;  // after the tick
  int enter_water_sounds, leave_water_sounds;
};

// Z grows downward and the eye is at z - 14336. RC_DOWN is 22628, which puts the eye at 8292, just
// past the floor plane at 8192; RC_UP is -18532, which puts it at -32868, just past the ceiling at
// -32768.
constexpr double RC_DOWN = 8192 + 14336 + 100;    // eye 100 below A's floor
constexpr double RC_ABOVE = 8192 + 14336 - 2000;  // eye 2000 above it
constexpr double RC_UP = -32768 + 14336 - 100;    // eye 100 above B's ceiling

class RorCross : public ::testing::TestWithParam<RorCrossCase> {};

// The player is placed by hand beside or past a linked plane, and one tick must either shift him
// by the link's offset or leave him in his sector. The water flags of the two rooms decide which
// of sounds 720 and 721 is heard.
TEST_P(RorCross, TheEyePastALinkedPlaneMovesThePlayerThrough) {
  const RorCrossCase& c = GetParam();
  LevelBuilder b;
  const int a = b.add_room(0, 0, 1024, 1024, 8192, -32768);
  const int lower = b.add_room(4096, 0, 4352, 1024, 8192, -32768);
  const int start = b.add_sprite(a, 200, 512, 8192);
  b.sprite(start).lotag = PLAYER_START_TYPE;
  // The offset of the link is the difference between the two markers: 4608 - 512 gives dx 4096,
  // and -32768 - 8192 gives dz -40960.
  b.sprite(b.add_sprite(a, 512, 512, 8192)).lotag = ROR_UPPER_A;
  b.sprite(b.add_sprite(lower, 4608, 512, -32768)).lotag = ROR_LOWER_A;
  XSector water;
  water.underwater = true;
  if (c.a_water) b.set_xsector(a, water);
  if (c.b_water) b.set_xsector(lower, water);
  const Resources res = resources_with_map(b.build());
  GameState g = started(res);
  // Without this, the rows that expect the player to stay would also pass on a map where no link
  // had been built.
  ASSERT_TRUE(g.world.ror[0].floor.has_value());
  g.player.sector = c.sector;
  g.last_sector = c.sector;
  g.player.x = c.x;
  g.player.y = 512;
  g.player.z = c.z;
  g.player.vz = 0;
  g.player.on_ground = false;
  g.player.eye_height = 14336;
  g.player.underwater = false;
  game_tick(g, res, {});
  EXPECT_EQ(g.player.sector, c.to_sector);
  EXPECT_EQ(g.last_sector, c.to_sector);  // so step 15 sends nothing for the crossing
  // Going down adds the link's offset and going up subtracts it. From x 200 the player lands at
  // 4296 with z 40960 less, and from x 4200 he comes back to 104 with z 40960 more.
  const double dx = c.to_sector == c.sector ? 0.0 : (c.to_sector == 1 ? 4096.0 : -4096.0);
  const double dz = c.to_sector == c.sector ? 0.0 : (c.to_sector == 1 ? -40960.0 : 40960.0);
  EXPECT_EQ(g.player.x, c.x + dx);
  EXPECT_NEAR(g.player.z, c.z + dz, 1024.0);  // and one tick of falling
  EXPECT_EQ(sound_count(g, 720), c.enter_water_sounds);
  EXPECT_EQ(sound_count(g, 721), c.leave_water_sounds);
}

// In the last row the eye is past the plane, but 800 + 4096 is 4896, beyond room B's edge at 4352.
// With no sector to arrive in, the player must not be moved.
INSTANTIATE_TEST_SUITE_P(Table, RorCross,
                         ::testing::ValuesIn(std::vector<RorCrossCase>{
                             {"DownThroughTheFloor", 0, 200, RC_DOWN, false, false, 1, 0, 0},
                             {"DownIntoWater", 0, 200, RC_DOWN, false, true, 1, 1, 0},
                             {"DownOutOfWater", 0, 200, RC_DOWN, true, false, 1, 0, 1},
                             {"WaterToWaterIsQuiet", 0, 200, RC_DOWN, true, true, 1, 0, 0},
                             {"EyeAboveTheFloorStays", 0, 200, RC_ABOVE, false, false, 0, 0, 0},
                             {"UpThroughTheCeiling", 1, 4200, RC_UP, false, false, 0, 0, 0},
                             {"TargetOutsideEverySectorStays", 0, 800, RC_DOWN, false, false, 0, 0,
                              0},
                         }),
                         [](const auto& p) { return std::string(p.param.label); });

// ---- step 7: landing ----

struct LandingCase {
  const char* label;
  double scaled;  // impact speed x the landing factor
  bool slow_fall;
  std::int32_t damage;
  bool sound;
};

class Landing : public ::testing::TestWithParam<LandingCase> {};

// The impact speed is set directly instead of letting the player fall, so each row can aim at one
// side of a threshold. Height and vertical speed only make sure that this tick is the one that
// lands.
TEST_P(Landing, DamageAndSoundByTheScaledImpact) {
  const LandingCase& c = GetParam();
  const Resources res = resources_with_map(one_room().build());
  GameState g = started(res);
  g.player.z = -1.0;  // just above the floor: this tick lands
  g.player.on_ground = false;
  g.player.vz = 0.0;
  // Landing multiplies the impact speed by this factor, so dividing by it here makes the product
  // come out at the row's scaled value.
  g.player.impact_speed = c.scaled / 0.5724334022399462;
  if (c.slow_fall) g.powerups.slow_fall = 5.0;
  game_tick(g, res, {});
  EXPECT_TRUE(g.player.on_ground);
  EXPECT_EQ(g.player.impact_speed, 0.0);
  EXPECT_EQ(100 - g.player.health, c.damage);
  EXPECT_EQ(sound_count(g, 701), c.sound ? 1 : 0);
}

// Sound begins between 24000 and 25000, damage above 98304 at one point per 1024. 98400 is 96
// over, under one point, and is raised to 1; 3.5 steps over gives 3. At 200000 the damage would be
// 99, but slow fall cancels it and leaves the sound.
INSTANTIATE_TEST_SUITE_P(Table, Landing,
                         ::testing::ValuesIn(std::vector<LandingCase>{
                             {"Soft", 24000.0, false, 0, false},
                             {"JustAudible", 25000.0, false, 0, true},
                             {"LoudButHarmless", 98000.0, false, 0, true},
                             {"LeastDamageIsOne", 98400.0, false, 1, true},
                             {"DamageTruncated", 98304.0 + 1024.0 * 3.5, false, 3, true},
                             {"SlowFallOnlySounds", 200000.0, true, 0, true},
                         }),
                         [](const auto& p) { return std::string(p.param.label); });

// ---- step 8: Use ----

TEST(GameTick, UseWhileDeadAsksForARestartOnly) {
  const Resources res = resources_with_map(one_room().build());
  GameState g = started(res);
  g.player.dead = true;
  g.player.health = 0;
  game_tick(g, res, test::use_input());
  EXPECT_EQ(test::event_count<GameEvent::Restart>(g), 1);
  EXPECT_EQ(test::event_count<GameEvent::UseNothing>(g), 0);
  // This latch is what tells the next tick that the key is still down and that no new press has
  // happened.
  EXPECT_EQ(g.held_use, 1);
  // Events stay queued across ticks, so the first Restart would be counted again below if it were
  // not cleared.
  g.events.clear();
  game_tick(g, res, test::use_input());  // held: no second press
  EXPECT_EQ(test::event_count<GameEvent::Restart>(g), 0);
}

TEST(GameTick, UseWithNothingAroundQueuesUseNothingOncePerPress) {
  const Resources res = resources_with_map(one_room().build());
  GameState g = started(res);
  // Five ticks with the key held count as one press. The tick with empty input afterwards releases
  // the key, which is what lets the next one count as the second press.
  run_ticks(g, res, test::use_input(), 5);
  EXPECT_EQ(test::event_count<GameEvent::UseNothing>(g), 1);
  game_tick(g, res, {});
  game_tick(g, res, test::use_input());
  EXPECT_EQ(test::event_count<GameEvent::UseNothing>(g), 2);
}

// A switch sprite ahead of the player and a switch wall 300 in front of the eye: the search
// range becomes 300 + 32, so only a sprite nearer than 332 is used.
struct UseRangeCase {
  const char* label;
  std::int32_t sprite_along;
  bool sprite_used;
};

class UseRange : public ::testing::TestWithParam<UseRangeCase> {};

// The sprite and the wall compete for one press, and exactly one of them must change state. At 320
// the sprite lies behind the wall but inside 332, so it still wins; at 500 it is out of range and
// the wall is used instead.
TEST_P(UseRange, WallHitLimitsTheSpriteSearch) {
  const UseRangeCase& c = GetParam();
  XSprite xs;
  xs.push = true;
  // A solid wall with a trigger, facing the player 300 ahead.
  LevelBuilder solid;
  solid.add_room(0, 0, 1300, 4096, 0, -32768);
  // This room begins at 1301, not 1300, so the two rooms share no edge and the wall the player
  // faces stays solid. It exists to hold the sprites placed beyond that wall.
  solid.add_room(1301, 0, 4096, 4096, 0, -32768);
  const int w = solid.wall_at(0, {1300, 0});
  XWall xw;
  xw.tx_id = 99;
  solid.set_xwall(w, xw);
  const int s2 = solid.add_sprite(0, 1000, 2048, 0);
  solid.sprite(s2).lotag = PLAYER_START_TYPE;
  const int sp2 = solid.add_sprite(c.sprite_along < 300 ? 0 : 1, 1000 + c.sprite_along, 2048, 0);
  solid.set_xsprite(sp2, xs);
  const Resources res = resources_with_map(solid.build());
  GameState g = started(res);
  game_tick(g, res, test::use_input());
  EXPECT_EQ(g.world.xsprite_of(sp2)->state, c.sprite_used ? 1 : 0);
  EXPECT_EQ(g.world.xwall_of(w)->state, c.sprite_used ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Table, UseRange,
                         ::testing::ValuesIn(std::vector<UseRangeCase>{
                             {"SpriteNearerThanTheWall", 200, true},
                             {"SpriteJustBeyondTheWall", 320, true},
                             {"SpriteBeyondTheRange", 500, false},
                         }),
                         [](const auto& p) { return std::string(p.param.label); });

TEST(GameTick, UseTakesTheLowerIndexOfTwoEquallyNearSprites) {
  LevelBuilder b = one_room();
  XSprite xs;
  xs.push = true;
  // Both sprites are 200 ahead and 50 to one side, about 206 away, so distance cannot decide
  // between them and the index has to.
  const int first = b.add_sprite(0, 1200, 2048 + 50, 0);
  const int second = b.add_sprite(0, 1200, 2048 - 50, 0);
  b.set_xsprite(first, xs);
  b.set_xsprite(second, xs);
  const Resources res = resources_with_map(b.build());
  GameState g = started(res);
  game_tick(g, res, test::use_input());
  EXPECT_EQ(g.world.xsprite_of(first)->state, 1);
  EXPECT_EQ(g.world.xsprite_of(second)->state, 0);
}

// ---- step 9: weapon keys ----

TEST(GameTick, WeaponKeyForTheWeaponInHandDoesNothingAndDuringLoweringOnlyChangesPending) {
  const Resources res = resources_with_map(one_room().build());
  GameState g = started(res);
  g.arsenal.owned[3] = true;
  g.arsenal.owned[4] = true;
  // Setting Ready by hand means the request for weapon 1 meets a weapon free to change. Nothing
  // may happen because that weapon is already the one in hand.
  g.arsenal.state = WeaponState::Ready;
  TickInput in;
  in.weapon_request = true;
  in.weapon = 1;
  game_tick(g, res, in);
  EXPECT_EQ(g.arsenal.state, WeaponState::Ready);
  EXPECT_EQ(g.arsenal.pending, 1u);

  g.arsenal.state = WeaponState::Lowering;
  // An arbitrary number that serves as a marker: if the request for weapon 4 started another
  // animation, it would be overwritten and the last check would fail.
  g.arsenal.anim = 1234;
  g.arsenal.anim_time = 5;
  in.weapon = 4;
  game_tick(g, res, {});  // release the key
  game_tick(g, res, in);
  EXPECT_EQ(g.arsenal.pending, 4u);
  EXPECT_EQ(g.arsenal.anim, 1234);
}

// ---- steps 13 and 14: timers and air ----

TEST(GameTick, DeepSuitRunningOutThisTickLeavesThePlayerNotBreathing) {
  LevelBuilder b = one_room();
  XSector water;
  water.underwater = true;
  b.set_xsector(0, water);
  const Resources res = resources_with_map(b.build());
  GameState g = started(res);
  // Half of one tick's 1/120, so the first tick takes the amount below zero and it must be clamped
  // to exactly 0 and switched off. The air must already be falling from 20 in that same tick,
  // which fixes the order: inventory timers first, breathing second.
  g.inventory.amounts[1] = 1.0 / 240.0;
  g.inventory.active[1] = true;
  game_tick(g, res, {});
  EXPECT_EQ(g.inventory.amounts[1], 0.0);
  EXPECT_FALSE(g.inventory.active[1]);
  EXPECT_LT(g.air, 20.0);
}

TEST(GameTick, DrowningHurtsEvery120TicksOnceTheAirIsGone) {
  LevelBuilder b = one_room();
  XSector water;
  water.underwater = true;
  b.set_xsector(0, water);
  const Resources res = resources_with_map(b.build());
  GameState g = started(res);
  // The air starts at 20 and lasts 20 * 120 = 2400 ticks, during which health is untouched. The
  // next 120 ticks bring a single hit of 4 and a single sound.
  run_ticks(g, res, {}, 20 * 120);
  EXPECT_EQ(g.player.health, 100);
  run_ticks(g, res, {}, 120);
  EXPECT_EQ(g.player.health, 96);
  EXPECT_EQ(sound_count(g, 724), 1);
}

TEST(GameTick, SpringBootsRaiseTheJumpWhileOn) {
  const Resources res = resources_with_map(one_room().build());
  GameState g = started(res);
  g.inventory.amounts[4] = 10.0;
  g.inventory.active[4] = true;
  // Less than one tick is left, so this timer must stop at 0 and not go negative.
  g.powerups.fury = 1.0 / 240.0;
  game_tick(g, res, {});
  EXPECT_EQ(g.player.jump_scale, 1.6);
  EXPECT_EQ(g.powerups.fury, 0.0);
  // Almost all of the 10.0 is still left, so the jump scale has to follow the active flag and not
  // the amount.
  g.inventory.active[4] = false;
  game_tick(g, res, {});
  EXPECT_EQ(g.player.jump_scale, 1.0);
}

// ---- step 16: SEQ playback ----

struct SeqEndCase {
  const char* label;
  std::int16_t type;
  std::uint32_t flags;
  bool freed;
  bool ended;
};

class SeqEnd : public ::testing::TestWithParam<SeqEndCase> {};

// With two frames of two ticks each, tick 2 shows the second frame and tick 4 would pass it. What
// happens then depends on the flags and on the sprite's type: start over, free the sprite, or end
// and keep the last picture.
TEST_P(SeqEnd, LastFramePassedByFlagsAndKind) {
  const SeqEndCase& c = GetParam();
  LevelBuilder b = one_room();
  const int s = b.add_sprite(0, 3000, 3000, 0);
  b.sprite(s).lotag = c.type;
  testkit::SeqFile seq;
  seq.ticks_per_frame = 2;
  seq.flags = c.flags;
  seq.frames = {testkit::SeqFileFrame{.tile = 10}, testkit::SeqFileFrame{.tile = 11}};
  const Resources res = resources_with_map(b.build(), {{"ANIM.SEQ", testkit::write_seq(seq), 60}});
  GameState g = started(res);
  set_sprite_seq(SeqTarget{g.world, g.anims, g.events, res.rff}, static_cast<std::size_t>(s), 60);
  const auto i = static_cast<std::size_t>(s);
  ASSERT_EQ(g.world.sprites[i].picnum, 10);
  run_ticks(g, res, {}, 2);
  EXPECT_EQ(g.world.sprites[i].picnum, 11);
  run_ticks(g, res, {}, 2);  // the last frame would be passed now
  EXPECT_EQ(g.world.sprites[i].statnum == FREE_STATNUM, c.freed);
  // An ended sequence is stored as -2 - id, here -62, so it cannot be mistaken for a playing one
  // and the id can still be recovered. Looping leaves 60 in place, and so does freeing the sprite.
  EXPECT_EQ(g.world.sprite_rt[i].seq, c.ended ? -2 - 60 : 60);
  if (!c.freed) {
    EXPECT_EQ(g.world.sprites[i].picnum, c.ended ? 11 : 10);
  }
}

// Types 300 and 240 carry the same remove flag in the middle rows, but the enemy is kept and its
// sequence merely ends.
INSTANTIATE_TEST_SUITE_P(Table, SeqEnd,
                         ::testing::ValuesIn(std::vector<SeqEndCase>{
                             {"LoopStartsOver", 300, SEQ_FLAG_LOOP, false, false},
                             {"RemoveFreesAnObject", 300, SEQ_FLAG_REMOVE, true, false},
                             {"RemoveKeepsAnEnemy", 240, SEQ_FLAG_REMOVE, false, true},
                             {"NoFlagsEnds", 300, 0, false, true},
                         }),
                         [](const auto& p) { return std::string(p.param.label); });

// ---- step 20: damaging sectors ----

struct DamageSectorCase {
  const char* label;
  std::uint32_t data;
  std::uint8_t state;
  // The health lost on the sixtieth tick.
  std::int32_t damage_per_minute_tick;
};

class DamagingSector : public ::testing::TestWithParam<DamageSectorCase> {};

TEST_P(DamagingSector, HurtsEvery60TicksByItsDataClamped) {
  const DamageSectorCase& c = GetParam();
  LevelBuilder b = one_room();
  b.sector(0).lotag = SECTOR_DAMAGE;
  XSector x;
  x.state = c.state;
  x.data = c.data;
  b.set_xsector(0, x);
  const Resources res = resources_with_map(b.build());
  GameState g = started(res);
  // Fifty-nine ticks must leave health alone and the sixtieth must take the damage, which pins
  // both the interval and its phase from the start of the level.
  run_ticks(g, res, {}, 59);
  EXPECT_EQ(g.player.health, 100);
  game_tick(g, res, {});
  EXPECT_EQ(g.player.health, 100 - c.damage_per_minute_tick);
}

// The data is the damage, held to 1..50: 0 still hurts by 1 and 200 hurts by 50. A sector whose
// state is 0 does no harm whatever its data.
INSTANTIATE_TEST_SUITE_P(Table, DamagingSector,
                         ::testing::ValuesIn(std::vector<DamageSectorCase>{
                             {"DataZeroHurtsByOne", 0, 1, 1},
                             {"DataInRange", 7, 1, 7},
                             {"DataClampedTo50", 200, 1, 50},
                             {"StateOffHarmless", 20, 0, 0},
                         }),
                         [](const auto& p) { return std::string(p.param.label); });

// ---- step 21: lighting ----

TEST(GameTick, SquareWaveLightsHalfOfEvery16Ticks) {
  LevelBuilder b = one_room();
  b.sector(0).floor.shade = 4;
  XSector x;
  x.amplitude = 10;
  x.freq = 120;
  x.wave = 1;
  x.shade_always = true;
  x.shade_floor = true;
  b.set_xsector(0, x);
  const Resources res = resources_with_map(b.build());
  GameState g = started(res);
  int lit = 0;
  for (int t = 0; t < 32; ++t) {
    game_tick(g, res, {});
    // The shade is compared on even clocks only. Any 32 ticks in a row hold 16 of those, two full
    // waves, and half of them are lit, which gives the 8 counted at the end. Lit means base 4 plus
    // amplitude 10.
    if (g.clock % 2 != 0) continue;
    const std::int8_t shade = g.world.sectors[0].floor.shade;
    EXPECT_EQ(shade, (g.clock % 16) < 8 ? 14 : 4) << "clock " << g.clock;
    lit += shade == 14;
  }
  EXPECT_EQ(lit, 8);
}

TEST(GameTick, LightingClampsToTheShadeRangeAndFollowsBusyWithoutAlways) {
  LevelBuilder b = one_room();
  b.sector(0).floor.shade = 120;
  b.sector(0).ceiling.shade = -100;
  XSector x;
  // Full busy applies the whole amplitude without shade_always. The floor would reach 220 and is
  // clamped to 127, the ceiling goes from -100 to 0, and the walls go from 0 to 100.
  x.amplitude = 100;
  x.state = 1;  // starts at busy 65536
  x.shade_floor = true;
  x.shade_ceiling = true;
  x.shade_walls = true;
  b.set_xsector(0, x);
  const Resources res = resources_with_map(b.build());
  GameState g = started(res);
  run_ticks(g, res, {}, 2);
  EXPECT_EQ(g.world.sectors[0].floor.shade, 127);
  EXPECT_EQ(g.world.sectors[0].ceiling.shade, 0);
  EXPECT_EQ(g.world.walls[0].shade, 100);
}

// ---- collect_blockers ----

struct BlockerCase {
  const char* label;
  std::uint16_t cstat;
  std::int16_t statnum;
  std::int32_t x;
  int ai;  // -1: no entry
  bool blocks;
};

class CollectBlockers : public ::testing::TestWithParam<BlockerCase> {};

// The sprite under test is in slot 1 behind a default one that does not block, so the reported
// index must be the slot in the sprite list and not the position in the result.
TEST_P(CollectBlockers, SpriteTest) {
  const BlockerCase& c = GetParam();
  std::vector<Sprite> sprites(2);
  sprites[1].cstat = c.cstat;
  sprites[1].statnum = c.statnum;
  sprites[1].x = c.x;
  sprites[1].y = 100;
  sprites[1].z = 5000;
  sprites[1].clipdist = 10;
  // One entry covers slot 0. A row with -1 leaves this list shorter than the sprite list, and a
  // sprite without an entry must still be able to block.
  std::vector<AiState> ai{AiState::Waiting};
  if (c.ai >= 0) ai.push_back(static_cast<AiState>(c.ai));
  const std::vector<Blocker> got = collect_blockers(sprites, ai, 0.0, 0.0);
  ASSERT_EQ(got.size(), c.blocks ? 1u : 0u);
  if (c.blocks) {
    EXPECT_EQ(got[0].sprite, 1u);
    EXPECT_EQ(got[0].x, c.x);
    // The radius is four times clipdist. The body runs from 2048 below the sprite's z to 12288
    // above it, and because z grows downward the top is the smaller number.
    EXPECT_EQ(got[0].radius, 40.0);
    EXPECT_EQ(got[0].bottom_z, 7048.0);
    EXPECT_EQ(got[0].top_z, 5000.0 - 12288.0);
  }
}

// Reach is tested on each axis, not as a straight distance: x 2047 with y 100 is about 2049 away
// and still blocks, while x 2048 does not. Of the AI states tried, 3 and 6 block and 7 does not.
// Bits 0x0010, 0x0020 and 0x8000 each rule a sprite out, and 0x0102 has no effect.
INSTANTIATE_TEST_SUITE_P(Table, CollectBlockers,
                         ::testing::ValuesIn(std::vector<BlockerCase>{
                             {"Blocking", 0x0001, 0, 100, 3, true},
                             {"BlockingNoAiEntry", 0x0001, 0, 100, -1, true},
                             {"InPain", 0x0001, 0, 100, 6, true},
                             {"Dying", 0x0001, 0, 100, 7, false},
                             {"NotBlocking", 0x0000, 0, 100, 3, false},
                             {"WallSprite", 0x0011, 0, 100, 3, false},
                             {"FloorSprite", 0x0021, 0, 100, 3, false},
                             {"Hidden", 0x8001, 0, 100, 3, false},
                             {"OtherBitsIgnored", 0x0103, 0, 100, 3, true},
                             {"FreeSlot", 0x0001, FREE_STATNUM, 100, 3, false},
                             {"JustWithinReach", 0x0001, 0, 2047, 3, true},
                             {"AtReach", 0x0001, 0, 2048, 3, false},
                             {"BehindWithinReach", 0x0001, 0, -2047, 3, true},
                         }),
                         [](const auto& p) { return std::string(p.param.label); });

TEST(CollectBlockers, RadiusHasAFloor) {
  std::vector<Sprite> sprites(1);
  sprites[0].cstat = SpriteCstat::BLOCKING;
  sprites[0].clipdist = 2;
  // Four times 2 would be 8, which is raised to 16. The empty AI list is accepted here too.
  EXPECT_EQ(collect_blockers(sprites, {}, 0.0, 0.0).at(0).radius, 16.0);
}

// ---- step 23: the carried player ----

// A rotating room (type 613) turned a quarter about its marker at (512, 512) by a command on
// channel 100, with the player 256 east of the pivot facing east.
struct CarryCase {
  const char* label;
  bool airborne;  // lifted off the floor before every tick
  double x, y, angle;
};

class CarriedPlayer : public ::testing::TestWithParam<CarryCase> {};

// The room makes the same turn in both rows; the difference is whether the player is on its floor.
// Standing, his offset (256, 0) from the pivot becomes (0, 256), so he ends at (512, 768) facing
// 512. In the air he keeps both place and angle.
TEST_P(CarriedPlayer, RidesARotatingSectorOnlyWhileStandingInIt) {
  const CarryCase& c = GetParam();
  LevelBuilder b;
  const int room = b.add_room(0, 0, 1024, 1024, 0, -65536);
  b.sector(room).lotag = SECTOR_ROTATE;
  const int pivot = b.add_sprite(room, 512, 512, 0);
  b.sprite(pivot).ang = 512;
  // Keeps the marker from being turned along with the room it is the pivot of.
  b.sprite(pivot).statnum = STAT_NOT_CARRIED;
  const int start = b.add_sprite(room, 768, 512, 0);
  b.sprite(start).lotag = PLAYER_START_TYPE;
  XSector x;
  x.rx_id = 100;
  x.busy_time_a = 5;
  x.marker0 = static_cast<std::uint32_t>(pivot);
  b.set_xsector(room, x);
  const Resources res = resources_with_map(b.build());
  GameState g = started(res);
  ASSERT_EQ(g.player.x, 768.0);
  ASSERT_EQ(g.player.angle, 0.0);
  g.triggers.send(g.world, 100, CMD_ON);
  for (int tick = 0; tick < 240; ++tick) {
    if (c.airborne) {
      // Height and speed are reset before each tick, so gravity never builds up and he cannot land
      // partway through the turn. The value lies well between the ceiling at -65536 and the floor
      // at 0.
      g.player.z = -30000;
      g.player.vz = 0;
    }
    game_tick(g, res, {});
  }
  // If the room were still turning, the positions below would be compared with a partial turn.
  ASSERT_TRUE(g.triggers.busy.empty()) << "the turn has finished";
  EXPECT_EQ(g.world.xsector_of(0)->state, 1);
  EXPECT_NEAR(g.player.x, c.x, 1e-6);
  EXPECT_NEAR(g.player.y, c.y, 1e-6);
  EXPECT_NEAR(g.player.angle, c.angle, 1e-6);
  EXPECT_EQ(g.player.sector, 0);
  // Carries queued by the moving room must be used up within the tick, or the player could be
  // moved by them again later.
  EXPECT_TRUE(g.triggers.carries.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, CarriedPlayer,
                         ::testing::ValuesIn(std::vector<CarryCase>{
                             {"StandingTurnsWithTheRoom", false, 512, 768, 512},
                             {"InTheAirStaysPut", true, 768, 512, 0},
                         }),
                         [](const auto& p) { return std::string(p.param.label); });

// ---- qav_duration_map and World::xsector ----

TEST(QavDurationMap, LengthsOfTheQavsThatLoad) {
  testkit::QavFile q;
  q.ticks_per_frame = 3;
  q.frames.resize(4);
  testkit::RffBuilder rff;
  rff.add("A", "QAV", 5, testkit::write_qav(q));
  rff.add("B", "QAV", 6, testkit::text_bytes("broken"));
  const RffArchive archive = *open_rff(rff.build());
  Anims anims = Anims::create(archive);
  // The list covers a loadable id given twice, one that fails to parse and one that is not in the
  // archive. Just 5 gets an entry, with 3 ticks times 4 frames = 12.
  const std::vector<std::int32_t> ids{5, 6, 7, 5};
  const QavDurationMap m = qav_duration_map(ids, anims, archive);
  EXPECT_EQ(m, (QavDurationMap{{5, 12}}));
  EXPECT_TRUE(anims.qavs.contains(6));  // remembered as absent
  EXPECT_EQ(anims.qavs.at(6), nullptr);
  // The form the tick uses gives the same map in place of what its map held.
  QavDurationMap reused{{9, 1}, {5, 2}};
  qav_duration_map(ids, anims, archive, reused);
  EXPECT_EQ(reused, m);
}

// Absence is reported as an empty optional in three cases: a real sector without a record, the
// index one past the last sector, and a negative index. Callers can therefore pass a sector number
// without checking its range first.
TEST(WorldXSector, TheRecordOnlyForASectorThatHasOne) {
  LevelBuilder b = one_room();
  b.add_room(5000, 0, 6000, 1000, 0, -8192);
  XSector x;
  x.data = 42;
  b.set_xsector(1, x);
  const World w = World::create("T", b.build());
  EXPECT_FALSE(w.xsector(0).has_value());
  ASSERT_TRUE(w.xsector(1).has_value());
  EXPECT_EQ(w.xsector(1)->data, 42u);
  EXPECT_FALSE(w.xsector(2).has_value());
  EXPECT_FALSE(w.xsector(-1).has_value());
}

}  // namespace
}  // namespace gw::tick_test
