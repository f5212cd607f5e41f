// Application speed: the frame scaler at full window size, from a half-size render.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "gravewick/scale.h"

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

}  // namespace

BENCHMARK_MAIN();
