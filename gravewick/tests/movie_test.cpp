#include "gravewick/movie/movie.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/fileio.h"
#include "game/resources.h"
#include "gravewick/audio/audio.h"
#include "gravewick/audio/mixer.h"
#include "testkit/mutate.h"
#include "testkit/scratch.h"
#include "testkit/smk_encoder.h"
#include "testkit/wav_writer.h"

namespace gw::movie_test {
namespace {

using namespace std::chrono_literals;
using testkit::WavSpec;

// Where the tests' movies are opened: any instant does, the movie is timed from it.
constexpr MovieClock::time_point OPENED{std::chrono::hours(100)};

constexpr std::uint32_t MOVIE_W = 16;
constexpr std::uint32_t MOVIE_H = 8;

testkit::SmkPalette ramp_palette() {
  testkit::SmkPalette p{};
  for (int i = 0; i < 256; ++i) {
    p[static_cast<std::size_t>(3 * i)] = static_cast<std::uint8_t>(i % 64);
    p[static_cast<std::size_t>(3 * i + 1)] = static_cast<std::uint8_t>((i * 7) % 64);
    p[static_cast<std::size_t>(3 * i + 2)] = static_cast<std::uint8_t>((i / 4) % 64);
  }
  return p;
}

// Frames of an hour each (the header's field in milliseconds), for the movie steps, which read
// the monotonic clock: no stall of a loaded machine lets a frame pass unseen.
constexpr std::int32_t HOUR_FRAMES = 3'600'000;

// Frame k is filled with palette index k + 1; `rate` is the header's field (100: 100 ms).
Bytes movie_bytes(std::size_t frames, std::int32_t rate = 100) {
  testkit::SmkMovie m;
  m.width = MOVIE_W;
  m.height = MOVIE_H;
  m.rate = rate;
  for (std::size_t k = 0; k < frames; ++k) {
    testkit::SmkFrame f;
    f.pixels.assign(MOVIE_W * MOVIE_H, static_cast<std::uint8_t>(k + 1));
    if (k == 0) f.palette = ramp_palette();
    m.frames.push_back(std::move(f));
  }
  return testkit::encode_smk(m);
}

std::uint32_t frame_colour(std::size_t k) {
  return testkit::smk_colour(ramp_palette(), static_cast<int>(k + 1));
}

// The frame on show, from its pixels.
std::optional<std::size_t> shown(const MoviePlayer& p) {
  for (std::size_t k = 0; k < 255; ++k)
    if (!p.pixels.empty() && p.pixels[0] == frame_colour(k)) return k;
  return std::nullopt;
}

// How a folder written as "MOVIE" is named on disk once "movie" exists: where the file system
// ignores case, it is the folder movie.
std::string folder_named_upper(const testkit::ScratchDir& dir) {
  return testkit::names_ignore_case(dir.path()) ? "movie" : "MOVIE";
}

TEST(FindMovieFile, LooksInMovieFoldersIgnoringCase) {
  testkit::ScratchDir dir;
  const std::string upper_folder = folder_named_upper(dir);
  dir.write("movie/cut1.smk", std::string("a"));
  dir.write("MOVIE/Cut2.SMK", std::string("b"));
  dir.write("Intro.smk", std::string("c"));
  dir.write("movie/both.smk", std::string("d"));
  dir.write("both.smk", std::string("e"));
  dir.write("movie/sub.smk/x", std::string("f"));  // a folder of that name is no file
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"CUT1.SMK", "movie/cut1.smk"},
      {"C:\\GLOAM\\MOVIE\\CUT1.SMK", "movie/cut1.smk"},
      {"movies/cut2.smk", upper_folder + "/Cut2.SMK"},
      {"  intro.SMK\t", "Intro.smk"},
      {"BOTH.SMK", "movie/both.smk"},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"movie\\", std::nullopt},
      {"cut1.smk/..", std::nullopt},
      {"missing.smk", std::nullopt},
      {"sub.smk", std::nullopt},
  };
  for (const auto& [name, want] : cases) {
    const auto got = find_movie_file(dir.path(), name);
    if (!want) {
      EXPECT_FALSE(got) << name;
    } else {
      ASSERT_TRUE(got) << name;
      EXPECT_EQ(std::filesystem::relative(*got, dir.path()), std::filesystem::path(*want)) << name;
    }
  }
  EXPECT_FALSE(find_movie_file(dir / "nowhere", "cut1.smk"));
}

