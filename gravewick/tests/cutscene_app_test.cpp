// The App around cutscenes: what the player does while a movie plays (motion dropped, the
// refocus click and lone modifiers not skipping), the level's title when play begins, and the
// level's sounds starting with its play rather than under its arrival cutscene.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "game/types.h"
#include "gravewick/app/app.h"
#include "gravewick/app/startup.h"
#include "gravewick/app/window.h"
#include "gravewick/audio/audio.h"
#include "gravewick/audio/mixer.h"
#include "manual_timer.h"
#include "testkit/data_folder.h"
#include "testkit/demo_folder.h"
#include "testkit/rff_writer.h"
#include "testkit/scratch.h"

namespace gw::cutscene_app_test {
namespace {

using namespace std::chrono_literals;

// The demo, but for its second episode opening in the first episode's hall, with its hum and
// its CD track: leaving E1M2 then plays the first episode's closing cutscene and the second's
// opening one (both with soundtracks) before a level that has a loop and music of its own.
// E1M2 itself is silent here (its song needs the instrument bank, which the App's bare audio
// engine below lacks).
const std::filesystem::path& cutscene_folder() {
  static const testkit::ScratchDir dir;
  static const bool written = [] {
    testkit::DataFolder f = testkit::make_demo_folder();
    f.find_entry("E2M1.MAP")->data = f.find_entry("E1M1.MAP")->data;
    testkit::DataFile* ini = f.find_file("GLOAM.INI");
    std::string text(ini->data.begin(), ini->data.end());
    const std::string from = "[E2M1]\r\nTitle=Under the Open Sky\r\nSong=DEMO1\r\n";
    const std::size_t at = text.find(from);
    if (at == std::string::npos) return false;
    text.replace(at, from.size(), "[E2M1]\r\nTitle=Under the Open Sky\r\nTrack=2\r\n");
    ini->data = testkit::text_bytes(text);
    return testkit::write_data_folder(f, dir.path()).has_value();
  }();
  EXPECT_TRUE(written);
  return dir.path();
}

constexpr const char* E2M1_TITLE = "E2M1: Under the Open Sky";

void push(SDL_Event e) {
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}
SDL_Event key_event(SDL_Scancode key, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = key;
  return e;
}
SDL_Event button_event(std::uint8_t button, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.button = button;
  return e;
}
SDL_Event focus_event(bool gained) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
  return e;
}
SDL_Event motion_event(std::int32_t dx, std::int32_t dy) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.xrel = dx;
  e.motion.yrel = dy;
  return e;
}
void tap(SDL_Scancode key) {
  push(key_event(key, true));
  push(key_event(key, false));
}

// The App on the folder, in a window under the dummy driver, on a clock the test moves, with
// an audio engine that mixes nothing: its voices and music are there to be looked at.
class CutsceneApp : public ::testing::Test {
 protected:
  void SetUp() override { SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT); }
  void TearDown() override {
    app_.reset();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }

  void start(const std::string& map) {
    auto [timer, clock] = test::manual_timer();
    clock_ = clock;
    app_ = test::app_on(cutscene_folder(), test::headless_config(), map, std::move(timer));
    app_->sound.audio = std::make_unique<AudioEngine>();
    app_->sound.audio->mixer = std::make_shared<SharedMixer>(44100.0);
    app_->resumed(loop_);
    ASSERT_TRUE(app_->io.mouse_captured);
    frame();
  }

  // One frame `step` after the last: the pending events, then the redraw.
  void frame(Clock::duration step = 10ms) {
    clock_->advance(step);
    SDL_Event e;
    while (SDL_PollEvent(&e)) dispatch_app_event(*app_, loop_, e);
    app_->redraw();
  }

  // From E1M2 through its exit: the level end, handled in the next frame.
  void leave_e1m2() {
    ASSERT_EQ(app_->game.world.name, "E1M2");
    app_->game.events.push_back(GameEvent{GameEvent::LevelEnd{false}});
    frame();
    ASSERT_EQ(app_->game.world.name, "E2M1");
  }

  bool movie_shown() const { return app_->menu_movies.current_movie.has_value(); }

  std::vector<Voice> voices() const {
    std::lock_guard lock(app_->sound.audio->mixer->mutex);
    return app_->sound.audio->mixer->mixer.voices;
  }
  bool music_installed() const {
    std::lock_guard lock(app_->sound.audio->mixer->mutex);
    return app_->sound.audio->mixer->mixer.music.has_value();
  }
  // The voices of a level: every voice but a movie's soundtrack.
  std::size_t level_voices() const {
    std::size_t n = 0;
    for (const Voice& v : voices()) n += v.emitter != MOVIE_EMITTER ? 1 : 0;
    return n;
  }
  // The hum of the hall: the looping voice of its ambient sprite.
  bool hum_playing() const {
    const std::vector<Sprite>& sprites = app_->game.world.sprites;
    for (const Voice& v : voices()) {
      if (v.emitter < 0 || static_cast<std::size_t>(v.emitter) >= sprites.size()) continue;
      if (v.looping && sprites[static_cast<std::size_t>(v.emitter)].lotag == AMBIENT_SOUND_SPRITE)
        return true;
    }
    return false;
  }

  std::unique_ptr<App> app_;
  test::ManualTimer* clock_ = nullptr;
  EventLoop loop_;
};

