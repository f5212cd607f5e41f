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
#include <ostream>
#include <string>

#include "gravewick/app/app.h"
#include "gravewick/app/window.h"
#include "gravewick/platform.h"
#include "paced_app.h"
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

class RefocusClickChild : public testing::TestWithParam<WindowCase> {};

// Run by the test below with DISPLAY and SDL's X11 driver. Away to another program's window
// and back with one click: that click takes the mouse back and neither fires nor skips the
// cutscene; the next click fires, or skips the cutscene.
TEST_P(RefocusClickChild, OneClickTakesTheMouseBack) {
  const WindowCase& c = GetParam();
  testkit::ScratchDir dir;
  test::PacedApp w(testkit::shared_data_folder(), "E1M1", 60);
  App& app = *w.app;
  SDL_Window* const window = app.io.window ? app.io.window->sdl() : nullptr;
  ASSERT_TRUE(window);
  ASSERT_EQ(std::string(SDL_GetCurrentVideoDriver()), "x11");
  test::OtherProgram other;
  ASSERT_TRUE(testkit::wait_until([&] {
    w.frame();
    return other.viewable(window);
  }));
  other.focus_game(window);
  other.hand_over(window);
  w.frames_for(std::chrono::seconds(1));  // the hook raised
  ASSERT_EQ(SDL_GetKeyboardFocus(), window);
  ASSERT_TRUE(app.io.mouse_captured);
  ASSERT_EQ(app.game.arsenal.state, WeaponState::Ready);
  if (c.in_movie) {
    app.menu_movies.movie_queue.push_back(
        {dir.write("movie/cut.smk", testkit::minute_frames_movie()), {}});
    w.frame();
    ASSERT_TRUE(app.menu_movies.current_movie);
  }
  const auto fired = [&] { return app.game.arsenal.state == WeaponState::Firing; };
  const auto shown = [&] { return app.menu_movies.current_movie.has_value(); };

  other.focus_own();
  other.hand_over(window);
  w.frame();
  ASSERT_NE(SDL_GetKeyboardFocus(), window);
  ASSERT_FALSE(app.io.mouse_captured);

  // The focus comes back and the click follows it, as a window manager that focuses on a
  // click hands them on; SDL handles both in the same pump.
  other.focus_game(window);
  other.click_game(window);
  other.hand_over(window);
  for (int i = 0; i < 15; ++i) {
    w.frame();
    EXPECT_FALSE(fired());
    EXPECT_EQ(shown(), c.in_movie);
  }
  ASSERT_EQ(SDL_GetKeyboardFocus(), window);
  EXPECT_TRUE(app.io.mouse_captured) << "the focusing click did not reach the game";

  other.click_game(window);
  other.hand_over(window);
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