// The movie folder is found whatever the letter case of its name, and is searched before the
// data folder.
class MovieFolder : public ::testing::TestWithParam<const char*> {};

TEST_P(MovieFolder, FoundInAnyLetterCase) {
  testkit::ScratchDir dir;
  const std::string folder = GetParam();
  dir.write(folder + "/Cut3.smk", std::string("a"));
  dir.write("cut3.smk", std::string("b"));
  dir.write("intro.smk", std::string("c"));
  const auto cut = find_movie_file(dir.path(), "CUT3.SMK");
  ASSERT_TRUE(cut);
  EXPECT_EQ(std::filesystem::relative(*cut, dir.path()), path_from_utf8(folder) / "Cut3.smk");
  const auto intro = find_movie_file(dir.path(), "INTRO.SMK");
  ASSERT_TRUE(intro);
  EXPECT_EQ(std::filesystem::relative(*intro, dir.path()), std::filesystem::path("intro.smk"));
}

INSTANTIATE_TEST_SUITE_P(Spellings, MovieFolder, ::testing::Values("movie", "MOVIE", "Movie"),
                         [](const auto& p) { return std::string(p.param); });

struct TimingStep {
  std::chrono::milliseconds at;
  bool playing;
  std::size_t frame;  // the frame on show while playing
  std::uint64_t decoded;
};
class MovieTiming : public testing::TestWithParam<std::vector<TimingStep>> {};

// Ten frames of 100 ms: frame k is on show from k x 100 ms; frames whose slot passed between
// two redraws are decoded but never shown; the movie ends at 1.0 s.
TEST_P(MovieTiming, FollowsTheClock) {
  testkit::ScratchDir dir;
  const auto path = dir.write("m.smk", movie_bytes(10));
  auto player = open_movie(path, OPENED);
  ASSERT_TRUE(player) << player.error().message;
  EXPECT_EQ(shown(*player), 0u);
  const auto t0 = player->started;
  for (const TimingStep& s : GetParam()) {
    const bool playing = advance_movie(*player, t0 + s.at);
    EXPECT_EQ(playing, s.playing) << s.at.count();
    if (!s.playing) break;
    EXPECT_EQ(shown(*player), s.frame) << s.at.count();
    EXPECT_EQ(player->decoder.next_frame, s.decoded) << s.at.count();
  }
}
INSTANTIATE_TEST_SUITE_P(
    Movie, MovieTiming,
    testing::Values(std::vector<TimingStep>{{0ms, true, 0, 1},
                                            {99ms, true, 0, 1},
                                            {300ms, true, 3, 4},
                                            {399ms, true, 3, 4},
                                            {400ms, true, 4, 5},
                                            {999ms, true, 9, 10},
                                            {1000ms, false, 0, 0}},
                    // Redraws every 50 ms over frames of 100 ms, then a long stall skipping frames.
                    std::vector<TimingStep>{{50ms, true, 0, 1},
                                            {100ms, true, 1, 2},
                                            {150ms, true, 1, 2},
                                            {720ms, true, 7, 8},
                                            {5000ms, false, 0, 0}},
                    // A clock that seems to run backwards keeps the frame.
                    std::vector<TimingStep>{{-500ms, true, 0, 1}}));

TEST(MovieTiming, RateFieldsInHundredthsOfMilliseconds) {
  testkit::ScratchDir dir;
  // -3300: 33 ms per frame; at 50 ms redraws about one frame in three is passed over.
  auto player = open_movie(dir.write("m.smk", movie_bytes(30, -3300)), OPENED);
  ASSERT_TRUE(player);
  EXPECT_DOUBLE_EQ(player->decoder.frame_ms, 33.0);
  std::size_t passed_over = 0;
  std::size_t last = 0;
  for (int i = 1; i <= 19; ++i) {
    ASSERT_TRUE(advance_movie(*player, player->started + std::chrono::milliseconds(50 * i)));
    const std::size_t now = *shown(*player);
    passed_over += now - last - 1;
    last = now;
  }
  EXPECT_EQ(last, 28u);
  EXPECT_EQ(passed_over, 9u);
}

