/*
 * Tests the audio engine from raw SFX records up to mixed output samples. Apart from one test for
 * SDL's dummy driver, no device is involved: a fake output captures the data callback, and the
 * tests call that or the mixer themselves. Archives are built in memory, opened by with_archive
 * and passed to start, which creates an engine on the fake output. The tests then read the
 * engine's sound cache, random state and mixer fields to see what an operation changed. The mixer
 * is shared with the output callback, so the helper that lists voices copies them under its mutex.
 */
#include "gravewick/audio/audio.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "game/game.h"
#include "game/records.h"
#include "game/world.h"
#include "testkit/mutate.h"
#include "testkit/rff_writer.h"
#include "testkit/scratch.h"
#include "testkit/sfx_writer.h"
#include "testkit/timbre_writer.h"

namespace gw::audio_test {
namespace {

using testkit::RffBuilder;
using testkit::sfx_record;
using testkit::SfxFields;

// An output that hands its data callback to the test instead of a device.
struct FakeOutputState {
  // Filled by build_stream; a start-up test calls the f32 or the i16 member of it, whichever
  // matches the configured format.
  AudioDataCallback data;
  bool built = false;
  bool playing = false;
  // Readable after the output is gone, because the test holds its own handle of this state.
  bool dropped = false;
};

// The engine takes ownership of the output, so whatever a test wants to see later goes into the
// shared state and not into members.
class FakeOutput final : public AudioOutput {
 public:
  FakeOutput(std::shared_ptr<FakeOutputState> state, AudioOutputConfig config)
      : state_(std::move(state)), config_(std::move(config)) {}
  // Like a device, releases the callbacks (and their handles of the mixer) when dropped.
  ~FakeOutput() override {
    // The state outlives the output. Without this line the test's own handle of the state would
    // keep the callback, and so the mixer, alive after the engine is gone.
    state_->data = {};
    state_->dropped = true;
  }

  std::expected<AudioOutputConfig, std::string> default_config() override {
    if (config_error) return std::unexpected(*config_error);
    return config_;
  }
  std::optional<std::string> build_stream(AudioDataCallback data) override {
    // Here a text means failure and an empty optional means success. Returning early leaves built
    // false and stores no callback.
    if (build_error) return build_error;
    state_->data = std::move(data);
    state_->built = true;
    return std::nullopt;
  }
  std::optional<std::string> play() override {
    if (play_error) return play_error;
    state_->playing = true;
    return std::nullopt;
  }
  bool is_device(std::uint32_t id) const override { return id == 7; }

  // Set by a test before the output is handed over; each one makes the matching call fail with
  // that text.
  std::optional<std::string> config_error, build_error, play_error;

