// The App without a real display: SDL's dummy video and audio drivers, pushed SDL events,
// the frame's arithmetic (viewport, render size, limiter, profile lines) and the input
// mapping.
#include "gravewick/app/app.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "engine/geom.h"
#include "engine/transpose.h"
#include "game/play/level_start.h"
#include "game/play/view.h"
#include "game/resources.h"
#include "game/weapons.h"
#include "gravewick/app/startup.h"
#include "gravewick/app/window.h"
#include "gravewick/hud/hud.h"
#include "gravewick/scale.h"
#include "manual_timer.h"
#include "testkit/data_folder.h"
#include "testkit/render_fixtures.h"
#include "testkit/scratch.h"

namespace gw::app_test {
namespace {

using namespace std::chrono_literals;

// --- Viewport and render size ---

struct LayoutCase {
  const char* name;
  std::uint64_t ww, wh;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> custom;
  double scale;
  std::uint64_t antialias;
  ViewLayout expected;
};

const LayoutCase LAYOUT_CASES[] = {
    {"NativeFillsTheWindow", 1920, 1080, std::nullopt, 1.0, 0, {1920, 1080, 0, 0, 1920, 1080}},
    {"CustomNarrowerThanTheWindow",
     1920,
     1080,
     {{640, 480}},
     1.0,
     0,
     {1440, 1080, 240, 0, 640, 480}},
    {"CustomWith4x", 1920, 1080, {{640, 480}}, 1.0, 2, {1440, 1080, 240, 0, 1280, 960}},
    {"CustomWiderThanTheWindow",
     1280,
     1024,
     {{1920, 1080}},
     1.0,
     0,
     {1280, 720, 0, 152, 1920, 1080}},
    {"ScaleAboveOneActsAsOne", 800, 600, std::nullopt, 5.0, 0, {800, 600, 0, 0, 800, 600}},
    {"ScaleFloorAndMinimumSize", 320, 200, std::nullopt, 0.01, 0, {320, 200, 0, 0, 64, 48}},
    {"Antialias2x", 1000, 1000, std::nullopt, 1.0, 1, {1000, 1000, 0, 0, 1414, 1414}},
    {"AntialiasAboveTwoIs4x", 100, 100, std::nullopt, 1.0, 9, {100, 100, 0, 0, 200, 200}},
    {"MinimisedWindowIsOneByOne", 0, 0, std::nullopt, 1.0, 0, {1, 1, 0, 0, 64, 48}},
    {"NanScaleTakesTheFloor", 640, 400, std::nullopt, std::nan(""), 0, {640, 400, 0, 0, 64, 48}},
    // Render sizes beyond MAX_RENDER_PIXELS shrink to it, keeping their aspect ratio.
    {"FourKAt4xIsNotCapped", 3840, 2160, std::nullopt, 1.0, 2, {3840, 2160, 0, 0, 7680, 4320}},
    {"HugeWindowIsCapped", 16384, 16384, std::nullopt, 1.0, 0, {16384, 16384, 0, 0, 5760, 5760}},
    {"HugeCustomResolutionIsCapped",
     1920,
     1080,
     {{16384, 16384}},
     1.0,
     0,
     {1080, 1080, 420, 0, 5760, 5760}},
    {"ExtremeAspectStaysWithinTheCap",
     4294967295,
     1,
     std::nullopt,
     1.0,
     0,
     {4294967295, 1, 0, 0, 691200, 48}},
};

class Layout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layout, ViewportAndRenderSize) {
  const LayoutCase& c = GetParam();
  Config config;
  if (c.custom) config.resolution = *Resolution::custom(c.custom->first, c.custom->second);
  config.render_scale = c.scale;
  config.antialias = c.antialias;
  EXPECT_EQ(compute_view_layout(c.ww, c.wh, config), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Layout, ::testing::ValuesIn(LAYOUT_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

// --- Frame limiter and profile ---

TEST(FrameLimiter, KeepsTheCadenceUntilAPeriodLate) {
  const Instant t0 = Clock::now();
  const Clock::duration period = std::chrono::duration_cast<Clock::duration>(16666667ns);
  EXPECT_EQ(frame_limit_base(t0, std::nullopt, period), t0);
  // Early: wait for the target. Late by less than a period: the target, no wait.
  EXPECT_EQ(frame_limit_base(t0, t0 + 5ms, period), t0 + 5ms);
  EXPECT_EQ(frame_limit_base(t0, t0 - 10ms, period), t0 - 10ms);
  // A whole period late or more (30 ms past a 60 fps target): a new cadence from now.
  EXPECT_EQ(frame_limit_base(t0, t0 - 30ms, period), t0);
  EXPECT_EQ(frame_limit_base(t0, t0 - period, period), t0);
}

TEST(Profile, SectionsAndTheLogLine) {
  const std::vector<ProfileSection> sections{{"update", 1.04}, {"render", 10.0}, {"present", 0.25}};
  EXPECT_EQ(format_profile_sections(sections),
            (std::vector<std::string>{"update 1.0", "render 10.0", "present 0.2"}));
  EXPECT_EQ(format_profile_line(1.5, "E1M1", 240, 13.04, 16.66, sections),
            "   1.50s E1M1 tick 240: frame 13.0 ms (dt 16.7 ms) | update 1.0, render 10.0, "
            "present 0.2\n");
  EXPECT_EQ(format_profile_line(1234.567, "E2M1", -1, 12.0, 0.0, {}),
            "1234.57s E2M1 tick -1: frame 12.0 ms (dt 0.0 ms) | \n");
}

TEST(Profile, FlushAppendsToTheLogInTheWorkingFolder) {
  testkit::ScratchDir dir;
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  std::vector<std::string> lines{"a\n", "b\n"};
  flush_profile_log(lines);
  EXPECT_TRUE(lines.empty());
  lines = {"c\n"};
  flush_profile_log(lines);
  flush_profile_log(lines);  // nothing buffered: nothing written
  const std::string text = testkit::read_text("gravewick-profile.log");
  // A log that cannot be opened drops the lines.
  std::filesystem::remove("gravewick-profile.log");
  std::filesystem::create_directory("gravewick-profile.log");
  lines = {"d\n"};
  flush_profile_log(lines);
  std::filesystem::current_path(old);
  EXPECT_EQ(text, "a\nb\nc\n");
  EXPECT_TRUE(lines.empty());
}

TEST(SlotDescription, MinutesAndTwoDigitSeconds) {
  EXPECT_EQ(App::slot_description("E1M1", "Stone Hall", 9000), "E1M1 Stone Hall 1:15");
  EXPECT_EQ(App::slot_description("E1M1", "", 0), "E1M1  0:00");
  EXPECT_EQ(App::slot_description("E2M3", "X", 7200 * 61 + 120 * 59), "E2M3 X 61:59");
}

// --- The App ---

Config test_config() {
  return test::headless_config();
}

std::unique_ptr<App> make_app(Config config = test_config(), const std::string& map = "E1M1",
                              std::unique_ptr<AppTimer> timer = nullptr) {
  return test::app_on(testkit::shared_data_folder(), std::move(config), map, std::move(timer));
}

void press(App& app, EventLoop& loop, SDL_Scancode key, bool repeat = false) {
  app.handle_key(loop, {static_cast<KeyCode>(key), true, repeat});
}
void release(App& app, EventLoop& loop, SDL_Scancode key) {
  app.handle_key(loop, {static_cast<KeyCode>(key), false, false});
}

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = make_app();
    while (SDL_PollEvent(nullptr)) SDL_PumpEvents(), SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  void TearDown() override {
    app_.reset();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  bool has_level() const { return !app_->game.world.sectors.empty(); }

  std::unique_ptr<App> app_;
  EventLoop loop_;
};

TEST_F(AppTest, NewAppHasNoWindowAndDoesNothingWithout) {
  EXPECT_EQ(app_->renderer.transpose, false);
  EXPECT_EQ(app_->levels.level_list, (std::vector<std::string>{"E1M1", "E1M2", "E2M1"}));
  EXPECT_FALSE(app_->sound.audio);
  app_->set_mouse_capture(true);
  app_->toggle_fullscreen();
  EXPECT_FALSE(app_->io.mouse_captured);
  EXPECT_FALSE(app_->config.fullscreen);
  // Without a window the frame ends after the audio step.
  app_->redraw();
  EXPECT_FALSE(app_->io.window);
  app_->resumed(loop_);
  ASSERT_TRUE(app_->io.window);
  EXPECT_TRUE(app_->io.mouse_captured);
  Window* first = app_->io.window.get();
  app_->resumed(loop_);
  EXPECT_EQ(app_->io.window.get(), first);
  EXPECT_EQ(app_->io.window->title(), "Gravewick");
}

struct FitCase {
  const char* name;
  std::uint32_t w, h;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> display;
  std::pair<std::uint32_t, std::uint32_t> expected;
};

const FitCase FIT_CASES[] = {
    {"WithinTheDisplay", 1600, 900, {{1920, 1080}}, {1600, 900}},
    {"BothSidesHeld", 16384, 16384, {{1920, 1080}}, {1920, 1080}},
    {"OneSideHeld", 1000, 4000, {{1920, 1080}}, {1000, 1080}},
    {"DisplayUnknown", 8192, 8192, std::nullopt, {8192, 8192}},
    {"ZeroStaysForTheWindowToRaise", 0, 0, {{1920, 1080}}, {0, 0}},
};

class FitWindow : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitWindow, EachSideHeldToTheDisplay) {
  const FitCase& c = GetParam();
  EXPECT_EQ(fit_window_to_display(c.w, c.h, c.display), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FitWindow, ::testing::ValuesIn(FIT_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(AppWindow, AWindowLargerThanTheDisplayIsHeldToIt) {
  // The dummy driver's display is 1024 x 768.
  const auto display = display_size();
  ASSERT_EQ(display, (std::optional<std::pair<std::uint32_t, std::uint32_t>>({1024, 768})));
  Config config = test_config();
  config.window_width = 2000;
  config.window_height = 700;
  auto app = make_app(config);
  EventLoop loop;
  ::testing::internal::CaptureStderr();
  app->resumed(loop);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "a 2000x700 window is larger than the 1024x768 display; opening 1024x700\n");
  ASSERT_TRUE(app->io.window && app->io.surface);
  EXPECT_EQ(app->io.window->client_size(), (std::pair<std::uint32_t, std::uint32_t>{1024, 700}));
  EXPECT_EQ(app->config.window_width, 2000u);  // the setting itself is kept
}

TEST(AppWindow, ASizeTheDisplayRefusesOpensTheFallbackWindow) {
  // SDL refuses a side beyond 16384.
  ::testing::internal::CaptureStderr();
  auto window = open_game_window(20000, 300, true);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(window.has_value()) << window.error().message;
  EXPECT_TRUE(err.starts_with("cannot open a 20000x300 window: ")) << err;
  // 1600 x 900 held to the dummy display.
  EXPECT_TRUE(err.ends_with("; opening 1024x768\n")) << err;
  EXPECT_EQ((*window)->client_size(), (std::pair<std::uint32_t, std::uint32_t>{1024, 768}));
  EXPECT_FALSE((*window)->is_fullscreen());
}

TEST_F(AppTest, ClicksCaptureTheMouseBeforeTheyFire) {
  app_->resumed(loop_);
  app_->focus_changed(false);
  EXPECT_FALSE(app_->io.mouse_captured);
  app_->mouse_motion(10, 10);
  EXPECT_EQ(app_->io.mouse_delta, (std::array<double, 2>{0, 0}));
  app_->mouse_input(SDL_BUTTON_LEFT, true);
  EXPECT_TRUE(app_->io.mouse_captured);
  EXPECT_FALSE(app_->io.held_buttons.test(SDL_BUTTON_LEFT));
  app_->mouse_input(SDL_BUTTON_LEFT, true);
  EXPECT_TRUE(app_->io.held_buttons.test(SDL_BUTTON_LEFT));
  EXPECT_TRUE(app_->sample_input(0.01).fire);
  // Losing focus releases keys and buttons at once.
  press(*app_, loop_, SDL_SCANCODE_W);
  app_->focus_changed(false);
  const TickInput in = app_->sample_input(0.01);
  EXPECT_EQ(in.forward, 0.0);
  EXPECT_FALSE(in.fire);
  app_->focus_changed(true);
  EXPECT_FALSE(app_->io.mouse_captured);
}

TEST_F(AppTest, EscapeOpensPausedAndClosesAgain) {
  app_->resumed(loop_);
  // Before any game, Escape on the main menu does nothing.
  app_->menu_movies.menu_open = true;
  press(*app_, loop_, SDL_SCANCODE_ESCAPE);
  EXPECT_TRUE(app_->menu_movies.menu_open);
  app_->menu_movies.menu_open = false;

  press(*app_, loop_, SDL_SCANCODE_W);
  press(*app_, loop_, SDL_SCANCODE_ESCAPE);
  EXPECT_TRUE(app_->menu_movies.menu_open);
  EXPECT_EQ(app_->menu_movies.menu.screen, MenuScreen::Paused);
  EXPECT_TRUE(app_->menu_movies.menu.in_game);
  EXPECT_FALSE(app_->io.mouse_captured);
  EXPECT_FALSE(app_->io.held_keys.any());
  // A deeper screen steps back first.
  app_->menu_movies.menu.stack.push_back({app_->menu_movies.menu.screen, 4});
  app_->menu_movies.menu.screen = MenuScreen::Options;
  app_->menu_movies.menu.selected = 2;
  press(*app_, loop_, SDL_SCANCODE_ESCAPE);
  EXPECT_TRUE(app_->menu_movies.menu_open);
  EXPECT_EQ(app_->menu_movies.menu.screen, MenuScreen::Paused);
  EXPECT_EQ(app_->menu_movies.menu.selected, 4u);
  // Repeats count as held even under the menu; first presses go to the menu.
  press(*app_, loop_, SDL_SCANCODE_W, true);
  EXPECT_TRUE(app_->io.held_keys.test(SDL_SCANCODE_W));
  press(*app_, loop_, SDL_SCANCODE_ESCAPE);
  EXPECT_FALSE(app_->menu_movies.menu_open);
  EXPECT_TRUE(app_->io.mouse_captured);
  EXPECT_FALSE(app_->io.held_keys.any());
}

// A message is laid out when it is set and again only when the viewport changes size: the
// frames that show it, in play or under the menu, draw the layout they have.
TEST(AppMessage, IsLaidOutOnceForEachViewportSize) {
  auto [timer, clock] = test::manual_timer();
  auto app = make_app(test_config(), "E1M1", std::move(timer));
  EventLoop loop;
  app->resumed(loop);
  app->redraw();
  const auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) {
      clock->advance(20ms);
      app->redraw();
    }
  };
  const std::uint64_t before = messages_laid_out();
  app->set_message("E1M1: a level title shown for many frames");
  EXPECT_EQ(messages_laid_out() - before, 1u);
  frames(20);
  app->menu_movies.menu_open = true;
  frames(20);
  app->menu_movies.menu_open = false;
  ASSERT_TRUE(app->message.has_value());
  EXPECT_EQ(messages_laid_out() - before, 1u);

  SDL_SetWindowSize(app->io.window->sdl(), 400, 300);
  frames(20);
  EXPECT_EQ(messages_laid_out() - before, 2u);
}

TEST_F(AppTest, FunctionKeys) {
  app_->resumed(loop_);
  press(*app_, loop_, SDL_SCANCODE_F2);
  EXPECT_TRUE(app_->frame.show_fps);
  app_->config.render_scale = 0.75;
  press(*app_, loop_, SDL_SCANCODE_F5);
  EXPECT_EQ(app_->config.render_scale, 1.0);
  EXPECT_EQ(app_->message->first, "Render scale 100%");
  press(*app_, loop_, SDL_SCANCODE_F5);
  EXPECT_EQ(app_->config.render_scale, 0.5);
  EXPECT_EQ(app_->message->first, "Render scale 50%");
  press(*app_, loop_, SDL_SCANCODE_F10);
  EXPECT_EQ(app_->message->first, "All weapons, ammo and keys");
  EXPECT_FALSE(app_->game.arsenal.owned[0]);
  for (std::size_t w = 1; w <= 10; ++w) EXPECT_TRUE(app_->game.arsenal.owned[w]) << w;
  for (std::size_t t = 0; t < 10; ++t) EXPECT_EQ(app_->game.arsenal.ammo[t], GIVE_ALL_AMMO[t]);
  EXPECT_EQ(app_->game.player.health, 200);
  EXPECT_EQ(app_->game.player.keys,
            (std::array<bool, 8>{true, true, true, true, true, true, true, true}));
  press(*app_, loop_, SDL_SCANCODE_F12);
  EXPECT_TRUE(app_->frame.screenshot_requested);
  // The quick slot: F6 saves, F9 loads it back (the slot lives in "saves" next to the
  // executable).
  const auto quick = saves_dir() / "QUICK.GWS";
  std::filesystem::remove(quick);
  press(*app_, loop_, SDL_SCANCODE_F9);
  EXPECT_TRUE(app_->message->first.starts_with("Load failed: ")) << app_->message->first;
  press(*app_, loop_, SDL_SCANCODE_F6);
  // The save is written by the App's writer; the first frame after it has finished says so.
  EXPECT_TRUE(app_->message->first.starts_with("Load failed: ")) << app_->message->first;
  app_->save_writer.wait_idle();
  app_->show_save_outcome();
  EXPECT_EQ(app_->message->first, "Quick saved");
  app_->game.player.health = 5;
  app_->sound.audio_map = "E1M1";
  press(*app_, loop_, SDL_SCANCODE_F9);
  EXPECT_EQ(app_->message->first, "Game loaded");
  EXPECT_EQ(app_->game.player.health, 200);
  EXPECT_EQ(app_->sound.audio_map, "");
  std::filesystem::remove(quick);
  // F11 and left Alt + Enter switch fullscreen; right Alt + Enter is the item key.
  press(*app_, loop_, SDL_SCANCODE_F11);
  EXPECT_TRUE(app_->config.fullscreen);
  EXPECT_TRUE(app_->window_is_fullscreen());
  press(*app_, loop_, SDL_SCANCODE_LALT);
  press(*app_, loop_, SDL_SCANCODE_RETURN);
  EXPECT_FALSE(app_->config.fullscreen);
  EXPECT_FALSE(app_->sample_input(0.0).use_item);
  release(*app_, loop_, SDL_SCANCODE_LALT);
  release(*app_, loop_, SDL_SCANCODE_RETURN);
  press(*app_, loop_, SDL_SCANCODE_RALT);
  press(*app_, loop_, SDL_SCANCODE_RETURN);
  EXPECT_FALSE(app_->config.fullscreen);
  EXPECT_TRUE(app_->sample_input(0.0).use_item);
}

struct InputCase {
  const char* name;
  std::vector<SDL_Scancode> keys;
  std::vector<std::uint8_t> buttons;
  std::array<double, 2> mouse;
  double dt;
  bool always_run;
  bool invert;
  void (*expect)(TickInput&);
};

const InputCase INPUT_CASES[] = {
    {"Nothing", {}, {}, {0, 0}, 0.1, false, false, [](TickInput& t) { t.weapon = 1; }},
    {"ForwardAndBackCancel",
     {SDL_SCANCODE_W, SDL_SCANCODE_DOWN},
     {},
     {0, 0},
     0.1,
     false,
     false,
     [](TickInput& t) { t.weapon = 1; }},
    {"ArrowsForwardStrafeLeft",
     {SDL_SCANCODE_UP, SDL_SCANCODE_A},
     {},
     {0, 0},
     0.1,
     false,
     false,
     [](TickInput& t) {
       t.forward = 1;
       t.strafe = -1;
       t.weapon = 1;
     }},
    {"TurnRunning",
     {SDL_SCANCODE_RIGHT},
     {},
     {0, 0},
     0.1,
     true,
     false,
     [](TickInput& t) {
       t.turn = 153.60000000000002;
       t.run = true;
       t.weapon = 1;
     }},
    {"TurnKeysCancel",
     {SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT},
     {},
     {0, 0},
     0.1,
     false,
     false,
     [](TickInput& t) { t.weapon = 1; }},
    {"ShiftRunsWalkingLeft",
     {SDL_SCANCODE_LEFT, SDL_SCANCODE_RSHIFT},
     {},
     {0, 0},
     0.5,
     false,
     false,
     [](TickInput& t) {
       t.turn = -768;
       t.run = true;
       t.weapon = 1;
     }},
    {"Mouse",
     {},
     {},
     {10, -20},
     0.1,
     false,
     false,
     [](TickInput& t) {
       t.turn = 3.5;
       t.look = 3.5;
       t.weapon = 1;
     }},
    {"MouseInverted",
     {},
     {},
     {10, -20},
     0.1,
     false,
     true,
     [](TickInput& t) {
       t.turn = 3.5;
       t.look = -3.5;
       t.weapon = 1;
     }},
    {"LookKeysCancel",
     {SDL_SCANCODE_PAGEUP, SDL_SCANCODE_PAGEDOWN},
     {},
     {0, 0},
     0.1,
     false,
     false,
     [](TickInput& t) { t.weapon = 1; }},
    {"LookUp",
     {SDL_SCANCODE_PAGEUP},
     {},
     {0, 0},
     0.25,
     false,
     false,
     [](TickInput& t) {
       t.look = 30;
       t.weapon = 1;
     }},
    {"HighestDigit",
     {SDL_SCANCODE_3, SDL_SCANCODE_5},
     {},
     {0, 0},
     0.1,
     false,
     false,
     [](TickInput& t) {
       t.weapon_request = true;
       t.weapon = 5;
     }},
    {"ZeroIsTen",
     {SDL_SCANCODE_0, SDL_SCANCODE_9},
     {},
     {0, 0},
     0.1,
     false,
     false,
     [](TickInput& t) {
       t.weapon_request = true;
       t.weapon = 10;
     }},
    {"OnlyOne",
     {SDL_SCANCODE_1},
     {},
     {0, 0},
     0.1,
     false,
     false,
     [](TickInput& t) {
       t.weapon_request = true;
       t.weapon = 1;
     }},
    {"ButtonsAndSwitches",
     {SDL_SCANCODE_SPACE, SDL_SCANCODE_C, SDL_SCANCODE_E, SDL_SCANCODE_END,
      SDL_SCANCODE_LEFTBRACKET, SDL_SCANCODE_RIGHTBRACKET, SDL_SCANCODE_RETURN},
     {SDL_BUTTON_RIGHT},
     {0, 0},
     0.1,
     false,
     false,
     [](TickInput& t) {
       t.jump = t.crouch = t.use = t.centre_view = t.prev_item = t.next_item = t.use_item = true;
       t.alt_fire = true;
       t.weapon = 1;
     }},
    {"ControlMakesTheBracketsLevelKeys",
     {SDL_SCANCODE_LCTRL, SDL_SCANCODE_LEFTBRACKET, SDL_SCANCODE_RIGHTBRACKET},
     {},
     {0, 0},
     0.1,
     false,
     false,
     [](TickInput& t) {
       t.crouch = true;
       t.weapon = 1;
     }},
    {"RightControlFires",
     {SDL_SCANCODE_RCTRL},
     {},
     {0, 0},
     0.1,
     false,
     false,
     [](TickInput& t) {
       t.fire = true;
       t.weapon = 1;
     }},
};

class SampleInput : public ::testing::TestWithParam<InputCase> {};

TEST_P(SampleInput, HeldKeysButtonsAndMouse) {
  const InputCase& c = GetParam();
  auto app = make_app();
  app->config.always_run = c.always_run;
  app->config.invert_mouse = c.invert;
  for (SDL_Scancode k : c.keys) app->io.held_keys.set(static_cast<std::size_t>(k));
  for (std::uint8_t b : c.buttons) app->io.held_buttons.set(b);
  app->io.mouse_delta = c.mouse;
  TickInput expected;
  c.expect(expected);
  if (c.always_run) expected.run = true;
  EXPECT_EQ(app->sample_input(c.dt), expected);
  EXPECT_EQ(app->io.mouse_delta, (std::array<double, 2>{0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Cases, SampleInput, ::testing::ValuesIn(INPUT_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(AppTest, CyclingWrapsAroundTheLevelList) {
  app_->levels.level_list = {"E1M1", "E1M2", "E1M1"};
  app_->levels.level_index = 1;
  app_->cycle_level(+1);
  EXPECT_EQ(app_->levels.level_index, 0u);
  app_->cycle_level(-1);
  EXPECT_EQ(app_->levels.level_index, 0u);  // index 2 loads E1M1, which is entry 0
  app_->levels.level_list = {"E1M1", "NOPE", "E1M2", "E2M1", "E1M2"};
  app_->levels.level_index = 0;
  app_->cycle_level(-1);
  EXPECT_EQ(app_->levels.level_index, 2u);  // entry 4, E1M2, first found at 2
  app_->cycle_level(-1);
  EXPECT_EQ(app_->levels.level_index, 1u);  // the failed load keeps the index on its entry
  EXPECT_TRUE(app_->message->first.starts_with("Cannot load NOPE: ")) << app_->message->first;
  app_->levels.level_list.clear();
  app_->cycle_level(1);
  EXPECT_EQ(app_->levels.level_index, 1u);
}

// GW_AUTOSWITCH, read at the end of every frame: once more seconds than its number have passed
// since the last switch, the next level of the list is loaded. The whole text must read as a
// float, sign, exponent and the words inf and nan included, with no blank around it.
struct AutoswitchCase {
  const char* name;
  const char* value;
  double seconds_ago;  // of the last switch
  bool switches;
};

const AutoswitchCase AUTOSWITCH_CASES[] = {
    {"Plain", "30", 40, true},
    {"NotYet", "30", 20, false},
    {"PlusSign", "+30", 40, true},
    {"Exponent", "3e1", 40, true},
    {"Point", ".5", 40, true},
    {"ZeroEveryFrame", "0", 1, true},
    {"NegativeEveryFrame", "-5", 0, true},
    {"MinusInfinity", "-inf", 0, true},
    {"Infinity", "INF", 1e5, false},
    {"NotANumber", "nan", 1e5, false},
    {"LeadingBlank", " 30", 1e5, false},
    {"TrailingBlank", "30 ", 1e5, false},
    {"TwoSigns", "+-5", 1e5, false},
    {"Word", "soon", 1e5, false},
    {"Empty", "", 1e5, false},
    {"NotUnicode", "\xFF", 1e5, false},
};

class Autoswitch : public ::testing::TestWithParam<AutoswitchCase> {
 protected:
  void TearDown() override { testkit::unset_env("GW_AUTOSWITCH"); }
};

TEST_P(Autoswitch, NextLevelAfterTheInterval) {
  const AutoswitchCase& c = GetParam();
  auto [timer, clock] = test::manual_timer();
  auto app = make_app(test_config(), "E1M1", std::move(timer));
  EventLoop loop;
  app->resumed(loop);
  ASSERT_EQ(app->levels.level_index, 0u);
  testkit::set_env("GW_AUTOSWITCH", c.value);
  const Instant last = clock->now() - std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(c.seconds_ago));
  app->frame.autoswitch_clock = last;
  app->redraw();
  EXPECT_EQ(app->levels.level_index, c.switches ? 1u : 0u);
  EXPECT_EQ(app->game.world.name, c.switches ? "E1M2" : "E1M1");
  // A switch restarts the interval at the moment it reads the clock, which stands still here.
  EXPECT_EQ(app->frame.autoswitch_clock, c.switches ? clock->now() : last);
}

INSTANTIATE_TEST_SUITE_P(Cases, Autoswitch, ::testing::ValuesIn(AUTOSWITCH_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(AppTest, LoadLevelMessageAndIndex) {
  app_->load_level("e1m2", false);
  EXPECT_EQ(app_->levels.level_index, 1u);
  EXPECT_EQ(app_->message->first, "e1m2: Two Rooms");
  app_->sound.audio_map = "E1M1";
  app_->load_level("E2M1", false);
  EXPECT_EQ(app_->levels.level_index, 2u);
  EXPECT_EQ(app_->sound.audio_map, "");
}

}  // namespace
}  // namespace gw::app_test

namespace gw::app_test {
namespace {

void push_key(SDL_Scancode key, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = key;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}

void push_motion(std::int32_t dx, std::int32_t dy) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.xrel = dx;
  e.motion.yrel = dy;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}

// Runs the event loop for about `seconds` of frames at 100 frames per second.
void run_for(App& app, EventLoop& loop, double seconds) {
  app.config.max_fps = 100;
  run_event_loop(app, loop, static_cast<std::uint64_t>(seconds * 200.0));
}

TEST_F(AppTest, ScriptedKeysAndMouseMoveThePlayer) {
  app_->resumed(loop_);
  run_for(*app_, loop_, 0.1);
  const Player start = app_->game.player;
  push_key(SDL_SCANCODE_W, true);
  run_for(*app_, loop_, 0.5);
  push_key(SDL_SCANCODE_W, false);
  run_for(*app_, loop_, 0.2);
  const Player walked = app_->game.player;
  // Angle 0 faces +x: the walk went east and stopped with the key's release.
  EXPECT_GT(walked.x, start.x + 100.0);
  EXPECT_NEAR(walked.y, start.y, 1.0);
  EXPECT_FALSE(app_->io.held_keys.test(SDL_SCANCODE_W));
  run_for(*app_, loop_, 0.1);
  EXPECT_NEAR(app_->game.player.x, walked.x, 1.0);
  // 100 raw counts at sensitivity 0.35 turn by 35 units in the next frame.
  push_motion(100, 0);
  run_for(*app_, loop_, 0.05);
  EXPECT_NEAR(app_->game.player.angle, std::fmod(walked.angle + 35.0, 2048.0), 1e-9);
  EXPECT_GT(app_->game.clock, 0);
  EXPECT_TRUE(app_->io.window->title().starts_with("Gravewick - E1M1 - 320x200 - "))
      << app_->io.window->title();
}

TEST_F(AppTest, MenuKeyStopsTheTicks) {
  app_->resumed(loop_);
  run_for(*app_, loop_, 0.1);
  push_key(SDL_SCANCODE_ESCAPE, true);
  push_key(SDL_SCANCODE_ESCAPE, false);
  run_for(*app_, loop_, 0.05);
  ASSERT_TRUE(app_->menu_movies.menu_open);
  const std::int32_t clock = app_->game.clock;
  push_key(SDL_SCANCODE_W, true);
  run_for(*app_, loop_, 0.3);
  EXPECT_EQ(app_->game.clock, clock);
  push_key(SDL_SCANCODE_W, false);
  push_key(SDL_SCANCODE_ESCAPE, true);
  run_for(*app_, loop_, 0.2);
  EXPECT_FALSE(app_->menu_movies.menu_open);
  EXPECT_GT(app_->game.clock, clock);
}

TEST_F(AppTest, CloseRequestEndsTheLoop) {
  app_->resumed(loop_);
  SDL_Event e{};
  e.type = SDL_QUIT;
  SDL_PushEvent(&e);
  run_event_loop(*app_, loop_, 1000);
  EXPECT_TRUE(loop_.exit_requested);
}

// --- The frame limiter and the frame rate, on a clock the test moves ---

// 1/60 s in whole nanoseconds.
constexpr Clock::duration PERIOD_60 = std::chrono::duration_cast<Clock::duration>(16666666ns);

struct LimiterCase {
  const char* name;
  std::uint32_t max_fps;
  std::optional<Clock::duration> deadline;  // the previous target, from the call
  Clock::duration slept;                    // the one sleep asked for, 0 for none
  bool spins;
  Clock::duration returns_at;           // from the call
  std::optional<Clock::duration> next;  // the new target, from the call
};

const LimiterCase LIMITER_CASES[] = {
    {"UncappedReturnsAtOnce", 0, std::nullopt, 0ns, false, 0ns, std::nullopt},
    {"UncappedLeavesTheTarget", 0, 10ms, 0ns, false, 0ns, 10ms},
    {"FirstCappedFrameStartsTheCadence", 60, std::nullopt, 0ns, false, 0ns, PERIOD_60},
    {"EarlySleepsToAMarginThenSpins", 60, 10ms, 8500us, true, 10ms, 10ms + PERIOD_60},
    {"WithinTheMarginOnlySpins", 60, 1ms, 0ns, true, 1ms, 1ms + PERIOD_60},
    {"ExactlyTheMarginOnlySpins", 60, 1500us, 0ns, true, 1500us, 1500us + PERIOD_60},
    {"LateByLessThanAPeriodKeepsTheCadence", 60, -10ms, 0ns, false, 0ns, PERIOD_60 - 10ms},
    {"APeriodLateStartsANewCadence", 60, -PERIOD_60, 0ns, false, 0ns, PERIOD_60},
    {"ThirtyMillisecondsLateStartsANewCadence", 60, -30ms, 0ns, false, 0ns, PERIOD_60},
    {"At144", 144, 5ms, 3500us, true, 5ms, 5ms + 6944444ns},
};

class Limiter : public ::testing::TestWithParam<LimiterCase> {};

TEST_P(Limiter, WaitsOnTheAppsClock) {
  const LimiterCase& c = GetParam();
  auto [timer, clock] = test::manual_timer();
  Config config = test_config();
  config.max_fps = c.max_fps;
  auto app = make_app(config, "E1M1", std::move(timer));
  const Instant call = clock->now();
  if (c.deadline) app->frame.frame_deadline = call + *c.deadline;
  app->limit_frame_rate();
  EXPECT_EQ(clock->slept, c.slept);
  EXPECT_EQ(clock->sleeps, c.slept == 0ns ? 0u : 1u);
  EXPECT_EQ(clock->spins > 0, c.spins);
  EXPECT_EQ(clock->at - call, c.returns_at);
  ASSERT_EQ(app->frame.frame_deadline.has_value(), c.next.has_value());
  if (c.next) {
    EXPECT_EQ(*app->frame.frame_deadline - call, *c.next);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Limiter, ::testing::ValuesIn(LIMITER_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

// A hundred capped frames that take no time of their own: the first starts the cadence, every
// later one ends a period after the one before; the game runs the ticks of that time, and the
// title shows the rate of the last whole half-second.
TEST(CappedFrames, FollowTheAppsClock) {
  auto [timer, clock] = test::manual_timer();
  Config config = test_config();
  config.max_fps = 60;
  auto app = make_app(config, "E1M1", std::move(timer));
  EventLoop loop;
  app->resumed(loop);
  const Instant start = clock->now();
  const std::int32_t ticks = app->game.clock;
  for (int frame = 0; frame < 100; ++frame) app->redraw();
  EXPECT_EQ(clock->at - start, 99 * PERIOD_60);
  EXPECT_EQ(clock->sleeps, 99u);
  // A frame's time runs from the start of the one before: 98 periods, 120 ticks a second.
  EXPECT_NEAR(app->game.clock - ticks, 196, 1);
  EXPECT_EQ(app->io.window->title(), "Gravewick - E1M1 - 320x200 - 60 fps");
  EXPECT_NEAR(app->frame.fps, 60.0, 1e-3);
}

TEST_F(AppTest, LevelExitCarriesWeaponsHealthAndArmour) {
  GameState& g = app_->game;
  g.player.health = 3;
  g.player.armor = {10, 20, 30};
  g.player.keys[0] = true;
  g.arsenal.owned[3] = true;
  g.arsenal.ammo[2] = 37;
  g.arsenal.current = 3;
  g.arsenal.state = WeaponState::Ready;
  g.arsenal.anim_time = 99;
  g.inventory.amounts[0] = 50.0;
  const Arsenal before = g.arsenal;
  g.events.push_back(GameEvent{GameEvent::LevelEnd{false}});
  g.events.push_back(GameEvent{GameEvent::Message{"after the exit"}});
  app_->drain_game_events();
  const GameState& n = app_->game;
  ASSERT_EQ(n.world.name, "E1M2");
  EXPECT_EQ(app_->levels.level_index, 1u);
  EXPECT_EQ(n.player.health, 3);
  EXPECT_EQ(n.player.armor, (std::array<std::int32_t, 3>{10, 20, 30}));
  EXPECT_FALSE(n.player.keys[0]);
  EXPECT_EQ(n.inventory.amounts[0], 0.0);
  EXPECT_EQ(n.arsenal.owned, before.owned);
  EXPECT_EQ(n.arsenal.ammo, before.ammo);
  EXPECT_EQ(n.arsenal.current, 3u);
  EXPECT_EQ(n.arsenal.state, WeaponState::Raising);
  EXPECT_EQ(n.arsenal.anim, WEAPON_DEFS[3].qav_raise);
  EXPECT_EQ(n.arsenal.anim_time, 0);
  EXPECT_EQ(app_->message->first, "after the exit");

  // A carried health of 0 or less becomes 1; the last map of the last episode ends the game.
  app_->game.player.health = -5;
  app_->game.events.push_back(GameEvent{GameEvent::LevelEnd{false}});
  app_->drain_game_events();
  EXPECT_EQ(app_->game.world.name, "E2M1");  // the next episode's first map
  EXPECT_EQ(app_->game.player.health, 1);
  app_->game.events.push_back(GameEvent{GameEvent::LevelEnd{false}});
  app_->drain_game_events();
  EXPECT_EQ(app_->game.world.name, "E2M1");
  EXPECT_EQ(app_->message->first, "The End. Thanks for playing!");
}

TEST_F(AppTest, RestartReloadsTheCurrentEntryAtTheConfiguredSkill) {
  app_->config.skill = 4;
  app_->game.player.health = 7;
  app_->game.events.push_back(GameEvent{GameEvent::Restart{}});
  app_->drain_game_events();
  EXPECT_EQ(app_->game.world.name, "E1M1");
  EXPECT_EQ(app_->game.player.health, 100);
  EXPECT_EQ(app_->game.skill, 4);
  EXPECT_EQ(app_->message->first, "E1M1: Hall of Tests");
}

}  // namespace
}  // namespace gw::app_test

namespace gw::app_test {
namespace {

// Drives the game with one input for `seconds` at 120 ticks per second.
void hold(GameState& g, const Resources& r, const TickInput& in, double seconds) {
  for (double t = 0; t < seconds; t += 1.0 / 60.0) run_fixed_steps(g, r, in, 1.0 / 60.0);
}

// The first level of the generated folder plays through: the locked gate, the lift and the
// exit switch.
TEST_F(AppTest, GeneratedFirstLevelPlaysThrough) {
  GameState& g = app_->game;
  const Resources& r = app_->resources;
  TickInput use{};
  use.use = true;
  const TickInput idle{};
  hold(g, r, idle, 0.1);
  // The yard's monsters wake up while the doors move; this walk-through is about the doors.
  g.powerups.invulnerable = 1000.0;
  // In the hurt room facing the gate (south, +y): without the key the gate stays shut.
  g.player.keys.fill(false);
  test::place_player(g, 1536, 2900, 512);
  hold(g, r, use, 0.1);
  hold(g, r, idle, 1.0);
  EXPECT_EQ(g.world.sectors[7].ceiling.z, 256);
  EXPECT_NE(std::find(g.message_log.begin(), g.message_log.end(), "You need the Ivory key"),
            g.message_log.end());
  g.player.keys[0] = true;
  hold(g, r, use, 0.1);
  hold(g, r, idle, 4.0);
  EXPECT_EQ(g.world.sectors[7].ceiling.z, -8192);
  // The lift: used from inside, its floor rises to the ledge.
  test::place_player(g, 1280, 5632, 512);
  hold(g, r, use, 0.1);
  hold(g, r, idle, 6.0);
  EXPECT_EQ(g.world.sectors[9].floor.z, -4096);
  // The exit switch on the ledge ends the level.
  g.events.clear();
  test::place_player(g, 1536, 6100, 512);
  hold(g, r, use, 0.1);
  bool ended = false;
  for (const GameEvent& e : g.events) ended = ended || e.kind() == 3;
  EXPECT_TRUE(ended);
}

// Under the dummy driver SDL offers only its software renderer, so frames go straight into the
// window's framebuffer: the window shows the viewport's picture (as the screenshot saves it)
// inside black bars, for a viewport that fills the window and for a pillarboxed one.
struct ShownCase {
  const char* name;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> custom;
};
class ShownFrame : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ShownFrame, TheWindowShowsTheViewportInsideBlackBars) {
  Config c = test_config();
  if (GetParam().custom) {
    c.resolution = *Resolution::custom(GetParam().custom->first, GetParam().custom->second);
  }
  auto app = make_app(c);
  EventLoop loop;
  app->resumed(loop);
  ASSERT_TRUE(app->io.surface && app->io.surface->uses_framebuffer());
  testkit::ScratchDir dir;
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  app->redraw();
  app->frame.screenshot_requested = true;
  app->redraw();
  std::filesystem::current_path(old);
  auto png = testkit::read_png(dir.path() / "gravewick_0000.png");
  ASSERT_TRUE(png.has_value());
  const ViewLayout l = app->frame.layout;
  ASSERT_EQ(png->width, l.viewport_w);
  ASSERT_EQ(png->height, l.viewport_h);

  SDL_Surface* fb = SDL_GetWindowSurface(app->io.window->sdl());
  ASSERT_NE(fb, nullptr);
  ASSERT_EQ(fb->w, 320);
  ASSERT_EQ(fb->h, 200);
  std::size_t differing = 0;
  for (std::size_t y = 0; y < 200; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(
        static_cast<const std::uint8_t*>(fb->pixels) + y * static_cast<std::size_t>(fb->pitch));
    for (std::size_t x = 0; x < 320; ++x) {
      const bool inside =
          x >= l.x0 && x < l.x0 + l.viewport_w && y >= l.y0 && y < l.y0 + l.viewport_h;
      const std::uint32_t want = inside ? png->pixels[(y - l.y0) * l.viewport_w + (x - l.x0)] : 0u;
      differing += (row[x] & 0xFFFFFFu) != want;
    }
  }
  EXPECT_EQ(differing, 0u);
}

INSTANTIATE_TEST_SUITE_P(App, ShownFrame,
                         ::testing::Values(ShownCase{"Native", std::nullopt},
                                           ShownCase{"Pillarboxed", {{320, 240}}}),
                         [](const auto& p) { return std::string(p.param.name); });

// The window's pixels against the scaler's picture of the renderer's colours: at the render
// size, at another render size, and under the start-up menu, where nothing is rendered and
// the kept colours (top bytes set here) are shown; at the render size in a larger window
// too, on each path of the copies' squares (16 x 16, 8 x 8, 4 x 4; each where the processor
// has it), and at an odd size.
struct RenderedCase {
  const char* name;
  double render_scale;
  bool start_menu;
  std::uint32_t width = 320;
  std::uint32_t height = 200;
  SquarePath path = SquarePath::Avx512;  // the widest the copies may take
  std::size_t threads = 0;               // 0: the pool's own
};
class RenderedFrame : public ::testing::TestWithParam<RenderedCase> {};

TEST_P(RenderedFrame, TheWindowHoldsTheScaledColours) {
  const RenderedCase& p = GetParam();
  const std::uint32_t w = p.width;
  const std::uint32_t h = p.height;
  Config c = test_config();
  c.render_scale = p.render_scale;
  c.window_width = w;
  c.window_height = h;
  std::optional<tbb::global_control> limit;
  if (p.threads != 0) limit.emplace(tbb::global_control::max_allowed_parallelism, p.threads);
  std::optional<SquarePathLimit> squares(std::in_place, p.path);
  auto app = make_app(c);
  EventLoop loop;
  app->resumed(loop);
  ASSERT_TRUE(app->io.surface && app->io.surface->uses_framebuffer());
  app->frame.hud_and_menu = false;
  app->redraw();
  if (GetParam().start_menu) {
    app->menu_movies.menu_open = true;
    app->menu_movies.menu.in_game = false;
  }
  // Colours the renderer would not leave, so that a frame that is not rendered shows them.
  for (std::uint32_t& px : app->renderer.colour) px ^= 0xFF123456u;
  app->redraw();
  squares.reset();
  const ViewLayout l = app->frame.layout;
  ASSERT_EQ(l.viewport_w, w);
  ASSERT_EQ(l.viewport_h, h);
  std::vector<std::uint32_t> want(std::size_t{w} * h, 0);
  FrameScaler plain;
  plain.fast_paths = false;
  plain.scale(app->renderer.colour, app->renderer.width, app->renderer.height, want, w, 0, 0, w, h,
              c.upscale);
  SDL_Surface* fb = SDL_GetWindowSurface(app->io.window->sdl());
  ASSERT_NE(fb, nullptr);
  ASSERT_EQ(fb->w, static_cast<int>(w));
  ASSERT_EQ(fb->h, static_cast<int>(h));
  std::size_t differing = 0;
  for (std::size_t y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(
        static_cast<const std::uint8_t*>(fb->pixels) + y * static_cast<std::size_t>(fb->pitch));
    for (std::size_t x = 0; x < w; ++x) differing += row[x] != want[y * w + x];
  }
  EXPECT_EQ(differing, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    App, RenderedFrame,
    ::testing::Values(
        RenderedCase{"RenderSize", 1.0, false}, RenderedCase{"HalfRenderSize", 0.5, false},
        RenderedCase{"StartMenu", 1.0, true},
        RenderedCase{"NarrowSquaresOneThread", 1.0, false, 1024, 768, SquarePath::Narrow4x4, 1},
        RenderedCase{"Avx2SquaresLarge", 1.0, false, 1024, 768, SquarePath::Avx2, 2},
        RenderedCase{"Avx2SquaresOddOneThread", 1.0, false, 1003, 741, SquarePath::Avx2, 1},
        RenderedCase{"WideSquaresLarge", 1.0, false, 1024, 768, SquarePath::Avx512, 2}),
    [](const auto& p) { return std::string(p.param.name); });

// SDL's allocations while counting is on: the framebuffer path's own work per frame.
std::size_t sdl_allocations = 0;
SDL_malloc_func real_malloc = nullptr;
SDL_calloc_func real_calloc = nullptr;
SDL_realloc_func real_realloc = nullptr;
SDL_free_func real_free = nullptr;

void* SDLCALL counted_malloc(std::size_t n) {
  ++sdl_allocations;
  return real_malloc(n);
}
void* SDLCALL counted_calloc(std::size_t n, std::size_t size) {
  ++sdl_allocations;
  return real_calloc(n, size);
}
void* SDLCALL counted_realloc(void* p, std::size_t n) {
  ++sdl_allocations;
  return real_realloc(p, n);
}

// A buffer whose size is not the window's (a resize not yet seen) is scaled into the window's
// framebuffer, every frame alike, and the frames after the first make SDL allocate nothing.
TEST(Presentation, ABufferOfAnotherSizeIsScaledIntoTheFramebuffer) {
  auto window = Window::create("scaled", 64, 40, false);
  ASSERT_TRUE(window.has_value()) << window.error().message;
  auto created = Surface::create(*window);
  ASSERT_TRUE(created.has_value()) << created.error().message;
  Surface& surface = **created;
  ASSERT_TRUE(surface.uses_framebuffer());
  surface.resize(32, 20);
  const auto colour = [](std::size_t x, std::size_t y, std::uint32_t frame) {
    return static_cast<std::uint32_t>((x * 7 + frame) << 16 | (y * 11) << 8 | (x ^ y));
  };
  const auto show = [&](std::uint32_t frame) {
    const std::span<std::uint32_t> px = surface.buffer();
    if (px.size() != 32u * 20u) return false;
    for (std::size_t y = 0; y < 20; ++y)
      for (std::size_t x = 0; x < 32; ++x) px[y * 32 + x] = colour(x, y, frame);
    return surface.present();
  };
  ASSERT_TRUE(show(0));
  SDL_GetMemoryFunctions(&real_malloc, &real_calloc, &real_realloc, &real_free);
  SDL_SetMemoryFunctions(counted_malloc, counted_calloc, counted_realloc, real_free);
  sdl_allocations = 0;
  bool shown = true;
  for (std::uint32_t frame = 1; frame <= 4; ++frame) shown = show(frame) && shown;
  const std::size_t allocations = sdl_allocations;
  SDL_SetMemoryFunctions(real_malloc, real_calloc, real_realloc, real_free);
  EXPECT_TRUE(shown);
  EXPECT_EQ(allocations, 0u);

  SDL_Surface* fb = SDL_GetWindowSurface((*window)->sdl());
  ASSERT_NE(fb, nullptr);
  ASSERT_EQ(fb->w, 64);
  ASSERT_EQ(fb->h, 40);
  std::size_t differing = 0;
  for (std::size_t y = 0; y < 40; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(
        static_cast<const std::uint8_t*>(fb->pixels) + y * static_cast<std::size_t>(fb->pitch));
    for (std::size_t x = 0; x < 64; ++x)
      differing += (row[x] & 0xFFFFFFu) != colour(x / 2, y / 2, 4);
  }
  EXPECT_EQ(differing, 0u);
}

}  // namespace
}  // namespace gw::app_test
