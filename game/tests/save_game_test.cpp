#include "game/save/save_game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/fileio.h"
#include "engine/map_flags.h"
#include "game/play/player.h"
#include "game/play/projectiles.h"
#include "game/play/spawn.h"
#include "game/resources.h"
#include "game/save/encoding.h"
#include "game/save/world_save.h"
#include "game/types.h"
#include "testkit/cut_text.h"
#include "testkit/level_builder.h"
#include "testkit/mutate.h"
#include "testkit/save_layouts.h"
#include "testkit/scratch.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace gw::save_game_test {
namespace {

const std::string NOT_A_SAVE = "not a Gravewick save (or from another version)";

// A one-room level with one sprite and a game state whose every saved part holds a value that
// differs from its neighbours and from its default.
GameState small_game() {
  testkit::LevelBuilder b;
  int room = b.add_room(0, 0, 2048, 2048, 8192, -8192);
  b.add_sprite(room, 512, 640, 8192);
  GameState g;
  g.world = World::create("E1M1", b.build());
  g.triggers = Triggers::create(g.world);
  g.triggers.now = 77;
  g.triggers.busy.push_back(Busy{ObjRef::sector(0), 65536, 2.5, 100.0});
  g.player.x = 100.5;
  g.player.y = 200.25;
  g.player.sector = 0;
  g.player.health = 87;
  g.arsenal.current = 3;
  g.arsenal.pending = 4;
  g.inventory.selected = 2;
  g.powerups.fury = 1.5;
  g.air = 12.75;
  g.clock = 7200 * 3 + 120 * 7;
  g.kills = 2;
  g.total_kills = 9;
  g.skill = 3;
  g.last_sector = 0;
  g.rng = 0xCAFEF00D;
  g.ai = {AiState::Chase};
  g.attack_cd = {0.5};
  g.provoked = {true};
  g.sees = {false};
  g.pic_for_type[30] = 1200;
  g.level_messages[5] = "The gate opens";
  g.started = 1;
  return g;
}

Resources no_resources() {
  return Resources{};
}

using testkit::names_in;

Bytes encode(const GameState& g, std::string_view title) {
  auto bytes = encode_game_save(g, title);
  EXPECT_TRUE(bytes.has_value()) << bytes.error().message;
  return bytes ? *bytes : Bytes{};
}

std::string load_error(ByteSpan data) {
  Resources r = no_resources();
  auto loaded = decode_game_save(r, data);
  if (loaded) return "";
  EXPECT_EQ(loaded.error().kind, ErrorKind::InvalidData);
  return loaded.error().message;
}

// The offset of a field after the world, player, triggers and arsenal: the rest of the file is
// a fixed tail for the state above.
std::size_t tail_start(const GameState& g, std::string_view title) {
  return 34 + title.size() + save::encoded_size_of(g.world) + save::encoded_size_of(g.player) +
         save::encoded_size_of(g.triggers) + save::encoded_size_of(g.arsenal);
}

TEST(SaveGame, FixedStartAndTailBytes) {
  const GameState g = small_game();
  const Bytes bytes = encode(g, "E1M1 Dusk 3:07");
  ByteWriter start;
  start.u64(14);
  for (char c : std::string_view("GRAVEWICK-SAVE")) start.u8(static_cast<std::uint8_t>(c));
  start.u32(4);
  start.u64(14);
  for (char c : std::string_view("E1M1 Dusk 3:07")) start.u8(static_cast<std::uint8_t>(c));
  ASSERT_GE(bytes.size(), start.size());
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 48), start.bytes());

  // The world follows the title at once, in its own saved form.
  Bytes world;
  save::encode_into(g.world, world);
  EXPECT_EQ(
      Bytes(bytes.begin() + 48, bytes.begin() + 48 + static_cast<std::ptrdiff_t>(world.size())),
      world);

  // Inventory, powerups, the counters and the per-sprite lists, typed from the layout.
  ByteWriter tail;
  for (int i = 0; i < 5; ++i) tail.f64(0.0);  // item amounts
  for (int i = 0; i < 5; ++i) tail.u8(0);     // items active
  tail.u64(2);                                // selected item
  for (double p : {0.0, 0.0, 0.0, 0.0, 0.0, 1.5}) tail.f64(p);
  tail.f64(12.75);       // air
  tail.i32(22440);       // clock
  tail.i32(2);           // kills
  tail.i32(9);           // total kills
  tail.i32(3);           // skill
  tail.i32(0);           // last sector
  tail.u32(0xCAFEF00D);  // rng
  tail.u64(1);
  tail.u32(4);  // ai: Chase
  tail.u64(1);
  tail.f64(0.5);  // attack cooldown
  tail.u64(1);
  tail.u8(1);  // provoked
  tail.u64(1);
  tail.u8(0);  // sees
  tail.u64(1);
  tail.i16(30);
  tail.i16(1200);  // pic_for_type
  tail.u64(1);
  tail.u32(5);
  tail.u64(14);
  for (char c : std::string_view("The gate opens")) tail.u8(static_cast<std::uint8_t>(c));
  tail.u8(1);   // started
  tail.u64(0);  // no projectiles in flight
  const std::size_t at = tail_start(g, "E1M1 Dusk 3:07");
  ASSERT_EQ(bytes.size(), at + tail.size());
  EXPECT_EQ(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end()), tail.bytes());
  EXPECT_EQ(bytes.size(), encoded_game_save_size(g, "E1M1 Dusk 3:07"));
}

TEST(SaveGame, EmptyTitleEndsTheStartAt34) {
  const GameState g = small_game();
  const Bytes bytes = encode(g, "");
  Bytes world;
  save::encode_into(g.world, world);
  EXPECT_EQ(load_u32(bytes, 26), 0u);
  EXPECT_EQ(
      Bytes(bytes.begin() + 34, bytes.begin() + 34 + static_cast<std::ptrdiff_t>(world.size())),
      world);
}

