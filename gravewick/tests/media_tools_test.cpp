// End-to-end tests of the media tools: MIDI statistics and rendering, Smacker frames, and
// taking music and movies off a CD image.
#include "gravewick/tools/media_tools.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "engine/bytes.h"
#include "engine/fileio.h"
#include "gravewick/audio/cdaudio.h"
#include "gravewick/audio/fm.h"
#include "gravewick/audio/midi.h"
#include "gravewick/audio/sequencer.h"
#include "gravewick/tools/text_forms.h"
#include "testkit/cd_writer.h"
#include "testkit/data_folder.h"
#include "testkit/midi_writer.h"
#include "testkit/render_fixtures.h"
#include "testkit/scratch.h"
#include "testkit/smk_encoder.h"
#include "testkit/timbre_writer.h"

namespace gw::media_tools_test {
namespace {

namespace fs = std::filesystem;
using testkit::MidiFileBuilder;
using testkit::MidiTrackBuilder;
using testkit::RunResult;
using testkit::ScratchDir;

// Notes on channels 0 and 9, program 25 twice, volume 100, 90, 100 and a pan change.
Bytes stats_song() {
  // The deltas on channel 0 add up to 10 + 86 = 96, which is the end tick expected for this track.
  // The program set twice is to be listed once, volumes 100, 90, 100 are to come out as [100, 90],
  // and the pan controller 10 is to be left out of the listing.
  MidiTrackBuilder a;
  a.program(0, 0, 25).program(0, 0, 25).controller(0, 0, 7, 100).controller(0, 0, 10, 64);
  a.note_on(0, 0, 60, 100).note_on(0, 9, 36, 100).controller(10, 0, 7, 90);
  a.controller(0, 0, 7, 100).note_off(86, 0, 60).note_off(0, 9, 36).end();
  MidiTrackBuilder empty;
  empty.end();
  // Controller 110 with value 5 is what sets this track apart: its line is expected to read fm=0,
  // where the other two read fm=1. Its single note is on channel 1, so the channel mask is 0x0002.
  MidiTrackBuilder silenced;
  silenced.controller(0, 1, 110, 5).note_on(0, 1, 60, 100).note_off(48, 1, 60).end();
  return MidiFileBuilder(96).track(a).track(empty).track(silenced).build();
}

// One long note on an audible instrument.
Bytes tone_song() {
  // 960 ticks at 96 ticks per quarter note hold the key for ten quarter notes, and the song sets
  // no tempo of its own.
  MidiTrackBuilder t;
  t.program(0, 0, 0).note_on(0, 0, 69, 127).note_off(960, 0, 69).end();
  return MidiFileBuilder(96).track(t).build();
}

// A bank of a single record is enough here, because the song that gets rendered selects program 0.
Bytes tone_bank() {
  testkit::TimbreSpec spec;
  spec.carrier.sustaining = true;
  spec.carrier.sustain = 0;
  spec.modulator.level = 63;
  const testkit::TimbreSpec records[] = {spec};
  return testkit::timbre_bank(records);
}

// The chunk id ends in 'x' where a MIDI file has "MThd", so parse_midi fails. The tests take the
// error text from parse_midi itself and stay right if its wording changes.
const Bytes BAD_MIDI = {'M', 'T', 'h', 'x', 0, 0, 0, 6};

// The generated folder with songs and the instrument bank in the sound archive.
const ScratchDir& music_data() {
  // Both statics are set up on the first call and shared by every later test in the process, so
  // tests must treat this folder as read-only. The order in which the songs are pushed is also the
  // order in which midi-info is expected to print them.
  static const ScratchDir dir;
  static const bool written = [] {
    testkit::DataFolder folder = testkit::make_data_folder();
    folder.sounds.push_back({"GMTIMBRE.TMB", 1, tone_bank()});
    folder.sounds.push_back({"STATS.MID", 2, stats_song()});
    folder.sounds.push_back({"BAD.MID", 3, BAD_MIDI});
    folder.sounds.push_back({"TONE.MID", 4, tone_song()});
    folder.sounds.push_back({"TONE.MI", 5, tone_song()});  // not exactly "MID": skipped
    return testkit::write_data_folder(folder, dir.path()).has_value();
  }();
  // This is EXPECT because the ASSERT macros return without a value and cannot be used in a
  // function that returns one. As the result is kept, each test that calls this after a failed
  // write reports it again.
  EXPECT_TRUE(written);
  return dir;
}

RunResult run_tool(std::vector<std::string> args, const fs::path& data = {}) {
  return testkit::run_with_data(GW_EXE, std::move(args), data);
}

// A song that does not parse does not stop the listing: its error takes the place of its
// statistics on stdout, the next song follows, and the exit status stays 0.
TEST(MidiInfoTool, PrintsEverySongWithTrackStatistics) {
  const std::string bad = parse_midi(BAD_MIDI).error();
  const RunResult r = run_tool({"midi-info", "DATA"}, music_data().path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The channel mask has one bit per channel used: channels 0 and 9 give 1 + 0x200 = 0x0201. An
  // empty track is still listed, with zeros and empty braces.
  EXPECT_EQ(r.out,
            "STATS.MID: division 96, 3 tracks\n"
            "  track  0: fm=1 end=96 notes=2 channels=0x0201 programs={(0, 25)} "
            "controllers={7: [100, 90]}\n"
            "  track  1: fm=1 end=0 notes=0 channels=0x0000 programs={} controllers={}\n"
            "  track  2: fm=0 end=48 notes=1 channels=0x0002 programs={} "
            "controllers={110: [5]}\n"
            "BAD.MID: " +
                bad +
                "\n"
                "TONE.MID: division 96, 1 tracks\n"
                "  track  0: fm=1 end=960 notes=1 channels=0x0001 programs={(0, 0)} "
                "controllers={}\n");
}

TEST(MidiInfoTool, StopsWithoutSoundArchive) {
  const ScratchDir dir;
  ASSERT_TRUE(testkit::write_data_folder(testkit::make_data_folder(), dir.path()));
  fs::remove(dir / "SOUNDS.RFF");
  // One argument list serves both tools. The archive has to be found wanting before any other
  // argument matters, so midi-info and midi-render must fail with the same single line.
  for (const char* tool : {"midi-info", "midi-render"}) {
    const RunResult r = run_tool({tool, "DATA", "TONE", "out.wav", "1"}, dir.path());
    EXPECT_EQ(r.status, 101) << tool;
    EXPECT_EQ(r.out, "") << tool;
    EXPECT_EQ(r.err, "SOUNDS.RFF\n") << tool;
  }
}

// Components stay within 0 to 63. The first holds the low six bits of the index and the second its
// high six bits, so no two entries are alike and a wrong index gives a wrong entry. Entry 30 is
// (30, 7, 33) and entry 255 is (63, 63, 0).
testkit::SmkPalette counting_palette() {
  testkit::SmkPalette pal{};
  for (std::size_t i = 0; i < 256; ++i) {
    pal[3 * i] = static_cast<std::uint8_t>(i % 64);
    pal[3 * i + 1] = static_cast<std::uint8_t>((i / 4) % 64);
    pal[3 * i + 2] = static_cast<std::uint8_t>(63 - i % 64);
  }
  return pal;
}

// A movie whose frame k is filled with palette entry k % 200 but for its top-left pixel (255),
// the palette set on frame 0.
Bytes counting_movie(std::uint32_t frames) {
  // The frame rate is left at the encoder's default, which is where the 100.0 ms/frame in the
  // expected header lines comes from.
  testkit::SmkMovie movie;
  movie.width = 8;
  movie.height = 4;
  for (std::uint32_t k = 0; k < frames; ++k) {
    testkit::SmkFrame f;
    // 32 is 8 x 4 pixels. The remainder keeps the fill at 199 or below, so it fits a byte and
    // cannot equal the 255 of the corner pixel.
    f.pixels.assign(32, static_cast<std::uint8_t>(k % 200));
    f.pixels[0] = 255;
    // Later frames carry no palette, so a decoder has to keep the one from frame 0 for their
    // colours to come out right.
    if (k == 0) f.palette = counting_palette();
    movie.frames.push_back(std::move(f));
  }
  return testkit::encode_smk(movie);
}

// Directory iteration has no defined order, hence the sort; the zero-padded numbers make it the
// frame order too. Every entry is listed, whatever its extension, so a stray file also breaks the
// comparison.
std::vector<std::string> png_names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct EveryCase {
  const char* name;
  // Empty stands for an argument that is not given at all, which differs from one given as an
  // empty string.
  std::vector<std::string> every;  // the optional third argument
  std::vector<std::string> files;
};

// Numbers are padded to four digits, so 7 becomes f0007.png.
std::vector<std::string> frame_files(std::initializer_list<int> ks) {
  std::vector<std::string> out;
  for (int k : ks) out.push_back(fmt::format("f{:04}.png", k));
  return out;
}

std::vector<std::string> all_frames() {
  std::vector<std::string> out;
  for (int k = 0; k < 100; ++k) out.push_back(fmt::format("f{:04}.png", k));
  return out;
}

// Every list is for a movie of 100 frames, numbered 0 to 99. With a step of 30 the last frame
// written is 90, as 120 is past the end; with 7 it is 98. The sign in "+7" must be accepted, and a
// step of 0 must end after frame 0 rather than loop or divide by zero.
const std::vector<EveryCase> EVERY_CASES = {
    {"Default", {}, frame_files({0, 30, 60, 90})},
    {"EveryFrame", {"1"}, all_frames()},
    {"ZeroWritesFirstOnly", {"0"}, frame_files({0})},
    {"NotANumberCountsAs30", {"abc"}, frame_files({0, 30, 60, 90})},
    {"Seven", {"+7"}, frame_files({0, 7, 14, 21, 28, 35, 42, 49, 56, 63, 70, 77, 84, 91, 98})},
};

class SmkFramesTool : public testing::TestWithParam<EveryCase> {};

TEST_P(SmkFramesTool, WritesEveryNthFrame) {
  // The movie is encoded once and shared by all the parameter cases, while each case gets its own
  // output folder so that the list of files in it can be compared exactly.
  static const ScratchDir movies;
  static const fs::path movie = movies.write("m.smk", counting_movie(100));
  const EveryCase& c = GetParam();
  const ScratchDir out;
  std::vector<std::string> args = {"smk-frames", movie.string(), out.path().string()};
  args.insert(args.end(), c.every.begin(), c.every.end());
  const RunResult r = testkit::run_program(GW_EXE, args);
  EXPECT_EQ(r.status, 0) << r.err;
  // The decoding time differs from run to run, so the output is matched by a pattern instead of
  // compared as text.
  EXPECT_TRUE(std::regex_match(r.out, std::regex("8x4 100 frames, 100\\.0 ms/frame\n"
                                                 "decoded in [0-9]+ ms\n")))
      << r.out;
  EXPECT_EQ(png_names(out.path()), c.files);

  // Frame k holds colour k % 200 but for its top-left pixel.
  const testkit::SmkPalette pal = counting_palette();
  for (const std::string& name : c.files) {
    // The frame number is read back from the name: "f0030.png" gives "0030", which is 30.
    const int k = std::stoi(name.substr(1, 4));
    auto png = testkit::read_png(out / name);
    ASSERT_TRUE(png) << name;
    ASSERT_EQ(png->width, 8u);
    ASSERT_EQ(png->height, 4u);
    // Pixel 0 is the top-left corner and pixel 31 the bottom-right one. Checking both shows a
    // flipped picture as well as a wrong frame or palette.
    EXPECT_EQ(png->pixels[0], testkit::smk_colour(pal, 255)) << name;
    EXPECT_EQ(png->pixels[31], testkit::smk_colour(pal, k % 200)) << name;
  }
}

// The test framework needs names that are unique and free of spaces and punctuation, so keep the
// case names to letters and digits.
INSTANTIATE_TEST_SUITE_P(Every, SmkFramesTool, testing::ValuesIn(EVERY_CASES),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(SmkFramesToolErrors, StopsWithTheStepsMessage) {
  const ScratchDir dir;
  const fs::path movie = dir.write("m.smk", counting_movie(3));
  const fs::path junk = dir.write("junk.smk", std::string("not a movie at all"));
  RunResult r = testkit::run_program(GW_EXE, {"smk-frames", (dir / "none.smk").string(), "x"});
  EXPECT_EQ(r.status, 101);
  // A search from the back limited to position 0 tests for a prefix. Just the prefix is compared,
  // so the wording of the error after it is left open.
  EXPECT_EQ(r.err.rfind("read: ", 0), 0u) << r.err;

  r = testkit::run_program(GW_EXE, {"smk-frames", junk.string(), "x"});
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.err.rfind("smacker: ", 0), 0u) << r.err;

  // OUTDIR is looked at first when frame 0 is written, after the header line.
  r = testkit::run_program(GW_EXE, {"smk-frames", movie.string()});
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.out, "8x4 3 frames, 100.0 ms/frame\n");
  EXPECT_EQ(r.err, "missing argument OUTDIR\n");

  // OUTDIR is not created.
  r = testkit::run_program(GW_EXE, {"smk-frames", movie.string(), (dir / "absent").string()});
  EXPECT_EQ(r.status, 101);
  EXPECT_FALSE(fs::exists(dir / "absent"));

  // A movie file larger than any movie is refused before it is read.
  const fs::path huge = dir.write_sparse("huge.smk", std::uint64_t{64} << 30);
  r = testkit::run_program(GW_EXE, {"smk-frames", huge.string(), dir.path().string()});
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.err, "read: huge.smk: file too large (68719476736 bytes, at most 1073741824)\n");
}

// An OUTDIR that is not valid UTF-8 is not text: nothing is written into it.
TEST(SmkFramesToolErrors, OutdirThatIsNotTextGetsNoFrame) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows program's arguments are UTF-16 text, never bytes that are not UTF-8";
#else
  const ScratchDir dir;
  const fs::path movie = dir.write("m.smk", counting_movie(3));
  // The byte 0xE9 is a letter in Latin-1, but in UTF-8 it starts a three-byte sequence. With
  // nothing after it, the path is not valid UTF-8.
  const std::string latin1 = (dir / "caf").string() + "\xE9";
  // The folder has to exist, so that the refusal can come from its name alone and the check that
  // it stays empty means something.
  fs::create_directory(latin1);
  const RunResult r = testkit::run_program(GW_EXE, {"smk-frames", movie.string(), latin1});
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.out, "8x4 3 frames, 100.0 ms/frame\n");
  EXPECT_EQ(r.err, "invalid OUTDIR: not valid UTF-8\n");
  EXPECT_TRUE(fs::is_empty(latin1));