// --- Input while a movie plays ---

using MovieInput = CutsceneApp;

// 50 motions of (37, -11) during a cutscene, then a click that skips it: the player faces and
// looks where the level started him.
TEST_F(MovieInput, MotionDuringAMovieIsDropped) {
  start("E1M2");
  leave_e1m2();
  frame();
  ASSERT_TRUE(movie_shown());
  const double angle = app_->game.player.angle;
  const double horizon = app_->game.player.horizon;
  for (int i = 0; i < 50; ++i) push(motion_event(37, -11));
  frame();
  ASSERT_TRUE(movie_shown());
  for (int i = 0; i < 50; ++i) push(motion_event(37, -11));
  push(button_event(SDL_BUTTON_LEFT, true));
  push(button_event(SDL_BUTTON_LEFT, false));
  frame();  // the second cutscene
  ASSERT_TRUE(movie_shown());
  tap(SDL_SCANCODE_SPACE);
  for (int i = 0; i < 10; ++i) frame();
  ASSERT_FALSE(movie_shown());
  EXPECT_EQ(app_->game.player.angle, angle);
  EXPECT_EQ(app_->game.player.horizon, horizon);
  // Motion in play turns again.
  push(motion_event(100, 0));
  frame();
  EXPECT_NE(app_->game.player.angle, angle);
}

// A tap, a click and mouse motion that come just before a cutscene's first frame (after the
// level exit that queued it) were meant for the game before the movie: play after the movies
// starts without them.
TEST_F(MovieInput, InputJustBeforeAMovieIsDropped) {
  start("E1M2");
  leave_e1m2();
  ASSERT_FALSE(movie_shown());
  push(motion_event(37, -11));
  tap(SDL_SCANCODE_F);
  push(button_event(SDL_BUTTON_RIGHT, true));
  push(button_event(SDL_BUTTON_RIGHT, false));
  frame();
  ASSERT_TRUE(movie_shown());
  tap(SDL_SCANCODE_E);
  frame();  // the second cutscene
  ASSERT_TRUE(movie_shown());
  tap(SDL_SCANCODE_E);
  SDL_Event e;
  while (SDL_PollEvent(&e)) dispatch_app_event(*app_, loop_, e);
  ASSERT_FALSE(movie_shown());
  // The input of the first frame of play.
  const TickInput in = app_->sample_input(0.0);
  EXPECT_FALSE(in.fire);
  EXPECT_FALSE(in.alt_fire);
  EXPECT_EQ(in.turn, 0.0);
  EXPECT_EQ(in.look, 0.0);
}

struct SkipCase {
  const char* name;
  std::vector<SDL_Event> events;
  bool skips;
};

