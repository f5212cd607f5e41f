/*
 * Checks the command-line tools against one tool table of names, usages and handlers, from which
 * the dispatch tests, the argument tests and the README comparison all take their rows. Some tests
 * call run_tool_command inside the test process, while others start the built program and judge
 * its exit status, stdout and stderr. The inputs are archives, maps, movies and disc images
 * generated into scratch folders. A missing or bad argument is thrown as a ToolStop, and a stopped
 * tool is expected to leave its message on stderr and status 101. A tool added or moved in the
 * table also needs its entry in TOOL_NAMES, FULL_RUNS and the README at the same place.
 */
#include "gravewick/tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/fileio.h"
#include "gravewick/tools/common.h"
#include "gravewick/tools/text_forms.h"
#include "testkit/cd_writer.h"
#include "testkit/data_folder.h"
#include "testkit/level_builder.h"
#include "testkit/map_writer.h"
#include "testkit/midi_writer.h"
#include "testkit/readme_table.h"
#include "testkit/rff_writer.h"
#include "testkit/scratch.h"
#include "testkit/smk_encoder.h"
#include "testkit/timbre_writer.h"

namespace gw::tools_test {
namespace {

using testkit::RffBuilder;
using testkit::RunResult;
using testkit::ScratchDir;

// Starts the built program itself, so the arguments begin with the tool's name. The vectors handed
// to run_tool_command differ: they hold the program's name first and the tool's name second.
RunResult run(const std::vector<std::string>& args) {
  return testkit::run_program(GW_EXE, args);
}

// --- Dispatcher ---

TEST(ToolDispatch, OnlyExactToolNamesAreTaken) {
  // These are near misses: a bare program name, wrong case, a cut or doubled last letter, a
  // trailing space and an empty word. A lookup that trimmed, folded case or matched prefixes would
  // take one of them.
  const std::vector<std::vector<std::string>> not_tools = {{"gravewick"},
                                                           {"gravewick", "--windowed"},
                                                           {"gravewick", "Shot"},
                                                           {"gravewick", "shots"},
                                                           {"gravewick", "qa"},
                                                           {"gravewick", "rff-lis"},
                                                           {"gravewick", ""},
                                                           {"gravewick", "RFF-LIST"},
                                                           {"gravewick", "rff-list "},
                                                           {"gravewick", "extract-moviess"}};
  // The result is an optional status, so false here means that no tool was taken. A tool that ran
  // and returned 0 would still give an engaged optional and fail the check.
  for (const auto& args : not_tools) EXPECT_FALSE(run_tool_command(args)) << args.back();
  for (const auto& t : tool_table()) {
    // Addresses are compared, so the lookup must return the row inside the table and not a copy,
    // and the loop has to bind by reference. Two rows sharing a name would fail too, since one
    // name can lead to only one address.
    EXPECT_EQ(find_tool_entry(t.name), &t) << t.name;
    EXPECT_EQ(find_tool(t.name), t.handler) << t.name;
    EXPECT_GE(t.name.size(), 3u);
    EXPECT_LE(t.name.size(), 14u);
  }
  EXPECT_EQ(find_tool_entry("no-such-tool"), nullptr);
}

// The dispatcher's tools, in the order of the tool table: a row lost, added or moved fails.
constexpr std::string_view TOOL_NAMES[] = {
    "rff-list",     "rff-extract", "map-info",    "survey",        "chan",       "walls",
    "sprites",      "find-vox",    "tiles-scan",  "qav",           "shot",       "shotg",
    "perf",         "scale-test",  "topdown",     "sheet",         "tile",       "vox-test",
    "menu-shot",    "midi-info",   "midi-render", "smk-frames",    "extract-cd", "extract-movies",
    "dude-visible", "vox-visible", "dude-near",   "frozen-slides", "noise-test"};

TEST(ToolDispatch, TheTableHoldsTheTwentyNineToolsInOrder) {
  std::vector<std::string_view> names;
  for (const ToolEntry& t : tool_table()) names.push_back(t.name);
  EXPECT_EQ(names, std::vector<std::string_view>(std::begin(TOOL_NAMES), std::end(TOOL_NAMES)));
  EXPECT_EQ(names.size(), 29u);
}

// --- Arguments by name ---

struct UsageCase {
  const char* name;
  std::string_view usage;
  // A position is an index into the whole argument vector. Index 0 is the program and 1 the tool,
  // so the first named argument stands at 2. The last member tells whether the name takes the rest
  // of the line.
  std::vector<ToolArgName> names;
};

const UsageCase USAGE_CASES[] = {
    {"Single", "FILE", {{"FILE", 2, false}}},
    {"Required", "RFF NAME OUT", {{"RFF", 2, false}, {"NAME", 3, false}, {"OUT", 4, false}}},
    {"NestedOptional",
     "DATA MAP OUT [W [H [X Y Z ANG HORIZ]]]",
     {{"DATA", 2, false},
      {"MAP", 3, false},
      {"OUT", 4, false},
      {"W", 5, false},
      {"H", 6, false},
      {"X", 7, false},
      {"Y", 8, false},
      {"Z", 9, false},
      {"ANG", 10, false},
      {"HORIZ", 11, false}}},
    {"OptionalRepeating",
     "DATA RADIUS [TYPE...]",
     {{"DATA", 2, false}, {"RADIUS", 3, false}, {"TYPE", 4, true}}},
    {"Repeating", "DATA MAP...", {{"DATA", 2, false}, {"MAP", 3, true}}},
};

class ToolUsage : public ::testing::TestWithParam<UsageCase> {};

// Brackets mark arguments as optional but do not shift them or show up in the result: in "DATA MAP
// OUT [W [H [X Y Z ANG HORIZ]]]" HORIZ is the tenth name and so stands at position 11. A trailing
// "..." is cut from the name and becomes the repeats flag.
TEST_P(ToolUsage, NamesStandInOrderFromPositionTwo) {
  const std::vector<ToolArgName> got = parse_tool_usage(GetParam().usage);
  // This has to be a fatal check, because the loop indexes the expected names by the size of the
  // parsed ones and would read past their end if more came back.
  ASSERT_EQ(got.size(), GetParam().names.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].name, GetParam().names[i].name) << i;
    EXPECT_EQ(got[i].position, GetParam().names[i].position) << i;
    EXPECT_EQ(got[i].repeats, GetParam().names[i].repeats) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolUsage, ::testing::ValuesIn(USAGE_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

// The message a stop carries, or none when `f` ran to its end.
template <class F>
std::optional<std::string> stop_of(F f) {
  // Only ToolStop is caught. Another exception type passes through and fails the running test, so
  // an unexpected error cannot be mistaken for a stop or for a normal end.
  try {
    f();
  } catch (const ToolStop& stop) {
    return stop.message;
  }
  return std::nullopt;
}

TEST(ToolArguments, AreAskedForByTheNamesOfTheUsage) {
  const std::vector<std::string> all = {"gw", "perf", "data", "E1M1", "+640", "x", "y"};
  // W is at position 4 and reads "+640" as 640, and H is at 5 and holds "x". The "y" at position 6
  // has no name in the usage and causes no stop. H counts as present although it is no number,
  // since the conversion happens only when a number is asked for.
  const ToolArgs args(all, "DATA MAP [W [H]]");
  EXPECT_EQ(args.text("DATA"), "data");
  EXPECT_EQ(args.path("MAP"), std::filesystem::path("E1M1"));
  EXPECT_EQ(args.number<std::uint32_t>("W"), 640u);
  EXPECT_TRUE(args.has("H"));
  EXPECT_EQ(stop_of([&] { (void)args.real("H"); }), "invalid H: \"x\"");

  // The first four words end with MAP at position 3, so W is absent. Asking whether it is there is
  // allowed, while asking for its text stops the tool with the argument's name.
  const ToolArgs short_args(std::span<const std::string>(all).first(4), "DATA MAP [W [H]]");
  EXPECT_FALSE(short_args.has("W"));
  EXPECT_EQ(stop_of([&] { (void)short_args.text("W"); }), "missing argument W");

  const ToolArgs listed(all, "DATA MAP...");
  EXPECT_EQ(std::vector<std::string>(listed.rest("MAP").begin(), listed.rest("MAP").end()),
            (std::vector<std::string>{"E1M1", "+640", "x", "y"}));
  // Only the program, the tool and DATA are left, so the repeating name has no words. That yields
  // an empty list and not a "missing argument" stop, which leaves the handler to decide what an
  // empty list means.
  const ToolArgs none(std::span<const std::string>(all).first(3), "DATA MAP...");
  EXPECT_TRUE(none.rest("MAP").empty());
}

TEST(ToolArguments, ANameTheUsageDoesNotHoldStopsTheTool) {
  const std::vector<std::string> all = {"gw", "dude-near", "data", "100", "201"};
  const ToolArgs args(all, "DATA RADIUS [TYPE...]");
  const std::string unknown(UNKNOWN_ARGUMENT_MESSAGE);
  // The stop depends on the name and not on what was typed: names are matched with their case, so
  // "data" is unknown although DATA is in the usage and has a value.
  EXPECT_EQ(stop_of([&] { (void)args.text("FILE"); }), unknown + "FILE");
  EXPECT_EQ(stop_of([&] { (void)args.has("data"); }), unknown + "data");
  // A repeating name is asked for as a list, and only as one.
  EXPECT_EQ(stop_of([&] { (void)args.text("TYPE"); }), unknown + "TYPE");
  // A list request puts "..." after the name in its message, so the text tells a single name asked
  // for as a list from a list asked for as a single value. TYPE has the value "201" at position 4,
  // yet asking for it as one text still stops.
  EXPECT_EQ(stop_of([&] { (void)args.rest("RADIUS"); }), unknown + "RADIUS...");
  EXPECT_EQ(stop_of([&] { (void)args.rest("TYPE"); }), std::nullopt);
}

// Each tool, given nothing after its name, stops at the first argument its table row lists,
// by that name, before it reads or writes anything.
class ToolRows : public ::testing::TestWithParam<ToolEntry> {};

TEST_P(ToolRows, AToolWithoutArgumentsAsksForItsFirstListedArgument) {
  const ToolEntry& t = GetParam();
  ASSERT_NE(t.handler, nullptr);
  EXPECT_EQ(find_tool(t.name), t.handler);
  // Takes the usage up to its first space. A usage of one word has no space, find then gives npos,
  // and substr returns the whole word.
  const std::string_view first = t.arguments.substr(0, t.arguments.find(' '));
  // A tool whose first argument were optional would start its work here instead of stopping. The
  // check ends the test before the captures begin, because a capture left open would break the
  // next test that starts one.
  ASSERT_FALSE(first.empty() || first.front() == '[') << t.arguments;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const std::optional<int> status =
      run_tool_command(std::vector<std::string>{"gw", std::string(t.name)});
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, TOOL_FAILURE_STATUS);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "missing argument " + std::string(first) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Table, ToolRows,
                         ::testing::ValuesIn(tool_table().begin(), tool_table().end()),
                         [](const auto& p) {
                           // GoogleTest accepts only letters, digits and underscores in the name
                           // of a parameterized case, so the hyphens of the tool names are
                           // replaced.
                           std::string name(p.param.name);
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// --- Every tool run with every argument of its usage ---

// A small movie of two 8 x 4 frames.
Bytes two_frame_movie() {
  testkit::SmkMovie movie;
  movie.width = 8;
  movie.height = 4;
  for (std::uint8_t k = 0; k < 2; ++k) {
    testkit::SmkFrame f;
    // 32 pixels are the 8 x 4 of one frame. Frame 0 is filled with 0 and frame 1 with 1, so the
    // two pictures differ, and only the first is given a palette.
    f.pixels.assign(32, k);
    if (k == 0) f.palette = testkit::SmkPalette{};
    movie.frames.push_back(std::move(f));
  }
  return testkit::encode_smk(movie);
}

// The generated data folder with an instrument bank and a song in its sound archive, a movie
// and a disc image holding an audio track and that movie.
struct FullRunFiles {
  // Must stay the first member: data is initialized from it, and members are destroyed in reverse
  // order, so the folder outlives the paths that point into it.
  ScratchDir dir;
  std::filesystem::path data = dir / "data";
  std::filesystem::path movie;
  std::filesystem::path cue;

  FullRunFiles() {
    testkit::DataFolder folder = testkit::make_data_folder();
    const testkit::TimbreSpec timbres[] = {testkit::TimbreSpec{}};
    folder.sounds.push_back({"GMTIMBRE.TMB", 1, testkit::timbre_bank(timbres)});
    testkit::MidiTrackBuilder track;
    track.program(0, 0, 0).note_on(0, 0, 69, 127).note_off(96, 0, 69).end();
    // The midi-render row of FULL_RUNS asks for this song as "tone", so the two names have to be
    // changed together.
    folder.sounds.push_back({"TONE.MID", 2, testkit::MidiFileBuilder(96).track(track).build()});
    // A fatal ASSERT cannot be used in a constructor, since it returns from the function it stands
    // in. A failed write is therefore recorded here and the setup goes on.
    EXPECT_TRUE(testkit::write_data_folder(folder, data));
    const Bytes smk = two_frame_movie();
    movie = dir.write("m.smk", smk);
    testkit::IsoVolume vol;
    // The same movie bytes are used as a loose file for smk-frames and inside the image for
    // extract-movies. The ";1" is the version suffix that ISO 9660 puts on file names.
    vol.folders.push_back({"MOVIE", {{"INTRO.SMK;1", smk}}, {}});
    testkit::CdImageBuilder cd;
    // 2352 bytes are exactly one raw CD sector, the shortest whole audio track.
    cd.data_track(vol).audio_track(Bytes(2352, 1));
    cue = cd.write(dir.path(), "disc");
  }
};

const FullRunFiles& full_run_files() {
  // Built on first use and then shared by the full runs in this process, which saves generating
  // the data again for each tool. The runs are given a scratch folder of their own for output, so
  // that one does not meet the files of another.
  static const FullRunFiles files;
  return files;
}

struct FullRun {
  std::vector<std::string> args;  // DATA, @ (its GLOAM.RFF), SMK, CUE and # (an empty folder)
  // Added to the environment of the started program. The perf row sets GW_SECS=1 here, and the
  // other rows leave the list empty.
  std::vector<std::string> env = {};
};

// One command line per row of the tool table, in its order, with every argument its usage
// lists, the optional ones too, so that each handler asks for every name it uses.
const FullRun FULL_RUNS[] = {
    {{"rff-list", "@"}},
    {{"rff-extract", "@", "E1M1.MAP", "#/e1m1.map"}},
    {{"map-info", "@"}},
    {{"survey", "DATA"}},
    {{"chan", "DATA", "E1M1", "100"}},
    {{"walls", "DATA", "E1M1", "0"}},
    {{"sprites", "DATA", "E1M1", "0", "0", "100000"}},
    {{"find-vox", "DATA", "E1M1"}},
    {{"tiles-scan", "DATA", "1", "1"}},
    {{"qav", "DATA", "HOOKUP"}},
    {{"shot", "DATA", "E1M1", "#/shot.png", "64", "48", "3000", "1000", "-4000", "1024", "10"}},
    {{"shotg", "DATA", "E1M1", "#/shotg.png", "64", "48", "0", "64", "0"}},
    {{"perf", "DATA", "E1M1", "64", "48"}, {"GW_SECS=1"}},
    {{"scale-test", "DATA", "E1M1", "#"}},
    {{"topdown", "DATA", "E1M1", "#/plan.png", "0", "0", "8192"}},
    {{"sheet", "DATA", "0", "15", "#/sheet.png"}},
    {{"tile", "DATA", "0", "#/tile.png"}},
    {{"vox-test", "DATA", "301", "#/vox.png", "512"}},
    {{"menu-shot", "DATA", "#/menu.png"}},
    {{"midi-info", "DATA"}},
    {{"midi-render", "DATA", "tone", "#/tone.wav", "0.1"}},
    {{"smk-frames", "SMK", "#", "1"}},
    {{"extract-cd", "CUE", "#/music"}},
    {{"extract-movies", "CUE", "#/movies"}},
    {{"dude-visible", "DATA"}},
    {{"vox-visible", "DATA"}},
    {{"dude-near", "DATA", "100000", "202", "203"}},
    {{"frozen-slides", "DATA"}},
    {{"noise-test", "DATA", "E1M1", "E1M2"}},
};

class ToolFullRuns : public ::testing::TestWithParam<FullRun> {};

// Swaps the placeholders of a FULL_RUNS row for real paths, then runs the tool in its own process.
// DATA, @, SMK and CUE must be the whole word, while # only has to lead it: "#/shot.png" becomes
// the scratch folder followed by "/shot.png", and "#" alone is the folder itself. What the tools
// print or write is not compared here.
TEST_P(ToolFullRuns, EveryArgumentIsAskedForByANameOfTheUsage) {
  const FullRunFiles& files = full_run_files();
  const ScratchDir out;
  std::vector<std::string> args;
  for (const std::string& a : GetParam().args) {
    if (a == "DATA")
      args.push_back(path_to_utf8(files.data));
    else if (a == "@")
      args.push_back(path_to_utf8(files.data / "GLOAM.RFF"));
    else if (a == "SMK")
      args.push_back(path_to_utf8(files.movie));
    else if (a == "CUE")
      args.push_back(path_to_utf8(files.cue));
    else if (a.starts_with("#"))
      args.push_back(path_to_utf8(out.path()) + a.substr(1));
    else
      args.push_back(a);
  }
  const RunResult r = testkit::run_program(GW_EXE, args, out.path(), GetParam().env);
  // Checked apart from the status so that a handler asking for a name its usage lacks is reported
  // as that, and not just as a run that failed.
  EXPECT_EQ(r.err.find(UNKNOWN_ARGUMENT_MESSAGE), std::string::npos) << r.err;
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST(ToolFullRunTable, OneRunPerToolInTheTablesOrder) {
  // Fatal, because the loop uses one index for both tables.
  ASSERT_EQ(std::size(FULL_RUNS), tool_table().size());
  for (std::size_t i = 0; i < std::size(FULL_RUNS); ++i) {
    EXPECT_EQ(FULL_RUNS[i].args.front(), tool_table()[i].name);
    // The tool's name and every argument of its usage, the optional ones included.
    const std::vector<ToolArgName> names = parse_tool_usage(tool_table()[i].arguments);
    const bool repeats = !names.empty() && names.back().repeats;
    // The extra 1 is for the tool's own name, and a repeating argument must be given at least
    // twice so that its list holds more than one word. For "DATA RADIUS [TYPE...]" that makes 3 +
    // 1 + 1 = 5 words, which is what the dude-near row has.
    EXPECT_GE(FULL_RUNS[i].args.size(), names.size() + 1 + (repeats ? 1 : 0)) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ToolFullRuns, ::testing::ValuesIn(FULL_RUNS), [](const auto& p) {
  std::string name = p.param.args.front();
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
});

// --- The README's table of tools ---

// The rows of the README's table of tools: (name, arguments).
std::vector<std::pair<std::string, std::string>> readme_tool_rows(std::string_view text) {
  // The header and its separator line are handed over as the text to look for, so rewording the
  // heading in the README means changing this string too.
  return testkit::readme_table_rows(text, "| tool | arguments | what it does |\n|---|---|---|\n");
}

TEST(ReadmeTools, TheTableListsEveryToolWithItsArguments) {
  const std::filesystem::path readme = path_from_utf8(GW_README);
#ifdef _WIN32
  if (!std::filesystem::exists(readme)) GTEST_SKIP() << "the source folder is not reachable";
#endif
  const std::string text = testkit::read_text(readme);
  std::vector<std::pair<std::string, std::string>> want;
  for (const ToolEntry& t : tool_table()) want.emplace_back(t.name, t.arguments);
  // The two lists are compared whole, so a missing row, an extra row, a different order or a
  // changed usage text fails.
  EXPECT_EQ(readme_tool_rows(text), want);
}

TEST(ReadmeTools, TheRowsAreReadFromTheTableAlone) {
  // One line shaped like a row stands before the header and another after a blank line, and
  // neither may be read. From the rows between them the backticks and the third column are
  // dropped.
  const std::string text =
      "intro | not a row |\n"
      "| tool | arguments | what it does |\n|---|---|---|\n"
      "| `rff-list` | `FILE` | prints a directory |\n"
      "| `dude-near` | `DATA RADIUS [TYPE...]` | lists sprites |\n"
      "\n| `after` | `the table` | ignored |\n";
  EXPECT_EQ(readme_tool_rows(text),
            (std::vector<std::pair<std::string, std::string>>{
                {"rff-list", "FILE"}, {"dude-near", "DATA RADIUS [TYPE...]"}}));
}

// --- Exit status and failed writes ---

// Tools run in-process: the dispatcher hands the status back instead of ending the process.
TEST(ToolStatus, HandlersReturnTheirStatusInProcess) {
  ScratchDir dir;
  RffBuilder b;
  b.add("E1M1", "MAP", 1, testkit::text_bytes("map bytes"));
  const std::string rff = dir.write("A.RFF", b.build(0x0200)).string();

  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run_tool_command(std::vector<std::string>{"gw", "rff-list", rff}), 0);
  // A stop inside a handler comes back as the value 101 and does not end the process, or the calls
  // after this one would never run.
  EXPECT_EQ(run_tool_command(std::vector<std::string>{"gw", "rff-list"}), 101);
  EXPECT_EQ(run_tool_command(std::vector<std::string>{"gw", "rff-extract", rff, "NONE.MAP", "x"}),
            101);
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "version 0x200, 1 entries\nE1M1.MAP     id=    1 size=       9 flags=0x00\n");
  EXPECT_EQ(err, "missing argument FILE\nentry not found\n");
  // An unknown tool gives no status at all, which a caller can tell apart from a tool that ran and
  // failed with 101.
  EXPECT_EQ(run_tool_command(std::vector<std::string>{"gw", "no-such-tool"}), std::nullopt);
}

struct StreamFailure {
  const char* name;
  std::vector<std::string> args;  // "DATA" is the generated data folder
  bool out_full;                  // standard output on /dev/full
  bool err_full;                  // standard error on /dev/full
  std::string err;                // the start of stderr when it is captured
};

// Every write to /dev/full fails with "no space left". Output that was lost is a failure,
// and no failed write aborts the program.
const StreamFailure STREAM_FAILURES[] = {
    // Enough lines to fill the output buffer while the tool runs.
    {"ManyLinesToAFullStdout",
     {"tiles-scan", "DATA", "0", "0"},
     true,
     false,
     "cannot write to standard output: No space left on device\n"},
    // A few lines, all still buffered when the tool ends.
    {"FewLinesToAFullStdout",
     {"tiles-scan", "DATA", "200", "100"},
     true,
     false,
     "cannot write to standard output: No space left on device\n"},
    {"StopMessageToAFullStderr", {"tiles-scan", "DATA", "1"}, false, true, ""},
    {"BothFull", {"tiles-scan", "DATA", "0", "0"}, true, true, ""},
    // extract-movies reports its failure on stderr and would end normally.
    {"ReportToAFullStderr", {"extract-movies", "/nonexistent.cue", "out"}, false, true, ""},
};

class ToolStreams : public ::testing::TestWithParam<StreamFailure> {};

TEST_P(ToolStreams, AFailedWriteEndsWithStatus101) {
  if (!std::filesystem::exists("/dev/full"))
    GTEST_SKIP() << "needs /dev/full, whose every write fails with no space left: none here";
  const StreamFailure& c = GetParam();
  std::vector<std::string> args;
  // The folder can be replaced only now, when the test runs, because the table of cases is built
  // before any test has made it.
  for (const std::string& a : c.args)
    args.push_back(a == "DATA" ? path_to_utf8(testkit::shared_data_folder()) : a);
  const testkit::RunStreams streams{.out = c.out_full ? "/dev/full" : "",
                                    .err = c.err_full ? "/dev/full" : ""};
  const RunResult r = testkit::run_program(GW_EXE, args, {}, {}, streams);
  // The same status is wanted whether the tool had finished its work, was stopping anyway or could
  // report nothing, as when both streams are full.
  EXPECT_EQ(r.status, 101);
  // With stderr on /dev/full there is no text left to look at, so the status alone decides.
  // Otherwise the text must match in full, and a second message after the first would fail.
  if (!c.err_full) {
    EXPECT_EQ(r.err, c.err);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolStreams, ::testing::ValuesIn(STREAM_FAILURES),
                         [](const auto& p) { return std::string(p.param.name); });

// --- Argument syntax ---

TEST(ToolArguments, IntegersAreStrictDecimal) {
  EXPECT_EQ(parse_int<std::int32_t>("+5"), 5);
  EXPECT_EQ(parse_int<std::int32_t>("-5"), -5);
  EXPECT_EQ(parse_int<std::int32_t>("007"), 7);
  // The lowest value has a magnitude one above INT32_MAX, so a parser that read the digits into an
  // int32 and negated them afterwards would wrongly refuse it.
  EXPECT_EQ(parse_int<std::int32_t>("-2147483648"), INT32_MIN);
  EXPECT_EQ(parse_int<std::uint32_t>("4294967295"), 4294967295u);
  EXPECT_EQ(parse_int<std::uint16_t>("+65535"), 65535);
  for (const char* bad : {"", "+", "-", " 5", "5 ", "+-5", "-+5", "0x10", "1e3", "5.0", "--5"})
    EXPECT_EQ(parse_int<std::int32_t>(bad), std::nullopt) << bad;
  // An unsigned type takes a leading plus but refuses a minus outright, even for "-0", whose value
  // would fit.
  EXPECT_EQ(parse_int<std::uint32_t>("-5"), std::nullopt);
  EXPECT_EQ(parse_int<std::uint32_t>("-0"), std::nullopt);
  // The first value past the range of each type must be refused and not wrapped: 4294967296 would
  // wrap to 0 in 32 bits, and 65536 to 0 in 16.
  EXPECT_EQ(parse_int<std::uint32_t>("4294967296"), std::nullopt);
  EXPECT_EQ(parse_int<std::int32_t>("2147483648"), std::nullopt);
  EXPECT_EQ(parse_int<std::uint16_t>("65536"), std::nullopt);
}

TEST(ToolArguments, RealsTakeDecimalAndExponentForms) {
  EXPECT_EQ(parse_real("0.5"), 0.5);
  EXPECT_EQ(parse_real("-1e3"), -1000.0);
  EXPECT_EQ(parse_real("+2"), 2.0);
  EXPECT_EQ(parse_real(".25"), 0.25);
  EXPECT_EQ(parse_real("3."), 3.0);
  // The C library's strtod would take "inf", "nan", "0x1p3" and the leading space, so the parser
  // has to be stricter than that.
  for (const char* bad : {"", "abc", "inf", "nan", "1.5x", " 1", "+-1", "0x1p3"})
    EXPECT_EQ(parse_real(bad), std::nullopt) << bad;
}

// --- Text forms ---

TEST(TextForms, DebugFormsOfValues) {
  EXPECT_EQ(debug_form(std::optional<int>{}), "None");
  EXPECT_EQ(debug_form(std::optional<std::uint8_t>{7}), "Some(7)");
  EXPECT_EQ(debug_form(std::make_tuple(std::uint32_t{1}, std::int32_t{-2}, true)), "(1, -2, true)");
  // An optional adds its own parentheses around those of the tuple, which gives the doubled pair.
  EXPECT_EQ(debug_form(std::optional(std::make_tuple(3, 4))), "Some((3, 4))");
  EXPECT_EQ(debug_form(std::vector<std::int16_t>{0, -1, 2}), "[0, -1, 2]");
  EXPECT_EQ(debug_form(std::vector<int>{}), "[]");
  EXPECT_EQ(debug_form(std::set<int>{612, 600, 601}), "{600, 601, 612}");
  EXPECT_EQ(debug_form(std::set<int>{}), "{}");
  // Eight-bit integers are character types in C++, and a plain stream would print them as
  // characters. They must come out as numbers.
  EXPECT_EQ(debug_form(std::int8_t{-128}), "-128");
  EXPECT_EQ(debug_form(std::uint8_t{255}), "255");
}

TEST(TextForms, TextIsPaddedByCharacters) {
  EXPECT_EQ(pad_text("E1M1.MAP", 10), "E1M1.MAP  ");
  // The three bytes EF BF BD are one character, U+FFFD. The text is 9 bytes but 7 characters long,
  // so a width of 8 adds one space, where counting bytes would add none.
  EXPECT_EQ(pad_text("AB\xEF\xBF\xBD.RAW", 8), "AB\xEF\xBF\xBD.RAW ");
  EXPECT_EQ(pad_text("\xC3\xA9", 3), "\xC3\xA9  ");
  EXPECT_EQ(pad_text("\xE6\x97\xA5", 3), "\xE6\x97\xA5  ");  // a wide character is one
  // The width is a minimum: twelve characters in a field of ten stay whole and get no space.
  EXPECT_EQ(pad_text("LONGNAME.SEQ", 10), "LONGNAME.SEQ");
  EXPECT_EQ(pad_text("", 2), "  ");
}

TEST(TextForms, DebugFormsOfRecords) {
  Sector s;
  s.wallptr = 4;
  s.wallnum = 3;
  // Filled by position, in the order the printed form shows: z, stat, picnum, heinum, shade, pal,
  // xpan, ypan. The negative values and the 255 show that signed and unsigned fields keep their
  // values in print.
  s.ceiling = Plane{-8192, 2, 10, -256, -3, 1, 0, 255};
  s.floor.z = 512;
  s.lotag = 600;
  s.extra = 1;
  EXPECT_EQ(debug_form(s),
            "Sector { wallptr: 4, wallnum: 3, ceiling: Plane { z: -8192, stat: 2, picnum: 10, "
            "heinum: -256, shade: -3, pal: 1, xpan: 0, ypan: 255 }, floor: Plane { z: 512, "
            "stat: 0, picnum: 0, heinum: 0, shade: 0, pal: 0, xpan: 0, ypan: 0 }, visibility: 0, "
            "filler: 0, lotag: 600, hitag: 0, extra: 1 }");

  XSector x;
  x.reference = -1;
  x.state = 1;
  x.bob_rotate = true;
  const std::string xs = debug_form(x);
  EXPECT_TRUE(
      xs.starts_with("XSector { reference: -1, state: 1, busy: 0, data: 0, tx_id: 0, "
                     "busy_wave_a: 0, busy_wave_b: 0, rx_id: 0, command: 0, "
                     "trigger_on: false, "))
      << xs;
  EXPECT_TRUE(
      xs.ends_with("bob_always: false, bob_floor: false, bob_ceiling: false, "
                   "bob_rotate: true }"))
      << xs;
  std::size_t fields = 0;
  // Counts the fields by the ": " between name and value, so that a field lost from the middle of
  // the text is noticed even though only its two ends are compared.
  for (std::size_t at = xs.find(": "); at != std::string::npos; at = xs.find(": ", at + 1))
    ++fields;
  EXPECT_EQ(fields, 75u);

  EXPECT_TRUE(debug_form(XWall{}).ends_with("locked: false, dude_lockout: false }"));
  EXPECT_TRUE(debug_form(XSprite{}).ends_with("height: 0, state_timer: 0 }"));
  // A default wall has no neighbour and a default sprite no extension record. Both are shown as
  // -1, since 0 is a valid index.
  EXPECT_TRUE(debug_form(Wall{}).starts_with("Wall { x: 0, y: 0, point2: 0, nextwall: -1, "));
  EXPECT_TRUE(debug_form(Sprite{}).ends_with("lotag: 0, hitag: 0, extra: -1 }"));
}

// --- rff-list and rff-extract ---

class ArchiveTools : public ::testing::Test {
 protected:
  void SetUp() override {
    Bytes long_data(300);
    // Multiplying by 7 and keeping the low byte gives a run that repeats only after 256 steps;
    // index 37 gives 259, stored as 3. Shifted, swapped or undecoded bytes would therefore show up
    // in the extract test.
    for (std::size_t i = 0; i < long_data.size(); ++i)
      long_data[i] = static_cast<std::uint8_t>(i * 7);
    entry_data_ = long_data;
    RffBuilder b;
    // The entries cover the edges of the listing: an id wider than its column, an empty extension,
    // an empty name, the largest 32-bit id, and a name with a byte that is not valid UTF-8. The
    // lower-case "raw" is printed in upper case.
    b.add("E1M1", "MAP", 1, testkit::text_bytes("map bytes"));
    b.add("LONGNAME", "SEQ", 123456, long_data, 0x10);
    b.add("NOEXT", "", 0, {});
    b.add("", "PAL", 4294967295u, testkit::text_bytes("x"), 0x01);
    b.add("AB\xFF", "raw", 7, testkit::text_bytes("abc"));
    archive_ = dir_.write("GLOAM.RFF", b.build(0x0301));
  }

  ScratchDir dir_;
  std::filesystem::path archive_;
  Bytes entry_data_;
};

TEST_F(ArchiveTools, RffListPrintsTheVersionAndDirectory) {
  RunResult r = run({"rff-list", archive_.string()});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // The columns have minimum widths of 12 for the name, 5 for the id and 8 for the size. A longer
  // id such as 123456 is not cut but pushes the rest of its line to the right. The byte FF is
  // shown as U+FFFD.
  EXPECT_EQ(r.out,
            "version 0x301, 5 entries\n"
            "E1M1.MAP     id=    1 size=       9 flags=0x00\n"
            "LONGNAME.SEQ id=123456 size=     300 flags=0x10\n"
            "NOEXT.       id=    0 size=       0 flags=0x00\n"
            ".PAL         id=4294967295 size=       1 flags=0x01\n"
            "AB\xEF\xBF\xBD.RAW      id=    7 size=       3 flags=0x00\n");  // padded by characters
}

TEST_F(ArchiveTools, RffExtractWritesTheDecodedEntry) {
  const auto out = dir_ / "seq.bin";
  // The name is given in lower case while the archive holds LONGNAME.SEQ, so the lookup must
  // ignore case.
  RunResult r = run({"rff-extract", archive_.string(), "longname.seq", out.string()});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(testkit::read_bytes(out), entry_data_);

  // An existing file is replaced.
  r = run({"rff-extract", archive_.string(), "E1M1.MAP", out.string(), "ignored"});
  EXPECT_EQ(r.status, 0);
  // The old file held 300 bytes and the new entry has 9, so a write that did not cut the file
  // first would leave old bytes behind the text. The surplus fifth word is passed over without a
  // stop.
  EXPECT_EQ(testkit::read_text(out), "map bytes");
}

struct ToolFailure {
  const char* name;
  std::vector<std::string> args;  // "@" stands for the archive, "#" for the scratch folder
  std::string err;                // exact, or a prefix when it ends in "..."
};

const ToolFailure ARCHIVE_FAILURES[] = {
    {"ListMissingFile", {"rff-list"}, "missing argument FILE\n"},
    {"ListNoSuchFile", {"rff-list", "#/none.rff"}, "open rff: ..."},
    {"ListNotAnArchive", {"rff-list", "#/junk.rff"}, "open rff: not an RFF archive\n"},
    {"ExtractMissingName", {"rff-extract", "@"}, "missing argument NAME\n"},
    {"ExtractNameWithoutExtension", {"rff-extract", "@", "E1M1", "#/x"}, "entry not found\n"},
    {"ExtractMissingOut", {"rff-extract", "@", "E1M1.MAP"}, "missing argument OUT\n"},
    {"ExtractUnwritableOut", {"rff-extract", "@", "E1M1.MAP", "#/no/such/dir/x"}, "write: ..."},
    {"ExtractNotAnArchive",
     {"rff-extract", "#/junk.rff", "E1M1.MAP", "#/x"},
     "open rff: not an RFF archive\n"},
    {"MapInfoMissingRff", {"map-info"}, "missing argument RFF\n"},
    {"ListHugeFile",
     {"rff-list", "#/huge.rff"},
     "open rff: huge.rff: file too large (68719476736 bytes, at most 4294967296)\n"},
};

// WithParamInterface adds the parameter without a second fixture base. TestWithParam also derives
// from Test, which ArchiveTools already does, and the two bases would clash.
class ArchiveToolFailures : public ArchiveTools,
                            public ::testing::WithParamInterface<ToolFailure> {};

TEST_P(ArchiveToolFailures, StopWithTheMessageAndStatus101) {
  dir_.write("junk.rff", std::string(40, 'x'));
  // 64 << 30 is the 68719476736 bytes named in the expected message. The file is sparse, so it
  // takes up hardly any disk space, and the tool has to refuse it by its size before loading it.
  dir_.write_sparse("huge.rff", std::uint64_t{64} << 30);
  std::vector<std::string> args;
  for (const std::string& a : GetParam().args) {
    if (a == "@")
      args.push_back(archive_.string());
    else if (a.starts_with("#"))
      args.push_back(dir_.path().string() + a.substr(1));
    else
      args.push_back(a);
  }
  RunResult r = run(args);
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.out, "");
  const std::string& want = GetParam().err;
  if (want.ends_with("...")) {
    EXPECT_TRUE(r.err.starts_with(want.substr(0, want.size() - 3))) << r.err;
    EXPECT_TRUE(r.err.ends_with("\n"));
    // Asks for at least one character between the prefix and the newline. For "open rff: ..." the
    // prefix is 10 characters long, so the message must have more than 11. The description itself
    // comes from the system and is left open.
    EXPECT_GT(r.err.size(), want.size() - 3 + 1) << "the error's description follows";
  } else {
    EXPECT_EQ(r.err, want);
  }
  // Two of the extract cases name this file as their output. It must not exist afterwards, so the
  // output may be created only once the entry has been found.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "x"));
}

INSTANTIATE_TEST_SUITE_P(Cases, ArchiveToolFailures, ::testing::ValuesIn(ARCHIVE_FAILURES),
                         [](const auto& p) { return std::string(p.param.name); });

// --- map-info ---

// Two joined rooms with a player start and extension records on a sector, a wall and two
// sprites.
Map two_rooms() {
  testkit::LevelBuilder b;
  const int a = b.add_room(0, 0, 1024, 1024, 8192, 0);
  const int c = b.add_room(1024, 0, 2048, 1024, 8192, 0);
  b.join(a, c);
  b.add_sprite(a, 512, 512, 8192);
  b.add_sprite(c, 1536, 512, 8192);
  b.add_sprite(c, 1600, 600, 8192);
  b.set_xsector(c, XSector{});
  b.set_xwall(0, XWall{});
  b.set_xsprite(0, XSprite{});
  b.set_xsprite(2, XSprite{});
  b.set_start(512, -256, 8192, 1536, 0);
  Map m = b.build();
  // map-info prints the song as a signed number, so this value comes out as -2.
  m.song = 0xFFFFFFFE;
  m.sky_bits = 1;
  // The number of offsets is two to the power of sky_bits: 1 gives two here, and 3 gives the eight
  // of bare_room.
  m.sky_offsets = {5, -6};
  return m;
}

Map bare_room() {
  testkit::LevelBuilder b;
  b.add_room(-4096, -4096, 4096, 4096, 0, -16384);
  Map m = b.build();
  m.song = 0x4D617474;
  m.sky_bits = 3;
  // More offsets than map-info prints: its line shows only the first four, [1, 2, 3, 4].
  m.sky_offsets = {1, 2, 3, 4, 5, 6, 7, 8};
  return m;
}

TEST(MapInfo, PrintsOneLinePerLevelInDirectoryOrder) {
  ScratchDir dir;
  testkit::MapWriteOptions v6;
  v6.version = 0x0600;
  RffBuilder b;
  // E1M2 is stored ahead of E1M1 so that sorted output would fail. The PAL entry and the near miss
  // MAX must be passed over by their extension, since three bytes are no map and would stop the
  // tool.
  b.add("E1M2", "MAP", 2, testkit::write_map(two_rooms()));
  b.add("GLOAM", "PAL", 0, Bytes(768, 0));
  b.add("E1M1", "MAP", 1, testkit::write_map(bare_room(), v6), 0x10);
  b.add("NOTAMAP", "MAX", 3, Bytes{1, 2, 3});
  const auto rff = dir.write("GLOAM.RFF", b.build(0x0300));

  RunResult r = run({"map-info", rff.string()});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "E1M2.MAP   v0x0700 sectors=   2 walls=    8 sprites=   3 x=1 1 2 "
            "start=(512, -256, 8192) ang=1536 sect=0 song=-2 sky=[5, -6]\n"
            "E1M1.MAP   v0x0600 sectors=   1 walls=    4 sprites=   0 x=0 0 0 "
            "start=(0, 0, 0) ang=0 sect=0 song=1298232436 sky=[1, 2, 3, 4]\n");
}

TEST(MapInfo, StopsAtTheFirstLevelThatFails) {
  ScratchDir dir;
  Bytes broken = testkit::write_map(bare_room());
  // One byte short is enough to fail the parse. The map before it has already been printed, and
  // the good one after it must not appear, which the count of one line confirms.
  broken.resize(broken.size() - 1);
  RffBuilder b;
  b.add("E1M1", "MAP", 1, testkit::write_map(bare_room()));
  b.add("E1M2", "MAP", 2, broken);
  b.add("E1M3", "MAP", 3, testkit::write_map(two_rooms()));
  RunResult r = run({"map-info", dir.write("A.RFF", b.build(0x0200)).string()});
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.err, "parse: unexpected end of map file\n");
  EXPECT_TRUE(r.out.starts_with("E1M1.MAP "));
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);

  RffBuilder c;
  c.add("E1M1", "MAP", 1, testkit::write_map(bare_room()));
  // This entry points far beyond the end of the small archive. The line for E1M1 is still printed,
  // so the range is checked when the entry is read and not when the archive is opened.
  c.add_placed("FAR", "MAP", 2, 1000000, 16);
  r = run({"map-info", dir.write("B.RFF", c.build(0x0301)).string()});
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.err, "entry FAR.MAP out of range\n");
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);

  r = run({"map-info", (dir / "none.rff").string()});
  EXPECT_EQ(r.status, 101);
  EXPECT_TRUE(r.err.starts_with("open rff: ")) << r.err;
}

}  // namespace
}  // namespace gw::tools_test