TEST(SaveGame, LoadRestoresSavedPartsAndResetsTheRest) {
  GameState g = small_game();
  g.events.push_back(GameEvent{GameEvent::Sound{12}});
  g.message_log.push_back("hello");
  g.damage_flash = 0.5;
  g.pickup_flash = 0.25;
  g.step_accum = 0.004;
  g.prev_view = {1.0, 2.0, 3.0};
  g.gib_flag = 1;
  g.held_weapon_key = 1;
  g.player.ceiling_z = 5.0;
  const Bytes bytes = encode(g, "t");
  Resources r = no_resources();
  auto loaded = decode_game_save(r, bytes);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
  const GameState& l = *loaded;
  EXPECT_EQ(l.world, g.world);
  Player expected_player = g.player;
  expected_player.ceiling_z = NO_CEILING_Z;
  EXPECT_EQ(l.player, expected_player);
  EXPECT_EQ(l.triggers.now, 77u);
  EXPECT_EQ(l.triggers.busy, g.triggers.busy);
  EXPECT_EQ(l.arsenal, g.arsenal);
  EXPECT_EQ(l.inventory, g.inventory);
  EXPECT_EQ(l.powerups, g.powerups);
  EXPECT_EQ(l.air, 12.75);
  EXPECT_EQ(l.clock, g.clock);
  EXPECT_EQ(l.rng, g.rng);
  EXPECT_EQ(l.ai, g.ai);
  EXPECT_EQ(l.attack_cd, g.attack_cd);
  EXPECT_EQ(l.provoked, g.provoked);
  EXPECT_EQ(l.sees, g.sees);
  EXPECT_EQ(l.pic_for_type, g.pic_for_type);
  EXPECT_EQ(l.level_messages, g.level_messages);
  EXPECT_EQ(l.started, 1);
  // Unsaved parts.
  EXPECT_TRUE(l.events.empty());
  EXPECT_TRUE(l.message_log.empty());
  EXPECT_TRUE(l.prev_sprite_pos.empty());
  EXPECT_EQ(l.damage_flash, 0.0);
  EXPECT_EQ(l.pickup_flash, 0.0);
  EXPECT_EQ(l.step_accum, 0.0);
  EXPECT_EQ(l.prev_view, (std::array<double, 3>{100.5, 200.25, player_eye_z(l.player)}));
  EXPECT_EQ(l.gib_flag, 0);
  // A Use, item key held through the load acts only once released; a weapon key at once.
  EXPECT_EQ(l.held_use, 1);
  EXPECT_EQ(l.held_weapon_key, 0);
  EXPECT_EQ(l.held_prev_item, 1);
  EXPECT_EQ(l.held_next_item, 1);
  EXPECT_EQ(l.held_use_item, 1);
  // The trigger system's own tables are rebuilt from the world.
  Triggers rebuilt = Triggers::create(g.world);
  EXPECT_EQ(l.triggers.rx_map, rebuilt.rx_map);
  EXPECT_EQ(l.triggers.point_walls, rebuilt.point_walls);
}

TEST(SaveGame, ExtraBytesAfterTheSaveAreIgnored) {
  Bytes bytes = encode(small_game(), "x");
  bytes.insert(bytes.end(), {1, 2, 3, 4, 5});
  EXPECT_EQ(load_error(bytes), "");
}

TEST(SaveGame, PerSpriteListsFollowTheSpriteCount) {
  GameState shorter = small_game();
  shorter.ai.clear();
  shorter.attack_cd.clear();
  shorter.provoked.clear();
  shorter.sees.clear();
  Resources r = no_resources();
  auto a = decode_game_save(r, encode(shorter, ""));
  ASSERT_TRUE(a.has_value()) << a.error().message;
  EXPECT_EQ(a->ai, std::vector<AiState>{AiState::Waiting});
  EXPECT_EQ(a->attack_cd, std::vector<double>{0.0});
  EXPECT_EQ(a->provoked, std::vector<bool>{false});

  GameState longer = small_game();
  longer.ai = {AiState::Dead, AiState::Chase, AiState::Idle};
  longer.sees = {true, true};
  auto b = decode_game_save(r, encode(longer, ""));
  ASSERT_TRUE(b.has_value()) << b.error().message;
  EXPECT_EQ(b->ai, std::vector<AiState>{AiState::Dead});
  EXPECT_EQ(b->sees, std::vector<bool>{true});
}

// A projectile in flight keeps its exact position through a save and a load; a save of the
// earlier layout, which holds none, lets it fly on from its record's whole units.
TEST(SaveGame, ProjectileInFlightKeepsItsExactPosition) {
  GameState g = small_game();
  const std::size_t p =
      spawn_projectile(g, 3, 700.75, 800.5, 4000.25, 0, 0.3, 0.0, PLAYER_OWNER).value();
  ASSERT_EQ(g.flights.size(), 1u);
  Resources r = no_resources();
  const Bytes current = encode(g, "");
  auto loaded = decode_game_save(r, current);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
  EXPECT_EQ(loaded->flights, g.flights);
  EXPECT_EQ(projectile_position(*loaded, p), (std::array<double, 3>{700.75, 800.5, 4000.25}));

  const Bytes earlier = testkit::save_without_flights(current, g.flights.size());
  ASSERT_FALSE(earlier.empty());
  EXPECT_EQ(load_u32(earlier, 22), 3u);
  auto old = decode_game_save(r, earlier);
  ASSERT_TRUE(old.has_value()) << old.error().message;
  EXPECT_TRUE(old->flights.empty());
  EXPECT_EQ(projectile_position(*old, p), (std::array<double, 3>{700, 800, 4000}));
  EXPECT_EQ(old->world, g.world);
  EXPECT_EQ(old->started, 1);

  // Loaded into a spare that held the projectile's exact position, the earlier layout leaves
  // none of it.
  GameState spare = g;
  ASSERT_TRUE(decode_game_save_into(r, earlier, spare).has_value());
  EXPECT_TRUE(spare.flights.empty());
}