 private:
  std::shared_ptr<FakeOutputState> state_;
  AudioOutputConfig config_;
};

// The fade test depends on this default rate: 5 ms of 22050 Hz is 110 whole frames.
AudioOutputConfig f32_config(std::uint32_t rate = 22050) {
  return {.rate = rate, .channels = 2, .format = AudioSampleFormat::F32, .format_name = "F32"};
}

Resources with_archive(const RffBuilder& rff) {
  Resources r;
  Result<RffArchive> a = open_rff(rff.build());
  // EXPECT and not ASSERT, because ASSERT needs a function returning void. After a failure the
  // resources come back without a sound archive and the test goes on.
  EXPECT_TRUE(a.has_value());
  if (a) r.sounds = std::move(*a);
  return r;
}

// One effect: SFX record `id` naming sample entry NAME.RAW of `samples` bytes of 200.
void add_effect(RffBuilder& rff, std::uint32_t id, std::string_view name,
                const SfxFields& fields = {}, std::size_t samples = 64) {
  // The name serves twice: as the entry's own name and inside the record, from which the loader
  // forms NAME.RAW to find the samples.
  rff.add(name, "SFX", id, sfx_record(fields, name));
  // Samples are unsigned with 128 as silence, so 200 is a constant level of 72 / 128 = 0.5625, the
  // figure later tests calculate with.
  rff.add(name, "RAW", 0, Bytes(samples, 200));
}

// A caller that passes no state gives up looking at the output. A failed creation is recorded as a
// test failure and yields null.
std::unique_ptr<AudioEngine> start(const Resources& r,
                                   std::shared_ptr<FakeOutputState> state = nullptr,
                                   AudioOutputConfig config = f32_config()) {
  if (!state) state = std::make_shared<FakeOutputState>();
  auto engine = AudioEngine::create(r, std::make_unique<FakeOutput>(state, std::move(config)));
  // The error may be read only when there is no engine, hence the choice inside the message.
  EXPECT_TRUE(engine.has_value()) << (engine ? "" : engine.error());
  return engine ? std::move(*engine) : nullptr;
}

// Returns a copy made under the lock, so a test can examine the voices without holding the mutex.
std::vector<Voice> voices(AudioEngine& e) {
  std::lock_guard lock(e.mixer->mutex);
  return e.mixer->mixer.voices;
}

// --- SFX records ---

// A hand-typed record: volume 80, pitch 0x8000, pitch range 0, rate code 5, no loop, "DOOR".
TEST(SfxRecord, GoldenBytes) {
  // Fields are little-endian: volume at byte 0 (0x50 = 80), pitch at 4 (00 80 00 00 = 0x8000),
  // rate code at 12, loop start at 16 (all FF = -1, no loop). The name begins at byte 20.
  const Bytes rec = {0x50, 0, 0, 0,    0,    0x80, 0,    0,   0,   0,   0,   0, 5,
                     0,    0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'D', 'O', 'O', 'R', 0};
  EXPECT_EQ(sfx_sample_name(rec), "DOOR.RAW");
  std::optional<Sound> s = sound_from_sfx(rec, Bytes{1, 2, 3});
  ASSERT_TRUE(s);
  // A volume of 80 is level 1.0, and pitch counts in 65536ths: 0x8000 / 0x10000 = 0.5.
  EXPECT_EQ(s->volume, 1.0f);
  EXPECT_EQ(s->pitch, 0.5f);
  EXPECT_EQ(s->rate, 22050u);
  EXPECT_FALSE(s->loop_start);
  EXPECT_EQ(s->samples, (Bytes{1, 2, 3}));
  // The writer makes the same bytes.
  EXPECT_EQ(sfx_record({.volume = 80, .pitch = 0x8000, .rate_code = 5}, "DOOR"), rec);
}

// One row of input fields and the sound they must give. Fields a row leaves out keep the writer's
// defaults, which come out as volume 1.0, pitch 1.0, 11025 Hz and no loop.
struct FieldCase {
  SfxFields fields;
  float volume;
  float pitch;
  std::uint32_t rate;
  std::optional<std::size_t> loop_start;
};

// Loaded through the archive, so the round trip covers the lookup of the sample entry too.
TEST(SfxRecord, FieldsBecomeTheSound) {
  // Volume is the field over 80, held to 0..2: 200 / 80 = 2.5 becomes 2.0 and -5 becomes 0. A
  // pitch of zero or less falls back to 1.0. Rate codes 5 and 8 both give 22050, 9 gives 44100,
  // and 4 and -1 give 11025. A loop start of 300 is kept although the effect has 64 samples.
  static const FieldCase cases[] = {
      {{.volume = 80}, 1.0f, 1.0f, 11025, std::nullopt},
      {{.volume = 200}, 2.0f, 1.0f, 11025, std::nullopt},
      {{.volume = 40}, 0.5f, 1.0f, 11025, std::nullopt},
      {{.volume = -5}, 0.0f, 1.0f, 11025, std::nullopt},
      {{.pitch = 32768}, 1.0f, 0.5f, 11025, std::nullopt},
      {{.pitch = 0}, 1.0f, 1.0f, 11025, std::nullopt},
      {{.pitch = -65536}, 1.0f, 1.0f, 11025, std::nullopt},
      {{.rate_code = 4}, 1.0f, 1.0f, 11025, std::nullopt},
      {{.rate_code = 5}, 1.0f, 1.0f, 22050, std::nullopt},
      {{.rate_code = 8}, 1.0f, 1.0f, 22050, std::nullopt},
      {{.rate_code = 9}, 1.0f, 1.0f, 44100, std::nullopt},
      {{.rate_code = -1}, 1.0f, 1.0f, 11025, std::nullopt},
      {{.loop_start = 0}, 1.0f, 1.0f, 11025, 0},
      {{.loop_start = 300}, 1.0f, 1.0f, 11025, 300},
  };
  RffBuilder rff;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Ids are the row number plus one, and each row has its own name so that it finds its own
    // sample entry.
    add_effect(rff, static_cast<std::uint32_t>(i + 1), fmt::format("S{}", i), cases[i].fields);
  }
  Resources r = with_archive(rff);
  // Loading needs neither an output nor a mixer, so a plain engine will do.
  AudioEngine e;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    std::shared_ptr<const Sound> s = e.load_sound(r, static_cast<std::int32_t>(i + 1));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->volume, cases[i].volume);
    EXPECT_EQ(s->pitch, cases[i].pitch);
    EXPECT_EQ(s->rate, cases[i].rate);
    EXPECT_EQ(s->loop_start, cases[i].loop_start);
    EXPECT_EQ(s->samples, Bytes(64, 200));
  }
}

TEST(SfxRecord, NameField) {
  // The flag decides whether a 0 byte closes the name. The name starts at byte 20, so a record of
  // exactly 20 bytes has no name field and is rejected, while one more byte makes an empty name
  // valid.
  auto rec = [](std::string_view name, bool terminate) { return sfx_record({}, name, terminate); };
  EXPECT_FALSE(sfx_sample_name(rec("", false)));  // exactly 20 bytes
  EXPECT_FALSE(sound_from_sfx(rec("", false), {}));
  EXPECT_EQ(sfx_sample_name(rec("", true)), ".RAW");                        // 21 bytes, a 0 at 20
  EXPECT_EQ(sfx_sample_name(rec("ABCDEFGHIJKL", false)), "ABCDEFGHI.RAW");  // first 9
  EXPECT_EQ(sfx_sample_name(rec("ABC", false)), "ABC.RAW");                 // the entry ends sooner
  // The byte FF is not valid UTF-8 and turns into U+FFFD, which takes three bytes: EF BF BD.
  EXPECT_EQ(sfx_sample_name(rec("AB\xFF", true)), "AB\xEF\xBF\xBD.RAW");
}