TEST(OpenMovie, Failures) {
  testkit::ScratchDir dir;
  EXPECT_FALSE(open_movie(dir / "absent.smk", OPENED));
  EXPECT_FALSE(open_movie(dir.write("bad.smk", std::string("SMK2 not really")), OPENED));
  EXPECT_FALSE(open_movie(dir.write("none.smk", movie_bytes(0)), OPENED));
  // The game reads movies with the bound of the movie tool: the movie format's own.
  const auto big = dir.write_sparse("big.smk", SMK_FILE_LIMIT + 1);
  const auto r = open_movie(big, OPENED);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find(fmt::format("at most {}", SMK_FILE_LIMIT)), std::string::npos)
      << r.error().message;
}

Bytes le16_samples(std::initializer_list<std::int16_t> v) {
  Bytes b;
  for (const std::int16_t s : v) {
    const auto u = static_cast<std::uint16_t>(s);
    b.push_back(static_cast<std::uint8_t>(u & 0xFF));
    b.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  return b;
}

struct WavCase {
  const char* name;
  WavSpec spec;
  std::optional<MovieWav> want;
};

WavSpec spec_of(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, Bytes data) {
  WavSpec s;
  s.channels = channels;
  s.rate = rate;
  s.bits = bits;
  s.data = std::move(data);
  return s;
}

std::vector<WavCase> wav_cases() {
  std::vector<WavCase> c;
  c.push_back(
      {"Mono8", spec_of(1, 11025, 8, Bytes{1, 2, 3, 200}), MovieWav{{1, 2, 3, 200}, 11025}});
  c.push_back({"Stereo8TakesLeftAndShortLastFrame", spec_of(2, 22050, 8, Bytes{1, 9, 2, 9, 3}),
               MovieWav{{1, 2, 3}, 22050}});
  // High byte of the left sample with its top bit flipped: -32768 -> 0, 0 -> 128, 256 -> 129.
  c.push_back({"Stereo16HighByteOfLeft",
               spec_of(2, 44100, 16, le16_samples({-32768, 5, 0, 5, 256, 5, 32767, 5})),
               MovieWav{{0, 128, 129, 255}, 44100}});
  {
    Bytes d = le16_samples({0, 256});
    d.push_back(7);  // an odd last byte is dropped
    c.push_back({"Mono16DropsOddByte", spec_of(1, 8000, 16, d), MovieWav{{128, 129}, 8000}});
  }
  c.push_back({"ZeroChannelsCountAsOne", spec_of(0, 8000, 8, Bytes{4, 5}), MovieWav{{4, 5}, 8000}});
  c.push_back({"Bits24", spec_of(1, 8000, 24, Bytes{1, 2, 3}), std::nullopt});
  c.push_back({"RateZero", spec_of(1, 0, 8, Bytes{1, 2}), std::nullopt});
  {
    WavSpec s = spec_of(1, 8000, 16, le16_samples({1, 2}));
    s.format = 3;  // floating point
    c.push_back({"FloatFormat", s, std::nullopt});
    s.format = 2;  // ADPCM
    c.push_back({"AdpcmFormat", s, std::nullopt});
  }
  {
    WavSpec s = spec_of(1, 8000, 8, Bytes{1, 2, 3, 4});
    s.data_declared_size = 4000;  // the file's end cuts the chunk short: what is there plays
    c.push_back({"DataPastTheEnd", s, MovieWav{{1, 2, 3, 4}, 8000}});
    s = spec_of(2, 8000, 16, le16_samples({256, 5, 512}));
    s.data_declared_size = 0xFFFFFFFFu;
    c.push_back({"DataPastTheEndCutInAFrame", s, MovieWav{{129, 130}, 8000}});
  }
  {
    WavSpec s = spec_of(1, 8000, 8, Bytes{});
    s.data.reset();
    s.before.push_back({"LIST", Bytes(40, 0), std::nullopt});
    c.push_back({"NoDataChunk", s, std::nullopt});
  }
  {
    // An odd-sized chunk before the data is followed by its pad byte.
    WavSpec s = spec_of(1, 8000, 8, Bytes{7, 8, 9});
    s.before.push_back({"junk", Bytes{1, 2, 3}, std::nullopt});
    c.push_back({"OddChunkPadded", s, MovieWav{{7, 8, 9}, 8000}});
  }
  {
    // A chunk claiming 4 GB ends the walk at the file's end.
    WavSpec s = spec_of(1, 8000, 8, Bytes{7, 8, 9});
    s.before.push_back({"huge", Bytes(8, 0), 0xFFFFFFFFu});
    c.push_back({"HugeChunkEndsWalk", s, std::nullopt});
  }
  {
    // A short "fmt " chunk is skipped: 22050 Hz, 8 bits, mono by default.
    WavSpec s = spec_of(2, 8000, 16, Bytes(40, 0x55));
    s.fmt_size = 16;
    s.with_fmt = false;
    s.before.push_back({"fmt ", Bytes(14, 0), std::nullopt});
    c.push_back({"ShortFmtSkipped", s, MovieWav{Bytes(40, 0x55), 22050}});
  }
  {
    WavSpec s = spec_of(1, 8000, 8, Bytes(4, 1));
    s.format = 0xFFFE;  // extensible, PCM inside
    s.fmt_size = 40;
    c.push_back({"Extensible", s, MovieWav{Bytes(4, 1), 8000}});
  }
  return c;
}

class MovieWavFiles : public testing::TestWithParam<WavCase> {};
TEST_P(MovieWavFiles, Converted) {
  testkit::ScratchDir dir;
  const auto path = dir.write("s.wav", testkit::wav_bytes(GetParam().spec));
  EXPECT_EQ(load_movie_wav(path), GetParam().want);
}
INSTANTIATE_TEST_SUITE_P(Movie, MovieWavFiles, testing::ValuesIn(wav_cases()),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(MovieWav, NotRiffOrTooShort) {
  testkit::ScratchDir dir;
  Bytes riff = testkit::wav_bytes(spec_of(1, 8000, 8, Bytes(8, 1)));
  EXPECT_TRUE(load_movie_wav(dir.write("ok.wav", riff)));
  Bytes rifx = riff;
  rifx[3] = 'X';
  EXPECT_FALSE(load_movie_wav(dir.write("rifx.wav", rifx)));
  Bytes wave = riff;
  wave[8] = 'w';
  EXPECT_FALSE(load_movie_wav(dir.write("wave.wav", wave)));
  EXPECT_FALSE(load_movie_wav(dir.write("short.wav", Bytes(riff.begin(), riff.begin() + 43))));
  EXPECT_FALSE(load_movie_wav(dir / "absent.wav"));
}

// Damaged soundtracks give a soundtrack or none, never a read outside the file: the samples
// are at most the file's size, at a rate above 0.
TEST(MovieWav, SeededDamage) {
  testkit::ScratchDir dir;
  WavSpec spec = spec_of(2, 22050, 16, Bytes(64, 0x40));
  spec.before.push_back({"LIST", Bytes(9, 1), std::nullopt});
  const Bytes valid = testkit::wav_bytes(spec);
  std::mt19937 rng(19);
  std::size_t played = 0;
  for (int iter = 0; iter < 400; ++iter) {
    Bytes b = valid;
    testkit::mutate_bytes(b, rng, {.max_edits = 5, .focus = 48});
    const auto wav = load_movie_wav(dir.write("d.wav", b));
    if (!wav) continue;
    ++played;
    EXPECT_GT(wav->rate, 0u);
    EXPECT_LE(wav->samples.size(), b.size());
  }
  EXPECT_GT(played, 0u);
}

struct BoxCase {
  std::uint64_t w, h, window_w, window_h;
  MovieRect want;
};
class MovieLetterbox : public testing::TestWithParam<BoxCase> {};
TEST_P(MovieLetterbox, TallPixels) {
  const auto& c = GetParam();
  EXPECT_EQ(letterbox_movie(c.w, c.h, c.window_w, c.window_h), c.want);
}
INSTANTIATE_TEST_SUITE_P(Movie, MovieLetterbox,
                         testing::Values(BoxCase{320, 200, 1024, 768, {0, 0, 1024, 768}},
                                         BoxCase{320, 200, 1600, 900, {200, 0, 1200, 900}},
                                         BoxCase{320, 200, 1280, 1024, {0, 32, 1280, 960}},
                                         BoxCase{320, 200, 0, 0, {0, 0, 1, 1}},
                                         BoxCase{0, 0, 640, 480, {80, 0, 480, 480}},
                                         BoxCase{10000, 1, 100, 100, {0, 49, 100, 1}}));

TEST(MovieDisplay, BlackBarsAroundScaledFrame) {
  testkit::ScratchDir dir;
  testkit::SmkMovie m;
  m.width = 320;
  m.height = 200;
  testkit::SmkFrame f;
  f.pixels.assign(320 * 200, 5);
  f.palette = ramp_palette();
  m.frames.push_back(f);
  auto player = open_movie(dir.write("m.smk", testkit::encode_smk(m)), OPENED);
  ASSERT_TRUE(player);
  std::vector<std::uint32_t> buf(1600 * 900, 0xABCDEF);
  present_movie_frame(*player, buf, 1600, 900);
  const std::uint32_t c = testkit::smk_colour(ramp_palette(), 5);
  EXPECT_EQ(buf[0], 0u);
  EXPECT_EQ(buf[199], 0u);
  EXPECT_EQ(buf[200], c);
  EXPECT_EQ(buf[899 * 1600 + 1399], c);
  EXPECT_EQ(buf[899 * 1600 + 1400], 0u);
}

// An engine with a mixer and no output: the soundtrack voice and the music suspension can be
// watched in the mixer.
std::unique_ptr<AudioEngine> silent_engine() {
  auto e = std::make_unique<AudioEngine>();
  e->mixer = std::make_shared<SharedMixer>(44100.0);
  return e;
}
const Voice* movie_voice(const AudioEngine& e) {
  for (const Voice& v : e.mixer->mixer.voices)
    if (v.emitter == MOVIE_EMITTER) return &v;
  return nullptr;
}

// The movie step on the monotonic clock, reading the disk.
class SystemSource final : public MovieSource {
 public:
  MovieClock::time_point now() override { return MovieClock::now(); }
};

TEST(MovieStep, SoundtrackSuspendsMusicUntilSkipped) {
  testkit::ScratchDir dir;
  const auto smk = dir.write("movie/intro.smk", movie_bytes(10, HOUR_FRAMES));
  const auto wav =
      dir.write("movie/intro.wav", testkit::wav_bytes(spec_of(1, 11025, 8, Bytes(2000, 140))));
  auto audio = silent_engine();
  std::deque<QueuedMovie> queue{{smk, wav}, {smk, std::nullopt}};
  std::optional<MoviePlayer> current;
  MovieClock::time_point clock{};
  SystemSource system;
  ASSERT_TRUE(step_movie_queue(queue, current, audio.get(), clock, system));
  ASSERT_TRUE(current);
  EXPECT_EQ(shown(*current), 0u);
  EXPECT_EQ(queue.size(), 1u);
  EXPECT_TRUE(audio->mixer->mixer.music_suspended);
  const Voice* v = movie_voice(*audio);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->sound->rate, 11025u);
  EXPECT_DOUBLE_EQ(v->step, 11025.0 / 44100.0);
  EXPECT_EQ(v->sound->samples.size(), 2000u);

  // A key skips it: music back, the next movie starts at the next step, silent.
  const auto skipped = MovieClock::now();
  end_movie(current, audio.get(), clock, skipped);
  EXPECT_FALSE(current);
  EXPECT_EQ(clock, skipped);
  EXPECT_FALSE(audio->mixer->mixer.music_suspended);
  EXPECT_EQ(movie_voice(*audio), nullptr);
  ASSERT_TRUE(step_movie_queue(queue, current, audio.get(), clock, system));
  EXPECT_TRUE(queue.empty());
  EXPECT_FALSE(audio->mixer->mixer.music_suspended);

  // At its natural end the step reports no frame, and the game frame goes on.
  current->started -= 11h;
  EXPECT_FALSE(step_movie_queue(queue, current, audio.get(), clock, system));
  EXPECT_FALSE(current);
}

TEST(MovieStep, BadEntriesAreDroppedInTheSameStep) {
  testkit::ScratchDir dir;
  const auto good = dir.write("good.smk", movie_bytes(3, HOUR_FRAMES));
  const auto bad = dir.write("bad.smk", std::string("nothing"));
  const auto badwav = dir.write("bad.wav", std::string("RIFF...."));
  auto audio = silent_engine();
  std::deque<QueuedMovie> queue{
      {bad, std::nullopt}, {dir / "gone.smk", std::nullopt}, {good, badwav}};
  std::optional<MoviePlayer> current;
  MovieClock::time_point clock{};
  SystemSource system;
  ASSERT_TRUE(step_movie_queue(queue, current, audio.get(), clock, system));
  EXPECT_EQ(shown(*current), 0u);
  EXPECT_TRUE(queue.empty());
  // An unreadable soundtrack leaves the movie silent and the music playing.
  EXPECT_FALSE(audio->mixer->mixer.music_suspended);
  EXPECT_EQ(movie_voice(*audio), nullptr);
  // Without an audio engine no soundtrack is read.
  std::deque<QueuedMovie> q2{
      {good, dir.write("s.wav", testkit::wav_bytes(spec_of(1, 8000, 8, Bytes(9, 1))))}};
  current.reset();
  ASSERT_TRUE(step_movie_queue(q2, current, nullptr, clock, system));
}

// A movie whose frame 4 is damaged (a palette chunk of length 0) plays frames 0 to 3, then
// ends; the next entry plays.
TEST(MovieStep, DamagedMovieEndsPlayback) {
  testkit::ScratchDir dir;
  Bytes bytes = movie_bytes(8, HOUR_FRAMES);
  auto probe = open_smacker(bytes);
  ASSERT_TRUE(probe);
  bytes[testkit::SMK_HEADER_SIZE + 4 * 8 + 4] |= 1;
  bytes[static_cast<std::size_t>(probe->frame_offsets[4])] = 0;
  const auto damaged = dir.write("damaged.smk", bytes);
  const auto next = dir.write("next.smk", movie_bytes(2, HOUR_FRAMES));
  std::deque<QueuedMovie> queue{{damaged, std::nullopt}, {next, std::nullopt}};
  std::optional<MoviePlayer> current;
  MovieClock::time_point clock{};
  SystemSource system;
  ASSERT_TRUE(step_movie_queue(queue, current, nullptr, clock, system));
  ASSERT_TRUE(advance_movie(*current, current->started + 3h + 30min));
  EXPECT_EQ(shown(*current), 3u);
  current->started -= 4h + 30min;
  ASSERT_TRUE(step_movie_queue(queue, current, nullptr, clock, system));
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(current->decoder.width, MOVIE_W);
  EXPECT_EQ(current->decoder.frame_count, 2u);
}

// A machine on a clock of its own: reading a file takes time on its disk (at
// `bytes_per_second`), and its sound card plays the mixer at the mixer's rate for the time that
// passes.
class SlowMachine final : public MovieSource {
 public:
  SlowMachine(SharedMixer& mixer, double bytes_per_second)
      : mixer_(mixer), bytes_per_second_(bytes_per_second) {}

  MovieClock::time_point now() override { return at_; }

  Result<Bytes> read(const std::filesystem::path& path, std::uint64_t max_bytes) override {
    Result<Bytes> file = read_file(path, max_bytes);
    if (file)
      pass(std::chrono::duration<double>(static_cast<double>(file->size()) / bytes_per_second_));
    return file;
  }

  // Moves the clock on, the sound card playing what that time holds.
  void pass(std::chrono::duration<double> d) {
    at_ += std::chrono::duration_cast<MovieClock::duration>(d);
    const double rate = mixer_.mixer.output_rate;
    const std::chrono::duration<double> since = at_ - OPENED;
    const auto due = static_cast<std::size_t>(since.count() * rate);
    std::vector<float> out(2 * (due - played_));
    audio_callback_f32(mixer_, out, 2);
    for (std::size_t i = 0; i < out.size(); i += 2) {
      if (out[i] != 0.0f && !first_heard) {
        first_heard =
            OPENED + std::chrono::duration_cast<MovieClock::duration>(std::chrono::duration<double>(
                         static_cast<double>(played_ + i / 2) / rate));
      }
    }
    if (!out.empty()) last_heard = out[out.size() - 2];
    played_ = due;
  }

  std::optional<MovieClock::time_point> first_heard;  // the soundtrack's first sample out
  float last_heard = 0.0f;                            // the left sample playing now

 private:
  SharedMixer& mixer_;
  double bytes_per_second_;
  MovieClock::time_point at_ = OPENED;
  std::size_t played_ = 0;
};

// A movie of several megabytes: frames of noise, frame k told by its first pixel (k + 1) and
// lasting 50 ms; and its soundtrack at 22050 Hz, whose samples during frame k's time are
// 128 + k + 1.
constexpr std::size_t SYNC_FRAMES = 48;
constexpr std::chrono::milliseconds SYNC_PERIOD{50};

Bytes encode_large_movie() {
  testkit::SmkMovie m;
  m.width = 320;
  m.height = 200;
  m.rate = static_cast<std::int32_t>(SYNC_PERIOD.count());
  std::mt19937 noise(5);
  for (std::size_t k = 0; k < SYNC_FRAMES; ++k) {
    testkit::SmkFrame f;
    f.pixels.resize(std::size_t{m.width} * m.height);
    for (std::uint8_t& p : f.pixels) p = static_cast<std::uint8_t>(noise());
    f.pixels[0] = static_cast<std::uint8_t>(k + 1);
    if (k == 0) f.palette = ramp_palette();
    m.frames.push_back(std::move(f));
  }
  return testkit::encode_smk(m);
}

// Encoded once: the encoder takes its time over so much noise.
const Bytes& large_movie() {
  static const Bytes movie = encode_large_movie();
  return movie;
}

// The soundtrack runs on in silence past the picture, to the size of a cutscene's soundtrack:
// some two minutes and a quarter, 3 MB, which take a slow disk several frames' time to read.
constexpr std::size_t SYNC_SOUNDTRACK_SAMPLES = 3 * MIB;

Bytes counting_soundtrack() {
  Bytes samples(SYNC_SOUNDTRACK_SAMPLES, 128);
  const double per_frame = 22050.0 * std::chrono::duration<double>(SYNC_PERIOD).count();
  const auto count = static_cast<std::size_t>(per_frame * static_cast<double>(SYNC_FRAMES));
  for (std::size_t i = 0; i < count; ++i) {
    const auto frame = static_cast<std::size_t>(static_cast<double>(i) / per_frame);
    samples[i] = static_cast<std::uint8_t>(128 + frame + 1);
  }
  return testkit::wav_bytes(spec_of(1, 22050, 8, std::move(samples)));
}

// The frame a sample of the counting soundtrack belongs to, from the mixer's output at unit
// effects volume (the soundtrack plays at 0.9).
int heard_frame(float out) {
  return static_cast<int>(std::lround(out / 0.9f * 128.0f)) - 1;
}

// Read from a slow disk, a large movie's picture stays in step with its soundtrack: its frame 0
// is shown as the sound starts, and each later frame within one frame of the sound heard then,
// though reading the movie, and then its soundtrack, each took several frames' time.
TEST(MovieSync, PictureKeepsStepWithItsSoundAfterASlowRead) {
  testkit::ScratchDir dir;
  const Bytes& movie = large_movie();
  ASSERT_GT(movie.size(), 3 * MIB);
  const Bytes soundtrack = counting_soundtrack();
  ASSERT_GT(soundtrack.size(), 3 * MIB);
  const auto smk = dir.write("movie/big.smk", movie);
  const auto wav = dir.write("movie/big.wav", soundtrack);
  auto audio = silent_engine();
  audio->mixer->mixer.volume = 1.0f;
  // 10 MB a second: the movie takes over 300 ms, six frames, to read, and the soundtrack as
  // long again.
  SlowMachine machine(*audio->mixer, 10e6);
  std::deque<QueuedMovie> queue{{smk, wav}};
  std::optional<MoviePlayer> current;
  MovieClock::time_point frame_clock{};
  ASSERT_TRUE(step_movie_queue(queue, current, audio.get(), frame_clock, machine));
  EXPECT_GT(machine.now() - OPENED, 6 * SYNC_PERIOD);
  EXPECT_EQ(shown(*current), 0u);
  const MovieClock::time_point first_shown = machine.now();

  // Redraws every 20 ms until near the end.
  std::size_t steps = 0;
  while (machine.now() - first_shown < (SYNC_FRAMES - 4) * SYNC_PERIOD) {
    machine.pass(20ms);
    ASSERT_TRUE(step_movie_queue(queue, current, audio.get(), frame_clock, machine));
    const int on_show = static_cast<int>(*shown(*current));
    const int heard = heard_frame(machine.last_heard);
    EXPECT_LE(std::abs(on_show - heard), 1)
        << "frame " << on_show << " while the sound is at " << heard << ", step " << steps;
    ++steps;
  }
  EXPECT_GT(steps, 100u);
  ASSERT_TRUE(machine.first_heard);
  EXPECT_LT(std::chrono::abs(*machine.first_heard - first_shown), SYNC_PERIOD);
}

// A silent movie is timed from when its first frame is ready: after a read that took several
// frames' time, frame 0 still gets its whole time.
TEST(MovieSync, SilentMovieStartsWhenItsFirstFrameIsReady) {
  testkit::ScratchDir dir;
  const auto smk = dir.write("movie/big.smk", large_movie());
  auto audio = silent_engine();
  SlowMachine machine(*audio->mixer, 10e6);
  std::deque<QueuedMovie> queue{{smk, std::nullopt}};
  std::optional<MoviePlayer> current;
  MovieClock::time_point frame_clock{};
  ASSERT_TRUE(step_movie_queue(queue, current, audio.get(), frame_clock, machine));
  EXPECT_EQ(current->started, machine.now());
  machine.pass(SYNC_PERIOD - 1ms);
  ASSERT_TRUE(step_movie_queue(queue, current, audio.get(), frame_clock, machine));
  EXPECT_EQ(shown(*current), 0u);
  machine.pass(1ms);
  ASSERT_TRUE(step_movie_queue(queue, current, audio.get(), frame_clock, machine));
  EXPECT_EQ(shown(*current), 1u);
}

TEST(Cutscenes, ChosenFromTheEpisode) {
  testkit::ScratchDir dir;
  const std::string upper_folder = folder_named_upper(dir);
  dir.write("movie/cuta.smk", std::string("a"));
  dir.write("movie/cutb.smk", std::string("b"));
  dir.write("MOVIE/cuta.wav", std::string("w"));
  Resources r;
  r.data_dir = dir.path();
  r.ini.episodes.resize(2);
  Episode& e = r.ini.episodes[0];
  e.maps = {"E1M1", "E1M2", "E1M3"};
  e.cutscenea = "\\MOVIE\\CUTA.SMK";
  e.cutwava = "CUTA.WAV";
  e.cutsceneb = "CUTB.SMK";
  e.cutwavb = "MISSING.WAV";
  e.cutscenealevel = 2;
  r.ini.episodes[1].maps = {"E2M1"};
  r.ini.episodes[1].cutscenea = "GONE.SMK";
  const QueuedMovie a{dir / "movie/cuta.smk", dir / (upper_folder + "/cuta.wav")};
  const QueuedMovie b{dir / "movie/cutb.smk", std::nullopt};
  EXPECT_EQ(cutscene_for(r, "E1M2", true), a);
  EXPECT_EQ(cutscene_for(r, "e1m2", true), a);
  EXPECT_FALSE(cutscene_for(r, "E1M1", true));
  EXPECT_EQ(cutscene_for(r, "E1M3", false), b);
  EXPECT_EQ(cutscene_for(r, "E1M1", false), b);
  EXPECT_FALSE(cutscene_for(r, "E2M1", true));   // its movie is not on disk
  EXPECT_FALSE(cutscene_for(r, "E2M1", false));  // no cutscene B
  EXPECT_FALSE(cutscene_for(r, "E9M9", true));
  for (const std::uint64_t level : {0u, 1u}) {
    e.cutscenealevel = level;
    EXPECT_EQ(cutscene_for(r, "E1M1", true), a) << level;
    EXPECT_FALSE(cutscene_for(r, "E1M2", true)) << level;
  }
}

}  // namespace
}  // namespace gw::movie_test
