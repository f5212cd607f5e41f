// Start-up: options, the data-folder probe, the level list, the intro movies, and the
// program's start-up failures run end to end from a copy of the executable.
#include "gravewick/app/startup.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "engine/fileio.h"
#include "engine/rff.h"
#include "engine/text.h"
#include "game/ini.h"
#include "game/resources.h"
#include "gravewick/app/window.h"
#include "gravewick/menu/menu.h"
#include "gravewick/movie/movie.h"
#include "printers.h"
#include "testkit/data_folder.h"
#include "testkit/scratch.h"

namespace gw::startup_test {
namespace {

using testkit::RunResult;
using testkit::ScratchDir;

// --- Options ---

struct OptionCase {
  const char* name;
  std::vector<std::string> args;  // after the program path
  bool help;
  void (*expect)(Config&);
};

const OptionCase OPTION_CASES[] = {
    {"MaxFpsLastIsIgnored", {"--maxfps"}, false, [](Config&) {}},
    {"MaxFpsWord", {"--maxfps", "abc"}, false, [](Config& c) { c.max_fps = 0; }},
    {"MaxFpsNegative", {"--maxfps", "-5"}, false, [](Config& c) { c.max_fps = 0; }},
    {"MaxFpsLoneSign", {"--maxfps", "+"}, false, [](Config& c) { c.max_fps = 0; }},
    {"MaxFpsTooLarge", {"--maxfps", "4294967296"}, false, [](Config& c) { c.max_fps = 0; }},
    {"MaxFpsPlus", {"--maxfps", "+60"}, false, [](Config& c) { c.max_fps = 60; }},
    {"ScaleWord", {"--scale", "x"}, false, [](Config& c) { c.render_scale = 1.0; }},
    {"ScaleHalf", {"--scale", "0.5"}, false, [](Config& c) { c.render_scale = 0.5; }},
    {"ScaleNanIsOne", {"--scale", "nan"}, false, [](Config& c) { c.render_scale = 1.0; }},
    {"ScaleHugeHeldToFull", {"--scale", "1e300"}, false, [](Config& c) { c.render_scale = 1.0; }},
    {"ScaleNegativeHeldToTheFloor",
     {"--scale", "-5"},
     false,
     [](Config& c) { c.render_scale = MIN_RENDER_SCALE; }},
    {"ScaleTinyHeldToTheFloor",
     {"--scale", "1e-300"},
     false,
     [](Config& c) { c.render_scale = MIN_RENDER_SCALE; }},
    {"MaxFpsHugeIs0",
     {"--maxfps", "99999999999999999999"},
     false,
     [](Config& c) { c.max_fps = 0; }},
    {"MaxFpsHugeNegativeIs0",
     {"--maxfps", "-99999999999"},
     false,
     [](Config& c) { c.max_fps = 0; }},
    {"MaxFpsLargestKept",
     {"--maxfps", "4294967295"},
     false,
     [](Config& c) { c.max_fps = 4294967295u; }},
    {"MapLowerSuffix", {"--map", "e1m2.map"}, false, [](Config& c) { c.start_map = "e1m2"; }},
    {"MapBothSuffixes", {"--map", "E1M2.MAP.map"}, false, [](Config& c) { c.start_map = "E1M2"; }},
    {"MapUpperThenLower",
     {"--map", "E1M2.map.MAP"},
     false,
     [](Config& c) { c.start_map = "E1M2.map"; }},
    {"MapMixedCaseKept", {"-map", "E1M2.Map"}, false, [](Config& c) { c.start_map = "E1M2.Map"; }},
    {"ExactWordsOnly", {"--DATA", "x", "-help", "--map=E1M2"}, false, [](Config&) {}},
    {"DataTakesAnyWord",
     {"--data", "-h"},
     false,
     [](Config& c) { c.data_dir = std::filesystem::current_path() / "-h"; }},
    {"DataConsumesMap",
     {"--data", "--map"},
     false,
     [](Config& c) { c.data_dir = std::filesystem::current_path() / "--map"; }},
    {"Switches",
     {"--nosound", "--windowed"},
     false,
     [](Config& c) {
       c.sound = false;
       c.fullscreen = false;
     }},
    {"HelpStopsTheScan",
     {"--windowed", "-h", "--nosound"},
     true,
     [](Config& c) { c.fullscreen = false; }},
    {"LongHelp", {"--help"}, true, [](Config&) {}},
};

class Options : public ::testing::TestWithParam<OptionCase> {};

TEST_P(Options, ChangeTheConfigLeftToRight) {
  const OptionCase& c = GetParam();
  std::vector<std::string> args{"gravewick"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  Config config;
  config.max_fps = 144;
  Config expected = config;
  c.expect(expected);
  EXPECT_EQ(apply_options(args, config), c.help);
  EXPECT_EQ(config, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Options, ::testing::ValuesIn(OPTION_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

// A value the command line holds to its range is what the menu shows and the file gets.
TEST(OptionRanges, HeldValueIsShownAndSaved) {
  ScratchDir dir;
  Config config = Config::load(dir.path() / "gravewick.ini");
  const std::vector<std::string> args{"gravewick", "--scale", "1e300"};
  apply_options(args, config);
  const auto lines =
      menu_items(MenuScreen::Options, GameIni{}, MenuContext::from_config(config, false, {}));
  ASSERT_GT(lines.size(), 2u);
  EXPECT_EQ(lines[2], "Render Scale: 100%");
  ASSERT_TRUE(config.save().has_value());
  EXPECT_EQ(Config::load(config.config_path).render_scale, 1.0);
  EXPECT_NE(config.to_text().find("\nrender_scale = 1\n"), std::string::npos);
}

// --- Data folder ---

// A folder given on the command line names the same folder after a setting is saved and the
// program starts again, whichever its working folder then.
TEST(DataFolder, RelativeDataOptionSurvivesASave) {
  ScratchDir dir;
  Config config = Config::load(dir.path() / "gravewick.ini");
  const std::vector<std::string> args{"gravewick", "--data", "games/gloam"};
  apply_options(args, config);
  const std::filesystem::path meant = std::filesystem::current_path() / "games" / "gloam";
  EXPECT_EQ(config.data_dir, meant);
  ASSERT_TRUE(config.save().has_value());
  EXPECT_EQ(Config::load(config.config_path).data_dir, meant);
}

TEST(DataFolder, FirstCandidateWithTheArchiveFileIgnoringCase) {
  ScratchDir dir;
  const auto none = dir.path() / "none";
  const auto folder_named = dir.path() / "folder";
  const auto lower = dir.path() / "lower";
  std::filesystem::create_directories(none);
  std::filesystem::create_directories(folder_named / "GLOAM.RFF");
  dir.write("lower/gloam.rff", std::string("x"));
  dir.write("upper/GLOAM.RFF", std::string("x"));
  const std::vector<std::filesystem::path> candidates{none, folder_named, lower,
                                                      dir.path() / "upper"};
  EXPECT_EQ(find_data_dir(candidates), lower);
  EXPECT_EQ(find_data_dir(std::span(candidates).first(2)), std::nullopt);
  dir.write("Mixed/Gloam.Rff", std::string("x"));
  const std::vector<std::filesystem::path> mixed{dir.path() / "Mixed"};
  EXPECT_EQ(find_data_dir(mixed), dir.path() / "Mixed");
}

TEST(DataFolder, CandidatesInOrderWithoutMerging) {
  Config c;
  EXPECT_EQ(data_dir_candidates(c, {}), (std::vector<std::filesystem::path>{".", "."}));
  c.data_dir = "/games/gloam";
  EXPECT_EQ(data_dir_candidates(c, "/opt/gw"),
            (std::vector<std::filesystem::path>{"/games/gloam", ".", "/opt/gw", "/opt/gw/gloam"}));
}

// --- Level list ---

struct LevelListCase {
  const char* name;
  const char* ini;
  std::vector<std::string> levels;
};

const LevelListCase LEVEL_LIST_CASES[] = {
    {"EpisodesInFileOrder",
     "[episode1]\nmap1 = e1m1\nmap2 = e1m2\n[E1M1]\nmap1 = x\n[Episode2]\nMAP1=e2m1\n",
     {"E1M1", "E1M2", "E2M1"}},
    {"NumbersIgnored",
     "[episode1]\nmap10=e1m10\nmap2=e1m2\nmap=e1m0\nmap1a=bad\n",
     {"E1M10", "E1M2", "E1M0"}},
    {"HeaderWithoutBracket", "[EPISODE12\nmap1 = a\n[episodes]\nmap1=b\n", {"A", "B"}},
    {"ShortHeaderIsNoEpisode", "[episod]\nmap1=a\n", {}},
    {"BeforeAnyHeader", "map1 = a\n[episode1]\nmap1 = b\n", {"B"}},
    {"CommentsAndCrLf",
     "[episode1] ; first\r\nmap1 = e1m1 ; start\r\n\xE2\x80\x83map2 = e1m2\r\n",
     {"E1M1", "E1M2"}},
    {"EmptyEntriesDropped", "[episode1]\nmap1 =\nmap2 = e1m2\nmap3 = ;none\n", {"E1M2"}},
    {"DuplicatesKept", "[episode1]\nmap1=e1m1\n[episode2]\nmap1=E1M1\n", {"E1M1", "E1M1"}},
    {"LineWithoutEquals", "[episode1]\nmap1 e1m1\nmap2=e1m2\n", {"E1M2"}},
};

class LevelList : public ::testing::TestWithParam<LevelListCase> {};

TEST_P(LevelList, FromTheEpisodeSections) {
  EXPECT_EQ(level_list_from_ini_text(GetParam().ini), GetParam().levels);
}

INSTANTIATE_TEST_SUITE_P(Cases, LevelList, ::testing::ValuesIn(LEVEL_LIST_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(LevelList, WithoutTheIniTheArchiveMapsSortedByBytes) {
  std::vector<RffEntry> entries;
  for (const auto& [name, ext] : std::vector<std::pair<std::string, std::string>>{
           {"E1M2", "MAP"}, {"E1M10", "MAP"}, {"E1M1", "SEQ"}, {"E1", "MAP"}, {"E0M1", "map"}}) {
    RffEntry e;
    e.name = name;
    e.ext = ext;
    entries.push_back(e);
  }
  EXPECT_EQ(list_rff_maps(entries), (std::vector<std::string>{"E1M2", "E1M10", "E1"}));
  ScratchDir dir;
  EXPECT_EQ(build_level_list(read_game_ini_text(dir.path()), entries),
            (std::vector<std::string>{"E1", "E1M10", "E1M2"}));
  // A GLOAM.INI that is not UTF-8 counts as absent; one that is (any case of its name) wins.
  dir.write("GLOAM.INI", std::string("[episode1]\nmap1=\xFF\n"));
  EXPECT_EQ(build_level_list(read_game_ini_text(dir.path()), entries).size(), 3u);
  std::filesystem::remove(dir.path() / "GLOAM.INI");
  dir.write("gloam.ini", std::string("[episode1]\nmap1=e9m9\n"));
  EXPECT_EQ(build_level_list(read_game_ini_text(dir.path()), entries),
            (std::vector<std::string>{"E9M9"}));
}

TEST(LevelList, IndexOfTheStartMapIgnoresAsciiCase) {
  const std::vector<std::string> list{"E1M1", "E1M2", "E1M2X"};
  EXPECT_EQ(find_level_index(list, "e1m2"), 1u);
  EXPECT_EQ(find_level_index(std::span(list).subspan(2), "e1m2"), std::nullopt);
  EXPECT_EQ(find_level_index({}, "E1M1"), std::nullopt);
}

// --- Intro movies ---

TEST(IntroMovies, OnlyTheMoviesFoundWithTheirSoundtracks) {
  ScratchDir dir;
  dir.write("probe.smk", std::string("x"));
  ASSERT_TRUE(find_movie_file(dir.path(), "PROBE.SMK")) << "movie files are not looked up";
  std::filesystem::remove(dir.path() / "probe.smk");
  EXPECT_TRUE(resolve_intro_movies(dir.path(), INTRO_MOVIES).empty());
  dir.write("movie/logo.smk", std::string("x"));
  dir.write("movie/LOGO811M.WAV", std::string("x"));
  auto queued = resolve_intro_movies(dir.path(), INTRO_MOVIES);
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].movie_path, dir.path() / "movie" / "logo.smk");
  EXPECT_EQ(queued[0].sound_path, dir.path() / "movie" / "LOGO811M.WAV");
  dir.write("PUB.SMK", std::string("x"));
  queued = resolve_intro_movies(dir.path(), INTRO_MOVIES);
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[1].movie_path, dir.path() / "PUB.SMK");
  EXPECT_EQ(queued[1].sound_path, std::nullopt);
}

// --- The display ---

struct DriverCase {
  const char* name;
  const char* driver;                // SDL's choice
  std::optional<const char*> asked;  // SDL_VIDEODRIVER
  bool fallback;
};

const DriverCase DRIVER_CASES[] = {
    {"OffscreenUnasked", "offscreen", std::nullopt, true},
    {"DummyUnasked", "dummy", std::nullopt, true},
    {"EmptyVariableAsksForNone", "offscreen", "", true},
    {"OtherDriverAsked", "offscreen", "x11", true},
    {"DummyAsked", "dummy", "dummy", false},
    {"OffscreenAsked", "offscreen", "offscreen", false},
    {"AskedInAnyCase", "dummy", "DUMMY", false},
    {"AskedInAList", "offscreen", "x11,offscreen", false},
    {"AnotherOfTheTwoAsked", "dummy", "offscreen", true},
    {"NoPrefixMatch", "offscreen", "offscreen2", true},
    {"RealDriver", "x11", std::nullopt, false},
    {"WindowsDriver", "windows", std::nullopt, false},
    {"WaylandDriver", "wayland", "", false},
};

void PrintTo(const DriverCase& c, std::ostream* os) {
  *os << c.name;
}

class VideoDriver : public ::testing::TestWithParam<DriverCase> {};

TEST_P(VideoDriver, FallbackOnlyWhenNotAskedFor) {
  const DriverCase& c = GetParam();
  const std::optional<std::string_view> asked =
      c.asked ? std::optional<std::string_view>(*c.asked) : std::nullopt;
  EXPECT_EQ(is_fallback_video_driver(c.driver, asked), c.fallback);
}

INSTANTIATE_TEST_SUITE_P(Cases, VideoDriver, ::testing::ValuesIn(DRIVER_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

// The check reads SDL_VIDEODRIVER where the program reads its environment: naming the driver
// SDL runs on (in any case) passes it, as the tests' SDL_VIDEODRIVER=dummy does.
TEST(DisplayCheck, NamedDriverPassesIt) {
  // Started once for the whole program, as the App's window does: a second start would outlast
  // the window tests' restart of the video on a driver of their own.
  if (!SDL_WasInit(SDL_INIT_VIDEO)) {
    ASSERT_TRUE(init_video().has_value());
  }
  const std::string driver = SDL_GetCurrentVideoDriver();
  {
    testkit::ScopedEnv named("SDL_VIDEODRIVER", ascii_upper(driver));
    EXPECT_TRUE(require_display().has_value()) << driver;
  }
  testkit::ScopedEnv none("SDL_VIDEODRIVER", "");
  const auto checked = require_display();
  EXPECT_EQ(checked.has_value(), !is_fallback_video_driver(driver, std::nullopt)) << driver;
  if (!checked) {
    EXPECT_EQ(checked.error().message, NO_DISPLAY_MESSAGE);
  }
}

// --- The program ---

// A copy of the executable in a scratch folder of its own, so that its gravewick.ini and
// data-folder candidates are the test's.
class Program : public ::testing::Test {
 protected:
  void SetUp() override { install("bin"); }
  // The copy goes into `folder` (UTF-8) of the scratch folder.
  void install(const std::string& folder) {
    exe_ = dir_ / folder / std::filesystem::path(GW_EXE).filename();
    std::filesystem::create_directories(exe_.parent_path());
    std::filesystem::copy_file(GW_EXE, exe_);
    std::filesystem::permissions(exe_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add);
    std::filesystem::create_directories(dir_.path() / "work");
  }
  RunResult run(const std::vector<std::string>& args) {
    return run(args, {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"});
  }
  RunResult run(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    return testkit::run_program(exe_, args, dir_.path() / "work", env);
  }
  std::filesystem::path ini() const { return exe_.parent_path() / "gravewick.ini"; }

  ScratchDir dir_;
  std::filesystem::path exe_;
};

TEST_F(Program, HelpPrintsTheUsageAndWritesTheDefaultConfig) {
  const RunResult r = run({"--windowed", "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "gravewick [--data DIR] [--map E1M1] [--windowed] [--scale 0.5] [--maxfps 60] "
            "[--nosound]\n"
            "tools: gravewick rff-list FILE | rff-extract RFF NAME OUT | map-info RFF | shot DATA "
            "MAP OUT.png [W H]\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(testkit::read_text(ini()), DEFAULT_CONFIG_TEXT);
}

TEST_F(Program, WordsThatNameNoToolStartTheGame) {
  // "Map-info" is not a tool name (case counts), so the game starts and finds no data.
  const RunResult r = run({"Map-info", "x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Gravewick needs the files from your original Gloam installation (GLOAM.RFF, "
            "SOUNDS.RFF, TILES*.ART...).\n"
            "Copy them next to " +
                path_to_utf8(exe_.filename()) + ", or set data_dir in " + path_to_utf8(ini()) +
                " or pass --data DIR.\n");
}

// A settings file in a Windows code page is not read: start-up names it and its first line
// that is not UTF-8, the missing-data message does not send the player to the data_dir that
// was ignored, and the file is left as it was.
TEST_F(Program, ASettingsFileInAnotherEncodingIsNamedAndLeftAlone) {
  const std::string ansi =
      "; mes r\xe9glages\r\ndata_dir = C:\\Jeux\\Donn\xe9"
      "es\r\n";
  dir_.write("bin/gravewick.ini", ansi);
  const RunResult r = run({});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            path_to_utf8(ini()) +
                ": line 1 is not UTF-8 text; its settings were not used, and settings changed in "
                "the menu will not be saved until it is saved as UTF-8 text\n"
                "Gravewick needs the files from your original Gloam installation (GLOAM.RFF, "
                "SOUNDS.RFF, TILES*.ART...).\n"
                "Copy them next to " +
                path_to_utf8(exe_.filename()) + ", or pass --data DIR: " + path_to_utf8(ini()) +
                " was not read (line 1 is not UTF-8 text), so its data_dir was not used.\n");
  EXPECT_EQ(testkit::read_text(ini()), ansi);
}

TEST_F(Program, DamagedArchiveFailsToLoad) {
  dir_.write("data/GLOAM.RFF", std::string("not an archive"));
  const auto data = path_to_utf8(dir_.path() / "data");
  const RunResult r = run({"--data", data});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("Failed to load game data from " + data + ": ")) << r.err;
  EXPECT_TRUE(r.err.ends_with("\n"));
}

TEST_F(Program, MissingStartMapFailsToLoad) {
  const auto data = path_to_utf8(testkit::shared_data_folder());
  RunResult r = run({"--data", data, "--map", "e9m9.map"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("Failed to load map e9m9: ")) << r.err;
  EXPECT_NE(r.err.find("not found"), std::string::npos) << r.err;
  // An empty start_map in the file is a start map too: no menu, and it cannot load.
  dir_.write("bin/gravewick.ini", std::string("start_map =\n"));
  r = run({"--data", data});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("Failed to load map : ")) << r.err;
}

// Without a display SDL falls back to a driver that shows nothing: the game would run unseen
// until killed. That is a failure to open a window, told in one line.
TEST_F(Program, NoDisplayIsAWindowFailure) {
#ifdef _WIN32
  GTEST_SKIP() << "on Windows SDL always has the system's own video driver";
#endif
  const auto data = path_to_utf8(testkit::shared_data_folder());
  // No display of either kind: no X display named, and no Wayland server's socket in the
  // folder where its default one would be.
  const std::filesystem::path runtime = dir_ / "runtime";
  std::filesystem::create_directories(runtime);
  const RunResult r = run({"--data", data, "--map", "E1M1"},
                          {"SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY",
                           "XDG_RUNTIME_DIR=" + path_to_utf8(runtime)});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.err, "gravewick: " + std::string(NO_DISPLAY_MESSAGE) + "\n");
  EXPECT_EQ(r.out, "");
}

// The executable's folder and the data folder may be named with any letters: the data folder is
// found from the command line and from gravewick.ini, read, and named in messages as it is.
class ProgramInFolder : public Program, public ::testing::WithParamInterface<testkit::FolderName> {
 protected:
  void SetUp() override { install(GetParam().folder); }
};

TEST_P(ProgramInFolder, FindsAndReadsTheDataFolder) {
  const std::string folder = GetParam().folder;
  const std::filesystem::path data_dir = exe_.parent_path() / path_from_utf8(folder);
  ASSERT_TRUE(testkit::write_data_folder(data_dir).has_value());
  const std::string data = path_to_utf8(data_dir);
  // Loaded from the command line's folder: only the level is missing.
  RunResult r = run({"--data", data, "--map", "e9m9"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("Failed to load map e9m9: ")) << r.err;
  // The same from gravewick.ini, the folder's name relative to the executable's folder.
  dir_.write(folder + "/gravewick.ini", "data_dir = " + folder + "\nstart_map = e9m9\n");
  r = run({});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("Failed to load map e9m9: ")) << r.err;
  // A tool reads it as it reads any other.
  r = run({"survey", data});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, run({"survey", path_to_utf8(testkit::shared_data_folder())}).out);
  // A damaged archive there is reported with the folder's own letters.
  ASSERT_TRUE(write_file(data_dir / "GLOAM.RFF", Bytes{1, 2, 3}).has_value());
  r = run({"--data", data});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("Failed to load game data from " + data + ": ")) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Names, ProgramInFolder, ::testing::ValuesIn(testkit::FOLDER_NAMES),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace gw::startup_test