#endif
}

// Holds the figures worked out here from the expected samples, for comparison with the statistics
// line the tool prints on stderr.
struct RenderStats {
  std::uint32_t peak = 0;
  double rms = 0;
  std::uint64_t clipped = 0;
};

TEST(MidiRenderTool, WritesTheSequencersSamples) {
  const ScratchDir out;
  // The song is stored as TONE.MID and asked for in lower case, so the lookup must ignore case.
  const RunResult r = run_tool({"midi-render", "DATA", "tone", (out / "t.wav").string(), "0.5"},
                               music_data().path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");

  // The same song rendered here, in one call into one buffer.
  std::vector<std::int16_t> expected(44100, 0);
  {
    const auto bank = parse_timbres(tone_bank());
    ASSERT_TRUE(bank);
    MidiPlayer player(*parse_midi(tone_song()), *bank, 44100.0);
    player.render(expected);
  }
  RenderStats s;
  double sum = 0;
  for (std::int16_t v : expected) {
    // Widening to int first lets the magnitude of -32768 come out as 32768, which a 16-bit value
    // could not hold.
    s.peak = std::max<std::uint32_t>(s.peak, static_cast<std::uint32_t>(std::abs(int{v})));
    sum += static_cast<double>(v) * v;
    // Clipping is counted at 32767 and -32767. A sample of -32768 is not counted, and the tool
    // must use the same rule for the totals to agree.
    if (v == 32767 || v == -32767) ++s.clipped;
  }
  // Without this guard a silent render would match a silent file, and the comparison would prove
  // little.
  ASSERT_GT(s.peak, 0u) << "the test song should be audible";
  // The first 17 characters end just before the elapsed time, which varies. The rest of the line
  // is checked from its end for the same reason.
  EXPECT_EQ(r.err.substr(0, 17), "rendered 0.5 s in");
  EXPECT_TRUE(r.err.ends_with(fmt::format(": peak {}, rms {:.0f}, clipped samples {}\n", s.peak,
                                          std::sqrt(sum / 44100), s.clipped)))
      << r.err;

  const Bytes wav = testkit::read_bytes(out / "t.wav");
  ASSERT_EQ(wav.size(), 44u + 88200u);
  const Bytes header(wav.begin(), wav.begin() + 12);
  // The size field is little-endian: AC 58 01 00 is 0x158AC = 88236, the file length of 88244 less
  // the 8 bytes of the tag and the field itself.
  EXPECT_EQ(header, (Bytes{'R', 'I', 'F', 'F', 0xAC, 0x58, 0x01, 0x00, 'W', 'A', 'V', 'E'}));
  EXPECT_EQ(Bytes(wav.begin() + 44, wav.end()), concat_samples(expected));
}

TEST(MidiRenderTool, ZeroSecondsWritesAnEmptyWave) {
  const ScratchDir out;
  const RunResult r =
      run_tool({"midi-render", "DATA", "TONE", (out / "t.wav").string(), "0"}, music_data().path());
  ASSERT_EQ(r.status, 0) << r.err;
  // With no samples the mean has nothing to divide by, and rms must still print as 0, not as NaN.
  // The unit is left open because the time may fall in any of the four ranges.
  EXPECT_TRUE(std::regex_match(
      r.err, std::regex("rendered 0 s in [0-9.]+(s|ms|µs|ns): peak 0, rms 0, clipped samples 0\n")))
      << r.err;
  EXPECT_EQ(testkit::read_bytes(out / "t.wav").size(), 44u);
}

// SECONDS is printed in its shortest plain decimal form, whatever form it was given in.
TEST(MidiRenderTool, PrintsSecondsInPlainDecimals) {
  const ScratchDir out;
  // The pairs cover an exponent, a leading plus sign, a number without its leading zero, trailing
  // zeros and a bare final point. The first two lengths are less than one sample frame at 44100 Hz
  // (0.441) and must still succeed.
  const std::pair<const char*, const char*> cases[] = {
      {"0.00001", "rendered 0.00001 s in "},
      {"1e-5", "rendered 0.00001 s in "},
      {"2.5e-1", "rendered 0.25 s in "},
      {"+.1000", "rendered 0.1 s in "},
      {"1.", "rendered 1 s in "},
  };
  for (const auto& [seconds, line] : cases) {
    const RunResult r = run_tool({"midi-render", "DATA", "TONE", (out / "t.wav").string(), seconds},
                                 music_data().path());
    EXPECT_EQ(r.status, 0) << seconds;
    EXPECT_TRUE(r.err.starts_with(line)) << seconds << ": " << r.err;
  }
}

struct RenderFailure {
  const char* name;
  std::vector<std::string> args;
  std::string err;  // exact, or the start of a line of it when it ends with ": "
};

TEST(MidiRenderTool, StopsWithTheStepsMessage) {
  const std::string bad = parse_midi(BAD_MIDI).error();
  // A tool that fails in the wrong place leaves no file outside the scratch folder.
  const ScratchDir out;
  const std::string wav = (out / "o.wav").string();
  // Several cases have more than one thing to get wrong, so they also fix the order of the checks.
  // The output name is one in the scratch folder except where the case is about OUT itself.
  const std::vector<RenderFailure> cases = {
      {"AbsentSong", {"midi-render", "DATA", "NOPE", wav, "1"}, "song\n"},
      {"SongNeedsNoExtension", {"midi-render", "DATA", "TONE.MID", wav, "1"}, "song\n"},
      {"BadSong", {"midi-render", "DATA", "bad", wav, "1"}, "parse: " + bad + "\n"},
      {"MissingSeconds", {"midi-render", "DATA", "TONE", wav}, "missing argument SECONDS\n"},
      // More samples than any machine holds: stopped before the buffer is made.
      {"SecondsTooLarge",
       {"midi-render", "DATA", "TONE", wav, "1e300"},
       "invalid SECONDS: \"1e300\" (too many samples)\n"},
      // SECONDS is looked at before OUT is needed.
      {"MissingOutAndSeconds", {"midi-render", "DATA", "TONE"}, "missing argument SECONDS\n"},
      {"SecondsNotANumber", {"midi-render", "DATA", "TONE", wav, "x"}, "invalid SECONDS: \"x\"\n"},
      {"Unwritable",
       {"midi-render", "DATA", "TONE", "/nonexistent/dir/o.wav", "0"},
       "write: "},  // after the statistics
  };
  for (const RenderFailure& c : cases) {
    const RunResult r = run_tool(c.args, music_data().path());
    EXPECT_EQ(r.status, 101) << c.name;
    // A newline is put before both texts, so the prefix is found at the start of any line, the
    // first included. The write error needs this because the statistics line comes before it.
    if (c.err.ends_with(": "))
      EXPECT_NE(("\n" + r.err).find("\n" + c.err), std::string::npos) << c.name << ": " << r.err;
    else
      EXPECT_EQ(r.err, c.err) << c.name;
  }

  // Without the instrument bank.
  const ScratchDir dir;
  // The song is there this time and the bank is not, so the failure can be put down to the bank
  // alone. The message is just the name of the absent entry.
  testkit::DataFolder folder = testkit::make_data_folder();
  folder.sounds.push_back({"TONE.MID", 4, tone_song()});
  ASSERT_TRUE(testkit::write_data_folder(folder, dir.path()));
  RunResult r = run_tool({"midi-render", "DATA", "TONE", wav, "1"}, dir.path());
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.err, "GMTIMBRE.TMB\n");

  // Now the bank entry is present, but its 100 zero bytes do not parse, which must give a
  // different message from an absent entry. The folder is written again over the first one.
  folder.sounds.push_back({"GMTIMBRE.TMB", 1, Bytes(100, 0)});
  ASSERT_TRUE(testkit::write_data_folder(folder, dir.path()));
  r = run_tool({"midi-render", "DATA", "TONE", wav, "1"}, dir.path());
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.err, "bank\n");
}