// A position kept for a sprite that no longer is a projectile where it says is dropped by
// the load, as play drops it.
TEST(SaveGame, PositionThatNoLongerCountsIsDropped) {
  GameState g = small_game();
  g.flights.push_back({0, 512.5, 640.5, 8192.5});  // sprite 0 is no projectile
  const std::size_t p =
      spawn_projectile(g, 3, 700.75, 800.5, 4000.25, 0, 0.3, 0.0, PLAYER_OWNER).value();
  g.world.sprites[p].x += 10;  // moved by something else than its flight
  auto loaded = decode_game_save(no_resources(), encode(g, ""));
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
  EXPECT_TRUE(loaded->flights.empty());
  EXPECT_EQ(projectile_position(*loaded, p), (std::array<double, 3>{710, 800, 4000}));
}

// Damage to the fixed start: the magic, its case, the version.
struct StartCase {
  const char* name;
  std::size_t offset;
  std::uint8_t value;
};
const StartCase START_CASES[] = {
    {"MagicLetter", 8 + 3, 'v'},  // GRAvEWICK-SAVE
    {"MagicCase", 8 + 0, 'g'},   {"MagicLength", 0, 13},
    {"VersionOne", 22, 1},       {"VersionFive", 22, 5},
};

class DamagedStart : public testing::TestWithParam<StartCase> {};

