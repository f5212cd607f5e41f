// The menu and the movies driven through the application: keys from the event handler to
// the screens, the settings file, new games and the save slots; movies in the frame step,
// skipped by keys, with their soundtracks.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "engine/fileio.h"
#include "game/game.h"
#include "game/play/level_start.h"
#include "game/resources.h"
#include "game/save/save_game.h"
#include "gravewick/app/app.h"
#include "gravewick/app/startup.h"
#include "gravewick/audio/audio.h"
#include "gravewick/audio/mixer.h"
#include "gravewick/hud/draw.h"
#include "gravewick/menu/menu.h"
#include "manual_timer.h"
#include "testkit/data_folder.h"
#include "testkit/demo_folder.h"
#include "testkit/overlay_fixtures.h"
#include "testkit/render_fixtures.h"
#include "testkit/scratch.h"
#include "testkit/smk_encoder.h"
#include "testkit/wav_writer.h"

namespace gw::menu_app_test {
namespace {

std::unique_ptr<App> menu_app(const std::filesystem::path& config_path) {
  Config c;
  c.sound = false;
  c.fullscreen = false;
  c.config_path = config_path;
  // A clock that stands still unless a frame waits: messages stay young and the menu's
  // animation stays where the test puts it, however long a frame takes.
  return test::app_on(testkit::shared_data_folder(), std::move(c), "E1M1",
                      std::make_unique<test::ManualTimer>());
}

class MenuApp : public testing::Test {
 protected:
  void SetUp() override { app_ = menu_app(dir_ / "gravewick.ini"); }
  void keys(std::initializer_list<SDL_Scancode> list) {
    for (const SDL_Scancode k : list) {
      app_->handle_key(loop_, {static_cast<KeyCode>(k), true, false});
      app_->handle_key(loop_, {static_cast<KeyCode>(k), false, false});
    }
  }
  testkit::ScratchDir dir_;
  std::unique_ptr<App> app_;
  EventLoop loop_;
};

TEST_F(MenuApp, EscapeOpensPausedAndReturnsThroughTheStack) {
  keys({SDL_SCANCODE_ESCAPE});
  ASSERT_TRUE(app_->menu_movies.menu_open);
  EXPECT_EQ(app_->menu_movies.menu.screen, MenuScreen::Paused);
  EXPECT_TRUE(app_->menu_movies.menu.in_game);
  keys({SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN,
        SDL_SCANCODE_RETURN});
  EXPECT_EQ(app_->menu_movies.menu.screen, MenuScreen::Options);
  keys({SDL_SCANCODE_ESCAPE});
  EXPECT_EQ(app_->menu_movies.menu.screen, MenuScreen::Paused);
  EXPECT_EQ(app_->menu_movies.menu.selected, 4u);
  keys({SDL_SCANCODE_ESCAPE});
  EXPECT_FALSE(app_->menu_movies.menu_open);
}

TEST_F(MenuApp, OptionsAreWrittenAtOnce) {
  keys({SDL_SCANCODE_ESCAPE, SDL_SCANCODE_UP, SDL_SCANCODE_UP, SDL_SCANCODE_UP,
        SDL_SCANCODE_RETURN});  // Options
  ASSERT_EQ(app_->menu_movies.menu.screen, MenuScreen::Options);
  keys({SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT});  // render scale 75%
  EXPECT_EQ(app_->config.render_scale, 0.75);
  EXPECT_EQ(Config::load(dir_ / "gravewick.ini").render_scale, 0.75);
  app_->frame.frame_deadline = Clock::now();
  keys({SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_RIGHT});  // fps 60
  EXPECT_EQ(app_->config.max_fps, 60u);
  EXPECT_FALSE(app_->frame.frame_deadline);
  keys({SDL_SCANCODE_UP, SDL_SCANCODE_UP, SDL_SCANCODE_UP, SDL_SCANCODE_UP, SDL_SCANCODE_UP,
        SDL_SCANCODE_RETURN});  // fullscreen: no window, nothing changes
  const Config back = Config::load(dir_ / "gravewick.ini");
  EXPECT_EQ(back.max_fps, 60u);
  EXPECT_FALSE(back.fullscreen);
  EXPECT_TRUE(app_->menu_movies.menu_open);
}

// A settings file in another encoding (a Windows editor's "ANSI") was not read: a change in
// the menu holds for the run, says on screen that it is not saved, and leaves the file as the
// player wrote it, byte for byte, through the App's end.
TEST(MenuAppSettings, AFileThatWasNotReadIsNeverWrittenOver) {
  testkit::ScratchDir dir;
  const std::string ansi =
      "fullscreen = 0\r\nsound = 0\r\ndata_dir = C:\\Jeux\\Donn\xe9"
      "es\r\nmax_fps = 60\r\n";
  const auto path = dir.write("gravewick.ini", ansi);
  Config config = Config::load(path);
  ASSERT_TRUE(config.not_read);
  config.sound = false;
  config.fullscreen = false;
  auto app = test::app_on(testkit::shared_data_folder(), std::move(config), "E1M1",
                          std::make_unique<test::ManualTimer>());
  EventLoop loop;
  const auto keys = [&](std::initializer_list<SDL_Scancode> list) {
    for (const SDL_Scancode k : list) {
      app->handle_key(loop, {static_cast<KeyCode>(k), true, false});
      app->handle_key(loop, {static_cast<KeyCode>(k), false, false});
    }
  };
  keys({SDL_SCANCODE_ESCAPE, SDL_SCANCODE_UP, SDL_SCANCODE_UP, SDL_SCANCODE_UP,
        SDL_SCANCODE_RETURN});  // Options
  ASSERT_EQ(app->menu_movies.menu.screen, MenuScreen::Options);
  testing::internal::CaptureStderr();
  keys({SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT});  // render scale 75%
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "could not save gravewick.ini: gravewick.ini was not read (line 3 is not UTF-8 "
            "text), so it is not written over\n");
  EXPECT_EQ(app->config.render_scale, 0.75);  // for this run
  ASSERT_TRUE(app->message);
  EXPECT_EQ(app->message->first, "Not saved: gravewick.ini line 3 is not UTF-8");
  app.reset();
  EXPECT_EQ(testkit::read_text(path), ansi);
  EXPECT_EQ(testkit::names_in(dir.path()), std::vector<std::string>{"gravewick.ini"});
}

TEST_F(MenuApp, NewGameFromTheStartMenuLoadsTheEpisodesFirstMap) {
  app_->menu_movies.menu_open = true;  // the start-up menu: Main, not in a game
  app_->load_level("E1M2", false);
  keys({SDL_SCANCODE_RETURN, SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN});
  EXPECT_EQ(app_->menu_movies.menu.screen, MenuScreen::Difficulty);
  EXPECT_EQ(app_->menu_movies.menu.selected, 2u);
  keys({SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN});
  EXPECT_FALSE(app_->menu_movies.menu_open);
  EXPECT_EQ(app_->config.skill, 3);
  EXPECT_EQ(app_->game.skill, 3);
  EXPECT_EQ(app_->menu_movies.menu, MenuState{});
  const auto episodes = enabled_episodes(app_->resources.ini);
  ASSERT_GE(episodes.size(), 2u);
  EXPECT_EQ(app_->game.world.name, episodes[1]->maps.front());
  // The skill is not written to the file.
  EXPECT_EQ(Config::load(dir_ / "gravewick.ini").skill, 2);
}

TEST_F(MenuApp, MusicBackOnSetsTheMusicVolume) {
  app_->sound.audio = std::make_unique<AudioEngine>();
  app_->sound.audio->mixer = std::make_shared<SharedMixer>(44100.0);
  app_->config.music = false;
  app_->config.volume = 0.5;
  app_->config.music_volume = 0.25;
  keys({SDL_SCANCODE_ESCAPE, SDL_SCANCODE_UP, SDL_SCANCODE_UP, SDL_SCANCODE_UP, SDL_SCANCODE_RETURN,
        SDL_SCANCODE_UP, SDL_SCANCODE_RETURN});  // Options, Music
  EXPECT_TRUE(app_->config.music);
  EXPECT_EQ(app_->sound.audio->mixer->mixer.music_volume, 0.25f);
  EXPECT_EQ(app_->sound.audio->mixer->mixer.volume, 0.5f);
  EXPECT_EQ(menu_items(MenuScreen::Options, {}, MenuContext::capture(*app_))[8], "Music: On");
  EXPECT_TRUE(Config::load(dir_ / "gravewick.ini").music);
  keys({SDL_SCANCODE_RIGHT});
  EXPECT_EQ(app_->sound.audio->mixer->mixer.music_volume, 0.0f);
  EXPECT_FALSE(Config::load(dir_ / "gravewick.ini").music);
}

// Saved to slot 3 from the Paused menu, the slot shows its title, and loading it back gives
// the same game state byte for byte.
TEST_F(MenuApp, SaveToSlotThreeAndLoadItBack) {
  const auto slot = save_slot_path(saves_dir(), 3);
  std::filesystem::remove(slot);
  app_->game.player.health = 57;
  app_->game.player.x += 96.5;
  app_->game.clock = 7321;
  const Bytes saved_state = *encode_game_save(app_->game, "t");
  keys({SDL_SCANCODE_ESCAPE, SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN, SDL_SCANCODE_DOWN,
        SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN});
  EXPECT_FALSE(app_->menu_movies.menu_open);
  app_->save_writer.wait_idle();  // written by the App's writer thread
  ASSERT_TRUE(std::filesystem::exists(slot));
  const auto titles = collect_slot_titles(saves_dir(), 1, 5);
  ASSERT_TRUE(titles[2]);
  EXPECT_EQ(titles[2]->rfind("E1M1 ", 0), 0u) << *titles[2];
  EXPECT_EQ(titles[2]->substr(titles[2]->size() - 5), " 1:01");

  app_->game.player.health = 3;
  app_->game.player.x -= 1000;
  app_->game.clock = 99;
  keys({SDL_SCANCODE_ESCAPE, SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN});
  ASSERT_EQ(app_->menu_movies.menu.screen, MenuScreen::Load);
  keys({SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN});
  std::filesystem::remove(slot);
  EXPECT_FALSE(app_->menu_movies.menu_open);
  EXPECT_EQ(app_->menu_movies.menu, MenuState{});
  EXPECT_EQ(*encode_game_save(app_->game, "t"), saved_state);
}

TEST_F(MenuApp, QuitAsksTheLoopToExit) {
  keys({SDL_SCANCODE_ESCAPE, SDL_SCANCODE_UP, SDL_SCANCODE_SPACE});
  EXPECT_TRUE(loop_.exit_requested);
}

// A load that fails from the start-up menu keeps the menu open with the message and leaves
// the game as it was.
TEST_F(MenuApp, FailedLoadFromTheStartMenuStaysOnTheMenu) {
  const auto slot = save_slot_path(saves_dir(), 2);
  ASSERT_TRUE(save_game(app_->game, slot, "E1M1 damaged").has_value());
  Bytes bytes = testkit::read_bytes(slot);
  bytes.resize(bytes.size() / 2);  // the header is whole, the game state is not
  std::filesystem::create_directories(slot.parent_path());
  ASSERT_TRUE(write_file(slot, bytes).has_value());
  const Bytes before = *encode_game_save(app_->game, "x");
  app_->menu_movies.menu_open = true;
  keys({SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN});
  ASSERT_EQ(app_->menu_movies.menu.screen, MenuScreen::Load);
  keys({SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN});
  std::filesystem::remove(slot);
  EXPECT_TRUE(app_->menu_movies.menu_open);
  EXPECT_EQ(app_->menu_movies.menu.screen, MenuScreen::Load);
  ASSERT_TRUE(app_->message);
  EXPECT_EQ(app_->message->first.rfind("Load failed: ", 0), 0u) << app_->message->first;
  EXPECT_EQ(*encode_game_save(app_->game, "x"), before);
}

// The start-up menu covers the whole view, so the message of a failed Load is drawn over it:
// the frame (by way of a screenshot of the viewport) with the message differs from the one
// without it below the Load screen's lines, and only there.
TEST_F(MenuApp, FailedLoadMessageIsDrawnOverTheStartMenu) {
  app_->config.window_width = 320;
  app_->config.window_height = 200;
  app_->resumed(loop_);
  ASSERT_TRUE(app_->io.window && app_->io.surface);
  const auto slot = save_slot_path(saves_dir(), 2);
  ASSERT_TRUE(save_game(app_->game, slot, "E1M1 damaged").has_value());
  Bytes bytes = testkit::read_bytes(slot);
  bytes.resize(bytes.size() / 2);
  ASSERT_TRUE(write_file(slot, bytes).has_value());
  app_->menu_movies.menu_open = true;
  keys({SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN, SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN});
  std::filesystem::remove(slot);
  ASSERT_TRUE(app_->message);
  ASSERT_EQ(app_->message->first.rfind("Load failed: ", 0), 0u) << app_->message->first;
  ASSERT_TRUE(app_->menu_movies.menu_open);
  ASSERT_FALSE(app_->menu_movies.menu.in_game);

  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  const auto shot = [&](const char* name) {
    // The selected line pulses with the menu's time: the same in both pictures, the App's
    // clock standing still.
    app_->frame.start_time = app_->timer->now() - std::chrono::milliseconds(150);
    app_->frame.screenshot_requested = true;
    app_->redraw();
    auto png = testkit::read_png(dir_ / name);
    EXPECT_TRUE(png.has_value());
    return png ? *png : testkit::PngImage{};
  };
  const testkit::PngImage with = shot("gravewick_0000.png");
  app_->message.reset();  // the screenshot's own message as well
  const testkit::PngImage without = shot("gravewick_0001.png");
  std::filesystem::current_path(old);

  ASSERT_EQ(with.width, without.width);
  ASSERT_EQ(with.height, without.height);
  ASSERT_GT(with.width * with.height, 0u);
  const double menu_bottom =
      menu_text_bottom(menu_text_lines(app_->menu_movies.menu, app_->resources, 0.0,
                                       MenuContext::capture(*app_), with.width, with.height),
                       app_->resources.tiles);
  const auto band =
      static_cast<std::size_t>(std::ceil(menu_bottom * static_cast<double>(with.height) / 200.0));
  ASSERT_LT(band, with.height);
  std::size_t in_band = 0;
  std::size_t above = 0;
  for (std::size_t y = 0; y < with.height; ++y)
    for (std::size_t x = 0; x < with.width; ++x) {
      const std::size_t i = y * with.width + x;
      if (with.pixels[i] != without.pixels[i]) ++(y < band ? above : in_band);
    }
  EXPECT_GT(in_band, 20u);
  EXPECT_EQ(above, 0u);
}

// --- A timed message over the open menu ---

// A screen the menu can show while a message is current: over a game (darkened) or at
// start-up.
struct MessageScreen {
  const char* name;
  MenuScreen screen;
  bool in_game = false;
};
constexpr MessageScreen MESSAGE_SCREENS[] = {
    {"Options in game", MenuScreen::Options, true}, {"Paused", MenuScreen::Paused, true},
    {"Load in game", MenuScreen::Load, true},       {"Main", MenuScreen::Main},
    {"Load at start-up", MenuScreen::Load},         {"Options at start-up", MenuScreen::Options},
};

// The App on the generated data (the test's fonts) or the demo's, in a window of a size.
struct MessageWindow {
  const char* name;
  bool demo = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
const MessageWindow MESSAGE_WINDOWS[] = {
    {"TestFonts320x200", false, 320, 200},  {"TestFonts640x480", false, 640, 480},
    {"DemoFonts320x200", true, 320, 200},   {"DemoFonts640x480", true, 640, 480},
    {"DemoFonts1024x768", true, 1024, 768},
};

class MenuAppMessage : public testing::TestWithParam<MessageWindow> {};

// The message of a setting that cannot be saved is shown while the menu is open, in game or
// at start-up: over the menu in its own colours (not darkened with the game's view), in the
// game's message font and, where the data lack it, in the bitmap font, and on pixel rows
// that none of the screen's lines of text takes.
TEST_P(MenuAppMessage, OverTheMenuUndimmedOnRowsOfItsOwn) {
  const MessageWindow& p = GetParam();
  testkit::ScratchDir dir;
  Config config = test::headless_config();
  config.window_width = p.width;
  config.window_height = p.height;
  auto app = test::app_on(p.demo ? testkit::shared_demo_folder() : testkit::shared_data_folder(),
                          std::move(config), "E1M1", std::make_unique<test::ManualTimer>());
  EventLoop loop;
  test::open_window(*app, loop);
  ASSERT_TRUE(app->io.window && app->io.surface);
  const std::string text = "Not saved: gravewick.ini line 3 is not UTF-8";

  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  // The viewport as the frame leaves it, by way of a screenshot; the selected line pulses
  // with the menu's time, the same in every picture on the App's clock that stands still.
  const auto shot = [&](bool with_message) {
    if (with_message) {
      app->set_message(text);
    } else {
      app->message.reset();
    }
    app->frame.start_time = app->timer->now() - std::chrono::milliseconds(150);
    app->frame.screenshot_requested = true;
    app->redraw();
    auto png = testkit::read_png(dir / "gravewick_0000.png");
    std::filesystem::remove(dir / "gravewick_0000.png");
    EXPECT_TRUE(png.has_value());
    return png ? *png : testkit::PngImage{};
  };
  for (const bool message_font : {true, false}) {
    TileSet& tiles = app->resources.tiles;
    if (!message_font)
      for (int code = 33; code <= 126; ++code) testkit::set_tile(tiles, 4096 + 96 + code - 32, {});
    // The colours the message is drawn in: its font's at shade 0 of the first table, or the
    // bitmap font's white with its black shadow.
    std::set<std::uint32_t> colours{0xFFFFFF, 0x000000};
    if (message_font) {
      colours.clear();
      const ShadeTable& table = *app->shade_sets[0][0];
      for (std::uint32_t code = 33; code <= 126; ++code)
        if (const auto g = font_glyph(tiles, 1, code))
          for (const std::uint8_t index : tiles.get(g->tile).pixels)
            if (index != 255) colours.insert(table[index]);
    }
    for (const MessageScreen& s : MESSAGE_SCREENS) {
      SCOPED_TRACE(testing::Message()
                   << s.name << (message_font ? ", message font" : ", bitmap font"));
      app->menu_movies.menu = MenuState{};
      app->menu_movies.menu.screen = s.screen;
      app->menu_movies.menu.in_game = s.in_game;
      app->menu_movies.menu_open = true;
      const testkit::PngImage with = shot(true);
      const testkit::PngImage without = shot(false);
      const std::size_t w = with.width;
      const std::size_t h = with.height;
      ASSERT_GT(w * h, 0u);
      ASSERT_EQ(without.pixels.size(), w * h);
      std::size_t changed = 0;
      std::size_t bright = 0;  // a channel above what the darkening leaves
      std::size_t foreign = 0;
      for (std::size_t i = 0; i < w * h; ++i) {
        if (with.pixels[i] == without.pixels[i]) continue;
        ++changed;
        if ((with.pixels[i] & 0xC0C0C0) != 0) ++bright;
        if (!colours.contains(with.pixels[i])) ++foreign;
      }
      EXPECT_GT(changed, 20u);
      EXPECT_GT(bright, 20u);
      EXPECT_EQ(foreign, 0u) << "of " << changed << " pixels";

      constexpr std::uint32_t UNTOUCHED = 0xFF000000;
      std::vector<std::uint32_t> lines(w * h, UNTOUCHED);
      const std::vector<std::uint32_t> blank = lines;
      for (const MenuTextLine& line : menu_text_lines(app->menu_movies.menu, app->resources, 0.0,
                                                      MenuContext::capture(*app), w, h))
        draw_text(lines, w, h, tiles, app->shade_sets[0], line.font, line.text, line.x, line.y,
                  Anchor::Centre, line.scale, line.shade, line.pal);
      const std::vector<bool> text_rows = testkit::rows_that_differ(lines, blank, w);
      const std::vector<bool> message_rows =
          testkit::rows_that_differ(with.pixels, without.pixels, w);
      ASSERT_EQ(text_rows.size(), h);
      ASSERT_EQ(message_rows.size(), h);
      for (std::size_t y = 0; y < h; ++y)
        EXPECT_FALSE(message_rows[y] && text_rows[y]) << "the message and the menu on row " << y;
    }
  }
  std::filesystem::current_path(old);
}

INSTANTIATE_TEST_SUITE_P(App, MenuAppMessage, testing::ValuesIn(MESSAGE_WINDOWS),
                         [](const auto& p) { return std::string(p.param.name); });

Bytes two_frame_movie() {
  testkit::SmkMovie m;
  m.width = 16;
  m.height = 8;
  m.rate = 3'600'000;  // frames of an hour: no stall of a loaded machine passes one
  for (std::uint8_t k = 1; k <= 2; ++k) {
    testkit::SmkFrame f;
    f.pixels.assign(16 * 8, k);
    m.frames.push_back(std::move(f));
  }
  return testkit::encode_smk(m);
}

// A movie owns the frame: the game does not tick; a key press skips it (its repeats do not),
// the soundtrack suspends the music until then, and the next movie starts at the next redraw.
TEST_F(MenuApp, MoviesOwnTheFrameUntilSkipped) {
  app_->sound.audio = std::make_unique<AudioEngine>();
  app_->sound.audio->mixer = std::make_shared<SharedMixer>(44100.0);
  testkit::WavSpec wav;
  wav.rate = 11025;
  wav.data = Bytes(4000, 150);
  const auto movie = dir_.write("movie/a.smk", two_frame_movie());
  app_->menu_movies.movie_queue.push_back(
      {movie, dir_.write("movie/a.wav", testkit::wav_bytes(wav))});
  app_->menu_movies.movie_queue.push_back({movie, std::nullopt});
  const std::int32_t clock = app_->game.clock;
  app_->redraw();
  ASSERT_TRUE(app_->menu_movies.current_movie);
  EXPECT_TRUE(app_->sound.audio->mixer->mixer.music_suspended);
  EXPECT_EQ(app_->game.clock, clock);
  app_->handle_key(loop_, {static_cast<KeyCode>(SDL_SCANCODE_SPACE), true, true});  // a repeat
  EXPECT_TRUE(app_->menu_movies.current_movie);
  app_->handle_key(loop_, {static_cast<KeyCode>(SDL_SCANCODE_SPACE), true, false});
  EXPECT_FALSE(app_->menu_movies.current_movie);
  EXPECT_EQ(app_->frame.frame_clock, app_->timer->now());
  EXPECT_FALSE(app_->sound.audio->mixer->mixer.music_suspended);
  EXPECT_FALSE(app_->io.held_keys.test(SDL_SCANCODE_SPACE));
  EXPECT_EQ(app_->menu_movies.movie_queue.size(), 1u);
  app_->redraw();
  ASSERT_TRUE(app_->menu_movies.current_movie);
  EXPECT_TRUE(app_->menu_movies.movie_queue.empty());
  EXPECT_FALSE(app_->sound.audio->mixer->mixer.music_suspended);
  // The movie plays on the App's clock: an hour on it shows the second frame, and its natural
  // end hands the frame back to the game.
  auto& manual = static_cast<test::ManualTimer&>(*app_->timer);
  EXPECT_EQ(app_->menu_movies.current_movie->decoder.next_frame, 1u);
  manual.advance(std::chrono::minutes(61));
  app_->redraw();
  ASSERT_TRUE(app_->menu_movies.current_movie);
  EXPECT_EQ(app_->menu_movies.current_movie->decoder.next_frame, 2u);
  manual.advance(std::chrono::minutes(61));
  app_->redraw();
  EXPECT_FALSE(app_->menu_movies.current_movie);
}

}  // namespace
}  // namespace gw::menu_app_test
