#include "gravewick/audio/music.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/fileio.h"
#include "gravewick/audio/fm.h"
#include "testkit/midi_writer.h"
#include "testkit/mutate.h"
#include "testkit/rff_writer.h"
#include "testkit/scratch.h"
#include "testkit/timbre_writer.h"
#include "testkit/wait.h"
#include "testkit/wav_writer.h"

namespace gw::music_test {
namespace {

using testkit::ScratchDir;

void put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_id(Bytes& b, const char* id) {
  b.insert(b.end(), id, id + 4);
}

// A chunk as the file holds it: id, size, the bytes, a pad byte after an odd size.
void put_chunk(Bytes& b, const char* id, const Bytes& data,
               std::optional<std::uint32_t> claimed = std::nullopt) {
  put_id(b, id);
  put32(b, claimed.value_or(static_cast<std::uint32_t>(data.size())));
  b.insert(b.end(), data.begin(), data.end());
  if (data.size() % 2 != 0) b.push_back(0);
}

Bytes riff_wave(const Bytes& chunks) {
  Bytes b;
  put_id(b, "RIFF");
  put32(b, static_cast<std::uint32_t>(chunks.size() + 4));
  put_id(b, "WAVE");
  b.insert(b.end(), chunks.begin(), chunks.end());
  return b;
}

// 16-bit little-endian samples: sample i is (i * 7 + seed) mod 65536.
Bytes ramp(std::size_t bytes, std::uint16_t seed = 0) {
  Bytes b(bytes);
  for (std::size_t i = 0; i < bytes; ++i) {
    const auto v = static_cast<std::uint16_t>((i / 2) * 7 + seed);
    b[i] = static_cast<std::uint8_t>(i % 2 == 0 ? v : v >> 8);
  }
  return b;
}

PcmBlock samples_of(const Bytes& data, std::size_t from, std::size_t count) {
  PcmBlock out(count);
  for (std::size_t i = 0; i < count; ++i)
    out[i] = static_cast<std::int16_t>(data[from + 2 * i] | (data[from + 2 * i + 1] << 8));
  return out;
}

Bytes fmt_chunk() {
  Bytes f;
  for (int v : {1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0})
    f.push_back(static_cast<std::uint8_t>(v));
  return f;
}

// A track file as the ripper writes it: "fmt " then "data".
Bytes track_wav(const Bytes& data) {
  Bytes chunks;
  put_chunk(chunks, "fmt ", fmt_chunk());
  put_chunk(chunks, "data", data);
  return riff_wave(chunks);
}

std::optional<PcmBlock> next_block(PcmReceiver& r) {
  std::optional<PcmBlock> b;
  testkit::wait_until([&] { return (b = r.try_receive()).has_value(); });
  return b;
}

// Until the producer has filled the channel: it then waits in its send (or is about to).
bool wait_until_full(const PcmReceiver& r) {
  return testkit::wait_until([&] { return r.queued() == PCM_CHANNEL_CAPACITY; });
}

TEST(WavStream, TrackFileNamesHaveAtLeastTwoDigits) {
  EXPECT_EQ(track_file_name(3), "TRACK03.WAV");
  EXPECT_EQ(track_file_name(12), "TRACK12.WAV");
  EXPECT_EQ(track_file_name(123), "TRACK123.WAV");
}

TEST(WavStream, HeaderChecks) {
  const Bytes data = ramp(8, 100);
  Bytes skipped;
  put_chunk(skipped, "fmt ", fmt_chunk());
  put_chunk(skipped, "LIST", Bytes{9, 9, 9, 9, 9});  // size 5: 6 bytes skipped
  put_chunk(skipped, "data", data);
  Bytes no_data;
  put_chunk(no_data, "fmt ", fmt_chunk());
  Bytes tiny;
  put_chunk(tiny, "data", Bytes{1, 2});
  Bytes not_riff = track_wav(data);
  std::memcpy(not_riff.data(), "RIFX", 4);
  Bytes not_wave = track_wav(data);
  std::memcpy(not_wave.data() + 8, "AVI ", 4);

  struct Case {
    const char* what;
    Bytes file;
    bool streams;
  };
  const Case cases[] = {
      {"fmt, odd chunk, data", riff_wave(skipped), true},
      {"data first", riff_wave([&] {
         Bytes c;
         put_chunk(c, "data", data);
         return c;
       }()),
       true},
      {"no data chunk", riff_wave(no_data), false},
      {"data chunk under 4 bytes", riff_wave(tiny), false},
      {"not RIFF", not_riff, false},
      {"not WAVE", not_wave, false},
      {"shorter than 12 bytes", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V'}, false},
      {"empty", Bytes{}, false},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProducerThread producer;
    std::optional<PcmReceiver> r = open_wav_stream(dir.write("T.WAV", c.file), producer);
    ASSERT_EQ(r.has_value(), c.streams);
    if (!r) continue;
    std::optional<PcmBlock> b = next_block(*r);
    ASSERT_TRUE(b);
    EXPECT_EQ(*b, samples_of(data, 0, 4));
  }
  ProducerThread none;
  EXPECT_FALSE(open_wav_stream(dir / "MISSING.WAV", none));
  EXPECT_FALSE(none.joinable());
}

TEST(WavStream, BlocksHoldTheFileSamplesAndLoop) {
  struct Case {
    std::size_t data_bytes;
    std::vector<std::size_t> block_values;  // one pass
  };
  const Case cases[] = {
      {2 * WAV_STREAM_BLOCK_BYTES + 40, {44100, 44100, 20}},
      {10, {4}},  // the last 2 bytes are never sent
      {WAV_STREAM_BLOCK_BYTES, {44100}},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data_bytes);
    const Bytes data = ramp(c.data_bytes, 3);
    ProducerThread producer;
    std::optional<PcmReceiver> r = open_wav_stream(dir.write("T.WAV", track_wav(data)), producer);
    ASSERT_TRUE(r);
    for (int pass = 0; pass < 3; ++pass) {
      std::size_t at = 0;
      for (std::size_t values : c.block_values) {
        std::optional<PcmBlock> b = next_block(*r);
        ASSERT_TRUE(b);
        ASSERT_EQ(b->size(), values);
        EXPECT_EQ(*b, samples_of(data, at, values)) << "pass " << pass;
        at += values * 2;
      }
    }
  }
}

TEST(WavStream, DamagedFilesGiveNoStreamOrWholeFrameBlocks) {
  Bytes chunks;
  put_chunk(chunks, "fmt ", fmt_chunk());
  put_chunk(chunks, "LIST", Bytes{1, 2, 3});
  put_chunk(chunks, "data", ramp(40));
  const Bytes valid = riff_wave(chunks);
  ScratchDir dir;
  std::mt19937 rng(4106);
  // Files whose format cannot be played are named on stderr, kept out of the test log.
  testing::internal::CaptureStderr();
  for (int iter = 0; iter < 300; ++iter) {
    Bytes b = valid;
    testkit::mutate_bytes(b, rng, {.max_edits = 4, .focus = 64});
    ProducerThread producer;
    std::optional<PcmReceiver> r = open_wav_stream(dir.write("T.WAV", b), producer);
    if (!r) continue;
    for (int i = 0; i < 20; ++i) {
      if (std::optional<PcmBlock> block = r->try_receive()) {
        EXPECT_FALSE(block->empty());
        EXPECT_EQ(block->size() % 2, 0u);
        EXPECT_LE(block->size(), WAV_STREAM_BLOCK_BYTES / 2);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  (void)testing::internal::GetCapturedStderr();
}

// A stream positioned at the data start, as `open_wav_stream` hands it to its thread.
WavStream stream_over(const std::filesystem::path& path, std::uint32_t data_len, PcmSender sender) {
  WavStream s{std::move(sender), std::ifstream(path, std::ios::binary), 44, data_len};
  s.file.seekg(44);
  return s;
}

TEST(WavStream, ThreadEndsWhenTheReceiverIsDropped) {
  ScratchDir dir;
  const Bytes data = ramp(16);
  auto path = dir.write("T.WAV", track_wav(data));
  auto [sender, receiver] = make_pcm_channel();
  std::optional<PcmReceiver> rx(std::move(receiver));
  std::thread t(wav_stream_thread_main, stream_over(path, 16, std::move(sender)));
  ASSERT_TRUE(next_block(*rx));
  EXPECT_TRUE(wait_until_full(*rx));
  rx.reset();
  t.join();  // returns only when the thread has ended
}

TEST(WavStream, DataShorterThanItsHeaderPlaysWholePiecesThenEnds) {
  ScratchDir dir;
  const Bytes data = ramp(WAV_STREAM_BLOCK_BYTES + 100, 9);
  const std::uint32_t claimed = 3 * WAV_STREAM_BLOCK_BYTES;
  Bytes chunks;
  put_chunk(chunks, "fmt ", fmt_chunk());
  put_chunk(chunks, "data", data, claimed);
  auto path = dir.write("T.WAV", riff_wave(chunks));
  auto [sender, receiver] = make_pcm_channel();
  wav_stream_thread_main(stream_over(path, claimed, std::move(sender)));  // ends by itself
  std::optional<PcmBlock> b = receiver.try_receive();
  ASSERT_TRUE(b);
  EXPECT_EQ(*b, samples_of(data, 0, 44100));
  EXPECT_FALSE(receiver.try_receive());
}

// The next block of the engine's installed music; none when no music is installed.
std::optional<PcmBlock> installed_music_block(AudioEngine& e) {
  std::optional<PcmBlock> b;
  const bool done = testkit::wait_until([&] {
    std::lock_guard lock(e.mixer->mutex);
    if (!e.mixer->mixer.music) return true;
    b = e.mixer->mixer.music->receiver.try_receive();
    return b.has_value();
  });
  if (!done) ADD_FAILURE() << "no block arrived";
  return b;
}

// A sound archive with the songs SONG.MID (one note) and BAD.MID (not MIDI).
testkit::RffBuilder song_archive() {
  testkit::MidiTrackBuilder t;
  t.tempo(0, 500000).note_on(0, 0, 60, 100).note_off(96, 0, 60).end();
  testkit::RffBuilder rff;
  rff.add_file("SONG.MID", testkit::MidiFileBuilder(96).track(t).build());
  rff.add_file("BAD.MID", testkit::text_bytes("not midi"));
  return rff;
}

// A data folder with track files, a sound archive with songs, and the game INI's maps.
class LevelMusic : public ::testing::Test {
 protected:
  void SetUp() override {
    res.data_dir = dir.path();
    dir.write("music/TRACK03.WAV", track_wav(constant(3)));
    dir.write("TRACK03.WAV", track_wav(constant(30)));
    dir.write("track07.wav", track_wav(constant(7)));
    dir.write("music/TRACK05.WAV", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e'});
    dir.write("TRACK05.WAV", track_wav(constant(50)));
    dir.write("TRACK08.WAV", track_wav(ramp(2 * WAV_STREAM_BLOCK_BYTES + 40)));

    Result<RffArchive> a = open_rff(song_archive().build());
    ASSERT_TRUE(a);
    res.sounds = std::move(*a);

    map("E1M1", 3, "");
    map("E1M2", 7, "");
    map("E1M3", 5, "");
    map("E1M4", 9, "song");
    map("E1M5", 0, "MISSING");
    map("E1M6", 0, "bad");
    map("E1M7", 9, "");
    map("E1M8", 8, "");
    map("E1M9", 8, "");  // the same music as E1M8
    map("E2M1", 8, "SONG");
    bank = parse_timbres(testkit::timbre_bank({}));
    ASSERT_TRUE(bank);
  }

  static Bytes constant(std::int16_t v) {
    Bytes b;
    for (int i = 0; i < 4; ++i) {
      b.push_back(static_cast<std::uint8_t>(v));
      b.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
    }
    return b;
  }

  void map(const std::string& name, std::uint32_t track, const std::string& song) {
    MapInfo& info = res.ini.map_infos[name];
    info.name = name;
    info.track = track;
    info.song = song;
  }

  std::unique_ptr<AudioEngine> engine() {
    auto e = std::make_unique<AudioEngine>();
    e->mixer = std::make_shared<SharedMixer>(44100.0);
    e->timbres = bank;
    return e;
  }

  void enter(AudioEngine& e, const std::string& name) {
    World w;
    w.name = name;
    e.enter_level(res, w);
  }

  ScratchDir dir;
  Resources res;
  std::optional<TimbreBank> bank;
};

TEST_F(LevelMusic, SelectionRules) {
  enum Kind { None, Wav, Midi };
  struct Case {
    const char* map;
    Kind kind;
    std::int16_t value;  // of a track file's samples
    const char* stderr_text;
  };
  const Case cases[] = {
      {"E1M1", Wav, 3, ""},   // music/ preferred to the data folder
      {"E1M2", Wav, 7, ""},   // file name matched ignoring case
      {"E1M3", Wav, 50, ""},  // unusable music/ file: the data folder's
      {"E1M4", Midi, 0, ""},  // no track file: the song
      {"E1M5", None, 0, ""},  // song not in the archive
      {"E1M6", None, 0, "BAD.MID: not a MIDI file\n"},
      {"E1M7", None, 0, ""},  // no track file, no song
      {"NOINFO", None, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.map);
    auto e = engine();
    testing::internal::CaptureStderr();
    enter(*e, c.map);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderr_text);
    std::optional<PcmBlock> b = installed_music_block(*e);
    ASSERT_EQ(b.has_value(), c.kind != None);
    if (c.kind == Wav) {
      EXPECT_EQ(*b, PcmBlock(4, c.value));
    }
    if (c.kind == Midi) {
      EXPECT_EQ(b->size() % 2, 0u);
    }
  }
}

TEST_F(LevelMusic, SongNeedsTheInstrumentBank) {
  auto e = engine();
  e->timbres.reset();
  enter(*e, "E1M4");
  EXPECT_FALSE(installed_music_block(*e));
  EXPECT_EQ(e->music_track, 9u);
  EXPECT_EQ(e->music_song, "SONG");
}

TEST_F(LevelMusic, SameMusicGoesOnOtherMusicRestarts) {
  const Bytes data = ramp(2 * WAV_STREAM_BLOCK_BYTES + 40);
  auto e = engine();
  enter(*e, "E1M8");
  std::optional<PcmBlock> first = installed_music_block(*e);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, samples_of(data, 0, 44100));
  enter(*e, "E1M9");  // same track and song: uninterrupted
  std::optional<PcmBlock> second = installed_music_block(*e);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, samples_of(data, WAV_STREAM_BLOCK_BYTES, 44100));
  enter(*e, "E2M1");  // same track, another song: from the start
  std::optional<PcmBlock> again = installed_music_block(*e);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, samples_of(data, 0, 44100));
  enter(*e, "NOINFO");
  EXPECT_FALSE(installed_music_block(*e));
}

// The producers of music that is replaced or stopped end by themselves once their channel is
// gone, and a later change joins them, so a long session of level changes does not pile up
// threads until shutdown: the engine holds the playing producer and the one just replaced.
TEST_F(LevelMusic, ReplacedProducersEndAndAreJoinedLater) {
  auto e = engine();
  for (const char* name : {"E1M1", "E1M2", "E1M4", "E1M1", "E1M3"}) {
    SCOPED_TRACE(name);
    enter(*e, name);
    ASSERT_TRUE(installed_music_block(*e));
    EXPECT_LE(e->producers.size(), 2u);
    for (std::size_t i = 0; i + 1 < e->producers.size(); ++i) e->producers[i].wait_ended();
  }
  enter(*e, "NOINFO");
  for (ProducerThread& p : e->producers) p.wait_ended();
  e->join_ended_producers();
  EXPECT_TRUE(e->producers.empty());
}

// A change of music does not wait for the old producer: one still busy with its block (held
// here until the test lets it go) goes on after the change has returned and the new music
// plays, then ends at its next send and is joined once it has ended.
TEST_F(LevelMusic, AChangeDoesNotWaitForTheOldProducer) {
  // Not a std::latch: the C++ library's own wait can miss its wake-up on Windows.
  std::atomic<bool> block_done{false};
  auto e = engine();
  auto [sender, receiver] = make_pcm_channel();
  ProducerThread busy;
  busy.start(
      [&block_done](PcmSender out) {
        testkit::wait_until([&block_done] { return block_done.load(); });
        while (out.send(PcmBlock(4, 1))) {
        }
      },
      std::move(sender));
  {
    std::lock_guard lock(e->mixer->mutex);
    e->mixer->mixer.music.emplace(std::move(receiver));
  }
  e->producers.push_back(std::move(busy));

  enter(*e, "E1M1");
  ASSERT_EQ(e->producers.size(), 2u);
  EXPECT_FALSE(e->producers.front().ended());
  std::optional<PcmBlock> b = installed_music_block(*e);
  ASSERT_TRUE(b);
  EXPECT_EQ(*b, PcmBlock(4, 3));  // E1M1's track

  block_done = true;
  e->producers.front().wait_ended();
  e->join_ended_producers();
  EXPECT_EQ(e->producers.size(), 1u);  // the playing one
  EXPECT_FALSE(e->producers.front().ended());
}

// The music folder is found whatever the letter case of its name, and its track is still
// preferred to the data folder's.
class MusicFolder : public ::testing::TestWithParam<const char*> {};

TEST_P(MusicFolder, FoundInAnyLetterCase) {
  ScratchDir dir;
  const auto track = [](std::int16_t v) {
    testkit::WavSpec spec;
    spec.channels = 2;
    spec.rate = 44100;
    spec.bits = 16;
    spec.data = Bytes{};
    for (int i = 0; i < 4; ++i) {
      spec.data->push_back(static_cast<std::uint8_t>(v));
      spec.data->push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
    }
    return testkit::wav_bytes(spec);
  };
  dir.write(std::string(GetParam()) + "/track04.wav", track(4));
  dir.write("TRACK04.WAV", track(40));
  ProducerThread producer;
  std::optional<PcmReceiver> r = open_track_stream(dir.path(), 4, producer);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(next_block(*r), PcmBlock(4, 4));
  r.reset();  // ends the producer, which `producer` then joins
}

INSTANTIATE_TEST_SUITE_P(Spellings, MusicFolder, ::testing::Values("music", "MUSIC", "Music"),
                         [](const auto& p) { return std::string(p.param); });

TEST_F(LevelMusic, MusicChosenDuringAMovieWaitsSuspended) {
  auto e = engine();
  {
    std::lock_guard lock(e->mixer->mutex);
    e->mixer->mixer.music_suspended = true;
  }
  enter(*e, "E1M1");
  std::lock_guard lock(e->mixer->mutex);
  EXPECT_TRUE(e->mixer->mixer.music_suspended);
  EXPECT_TRUE(e->mixer->mixer.music.has_value());
}

}  // namespace
}  // namespace gw::music_test

