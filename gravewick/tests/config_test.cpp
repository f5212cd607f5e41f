/*
 * Checks how game settings are loaded from an ini file, held to their ranges, saved back and
 * listed in the README. Tests that touch settings files work in a ScratchDir of their own, and
 * most load tests compare a whole Config with an expected one, so a setting that moved by accident
 * fails as surely as the one under test. Key rules and range rules run from two tables, whose
 * entries hold an input and a function that edits a default Config into the expected result. The
 * save tests then read the written text, or load it again, to show that load and save agree. A
 * fuzz loop runs damaged text through both, and the last tests tie the README's table to
 * SETTING_RANGES and to clamp_ranges.
 */
#include "gravewick/config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "engine/fileio.h"
#include "printers.h"
#include "testkit/mutate.h"
#include "testkit/readme_table.h"
#include "testkit/scratch.h"

namespace gw::config_test {
namespace {

using testkit::ScratchDir;

// The path has to be set because Config equality takes in config_path: a plain default Config
// would not equal one that was loaded from a file.
Config defaults_for(const std::filesystem::path& path) {
  Config c;
  c.config_path = path;
  return c;
}

// Loading a path that does not exist both writes the default text there and returns the defaults.
// The data_dir stays a bare "." here, although the same text read from an existing file gives the
// file's folder joined with ".", so the new file is not read back in the same call.
TEST(Config, MissingFileIsCreatedWithTheDefaultText) {
  ScratchDir dir;
  const auto path = dir / "gravewick.ini";
  const Config c = Config::load(path);
  EXPECT_EQ(c, defaults_for(path));
  EXPECT_EQ(c.data_dir, std::filesystem::path("."));
  EXPECT_FALSE(c.start_map.has_value());
  EXPECT_EQ(c.upscale, UpscaleMode::Sharp);
  EXPECT_TRUE(c.resolution.is_native());

  const std::string written = testkit::read_text(path);
  // The exact length is pinned as well as the text, so any edit to DEFAULT_CONFIG_TEXT has to
  // change this number too.
  EXPECT_EQ(written.size(), 731u);
  EXPECT_EQ(written, DEFAULT_CONFIG_TEXT);
  // Spot checks typed by hand, so that a slip in the constant shows.
  EXPECT_TRUE(written.starts_with("; Gravewick configuration\n; Path to your ORIGINAL Gloam "));
  EXPECT_NE(written.find("\nrender_scale = 1.0\n; nearest, smooth or sharp: how the image is "
                         "scaled to the window\nupscale = sharp\n"),
            std::string::npos);
  EXPECT_TRUE(written.ends_with("\nskill = 2\n; start_map = E1M1\n"));
}

TEST(Config, UnreadableOrNonUtf8FileGivesDefaultsAndIsLeftAlone) {
  ScratchDir dir;
  // The first line is valid and sets a width, yet the expected value below keeps the default one:
  // a single bad byte discards the whole file, not just its own line.
  const auto bad = dir.write("bad.ini", std::string("window_width = 1280\n\xff\xfe\n"));
  Config expected = defaults_for(bad);
  expected.not_read = ConfigNotRead{.line = 2};
  EXPECT_EQ(Config::load(bad), expected);
  EXPECT_EQ(testkit::read_text(bad), std::string("window_width = 1280\n\xff\xfe\n"));

  // A folder where the file should be cannot be read: defaults, nothing written.
  const auto folder = dir / "folder.ini";
  std::filesystem::create_directory(folder);
  const Config from_folder = Config::load(folder);
  ASSERT_TRUE(from_folder.not_read);
  EXPECT_EQ(from_folder.not_read->describe(), "it cannot be read (folder.ini is a folder)");
  // The reason is taken off a copy so that the rest can be compared with plain defaults in one
  // step.
  Config cleared = from_folder;
  cleared.not_read.reset();
  EXPECT_EQ(cleared, defaults_for(folder));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

// A file written by an editor in a Windows code page: its settings are not used, the first line
// that is not UTF-8 is named, and no save ever writes over it, so the player's settings stay
// as they were written.
TEST(Config, AFileInAnotherEncodingIsNeverWrittenOver) {
  ScratchDir dir;
  // The literal is broken after \xe9 because a hex escape takes in every hex digit that follows,
  // and the "e" of "es" is one. Joined up, the escape would no longer be a single byte.
  const std::string ansi =
      "; Gravewick configuration\r\nfullscreen = 0\r\ndata_dir = C:\\Jeux\\Donn\xe9"
      "es\r\n"
      "; caf\xe9\r\nmax_fps = 144\r\n";
  const auto path = dir.write("gravewick.ini", ansi);
  Config c = Config::load(path);
  ASSERT_TRUE(c.not_read);
  EXPECT_EQ(c.not_read->line, 3u);
  EXPECT_EQ(c.not_read->describe(), "line 3 is not UTF-8 text");
  // The file says fullscreen = 0 on a line that is itself good, so true here shows that nothing
  // ahead of the bad line was applied either.
  EXPECT_TRUE(c.fullscreen);
  EXPECT_EQ(c.max_fps, 0u);

  // A changed setting gives save something to write, so the refusal comes from not_read and not
  // from there being no difference.
  c.max_fps = 60;
  const auto saved = c.save();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message,
            "gravewick.ini was not read (line 3 is not UTF-8 text), so it is not written over");
  EXPECT_EQ(testkit::read_text(path), ansi);
  // The folder listing shows that the refused save left no temporary file behind.
  EXPECT_EQ(testkit::names_in(dir.path()), std::vector<std::string>{"gravewick.ini"});

  // A sequence cut short at the very end names the last line.
  const auto cut = dir.write("cut.ini", std::string("max_fps = 60\nskill = 3\xc3"));
  EXPECT_EQ(Config::load(cut).not_read, ConfigNotRead{.line = 2});
}

struct LoadCase {
  const char* name;
  const char* text;
  std::function<void(Config&)> expect;  // applied to the defaults
};

class ConfigLoad : public ::testing::TestWithParam<LoadCase> {};

// The expected Config starts from the defaults and the case changes only what its text should
// change. An empty function therefore claims that the text leaves every setting at its default.
TEST_P(ConfigLoad, AppliesKeysByTheirRules) {
  ScratchDir dir;
  const auto path = dir.write("gravewick.ini", std::string(GetParam().text));
  Config expected = defaults_for(path);
  GetParam().expect(expected);
  EXPECT_EQ(Config::load(path), expected);
}

// Many cases give a good line first and a bad one after it, which tells two rules apart. A bad
// max_fps, antialias or resolution falls back to 0 or native, so 60 then "sixty" gives 0; a bad
// width, skill, decimal or upscale keeps the earlier value, so 1280 then "wide" stays 1280.
// Numbers that parse but lie outside their range are held to its nearest end. For a resolution of
// 99999x20000 both sides are cut to the same side limit first, which makes it square, and the
// pixel limit then brings it to 5760x5760.
const LoadCase LOAD_CASES[] = {
    {"KeysIgnoreCase", "Window_Width = 1280\nWINDOW_HEIGHT=720",
     [](Config& c) {
       // Keys match in any letter case, and the last line counts even without a line break after
       // it.
       c.window_width = 1280;
       c.window_height = 720;
     }},
    {"KeyWithSpaceNamesNothing", "window width = 1280\n", [](Config&) {}},
    {"CommentCutsValue", "upscale = Smooth ; comment\n",
     [](Config& c) { c.upscale = UpscaleMode::Smooth; }},
    {"AbsoluteDataDirUsedAsIs", "data_dir = /games/gloam;old copy\r\n",
     [](Config& c) { c.data_dir = "/games/gloam"; }},
    {"ResolutionForms", "resolution = 1920X1080\n",
     [](Config& c) { c.resolution = *Resolution::custom(1920, 1080); }},
    {"ResolutionSpaced", "resolution = 1920 x 1080\n",
     [](Config& c) { c.resolution = *Resolution::custom(1920, 1080); }},
    {"ResolutionSmallest", "resolution = 320x200\n",
     [](Config& c) { c.resolution = *Resolution::custom(320, 200); }},
    {"ResolutionTooNarrowIsNative", "resolution = 1920x1080\nresolution = 319x240\n",
     [](Config&) {}},
    {"ResolutionThreePartsIsNative", "resolution = 1920x1080x2\n", [](Config&) {}},
    {"ResolutionWordIsNative", "resolution = 800x600\nresolution = big\n", [](Config&) {}},
    {"AntialiasClampedTo2", "antialias = 7\n", [](Config& c) { c.antialias = 2; }},
    {"AntialiasNegativeIs0", "antialias = 1\nantialias = -1\n", [](Config&) {}},
    {"AntialiasWordIs0", "antialias = 1\nantialias = two\n", [](Config&) {}},
    {"MaxFpsBadIs0", "max_fps = 60\nmax_fps = sixty\n", [](Config&) {}},
    {"MaxFpsPlusSign", "max_fps = +144\n", [](Config& c) { c.max_fps = 144; }},
    {"MaxFpsTooLargeIs0", "max_fps = 60\nmax_fps = 4294967296\n", [](Config&) {}},
    {"WidthBadKeepsEarlierGoodLine", "window_width = 1280\nwindow_width = wide\n",
     [](Config& c) { c.window_width = 1280; }},
    {"WidthLoneSignKeeps", "window_width = +\nwindow_height = -5\n", [](Config&) {}},
    {"SkillHeldToTheFiveSkills", "skill = -3\n", [](Config& c) { c.skill = MIN_SKILL; }},
    {"SkillAboveHeld", "skill = 2147483647\n", [](Config& c) { c.skill = MAX_SKILL; }},
    {"SkillBadKeeps", "skill = 4\nskill = +-1\nskill = hard\n", [](Config& c) { c.skill = 4; }},
    {"VolumeCommaKeeps", "volume = 0,5\n", [](Config&) {}},
    {"VolumeExponent", "volume = 1e-1\nmusic_volume = +.25\n",
     [](Config& c) {
       // Decimals may have an exponent, a leading plus and no digit before the point: 1e-1 reads
       // as 0.1 and +.25 as 0.25.
       c.volume = 0.1;
       c.music_volume = 0.25;
     }},
    {"FloatWordsKeepTheDefaults",
     "render_scale = INF\nmouse_sensitivity = -Infinity\nvolume = nan\nmusic_volume = 0.5\n"
     "music_volume = NaN\n",
     [](Config& c) { c.music_volume = 0.5; }},
    {"ResolutionSidesAndPixelsCapped", "resolution = 99999x20000\n",
     [](Config& c) { c.resolution = *Resolution::custom(5760, 5760); }},
    {"FloatHexIsBad", "render_scale = 0x10\n", [](Config&) {}},
    {"HeldValueKeptByALaterBadLine", "render_scale = 1e300\nrender_scale = big\n",
     [](Config& c) { c.render_scale = 1.0; }},
    {"HugeValuesClampedToTheirRanges",
     "window_width = 16384\nwindow_height = 4294967295\nrender_scale = 1e308\n"
     "mouse_sensitivity = 1e308\nvolume = 1e308\nmusic_volume = 1.5\n",
     [](Config& c) {
       // Both sides parse and are then cut to 8192. The height given is the largest 32-bit
       // unsigned value; one more, as in the max_fps case of 4294967296, no longer parses and
       // would count as a bad value instead of a large one.
       c.window_width = MAX_WINDOW_SIDE;
       c.window_height = MAX_WINDOW_SIDE;
       c.render_scale = 1.0;
       c.mouse_sensitivity = 3.0;
       c.volume = 1.0;
       c.music_volume = 1.0;
     }},
    {"LowValuesClampedToTheirRanges",
     "window_width = 0\nwindow_height = 0\nrender_scale = 0\nmouse_sensitivity = -1e308\n"
     "volume = -1e308\nmusic_volume = -0.5\n",
     [](Config& c) {
       // Zero parses as a number, so the sides rise to the least allowed instead of keeping their
       // defaults, as they do for text that is no number, such as "-5" for a height.
       c.window_width = 320;
       c.window_height = 200;
       c.render_scale = 0.1;
       c.mouse_sensitivity = 0.05;
       c.volume = 0.0;
       c.music_volume = 0.0;
     }},
    {"SwitchYes", "fullscreen = YES\ninvert_mouse = On\n",
     [](Config& c) { c.invert_mouse = true; }},
    {"SwitchOtherNumberIsFalse", "fullscreen = 2\n", [](Config& c) { c.fullscreen = false; }},
    {"SwitchEmptyIsFalse", "sound =\nmusic = maybe\nalways_run = 0\n",
     [](Config& c) {
       // A switch has no bad value to ignore: an empty value and an unknown word both read as
       // false, where a number setting would have kept what it had.
       c.sound = false;
       c.music = false;
       c.always_run = false;
     }},
    {"EmptyStartMapIsNotNone", "start_map =\n", [](Config& c) { c.start_map = ""; }},
    {"StartMapAsWritten", "start_map = e1m2 \n", [](Config& c) { c.start_map = "e1m2"; }},
    {"UpscaleUnknownKeepsPrevious", "upscale = nearest\nupscale = blurry\n",
     [](Config& c) { c.upscale = UpscaleMode::Nearest; }},
    {"ByteOrderMarkIsNotSpace", "\xEF\xBB\xBFwindow_width = 1280\nwindow_height = 720\n",
     [](Config& c) { c.window_height = 720; }},
    {"UnicodeSpaceIsTrimmed", "\xC2\xA0window_width\xE3\x80\x80= 1280\xE2\x80\x83\n",
     [](Config& c) { c.window_width = 1280; }},
    {"LinesWithoutEqualsOrKeySkipped", "window_width 1280\n= 5\n  ; x = 1\n\n", [](Config&) {}},
};

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Keys, ConfigLoad, ::testing::ValuesIn(LOAD_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

// The ranges themselves, whichever way a value was set.
struct RangeCase {
  const char* name;
  std::function<void(Config&)> set;     // an out-of-range (or edge) value set in code
  std::function<void(Config&)> expect;  // applied to the defaults
};

class ConfigRanges : public ::testing::TestWithParam<RangeCase> {};

// Both Configs are made without a path, so only the settings can differ. The second pass guards
// against a limit that moves a value it has already held, for instance by rounding a shrunken
// resolution again.
TEST_P(ConfigRanges, ClampRangesHoldsEachSetting) {
  Config c;
  GetParam().set(c);
  c.clamp_ranges();
  Config expected;
  GetParam().expect(expected);
  EXPECT_EQ(c, expected);
  c.clamp_ranges();
  EXPECT_EQ(c, expected) << "a second pass changes nothing";
}

// These values are set directly in code, so they include ones the file reader would not let
// through, such as infinity and NaN. The pixel limit is 33177600, which is both 5760 x 5760 and
// 7680 x 4320: 16384 x 9216 is scaled by 0.46875 to 7680 x 4320, and a resolution exactly at the
// limit is kept.
const RangeCase RANGE_CASES[] = {
    {"DefaultsAreWithinTheirRanges", [](Config&) {}, [](Config&) {}},
    {"WindowSides",
     [](Config& c) {
       c.window_width = 4294967295u;
       // One past the limit, 8193, is the smallest width or height that has to be cut.
       c.window_height = MAX_WINDOW_SIDE + 1;
     },
     [](Config& c) {
       c.window_width = MAX_WINDOW_SIDE;
       c.window_height = MAX_WINDOW_SIDE;
     }},
    {"ResolutionSides", [](Config& c) { c.resolution = *Resolution::custom(4294967295u, 300); },
     [](Config& c) { c.resolution = *Resolution::custom(MAX_RESOLUTION_SIDE, 300); }},
    {"Antialias", [](Config& c) { c.antialias = 18446744073709551615u; },
     [](Config& c) { c.antialias = MAX_ANTIALIAS; }},
    {"FloatsAbove",
     [](Config& c) {
       c.render_scale = 1e300;
       // Infinity set in code is held to the upper end like any large number, whereas the word for
       // it in a file is a bad value and is ignored.
       c.mouse_sensitivity = std::numeric_limits<double>::infinity();
       c.volume = 1.0000001;
       c.music_volume = 2.0;
     },
     [](Config& c) {
       c.render_scale = MAX_RENDER_SCALE;
       c.mouse_sensitivity = MAX_MOUSE_SENSITIVITY;
       c.volume = MAX_VOLUME;
       c.music_volume = MAX_VOLUME;
     }},
    {"FloatsBelow",
     [](Config& c) {
       c.render_scale = -1e300;
       c.mouse_sensitivity = 0.0;
       c.volume = -std::numeric_limits<double>::infinity();
       c.music_volume = -0.0001;
     },
     [](Config& c) {
       c.render_scale = MIN_RENDER_SCALE;
       c.mouse_sensitivity = MIN_MOUSE_SENSITIVITY;
       c.volume = 0.0;
       c.music_volume = 0.0;
     }},
    {"NotANumberTakesTheDefault",
     [](Config& c) {
       // NaN compares false with both ends of a range, so comparisons alone would let it through
       // and it needs a rule of its own. Here it becomes the default; a NaN written in a file
       // keeps the earlier value instead. One left in place would also fail the comparison, as NaN
       // does not equal itself.
       c.render_scale = std::numeric_limits<double>::quiet_NaN();
       c.mouse_sensitivity = std::numeric_limits<double>::quiet_NaN();
       c.volume = std::numeric_limits<double>::quiet_NaN();
       c.music_volume = std::numeric_limits<double>::quiet_NaN();
     },
     [](Config&) {}},
    {"EdgesKept",
     [](Config& c) {
       c.window_width = MAX_WINDOW_SIDE;
       c.window_height = MIN_WINDOW_HEIGHT;
       c.render_scale = MIN_RENDER_SCALE;
       c.mouse_sensitivity = MAX_MOUSE_SENSITIVITY;
       c.volume = 0.0;
       c.antialias = MAX_ANTIALIAS;
       // No upper limit applies to max_fps, so even the largest 32-bit value is kept.
       c.max_fps = 4294967295u;
       c.skill = MIN_SKILL;
     },
     [](Config& c) {
       c.window_width = MAX_WINDOW_SIDE;
       c.window_height = MIN_WINDOW_HEIGHT;
       c.render_scale = MIN_RENDER_SCALE;
       c.mouse_sensitivity = MAX_MOUSE_SENSITIVITY;
       c.volume = 0.0;
       c.antialias = MAX_ANTIALIAS;
       c.max_fps = 4294967295u;
       c.skill = MIN_SKILL;
     }},
    // A window side of 0 would open a window nobody sees; the least is the 320 x 200 the HUD
    // and the menu are laid out in.
    {"WindowSidesBelow",
     [](Config& c) {
       c.window_width = 0;
       c.window_height = 199;
     },
     [](Config& c) {
       c.window_width = 320;
       c.window_height = 200;
     }},
    {"SkillsOutside", [](Config& c) { c.skill = std::numeric_limits<std::int32_t>::min(); },
     [](Config& c) { c.skill = 0; }},
    {"SkillsAbove", [](Config& c) { c.skill = 5; }, [](Config& c) { c.skill = 4; }},
    // A resolution beyond the pixels a frame is drawn at shrinks to them, keeping its shape:
    // what is shown and saved is what is drawn.
    {"ResolutionPixels", [](Config& c) { c.resolution = *Resolution::custom(16384, 16384); },
     [](Config& c) { c.resolution = *Resolution::custom(5760, 5760); }},
    {"ResolutionPixelsWide", [](Config& c) { c.resolution = *Resolution::custom(16384, 9216); },
     [](Config& c) { c.resolution = *Resolution::custom(7680, 4320); }},
    {"ResolutionOfAnEightKDisplayKept",
     [](Config& c) { c.resolution = *Resolution::custom(7680, 4320); },
     [](Config& c) { c.resolution = *Resolution::custom(7680, 4320); }},
};
INSTANTIATE_TEST_SUITE_P(Settings, ConfigRanges, ::testing::ValuesIn(RANGE_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

// A relative folder is taken from where the settings file lies, not from the working directory.
// The "." is joined without being tidied away, and since paths compare part by part, the folder
// joined with "." is not equal to the folder alone.
TEST(Config, RelativeDataDirIsJoinedOntoTheFilesFolder) {
  ScratchDir dir;
  const auto path = dir.write("gravewick.ini", std::string("data_dir = gloam\n"));
  EXPECT_EQ(Config::load(path).data_dir, dir.path() / "gloam");
  const auto dot = dir.write("dot.ini", std::string("data_dir = .\n"));
  EXPECT_EQ(Config::load(dot).data_dir, dir.path() / ".");
}

// Spaces and tabs around the word and its letter case do not matter, but the whole word must
// match: "01", "y" and "truee" are all false.
TEST(ConfigBool, OnlyTheFourTrueWords) {
  for (const char* t : {"1", "on", "yes", "true", "TRUE", " Yes\t", "oN"}) {
    EXPECT_TRUE(parse_config_bool(t)) << t;
  }
  for (const char* t : {"", "0", "2", "off", "no", "false", "y", "t", "01", "truee"}) {
    EXPECT_FALSE(parse_config_bool(t)) << t;
  }
}

// Saving a file that was just loaded keeps its comments and order. Only two lines differ: 1.0 is
// written in its shortest form as 1, and data_dir is written as the joined path that load made of
// ".".
TEST(ConfigSave, DefaultTextRoundTripsWithTwoLinesChanged) {
  ScratchDir dir;
  const auto path = dir.write("gravewick.ini", std::string(DEFAULT_CONFIG_TEXT));
  const Config c = Config::load(path);
  ASSERT_TRUE(c.save().has_value());
  std::string expected(DEFAULT_CONFIG_TEXT);
  // The counts 19 and 13 are the lengths of the replaced lines with their line breaks. If the
  // default text no longer held such a line, find would give npos and replace would throw.
  expected.replace(expected.find("render_scale = 1.0\n"), 19, "render_scale = 1\n");
  expected.replace(expected.find("data_dir = .\n"), 13,
                   "data_dir = " + path_to_utf8(dir.path() / ".") + "\n");
  EXPECT_EQ(testkit::read_text(path), expected);
}

TEST(ConfigSave, DefaultsWithoutAFileKeepDataDirDot) {
  ScratchDir dir;
  const auto path = dir / "gravewick.ini";
  Config c = Config::load(path);
  // With the file gone, save has no text to edit and builds on the default text. The data_dir line
  // stays "." because this Config came from a missing file and its folder was never joined.
  std::filesystem::remove(path);
  ASSERT_TRUE(c.save().has_value());
  std::string expected(DEFAULT_CONFIG_TEXT);
  expected.replace(expected.find("render_scale = 1.0\n"), 19, "render_scale = 1\n");
  EXPECT_EQ(testkit::read_text(path), expected);
}

TEST(ConfigSave, WritesEveryFieldAndReadsBack) {
  ScratchDir dir;
  Config c = defaults_for(dir / "out.ini");
  // A path with a root reads back unchanged; a relative one would come back joined to the folder
  // and break the comparison at the end.
  c.data_dir = "/data/gloam";
  c.start_map = "E2M3";
  c.fullscreen = false;
  c.window_width = 1280;
  c.window_height = 720;
  c.resolution = *Resolution::custom(640, 400);
  c.render_scale = 0.1 + 0.2;  // needs all 17 digits to read back
  c.upscale = UpscaleMode::Nearest;
  c.antialias = 2;
  c.max_fps = 144;
  c.mouse_sensitivity = 1.0;
  c.invert_mouse = true;
  c.always_run = false;
  c.sound = false;
  c.music = false;
  c.volume = 1e-7;  // within every range, and written without an exponent
  c.music_volume = 0.0;
  c.skill = 4;
  ASSERT_TRUE(c.save().has_value());

  const std::string text = testkit::read_text(c.config_path);
  // Each piece starts and ends with a line break, so it matches only a whole line and not a
  // commented one or the start of a longer value.
  for (const char* line :
       {"\ndata_dir = /data/gloam\n", "\nfullscreen = 0\n", "\nwindow_width = 1280\n",
        "\nresolution = 640x400\n", "\nrender_scale = 0.30000000000000004\n",
        "\nupscale = nearest\n", "\nantialias = 2\n", "\nmax_fps = 144\n",
        "\nmouse_sensitivity = 1\n", "\ninvert_mouse = 1\n", "\nvolume = 0.0000001\n",
        "\nmusic_volume = 0\n", "\nskill = 4\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  // The default text ends with start_map commented out. Setting it turns that line into a live one
  // in the same place, so it is still the last.
  EXPECT_TRUE(text.ends_with("\nskill = 4\nstart_map = E2M3\n"));
  EXPECT_EQ(Config::load(c.config_path), c);
}

TEST(ConfigSave, ValuesThatCannotReadBackKeepTheFilesValue) {
  ScratchDir dir;
  const auto path =
      dir.write("gravewick.ini", std::string("data_dir = /old/data\nstart_map = E1M2\n"));
  // A line break would split the value over two lines and a semicolon would start a comment, so
  // neither can be written and read back. The save still succeeds: the file's old values stay for
  // these two keys and the rest is written.
  for (const char* bad : {"/new\ndata", "/new;data", "/new\rdata"}) {
    Config c = Config::load(path);
    c.data_dir = bad;
    // Adding 4 skips "/new", so the map name gets the same troublesome character and tail, such as
    // "E1M3;data".
    c.start_map = std::string("E1M3") + (bad + 4);
    // The file has no max_fps line at first, so reading 75 back also shows that save adds a key
    // the file lacks.
    c.max_fps = 75;
    ASSERT_TRUE(c.save().has_value());
    const Config back = Config::load(path);
    EXPECT_EQ(back.data_dir, std::filesystem::path("/old/data")) << bad;
    EXPECT_EQ(back.start_map, std::optional<std::string>("E1M2")) << bad;
    EXPECT_EQ(back.max_fps, 75u) << bad;
  }
  // Written through a temporary file that is renamed into place: nothing else is left.
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
}

// Settings kept elsewhere behind a symbolic link stay so: the file the link leads to gets the
// new text, and a file beside it named as a temporary file might be keeps its own.
TEST(ConfigSave, ALinkedFileStaysLinkedAndItsNeighboursStay) {
  ScratchDir dir;
  const auto real = dir.write("profile/gravewick.ini", std::string("max_fps = 60\n"));
  dir.write("profile/gravewick.ini.tmp", std::string("not ours"));
  // This write also makes the bin folder, which has to exist before the link can be placed in it.
  dir.write("bin/gravewick.ini.tmp", std::string("nor this"));
  const auto link = dir / "bin/gravewick.ini";
  std::error_code ec;
  // A relative target is resolved from the folder that holds the link, so it has to climb out of
  // bin before it can reach profile.
  std::filesystem::create_symlink(std::filesystem::path("..") / "profile" / "gravewick.ini", link,
                                  ec);
  if (ec) GTEST_SKIP() << "symbolic links cannot be made here";
  Config c = Config::load(link);
  EXPECT_EQ(c.max_fps, 60u);
  c.max_fps = 144;
  ASSERT_TRUE(c.save().has_value());
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(Config::load(real).max_fps, 144u);
  EXPECT_EQ(testkit::read_text(dir / "profile/gravewick.ini.tmp"), "not ours");
  EXPECT_EQ(testkit::read_text(dir / "bin/gravewick.ini.tmp"), "nor this");
  // Two entries in each folder, the settings file or link and its neighbour, show that no
  // temporary file of the save's own was left in either place.
  for (const char* folder : {"profile", "bin"})
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / folder), {}), 2) << folder;
}

// The settings file keeps the permission bits the player gave it, and one the player made
// read-only is left as it is, the failure saying why.
TEST(ConfigSave, KeepsThePlayersPermissionsAndARefusal) {
  ScratchDir dir;
  const auto path = dir.write("gravewick.ini", std::string("max_fps = 60\n"));
  Config c = Config::load(path);
  c.max_fps = 144;
#ifndef _WIN32
  // Mode 0600 is narrower than a new file usually gets, so a save that put a fresh file in place
  // without copying the bits would show.
  std::filesystem::permissions(path, std::filesystem::perms(0600),
                               std::filesystem::perm_options::replace);
  ASSERT_TRUE(c.save().has_value());
  EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0600));
  EXPECT_EQ(Config::load(path).max_fps, 144u);
#endif
  // The text is read at this point instead of being spelled out because it depends on the
  // platform: the save above runs only outside Windows, so max_fps is 144 there and still 60 on
  // Windows.
  const std::string before = testkit::read_text(path);
  testkit::set_read_only(path, true);
  c.max_fps = 240;
  const auto saved = c.save();
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message, "gravewick.ini is read-only");
  EXPECT_EQ(testkit::read_text(path), before);
  // Windows refuses to delete a read-only file, so the mark is taken off before the scratch folder
  // is done with.
  testkit::set_read_only(path, false);
}

TEST(ConfigSave, FailureIsReported) {
  ScratchDir dir;
  Config c = defaults_for(dir / "no" / "such" / "folder" / "gravewick.ini");
  EXPECT_FALSE(c.save().has_value());
}

TEST(ConfigFuzz, DamagedFilesLoadWithinTheInvariantsAndSaveBackTheSame) {
  ScratchDir dir;
  // The added lines give settings that differ from the defaults or are commented out in them, so
  // edits have more to damage. Where a key comes twice, the later good line wins.
  const std::string base = std::string(DEFAULT_CONFIG_TEXT) +
                           "resolution = 800x600\nstart_map = E1M1\nupscale = smooth\n";
  // A fixed seed gives the same generator sequence on each run, so the iteration number in a
  // failure message is enough to find the case again.
  std::mt19937 rng(4711);
  for (int iter = 0; iter < 300; ++iter) {
    Bytes b(base.begin(), base.end());
    testkit::mutate_bytes(b, rng, {.max_edits = 6});
    const auto path = dir.write("fuzz.ini", b);
    const Config c = Config::load(path);
    if (c.not_read) {
      // Not UTF-8 any more: the defaults, and the file is never written over.
      Config cleared = c;
      cleared.not_read.reset();
      ASSERT_EQ(cleared, defaults_for(path));
      ASSERT_FALSE(c.save().has_value());
      ASSERT_EQ(testkit::read_bytes(path), b) << "iteration " << iter;
      continue;
    }
    ASSERT_LE(c.antialias, 2u);
    ASSERT_LE(c.resolution.width(), MAX_RESOLUTION_SIDE);
    ASSERT_LE(c.resolution.height(), MAX_RESOLUTION_SIDE);
    // Native counts as its own state, so the least size of 320 x 200 applies only to a custom
    // resolution.
    ASSERT_TRUE(c.resolution.is_native() ||
                (c.resolution.width() >= 320 && c.resolution.height() >= 200));
    ASSERT_EQ(c.config_path, path);
    ASSERT_LE(c.window_width, MAX_WINDOW_SIDE);
    ASSERT_LE(c.window_height, MAX_WINDOW_SIDE);
    ASSERT_TRUE(c.render_scale >= 0.1 && c.render_scale <= 1.0) << c.render_scale;
    ASSERT_TRUE(c.mouse_sensitivity >= 0.05 && c.mouse_sensitivity <= 3.0);
    ASSERT_TRUE(c.volume >= 0.0 && c.volume <= 1.0) << c.volume;
    ASSERT_TRUE(c.music_volume >= 0.0 && c.music_volume <= 1.0) << c.music_volume;
    ASSERT_GE(c.window_width, MIN_WINDOW_WIDTH);
    ASSERT_GE(c.window_height, MIN_WINDOW_HEIGHT);
    ASSERT_TRUE(c.skill >= 0 && c.skill <= 4) << c.skill;
    // One side is widened to 64 bits before the multiplication, so the product cannot wrap round
    // and pass by mistake.
    ASSERT_LE(std::uint64_t{c.resolution.width()} * c.resolution.height(), MAX_RESOLUTION_PIXELS);
    Config copy = c;
    // Saving under another name keeps the damaged input apart from the output, so what is loaded
    // again comes from save and not from the fuzzed text.
    copy.config_path = dir / "again.ini";
    // A folder without a root reads back joined onto the file's folder.
    if (!copy.data_dir.has_root_path()) copy.data_dir = dir.path() / copy.data_dir;
    ASSERT_TRUE(copy.save().has_value());
    ASSERT_EQ(Config::load(copy.config_path).to_text(), copy.to_text()) << "iteration " << iter;
  }
}

// --- The README's table of ranges ---

// The rows of the README's table of setting ranges: (key, range).
std::vector<std::pair<std::string, std::string>> readme_range_rows(std::string_view text) {
  return testkit::readme_table_rows(text, "| setting | range |\n|---|---|\n");
}

// Each range is stated once in the README, as the code holds it.
TEST(ReadmeSettings, TheTableListsEveryRangeAsTheCodeHoldsIt) {
  const std::filesystem::path readme = path_from_utf8(GW_README);
#ifdef _WIN32
  if (!std::filesystem::exists(readme)) GTEST_SKIP() << "the source folder is not reachable";
#endif
  const std::vector<std::pair<std::string, std::string>> want = setting_range_texts();
  // Comparing the lists whole checks the order of the rows as well as their text, so a range added
  // or moved in code needs the same change in the README.
  EXPECT_EQ(readme_range_rows(testkit::read_text(readme)), want);
  // The table has one row more than SETTING_RANGES has entries.
  EXPECT_EQ(want.size(), std::size(SETTING_RANGES) + 1);
  EXPECT_EQ(want.front(), (std::pair<std::string, std::string>("window_width", "320 to 8192")));
  // Numbers in the table use the short form, so the upper end reads "1" and not "1.0".
  EXPECT_EQ(want[2], (std::pair<std::string, std::string>("render_scale", "0.1 to 1")));
}

// Rows count only between the table's header and the first blank line. The backticks round a key
// are dropped, and a comma within a range stays part of its text.
TEST(ReadmeSettings, TheRowsAreReadFromTheTableAlone) {
  const std::string text =
      "| not | a row |\n"
      "| setting | range |\n|---|---|\n"
      "| `volume` | 0 to 1 |\n"
      "| `resolution` | native, or more |\n"
      "\n| `after` | ignored |\n";
  EXPECT_EQ(readme_range_rows(text), (std::vector<std::pair<std::string, std::string>>{
                                         {"volume", "0 to 1"}, {"resolution", "native, or more"}}));
}

// Every row of the table is held by `clamp_ranges`, at both ends.
TEST(ConfigRanges, EveryRowOfTheTableIsHeld) {
  for (const SettingRange& r : SETTING_RANGES) {
    for (const bool above : {false, true}) {
      Config c;
      // The field is a variant of member pointers because the settings have different types, so
      // visit runs the body with the right one for each row. For window_width the largest value,
      // 4294967295, must come down to 8192, and 0 must rise to 320.
      std::visit(
          [&](auto field) {
            using T = std::remove_reference_t<decltype(c.*field)>;
            // For floating-point types min() is the smallest positive value, so lowest() is needed
            // to get below the range; for integers the two are the same.
            c.*field = above ? std::numeric_limits<T>::max() : std::numeric_limits<T>::lowest();
            c.clamp_ranges();
            // The cast lets one comparison serve both the integer and the floating-point settings.
            EXPECT_EQ(static_cast<double>(c.*field), above ? r.most : r.least) << r.key;
          },
          r.field);
    }
  }
}

}  // namespace
}  // namespace gw::config_test
