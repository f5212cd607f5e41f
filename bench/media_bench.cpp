// Media decoding speed: Smacker movie frames per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "engine/smk.h"
#include "testkit/smk_encoder.h"

namespace {

// A 640 x 480 movie of moving content: a scrolling gradient band (full blocks), a flat sky and
// floor (solid and skip blocks), a two-colour text panel that changes a line per frame, and a
// noisy square that moves across the picture.
gw::Bytes make_movie(bool smk4, int frames) {
  constexpr std::uint32_t W = 640, H = 480;
  gw::testkit::SmkMovie movie{.smk4 = smk4, .width = W, .height = H, .rate = 66};
  std::mt19937 rng(11);
  gw::testkit::SmkPalette pal{};
  for (std::size_t i = 0; i < 256; ++i) {
    pal[3 * i] = static_cast<std::uint8_t>(i / 4);
    pal[3 * i + 1] = static_cast<std::uint8_t>((i * 3) % 64);
    pal[3 * i + 2] = static_cast<std::uint8_t>(63 - i / 4);
  }
  for (int f = 0; f < frames; ++f) {
    gw::testkit::SmkFrame frame;
    frame.pixels.assign(W * H, 0);
    for (std::uint32_t y = 0; y < H; ++y)
      for (std::uint32_t x = 0; x < W; ++x) {
        std::uint8_t v;
        if (y < 120) {
          v = 200;
        } else if (y < 300) {
          v = static_cast<std::uint8_t>((x + 2 * static_cast<std::uint32_t>(f) + y / 3) / 3);
        } else if (y < 420 && x >= 40 && x < 360) {
          const bool ink =
              ((x / 3 + y / 5 +
                (y / 12 == static_cast<std::uint32_t>(f) % 10 + 25 ? static_cast<std::uint32_t>(f)
                                                                   : 0)) %
               7) < 2;
          v = ink ? 15 : 1;
        } else {
          v = 90;
        }
        frame.pixels[y * W + x] = v;
      }
    const std::uint32_t sx = 8 * static_cast<std::uint32_t>(f) % (W - 96);
    for (std::uint32_t y = 330; y < 426; ++y)
      for (std::uint32_t x = sx; x < sx + 96; ++x)
        frame.pixels[y * W + x] = static_cast<std::uint8_t>(rng() % 32 + 100);
    if (f == 0 || f == frames / 2) {
      if (f > 0) std::rotate(pal.begin(), pal.begin() + 30, pal.end());
      frame.palette = pal;
    }
    movie.frames.push_back(std::move(frame));
  }
  return gw::testkit::encode_smk(movie);
}

// The generated movie, opened; none (with the benchmark skipped) when it does not open.
std::optional<gw::SmackerDecoder> open_movie(benchmark::State& state, bool smk4, int frames) {
  auto opened = gw::open_smacker(make_movie(smk4, frames));
  if (!opened) {
    state.SkipWithError(opened.error().message.c_str());
    return std::nullopt;
  }
  return std::move(*opened);
}

void BM_SmackerDecode640x480(benchmark::State& state) {
  auto opened = open_movie(state, state.range(0) != 0, 30);
  if (!opened) return;
  gw::SmackerDecoder& d = *opened;
  std::int64_t decoded = 0;
  for (auto _ : state) {
    d.next_frame = 0;
    std::fill(d.frame.begin(), d.frame.end(), 0);
    for (;;) {
      auto r = gw::decode_smacker_frame(d);
      if (!r || !*r) break;
      ++decoded;
    }
    benchmark::DoNotOptimize(d.frame.data());
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(decoded), benchmark::Counter::kIsRate);
  state.counters["file_kb"] = static_cast<double>(d.data.size()) / 1024.0;
}
BENCHMARK(BM_SmackerDecode640x480)->Arg(0)->Arg(1)->ArgName("smk4")->Unit(benchmark::kMillisecond);

// Decoding plus the conversion to 32-bit pixels that the movie player shows.
void BM_SmackerDecodeAndConvert640x480(benchmark::State& state) {
  auto opened = open_movie(state, true, 30);
  if (!opened) return;
  gw::SmackerDecoder& d = *opened;
  std::int64_t decoded = 0;
  for (auto _ : state) {
    d.next_frame = 0;
    for (;;) {
      auto r = gw::decode_smacker_frame(d);
      if (!r || !*r) break;
      auto px = gw::smacker_frame_pixels(d);
      benchmark::DoNotOptimize(px.data());
      ++decoded;
    }
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(decoded), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SmackerDecodeAndConvert640x480)->Unit(benchmark::kMillisecond);

}  // namespace
