// The demo's sound levels as a player hears them: the game's sounds of a drum-rifle shot and
// of the barrels' blast, mixed tick by tick at the default volumes as the App mixes them, stay
// below full scale; the hall's ambient hum plays under the level's music.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "game/play/level_start.h"
#include "game/play/view.h"
#include "game/resources.h"
#include "game/weapons.h"
#include "gravewick/audio/audio.h"
#include "gravewick/audio/mixer.h"
#include "gravewick/config.h"
#include "testkit/demo_folder.h"
#include "testkit/wait.h"

namespace gw::demo_sound_test {
namespace {

using L = testkit::DemoE1m1;

constexpr std::uint32_t OUTPUT_RATE = 48000;
constexpr std::size_t FRAMES_PER_TICK = OUTPUT_RATE / 120;

// An output that never plays: the test runs the engine's mixer itself, one tick's worth of
// output at a time.
class HeldOutput final : public AudioOutput {
 public:
  std::expected<AudioOutputConfig, std::string> default_config() override {
    return AudioOutputConfig{
        .rate = OUTPUT_RATE, .channels = 2, .format = AudioSampleFormat::F32, .format_name = "F32"};
  }
  std::optional<std::string> build_stream(AudioDataCallback) override { return std::nullopt; }
  std::optional<std::string> play() override { return std::nullopt; }
  bool is_device(std::uint32_t) const override { return false; }
};

// What the mix held over a stretch of ticks, per channel sample.
struct MixStats {
  std::size_t samples = 0;
  std::size_t full_scale = 0;  // samples at +-1.0: the clamp cut them
  float peak = 0.0f;
  double sum_squares = 0.0;
  double rms() const {
    return samples == 0 ? 0.0 : std::sqrt(sum_squares / static_cast<double>(samples));
  }
};

// E1M1 with its audio engine at the default effects and music volumes.
class DemoSound : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = load_resources(testkit::shared_demo_folder());
    ASSERT_TRUE(r) << r.error().message;
    resources_ = std::make_unique<Resources>(std::move(*r));
    auto g = start_level_default_skill(*resources_, "E1M1");
    ASSERT_TRUE(g) << g.error().message;
    game_ = std::make_unique<GameState>(std::move(*g));
    auto e = AudioEngine::create(*resources_, std::make_unique<HeldOutput>());
    ASSERT_TRUE(e) << e.error();
    engine_ = std::move(*e);
    const Config defaults;
    engine_->set_volumes(static_cast<float>(defaults.volume),
                         static_cast<float>(defaults.music_volume));
  }

  Mixer& mixer() { return engine_->mixer->mixer; }

  // One tick of the game, its events to the audio engine, the listener, and one tick's worth
  // of output mixed into `stats`.
  void tick(const TickInput& in, MixStats* stats) {
    run_fixed_steps(*game_, *resources_, in, TICK_SECONDS);
    for (const GameEvent& e : game_->events) engine_->play_game_event(*resources_, *game_, e);
    game_->events.clear();
    engine_->update_listener(*game_);
    std::vector<float> out(FRAMES_PER_TICK * 2);
    mixer().mix(out, 2);
    if (stats == nullptr) return;
    for (const float s : out) {
      ++stats->samples;
      stats->full_scale += std::abs(s) >= 1.0f;
      stats->peak = std::max(stats->peak, std::abs(s));
      stats->sum_squares += double{s} * s;
    }
  }
  void idle(int ticks, MixStats* stats = nullptr) {
    for (int i = 0; i < ticks; ++i) tick({}, stats);
  }

  // The drum rifle in hand and ready, every voice stopped.
  void ready_rifle() {
    ASSERT_TRUE(game_->arsenal.give_weapon(4, 50));
    tick({.weapon_request = true, .weapon = 4}, nullptr);
    idle(60);
    ASSERT_EQ(game_->arsenal.state, WeaponState::Ready);
    mixer().voices.clear();
  }

  std::unique_ptr<Resources> resources_;
  std::unique_ptr<GameState> game_;
  std::unique_ptr<AudioEngine> engine_;
};

// One shot of the drum rifle down the firing range, the trigger held, and the barrels' chain
// set off by one shot from out of their blast (the shot's own sound with it): none comes near
// full scale, which leaves room for another sound at the same time.
TEST_F(DemoSound, NoEffectDrivesTheMixToFullScale) {
  ready_rifle();
  game_->player.x = 8000;
  game_->player.y = L::MID_Y;
  game_->player.sector = L::RANGE;
  game_->player.angle = 0.0;
  MixStats shot;
  tick({.fire = true}, &shot);
  idle(119, &shot);
  EXPECT_GT(shot.rms(), 0.0);
  EXPECT_EQ(shot.full_scale, 0u) << "the drum rifle's shot";
  EXPECT_LT(shot.peak, 0.9f);

  // The trigger held for half a second: the shots' sounds overlap.
  mixer().voices.clear();
  MixStats burst;
  for (int i = 0; i < 60; ++i) tick({.fire = true}, &burst);
  idle(60, &burst);
  EXPECT_EQ(burst.full_scale, 0u) << "the drum rifle's burst";
  EXPECT_LT(burst.peak, 0.9f);

  // The barrels, from 1500 units west of the first, aimed at its middle.
  constexpr double distance = 1500.0;
  game_->player.x = L::BARRELS[0][0] - distance;
  game_->player.y = L::BARRELS[0][1];
  game_->player.sector = L::HALL;
  game_->player.horizon = -(14336.0 - 4096.0) / distance * 160.0 / 16.0;
  idle(60);
  mixer().voices.clear();
  MixStats blast;
  tick({.fire = true}, &blast);
  idle(119, &blast);
  EXPECT_EQ(std::ranges::count_if(
                game_->world.sprites,
                [](const Sprite& s) { return s.lotag == 400 && s.statnum != FREE_STATNUM; }),
            0);
  EXPECT_GT(blast.rms(), shot.rms());
  EXPECT_EQ(blast.full_scale, 0u) << "the barrels' blast";
  EXPECT_LT(blast.peak, 0.9f);
}