TEST(SfxRecord, FailedLoads) {
  RffBuilder rff;
  rff.add("SHORT", "SFX", 1, sfx_record({}, "", false));  // 20 bytes
  rff.add("X", "RAW", 0, Bytes(4, 1));
  rff.add("NONAME", "SFX", 2, sfx_record({}, "", true));  // looks up ".RAW": absent
  rff.add("NORAW", "SFX", 3, sfx_record({}, "MISSING"));
  rff.add_placed("BAD", "SFX", 4, 1u << 30, 40);  // record out of range
  Resources r = with_archive(rff);
  AudioEngine e;
  // Ids 5 and -1 have no record in the archive at all; the others fail at one of the steps set up
  // above.
  for (std::int32_t id : {1, 2, 3, 4, 5, -1}) {
    EXPECT_FALSE(e.load_sound(r, id)) << id;
    // A failure is kept as a null entry, which tells an id that was tried and failed from one that
    // was not tried yet.
    ASSERT_TRUE(e.sounds.contains(id));
    EXPECT_FALSE(e.sounds.at(id));
  }
  EXPECT_FALSE(e.load_sound(Resources{}, 9));  // no sound archive at all
}

TEST(SfxRecord, DamagedRecordsNeverCrash) {
  // The fixed seed gives the same 2000 damaged records on every run, so a failure can be repeated.
  std::mt19937 rng(4242);
  const Bytes valid = sfx_record({.volume = 100, .pitch = 70000, .rate_code = 6}, "WIND");
  for (int iter = 0; iter < 2000; ++iter) {
    Bytes b = valid;
    testkit::mutate_bytes(b, rng, {.max_edits = 4});
    std::optional<Sound> s = sound_from_sfx(b, {});
    std::optional<std::string> name = sfx_sample_name(b);
    // Edits can change the length, and length alone decides: whatever the bytes hold, both
    // functions must accept more than 20 bytes and reject the rest.
    EXPECT_EQ(s.has_value(), b.size() > 20);
    EXPECT_EQ(name.has_value(), b.size() > 20);
    if (s) {
      EXPECT_GE(s->volume, 0.0f);
      EXPECT_LE(s->volume, 2.0f);
      EXPECT_GT(s->pitch, 0.0f);
      // At most 9 name bytes, each of which may grow to the 3 bytes of U+FFFD, plus the 4 of
      // ".RAW": 31 in all.
      EXPECT_LE(name->size(), 9u * 3 + 4);
    }
  }
}

TEST(SfxIds, TypeSfxInDirectoryOrderWithRepeats) {
  std::vector<RffEntry> entries = {
      {.ext = "SFX", .id = 5},  {.ext = "RAW", .id = 6}, {.ext = "SFX", .id = 2},
      {.ext = "SFXX", .id = 3}, {.ext = "SFX", .id = 5}, {.ext = "sfx", .id = 8},
  };
  // The type must match whole and in case, so "SFXX" and "sfx" are left out, while the second 5 is
  // kept.
  EXPECT_EQ(collect_sfx_ids(entries), (std::vector<std::int32_t>{5, 2, 5}));
}

// --- The sound cache ---

TEST(SoundCache, LoadedSoundsStayFailuresLastUntilTheMapChanges) {
  RffBuilder one;
  add_effect(one, 1, "ONE");
  // A copy of the first builder, so effect 1 is in both archives and effect 2 in the second alone.
  RffBuilder both = one;
  add_effect(both, 2, "TWO");
  Resources r1 = with_archive(one);
  Resources r2 = with_archive(both);

  AudioEngine e;
  // Set by hand because this engine does not come from create, and the listener pass further down
  // works on the mixer.
  e.mixer = std::make_shared<SharedMixer>(22050.0);
  std::shared_ptr<const Sound> a = e.load_sound(r1, 1);
  ASSERT_TRUE(a);
  EXPECT_FALSE(e.load_sound(r1, 2));
  // The cache answers without the archive: the loaded sound and the recorded failure.
  EXPECT_EQ(e.load_sound(Resources{}, 1), a);
  // The second archive does hold effect 2, yet the failure recorded from the first one still
  // answers.
  EXPECT_FALSE(e.load_sound(r2, 2));

  World w;
  w.name = "E1M1";
  // The map name differs from the engine's, so this pass drops the recorded failures and stores
  // the new name.
  e.update_listener(w, Player{});
  EXPECT_EQ(e.map_name, "E1M1");
  EXPECT_TRUE(e.load_sound(r2, 2));            // read again on the new map
  EXPECT_EQ(e.load_sound(Resources{}, 1), a);  // a loaded sound is not
  // Records a fresh failure under E1M1, for the check that a pass on the same map leaves it alone.
  EXPECT_FALSE(e.load_sound(r1, 3));
  e.update_listener(w, Player{});  // same map: failures stay
  EXPECT_TRUE(e.sounds.contains(3));
}

// --- Start-up ---

