/*
 * Puts trigger effects on the queue of a started game, runs apply_effects and checks what comes
 * out: events, messages, switch pictures, monster states and the player's position. A test adds
 * its sprites and records to a shared two-room level first, then builds the map and starts the
 * game from it. The indexes the builder hands out are used again to find the same objects in the
 * running world. Where a rule has several branches, a table of cases drives the test, and a row
 * holds both the setup and the outcome it must give.
 */
#include "game/play/trigger_effects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/types.h"
#include "play_fixture.h"
#include "testkit/level_builder.h"

namespace gw::trigger_effects_test {
namespace {

using test::event_count;
using test::resources_with_map;
using test::started;
using testkit::LevelBuilder;

// Room 0 spans x and y 0..2048 (floor 0), room 1 x 4096..6144 (floor 2048), apart.
LevelBuilder rooms() {
  LevelBuilder b;
  b.add_room(0, 0, 2048, 2048, 0, -16384);
  b.add_room(4096, 0, 6144, 2048, 2048, -16384);
  // The player start lies in room 0, so a started game has the player in sector 0. It takes the
  // first sprite slot, and sprites added by the tests come after it.
  const int s = b.add_sprite(0, 1000, 1000, 0);
  b.sprite(s).lotag = PLAYER_START_TYPE;
  return b;
}

void push(GameState& g, TriggerEffect e) {
  g.triggers.effects.push_back(std::move(e));
}

// The two sector notices differ in their second value: the start of a change gives 1, a reached
// state gives 0. The last value passes on the effect's own flag.
TEST(ApplyEffects, PlainEffectsBecomeTheirEvents) {
  const Resources res = resources_with_map(rooms().build());
  GameState g = started(res);
  push(g, {TriggerEffect::LevelEnd{true}});
  push(g, {TriggerEffect::Counter{3}});
  push(g, {TriggerEffect::BusyStart{1, true}});
  push(g, {TriggerEffect::SectorState{0, false}});
  push(g, {TriggerEffect::SecretFound{}});
  apply_effects(g, res);
  // Five effects leave four events because the counter produces none. The ASSERT stops the test
  // before a short list is indexed.
  ASSERT_EQ(g.events.size(), 4u);
  EXPECT_EQ(g.events[0], GameEvent{GameEvent::LevelEnd{true}});
  EXPECT_EQ(g.events[1], (GameEvent{GameEvent::SectorNotice{1, 1, true}}));
  EXPECT_EQ(g.events[2], (GameEvent{GameEvent::SectorNotice{0, 0, false}}));
  // The secret's text must appear twice, as an event for this tick and as a line in the message
  // log.
  EXPECT_EQ(g.events[3], GameEvent{GameEvent::Message{"You found a secret area!"}});
  EXPECT_EQ(g.message_log, std::vector<std::string>{"You found a secret area!"});
  EXPECT_TRUE(g.triggers.effects.empty());
}

// One message text and whether it may reach the player.
struct MessageCase {
  const char* label;
  const char* text;  // nullptr: no message of that number
  bool shown;
};

class LevelMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(LevelMessage, ShownUntrimmedUnlessBlank) {
  const MessageCase& c = GetParam();
  const Resources res = resources_with_map(rooms().build());
  GameState g = started(res);
  // With nullptr the entry for number 3 is never created, which differs from an entry that exists
  // but is empty.
  if (c.text != nullptr) g.level_messages[3] = c.text;
  push(g, {TriggerEffect::Message{3}});
  apply_effects(g, res);
  ASSERT_EQ(g.events.size(), c.shown ? 1u : 0u);
  if (c.shown) {
    EXPECT_EQ(g.events[0], GameEvent{GameEvent::Message{c.text}});
  }
}

// Blank covers more than ASCII spaces: a tab, a no-break space and an ideographic space together
// still show nothing. The last row has visible text, so its outer spaces must survive unchanged.
INSTANTIATE_TEST_SUITE_P(Table, LevelMessage,
                         ::testing::ValuesIn(std::vector<MessageCase>{
                             {"Missing", nullptr, false},
                             {"Empty", "", false},
                             {"SpacesOnly", "   ", false},
                             {"UnicodeSpacesOnly", "\t\u00a0\u3000 ", false},
                             {"KeptWithItsSpaces", "  The gate opens ", true},
                         }),
                         [](const auto& p) { return std::string(p.param.label); });

// A switch sprite's type and new state, with the picture and sound expected from them.
struct SwitchCase {
  const char* label;
  std::int16_t type;
  std::uint8_t state;
  std::int16_t want_picnum;
  std::int32_t want_sound;  // 0: no positional sound
};

class SwitchSprite : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(SwitchSprite, PictureAndSound) {
  const SwitchCase& c = GetParam();
  LevelBuilder b = rooms();
  const int s = b.add_sprite(0, 500, 600, -700);
  b.sprite(s).lotag = c.type;
  // Starting at 100 tells the directions apart: switching on gives 101, switching off 99, and a
  // type that is no switch leaves 100.
  b.sprite(s).picnum = 100;
  const Resources res = resources_with_map(b.build());
  GameState g = started(res);
  push(g, {TriggerEffect::Switched{ObjRef::sprite(static_cast<std::uint64_t>(s)), c.state}});
  apply_effects(g, res);
  EXPECT_EQ(g.world.sprites[static_cast<std::size_t>(s)].picnum, c.want_picnum);
  ASSERT_GE(g.events.size(), 1u);
  // The Switched event comes first for every row, even for type 23, which has neither a picture
  // change nor a sound.
  EXPECT_EQ(g.events[0], GameEvent{GameEvent::Switched{}});
  if (c.want_sound != 0) {
    ASSERT_EQ(g.events.size(), 2u);
    EXPECT_EQ(g.events[1], (GameEvent{GameEvent::PositionalSound{500, 600, -700, c.want_sound}}));
  } else {
    EXPECT_EQ(g.events.size(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SwitchSprite,
                         ::testing::ValuesIn(std::vector<SwitchCase>{
                             {"Type21On", 21, 1, 101, 211},
                             {"Type21Off", 21, 0, 99, 212},
                             {"Type20On", 20, 1, 101, 211},
                             {"Type22Off", 22, 0, 99, 212},
                             {"OtherTypeUnchanged", 23, 1, 100, 0},
                         }),
                         [](const auto& p) { return std::string(p.param.label); });

// A wall has no single position or height of its own, so the sound takes x and y from the middle
// of its two ends, (0 + 2048) / 2 = 1024 and 0, and z from the player, -123.0 as the integer -123.
TEST(ApplyEffects, SwitchWallSoundsAtItsMiddleAtThePlayersHeight) {
  LevelBuilder b = rooms();
  const int w = b.wall_at(0, {0, 0});  // runs to (2048, 0)
  b.wall(w).lotag = 22;
  b.wall(w).picnum = 50;
  const Resources res = resources_with_map(b.build());
  GameState g = started(res);
  g.player.z = -123.0;
  push(g, {TriggerEffect::Switched{ObjRef::wall(static_cast<std::uint64_t>(w)), 1}});
  apply_effects(g, res);
  EXPECT_EQ(g.world.walls[static_cast<std::size_t>(w)].picnum, 51);
  ASSERT_EQ(g.events.size(), 2u);
  EXPECT_EQ(g.events[1], (GameEvent{GameEvent::PositionalSound{1024, 0, -123, 211}}));
}

// Both sprites become provoked when switched on, but only type 208 also leaves Idle for Waiting;
// type 205 stays Idle.
TEST(ApplyEffects, SwitchedOnWakesIdleMonstersOf208And209AndProvokesEveryEnemy) {
  LevelBuilder b = rooms();
  const int a = b.add_sprite(0, 500, 500, 0);
  b.sprite(a).lotag = 208;
  const int c = b.add_sprite(0, 600, 500, 0);
  b.sprite(c).lotag = 205;
  const Resources res = resources_with_map(b.build());
  GameState g = started(res);
  const auto ia = static_cast<std::size_t>(a);
  const auto ic = static_cast<std::size_t>(c);
  ASSERT_EQ(g.ai[ia], AiState::Idle);
  ASSERT_EQ(g.ai[ic], AiState::Idle);
  push(g, {TriggerEffect::Switched{ObjRef::sprite(ia), 0}});
  apply_effects(g, res);
  EXPECT_FALSE(g.provoked[ia]);  // switched off: nothing
  push(g, {TriggerEffect::Switched{ObjRef::sprite(ia), 1}});
  push(g, {TriggerEffect::Switched{ObjRef::sprite(ic), 1}});
  apply_effects(g, res);
  EXPECT_EQ(g.ai[ia], AiState::Waiting);
  EXPECT_TRUE(g.provoked[ia]);
  EXPECT_EQ(g.ai[ic], AiState::Idle);
  EXPECT_TRUE(g.provoked[ic]);
}

// Type 708 takes its sound number from data2 and plays it at the sprite, while type 711 takes it
// from data1 and plays it without a position. Both play for state 1 and for state 0.
TEST(ApplyEffects, SoundSpritesPlayOnAndOff) {
  LevelBuilder b = rooms();
  const int p = b.add_sprite(0, 10, 20, 30);
  b.sprite(p).lotag = 708;
  XSprite xp;
  xp.data2 = 77;
  b.set_xsprite(p, xp);
  const int q = b.add_sprite(0, 10, 20, 30);
  b.sprite(q).lotag = 711;
  XSprite xq;
  xq.data1 = 88;
  b.set_xsprite(q, xq);
  const Resources res = resources_with_map(b.build());
  GameState g = started(res);
  for (std::uint8_t state : std::initializer_list<std::uint8_t>{1, 0}) {
    // Events pile up across calls, so without this the second round would find eight instead of
    // four.
    g.events.clear();
    push(g, {TriggerEffect::Switched{ObjRef::sprite(static_cast<std::uint64_t>(p)), state}});
    push(g, {TriggerEffect::Switched{ObjRef::sprite(static_cast<std::uint64_t>(q)), state}});
    apply_effects(g, res);
    // Two events per sprite: its Switched event at 0 and 2, its sound at 1 and 3.
    ASSERT_EQ(g.events.size(), 4u);
    EXPECT_EQ(g.events[1], (GameEvent{GameEvent::PositionalSound{10, 20, 30, 77}}));
    EXPECT_EQ(g.events[3], GameEvent{GameEvent::Sound{88}});
  }
}

// The teleporter is room 0 (type 603), its marker a sprite in room 1.
struct TeleportCase {
  const char* label;
  std::uint32_t marker0;     // 0: the marker index
  bool player_in_sector;     // the player stands in the teleporter
  bool marker_freed;         // the marker's slot is free
  std::int16_t marker_sect;  // the marker's sector
  bool moves;
};

class TeleportEffect : public ::testing::TestWithParam<TeleportCase> {};

// Each failing row breaks one condition of the working first row, so a lost check shows up under
// that row's name.
TEST_P(TeleportEffect, MovesThePlayerOnlyWhenEveryConditionHolds) {
  const TeleportCase& c = GetParam();
  LevelBuilder b = rooms();
  b.sector(0).lotag = SECTOR_TELEPORT;
  Sprite m;
  m.x = 5000;
  m.y = 1000;
  // Well off the floor of room 1, to prove that the player lands at the floor height 2048 and not
  // at the marker's own z.
  m.z = -9999;
  // A full turn is 2048 units, so -512 must come out as -512 + 2048 = 1536.
  m.ang = -512;
  m.sectnum = c.marker_sect;
  m.lotag = 8;
  const int mi = b.add_sprite(m);
  XSector xs;
  // The marker's index is known only after add_sprite, so a row writes 0 to ask for it.
  xs.marker0 = c.marker0 == 0 ? static_cast<std::uint32_t>(mi) : c.marker0;
  b.set_xsector(0, xs);
  const Resources res = resources_with_map(b.build());
  GameState g = started(res);
  // Freed after the start, so the index stays in range and only the status tells that the slot is
  // unused.
  if (c.marker_freed) g.world.sprites[static_cast<std::size_t>(mi)].statnum = FREE_STATNUM;
  if (!c.player_in_sector) g.player.sector = 1;
  // Horizontal speed must be dropped by the teleport and vertical speed kept, so both start out
  // non-zero.
  g.player.vx = 100;
  g.player.vz = 55;
  const Player before = g.player;
  push(g, {TriggerEffect::Teleport{0}});
  apply_effects(g, res);
  // A refused teleport must leave the whole player as it was, speed included, and make no sound.
  if (!c.moves) {
    EXPECT_EQ(g.player, before);
    EXPECT_TRUE(g.events.empty());
    return;
  }
  EXPECT_EQ(g.player.x, 5000.0);
  EXPECT_EQ(g.player.y, 1000.0);
  EXPECT_EQ(g.player.z, 2048.0);  // on the marker sector's floor
  EXPECT_EQ(g.player.angle, 1536.0);
  EXPECT_EQ(g.player.sector, 1);
  EXPECT_EQ(g.last_sector, 1);
  EXPECT_EQ(g.player.vx, 0.0);
  EXPECT_EQ(g.player.vz, 55.0);
  EXPECT_EQ(g.events, std::vector<GameEvent>{GameEvent{GameEvent::Sound{350}}});
}

// The level has sectors 0 and 1, so 5 lies past the list and -1 means no sector. Markers 999 and
// 1u << 31 are both beyond the sprites, the latter with the top bit set.
INSTANTIATE_TEST_SUITE_P(Table, TeleportEffect,
                         ::testing::ValuesIn(std::vector<TeleportCase>{
                             {"Teleports", 0, true, false, 1, true},
                             {"PlayerElsewhere", 0, false, false, 1, false},
                             {"NoMarker", 1u << 31, true, false, 1, false},
                             {"MarkerPastTheSprites", 999, true, false, 1, false},
                             {"MarkerSlotFree", 0, true, true, 1, false},
                             {"MarkerWithoutSector", 0, true, false, -1, false},
                             {"MarkerSectorPastTheList", 0, true, false, 5, false},
                         }),
                         [](const auto& p) { return std::string(p.param.label); });

// Sprite 0 exists here, yet a marker of 0 must not lead to it. The second effect names sector
// 12345, which is outside the level and must be ignored as well.
TEST(ApplyEffects, MarkerZeroMeansNoTeleport) {
  LevelBuilder b = rooms();
  b.sector(0).lotag = SECTOR_TELEPORT;
  XSector xs;
  xs.marker0 = 0;
  b.set_xsector(0, xs);
  const Resources res = resources_with_map(b.build());
  GameState g = started(res);
  const Player before = g.player;
  push(g, {TriggerEffect::Teleport{0}});
  push(g, {TriggerEffect::Teleport{12345}});
  apply_effects(g, res);
  EXPECT_EQ(g.player, before);
  EXPECT_TRUE(g.events.empty());
}

}  // namespace
}  // namespace gw::trigger_effects_test