const SkipCase SKIP_CASES[] = {
    // Away from the window and back by a click: the click takes the mouse back.
    {"RefocusClick",
     {focus_event(false), focus_event(true), button_event(SDL_BUTTON_LEFT, true),
      button_event(SDL_BUTTON_LEFT, false)},
     false},
    {"AltOfAltTab", {key_event(SDL_SCANCODE_LALT, true), focus_event(false)}, false},
    {"LoneRightAlt",
     {key_event(SDL_SCANCODE_RALT, true), key_event(SDL_SCANCODE_RALT, false)},
     false},
    {"LoneShifts",
     {key_event(SDL_SCANCODE_LSHIFT, true), key_event(SDL_SCANCODE_RSHIFT, true),
      key_event(SDL_SCANCODE_LSHIFT, false), key_event(SDL_SCANCODE_RSHIFT, false)},
     false},
    {"LoneControls",
     {key_event(SDL_SCANCODE_LCTRL, true), key_event(SDL_SCANCODE_RCTRL, true),
      key_event(SDL_SCANCODE_LCTRL, false), key_event(SDL_SCANCODE_RCTRL, false)},
     false},
    {"SystemKeys",
     {key_event(SDL_SCANCODE_LGUI, true), key_event(SDL_SCANCODE_LGUI, false),
      key_event(SDL_SCANCODE_RGUI, true), key_event(SDL_SCANCODE_RGUI, false)},
     false},
    {"Key", {key_event(SDL_SCANCODE_E, true), key_event(SDL_SCANCODE_E, false)}, true},
    {"Escape", {key_event(SDL_SCANCODE_ESCAPE, true), key_event(SDL_SCANCODE_ESCAPE, false)}, true},
    {"KeyWithAModifierHeld",
     {key_event(SDL_SCANCODE_LALT, true), key_event(SDL_SCANCODE_X, true)},
     true},
    {"Click", {button_event(SDL_BUTTON_LEFT, true), button_event(SDL_BUTTON_LEFT, false)}, true},
    {"ClickAfterTheRefocusClick",
     {focus_event(false), focus_event(true), button_event(SDL_BUTTON_LEFT, true),
      button_event(SDL_BUTTON_LEFT, false), button_event(SDL_BUTTON_RIGHT, true)},
     true},
};

void PrintTo(const SkipCase& c, std::ostream* os) {
  *os << c.name;
}

class MovieSkip : public CutsceneApp, public ::testing::WithParamInterface<SkipCase> {};

TEST_P(MovieSkip, OnlyPressesMeantForTheMovieSkipIt) {
  const SkipCase& c = GetParam();
  start("E1M2");
  leave_e1m2();
  frame();
  ASSERT_TRUE(movie_shown());
  const std::size_t queued = app_->menu_movies.movie_queue.size();
  for (const SDL_Event& e : c.events) push(e);
  SDL_Event e;
  while (SDL_PollEvent(&e)) dispatch_app_event(*app_, loop_, e);
  EXPECT_EQ(!movie_shown(), c.skips);
  EXPECT_EQ(app_->menu_movies.movie_queue.size(), queued);
  frame();
  EXPECT_TRUE(movie_shown());  // the same cutscene, or after a skip the next one
  EXPECT_EQ(app_->menu_movies.movie_queue.size(), c.skips ? queued - 1 : queued);
}