TEST(AudioStartup, FloatAndIntegerStreamsMixTheSharedMixer) {
  RffBuilder rff;
  add_effect(rff, 1, "ONE");
  Resources r = with_archive(rff);
  for (AudioSampleFormat format : {AudioSampleFormat::F32, AudioSampleFormat::I16}) {
    auto state = std::make_shared<FakeOutputState>();
    auto e = start(r, state, {.rate = 11025, .channels = 2, .format = format, .format_name = "x"});
    ASSERT_TRUE(e);
    EXPECT_TRUE(state->built && state->playing);
    // The mixer runs at the rate the output reported, so no later step has to convert it.
    EXPECT_EQ(e->mixer->mixer.output_rate, 11025.0);
    EXPECT_EQ(e->mixer->mixer.volume, 0.8f);
    EXPECT_EQ(e->mixer->mixer.music_volume, 0.0f);
    EXPECT_FALSE(e->timbres);
    EXPECT_EQ(e->rng, 12345u);
    // A default position is not positional, which gives the fixed gain of 0.7 on both sides.
    e->play_sound(r, 1, {}, true, 1.0, 2.0, -1);
    // 200 - 128 = 72/128 at gain 0.7 x volume 0.8.
    const float expect = 72.0f / 128.0f * 0.7f * 0.8f;
    if (format == AudioSampleFormat::F32) {
      ASSERT_TRUE(state->data.f32);
      std::vector<float> out(8, 0.0f);
      state->data.f32(out);
      // The first frame is already at full level, 0.5625 x 0.7 x 0.8 = 0.315: a new voice starts
      // without a fade-in. Index 7 is the right side of the fourth frame.
      EXPECT_NEAR(out[0], expect, 1e-6);
      EXPECT_NEAR(out[7], expect, 1e-6);
    } else {
      ASSERT_TRUE(state->data.i16);
      std::vector<std::int16_t> out(8, 0);
      state->data.i16(out);
      // 0.315 x 32767 is about 10321.6; the tolerance of 1 allows for either rounding or
      // truncation.
      EXPECT_NEAR(out[0], expect * 32767.0f, 1.0f);
    }
    // A weak handle watches the mixer without keeping it alive. It expires only if both the engine
    // and the callback have let go.
    std::weak_ptr<SharedMixer> mixer = e->mixer;
    e.reset();
    EXPECT_TRUE(state->dropped);
    EXPECT_TRUE(mixer.expired());  // the callback's handle went with the stream
  }
}

TEST(AudioStartup, FailuresReturnTheirText) {
  Resources r;
  // Runs setup on the output before ownership passes to create, the last moment the test can reach
  // it. An unexpected success returns an empty text, which matches none of the expected errors.
  auto fail = [&r](auto setup, AudioOutputConfig config = f32_config()) {
    auto state = std::make_shared<FakeOutputState>();
    auto out = std::make_unique<FakeOutput>(state, std::move(config));
    setup(*out);
    auto e = AudioEngine::create(r, std::move(out));
    // The output has to be destroyed by the failed creation itself, as nothing but the state is
    // left in the test's hands.
    EXPECT_TRUE(state->dropped);
    return e ? std::string() : e.error();
  };
  auto none = [](FakeOutput&) {};
  EXPECT_EQ(fail([](FakeOutput& o) { o.config_error = "no audio device"; }), "no audio device");
  EXPECT_EQ(fail(none, {.rate = 48000,
                        .channels = 2,
                        .format = AudioSampleFormat::Other,
                        .format_name = "S32LSB"}),
            "unsupported sample format S32LSB");
  EXPECT_EQ(fail([](FakeOutput& o) { o.build_error = "cannot build"; }), "cannot build");
  EXPECT_EQ(fail([](FakeOutput& o) { o.play_error = "cannot play"; }), "cannot play");
  // A missing output is reported as an error as well.
  EXPECT_FALSE(AudioEngine::create(r, nullptr));
}

TEST(AudioStartup, PreloadFillsTheCacheAndReadsTheInstrumentBank) {
  RffBuilder rff;
  add_effect(rff, 3, "A");
  rff.add("B", "SFX", 4, sfx_record({}, "NOPE"));
  add_effect(rff, 3, "C");  // a repeated id
  rff.add_file("GMTIMBRE.TMB", testkit::timbre_bank({}));
  Resources r = with_archive(rff);
  auto e = start(r);
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->timbres);
  // Three records with two distinct ids make two entries: 3 loaded, and 4 as a recorded failure
  // because its sample entry is absent.
  ASSERT_EQ(e->sounds.size(), 2u);
  EXPECT_TRUE(e->sounds.at(3));
  EXPECT_FALSE(e->sounds.at(4));
  EXPECT_EQ(e->rng, 12345u);  // preloading starts no voice
}

TEST(AudioStartup, WithoutArchiveNothingLoadsAndTheRandomStateStays) {
  Resources r;
  auto e = start(r);
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->sounds.empty());
  EXPECT_FALSE(e->timbres);
  // No sound is found, so no voice starts and no pitch jitter is drawn; the random state keeps its
  // starting value.
  e->play_sound(r, 5, {}, false, 1.0, 2.0, -1);
  EXPECT_EQ(e->rng, 12345u);
  EXPECT_TRUE(voices(*e).empty());
}

TEST(AudioStartup, ProfileLineCountsEveryId) {
  RffBuilder rff;
  for (std::uint32_t id = 0; id < 300; ++id) {
    // Even ids load and odd ones name a sample entry that does not exist. The reported count of
    // 300 therefore includes failures.
    if (id % 2 == 0) {
      add_effect(rff, id, fmt::format("S{}", id), {}, 4);
    } else {
      rff.add(fmt::format("S{}", id), "SFX", id, sfx_record({}, "GONE"));
    }
  }
  Resources r = with_archive(rff);
  testkit::set_env("GW_PROFILE", "");
  // Capturing has to begin before the engine is created, because the line is written during the
  // preload.
  testing::internal::CaptureStderr();
  auto e = start(r);
  const std::string err = testing::internal::GetCapturedStderr();
  // Removed again so that the setting does not reach the tests that run afterwards in this
  // process.
  testkit::unset_env("GW_PROFILE");
  // regex_match compares the whole text, so any other output on stderr fails the test too.
  EXPECT_TRUE(std::regex_match(err, std::regex("preloaded 300 sounds in [0-9]+\\.[0-9] ms\n")))
      << err;
}

