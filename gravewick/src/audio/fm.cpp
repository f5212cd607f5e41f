/*
 * Synthesizes two-operator FM voices one sample at a time from timbre records. `FmVoice::create`
 * turns a note into a frequency, a level and two operators; after that each `sample` call advances
 * both envelopes, runs the modulator and feeds its result to the carrier as a phase shift, or adds
 * the two when the timbre is additive. Loudness is kept as attenuation in dB, where 0 is full
 * level and 96 is silence, and becomes a linear factor only in `FmOperator::output`. A voice is
 * stateful, so its samples must be made in order, one call per output sample.
 */
#include "gravewick/audio/fm.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "engine/numeric.h"

namespace gw {
namespace {

constexpr double MULTIPLIERS[16] = {0.5, 1, 2, 3, 4, 5, 6, 7, 8, 8, 10, 10, 12, 12, 15, 15};
constexpr double KSL_DB_PER_OCTAVE[4] = {0.0, 3.0, 1.5, 6.0};

constexpr double ATTACK_BASE = 2.82624;            // seconds from silence to full level
constexpr double DECAY_BASE = 39.28064;            // seconds through the full 96 dB
constexpr double TREMOLO_RAD = 23.24778563656447;  // 2 pi 3.7 Hz
constexpr double VIBRATO_RAD = 38.32743037379547;  // 2 pi 6.1 Hz
constexpr double TWO_PI = 2.0 * std::numbers::pi;

// Time of an envelope rate: infinite for rate 0.
double rate_time(int rate, int ksr_offset, double base) {
  // A rate of 0 means no movement; callers turn the infinite time into a step of zero.
  if (rate == 0) return std::numeric_limits<double>::infinity();
  // Four steps of the combined rate halve the time. Decay rate 4 with offset 0 gives r = 12, so
  // 39.28 / 8 = 4.91 seconds. The cap at 63 keeps high notes from going past the fastest rate.
  const int r = std::min(4 * rate + ksr_offset, 63) - 4;
  return base / std::exp2(r / 4.0);
}

double frac(double x) {
  return x - std::floor(x);
}

}  // namespace

std::optional<TimbreBank> parse_timbres(ByteSpan file) {
  // Bytes after the bank are ignored; only a file that is too short is refused.
  if (file.size() < TIMBRE_BANK_SIZE) return std::nullopt;
  TimbreBank bank;
  for (std::size_t i = 0; i < TIMBRE_COUNT; ++i)
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(i * TIMBRE_SIZE), TIMBRE_SIZE,
                bank.timbres[i].bytes.begin());
  return bank;
}

FmOperator FmOperator::create(const Timbre& timbre, int index, int octave, double frac_octave,
                              double sample_rate) {
  const auto& b = timbre.bytes;
  const auto at = static_cast<std::size_t>(index);
  // Settings lie in pairs, the modulator's byte first and the carrier's second, so `index` must be
  // 0 or 1.
  const std::uint8_t flags = b[0 + at];
  const std::uint8_t level = b[2 + at];
  const std::uint8_t ad = b[4 + at];
  const std::uint8_t sr = b[6 + at];
  const bool ksr = (flags & 0x10) != 0;
  // Higher notes get faster envelopes: octave 5 adds 10 to the rate with the flag set, but only 2
  // without it.
  const int k = ksr ? octave * 2 : octave / 2;

  FmOperator op;
  const int ar = ad >> 4, dr = ad & 0x0F, sl = sr >> 4, rr = sr & 0x0F;
  const double attack_time = ar == 15 ? 0.0 : rate_time(ar, k, ATTACK_BASE);
  // The attack step is per sample, while decay and release are in dB per second and are scaled by
  // `dt` later. A step of 1.0 reaches full level on the first sample, and 0.0 stays silent.
  if (std::isinf(attack_time))
    op.attack_step = 0.0;
  else if (attack_time > 0.0)
    op.attack_step = 1.0 / (attack_time * sample_rate);
  else
    op.attack_step = 1.0;
  op.decay_rate = dr == 0 ? 0.0 : 96.0 / rate_time(dr, k, DECAY_BASE);
  op.release_rate = rr == 0 ? 0.0 : 96.0 / rate_time(rr, k, DECAY_BASE);
  op.sustain_db = sl == 15 ? 93.0 : 3.0 * sl;
  // The level gives up to 47.25 dB in steps of 0.75. Key scaling starts one octave up: at 4.0
  // octaves with 3 dB per octave it adds 9 dB.
  op.base_db =
      0.75 * (level & 0x3F) + std::max(frac_octave - 1.0, 0.0) * KSL_DB_PER_OCTAVE[level >> 6];
  op.multiplier = MULTIPLIERS[flags & 0x0F];
  op.waveform = b[8 + at] & 0x07;
  op.hold = (flags & 0x20) != 0;
  op.am = (flags & 0x80) != 0;
  op.vibrato = (flags & 0x40) != 0;
  return op;
}

