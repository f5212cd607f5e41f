// The game itself on damaged input: seeded damage to a level, a saved game and gravewick.ini,
// each started or loaded through the App and played for frames of `App::redraw` under SDL's
// dummy video and audio drivers. Nothing may crash or hang; every frame's view is a finite
// camera, every sample of the mix a finite number within full scale; a level or a save that
// is refused gives the App's message and leaves the game it had.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_fixture.h"
#include "engine/fileio.h"
#include "engine/rff.h"
#include "game/play/level_start.h"
#include "game/play/view.h"
#include "game/resources.h"
#include "game/save/save_game.h"
#include "gravewick/app/app.h"
#include "gravewick/app/startup.h"
#include "gravewick/app/window.h"
#include "gravewick/audio/audio.h"
#include "manual_timer.h"
#include "testkit/data_folder.h"
#include "testkit/mutate.h"
#include "testkit/scratch.h"

namespace gw::game_mutation_test {
namespace {

constexpr int FRAMES = 60;
constexpr auto FRAME_TIME = std::chrono::nanoseconds(16'666'667);

// The keys a run holds at random: movement, jump, crouch, use, run and a weapon.
constexpr SDL_Scancode PLAY_KEYS[] = {SDL_SCANCODE_W, SDL_SCANCODE_A,      SDL_SCANCODE_S,
                                      SDL_SCANCODE_D, SDL_SCANCODE_SPACE,  SDL_SCANCODE_C,
                                      SDL_SCANCODE_E, SDL_SCANCODE_LSHIFT, SDL_SCANCODE_2};

// An App on `map` started with `config` as it is, its window open, on a clock of the test's.
std::unique_ptr<App> start_app(Config config, const std::string& map) {
  auto app = test::app_on(testkit::shared_data_folder(), std::move(config), map,
                          test::manual_timer().first);
  EventLoop loop;
  // A configured window larger than the display is held to it with a notice, nothing else.
  const std::string printed = test::open_window(*app, loop);
  EXPECT_TRUE(printed.empty() || printed.find(test::WINDOW_HELD_NOTICE) != std::string::npos)
      << printed;
  EXPECT_TRUE(app->io.window && app->io.surface);
  return app;
}

// The same with the window held to 320 x 200 and windowed, the render size to twice that, and
// the frame rate not capped, so that a run on damaged levels and saves takes little time
// (sizes, fullscreen and pacing have tests of their own).
std::unique_ptr<App> open_app(Config config, const std::string& map) {
  config.fullscreen = false;
  config.window_width = std::min<std::uint32_t>(config.window_width, 320);
  config.window_height = std::min<std::uint32_t>(config.window_height, 200);
  config.max_fps = 0;
  config.config_path = "";
  auto app = start_app(std::move(config), map);
  app->frame.render_pixel_limit = 2 * 320 * 200;
  return app;
}

// After a frame: the window fits the display, and the render size is within the App's pixel
// cap and no larger than the target (the custom resolution, else the window) at full scale
// with 4x supersampling.
void expect_held_to_display_and_cap(const App& app) {
  const auto display = display_size();
  ASSERT_TRUE(display);
  ASSERT_TRUE(app.io.window);
  const auto [ww, wh] = app.io.window->client_size();
  EXPECT_LE(ww, display->first);
  EXPECT_LE(wh, display->second);
  const ViewLayout& l = app.frame.layout;
  EXPECT_LE(l.render_w * l.render_h, app.frame.render_pixel_limit);
  const Resolution r = app.config.resolution;
  const double tw = r.is_native() ? ww : r.width();
  const double th = r.is_native() ? wh : r.height();
  const double most = MAX_RENDER_SCALE * ANTIALIAS_MODES.back().factor;
  EXPECT_LE(static_cast<double>(l.render_w), std::max(64.0, tw * most));
  EXPECT_LE(static_cast<double>(l.render_h), std::max(48.0, th * most));
}

void expect_clean_mix(SharedMixer& shared) {
  std::vector<float> out(256, 0.0f);
  {
    std::lock_guard lock(shared.mutex);
    shared.mixer.mix(out, 2);
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    ASSERT_TRUE(std::isfinite(out[i]) && out[i] >= -1.0f && out[i] <= 1.0f)
        << "sample " << i << ": " << out[i];
  }
}

// `frames` frames with seeded input (keys, the fire button and mouse look held at random),
// each 1/60 s after the last on the App's clock: two ticks, whatever a frame takes here.
void play(App& app, std::mt19937& rng, int frames) {
  auto& clock = dynamic_cast<test::ManualTimer&>(*app.timer);
  for (int f = 0; f < frames; ++f) {
    app.io.held_keys.reset();
    for (SDL_Scancode k : PLAY_KEYS)
      if (rng() % 3 == 0) app.io.held_keys.set(static_cast<std::size_t>(k));
    app.io.held_buttons.reset();
    if (rng() % 4 == 0) app.io.held_buttons.set(SDL_BUTTON_LEFT);
    app.io.mouse_delta = {static_cast<double>(static_cast<int>(rng() % 201) - 100),
                          static_cast<double>(static_cast<int>(rng() % 41) - 20)};
    clock.advance(FRAME_TIME);
    app.redraw();
    const Camera view = interpolated_view(app.game);
    ASSERT_TRUE(std::isfinite(view.x) && std::isfinite(view.y) && std::isfinite(view.z) &&
                std::isfinite(view.ang) && std::isfinite(view.horiz))
        << "frame " << f << ": view " << view.x << " " << view.y << " " << view.z << " " << view.ang
        << " " << view.horiz;
    if (app.sound.audio) {
      expect_clean_mix(*app.sound.audio->mixer);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

class GameMutation : public ::testing::Test {
 protected:
  void SetUp() override { SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT); }
  void TearDown() override { SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT); }
};

TEST_F(GameMutation, DamagedLevelsPlayOrGiveTheLoadMessage) {
  testkit::DataFolder folder = testkit::make_data_folder();
  testkit::DataEntry* entry = folder.find_entry("E1M1.MAP");
  ASSERT_NE(entry, nullptr);
  const Bytes level = entry->data;
  auto app = open_app(test::headless_config(), "E1M2");
  std::mt19937 rng(31);
  int refused = 0;
  for (int iter = 0; iter < 20; ++iter) {
    entry->data = level;
    testkit::mutate_bytes(entry->data, rng, {.max_edits = 4});
    auto archive = open_rff(testkit::data_archive(folder.gloam));
    ASSERT_TRUE(archive.has_value()) << archive.error().message;
    app->resources.rff = std::move(*archive);
    const std::uint64_t generation = app->levels.level_generation;
    app->load_level("E1M1", false);
    if (app->levels.level_generation == generation) {
      ++refused;
      ASSERT_TRUE(app->message && app->message->first.starts_with("Cannot load E1M1: "))
          << "iteration " << iter;
    }
    play(*app, rng, FRAMES);
    ASSERT_FALSE(HasFatalFailure()) << "iteration " << iter;
  }
  RecordProperty("refused", refused);
}

TEST_F(GameMutation, DamagedSavesPlayOrAreRefusedLeavingTheGame) {
  constexpr std::uint64_t SLOT = 31;
  auto app = open_app(test::headless_config(), "E1M1");
  std::mt19937 rng(32);
  play(*app, rng, 30);
  app->save_to_slot(SLOT);
  app->save_writer.wait_idle();
  const std::filesystem::path path = save_slot_path(saves_dir(), SLOT);
  const Bytes saved = testkit::read_bytes(path);
  ASSERT_FALSE(saved.empty());
  int refused = 0;
  for (int iter = 0; iter < 24; ++iter) {
    Bytes damaged = saved;
    testkit::mutate_bytes(damaged, rng, {.max_edits = 3});
    ASSERT_TRUE(write_file(path, damaged).has_value());
    const auto before = encode_game_save(app->game, "");
    ASSERT_TRUE(before.has_value());
    app->load_from_slot(SLOT);
    ASSERT_TRUE(app->message);
    if (app->message->first != "Game loaded") {
      ++refused;
      ASSERT_TRUE(app->message->first.starts_with("Load failed: ")) << app->message->first;
      const auto after = encode_game_save(app->game, "");
      ASSERT_TRUE(after.has_value());
      EXPECT_TRUE(*after == *before) << "iteration " << iter << ": the game changed";
    }
    play(*app, rng, FRAMES);
    ASSERT_FALSE(HasFatalFailure()) << "iteration " << iter;
  }
  std::filesystem::remove(path);
  RecordProperty("refused", refused);
}

// The text with each `from` line replaced by its `to` line.
std::string with_lines(std::string text,
                       std::initializer_list<std::pair<std::string_view, std::string_view>> lines) {
  for (const auto& [from, to] : lines) {
    const std::size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
  }
  return text;
}

// The App starts on the settings as loaded: a window larger than SDL's dummy display of
// 1024 x 768, fullscreen in every other run, and a render scale beyond its range.
TEST_F(GameMutation, DamagedConfigurationsStartAndPlay) {
  const std::string extra =
      "resolution = 800x600\nantialias = 1\nupscale = smooth\n"
      "volume = 1e308\nmusic_volume = -1e308\nmouse_sensitivity = 1e308\n";
  testkit::ScratchDir dir;
  std::mt19937 rng(33);
  for (int iter = 0; iter < 8; ++iter) {
    const std::string base =
        with_lines(std::string(DEFAULT_CONFIG_TEXT),
                   {{"fullscreen = 1\n", iter % 2 == 0 ? "fullscreen = 1\n" : "fullscreen = 0\n"},
                    {"window_width = 1600\n", "window_width = 99999\n"},
                    {"window_height = 900\n", "window_height = 4000\n"},
                    {"render_scale = 1.0\n", "render_scale = 4\n"}}) +
        extra;
    Bytes text(base.begin(), base.end());
    // The first two runs take the file undamaged; damage often leaves a file that is not
    // UTF-8, which gives the defaults.
    if (iter >= 2) testkit::mutate_bytes(text, rng, {.max_edits = 6});
    auto app = start_app(Config::load(dir.write("gravewick.ini", text)), "E1M1");
    // Levels come from the menu and the level exits at the configured skill.
    app->load_level("E1M1", false);
    play(*app, rng, 1);
    ASSERT_FALSE(HasFatalFailure()) << "iteration " << iter;
    expect_held_to_display_and_cap(*app);
    ASSERT_FALSE(HasFailure()) << "iteration " << iter;
    play(*app, rng, FRAMES - 1);
    ASSERT_FALSE(HasFatalFailure()) << "iteration " << iter;
  }
}

}  // namespace
}  // namespace gw::game_mutation_test
