/*
 * Turns game events, level sprites and movie sound into voices on a mixer that SDL's audio
 * callback plays from. `AudioEngine::create` opens the output, builds the mixer at the device's
 * rate, installs the callback, starts it and then preloads the samples. From there a sound goes
 * through `play_sound`, which gets its samples from the cache in `load_sound` and starts a voice.
 * The engine and the callback share ownership of the `SharedMixer`, which is where the two meet.
 * `enter_level` fades the old voices and starts the ambient loops and the music; `update_listener`
 * then keeps the gains in step with the player.
 */
#include "gravewick/audio/audio.h"

#include <SDL.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>
#include <variant>

#include "engine/text.h"
#include "game/game.h"
#include "gravewick/audio/music.h"
#include "gravewick/platform.h"

namespace gw {
namespace {

// SFX record layout: five 32-bit fields, then the sample's name.
constexpr std::size_t SFX_NAME_OFFSET = 20;
constexpr std::size_t SFX_NAME_MAX = 9;

std::string sdl_format_name(SDL_AudioFormat f) {
  switch (f) {
    case AUDIO_U8:
      return "U8";
    case AUDIO_S8:
      return "S8";
    case AUDIO_U16LSB:
      return "U16LSB";
    case AUDIO_S16LSB:
      return "S16LSB";
    case AUDIO_U16MSB:
      return "U16MSB";
    case AUDIO_S16MSB:
      return "S16MSB";
    case AUDIO_S32LSB:
      return "S32LSB";
    case AUDIO_S32MSB:
      return "S32MSB";
    case AUDIO_F32LSB:
      return "F32LSB";
    case AUDIO_F32MSB:
      return "F32MSB";
    default:
      // Four hex digits after the prefix, zero-filled: 16 prints as 0x0010.
      return fmt::format("{:#06x}", f);
  }
}

// One playback device. `default_config` must come first, as it opens the device, still paused;
// `build_stream` then installs the callback and `play` lets it run. SDL keeps `this` as the
// callback's user data, so the object must stay at its address while the device is open.
class SdlAudioOutput final : public AudioOutput {
 public:
  ~SdlAudioOutput() override {
    // Closing waits for a running callback to return; after it none runs again.
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    // Balances this object's own start only: SDL counts the starts of a subsystem, and other users
    // keep theirs.
    if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  // Opens the device rather than merely asking about it. Later calls return the stored answer.
  // After a failed open `device_` stays 0 while `subsystem_` stays true, so another call tries the
  // device again without starting SDL's audio twice.
  std::expected<AudioOutputConfig, std::string> default_config() override {
    if (!subsystem_) {
      // The program's own `main` starts SDL (no SDL_main), which SDL must be told on Windows.
      SDL_SetMainReady();
      if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return std::unexpected("no audio device");
      subsystem_ = true;
    }
    if (device_ != 0) return config_;
    SDL_AudioSpec want{};
    SDL_AudioSpec def{};
    char* name = nullptr;
    if (SDL_GetDefaultAudioInfo(&name, &def, 0) == 0 && def.freq > 0 && def.channels > 0) {
      SDL_free(name);
      want.freq = def.freq;
      want.channels = def.channels;
      // The callback is written for 16-bit and float samples. A device whose default is 16-bit
      // keeps it; another default, such as 32-bit integers, is opened as float.
      want.format = def.format == AUDIO_S16SYS ? AUDIO_S16SYS : AUDIO_F32SYS;
    } else {
      // Drivers that cannot tell their default: let the device choose rate and channels.
      want.freq = 48000;
      want.channels = 2;
      want.format = AUDIO_F32SYS;
    }
    want.samples = 0;  // the driver's default buffer size
    want.callback = &SdlAudioOutput::trampoline;
    want.userdata = this;
    SDL_AudioSpec have{};
    // Rate and channels may come back different from those asked for, so `config_` is filled from
    // `have`. A format change is not allowed, which makes SDL convert to the device's format
    // itself.
    device_ =
        SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                            SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (device_ == 0) return std::unexpected(std::string(SDL_GetError()));
    config_.rate = have.freq > 0 ? static_cast<std::uint32_t>(have.freq) : 0;
    config_.channels = have.channels;
    config_.format = have.format == AUDIO_F32SYS   ? AudioSampleFormat::F32
                     : have.format == AUDIO_S16SYS ? AudioSampleFormat::I16
                                                   : AudioSampleFormat::Other;
    config_.format_name = sdl_format_name(have.format);
    return config_;
  }

  std::optional<std::string> build_stream(AudioDataCallback data) override {
    if (device_ == 0) return "no audio device";
    // The lock keeps SDL from running the callback while `data_` is being replaced.
    SDL_LockAudioDevice(device_);
    data_ = std::move(data);
    SDL_UnlockAudioDevice(device_);
    return std::nullopt;
  }

  std::optional<std::string> play() override {
    if (device_ == 0) return "no audio device";
    // SDL opens a device paused; 0 ends the pause, and the callback starts to run on SDL's audio
    // thread.
    SDL_PauseAudioDevice(device_, 0);
    return std::nullopt;
  }

  bool is_device(std::uint32_t device_id) const override {
    return device_ != 0 && device_id == device_;
  }

 private:
  static void trampoline(void* user, Uint8* stream, int len) {
    auto* self = static_cast<SdlAudioOutput*>(user);
    const std::size_t n = len > 0 ? static_cast<std::size_t>(len) : 0;
    // Zero is silence in both formats, so the device stays quiet when no callback is set or one
    // leaves part of the buffer unwritten.
    std::memset(stream, 0, n);
    // SDL counts bytes, the callbacks count samples over all channels: 4096 bytes are 1024 floats
    // or 2048 16-bit values.
    if (self->data_.f32) {
      self->data_.f32(std::span<float>(reinterpret_cast<float*>(stream), n / sizeof(float)));
    } else if (self->data_.i16) {
      self->data_.i16(std::span<std::int16_t>(reinterpret_cast<std::int16_t*>(stream),
                                              n / sizeof(std::int16_t)));
    }
  }

  SDL_AudioDeviceID device_ = 0;
  bool subsystem_ = false;
  AudioOutputConfig config_;
  AudioDataCallback data_;
};

// The XSprite of a sprite: its `extra` is above 0 and indexes the world's list.
const XSprite* sprite_extension(const World& world, const Sprite& sprite) {
  // Testing the sign first keeps a negative index from becoming a huge unsigned one. An index past
  // the end of the list gives null as well, so callers must check.
  if (sprite.extra <= 0) return nullptr;
  const auto k = static_cast<std::size_t>(sprite.extra);
  return k < world.xsprites.size() ? &world.xsprites[k] : nullptr;
}

EmitterPos at_sprite(const Sprite& s) {
  return EmitterPos{.positional = true,
                    .x = static_cast<double>(s.x),
                    .y = static_cast<double>(s.y),
                    .z = static_cast<double>(s.z)};
}

Listener listener_of(const Player& player) {
  return Listener{.x = player.x, .y = player.y, .z = player.z, .angle = player.angle};
}

}  // namespace

std::unique_ptr<AudioOutput> open_sdl_audio_output() {
  return std::make_unique<SdlAudioOutput>();
}

// Codes up to 4, negative ones included, give 11025, 5 to 8 give 22050, and 9 and above give
// 44100.
std::uint32_t sfx_rate(std::int32_t rate_code) {
  if (rate_code < 5) return 11025;
  if (rate_code <= 8) return 22050;
  return 44100;
}

// The name ends at the first zero byte or, without one, after nine bytes: "BLAST" followed by
// zeros gives "BLAST.RAW". A record of 20 bytes or fewer has no room for a name.
std::optional<std::string> sfx_sample_name(ByteSpan record) {
  if (record.size() <= SFX_NAME_OFFSET) return std::nullopt;
  ByteSpan field = record.subspan(SFX_NAME_OFFSET);
  field = field.first(std::min(field.size(), SFX_NAME_MAX));
  const auto nul = std::find(field.begin(), field.end(), std::uint8_t{0});
  field = field.first(static_cast<std::size_t>(nul - field.begin()));
  return fmt::format("{}.RAW", utf8_lossy(field));
}

std::optional<Sound> sound_from_sfx(ByteSpan record, Bytes samples) {
  if (record.size() <= SFX_NAME_OFFSET) return std::nullopt;
  ByteReader r(record);
  const std::int32_t volume = r.i32();
  const std::int32_t pitch = r.i32();
  // The value is dropped, but the read must stay: it steps over four bytes so that the next one
  // lands on the rate code.
  r.i32();  // pitch range: not used
  const std::int32_t rate_code = r.i32();
  const std::int32_t loop_start = r.i32();
  Sound s;
  s.samples = std::move(samples);
  s.rate = sfx_rate(rate_code);
  // 80 is full volume: 40 gives 0.5, 160 and above give 2.0, negative values give 0.
  s.volume = std::clamp(static_cast<float>(volume) / 80.0f, 0.0f, 2.0f);
  // Fixed point with 16 fraction bits: 65536 is 1.0 and 98304 is 1.5. Zero or less would stop or
  // reverse playback, so it counts as 1.0.
  s.pitch = pitch > 0 ? static_cast<float>(static_cast<double>(pitch) / 65536.0) : 1.0f;
  // Zero is a real loop start, the beginning of the sample; a negative value leaves it unset.
  if (loop_start >= 0) s.loop_start = static_cast<std::size_t>(loop_start);
  return s;
}

std::vector<std::int32_t> collect_sfx_ids(std::span<const RffEntry> entries) {
  std::vector<std::int32_t> ids;
  for (const RffEntry& e : entries) {
    // An id above the signed range turns negative here, and `load_sound` then looks nothing up for
    // it.
    if (e.ext == "SFX") ids.push_back(static_cast<std::int32_t>(e.id));
  }
  return ids;
}

std::expected<std::unique_ptr<AudioEngine>, std::string> AudioEngine::create(
    const Resources& resources) {
  return create(resources, open_sdl_audio_output());
}

std::expected<std::unique_ptr<AudioEngine>, std::string> AudioEngine::create(
    const Resources& resources, std::unique_ptr<AudioOutput> output) {
  // An early return from here on destroys `output` and with it closes a device that was already
  // opened, so a failed start leaves nothing running.
  if (!output) return std::unexpected("no audio device");
  std::expected<AudioOutputConfig, std::string> config = output->default_config();
  if (!config) return std::unexpected(std::move(config.error()));

  // The rate must come from the opened device, or everything would play at the wrong speed. The
  // pointer is shared because the callback and the engine each hold on to the mixer.
  auto mixer = std::make_shared<SharedMixer>(static_cast<double>(config->rate));
  AudioDataCallback data;
  const std::size_t channels = config->channels;
  switch (config->format) {
    case AudioSampleFormat::I16:
      // The conversion buffer lives inside the lambda, hence `mutable`: it is kept from one
      // callback to the next.
      data.i16 = [cb = AudioCallbackI16{.mixer = mixer, .channels = channels, .scratch = {}}](
                     std::span<std::int16_t> out) mutable { cb(out); };
      break;
    case AudioSampleFormat::F32:
      data.f32 = [m = mixer, channels](std::span<float> out) {
        audio_callback_f32(*m, out, channels);
      };
      break;
    case AudioSampleFormat::Other:
      return std::unexpected(fmt::format("unsupported sample format {}", config->format_name));
  }
  if (std::optional<std::string> e = output->build_stream(std::move(data))) {
    return std::unexpected(std::move(*e));
  }
  // The callback may run from now on, while the samples are still being loaded.
  if (std::optional<std::string> e = output->play()) return std::unexpected(std::move(*e));

  auto engine = std::make_unique<AudioEngine>();
  if (resources.sounds) {
    // A missing sound archive or timbre file is no error: the engine starts with its default
    // timbres.
    if (std::optional<Bytes> tmb = rff_read_by_name(*resources.sounds, "GMTIMBRE.TMB")) {
      engine->timbres = parse_timbres(*tmb);
    }
  }
  engine->mixer = std::move(mixer);
  engine->stream = std::move(output);

  const auto start = std::chrono::steady_clock::now();
  std::vector<std::int32_t> ids;
  if (resources.sounds) ids = collect_sfx_ids(resources.sounds->entries);
  // Reads the samples up front so that the first shot or door in a level does not wait for the
  // archive. The results stay in `sounds`; the return value is not needed.
  for (std::int32_t id : ids) engine->load_sound(resources, id);
  if (environment_value("GW_PROFILE")) {
    const std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - start;
    fmt::print(stderr, "preloaded {} sounds in {:.1f} ms\n", ids.size(), ms.count());
  }
  return engine;
}

std::shared_ptr<const Sound> AudioEngine::load_sound(const Resources& resources, std::int32_t id) {
  // A hit may be a stored null, which means the id failed before and is not searched again.
  if (auto it = sounds.find(id); it != sounds.end()) return it->second;
  std::shared_ptr<const Sound> result;
  if (resources.sounds && id >= 0) {
    const RffArchive& archive = *resources.sounds;
    // Each step runs only if the one before gave a value: record, then name, then samples.
    // `*record` below is therefore valid whenever `samples` is set.
    std::optional<Bytes> record = rff_read_by_id(archive, "SFX", static_cast<std::uint32_t>(id));
    std::optional<std::string> name;
    if (record) name = sfx_sample_name(*record);
    std::optional<Bytes> samples;
    if (name) samples = rff_read_by_name(archive, *name);
    if (samples) {
      if (std::optional<Sound> s = sound_from_sfx(*record, std::move(*samples))) {
        result = std::make_shared<const Sound>(std::move(*s));
      }
    }
  }
  // Failures are stored too, so a sound that is missing costs one search and not one per shot.
  // `update_listener` drops them when the map changes.
  sounds.emplace(id, result);
  return result;
}

void AudioEngine::play_sound(const Resources& resources, std::int32_t id,
                             const EmitterPos& emitter_pos, bool looping, double min_dist,
                             double max_dist, std::int64_t emitter) {
  std::shared_ptr<const Sound> sound = load_sound(resources, id);
  // An unknown sound returns before the random generator is touched, so it does not shift the
  // pitch of the sounds after it.
  if (!sound) return;
  const double jitter = next_pitch_jitter(rng);
  start_sound_voice(*mixer, std::move(sound), emitter_pos, looping, min_dist, max_dist, emitter,
                    jitter);
}

void AudioEngine::update_listener(const World& world, const Player& player) {
  // A new map name gives the failed sounds another try. The loaded ones stay, since they do not
  // depend on the level.
  if (world.name != map_name) {
    map_name = world.name;
    std::erase_if(sounds, [](const auto& kv) { return kv.second == nullptr; });
  }
  update_voice_gains(*mixer, listener_of(player));
}

void AudioEngine::play_game_event(const Resources& resources, const World& world,
                                  const GameEvent& event) {
  if (const auto* e = std::get_if<GameEvent::Sound>(&event.event)) {
    play_sound(resources, e->sound, EmitterPos{}, false, 1500.0, 24000.0, -1);
  } else if (const auto* p = std::get_if<GameEvent::PositionalSound>(&event.event)) {
    play_sound(resources, p->sound, EmitterPos{.positional = true, .x = p->x, .y = p->y, .z = p->z},
               false, 1500.0, 24000.0, -1);
  } else if (const auto* o = std::get_if<GameEvent::OtherSound>(&event.event)) {
    play_sound(resources, o->sound, EmitterPos{}, false, 1500.0, 24000.0, -1);
  } else if (const auto* n = std::get_if<GameEvent::SectorNotice>(&event.event)) {
    // A sprite holds four sounds for its sector. State 1 picks `data1` when the movement starts
    // and `data2` otherwise; other states pick `data3` and `data4` in the same way.
    const bool on = n->state == 1;
    for (const Sprite& s : world.sprites) {
      // The sign is tested before the cast, which would turn -1 into the largest unsigned number.
      if (s.lotag != SECTOR_SOUND_SPRITE || s.sectnum < 0 ||
          static_cast<std::uint64_t>(s.sectnum) != n->sector) {
        continue;
      }
      const XSprite* x = sprite_extension(world, s);
      if (x == nullptr) continue;
      const std::int32_t sound =
          on ? (n->busy_start ? x->data1 : x->data2)
             : (n->busy_start ? x->data3 : static_cast<std::int32_t>(x->data4));
      // Zero or less means that the sprite has no sound for this change. The distances are shorter
      // than the 1500 and 24000 used for the other events.
      if (sound > 0) play_sound(resources, sound, at_sprite(s), false, 1024.0, 16384.0, -1);
    }
  }
}

void AudioEngine::enter_level(const Resources& resources, const World& world) {
  enter_level_heard_by(resources, world, std::nullopt);
}

void AudioEngine::enter_level_heard_by(const Resources& resources, const World& world,
                                       const std::optional<Listener>& listener) {
  {
    // The fade must come before the loop below, or the new ambient voices would fade with the old
    // ones. The lock covers just this block, so it is not held while `play_sound` may be reading
    // the archive.
    std::lock_guard lock(mixer->mutex);
    mixer->mixer.fade_out_voices(false);
    // The level's loops start where the player hears them.
    if (listener) mixer->mixer.listener = *listener;
  }
  for (std::size_t i = 0; i < world.sprites.size(); ++i) {
    const Sprite& s = world.sprites[i];
    if (s.lotag != AMBIENT_SOUND_SPRITE) continue;
    const XSprite* x = sprite_extension(world, s);
    if (x == nullptr || x->data3 <= 0) continue;
    // data1 + 1 would overflow only at the top of the range; saturate there.
    const std::int32_t inner = std::max(x->data1, 1);
    constexpr std::int32_t TOP = std::numeric_limits<std::int32_t>::max();
    // Keeps the outer distance at least one above `data1`: with `data1` 500 and `data2` 200 the
    // sound gets 500 and 501, with `data2` 2000 it gets 500 and 2000.
    const std::int32_t outer = std::max(x->data1 == TOP ? TOP : x->data1 + 1, x->data2);
    // The sprite's index serves as the emitter number, which sets each loop apart from the others
    // and from the one-shot sounds, which pass -1.
    play_sound(resources, x->data3, at_sprite(s), true, static_cast<double>(inner),
               static_cast<double>(outer), static_cast<std::int64_t>(i));
  }
  enter_level_music(*this, resources, world);
}

void AudioEngine::update_listener(const GameState& game) {
  update_listener(game.world, game.player);
}

void AudioEngine::play_game_event(const Resources& resources, const GameState& game,
                                  const GameEvent& event) {
  play_game_event(resources, game.world, event);
}

void AudioEngine::enter_level(const Resources& resources, const GameState& game) {
  // Passing the player's place gives the loops the right gains from their start, before the first
  // `update_listener`.
  enter_level_heard_by(resources, game.world, listener_of(game.player));
}

void AudioEngine::play_movie_sound(Bytes samples, std::uint32_t rate) {
  start_movie_voice(*mixer, std::move(samples), rate);
}

void AudioEngine::stop_movie_sound() {
  stop_movie_voice(*mixer);
}

void AudioEngine::join_ended_producers() {
  // Joins only producers that report their end, so the caller does not wait for one still at work;
  // those stay in the list for a later call.
  std::erase_if(producers, [](ProducerThread& p) {
    if (!p.ended()) return false;
    if (p.joinable()) p.join();
    return true;
  });
}

void AudioEngine::set_volumes(float volume, float music_volume) {
  set_mixer_volumes(*mixer, volume, music_volume);
}

void AudioEngine::device_removed(std::uint32_t device_id) {
  // Removal of another device is ignored. For the engine's own the loss is reported here, and no
  // other device is opened in its place.
  if (stream && stream->is_device(device_id)) audio_error_callback("audio device removed");
}

}  // namespace gw
