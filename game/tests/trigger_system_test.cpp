/*
 * Drives the trigger system without the rest of the game: builds small levels, sends commands over
 * channels or straight to objects, ticks the clock and checks states, sector heights, scheduled
 * events and queued effects. The order of setup matters: the world is made from the builder, the
 * triggers from the world, and the sectors are then moved to their loaded state. A command ends in
 * a state change, at once or after a busy time, and a reached state may send on to other objects
 * or schedule a return. The last test runs a mixed level from a seeded sequence and compares whole
 * worlds and trigger states, also across a save.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <vector>

#include "game/save/encoding.h"
#include "game/sector_motion.h"
#include "game/triggers.h"
#include "game/types.h"
#include "game/world.h"
#include "testkit/level_builder.h"

namespace gw::trigger_system_test {
namespace {

// Sprite `i` of the world, by the level builder's int index.
const Sprite& sprite_at(const World& w, int i) {
  return w.sprites[static_cast<std::size_t>(i)];
}

using testkit::LevelBuilder;

using Effects = std::vector<TriggerEffect>;

// Puts every sector with an XSector at its loaded state, as level start does.
void position_sectors(Triggers& t, World& w) {
  for (std::size_t i = 0; i < w.sectors.size(); ++i) {
    XSector* x = w.xsector_of(static_cast<std::int64_t>(i));
    if (!x) continue;
    // The busy value runs from 0 (fully off) to 65536 (fully on), so state 1 gives the fraction
    // 1.0 and state 0 gives 0.0. It has to match the state, or a sector would load as though
    // caught in the middle of a change.
    x->busy = x->state != 0 ? 65536 : 0;
    move_sector(t, w, i, x->busy / 65536.0);
  }
}

// Passes no bodies, so nothing can stand in the way of a moving floor or ceiling.
void run_ticks(Triggers& t, World& w, int n) {
  for (int i = 0; i < n; ++i) t.tick(w);
}

// A room (sector 0) with a door (sector 1) on its +x side that opens its ceiling from 0 to
// -6000 when it hears channel 100. Wall 0 of the room and sprite 0 are free for switches.
struct DoorLevel {
  LevelBuilder builder;
  XSector door;
  World world;
  Triggers triggers;

  static constexpr ObjRef DOOR = ObjRef::sector(1);

  // Fills only the builder and `door`. A test may still change either of them until it calls
  // start().
  DoorLevel() {
    const int room = builder.add_room(0, 0, 1024, 1024, 0, -8192);
    const int d = builder.add_room(1024, 0, 1280, 1024, 0, 0);
    builder.join(room, d);
    builder.sector(d).lotag = 600;
    builder.add_sprite(room, 512, 512, 0);
    door.rx_id = 100;
    // One unit of busy time lasts 6 ticks, so this door needs 10 * 6 = 60 ticks for the full way.
    door.busy_time_a = 10;
    door.off_ceil_z = 0;
    door.on_ceil_z = -6000;
  }
  // Builds the world and the triggers from the builder and `door`.
  void start() {
    // The record is handed over here and not in the constructor, so that a test's changes to
    // `door` take effect.
    builder.set_xsector(1, door);
    world = World::create("T", builder.build());
    triggers = Triggers::create(world);
    position_sectors(triggers, world);
  }
  // Works only after start(), since the world has no sector 1 before.
  const XSector& xdoor() const { return *world.xsector_of(1); }
  std::int32_t ceiling() const { return world.sectors[1].ceiling.z; }
};

// ---------------------------------------------------------------------------------------
// Channels and commands

TEST(Send, GameChannelsPushEffectsAndNeverReachReceivers) {
  LevelBuilder b;
  const int room = b.add_room(0, 0, 1024, 1024, 0, -8192);
  for (std::uint32_t ch = 1; ch <= 5; ++ch) {
    XSprite x;
    x.rx_id = ch;
    b.set_xsprite(b.add_sprite(room, 100, 100, 0), x);
  }
  World w = World::create("T", b.build());
  Triggers t = Triggers::create(w);
  // Channel 0 means no channel: nothing is queued and nobody hears it.
  t.send(w, 0, 1);
  EXPECT_TRUE(t.effects.empty());
  t.send(w, 1, 1);
  // The counter goes up whatever the command is, so this off command counts as the second hit.
  t.send(w, 1, 0);
  t.send(w, 2, 1);
  // On channel 3 the command is the message number, here 9.
  t.send(w, 3, 9);
  t.send(w, 4, 1);
  t.send(w, 5, 1);
  EXPECT_EQ(t.effects, (Effects{{TriggerEffect::Counter{1}},
                                {TriggerEffect::Counter{2}},
                                {TriggerEffect::SecretFound{}},
                                {TriggerEffect::Message{9}},
                                {TriggerEffect::LevelEnd{false}},
                                {TriggerEffect::LevelEnd{true}}}));
  EXPECT_EQ(t.channel1_count, 2);
  EXPECT_EQ(t.secrets_found, 1);
  // Records are numbered from 1; entry 0 belongs to no sprite and is skipped.
  for (std::size_t i = 1; i < w.xsprites.size(); ++i) EXPECT_EQ(w.xsprites[i].state, 0) << i;
}

// One command given to a sprite in a known state, with the state and lock it must end in.
struct CommandCase {
  const char* name;
  std::uint8_t command;
  std::uint8_t state;
  bool locked;
  std::uint8_t want_state;
  bool want_locked;
};

class SpriteCommand : public testing::TestWithParam<CommandCase> {};

TEST_P(SpriteCommand, ChangesStateAndLock) {
  const CommandCase& c = GetParam();
  LevelBuilder b;
  XSprite x;
  x.state = c.state;
  // Keeps busy in step with the state, 1 << 16 = 65536 for on, as a sprite that has settled would
  // have it.
  x.busy = c.state << 16;
  x.locked = c.locked;
  b.set_xsprite(b.add_sprite(b.add_room(0, 0, 1024, 1024, 0, -8192), 10, 10, 0), x);
  World w = World::create("T", b.build());
  Triggers t = Triggers::create(w);
  t.operate(w, ObjRef::sprite(0), c.command);
  EXPECT_EQ(w.xsprites[1].state, c.want_state);
  EXPECT_EQ(w.xsprites[1].busy, static_cast<std::uint32_t>(c.want_state) << 16);
  EXPECT_EQ(w.xsprites[1].locked, c.want_locked);
  // A real state change reports itself once. A command that is ignored, or that only touches the
  // lock, leaves no effect.
  EXPECT_EQ(t.effects.size(), c.want_state != c.state ? 1u : 0u);
}

// Commands 12 and 20 do nothing while 13 and 19 toggle, which pins both ends of that range. A
// locked sprite ignores on, toggle and use, but still obeys the unlock and toggle-lock commands.
INSTANTIATE_TEST_SUITE_P(Operate, SpriteCommand,
                         testing::ValuesIn(std::vector<CommandCase>{
                             {"off", 0, 1, false, 0, false},
                             {"on", 1, 0, false, 1, false},
                             {"toggle_2", 2, 0, false, 1, false},
                             {"toggle_3", 3, 1, false, 0, false},
                             {"toggle_by_state", 4, 1, false, 0, false},
                             {"nothing_5", 5, 0, false, 0, false},
                             {"lock", 6, 0, false, 0, true},
                             {"unlock_locked", 7, 0, true, 0, false},
                             {"toggle_lock_on_locked", 8, 1, true, 1, false},
                             {"stop_without_change", 9, 1, false, 1, false},
                             {"nothing_12", 12, 0, false, 0, false},
                             {"toggle_13", 13, 0, false, 1, false},
                             {"toggle_19", 19, 1, false, 0, false},
                             {"nothing_20", 20, 0, false, 0, false},
                             {"nothing_21", 21, 0, false, 0, false},
                             {"use_40", 40, 0, false, 1, false},
                             {"toggle_255", 255, 0, false, 1, false},
                             {"locked_ignores_on", 1, 0, true, 0, true},
                             {"locked_ignores_toggle_by_state", 4, 1, true, 1, true},
                             {"locked_ignores_40", 40, 0, true, 0, true},
                         }),
                         [](const testing::TestParamInfo<CommandCase>& p) { return p.param.name; });

// Types 603 and 604 turn a command into a Teleport effect without changing state. Five commands
// for two such sectors make ten effects, alternating between sectors 0 and 1, hence i % 2; type
// 619 adds none.
TEST(Operate, TeleportSectorsAnswerWithTeleportAndType619IgnoresCommands) {
  LevelBuilder b;
  for (int i = 0; i < 3; ++i) b.add_room(i * 1024, 0, i * 1024 + 1024, 1024, 0, -8192);
  b.sector(0).lotag = 603;
  b.sector(1).lotag = 604;
  b.sector(2).lotag = 619;
  for (int i = 0; i < 3; ++i) b.set_xsector(i, XSector{});
  World w = World::create("T", b.build());
  Triggers t = Triggers::create(w);
  for (std::uint8_t cmd : std::initializer_list<std::uint8_t>{0, 1, 4, 9, 40}) {
    for (std::uint64_t s = 0; s < 3; ++s) t.operate(w, ObjRef::sector(s), cmd);
  }
  ASSERT_EQ(t.effects.size(), 10u);
  for (std::size_t i = 0; i < t.effects.size(); ++i) {
    EXPECT_EQ(t.effects[i], (TriggerEffect{TriggerEffect::Teleport{i % 2}})) << i;
  }
  for (std::size_t x = 1; x <= 3; ++x) EXPECT_EQ(w.xsectors[x].state, 0);
  EXPECT_TRUE(t.busy.empty());

  t.effects.clear();
  // Command 6 is about the lock, so these three sectors obey it although they have no state to
  // change.
  for (std::uint64_t s = 0; s < 3; ++s) t.operate(w, ObjRef::sector(s), 6);
  for (std::size_t x = 1; x <= 3; ++x) EXPECT_TRUE(w.xsectors[x].locked);
  for (std::uint64_t s = 0; s < 3; ++s) t.operate(w, ObjRef::sector(s), 1);
  EXPECT_TRUE(t.effects.empty());  // locked now
}

// Sector 0, wall 1 and sprite 0 exist but have no x-record; the other three indexes lie outside
// the level. All three entry points must return without touching the world, the effects or the
// events.
TEST(Operate, ObjectsWithoutXRecordOrOutsideTheWorldAreLeftAlone) {
  DoorLevel l;
  l.start();
  const World before = l.world;
  for (ObjRef obj : {ObjRef::sector(0), ObjRef::sector(99), ObjRef::wall(1), ObjRef::wall(999),
                     ObjRef::sprite(0), ObjRef::sprite(5)}) {
    l.triggers.operate(l.world, obj, 1);
    l.triggers.set_state(l.world, obj, 1);
    l.triggers.state_changed(l.world, obj, 1);
  }
  EXPECT_EQ(l.world, before);
  EXPECT_TRUE(l.triggers.effects.empty());
  EXPECT_TRUE(l.triggers.events.empty());
}

// ---------------------------------------------------------------------------------------
// Sectors over their busy time

TEST(Door, OpensOverItsBusyTime) {
  DoorLevel l;
  l.start();
  EXPECT_EQ(l.ceiling(), 0);
  l.triggers.send(l.world, 100, 1);
  EXPECT_EQ(l.triggers.effects, (Effects{{TriggerEffect::BusyStart{1, true}}}));
  ASSERT_EQ(l.triggers.busy.size(), 1u);
  // The entry holds the object, the target, the step per tick and the position. The step is 65536
  // / 60, about 1092.27, kept as a fraction so that it does not drift through rounding.
  EXPECT_EQ(l.triggers.busy[0], (Busy{DoorLevel::DOOR, 65536, 65536.0 / 60, 0.0}));

  run_ticks(l.triggers, l.world, 30);
  EXPECT_EQ(l.ceiling(), -3000);
  // Only near 32768, because the sum of fractional steps is cut to an integer when stored.
  EXPECT_NEAR(l.xdoor().busy, 32768, 1);
  EXPECT_EQ(l.xdoor().state, 0);  // still changing

  run_ticks(l.triggers, l.world, 29);
  EXPECT_EQ(l.xdoor().state, 0);
  EXPECT_EQ(l.triggers.effects.size(), 1u);
  l.triggers.tick(l.world);  // the 60th tick
  EXPECT_EQ(l.xdoor().state, 1);
  EXPECT_EQ(l.xdoor().busy, 65536u);
  EXPECT_EQ(l.ceiling(), -6000);
  EXPECT_TRUE(l.triggers.busy.empty());
  EXPECT_EQ(l.triggers.effects.back(), (TriggerEffect{TriggerEffect::SectorState{1, true}}));
}

// A command given to the door when it is half open, and how the running change goes on from there.
struct MidwayCase {
  const char* name;
  std::uint8_t command;
  std::uint32_t busy_time_b;
  std::optional<std::uint32_t> target;  // none: stopped
  int ticks;                            // until it finishes
  std::uint8_t final_state;
};

class DoorMidway : public testing::TestWithParam<MidwayCase> {};

TEST_P(DoorMidway, ACommandChangesTheRunningChange) {
  const MidwayCase& c = GetParam();
  DoorLevel l;
  l.door.busy_time_b = c.busy_time_b;
  l.start();
  l.triggers.send(l.world, 100, 1);
  run_ticks(l.triggers, l.world, 30);
  // Thirty steps add up to a hair under 32768, and cutting off the fraction leaves 32767. The tick
  // counts of the table rest on this start value.
  ASSERT_EQ(l.xdoor().busy, 32767u);
  const double pos = l.xdoor().busy;  // the busy value, truncated, not the entry's pos
  l.triggers.effects.clear();

  l.triggers.operate(l.world, DoorLevel::DOOR, c.command);
  // A stopped change just disappears: no effect is sent, and the door stays half open with its old
  // state however long the clock runs.
  if (!c.target) {
    EXPECT_TRUE(l.triggers.busy.empty());
    EXPECT_TRUE(l.triggers.effects.empty());
    run_ticks(l.triggers, l.world, 100);
    EXPECT_EQ(l.xdoor().state, 0);
    EXPECT_EQ(l.ceiling(), -3000);
    return;
  }
  ASSERT_EQ(l.triggers.busy.size(), 1u);
  const Busy& b = l.triggers.busy[0];
  EXPECT_EQ(b.target, *c.target);
  EXPECT_EQ(b.pos, pos);  // from where it stood
  // The flag gives the direction, true towards open, so a reversal reports a new start with false.
  EXPECT_EQ(l.triggers.effects, (Effects{{TriggerEffect::BusyStart{1, *c.target != 0}}}));
  // Stopping one tick early and then adding the last one checks the exact length, not merely that
  // it ends.
  run_ticks(l.triggers, l.world, c.ticks - 1);
  EXPECT_EQ(l.triggers.busy.size(), 1u);
  l.triggers.tick(l.world);
  EXPECT_TRUE(l.triggers.busy.empty());
  EXPECT_EQ(l.xdoor().state, c.final_state);
  EXPECT_EQ(l.ceiling(), c.final_state ? -6000 : 0);
}

// Closing with busy_time_b 5 takes 30 ticks for the full way, so half of it takes 15. Without a
// close time the open rate applies and half takes 30. Going on to open leaves 65536 - 32767 =
// 32769, just more than 30 steps of 1092.27, hence 31 ticks. Command 4 goes by the state, which is
// still 0, and so aims for open; command 2 turns the running change round.
INSTANTIATE_TEST_SUITE_P(
    Door, DoorMidway,
    testing::ValuesIn(std::vector<MidwayCase>{
        {"use_reverses_at_close_rate", 40, 5, 0, 15, 0},
        {"toggle_reverses_at_open_rate_without_close_time", 2, 0, 0, 30, 0},
        // From 32767: the f64 sum stood a hair below 32768 and the busy value is truncated.
        {"toggle_by_state_turns_on_again", 4, 5, 65536, 31, 1},
        {"stop_keeps_it_where_it_is", 10, 5, std::nullopt, 0, 0},
    }),
    [](const testing::TestParamInfo<MidwayCase>& p) { return p.param.name; });

// State 0 with a busy value of 0 is already the goal, so not even a start is reported.
TEST(Door, SettingTheCurrentStateDoesNothing) {
  DoorLevel l;
  l.start();
  l.triggers.set_state(l.world, DoorLevel::DOOR, 0);
  EXPECT_TRUE(l.triggers.effects.empty());
  EXPECT_TRUE(l.triggers.busy.empty());
}

// With no busy time there is no Busy entry and no BusyStart. The state is reported first and the
// door sends on its channel afterwards, so the counter effect must come second.
TEST(Door, WithoutBusyTimeChangesAtOnceAndSends) {
  DoorLevel l;
  l.door.busy_time_a = 0;
  l.door.tx_id = 1;
  l.door.command = 1;
  l.door.trigger_on = true;
  l.start();
  l.triggers.send(l.world, 100, 1);
  EXPECT_EQ(l.xdoor().state, 1);
  EXPECT_EQ(l.xdoor().busy, 65536u);
  EXPECT_EQ(l.ceiling(), -6000);
  EXPECT_EQ(l.triggers.effects,
            (Effects{{TriggerEffect::SectorState{1, true}}, {TriggerEffect::Counter{1}}}));
}

// A change is left out only when the busy value already equals its target, not when just the state
// does. After six steps of 65536 / 6 the stored value is 65535, so a second on command starts
// again although the state is 1, and one tick then completes it.
TEST(Door, ShortBusyTimeFallsJustShortAndRunsAgain) {
  DoorLevel l;
  l.door.busy_time_a = 1;
  l.start();
  l.triggers.send(l.world, 100, 1);
  run_ticks(l.triggers, l.world, 5);
  EXPECT_EQ(l.xdoor().state, 0);
  l.triggers.tick(l.world);
  EXPECT_EQ(l.xdoor().state, 1);
  EXPECT_EQ(l.xdoor().busy, 65535u);  // the f64 sum stops a hair below 65536

  l.triggers.effects.clear();
  l.triggers.send(l.world, 100, 1);
  EXPECT_EQ(l.triggers.effects, (Effects{{TriggerEffect::BusyStart{1, true}}}));
  l.triggers.tick(l.world);
  EXPECT_EQ(l.xdoor().busy, 65536u);
  EXPECT_EQ(l.triggers.effects.back(), (TriggerEffect{TriggerEffect::SectorState{1, true}}));
}

// A wave number for opening and the ceiling height it must give after some ticks.
struct WaveCase {
  const char* name;
  std::uint8_t wave;
  int ticks;
  std::int32_t ceiling;
};

class DoorWave : public testing::TestWithParam<WaveCase> {};

TEST_P(DoorWave, ShapesTheFraction) {
  const WaveCase& c = GetParam();
  DoorLevel l;
  l.door.busy_wave_a = c.wave;
  // Differs from the opening wave in most rows, so using the wrong one of the two would give other
  // heights.
  l.door.busy_wave_b = 3;  // closing only
  l.start();
  l.triggers.send(l.world, 100, 1);
  run_ticks(l.triggers, l.world, c.ticks);
  EXPECT_EQ(l.ceiling(), c.ceiling);
}

// After 15 of 60 ticks the fraction is 0.25 of -6000, which is -1500 when linear. Cosine gives (1
// - cos(45 degrees)) / 2 = 0.1464, so -879; square gives 0.0625, so -375; inverse square gives 1 -
// 0.75 * 0.75 = 0.4375, so -2625. The step wave is read at ticks 29 and 31, one on each side of
// the half-way jump.
INSTANTIATE_TEST_SUITE_P(Door, DoorWave,
                         testing::ValuesIn(std::vector<WaveCase>{
                             {"linear", 0, 15, -1500},
                             {"unknown_is_linear", 9, 15, -1500},
                             {"step_before_half", 1, 29, 0},
                             {"step_after_half", 1, 31, -6000},
                             {"cosine", 2, 15, -879},
                             {"square", 3, 15, -375},
                             {"inverse_square", 4, 15, -2625},
                         }),
                         [](const testing::TestParamInfo<WaveCase>& p) { return p.param.name; });

// Smaller z is higher, so the lift rises from 8192 to 0. Channel 50 starts it and it takes 60
// ticks.
TEST(Lift, CarriesTheSpritesOnItsFloor) {
  LevelBuilder b;
  const int lift = b.add_room(0, 0, 1024, 1024, 8192, -16384);
  b.sector(lift).lotag = 600;
  XSector x;
  x.rx_id = 50;
  x.busy_time_a = 10;
  x.off_floor_z = 8192;
  x.on_floor_z = 0;
  x.off_ceil_z = -16384;
  x.on_ceil_z = -16384;
  b.set_xsector(lift, x);
  const int rider = b.add_sprite(lift, 512, 512, 8192);
  // At -1024 this sprite hangs above the highest point the floor reaches, so it must not be picked
  // up.
  const int above = b.add_sprite(lift, 512, 512, -1024);
  World w = World::create("T", b.build());
  Triggers t = Triggers::create(w);
  position_sectors(t, w);
  t.send(w, 50, 1);
  for (int i = 1; i <= 60; ++i) {
    t.tick(w);
    // Checked at each tick, because a rider moved by separately rounded steps could drift from the
    // floor and still look right at the end.
    ASSERT_EQ(sprite_at(w, rider).z, w.sectors[0].floor.z) << "tick " << i;
  }
  EXPECT_EQ(sprite_at(w, rider).z, 0);
  EXPECT_EQ(sprite_at(w, above).z, -1024);  // never within reach of the floor
  EXPECT_EQ(w.xsectors[1].state, 1);
}

// ---------------------------------------------------------------------------------------
// Floors and ceilings that meet a body

// Room 0 (x 0..1024, floor 0, ceiling -20000) and the mover, sector 1 (x 1024..1280), with
// the portal at x 1024. As a door it stands open (state 1, ceiling -16384) and closes its
// ceiling down to its floor at 0; as a lift it stands low (state 0, floor 0) and raises its
// floor to -12288 under a ceiling at -16384. Either way its change takes 60 ticks.
struct MoverLevel {
  World world;
  Triggers triggers;
  static constexpr ObjRef MOVER = ObjRef::sector(1);

  // busy_time_b is left unset, so the door closes at the rate of busy_time_a. The state must be
  // set before position_sectors, which takes the starting heights from it.
  explicit MoverLevel(bool lift) {
    LevelBuilder b;
    const int room = b.add_room(0, 0, 1024, 1024, 0, -20000);
    const int m = b.add_room(1024, 0, 1280, 1024, 0, -16384);
    b.join(room, m);
    b.sector(m).lotag = SECTOR_HEIGHTS;
    XSector x;
    x.busy_time_a = 10;
    x.off_ceil_z = lift ? -16384 : 0;
    x.on_ceil_z = -16384;
    x.on_floor_z = lift ? -12288 : 0;
    x.state = lift ? 0 : 1;
    b.set_xsector(m, x);
    world = World::create("T", b.build());
    triggers = Triggers::create(world);
    position_sectors(triggers, world);
  }
  const XSector& xmover() const { return *world.xsector_of(1); }
  const Sector& mover() const { return world.sectors[1]; }
};

// A body near the mover and whether it must make the change turn back. The Body values are x, y,
// z, the reach to the sides, the height and the sector.
struct BodyCase {
  const char* name;
  bool lift;
  Body body;        // before the change starts; it rides the floor that comes up to its feet
  bool turns_back;  // else the change goes all the way
};

// gtest finds this by argument lookup and prints the name in failures instead of the raw bytes of
// the struct.
void PrintTo(const BodyCase& c, std::ostream* os) {
  *os << c.name;
}

class BodyInTheWay : public testing::TestWithParam<BodyCase> {};

// Plays the part of the game around tick(): passes the body in, then moves it with the floor. The
// change must either run to its end or turn round before it touches the body, and 300 ticks leave
// time for the way out and back.
TEST_P(BodyInTheWay, StopsAClosingDoorOrRisingLiftThatWouldCloseOnIt) {
  const BodyCase& c = GetParam();
  MoverLevel l(c.lift);
  const std::uint8_t start = l.xmover().state;
  l.triggers.operate(l.world, MoverLevel::MOVER, CMD_TOGGLE);
  ASSERT_EQ(l.triggers.busy.size(), 1u);
  l.triggers.effects.clear();
  Body body = c.body;
  double closest = 1e9;  // the least head room the body had
  for (int tick = 1; tick <= 300; ++tick) {
    l.triggers.tick(l.world, std::span<const Body>(&body, 1));
    // Smaller z is higher, so min() keeps the body where it was until the floor reaches its feet
    // and then lifts it. A body at -8000 stays there until the floor has risen to -8000.
    body.z = std::min(c.body.z, static_cast<double>(l.mover().floor.z));
    // The head is at z - height. Standing at 0 with height 13312 under a ceiling at -16384 leaves
    // 3072 of room; a negative result would mean the ceiling has passed into the body.
    const double room = body.z - body.height - l.mover().ceiling.z;
    // Kept so that turning back too early fails as well. The door moves 16384 / 60, about 273, per
    // tick, and may not turn while there is clearly more room than that.
    closest = std::min(closest, room);
    if (c.turns_back) {
      ASSERT_GE(room, 0.0) << "tick " << tick;
    }
  }
  EXPECT_TRUE(l.triggers.busy.empty());
  if (c.turns_back) {
    // It came within a step of the body, went back and stays where it started.
    EXPECT_LT(closest, 16384.0 / 60 + 1);
    EXPECT_EQ(l.xmover().state, start);
    EXPECT_EQ(l.mover().floor.z, 0);
    EXPECT_EQ(l.mover().ceiling.z, -16384);
    ASSERT_FALSE(l.triggers.effects.empty());
    // The first effect after the toggle was cleared away is the start of the way back, towards the
    // state it came from.
    EXPECT_EQ(l.triggers.effects[0], (TriggerEffect{TriggerEffect::BusyStart{1, start != 0}}));
  } else {
    EXPECT_EQ(l.xmover().state, 1 - start);
    EXPECT_EQ(l.mover().floor.z, c.lift ? -12288 : 0);
    EXPECT_EQ(l.mover().ceiling.z, c.lift ? -16384 : 0);
  }
}

// The portal is at x 1024: a body at 1000 reaches to 1064 and is in the way, one at 950 reaches
// only 1014. Feet at -17000 are above the door's ceiling at -16384, so the door may close below
// them. On the raised lift a height of 3072 puts the head at -15360, still 1024 below the ceiling,
// but 13312 would put it at -25600.
INSTANTIATE_TEST_SUITE_P(
    Table, BodyInTheWay,
    testing::ValuesIn(std::vector<BodyCase>{
        {"DoorOnABodyStandingInIt", false, {1152, 512, 0, 64, 13312, 1}, true},
        {"DoorOnACrouchingBody", false, {1152, 512, 0, 64, 7168, 1}, true},
        {"DoorOnABodyReachingInOverThePortal", false, {1000, 512, 0, 64, 13312, 0}, true},
        {"DoorBesideABodyOutOfReach", false, {950, 512, 0, 64, 13312, 0}, false},
        {"DoorUnderABodyAboveItsOpening", false, {1000, 512, -17000, 64, 2000, 0}, false},
        {"LiftUnderARiderIntoALowCeiling", true, {1152, 512, 0, 64, 13312, 1}, true},
        {"LiftUnderASmallRider", true, {1152, 512, 0, 64, 3072, 1}, false},
        {"LiftUpToABodyInTheAir", true, {1152, 512, -8000, 64, 7168, 1}, true},
    }),
    [](const testing::TestParamInfo<BodyCase>& p) { return p.param.name; });

// A door whose opening wave jumps (wave 1) cannot go back from below its half-way point
// without shutting first: it waits above the body, as it stood, and closes once it is gone.
TEST(BodyInTheWay, AChangeThatCannotGoBackWaitsUntilTheBodyIsGone) {
  MoverLevel l(false);
  // The closing wave stays linear. The head at -7168 stops the door at about 7168 / 16384 = 0.44
  // of its opening, and at that fraction the step wave used for going back gives 0, which is shut.
  l.world.xsector_of(1)->busy_wave_a = 1;
  l.triggers.operate(l.world, MoverLevel::MOVER, CMD_TOGGLE);
  l.triggers.effects.clear();
  const Body crouching{1152, 512, 0, 64, 7168, 1};
  for (int tick = 0; tick < 200; ++tick) {
    l.triggers.tick(l.world, std::span<const Body>(&crouching, 1));
    ASSERT_LE(l.mover().ceiling.z, -7168) << "tick " << tick;
  }
  // It must wait close above the head, within about one step of 273, and not somewhere higher up.
  EXPECT_GT(l.mover().ceiling.z, -7168 - 300);
  ASSERT_EQ(l.triggers.busy.size(), 1u);
  EXPECT_EQ(l.triggers.busy[0].target, 0u);
  EXPECT_TRUE(l.triggers.effects.empty()) << "no new start while it waits";
  // No body is passed from here on, so the waiting entry moves again. Sixty ticks would do for the
  // full way and are more than enough for the rest.
  run_ticks(l.triggers, l.world, 60);
  EXPECT_EQ(l.mover().ceiling.z, 0);
  EXPECT_EQ(l.xmover().state, 0);
}

// ---------------------------------------------------------------------------------------
// Reached states: waits, sends, locks

TEST(StateChanged, WaitSchedulesTheReturn) {
  DoorLevel l;
  l.door.busy_time_a = 0;
  l.door.wait_time_a = 10;
  l.start();
  // Moves the clock off zero first, which shows that the due time counts from now: 7 + 60 = 67.
  // The 59 ticks below end at 66, one short of it.
  run_ticks(l.triggers, l.world, 7);
  l.triggers.send(l.world, 100, 1);
  EXPECT_EQ(l.triggers.events, (std::vector<Event>{{7 + 60, DoorLevel::DOOR, 0}}));
  run_ticks(l.triggers, l.world, 59);
  EXPECT_EQ(l.xdoor().state, 1);
  l.triggers.tick(l.world);
  EXPECT_EQ(l.xdoor().state, 0);
  EXPECT_EQ(l.ceiling(), 0);
  EXPECT_TRUE(l.triggers.events.empty());  // no wait_time_b
}

// A wall has a single wait time and returns only after leaving its rest state, here 1. Reaching 1
// schedules nothing; reaching 0 schedules a return to 1 after 5 * 6 = 30 ticks.
TEST(StateChanged, WallReturnsToItsRestStateOnly) {
  DoorLevel l;
  XWall xw;
  xw.wait_time = 5;
  xw.rest_state = true;
  l.builder.set_xwall(0, xw);
  l.start();
  const ObjRef wall = ObjRef::wall(0);
  l.triggers.set_state(l.world, wall, 1);  // reaches the rest state: nothing scheduled
  EXPECT_TRUE(l.triggers.events.empty());
  l.triggers.set_state(l.world, wall, 0);
  EXPECT_EQ(l.triggers.events, (std::vector<Event>{{30, wall, 1}}));
  EXPECT_EQ(l.triggers.effects,
            (Effects{{TriggerEffect::Switched{wall, 1}}, {TriggerEffect::Switched{wall, 0}}}));
  run_ticks(l.triggers, l.world, 30);
  EXPECT_EQ(l.world.xwalls[1].state, 1);
}

// Only trigger_on is set, so switching off does not send and must not use up the one shot.
// Switching on sends, and the lock follows.
TEST(StateChanged, TriggerOnceLocksAfterItsSendOnly) {
  DoorLevel l;
  XSprite xs;
  xs.tx_id = 1;
  xs.command = 1;
  xs.trigger_on = true;
  xs.trigger_once = true;
  xs.state = 1;
  xs.busy = 65536;
  l.builder.set_xsprite(0, xs);
  l.start();
  const ObjRef button = ObjRef::sprite(0);
  l.triggers.set_state(l.world, button, 0);  // wrong direction: no send, no lock
  EXPECT_FALSE(l.world.xsprites[1].locked);
  l.triggers.set_state(l.world, button, 1);
  EXPECT_TRUE(l.world.xsprites[1].locked);
  EXPECT_EQ(l.triggers.channel1_count, 1);
  // The lock now holds the button at 1, so neither its state nor the counter moves.
  l.triggers.operate(l.world, button, 0);
  EXPECT_EQ(l.world.xsprites[1].state, 1);
  EXPECT_EQ(l.triggers.channel1_count, 1);
}

// The two sprites listen on each other's channel and send on both directions, so each change would
// set off the next without end. Depth is what stops them.
TEST(StateChanged, CyclesEndAfterSixtyFourNestedSends) {
  LevelBuilder b;
  const int room = b.add_room(0, 0, 1024, 1024, 0, -8192);
  XSprite x;
  x.trigger_on = true;
  x.trigger_off = true;
  x.command = 2;
  x.tx_id = 10;
  x.rx_id = 11;
  b.set_xsprite(b.add_sprite(room, 10, 10, 0), x);
  x.tx_id = 11;
  x.rx_id = 10;
  b.set_xsprite(b.add_sprite(room, 20, 10, 0), x);
  World w = World::create("T", b.build());
  Triggers t = Triggers::create(w);
  EXPECT_TRUE(use_sprite(t, w, 0));
  // One change from the use itself and one for each nested send, 1 + 64 = 65 in all.
  EXPECT_EQ(t.effects.size(), 1u + MAX_SEND_DEPTH);
  // The depth has to be back at 0, or later chains would be cut short.
  EXPECT_EQ(t.send_depth, 0u);
  // The 65th state change was the last: sprite 0 changed 33 times, sprite 1 32 times.
  EXPECT_EQ(w.xsprites[1].state, 1);
  EXPECT_EQ(w.xsprites[2].state, 0);
}

// A depth limit alone does not help when the chain branches, so the sends of one whole chain are
// counted and limited too.
TEST(StateChanged, CyclesThatFanOutEndToo) {
  // Sprite 0 wakes sprites 1 and 2, each of which wakes sprite 0 again: within 64 levels
  // that would be 2^64 sends.
  LevelBuilder b;
  const int room = b.add_room(0, 0, 1024, 1024, 0, -8192);
  XSprite x;
  x.trigger_on = true;
  x.trigger_off = true;
  x.command = 2;
  x.tx_id = 10;
  x.rx_id = 11;
  b.set_xsprite(b.add_sprite(room, 10, 10, 0), x);
  x.tx_id = 11;
  x.rx_id = 10;
  b.set_xsprite(b.add_sprite(room, 20, 10, 0), x);
  b.set_xsprite(b.add_sprite(room, 30, 10, 0), x);
  World w = World::create("T", b.build());
  Triggers t = Triggers::create(w);
  EXPECT_TRUE(use_sprite(t, w, 0));
  EXPECT_EQ(t.send_depth, 0u);
  // The count belongs to one chain and starts afresh for the next.
  EXPECT_EQ(t.chain_sends, 0u);
  EXPECT_GT(t.effects.size(), MAX_CHAIN_SENDS);
  // A send reaches two sprites at most, as channel 10 has two listeners and channel 11 one. That
  // allows two changes per send, plus the first change made by the use.
  EXPECT_LE(t.effects.size(), 2u * MAX_CHAIN_SENDS + 1);
}

// ---------------------------------------------------------------------------------------
// Events

TEST(Tick, DueEventsRunInTimeOrderThenQueueOrder) {
  DoorLevel l;
  l.builder.set_xsprite(0, XSprite{});
  l.start();
  const ObjRef s = ObjRef::sprite(0);
  // tick() advances the clock to 10 before it looks for due events. The ones for 8 and 10 run,
  // setting 1 and then 0, and the one for 11 stays queued.
  l.triggers.now = 9;
  l.triggers.events = {{10, s, 0}, {8, s, 1}, {11, s, 1}};
  l.triggers.tick(l.world);  // runs 8 then 10
  EXPECT_EQ(l.world.xsprites[1].state, 0);
  EXPECT_EQ(l.triggers.events, (std::vector<Event>{{11, s, 1}}));

  l.triggers.now = 12;
  // All three are due at 13. In time order they set 1, 1 and 0; swapping the two at time 12 would
  // end in 1.
  l.triggers.events = {{12, s, 1}, {12, s, 0}, {11, s, 1}};
  l.triggers.tick(l.world);
  EXPECT_EQ(l.world.xsprites[1].state, 0);  // equal times in queue order: the 0 comes last
  EXPECT_TRUE(l.triggers.events.empty());
}

// ---------------------------------------------------------------------------------------
// Use and receivers

TEST(Use, SpritesAndWalls) {
  DoorLevel l;
  XSprite locked;
  locked.tx_id = 100;
  locked.locked = true;
  l.builder.set_xsprite(0, locked);
  const int room = 0;
  const int pusher = l.builder.add_sprite(room, 600, 600, 0);
  XSprite push;
  // The push flag alone makes a sprite usable, with no channel to send on.
  push.push = true;
  l.builder.set_xsprite(pusher, push);
  const int idle = l.builder.add_sprite(room, 700, 600, 0);
  l.builder.set_xsprite(idle, XSprite{});
  l.door.wallpush = true;
  l.start();
  World& w = l.world;
  Triggers& t = l.triggers;

  EXPECT_TRUE(use_sprite(t, w, 0));  // locked: used, nothing happens
  EXPECT_TRUE(t.effects.empty());
  EXPECT_FALSE(use_sprite(t, w, static_cast<std::uint64_t>(idle)));  // no tx, no push
  EXPECT_FALSE(use_sprite(t, w, 99));
  EXPECT_TRUE(use_sprite(t, w, static_cast<std::uint64_t>(pusher)));
  EXPECT_EQ(w.xsprite_of(pusher)->state, 1);

  // The room's wall into the door has no XWall; the door has wallpush.
  t.effects.clear();
  // Finds the wall that starts at (1024, 0), the side the room shares with the door.
  const auto portal = static_cast<std::uint64_t>(l.builder.wall_at(0, {1024, 0}));
  ASSERT_EQ(w.walls[portal].nextsector, 1);
  // Without a record of its own the wall passes the use to the sector behind it, so the door
  // itself starts to open.
  EXPECT_TRUE(use_wall(t, w, portal));
  EXPECT_EQ(t.effects, (Effects{{TriggerEffect::BusyStart{1, true}}}));
  EXPECT_FALSE(use_wall(t, w, 0));  // a plain wall
  EXPECT_FALSE(use_wall(t, w, 999));
}

// Follows one use through the whole path: the wall switches on, sends command 1 on channel 100,
// and the door starts. The effects must come in that order.
TEST(Use, SwitchWallOpensTheDoorThroughItsChannel) {
  DoorLevel l;
  XWall sw;
  sw.tx_id = 100;
  sw.command = 1;
  sw.trigger_on = true;
  l.builder.set_xwall(0, sw);
  l.builder.wall(2).lotag = 20;  // an XWall with lotag > 19 is usable without a channel
  l.builder.set_xwall(2, XWall{});
  l.start();
  EXPECT_TRUE(use_wall(l.triggers, l.world, 0));
  EXPECT_EQ(l.triggers.effects, (Effects{{TriggerEffect::Switched{ObjRef::wall(0), 1}},
                                         {TriggerEffect::BusyStart{1, true}}}));
  EXPECT_TRUE(use_wall(l.triggers, l.world, 2));
  EXPECT_EQ(l.world.xwall_of(2)->state, 1);

  // Locked after the first use, so the wall still answers as used while neither it nor the door
  // does anything.
  l.world.xwall_of(0)->locked = true;
  l.triggers.effects.clear();
  EXPECT_TRUE(use_wall(l.triggers, l.world, 0));
  EXPECT_TRUE(l.triggers.effects.empty());
}

// Listeners are gathered when the triggers are built, not looked up at each send. Code that adds a
// listening object has to call build() before the object can hear its channel.
TEST(Receivers, AnInsertedSpriteListensOnlyAfterTheNextBuild) {
  DoorLevel l;
  l.start();
  World& w = l.world;
  XSprite x;
  x.rx_id = 100;
  w.xsprites.push_back(x);
  Sprite s;
  s.sectnum = 0;
  // Has to follow the push_back above, since the sprite refers to its record by index and the new
  // one is the last.
  s.extra = static_cast<std::int16_t>(w.xsprites.size() - 1);
  const std::size_t i = w.insert_sprite(s);
  l.triggers.send(w, 100, 1);
  EXPECT_EQ(w.xsprite_of(static_cast<std::int64_t>(i))->state, 0);
  l.triggers.build(w);
  l.triggers.send(w, 100, 1);
  EXPECT_EQ(w.xsprite_of(static_cast<std::int64_t>(i))->state, 1);
}

// ---------------------------------------------------------------------------------------
// Determinism: a level full of x-objects driven by a seeded random sequence.

struct Busywork {
  // A world, its triggers and the random state that drives them. Equal copies given equal ticks
  // must stay equal.
  World world;
  Triggers triggers;
  std::uint32_t rng = 12345;

  std::uint32_t draw() {
    // Unsigned arithmetic wraps at 2^32, which is well defined and the same on every platform. The
    // result drops the lowest 8 bits, as the low bits of such a generator repeat after very few
    // draws.
    rng = rng * 1103515245u + 12345u;
    return (rng >> 8) & 0xFFFF;
  }
};

Busywork busywork_level() {
  // Twelve rooms with two sprites each: room s holds sprites 2s and 2s + 1. Sectors 1 to 6 use
  // theirs as markers, which takes sprites 2 to 13, so the listening sprites below start at 14.
  LevelBuilder b = testkit::grid_builder(4, 3, {.cell = 1024, .sprites_per_room = 2});
  const std::int16_t types[] = {600, 602, 616, 613, 600, 614};
  // Sectors listen on 100 to 105 and tell the sprites on 200 to 205; the sprites report on
  // the game's channels 1 to 5 (no cycles: the trigger chains stay short).
  for (int i = 0; i < 6; ++i) {
    const int s = 1 + i;
    b.sector(s).lotag = types[i];
    XSector x;
    x.rx_id = static_cast<std::uint32_t>(100 + i);
    x.tx_id = static_cast<std::uint32_t>(200 + i);
    x.command = 2;
    x.trigger_on = i % 2 == 0;
    x.trigger_off = i % 3 == 0;
    // The times, waves and waits follow from i with different factors, so the six sectors get
    // different mixes; sector 1 has no busy time and changes at once.
    x.busy_time_a = static_cast<std::uint32_t>(i * 3);
    x.busy_time_b = static_cast<std::uint32_t>(i);
    x.wait_time_a = static_cast<std::uint32_t>(i % 2 * 7);
    x.wait_time_b = static_cast<std::uint32_t>(i % 3 * 4);
    x.busy_wave_a = static_cast<std::uint8_t>(i % 5);
    x.off_floor_z = 0;
    x.on_floor_z = -2048 * (i % 3);
    x.off_ceil_z = -16384;
    x.on_ceil_z = -16384 + 1024 * i;
    x.marker0 = static_cast<std::uint32_t>(2 * s);
    x.marker1 = static_cast<std::uint32_t>(2 * s + 1);
    b.set_xsector(s, x);
  }
  for (int i = 0; i < 8; ++i) {
    XSprite xs;
    xs.rx_id = static_cast<std::uint32_t>(200 + i % 6);
    // Gives channels 1, 4, 2, 5, 3, 1, 4, 2 for the eight sprites, so each of the game's channels
    // is used.
    xs.tx_id = static_cast<std::uint32_t>(1 + (i * 3) % 5);
    xs.command = static_cast<std::uint8_t>(i % 3 == 0 ? 4 : 2);
    xs.trigger_on = true;
    xs.trigger_off = i % 2 == 1;
    xs.wait_time = static_cast<std::uint32_t>(i % 4);
    xs.rest_state = i % 3 == 1;
    xs.trigger_once = i == 5;
    b.set_xsprite(14 + i, xs);
  }
  // The world has to be in place before the triggers are made from it, so they start out empty and
  // are filled in the next line.
  Busywork w{World::create("T", b.build()), {}};
  w.triggers = Triggers::create(w.world);
  position_sectors(w.triggers, w.world);
  return w;
}

void drive(Busywork& b, int ticks) {
  for (int i = 0; i < ticks; ++i) {
    // Three numbers are drawn on each tick, even when the action needs none, so a tick takes the
    // same share of the sequence whatever it does.
    const std::uint32_t action = b.draw() % 4;
    const std::uint32_t what = b.draw();
    const std::uint32_t arg = b.draw();
    switch (action) {
      case 0:
        // Channels run from 100 to 106 or from 200 to 206, and nobody listens on the last of
        // either group. Commands run from 0 to 44, so locks, stops and the use command all occur.
        b.triggers.send(b.world, (what % 2 ? 100 : 200) + what / 2 % 7,
                        static_cast<std::uint8_t>(arg % 45));
        break;
      case 1:
        use_sprite(b.triggers, b.world, what % b.world.sprites.size());
        break;
      case 2:
        use_wall(b.triggers, b.world, what % b.world.walls.size());
        break;
      default:
        break;
    }
    b.triggers.tick(b.world);
    b.triggers.carries.clear();  // as the game tick does
  }
}

// First two full runs are compared, then a third that saves and loads its triggers half-way. The
// comparison is of complete states, so a value missing from the save shows up once it matters.
TEST(Determinism, SeededRunsAgreeAndSurviveASaveInTheMiddle) {
  Busywork a = busywork_level();
  Busywork b = busywork_level();
  drive(a, 1200);
  drive(b, 1200);
  EXPECT_EQ(a.world, b.world);
  EXPECT_EQ(a.triggers, b.triggers);
  // Effects are never cleared here and pile up over the run. This and the next check keep the test
  // from passing on a level where nothing happens.
  EXPECT_GT(a.triggers.effects.size(), 100u);
  EXPECT_FALSE(a.triggers.xforms.empty());  // the slide and the rotation ran

  Busywork c = busywork_level();
  drive(c, 600);
  // Only the triggers pass through the save. The world and the random state of `c` are carried on
  // as they are, so a difference at the end comes from the triggers.
  const Bytes saved = save::to_bytes(c.triggers);
  save::Decoder in(saved);
  Result<Triggers> loaded = Triggers::decode(in);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
  c.triggers = std::move(*loaded);
  // Gathers the listeners from the world again, which has to happen before the next send.
  c.triggers.build(c.world);
  // 600 + 600 ticks continue the same random sequence, so the result must equal the 1200 ticks of
  // `a`.
  drive(c, 600);
  EXPECT_EQ(c.world, a.world);
  EXPECT_EQ(c.triggers, a.triggers);
}

}  // namespace
}  // namespace gw::trigger_system_test