// The render test builds its expected bytes with concat_samples itself, so the byte order is
// pinned down here by hand-written values: 0x1234 gives 34 12, and -32768 gives 00 80.
TEST(ConcatSamples, LittleEndianPairsInOrder) {
  const std::int16_t samples[] = {0, 1, -1, 0x1234, -32768, 32767};
  EXPECT_EQ(concat_samples(samples),
            (Bytes{0, 0, 1, 0, 0xFF, 0xFF, 0x34, 0x12, 0x00, 0x80, 0xFF, 0x7F}));
}

TEST(DurationText, ShortDebugForm) {
  using std::chrono::nanoseconds;
  // The unit is the largest one in which the value is at least 1, and trailing zeros of the
  // fraction are dropped: 850,500,000 ns prints as 850.5ms. Zero has no such unit and prints in
  // ns.
  EXPECT_EQ(duration_text(nanoseconds(1'234'567'000)), "1.234567s");
  EXPECT_EQ(duration_text(nanoseconds(2'000'000'000)), "2s");
  EXPECT_EQ(duration_text(nanoseconds(850'500'000)), "850.5ms");
  EXPECT_EQ(duration_text(nanoseconds(12'000)), "12µs");
  EXPECT_EQ(duration_text(nanoseconds(1'005)), "1.005µs");
  EXPECT_EQ(duration_text(nanoseconds(800)), "800ns");
  EXPECT_EQ(duration_text(nanoseconds(0)), "0ns");
}

// A disc with a data track holding MOVIE/INTRO.SMK and END.SMK, and optionally an audio track.
struct Disc {
  // The cue sheet is written inside this folder, so a Disc has to stay alive for as long as a tool
  // reads its image.
  ScratchDir dir;
  fs::path cue;
  Bytes pcm;
  // The two movies have different frame counts, so swapped or mixed-up files show in the byte
  // comparison.
  Bytes intro = counting_movie(2);
  Bytes end_movie = counting_movie(3);
};

// Fills in the sheet path and, with audio, the samples. The samples are appended to pcm, so call
// this once for each Disc.
void make_disc(Disc& d, bool audio, bool movie_folder) {
  testkit::IsoVolume vol;
  // Without the movie folder the volume still holds a file, so the disc remains readable and lacks
  // just MOVIE. The ";1" is the ISO 9660 version suffix, which the extracted names must not have.
  if (movie_folder)
    vol.folders.push_back({"MOVIE", {{"INTRO.SMK;1", d.intro}, {"END.SMK;1", d.end_movie}}, {}});
  else
    vol.root_files.push_back({"README.TXT;1", Bytes{'h', 'i'}});
  testkit::CdImageBuilder cd;
  // The data track goes in first, which makes the audio track number 2 and its file TRACK02.WAV.
  cd.data_track(vol);
  if (audio) {
    // This makes two raw sectors of 2352 bytes. The pattern repeats every 256 bytes, and 2352 is 9
    // x 256 + 48, so the second sector starts at another point of it and swapped sectors would be
    // noticed.
    for (int i = 0; i < 2352 * 2; ++i) d.pcm.push_back(static_cast<std::uint8_t>(i * 7));
    cd.audio_track(d.pcm, 150);
  }
  d.cue = cd.write(d.dir.path(), "disc");
}

TEST(ExtractCdTool, TracksIntoOutdirAndMoviesIntoSiblingFolder) {
  Disc d;
  make_disc(d, true, true);
  const ScratchDir work;
  // The tool runs in the scratch folder because OUTDIR is relative here. The movies go to "movie"
  // beside "music", and not inside it.
  const RunResult r =
      testkit::run_program(GW_EXE, {"extract-cd", d.cue.string(), "music"}, work.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "extracted 1 audio tracks\nextracted 2 cutscene files to ./movie\n");
  EXPECT_EQ(testkit::read_bytes(work / "movie/INTRO.SMK"), d.intro);
  EXPECT_EQ(testkit::read_bytes(work / "movie/END.SMK"), d.end_movie);
  const Bytes wav = testkit::read_bytes(work / "music/TRACK02.WAV");
  ASSERT_EQ(wav.size(), 44 + d.pcm.size());
  EXPECT_EQ(Bytes(wav.begin() + 44, wav.end()), d.pcm);

  // An absolute OUTDIR with a trailing separator: the movies go next to it.
  const ScratchDir data;
  // In std::filesystem the parent of "x/music/" is "x/music", so the separator must be dropped
  // before the sibling folder is worked out. Otherwise the movies would land in music/movie.
  const RunResult abs =
      testkit::run_program(GW_EXE, {"extract-cd", d.cue.string(), (data / "music").string() + "/"});
  EXPECT_EQ(abs.status, 0);
  EXPECT_EQ(abs.out, "extracted 1 audio tracks\nextracted 2 cutscene files to " +
                         generic_path_to_utf8(data / "movie") + "\n");
  EXPECT_TRUE(fs::exists(data / "music/TRACK02.WAV"));
  EXPECT_EQ(testkit::read_bytes(data / "movie/END.SMK"), d.end_movie);
}

TEST(ExtractCdTool, ReportsEachFailedStepAndEndsNormally) {
  // A disc without audio tracks is not an error: the count is 0 and stderr stays empty.
  Disc no_audio;
  make_disc(no_audio, false, true);
  const ScratchDir work;
  RunResult r =
      testkit::run_program(GW_EXE, {"extract-cd", no_audio.cue.string(), "music"}, work.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "extracted 0 audio tracks\nextracted 2 cutscene files to ./movie\n");
  EXPECT_EQ(r.err, "");

  Disc no_movies;
  make_disc(no_movies, true, false);
  const ScratchDir work2;
  r = testkit::run_program(GW_EXE, {"extract-cd", no_movies.cue.string(), "music"}, work2.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "extracted 1 audio tracks\n");
  // The expected message comes from calling the library on the same disc. The probe folder differs
  // from the one the tool uses, so the error text must not depend on the destination.
  const auto want = extract_disc_dir(no_movies.cue, "MOVIE", work2 / "probe");
  ASSERT_FALSE(want);
  EXPECT_EQ(r.err, "no cutscenes extracted: " + want.error().message + "\n");

  r = testkit::run_program(GW_EXE, {"extract-cd", (work / "none.cue").string(), "music"},
                           work.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("extract failed: ", 0), 0u) << r.err;
  // The newline in front requires the second message to start a line of its own, which shows that
  // the movie step is tried even after the audio step has failed.
  EXPECT_NE(r.err.find("\nno cutscenes extracted: "), std::string::npos) << r.err;

  // Leaving out OUTDIR is a usage error and ends with 101, unlike the failures of the steps above.
  r = testkit::run_program(GW_EXE, {"extract-cd", no_audio.cue.string()});
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "missing argument OUTDIR\n");
}

TEST(ExtractMoviesTool, CopiesTheMovieFolder) {
  Disc d;
  make_disc(d, false, true);
  const ScratchDir out;
  // The folder "m" does not exist yet and must be created, where smk-frames refuses an absent
  // OUTDIR. The names are printed in the order they were added to the disc, not alphabetically.
  RunResult r =
      testkit::run_program(GW_EXE, {"extract-movies", d.cue.string(), (out / "m").string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "extracted: INTRO.SMK, END.SMK\n");
  EXPECT_EQ(testkit::read_bytes(out / "m/INTRO.SMK"), d.intro);
  EXPECT_EQ(testkit::read_bytes(out / "m/END.SMK"), d.end_movie);

  Disc none;
  make_disc(none, false, false);
  r = testkit::run_program(GW_EXE, {"extract-movies", none.cue.string(), (out / "n").string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("extract failed: ", 0), 0u) << r.err;

  r = testkit::run_program(GW_EXE, {"extract-movies", d.cue.string()});
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.err, "missing argument OUTDIR\n");
}

// A disc image the CD tools cannot read, and the file their messages name with its error.
struct BadImage {
  fs::path cue;
  fs::path named;
  std::string error;
};
struct BadImageCase {
  const char* name;
  // A plain function pointer is enough because the lambdas capture nothing. It is called inside
  // the test, since the scratch folder that holds the files exists only then.
  BadImage (*make)(const ScratchDir&);
};
const BadImageCase BAD_IMAGES[] = {
    {"NoSuchSheet",
     [](const ScratchDir& d) {
       const fs::path cue = d / "none.cue";
       return BadImage{cue, cue, parse_cue(cue).error().message};
     }},
    {"SheetWithoutAFileLine",
     [](const ScratchDir& d) {
       const fs::path cue = d.write("disc.cue", std::string("TRACK 01 MODE1/2352\n"));
       return BadImage{cue, cue, parse_cue(cue).error().message};
     }},
    {"NoSuchDiscImage",
     [](const ScratchDir& d) {
       const fs::path cue =
           d.write("disc.cue", std::string("FILE \"gone.bin\" BINARY\n  TRACK 01 MODE1/2352\n"
                                           "    INDEX 01 00:00:00\n"));
       // The sheet itself parses, so the file to name is the image it points to. In the other two
       // cases it is the sheet.
       const fs::path bin = d / "gone.bin";
       return BadImage{cue, bin, DiscImage::open(bin, 0).error().message};
     }},
};
class CdToolsBadImage : public testing::TestWithParam<BadImageCase> {};

// Each failure names the sheet or disc image it comes from; the tools still end with 0, so
// that a script learns of it only from stderr.
TEST_P(CdToolsBadImage, NameTheFileAndEndNormally) {
  const ScratchDir dir;
  const BadImage bad = GetParam().make(dir);
  // An empty error would let a message without any reason pass the comparisons below.
  ASSERT_FALSE(bad.error.empty());
  const std::string named = path_to_utf8(bad.named) + ": " + bad.error;
  RunResult r = testkit::run_program(GW_EXE, {"extract-cd", bad.cue.string(), "music"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  // The audio step and the movie step each open the disc and report on their own, so the same
  // reason appears twice. extract-movies has the one step and prints it once.
  EXPECT_EQ(r.err, "extract failed: " + named + "\nno cutscenes extracted: " + named + "\n");
  r = testkit::run_program(GW_EXE, {"extract-movies", bad.cue.string(), (dir / "m").string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "extract failed: " + named + "\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, CdToolsBadImage, testing::ValuesIn(BAD_IMAGES),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace gw::media_tools_test