TEST_P(DamagedStart, IsNotASave) {
  Bytes bytes = encode(small_game(), "slot");
  bytes[GetParam().offset] = GetParam().value;
  EXPECT_EQ(load_error(bytes), NOT_A_SAVE);
  testkit::ScratchDir dir;
  const auto path = dir.write("SAVE1.GWS", bytes);
  EXPECT_EQ(read_save_header(path), std::nullopt);
}
INSTANTIATE_TEST_SUITE_P(Cases, DamagedStart, testing::ValuesIn(START_CASES),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(SaveGame, ForeignFileGetsTheMagicMessageNotADecoderError) {
  const Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  EXPECT_EQ(load_error(png), NOT_A_SAVE);
}

TEST(SaveGame, DamagedValuesNameTheRule) {
  const GameState g = small_game();
  const Bytes good = encode(g, "");
  const std::size_t tail = tail_start(g, "");
  // Inventory 53 + powerups 48 + 8 + 6 x 4 bytes, then the ai list's count.
  const std::size_t ai_elem = tail + 53 + 48 + 8 + 24 + 8;
  Bytes bad_ai = good;
  bad_ai[ai_elem] = 9;
  EXPECT_EQ(load_error(bad_ai), "invalid value: integer `9`, expected variant index 0 <= i < 9");
  const std::size_t provoked_elem = ai_elem + 4 + 8 + 8 + 8;
  Bytes bad_bool = good;
  bad_bool[provoked_elem] = 2;
  EXPECT_EQ(load_error(bad_bool), "invalid u8 while decoding bool, expected 0 or 1, found 2");
}

TEST(SaveGame, TruncationGivesOnlyTheRulesMessages) {
  const Bytes good = encode(small_game(), "E1M1");
  for (std::size_t n = 0; n < good.size(); ++n) {
    const std::string msg = load_error(ByteSpan(good).first(n));
    EXPECT_TRUE(msg == "io error: unexpected end of file" || msg == "io error: ")
        << n << ": " << msg;
  }
  // Cut inside the title's bytes.
  EXPECT_EQ(load_error(ByteSpan(good).first(36)), "io error: ");
}

TEST(SaveGame, SeededMutationsLoadOrFailCleanly) {
  const Bytes good = encode(small_game(), "E1M1");
  Resources r = no_resources();
  std::mt19937 rng(0x5A7E);
  for (int iter = 0; iter < 3000; ++iter) {
    Bytes data = good;
    testkit::mutate_bytes(data, rng, {.max_edits = 4});
    auto loaded = decode_game_save(r, data);
    if (loaded) {
      // Whatever loads is whole: it encodes again and passes the checks once more.
      auto again = encode_game_save(*loaded, "again");
      ASSERT_TRUE(again.has_value());
      EXPECT_TRUE(decode_game_save(r, *again).has_value());
    } else {
      EXPECT_EQ(loaded.error().kind, ErrorKind::InvalidData);
    }
  }
}

// A decoded save whose indices disagree with its lists is refused with what is wrong.
struct ValidationCase {
  const char* name;
  void (*damage)(GameState&);
  const char* message;
};
const ValidationCase VALIDATION_CASES[] = {
    {"PlayerSector", [](GameState& g) { g.player.sector = 1; }, "player sector 1 out of range"},
    {"PlayerSectorNegative", [](GameState& g) { g.player.sector = -2; },
     "player sector -2 out of range"},
    {"PlayerAngleNan", [](GameState& g) { g.player.angle = std::nan(""); },
     "player angle nan is not finite"},
    {"PlayerHorizonInfinite", [](GameState& g) { g.player.horizon = -INFINITY; },
     "player horizon -inf is not finite"},
    {"PlayerVelocityInfinite", [](GameState& g) { g.player.vz = INFINITY; },
     "player z velocity inf is not finite"},
    {"CurrentWeapon", [](GameState& g) { g.arsenal.current = 11; },
     "current weapon 11 out of range"},
    {"PendingWeapon", [](GameState& g) { g.arsenal.pending = 1u << 31; },
     "pending weapon 2147483648 out of range"},
    {"SelectedItem", [](GameState& g) { g.inventory.selected = 5; },
     "selected item 5 out of range"},
    {"StartedFlag", [](GameState& g) { g.started = 2; }, "started flag 2 is neither 0 nor 1"},
    {"FlightSprite",
     [](GameState& g) {
       g.flights.push_back({1, 0.5, 0.5, 0.5});
     },
     "projectile position for sprite 1 out of range"},
    {"FlightNan",
     [](GameState& g) {
       g.flights.push_back({0, 512, std::nan(""), 8192});
     },
     "projectile position of sprite 0: y nan is not finite"},
    {"FlightTwice",
     [](GameState& g) {
       g.flights.push_back({0, 512, 640, 8192});
       g.flights.push_back({0, 512.5, 640, 8192});
     },
     "projectile position for sprite 0 given twice"},
    {"BusySector", [](GameState& g) { g.triggers.busy[0].obj = ObjRef::sector(4); },
     "busy entry for sector 4 out of range"},
    // The game only ever heads for off (0) or on (65536).
    {"BusyTargetBetween", [](GameState& g) { g.triggers.busy[0].target = 32768; },
     "busy entry for sector 0 target 32768 is neither 0 nor 65536"},
    {"BusyTargetPastOn", [](GameState& g) { g.triggers.busy[0].target = 65536 * 3; },
     "busy entry for sector 0 target 196608 is neither 0 nor 65536"},
    {"EventSprite",
     [](GameState& g) {
       g.triggers.events.push_back(Event{1, ObjRef::sprite(1), 0});
     },
     "event for sprite 1 out of range"},
    {"Carry",
     [](GameState& g) {
       g.triggers.carries.push_back(Carry{3, {}, {}});
     },
     "sector carry for sector 3 out of range"},
    {"Effect",
     [](GameState& g) { g.triggers.effects.push_back(TriggerEffect{TriggerEffect::Teleport{7}}); },
     "trigger effect for sector 7 out of range"},
    {"SpriteRtShort", [](GameState& g) { g.world.sprite_rt.clear(); }, nullptr},
    // The world's indices, whose extremes a load takes list by list.
    {"WallRange", [](GameState& g) { g.world.sectors[0].wallnum = 5; },
     "sector 0 walls out of range"},
    {"WallPoint2", [](GameState& g) { g.world.walls[3].point2 = 4; }, "wall 3 point2 out of range"},
    {"WallPortal", [](GameState& g) { g.world.walls[2].nextsector = 1; },
     "wall 2 portal out of range"},
    {"SectorExtension", [](GameState& g) { g.world.sectors[0].extra = 1; },
     "sector 0 extension 1 out of range"},
    {"WallExtension", [](GameState& g) { g.world.walls[1].extra = 3; },
     "wall 1 extension 3 out of range"},
    {"SpriteExtension", [](GameState& g) { g.world.sprites[0].extra = 2; },
     "sprite 0 extension 2 out of range"},
    {"RenderLink",
     [](GameState& g) {
       g.world.ror_render[0].ceil = RorLink{1, 0, 0, 0};
     },
     "ror_render of sector 0 links to sector 1, out of range"},
    {"WallBeforePlayer",
     [](GameState& g) {
       g.world.walls[0].point2 = -1;
       g.player.sector = 1;
     },
     "wall 0 point2 out of range"},
};

class DamagedState : public testing::TestWithParam<ValidationCase> {};

TEST_P(DamagedState, IsRefused) {
  GameState g = small_game();
  GetParam().damage(g);
  const std::string msg = load_error(encode(g, ""));
  if (GetParam().message)
    EXPECT_EQ(msg, GetParam().message);
  else
    EXPECT_FALSE(msg.empty());
}
INSTANTIATE_TEST_SUITE_P(Cases, DamagedState, testing::ValuesIn(VALIDATION_CASES),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(SaveGame, SlotPaths) {
  EXPECT_EQ(save_slot_path("saves", 0), std::filesystem::path("saves") / "QUICK.GWS");
  EXPECT_EQ(save_slot_path("saves", 3), std::filesystem::path("saves") / "SAVE3.GWS");
  EXPECT_EQ(save_slot_path("saves", 12), std::filesystem::path("saves") / "SAVE12.GWS");
  EXPECT_EQ(save_title("E1M1", "Dusk", 7200 * 3 + 120 * 7 + 5), "E1M1 Dusk 3:07");
  EXPECT_EQ(save_title("E2M4", "", 0), "E2M4  0:00");
}

TEST(SaveGame, SaveCreatesTheFolderAndReadsBack) {
  testkit::ScratchDir dir;
  const auto path = save_slot_path(dir.path() / "saves" / "deeper", 3);
  const GameState g = small_game();
  ASSERT_TRUE(save_game(g, path, "E1M1 Dusk 3:07").has_value());
  EXPECT_EQ(read_save_header(path), std::optional<std::string>("E1M1 Dusk 3:07"));
  EXPECT_EQ(names_in(path.parent_path()), std::vector<std::string>{"SAVE3.GWS"});
  Resources r = no_resources();
  auto loaded = load_game(r, path);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
  EXPECT_EQ(loaded->world, g.world);
}

// A saves folder named with any letters is made, written and read back.
class SavesFolder : public ::testing::TestWithParam<testkit::FolderName> {};

TEST_P(SavesFolder, SavesAndLoads) {
  testkit::ScratchDir dir;
  const auto path = save_slot_path(dir / GetParam().folder / "saves", 2);
  const GameState g = small_game();
  ASSERT_TRUE(save_game(g, path, "E1M1 Dusk 0:01").has_value());
  EXPECT_EQ(read_save_header(path), std::optional<std::string>("E1M1 Dusk 0:01"));
  Resources r = no_resources();
  auto loaded = load_game(r, path);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
  EXPECT_EQ(loaded->world, g.world);
}

INSTANTIATE_TEST_SUITE_P(Names, SavesFolder, testing::ValuesIn(testkit::FOLDER_NAMES),
                         [](const auto& p) { return std::string(p.param.name); });

// A saves folder that cannot be made is reported with the system's own text for why.
TEST(SaveGame, FolderThatCannotBeMadeGivesTheSystemsText) {
  testkit::ScratchDir dir;
  const auto blocker = dir.write("saves", std::string("a file where the folder would be"));
  std::error_code why;
  std::filesystem::create_directories(blocker / "deeper", why);
  ASSERT_TRUE(why);
  const auto saved = save_game(small_game(), save_slot_path(blocker / "deeper", 1), "t");
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().kind, ErrorKind::Other);
  EXPECT_EQ(saved.error().message, why.message());
}

TEST(SaveGame, FailuresReportAndLeaveNothingBehind) {
  testkit::ScratchDir dir;
  const GameState g = small_game();
  // A title that could not be read back is refused before anything is written.
  const auto path = save_slot_path(dir.path(), 1);
  auto bad_title = save_game(g, path, std::string("\xFF\xFE", 2));
  ASSERT_FALSE(bad_title.has_value());
  EXPECT_TRUE(names_in(dir.path()).empty());
  // A target that is a folder: the rename fails, the temporary file goes.
  const auto folder_target = dir.path() / "SAVE2.GWS";
  std::filesystem::create_directories(folder_target / "inside");
  ASSERT_FALSE(save_game(g, folder_target, "t").has_value());
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"SAVE2.GWS"});
  EXPECT_TRUE(std::filesystem::is_directory(folder_target));
  // A disk that fills up part-way: the old save stays, and so does nothing else.
  if (testkit::FileSizeLimit::AVAILABLE) {
    ASSERT_TRUE(save_game(g, path, "old").has_value());
    const Bytes old_file = testkit::read_bytes(path);
    {
      testkit::FileSizeLimit full(old_file.size() / 2);
      EXPECT_FALSE(save_game(g, path, "new").has_value());
    }
    EXPECT_EQ(testkit::read_bytes(path), old_file);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"SAVE1.GWS", "SAVE2.GWS"}));
  }
  // Reading a missing save gives the system's not-found error.
  Resources r = no_resources();
  auto missing = load_game(r, dir.path() / "SAVE5.GWS");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
  EXPECT_EQ(read_save_header(dir.path() / "SAVE5.GWS"), std::nullopt);
}