namespace gw::music_test {
namespace {

// A streaming thread handed to its owner ends and joins once the receiving end is dropped,
// also while it waits on a full channel.
TEST(MusicThreads, ProducersJoinOnceTheReceiverIsDropped) {
  testkit::ScratchDir dir;
  const auto path = dir.write("TRACK02.WAV", track_wav(Bytes(44100 * 4, 7)));
  ProducerThread producer;
  std::optional<PcmReceiver> r = open_wav_stream(path, producer);
  ASSERT_TRUE(r.has_value());
  ASSERT_TRUE(producer.joinable());
  ASSERT_TRUE(wait_until_full(*r));
  r.reset();
  producer.join();
  EXPECT_FALSE(producer.joinable());
}

}  // namespace
}  // namespace gw::music_test

namespace gw::music_test {
namespace {

// A track of another layout than the ripper's: the tone it holds is heard at its own pitch and
// level, or the track is named on stderr and the level's song plays.
struct TrackFormatCase {
  const char* name;
  testkit::WavSpec spec;  // without data: a second of a 440 Hz tone at 0.9 of full scale
  const char* refusal;    // the reason on stderr; empty: the track plays
};

void PrintTo(const TrackFormatCase& c, std::ostream* os) {
  *os << c.name;
}

testkit::WavSpec layout(std::uint16_t format, std::uint16_t channels, std::uint32_t rate,
                        std::uint16_t bits) {
  testkit::WavSpec s;
  s.format = format;
  s.channels = channels;
  s.rate = rate;
  s.bits = bits;
  return s;
}

template <class F>
testkit::WavSpec with(testkit::WavSpec s, F edit) {
  edit(s);
  return s;
}

const TrackFormatCase TRACK_FORMAT_CASES[] = {
    {"Mono16At48000", layout(1, 1, 48000, 16), ""},
    {"Stereo8At22050", layout(1, 2, 22050, 8), ""},
    {"Stereo24At96000", layout(1, 2, 96000, 24), ""},
    {"Stereo16At44100", layout(1, 2, 44100, 16), ""},
    {"Mono16At11025With18ByteFmt", with(layout(1, 1, 11025, 16), [](auto& s) { s.fmt_size = 18; }),
     ""},
    {"ExtensiblePcmMono24At32000",
     with(layout(0xFFFE, 1, 32000, 24), [](auto& s) { s.subformat = 1; }), ""},
    {"Compressed", layout(0x0011, 2, 44100, 4), "not PCM (format 0x0011)"},
    {"ExtensibleFloat", with(layout(0xFFFE, 2, 44100, 32), [](auto& s) { s.subformat = 3; }),
     "not PCM (subformat 0x0003)"},
    // A subformat code of 1 in another family of subformats: its other 14 bytes differ.
    {"ExtensibleForeignSubformat",
     with(layout(0xFFFE, 2, 44100, 16),
          [](auto& s) {
            s.subformat = 1;
            s.subformat_tail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x72};
          }),
     "not PCM (unknown subformat)"},
    {"ExtensibleWithoutSubformat", layout(0xFFFE, 2, 44100, 16),
     "damaged \"fmt \" chunk (no subformat)"},
    {"ShortFmtChunk", with(layout(1, 2, 44100, 16), [](auto& s) { s.fmt_size = 12; }),
     "damaged \"fmt \" chunk (under 16 bytes)"},
    {"WrongBlockAlign", with(layout(1, 2, 44100, 16), [](auto& s) { s.block_align = 2; }),
     "damaged \"fmt \" chunk (block align 2)"},
    {"RateZero", layout(1, 2, 0, 16), "damaged \"fmt \" chunk (rate 0)"},
    {"SixChannels", layout(1, 6, 44100, 16), "6 channels (mono or stereo play)"},
    {"Pcm32Bit", layout(1, 2, 44100, 32), "32-bit samples (8, 16 or 24 bits play)"},
};

class TrackFormats : public ::testing::TestWithParam<TrackFormatCase> {
 protected:
  void SetUp() override {
    res.data_dir = dir.path();
    Result<RffArchive> a = open_rff(song_archive().build());
    ASSERT_TRUE(a);
    res.sounds = std::move(*a);
    MapInfo& info = res.ini.map_infos["E1M1"];
    info.name = "E1M1";
    info.track = 3;
    info.song = "SONG";
    bank = parse_timbres(testkit::timbre_bank({}));
    ASSERT_TRUE(bank);
    engine.mixer = std::make_shared<SharedMixer>(44100.0);
    engine.timbres = bank;
  }

