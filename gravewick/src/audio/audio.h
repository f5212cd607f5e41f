// The audio engine: the running output stream, the shared mixer, the cache of sound effects
// read from the sound archive (SOUNDS.RFF), and the game's ways of making sounds (game events
// and the ambient loops placed in a level).
//
// The output device sits behind `AudioOutput` so that the engine can run on SDL's audio
// (`open_sdl_audio_output`) or on any other source of output buffers.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/bytes.h"
#include "engine/rff.h"
#include "game/resources.h"
#include "game/types.h"
#include "gravewick/audio/fm.h"
#include "gravewick/audio/mixer.h"
#include "gravewick/audio/producer_thread.h"

namespace gw {

struct GameEvent;
struct GameState;
struct Player;
struct World;

enum class AudioSampleFormat : std::uint8_t { F32, I16, Other };

// The default device's output configuration.
struct AudioOutputConfig {
  std::uint32_t rate = 0;  // Hz
  std::uint16_t channels = 0;
  AudioSampleFormat format = AudioSampleFormat::F32;
  std::string format_name;  // as the platform writes it
};

// The data callback of a stream: one of the two is set, for the configuration's format. It
// is called on the platform's audio thread with an interleaved buffer to fill.
struct AudioDataCallback {
  std::function<void(std::span<float>)> f32;
  std::function<void(std::span<std::int16_t>)> i16;
};

// An output device and its stream. Dropping it stops the callbacks and releases them.
class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  // The default device's configuration; an error text ("no audio device" when there is none).
  virtual std::expected<AudioOutputConfig, std::string> default_config() = 0;
  // Builds the (not yet playing) stream with the default configuration.
  virtual std::optional<std::string> build_stream(AudioDataCallback data) = 0;
  // Starts the stream; an error text on failure.
  virtual std::optional<std::string> play() = 0;
  // Whether a platform "device removed" notice with this id is about this stream.
  virtual bool is_device(std::uint32_t device_id) const = 0;
};

// SDL's default output device, opened at its default rate and channel count, in 32-bit float
// or 16-bit signed samples.
std::unique_ptr<AudioOutput> open_sdl_audio_output();

// The sample rate of an SFX record's rate code.
std::uint32_t sfx_rate(std::int32_t rate_code);

// A sound from an SFX record and its sample data; none when the record is 20 bytes or fewer.
std::optional<Sound> sound_from_sfx(ByteSpan record, Bytes samples);

// The sample entry named by an SFX record ("{name}.RAW"); none for a record too short.
std::optional<std::string> sfx_sample_name(ByteSpan record);

// The ids of the entries of type "SFX", in directory order, repeated ids kept.
std::vector<std::int32_t> collect_sfx_ids(std::span<const RffEntry> entries);

struct AudioEngine {
  // Starts audio on SDL's default device, then preloads every sound effect.
  static std::expected<std::unique_ptr<AudioEngine>, std::string> create(
      const Resources& resources);
  // The same on a given output.
  static std::expected<std::unique_ptr<AudioEngine>, std::string> create(
      const Resources& resources, std::unique_ptr<AudioOutput> output);

  // The sound of an SFX id, from the cache or the archive; none when it cannot be loaded
  // (the failure is cached until the map changes).
  std::shared_ptr<const Sound> load_sound(const Resources& resources, std::int32_t id);

  // Starts a voice for a sound effect; nothing when it cannot be loaded.
  void play_sound(const Resources& resources, std::int32_t id, const EmitterPos& emitter_pos,
                  bool looping, double min_dist, double max_dist, std::int64_t emitter);

  // Forgets failed loads when the map changes, then re-gains positional voices for the
  // player's position and facing.
  void update_listener(const World& world, const Player& player);

  // The sounds of one game event.
  void play_game_event(const Resources& resources, const World& world, const GameEvent& event);

  // Stops every voice but the movie soundtrack (each fading out) and starts the level's
  // ambient loops, heard from the listener of the last listener pass.
  void enter_level(const Resources& resources, const World& world);
  // The same, the loops heard from `listener` when one is given.
  void enter_level_heard_by(const Resources& resources, const World& world,
                            const std::optional<Listener>& listener);

  // The same on the game state's world and player.
  void update_listener(const GameState& game);
  void play_game_event(const Resources& resources, const GameState& game, const GameEvent& event);
  // Here the loops are heard from the game's player from their first sample.
  void enter_level(const Resources& resources, const GameState& game);

  void play_movie_sound(Bytes samples, std::uint32_t rate);
  void stop_movie_sound();
  void set_volumes(float volume, float music_volume);

  // Reports SDL_AUDIODEVICEREMOVED for this engine's device as the stream's error.
  void device_removed(std::uint32_t device_id);

  AudioEngine() = default;
  AudioEngine(const AudioEngine&) = delete;
  AudioEngine& operator=(const AudioEngine&) = delete;
  // Joins the music producers that have ended and leaves the others running: the producer of
  // music that was replaced ends at its next send, and is joined by a later call or at the end.
  void join_ended_producers();

  // Stops the stream first, which releases the callback's handle of the mixer;
  // then drops the music stream, which ends its producer thread, and joins the producers.
  ~AudioEngine() {
    stream.reset();
    if (mixer) {
      std::lock_guard lock(mixer->mutex);
      mixer->mixer.music.reset();
    }
    producers.clear();
  }

  std::unique_ptr<AudioOutput> stream;
  std::string map_name;
  std::uint32_t music_track = 0;
  std::string music_song;
  std::optional<TimbreBank> timbres;
  MixerHandle mixer;
  // The producer threads of the level music: the playing one last, before it those of replaced
  // music until they have ended and a change joins them (`join_ended_producers`).
  std::vector<ProducerThread> producers;
  std::map<std::int32_t, std::shared_ptr<const Sound>> sounds;  // null: a failed load
  std::uint32_t rng = 12345;
};

}  // namespace gw
