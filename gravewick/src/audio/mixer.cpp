#include "gravewick/audio/mixer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <utility>

#include "engine/numeric.h"

namespace gw {
namespace {

// The sample index for a voice position: its integer part, or none when it is past the last
// of `count` samples (or too large or not a number).
std::optional<std::size_t> sample_index(double position, std::size_t count) {
  if (!(position >= 0.0 && position < static_cast<double>(count))) return std::nullopt;
  return static_cast<std::size_t>(position);
}

// The integer part of a music position; anything beyond the range of a block index reads as
// past its end.
std::size_t frame_index(double position) {
  constexpr double LIMIT = 9.0e15;
  if (!(position < LIMIT)) return static_cast<std::size_t>(LIMIT);
  if (!(position >= 0.0)) return 0;
  return static_cast<std::size_t>(position);
}

// The last step of a mix: saturation into [-1, 1], and silence for a sum that is not a number
// (an infinite volume times a silent sample), so that the device never gets anything else.
float saturate_sample(float s) {
  return std::isnan(s) ? 0.0f : std::clamp(s, -1.0f, 1.0f);
}

// Adds one voice into `out` for up to `frames` frames, advancing its position.
void mix_voice(Voice& v, std::span<float> out, std::size_t frames, std::size_t channels) {
  const Sound& sound = *v.sound;
  const std::size_t count = sound.samples.size();
  for (std::size_t i = 0; i < frames; ++i) {
    std::optional<std::size_t> k = sample_index(v.position, count);
    if (!k) {
      if (!v.looping) return;
      const std::size_t restart = sound.loop_start.value_or(0);
      if (restart >= count) return;
      v.position = static_cast<double>(restart);
      k = restart;
    }
    const float s = static_cast<float>(static_cast<int>(sound.samples[*k]) - 128) / 128.0f;
    if (channels == 1) {
      out[i] += (v.gain_left + v.gain_right) * s * 0.5f;
    } else {
      out[channels * i] += v.gain_left * s;
      out[channels * i + 1] += v.gain_right * s;
    }
    v.position += v.step;
  }
}

// Adds the music stream into `out`, taking blocks from its channel as it runs out. The spent
// block goes back into the channel for its producer to refill: nothing is freed here.
void mix_music(MusicStream& m, float music_volume, double output_rate, std::span<float> out,
               std::size_t frames, std::size_t channels) {
  const double r = 44100.0 / output_rate;
  const float g = music_volume / 32768.0f;
  for (std::size_t i = 0; i < frames; ++i) {
    std::size_t k = frame_index(m.position);
    while (2 * k + 1 >= m.block.size()) {
      const double spent_frames = static_cast<double>(m.block.size() / 2);
      if (!m.receiver.try_exchange(m.block)) return;
      m.position -= spent_frames;
      if (!(m.position >= 0.0)) m.position = 0.0;
      k = frame_index(m.position);
    }
    const float left = static_cast<float>(m.block[2 * k]) * g;
    const float right = static_cast<float>(m.block[2 * k + 1]) * g;
    if (channels == 1) {
      out[i] += (left + right) * 0.5f;
    } else {
      out[channels * i] += left;
      out[channels * i + 1] += right;
    }
    m.position += r;
  }
}

// The gains of a positional voice heard by `l`, whose facing has cosine `cs` and sine `sn`.
void listener_gains(Voice& v, const Listener& l, double cs, double sn) {
  const double dx = v.emitter_pos.x - l.x;
  const double dy = v.emitter_pos.y - l.y;
  // Map heights are 16 times finer than horizontal units.
  const double dz = (v.emitter_pos.z - l.z) * 0.0625;
  const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
  float a;
  if (v.min_dist >= d) {
    a = 1.0f;
  } else if (d >= v.max_dist) {
    a = 0.0f;
  } else {
    a = static_cast<float>(1.0 - (d - v.min_dist) / (v.max_dist - v.min_dist));
  }
  float p = 0.5f;
  if (d > 1.0) p = static_cast<float>(((dy * cs - dx * sn) / d) * 0.4 + 0.5);
  const float h = a * v.volume;
  v.gain_left = (1.0f - p) * h * 1.4f;
  v.gain_right = p * h * 1.4f;
}

double facing(const Listener& l) {
  return l.angle * 2.0 * std::numbers::pi / 2048.0;
}

}  // namespace

void Mixer::mix(std::span<float> out, std::size_t channels) {
  std::fill(out.begin(), out.end(), 0.0f);
  if (channels == 0) return;
  const std::size_t frames = out.size() / channels;

  if (frames >= 1) {
    for (Voice& v : voices) mix_voice(v, out, frames, channels);
  }
  retain_live_voices(voices);
  for (float& s : out) s *= volume;

  if (music && !music_suspended && frames >= 1) {
    mix_music(*music, music_volume, output_rate, out, frames, channels);
  }
  for (float& s : out) s = saturate_sample(s);
}

void retain_live_voices(std::vector<Voice>& voices) {
  std::erase_if(voices, [](const Voice& v) {
    return !v.looping && !sample_index(v.position, v.sound->samples.size());
  });
}

void remove_movie_voices(std::vector<Voice>& voices) {
  std::erase_if(voices, [](const Voice& v) { return v.emitter == MOVIE_EMITTER; });
}

void keep_movie_voices(std::vector<Voice>& voices) {
  std::erase_if(voices, [](const Voice& v) { return v.emitter != MOVIE_EMITTER; });
}

void audio_callback_f32(SharedMixer& shared, std::span<float> out, std::size_t channels) {
  std::lock_guard lock(shared.mutex);
  shared.mixer.mix(out, channels);
}

void AudioCallbackI16::operator()(std::span<std::int16_t> out) {
  scratch.resize(out.size(), 0.0f);
  {
    std::lock_guard lock(mixer->mutex);
    mixer->mixer.mix(scratch, channels);
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = saturate_trunc<std::int16_t>(static_cast<double>(scratch[i] * 32767.0f));
  }
}

void audio_error_callback(std::string_view text) {
  fmt::print(stderr, "audio error: {}\n", text);
}

double next_pitch_jitter(std::uint32_t& rng) {
  rng = rng * 1103515245u + 12345u;
  const auto pick = static_cast<std::int64_t>((rng >> 16) % 100) - 50;
  return 1.0 + static_cast<double>(pick) / 2000.0;
}

void start_sound_voice(SharedMixer& shared, std::shared_ptr<const Sound> sound,
                       const EmitterPos& emitter_pos, bool looping, double min_dist,
                       double max_dist, std::int64_t emitter, double jitter) {
  std::lock_guard lock(shared.mutex);
  Mixer& m = shared.mixer;
  Voice v;
  v.emitter_pos = emitter_pos;
  v.step = static_cast<double>(sound->pitch) * (static_cast<double>(sound->rate) / m.output_rate) *
           jitter;
  v.min_dist = min_dist;
  v.max_dist = max_dist;
  v.emitter = emitter;
  v.gain_left = v.gain_right = 0.7f * sound->volume;
  v.volume = sound->volume;
  v.looping = looping;
  v.sound = std::move(sound);
  // Heard from where it is from its first sample.
  if (emitter_pos.positional && m.listener) {
    const double theta = facing(*m.listener);
    listener_gains(v, *m.listener, std::cos(theta), std::sin(theta));
  }
  m.voices.push_back(std::move(v));
}

void update_voice_gains(SharedMixer& shared, const Listener& listener) {
  const double theta = facing(listener);
  const double cs = std::cos(theta);
  const double sn = std::sin(theta);
  std::lock_guard lock(shared.mutex);
  Mixer& m = shared.mixer;
  m.listener = listener;
  for (Voice& v : m.voices) {
    if (v.emitter_pos.positional) listener_gains(v, listener, cs, sn);
  }
}

void start_movie_voice(SharedMixer& shared, Bytes samples, std::uint32_t rate) {
  auto sound = std::make_shared<Sound>();
  sound->samples = std::move(samples);
  sound->rate = rate;
  sound->volume = 1.0f;
  sound->pitch = 1.0f;
  std::lock_guard lock(shared.mutex);
  remove_movie_voices(shared.mixer.voices);
  Voice v;
  v.step = static_cast<double>(rate) / shared.mixer.output_rate;
  v.min_dist = 1.0;
  v.max_dist = 2.0;
  v.emitter = MOVIE_EMITTER;
  v.gain_left = v.gain_right = 0.9f;
  v.volume = 0.9f;
  v.looping = false;
  v.sound = std::move(sound);
  shared.mixer.voices.push_back(std::move(v));
  shared.mixer.music_suspended = true;
}

void stop_movie_voice(SharedMixer& shared) {
  std::lock_guard lock(shared.mutex);
  remove_movie_voices(shared.mixer.voices);
  shared.mixer.music_suspended = false;
}

void set_mixer_volumes(SharedMixer& shared, float volume, float music_volume) {
  std::lock_guard lock(shared.mutex);
  shared.mixer.volume = volume;
  shared.mixer.music_volume = music_volume;
}

}  // namespace gw