void FmOperator::step_envelope(double dt) {
  switch (env_state) {
    case EnvState::Attack:
      attack_level = std::min(attack_level + attack_step, 1.0);
      if (attack_level >= 1.0) {
        env_db = 0.0;
        env_state = EnvState::Decay;
      } else {
        // The attack rises linearly in amplitude, so it is converted to dB here. The floor keeps
        // the logarithm finite at level 0, and the cap then gives 96 dB.
        env_db = std::min(-20.0 * std::log10(std::max(attack_level, 0.00001)), 96.0);
      }
      break;
    case EnvState::Decay:
      env_db += decay_rate * dt;
      if (env_db >= sustain_db) {
        env_db = sustain_db;
        // Without `hold` the note goes on fading by itself at the release rate; with it, the level
        // stays until `release` is called.
        env_state = hold ? EnvState::Sustain : EnvState::Release;
      }
      break;
    case EnvState::Release:
      env_db += release_rate * dt;
      if (env_db >= 96.0) {
        env_db = 96.0;
        env_state = EnvState::Off;
      }
      break;
    case EnvState::Sustain:
    case EnvState::Off:
      break;
  }
}

void FmOperator::release() {
  // The release continues from the current `env_db`, so a note let go during its attack does not
  // jump in level. A voice already off must not start again.
  if (env_state != EnvState::Off) env_state = EnvState::Release;
}

double FmOperator::output(double increment, double modulation, double extra_db, double am_db) {
  double att = base_db + env_db + extra_db;
  if (am) att += am_db;
  double value = 0.0;
  if (att < 96.0) {
    double h = std::fmod(modulation + phase, 1.0);
    // `fmod` keeps the sign of its input, so negative modulation is moved into 0..1. Adding 1 to a
    // tiny negative value can round to exactly 1.0, which the next line wraps to 0.
    if (h < 0.0) h += 1.0;
    if (h >= 1.0) h = 0.0;
    double w = 0.0;
    switch (waveform) {
      case 0:
        w = std::sin(TWO_PI * h);
        break;
      case 1:
        w = std::max(std::sin(TWO_PI * h), 0.0);
        break;
      case 2:
        w = std::abs(std::sin(TWO_PI * h));
        break;
      case 3:
        w = std::fmod(h, 0.5) < 0.25 ? std::abs(std::sin(TWO_PI * h)) : 0.0;
        break;
      case 4:
        w = h < 0.5 ? std::sin(2.0 * TWO_PI * h) : 0.0;
        break;
      case 5:
        w = h < 0.5 ? std::abs(std::sin(2.0 * TWO_PI * h)) : 0.0;
        break;
      case 6:
        w = h < 0.5 ? 1.0 : -1.0;
        break;
      default: {
        const double e = std::exp2(-8.0 * frac(2.0 * h));
        w = h < 0.5 ? e : -e;
        break;
      }
    }
    value = std::pow(10.0, -att / 20.0) * w;
  }
  // The phase advances even when the operator is too quiet to compute, so it is in the right place
  // when the level comes back.
  phase = frac(phase + increment * multiplier);
  if (phase >= 1.0) phase = 0.0;
  return value;
}

