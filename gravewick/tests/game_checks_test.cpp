// End-to-end tests of the whole-game checks on the generated data folder. The playable first
// level and the noise check's level are left out of the folder, so that the expected lines
// come from E2M2, the level made for these checks, and the plain E1M2.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "testkit/data_folder.h"
#include "testkit/map_writer.h"
#include "testkit/scratch.h"

namespace gw::game_checks_test {
namespace {

using testkit::RunResult;
using testkit::ScratchDir;

// The generated folder without E1M1 and E2M1, written once.
const std::filesystem::path& checks_folder() {
  static const ScratchDir dir;
  static const bool written = [] {
    testkit::DataFolder folder = testkit::make_data_folder();
    folder.remove_entry("E1M1.MAP");
    folder.remove_entry("E2M1.MAP");
    return testkit::write_data_folder(folder, dir.path()).has_value();
  }();
  EXPECT_TRUE(written);
  return dir.path();
}

RunResult run_tool(std::vector<std::string> args, const std::filesystem::path& dir = {}) {
  return testkit::run_with_data(GW_EXE, std::move(args), dir.empty() ? checks_folder() : dir);
}

struct CheckCase {
  const char* name;
  std::vector<std::string> args;
  std::string out;
  int status = 0;
  std::string err;
};

const std::vector<CheckCase> CHECK_CASES = {
    // Listed: straight ahead, exactly 300 away, 11999 away, 339.99 units to the left, behind a
    // pillar face 15.4 units short of the sprite, and the ambusher. Left out: 299 and 12000
    // away, 340.07 to the left, behind the player, behind the second pillar, 17.4 short, a
    // type that is no monster, and the monster removed at level start.
    {"DudeVisible",
     {"dude-visible", "DATA"},
     "E2M2 sprite 1 type=201 dist=2000 rel_ang=0 ai=Some(Idle)\n"
     "E2M2 sprite 3 type=202 dist=300 rel_ang=0 ai=Some(Idle)\n"
     "E2M2 sprite 5 type=202 dist=11999 rel_ang=0 ai=Some(Idle)\n"
     "E2M2 sprite 6 type=201 dist=2983 rel_ang=340 ai=Some(Idle)\n"
     "E2M2 sprite 10 type=202 dist=5112 rel_ang=71 ai=Some(Idle)\n"
     "E2M2 sprite 14 type=202 dist=949 rel_ang=105 ai=Some(Idle)\n"},
    // Left out: the tile without a model, 3000 and 399 away, and one outside the narrower view.
    {"VoxVisible",
     {"vox-visible", "DATA"},
     "E2M2 sprite 15 type=0 pic=301 rep=64x64 dist=1020 rel_ang=64 view=6\n"
     "E2M2 sprite 16 type=0 pic=302 rep=40x40 dist=2518 rel_ang=-39 view=7\n"},
    // Any kind of sprite of a listed type: player starts, plain sprites, monsters; dz against
    // the monsters' z as level start placed them.
    {"DudeNear",
     {"dude-near", "DATA", "1000", "202", "+1", "0"},
     "E1M2 sprite 0 type=1 dist=0 rel_ang=0 dz=0 ambush=false deaf=false\n"
     "E2M2 sprite 0 type=1 dist=0 rel_ang=0 dz=0 ambush=false deaf=false\n"
     "E2M2 sprite 3 type=202 dist=300 rel_ang=0 dz=1024 ambush=false deaf=false\n"
     "E2M2 sprite 14 type=202 dist=949 rel_ang=105 dz=768 ambush=true deaf=true\n"
     "E2M2 sprite 17 type=0 dist=825 rel_ang=-80 dz=-512 ambush=false deaf=false\n"
     "E2M2 sprite 19 type=0 dist=399 rel_ang=0 dz=-512 ambush=false deaf=false\n"},
    {"DudeNearNoTypes", {"dude-near", "DATA", "100000"}, ""},
    {"DudeNearRadiusZero", {"dude-near", "DATA", "0", "201", "202"}, ""},
    // The monster exactly 300 away is not within a radius of 300.
    {"DudeNearExactRadius", {"dude-near", "DATA", "300", "202"}, ""},
    {"FrozenSlides", {"frozen-slides", "DATA"}, "E2M2: frozen [1, 5] of 4 slide sectors\n"},

    {"MissingData", {"dude-visible"}, "", 101, "missing argument DATA\n"},
    {"NoDataFolder",
     {"frozen-slides", "/nonexistent/gw"},
     "",
     101,
     "load: GLOAM.RFF not found in /nonexistent/gw - point Gravewick at your original Gloam "
     "directory\n"},
    {"MissingRadius", {"dude-near", "DATA"}, "", 101, "missing argument RADIUS\n"},
    {"BadRadius", {"dude-near", "DATA", "near"}, "", 101, "radius: \"near\" is not a number\n"},
    {"TypeOutOfRange",
     {"dude-near", "DATA", "5000", "201", "40000"},
     "",
     101,
     "type: \"40000\" is not a signed 16-bit number\n"},
};

class GameCheck : public testing::TestWithParam<CheckCase> {};

TEST_P(GameCheck, PrintsExactly) {
  const CheckCase& c = GetParam();
  const RunResult r = run_tool(c.args);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(Cases, GameCheck, testing::ValuesIn(CHECK_CASES),
                         [](const auto& tc) { return std::string(tc.param.name); });

// Levels that do not start are skipped without a line; the walk goes on.
TEST(GameChecks, ALevelThatDoesNotStartIsSkipped) {
  ScratchDir dir;
  testkit::DataFolder folder = testkit::make_data_folder();
  folder.remove_entry("E1M1.MAP");
  folder.remove_entry("E2M1.MAP");
  testkit::DataEntry broken{"E1M0.MAP", 9, Bytes(20, 7)};
  folder.gloam.insert(folder.gloam.begin(), broken);
  ASSERT_TRUE(testkit::write_data_folder(folder, dir.path()));
  const RunResult r = run_tool({"frozen-slides", "DATA"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "E2M2: frozen [1, 5] of 4 slide sectors\n");
  EXPECT_EQ(r.err, "");
}

// A level whose slide sectors can all move prints no line.
TEST(GameChecks, MovableSlidesPrintNothing) {
  ScratchDir dir;
  testkit::DataFolder folder = testkit::make_data_folder();
  folder.remove_entry("E1M1.MAP");
  folder.remove_entry("E2M1.MAP");
  Map map = testkit::data_level("E2M2");
  for (Sector& s : map.sectors)
    if (s.lotag == 614) s.lotag = 616;  // slides of this kind are never frozen
  folder.find_entry("E2M2.MAP")->data = testkit::write_map(map);
  ASSERT_TRUE(testkit::write_data_folder(folder, dir.path()));
  const RunResult r = run_tool({"frozen-slides", "DATA"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
}

// E2M2 with its start sprite (sprite 0) changed; the header's start is where sprite 0 stood.
struct StartVariant {
  const char* name;
  void (*change)(Map& map);
  std::string start_line;  // dude-near's line for E2M2's player start, if any
};

void add_start(Map& map, std::int32_t x, std::int32_t y, std::optional<XSprite> x_record) {
  Sprite s = map.sprites[0];
  s.x = x;
  s.y = y;
  s.extra = -1;
  if (x_record) {
    map.xsprites.push_back(*x_record);
    s.extra = static_cast<std::int16_t>(map.xsprites.size() - 1);
  }
  map.sprites.push_back(s);
}

XSprite coop_start() {
  XSprite x;
  x.data1 = 1;
  x.launch_single = true;
  return x;
}

const std::vector<StartVariant> START_VARIANTS = {
    // Sprite 0 becomes a co-op start elsewhere in the hall; a start left out at the tools'
    // skill and the real start follow at the end of the list (sprites 27 and 28).
    {"CoopAndSkillExcludedStartsFirst",
     [](Map& map) {
       map.xsprites.push_back(coop_start());
       map.sprites[0].extra = static_cast<std::int16_t>(map.xsprites.size() - 1);
       map.sprites[0].x += 4000;
       XSprite excluded;
       excluded.launch_skill = 1u << 2;
       add_start(map, map.sprites[0].x + 1000, map.sprites[0].y, excluded);
       add_start(map, map.sprites[0].x - 4000, map.sprites[0].y, std::nullopt);
     },
     "E2M2 sprite 28 type=1 dist=0 rel_ang=0 dz=0 ambush=false deaf=false\n"},
    // No start sprite at all: the header's start.
    {"NoStartSprite", [](Map& map) { map.sprites[0].lotag = 2; }, ""},
    // A start outside every sector: the header's start.
    {"StartOutsideTheLevel",
     [](Map& map) {
       map.sprites[0].x = -5000;
       map.sprites[0].y = -5000;
     },
     ""},
};

class StartVariantCheck : public testing::TestWithParam<StartVariant> {};

// The checks see the level from where the player begins, so each tool prints what it prints
// for the plain level; only the start sprite's own line follows the sprite.
TEST_P(StartVariantCheck, ToolsPrintWhatThePlainLevelGives) {
  const StartVariant& v = GetParam();
  ScratchDir dir;
  testkit::DataFolder folder = testkit::make_data_folder();
  folder.remove_entry("E1M1.MAP");
  folder.remove_entry("E2M1.MAP");
  Map map = testkit::data_level("E2M2");
  v.change(map);
  folder.find_entry("E2M2.MAP")->data = testkit::write_map(map);
  ASSERT_TRUE(testkit::write_data_folder(folder, dir.path()));
  for (const CheckCase& c : CHECK_CASES) {
    if (c.status != 0) continue;
    std::string want = c.out;
    const std::string plain_start =
        "E2M2 sprite 0 type=1 dist=0 rel_ang=0 dz=0 ambush=false deaf=false\n";
    if (const auto at = want.find(plain_start); at != std::string::npos) {
      want.erase(at, plain_start.size());
      // The sprites of a listed type are printed in index order.
      want += v.start_line;
    }
    const RunResult r = run_tool(c.args, dir.path());
    EXPECT_EQ(r.out, want) << c.name;
    EXPECT_EQ(r.status, 0) << c.name << " " << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Starts, StartVariantCheck, testing::ValuesIn(START_VARIANTS),
                         [](const auto& tc) { return std::string(tc.param.name); });

}  // namespace
}  // namespace gw::game_checks_test