// Files beside a save that are named as its temporary file might be are not the save's: they
// keep their contents through any number of saves.
TEST(SaveGame, SavesSpareTheFilesBesideThem) {
  testkit::ScratchDir dir;
  const auto path = save_slot_path(dir.path(), 0);
  dir.write("QUICK.tmp", std::string("a note"));
  dir.write("QUICK.GWS.tmp", std::string("another"));
  ASSERT_TRUE(save_game(small_game(), path, "first").has_value());
  ASSERT_TRUE(save_game(small_game(), path, "second").has_value());
  EXPECT_EQ(read_save_header(path), std::optional<std::string>("second"));
  EXPECT_EQ(testkit::read_text(dir / "QUICK.tmp"), "a note");
  EXPECT_EQ(testkit::read_text(dir / "QUICK.GWS.tmp"), "another");
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{"QUICK.GWS", "QUICK.GWS.tmp", "QUICK.tmp"}));
}

// A slot that is a symbolic link to a save kept elsewhere stays a link; the save it leads to
// is the one replaced.
TEST(SaveGame, ASlotThatIsALinkStaysOne) {
  testkit::ScratchDir dir;
  const auto kept = save_slot_path(dir / "kept", 2);
  ASSERT_TRUE(save_game(small_game(), kept, "old").has_value());
  const auto slot = save_slot_path(dir / "saves", 2);
  std::error_code ec;
  std::filesystem::create_directories(slot.parent_path(), ec);
  std::filesystem::create_symlink(std::filesystem::path("..") / "kept" / "SAVE2.GWS", slot, ec);
  if (ec) GTEST_SKIP() << "symbolic links cannot be made here";
  GameState g = small_game();
  g.clock = 77;
  ASSERT_TRUE(save_game(g, slot, "new").has_value());
  EXPECT_TRUE(std::filesystem::is_symlink(slot));
  EXPECT_EQ(read_save_header(kept), std::optional<std::string>("new"));
  Resources r = no_resources();
  auto loaded = load_game(r, slot);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
  EXPECT_EQ(loaded->clock, 77);
  EXPECT_EQ(names_in(dir / "kept"), std::vector<std::string>{"SAVE2.GWS"});
  EXPECT_EQ(names_in(dir / "saves"), std::vector<std::string>{"SAVE2.GWS"});
}

