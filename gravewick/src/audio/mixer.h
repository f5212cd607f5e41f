// The software mixer: the playing sound effects (voices of unsigned 8-bit mono samples) and at
// most one music stream of 16-bit stereo blocks, mixed into the output device's float buffers.
// The mixer lives behind one mutex shared by the main thread and the audio output thread; it
// depends on no audio library, so the output callbacks here take plain buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/bytes.h"
#include "gravewick/audio/pcm_channel.h"

namespace gw {

// The emitter id of the movie soundtrack's voice.
inline constexpr std::int64_t MOVIE_EMITTER = -1000;

// One loaded sound; immutable once built and shared by the sound cache and its voices.
struct Sound {
  std::optional<std::size_t> loop_start;  // where a looping voice restarts; none: at 0
  Bytes samples;                          // unsigned 8-bit mono, 128 = silence
  std::uint32_t rate = 0;                 // Hz
  float volume = 1.0f;                    // 0.0..2.0 for effects, 1.0 for a soundtrack
  float pitch = 1.0f;                     // playback speed factor
};

// Where a voice's sound comes from (map units, z growing downward).
struct EmitterPos {
  bool positional = false;  // clear: the voice keeps the gains it started with
  double x = 0.0, y = 0.0, z = 0.0;
};

// One playing sound.
struct Voice {
  EmitterPos emitter_pos;
  std::shared_ptr<const Sound> sound;
  double position = 0.0;  // sample index with fraction
  double step = 1.0;      // added per output frame
  double min_dist = 1.0;  // full level up to here
  double max_dist = 2.0;  // silent from here
  std::int64_t emitter = -1;
  float gain_left = 0.0f;
  float gain_right = 0.0f;
  float volume = 1.0f;  // level before attenuation
  bool looping = false;
};

// The installed music source.
struct MusicStream {
  explicit MusicStream(PcmReceiver r) : receiver(std::move(r)) {}

  PcmReceiver receiver;
  PcmBlock block;         // the block being played; swapped with the channel's next one
  double position = 0.0;  // stereo frames from the start of `block`
};

// The listener: the player's feet and facing (2048 units per turn, 0 facing +x).
struct Listener {
  double x = 0.0, y = 0.0, z = 0.0;
  double angle = 0.0;
};

// Cuts of the mix (a voice stopped, the music suspended, resumed, replaced or turned down, the
// effects volume changed) are not steps, which a listener hears as clicks: the level goes to
// its new value in a straight line over this time, short enough not to be heard as a fade.
inline constexpr double FADE_SECONDS = 0.005;

// The output frames a fade lasts at `output_rate`: FADE_SECONDS of them, at least 1.
std::uint32_t fade_frames_at(double output_rate);

// A level on its way to a new value: it started at `from`, and `left` of the fade's frames are
// still to go (0: the level is at its value).
struct Fade {
  float from = 0.0f;
  std::uint32_t left = 0;
};

// A voice taken out of the mix, fading out: silent once `left` reaches 0.
struct FadingVoice {
  Voice voice;
  std::uint32_t left = 0;
};

// The last moment of music that was replaced, fading out: its samples from where it was.
struct MusicTail {
  PcmBlock samples;        // interleaved stereo at 44100 Hz; the capacity is kept for the next
  double position = 0.0;   // stereo frames from the start of `samples`
  std::uint32_t left = 0;  // frames of its fade still to play; 0: silent
};

struct Mixer {
  explicit Mixer(double rate);

  // Fills `out` (interleaved by channel, `channels` per frame) with the voices scaled by
  // `volume`, plus the music, clamped to [-1, 1] (a sum that is not a number gives 0, so
  // every sample is finite whatever the voices and volumes hold). Trailing samples after the
  // last whole frame and channels beyond the second stay 0.0. Fades under way go on; the
  // audio thread frees nothing here: what has faded out is dropped by `drop_faded`.
  void mix(std::span<float> out, std::size_t channels);

