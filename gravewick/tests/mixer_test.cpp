/*
 * Feeds the mixer hand-built voices and music blocks and compares what it renders with values
 * computed from the raw 8-bit and 16-bit samples. Small helpers build a sound, a voice and a
 * mixer, then render one buffer at a time, so state such as positions, fades and ended voices
 * carries from one render to the next. Music travels through a bounded channel: the test keeps the
 * sending half and moves the receiving half into the mixer. Later tests reach the same mixer state
 * through the start, stop, gain and device callback functions, and the last ones use the channel
 * alone. Many comparisons are exact float equality, so the expected expressions must keep the
 * operation order that gives the same rounding as the mixer.
 */
#include "gravewick/audio/mixer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testkit/wait.h"

namespace gw::mixer_test {
namespace {

using namespace std::chrono_literals;

// The rate only matters to code that derives a step from it; voices built by make_voice take their
// step as given, so this value does not affect their speed.
std::shared_ptr<const Sound> make_sound(Bytes samples, std::optional<std::size_t> loop_start = {}) {
  auto s = std::make_shared<Sound>();
  s->samples = std::move(samples);
  s->loop_start = loop_start;
  s->rate = 44100;
  return s;
}

// Fills the voice directly instead of going through start_sound_voice, so a test chooses the step
// and gains itself. The per-voice volume, distances and emitter position keep their defaults.
Voice make_voice(std::shared_ptr<const Sound> sound, double step, float gl, float gr,
                 bool looping = false, std::int64_t emitter = -1) {
  Voice v;
  v.sound = std::move(sound);
  v.step = step;
  v.gain_left = gl;
  v.gain_right = gr;
  v.looping = looping;
  v.emitter = emitter;
  return v;
}

// A mixer at 44100 Hz with unit effects and music volumes, so samples come out unscaled.
Mixer unit_mixer(double rate = 44100.0) {
  // Assigning the volume fields directly takes effect from the next rendered sample, whereas
  // set_mixer_volumes ramps the effects volume over fade_frames. Tests that expect exact values
  // from frame 0 depend on this.
  Mixer m(rate);
  m.volume = 1.0f;
  m.music_volume = 1.0f;
  return m;
}

// Mixes n samples of c channels into a buffer pre-filled with garbage.
std::vector<float> mix(Mixer& m, std::size_t n, std::size_t c) {
  // The length n counts samples, not frames: 12 samples in stereo are 6 frames. The fill of 7.0
  // lies outside [-1, 1], so a sample the mixer fails to write cannot pass for a valid one.
  std::vector<float> out(n, 7.0f);
  m.mix(out, c);
  return out;
}

// Unsigned 8-bit audio centred on 128: byte 0 gives -1.0, 128 gives 0.0, 192 gives 0.5 and 255
// gives 0.9921875. Dividing by a power of two is exact in float, which is what allows the tests to
// compare with ==.
float s_of(int sample) {
  return static_cast<float>(sample - 128) / 128.0f;
}

// Bytes 1, 2, ..., count: each sample's value tells which index was played.
Bytes ramp(std::size_t count) {
  // Keep count at 127 or below when the result goes to heard_indices: index 127 would hold byte
  // 128, which converts to 0.0 and reads as silence. Beyond 255 the byte wraps round to 0.
  Bytes b(count);
  for (std::size_t i = 0; i < count; ++i) b[i] = static_cast<std::uint8_t>(i + 1);
  return b;
}

// The sample index heard in each left output value of a unit-gain voice over `ramp` (-1:
// silence).
std::vector<int> heard_indices(const std::vector<float>& out, std::size_t channels) {
  std::vector<int> idx;
  // Steps one frame at a time and reads its first channel; an incomplete frame at the end is left
  // out.
  for (std::size_t i = 0; i + channels <= out.size(); i += channels) {
    if (out[i] == 0.0f) {
      idx.push_back(-1);
      continue;
    }
    // Stays -2 when the output matches no ramp byte, for example after unexpected scaling or
    // blending of two samples. No expected list contains -2, so such a value fails the comparison.
    int found = -2;
    for (int k = 0; k < 255; ++k) {
      if (s_of(k + 1) == out[i]) found = k;
    }
    idx.push_back(found);
  }
  return idx;
}

TEST(Mixer, SilenceWithoutVoicesOrMusic) {
  Mixer m(48000.0);
  for (std::size_t c : {1u, 2u, 6u}) {
    for (float s : mix(m, 60, c)) EXPECT_EQ(s, 0.0f);
  }
  // An empty buffer must be accepted without touching anything.
  std::vector<float> empty;
  m.mix(empty, 2);
  // A zero channel count cannot hold a frame: the buffer is cleared.
  for (float s : mix(m, 8, 0)) EXPECT_EQ(s, 0.0f);
}

// The samples field is the length of the whole buffer and need not be a multiple of channels; the
// remainder forms the partial last frame.
struct LayoutCase {
  const char* name;
  std::size_t channels;
  std::size_t samples;
};

class MixerLayout : public ::testing::TestWithParam<LayoutCase> {};

// A constant voice (s = 0.5, gains 0.4 / 0.2) and a constant music frame (left 16384, right
// -8192) on devices of different channel counts and buffers with a partial last frame.
TEST_P(MixerLayout, FramesChannelsAndTrailingSamples) {
  const LayoutCase& tc = GetParam();
  Mixer m = unit_mixer();
  // Byte 192 converts to 0.5. The voice loops and the music block below holds 64 frames, so
  // neither source runs out in the longest case, nine mono frames.
  m.voices.push_back(make_voice(make_sound(Bytes(64, 192)), 1.0, 0.4f, 0.2f, true));
  auto [tx, rx] = make_pcm_channel();
  PcmBlock block;
  for (int i = 0; i < 64; ++i) block.insert(block.end(), {16384, -8192});
  ASSERT_TRUE(tx.send(block));
  m.music.emplace(std::move(rx));

  const std::vector<float> out = mix(m, tc.samples, tc.channels);
  // Integer division counts whole frames: 27 samples on 6 channels give 4 frames and 3 trailing
  // samples, and 5 samples on 6 channels give none, so that whole buffer must be silent.
  const std::size_t frames = tc.samples / tc.channels;
  const float left = 0.4f * 0.5f + 0.5f;
  const float right = 0.2f * 0.5f - 0.25f;
  // Mono takes the mean of both sides: 0.6 * 0.5 * 0.5 = 0.15 from the voice plus 0.25 * 0.5 =
  // 0.125 from the music, 0.275 in all. In stereo the sides are 0.7 and -0.15.
  const float mono = (0.4f + 0.2f) * 0.5f * 0.5f + (0.5f - 0.25f) * 0.5f;
  for (std::size_t i = 0; i < tc.samples; ++i) {
    const std::size_t frame = i / tc.channels, ch = i % tc.channels;
    // Zero remains the expectation for channels from the third on and for the samples of a partial
    // frame.
    float want = 0.0f;
    if (frame < frames) {
      if (tc.channels == 1) {
        want = mono;
      } else if (ch == 0) {
        want = left;
      } else if (ch == 1) {
        want = right;
      }
    }
    EXPECT_EQ(out[i], want) << "sample " << i;
  }
}

const LayoutCase LAYOUT_CASES[] = {
    {"mono", 1, 9},          {"stereo", 2, 10},      {"stereo_odd", 2, 11},
    {"six_channels", 6, 24}, {"six_partial", 6, 27}, {"shorter_than_frame", 6, 5},
};
// The case name becomes part of the test name, so names must be unique within a table and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Layouts, MixerLayout, ::testing::ValuesIn(LAYOUT_CASES),
                         [](const auto& c) { return std::string(c.param.name); });

struct PlayCase {
  const char* name;
  std::size_t samples;
  std::optional<std::size_t> loop_start;
  bool looping;
  double step;
  std::size_t frames;
  std::vector<int> heard;  // first expected indices; the rest of the buffer checked by `tail`
  int tail;                // index heard repeatedly afterwards: -1 silence, -3 unchecked
  bool stays;              // the voice is still listed after the buffer
};

// Both ends are included: seq(0, 99) has 100 entries.
std::vector<int> seq(int from, int to) {
  std::vector<int> v;
  for (int i = from; i <= to; ++i) v.push_back(i);
  return v;
}
// What a step of 0.5 sounds like: positions 0, 0.5, 1, 1.5 truncate to indices 0, 0, 1, 1.
std::vector<int> twice(int from, int to) {
  std::vector<int> v;
  for (int i = from; i <= to; ++i) v.insert(v.end(), {i, i});
  return v;
}
std::vector<int> join(std::vector<std::vector<int>> parts) {
  std::vector<int> v;
  for (auto& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}

class MixerPlayback : public ::testing::TestWithParam<PlayCase> {};

TEST_P(MixerPlayback, IndicesHeardAndVoiceLifetime) {
  const PlayCase& tc = GetParam();
  Mixer m = unit_mixer();
  m.voices.push_back(
      make_voice(make_sound(ramp(tc.samples), tc.loop_start), tc.step, 1.0f, 1.0f, tc.looping));
  const std::vector<int> heard = heard_indices(mix(m, 2 * tc.frames, 2), 2);
  ASSERT_EQ(heard.size(), tc.frames);
  for (std::size_t i = 0; i < tc.frames; ++i) {
    if (i < tc.heard.size()) {
      EXPECT_EQ(heard[i], tc.heard[i]) << "frame " << i;
    } else if (tc.tail != -3) {
      EXPECT_EQ(heard[i], tc.tail) << "frame " << i;
    }
  }
  // An ended voice must leave the list during the same mix call that used its last sample, not
  // during the next one.
  EXPECT_EQ(m.voices.size(), tc.stays ? 1u : 0u);
}

// The index heard is the integer part of the position. With step 1.5 over 5 samples the positions
// 0, 1.5, 3 and 4.5 give 0, 1, 3, 4, and 6 is past the end. In "once_exactly_filling" the position
// reaches 100 with the last frame, so the voice goes although no silent frame was rendered. A
// looping voice with nothing to play after its loop start falls silent but stays listed, because
// looping voices are not dropped for running out.
const PlayCase PLAY_CASES[] = {
    {"once_step_1", 100, {}, false, 1.0, 150, seq(0, 99), -1, false},
    {"once_exactly_filling", 100, {}, false, 1.0, 100, seq(0, 99), -3, false},
    {"once_still_playing", 100, {}, false, 1.0, 60, seq(0, 59), -3, true},
    {"once_step_half", 100, {}, false, 0.5, 250, twice(0, 99), -1, false},
    {"once_step_1_5", 5, {}, false, 1.5, 6, {0, 1, 3, 4}, -1, false},
    {"loop_from_50", 100, 50, true, 1.0, 300,
     join({seq(0, 99), seq(50, 99), seq(50, 99), seq(50, 99), seq(50, 99)}), -3, true},
    {"loop_without_start", 4, {}, true, 1.0, 10, {0, 1, 2, 3, 0, 1, 2, 3, 0, 1}, -3, true},
    // The fraction beyond the end is dropped on the restart: 4.5 restarts at exactly 1.
    {"loop_drops_fraction", 4, 1, true, 1.5, 7, {0, 1, 3, 1, 2, 1, 2}, -3, true},
    {"loop_start_at_end", 100, 100, true, 1.0, 150, seq(0, 99), -1, true},
    {"loop_start_past_end", 100, 5000, true, 1.0, 150, seq(0, 99), -1, true},
    {"loop_empty_samples", 0, {}, true, 1.0, 20, {}, -1, true},
    {"once_empty_samples", 0, {}, false, 1.0, 20, {}, -1, false},
};
INSTANTIATE_TEST_SUITE_P(Cases, MixerPlayback, ::testing::ValuesIn(PLAY_CASES),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(Mixer, VoiceEndsInTheBufferWhereItRunsOut) {
  Mixer m = unit_mixer();
  m.voices.push_back(make_voice(make_sound(ramp(100)), 1.0, 1.0f, 1.0f));
  // Sixty frames per buffer: the first call leaves the position at 60, and the second must
  // continue from there.
  EXPECT_EQ(heard_indices(mix(m, 120, 2), 2), seq(0, 59));
  ASSERT_EQ(m.voices.size(), 1u);
  std::vector<int> second = seq(60, 99);
  // Forty samples remain for the second buffer, so its last 20 frames are silence.
  second.resize(60, -1);
  EXPECT_EQ(heard_indices(mix(m, 120, 2), 2), second);
  EXPECT_TRUE(m.voices.empty());
}

TEST(Mixer, VolumeScalesVoicesOnlyAndTheSumIsClamped) {
  Mixer m = unit_mixer();
  m.volume = 0.25f;
  m.music_volume = 0.5f;
  // The three bytes convert to 0.9921875, -1.0 and 0.5, one per output frame.
  const auto loud = make_sound(Bytes{255, 0, 192});
  for (int i = 0; i < 3; ++i) m.voices.push_back(make_voice(loud, 1.0, 1.0f, 1.0f));
  auto [tx, rx] = make_pcm_channel();
  ASSERT_TRUE(tx.send(PcmBlock{8192, -8192, 32767, 32767, -32768, -32768}));
  m.music.emplace(std::move(rx));

  const std::vector<float> out = mix(m, 6, 2);
  const float g = 0.5f / 32768.0f;
  const float s0 = s_of(255), s2 = s_of(192);
  // Three voices sum to about 2.98 before the volume brings them to 0.744, and the music adds
  // 0.125. The result is unclipped, which shows that clamping happens after scaling and adding the
  // music, not on the raw voice sum.
  EXPECT_EQ(out[0], ((s0 + s0) + s0) * 0.25f + 8192.0f * g);
  EXPECT_EQ(out[1], ((s0 + s0) + s0) * 0.25f - 8192.0f * g);
  EXPECT_EQ(out[2], -0.75f + 32767.0f * g);
  EXPECT_EQ(out[4], ((s2 + s2) + s2) * 0.25f - 0.5f);

  // Unscaled, three full-scale voices clip at both ends.
  m.volume = 1.0f;
  m.music.reset();
  m.voices.clear();
  for (int i = 0; i < 3; ++i) m.voices.push_back(make_voice(loud, 1.0, 1.0f, 1.0f));
  const std::vector<float> clipped = mix(m, 6, 2);
  EXPECT_EQ(clipped[0], 1.0f);
  EXPECT_EQ(clipped[2], -1.0f);
  EXPECT_EQ(clipped[4], 1.0f);
}

// Whatever a voice, the volumes or the music hold, every output sample is a finite number in
// [-1, 1]: a mixture that is not a number is silence, infinities saturate.
struct HostileMixCase {
  const char* name;
  // A plain function pointer; the lambdas in the table convert to it because they capture nothing.
  void (*damage)(Mixer&);
};

const HostileMixCase HOSTILE_MIX_CASES[] = {
    {"InfiniteEffectsVolume", [](Mixer& m) { m.volume = static_cast<float>(1e308); }},
    {"NegativeInfiniteEffectsVolume", [](Mixer& m) { m.volume = -static_cast<float>(1e308); }},
    {"NanEffectsVolume", [](Mixer& m) { m.volume = std::nanf(""); }},
    {"InfiniteMusicVolume", [](Mixer& m) { m.music_volume = static_cast<float>(1e308); }},
    {"NanMusicVolume", [](Mixer& m) { m.music_volume = -std::nanf(""); }},
    {"NanGains",
     [](Mixer& m) {
       m.voices[0].gain_left = std::nanf("");
       m.voices[0].gain_right = std::nanf("");
     }},
    {"InfiniteGains",
     [](Mixer& m) {
       m.voices[0].gain_left = INFINITY;
       m.voices[0].gain_right = -INFINITY;
     }},
    {"NanStepAndPosition",
     [](Mixer& m) {
       m.voices[0].step = std::nan("");
       m.voices[0].position = std::nan("");
     }},
    {"ZeroOutputRate", [](Mixer& m) { m.output_rate = 0.0; }},
};

class HostileMix : public ::testing::TestWithParam<HostileMixCase> {};

TEST_P(HostileMix, EverySampleIsFiniteAndWithinFullScale) {
  Mixer m = unit_mixer();
  // Silence (128) among loud samples: a silent sample times an infinite gain is not a number.
  m.voices.push_back(make_voice(make_sound(Bytes{128, 255, 0, 200}), 1.0, 0.7f, 0.7f, true));
  auto [tx, rx] = make_pcm_channel();
  ASSERT_TRUE(tx.send(PcmBlock{0, 0, 32767, -32768, 100, -100}));
  m.music.emplace(std::move(rx));
  // Damage comes last because some cases index voices[0], and because it must overwrite the good
  // values set up above.
  GetParam().damage(m);
  // Renders four times on one mixer, so bad state left behind by one call, such as a position that
  // is not a number, must not spoil the next ones either.
  for (int buffer = 0; buffer < 2; ++buffer) {
    for (std::size_t channels : {1u, 2u}) {
      const std::vector<float> out = mix(m, 12, channels);
      for (std::size_t i = 0; i < out.size(); ++i) {
        ASSERT_TRUE(std::isfinite(out[i]) && out[i] >= -1.0f && out[i] <= 1.0f)
            << "sample " << i << " of " << channels << " channels: " << out[i];
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileMix, ::testing::ValuesIn(HOSTILE_MIX_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

// Two music blocks of three frames each; frame f has left 100 (f + 1) and right -100 (f + 1).
struct MusicRateCase {
  const char* name;
  double output_rate;
  std::vector<int> frames;  // input frame heard per output frame, -1 for silence
};

class MixerMusicRate : public ::testing::TestWithParam<MusicRateCase> {};

TEST_P(MixerMusicRate, InputFramesHeard) {
  const MusicRateCase& tc = GetParam();
  // Only the output rate varies. The table implies an input step of 44100 / output_rate: 1, 0.5
  // and 2.
  Mixer m = unit_mixer(tc.output_rate);
  auto [tx, rx] = make_pcm_channel();
  ASSERT_TRUE(tx.send(PcmBlock{100, -100, 200, -200, 300, -300}));
  ASSERT_TRUE(tx.send(PcmBlock{400, -400, 500, -500, 600, -600}));
  m.music.emplace(std::move(rx));
  const std::vector<float> out = mix(m, 2 * tc.frames.size(), 2);
  const float g = 1.0f / 32768.0f;
  for (std::size_t i = 0; i < tc.frames.size(); ++i) {
    // For silence the right side compares with -0.0, which is equal to 0.0.
    const float v = tc.frames[i] < 0 ? 0.0f : static_cast<float>(100 * (tc.frames[i] + 1)) * g;
    EXPECT_EQ(out[2 * i], v) << "frame " << i;
    EXPECT_EQ(out[2 * i + 1], -v) << "frame " << i;
  }
}

// At 22050 Hz the positions are 0, 2 and 4; frame 4 is the second frame of the second block, so
// the overshoot past a block's end must carry into the next block instead of restarting at its
// first frame. The next position, 6, is past both blocks and gives silence.
const MusicRateCase MUSIC_RATE_CASES[] = {
    {"rate_44100", 44100.0, {0, 1, 2, 3, 4, 5, -1, -1}},
    {"rate_88200", 88200.0, {0, 0, 1, 1, 2, 2, 3, 3}},
    {"rate_22050", 22050.0, {0, 2, 4, -1, -1, -1}},
};
INSTANTIATE_TEST_SUITE_P(Rates, MixerMusicRate, ::testing::ValuesIn(MUSIC_RATE_CASES),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(MixerMusic, OddAndEmptyBlocksAndMono) {
  Mixer m = unit_mixer();
  auto [tx, rx] = make_pcm_channel();
  ASSERT_TRUE(tx.send(PcmBlock{10, -10, 20}));  // the odd last value is never played
  ASSERT_TRUE(tx.send(PcmBlock{}));
  ASSERT_TRUE(tx.send(PcmBlock{30, -30}));
  ASSERT_TRUE(tx.send(PcmBlock{100, 300}));
  m.music.emplace(std::move(rx));
  const float g = 1.0f / 32768.0f;
  // Three frames come out of four blocks without a gap: the leftover value 20 and the empty block
  // are passed over within the same output frame.
  const std::vector<float> out = mix(m, 6, 2);
  EXPECT_EQ(out, (std::vector<float>{10 * g, -10 * g, 30 * g, -30 * g, 100 * g, 300 * g}));
  // A mono device hears the mean of left and right.
  ASSERT_TRUE(tx.send(PcmBlock{100, 300}));
  // One frame at (100 + 300) / 2 = 200, then silence because the stream has run dry.
  EXPECT_EQ(mix(m, 2, 1), (std::vector<float>{(100 * g + 300 * g) * 0.5f, 0.0f}));
}

TEST(MixerMusic, StarvedStreamHoldsItsPositionAndEndedProducerIsSilent) {
  Mixer m = unit_mixer();
  const float g = 1.0f / 32768.0f;
  auto [tx, rx] = make_pcm_channel();
  ASSERT_TRUE(tx.send(PcmBlock{1, 1, 2, 2, 3, 3}));
  m.music.emplace(std::move(rx));
  EXPECT_EQ(mix(m, 4, 2), (std::vector<float>{g, g, 2 * g, 2 * g}));
  EXPECT_EQ(mix(m, 4, 2), (std::vector<float>{3 * g, 3 * g, 0.0f, 0.0f}));
  // Position 3.0 is exactly the end of the held block. If it ran on during the silent frame to
  // 4.0, the next block would begin at its second frame and the value 4 would be lost.
  EXPECT_EQ(m.music->position, 3.0);  // nothing waiting: the position holds
  ASSERT_TRUE(tx.send(PcmBlock{4, 4, 5, 5}));
  EXPECT_EQ(mix(m, 4, 2), (std::vector<float>{4 * g, 4 * g, 5 * g, 5 * g}));
  { auto gone = std::move(tx); }
  // Both queued frames were used up before the sender was destroyed, so nothing is left to play.
  EXPECT_EQ(mix(m, 4, 2), (std::vector<float>(4, 0.0f)));
  // The mixer does not remove a finished stream by itself; the slot stays occupied until it is
  // reset.
  EXPECT_TRUE(m.music.has_value());
}

TEST(MixerMusic, SilentMusicStillTakesBlocks) {
  Mixer m = unit_mixer();
  m.music_volume = 0.0f;
  auto [tx, rx] = make_pcm_channel();
  ASSERT_TRUE(tx.send(PcmBlock{1, 1, 2, 2}));
  ASSERT_TRUE(tx.send(PcmBlock{3, 3, 4, 4}));
  m.music.emplace(std::move(rx));
  // Muted music still advances through the first block, so raising the volume below continues at
  // frame 3. Suspension behaves differently: it holds the music's place.
  EXPECT_EQ(mix(m, 4, 2), (std::vector<float>(4, 0.0f)));
  m.music_volume = 1.0f;
  const float g = 1.0f / 32768.0f;
  EXPECT_EQ(mix(m, 4, 2), (std::vector<float>{3 * g, 3 * g, 4 * g, 4 * g}));
}

TEST(MixerMusic, MovieSoundtrackSuspendsAndResumesTheMusic) {
  SharedMixer shared(44100.0);
  Mixer& m = shared.mixer;
  m.music_volume = 1.0f;
  m.volume = 0.8f;
  const auto effect = make_sound(Bytes(8, 160));
  m.voices.push_back(make_voice(effect, 1.0, 0.0f, 0.0f, true, 7));
  // Stands for an earlier soundtrack that start_movie_voice must replace, which is why the count
  // stays at two below. Zero gains keep both of these voices out of the expected sums.
  m.voices.push_back(make_voice(effect, 1.0, 0.0f, 0.0f, true, MOVIE_EMITTER));
  auto [tx, rx] = make_pcm_channel();
  PcmBlock counting;  // frame f holds f + 1 on both sides
  // A thousand frames outlast the one frame played first and both fades, about 450 in all, so the
  // short block queued behind is not needed before the end of the test.
  for (std::int16_t f = 1; f <= 1000; ++f) counting.insert(counting.end(), {f, f});
  ASSERT_TRUE(tx.send(std::move(counting)));
  ASSERT_TRUE(tx.send(PcmBlock{5, 5}));
  m.music.emplace(std::move(rx));
  const float g = 1.0f / 32768.0f;
  EXPECT_EQ(mix(m, 2, 2), (std::vector<float>{g, g}));

  start_movie_voice(shared, Bytes{192, 192}, 22050);
  ASSERT_EQ(m.voices.size(), 2u);
  EXPECT_EQ(m.voices[0].emitter, 7);
  // This reference points into the voices vector, so it is read before the next mix, which erases
  // the finished voice.
  const Voice& movie = m.voices[1];
  EXPECT_EQ(movie.emitter, MOVIE_EMITTER);
  // 22050 / 44100: the two-sample soundtrack lasts four output frames.
  EXPECT_EQ(movie.step, 0.5);
  EXPECT_EQ(movie.gain_left, 0.9f);
  EXPECT_EQ(movie.gain_right, 0.9f);
  EXPECT_EQ(movie.volume, 0.9f);
  EXPECT_FALSE(movie.looping);
  EXPECT_FALSE(movie.emitter_pos.positional);
  EXPECT_EQ(movie.sound->rate, 22050u);
  EXPECT_TRUE(m.music_suspended);

  // The soundtrack at 0.9 times the effects volume, each sample twice at half speed, over the
  // music fading out from where it was (frame 1 on).
  const std::uint32_t n = m.fade_frames;
  ASSERT_EQ(n, 221u);  // 5 ms
  const float nf = static_cast<float>(n);
  // Gain 0.9, sample 0.5 and effects volume 0.8 give 0.36.
  const float s = (0.9f * 0.5f) * 0.8f;
  const std::vector<float> out = mix(m, 2 * (n + 10), 2);
  for (std::uint32_t i = 0; i < n + 10; ++i) {
    // The fade factor starts at 220/221 on frame 0 and reaches 0 on frame 220; the min keeps it at
    // 0 afterwards, where the unsigned subtraction would otherwise wrap.
    const float left = static_cast<float>(n - std::min(i + 1, n)) / nf;
    EXPECT_FLOAT_EQ(out[2 * i], (i < 4 ? s : 0.0f) + static_cast<float>(i + 2) * g * left) << i;
  }
  EXPECT_EQ(m.voices.size(), 1u);  // it ended on its own
  // Faded out, the music takes no blocks and keeps its place.
  EXPECT_EQ(mix(m, 20000, 2), std::vector<float>(20000, 0.0f));
  EXPECT_EQ(m.music->receiver.queued(), 1u);

  // It comes back where it faded out, fading in.
  stop_movie_voice(shared);
  EXPECT_FALSE(m.music_suspended);
  const std::vector<float> back = mix(m, 2 * (n + 4), 2);
  for (std::uint32_t i = 0; i < n + 4; ++i) {
    // Mirrors the fade out: 1/221 on the first frame and 1 from frame 220 on. The fade out
    // consumed the values 2 to 222, so playback resumes at 223, which is n + 2.
    const float in = static_cast<float>(std::min(i + 1, n)) / nf;
    EXPECT_FLOAT_EQ(back[2 * i + 1], static_cast<float>(n + 2 + i) * g * in) << i;
  }
  ASSERT_EQ(m.voices.size(), 1u);
  EXPECT_EQ(m.voices[0].emitter, 7);
}

// A producer thread streams numbered frames while the mixer plays them: every frame is heard
// once, in order, however the two threads interleave; removing the music ends the producer.
TEST(MixerMusic, ProducerThreadStreamsUntilTheMusicIsRemoved) {
  Mixer m = unit_mixer();
  auto [tx, rx] = make_pcm_channel();
  m.music.emplace(std::move(rx));
  std::atomic<bool> ended{false};
  // The sender moves into the thread's closure, leaving the producer as its sole holder. Numbering
  // starts at 1 so that 0.0 in the output can only mean a starved frame.
  std::thread producer([&ended, sender = std::move(tx)]() mutable {
    std::int16_t next = 1;
    for (;;) {
      PcmBlock block;
      for (int i = 0; i < 100; ++i, ++next) block.insert(block.end(), {next, 0});
      // A full channel blocks here, which keeps the producer only a few blocks ahead; a false
      // result means the receiver is gone and ends the loop.
      if (!sender.send(std::move(block))) break;
    }
    ended = true;
  });
  std::vector<int> heard;
  testkit::wait_until(
      [&] {
        const std::vector<float> out = mix(m, 128, 2);
        for (std::size_t f = 0; f < 64; ++f) {
          // Starved frames are skipped, since how many occur depends on scheduling. Multiplying by
          // 32768 restores the 16-bit number exactly.
          if (out[2 * f] != 0.0f) heard.push_back(static_cast<int>(out[2 * f] * 32768.0f));
        }
        return heard.size() >= 2000;
      },
      0us);
  ASSERT_GE(heard.size(), 2000u);
  for (std::size_t i = 0; i < heard.size(); ++i) ASSERT_EQ(heard[i], static_cast<int>(i) + 1);
  // The reset must precede the join: destroying the receiver is what releases a producer blocked
  // in send, and joining first would wait forever.
  m.music.reset();
  producer.join();
  EXPECT_TRUE(ended.load());
}

TEST(MixerVoices, FiltersKeepOrder) {
  const auto live = make_sound(Bytes(10, 128));
  std::vector<Voice> voices;
  for (std::int64_t e :
       {std::int64_t{1}, MOVIE_EMITTER, std::int64_t{2}, MOVIE_EMITTER, std::int64_t{3}}) {
    voices.push_back(make_voice(live, 1.0, 0.0f, 0.0f, false, e));
    // Tags the two movie voices with 2 and 4, their one-based places in the list, so their order
    // can be checked although they share an emitter id.
    voices.back().position = static_cast<double>(e == MOVIE_EMITTER ? voices.size() : 0);
  }
  // The filters edit the vector in place, so each works on its own copy.
  std::vector<Voice> a = voices;
  remove_movie_voices(a);
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0].emitter, 1);
  EXPECT_EQ(a[1].emitter, 2);
  EXPECT_EQ(a[2].emitter, 3);
  std::vector<Voice> b = voices;
  keep_movie_voices(b);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].position, 2.0);
  EXPECT_EQ(b[1].position, 4.0);

  // Live: looping, or the integer part of the position below the sample count.
  struct Case {
    bool looping;
    double position;
    bool kept;
  };
  // The sound has 10 samples: position 9.99 truncates to 9 and stays, 10.0 is past the end. The
  // value 1e300 exceeds the range of the built-in integer types, so the check has to cope with it
  // too; a looping voice survives it.
  const Case cases[] = {{false, 9.99, true},
                        {false, 10.0, false},
                        {false, 1e300, false},
                        {true, 1e300, true},
                        {false, 0.0, true}};
  std::vector<Voice> c;
  for (const Case& tc : cases) {
    c.push_back(make_voice(live, 1.0, 0.0f, 0.0f, tc.looping));
    c.back().position = tc.position;
  }
  retain_live_voices(c);
  std::vector<double> kept;
  for (const Voice& v : c) kept.push_back(v.position);
  EXPECT_EQ(kept, (std::vector<double>{9.99, 1e300, 0.0}));
}

TEST(MixerVoices, StartSoundVoiceUsesPitchRateAndJitter) {
  // The generator state is passed by reference and advanced by the call, so a fixed seed yields a
  // fixed sequence and the jitter values can be checked one after another.
  std::uint32_t rng = 12345;
  EXPECT_DOUBLE_EQ(next_pitch_jitter(rng), 0.993);
  EXPECT_EQ(rng, 3554416254u);
  EXPECT_DOUBLE_EQ(next_pitch_jitter(rng), 1.003);
  EXPECT_DOUBLE_EQ(next_pitch_jitter(rng), 1.0175);
  EXPECT_EQ(rng, 3596950572u);

  SharedMixer shared(44100.0);
  auto sound = std::make_shared<Sound>();
  sound->samples = Bytes(4, 128);
  sound->rate = 22050;
  sound->pitch = 1.5f;
  sound->volume = 0.5f;
  const EmitterPos pos{.positional = true, .x = 1.0, .y = 2.0, .z = 3.0};
  start_sound_voice(shared, sound, pos, true, 64.0, 512.0, 42, 0.993);
  ASSERT_EQ(shared.mixer.voices.size(), 1u);
  const Voice& v = shared.mixer.voices[0];
  // Pitch 1.5 times the rate ratio 22050 / 44100 times the jitter: 0.74475 samples per output
  // frame.
  EXPECT_EQ(v.step, 1.5 * 0.5 * 0.993);
  EXPECT_EQ(v.position, 0.0);
  // A positional voice also starts centred at 0.7 times the sound's volume; distance and direction
  // count only once update_voice_gains has run.
  EXPECT_EQ(v.gain_left, 0.7f * 0.5f);
  EXPECT_EQ(v.gain_right, 0.7f * 0.5f);
  EXPECT_EQ(v.volume, 0.5f);
  EXPECT_TRUE(v.looping);
  EXPECT_EQ(v.min_dist, 64.0);
  EXPECT_EQ(v.max_dist, 512.0);
  EXPECT_EQ(v.emitter, 42);
  EXPECT_TRUE(v.emitter_pos.positional);
  EXPECT_EQ(v.emitter_pos.z, 3.0);
  // The voice shares the caller's sound object instead of holding a copy of the samples.
  EXPECT_EQ(v.sound.get(), sound.get());
}

struct GainCase {
  const char* name;
  Listener listener;
  EmitterPos emitter;
  double min_dist, max_dist;
  float a, p;  // expected attenuation and pan
};

class ListenerGains : public ::testing::TestWithParam<GainCase> {};

TEST_P(ListenerGains, AttenuationAndPan) {
  const GainCase& tc = GetParam();
  SharedMixer shared(44100.0);
  // The odd gains 0.123 and 0.456 act as markers: they must be replaced on the positional voice
  // and survive on the other one.
  Voice v = make_voice(make_sound(Bytes(4, 128)), 1.0, 0.123f, 0.456f, true);
  v.emitter_pos = tc.emitter;
  v.min_dist = tc.min_dist;
  v.max_dist = tc.max_dist;
  v.volume = 0.75f;
  shared.mixer.voices.push_back(v);
  v.emitter_pos.positional = false;
  shared.mixer.voices.push_back(v);
  update_voice_gains(shared, tc.listener);
  const Voice& got = shared.mixer.voices[0];
  const float h = tc.a * 0.75f;
  // The factor 1.4 turns a centred pan of 0.5 into 0.7, the level a voice starts with. A pan of
  // 0.9 gives 1.26 on the right and 0.14 on the left.
  EXPECT_NEAR(got.gain_left, (1.0f - tc.p) * h * 1.4f, 1e-6);
  EXPECT_NEAR(got.gain_right, tc.p * h * 1.4f, 1e-6);
  // A non-positional voice keeps the gains it had.
  EXPECT_EQ(shared.mixer.voices[1].gain_left, 0.123f);
  EXPECT_EQ(shared.mixer.voices[1].gain_right, 0.456f);
}

constexpr EmitterPos at(double x, double y, double z) {
  return {.positional = true, .x = x, .y = y, .z = z};
}

// Attenuation falls linearly from 1 at min_dist to 0 at max_dist: 200 between 100 and 300 gives
// 0.5. Height counts a sixteenth, so 1600 up equals 100. Pan is 0.5 plus 0.4 times the sine of the
// bearing towards the right, and stays 0.5 closer than one unit. Angle 0 faces +x with +y on the
// right, and 512 is a quarter turn to face +y. At angle 256 an emitter on +y lies 45 degrees to
// the right: 0.5 + 0.4 * 0.707 = 0.783. Pan cases use a min_dist of 1000 to keep attenuation at 1.
const GainCase GAIN_CASES[] = {
    {"at_min_dist", {}, at(100, 0, 0), 100, 300, 1.0f, 0.5f},
    {"halfway", {}, at(200, 0, 0), 100, 300, 0.5f, 0.5f},
    {"at_max_dist", {}, at(300, 0, 0), 100, 300, 0.0f, 0.5f},
    {"beyond_max_dist", {}, at(0, 0, 5000), 100, 300, 0.0f, 0.5f},
    {"right_of_facing_x", {}, at(0, 100, 0), 1000, 2000, 1.0f, 0.9f},
    {"left_of_facing_x", {}, at(0, -100, 0), 1000, 2000, 1.0f, 0.1f},
    {"within_one_unit",
     {},
     at(0.5, 0.5, 0),
     0.1,
     0.9,
     static_cast<float>(1.0 - (std::sqrt(0.5) - 0.1) / 0.8),
     0.5f},
    {"height_counts_sixteenth", {.x = 5, .y = 5, .z = 0}, at(5, 5, 1600), 50, 150, 0.5f, 0.5f},
    {"facing_y_behind",
     {.x = 10, .y = 20, .z = 0, .angle = 512},
     at(10, -80, 0),
     1000,
     2000,
     1.0f,
     0.5f},
    {"facing_y_right",
     {.x = 10, .y = 20, .z = 0, .angle = 512},
     at(-90, 20, 0),
     1000,
     2000,
     1.0f,
     0.9f},
    {"diagonal",
     {.angle = 256},
     at(0, 200, 0),
     100,
     300,
     0.5f,
     static_cast<float>(std::sqrt(0.5) * 0.4 + 0.5)},
};
INSTANTIATE_TEST_SUITE_P(Cases, ListenerGains, ::testing::ValuesIn(GAIN_CASES),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(ListenerGains, CentredFullLevelMatchesStartGains) {
  SharedMixer shared(44100.0);
  auto sound = std::make_shared<Sound>();
  sound->samples = Bytes(4, 128);
  sound->rate = 44100;
  sound->volume = 1.25f;
  // The emitter is 0.5 units away: under one unit, so centred, and inside min_dist, so
  // unattenuated. The first update therefore must not change the level the voice started with.
  start_sound_voice(shared, sound, at(0.3, 0.4, 0), false, 200, 400, -1, 1.0);
  update_voice_gains(shared, Listener{});
  const Voice& v = shared.mixer.voices[0];
  EXPECT_NEAR(v.gain_left, 0.7f * 1.25f, 1e-6);
  EXPECT_NEAR(v.gain_right, 0.7f * 1.25f, 1e-6);
  // The right side of a listener facing +x, 100 units along +y: 1.26 h and 0.14 h.
  shared.mixer.voices[0].emitter_pos = at(0, 100, 0);
  update_voice_gains(shared, Listener{});
  EXPECT_NEAR(v.gain_right, 1.26f * 1.25f, 1e-6);
  EXPECT_NEAR(v.gain_left, 0.14f * 1.25f, 1e-6);
}

TEST(MixerCallbacks, Int16ConvertsFullScaleAndTruncates) {
  auto shared = std::make_shared<SharedMixer>(44100.0);
  shared->mixer.volume = 1.0f;
  // Frame 0: s = -1 (left x2 clips to -1.0, right -0.5); frame 1: s = 0.5 (1.0 and 0.25).
  shared->mixer.voices.push_back(make_voice(make_sound(Bytes{0, 192}), 1.0, 2.0f, 0.5f));
  AudioCallbackI16 callback{.mixer = shared, .channels = 2, .scratch = {}};
  std::vector<std::int16_t> out(6, 99);
  callback(out);
  // Samples are multiplied by 32767 and truncated towards zero: -0.5 gives -16383.5 and becomes
  // -16383, 0.25 gives 8191.75 and becomes 8191. Full scale is symmetric, so -1.0 becomes -32767.
  // The two-sample voice has ended by the third frame.
  EXPECT_EQ(out, (std::vector<std::int16_t>{-32767, -16383, 32767, 8191, 0, 0}));
  // The scratch buffer follows the device buffer's length from call to call.
  std::vector<std::int16_t> bigger(10, 99);
  callback(bigger);
  EXPECT_EQ(bigger, std::vector<std::int16_t>(10, 0));
  // Three samples on two channels also leave a trailing half frame, which must be cleared like the
  // rest.
  std::vector<std::int16_t> smaller(3, 99);
  callback(smaller);
  EXPECT_EQ(smaller, std::vector<std::int16_t>(3, 0));
  EXPECT_EQ(callback.scratch.size(), 3u);
}

TEST(MixerCallbacks, FloatMixesAndSetVolumesApplies) {
  SharedMixer shared(44100.0);
  shared.mixer.voices.push_back(make_voice(make_sound(Bytes(4, 192)), 1.0, 1.0f, 1.0f, true));
  // The fields hold the new targets at once; only the rendered level lags behind while it fades.
  set_mixer_volumes(shared, 0.5f, 0.25f);
  EXPECT_EQ(shared.mixer.volume, 0.5f);
  EXPECT_EQ(shared.mixer.music_volume, 0.25f);
  // The effects volume goes from 0.8 to 0.5 over the fade, then stays.
  const std::uint32_t n = shared.mixer.fade_frames;
  std::vector<float> out(2 * (n + 2), 3.0f);
  audio_callback_f32(shared, out, 2);
  const float nf = static_cast<float>(n);
  // Frame 0 already takes the first of 221 steps: 0.5 + 0.3 * 220/221 = 0.6986, times the sample
  // 0.5. Half way, at frame 110, the remaining share is 110/221.
  EXPECT_FLOAT_EQ(out[0], 0.5f * (0.5f + 0.3f * (nf - 1.0f) / nf));
  EXPECT_FLOAT_EQ(out[2 * (n / 2) + 1],
                  0.5f * (0.5f + 0.3f * (nf - 1.0f - static_cast<float>(n / 2)) / nf));
  // From the last fade frame on the volume must be exactly 0.5, with no rounding residue, hence
  // the exact comparison.
  for (std::uint32_t i = n - 1; i < n + 2; ++i) {
    EXPECT_EQ(out[2 * i], 0.25f);
    EXPECT_EQ(out[2 * i + 1], 0.25f);
  }
}

TEST(MixerCallbacks, ErrorCallbackReportsOnStderr) {
  ::testing::internal::CaptureStderr();
  audio_error_callback("device removed");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "audio error: device removed\n");
}

TEST(PcmChannel, FifoWithBlockingSendAtCapacity) {
  auto [tx, rx] = make_pcm_channel();
  // Six blocks fit without blocking; with a smaller capacity this single-threaded loop would never
  // finish.
  for (std::int16_t i = 0; i < 6; ++i) ASSERT_TRUE(tx.send(PcmBlock{i, i}));
  std::atomic<bool> sent{false};
  std::thread producer([&, sender = std::move(tx)]() mutable {
    sent = sender.send(PcmBlock{6, 6});
  });
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(sent.load());  // the seventh block waits for room
  for (std::int16_t i = 0; i < 7; ++i) {
    std::optional<PcmBlock> b = rx.try_receive();
    // Only the seventh block may arrive late, because the producer must first wake and store it.
    // The first six were queued before the thread started, so a miss there is a failure.
    while (!b && i == 6) {
      std::this_thread::sleep_for(1ms);
      b = rx.try_receive();
    }
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(*b, (PcmBlock{i, i}));
  }
  producer.join();
  EXPECT_TRUE(sent.load());
  // The producer has gone and nothing is queued.
  EXPECT_FALSE(rx.try_receive().has_value());
}

TEST(PcmChannel, DroppingTheReceiverEndsAWaitingProducer) {
  auto [tx, rx] = make_pcm_channel();
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(tx.send(PcmBlock{1, 1}));
  // The value -1 means that no send has returned yet.
  std::atomic<int> result{-1};
  std::thread producer([&, sender = std::move(tx)]() mutable {
    result = sender.send(PcmBlock{2, 2}) ? 1 : 0;
    // Also tries a send on a channel that is already closed; the final 0 requires both sends to be
    // refused.
    if (result == 0) result = sender.send(PcmBlock{3, 3}) ? 1 : 0;
  });
  // Gives the producer time to block inside send. If it is slower, its first send finds the
  // receiver gone and must return false as well.
  std::this_thread::sleep_for(10ms);
  { auto gone = std::move(rx); }
  producer.join();
  EXPECT_EQ(result.load(), 0);
}

// A block the mixer has played goes back into the ring and returns to the sender, storage and
// all, when the sender next writes that slot.
TEST(PcmChannel, SpentBlocksGoRoundToTheSender) {
  auto [tx, rx] = make_bounded_channel<PcmBlock>(2);
  PcmBlock a{1, 1};
  // The exchange swaps the block with the slot's contents, so the caller receives whatever the
  // slot held before.
  ASSERT_TRUE(tx.exchange(a));
  EXPECT_TRUE(a.empty());  // nothing spent yet
  PcmBlock playing{9, 9, 9, 9};
  const std::int16_t* spent = playing.data();
  // Puts the four nines into the first slot while taking {1, 1} out. This also frees the slot;
  // without it the third exchange would block forever in this single thread.
  ASSERT_TRUE(rx.try_exchange(playing));
  EXPECT_EQ(playing, (PcmBlock{1, 1}));
  PcmBlock b{2, 2};
  ASSERT_TRUE(tx.exchange(b));  // the second slot: still empty
  EXPECT_TRUE(b.empty());
  PcmBlock c{3, 3};
  ASSERT_TRUE(tx.exchange(c));  // the first slot again: the spent block comes back
  // An equal data pointer proves that the storage itself was handed over and not copied.
  EXPECT_EQ(c.data(), spent);
  EXPECT_EQ(c, (PcmBlock{9, 9, 9, 9}));
  PcmBlock nothing;
  ASSERT_TRUE(rx.try_exchange(nothing));
  EXPECT_EQ(nothing, (PcmBlock{2, 2}));
  EXPECT_EQ(rx.try_receive(), (PcmBlock{3, 3}));
  // A failed exchange must leave the caller's block as it was, so a block in use is not lost when
  // the queue is empty.
  PcmBlock untouched{7};
  EXPECT_FALSE(rx.try_exchange(untouched));  // nothing queued
  EXPECT_EQ(untouched, (PcmBlock{7}));
}

TEST(PcmChannel, QueuedBlocksOutliveTheSender) {
  auto [tx, rx] = make_pcm_channel();
  ASSERT_TRUE(tx.send(PcmBlock{1, 2}));
  ASSERT_TRUE(tx.send(PcmBlock{3, 4}));
  { auto gone = std::move(tx); }
  // Destroying the sender closes the channel but discards nothing: queued blocks still come out in
  // order, and only then does receiving report empty.
  EXPECT_EQ(rx.try_receive(), (PcmBlock{1, 2}));
  EXPECT_EQ(rx.try_receive(), (PcmBlock{3, 4}));
  EXPECT_FALSE(rx.try_receive().has_value());
}

}  // namespace
}  // namespace gw::mixer_test