INSTANTIATE_TEST_SUITE_P(MovieInput, MovieSkip, ::testing::ValuesIn(SKIP_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

// After the refocus click the mouse is the game's again.
TEST_F(MovieInput, TheRefocusClickTakesTheMouseBack) {
  start("E1M2");
  leave_e1m2();
  frame();
  push(focus_event(false));
  frame();
  EXPECT_FALSE(app_->io.mouse_captured);
  push(button_event(SDL_BUTTON_LEFT, true));
  push(button_event(SDL_BUTTON_LEFT, false));
  frame();
  EXPECT_TRUE(movie_shown());
  EXPECT_TRUE(app_->io.mouse_captured);
  EXPECT_FALSE(app_->io.held_buttons.any());
}

// --- The level's title ---

using LevelTitle = CutsceneApp;

// Through the two cutscenes, each played to its end (together longer than a message shows),
// the new level's title shows from the start of play for its whole time.
TEST_F(LevelTitle, ShowsWhenPlayBegins) {
  start("E1M2");
  leave_e1m2();
  ASSERT_TRUE(app_->message);
  EXPECT_EQ(app_->message->first, E2M1_TITLE);
  int frames = 0;
  for (frame(); movie_shown() && frames < 100; ++frames) frame(250ms);
  ASSERT_FALSE(movie_shown());
  ASSERT_GT(frames, 12);  // more than 3 seconds of movies
  const Instant play = clock_->now();
  ASSERT_TRUE(app_->message);
  EXPECT_EQ(app_->message->first, E2M1_TITLE);
  const auto age = [&] { return clock_->now() - app_->message->second; };
  EXPECT_LE(age(), 10ms);  // one frame before the movies
  while (clock_->now() - play < 2900ms) frame(100ms);
  EXPECT_LT(age(), 3s);
  frame(200ms);
  EXPECT_GE(age(), 3s);
}

// --- The level's sounds ---

using LevelSounds = CutsceneApp;

// Under both cutscenes between the levels the mixer holds only the soundtrack: no loop and no
// music of the next level. They start when its play begins.
TEST_F(LevelSounds, StartAfterTheCutscenesOfALevelExit) {
  start("E1M2");
  EXPECT_EQ(level_voices(), 0u);
  leave_e1m2();
  EXPECT_EQ(app_->menu_movies.movie_queue.size(), 2u);
  EXPECT_EQ(level_voices(), 0u);
  EXPECT_FALSE(music_installed());
  for (int movie = 0; movie < 2; ++movie) {
    SCOPED_TRACE(movie);
    frame();
    ASSERT_TRUE(movie_shown());
    EXPECT_EQ(voices().size(), 1u);  // the soundtrack
    EXPECT_EQ(level_voices(), 0u);
    EXPECT_FALSE(music_installed());
    tap(SDL_SCANCODE_E);
  }
  // A sound of the first frame of play is not cut by the level's entry.
  app_->game.events.push_back(GameEvent{GameEvent::Sound{260}});
  frame();
  ASSERT_FALSE(movie_shown());
  EXPECT_TRUE(hum_playing());
  EXPECT_TRUE(music_installed());
  EXPECT_EQ(app_->sound.audio->music_track, 2u);
  std::size_t effects = 0;
  for (const Voice& v : voices()) effects += !v.looping && v.emitter == -1 ? 1 : 0;
  EXPECT_EQ(effects, 1u);
}

struct EntryCase {
  const char* name;
  const char* from;
  SDL_Scancode level_key;  // with Ctrl held
  const char* to;
  std::size_t movies;
};

const EntryCase ENTRY_CASES[] = {
    {"NextLevelKeysIntoACutscene", "E1M2", SDL_SCANCODE_RIGHTBRACKET, "E2M1", 1},
    {"PreviousLevelKeysWithoutACutscene", "E1M2", SDL_SCANCODE_LEFTBRACKET, "E1M1", 0},
};

void PrintTo(const EntryCase& c, std::ostream* os) {
  *os << c.name;
}

class LevelKeys : public CutsceneApp, public ::testing::WithParamInterface<EntryCase> {};

// A level reached with Ctrl+] or Ctrl+[ is heard from its first frame of play, after its
// cutscene when it has one, else in the very next frame; its title shows from then.
TEST_P(LevelKeys, StartWithThePlayOfTheLevel) {
  const EntryCase& c = GetParam();
  start(c.from);
  push(key_event(SDL_SCANCODE_LCTRL, true));
  tap(c.level_key);
  push(key_event(SDL_SCANCODE_LCTRL, false));
  for (std::size_t m = 0; m < c.movies; ++m) {
    frame();
    ASSERT_TRUE(movie_shown());
    EXPECT_EQ(app_->game.world.name, c.to);
    EXPECT_EQ(level_voices(), 0u);
    EXPECT_FALSE(music_installed());
    tap(SDL_SCANCODE_E);
  }
  frame();
  ASSERT_FALSE(movie_shown());
  EXPECT_EQ(app_->game.world.name, c.to);
  EXPECT_TRUE(hum_playing());
  EXPECT_TRUE(music_installed());
  ASSERT_TRUE(app_->message);
  EXPECT_TRUE(app_->message->first.starts_with(std::string(c.to) + ": "));
  EXPECT_LE(clock_->now() - app_->message->second, 10ms);
}

INSTANTIATE_TEST_SUITE_P(LevelSounds, LevelKeys, ::testing::ValuesIn(ENTRY_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

// The first level behind the start-up menu is heard once the intro movies are over.
TEST_F(LevelSounds, TheFirstLevelStartsAfterTheIntroMovies) {
  auto [timer, clock] = test::manual_timer();
  clock_ = clock;
  app_ = test::app_on(cutscene_folder(), test::headless_config(), "E1M1", std::move(timer));
  app_->sound.audio = std::make_unique<AudioEngine>();
  app_->sound.audio->mixer = std::make_shared<SharedMixer>(44100.0);
  app_->menu_movies.menu_open = true;
  for (QueuedMovie& m : resolve_intro_movies(app_->resources.data_dir, INTRO_MOVIES))
    app_->menu_movies.movie_queue.push_back(std::move(m));
  ASSERT_EQ(app_->menu_movies.movie_queue.size(), 2u);
  app_->resumed(loop_);
  for (int movie = 0; movie < 2; ++movie) {
    frame();
    ASSERT_TRUE(movie_shown());
    EXPECT_EQ(level_voices(), 0u);
    tap(SDL_SCANCODE_E);
  }
  frame();
  ASSERT_FALSE(movie_shown());
  EXPECT_TRUE(hum_playing());
}

}  // namespace
}  // namespace gw::cutscene_app_test