// Runs on SDL's dummy driver when the test environment selects it.
TEST(AudioStartup, SdlDummyDriver) {
  const char* driver = std::getenv("SDL_AUDIODRIVER");
  if (driver == nullptr || std::string_view(driver) != "dummy") {
    GTEST_SKIP() << "SDL_AUDIODRIVER is not dummy";
  }
  // Without an output argument, create opens its own default one.
  auto e = AudioEngine::create(Resources{});
  ASSERT_TRUE(e) << e.error();
  EXPECT_GT((*e)->mixer->mixer.output_rate, 0.0);
}

// --- Game events and levels ---

class AudioPlay : public ::testing::Test {
 protected:
  void SetUp() override {
    RffBuilder rff;
    for (std::uint32_t id : {10u, 11u, 12u, 13u, 20u, 30u}) {
      add_effect(rff, id, fmt::format("S{}", id));
    }
    resources = with_archive(rff);
    engine = start(resources);
    // A fatal failure in SetUp keeps the test body from running, so the tests may use the engine
    // without checking it.
    ASSERT_TRUE(engine);
    world.xsprites.push_back(XSprite{});  // index 0 is never used
  }

  // A sprite of `type` in `sector` with an XSprite holding data1..data4.
  void add_sprite(std::int16_t type, std::int16_t sector, std::int32_t d1, std::int32_t d2,
                  std::int32_t d3, std::uint32_t d4, bool extension = true) {
    Sprite s;
    // The x position is 100 times the sprite's index, so a voice's position tells which sprite
    // started it.
    s.x = 100 * static_cast<std::int32_t>(world.sprites.size());
    s.y = -7;
    s.z = 4096;
    s.lotag = type;
    s.sectnum = sector;
    if (extension) {
      // The index is taken before the append, so it names the XSprite pushed just below.
      s.extra = static_cast<std::int16_t>(world.xsprites.size());
      XSprite x;
      x.data1 = d1;
      x.data2 = d2;
      x.data3 = d3;
      x.data4 = d4;
      world.xsprites.push_back(x);
    }
    world.sprites.push_back(s);
  }

  // Lists sound ids in voice order by matching each voice's sound pointer against the cache. Movie
  // sound is not in the cache, so its voice adds nothing to the list.
  std::vector<std::int32_t> played_sounds() {
    std::vector<std::int32_t> ids;
    for (const Voice& v : voices(*engine)) {
      for (const auto& [id, s] : engine->sounds) {
        if (s == v.sound) ids.push_back(id);
      }
    }
    return ids;
  }

  Resources resources;
  std::unique_ptr<AudioEngine> engine;
  World world;
};

TEST_F(AudioPlay, SoundEvents) {
  engine->play_game_event(resources, world, GameEvent{GameEvent::Sound{10}});
  engine->play_game_event(resources, world,
                          GameEvent{GameEvent::PositionalSound{1.0, 2.0, 3.0, 11}});
  engine->play_game_event(resources, world, GameEvent{GameEvent::OtherSound{12}});
  engine->play_game_event(resources, world, GameEvent{GameEvent::Message{"hi"}});
  engine->play_game_event(resources, world, GameEvent{GameEvent::Sound{99}});  // no such sound
  std::vector<Voice> v = voices(*engine);
  // Five events make three voices: a message has no sound, and effect 99 fails to load.
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(played_sounds(), (std::vector<std::int32_t>{10, 11, 12}));
  EXPECT_FALSE(v[0].emitter_pos.positional);
  EXPECT_TRUE(v[1].emitter_pos.positional);
  EXPECT_EQ(v[1].emitter_pos.x, 1.0);
  EXPECT_EQ(v[1].emitter_pos.z, 3.0);
  EXPECT_FALSE(v[2].emitter_pos.positional);
  for (const Voice& x : v) {
    EXPECT_FALSE(x.looping);
    EXPECT_EQ(x.min_dist, 1500.0);
    EXPECT_EQ(x.max_dist, 24000.0);
    EXPECT_EQ(x.emitter, -1);
  }
  // The generator advanced once per started voice: three LCG steps from 12345.
  std::uint32_t rng = 12345;
  // The function advances the state it is given by reference; its result is not needed here.
  for (int i = 0; i < 3; ++i) next_pitch_jitter(rng);
  EXPECT_EQ(engine->rng, rng);
}

// A sector's new state, whether its movement is starting or ending, and the sounds expected from
// the sprites below.
struct SectorCase {
  std::uint8_t state;
  bool busy_start;
  std::vector<std::int32_t> sounds;
};

