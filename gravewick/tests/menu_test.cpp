/*
 * Drives the menu without a window: keys, items and settings go in, and the tests look at the
 * actions, the saved configuration and the pixels that come out. The first half feeds a MenuState
 * one key at a time, applies the resulting action to a Config and builds a new MenuContext from
 * it, so a later key sees what an earlier one changed. The drawing half paints into plain pixel
 * vectors using fonts whose colours encode which glyph, texel, shade row and table was drawn,
 * which lets text and shading be read back. Several tables share one parameterised test each, and
 * the font sets for the message tests are built once and shared.
 */
#include "gravewick/menu/menu.h"

#include <SDL_scancode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/text.h"
#include "game/game.h"
#include "game/ini.h"
#include "game/resources.h"
#include "game/save/save_game.h"
#include "gravewick/app/app.h"
#include "printers.h"
#include "testkit/demo_folder.h"
#include "testkit/overlay_fixtures.h"
#include "testkit/render_fixtures.h"
#include "testkit/scratch.h"

namespace gw::menu_test {
namespace {

constexpr std::uint8_t ESC = SDL_SCANCODE_ESCAPE;  // routed to MenuState::back by the test
constexpr std::uint8_t ENTER = SDL_SCANCODE_RETURN;
constexpr std::uint8_t UP = SDL_SCANCODE_UP;
constexpr std::uint8_t DOWN = SDL_SCANCODE_DOWN;
constexpr std::uint8_t LEFT = SDL_SCANCODE_LEFT;
constexpr std::uint8_t RIGHT = SDL_SCANCODE_RIGHT;
// The letters and Space are used in a few cases in place of the arrows, Enter or Return: W moves
// up, S down, A and D step a setting left and right, and E and Space choose the selected item.
constexpr std::uint8_t KEY_S = SDL_SCANCODE_S;
constexpr std::uint8_t KEY_W = SDL_SCANCODE_W;
constexpr std::uint8_t KEY_A = SDL_SCANCODE_A;
constexpr std::uint8_t KEY_D = SDL_SCANCODE_D;
constexpr std::uint8_t KEY_E = SDL_SCANCODE_E;
constexpr std::uint8_t SPACE = SDL_SCANCODE_SPACE;
constexpr std::uint8_t F1 = SDL_SCANCODE_F1;

GameIni three_episodes() {
  GameIni ini;
  ini.episodes.resize(3);
  ini.episodes[0].title = "The Crypts";
  ini.episodes[0].maps = {"E1M1", "E1M2"};
  ini.episodes[1].title = "Bath Only";
  ini.episodes[1].gloambathonly = true;
  ini.episodes[1].maps = {"BB1"};
  ini.episodes[2].title = "The Mire";
  ini.episodes[2].maps = {"E3M1"};
  return ini;
}

// Dereferences the result without a check, so the arguments must be a size that Resolution::custom
// accepts.
Resolution custom(std::uint32_t w, std::uint32_t h) {
  return *Resolution::custom(w, h);
}

// One row is a whole session: start screen, settings, keys, and the state expected after the last
// key. A row that expects no change to the settings names `none` for `changed`, which still checks
// that nothing else moved.
struct KeyCase {
  const char* name;
  bool in_game;            // start on Paused (else Main)
  void (*setup)(Config&);  // the settings before the first key
  std::vector<std::uint8_t> keys;
  MenuScreen screen;
  std::uint64_t selected;
  // Escape yields no action of its own here, so a row that ends in ESC expects None.
  MenuAction last;           // the action of the last key
  // Runs on a copy taken after `setup`, so it states just the difference the keys make and not the
  // whole configuration.
  void (*changed)(Config&);  // what the keys change in the settings
};

void none(Config&) {}

// Resolution and frame-rate lists treat a value they do not hold as standing before their first
// entry: 90 goes Right to 60 and Left to 240, and 1366x768 goes Right to 640x480 and Left to
// 3840x2160. The render scale stops at its ends instead: five Lefts from 1.0 pass 0.75, 0.5 and
// 0.25, reach the minimum on the fourth press and stay there on the fifth. An action is still
// returned at an end, so the last action is compared even when the settings are unchanged.
const KeyCase KEY_CASES[] = {
    {"EscapeFromOptionsReturnsToPausedOnOptions",
     true,
     none,
     {DOWN, DOWN, DOWN, DOWN, ENTER, ESC},
     MenuScreen::Paused,
     4,
     MenuAction::None{},
     none},
    {"DownOnLastPausedItemWrapsToResume",
     true,
     none,
     {UP, DOWN},
     MenuScreen::Paused,
     0,
     MenuAction::None{},
     none},
    {"UpOnFirstWrapsToQuit", true, none, {KEY_W}, MenuScreen::Paused, 6, MenuAction::None{}, none},
    {"ResumeItem", true, none, {SPACE}, MenuScreen::Paused, 0, MenuAction::Resume{}, none},
    {"QuitFromMain", false, none, {UP, KEY_E}, MenuScreen::Main, 5, MenuAction::Quit{}, none},
    {"NewGameEpisodeLandsOnNormal",
     false,
     none,
     {ENTER, DOWN, ENTER},
     MenuScreen::Difficulty,
     2,
     MenuAction::None{},
     none},
    // Episode index 1 among the enabled ones ("The Mire"), skill 2.
    {"NewGameStartsAtSkillTwo",
     false,
     none,
     {ENTER, DOWN, ENTER, ENTER},
     MenuScreen::Difficulty,
     2,
     MenuAction::StartGame{2, 1},
     [](Config& c) { c.skill = 2; }},
    {"NewGameBrutal",
     true,
     none,
     {UP, UP, UP, UP, ENTER, ENTER, DOWN, DOWN, ENTER},
     MenuScreen::Difficulty,
     4,
     MenuAction::StartGame{4, 0},
     [](Config& c) { c.skill = 4; }},
    {"EpisodeListWrapsOverTwoEnabled",
     false,
     none,
     {ENTER, DOWN, DOWN},
     MenuScreen::Episode,
     0,
     MenuAction::None{},
     none},
    {"HelpClosesOnEnter",
     false,
     none,
     {DOWN, DOWN, DOWN, ENTER, ENTER},
     MenuScreen::Main,
     3,
     MenuAction::None{},
     none},
    {"CreditsIgnoresArrows",
     false,
     none,
     {DOWN, DOWN, DOWN, DOWN, ENTER, DOWN, LEFT},
     MenuScreen::Credits,
     0,
     MenuAction::None{},
     none},
    {"UnmappedKeyDoesNothing", true, none, {F1}, MenuScreen::Paused, 0, MenuAction::None{}, none},
    {"RenderScaleRightStaysAtFull",
     false,
     none,
     {DOWN, DOWN, ENTER, DOWN, DOWN, RIGHT},
     MenuScreen::Options,
     2,
     MenuAction::SetRenderScale{1.0},
     none},
    {"RenderScaleLeftDownToTheLeastThenStays",
     false,
     none,
     {DOWN, DOWN, ENTER, DOWN, DOWN, LEFT, LEFT, LEFT, KEY_A, LEFT},
     MenuScreen::Options,
     2,
     MenuAction::SetRenderScale{MIN_RENDER_SCALE},
     [](Config& c) { c.render_scale = MIN_RENDER_SCALE; }},
    {"RenderScaleEnterHalvesThenRestores",
     false,
     none,
     {DOWN, DOWN, ENTER, DOWN, DOWN, ENTER, ENTER},
     MenuScreen::Options,
     2,
     MenuAction::SetRenderScale{1.0},
     none},
    {"AntialiasRightStopsAtFourX",
     false,
     [](Config& c) { c.antialias = 2; },
     {DOWN, DOWN, ENTER, DOWN, DOWN, DOWN, DOWN, KEY_D},
     MenuScreen::Options,
     4,
     MenuAction::SetAntialias{2},
     none},
    {"AntialiasEnterWrapsToOff",
     false,
     [](Config& c) { c.antialias = 2; },
     {DOWN, DOWN, ENTER, DOWN, DOWN, DOWN, DOWN, ENTER},
     MenuScreen::Options,
     4,
     MenuAction::SetAntialias{0},
     [](Config& c) { c.antialias = 0; }},
    // A value above 2 (only a hand-edited file can give one) counts from itself.
    {"AntialiasAboveRangeLeftClampsToFourX",
     false,
     [](Config& c) { c.antialias = 7; },
     {DOWN, DOWN, ENTER, DOWN, DOWN, DOWN, DOWN, LEFT},
     MenuScreen::Options,
     4,
     MenuAction::SetAntialias{2},
     [](Config& c) { c.antialias = 2; }},
    {"MaxFpsNinetyRightGivesSixty",
     false,
     [](Config& c) { c.max_fps = 90; },
     {DOWN, DOWN, ENTER, UP, UP, UP, UP, RIGHT},
     MenuScreen::Options,
     5,
     MenuAction::SetMaxFps{60},
     [](Config& c) { c.max_fps = 60; }},
    {"MaxFpsNinetyLeftGives240",
     false,
     [](Config& c) { c.max_fps = 90; },
     {DOWN, DOWN, ENTER, UP, UP, UP, UP, LEFT},
     MenuScreen::Options,
     5,
     MenuAction::SetMaxFps{240},
     [](Config& c) { c.max_fps = 240; }},
    {"MaxFpsEnterCyclesThroughUnlimited",
     false,
     [](Config& c) { c.max_fps = 144; },
     {DOWN, DOWN, ENTER, UP, UP, UP, UP, ENTER, ENTER},
     MenuScreen::Options,
     5,
     MenuAction::SetMaxFps{0},
     [](Config& c) { c.max_fps = 0; }},
    {"ResolutionUnlistedRightGivesFirst",
     false,
     [](Config& c) { c.resolution = custom(1366, 768); },
     {DOWN, DOWN, ENTER, DOWN, RIGHT},
     MenuScreen::Options,
     1,
     MenuAction::SetResolution{custom(640, 480)},
     [](Config& c) { c.resolution = custom(640, 480); }},
    {"ResolutionUnlistedLeftGivesLast",
     false,
     [](Config& c) { c.resolution = custom(1366, 768); },
     {DOWN, DOWN, ENTER, DOWN, LEFT},
     MenuScreen::Options,
     1,
     MenuAction::SetResolution{custom(3840, 2160)},
     [](Config& c) { c.resolution = custom(3840, 2160); }},
    {"ResolutionNativeLeftGivesLast",
     false,
     none,
     {DOWN, DOWN, ENTER, DOWN, LEFT},
     MenuScreen::Options,
     1,
     MenuAction::SetResolution{custom(3840, 2160)},
     [](Config& c) { c.resolution = custom(3840, 2160); }},
    {"ResolutionLastRightGivesNative",
     false,
     [](Config& c) { c.resolution = custom(3840, 2160); },
     {DOWN, DOWN, ENTER, DOWN, ENTER},
     MenuScreen::Options,
     1,
     MenuAction::SetResolution{Resolution::native()},
     [](Config& c) { c.resolution = Resolution::native(); }},
    {"UpscaleLeftFromNearestWraps",
     false,
     [](Config& c) { c.upscale = UpscaleMode::Nearest; },
     {DOWN, DOWN, ENTER, DOWN, DOWN, DOWN, LEFT},
     MenuScreen::Options,
     3,
     MenuAction::SetUpscale{UpscaleMode::Sharp},
     [](Config& c) { c.upscale = UpscaleMode::Sharp; }},
    {"MouseSpeedRightCapsAtThree",
     false,
     [](Config& c) { c.mouse_sensitivity = 2.98; },
     {DOWN, DOWN, ENTER, UP, UP, UP, RIGHT},
     MenuScreen::Options,
     6,
     MenuAction::SetMouseSpeed{3.0},
     [](Config& c) { c.mouse_sensitivity = 3.0; }},
    {"MouseSpeedLeftFloorsAtFiveHundredths",
     false,
     [](Config& c) { c.mouse_sensitivity = 0.07; },
     {DOWN, DOWN, ENTER, UP, UP, UP, LEFT},
     MenuScreen::Options,
     6,
     MenuAction::SetMouseSpeed{0.05},
     [](Config& c) { c.mouse_sensitivity = 0.05; }},
    {"MouseSpeedEnterDoesNothing",
     false,
     none,
     {DOWN, DOWN, ENTER, UP, UP, UP, ENTER},
     MenuScreen::Options,
     6,
     MenuAction::None{},
     none},
    {"AlwaysRunToggledByLeftAndRight",
     false,
     none,
     {DOWN, DOWN, ENTER, UP, UP, LEFT, RIGHT, LEFT},
     MenuScreen::Options,
     7,
     MenuAction::ToggleAlwaysRun{},
     [](Config& c) { c.always_run = false; }},
    {"MusicOnFromOff",
     false,
     [](Config& c) { c.music = false; },
     {DOWN, DOWN, ENTER, UP, ENTER},
     MenuScreen::Options,
     8,
     MenuAction::ToggleMusic{},
     [](Config& c) { c.music = true; }},
    {"FullscreenIsLeftToTheApplication",
     false,
     none,
     {DOWN, DOWN, ENTER, KEY_S, KEY_W, RIGHT},
     MenuScreen::Options,
     0,
     MenuAction::ToggleFullscreen{},
     none},
    {"SaveSlotThree",
     true,
     none,
     {DOWN, ENTER, DOWN, DOWN, ENTER},
     MenuScreen::Save,
     2,
     MenuAction::SaveGame{3},
     none},
    {"LoadOfAnEmptySlotDoesNothing",
     false,
     none,
     {DOWN, ENTER, ENTER},
     MenuScreen::Load,
     0,
     MenuAction::None{},
     none},
    {"EscapeAtBottomOfMainStays",
     false,
     none,
     {DOWN, ESC},
     MenuScreen::Main,
     1,
     MenuAction::None{},
     none},
};

class MenuKeys : public testing::TestWithParam<KeyCase> {};

// Replays the keys as the application would: key to action, action to settings, settings to the
// next context. The whole Config is compared at the end, so a key that disturbs an unrelated
// setting fails the row as well.
TEST_P(MenuKeys, ScreenActionAndSettings) {
  const KeyCase& c = GetParam();
  const GameIni ini = three_episodes();
  Config config;
  c.setup(config);
  // Must be copied after `setup` and before the keys, because `changed` describes a change from
  // the prepared settings.
  Config want = config;
  c.changed(want);
  MenuState state;
  if (c.in_game) state.open_paused();
  MenuAction last;
  for (const std::uint8_t key : c.keys) {
    // The application builds the context afresh for every key.
    const MenuContext context = MenuContext::from_config(config, false, {});
    // menu_key_action is bypassed for this key. Clearing `last` keeps the action of an earlier key
    // from being taken for the result of Escape.
    if (key == ESC) {
      state.back();
      last = MenuAction::None{};
      continue;
    }
    last = menu_key_action(state, key, ini, context);
    // Has to happen before the next key. MaxFpsEnterCyclesThroughUnlimited presses ENTER twice
    // from 144 and ends on 0, which works only if the second press starts from the value the first
    // one set.
    apply_menu_setting(config, last);
  }
  EXPECT_EQ(state.screen, c.screen);
  EXPECT_EQ(state.selected, c.selected);
  EXPECT_EQ(last, c.last) << "action index " << last.kind.index();
  EXPECT_EQ(config, want);
}
// The row's name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Menu, MenuKeys, testing::ValuesIn(KEY_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

// Pausing starts from an empty stack whatever was open before, so the screen pushed here cannot be
// returned to. The chosen episode survives, while the selection goes from 5 back to 0.
TEST(MenuState, OpenPausedKeepsEpisodeAndClearsStack) {
  MenuState s;
  s.episode = 3;
  s.push(MenuScreen::Options);
  s.selected = 5;
  s.open_paused();
  EXPECT_EQ(s, (MenuState{{}, 0, 3, true, MenuScreen::Paused}));
  // With an empty stack `back` reports false and leaves the screen as it is, which is how a caller
  // can tell that there was nothing to go back to.
  EXPECT_FALSE(s.back());
  EXPECT_EQ(s.screen, MenuScreen::Paused);
}

TEST(MenuItems, OptionLinesShowTheContext) {
  // Relies on the default member values of MenuContext, so changing a default there changes the
  // first list expected below.
  MenuContext c;  // the menu-shot settings
  EXPECT_EQ(menu_items(MenuScreen::Options, {}, c),
            (std::vector<std::string>{"Fullscreen: Off", "Resolution: Native", "Render Scale: 100%",
                                      "Upscale: Sharp", "Anti-aliasing: Off", "Max FPS: Unlimited",
                                      "Mouse Speed: 0.35", "Always Run: On", "Music: On"}));
  // Every field shown is now moved off its default, so a line that ignored its field would still
  // print the old text. Antialias 7 lies above the highest step and reads as 4x, the same as 2
  // does, and the mouse speed keeps two decimals, 2.50 and not 2.5.
  c.fullscreen = true;
  c.resolution = custom(1280, 720);
  c.render_scale = 0.75;
  c.upscale = UpscaleMode::Nearest;
  c.antialias = 7;
  c.max_fps = 144;
  c.mouse_sensitivity = 2.5;
  c.always_run = false;
  c.music = false;
  EXPECT_EQ(menu_items(MenuScreen::Options, {}, c),
            (std::vector<std::string>{"Fullscreen: On", "Resolution: 1280x720", "Render Scale: 75%",
                                      "Upscale: Nearest", "Anti-aliasing: 4x", "Max FPS: 144",
                                      "Mouse Speed: 2.50", "Always Run: Off", "Music: Off"}));
}

TEST(MenuItems, EpisodesSkipBathOnlyAndFallBack) {
  EXPECT_EQ(menu_items(MenuScreen::Episode, three_episodes(), {}),
            (std::vector<std::string>{"The Crypts", "The Mire"}));
  // An ini without episodes still gives one line, so the Episode screen is never without something
  // to choose.
  EXPECT_EQ(menu_items(MenuScreen::Episode, {}, {}), (std::vector<std::string>{"Episode 1"}));
  // Help and Credits have no selectable lines; their text is checked by the drawing tests.
  EXPECT_TRUE(menu_items(MenuScreen::Help, {}, {}).empty());
  EXPECT_TRUE(menu_items(MenuScreen::Credits, {}, {}).empty());
}

// Slots are numbered from 1 in the labels and in LoadGame, but their titles are stored from 0:
// slot_titles[2] belongs to slot 3.
TEST(MenuItems, SlotLinesWithTitles) {
  MenuContext c;
  c.slot_titles[2] = "E1M2 The Mill 3:07";
  EXPECT_EQ(menu_items(MenuScreen::Load, {}, c),
            (std::vector<std::string>{"1. Empty", "2. Empty", "3. E1M2 The Mill 3:07", "4. Empty",
                                      "5. Empty"}));
  MenuState s;
  s.screen = MenuScreen::Load;
  EXPECT_EQ(menu_select(s, c), MenuAction{});
  s.selected = 2;
  EXPECT_EQ(menu_select(s, c), MenuAction::LoadGame{3});
  // A selection beyond the five slots is answered with the default action too and must not index
  // past the titles.
  s.selected = 9;
  EXPECT_EQ(menu_select(s, c), MenuAction{});
}

// Only slot 3 holds a save of this version: the others show Empty, and so does a file of
// another version or a damaged one.
TEST(MenuSlots, TitlesFromTheSavesFolder) {
  testkit::ScratchDir dir;
  const GameState game;
  // A real save is written first and its bytes are reused below, so the test does not need to know
  // the save format beyond the magic text and the number after it.
  ASSERT_TRUE(save_game(game, save_slot_path(dir.path(), 3), "E1M2 The Mill 3:07").has_value());
  auto titles = collect_slot_titles(dir.path(), 1, 5);
  ASSERT_EQ(titles.size(), 5u);
  EXPECT_EQ(titles[2], "E1M2 The Mill 3:07");
  for (const std::size_t i : {0u, 1u, 3u, 4u}) EXPECT_FALSE(titles[i]) << i;
  // The same titles must come through the context, since that is the path the menu itself uses:
  // folder to context to label.
  const MenuContext c = MenuContext::from_config(Config{}, false, dir.path());
  EXPECT_EQ(slot_label_list(c)[2], "3. E1M2 The Mill 3:07");
  EXPECT_EQ(slot_label_list(c)[0], "1. Empty");

  // Another version: the u32 after the magic text.
  Bytes other = testkit::read_bytes(save_slot_path(dir.path(), 3));
  const std::string_view magic = "GRAVEWICK-SAVE";
  // The magic is looked up and not assumed to stand at the start. The assertion that follows is
  // needed before the write through `at`, which would otherwise go past the end of the bytes.
  const auto at = std::search(other.begin(), other.end(), magic.begin(), magic.end());
  ASSERT_NE(at, other.end());
  *(at + static_cast<std::ptrdiff_t>(magic.size())) = 5;
  // Three kinds of unusable file fill slots 1, 2 and 4: a foreign version number, a save cut off
  // after 20 bytes, and text without the magic. Slot 5 stays without a file, so all these reasons
  // must lead to the same missing title.
  dir.write("SAVE1.GWS", other);
  dir.write("SAVE2.GWS", Bytes(other.begin(), other.begin() + 20));
  dir.write("SAVE4.GWS", std::string("not a save at all"));
  // Collected again because the folder has changed. Slot 3 must keep its title, which shows that
  // one unreadable file does not stop the others from being listed.
  titles = collect_slot_titles(dir.path(), 1, 5);
  for (const std::size_t i : {0u, 1u, 3u, 4u}) EXPECT_FALSE(titles[i]) << i;
  EXPECT_TRUE(titles[2]);
  // The quick-save slot never appears.
  ASSERT_TRUE(save_game(game, save_slot_path(dir.path(), 0), "quick").has_value());
  // Comparing against the earlier list shows that writing slot 0 neither adds an entry nor shifts
  // the others.
  EXPECT_EQ(collect_slot_titles(dir.path(), 1, 5), titles);
}

// A setting the menu changes is held to its range as one from the file or the command line
// is, and so is every other setting it saves with it.
struct HeldCase {
  const char* name;
  void (*setup)(Config&);  // set in code, beside the ranges
  MenuAction action;
  void (*expect)(Config&);  // applied to the defaults
};

// The values lie far outside the ranges, further than keys could take them. In the last row the
// action changes only always_run, yet the two settings out of range beside it must come back
// inside their limits as well, because the whole configuration is saved together.
const HeldCase HELD_CASES[] = {
    {"RenderScale", [](Config&) {}, MenuAction::SetRenderScale{1e300},
     [](Config& c) { c.render_scale = MAX_RENDER_SCALE; }},
    {"RenderScaleBelow", [](Config&) {}, MenuAction::SetRenderScale{-4.0},
     [](Config& c) { c.render_scale = MIN_RENDER_SCALE; }},
    {"MouseSpeed", [](Config&) {}, MenuAction::SetMouseSpeed{100.0},
     [](Config& c) { c.mouse_sensitivity = MAX_MOUSE_SENSITIVITY; }},
    {"Antialias", [](Config&) {}, MenuAction::SetAntialias{7},
     [](Config& c) { c.antialias = MAX_ANTIALIAS; }},
    {"Resolution", [](Config&) {}, MenuAction::SetResolution{custom(99999, 20000)},
     [](Config& c) { c.resolution = custom(5760, 5760); }},
    {"OtherSettingsWithIt",
     [](Config& c) {
       c.render_scale = 1e300;
       // The largest value 32 bits can hold, so arithmetic on it before the limit is applied would
       // wrap round.
       c.window_width = 4294967295u;
     },
     MenuAction::ToggleAlwaysRun{},
     [](Config& c) {
       c.render_scale = MAX_RENDER_SCALE;
       c.window_width = MAX_WINDOW_SIDE;
       c.always_run = false;
     }},
};

class MenuHeld : public testing::TestWithParam<HeldCase> {};

// apply_menu_setting has to report success and leave the configuration already held to its limits,
// before any save or reload could correct it.
TEST_P(MenuHeld, SettingsHeldToTheirRanges) {
  Config config;
  GetParam().setup(config);
  ASSERT_TRUE(apply_menu_setting(config, GetParam().action));
  Config want;
  GetParam().expect(want);
  EXPECT_EQ(config, want);
}
INSTANTIATE_TEST_SUITE_P(Menu, MenuHeld, testing::ValuesIn(HELD_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

// A step of the render scale or the mouse speed, from a value the file may hold.
struct StepCase {
  const char* name;
  std::uint64_t line;  // 2 render scale, 6 mouse speed
  double from;
  std::int32_t delta;
  double to;
};

// A value off the grid goes to the nearest stop in the direction pressed, not a full step away:
// 0.37 gives 0.4 or 0.35, never 0.42. The scale's minimum 0.1 is no quarter, so Right from it
// gives 0.25 and not 0.35. A value that is 0.45 but for rounding counts as 0.45: Right must give
// 0.5, since a move to 0.45 would look on the screen as if the key had done nothing.
const StepCase STEP_CASES[] = {
    // The file and --scale allow down to 0.1: the menu keeps to the same range.
    {"ScaleLeastLeftStays", 2, 0.1, -1, 0.1},
    {"ScaleLeastRightToAQuarter", 2, 0.1, 1, 0.25},
    {"ScaleEighthLeftToTheLeast", 2, 0.125, -1, 0.1},
    {"ScaleEighthRightToAQuarter", 2, 0.125, 1, 0.25},
    {"ScaleQuarterLeftToTheLeast", 2, 0.25, -1, 0.1},
    {"ScaleOffTheGridLeftToTheQuarterBelow", 2, 0.3, -1, 0.25},
    {"ScaleOffTheGridRightToTheQuarterAbove", 2, 0.3, 1, 0.5},
    {"ScaleFullRightStays", 2, 1.0, 1, 1.0},
    {"MouseOffTheGridRight", 6, 0.37, 1, 0.4},
    {"MouseOffTheGridLeft", 6, 0.37, -1, 0.35},
    {"MouseARoundingBelowTheGridRight", 6, 0.44999999999999996, 1, 0.5},
    {"MouseARoundingBelowTheGridLeft", 6, 0.44999999999999996, -1, 0.4},
    {"MouseDefaultRight", 6, 0.35, 1, 0.4},
    {"MouseLeastLeftStays", 6, 0.05, -1, 0.05},
};

// The values in full: 0.44999999999999996 is not 0.45.
void PrintTo(const StepCase& c, std::ostream* os) {
  *os << c.name << " (" << (c.line == 2 ? "render scale" : "mouse speed") << " "
      << real_text(c.from) << (c.delta < 0 ? " left" : " right") << " to " << real_text(c.to)
      << ")";
}

class MenuStep : public testing::TestWithParam<StepCase> {};

// Calls menu_adjust directly, without a key or a Config, so that `from` reaches the step exactly
// as written and is not altered by any range check on the way.
TEST_P(MenuStep, LandsOnTheGridAndNeverTheOtherWay) {
  const StepCase& c = GetParam();
  MenuContext context;
  // Both settings get the value, and the selected line decides which of them is stepped.
  context.render_scale = c.from;
  context.mouse_sensitivity = c.from;
  MenuState state;
  state.screen = MenuScreen::Options;
  state.selected = c.line;
  const MenuAction action = menu_adjust(state, c.delta, context);
  if (c.line == 2)
    EXPECT_EQ(action, MenuAction::SetRenderScale{c.to});
  else
    EXPECT_EQ(action, MenuAction::SetMouseSpeed{c.to});
}

// The prefix makes this suite Cases/MenuStep, which keeps it apart from the plain MenuStep tests
// below; those use GoogleTest's default fixture, and one suite cannot mix two fixtures.
INSTANTIATE_TEST_SUITE_P(Cases, MenuStep, testing::ValuesIn(STEP_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

// From any value of its range, Left never raises a setting and Right never lowers it, and
// both stay within the range the file and the command line give it.
TEST(MenuStep, NoValueOfTheRangeMovesTheWrongWay) {
  MenuState state;
  state.screen = MenuScreen::Options;
  // Counting in whole thousandths and dividing gives each value directly, from 0 to 3, without the
  // error that adding 0.001 again and again would build up. Values outside a setting's range are
  // clamped to its end, so the ends are tried many times.
  for (int i = 0; i <= 3000; ++i) {
    const double v = i / 1000.0;
    MenuContext c;
    c.render_scale = std::clamp(v, MIN_RENDER_SCALE, MAX_RENDER_SCALE);
    c.mouse_sensitivity = std::clamp(v, MIN_MOUSE_SENSITIVITY, MAX_MOUSE_SENSITIVITY);
    for (const std::int32_t delta : {-1, 1}) {
      state.selected = 2;
      // std::get throws if the action is of another kind, so a line number that no longer matches
      // its setting shows up as a failure and not as a wrong value.
      const double scale =
          std::get<MenuAction::SetRenderScale>(menu_adjust(state, delta, c).kind).value;
      state.selected = 6;
      const double mouse =
          std::get<MenuAction::SetMouseSpeed>(menu_adjust(state, delta, c).kind).value;
      EXPECT_TRUE(delta < 0 ? scale <= c.render_scale : scale >= c.render_scale) << v;
      EXPECT_TRUE(delta < 0 ? mouse <= c.mouse_sensitivity : mouse >= c.mouse_sensitivity) << v;
      EXPECT_TRUE(scale >= MIN_RENDER_SCALE && scale <= MAX_RENDER_SCALE) << v;
      EXPECT_TRUE(mouse >= MIN_MOUSE_SENSITIVITY && mouse <= MAX_MOUSE_SENSITIVITY) << v;
    }
  }
}

// Presses back and forth leave the file with the value as it reads on the screen.
TEST(MenuStep, TheFileHoldsTheGridValueAfterManyPresses) {
  testkit::ScratchDir dir;
  Config config = Config::load(dir / "gravewick.ini");
  MenuState state;
  state.screen = MenuScreen::Options;
  state.selected = 6;
  for (const std::uint8_t key :
       {RIGHT, RIGHT, LEFT, RIGHT, LEFT, LEFT, RIGHT, RIGHT, RIGHT, LEFT}) {
    const auto action =
        menu_key_action(state, key, {}, MenuContext::from_config(config, false, {}));
    ASSERT_TRUE(apply_menu_setting(config, action));
    ASSERT_TRUE(config.save().has_value());
  }
  // Compared exactly and not with a tolerance: 0.05 added and taken away repeatedly would leave a
  // value such as 0.44999999999999996, and that is what would then be written to the file.
  EXPECT_EQ(config.mouse_sensitivity, 0.45) << real_text(config.mouse_sensitivity);
  // The line breaks on both sides make this match a complete line, so 0.4500000001 would not pass.
  EXPECT_NE(testkit::read_text(dir / "gravewick.ini").find("\nmouse_sensitivity = 0.45\n"),
            std::string::npos)
      << testkit::read_text(dir / "gravewick.ini");
}

// What the Options screen shows of a resolution from the file is what the frame is drawn at.
TEST(MenuOptions, AResolutionBeyondThePixelCapShowsAsDrawn) {
  testkit::ScratchDir dir;
  const Config config =
      Config::load(dir.write("gravewick.ini", std::string("resolution = 99999x99999\n")));
  const MenuContext c = MenuContext::from_config(config, false, {});
  EXPECT_EQ(menu_items(MenuScreen::Options, {}, c)[1], "Resolution: 5760x5760");
  // The window is much smaller than the resolution, which shows that the drawn size comes from the
  // limited setting and not from the window.
  const ViewLayout drawn = compute_view_layout(1600, 900, config);
  EXPECT_EQ(drawn.render_w, 5760u);
  EXPECT_EQ(drawn.render_h, 5760u);
}

// Saves after each change, as a player going down the list would cause, and reads the file only at
// the end, so a later save must not lose an earlier setting.
TEST(MenuOptions, SettingsSavedAndReadBack) {
  testkit::ScratchDir dir;
  const auto path = dir / "gravewick.ini";
  Config::load(path);  // writes the default file
  Config config = Config::load(path);
  MenuState state;
  state.screen = MenuScreen::Options;
  const GameIni ini;
  // Resolution right, render scale left, upscale right, antialias right, max fps right,
  // mouse speed right, always run, music.
  const std::pair<std::uint64_t, std::uint8_t> steps[] = {{1, RIGHT}, {2, LEFT},  {3, RIGHT},
                                                          {4, RIGHT}, {5, RIGHT}, {6, RIGHT},
                                                          {7, ENTER}, {8, ENTER}};
  for (const auto& [line, key] : steps) {
    // The line is selected directly, so this test does not depend on how the arrow keys move.
    state.selected = line;
    const auto action =
        menu_key_action(state, key, ini, MenuContext::from_config(config, false, {}));
    ASSERT_TRUE(apply_menu_setting(config, action)) << line;
    ASSERT_TRUE(config.save().has_value());
  }
  const Config back = Config::load(path);
  // Equality alone would also hold if no key had done anything. The separate values below rule
  // that out, each being one step from its default.
  EXPECT_EQ(back, config);
  EXPECT_EQ(back.resolution, custom(640, 480));
  EXPECT_EQ(back.render_scale, 0.75);
  EXPECT_EQ(back.upscale, UpscaleMode::Nearest);
  EXPECT_EQ(back.antialias, 1u);
  EXPECT_EQ(back.max_fps, 60u);
  EXPECT_DOUBLE_EQ(back.mouse_sensitivity, 0.4);
  EXPECT_FALSE(back.always_run);
  EXPECT_FALSE(back.music);
}

// --- drawing ---

std::uint32_t glyph_of(std::uint32_t c) {
  const auto t = testkit::decode_colour(c);
  return t.coded && t.index >= 33 && t.index <= 126 ? t.index : 0;
}
// Where a pixel's colour came from: `tag` tells the shade tables apart and `row` is the shade
// within the table.
struct Shaded {
  std::uint32_t tag;
  std::uint32_t row;
};
Shaded shade_at(std::uint32_t c) {
  const auto t = testkit::decode_colour(c);
  return {t.tag, t.row};
}

// The text as read back from the pixels: spaces draw nothing.
std::string squeeze(std::string_view s) {
  std::string out;
  for (const char ch : s)
    if (ch != ' ') out.push_back(ch);
  return out;
}

// The smallest set of resources a menu can be read back from. Fonts 0 and 2 are present in
// different heights, 6 and 10, and font 1 is left out.
struct MenuPicture {
  Resources resources;
  ShadeTables tables;
  // The position in `tables` is the table's number, so the empty entry in the middle is needed to
  // put the second coded table at 2. The codes 0 and 2 come back as `tag` from shade_at.
  MenuPicture() {
    tables.emplace_back(testkit::coding_shade_table(0));
    tables.emplace_back();
    tables.emplace_back(testkit::coding_shade_table(2));
    testkit::add_coded_font(resources.tiles, 0, 4, 6);
    testkit::add_coded_font(resources.tiles, 2, 4, 10);
  }
};

// Each channel is divided by four and rounded down, and the top byte is dropped: 80, C0 and FF
// become 20, 30 and 3F, and 03, 07 and 0B become 00, 01 and 02. The two pixels are in the top left
// corner, away from the text.
TEST(DrawMenu, InGameDarkensToAQuarter) {
  MenuPicture m;
  MenuState s;
  s.open_paused();
  std::vector<std::uint32_t> f(320 * 200, 0xFF80C0FF);
  f[1] = 0x03070B;
  draw_menu(s, f, 320, 200, m.resources, m.tables, 0.0, {});
  EXPECT_EQ(f[0], 0x20303Fu);
  EXPECT_EQ(f[1], 0x000102u);
}

TEST(DrawMenu, OutsideAGameClearsAndDrawsBackdrop) {
  MenuPicture m;
  MenuState s;
  std::vector<std::uint32_t> f(320 * 200, 0xFFFFFF);
  draw_menu(s, f, 320, 200, m.resources, m.tables, 0.0, {});
  EXPECT_EQ(f[0], 0u);  // no backdrop tiles: cleared
  // A full-size tile makes the corner pixel show the backdrop, here colour 9 at shade 8.
  testkit::set_tile(m.resources.tiles, 2049, testkit::solid_tile(320, 200, 9));
  s.screen = MenuScreen::Options;
  draw_menu(s, f, 320, 200, m.resources, m.tables, 0.0, {});
  EXPECT_EQ(f[0], testkit::coded_colour(8, 9));
  // The Main screen prefers tile 2046 at half size from (80, 2).
  testkit::set_tile(m.resources.tiles, 2046, testkit::solid_tile(320, 100, 5));
  s.screen = MenuScreen::Main;
  draw_menu(s, f, 320, 200, m.resources, m.tables, 0.0, {});
  // Tile 2049 is still set, so a cleared corner shows that the Main screen draws tile 2046 in its
  // place and not on top of it. At half size 320x100 becomes 160x50, which covers x 80 to 239 and
  // y 2 to 51; the pixels checked are its first and last corners and one just outside.
  EXPECT_EQ(f[0], 0u);
  EXPECT_EQ(f[2 * 320 + 80], testkit::coded_colour(0, 5));
  EXPECT_EQ(f[51 * 320 + 239], testkit::coded_colour(0, 5));
  EXPECT_EQ(f[52 * 320 + 240], 0u);
}

// Nine option lines: scale 0.7, title at y 13 in table 2, lines from y 43 every 11.5 units,
// the selected one pulsing (shade 8 at time 0), the others at shade 24.
TEST(DrawMenu, OptionsLayout) {
  MenuPicture m;
  MenuState s;
  s.screen = MenuScreen::Options;
  s.selected = 1;
  const std::size_t w = 640;
  const std::size_t h = 400;
  std::vector<std::uint32_t> f(w * h, 0);
  const MenuContext c;
  draw_menu(s, f, w, h, m.resources, m.tables, 0.0, c);
  EXPECT_EQ(testkit::read_text_row(f, w, 13 * 2, 0, w, glyph_of), "Options");
  // Keeps the last glyph pixel of the row; any one would do, as it only serves to find which shade
  // table the title uses.
  std::size_t title_pixel = 0;
  for (std::size_t x = 0; x < w; ++x)
    if (glyph_of(f[26 * w + x])) title_pixel = x;
  EXPECT_EQ(shade_at(f[26 * w + title_pixel]).tag, 2u);
  // The row above the title must be blank, which fixes its top edge exactly and not just somewhere
  // near.
  EXPECT_EQ(testkit::read_text_row(f, w, 12 * 2, 0, w, glyph_of), "");
  const auto items = menu_items(MenuScreen::Options, {}, c);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const double y = (43.0 + 11.5 * static_cast<double>(i)) * 2.0;
    const auto row = static_cast<std::size_t>(y) + 1;
    EXPECT_EQ(testkit::read_text_row(f, w, row, 0, w, glyph_of), squeeze(items[i])) << i;
    // Finds the first glyph pixel of the line. Its column is used again below the glyph, where the
    // same column must be blank.
    std::size_t x = 0;
    while (x < w && !glyph_of(f[row * w + x])) ++x;
    ASSERT_LT(x, w);
    EXPECT_EQ(shade_at(f[row * w + x]).row, i == 1 ? 8u : 24u) << i;
    // Glyphs 10 units high at scale 0.7: 7 units, 14 pixels.
    EXPECT_EQ(glyph_of(f[(static_cast<std::size_t>(y + 14.0) + 1) * w + x]), 0u) << i;
  }
}

TEST(DrawMenu, SelectedItemPulses) {
  MenuPicture m;
  MenuState s;
  s.screen = MenuScreen::Difficulty;
  s.selected = 0;
  // The three samples fit 8 plus 8 times the sine of 8t: the sine is 0 at the start, 1 at pi/16
  // and -1 at 3 pi/16, giving shades 8, 16 and 0. The sample times catch both extremes of the
  // pulse.
  const std::pair<double, std::uint32_t> times[] = {
      {0.0, 8}, {3.14159265358979 / 16.0, 16}, {3.0 * 3.14159265358979 / 16.0, 0}};
  // A new frame for each time, so the shade read cannot be left over from the sample before.
  for (const auto& [t, shade] : times) {
    std::vector<std::uint32_t> f(320 * 200, 0);
    draw_menu(s, f, 320, 200, m.resources, m.tables, t, {});
    // Five items: scale 1, spacing 18, from y 55.
    std::size_t x = 0;
    while (x < 320 && !glyph_of(f[56 * 320 + x])) ++x;
    ASSERT_LT(x, 320u);
    EXPECT_EQ(testkit::read_text_row(f, 320, 56, 0, 320, glyph_of), "Gentle");
    EXPECT_EQ(shade_at(f[56 * 320 + x]).row, shade) << t;
    EXPECT_EQ(testkit::read_text_row(f, 320, 55 + 18 * 4, 0, 320, glyph_of), "Brutal");
  }
}

TEST(DrawMenu, HelpAndCreditsLines) {
  MenuPicture m;
  MenuState s;
  s.screen = MenuScreen::Help;
  std::vector<std::uint32_t> f(320 * 200, 0);
  draw_menu(s, f, 320, 200, m.resources, m.tables, 0.0, {});
  for (std::size_t i = 0; i < HELP_LINES.size(); ++i)
    EXPECT_EQ(testkit::read_text_row(f, 320, 50 + 10 * i, 0, 320, glyph_of), squeeze(HELP_LINES[i]))
        << i;
  s.screen = MenuScreen::Credits;
  // Draws into the frame that still holds the Help text. Outside a game the menu clears first, and
  // the blank rows checked below depend on that.
  draw_menu(s, f, 320, 200, m.resources, m.tables, 0.0, {});
  EXPECT_EQ(testkit::read_text_row(f, 320, 60, 0, 320, glyph_of), "GRAVEWICK");
  EXPECT_EQ(testkit::read_text_row(f, 320, 115, 0, 320, glyph_of),
            squeeze("GAME DATA IS LOADED FROM YOUR OWN COPY"));
  for (std::size_t y = 93; y < 104; ++y)
    EXPECT_EQ(testkit::read_text_row(f, 320, y, 0, 320, glyph_of), "") << y;
}

// --- A timed message over the menu ---

// The fonts a menu is drawn in, with the shade tables: the test's coded fonts or the demo's,
// each with its message font (tile font 1) or without it (the message then in the bitmap
// font).
struct MenuFonts {
  Resources resources;
  ShadeTables tables;
};

// Index 0 is the test's fonts, 1 the same without the message font, 2 the demo's and 3 the demo's
// without it. The sets are built on the first call and live until the program ends, so the
// returned references stay valid across tests.
const MenuFonts& menu_fonts(bool demo, bool message_font) {
  static const std::array<MenuFonts, 4> sets = [] {
    std::array<MenuFonts, 4> out;
    for (std::size_t i = 0; i < out.size(); ++i) {
      MenuFonts& f = out[i];
      if (i >= 2) {
        // Loaded once for each of the two demo sets, because one of them has its message font
        // blanked afterwards and the other must keep it.
        auto loaded = load_resources(testkit::shared_demo_folder());
        EXPECT_TRUE(loaded.has_value());
        // A failed load is reported but does not stop the set from being built; the tests that use
        // it then run on empty resources.
        if (loaded) f.resources = std::move(*loaded);
        f.tables = f.resources.shade_tables_rgba(0);
      } else {
        MenuPicture m;
        f.resources.tiles = m.resources.tiles;
        f.resources.ini = three_episodes();
        f.tables = m.tables;
        testkit::add_coded_font(f.resources.tiles, 1, 4, 8);
      }
      // The sets with odd numbers replace the tiles for codes 33 to 126, numbers 4193 to 4286,
      // with empty ones. This must come after both branches have filled the font in.
      if (i % 2 == 1)
        for (int code = 33; code <= 126; ++code)
          testkit::set_tile(f.resources.tiles, 4096 + 96 + code - 32, Tile{});
    }
    return out;
  }();
  return sets[(demo ? 2u : 0u) + (message_font ? 0u : 1u)];
}

struct NamedScreen {
  const char* name;
  MenuScreen screen;
};
// Kept by hand: a new MenuScreen value is not covered by the message and glyph tests until it is
// added here.
constexpr NamedScreen EVERY_SCREEN[] = {
    {"Main", MenuScreen::Main},
    {"Episode", MenuScreen::Episode},
    {"Difficulty", MenuScreen::Difficulty},
    {"Paused", MenuScreen::Paused},
    {"Options", MenuScreen::Options},
    {"Help", MenuScreen::Help},
    {"Credits", MenuScreen::Credits},
    {"Save", MenuScreen::Save},
    {"Load", MenuScreen::Load},
};

class MenuMessage : public testing::TestWithParam<std::pair<std::uint32_t, std::uint32_t>> {};

// At every window size the menu offers (and the least window, and the one whose bitmap text
// is largest for its height), on every screen, with the test's fonts and the demo's, the
// message in the message font and in the bitmap font takes rows none of the screen's lines of
// text takes: below the lowest of them, or above the first on the Main screen, whose lines
// reach the bottom of the screen.
TEST_P(MenuMessage, TakesRowsOfItsOwn) {
  const auto [w, h] = GetParam();
  constexpr std::uint32_t UNTOUCHED = 0xFF000000;  // no drawing gives a top byte
  // The first and the last row a drawing touched, searched from either end.
  const std::vector<std::uint32_t> untouched_row(w, UNTOUCHED);
  const auto row_drawn = [&](const std::vector<std::uint32_t>& f, std::size_t y) {
    const auto row = f.begin() + static_cast<std::ptrdiff_t>(y * w);
    return !std::equal(row, row + w, untouched_row.begin());
  };
  // Gives h when no row was touched, which the assertions use as the sign of an empty drawing.
  const auto first_row = [&](const std::vector<std::uint32_t>& f) {
    std::size_t y = 0;
    while (y < h && !row_drawn(f, y)) ++y;
    return y;
  };
  const auto last_row = [&](const std::vector<std::uint32_t>& f) {
    std::size_t y = h;
    while (y > 0 && !row_drawn(f, y - 1)) --y;
    return y - 1;  // wraps when nothing is drawn, which `first_row` shows first
  };
  std::vector<std::uint32_t> text(static_cast<std::size_t>(w) * h);
  std::vector<std::uint32_t> message(text.size());
  for (const bool demo : {false, true})
    for (const auto& [name, screen] : EVERY_SCREEN) {
      MenuState state;
      state.screen = screen;
      const MenuContext context;
      // The screen's lines, in fonts that the message font's absence does not change.
      const MenuFonts& with_font = menu_fonts(demo, true);
      std::fill(text.begin(), text.end(), UNTOUCHED);
      for (const MenuTextLine& line :
           menu_text_lines(state, with_font.resources, 0.0, context, w, h))
        draw_text(text, w, h, with_font.resources.tiles, with_font.tables, line.font, line.text,
                  line.x, line.y, Anchor::Centre, line.scale, line.shade, line.pal);
      // Without this an empty drawing would pass on the Main screen, where its first row h lies
      // below any message.
      ASSERT_LT(first_row(text), h);
      for (const bool message_font : {true, false}) {
        SCOPED_TRACE(testing::Message()
                     << (demo ? "demo" : "test") << " fonts, "
                     << (message_font ? "message font" : "bitmap font") << ", " << name);
        const MenuFonts& fonts = menu_fonts(demo, message_font);
        std::fill(message.begin(), message.end(), UNTOUCHED);
        draw_menu_message(state, message, w, h, fonts.resources, fonts.tables, context,
                          "Not saved: gravewick.ini line 3 is not UTF-8");
        // Must come before the comparison. An empty message would have first row h, which is below
        // all the text, and the check for the other screens would pass with nothing drawn.
        ASSERT_LT(first_row(message), h) << "no message";
        if (screen == MenuScreen::Main) {
          EXPECT_LT(last_row(message), first_row(text));
        } else {
          EXPECT_GT(first_row(message), last_row(text));
        }
      }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Menu, MenuMessage, testing::ValuesIn([] {
      // Sizes become test names such as 320x200, which must not repeat, so the two added here have
      // to stay absent from RESOLUTION_CHOICES.
      std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes{{320, 200}, {400, 300}};
      sizes.insert(sizes.end(), RESOLUTION_CHOICES.begin(), RESOLUTION_CHOICES.end());
      return sizes;
    }()),
    [](const auto& p) {
      return std::to_string(p.param.first) + "x" + std::to_string(p.param.second);
    });

// A message wider than the frame lies whole within it over the menu at every shape of frame
// (and the least window, where it is wrapped), with the test's fonts and the demo's, in the
// message font and in the bitmap font: no lit pixel in the frame's edge columns, every glyph
// drawn (line by line as many runs of lit columns as the message has drawn whole at one pixel
// per font pixel), and below the screen's lines (above them on the Main screen).
constexpr std::string_view LONG_MESSAGE =
    "Save failed: cannot make the folder saves: saves is a link to /media/backup/saves, which "
    "does not exist";
constexpr std::uint32_t UNDRAWN = 0xFF000000;  // no drawing gives a top byte

bool drawn_pixel(std::uint32_t c) {
  return c != UNDRAWN;
}
// Bitmap text is recognised by its exact white, so pixels of another colour drawn along with it
// are not counted as part of a letter.
bool message_white(std::uint32_t c) {
  return c == 0xFFFFFF;
}

// The runs of lit columns of the message drawn alone at one pixel per font pixel.
std::size_t runs_drawn_whole(const MenuFonts& fonts, bool message_font, testkit::LitPixel lit) {
  // The width adds room for the tile font and for six pixels a character, so one frame width
  // serves both branches and neither drawing is cut off.
  const std::size_t w =
      static_cast<std::size_t>(std::ceil(text_width(fonts.resources.tiles, 1, LONG_MESSAGE, 1.0))) +
      6 * LONG_MESSAGE.size() + 2;
  std::vector<std::uint32_t> f(w * 200, UNDRAWN);
  if (message_font) {
    draw_text(f, w, 200, fonts.resources.tiles, fonts.tables, 1, LONG_MESSAGE, 0.0, 0.0,
              Anchor::Left, 1.0, 0, 0);
  } else {
    draw_bitmap_text(f, w, 200, 0, 0, 1, 0xFFFFFF, LONG_MESSAGE);
  }
  return testkit::runs_of(testkit::lit_columns(f, w, 0, 200, lit)).size();
}

class MenuMessageFits : public testing::TestWithParam<std::pair<std::uint32_t, std::uint32_t>> {};

// Wrapping changes where a letter stands but not how many runs of columns it makes, so the sum
// over the lines must equal the count from the unbroken text. A letter cut away or two run
// together would change the sum.
TEST_P(MenuMessageFits, WholeWithinTheFrame) {
  const auto [w, h] = GetParam();
  std::vector<std::uint32_t> f(static_cast<std::size_t>(w) * h);
  for (const bool demo : {false, true})
    for (const bool message_font : {true, false}) {
      const MenuFonts& fonts = menu_fonts(demo, message_font);
      const testkit::LitPixel lit = message_font ? drawn_pixel : message_white;
      const std::size_t whole = runs_drawn_whole(fonts, message_font, lit);
      for (const MenuScreen screen : {MenuScreen::Options, MenuScreen::Main}) {
        SCOPED_TRACE(testing::Message() << (demo ? "demo" : "test") << " fonts, "
                                        << (message_font ? "message font" : "bitmap font") << ", "
                                        << (screen == MenuScreen::Main ? "Main" : "Options"));
        MenuState state;
        state.screen = screen;
        const MenuContext context;
        std::fill(f.begin(), f.end(), UNDRAWN);
        draw_menu_message(state, f, w, h, fonts.resources, fonts.tables, context, LONG_MESSAGE);
        const std::vector<bool> columns = testkit::lit_columns(f, w, 0, h, lit);
        // A lit pixel in an outer column would mean that the text touches the edge or continues
        // beyond it.
        EXPECT_FALSE(columns.front());
        EXPECT_FALSE(columns.back());
        // Each run is one line of text as a first row and a row after the last, which are handed
        // to lit_columns as they are.
        const auto lines = testkit::runs_of(testkit::lit_rows(f, w, lit));
        ASSERT_FALSE(lines.empty()) << "no message";
        std::size_t runs = 0;
        // Columns are counted line by line because over the whole frame letters of different lines
        // would cover each other's gaps and merge.
        for (const auto& [top, end] : lines)
          runs += testkit::runs_of(testkit::lit_columns(f, w, top, end, lit)).size();
        EXPECT_EQ(runs, whole);

        const MenuFonts& with_font = menu_fonts(demo, true);
        // The frame is used again for the screen's own lines, so everything needed from the
        // message must have been measured before this point.
        std::fill(f.begin(), f.end(), UNDRAWN);
        for (const MenuTextLine& line :
             menu_text_lines(state, with_font.resources, 0.0, context, w, h))
          draw_text(f, w, h, with_font.resources.tiles, with_font.tables, line.font, line.text,
                    line.x, line.y, Anchor::Centre, line.scale, line.shade, line.pal);
        const auto text = testkit::runs_of(testkit::lit_rows(f, w, drawn_pixel));
        ASSERT_FALSE(text.empty());
        if (screen == MenuScreen::Main) {
          // The end of a run is the row after it, so equality means that the two texts touch
          // without sharing a row.
          EXPECT_LE(lines.back().second, text.front().first);
        } else {
          EXPECT_GE(lines.front().first, text.back().second);
        }
      }
    }
}

INSTANTIATE_TEST_SUITE_P(Menu, MenuMessageFits,
                         testing::Values(std::pair<std::uint32_t, std::uint32_t>{320, 200},
                                         std::pair<std::uint32_t, std::uint32_t>{1024, 768},
                                         std::pair<std::uint32_t, std::uint32_t>{1280, 1024},
                                         std::pair<std::uint32_t, std::uint32_t>{1920, 1080},
                                         std::pair<std::uint32_t, std::uint32_t>{1080, 1920},
                                         std::pair<std::uint32_t, std::uint32_t>{240, 400}),
                         [](const auto& p) {
                           return std::to_string(p.param.first) + "x" +
                                  std::to_string(p.param.second);
                         });

// --- Whole glyphs at every window size ---

// Fonts whose glyph texels are all told apart, the item font as tall as the demo's.
struct TexelFonts {
  Resources resources;
  ShadeTables tables;
  TexelFonts() {
    tables.emplace_back(testkit::coding_shade_table(0));
    tables.emplace_back();
    tables.emplace_back(testkit::coding_shade_table(2));
    testkit::add_texel_coded_font(resources.tiles, 0, 5, 7);
    testkit::add_texel_coded_font(resources.tiles, 2, 8, 10);
    resources.ini = three_episodes();
  }
};

struct WindowCase {
  const char* name;
  std::size_t w, h;
};

void PrintTo(const WindowCase& c, std::ostream* os) {
  *os << c.name;
}

class MenuTextSmallWindows : public testing::TestWithParam<WindowCase> {};

// The least distance from a menu's lowest line of text to the bottom of the screen, in units.
constexpr double MARGIN_UNITS = 4.0;

// On every screen each glyph of each line shows every one of its texels on the pixels whose
// centres it covers, and lies inside the frame with a unit to spare at the bottom. The lowest
// line ends MARGIN_UNITS or more above the bottom of the screen; the Main screen, whose lines
// would end further down, is moved up just out of that margin.
TEST_P(MenuTextSmallWindows, EveryGlyphIsDrawnWhole) {
  const WindowCase& c = GetParam();
  const TexelFonts fonts;
  const TileSet& tiles = fonts.resources.tiles;
  const double s = static_cast<double>(c.h) / 200.0;
  std::vector<std::uint32_t> f(c.w * c.h);
  MenuContext context;
  context.max_fps = 0;  // "Max FPS: Unlimited"
  for (const auto& [name, screen] : EVERY_SCREEN)
    for (const bool in_game : {false, true}) {
      // Only Paused and Save are tried in both states; the other screens run once, outside a game.
      if (in_game && screen != MenuScreen::Paused && screen != MenuScreen::Save) continue;
      MenuState state;
      state.screen = screen;
      state.in_game = in_game;
      std::fill(f.begin(), f.end(), UNDRAWN);
      draw_menu(state, f, c.w, c.h, fonts.resources, fonts.tables, 0.0, context);
      std::size_t glyphs = 0;
      const std::vector<MenuTextLine> lines =
          menu_text_lines(state, fonts.resources, 0.0, context, c.w, c.h);
      for (const MenuTextLine& line : lines) {
        double pen = line.x;
        for (const char ch : line.text) {
          // A space and a character without a glyph are treated alike: nothing is drawn and the
          // pen moves on by the blank advance.
          const auto glyph = ch == ' '
                                 ? std::nullopt
                                 : font_glyph(tiles, line.font, static_cast<unsigned char>(ch));
          if (!glyph) {
            pen += FONT_BLANK_ADVANCE * line.scale;
            continue;
          }
          const Tile& t = tiles.get(glyph->tile);
          const double ps = s * line.scale;
          // The menu is 320 units wide and centred in the frame. At 1920x1080 a unit is 5.4 pixels
          // and unit 0 lies at 960 - 864 = 96. At 1024x768 it is 3.84 pixels and unit 0 lies at
          // -102.4, so text must start at about unit 26.7 or later to be visible.
          const double x0 = static_cast<double>(c.w) / 2.0 - 160.0 * s + pen * s;
          const double y0 = (line.y + glyph->offset * line.scale) * s;
          const double x1 = x0 + t.width * ps;
          const double y1 = y0 + t.height * ps;
          SCOPED_TRACE(testing::Message() << name << ": \"" << line.text << "\" '" << ch << "'");
          EXPECT_GE(x0, 0.0);
          EXPECT_LE(x1, static_cast<double>(c.w));
          EXPECT_GE(y0, 0.0);
          // One unit is s pixels, so the glyph must end at least that far above the bottom edge.
          EXPECT_LE(y1, static_cast<double>(c.h) - s);
          std::vector<bool> seen(static_cast<std::size_t>(t.width) * t.height);
          // The limit to 0 comes before the conversion because turning a negative number into an
          // unsigned type is undefined. A glyph off the left edge then still gets a usable start
          // for the loop.
          const auto first = [](double edge) {
            return static_cast<std::size_t>(std::max(0.0, std::floor(edge)));
          };
          for (std::size_t y = first(y0); y < c.h && static_cast<double>(y) < y1; ++y)
            for (std::size_t x = first(x0); x < c.w && static_cast<double>(x) < x1; ++x) {
              const double cx = static_cast<double>(x) + 0.5;
              const double cy = static_cast<double>(y) + 0.5;
              // A pixel belongs to the glyph if its centre lies inside, with the left and top
              // edges included and the right and bottom ones not. At small scales a texel can fall
              // between two centres and vanish, which is the loss this test looks for.
              if (cx < x0 || cx >= x1 || cy < y0 || cy >= y1) continue;
              const auto texel = testkit::decode_colour(f[y * c.w + x]);
              // The size check keeps a colour that encodes a larger number than this glyph has
              // texels from being written outside `seen`.
              if (texel.coded && texel.index < seen.size()) seen[texel.index] = true;
            }
          const auto missing = static_cast<std::size_t>(std::ranges::count(seen, false));
          EXPECT_EQ(missing, 0u) << "texels left out";
          ++glyphs;
          // One texel of space follows each glyph and is scaled with it.
          pen += (t.width + 1) * line.scale;
        }
      }
      // Guards against a screen without lines, for which the checks inside the loops would never
      // run.
      EXPECT_GT(glyphs, 0u) << name;
      // Measured in units from the bottom of the 200-unit screen. The Main screen must sit on the
      // limit itself, as it is moved up no further than needed, while the others may leave more
      // room.
      const double margin = 200.0 - menu_text_bottom(lines, tiles);
      if (screen == MenuScreen::Main) {
        EXPECT_NEAR(margin, MARGIN_UNITS, 1e-9) << name;
      } else {
        EXPECT_GE(margin, MARGIN_UNITS) << name;
      }
    }
}

// The first two have the menu's own 320 to 200 proportions, with 1 and 1.25 pixels to a unit. The
// last is the narrowest for its height: at 2.4 pixels a unit only about 133 of the 320 units fit
// across.
constexpr WindowCase WINDOWS[] = {
    {"320x200", 320, 200},
    {"400x250", 400, 250},
    {"1920x1080", 1920, 1080},
    // Narrower than the Help screen's longest lines at their own size.
    {"1024x768", 1024, 768},
    {"1280x1024", 1280, 1024},
    {"320x480", 320, 480},
};
INSTANTIATE_TEST_SUITE_P(Menu, MenuTextSmallWindows, testing::ValuesIn(WINDOWS),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace gw::menu_test
