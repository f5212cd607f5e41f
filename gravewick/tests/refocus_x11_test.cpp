// The click that brings the window back, through the window system itself: the App in a real
// X11 window on an X server of the test's own (Xvfb), another program's window taking the
// focus from it, and the server's own focus change and pointer click bringing it back. SDL
// decides there whether the focusing click reaches the game, which events pushed into SDL's
// queue bypass. The App runs in this program started again with SDL's X11 driver, since SDL
// keeps the video driver it first started with for the life of the program.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include "app_fixture.h"
#include "gravewick/app/app.h"
#include "gravewick/app/window.h"
#include "gravewick/platform.h"
#include "manual_timer.h"
#include "testkit/data_folder.h"
#include "testkit/scratch.h"
#include "testkit/smk_encoder.h"
#include "testkit/wait.h"
#include "x11_display.h"

namespace gw::refocus_x11_test {
namespace {

struct WindowCase {
  const char* name;
  bool in_movie;
};

const WindowCase WINDOW_CASES[] = {
    {"InPlay", false},
    {"InACutscene", true},
};

void PrintTo(const WindowCase& c, std::ostream* os) {
  *os << c.name << (c.in_movie ? " (a cutscene showing)" : " (in play)");
}

// A movie of two frames of a minute each.
Bytes minute_movie() {
  testkit::SmkMovie m{.width = 16, .height = 8, .rate = 60000};
  for (int k = 0; k < 2; ++k) {
    testkit::SmkFrame f;
    f.pixels.assign(std::size_t{m.width} * m.height, static_cast<std::uint8_t>(k + 1));
    if (k == 0) f.palette = testkit::SmkPalette{};
    m.frames.push_back(std::move(f));
  }
  return testkit::encode_smk(m);
}

// The App at 60 frames a second on a clock of the test's own, in a window of the X server
// that DISPLAY names.
struct WindowedApp {
  WindowedApp() {
    auto [t, manual] = test::manual_timer();
    clock = manual;
    app =
        test::app_on(testkit::shared_data_folder(), test::headless_config(), "E1M1", std::move(t));
    app->resumed(loop);
    app->game.powerups.invulnerable = 1000.0;
  }
  void frame() {
    clock->advance(std::chrono::microseconds(16667));
    SDL_Event e;
    while (SDL_PollEvent(&e)) dispatch_app_event(*app, loop, e);
    app->redraw();
  }
  SDL_Window* window() const { return app->io.window->sdl(); }

  std::unique_ptr<App> app;
  test::ManualTimer* clock = nullptr;
  EventLoop loop;
};

class RefocusClickChild : public testing::TestWithParam<WindowCase> {};

// Run by the test below with DISPLAY and SDL's X11 driver. Away to another program's window
// and back with one click: that click takes the mouse back and neither fires nor skips the
// cutscene; the next click fires, or skips the cutscene.
TEST_P(RefocusClickChild, OneClickTakesTheMouseBack) {
  const WindowCase& c = GetParam();
  testkit::ScratchDir dir;
  WindowedApp w;
  App& app = *w.app;
  ASSERT_TRUE(app.io.window);
  ASSERT_EQ(std::string(SDL_GetCurrentVideoDriver()), "x11");
  test::OtherProgram other;
  ASSERT_TRUE(testkit::wait_until([&] {
    w.frame();
    return other.viewable(w.window());
  }));
  other.focus_game(w.window());
  other.hand_over(w.window());
  for (int i = 0; i < 60; ++i) w.frame();  // the hook raised
  ASSERT_EQ(SDL_GetKeyboardFocus(), w.window());
  ASSERT_TRUE(app.io.mouse_captured);
  ASSERT_EQ(app.game.arsenal.state, WeaponState::Ready);
  if (c.in_movie) {
    app.menu_movies.movie_queue.push_back({dir.write("movie/cut.smk", minute_movie()), {}});
    w.frame();
    ASSERT_TRUE(app.menu_movies.current_movie);
  }
  const auto fired = [&] { return app.game.arsenal.state == WeaponState::Firing; };
  const auto shown = [&] { return app.menu_movies.current_movie.has_value(); };

  other.focus_own();
  other.hand_over(w.window());
  w.frame();
  ASSERT_NE(SDL_GetKeyboardFocus(), w.window());
  ASSERT_FALSE(app.io.mouse_captured);

  // The focus comes back and the click follows it, as a window manager that focuses on a
  // click hands them on; SDL handles both in the same pump.
  other.focus_game(w.window());
  other.click_game(w.window());
  other.hand_over(w.window());
  for (int i = 0; i < 15; ++i) {
    w.frame();
    EXPECT_FALSE(fired());
    EXPECT_EQ(shown(), c.in_movie);
  }
  ASSERT_EQ(SDL_GetKeyboardFocus(), w.window());
  EXPECT_TRUE(app.io.mouse_captured) << "the focusing click did not reach the game";

  other.click_game(w.window());
  other.hand_over(w.window());
  bool counted = false;
  for (int i = 0; i < 15; ++i) {
    w.frame();
    counted = counted || (c.in_movie ? !shown() : fired());
  }
  EXPECT_TRUE(counted);
  if (c.in_movie) {
    EXPECT_FALSE(fired());
  }
}

INSTANTIATE_TEST_SUITE_P(DISABLED_X11, RefocusClickChild, testing::ValuesIn(WINDOW_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

class RefocusClickThroughX11 : public testing::TestWithParam<WindowCase> {};

TEST_P(RefocusClickThroughX11, OneClickTakesTheMouseBack) {
  const WindowCase& c = GetParam();
  const test::VirtualDisplay display;
  // What SDL's X11 driver has the system's message bus library take is never given back,
  // which the sanitizer's leak check would count against the run.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string asan_options =
      std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "detect_leaks=0";
  const testkit::RunResult r = testkit::run_program(
      executable_path(),
      {std::string("--gtest_filter=DISABLED_X11/RefocusClickChild.*/") + c.name,
       "--gtest_also_run_disabled_tests"},
      {}, {"DISPLAY=" + display.name(), "SDL_VIDEODRIVER=x11", "XAUTHORITY", asan_options});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test."), std::string::npos) << r.out << r.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, RefocusClickThroughX11, testing::ValuesIn(WINDOW_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace gw::refocus_x11_test