TEST_F(AudioPlay, SectorStateSounds) {
  // Each data field belongs to one moment: data1 when turning on starts, data2 when it ends, data3
  // when turning off starts, data4 when it ends.
  add_sprite(SECTOR_SOUND_SPRITE, 2, 10, 11, 12, 13);
  add_sprite(SECTOR_SOUND_SPRITE, 3, 20, 20, 20, 20);     // another sector
  add_sprite(SECTOR_SOUND_SPRITE, 2, 30, 0, -4, 0);       // 0 or less: nothing
  add_sprite(SECTOR_SOUND_SPRITE, 2, 0, 0, 0, 0, false);  // no XSprite
  add_sprite(AMBIENT_SOUND_SPRITE, 2, 20, 20, 20, 20);    // another type
  static const SectorCase cases[] = {
      {1, true, {10, 30}}, {1, false, {11}}, {0, true, {12}},
      {0, false, {13}},    {2, false, {13}},  // any state but 1 is off
  };
  for (const SectorCase& c : cases) {
    SCOPED_TRACE(fmt::format("state {} busy {}", c.state, c.busy_start));
    engine->enter_level(resources, World{});  // clears the voices
    engine->play_game_event(resources, world,
                            GameEvent{GameEvent::SectorNotice{
                                .sector = 2, .state = c.state, .busy_start = c.busy_start}});
    EXPECT_EQ(played_sounds(), c.sounds);
    for (const Voice& v : voices(*engine)) {
      EXPECT_TRUE(v.emitter_pos.positional);
      EXPECT_EQ(v.emitter_pos.y, -7.0);
      EXPECT_EQ(v.emitter_pos.z, 4096.0);
      // Sector sounds carry shorter distances than the 1500 and 24000 of plain game events.
      EXPECT_EQ(v.min_dist, 1024.0);
      EXPECT_EQ(v.max_dist, 16384.0);
      EXPECT_EQ(v.emitter, -1);
    }
  }
}

TEST_F(AudioPlay, EnterLevelStartsAmbientLoopsAndKeepsTheMovieSoundtrack) {
  add_sprite(AMBIENT_SOUND_SPRITE, 0, 0, 0, 10, 0);              // distances 1 and 1
  add_sprite(AMBIENT_SOUND_SPRITE, 0, 2000, 500, 11, 0);         // 2000 and 2001
  add_sprite(AMBIENT_SOUND_SPRITE, 0, 300, 9000, 0, 0);          // no sound
  add_sprite(AMBIENT_SOUND_SPRITE, 0, 300, 9000, 12, 0, false);  // no XSprite
  add_sprite(AMBIENT_SOUND_SPRITE, 0, 300, 9000, 12, 0);         // 300 and 9000
  add_sprite(AMBIENT_SOUND_SPRITE, 0, std::numeric_limits<std::int32_t>::max(), 0, 13, 0);

  // Entering the level must remove this voice: effect 20 is absent from the sounds expected below.
  engine->play_sound(resources, 20, {}, true, 1.0, 2.0, -1);  // an old loop
  engine->play_movie_sound(Bytes(100, 128), 22050);
  engine->enter_level(resources, world);

  std::vector<Voice> v = voices(*engine);
  // The movie voice, which survives the level change, plus the four ambient sprites that have both
  // an XSprite and a sound.
  ASSERT_EQ(v.size(), 5u);
  EXPECT_EQ(v[0].emitter, MOVIE_EMITTER);
  EXPECT_TRUE(engine->mixer->mixer.music_suspended);
  struct Want {
    std::int64_t emitter;
    double min_dist, max_dist;
  };
  // The distances follow max(data1, 1) and max(data2, data1 + 1): 0 and 0 give 1 and 1, 2000 and
  // 500 give 2000 and 2001. For the largest 32-bit value the sum stays at 2147483647 instead of
  // wrapping. The emitter is the sprite's index, so 2 and 3 are skipped.
  static const Want want[] = {
      {0, 1.0, 1.0}, {1, 2000.0, 2001.0}, {4, 300.0, 9000.0}, {5, 2147483647.0, 2147483647.0}};
  for (std::size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(i);
    // Voice 0 is the movie, so the ambient voices begin one place later.
    const Voice& x = v[i + 1];
    EXPECT_TRUE(x.looping);
    EXPECT_TRUE(x.emitter_pos.positional);
    EXPECT_EQ(x.emitter, want[i].emitter);
    EXPECT_EQ(x.emitter_pos.x, 100.0 * static_cast<double>(want[i].emitter));
    EXPECT_EQ(x.min_dist, want[i].min_dist);
    EXPECT_EQ(x.max_dist, want[i].max_dist);
  }
  EXPECT_EQ(played_sounds(), (std::vector<std::int32_t>{10, 11, 12, 13}));

  engine->stop_movie_sound();
  EXPECT_EQ(voices(*engine).size(), 4u);
  // Music is suspended for as long as the movie sound plays, and stopping that lifts it.
  EXPECT_FALSE(engine->mixer->mixer.music_suspended);
  engine->set_volumes(0.25f, 0.5f);
  EXPECT_EQ(engine->mixer->mixer.volume, 0.25f);
  EXPECT_EQ(engine->mixer->mixer.music_volume, 0.5f);
}

TEST_F(AudioPlay, ListenerRegainsPositionalVoices) {
  engine->play_game_event(resources, world,
                          GameEvent{GameEvent::PositionalSound{30000.0, 0.0, 0.0, 10}});
  engine->play_game_event(resources, world, GameEvent{GameEvent::Sound{11}});
  GameState game;
  game.world = world;
  engine->update_listener(game);
  std::vector<Voice> v = voices(*engine);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].gain_left, 0.0f);  // beyond max_dist 24000
  EXPECT_EQ(v[0].gain_right, 0.0f);
  EXPECT_EQ(v[1].gain_left, 0.7f);  // non-positional: untouched
}

// --- Where a new voice is heard ---