VoiceLevel FmVoice::level_and_pan(std::uint8_t velocity, std::uint8_t volume,
                                  std::uint8_t expression, std::uint8_t pan) {
  const double g = (velocity / 127.0) * (volume / 127.0) * (expression / 127.0);
  VoiceLevel out;
  // The factor 40 squares the gain: half gives about 12 dB, not 6. The floor avoids the logarithm
  // of zero, so a zero volume ends at the 96 dB cap.
  out.level_db = std::min(-40.0 * std::log10(std::max(g, 0.000001)), 96.0);
  const double a = pan / 127.0 * (std::numbers::pi / 2.0);
  // The squares of the two gains sum to 2 at any pan, which keeps the power constant; pan 64 gives
  // about 0.99 and 1.01.
  out.pan = {std::cos(a) * std::numbers::sqrt2, std::sin(a) * std::numbers::sqrt2};
  return out;
}

FmVoice FmVoice::create(const Timbre& timbre, double pitch, std::optional<double> bend,
                        std::uint8_t velocity, std::uint8_t volume, std::uint8_t expression,
                        std::uint8_t pan, std::uint8_t channel, std::uint8_t key,
                        std::uint64_t sample_clock, double sample_rate) {
  FmVoice v;
  v.frequency = 440.0 * std::exp2((pitch - 69.0) / 12.0);
  // Octaves are counted from 32.7 Hz: pitch 60 is 261.6 Hz, which gives octave 3. The bend is left
  // out, so bending a note changes neither its envelope rates nor its key scaling.
  const double frac_octave = std::clamp(std::log2(v.frequency / 32.7), 0.0, 8.0);
  const int octave = std::clamp(saturate_floor<int>(frac_octave), 0, 7);
  v.modulator = FmOperator::create(timbre, 0, octave, frac_octave, sample_rate);
  v.carrier = FmOperator::create(timbre, 1, octave, frac_octave, sample_rate);
  const VoiceLevel level = level_and_pan(velocity, volume, expression, pan);
  v.level_db = level.level_db;
  v.pan = level.pan;
  v.bend_ratio = bend ? std::exp2(*bend / 12.0) : 1.0;
  v.feedback = (timbre.bytes[10] >> 1) & 0x07;
  v.additive = (timbre.bytes[10] & 0x01) != 0;
  v.start_sample = sample_clock;
  v.channel = channel;
  v.note = key;
  v.velocity = velocity;
  return v;
}

double FmVoice::sample(double sample_rate, double t) {
  const double am_db = (1.0 - std::cos(TREMOLO_RAD * t)) / 2.0;
  const double vibrato_factor = 1.0 + 0.004 * std::sin(VIBRATO_RAD * t);
  // Feedback averages the modulator's last two outputs, in cycles of phase. Setting 7 gives their
  // plain sum, and each setting below halves it.
  const double fb =
      feedback == 0 ? 0.0
                    : (feedback_history[0] + feedback_history[1]) * 4.0 / std::exp2(9 - feedback);
  const double dt = 1.0 / sample_rate;
  modulator.step_envelope(dt);
  carrier.step_envelope(dt);
  const double inc = frequency * bend_ratio / sample_rate;
  const double mod_inc = modulator.vibrato ? inc * vibrato_factor : inc;
  const double car_inc = carrier.vibrato ? inc * vibrato_factor : inc;
  // The modulator takes the voice's level only when it is heard directly. Otherwise, its level
  // sets the depth of modulation, and a quieter note would change in tone.
  const double m = modulator.output(mod_inc, fb, additive ? level_db : 0.0, am_db);
  feedback_history = {feedback_history[1], m};
  if (additive) return carrier.output(car_inc, 0.0, level_db, am_db) + m;
  return carrier.output(car_inc, 4.0 * m, level_db, am_db);
}

void FmVoice::release() {
  modulator.release();
  carrier.release();
}

bool FmVoice::finished() const {
  // In the non-additive case the modulator is heard only through the carrier, so its own envelope
  // does not keep the voice alive.
  return carrier.env_state == EnvState::Off && (!additive || modulator.env_state == EnvState::Off);
}

}  // namespace gw
