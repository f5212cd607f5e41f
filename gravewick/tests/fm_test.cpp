/*
 * Checks the FM synthesis code from the instrument bytes up to a sounding voice, by comparing it
 * with values worked out in the tests. A TimbreSpec is encoded to record bytes and wrapped in a
 * Timbre, from which an operator or a whole voice is created. A new operator starts silent in its
 * attack, so a test has to step the envelope before it can expect sound from the oscillator.
 * Operators take their envelope steps and output reads as separate calls, while a voice does both
 * inside sample(). Times are given in seconds and turned into sample counts through one shared
 * rate.
 */
#include "gravewick/audio/fm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "testkit/timbre_writer.h"

namespace gw::fm_test {
namespace {

using testkit::TimbreOperator;
using testkit::TimbreSpec;

constexpr double RATE = 44100.0;

// Going through the encoded bytes means that each test built on this also exercises the decoding
// of the record, not just the arithmetic after it.
Timbre timbre_of(const TimbreSpec& spec) {
  return Timbre{testkit::encode_timbre(spec)};
}

// Index 1 selects the carrier half of the record. The whole octave feeds the envelope rates and
// the fractional one feeds the level key scaling, so a test can vary either alone.
FmOperator carrier_of(const TimbreOperator& op, int octave = 0, double frac_octave = 0.0) {
  TimbreSpec spec;
  spec.carrier = op;
  return FmOperator::create(timbre_of(spec), 1, octave, frac_octave, RATE);
}

// Samples until the operator leaves `state` (at most `limit` steps); the number taken.
int steps_in(FmOperator& op, EnvState state, int limit) {
  int n = 0;
  // The state is tested before each step, so the step that leaves the state is counted too. An
  // operator already in another state gives 0, and a result equal to the limit normally means that
  // the state was never left.
  while (op.env_state == state && n < limit) {
    op.step_envelope(1.0 / RATE);
    ++n;
  }
  return n;
}

// Positive-going zero crossings of a signal.
int rising_crossings(const std::vector<double>& s) {
  int n = 0;
  // Starting at 1 makes an empty or one-sample signal give 0. A wave that begins at exactly 0 gets
  // no count for its first rise, as no negative sample precedes it.
  for (std::size_t i = 1; i < s.size(); ++i)
    if (s[i - 1] < 0.0 && s[i] >= 0.0) ++n;
  return n;
}

// --- Instrument bank -------------------------------------------------------------------

TEST(TimbreBank, RecordLayoutGolden) {
  TimbreSpec spec;
  // The two operators get different values, so a field written to the wrong operator or the wrong
  // half of a byte changes the result.
  spec.modulator = {.am = true,
                    .ksr = true,
                    .mult = 2,
                    .ksl = 1,
                    .level = 0x21,
                    .attack = 0xF,
                    .decay = 0x3,
                    .sustain = 0x5,
                    .release = 0x7,
                    .waveform = 1};
  spec.carrier = {.vibrato = true,
                  .sustaining = true,
                  .mult = 0xC,
                  .ksl = 2,
                  .level = 0x3F,
                  .attack = 0x1,
                  .decay = 0x2,
                  .sustain = 0xF,
                  .release = 0x0,
                  .waveform = 6};
  spec.feedback = 5;
  spec.additive = true;
  // A negative note checks the signed byte: -12 is stored as 256 - 12 = 244, which is 0xF4.
  spec.note = -12;
  const std::array<std::uint8_t, 13> want = {0x92, 0x6C, 0x61, 0xBF, 0xF3, 0x12, 0x57,
                                             0xF0, 0x01, 0x06, 0x0B, 0xF4, 0x00};
  // The expected bytes are written out by hand because the other tests depend on this encoder; an
  // error in it could otherwise be matched by the same error in the decoder.
  EXPECT_EQ(testkit::encode_timbre(spec), want);
}

TEST(TimbreBank, SizeAndRecordOrder) {
  std::vector<TimbreSpec> specs(256);
  // The cast wraps above 127, so index 200 becomes -56. The 256 notes stay distinct, and a record
  // read from the wrong place cannot compare equal.
  for (std::size_t i = 0; i < 256; ++i) specs[i].note = static_cast<std::int8_t>(i);
  // A bank needs 256 records of 13 bytes, 3328 in total, so 3327 is the longest input that must be
  // refused.
  EXPECT_FALSE(parse_timbres(Bytes(3327, 0)));
  EXPECT_FALSE(parse_timbres(Bytes{}));
  for (std::size_t extra : {std::size_t{0}, std::size_t{4000 - 3328}}) {
    Bytes file = testkit::timbre_bank(specs, extra);
    // Non-zero filler after the last record shows that trailing bytes are accepted and do not leak
    // into the timbres.
    if (extra) std::fill(file.begin() + 3328, file.end(), 0xEE);
    auto bank = parse_timbres(file);
    ASSERT_TRUE(bank);
    for (std::size_t i = 0; i < 256; ++i) ASSERT_EQ(bank->timbres[i], timbre_of(specs[i])) << i;
  }
}

// --- Operator construction -------------------------------------------------------------

TEST(FmOperator, RateTimes) {
  // The times follow base / 2^(r / 4) with r = 4 * rate - 4 + k. Without KSR, k is half the octave
  // rounded down: octave 5 gives k = 2, so decay 2 has r = 6 and a divisor of 2^1.5. With KSR, k
  // is twice the octave: octave 4 gives 8, and decay 14 would reach r = 60 but is capped at 59.
  // Rate 0 never moves, whatever the octave.
  const struct {
    const char* name;
    TimbreOperator op;
    int octave;
    double attack_seconds;  // 0: at once; negative: never
    double decay_seconds;   // for 96 dB; negative: never
    double release_seconds;
  } cases[] = {
      {"slowest", {.attack = 1, .decay = 1, .release = 1}, 0, 2.82624, 39.28064, 39.28064},
      {"fastest",
       {.attack = 15, .decay = 15, .release = 15},
       0,
       0.0,
       39.28064 / 16384,
       39.28064 / 16384},
      {"zero rates", {.attack = 0, .decay = 0, .release = 0}, 7, -1, -1, -1},
      {"octave halved",
       {.attack = 1, .decay = 2, .release = 3},
       5,
       2.82624 / std::exp2(0.5),
       39.28064 / std::exp2(1.5),
       39.28064 / std::exp2(2.5)},
      {"strong key scaling",
       {.ksr = true, .attack = 1, .decay = 14, .release = 2},
       4,
       2.82624 / 4,
       39.28064 / std::exp2(59.0 / 4),
       39.28064 / std::exp2(3)},
  };
  for (const auto& c : cases) {
    const FmOperator op = carrier_of(c.op, c.octave);
    // The attack is a linear rise in amplitude from 0 to 1, so its step is the fraction covered
    // per sample. An attack time of 0 becomes a step of 1.0, which finishes in a single call.
    const double attack_step = c.attack_seconds == 0  ? 1.0
                               : c.attack_seconds < 0 ? 0.0
                                                      : 1 / (c.attack_seconds * RATE);
    EXPECT_NEAR(op.attack_step, attack_step, 1e-12) << c.name;
    // Decay and release are linear in dB and stored per second: the slowest is 96 / 39.28064,
    // about 2.44 dB per second.
    EXPECT_NEAR(op.decay_rate, c.decay_seconds < 0 ? 0.0 : 96 / c.decay_seconds, 1e-9) << c.name;
    EXPECT_NEAR(op.release_rate, c.release_seconds < 0 ? 0.0 : 96 / c.release_seconds, 1e-9)
        << c.name;
    EXPECT_EQ(op.env_state, EnvState::Attack);
    EXPECT_EQ(op.env_db, 96.0);
    EXPECT_EQ(op.phase, 0.0);
  }
}

TEST(FmOperator, LevelsMultipliersAndFlags) {
  // Sustain codes count in steps of 3 dB, so 14 gives 42, but the top code jumps to 93 instead of
  // 45.
  EXPECT_EQ(carrier_of({.sustain = 15}).sustain_db, 93.0);
  EXPECT_EQ(carrier_of({.sustain = 14}).sustain_db, 42.0);
  // Each level step is 0.75 dB, so 63 * 0.75 = 47.25.
  EXPECT_EQ(carrier_of({.level = 63}).base_db, 47.25);
  // Level key scaling counts the octaves above the first.
  EXPECT_EQ(carrier_of({.ksl = 3, .level = 4}, 3, 3.5).base_db, 3.0 + 2.5 * 6.0);
  // The key scaling codes are not in order of steepness: code 2 gives 1.5 dB per octave where code
  // 3 gives 6. Here 2.5 octaves * 1.5 = 3.75 dB.
  EXPECT_EQ(carrier_of({.ksl = 2}, 3, 3.5).base_db, 2.5 * 1.5);
  // Half an octave lies below the point where scaling starts; the result stays at 0 instead of
  // going negative, which would amplify the note.
  EXPECT_EQ(carrier_of({.ksl = 1}, 0, 0.5).base_db, 0.0);

  const double mults[16] = {0.5, 1, 2, 3, 4, 5, 6, 7, 8, 8, 10, 10, 12, 12, 15, 15};
  for (std::uint8_t m = 0; m < 16; ++m)
    EXPECT_EQ(carrier_of({.mult = m}).multiplier, mults[m]) << int{m};

  // Waveform bits above bit 2 are not read.
  EXPECT_EQ(carrier_of({.waveform = 0xFD}).waveform, 5);
  const FmOperator f = carrier_of({.am = true, .vibrato = false, .sustaining = true});
  EXPECT_TRUE(f.am && f.hold && !f.vibrato);

  // Operator 0 reads the even bytes.
  TimbreSpec spec;
  spec.modulator = {.mult = 3, .level = 10, .waveform = 2};
  const FmOperator m = FmOperator::create(timbre_of(spec), 0, 0, 0.0, RATE);
  EXPECT_EQ(m.multiplier, 3.0);
  EXPECT_EQ(m.base_db, 7.5);
  EXPECT_EQ(m.waveform, 2);
}

// --- Envelope --------------------------------------------------------------------------

TEST(FmEnvelope, AttackReachesFullLevelAfterItsTime) {
  // AR 4: 2.82624 / 2^3 s = 15579.6 samples, linear in amplitude.
  FmOperator op = carrier_of({.attack = 4, .decay = 0});
  const double samples = 2.82624 / 8 * RATE;
  // 7790 steps are half the attack, so the amplitude is near 0.5 and the envelope near 6 dB.
  for (int i = 0; i < 7790; ++i) op.step_envelope(1 / RATE);
  EXPECT_NEAR(op.attack_level, 7790 / samples, 1e-9);
  EXPECT_NEAR(op.env_db, -20 * std::log10(7790 / samples), 1e-9);
  const int rest = steps_in(op, EnvState::Attack, 100000);
  // The step that reaches full amplitude also changes the state, so the total is the fractional
  // time rounded up: 15580 steps.
  EXPECT_EQ(7790 + rest, static_cast<int>(std::ceil(samples)));
  EXPECT_EQ(op.env_db, 0.0);
  EXPECT_EQ(op.env_state, EnvState::Decay);

  // Even an instant attack needs one step, since create() leaves the operator in Attack at 96 dB.
  // Other tests make one such call before they expect sound.
  FmOperator instant = carrier_of({.attack = 15});
  instant.step_envelope(1 / RATE);
  EXPECT_EQ(instant.env_state, EnvState::Decay);
  EXPECT_EQ(instant.env_db, 0.0);

  FmOperator never = carrier_of({.attack = 0});
  EXPECT_EQ(steps_in(never, EnvState::Attack, 50000), 50000);
  EXPECT_EQ(never.env_db, 96.0);
  EXPECT_EQ(never.output(0.01, 0, 0, 0), 0.0);
}

TEST(FmEnvelope, DecaySustainAndRelease) {
  // DR 15: 96 dB in 39.28064 / 2^14 s; to SL 4 (12 dB) takes an eighth of that.
  const double decay_samples = 39.28064 / 16384 / 8 * RATE;  // 13.2
  FmOperator held = carrier_of({.sustaining = true, .attack = 15, .decay = 15, .sustain = 4});
  held.step_envelope(1 / RATE);
  // 13.2 samples round up to 14 steps. The last one would overshoot to about 12.7 dB, so the level
  // has to be clamped for the exact comparison with 12.0 below.
  EXPECT_EQ(steps_in(held, EnvState::Decay, 1000), static_cast<int>(std::ceil(decay_samples)));
  EXPECT_EQ(held.env_state, EnvState::Sustain);
  EXPECT_EQ(held.env_db, 12.0);
  EXPECT_EQ(steps_in(held, EnvState::Sustain, 5000), 5000);  // holds until released

  // Without EGT the decay goes straight on into the release.
  FmOperator free = carrier_of({.attack = 15, .decay = 15, .sustain = 4, .release = 1});
  free.step_envelope(1 / RATE);
  steps_in(free, EnvState::Decay, 1000);
  EXPECT_EQ(free.env_state, EnvState::Release);
  EXPECT_EQ(free.env_db, 12.0);

  // RR 15 from 12 dB: 84 dB at 96 / (39.28064 / 2^14) dB per second.
  held.release();
  // 84 of 96 dB takes 0.875 * 105.7 = 92.5 samples, hence 93 steps. The small amount taken off
  // before rounding up keeps a floating-point error from adding a step.
  const double release_samples = 84 / (96 / (39.28064 / 16384)) * RATE;
  EXPECT_EQ(steps_in(held, EnvState::Release, 1000),
            static_cast<int>(std::ceil(release_samples - 1e-9)));
  EXPECT_EQ(held.env_state, EnvState::Off);
  EXPECT_EQ(held.env_db, 96.0);
  // A second release must leave a finished operator in Off, not start its release again.
  held.release();
  EXPECT_EQ(held.env_state, EnvState::Off);

  // DR 0 holds at 0 dB in Decay; SL 0 ends the decay at its first step.
  FmOperator no_decay = carrier_of({.attack = 15, .decay = 0, .sustain = 3});
  no_decay.step_envelope(1 / RATE);
  EXPECT_EQ(steps_in(no_decay, EnvState::Decay, 3000), 3000);
  EXPECT_EQ(no_decay.env_db, 0.0);
  FmOperator sl0 = carrier_of({.sustaining = true, .attack = 15, .decay = 0, .sustain = 0});
  // The first step completes the attack and the second tests the sustain level. At 0 dB that level
  // is already met, so the decay ends although its rate is 0.
  sl0.step_envelope(1 / RATE);
  sl0.step_envelope(1 / RATE);
  EXPECT_EQ(sl0.env_state, EnvState::Sustain);

  // RR 0 never reaches Off; a release during the attack starts from the current level.
  FmOperator slow = carrier_of({.attack = 2, .release = 0});
  for (int i = 0; i < 100; ++i) slow.step_envelope(1 / RATE);
  // 100 of about 62319 attack samples give an amplitude near 0.0016, or roughly 56 dB of
  // attenuation. Release has to carry on from there without a jump to full level.
  const double at = slow.env_db;
  EXPECT_GT(at, 20.0);
  slow.release();
  EXPECT_EQ(slow.env_state, EnvState::Release);
  EXPECT_EQ(steps_in(slow, EnvState::Release, 2000), 2000);
  EXPECT_EQ(slow.env_db, at);
}

// --- Oscillator ------------------------------------------------------------------------

// An operator at full level (0 dB) with the given wave.
FmOperator loud(std::uint8_t waveform, std::uint8_t mult = 1, std::uint8_t level = 0) {
  // Attack 15 is done after the single step below, which leaves the phase at 0. Reading output()
  // does not step the envelope, so the level stays put while a test samples the wave.
  FmOperator op = carrier_of({.mult = mult, .level = level, .attack = 15, .waveform = waveform});
  op.step_envelope(1 / RATE);
  return op;
}

TEST(FmOscillator, SineFrequencyByZeroCrossings) {
  // Multiplier code 0 means half the frequency, so the expected counts are 440, 880 and 220.
  for (std::uint8_t mult : {std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{0}}) {
    FmOperator op = loud(0, mult);
    std::vector<double> s;
    double peak = 0;
    for (int i = 0; i < 44100; ++i) {
      s.push_back(op.output(440.0 / RATE, 0, 0, 0));
      peak = std::max(peak, std::abs(s.back()));
    }
    const int want = static_cast<int>(440 * op.multiplier);
    // One crossing of tolerance covers the uncounted rise at the start and rounding at the end of
    // the second.
    EXPECT_NEAR(rising_crossings(s), want, 1) << int{mult};
    EXPECT_NEAR(peak, 1.0, 1e-3);
  }
  // TL 8 is 6 dB down: half amplitude.
  FmOperator quiet = loud(0, 1, 8);
  double peak = 0;
  for (int i = 0; i < 1000; ++i) peak = std::max(peak, quiet.output(440.0 / RATE, 0, 0, 0));
  EXPECT_NEAR(peak, std::pow(10.0, -6.0 / 20), 1e-3);
}

TEST(FmOscillator, WaveShapes) {
  // h is the position in the cycle as a fraction and w the expected sample. Wave 4, for example,
  // fits a full sine into the first half, so it peaks at 0.125, dips at 0.375 and is silent at
  // 0.6.
  const struct {
    std::uint8_t wave;
    double h;
    double w;
  } cases[] = {
      {0, 0.25, 1.0},   {0, 0.75, -1.0},
      {1, 0.25, 1.0},   {1, 0.75, 0.0},
      {2, 0.75, 1.0},   {3, 0.125, std::sin(std::numbers::pi / 4)},
      {3, 0.3, 0.0},    {3, 0.6, std::abs(std::sin(1.2 * std::numbers::pi))},
      {3, 0.8, 0.0},    {4, 0.125, 1.0},
      {4, 0.375, -1.0}, {4, 0.6, 0.0},
      {5, 0.375, 1.0},  {5, 0.9, 0.0},
      {6, 0.25, 1.0},   {6, 0.75, -1.0},
      {7, 0.0, 1.0},    {7, 0.25, 0.0625},
      {7, 0.5, -1.0},   {7, 0.75, -0.0625},
  };
  for (const auto& c : cases) {
    FmOperator op = loud(c.wave);
    // With the phase set by hand and no increment or modulation, output() reads the wave at
    // exactly this position.
    op.phase = c.h;
    EXPECT_NEAR(op.output(0, 0, 0, 0), c.w, 1e-12) << int{c.wave} << " at " << c.h;
  }
}

TEST(FmOscillator, ModulationShiftsOnlyTheSampleAndSilenceStillAdvances) {
  FmOperator op = loud(0);
  // The sample is read at phase 0 plus the modulation of 0.25, the crest of the sine. Only the
  // increment is then added to the stored phase, giving 0.1 and not 0.35.
  EXPECT_NEAR(op.output(0.1, 0.25, 0, 0), 1.0, 1e-12);
  EXPECT_NEAR(op.phase, 0.1, 1e-15);
  op.phase = 0.0;
  EXPECT_NEAR(op.output(0.0, -1.25, 0, 0), -1.0, 1e-12);  // h brought into [0, 1)
  op.phase = 0.95;
  // 0.95 + 0.1 = 1.05 wraps to 0.05, so the stored phase stays within one cycle.
  op.output(0.1, 0, 0, 0);
  EXPECT_NEAR(op.phase, 0.05, 1e-12);

  // 96 dB of extra attenuation: silent, yet the phase moves on by increment * multiplier.
  FmOperator twice = loud(0, 2);
  EXPECT_EQ(twice.output(0.1, 0.25, 96.0, 0), 0.0);
  EXPECT_NEAR(twice.phase, 0.2, 1e-15);

  // Tremolo applies only to an AM operator.
  FmOperator am = carrier_of({.am = true, .attack = 15});
  am.step_envelope(1 / RATE);
  am.phase = 0.25;
  EXPECT_NEAR(am.output(0, 0, 0, 1.0), std::pow(10.0, -1.0 / 20), 1e-12);
  FmOperator plain = loud(0);
  plain.phase = 0.25;
  EXPECT_NEAR(plain.output(0, 0, 0, 1.0), 1.0, 1e-12);
}

// --- Voice -----------------------------------------------------------------------------

TEST(FmVoice, GainLaw) {
  // Velocity, volume and expression multiply as fractions of 127, and the level is -40 * log10 of
  // the product, limited to 96 dB so that a zero does not become infinite. Pan follows a quarter
  // circle scaled by the square root of 2, which keeps left² + right² at 2. Position 64 lies just
  // past the middle of 0 to 127, so the right side is slightly louder.
  const struct {
    std::uint8_t vel, vol, expr, pan;
    double level_db, left, right;
  } cases[] = {
      {127, 127, 127, 64, 0.0, 0.9938, 1.0062},
      {0, 127, 127, 0, 96.0, std::numbers::sqrt2, 0.0},
      {127, 0, 127, 127, 96.0, 0.0, std::numbers::sqrt2},
      {127, 127, 0, 64, 96.0, 0.9938, 1.0062},
      {127, 127, 1, 64, -40 * std::log10(1 / 127.0), 0.9938, 1.0062},
      {64, 64, 127, 64, -40 * std::log10(64 / 127.0 * 64 / 127.0), 0.9938, 1.0062},
  };
  for (const auto& c : cases) {
    const VoiceLevel l = FmVoice::level_and_pan(c.vel, c.vol, c.expr, c.pan);
    EXPECT_NEAR(l.level_db, c.level_db, 1e-9);
    EXPECT_NEAR(l.pan[0], c.left, 1e-4);
    EXPECT_NEAR(l.pan[1], c.right, 1e-4);
  }
}

TimbreSpec pure_carrier() {
  TimbreSpec spec;
  spec.modulator = {.attack = 0};  // silent for ever: the carrier sounds alone
  // With an instant attack and sustain at 0 dB, this carrier stays at full level until released,
  // so the measured peaks depend on the voice gain alone.
  spec.carrier = {.sustaining = true, .attack = 15, .decay = 0, .sustain = 0, .release = 15};
  return spec;
}

TEST(FmVoice, NoteOnFields) {
  TimbreSpec spec = pure_carrier();
  spec.feedback = 6;
  spec.additive = true;
  // The pitch argument (81) sets the frequency, while the note (80) is only stored. The bend stays
  // apart from the frequency as a ratio: 12 semitones give 2^(12 / 12) = 2, and frequency remains
  // 880.
  const FmVoice v =
      FmVoice::create(timbre_of(spec), 81.0, 12.0, 100, 127, 127, 64, 3, 80, 12345, RATE);
  EXPECT_NEAR(v.frequency, 880.0, 1e-9);
  EXPECT_NEAR(v.bend_ratio, 2.0, 1e-12);
  EXPECT_EQ(v.feedback, 6);
  EXPECT_TRUE(v.additive);
  EXPECT_EQ(v.channel, 3);
  EXPECT_EQ(v.note, 80);
  EXPECT_EQ(v.velocity, 100);
  EXPECT_EQ(v.start_sample, 12345u);
  EXPECT_FALSE(v.sustained);
  EXPECT_EQ(v.feedback_history, (std::array<double, 2>{0, 0}));
  EXPECT_NEAR(v.level_db, -40 * std::log10(100 / 127.0), 1e-9);

  // A missing bend must give a ratio of exactly 1. The pitch may be fractional: 57.5 is 11.5
  // semitones below 69.
  const FmVoice none =
      FmVoice::create(timbre_of(spec), 57.5, std::nullopt, 1, 1, 1, 0, 9, 36, 0, RATE);
  EXPECT_EQ(none.bend_ratio, 1.0);
  EXPECT_NEAR(none.frequency, 440.0 * std::exp2(-11.5 / 12), 1e-9);

  // The octave used for key scaling: log2(f / 32.7), limited to 0-8 and 0-7.
  TimbreSpec ks;
  ks.carrier = {.ksl = 3};
  ks.modulator = {.ksr = true, .attack = 1};
  const FmVoice low =
      FmVoice::create(timbre_of(ks), 0.0, std::nullopt, 127, 127, 127, 64, 0, 0, 0, RATE);
  // Pitch 0 is about 8.2 Hz, two octaves below the reference, so its octave is raised to 0 and
  // neither level nor rates are scaled.
  EXPECT_EQ(low.carrier.base_db, 0.0);
  EXPECT_NEAR(low.modulator.attack_step, 1 / (2.82624 * RATE), 1e-15);
  const FmVoice high =
      FmVoice::create(timbre_of(ks), 200.0, std::nullopt, 127, 127, 127, 64, 0, 0, 0, RATE);
  // Pitch 200 works out at over 14 octaves and is limited to 8. Scaling starts above the first,
  // which leaves 7 * 6 = 42 dB.
  EXPECT_EQ(high.carrier.base_db, 7 * 6.0);
  // Octave 7 with KSR: k = 14, r = 14 - 4 + 4 = 14.
  EXPECT_NEAR(high.modulator.attack_step, 1 / (2.82624 / std::exp2(14 / 4.0) * RATE), 1e-12);
  const FmVoice a440 =
      FmVoice::create(timbre_of(ks), 69.0, std::nullopt, 127, 127, 127, 64, 0, 0, 0, RATE);
  EXPECT_NEAR(a440.carrier.base_db, (std::log2(440 / 32.7) - 1) * 6.0, 1e-9);
}

// Envelopes and phases live in the voice, so a second call carries on with the same note. Only the
// time handed to sample() starts again at 0 unless start is given.
std::vector<double> render(FmVoice& v, int n, int start = 0) {
  std::vector<double> s;
  for (int i = start; i < start + n; ++i) s.push_back(v.sample(RATE, i / RATE));
  return s;
}

TEST(FmVoice, CarrierAloneIsASineAtTheBentFrequency) {
  FmVoice v =
      FmVoice::create(timbre_of(pure_carrier()), 69.0, -12.0, 127, 127, 127, 64, 0, 69, 0, RATE);
  const auto s = render(v, 44100);
  // Pitch 69 bent down by 12 semitones is 440 / 2 = 220 Hz, counted over one second.
  EXPECT_NEAR(rising_crossings(s), 220, 1);
  double peak = 0;
  for (double x : s) peak = std::max(peak, std::abs(x));
  EXPECT_NEAR(peak, 1.0, 1e-3);
  EXPECT_EQ(v.modulator.env_state, EnvState::Attack);
  EXPECT_EQ(v.carrier.env_state, EnvState::Sustain);
}

TEST(FmVoice, AdditiveSumsBothAndModulationBendsTheWave) {
  TimbreSpec add;
  add.modulator = {.sustaining = true, .attack = 15};
  add.carrier = {.sustaining = true, .attack = 15};
  add.additive = true;
  FmVoice both = FmVoice::create(timbre_of(add), 69.0, 0.0, 127, 127, 127, 64, 0, 69, 0, RATE);
  double peak = 0;
  // Both operators run at the same frequency and phase, so their crests coincide and add up to 2.
  for (double x : render(both, 2000)) peak = std::max(peak, x);
  EXPECT_NEAR(peak, 2.0, 1e-3);

  // A quiet additive voice attenuates its modulator as well.
  FmVoice soft = FmVoice::create(timbre_of(add), 69.0, 0.0, 127, 127, 64, 64, 0, 69, 0, RATE);
  peak = 0;
  for (double x : render(soft, 2000)) peak = std::max(peak, x);
  // Velocity and volume are full, so expression 64 alone sets the gain: (64 / 127)^2 = 0.254 per
  // operator, 0.508 for the sum.
  EXPECT_NEAR(peak, 2.0 * (64 / 127.0) * (64 / 127.0), 1e-3);

  // The same operators in FM mode: the output stays within the carrier's amplitude but is
  // no longer the plain sine of the carrier.
  TimbreSpec fm = add;
  fm.additive = false;
  FmVoice mod = FmVoice::create(timbre_of(fm), 69.0, 0.0, 127, 127, 127, 64, 0, 69, 0, RATE);
  const auto s = render(mod, 2000);
  double worst = 0, diff = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    worst = std::max(worst, std::abs(s[i]));
    const double t = static_cast<double>(i) / RATE;
    diff = std::max(diff, std::abs(s[i] - std::sin(2 * std::numbers::pi * 440.0 * t)));
  }
  // Modulation shifts where the carrier's wave is read, not how loud it is, so the carrier's own
  // peak still bounds the output.
  EXPECT_LE(worst, 1.0 + 1e-12);
  EXPECT_GT(diff, 0.5);
}

TEST(FmVoice, FeedbackHistoryAndVibrato) {
  TimbreSpec spec;
  spec.modulator = {.vibrato = true, .sustaining = true, .attack = 15};
  spec.carrier = {.sustaining = true, .attack = 15};
  spec.feedback = 7;
  FmVoice v = FmVoice::create(timbre_of(spec), 69.0, 0.0, 127, 127, 127, 64, 0, 69, 0, RATE);
  // Sample 0: no history; the modulator sounds sin(0) = 0.
  v.sample(RATE, 0.0);
  EXPECT_EQ(v.feedback_history[1], 0.0);
  // At t = 1 / (4 * 6.1) s the vibrato factor is 1.004 for the vibrato operator only.
  const double t = 1 / (4 * 6.1);
  const double inc = 440.0 / RATE;
  // The phases are saved first because sample() advances them; the differences below then show the
  // increment each operator used.
  const double mod_phase = v.modulator.phase, car_phase = v.carrier.phase;
  v.sample(RATE, t);
  // Entry 1 holds the newest modulator sample and entry 0 the one before it. Each call moves the
  // newest down, which is why m turns up in entry 0 after the next sample.
  const double m = v.feedback_history[1];
  EXPECT_NEAR(v.modulator.phase - mod_phase, inc * 1.004, 1e-12);
  EXPECT_NEAR(v.carrier.phase - car_phase, inc, 1e-12);
  // The modulator's sample entered the history: sin(2 pi inc) at phase inc, no feedback yet.
  EXPECT_NEAR(m, std::sin(2 * std::numbers::pi * inc * 1.0), 1e-12);
  EXPECT_EQ(v.feedback_history[0], 0.0);
  // Feedback 7: the next modulator sample is read at phase + (h1 + h2) * 4 / 4.
  const double phase = v.modulator.phase;
  v.sample(RATE, 2 / RATE);
  const double expected = std::sin(2 * std::numbers::pi * (phase + m));
  EXPECT_NEAR(v.feedback_history[1], expected, 1e-9);
  EXPECT_EQ(v.feedback_history[0], m);
}

TEST(FmVoice, SilentVoiceLivesAndReleaseFinishes) {
  FmVoice quiet =
      FmVoice::create(timbre_of(pure_carrier()), 60.0, 0.0, 0, 127, 127, 64, 0, 60, 0, RATE);
  EXPECT_EQ(quiet.level_db, 96.0);
  for (double x : render(quiet, 100)) EXPECT_EQ(x, 0.0);
  // Whether a voice has ended depends on its envelopes, not on whether it can be heard. A note at
  // velocity 0 therefore stays alive, with its phase running, until it is released.
  EXPECT_FALSE(quiet.finished());
  EXPECT_GT(quiet.carrier.phase, 0.0);

  // RR 15 from 0 dB: 96 dB in 39.28064 / 2^14 s = 105.7 samples (note 36 is in octave 1,
  // which adds nothing to the rates).
  FmVoice v =
      FmVoice::create(timbre_of(pure_carrier()), 36.0, 0.0, 127, 127, 127, 64, 0, 36, 0, RATE);
  render(v, 10);
  v.release();
  EXPECT_EQ(v.carrier.env_state, EnvState::Release);
  EXPECT_EQ(v.modulator.env_state, EnvState::Release);
  int n = 0;
  while (!v.finished() && n < 1000) {
    v.sample(RATE, n / RATE);
    ++n;
  }
  // 105.7 samples round up to 106. The modulator never sounded, and outside additive mode only the
  // carrier decides when the voice ends.
  EXPECT_EQ(n, static_cast<int>(std::ceil(39.28064 / 16384 * RATE)));

  // Additive: the voice lasts until the modulator is off too.
  TimbreSpec add = pure_carrier();
  add.additive = true;
  // Release 14 takes twice as long as 15, about 211.5 samples against 105.7. After 120 samples the
  // carrier is off and the modulator is not; after 320 both are.
  add.modulator = {.sustaining = true, .attack = 15, .release = 14};
  FmVoice a = FmVoice::create(timbre_of(add), 36.0, 0.0, 127, 127, 127, 64, 0, 36, 0, RATE);
  render(a, 10);
  a.release();
  render(a, 120);
  EXPECT_EQ(a.carrier.env_state, EnvState::Off);
  EXPECT_FALSE(a.finished());
  render(a, 200);
  EXPECT_TRUE(a.finished());
}

}  // namespace
}  // namespace gw::fm_test
