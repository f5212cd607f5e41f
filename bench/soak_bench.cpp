// Ten simulated minutes of the game on the generated data folder, played as a player would:
// frames of `App::redraw` at 60 a second of game time under SDL's dummy video and audio drivers,
// with seeded keys, fire and mouse look, a change to the next level every minute, and every 20
// seconds a save to a slot and, 10 seconds later, a load of it. Reported: the resident size and
// the live bytes of `operator new` at the start and the end, taken at the same point of the
// same level (31 s into the first level, after a save and a load, and again 31 s into the last
// visit of that level), their growth, the same at the very end, the largest of each seen (once
// a second of game time), and the frames the run made per second of wall time.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <utility>

#include "counting_new.h"
#include "game/play/level_start.h"
#include "game/resources.h"
#include "game/save/save_game.h"
#include "gravewick/app/app.h"
#include "gravewick/app/startup.h"
#include "gravewick/app/window.h"
#include "testkit/data_folder.h"
#include "testkit/scratch.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// after windows.h, whose types it uses
#include <psapi.h>
#else
#include <unistd.h>
#endif

namespace {

constexpr int FRAMES_PER_SECOND = 60;
constexpr int SOAK_SECONDS = 600;
constexpr int LEVEL_CHANGE_SECONDS = 60;
constexpr int SAVE_SECONDS = 20;  // a save every 20 s, its load 10 s after it
constexpr std::uint64_t SOAK_SLOT = 31;
// The two samples: the first level at the same point of its minute, first and last visit.
constexpr int START_SAMPLE_SECONDS = 31;
constexpr int END_SAMPLE_SECONDS = 540 + START_SAMPLE_SECONDS;

// The resident size of the process in bytes.
double resident_bytes() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS counters{};
  if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0.0;
  return static_cast<double>(counters.WorkingSetSize);
#else
  long pages = 0;
  long resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
#endif
}

constexpr SDL_Scancode PLAY_KEYS[] = {SDL_SCANCODE_W,     SDL_SCANCODE_A,     SDL_SCANCODE_S,
                                      SDL_SCANCODE_D,     SDL_SCANCODE_SPACE, SDL_SCANCODE_E,
                                      SDL_SCANCODE_LSHIFT};

// The App's clock: it moves only by the frames the soak counts, so every frame is 1/60 s of
// game time (two ticks) however long it takes to draw.
struct SoakClock : gw::AppTimer {
  gw::Instant now() override { return at; }
  void sleep_for(gw::Clock::duration d) override { at += d; }
  void spin_hint() override {}
  gw::Instant at = gw::Clock::now();
};
constexpr auto FRAME_TIME = std::chrono::nanoseconds(16'666'667);

struct MemorySample {
  double resident = 0.0;
  double live = 0.0;

  static MemorySample now() {
    return {resident_bytes(), static_cast<double>(gw::bench::live_bytes())};
  }
};

void BM_Soak(benchmark::State& state) {
  static const std::filesystem::path data = [] {
    gw::testkit::set_env_default("SDL_VIDEODRIVER", "dummy");
    gw::testkit::set_env_default("SDL_AUDIODRIVER", "dummy");
    const auto dir = std::filesystem::temp_directory_path() / "gw_soak_bench";
    std::filesystem::create_directories(dir);
    (void)gw::testkit::write_data_folder(dir / "data");
    std::filesystem::current_path(dir);
    return dir / "data";
  }();
  auto resources = gw::load_resources(data);
  if (!resources) {
    state.SkipWithError("no data");
    return;
  }
  auto levels = gw::build_level_list(*resources);
  auto game = gw::start_level_default_skill(*resources, levels.front());
  if (!game) {
    state.SkipWithError("no level");
    return;
  }
  gw::Config config;
  config.fullscreen = false;
  config.window_width = 640;
  config.window_height = 400;
  config.config_path = "";
  auto timer = std::make_unique<SoakClock>();
  SoakClock* clock = timer.get();
  auto app = std::make_unique<gw::App>(config, std::move(*resources), std::move(*game),
                                       std::move(levels), 0, std::move(timer));
  gw::EventLoop loop;
  app->resumed(loop);
  std::mt19937 rng(600);

  MemorySample start;
  MemorySample end;
  MemorySample most;  // the largest of each, sampled once a second of game time
  const auto wall_start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (int frame = 0; frame < SOAK_SECONDS * FRAMES_PER_SECOND; ++frame) {
      app->io.held_keys.reset();
      for (SDL_Scancode k : PLAY_KEYS)
        if (rng() % 3 == 0) app->io.held_keys.set(static_cast<std::size_t>(k));
      app->io.held_buttons.reset();
      if (rng() % 4 == 0) app->io.held_buttons.set(SDL_BUTTON_LEFT);
      app->io.mouse_delta = {static_cast<double>(static_cast<int>(rng() % 61) - 30),
                             static_cast<double>(static_cast<int>(rng() % 11) - 5)};
      clock->at += FRAME_TIME;
      app->redraw();

      const int next = frame + 1;
      if (next % (LEVEL_CHANGE_SECONDS * FRAMES_PER_SECOND) == 0) app->cycle_level(+1);
      const int in_save_period = next % (SAVE_SECONDS * FRAMES_PER_SECOND);
      if (in_save_period == 0) app->save_to_slot(SOAK_SLOT);
      if (in_save_period == SAVE_SECONDS * FRAMES_PER_SECOND / 2 &&
          next > SAVE_SECONDS * FRAMES_PER_SECOND)
        app->load_from_slot(SOAK_SLOT);
      if (next % FRAMES_PER_SECOND == 0) {
        const MemorySample m = MemorySample::now();
        most = {std::max(most.resident, m.resident), std::max(most.live, m.live)};
      }
      if (next == START_SAMPLE_SECONDS * FRAMES_PER_SECOND) start = MemorySample::now();
      if (next == END_SAMPLE_SECONDS * FRAMES_PER_SECOND) end = MemorySample::now();
    }
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  const MemorySample final_sample = MemorySample::now();
  const double mb = 1024.0 * 1024.0;
  state.counters["rss_start_MB"] = start.resident / mb;
  state.counters["rss_end_MB"] = end.resident / mb;
  state.counters["rss_growth_MB"] = (end.resident - start.resident) / mb;
  state.counters["rss_final_MB"] = final_sample.resident / mb;
  state.counters["rss_max_MB"] = most.resident / mb;
  state.counters["live_start_MB"] = start.live / mb;
  state.counters["live_end_MB"] = end.live / mb;
  state.counters["live_growth_kB"] = (end.live - start.live) / 1024.0;
  state.counters["live_final_MB"] = final_sample.live / mb;
  state.counters["live_max_MB"] = most.live / mb;
  state.counters["frames_per_wall_s"] = SOAK_SECONDS * FRAMES_PER_SECOND / wall;
  app.reset();  // finishes a save still being written
  std::filesystem::remove(gw::save_slot_path(gw::saves_dir(), SOAK_SLOT));
}
BENCHMARK(BM_Soak)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
