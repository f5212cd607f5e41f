// Two-operator FM synthesis: the GMTIMBRE.TMB instrument bank, one operator with its envelope
// and one sounding voice. All levels are attenuations in dB (0 full, 96 silence).
//
// GMTIMBRE.TMB: 256 records of 13 bytes from offset 0, no header (at least 3328 bytes; the
// rest is ignored). Records 0-127 are the melodic programs, 128 + n percussion key n.
// Operator 0 is the modulator, operator 1 the carrier; byte 2k + i belongs to operator i.
//   0, 1   bit 7 AM (tremolo), 6 VIB (vibrato), 5 EGT (sustaining envelope),
//          4 KSR (strong rate key scaling), 0-3 MULT (frequency multiplier index)
//   2, 3   bits 6-7 KSL (level key scaling index), 0-5 TL (0.75 dB steps)
//   4, 5   bits 4-7 AR (attack rate), 0-3 DR (decay rate)
//   6, 7   bits 4-7 SL (sustain level, 3 dB steps; 15 = 93 dB), 0-3 RR (release rate)
//   8, 9   bits 0-2 waveform
//   10     bits 1-3 feedback of operator 0, bit 0 connection (1 additive, 0 FM)
//   11     signed: note offset (melodic) or the note the instrument sounds at (percussion)
//   12     not read
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "engine/bytes.h"

namespace gw {

inline constexpr std::size_t TIMBRE_SIZE = 13;
inline constexpr std::size_t TIMBRE_COUNT = 256;
inline constexpr std::size_t TIMBRE_BANK_SIZE = TIMBRE_SIZE * TIMBRE_COUNT;  // 3328

// One instrument: the record's bytes as stored.
struct Timbre {
  std::array<std::uint8_t, TIMBRE_SIZE> bytes{};
  bool operator==(const Timbre&) const = default;
};

struct TimbreBank {
  std::array<Timbre, TIMBRE_COUNT> timbres{};
};

// The bank from a GMTIMBRE.TMB file; none when it holds fewer than 3328 bytes.
std::optional<TimbreBank> parse_timbres(ByteSpan file);

enum class EnvState : std::uint8_t { Attack = 0, Decay = 1, Sustain = 2, Release = 3, Off = 4 };

struct FmOperator {
  double phase = 0.0;         // cycles, in [0, 1)
  double env_db = 96.0;       // envelope attenuation, 0-96
  double attack_level = 0.0;  // linear amplitude reached by the attack, 0-1
  double attack_step = 0.0;   // added to `attack_level` per sample
  double decay_rate = 0.0;    // dB per second (0: no decay)
  double release_rate = 0.0;  // dB per second (0: no release)
  double sustain_db = 0.0;    // attenuation at which the decay ends
  double base_db = 0.0;       // total level plus level key scaling
  double multiplier = 1.0;
  std::uint8_t waveform = 0;
  EnvState env_state = EnvState::Attack;
  bool hold = false;  // EGT
  bool am = false;
  bool vibrato = false;

  // Operator `index` (0 or 1) of a timbre for a note in `octave` (0-7) and `frac_octave`
  // (0-8), in state `Attack`.
  static FmOperator create(const Timbre& timbre, int index, int octave, double frac_octave,
                           double sample_rate);

  // One envelope step of dt seconds.
  void step_envelope(double dt);
  // Every state but `Off` goes to `Release` from the current level.
  void release();
  // One sample at phase + modulation (cycles), attenuated by the envelope, the fixed level,
  // extra_db and, for a tremolo operator, am_db; then advances the phase by
  // increment * multiplier whether or not the operator is audible.
  double output(double increment, double modulation, double extra_db, double am_db);
};

// Attenuation and stereo gains of a voice.
struct VoiceLevel {
  double level_db = 0.0;
  std::array<double, 2> pan{};  // left, right
};

struct FmVoice {
  std::uint64_t start_sample = 0;            // the player's sample clock at the note's start
  std::array<double, 2> feedback_history{};  // operator 0's last two outputs, older first
  double frequency = 0.0;                    // Hz, without bend
  double bend_ratio = 1.0;
  double level_db = 0.0;
  std::array<double, 2> pan{};
  FmOperator modulator;
  FmOperator carrier;
  std::uint8_t feedback = 0;  // 0-7
  bool additive = false;
  std::uint8_t channel = 0;
  std::uint8_t note = 0;
  std::uint8_t velocity = 0;
  bool sustained = false;  // released by the key while the sustain pedal was down

  // Starts a note. `pitch` may be fractional or outside 0-127; `bend` is the channel's bend
  // in semitones, or none (percussion). Velocity, volume, expression and pan are 0-127.
  static FmVoice create(const Timbre& timbre, double pitch, std::optional<double> bend,
                        std::uint8_t velocity, std::uint8_t volume, std::uint8_t expression,
                        std::uint8_t pan, std::uint8_t channel, std::uint8_t key,
                        std::uint64_t sample_clock, double sample_rate);

  // The gain law shared by note-on and the volume, expression and pan controllers.
  static VoiceLevel level_and_pan(std::uint8_t velocity, std::uint8_t volume,
                                  std::uint8_t expression, std::uint8_t pan);

  // Advances both operators by one sample at time t (seconds on the player's clock) and
  // returns the mono sample, before `pan`.
  double sample(double sample_rate, double t);

  // Releases every operator that is not `Off`.
  void release();
  // The carrier is `Off` and, when additive, the modulator too.
  bool finished() const;
};

}  // namespace gw
