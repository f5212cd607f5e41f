#include "gravewick/audio/mixer.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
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

// The level of a fade `remaining` frames before its end: `target` at the end, `from` at its
// start, `length` frames before the end.
float fade_level(float target, float from, std::uint32_t remaining, std::uint32_t length) {
  return target + (from - target) * (static_cast<float>(remaining) / static_cast<float>(length));
}

// The level a fade has reached now.
float faded_now(float target, const Fade& f, std::uint32_t length) {
  return f.left == 0 ? target : fade_level(target, f.from, f.left, length);
}

// A fade's level at frame i of this buffer, its fade being `left` frames from its end before
// the buffer: `target` from then on.
struct FadeAt {
  float target;
  float from;
  std::uint32_t left;
  std::uint32_t length;
  float operator()(std::size_t i) const {
    const std::uint32_t remaining = left > i + 1 ? left - static_cast<std::uint32_t>(i + 1) : 0;
    return remaining == 0 ? target : fade_level(target, from, remaining, length);
  }
};

FadeAt fade_at(float target, const Fade& f, std::uint32_t length) {
  return FadeAt{target, f.from, f.left, length};
}

void advance_fade(Fade& f, std::size_t frames) {
  f.left = f.left > frames ? f.left - static_cast<std::uint32_t>(frames) : 0;
}

// Music that is suspended and has faded out is not heard, and takes no blocks.
bool music_heard(const Mixer& m) {
  return !(m.music_suspended && m.suspension_fade.left == 0);
}

// The whole of a voice's gains, at every frame.
struct Whole {
  float operator()(std::size_t) const { return 1.0f; }
};

// Adds one voice into `out` for up to `frames` frames, advancing its position; `share(i)` is
// the part of its gains it plays with at frame i.
template <class Share>
void mix_voice(Voice& v, std::span<float> out, std::size_t frames, std::size_t channels,
               Share share) {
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
    const float s =
        share(i) * static_cast<float>(static_cast<int>(sound.samples[*k]) - 128) / 128.0f;
    if (channels == 1) {
      out[i] += (v.gain_left + v.gain_right) * s * 0.5f;
    } else {
      out[channels * i] += v.gain_left * s;
      out[channels * i + 1] += v.gain_right * s;
    }
    v.position += v.step;
  }
}

// A voice taken out of the mix: its gains go down to 0 over the rest of its fade; it is
// silent from then on, or from where it runs out.
void mix_fading_voice(FadingVoice& f, std::uint32_t length, std::span<float> out,
                      std::size_t frames, std::size_t channels) {
  const std::size_t n = std::min<std::size_t>(frames, f.left);
  mix_voice(f.voice, out, n, channels, FadeAt{0.0f, 1.0f, f.left, length});
  f.left -= static_cast<std::uint32_t>(n);
  if (!f.voice.looping && !sample_index(f.voice.position, f.voice.sound->samples.size()))
    f.left = 0;
}