// An engine on a fake 22050 Hz output with effect 10 (64 samples of 200, level 80) and unit
// effects volume.
struct HeardEngine {
  HeardEngine() {
    RffBuilder rff;
    add_effect(rff, 10, "S10");
    resources = with_archive(rff);
    engine = start(resources);
    // Replaces the 0.8 set at start-up, so that the output is simply gain times sample. The fake
    // output runs no thread, so nothing else touches the mixer here.
    engine->mixer->mixer.volume = 1.0f;
  }

  // The first frame of the next output buffer, left and right.
  std::pair<float, float> next_frame() {
    // Room for 64 interleaved stereo frames. Mixing moves the voices on, so each call hears the
    // following buffer.
    std::vector<float> out(2 * 64);
    std::lock_guard lock(engine->mixer->mutex);
    engine->mixer->mixer.mix(out, 2);
    return {out[0], out[1]};
  }

  Resources resources;
  std::unique_ptr<AudioEngine> engine;
};

// Where a new positional voice is heard in its first buffer: a level's loop started by
// `enter_level` before any listener pass of the new level, or an event's sound started after a
// listener pass. Each case gives the emitter's offset from the player and the two gains it must
// get, as the listener pass computes them.
struct HeardCase {
  const char* name;
  bool event;    // a game event's sound (distances 1500 and 24000), else a loop (200 and 1000)
  // 512 is a quarter turn, from +x to +y.
  double angle;  // the player's facing
  double dx, dy;
  double dz;  // in height units, 16 to a map unit
  // Each gain is pan x attenuation x 1.4, and a centred pan of 0.5 gives the usual 0.7.
  // Attenuation falls from 1 at the inner distance to 0 at the outer: a loop at 600 has (1000 -
  // 600) / (1000 - 200) = 0.5, an event at 12750 has (24000 - 12750) / 22500 = 0.5. The right side
  // is then 0.9 x 0.5 x 1.4 = 0.63.
  float left, right;
};

// Loops, at 600 units half level: facing +x (angle 0) a point along +y is on the right (pan
// 0.9); facing +y (512) a point along +x is on the left.
const HeardCase HEARD_CASES[] = {
    {"LoopHalfwayOnTheRight", false, 0.0, 0.0, 600.0, 0.0, 0.1f * 0.5f * 1.4f, 0.9f * 0.5f * 1.4f},
    {"LoopHalfwayOnTheLeftFacingSouth", false, 512.0, 600.0, 0.0, 0.0, 0.9f * 0.5f * 1.4f,
     0.1f * 0.5f * 1.4f},
    {"LoopWithinItsInnerDistanceAhead", false, 0.0, 150.0, 0.0, 0.0, 0.7f, 0.7f},
    {"LoopBeyondItsOuterDistance", false, 0.0, -3000.0, 0.0, 0.0, 0.0f, 0.0f},
    {"LoopFarBelowCountsASixteenth", false, 0.0, 0.0, 0.0, 16.0 * 600.0, 0.35f, 0.35f},
    {"EventBeyondItsOuterDistance", true, 0.0, 30000.0, 0.0, 0.0, 0.0f, 0.0f},
    {"EventOnTheRight", true, 0.0, 0.0, 12750.0, 0.0, 0.1f * 0.5f * 1.4f, 0.9f * 0.5f * 1.4f},
};

class LevelSoundsHeard : public ::testing::TestWithParam<HeardCase> {};

TEST_P(LevelSoundsHeard, FirstBufferAtTheAttenuatedPannedLevel) {
  const HeardCase& c = GetParam();
  HeardEngine h;
  GameState game;
  // With the player away from the origin, a gain worked out from the emitter's absolute position
  // would come out wrong.
  game.player.x = 5000.0;
  game.player.y = -2000.0;
  game.player.z = 8192.0;
  game.player.angle = c.angle;
  const double x = game.player.x + c.dx;
  const double y = game.player.y + c.dy;
  const double z = game.player.z + c.dz;
  if (c.event) {
    // An event's sound is placed by the listener stored in this pass, so the pass has to come
    // first.
    h.engine->update_listener(game);
    h.engine->play_game_event(h.resources, game,
                              GameEvent{GameEvent::PositionalSound{x, y, z, 10}});
  } else {
    World& world = game.world;
    world.name = "E1M1";
    // Fills the unused index 0, so that the XSprite added below gets index 1, the value put into
    // extra.
    world.xsprites.push_back(XSprite{});
    Sprite s;
    s.x = static_cast<std::int32_t>(x);
    s.y = static_cast<std::int32_t>(y);
    s.z = static_cast<std::int32_t>(z);
    s.lotag = AMBIENT_SOUND_SPRITE;
    s.extra = 1;
    XSprite xs;
    xs.data1 = 200;
    xs.data2 = 1000;
    xs.data3 = 10;
    world.xsprites.push_back(xs);
    world.sprites.push_back(s);
    // No listener pass comes before this call, so entering the level has to take the listener from
    // the game state it is given.
    h.engine->enter_level(h.resources, game);
  }
  const float sample = static_cast<float>(200 - 128) / 128.0f;
  const auto [left, right] = h.next_frame();
  // The very first frame counts: a voice that began at its plain gain and was corrected by a later
  // pass would fail here.
  EXPECT_NEAR(left, c.left * sample, 1e-5f);
  EXPECT_NEAR(right, c.right * sample, 1e-5f);
}

// The case name becomes part of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(LevelSounds, LevelSoundsHeard, ::testing::ValuesIn(HEARD_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

// --- Cuts ---

