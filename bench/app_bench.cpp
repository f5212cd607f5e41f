// Application speed: the frame scaler at full window size, from a half-size render; whole
// frames of the App on the generated first level, with a buffer fill of the window as the
// floor; the frames of a level change and of a save.
#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "copy_floor.h"
#include "engine/transpose.h"
#include "game/play/level_start.h"
#include "game/resources.h"
#include "game/save/save_game.h"
#include "gravewick/app/app.h"
#include "gravewick/app/startup.h"
#include "gravewick/app/window.h"
#include "gravewick/audio/audio.h"
#include "gravewick/scale.h"
#include "testkit/data_folder.h"
#include "testkit/midi_writer.h"
#include "testkit/scratch.h"
#include "testkit/timbre_writer.h"

namespace {

constexpr std::size_t SRC_W = 960, SRC_H = 540;
constexpr std::size_t DST_W = 1920, DST_H = 1080;

std::vector<std::uint32_t> noise(std::size_t n) {
  std::mt19937 rng(7);
  std::vector<std::uint32_t> px(n);
  for (auto& p : px) p = rng() & 0xFFFFFF;
  return px;
}

// The renderer's column-major colour buffer scaled into the window, as each frame does.
void BM_ScaleFrame(benchmark::State& state) {
  const auto mode = static_cast<gw::UpscaleMode>(state.range(0));
  const auto src = noise(SRC_W * SRC_H);
  std::vector<std::uint32_t> dst(DST_W * DST_H);
  for (auto _ : state) {
    gw::scale_frame(src, SRC_W, SRC_H, dst, DST_W, 0, 0, DST_W, DST_H, mode);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(std::string(gw::upscale_label(mode)));
}
BENCHMARK(BM_ScaleFrame)
    ->Arg(static_cast<int>(gw::UpscaleMode::Nearest))
    ->Arg(static_cast<int>(gw::UpscaleMode::Smooth))
    ->Arg(static_cast<int>(gw::UpscaleMode::Sharp))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A row-major image (a movie frame or a tool's picture) to the same size.
void BM_ScaleMovieFrame(benchmark::State& state) {
  const auto mode = static_cast<gw::UpscaleMode>(state.range(0));
  const auto src = noise(SRC_W * SRC_H);
  std::vector<std::uint32_t> dst(DST_W * DST_H);
  for (auto _ : state) {
    gw::scale_movie_frame(src, SRC_W, SRC_H, dst, DST_W, 0, 0, DST_W, DST_H, mode);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(std::string(gw::upscale_label(mode)));
}
BENCHMARK(BM_ScaleMovieFrame)
    ->Arg(static_cast<int>(gw::UpscaleMode::Nearest))
    ->Arg(static_cast<int>(gw::UpscaleMode::Smooth))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Copies of the frame timed for the floor, before and after a benchmark's iterations.
constexpr int FLOOR_COPIES = 20;

// The render size equal to the window (the default settings): a straight transposition of
// the column-major buffer, on 1, 2, 4 and 8 threads. Counter floor_ms: the floor of the same
// run, the fastest way of a plain copy of the frame on the same threads (BM_FrameCopyFloor,
// below), least of several copies before and after.
// The label names the path of the squares that ran (GW_BENCH_SQUARES chooses a narrower one).
void BM_ScaleFrameCopy(benchmark::State& state) {
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                            static_cast<std::size_t>(state.range(0)));
  const auto src = noise(DST_W * DST_H);
  std::vector<std::uint32_t> dst(DST_W * DST_H);
  gw::FrameScaler scaler;
  const auto floor_before = gw::bench::time_frame_copies(DST_W, DST_H, FLOOR_COPIES);
  for (auto _ : state) {
    scaler.scale(src, DST_W, DST_H, dst, DST_W, 0, 0, DST_W, DST_H, gw::UpscaleMode::Sharp);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  const auto floor = floor_before.least(gw::bench::time_frame_copies(DST_W, DST_H, FLOOR_COPIES));
  state.counters["floor_ms"] = floor.floor_ms();
  state.SetLabel(gw::bench::square_path_label());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(DST_W * DST_H * 4));
}

// Thread counts of the straight transposition and its floors.
void copy_threads(benchmark::internal::Benchmark* b) {
  b->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Arg(8);
  b->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(false);
  b->ComputeStatistics("min", gw::bench::fastest);
}
BENCHMARK(BM_ScaleFrameCopy)->Apply(copy_threads);

// The same in 4 x 4 squares, as on processors without AVX2.
void BM_ScaleFrameCopyNarrow(benchmark::State& state) {
  const gw::SquarePathLimit narrow(gw::SquarePath::Narrow4x4);
  BM_ScaleFrameCopy(state);
}
BENCHMARK(BM_ScaleFrameCopyNarrow)->Apply(copy_threads);

// The floor's ways: a plain copy of the frame in bands of 16 rows on the same number of
// threads, each band by a loop of 16-byte (way 0) or 32-byte (way 1, where the processor has
// AVX2) vector loads and stores, or by the C library's memcpy (way 2). The floor is the fastest
// of them in the same run; each is reported.
void BM_FrameCopyFloor(benchmark::State& state) {
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                            static_cast<std::size_t>(state.range(0)));
  const auto way = gw::bench::COPY_WAYS[static_cast<std::size_t>(state.range(1))];
  if (!gw::bench::copy_way_available(way)) {
    state.SkipWithError("not on this processor");
    return;
  }
  const auto src = noise(DST_W * DST_H);
  std::vector<std::uint32_t> dst(DST_W * DST_H);
  for (auto _ : state) {
    gw::bench::banded_frame_copy(src.data(), dst.data(), DST_W, DST_H, way);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(gw::bench::copy_way_name(way));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(DST_W * DST_H * 4));
}
BENCHMARK(BM_FrameCopyFloor)
    ->ArgNames({"threads", "way"})
    ->ArgsProduct({{1, 2, 4, 8}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(false)
    ->ComputeStatistics("min", gw::bench::fastest);

// 4x anti-aliasing at a native 1920 x 1080: the 2:1 box average.
void BM_ScaleFrameHalf(benchmark::State& state) {
  const auto src = noise(DST_W * 2 * DST_H * 2);
  std::vector<std::uint32_t> dst(DST_W * DST_H);
  for (auto _ : state) {
    gw::scale_frame(src, DST_W * 2, DST_H * 2, dst, DST_W, 0, 0, DST_W, DST_H,
                    gw::UpscaleMode::Sharp);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScaleFrameHalf)->Unit(benchmark::kMillisecond)->UseRealTime();

// Whether BM_AppFrame draws the HUD (BM_AppFrameWithHud).
bool app_frame_hud = false;

// Whole frames of the App without a real display (SDL's dummy driver): simulation, view,
// render, scaling and the presentation (into the window's framebuffer), with the HUD and menu
// switched off. The player stands in the yard of the generated E1M1 facing its monsters and
// pickups, invulnerable, with sound off. Args: window width, height, worker threads. Counters:
// the profile's sections in ms per frame and the renderer's share of the frame.
void BM_AppFrame(benchmark::State& state) {
  const auto w = static_cast<std::uint32_t>(state.range(0));
  const auto h = static_cast<std::uint32_t>(state.range(1));
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                            static_cast<std::size_t>(state.range(2)));
  static const std::filesystem::path data = gw::bench::profiled_data_folder(
      "gw_app_bench",
      [](const std::filesystem::path& d) { return gw::testkit::write_data_folder(d); });
  auto resources = gw::load_resources(data);
  auto game = gw::start_level_default_skill(*resources, "E1M1");
  if (!resources || !game) {
    state.SkipWithError("no level");
    return;
  }
  gw::Config config;
  config.sound = false;
  config.fullscreen = false;
  config.window_width = w;
  config.window_height = h;
  auto levels = gw::build_level_list(*resources);
  auto app = std::make_unique<gw::App>(config, std::move(*resources), std::move(*game),
                                       std::move(levels), 0);
  // The window as `App::resumed` opens it, but at the size asked for: the dummy driver's
  // display is only 1024 x 768, which `resumed` would hold a window to.
  auto window = gw::Window::create("Gravewick", w, h, false);
  auto surface = window ? gw::Surface::create(*window) : std::unexpected(window.error());
  if (!surface) {
    state.SkipWithError("no window");
    return;
  }
  app->io.window = std::move(*window);
  app->io.surface = std::move(*surface);
  app->frame.hud_and_menu = app_frame_hud;
  gw::GameState& g = app->game;
  g.powerups.invulnerable = 1e9;
  g.player.x = 1536;
  g.player.y = 3500;
  g.player.angle = 512;
  g.player.sector = 8;
  g.player.z = 256;
  g.prev_view = {g.player.x, g.player.y, g.player.z};
  for (int i = 0; i < 5; ++i) app->redraw();  // caches and buffers at their size

  std::map<std::string, double> sums;
  for (auto _ : state) {
    app->redraw();
    for (const gw::ProfileSection& s : app->frame.sections) sums[s.name] += s.ms;
    app->frame.profile_lines.clear();
  }
  const double n = static_cast<double>(state.iterations());
  double total = 0.0;
  for (auto& [name, ms] : sums) {
    state.counters[name] = ms / n;
    total += ms / n;
  }
  state.counters["render_share"] = total > 0.0 ? sums["render"] / n / total : 0.0;
  state.SetItemsProcessed(state.iterations());
  app.reset();
}
// Frames in wall-clock milliseconds, five repetitions each, every repetition reported.
void frame_runs(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(false);
}
BENCHMARK(BM_AppFrame)
    ->Args({1920, 1080, 8})
    ->Args({1920, 1080, 4})
    ->Args({1920, 1080, 2})
    ->Args({1920, 1080, 1})
    ->Args({640, 400, 8})
    ->Args({640, 400, 4})
    ->Args({640, 400, 1})
    ->Apply(frame_runs);

// The same frames with the HUD drawn over the view (the status bar, the weapon, the message).
void BM_AppFrameWithHud(benchmark::State& state) {
  app_frame_hud = true;
  BM_AppFrame(state);
  app_frame_hud = false;
}
BENCHMARK(BM_AppFrameWithHud)->Args({1920, 1080, 1})->Args({640, 400, 1})->Apply(frame_runs);

// Fixed frame counts on one thread, for instruction counts that the machine's load does not
// move: `perf stat -e instructions` of the 250-frame run minus that of the 50-frame run,
// divided by 200, is one frame (the set-up cancels out).
BENCHMARK(BM_AppFrame)
    ->Name("BM_AppFrameCount/50")
    ->Args({1920, 1080, 1})
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppFrame)
    ->Name("BM_AppFrameCount/250")
    ->Args({1920, 1080, 1})
    ->Iterations(250)
    ->Unit(benchmark::kMillisecond);

// The generated folder with music for its first two levels: E1M1 plays TEST1.MID and E1M2
// TEST2.MID (the INI names them; neither has a track file), two songs that keep 18 FM voices
// sounding, through a bank whose every instrument sustains.
const std::filesystem::path& music_data_folder() {
  static const std::filesystem::path data = [] {
    gw::testkit::set_env_default("SDL_VIDEODRIVER", "dummy");
    gw::testkit::set_env_default("SDL_AUDIODRIVER", "dummy");
    const auto dir = std::filesystem::temp_directory_path() / "gw_app_bench" / "music_data";
    gw::testkit::DataFolder folder = gw::testkit::make_data_folder();
    std::vector<gw::testkit::TimbreSpec> specs(256);
    for (auto& t : specs) {
      t.modulator = {.sustaining = true, .mult = 2, .level = 12, .attack = 12, .release = 6};
      t.carrier = {.sustaining = true, .attack = 13, .release = 5};
      t.feedback = 5;
    }
    const auto song = [](std::uint8_t first_key) {
      gw::testkit::MidiTrackBuilder t;
      t.tempo(0, 500000);
      for (std::uint8_t i = 0; i < 18; ++i)
        t.note_on(0, static_cast<std::uint8_t>(i % 16 == 9 ? 0 : i % 16),
                  static_cast<std::uint8_t>(first_key + i), 100);
      t.end(96 * 64);
      return gw::testkit::MidiFileBuilder(96).track(t).build();
    };
    for (auto [name, bytes] :
         {std::pair{"GMTIMBRE.TMB", gw::testkit::timbre_bank(specs)},
          std::pair{"TEST1.MID", song(40)}, std::pair{"TEST2.MID", song(45)}}) {
      if (!folder.find_entry(name)) folder.sounds.push_back({name, 0, std::move(bytes)});
    }
    (void)gw::testkit::write_data_folder(folder, dir);
    return dir;
  }();
  return data;
}

// The frame of a level change with the music playing, beside a plain frame of the same App
// (arg 0) and a level change without sound (arg 1). Arg 2: the App plays the levels' MIDI
// songs (SDL's dummy audio device takes the music as a sound card would); every iteration
// switches between E1M1 and E1M2, so each change replaces a song whose producer has just
// started filling its channel, the moment at which the old producer is busiest. Timed: the
// level change (the Ctrl+] key's `cycle_level`) and the frame that follows, whose audio step
// enters the new level's music. Counter longest_ms: the longest of the repetition's frames.
// Between iterations (untimed) the replaced producers are let finish, as in play.
void BM_LevelChangeFrame(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  auto resources = gw::load_resources(music_data_folder());
  auto game = resources ? gw::start_level_default_skill(*resources, "E1M1")
                        : gw::Result<gw::GameState>(std::unexpected(resources.error()));
  if (!resources || !game) {
    state.SkipWithError("no level");
    return;
  }
  gw::Config config;
  config.sound = mode == 2;
  config.fullscreen = false;
  config.window_width = 640;
  config.window_height = 400;
  config.max_fps = 0;
  auto app = std::make_unique<gw::App>(config, std::move(*resources), std::move(*game),
                                       std::vector<std::string>{"E1M1", "E1M2"}, 0);
  if (mode == 2 && !app->sound.audio) {
    state.SkipWithError("no audio device");
    return;
  }
  gw::EventLoop loop;
  app->resumed(loop);
  app->frame.hud_and_menu = false;
  for (int i = 0; i < 5; ++i) app->redraw();  // caches and buffers at their size

  double longest = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (mode != 0) app->cycle_level(+1);
    app->redraw();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(s);
    longest = std::max(longest, s);
    // Untimed: the replaced producers finish their last block, as they would long before the
    // next level change in play, so that no more than two producers ever render at once.
    if (app->sound.audio) {
      auto& producers = app->sound.audio->producers;
      for (std::size_t i = 0; i + 1 < producers.size(); ++i) producers[i].wait_ended();
    }
  }
  state.counters["longest_ms"] = longest * 1000.0;
  app.reset();
}
BENCHMARK(BM_LevelChangeFrame)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(40)
    ->Repetitions(5)
    ->ComputeStatistics("min", gw::bench::fastest)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The frame of a quick save on the generated E1M1 (640 x 400, HUD off, sound off). Arg 0: a
// frame without a save, the floor. Arg 1: the save as the App makes it (F6's `save_to_slot`:
// the encoding here, the write on the App's writer thread) and the frame that follows. Arg 2:
// the save written whole on the frame, encoding, write, flush to the disk and rename, as the
// App did before it had a writer, and the frame that follows. Between iterations (untimed)
// the writer finishes, as it does long before the next save in play. Counter longest_ms: the
// longest of the repetition's frames.
void BM_SaveFrame(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  auto resources = gw::load_resources(music_data_folder());
  auto game = resources ? gw::start_level_default_skill(*resources, "E1M1")
                        : gw::Result<gw::GameState>(std::unexpected(resources.error()));
  if (!resources || !game) {
    state.SkipWithError("no level");
    return;
  }
  gw::Config config;
  config.sound = false;
  config.fullscreen = false;
  config.window_width = 640;
  config.window_height = 400;
  config.max_fps = 0;
  auto app = std::make_unique<gw::App>(config, std::move(*resources), std::move(*game),
                                       std::vector<std::string>{"E1M1"}, 0);
  gw::EventLoop loop;
  app->resumed(loop);
  app->frame.hud_and_menu = false;
  for (int i = 0; i < 5; ++i) app->redraw();  // caches and buffers at their size
  const auto slot = gw::save_slot_path(gw::saves_dir(), 0);

  double longest = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (mode == 1) app->save_to_slot(0);
    if (mode == 2) benchmark::DoNotOptimize(gw::save_game(app->game, slot, "E1M1  0:00"));
    app->redraw();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(s);
    longest = std::max(longest, s);
    app->finish_saves();
  }
  state.counters["longest_ms"] = longest * 1000.0;
  app.reset();
  std::filesystem::remove(slot);
}
BENCHMARK(BM_SaveFrame)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(40)
    ->Repetitions(5)
    ->ComputeStatistics("min", gw::bench::fastest)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The floor: filling a window-sized buffer of pixels once per frame.
void BM_AppFrameFloor(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0) * state.range(1));
  std::vector<std::uint32_t> buffer(n);
  std::uint32_t v = 0;
  for (auto _ : state) {
    std::fill(buffer.begin(), buffer.end(), ++v);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(n) * 4);
}
BENCHMARK(BM_AppFrameFloor)
    ->Args({1920, 1080})
    ->Args({640, 400})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5);

}  // namespace
