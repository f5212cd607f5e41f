// Mixer speed: one second of output at 48000 Hz stereo, in device-sized buffers of 1024
// frames, with 32 looping effect voices at 11025 to 44100 Hz (and, in the second case, a
// music stream fed by blocks of half a second; in the third, a cut fading in every buffer).
// The floor fills the same buffers. Run with --benchmark_repetitions and read the "_min" rows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "gravewick/audio/mixer.h"

namespace {

constexpr double OUTPUT_RATE = 48000.0;
constexpr std::size_t CHANNELS = 2;
constexpr std::size_t BUFFER_FRAMES = 1024;
constexpr std::size_t SECOND_FRAMES = 48000;

gw::Mixer make_mixer() {
  gw::Mixer m(OUTPUT_RATE);
  m.music_volume = 0.5f;
  std::mt19937 rng(7);
  const std::uint32_t rates[] = {11025, 22050, 44100};
  for (int i = 0; i < 32; ++i) {
    auto sound = std::make_shared<gw::Sound>();
    sound->rate = rates[i % 3];
    sound->samples.resize(sound->rate / 2 + static_cast<std::size_t>(i) * 37);
    for (auto& s : sound->samples) s = static_cast<std::uint8_t>(rng());
    sound->loop_start = sound->samples.size() / 4;
    gw::Voice v;
    v.sound = sound;
    v.step = static_cast<double>(sound->rate) / OUTPUT_RATE * (0.975 + 0.0015 * i);
    v.gain_left = 0.02f * static_cast<float>(i % 7);
    v.gain_right = 0.15f - v.gain_left * 0.5f;
    v.volume = 1.0f;
    v.looping = true;
    m.voices.push_back(std::move(v));
  }
  return m;
}

// A music stream for the mixer, fed by blocks of half a second of noise.
struct MusicFeed {
  explicit MusicFeed(gw::Mixer& m) : MusicFeed(m, gw::make_pcm_channel()) {}
  MusicFeed(gw::Mixer& m, std::pair<gw::PcmSender, gw::PcmReceiver> channel)
      : tx(std::move(channel.first)), block(44100) {
    m.music.emplace(std::move(channel.second));
    std::mt19937 rng(9);
    for (auto& s : block) s = static_cast<std::int16_t>(rng());
  }
  // One second of music is two blocks; the benchmarks queue them outside the timing.
  void queue_second() {
    tx.send(block);
    tx.send(block);
  }
  gw::PcmSender tx;
  gw::PcmBlock block;
};

void mix_second(gw::Mixer& m, std::vector<float>& buffer) {
  for (std::size_t done = 0; done < SECOND_FRAMES; done += BUFFER_FRAMES) {
    const std::size_t frames = std::min(BUFFER_FRAMES, SECOND_FRAMES - done);
    m.mix(std::span<float>(buffer).first(frames * CHANNELS), CHANNELS);
    benchmark::DoNotOptimize(buffer.data());
  }
}

void BM_Mix32VoicesOneSecond(benchmark::State& state) {
  gw::Mixer m = make_mixer();
  std::vector<float> buffer(BUFFER_FRAMES * CHANNELS);
  for (auto _ : state) mix_second(m, buffer);
  state.counters["voices"] = static_cast<double>(m.voices.size());
}
BENCHMARK(BM_Mix32VoicesOneSecond)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", gw::bench::fastest);

void BM_Mix32VoicesWithMusicOneSecond(benchmark::State& state) {
  gw::Mixer m = make_mixer();
  MusicFeed music(m);
  std::vector<float> buffer(BUFFER_FRAMES * CHANNELS);
  for (auto _ : state) {
    state.PauseTiming();
    music.queue_second();
    state.ResumeTiming();
    mix_second(m, buffer);
  }
}
BENCHMARK(BM_Mix32VoicesWithMusicOneSecond)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", gw::bench::fastest);

// The same with a cut in every buffer: the volumes change, so the effects volume and the
// music fade all the time, and a voice fades out (one of the 32 is taken out and put back).
void BM_Mix32VoicesWithMusicThroughCutsOneSecond(benchmark::State& state) {
  gw::Mixer m = make_mixer();
  MusicFeed music(m);
  std::vector<float> buffer(BUFFER_FRAMES * CHANNELS);
  bool louder = false;
  for (auto _ : state) {
    state.PauseTiming();
    music.queue_second();
    state.ResumeTiming();
    for (std::size_t done = 0; done < SECOND_FRAMES; done += BUFFER_FRAMES) {
      louder = !louder;
      m.fade_to_volumes(louder ? 0.8f : 0.7f, louder ? 0.5f : 0.4f);
      gw::Voice v = m.voices.back();
      m.voices.back().emitter = gw::MOVIE_EMITTER;
      m.fade_out_voices(true);
      m.voices.push_back(std::move(v));
      const std::size_t frames = std::min(BUFFER_FRAMES, SECOND_FRAMES - done);
      m.mix(std::span<float>(buffer).first(frames * CHANNELS), CHANNELS);
      benchmark::DoNotOptimize(buffer.data());
    }
  }
}
BENCHMARK(BM_Mix32VoicesWithMusicThroughCutsOneSecond)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", gw::bench::fastest);

// Floor: filling the same buffers with a value, as a mix starts by filling them with silence.
void BM_FillOneSecondFloor(benchmark::State& state) {
  std::vector<float> buffer(BUFFER_FRAMES * CHANNELS);
  float v = 0.0f;
  for (auto _ : state) {
    for (std::size_t done = 0; done < SECOND_FRAMES; done += BUFFER_FRAMES) {
      const std::size_t frames = std::min(BUFFER_FRAMES, SECOND_FRAMES - done);
      v += 1.0f;
      std::fill_n(buffer.begin(), frames * CHANNELS, v);
      benchmark::DoNotOptimize(buffer.data());
    }
  }
}
BENCHMARK(BM_FillOneSecondFloor)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", gw::bench::fastest);

}  // namespace