// What plays before a cut: the effect's loop, and music of a steady level, at the default
// volumes; and the cut. Each output is steady before the cut and after its fade.
struct CutCase {
  const char* name;
  // Extra set-up for the case, or null when the common set-up is enough.
  void (*before)(HeardEngine&);
  void (*cut)(HeardEngine&);
};

// The lambdas capture nothing, which lets them convert to plain function pointers. A movie of
// 40000 samples lasts about 1.8 s at 22050 Hz, while the test mixes 7 x 512 frames, about 0.16 s,
// so no soundtrack ends by itself.
const CutCase CUT_CASES[] = {
    {"VoiceRemovedAtLevelEntry", nullptr,
     [](HeardEngine& h) { h.engine->enter_level(h.resources, World{}); }},
    {"MovieStartsAndSuspendsTheMusic", nullptr,
     [](HeardEngine& h) { h.engine->play_movie_sound(Bytes(40000, 128), 22050); }},
    {"MovieSkipped", [](HeardEngine& h) { h.engine->play_movie_sound(Bytes(40000, 250), 22050); },
     [](HeardEngine& h) { h.engine->stop_movie_sound(); }},
    // The next soundtrack silent, so that only the cut is heard.
    {"MovieReplaced", [](HeardEngine& h) { h.engine->play_movie_sound(Bytes(40000, 250), 22050); },
     [](HeardEngine& h) { h.engine->play_movie_sound(Bytes(40000, 128), 22050); }},
    {"MusicSwitchedOffInTheMenu", nullptr,
     [](HeardEngine& h) { h.engine->set_volumes(0.8f, 0.0f); }},
    {"MusicSwitchedOnInTheMenu", [](HeardEngine& h) { h.engine->set_volumes(0.8f, 0.0f); },
     [](HeardEngine& h) { h.engine->set_volumes(0.8f, 0.6f); }},
    {"MusicChangedAtALevelChange", [](HeardEngine& h) { h.engine->music_track = 9; },
     [](HeardEngine& h) {
       World w;
       w.name = "E1M2";
       h.engine->enter_level(h.resources, w);
     }},
    {"EffectsVolumeChanged", nullptr, [](HeardEngine& h) { h.engine->set_volumes(0.2f, 0.6f); }},
};

class SoundCuts : public ::testing::TestWithParam<CutCase> {};

// The largest step between two output samples at a cut is the one of a straight fade over the
// mixer's fade length, and the output is at its new level when the fade ends.
TEST_P(SoundCuts, FadeOverTheSameShortLength) {
  const CutCase& c = GetParam();
  HeardEngine h;
  Mixer& m = h.engine->mixer->mixer;
  h.engine->set_volumes(0.8f, 0.6f);
  // Every sample of the effect is 200, so its loop is a flat line and adds no steps of its own.
  h.engine->play_sound(h.resources, 10, EmitterPos{}, true, 1.0, 2.0, -1);
  auto [music, receiver] = make_pcm_channel();
  // The music is constant too, which leaves the cut as the one source of change. The channel must
  // accept all six blocks before anything reads from it.
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(music.send(PcmBlock(44100, 16000)));
  {
    std::lock_guard lock(h.engine->mixer->mutex);
    m.music.emplace(std::move(receiver));
  }
  if (c.before) c.before(h);
  const std::size_t frames = 512;
  std::vector<float> out(2 * frames);
  // 4 x 512 = 2048 frames, far beyond the 110 of a fade.
  for (int i = 0; i < 4; ++i) m.mix(out, 2);  // past the fades of what was set up
  // Copied because the same buffer is used again for the output after the cut.
  const std::vector<float> before = out;
  c.cut(h);
  std::vector<float> after;
  for (int i = 0; i < 3; ++i) {
    m.mix(out, 2);
    after.insert(after.end(), out.begin(), out.end());
  }

  const std::uint32_t n = m.fade_frames;
  EXPECT_EQ(n, 110u);  // 5 ms at 22050 Hz
  for (std::size_t ch = 0; ch < 2; ++ch) {
    SCOPED_TRACE(ch);
    // The last frame before the cut, the level the fade starts from; the last of the 1536 frames
    // after it gives the level it ends on.
    const float from = before[before.size() - 2 + ch];
    const float to = after[after.size() - 2 + ch];
    // If a cut changed nothing, the checks below would hold without showing any fade.
    EXPECT_NE(from, to);
    // Starts with the step across the cut itself, from the last old sample to the first new one,
    // where a click would be.
    float largest = std::abs(after[ch] - from);
    for (std::size_t i = 1; i < after.size() / 2; ++i)
      largest = std::max(largest, std::abs(after[2 * i + ch] - after[2 * (i - 1) + ch]));
    // A straight fade moves 1/110 of the whole change per frame; one percent and a tiny constant
    // are added for float rounding.
    EXPECT_LE(largest, std::abs(to - from) / static_cast<float>(n) * 1.01f + 1e-6f)
        << "from " << from << " to " << to;
    // At the new level from the fade's end on, not before.
    EXPECT_NEAR(after[2 * (n - 1) + ch], to, 1e-6f);
    // Frame 55 is the 56th step of 110, so a straight fade has about 49 percent left to go.
    // Demanding over 25 percent rules out a fade that finishes much too early.
    EXPECT_GT(std::abs(after[2 * (n / 2) + ch] - to), 0.25f * std::abs(to - from));
  }
}

INSTANTIATE_TEST_SUITE_P(Cuts, SoundCuts, ::testing::ValuesIn(CUT_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace gw::audio_test
