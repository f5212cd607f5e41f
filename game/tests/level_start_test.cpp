#include "game/play/level_start.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include "engine/map_flags.h"
#include "game/ai/dude_info.h"
#include "game/ini.h"
#include "game/play/player.h"
#include "game/types.h"
#include "play_fixture.h"
#include "testkit/level_builder.h"
#include "testkit/rff_writer.h"

namespace gw::level_start_test {
namespace {

using test::resources_with_map;
using test::started;
using testkit::LevelBuilder;

// Two rooms side by side: room 0 spans x 0..2048, room 1 x 2048..4096, both y 0..2048.
LevelBuilder two_rooms() {
  LevelBuilder b;
  b.add_room(0, 0, 2048, 2048, 0, -16384);
  b.add_room(2048, 0, 4096, 2048, 1024, -16384);
  b.join(0, 1);
  return b;
}

// A start sprite whose sector is taken as given, even one that does not hold it.
Sprite start_sprite(std::int32_t x, std::int32_t y, std::int32_t z, std::int16_t ang,
                    std::int16_t sectnum) {
  Sprite s;
  s.x = x;
  s.y = y;
  s.z = z;
  s.ang = ang;
  s.sectnum = sectnum;
  s.lotag = PLAYER_START_TYPE;
  return s;
}

int add_player_start(LevelBuilder& b, int sector, std::int32_t x, std::int32_t y, std::int32_t z,
                     std::int16_t ang) {
  const int s = b.add_sprite(sector, x, y, z);
  b.sprite(s).lotag = PLAYER_START_TYPE;
  b.sprite(s).ang = ang;
  return s;
}

// ---- failures ----

struct FailureCase {
  const char* label;
  const char* name;      // the name passed to start_level
  bool store_bad_bytes;  // E1M1.MAP holds bytes the map reader rejects
  ErrorKind kind;
};

class LevelStartFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(LevelStartFailure, ReportsTheReasonWithTheNameAsPassed) {
  const FailureCase& c = GetParam();
  testkit::RffBuilder rff;
  const Bytes bad = testkit::text_bytes("not a map at all");
  if (c.store_bad_bytes) rff.add_file("E1M1.MAP", bad);
  rff.add_file("E1M2.MAP", testkit::write_map(two_rooms().build()));
  Resources r;
  r.rff = *open_rff(rff.build());