  // The cuts, each fading over `fade_frames` (for the main thread, under the lock):
  // takes the movie soundtrack's voices (`movie`) or all the others out of `voices`;
  void fade_out_voices(bool movie);
  // sets the two volumes;
  void fade_to_volumes(float new_volume, float new_music_volume);
  // suspends the music (it then takes no blocks once faded out) or resumes it where it was;
  void fade_music_suspension(bool suspended);
  // takes the music out, keeping in `music_tail` what it needs to fade out.
  void retire_music();
  // Drops the voices that have faded out.
  void drop_faded();

  std::optional<MusicStream> music;
  std::vector<Voice> voices;  // mixed in the order they were started
  double output_rate;
  float volume = 0.8f;
  float music_volume = 0.0f;
  bool music_suspended = false;
  // Where positional voices are heard from: set by the listener pass, and used for the gains
  // of each positional voice when it starts. None before the first pass.
  std::optional<Listener> listener;
  // The soundtrack playing, held here so that the audio thread never drops its last reference
  // when it runs out; let go by the main thread when the movie ends.
  std::shared_ptr<const Sound> movie_sound;

  std::uint32_t fade_frames;
  Fade volume_fade;        // towards `volume`
  Fade music_volume_fade;  // towards `music_volume`
  Fade suspension_fade;    // towards 0 when `music_suspended`, else 1
  std::vector<FadingVoice> fading_voices;
  MusicTail music_tail;
};

// The mixer behind its mutex; the audio engine and the output callback each hold a handle.
struct SharedMixer {
  explicit SharedMixer(double rate) : mixer(rate) {}

  std::mutex mutex;
  Mixer mixer;
};
using MixerHandle = std::shared_ptr<SharedMixer>;

// Voice filters, in place, keeping the order of what they keep.
void retain_live_voices(std::vector<Voice>& voices);  // looping, or not yet past the end
void remove_movie_voices(std::vector<Voice>& voices);
void keep_movie_voices(std::vector<Voice>& voices);

// Output callbacks. The float one mixes straight into the device buffer under the lock.
void audio_callback_f32(SharedMixer& shared, std::span<float> out, std::size_t channels);

// The 16-bit one mixes into a scratch buffer kept from call to call, then converts (full
// scale is +-32767).
struct AudioCallbackI16 {
  void operator()(std::span<std::int16_t> out);

  MixerHandle mixer;
  std::size_t channels = 2;
  std::vector<float> scratch;
};

// Reports an output stream error on stderr: "audio error: {text}".
void audio_error_callback(std::string_view text);

// --- Voice operations of the audio engine, on the shared mixer ---

// Advances the engine's pitch-variation generator and gives the speed factor it picks:
// one of 0.975, 0.9755, ..., 1.0245.
double next_pitch_jitter(std::uint32_t& rng);

// Appends an effect voice for `sound`. A positional voice gets its gains from the mixer's
// listener, as the listener pass gives them; any other voice (and a positional one before the
// first pass) centred, unattenuated gains: 0.7 x its volume.
void start_sound_voice(SharedMixer& shared, std::shared_ptr<const Sound> sound,
                       const EmitterPos& emitter_pos, bool looping, double min_dist,
                       double max_dist, std::int64_t emitter, double jitter);

// Stores the listener in the mixer and recomputes the gains of positional voices from it:
// linear attenuation between `min_dist` and `max_dist`, panning by facing. Non-positional
// voices are left alone.
void update_voice_gains(SharedMixer& shared, const Listener& listener);

// Replaces the movie soundtrack's voice with one for `samples` at `rate` and suspends music
// (the replaced soundtrack and the music fade out).
void start_movie_voice(SharedMixer& shared, Bytes samples, std::uint32_t rate);

// Removes the movie soundtrack's voice and resumes the music where it stopped, each fading.
void stop_movie_voice(SharedMixer& shared);

// Stores the effects and music volumes; each fades to its new value from the next output
// buffer on.
void set_mixer_volumes(SharedMixer& shared, float volume, float music_volume);

}  // namespace gw
