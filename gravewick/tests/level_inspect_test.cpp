// End-to-end tests of the resource-set inspection tools on the generated data folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/data_folder.h"
#include "testkit/map_writer.h"
#include "testkit/scratch.h"

namespace gw::level_inspect_test {
namespace {

using testkit::RunResult;
using testkit::ScratchDir;

// Runs the program; "DATA" in the arguments stands for the generated folder (or `dir`).
RunResult run_tool(std::vector<std::string> args, const std::filesystem::path& dir = {}) {
  // `args` comes in by value and is moved on, so a caller that passes a table row's list, as
  // PrintsExactly does, gives away a copy and the row stays whole.
  return testkit::run_with_data(GW_EXE, std::move(args), dir);
}

// One command line and everything the run must give back. The two failure fields have defaults and
// come last or after `out`, so a row for a successful run stops at `out`, while a failure row must
// spell out its empty `out` before the status and the message.
struct ToolCase {
  // Becomes part of the gtest test name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  std::vector<std::string> args;
  std::string out;
  int status = 0;
  // Compared exactly and empty by default, so a successful run that prints anything on stderr
  // fails its row.
  std::string err;
};

// Shared by the WallsDoorSector row and the lower-case folder test. The door is shut: its ceiling
// is at z 0, level with the floor, as `off_ceil_z` has it for state 0, and `on_ceil_z` is -8192,
// the height of the hall's ceiling. Wallptr 8 and wallnum 4 give walls 8 to 11, and wall 11 points
// to wall 3 of sector 0, which points back in WallsHall. The last line counts over the level: no
// wall here has a cstat bit set, yet the total is 1, from wall 5 of the hall.
const std::string SECTOR_1 =
    "sector 1: Sector { wallptr: 8, wallnum: 4, ceiling: Plane { z: 0, stat: 0, picnum: 2, "
    "heinum: 0, shade: 0, pal: 0, xpan: 0, ypan: 0 }, floor: Plane { z: 0, stat: 0, picnum: 1, "
    "heinum: 0, shade: 0, pal: 0, xpan: 0, ypan: 0 }, visibility: 0, filler: 0, lotag: 600, "
    "hitag: 0, extra: 1 }\n"
    "xsector: XSector { reference: 0, state: 0, busy: 0, data: 0, tx_id: 0, busy_wave_a: 0, "
    "busy_wave_b: 0, rx_id: 100, command: 1, trigger_on: false, trigger_off: false, "
    "busy_time_a: 64, wait_time_a: 240, rest_state: false, interruptable: false, amplitude: 0, "
    "freq: 0, retrigger_a: false, retrigger_b: false, phase: 0, wave: 0, shade_always: false, "
    "shade_floor: false, shade_ceiling: false, shade_walls: false, shade: 0, pan_always: false, "
    "pan_floor: false, pan_ceiling: false, drag: false, underwater: false, depth: 0, "
    "pan_vel: 0, pan_angle: 0, decoupled: false, trigger_once: false, is_triggered: false, "
    "key: 0, push: false, vector: false, reserved: false, enter: false, exit: false, "
    "wallpush: false, color: false, busy_time_b: 0, wait_time_b: 0, stop_on: false, "
    "stop_off: false, ceil_pal: 0, off_ceil_z: 0, on_ceil_z: -8192, off_floor_z: 0, "
    "on_floor_z: 0, marker0: 0, marker1: 0, crush: false, ceil_xpan_frac: 0, "
    "ceil_ypan_frac: 0, floor_xpan_frac: 0, damage_type: 0, floor_pal: 0, floor_ypan_frac: 0, "
    "locked: false, wind_vel: 0, wind_ang: 0, wind_always: false, dude_lockout: false, "
    "bob_theta: 0, bob_z_range: 0, bob_speed: 0, bob_always: false, bob_floor: false, "
    "bob_ceiling: false, bob_rotate: false }\n"
    "wall 8: (2048,768) next=-1 ns=-1 cstat=0x0000 pic=0 over=0 rep=8x8 pan=0,0 shade=0 pal=0 "
    "lotag=0 x=None\n"
    "wall 9: (2304,768) next=16 ns=2 cstat=0x0000 pic=0 over=0 rep=8x8 pan=0,0 shade=0 pal=0 "
    "lotag=0 x=None\n"
    "wall 10: (2304,1280) next=-1 ns=-1 cstat=0x0000 pic=0 over=0 rep=8x8 pan=0,0 shade=0 "
    "pal=0 lotag=0 x=None\n"
    "wall 11: (2048,1280) next=3 ns=0 cstat=0x0000 pic=0 over=0 rep=8x8 pan=0,0 shade=0 pal=0 "
    "lotag=0 x=None\n"
    "sprite 0: type=1 pos=(512,1024,0) sect=0 pic=310 cstat=0x0 rep=64x64 x=None\n"
    "visibility 800\n"
    "masked walls total 1\n";

// Both minimums are inclusive and both must hold: a 64x64 tile is listed for "64 64", while tile
// 300, 32x64 in the SpritesSquare row, is tall enough but too narrow. New generated tiles of at
// least this size must be added here by hand, in order of number.
const std::string TILES_64 =
    "0: 64x64\n1: 64x64\n2: 64x64\n3: 64x64\n20: 128x128\n21: 128x128\n22: 128x128\n"
    "23: 128x128\n320: 256x128\n";

// Must stay below SECTOR_1 and TILES_64: the rows copy those strings while the globals are built,
// in order of definition. The rows also fix the edges of the arguments. SpritesRadiusZero is
// centred on the player start and still prints nothing, since a distance of 0 is not below 0.
// Sector 11 is refused because 11 sectors are numbered 0 to 10. A leading plus is accepted, a
// space or a minus before a channel is not, and a surplus argument is ignored. NoDataFolder lacks
// a map name too, yet reports the load, so the folder is loaded before the map name is asked for.
const std::vector<ToolCase> TOOL_CASES = {
    {"Survey",
     {"survey", "DATA"},
     "E1M1.MAP   links=6:1 7:1 9:1 10:1 11:0 12:0 13:0 14:0 path_sectors= 1 path_markers=  1 "
     "voxel_sprites=  4 sector_types={600, 612, 618}\n"
     "E1M2.MAP   links=6:0 7:0 9:0 10:0 11:0 12:0 13:0 14:0 path_sectors= 0 path_markers=  0 "
     "voxel_sprites=  0 sector_types={}\n"
     "E2M1.MAP   links=6:0 7:0 9:0 10:0 11:0 12:0 13:0 14:0 path_sectors= 0 path_markers=  0 "
     "voxel_sprites=  0 sector_types={}\n"
     "E2M2.MAP   links=6:0 7:0 9:0 10:0 11:0 12:0 13:0 14:0 path_sectors= 0 path_markers=  0 "
     "voxel_sprites=  6 sector_types={614, 616}\n"},
    {"ChanSendersAndReceivers",
     {"chan", "DATA", "E1M1", "100"},
     "sector 1 type=600 rx=100 tx=0 cmd=1 push=false enter=false on=false off=false state=0\n"
     "wall 7 type=20 rx=0 tx=100 cmd=3 push=true state=0 sector-of?\n"
     "wall 13 type=21 rx=100 tx=101 cmd=1 push=false state=1 sector-of?\n"
     "sprite 1 type=20 sect=0 pos=(1800,1024,-4096) rx=0 tx=100 cmd=3 push=true prox=false "
     "pickup=false touch=false state=0 busy=0 wait=0 data=(1, -2, 3, 4)\n"
     "sprite 2 type=30 sect=2 pos=(4200,1900,-2048) rx=100 tx=100 cmd=0 push=false prox=true "
     "pickup=false touch=false state=1 busy=120 wait=240 data=(-5, 0, 0, 0)\n"},
    {"ChanLowerCaseMapPlusNumber",
     {"chan", "DATA", "e1m1", "+101"},
     "wall 13 type=21 rx=100 tx=101 cmd=1 push=false state=1 sector-of?\n"},
    {"ChanNothingOnChannel", {"chan", "DATA", "E1M2", "0"}, ""},
    {"WallsDoorSector", {"walls", "DATA", "E1M1", "1"}, SECTOR_1},
    {"WallsHall",
     {"walls", "DATA", "E1M1", "0"},
     "sector 0: Sector { wallptr: 0, wallnum: 8, ceiling: Plane { z: -8192, stat: 0, picnum: 2, "
     "heinum: 0, shade: 0, pal: 0, xpan: 0, ypan: 0 }, floor: Plane { z: 0, stat: 0, picnum: 1, "
     "heinum: 0, shade: 0, pal: 0, xpan: 0, ypan: 0 }, visibility: 0, filler: 0, lotag: 0, "
     "hitag: 0, extra: -1 }\n"
     "wall 0: (0,0) next=20 ns=3 cstat=0x0000 pic=0 over=0 rep=8x8 pan=0,0 shade=0 pal=0 "
     "lotag=0 x=None\n"
     "wall 1: (1024,0) next=-1 ns=-1 cstat=0x0000 pic=0 over=0 rep=8x8 pan=0,0 shade=0 pal=0 "
     "lotag=0 x=None\n"
     "wall 2: (2048,0) next=-1 ns=-1 cstat=0x0000 pic=0 over=0 rep=8x8 pan=0,0 shade=0 pal=0 "
     "lotag=0 x=None\n"
     "wall 3: (2048,768) next=11 ns=1 cstat=0x0000 pic=0 over=0 rep=8x8 pan=0,0 shade=0 pal=0 "
     "lotag=0 x=None\n"
     "wall 4: (2048,1280) next=-1 ns=-1 cstat=0x0000 pic=0 over=0 rep=8x8 pan=0,0 shade=0 "
     "pal=0 lotag=0 x=None\n"
     "wall 5: (2048,2048) next=22 ns=4 cstat=0x0010 pic=0 over=3 rep=8x8 pan=0,0 shade=0 pal=0 "
     "lotag=0 x=None\n"
     "wall 6: (1024,2048) next=-1 ns=-1 cstat=0x0000 pic=0 over=0 rep=8x8 pan=0,0 shade=0 "
     "pal=0 lotag=0 x=None\n"
     "wall 7: (0,2048) next=-1 ns=-1 cstat=0x0000 pic=4 over=0 rep=8x8 pan=0,0 shade=0 pal=0 "
     "lotag=20 x=Some((0, 100, 0))\n"
     "sprite 0: type=1 pos=(512,1024,0) sect=0 pic=310 cstat=0x0 rep=64x64 x=None\n"
     "sprite 1: type=20 pos=(1800,1024,-4096) sect=0 pic=4 cstat=0x10 rep=64x64 "
     "x=Some((1, -2))\n"
     "sprite 8: type=100 pos=(1024,1536,0) sect=0 pic=304 cstat=0x0 rep=64x64 x=Some((0, 0))\n"
     "visibility 800\n"
     "masked walls total 1\n"},
    {"SpritesSquare",
     {"sprites", "DATA", "E1M1", "3800", "1024", "1000"},
     // The voxel sprites at x 2800 lie exactly R away and are left out.
     "2: sect=2 [c=-12288 f=0] type=30 stat=0 pos=(4200,1900,-2048) pic=304 16x16 view=0 "
     "frames=3 cstat=0x0 rep=64x64 pal=0 shade=0 x=Some((100, 100, -5, 0, 0, 1))\n"
     "3: sect=2 [c=-12288 f=0] type=201 stat=0 pos=(3800,1024,0) pic=300 32x64 view=0 frames=0 "
     "cstat=0x0 rep=64x64 pal=2 shade=-4 x=None\n"
     "6: sect=2 [c=-12288 f=0] type=0 stat=0 pos=(3200,400,0) pic=303 16x16 view=6 frames=0 "
     "cstat=0x0 rep=64x64 pal=0 shade=0 x=None\n"
     "7: sect=2 [c=-12288 f=0] type=0 stat=0 pos=(3200,1600,0) pic=308 16x16 view=6 frames=0 "
     "cstat=0x0 rep=64x64 pal=0 shade=0 x=None\n"},
    {"SpritesMarkers",
     {"sprites", "DATA", "E1M1", "8704", "2000", "3000"},
     "10: sect=5 [c=-8192 f=0] type=7 stat=0 pos=(8704,512,0) pic=0 64x64 view=0 frames=0 "
     "cstat=0x8000 rep=64x64 pal=0 shade=0 x=Some((0, 0, 1, 0, 0, 0))\n"
     "11: sect=6 [c=8192 f=16384] type=6 stat=0 pos=(8704,4608,8192) pic=0 64x64 view=0 "
     "frames=0 cstat=0x8000 rep=64x64 pal=0 shade=0 x=Some((0, 0, 1, 0, 0, 0))\n"
     "12: sect=5 [c=-8192 f=0] type=9 stat=0 pos=(8704,640,0) pic=0 64x64 view=0 frames=0 "
     "cstat=0x8000 rep=64x64 pal=0 shade=0 x=Some((0, 0, 2, 0, 0, 0))\n"
     "13: sect=6 [c=8192 f=16384] type=10 stat=0 pos=(8704,4736,8192) pic=0 64x64 view=0 "
     "frames=0 cstat=0x8000 rep=64x64 pal=0 shade=0 x=Some((0, 0, 2, 0, 0, 0))\n"},
    {"SpritesRadiusZero", {"sprites", "DATA", "E1M1", "512", "1024", "0"}, ""},
    // The player start lies 2^31 away in x: the difference must not wrap into the square.
    {"SpritesNoWrap", {"sprites", "DATA", "E1M1", "-2147483136", "1024", "1000"}, ""},
    {"FindVox",
     {"find-vox", "DATA", "E1M1"},
     "4: type=0 pic=301 vox=Some(0) view=6 pos=(2800,400,0) rep=64x64 cstat=0x0 ang=512\n"
     "5: type=0 pic=302 vox=Some(1) view=7 pos=(2800,1600,0) rep=32x32 cstat=0x0 ang=0\n"},
    {"FindVoxNone", {"find-vox", "DATA", "E2M1"}, ""},
    {"TilesScan", {"tiles-scan", "DATA", "64", "64"}, TILES_64},
    {"TilesScanWide", {"tiles-scan", "DATA", "200", "+100", "extra"}, "320: 256x128\n"},

    // Failures: a message on stderr and status 101; output printed before stays.
    {"MissingData", {"survey"}, "", 101, "missing argument DATA\n"},
    {"NoDataFolder",
     {"find-vox", "/nonexistent/gw"},
     "",
     101,
     "load: GLOAM.RFF not found in /nonexistent/gw - point Gravewick at your original Gloam "
     "directory\n"},
    {"MissingMap", {"walls", "DATA"}, "", 101, "missing argument MAP\n"},
    {"AbsentLevel", {"chan", "DATA", "E9M9", "1"}, "", 101, "level E9M9.MAP not found\n"},
    {"LevelNameNeedsNoExtension",
     {"find-vox", "DATA", "E1M1.MAP"},
     "",
     101,
     "level E1M1.MAP.MAP not found\n"},
    {"MissingChannel", {"chan", "DATA", "E1M1"}, "", 101, "missing argument CHANNEL\n"},
    {"NegativeChannel", {"chan", "DATA", "E1M1", "-1"}, "", 101, "invalid CHANNEL: \"-1\"\n"},
    {"ChannelWithSpace", {"chan", "DATA", "E1M1", " 1"}, "", 101, "invalid CHANNEL: \" 1\"\n"},
    {"SectorEqualToCount",
     {"walls", "DATA", "E1M1", "11"},
     "",
     101,
     "sector 11 out of range (11 sectors)\n"},
    {"SectorNegative", {"walls", "DATA", "E1M1", "-1"}, "", 101, "invalid SECTOR: \"-1\"\n"},
    {"SpritesMissingR", {"sprites", "DATA", "E1M1", "1", "2"}, "", 101, "missing argument R\n"},
    {"SpritesBadX",
     {"sprites", "DATA", "E1M1", "2147483648", "0", "1"},
     "",
     101,
     "invalid X: \"2147483648\"\n"},
    {"TilesScanTooWide",
     {"tiles-scan", "DATA", "65536", "0"},
     "",
     101,
     "invalid MIN_W: \"65536\"\n"},
    {"TilesScanMissingHeight", {"tiles-scan", "DATA", "1"}, "", 101, "missing argument MIN_H\n"},
};

// Holds no state: the row is the whole input, so each row of TOOL_CASES is a test of its own and
// can be run alone by its name.
class InspectTool : public testing::TestWithParam<ToolCase> {};

// The comparison is for whole strings, so a change in spacing, field order or line endings of a
// tool's output needs the same change in the table.
TEST_P(InspectTool, PrintsExactly) {
  const ToolCase& c = GetParam();
  RunResult r = run_tool(c.args);
  // The three checks are EXPECTs so that a failing row shows its output, status and message
  // together; a wrong output is often explained by the message.
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, c.err);
}

// Names the tests after the rows, as in Cases/InspectTool.PrintsExactly/Survey, in place of bare
// index numbers that would shift when a row is added.
INSTANTIATE_TEST_SUITE_P(Cases, InspectTool, testing::ValuesIn(TOOL_CASES),
                         [](const auto& tc) { return std::string(tc.param.name); });

// The expected text is built from the generator's own tile list, so new tiles need no edit here.
// That works only while the list is in the order the tool prints and has no tile the tool leaves
// out. The last check names one tile outright, with the line breaks around it so that a longer
// number ending in 4096 cannot match.
TEST(InspectTools, TilesScanZeroListsEveryTileWithPixels) {
  RunResult r = run_tool({"tiles-scan", "DATA", "0", "0"});
  // Stops here on failure, since comparing the long list after a failed run would only bury the
  // cause.
  ASSERT_EQ(r.status, 0);
  std::string expected;
  for (const auto& dt : testkit::data_tiles())
    expected += std::to_string(dt.number) + ": " + std::to_string(dt.tile.width) + "x" +
                std::to_string(dt.tile.height) + "\n";
  EXPECT_EQ(r.out, expected);
  // The space glyphs are all transparent but still have pixels.
  EXPECT_NE(r.out.find("\n4096: 4x7\n"), std::string::npos);
}

// The level is still asked for as E1M1 in capitals, and the output must equal that from the
// ordinary folder, so both the data files and the level are found whatever the case of the file
// names.
TEST(InspectTools, WorkOnALowerCaseFolder) {
  ScratchDir lower;
  ASSERT_TRUE(testkit::write_data_folder(testkit::make_data_folder(), lower.path(), true));
  EXPECT_EQ(run_tool({"walls", "DATA", "E1M1", "1"}, lower.path()).out, SECTOR_1);
  EXPECT_EQ(run_tool({"tiles-scan", "DATA", "64", "64"}, lower.path()).out, TILES_64);
}

// The survey goes through the levels in the order of the Survey row, E1M1 before E1M2. With the
// second one cut short, the line for the first must already be out and stay, and the run must end
// with status 101.
TEST(InspectTools, SurveyStopsAtTheFirstBrokenLevel) {
  ScratchDir dir;
  testkit::DataFolder folder = testkit::make_data_folder();
  // Leaves 20 bytes of the level in the entry, which still exists under its name, so the failure
  // comes from reading the level and not from looking it up.
  folder.find_entry("E1M2.MAP")->data.resize(20);
  ASSERT_TRUE(testkit::write_data_folder(folder, dir.path()));
  RunResult r = run_tool({"survey", "DATA"}, dir.path());
  EXPECT_EQ(r.status, 101);
  EXPECT_TRUE(r.out.starts_with("E1M1.MAP   links="));
  // Not even the start of a line may appear for the broken level: its line is printed only once
  // the level has been read.
  EXPECT_EQ(r.out.find("E1M2"), std::string::npos);
  // Only the presence of a message is checked, so its wording can change without touching this
  // test.
  EXPECT_FALSE(r.err.empty());
}

// A sprite with sector -1 has no planes of its own to show. The tool must not index the sectors
// with -1; it prints sector 0's heights, ceiling -8192 and floor 0, and keeps sect=-1 in the line.
TEST(InspectTools, SpriteWithoutSectorShowsSectorZeroPlanes) {
  ScratchDir dir;
  testkit::DataFolder folder = testkit::make_data_folder();
  Map map = testkit::data_level("E1M2");
  // The fields not set below keep their defaults, which the expected line shows as zeros, such as
  // rep=0x0, and as x=None.
  Sprite loose;
  loose.x = 5000;
  loose.y = 5000;
  loose.sectnum = -1;
  loose.picnum = 9999;  // outside the tile set: the empty tile
  // Goes last, after the level's own two sprites, which is why the expected line starts with index
  // 2.
  map.sprites.push_back(loose);
  folder.find_entry("E1M2.MAP")->data = testkit::write_map(map);
  ASSERT_TRUE(testkit::write_data_folder(folder, dir.path()));
  // The square is centred on the sprite with R 1, the smallest that can hold it, as R 0 matches
  // nothing. The other sprites must lie outside it for the output to be this one line.
  RunResult r = run_tool({"sprites", "DATA", "E1M2", "5000", "5000", "1"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "2: sect=-1 [c=-8192 f=0] type=0 stat=0 pos=(5000,5000,0) pic=9999 0x0 view=0 "
            "frames=0 cstat=0x0 rep=0x0 pal=0 shade=0 x=None\n");
}

}  // namespace
}  // namespace gw::level_inspect_test