// One input record held for a number of ticks.
struct Step {
  TickInput in;
  int ticks = 1;
};

constexpr TickInput IDLE{};
TickInput walk() {
  return {.forward = 1.0};
}
TickInput turn(double units) {
  return {.turn = units};
}

// A stretch of the walk-through, named for where it goes.
struct Stretch {
  const char* name;
  std::vector<Step> steps;
};

// E1M1's walk-through, as the demo's walk test plays it, from the start to the exit switch:
// the hall and its door, every weapon fired once in the gallery, the crawlway, the yard's fight
// with the rifle, the lift and the ledge's flyer, and the exit corridor.
std::vector<Stretch> walk_through() {
  std::vector<Stretch> w;
  w.push_back({"hall", {{{.jump = true}, 1}, {IDLE, 110}, {walk(), 120}, {IDLE, 40}}});
  w.push_back({"door", {{{.use = true}, 1}, {IDLE, 160}, {walk(), 62}, {IDLE, 60}}});
  Stretch gallery{"gallery", {}};
  for (std::uint8_t row = 1; row <= 10; ++row) {
    gallery.steps.push_back({{.weapon_request = true, .weapon = row}, 1});
    gallery.steps.push_back({IDLE, 60});
    gallery.steps.push_back({{.fire = true}, 1});
    gallery.steps.push_back({IDLE, 90});
  }
  w.push_back(std::move(gallery));
  w.push_back({"crawlway",
               {{turn(8), 64},
                {walk(), 60},
                {IDLE, 30},
                {{.forward = 1, .crouch = true}, 220},
                {IDLE, 60},
                {{.use = true}, 1},
                {IDLE, 200}}});
  w.push_back({"yard fight",
               {{{.weapon_request = true, .weapon = 4}, 1},
                {walk(), 35},
                {IDLE, 40},
                {{.fire = true}, 6},
                {turn(8), 64},
                {{.fire = true}, 6},
                {IDLE, 60}}});
  w.push_back({"lift and ledge",
               {{turn(-8), 64},
                {walk(), 200},
                {IDLE, 60},
                {{.use = true}, 1},
                {IDLE, 320},
                {turn(8), 32},
                {{.fire = true}, 6},
                {turn(-8), 32},
                {IDLE, 60}}});
  w.push_back({"exit corridor", {{walk(), 80}, {IDLE, 40}}});
  // And the rifle's trigger held there for half a second.
  w.push_back(
      {"held fire",
       {{{.weapon_request = true, .weapon = 4}, 1}, {IDLE, 60}, {{.fire = true}, 60}, {IDLE, 60}}});
  return w;
}

// The whole walk-through, the yard's fight included, with the level's hum and music, at the
// default volumes as the App plays it: the mix never reaches full scale.
TEST_F(DemoSound, TheWalkThroughStaysBelowFullScale) {
  engine_->enter_level(*resources_, *game_);
  ASSERT_TRUE(mixer().music);
  std::size_t clipped = 0;
  float peak = 0.0f;
  for (const Stretch& stretch : walk_through()) {
    MixStats stats;
    for (const Step& step : stretch.steps) {
      for (int i = 0; i < step.ticks; ++i) {
        // The music never runs dry here, as it does not where the mixer keeps real time.
        ASSERT_TRUE(testkit::wait_until([&] { return mixer().music->receiver.queued() >= 1; }));
        tick(step.in, &stats);
      }
    }
    EXPECT_EQ(stats.full_scale, 0u) << stretch.name << ": peak " << stats.peak;
    clipped += stats.full_scale;
    peak = std::max(peak, stats.peak);
  }
  EXPECT_EQ(game_->kills, 3);
  EXPECT_EQ(game_->player.sector, L::EXIT);
  EXPECT_GT(game_->player.health, 0);
  EXPECT_EQ(clipped, 0u) << "peak " << peak;
}

// At the start, in the hall under the hum, the level's CD-audio track is more than twice as loud
// as the hum.
TEST_F(DemoSound, TheHallsHumPlaysUnderTheMusic) {
  ASSERT_EQ(engine_->music_track, 0u);
  engine_->enter_level(*resources_, *game_);
  ASSERT_EQ(engine_->music_track, 2u);
  ASSERT_EQ(mixer().voices.size(), 1u);
  ASSERT_TRUE(mixer().voices[0].looping);

  // The hum alone, then the music alone.
  const float music_volume = mixer().music_volume;
  mixer().music_volume = 0.0f;
  MixStats hum;
  idle(240, &hum);
  mixer().music_volume = music_volume;
  const float volume = mixer().volume;
  mixer().volume = 0.0f;
  ASSERT_TRUE(mixer().music);
  ASSERT_TRUE(testkit::wait_until([&] { return mixer().music->receiver.queued() >= 4; }));
  MixStats music;
  idle(240, &music);  // two seconds: the four blocks queued
  mixer().volume = volume;
  EXPECT_GT(hum.rms(), 0.0);
  EXPECT_LT(hum.rms(), 0.5 * music.rms()) << "hum " << hum.rms() << ", music " << music.rms();
}

}  // namespace
}  // namespace gw::demo_sound_test
