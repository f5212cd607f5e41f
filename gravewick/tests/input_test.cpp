// Short presses: a key or a button pressed and released between two frames counts for the
// next game tick that runs, at a low frame rate (several ticks a frame) and a high one (frames
// that run no tick), and for that tick only, while held keys go on as before. The click that
// brings the window back takes the mouse back, and the next click is the game's.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>

#include "app_fixture.h"
#include "engine/geom.h"
#include "game/play/view.h"
#include "game/weapon_defs.h"
#include "gravewick/app/app.h"
#include "gravewick/app/window.h"
#include "manual_timer.h"
#include "paced_app.h"
#include "testkit/anim_writer.h"
#include "testkit/data_folder.h"
#include "testkit/scratch.h"
#include "testkit/smk_encoder.h"

namespace gw::input_test {
namespace {

// A short press: one key or one mouse button.
struct Press {
  SDL_Scancode key = SDL_SCANCODE_UNKNOWN;
  std::uint8_t button = 0;  // used when `key` is unknown
};

void push_press(const Press& p, bool down) {
  SDL_Event e{};
  if (p.key != SDL_SCANCODE_UNKNOWN) {
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = p.key;
  } else {
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.button = p.button;
  }
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}

bool logged(const GameState& g, const std::string& text) {
  return std::ranges::find(g.message_log, text) != g.message_log.end();
}

struct TapCase {
  const char* name;
  const char* map;
  Press press;
  void (*setup)(GameState&);
  bool (*counted)(const GameState&);  // checked after every frame from the press on
};

const TapCase TAP_CASES[] = {
    {"UseOpensOrRefuses",
     "E1M1",
     {SDL_SCANCODE_E},
     // In the hurt room facing the gate, which wants the Ivory key.
     [](GameState& g) {
       g.player.keys.fill(false);
       test::place_player(g, 1536, 2900, 512);
     },
     [](const GameState& g) { return logged(g, "You need the Ivory key"); }},
    {"FireKey",
     "E1M1",
     {SDL_SCANCODE_F},
     [](GameState&) {},
     [](const GameState& g) { return g.arsenal.state == WeaponState::Firing; }},
    {"FireButton",
     "E1M1",
     {SDL_SCANCODE_UNKNOWN, SDL_BUTTON_LEFT},
     [](GameState&) {},
     [](const GameState& g) { return g.arsenal.state == WeaponState::Firing; }},
    {"AltFireButton",
     "E1M1",
     {SDL_SCANCODE_UNKNOWN, SDL_BUTTON_RIGHT},
     [](GameState&) {},
     [](const GameState& g) {
       return g.arsenal.state == WeaponState::Firing && g.arsenal.alt_fire;
     }},
    // The rooms of E1M1 are too low to jump in.
    {"Jump",
     "E2M1",
     {SDL_SCANCODE_SPACE},
     [](GameState&) {},
     [](const GameState& g) { return !g.player.on_ground; }},
    {"WeaponKey",
     "E1M1",
     {SDL_SCANCODE_3},
     [](GameState& g) {
       g.arsenal.owned[3] = true;
       g.arsenal.ammo.fill(50);
     },
     [](const GameState& g) { return g.arsenal.pending == 3 || g.arsenal.current == 3; }},
};

void PrintTo(const TapCase& c, std::ostream* os) {
  *os << c.name;
}

using test::PacedApp;

class ShortPresses : public ::testing::TestWithParam<std::tuple<TapCase, int>> {};

TEST_P(ShortPresses, APressBetweenTwoFramesCounts) {
  const auto& [c, fps] = GetParam();
  PacedApp paced(testkit::shared_data_folder(), c.map, fps);
  App& app = *paced.app;
  ASSERT_TRUE(app.io.mouse_captured);
  GameState& g = app.game;
  c.setup(g);
  // The hook raised and the player on the floor.
  paced.frames_for(std::chrono::seconds(1));
  ASSERT_EQ(g.arsenal.state, WeaponState::Ready);
  ASSERT_TRUE(g.player.on_ground);
  ASSERT_FALSE(c.counted(g));
  // At a high rate, the press comes before a frame that runs no tick.
  if (fps > 120) {
    const double step = std::chrono::duration<double>(paced.period).count();
    for (int i = 0; i < 4 && g.step_accum + step >= TICK_SECONDS; ++i) paced.frame();
    ASSERT_LT(g.step_accum + step, TICK_SECONDS);
  }

  push_press(c.press, true);
  push_press(c.press, false);
  bool counted = false;
  for (Clock::duration t{}; t < std::chrono::milliseconds(250); t += paced.period) {
    paced.frame();
    counted = counted || c.counted(g);
  }
  EXPECT_TRUE(counted);
  EXPECT_FALSE(app.io.pressed_keys.any());
  EXPECT_FALSE(app.io.pressed_buttons.any());
}

INSTANTIATE_TEST_SUITE_P(Cases, ShortPresses,
                         ::testing::Combine(::testing::ValuesIn(TAP_CASES),
                                            ::testing::Values(30, 200)),
                         [](const auto& p) {
                           return std::string(std::get<0>(p.param).name) + "At" +
                                  std::to_string(std::get<1>(p.param));
                         });

// A key held across frames goes on counting while it is down and stops with its release,
// also once its press has counted.
TEST(HeldKeys, CountWhileDownAndStopWithTheRelease) {
  auto [timer, clock] = test::manual_timer();
  auto app = test::app_on(testkit::shared_data_folder(), test::headless_config(), "E1M1",
                          std::move(timer));
  EventLoop loop;
  app->handle_key(loop, {static_cast<KeyCode>(SDL_SCANCODE_W), true, false});
  EXPECT_EQ(app->sample_input(0.1).forward, 1.0);
  clock->advance(std::chrono::milliseconds(100));
  app->redraw();  // a tick runs: the press has counted
  EXPECT_FALSE(app->io.pressed_keys.any());
  EXPECT_EQ(app->sample_input(0.1).forward, 1.0);
  app->handle_key(loop, {static_cast<KeyCode>(SDL_SCANCODE_W), false, false});
  EXPECT_EQ(app->sample_input(0.1).forward, 0.0);
  // A press and release that no tick has seen yet counts until one does; the menu's Escape
  // forgets it with the held keys.
  app->handle_key(loop, {static_cast<KeyCode>(SDL_SCANCODE_E), true, false});
  app->handle_key(loop, {static_cast<KeyCode>(SDL_SCANCODE_E), false, false});
  EXPECT_TRUE(app->sample_input(0.0).use);
  app->redraw();  // no time has passed: no tick
  EXPECT_TRUE(app->sample_input(0.0).use);
  app->handle_key(loop, {static_cast<KeyCode>(SDL_SCANCODE_ESCAPE), true, false});
  EXPECT_FALSE(app->sample_input(0.0).use);
}

void tap(App& app, EventLoop& loop, std::initializer_list<SDL_Scancode> down_in_order) {
  for (SDL_Scancode k : down_in_order) app.handle_key(loop, {static_cast<KeyCode>(k), true, false});
  for (SDL_Scancode k : down_in_order)
    app.handle_key(loop, {static_cast<KeyCode>(k), false, false});
}

// Within one frame: Ctrl + ] is the level key and no item key; Ctrl tapped and let go before ]
// makes no command, so ] picks the next item (and the Ctrl tap crouches). The same for left
// Alt and Enter.
TEST(HeldKeys, ACommandKeyIsNoTapOfItsOwn) {
  auto app = test::app_on(testkit::shared_data_folder(), test::headless_config(), "E1M1");
  EventLoop loop;
  tap(*app, loop, {SDL_SCANCODE_LCTRL, SDL_SCANCODE_RIGHTBRACKET});
  EXPECT_EQ(app->game.world.name, "E1M2");
  TickInput in = app->sample_input(0.0);
  EXPECT_FALSE(in.next_item);
  EXPECT_TRUE(in.crouch);
  app->io.pressed_keys.reset();
  tap(*app, loop, {SDL_SCANCODE_LCTRL});
  tap(*app, loop, {SDL_SCANCODE_RIGHTBRACKET});
  EXPECT_EQ(app->game.world.name, "E1M2");
  in = app->sample_input(0.0);
  EXPECT_TRUE(in.next_item);
  EXPECT_TRUE(in.crouch);
  app->io.pressed_keys.reset();
  tap(*app, loop, {SDL_SCANCODE_LALT, SDL_SCANCODE_RETURN});
  EXPECT_FALSE(app->sample_input(0.0).use_item);
  app->io.pressed_keys.reset();
  tap(*app, loop, {SDL_SCANCODE_LALT});
  tap(*app, loop, {SDL_SCANCODE_RETURN});
  EXPECT_TRUE(app->sample_input(0.0).use_item);
}

void push_window_event(SDL_WindowEventID what) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = static_cast<std::uint8_t>(what);
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}

void push_click(std::uint8_t button) {
  push_press({SDL_SCANCODE_UNKNOWN, button}, true);
  push_press({SDL_SCANCODE_UNKNOWN, button}, false);
}

// --- A tap fires once at any frame rate ---

constexpr std::uint64_t RIFLE = weapon_row("Drum Rifle");
// The fire animation of the rifle below: two frames of two ticks, the shot on the second.
constexpr std::int32_t RIFLE_FIRE_TICKS = 4;

// The generated folder with a Drum Rifle that fires a round every RIFLE_FIRE_TICKS ticks while
// its fire is held: fewer than a frame at 20 frames a second runs.
const std::filesystem::path& quick_rifle_folder() {
  static const testkit::ScratchDir dir;
  static const bool written = [] {
    testkit::DataFolder f = testkit::make_data_folder();
    testkit::DataEntry* fire = f.find_entry("RIFLEHIT.QAV");
    if (fire == nullptr ||
        fire->id != static_cast<std::uint32_t>(WEAPON_DEFS[RIFLE].primary.fire_qav))
      return false;
    testkit::QavFile q{.ticks_per_frame = RIFLE_FIRE_TICKS / 2,
                       .duration = RIFLE_FIRE_TICKS,
                       .origin_x = 160,
                       .origin_y = 200};
    q.frames.resize(2);
    q.frames[1].callback = 1;
    fire->data = testkit::write_qav(q);
    return testkit::write_data_folder(f, dir.path()).has_value();
  }();
  EXPECT_TRUE(written);
  return dir.path();
}

struct RiflePress {
  const char* name;
  Press press;
};

const RiflePress RIFLE_PRESSES[] = {
    {"Key", {SDL_SCANCODE_F}},
    {"Click", {SDL_SCANCODE_UNKNOWN, SDL_BUTTON_LEFT}},
};

void PrintTo(const RiflePress& c, std::ostream* os) {
  *os << c.name;
}

class TapAtLowFrameRate : public ::testing::TestWithParam<RiflePress> {};

// At 10, 20 and 65 frames a second: a tap between two frames fires one round, however many
// ticks the frame runs; held, the rifle fires a round every RIFLE_FIRE_TICKS ticks of the hold.
TEST_P(TapAtLowFrameRate, OneRoundATapAndHeldFireAtItsPace) {
  const Press press = GetParam().press;
  for (const int fps : {10, 20, 65}) {
    SCOPED_TRACE(fps);
    PacedApp paced(quick_rifle_folder(), "E1M1", fps);
    GameState& g = paced.app->game;
    Arsenal& a = g.arsenal;
    const std::size_t ammo_type = WEAPON_DEFS[RIFLE].ammo_type;
    a.owned[RIFLE] = true;
    a.ammo[ammo_type] = 100;
    a.current = a.pending = RIFLE;
    a.state = WeaponState::Raising;
    a.anim = WEAPON_DEFS[RIFLE].qav_raise;
    a.anim_time = 0;
    paced.frames_for(std::chrono::seconds(1));
    ASSERT_EQ(a.state, WeaponState::Ready);
    ASSERT_EQ(a.current, RIFLE);
    const auto rounds = [&] { return 100 - a.ammo[ammo_type]; };

    push_press(press, true);
    push_press(press, false);
    paced.frames_for(std::chrono::milliseconds(500));
    EXPECT_EQ(rounds(), 1);
    ASSERT_EQ(a.state, WeaponState::Ready);

    // Held through the ticks of the frames that see it down.
    const std::int32_t before = rounds();
    push_press(press, true);
    const std::int32_t from = g.clock;
    paced.frames_for(std::chrono::milliseconds(300));
    const std::int32_t held = g.clock - from;
    push_press(press, false);
    paced.frames_for(std::chrono::milliseconds(500));
    EXPECT_EQ(rounds() - before, (held + RIFLE_FIRE_TICKS - 1) / RIFLE_FIRE_TICKS)
        << held << " ticks held";
  }
}

INSTANTIATE_TEST_SUITE_P(Presses, TapAtLowFrameRate, ::testing::ValuesIn(RIFLE_PRESSES),
                         [](const auto& p) { return std::string(p.param.name); });

// --- The click that brings the window back ---

struct RefocusCase {
  const char* name;
  bool in_movie;
  // The window system hands over the focusing click before the focus itself.
  bool click_first;
};

const RefocusCase REFOCUS_CASES[] = {
    {"InPlay", false, false},
    {"InPlayClickBeforeTheFocus", false, true},
    {"InACutscene", true, false},
    {"InACutsceneClickBeforeTheFocus", true, true},
};

void PrintTo(const RefocusCase& c, std::ostream* os) {
  *os << c.name;
}

class RefocusClick : public ::testing::TestWithParam<RefocusCase> {};

// Away from the window and back with a click: SDL is told to hand that click on to the game (by
// itself it drops it), which takes the mouse back with it and neither fires nor skips the
// cutscene; the next click fires, or skips the cutscene.
TEST_P(RefocusClick, TheFocusingClickTakesTheMouseBackAndTheNextIsTheGames) {
  const RefocusCase& c = GetParam();
  testkit::ScratchDir dir;
  PacedApp paced(testkit::shared_data_folder(), "E1M1", 60);
  App& app = *paced.app;
  EXPECT_TRUE(SDL_GetHintBoolean(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, SDL_FALSE));
  paced.frames_for(std::chrono::seconds(1));  // the hook raised
  ASSERT_EQ(app.game.arsenal.state, WeaponState::Ready);
  if (c.in_movie) {
    app.menu_movies.movie_queue.push_back(
        {dir.write("movie/cut.smk", testkit::minute_frames_movie()), {}});
    paced.frame();
    ASSERT_TRUE(app.menu_movies.current_movie);
  }
  const auto fired = [&] { return app.game.arsenal.state == WeaponState::Firing; };
  const auto shown = [&] { return app.menu_movies.current_movie.has_value(); };

  push_window_event(SDL_WINDOWEVENT_FOCUS_LOST);
  paced.frame();
  ASSERT_FALSE(app.io.mouse_captured);
  if (!c.click_first) push_window_event(SDL_WINDOWEVENT_FOCUS_GAINED);
  push_click(SDL_BUTTON_LEFT);
  if (c.click_first) push_window_event(SDL_WINDOWEVENT_FOCUS_GAINED);
  for (int i = 0; i < 15; ++i) {
    paced.frame();
    EXPECT_FALSE(fired());
    EXPECT_EQ(shown(), c.in_movie);
  }
  EXPECT_TRUE(app.io.mouse_captured);

  push_click(SDL_BUTTON_LEFT);
  bool counted = false;
  for (int i = 0; i < 15; ++i) {
    paced.frame();
    counted = counted || (c.in_movie ? !shown() : fired());
  }
  EXPECT_TRUE(counted);
  // The click that skips the cutscene does not fire.
  if (c.in_movie) {
    EXPECT_FALSE(fired());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RefocusClick, ::testing::ValuesIn(REFOCUS_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace gw::input_test