// Adds the music stream into `out`, taking blocks from its channel as it runs out; `gain(i)` is
// the factor of its 16-bit samples at frame i. The spent block goes back into the channel for
// its producer to refill: nothing is freed here.
template <class Gain>
void mix_music(MusicStream& m, double output_rate, std::span<float> out, std::size_t frames,
               std::size_t channels, Gain gain) {
  const double r = 44100.0 / output_rate;
  for (std::size_t i = 0; i < frames; ++i) {
    std::size_t k = frame_index(m.position);
    while (2 * k + 1 >= m.block.size()) {
      const double spent_frames = static_cast<double>(m.block.size() / 2);
      if (!m.receiver.try_exchange(m.block)) return;
      m.position -= spent_frames;
      if (!(m.position >= 0.0)) m.position = 0.0;
      k = frame_index(m.position);
    }
    const float g = gain(i);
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

// Adds the last moment of replaced music, fading out over the rest of its fade; it is silent
// from then on, or from where its samples end.
template <class Gain>
void mix_music_tail(MusicTail& t, std::uint32_t length, double output_rate, std::span<float> out,
                    std::size_t frames, std::size_t channels, Gain gain) {
  const double r = 44100.0 / output_rate;
  const FadeAt fade{0.0f, 1.0f, t.left, length};
  const std::size_t n = std::min<std::size_t>(frames, t.left);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t k = frame_index(t.position);
    if (2 * k + 1 >= t.samples.size()) {
      t.left = 0;
      return;
    }
    const float g = gain(i) * fade(i);
    const float left = static_cast<float>(t.samples[2 * k]) * g;
    const float right = static_cast<float>(t.samples[2 * k + 1]) * g;
    if (channels == 1) {
      out[i] += (left + right) * 0.5f;
    } else {
      out[channels * i] += left;
      out[channels * i + 1] += right;
    }
    t.position += r;
  }
  t.left -= static_cast<std::uint32_t>(n);
}

// The music and the replaced music's last moment, each sample by `gain(i)`.
template <class Gain>
void mix_all_music(Mixer& m, std::span<float> out, std::size_t frames, std::size_t channels,
                   Gain gain) {
  if (m.music) mix_music(*m.music, m.output_rate, out, frames, channels, gain);
  if (m.music_tail.left != 0)
    mix_music_tail(m.music_tail, m.fade_frames, m.output_rate, out, frames, channels, gain);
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

std::uint32_t fade_frames_at(double output_rate) {
  const double frames = std::round(output_rate * FADE_SECONDS);
  // A rate that is not a number, or absurd, still fades, over a sane length.
  if (!(frames >= 1.0)) return 1;
  return frames > 65536.0 ? 65536u : static_cast<std::uint32_t>(frames);
}

Mixer::Mixer(double rate) : output_rate(rate), fade_frames(fade_frames_at(rate)) {}

void Mixer::mix(std::span<float> out, std::size_t channels) {
  std::fill(out.begin(), out.end(), 0.0f);
  if (channels == 0) return;
  const std::size_t frames = out.size() / channels;

  if (frames >= 1) {
    for (Voice& v : voices) mix_voice(v, out, frames, channels, Whole{});
    for (FadingVoice& f : fading_voices) {
      if (f.left != 0) mix_fading_voice(f, fade_frames, out, frames, channels);
    }
  }
  retain_live_voices(voices);
  if (volume_fade.left == 0) {
    for (float& s : out) s *= volume;
  } else {
    const FadeAt level = fade_at(volume, volume_fade, fade_frames);
    for (std::size_t i = 0; i < frames; ++i) {
      const float g = level(i);
      for (std::size_t c = 0; c < channels; ++c) out[channels * i + c] *= g;
    }
    advance_fade(volume_fade, frames);
  }

  if (music_heard(*this) && frames >= 1) {
    if (music_volume_fade.left == 0 && suspension_fade.left == 0) {
      const float g = music_volume / 32768.0f;
      mix_all_music(*this, out, frames, channels, [g](std::size_t) { return g; });
    } else {
      // Music being suspended plays to the end of its fade, and stops there.
      const std::size_t music_frames =
          music_suspended ? std::min<std::size_t>(frames, suspension_fade.left) : frames;
      const FadeAt level = fade_at(music_volume, music_volume_fade, fade_frames);
      const FadeAt presence = fade_at(music_suspended ? 0.0f : 1.0f, suspension_fade, fade_frames);
      mix_all_music(*this, out, music_frames, channels,
                    [&](std::size_t i) { return level(i) * presence(i) / 32768.0f; });
    }
  } else {
    music_tail.left = 0;
  }
  advance_fade(music_volume_fade, frames);
  advance_fade(suspension_fade, frames);
  for (float& s : out) s = saturate_sample(s);
}

void Mixer::fade_out_voices(bool movie) {
  drop_faded();
  for (Voice& v : voices) {
    if ((v.emitter == MOVIE_EMITTER) == movie)
      fading_voices.push_back(FadingVoice{.voice = v, .left = fade_frames});
  }
  if (movie) {
    remove_movie_voices(voices);
  } else {
    keep_movie_voices(voices);
  }
}

void Mixer::fade_to_volumes(float new_volume, float new_music_volume) {
  drop_faded();
  // Compared bit for bit, so that a level that is not a number is replaced too.
  if (std::bit_cast<std::uint32_t>(new_volume) != std::bit_cast<std::uint32_t>(volume)) {
    volume_fade = Fade{.from = faded_now(volume, volume_fade, fade_frames), .left = fade_frames};
    volume = new_volume;
  }
  if (std::bit_cast<std::uint32_t>(new_music_volume) !=
      std::bit_cast<std::uint32_t>(music_volume)) {
    music_volume_fade =
        Fade{.from = faded_now(music_volume, music_volume_fade, fade_frames), .left = fade_frames};
    music_volume = new_music_volume;
  }
}

void Mixer::fade_music_suspension(bool suspended) {
  drop_faded();
  if (suspended == music_suspended) return;
  const float level = faded_now(music_suspended ? 0.0f : 1.0f, suspension_fade, fade_frames);
  suspension_fade = Fade{.from = level, .left = fade_frames};
  music_suspended = suspended;
}

void Mixer::retire_music() {
  drop_faded();
  if (!music) return;
  MusicStream& m = *music;
  music_tail.samples.clear();
  music_tail.left = 0;
  // Music that is not heard (suspended, or not begun) goes at once.
  if (music_heard(*this) && !m.block.empty()) {
    // The frames its fade plays, from where it is: the rest of its block, then what is queued
    // (at most a block's worth, whatever the output rate).
    const double frames = std::ceil(fade_frames * (44100.0 / output_rate));
    const std::size_t needed =
        (frames >= 0.0 && frames < 22050.0 ? static_cast<std::size_t>(frames) : 22050) + 2;
    const std::size_t k = frame_index(m.position);
    music_tail.position = m.position - static_cast<double>(k);
    const PcmBlock* source = &m.block;
    std::size_t from = 2 * k;
    PcmBlock next;
    while (music_tail.samples.size() < 2 * needed) {
      if (from + 1 < source->size()) {
        const std::size_t take =
            std::min((source->size() - from) / 2, needed - music_tail.samples.size() / 2);
        const auto first = source->begin() + static_cast<std::ptrdiff_t>(from);
        music_tail.samples.insert(music_tail.samples.end(), first,
                                  first + static_cast<std::ptrdiff_t>(2 * take));
        from += 2 * take;
        continue;
      }
      if (!m.receiver.try_exchange(next)) break;
      source = &next;
      from = 0;
    }
    if (!music_tail.samples.empty()) music_tail.left = fade_frames;
  }
  music.reset();
}

void Mixer::drop_faded() {
  std::erase_if(fading_voices, [](const FadingVoice& f) { return f.left == 0; });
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
  m.drop_faded();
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
  m.drop_faded();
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
  std::shared_ptr<const Sound> replaced;
  std::lock_guard lock(shared.mutex);
  Mixer& m = shared.mixer;
  m.fade_out_voices(true);
  Voice v;
  v.step = static_cast<double>(rate) / m.output_rate;
  v.min_dist = 1.0;
  v.max_dist = 2.0;
  v.emitter = MOVIE_EMITTER;
  v.gain_left = v.gain_right = 0.9f;
  v.volume = 0.9f;
  v.looping = false;
  v.sound = sound;
  m.voices.push_back(std::move(v));
  // The one replaced is freed after the lock, unless its voice still fades out.
  replaced = std::move(m.movie_sound);
  m.movie_sound = std::move(sound);
  m.fade_music_suspension(true);
}

void stop_movie_voice(SharedMixer& shared) {
  std::shared_ptr<const Sound> ended;
  std::lock_guard lock(shared.mutex);
  Mixer& m = shared.mixer;
  m.fade_out_voices(true);
  // Freed after the lock, unless its voice still fades out.
  ended = std::move(m.movie_sound);
  m.fade_music_suspension(false);
}

void set_mixer_volumes(SharedMixer& shared, float volume, float music_volume) {
  std::lock_guard lock(shared.mutex);
  shared.mixer.fade_to_volumes(volume, music_volume);
}

}  // namespace gw
