// The App in a real window: an X server of its own (Xvfb, started by the test), SDL's x11
// video driver, the title with the frame rate, the fullscreen switch, the mouse grab, and a
// screenshot compared with an offscreen render of the same frame.
#include "gravewick/app/window.h"

#include <SDL.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "game/play/level_start.h"
#include "game/play/view.h"
#include "gravewick/app/app.h"
#include "gravewick/app/scene.h"
#include "gravewick/app/startup.h"
#include "gravewick/hud/hud.h"
#include "manual_timer.h"
#include "testkit/data_folder.h"
#include "testkit/render_fixtures.h"
#include "testkit/scratch.h"
#include "testkit/wait.h"

namespace gw::window_test {
namespace {

constexpr const char* XVFB = "/usr/bin/Xvfb";

// One X server for the suite, on a display it chooses.
class RealWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
#ifndef _WIN32
    if (!std::filesystem::exists(XVFB)) return;
    // The server picks a free display itself and writes its number to the pipe.
    int fds[2];
    if (pipe(fds) != 0) return;
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execl(XVFB, XVFB, "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (pid > 0 && !number.empty()) {
      xvfb_ = pid;
      display_ = ":" + number;
    } else if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
      return;
    }
    // SDL's video on that display for the whole suite; the other tests' driver comes back
    // at the end.
    for (const char* v : {"DISPLAY", "SDL_VIDEODRIVER"}) {
      const char* old = std::getenv(v);
      saved_.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    testkit::set_env("DISPLAY", display_);
    testkit::set_env("SDL_VIDEODRIVER", "x11");
    if (auto ok = init_video(); !ok) {
      video_error_ = ok.error().message;
    } else if (std::string(SDL_GetCurrentVideoDriver()) != "x11") {
      video_error_ = std::string("video driver ") + SDL_GetCurrentVideoDriver();
    } else {
      video_ready_ = true;
    }
#endif
  }
  static void TearDownTestSuite() {
#ifndef _WIN32
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    for (const auto& [name, value] : saved_) {
      if (value) {
        testkit::set_env(name, *value);
      } else {
        testkit::unset_env(name);
      }
    }
    saved_.clear();
    video_ready_ = false;
    if (xvfb_ > 0) {
      kill(xvfb_, SIGTERM);
      waitpid(xvfb_, nullptr, 0);
      xvfb_ = -1;
    }
    display_.clear();
#endif
  }

  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "needs an X server of its own (Xvfb, started with fork): Windows has neither";
#endif
    ASSERT_FALSE(display_.empty()) << "no X server: Xvfb must be installed (scripts/setup.sh)";
    ASSERT_TRUE(video_ready_) << video_error_;
  }
  void TearDown() override {
    app_.reset();
  }

  void make_app() {
    auto resources = load_resources(testkit::shared_data_folder());
    ASSERT_TRUE(resources.has_value());
    auto game = start_level_default_skill(*resources, "E1M1");
    ASSERT_TRUE(game.has_value());
    auto levels = build_level_list(*resources);
    Config c;
    c.sound = false;
    c.fullscreen = false;
    c.window_width = 640;
    c.window_height = 400;
    // The frames run on a clock of the test's: their times, and so the frame rate, are the
    // same on any machine.
    app_ = std::make_unique<App>(c, std::move(*resources), std::move(*game), std::move(levels), 0,
                                 std::make_unique<test::ManualTimer>());
    app_->resumed(loop_);
  }
  void frames(std::uint64_t iterations) {
    run_event_loop(*app_, loop_, iterations);
  }
  // Frames until `done` holds: the X server takes its time on a loaded machine.
  template <class Done>
  bool frames_until(Done done) {
    return testkit::wait_until([&] {
      frames(2);
      return done();
    });
  }

#ifndef _WIN32
  static inline pid_t xvfb_ = -1;
#endif
  static inline std::string display_;
  static inline std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
  static inline bool video_ready_ = false;
  static inline std::string video_error_;
  std::unique_ptr<App> app_;
  EventLoop loop_;
};

TEST_F(RealWindow, TitleFullscreenAndGrab) {
  make_app();
  app_->config.max_fps = 60;
  frames(70);  // a first half-second of frames, then a second whole one
  EXPECT_EQ(app_->io.window->title(), "Gravewick - E1M1 - 640x400 - 60 fps");
  EXPECT_NEAR(app_->frame.fps, 60.0, 1e-3);

  EXPECT_TRUE(app_->io.mouse_captured);
  EXPECT_TRUE(SDL_GetRelativeMouseMode() == SDL_TRUE ||
              SDL_GetWindowGrab(app_->io.window->sdl()) == SDL_TRUE);
  app_->set_mouse_capture(false);
  EXPECT_EQ(SDL_GetRelativeMouseMode(), SDL_FALSE);
  EXPECT_EQ(SDL_GetWindowGrab(app_->io.window->sdl()), SDL_FALSE);

  EXPECT_FALSE(app_->window_is_fullscreen());
  app_->toggle_fullscreen();
  const std::pair<std::uint32_t, std::uint32_t> screen{1024, 768};
  frames_until(
      [&] { return app_->window_is_fullscreen() && app_->io.window->client_size() == screen; });
  EXPECT_TRUE(app_->window_is_fullscreen());
  EXPECT_TRUE(app_->config.fullscreen);
  EXPECT_EQ(app_->io.window->client_size(), screen);
  app_->toggle_fullscreen();
  frames_until([&] { return !app_->window_is_fullscreen(); });
  EXPECT_FALSE(app_->window_is_fullscreen());
  EXPECT_FALSE(app_->config.fullscreen);
}

TEST_F(RealWindow, ScreenshotMatchesAnOffscreenRenderOfTheFrame) {
  testkit::ScratchDir dir;
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  make_app();
  frames(20);
  app_->frame.screenshot_requested = true;
  app_->redraw();
  std::filesystem::current_path(old);
  EXPECT_EQ(app_->message->first, "Saved gravewick_0000.png");
  auto png = testkit::read_png(dir.path() / "gravewick_0000.png");
  ASSERT_TRUE(png.has_value());
  const auto [ww, wh] = app_->io.window->client_size();
  ASSERT_EQ(png->width, ww);
  ASSERT_EQ(png->height, wh);

  // The same frame drawn offscreen: the view, the sprites, the HUD.
  const GameState& g = app_->game;
  const Camera cam = interpolated_view(g);
  const auto sprites = collect_render_sprites(g, app_->resources, cam);
  const RenderScene scene =
      make_game_scene(g, app_->resources, sprites, app_->shade_sets[0], g.clock);
  Renderer r(ww, wh);
  render_frame(r, scene, cam);
  const auto qav = qav_cache(app_->game.anims, app_->resources.rff, g.arsenal.anim);
  draw_hud(r.frame, ww, wh, app_->resources, app_->shade_sets[0], g, qav.get(), false, 0.0,
           std::nullopt);
  ASSERT_EQ(png->pixels.size(), r.frame.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < r.frame.size(); ++i)
    differing += (png->pixels[i] != (r.frame[i] & 0xFFFFFF));
  EXPECT_EQ(differing, 0u);
}

}  // namespace
}  // namespace gw::window_test
