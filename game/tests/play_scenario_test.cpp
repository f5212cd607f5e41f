// Whole-level scenarios driven only by tick inputs and checked through the game state.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "game/save/encoding.h"
#include "game/save/world_save.h"
#include "game/types.h"
#include "play_fixture.h"
#include "testkit/level_builder.h"

namespace gw::play_scenario_test {
namespace {

using test::event_count;
using test::forward_input;
using test::resources_with_map;
using test::run_ticks;
using test::sound_count;
using test::started;
using test::use_input;
using testkit::LevelBuilder;

// z grows downward, so this ceiling lies 32768 above a floor at 0.
constexpr std::int32_t HIGH_CEILING = -32768;

// Room A (x 0..2048), a door sector D (x 2048..2304) shut at floor height, room B (x
// 2304..4096); the player stands in A facing the door. D opens upward over 60 ticks on Use.
struct DoorLevel {
  LevelBuilder builder;
  int door_wall = -1;  // A's wall into D
};

// door_key goes on the door sector and wall_key, when given, on A's wall into it; with nullopt
// that wall gets no XWall at all. Rooms are numbered 0, 1, 2 in the order they are added, and the
// calls below rely on that order.
DoorLevel door_level(std::uint8_t door_key, std::optional<std::uint8_t> wall_key) {
  DoorLevel d;
  LevelBuilder& b = d.builder;
  b.add_room(0, 0, 2048, 2048, 0, HIGH_CEILING);
  b.add_room(2048, 0, 2304, 2048, 0, 0);
  b.add_room(2304, 0, 4096, 2048, 0, HIGH_CEILING);
  b.join(0, 1);
  b.join(1, 2);
  b.sector(1).lotag = SECTOR_HEIGHTS;
  XSector door;
  door.push = true;
  door.key = door_key;
  door.busy_time_a = 10;
  // Off is shut, the ceiling down on the floor at 0; on is open, level with the ceilings of A and
  // B.
  door.off_ceil_z = 0;
  door.on_ceil_z = HIGH_CEILING;
  b.set_xsector(1, door);
  // A wall is found by the corner it starts at: (2048, 0) starts the one that runs along x 2048.
  d.door_wall = b.wall_at(0, {2048, 0});
  if (wall_key) {
    XWall xw;
    xw.key = *wall_key;
    b.set_xwall(d.door_wall, xw);
  }
  // 348 units short of the door, near enough for the locked-door test to press Use without walking
  // first.
  const int start = b.add_sprite(0, 1700, 1024, 0);
  b.sprite(start).lotag = PLAYER_START_TYPE;
  return d;
}

TEST(Scenario, DoorOpensWithUseAndThePlayerWalksThroughOnceItIsOpen) {
  DoorLevel d = door_level(0, std::nullopt);
  const Resources res = resources_with_map(d.builder.build());
  GameState g = started(res);
  run_ticks(g, res, forward_input(), 120);
  EXPECT_EQ(g.player.sector, 0) << "a shut door stops the player";
  EXPECT_LT(g.player.x, 2048.0);

  game_tick(g, res, use_input());
  // Use that reaches nothing would queue UseNothing; none means the press found the door.
  EXPECT_EQ(event_count<GameEvent::UseNothing>(g), 0);
  run_ticks(g, res, {}, 70);
  EXPECT_EQ(g.world.xsector_of(1)->state, 1);
  EXPECT_EQ(g.world.sectors[1].ceiling.z, HIGH_CEILING);

  // Stops on the tick the player enters B; the bound of 240 ticks makes a blocked doorway fail the
  // checks instead of looping forever.
  for (int i = 0; i < 240 && g.player.sector != 2; ++i) game_tick(g, res, forward_input());
  EXPECT_EQ(g.player.sector, 2);
  EXPECT_GT(g.player.x, 2304.0);
}

TEST(Scenario, LockedDoorAsksForTheGreaterKeyAndOpensOnceItIsCarried) {
  // The wall asks for key 2, the door sector for key 5: key 5 is checked.
  DoorLevel d = door_level(5, 2);
  const Resources res = resources_with_map(d.builder.build());
  GameState g = started(res);
  g.player.keys[1] = true;  // key 2 alone does not open it
  game_tick(g, res, use_input());
  EXPECT_EQ(event_count<GameEvent::UseNothing>(g), 0);
  // One message, not one for each lock: the wall's key 2 and the door's key 5 are settled into a
  // single request.
  EXPECT_EQ(event_count<GameEvent::Message>(g), 1);
  ASSERT_FALSE(g.message_log.empty());
  EXPECT_EQ(g.message_log.back(), "You need the Violet key");
  // As long a wait as an opening needs, so state 0 afterwards means the door never started, not
  // that it is still moving.
  run_ticks(g, res, {}, 70);
  EXPECT_EQ(g.world.xsector_of(1)->state, 0);
  run_ticks(g, res, forward_input(), 120);
  EXPECT_EQ(g.player.sector, 0);

  // keys is indexed by key number minus one. Key 2 stays held, so key 5 is the only change between
  // the two presses.
  g.player.keys[4] = true;  // key 5
  game_tick(g, res, use_input());
  run_ticks(g, res, {}, 70);
  EXPECT_EQ(g.world.xsector_of(1)->state, 1);
  for (int i = 0; i < 240 && g.player.sector != 2; ++i) game_tick(g, res, forward_input());
  EXPECT_EQ(g.player.sector, 2);
}

TEST(Scenario, LiftCarriesThePlayerUp) {
  LevelBuilder b;
  b.add_room(0, 0, 2048, 2048, 0, HIGH_CEILING);
  b.add_room(2048, 0, 3072, 2048, 0, HIGH_CEILING);
  b.join(0, 1);
  b.sector(1).lotag = SECTOR_HEIGHTS;
  XSector lift;
  lift.push = true;
  lift.busy_time_a = 10;
  lift.off_floor_z = 0;
  // Negative is up: the floor rises by 8192 while the ceiling, given the same height for off and
  // on, stays put.
  lift.on_floor_z = -8192;
  lift.off_ceil_z = HIGH_CEILING;
  lift.on_ceil_z = HIGH_CEILING;
  b.set_xsector(1, lift);
  const int start = b.add_sprite(1, 2560, 1024, 0);
  b.sprite(start).lotag = PLAYER_START_TYPE;
  const Resources res = resources_with_map(b.build());
  GameState g = started(res);
  ASSERT_EQ(g.player.sector, 1);
  game_tick(g, res, use_input());
  run_ticks(g, res, {}, 30);
  // Partway through the travel the feet must have left 0 without having reached -8192, which shows
  // a ride and not a jump to the top.
  EXPECT_LT(g.player.z, -1000.0);
  EXPECT_GT(g.player.z, -8192.0);
  run_ticks(g, res, {}, 200);
  EXPECT_EQ(g.world.sectors[1].floor.z, -8192);
  EXPECT_NEAR(g.player.z, -8192.0, 2.0);
  EXPECT_TRUE(g.player.on_ground);
  EXPECT_EQ(g.player.health, 100);
}

// Room A (x 0..2048), teleporter T (x 2048..3072, type 603), far room C (x 8192..10240).
struct TeleportLevel {
  LevelBuilder builder;
  int marker = -1;
};

// enter_command sets the sector's own enter flag; marker_in_teleporter puts the destination inside
// T instead of C. T is given its marker by sprite number, so the marker has to be added before the
// XSector is filled in.
TeleportLevel teleport_level(bool enter_command, bool marker_in_teleporter) {
  TeleportLevel t;
  LevelBuilder& b = t.builder;
  b.add_room(0, 0, 2048, 2048, 0, HIGH_CEILING);
  b.add_room(2048, 0, 3072, 2048, 0, HIGH_CEILING);
  // C is joined to nothing, so only the teleporter leads there. Its floor at 512, unlike the 0 of
  // A and T, shows in z that the player was set down on C's floor.
  b.add_room(8192, 0, 10240, 2048, 512, HIGH_CEILING);
  b.join(0, 1);
  b.sector(1).lotag = SECTOR_TELEPORT;
  // The start first: marker0 0 means no marker.
  const int start = b.add_sprite(0, 1800, 1024, 0);
  b.sprite(start).lotag = PLAYER_START_TYPE;
  Sprite m;
  m.x = marker_in_teleporter ? 2900 : 9000;
  m.y = 1500;
  m.sectnum = static_cast<std::int16_t>(marker_in_teleporter ? 1 : 2);
  // 3072 is one whole turn more than 1024; the player is expected to arrive facing 1024, reduced
  // to a single turn.
  m.ang = 1024 + 2048;
  m.lotag = 8;
  t.marker = b.add_sprite(m);
  XSector x;
  x.enter = enter_command;
  x.marker0 = static_cast<std::uint32_t>(t.marker);
  b.set_xsector(1, x);
  return t;
}

TEST(Scenario, WalkingIntoATeleporterMovesThePlayerToItsMarker) {
  // Walking in must teleport exactly once whether or not the sector also has the enter command.
  for (bool enter : {false, true}) {
    TeleportLevel t = teleport_level(enter, false);
    const Resources res = resources_with_map(t.builder.build());
    GameState g = started(res);
    // Leaves the loop on the very tick of the teleport. One more tick of walking would move the
    // player off the marker, and the exact comparisons with 9000 and 1024 below depend on that.
    for (int i = 0; i < 240 && sound_count(g, 350) == 0; ++i) game_tick(g, res, forward_input());
    EXPECT_EQ(sound_count(g, 350), 1) << "enter command " << enter;
    EXPECT_EQ(g.player.sector, 2);
    EXPECT_EQ(g.last_sector, 2);
    EXPECT_EQ(g.player.x, 9000.0);
    EXPECT_EQ(g.player.z, 512.0);
    EXPECT_EQ(g.player.angle, 1024.0);
    // Standing at the destination must not set off another teleport.
    run_ticks(g, res, {}, 10);
    EXPECT_EQ(sound_count(g, 350), 1);
  }
}

TEST(Scenario, EnteringATeleporterTeleportsOnceEvenWithTheEnterCommand) {
  // The marker stands in the teleporter itself, so a second teleport for the same entry
  // would show as a second sound.
  TeleportLevel t = teleport_level(true, true);
  const Resources res = resources_with_map(t.builder.build());
  GameState g = started(res);
  // The marker keeps the player in sector 1, so the loop ends on the entry tick; x is then 2900
  // and not a little past 2048.
  for (int i = 0; i < 240 && g.player.sector != 1; ++i) game_tick(g, res, forward_input());
  ASSERT_EQ(g.player.sector, 1);
  EXPECT_EQ(sound_count(g, 350), 1);
  EXPECT_EQ(g.player.x, 2900.0);
}

// ---- determinism ----

// A busy level: a grid of rooms with sprites, a lift on a repeating trigger, flickering and
// pulsing lights, a damaging floor, water.
Map busy_level() {
  testkit::GridOptions o;
  o.sprites_per_room = 2;
  o.floor_step = 256;
  o.ceiling_z = -20000;
  LevelBuilder b = testkit::grid_builder(6, 6, o);
  for (int s = 0; s < b.sector_count(); ++s) {
    XSector x;
    // Sectors 1, 6, 11 and so on become lifts, each rising 2048. They send on the channel they
    // listen to, at both ends of the travel, so one lift's move passes a toggle to the whole
    // group.
    if (s % 5 == 1) {
      b.sector(s).lotag = SECTOR_HEIGHTS;
      x.busy_time_a = 3;
      x.wait_time_a = 2;
      x.off_floor_z = b.sector(s).floor.z;
      x.on_floor_z = b.sector(s).floor.z - 2048;
      x.off_ceil_z = b.sector(s).ceiling.z;
      x.on_ceil_z = b.sector(s).ceiling.z;
      x.rx_id = 10;
      x.tx_id = 10;
      x.command = CMD_TOGGLE;
      x.trigger_on = true;
      x.trigger_off = true;
      x.enter = true;
    }
    if (s % 4 == 2) {
      x.amplitude = 12;
      x.freq = static_cast<std::uint32_t>(30 + s);
      // s is 2, 6, 10, 14 and so on here, so s % 12 takes the values 2, 6 and 10, while freq
      // differs in each of these sectors.
      x.wave = static_cast<std::uint8_t>(s % 12);
      x.shade_always = true;
      x.shade_floor = true;
      x.shade_walls = true;
    }
    if (s == 7) {
      b.sector(s).lotag = SECTOR_DAMAGE;
      x.state = 1;
      x.data = 3;
    }
    if (s == 9) x.underwater = true;
    b.set_xsector(s, x);
  }
  for (int i = 0; i < 20; ++i) b.sprite(i).cstat = 1;  // some blockers
  // Sprite 20 is the first one past the blockers, so the player's start is not made a blocker.
  b.sprite(20).lotag = PLAYER_START_TYPE;
  return b.build();
}

// The encoded state the saved game is made of.
Bytes encoded_state(const GameState& g) {
  // Both runs write the fields in this same order, so equal states give equal bytes. The event
  // queue is left out; run_busy_level gathers it separately.
  Bytes out;
  save::encode_into(g.world, out);
  save::encode_into(g.player, out);
  save::encode_into(g.triggers, out);
  save::encode_into(g.arsenal, out);
  save::encode_into(g.inventory, out);
  save::encode_into(g.powerups, out);
  for (const AiState a : g.ai) save::encode_into(a, out);
  for (const double a : g.attack_cd) save::encode_into(a, out);
  save::encode_into(g.air, out);
  save::encode_into(g.clock, out);
  save::encode_into(g.last_sector, out);
  // The generator's state shows a run that drew a different number of times even where nothing
  // else differs yet.
  save::encode_into(g.rng, out);
  return out;
}

// The same inputs every run: a seeded walk with turns, jumps, crouches, Use and fire.
TickInput scripted_input(std::uint32_t& seed) {
  // Advances the caller's seed, wrapping at 32 bits; the next call continues from there.
  seed = seed * 1664525u + 1013904223u;
  // The low bits of such a generator repeat after short periods, so they are dropped. The fields
  // below use separate bits of the remaining 24.
  const std::uint32_t r = seed >> 8;
  TickInput in;
  in.forward = (r & 3) == 0 ? 0.0 : 1.0;
  in.strafe = (r & 0x30) == 0x30 ? -0.5 : 0.0;
  // Three bits give 0 to 7, so the turn runs from -0.03 to 0.04. The cast to int comes before the
  // subtraction, since an unsigned 0 - 3 would wrap.
  in.turn = static_cast<double>(static_cast<int>((r >> 6) & 7) - 3) * 0.01;
  in.run = (r & 0x200) != 0;
  // All five bits must be set, one tick in 32 on average; crouch takes three bits (1 in 8), Use
  // four (1 in 16) and fire two (1 in 4).
  in.jump = (r & 0x7C00) == 0x7C00;
  in.crouch = (r & 0x38000) == 0x38000;
  in.use = (r & 0x3C0000) == 0x3C0000;
  in.fire = (r & 0xC00000) == 0xC00000;
  return in;
}

// Starts a fresh game and a fresh seed on each call, so runs share nothing but the read-only
// resources.
Bytes run_busy_level(const Resources& res, int ticks, std::vector<GameEvent>& events) {
  GameState g = started(res);
  std::uint32_t seed = 12345;
  for (int i = 0; i < ticks; ++i) {
    game_tick(g, res, scripted_input(seed));
    // Moved out after each tick, in order, so the queue does not grow over the run and the two
    // event histories can be compared in full.
    events.insert(events.end(), g.events.begin(), g.events.end());
    g.events.clear();
  }
  return encoded_state(g);
}

TEST(Scenario, SameLevelAndInputsGiveTheSameStateByteForByte) {
  const Resources res = resources_with_map(busy_level());
  std::vector<GameEvent> first_events;
  std::vector<GameEvent> second_events;
  const Bytes first = run_busy_level(res, 10000, first_events);
  const Bytes second = run_busy_level(res, 10000, second_events);
  EXPECT_EQ(first.size(), second.size());
  EXPECT_TRUE(first == second);
  EXPECT_EQ(first_events, second_events);
  // The run did something: the world changed from its start.
  std::vector<GameEvent> none;
  // Zero ticks give the encoded starting state. Without this check, a run in which nothing ever
  // happened would pass as deterministic.
  EXPECT_NE(first, run_busy_level(res, 0, none));
}

}  // namespace
}  // namespace gw::play_scenario_test
