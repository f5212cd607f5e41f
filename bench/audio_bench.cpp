// FM synthesis speed: one second of a note at 44100 samples per second, for one voice and
// for the 18 voices the music thread may sum.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "gravewick/audio/fm.h"
#include "testkit/timbre_writer.h"

namespace {

constexpr double RATE = 44100.0;

gw::Timbre bench_timbre() {
  gw::testkit::TimbreSpec spec;
  spec.modulator = {.vibrato = true,
                    .sustaining = true,
                    .mult = 2,
                    .level = 12,
                    .attack = 12,
                    .decay = 4,
                    .sustain = 3,
                    .release = 6,
                    .waveform = 1};
  spec.carrier = {.am = true,
                  .sustaining = true,
                  .mult = 1,
                  .attack = 13,
                  .decay = 3,
                  .sustain = 2,
                  .release = 5};
  spec.feedback = 5;
  return gw::Timbre{gw::testkit::encode_timbre(spec)};
}

void BM_VoiceSecond(benchmark::State& state) {
  const gw::Timbre timbre = bench_timbre();
  const int voices = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::vector<gw::FmVoice> v;
    for (int i = 0; i < voices; ++i)
      v.push_back(gw::FmVoice::create(timbre, 48.0 + i, 0.0, 100, 110, 127,
                                      static_cast<std::uint8_t>(i * 7), 0,
                                      static_cast<std::uint8_t>(48 + i), 0, RATE));
    double sum = 0;
    for (int n = 0; n < 44100; ++n) {
      const double t = n / RATE;
      for (auto& voice : v) sum += voice.sample(RATE, t) * voice.pan[0];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 44100 * voices);
}
BENCHMARK(BM_VoiceSecond)->Arg(1)->Arg(18)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