  // The next `values` of the installed music, across its blocks.
  PcmBlock music(std::size_t values) {
    PcmBlock out;
    while (out.size() < values) {
      const std::optional<PcmBlock> b = installed_music_block(engine);
      if (!b) break;
      out.insert(out.end(), b->begin(), b->end());
    }
    out.resize(std::min(out.size(), values));
    return out;
  }

  ScratchDir dir;
  Resources res;
  std::optional<TimbreBank> bank;
  AudioEngine engine;
};

// Rising zero crossings of one channel of interleaved stereo.
int rising_crossings(const PcmBlock& pcm, std::size_t channel) {
  int n = 0;
  for (std::size_t i = channel + 2; i < pcm.size(); i += 2)
    if (pcm[i - 2] < 0 && pcm[i] >= 0) ++n;
  return n;
}

TEST_P(TrackFormats, PlayAtTheirOwnPitchOrTheSongPlays) {
  const TrackFormatCase& c = GetParam();
  testkit::WavSpec spec = c.spec;
  const std::uint16_t bits = spec.bits == 8 || spec.bits == 24 ? spec.bits : 16;
  spec.data = testkit::tone_pcm(spec.rate, std::min<std::uint16_t>(spec.channels, 2), bits, 440.0,
                                spec.rate, 0.9);
  if (spec.rate == 0) spec.data = Bytes(400, 0x11);
  const auto path = dir.write("TRACK03.WAV", testkit::wav_bytes(spec));
  World w;
  w.name = "E1M1";
  testing::internal::CaptureStderr();
  engine.enter_level(res, w);
  const std::string err = testing::internal::GetCapturedStderr();

  // A second of music: 44100 frames.
  const PcmBlock pcm = music(2 * 44100);
  ASSERT_EQ(pcm.size(), 2u * 44100);
  if (*c.refusal != '\0') {
    EXPECT_EQ(err, fmt::format("{}: music track not played: {}\n", path_to_utf8(path), c.refusal));
    // The one producer is the song's synthesiser: what it sends is not the track's tone.
    EXPECT_EQ(engine.producers.size(), 1u);
    EXPECT_NE(rising_crossings(pcm, 0), 440);
    return;
  }
  EXPECT_EQ(err, "");
  if (spec.channels == 2 && spec.rate == 44100 && spec.bits == 16) {
    // The ripper's layout goes to the mixer exactly as the file holds it.
    EXPECT_EQ(pcm, samples_of(*spec.data, 0, pcm.size()));
  }
  for (std::size_t ch = 0; ch < 2; ++ch) {
    SCOPED_TRACE(ch);
    EXPECT_NEAR(rising_crossings(pcm, ch), 440, 4);
  }
  int peak = 0;
  int worst_pair = 0;  // right against the left negated (stereo) or the left itself (mono)
  for (std::size_t i = 0; i < pcm.size(); i += 2) {
    peak = std::max(peak, std::abs(int{pcm[i]}));
    const int other = spec.channels == 2 ? -int{pcm[i]} : int{pcm[i]};
    worst_pair = std::max(worst_pair, std::abs(int{pcm[i + 1]} - other));
  }
  EXPECT_NEAR(peak, 0.9 * 32767, 0.02 * 32767);
  EXPECT_LE(worst_pair, spec.bits == 24 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Layouts, TrackFormats, ::testing::ValuesIn(TRACK_FORMAT_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace gw::music_test
