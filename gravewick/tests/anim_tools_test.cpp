// End-to-end tests of the weapon animation tool on the generated data folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/data_folder.h"
#include "testkit/scratch.h"

namespace gw::anim_tools_test {
namespace {

using testkit::RunResult;
using testkit::ScratchDir;

// The generated folder with two damaged animations added.
const ScratchDir& damaged_data() {
  // Both statics are set up on the first call, in this order, so the folder exists before the
  // initialiser below writes into it. Later calls reuse the same files.
  static const ScratchDir dir;
  static const bool written = [] {
    testkit::DataFolder folder = testkit::make_data_folder();
    // The two files fail differently: this one starts with the letters QAV but ends after six
    // bytes, while the next has 240 bytes, all zero, and so lacks those letters.
    folder.gloam.push_back({"SHORT.QAV", 40, Bytes{'Q', 'A', 'V', 0x1A, 0, 0}});
    folder.gloam.push_back({"UNSIGNED.QAV", 41, Bytes(240, 0)});
    return testkit::write_data_folder(folder, dir.path()).has_value();
  }();
  // Checked on every call, so each test that uses the folder reports a failed write, not just the
  // first.
  EXPECT_TRUE(written);
  return dir;
}

RunResult run_tool(std::vector<std::string> args, const std::filesystem::path& dir = {}) {
  return testkit::run_with_data(GW_EXE, std::move(args), dir);
}

// Cases are aggregates filled in member order. A successful run stops after out, which leaves
// status 0 and err empty.
struct QavToolCase {
  const char* name;
  std::vector<std::string> args;
  std::string out;
  int status = 0;
  std::string err;
};

// Must stay above QAV_CASES: objects in one file are initialised in order of definition, and the
// table copies this string twice.
const std::string HOOK_RAISE =
    "ticks=6 dur=12 origin=(160,200) frames=2\n"
    "0: cb=0 snd=0 | pic4(32x32 off 0,0) @(-20,40) z=0x10000 stat=0x0 sh=0 pal=0\n"
    "1: cb=0 snd=0 | pic4(32x32 off 0,0) @(-20,10) z=0x10000 stat=0x0 sh=0 pal=0 | "
    "pic320(256x128 off 3,-2) @(30,-5) z=0x0 stat=0x11 sh=-3 pal=2\n";

const std::vector<QavToolCase> QAV_CASES = {
    {"Raise", {"qav", "DATA", "HOOKUP"}, HOOK_RAISE},
    {"LowerCaseName", {"qav", "DATA", "hookup", "extra"}, HOOK_RAISE},
    {"SwingWithSoundCallbackAndEmptyFrame",
     {"qav", "DATA", "HOOKHIT"},
     "ticks=4 dur=10 origin=(160,200) frames=3\n"
     "0: cb=0 snd=1101 | pic3(64x64 off 0,0) @(0,0) z=0x10000 stat=0x0 sh=0 pal=0\n"
     // Tile 9999 lies beyond the tile set and shows the empty tile's values.
     "1: cb=1 snd=0 | pic9999(0x0 off 0,0) @(5,5) z=0x10000 stat=0x0 sh=0 pal=0 | "
     "pic300(32x64 off 0,-4) @(-8,2) z=0xffffffff stat=0x0 sh=0 pal=0\n"
     "2: cb=0 snd=0 | \n"},
    {"MissingData", {"qav"}, "", 101, "missing argument DATA\n"},
    {"MissingName", {"qav", "DATA"}, "", 101, "missing argument NAME\n"},
    {"AbsentEntry", {"qav", "DATA", "NOPE"}, "", 101, "NOPE.QAV not found\n"},
    {"NameNeedsNoExtension", {"qav", "DATA", "HOOKUP.QAV"}, "", 101, "HOOKUP.QAV.QAV not found\n"},
    {"NoDataFolder",
     {"qav", "/nonexistent/gw", "HOOKUP"},
     "",
     101,
     "load: GLOAM.RFF not found in /nonexistent/gw - point Gravewick at your original Gloam "
     "directory\n"},
};

class QavTool : public testing::TestWithParam<QavToolCase> {};

TEST_P(QavTool, PrintsExactly) {
  const QavToolCase& c = GetParam();
  RunResult r = run_tool(c.args);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, c.err);
}

// The name becomes part of the test's name, as in Cases/QavTool.PrintsExactly/Raise, so it must be
// unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, QavTool, testing::ValuesIn(QAV_CASES),
                         [](const auto& tc) { return std::string(tc.param.name); });

// The Cases prefix keeps the parameterised suite apart from this plain one, though both say
// QavTool.
TEST(QavTool, FilesThatDoNotParseStopTheTool) {
  for (const char* name : {"SHORT", "UNSIGNED"}) {
    RunResult r = run_tool({"qav", "DATA", name}, damaged_data().path());
    EXPECT_EQ(r.status, 101) << name;
    EXPECT_EQ(r.out, "") << name;
    EXPECT_EQ(r.err, std::string(name) + ".QAV is not a QAV animation\n");
  }
}

}  // namespace
}  // namespace gw::anim_tools_test