  const Result<GameState> g = start_level(r, c.name, 2);
  ASSERT_FALSE(g.has_value());
  EXPECT_EQ(g.error().kind, c.kind);
  if (c.store_bad_bytes) {
    // The map reader's own message, unchanged.
    EXPECT_EQ(g.error().message, parse_map(bad).error().message);
  } else {
    EXPECT_EQ(g.error().message, std::string("map ") + c.name + " not found");
  }
}

INSTANTIATE_TEST_SUITE_P(Table, LevelStartFailure,
                         ::testing::ValuesIn(std::vector<FailureCase>{
                             {"MissingLowerCase", "e1m1", false, ErrorKind::NotFound},
                             {"MissingMixedCase", "E1m9", false, ErrorKind::NotFound},
                             {"RejectedBytes", "e1m1", true, ErrorKind::InvalidData},
                         }),
                         [](const auto& p) { return std::string(p.param.label); });

// ---- the state after level start ----

TEST(LevelStart, LowerCaseNameReadsTheEntryAndEveryFieldHasItsStartValue) {
  LevelBuilder b = two_rooms();
  add_player_start(b, 1, 3000, 1000, -5000, 512);
  const Resources r = resources_with_map(b.build());
  const Result<GameState> started_game = start_level(r, "e1m1", 3);
  ASSERT_TRUE(started_game.has_value());
  const GameState& g = *started_game;

  EXPECT_EQ(g.world.name, "E1M1");
  EXPECT_EQ(g.skill, 3);
  EXPECT_EQ(g.player.x, 3000.0);
  EXPECT_EQ(g.player.y, 1000.0);
  EXPECT_EQ(g.player.z, 1024.0);  // on the floor of room 1
  EXPECT_EQ(g.player.angle, 512.0);
  EXPECT_EQ(g.player.sector, 1);
  EXPECT_EQ(g.last_sector, 1);
  EXPECT_EQ(g.player.health, 100);
  EXPECT_EQ(g.player.eye_height, 14336.0);
  EXPECT_TRUE(g.player.on_ground);
  EXPECT_EQ(g.player.ceiling_z, NO_CEILING_Z);
  EXPECT_EQ(g.air, 20.0);
  EXPECT_EQ(g.rng, 0x12345678u);
  EXPECT_EQ(g.clock, 0);
  EXPECT_EQ(g.started, 0);
  EXPECT_EQ(g.ai.size(), g.world.sprites.size());
  EXPECT_EQ(g.attack_cd.size(), g.world.sprites.size());
  EXPECT_EQ(g.provoked.size(), g.world.sprites.size());
  EXPECT_EQ(g.sees.size(), g.world.sprites.size());
  EXPECT_TRUE(g.prev_sprite_pos.empty());
  // The view before the first tick is the player's eye, not the origin.
  EXPECT_EQ(g.prev_view, (std::array<double, 3>{3000.0, 1000.0, player_eye_z(g.player)}));
  EXPECT_EQ(g.prev_view[2], 1024.0 - 14336.0);
}

struct StartCase {
  const char* label;
  bool has_start;
  std::int32_t x, y, z;
  std::int16_t ang, sectnum;
  double want_angle;
  std::int32_t want_sector;
  double want_z;
};

class LevelStartPlacement : public ::testing::TestWithParam<StartCase> {};

TEST_P(LevelStartPlacement, PositionAngleAndSector) {
  const StartCase& c = GetParam();
  LevelBuilder b = two_rooms();
  if (c.has_start) b.add_sprite(start_sprite(c.x, c.y, c.z, c.ang, c.sectnum));
  const Resources r = resources_with_map(b.build());
  const GameState g = started(r);
  EXPECT_EQ(g.player.angle, c.want_angle);
  EXPECT_EQ(g.player.sector, c.want_sector);
  EXPECT_EQ(g.last_sector, c.want_sector);
  EXPECT_EQ(g.player.z, c.want_z);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LevelStartPlacement,
    ::testing::ValuesIn(std::vector<StartCase>{
        {"NegativeAngleReduced", true, 500, 500, -300, -512, 0, 1536.0, 0, 0.0},
        {"FullTurnReduced", true, 500, 500, -300, 2048, 0, 0.0, 0, 0.0},
        // A start that names no sector takes the sector around it, and stands on its floor.
        {"NoSectorInsideRoom", true, 3000, 500, -300, 0, -1, 0.0, 1, 1024.0},
        {"SectorPastTheListInsideRoom", true, 3000, 500, -300, 0, 9, 0.0, 1, 1024.0},
        // Outside every sector: the map header's start (here the middle of room 0).
        {"NoSectorOutsideTheMap", true, 9000, 500, -300, 0, -1, 0.0, 0, 0.0},
        // Without a start sprite: the origin, sector 0, on sector 0's floor there.
        {"NoStartSprite", false, 0, 0, 0, 0, 0, 0.0, 0, 0.0},
    }),
    [](const auto& p) { return std::string(p.param.label); });

// ---- which start the player begins at ----

// Two rooms away from the origin: room 0 spans x 8192..10240 (floor 0), room 1 x
// 10240..12288 (floor 1024), both y 8192..10240.
LevelBuilder rooms_off_the_origin() {
  LevelBuilder b;
  b.add_room(8192, 8192, 10240, 10240, 0, -16384);
  b.add_room(10240, 8192, 12288, 10240, 1024, -16384);
  b.join(0, 1);
  return b;
}

struct StartSprite {
  std::int32_t x, y, z;
  std::int16_t sectnum, ang;
  bool has_xsprite = false;
  std::int16_t data1 = 0;
  bool launch_single = false;
  std::uint8_t launch_skill = 0;  // left out at the skills of these bits
};

struct HeaderStart {
  std::int32_t x, y, z;
  std::int16_t ang, sector;
};

// The header of a map made without one: the origin, which lies in no room here.
constexpr HeaderStart NO_HEADER_START{0, 0, 0, 0, 0};
// A header start in room 1.
constexpr HeaderStart HEADER_IN_ROOM_1{11000, 9000, -5000, 512, 1};

struct PositionCase {
  const char* label;
  std::vector<StartSprite> starts;  // in sprite order
  HeaderStart header;
  double want_x, want_y, want_z, want_angle;
  std::int32_t want_sector;
  bool want_message;  // the level says it has no usable start
};

constexpr const char* NO_START_TEXT = "This level has no usable player start";

std::vector<std::string> messages(const GameState& g) {
  std::vector<std::string> out;
  for (const GameEvent& e : g.events)
    if (const auto* m = std::get_if<GameEvent::Message>(&e.event)) out.push_back(m->text);
  return out;
}

GameState started_with(const std::vector<StartSprite>& starts, const HeaderStart& header) {
  LevelBuilder b = rooms_off_the_origin();
  for (const StartSprite& st : starts) {
    const int i = b.add_sprite(start_sprite(st.x, st.y, st.z, st.ang, st.sectnum));
    if (st.has_xsprite) {
      XSprite x;
      x.data1 = st.data1;
      x.launch_single = st.launch_single;
      x.launch_skill = st.launch_skill;
      b.set_xsprite(i, x);
    }
  }
  b.set_start(header.x, header.y, header.z, header.ang, header.sector);
  const Resources r = resources_with_map(b.build());
  return started(r);
}

class LevelStartPosition : public ::testing::TestWithParam<PositionCase> {};

TEST_P(LevelStartPosition, BeginsAtAStartLeftInPlayInsideASector) {
  const PositionCase& c = GetParam();
  const GameState g = started_with(c.starts, c.header);
  EXPECT_EQ(g.player.x, c.want_x);
  EXPECT_EQ(g.player.y, c.want_y);
  EXPECT_EQ(g.player.z, c.want_z);
  EXPECT_EQ(g.player.angle, c.want_angle);
  EXPECT_EQ(g.player.sector, c.want_sector);
  EXPECT_EQ(g.last_sector, c.want_sector);
  EXPECT_EQ(g.prev_view[0], c.want_x);
  EXPECT_EQ(g.prev_view[1], c.want_y);
  EXPECT_EQ(messages(g),
            c.want_message ? std::vector<std::string>{NO_START_TEXT} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Table, LevelStartPosition,
    ::testing::ValuesIn(std::vector<PositionCase>{
        // A co-op start (numbered 1, left out of single play) comes first; once removed it
        // must not pass for start 0.
        {"CoopStartBeforeTheRealOne",
         {{10500, 9000, 0, 1, 100, true, 1, true}, {9000, 9000, 0, 0, 256}},
         NO_HEADER_START,
         9000,
         9000,
         0,
         256,
         0,
         false},
        // A start left out at the current skill (2) comes first.
        {"SkillExcludedStartBeforeTheRealOne",
         {{10500, 9500, 0, 1, 100, true, 0, false, 0x04}, {9000, 9500, 0, 0, 256}},
         NO_HEADER_START,
         9000,
         9500,
         0,
         256,
         0,
         false},
        // A start kept at this skill is still the first choice.
        {"SkillKeptStartStaysFirst",
         {{10500, 9500, 0, 1, 100, true, 0, false, 0x0B}, {9000, 9500, 0, 0, 256}},
         NO_HEADER_START,
         10500,
         9500,
         1024,
         100,
         1,
         false},
        // Every start removed: the header's start.
        {"OnlyRemovedStartsTakeTheHeader",
         {{10500, 9000, 0, 1, 100, true, 1, true}},
         HEADER_IN_ROOM_1,
         11000,
         9000,
         1024,
         512,
         1,
         false},
        // No start sprite: the header's position, angle and sector, on that sector's floor.
        {"NoStartSpriteTakesTheHeader", {}, HEADER_IN_ROOM_1, 11000, 9000, 1024, 512, 1, false},
        {"HeaderAngleReduced", {}, {11000, 9000, 0, -512, 1}, 11000, 9000, 1024, 1536, 1, false},
        // The header names a sector its point is not in, or none: found by its position.
        {"HeaderSectorNamesTheOtherRoom",
         {},
         {11000, 9000, 0, 0, 0},
         11000,
         9000,
         1024,
         0,
         1,
         false},
        {"HeaderSectorBeyondTheList", {}, {9000, 9000, 0, 0, 40}, 9000, 9000, 0, 0, 0, false},
        // A start outside every sector gives way to the header's start.
        {"StartOutsideEverySector",
         {{20000, 9000, -300, 0, 100}},
         HEADER_IN_ROOM_1,
         11000,
         9000,
         1024,
         512,
         1,
         false},
        {"StartWithoutASectorOutsideEverySector",
         {{20000, 9000, -300, -1, 100}},
         HEADER_IN_ROOM_1,
         11000,
         9000,
         1024,
         512,
         1,
         false},
        // A start that names the wrong room stands in the room that holds it.
        {"StartNamingTheOtherRoom",
         {{11000, 9500, 0, 0, 100}},
         NO_HEADER_START,
         11000,
         9500,
         1024,
         100,
         1,
         false},
        // Neither the start nor the header lies in a sector: the start as it is, and a
        // message.
        {"NeitherStartNorHeaderInASector",
         {{20000, 9000, -300, -1, 100}},
         NO_HEADER_START,
         20000,
         9000,
         -300,
         100,
         -1,
         true},
        // No start sprite and no usable header: the origin in sector 0, and a message.
        {"NoStartAndNoUsableHeader", {}, NO_HEADER_START, 0, 0, 0, 0, 0, true},
    }),
    [](const auto& p) { return std::string(p.param.label); });

// The player at the header's start stands on that room's floor and walks when pushed.
TEST(LevelStartPosition, PlayerAtTheHeaderStartStandsOnTheFloorAndWalks) {
  LevelBuilder b = rooms_off_the_origin();
  b.set_start(11000, 9000, -5000, 0, 1);
  const Resources r = resources_with_map(b.build());
  GameState g = started(r);
  ASSERT_EQ(g.player.sector, 1);
  EXPECT_EQ(g.player.z, 1024.0);
  test::run_ticks(g, r, TickInput{}, 10);
  EXPECT_EQ(g.player.z, 1024.0);  // it does not fall: it stands on the floor
  EXPECT_TRUE(g.player.on_ground);
  test::run_ticks(g, r, test::forward_input(), 60);
  EXPECT_GT(g.player.x, 11000.0 + 100.0);
  EXPECT_EQ(g.player.y, 9000.0);
  EXPECT_EQ(g.player.sector, 1);
  EXPECT_EQ(g.player.z, 1024.0);
}

// ---- the sprite pass ----

struct SkillCase {
  const char* label;
  std::int32_t skill;
  std::uint8_t launch_skill;  // the sprite is left out at the skills of these bits
  bool launch_single;
  bool removed;
};

class SkillFilter : public ::testing::TestWithParam<SkillCase> {};

TEST_P(SkillFilter, RemovesWhatTheSkillOrModeExcludes) {
  const SkillCase& c = GetParam();
  LevelBuilder b = two_rooms();
  const int s = b.add_sprite(0, 1000, 1000, 0);
  b.sprite(s).lotag = 300;
  b.sprite(s).picnum = 77;
  XSprite x;
  x.launch_skill = c.launch_skill;
  x.launch_single = c.launch_single;
  b.set_xsprite(s, x);
  const Resources r = resources_with_map(b.build());
  const Result<GameState> g = start_level(r, "E1M1", c.skill);
  ASSERT_TRUE(g.has_value());
  const Sprite& sp = g->world.sprites[static_cast<std::size_t>(s)];
  EXPECT_EQ(sp.statnum == FREE_STATNUM, c.removed);
  if (c.removed) {
    EXPECT_EQ(sp.cstat, SpriteCstat::HIDDEN);
    EXPECT_EQ(sp.extra, -1);
  }
  EXPECT_EQ(g->skill, c.skill);
  // Its type's tile is recorded even when the sprite is removed.
  EXPECT_EQ(g->pic_for_type.at(300), 77);
}

INSTANTIATE_TEST_SUITE_P(Table, SkillFilter,
                         ::testing::ValuesIn(std::vector<SkillCase>{
                             {"Skill2Excluded", 2, 0x04, false, true},
                             {"Skill2Kept", 2, 0x0B, false, false},
                             {"NegativeSkillFiltersLikeZero", -3, 0x01, false, true},
                             {"NegativeSkillKeptLikeZero", -3, 0x1E, false, false},
                             {"HighSkillFiltersLikeFour", 9, 0x10, false, true},
                             {"HighSkillKeptLikeFour", 9, 0x0F, false, false},
                             {"SinglePlayExcluded", 2, 0x00, true, true},
                         }),
                         [](const auto& p) { return std::string(p.param.label); });

TEST(LevelStart, HidesMarkersStatusListsAndExplodingObjects) {
  LevelBuilder b = two_rooms();
  struct Want {
    std::int16_t type, statnum;
    bool hidden;
  };
  const std::vector<Want> wants{{1, 0, true},     {19, 0, true},   {20, 0, false},
                                {300, 10, true},  {300, 12, true}, {300, 16, true},
                                {300, 11, false}, {459, 0, true},  {0, 0, false}};
  std::vector<int> ids;
  for (const Want& w : wants) {
    const int s = b.add_sprite(0, 1000, 1000, 0);
    b.sprite(s).lotag = w.type;
    b.sprite(s).statnum = w.statnum;
    ids.push_back(s);
  }
  const Resources r = resources_with_map(b.build());
  const GameState g = started(r);
  for (std::size_t i = 0; i < wants.size(); ++i) {
    const Sprite& s = g.world.sprites[static_cast<std::size_t>(ids[i])];
    EXPECT_EQ((s.cstat & SpriteCstat::HIDDEN) != 0, wants[i].hidden)
        << "type " << wants[i].type << " statnum " << wants[i].statnum;
  }
}

TEST(LevelStart, MovingSectorsStartAtTheEndTheirStateNames) {
  LevelBuilder b = two_rooms();
  b.sector(0).lotag = SECTOR_HEIGHTS;
  b.sector(1).lotag = SECTOR_HEIGHTS;
  for (int s : {0, 1}) {
    XSector x;
    x.state = static_cast<std::uint8_t>(s);
    x.off_floor_z = 0;
    x.on_floor_z = -4096;
    x.off_ceil_z = -16384;
    x.on_ceil_z = -16384;
    b.set_xsector(s, x);
  }
  const Resources r = resources_with_map(b.build());
  const GameState g = started(r);
  EXPECT_EQ(g.world.xsector_of(0)->busy, 0u);
  EXPECT_EQ(g.world.sectors[0].floor.z, 0);
  EXPECT_EQ(g.world.xsector_of(1)->busy, 65536u);
  EXPECT_EQ(g.world.sectors[1].floor.z, -4096);
}

TEST(LevelStart, MonstersGetHealthStateAnimationAndKillCount) {
  LevelBuilder b = two_rooms();
  const std::vector<std::int16_t> types{205, 206, 245, 231};
  std::vector<int> ids;
  for (std::int16_t t : types) {
    const int s = b.add_sprite(0, 1000, 1000, 0);
    b.sprite(s).lotag = t;
    b.sprite(s).picnum = 5;
    b.sprite(s).ang = 300;
    b.sprite(s).cstat = SpriteCstat::KIND_FLOOR;  // drawn flat: z and eye stay
    ids.push_back(s);
  }
  const Resources r = resources_with_map(b.build());
  const GameState g = started(r);
  const auto at = [&](std::size_t k) { return static_cast<std::size_t>(ids[k]); };
  EXPECT_EQ(g.ai[at(0)], AiState::Idle);
  EXPECT_EQ(g.ai[at(1)], AiState::Waiting);
  EXPECT_EQ(g.world.sprite_rt[at(1)].health, dude_info(206)->health);
  EXPECT_EQ(g.world.sprite_rt[at(1)].home_ang, 300);
  EXPECT_EQ(g.world.sprites[at(1)].z, 0);
  EXPECT_EQ(g.world.sprite_rt[at(1)].eye, 0);
  // No "I1" animation in the archive: the map tile stays.
  EXPECT_EQ(g.world.sprites[at(1)].picnum, 5);
  // 245 is not counted; 231 is not an enemy at all.
  EXPECT_EQ(g.total_kills, 2);
  EXPECT_EQ(g.world.sprite_rt[at(3)].health, 0);
}

TEST(LevelStart, FaceMonsterStandsOnItsPictureAndSeesFromNearItsTop) {
  LevelBuilder b = two_rooms();
  const int s = b.add_sprite(0, 1000, 1000, 0);
  b.sprite(s).lotag = 206;
  b.sprite(s).picnum = 40;
  b.sprite(s).yrepeat = 64;
  b.sprite(s).cstat = SpriteCstat::CENTRED;
  Resources r = resources_with_map(b.build());
  r.tiles.tiles()[40].height = 32;
  const GameState g = started(r);
  // size = 32 x 64 x 4 = 8192: centred, z grows by half of it.
  EXPECT_EQ(g.world.sprites[static_cast<std::size_t>(s)].z, 4096);
  EXPECT_EQ(g.world.sprite_rt[static_cast<std::size_t>(s)].eye, 6963);

  // The picture's and the sprite's own offsets lift it.
  r.tiles.tiles()[40].picanm.yoffset = 3;
  LevelBuilder b2 = two_rooms();
  const int s2 = b2.add_sprite(0, 1000, 1000, 0);
  b2.sprite(s2).lotag = 206;
  b2.sprite(s2).picnum = 40;
  b2.sprite(s2).yrepeat = 64;
  b2.sprite(s2).yoffset = -1;
  Resources r2 = resources_with_map(b2.build());
  r2.tiles = r.tiles;
  const GameState g2 = started(r2);
  EXPECT_EQ(g2.world.sprites[static_cast<std::size_t>(s2)].z, -(3 - 1) * 64 * 4);
}

struct StrayCase {
  const char* label;
  std::int32_t x, z;
  std::int16_t type;
  std::uint16_t cstat;
  std::int16_t want_sector;
};

class StraySprites : public ::testing::TestWithParam<StrayCase> {};

TEST_P(StraySprites, MoveIntoTheSectorThatHoldsThem) {
  const StrayCase& c = GetParam();
  LevelBuilder b = two_rooms();
  const int s = b.add_sprite(0, c.x, 1000, c.z);
  b.sprite(s).lotag = c.type;
  b.sprite(s).cstat = c.cstat;
  const Resources r = resources_with_map(b.build());
  const GameState g = started(r);
  EXPECT_EQ(g.world.sprites[static_cast<std::size_t>(s)].sectnum, c.want_sector);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StraySprites,
    ::testing::ValuesIn(std::vector<StrayCase>{
        // Sprite recorded in room 0 but standing in room 1 (floor 1024).
        {"PickupInOtherRoom", 3000, 1000, 107, 0, 1},
        {"BlockingInOtherRoom", 3000, 1000, 300, SpriteCstat::BLOCKING, 1},
        {"EnemyInOtherRoom", 3000, 1000, 206, 0, 1},
        // Beyond the planes of every sector that holds it: the first that holds it.
        {"PickupFarBelowOtherRoom", 3000, 90000, 107, 0, 1},
        {"PlainSpriteStays", 3000, 1000, 300, 0, 0},
        {"FlatPickupStays", 3000, 1000, 107, SpriteCstat::KIND_FLOOR, 0},
        {"PickupInNoSectorStays", 9000, 0, 107, 0, 0},
        // In its own sector but below its floor by more than 256, with no better sector.
        {"PickupBelowOwnFloorStays", 1000, 5000, 107, 0, 0},
    }),
    [](const auto& p) { return std::string(p.param.label); });

TEST(LevelStart, SpriteWithSectorBeyondTheListIsNotMoved) {
  LevelBuilder b = two_rooms();
  Sprite s;
  s.x = 3000;
  s.y = 1000;
  s.lotag = 107;
  s.sectnum = 7;
  const int i = b.add_sprite(s);
  const Resources r = resources_with_map(b.build());
  const GameState g = started(r);
  EXPECT_EQ(g.world.sprites[static_cast<std::size_t>(i)].sectnum, 7);
}

TEST(LevelStart, LevelMessagesComeFromTheMapsSection) {
  Resources r = resources_with_map(two_rooms().build());
  r.ini = parse_game_ini("[e1m1]\nMessage1=The gate opens\nMessage4=  spaced  \n[E1M2]\n");
  const GameState g = started(r);
  EXPECT_EQ(g.level_messages.size(), 2u);
  EXPECT_EQ(g.level_messages.at(1), "The gate opens");

  r.ini = parse_game_ini("[E1M2]\nMessage1=elsewhere\n");
  EXPECT_TRUE(started(r).level_messages.empty());
}

TEST(SectorsContainingPoint, AscendingWithinTheRange) {
  LevelBuilder b = two_rooms();
  b.add_room(2048, 0, 4096, 2048, 9000, 5000);  // overlaps room 1 (room over room)
  World w = World::create("T", b.build());
  EXPECT_EQ(sectors_containing_point(w, 0, 3, 3000, 1000), (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(sectors_containing_point(w, 2, 3, 3000, 1000), (std::vector<std::int32_t>{2}));
  EXPECT_EQ(sectors_containing_point(w, -5, 99, 500, 500), (std::vector<std::int32_t>{0}));
  EXPECT_TRUE(sectors_containing_point(w, 0, 3, -10, 500).empty());
}

}  // namespace
}  // namespace gw::level_start_test