TEST(SaveGame, HeaderIsReadFromTheStartAlone) {
  testkit::ScratchDir dir;
  Bytes bytes = encode(small_game(), "Slot title");
  // Everything after the title is damaged: the slot still shows its title.
  for (std::size_t i = 34 + 10; i < bytes.size(); ++i) bytes[i] = 0xFF;
  EXPECT_EQ(read_save_header(dir.write("a.GWS", bytes)), std::optional<std::string>("Slot title"));
  // A title length beyond any real title is no header; nor is a cut title.
  Bytes huge = bytes;
  huge[26 + 5] = 1;
  EXPECT_EQ(read_save_header(dir.write("b.GWS", huge)), std::nullopt);
  EXPECT_EQ(read_save_header(dir.write("c.GWS", ByteSpan(bytes).first(40))), std::nullopt);
  EXPECT_EQ(read_save_header(dir.write("d.GWS", ByteSpan(bytes).first(10))), std::nullopt);
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Every save's title shows in the slot list: one longer than the slot list reads is cut where
// the save is written, never inside a character.
struct TitleCase {
  const char* name;
  std::string title;
  std::string shown;
};
const TitleCase TITLE_CASES[] = {
    {"Short", "E1M1 Dusk 3:07", "E1M1 Dusk 3:07"},
    {"AtTheLimit", std::string(4096, 'a'), std::string(4096, 'a')},
    {"PastTheLimit", std::string(5000, 'a'), std::string(4096, 'a')},
    // Three-byte characters from byte 4094 on: the one across the limit goes whole.
    {"CutInsideACharacter", std::string(4094, 'a') + repeated("\xE2\x82\xAC", 2),
     std::string(4094, 'a')},
    {"TwoByteCharactersThroughout", repeated("\xC3\xA9", 5000), repeated("\xC3\xA9", 2048)},
};

void PrintTo(const TitleCase& c, std::ostream* os) {
  *os << c.name << " (title " << testkit::cut_text(c.title) << ", shown "
      << testkit::cut_text(c.shown) << ")";
}

class SaveTitle : public testing::TestWithParam<TitleCase> {};

TEST_P(SaveTitle, ShowsInTheSlotListAndLoads) {
  testkit::ScratchDir dir;
  const auto path = dir.path() / "SAVE1.GWS";
  const GameState g = small_game();
  ASSERT_TRUE(save_game(g, path, GetParam().title).has_value());
  const std::optional<std::string> shown = read_save_header(path);
  ASSERT_TRUE(shown.has_value()) << "the slot shows as Empty";
  EXPECT_TRUE(testkit::same_text(*shown, GetParam().shown));
  EXPECT_EQ(encoded_game_save_size(g, GetParam().title), std::filesystem::file_size(path));
  Resources r = no_resources();
  auto loaded = load_game(r, path);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
  EXPECT_EQ(loaded->clock, g.clock);
}
INSTANTIATE_TEST_SUITE_P(Cases, SaveTitle, testing::ValuesIn(TITLE_CASES),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A state with something in every part that a load must replace: a larger level, trigger
// queues and transforms, the unsaved counters and scratch, and the HUD, tick and
// interpolation state.
GameState used_state() {
  GameState g;
  g.world = World::create("E2M3", testkit::grid_level(3, 3, {.sprites_per_room = 2}));
  g.triggers = Triggers::create(g.world);
  g.triggers.now = 900;
  g.triggers.events.push_back(Event{905, ObjRef::sector(4), 1});
  g.triggers.effects.push_back(TriggerEffect{TriggerEffect::Teleport{2}});
  g.triggers.xforms[3] = Xform{1.0, 2.0, 0.5, 3.0, 4.0};
  g.triggers.slide_ref[5] = 7.5;
  g.triggers.channel1_count = 4;
  g.player.sector = 8;
  g.player.ceiling_z = 5.0;
  const std::size_t n = g.world.sprites.size();
  g.ai.assign(n, AiState::Chase);
  g.attack_cd.assign(n, 2.5);
  g.provoked.assign(n, true);
  g.sees.assign(n, true);
  g.pic_for_type[1] = 2;
  g.level_messages[9] = "old";
  g.events.push_back(GameEvent{GameEvent::Sound{3}});
  g.message_log = {"old message"};
  g.prev_sprite_pos.assign(n, {1, 2, 3});
  g.step_accum = 0.003;
  g.prev_view = {4.0, 5.0, 6.0};
  g.pending_turn = 1.5;
  g.pending_look = -0.5;
  g.damage_flash = 0.7;
  g.pickup_flash = 0.2;
  g.held_use = 0;
  g.held_weapon_key = 1;
  g.held_prev_item = 0;
  g.held_next_item = 0;
  g.held_use_item = 0;
  g.gib_flag = 1;
  g.started = 0;
  g.anims.seq_names[4] = "OLD";
  g.tick_blockers.resize(3);
  g.tick_qav_durations[6] = 60;
  g.effects_scratch.push_back(TriggerEffect{TriggerEffect::SecretFound{}});
  g.carries_scratch.push_back(Carry{1, {}, {}});
  return g;
}

// The used state with its first wall's loaded point moved onto the second's.
GameState used_state_with_a_point_moved() {
  GameState g = used_state();
  g.world.base_wall_points[0] = g.world.base_wall_points[1];
  return g;
}

// A used state that a load went through, so that its point table was rebuilt in place and
// keeps the points of its level.
GameState loaded_used_state() {
  GameState g = used_state();
  Resources r = no_resources();
  EXPECT_TRUE(decode_game_save_into(r, encode(used_state(), ""), g).has_value());
  EXPECT_EQ(g.triggers.point_walls.built_from, g.world.base_wall_points);
  return g;
}

// A load into the spare against a new load of the same bytes: both fail with one message and
// kind, or both succeed with the same saved state. True when both succeeded.
bool same_outcome(const Result<void>& into, const Result<GameState>& fresh, const GameState& spare,
                  const std::string& what) {
  EXPECT_EQ(into.has_value(), fresh.has_value()) << what;
  if (into.has_value() != fresh.has_value()) return false;
  if (!fresh) {
    EXPECT_EQ(into.error().message, fresh.error().message) << what;
    EXPECT_EQ(into.error().kind, fresh.error().kind) << what;
    return false;
  }
  EXPECT_EQ(encode(spare, ""), encode(*fresh, "")) << what;
  return true;
}

// Two loaded states agree in every part a load sets, saved or not.
void expect_same_load(const GameState& a, const GameState& b) {
  EXPECT_EQ(encode(a, ""), encode(b, ""));
  EXPECT_EQ(a.world, b.world);
  EXPECT_EQ(a.player, b.player);  // the unsaved ceiling z too
  EXPECT_EQ(a.triggers, b.triggers);
  EXPECT_EQ(a.triggers.send_depth, 0u);
  EXPECT_EQ(a.triggers.chain_sends, 0u);
  EXPECT_TRUE(a.triggers.scratch.due.empty() && a.triggers.scratch.finished.empty());
  EXPECT_TRUE(a.triggers.scratch.sector_sprites.empty());
  EXPECT_TRUE(a.triggers.scratch.point_slots.empty());
  EXPECT_EQ(a.pic_for_type, b.pic_for_type);
  EXPECT_EQ(a.level_messages, b.level_messages);
  EXPECT_EQ(a.events.size(), b.events.size());
  EXPECT_EQ(a.message_log, b.message_log);
  EXPECT_EQ(a.prev_sprite_pos, b.prev_sprite_pos);
  EXPECT_EQ(a.step_accum, b.step_accum);
  EXPECT_EQ(a.prev_view, b.prev_view);
  EXPECT_EQ(a.pending_turn, b.pending_turn);
  EXPECT_EQ(a.pending_look, b.pending_look);
  EXPECT_EQ(a.damage_flash, b.damage_flash);
  EXPECT_EQ(a.pickup_flash, b.pickup_flash);
  EXPECT_EQ(std::vector<int>({a.held_use, a.held_weapon_key, a.held_prev_item, a.held_next_item,
                              a.held_use_item, a.gib_flag, a.started}),
            std::vector<int>({b.held_use, b.held_weapon_key, b.held_prev_item, b.held_next_item,
                              b.held_use_item, b.gib_flag, b.started}));
  EXPECT_EQ(a.anims.seq_names, b.anims.seq_names);
  EXPECT_EQ(a.anims.seqs.size(), b.anims.seqs.size());
  EXPECT_EQ(a.anims.qavs.size(), b.anims.qavs.size());
  EXPECT_EQ(a.tick_blockers.size(), b.tick_blockers.size());
  EXPECT_EQ(a.tick_qav_durations, b.tick_qav_durations);
  EXPECT_EQ(a.effects_scratch, b.effects_scratch);
  EXPECT_EQ(a.carries_scratch, b.carries_scratch);
}

// A load into a spare state that held something else gives what a load into a new state
// gives: larger and smaller lists than the save's, and the same level again.
struct SpareCase {
  const char* name;
  GameState (*spare)();
  GameState (*saved)();
};
const SpareCase SPARE_CASES[] = {
    {"NewSpare", [] { return GameState{}; }, small_game},
    {"LargerLevelInTheSpare", used_state, small_game},
    {"SmallerLevelInTheSpare", small_game, used_state},
    {"SameLevelInTheSpare",
     [] {
       GameState g = used_state();
       g.world = small_game().world;
       return g;
     },
     small_game},
    // The trigger system's point table, grouped in place from the spare's level by a load
    // before: kept for the same points, grouped again when a point differs.
    {"SameLevelLoadedInTheSpare", loaded_used_state, used_state},
    {"SameLevelWithAPointMovedLoadedInTheSpare", loaded_used_state, used_state_with_a_point_moved},
};

class LoadIntoSpare : public testing::TestWithParam<SpareCase> {};

TEST_P(LoadIntoSpare, GivesWhatANewLoadGives) {
  const Bytes bytes = encode(GetParam().saved(), "slot");
  Resources r = no_resources();
  auto fresh = decode_game_save(r, bytes);
  ASSERT_TRUE(fresh.has_value()) << fresh.error().message;
  GameState spare = GetParam().spare();
  auto loaded = decode_game_save_into(r, bytes, spare);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
  expect_same_load(spare, *fresh);
}
INSTANTIATE_TEST_SUITE_P(Cases, LoadIntoSpare, testing::ValuesIn(SPARE_CASES),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// One spare through loads of one level, of the level with a point moved and of another level:
// its point table is always the one a new load groups, and keeps the points of the last load.
TEST(LoadIntoSpare, PointTableIsKeptOnlyForTheSamePoints) {
  Resources r = no_resources();
  GameState spare = used_state();
  for (GameState (*saved)() : {used_state, used_state, used_state_with_a_point_moved, used_state,
                               small_game, used_state, used_state}) {
    const Bytes bytes = encode(saved(), "slot");
    auto fresh = decode_game_save(r, bytes);
    ASSERT_TRUE(fresh.has_value()) << fresh.error().message;
    EXPECT_TRUE(fresh->triggers.point_walls.built_from.empty());  // a new table keeps none
    ASSERT_TRUE(decode_game_save_into(r, bytes, spare).has_value());
    EXPECT_EQ(spare.triggers.point_walls, fresh->triggers.point_walls);
    EXPECT_EQ(spare.triggers.point_walls.built_from, fresh->world.base_wall_points);
  }
}

TEST(LoadIntoSpare, DamagedSavesFailAsANewLoadDoesAndLeaveTheSpareUsable) {
  // One spare goes through every load, failed or not, as the application's does.
  Resources r = no_resources();
  GameState spare = used_state();
  std::mt19937 rng(0x5BA2E);
  for (const Bytes& good : {encode(small_game(), "E1M1"), encode(used_state(), "E2M3")}) {
    for (int iter = 0; iter < 800; ++iter) {
      Bytes data = good;
      testkit::mutate_bytes(data, rng, {.max_edits = 4});
      if (iter % 4 == 0 && !data.empty()) data.resize(rng() % data.size());
      auto fresh = decode_game_save(r, data);
      auto into = decode_game_save_into(r, data, spare);
      if (same_outcome(into, fresh, spare, std::to_string(iter))) {
        EXPECT_EQ(spare.triggers, fresh->triggers) << iter;
      }
    }
    ASSERT_TRUE(decode_game_save_into(r, good, spare).has_value());
    auto fresh = decode_game_save(r, good);
    ASSERT_TRUE(fresh.has_value());
    expect_same_load(spare, *fresh);
  }
}

TEST(LoadIntoSpare, ReadsTheFileAsLoadGameDoes) {
  testkit::ScratchDir dir;
  Resources r = no_resources();
  GameState live = used_state();
  GameState spare;
  Bytes file;
  // A missing file gives load_game's error.
  auto missing = load_game_into(r, dir.path() / "SAVE5.GWS", spare, file);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, load_game(r, dir.path() / "SAVE5.GWS").error().message);
  // Loads change places with the live state, as in the application.
  const auto path = save_slot_path(dir.path(), 1);
  for (const GameState& saved : {small_game(), used_state(), small_game()}) {
    ASSERT_TRUE(save_game(saved, path, "slot").has_value());
    ASSERT_TRUE(load_game_into(r, path, spare, file).has_value());
    std::swap(live, spare);
    auto fresh = load_game(r, path);
    ASSERT_TRUE(fresh.has_value());
    expect_same_load(live, *fresh);
  }
}

// A load from a file puts the wall and sprite lists straight into the spare. Every cut of a
// save and seeded damage to it give what load_game gives, into a spare that holds another
// level; with a long title the lists start past the part of the file read first.
TEST(LoadIntoSpare, CutOrDamagedFilesLoadAsLoadGameDoes) {
  testkit::ScratchDir dir;
  Resources r = no_resources();
  GameState spare = small_game();
  Bytes file;
  const auto path = dir.path() / "SAVE1.GWS";
  auto same_as_load_game = [&](std::span<const std::uint8_t> data, const std::string& what) {
    (void)dir.write("SAVE1.GWS", data);
    auto fresh = load_game(r, path);
    auto into = load_game_into(r, path, spare, file);
    if (same_outcome(into, fresh, spare, what)) {
      // The saved parts are compared by their bytes (a damaged number may be NaN).
      EXPECT_EQ(spare.triggers.rx_map, fresh->triggers.rx_map) << what;
      EXPECT_EQ(spare.triggers.point_walls, fresh->triggers.point_walls) << what;
      EXPECT_EQ(spare.triggers.frozen, fresh->triggers.frozen) << what;
    }
  };
  std::mt19937 rng(0x10AD);
  for (const std::string& title : {std::string("E2M3"), std::string(5000, 't')}) {
    const Bytes good = encode(used_state(), title);
    for (std::size_t n = 0; n <= good.size(); n += n < 6000 ? 1 : 7)
      same_as_load_game(ByteSpan(good).first(n), "cut at " + std::to_string(n));
    for (int iter = 0; iter < 300; ++iter) {
      Bytes data = good;
      testkit::mutate_bytes(data, rng, {.max_edits = 3, .focus = 34 + title.size() + 2400});
      same_as_load_game(data, "mutation " + std::to_string(iter));
    }
    same_as_load_game(good, "whole");
    auto fresh = load_game(r, path);
    ASSERT_TRUE(fresh.has_value());
    expect_same_load(spare, *fresh);
  }
  // Titles that put the counts and the lists across the end of the part read first.
  for (std::size_t length = 2500; length < 4100; length += 5) {
    const Bytes good = encode(used_state(), std::string(length, 't'));
    same_as_load_game(good, "title of " + std::to_string(length));
    same_as_load_game(ByteSpan(good).first(4100), "title of " + std::to_string(length) + ", cut");
  }
}

// A level of two joined rooms with x-objects in the lists a case names, each receiving on its
// own channel: the first room's XSector (a slide of type 614 that the slide check freezes, when
// asked for), a wall's XWall, a sprite's XSprite, and a free slot's XSprite (never a receiver).
struct XObjectCase {
  const char* name;
  bool sector = false;
  bool sliding = false;
  bool wall = false;
  bool sprite = false;
  bool free_sprite = false;
};
const XObjectCase X_OBJECT_CASES[] = {
    {"None"},
    {"SectorOnly", true},
    {"SlidingSector", true, true},
    {"WallOnly", false, false, true},
    {"SpriteOnly", false, false, false, true},
    {"FreeSpriteOnly", false, false, false, false, true},
    {"All", true, true, true, true, true},
};

GameState x_object_game(const XObjectCase& c) {
  testkit::LevelBuilder b;
  const int room = b.add_room(0, 0, 512, 1024, 0, -8192);
  const int next = b.add_room(512, 0, 1024, 1024, 0, -8192);
  b.join(room, next);
  const int m0 = b.add_sprite(next, 600, 100, 0);
  const int m1 = b.add_sprite(next, 600 + 768, 100 + 512, 0);
  if (c.sector) {
    XSector x;
    x.rx_id = 30;
    if (c.sliding) {
      b.sector(room).lotag = SECTOR_SLIDE_MARKED;
      b.wall(b.wall_at(room, {512, 0})).cstat |= WallCstat::MOVES_FORWARD;
      x.marker0 = static_cast<std::uint32_t>(m0);
      x.marker1 = static_cast<std::uint32_t>(m1);
    }
    b.set_xsector(room, x);
  }
  if (c.wall) {
    XWall x;
    x.rx_id = 31;
    b.set_xwall(b.wall_at(next, {1024, 0}), x);
  }
  if (c.sprite) {
    XSprite x;
    x.rx_id = 32;
    b.set_xsprite(b.add_sprite(next, 700, 700, 0), x);
  }
  if (c.free_sprite) {
    XSprite x;
    x.rx_id = 33;
    const int freed = b.add_sprite(next, 800, 800, 0);
    b.sprite(freed).statnum = FREE_STATNUM;
    b.set_xsprite(freed, x);
  }
  GameState g;
  g.world = World::create("E1M1", b.build());
  g.triggers = Triggers::create(g.world);
  g.player.sector = 0;
  sync_sprite_state(g);
  return g;
}

class LoadXObjects : public testing::TestWithParam<XObjectCase> {};

// A load passes over the lists without x-objects; its receivers and frozen slides are those of
// a search of every list, into a new state and into a spare that held another level.
TEST_P(LoadXObjects, ReceiversAndSlidesAreThoseOfTheWholeWorld) {
  const XObjectCase& c = GetParam();
  const Bytes bytes = encode(x_object_game(c), "x");
  Resources r = no_resources();
  auto fresh = decode_game_save(r, bytes);
  ASSERT_TRUE(fresh.has_value()) << fresh.error().message;
  const Triggers searched = Triggers::create(fresh->world);
  EXPECT_EQ(fresh->triggers.rx_map, searched.rx_map);
  EXPECT_EQ(fresh->triggers.frozen, searched.frozen);
  EXPECT_EQ(searched.rx_map.size(),
            std::size_t{c.sector} + std::size_t{c.wall} + std::size_t{c.sprite});
  EXPECT_EQ(searched.frozen.size(), std::size_t{c.sliding});

  GameState spare = used_state();
  ASSERT_TRUE(decode_game_save_into(r, bytes, spare).has_value());
  EXPECT_EQ(spare.triggers.rx_map, searched.rx_map);
  EXPECT_EQ(spare.triggers.frozen, searched.frozen);
}
INSTANTIATE_TEST_SUITE_P(Cases, LoadXObjects, testing::ValuesIn(X_OBJECT_CASES),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A save killed at any moment leaves the old save or the new one, each loadable.
TEST(SaveGame, KilledSaveLeavesOldOrNew) {
#ifdef _WIN32
  GTEST_SKIP() << "kills a forked copy of the test while it saves: Windows has no fork";
#else
  testkit::ScratchDir dir;
  const auto path = save_slot_path(dir.path(), 4);
  GameState old_state = small_game();
  ASSERT_TRUE(save_game(old_state, path, "old").has_value());
  GameState new_state = small_game();
  new_state.clock = 99;
  Resources r = no_resources();
  for (int attempt = 0; attempt < 12; ++attempt) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) {
        (void)save_game(new_state, path, "new");
        (void)save_game(old_state, path, "old");
      }
    }
    usleep(static_cast<useconds_t>(300 + attempt * 700));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    auto title = read_save_header(path);
    ASSERT_TRUE(title == std::optional<std::string>("old") ||
                title == std::optional<std::string>("new"));
    auto loaded = load_game(r, path);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
    EXPECT_EQ(loaded->clock, *title == "new" ? 99 : old_state.clock);
  }
#endif
}

}  // namespace
}  // namespace gw::save_game_test
