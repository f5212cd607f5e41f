// FM synthesis speed: one second of a note at 44100 samples per second, for one voice and
// for the 18 voices the music thread may sum.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "gravewick/audio/fm.h"
#include "gravewick/audio/midi.h"
#include "gravewick/audio/sequencer.h"
#include "testkit/midi_writer.h"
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

// Song rendering against real time: a quarter of a second (11025 frames) per iteration, as
// midi-render renders it, in one call into one buffer. The counter realtime_x is seconds of
// music rendered per second of wall time.
constexpr std::size_t QUARTER_SECOND_VALUES = 22050;

gw::TimbreBank bench_bank() {
  std::vector<gw::testkit::TimbreSpec> specs(256);
  for (auto& s : specs) {
    s.modulator = {.sustaining = true, .mult = 2, .level = 12, .attack = 12, .release = 6};
    s.carrier = {.sustaining = true, .attack = 13, .release = 5};
    s.feedback = 5;
  }
  return *gw::parse_timbres(gw::testkit::timbre_bank(specs));
}

void render_quarter_seconds(benchmark::State& state, const gw::Bytes& file) {
  auto song = gw::parse_midi(file);
  if (!song) {
    state.SkipWithError(song.error().c_str());
    return;
  }
  const gw::TimbreBank bank = bench_bank();
  std::vector<std::int16_t> buffer(QUARTER_SECOND_VALUES);
  for (auto _ : state) {
    gw::MidiPlayer player(*song, bank, 44100.0);
    player.render(buffer);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.counters["realtime_x"] = benchmark::Counter(0.25 * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}

// The song that loops without moving at the fastest tempo (controllers 116/117 or 118/119).
void BM_RenderZeroSpanLoopSong(benchmark::State& state) {
  const auto start = static_cast<std::uint8_t>(state.range(0));
  render_quarter_seconds(
      state, gw::testkit::zero_span_loop_song(start, static_cast<std::uint8_t>(start + 1)));
}
BENCHMARK(BM_RenderZeroSpanLoopSong)->Arg(116)->Arg(118)->Unit(benchmark::kMillisecond);

// The worst loop that still repeats at that tempo: one frame long, a note per pass.
void BM_RenderOneFrameLoopSong(benchmark::State& state) {
  gw::testkit::MidiTrackBuilder t;
  t.tempo(0, 1).controller(0, 0, 118, 0).note_on(0, 0, 60, 100).controller(743016, 0, 119, 0).end();
  render_quarter_seconds(state, gw::testkit::MidiFileBuilder(32767, 0).track(t).build());
}
BENCHMARK(BM_RenderOneFrameLoopSong)->Unit(benchmark::kMillisecond);

// An ordinary song holding 18 voices: what the sequencer costs when it is busy.
void BM_RenderEighteenVoiceSong(benchmark::State& state) {
  gw::testkit::MidiTrackBuilder t;
  t.tempo(0, 500000);
  for (std::uint8_t i = 0; i < 18; ++i)
    t.note_on(0, static_cast<std::uint8_t>(i % 16 == 9 ? 0 : i % 16),
              static_cast<std::uint8_t>(40 + i), 100);
  t.end(96 * 8);
  render_quarter_seconds(state, gw::testkit::MidiFileBuilder(96).track(t).build());
}
BENCHMARK(BM_RenderEighteenVoiceSong)->Unit(benchmark::kMillisecond);

// Floor: filling and copying a quarter-second buffer.
void BM_QuarterSecondFillFloor(benchmark::State& state) {
  std::vector<std::int16_t> buffer(QUARTER_SECOND_VALUES), copy(QUARTER_SECOND_VALUES);
  std::int16_t v = 0;
  for (auto _ : state) {
    std::fill(buffer.begin(), buffer.end(), ++v);
    std::copy(buffer.begin(), buffer.end(), copy.begin());
    benchmark::DoNotOptimize(copy.data());
  }
  state.counters["realtime_x"] = benchmark::Counter(0.25 * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_QuarterSecondFillFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
