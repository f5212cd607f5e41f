/*
 * Exercises the parsing of CUE sheets, the reading of raw 2352-byte CD sectors and ISO 9660
 * directories, and the copying of movies, sounds and audio tracks out of a BIN image. Inputs are
 * made on the spot: numbered_sectors gives bare images whose bytes tell their position, while
 * CdImageBuilder lays out whole discs from an IsoVolume, and both land in a ScratchDir local to
 * the test. The order runs from small pieces to whole operations: header and builder bytes, cue
 * numbers, sheets, sectors, directories, then extract_disc_dir and rip_cd_tracks. The last tests
 * damage or cut the inputs and accept either success or an error that allowed lets through.
 */
#include "gravewick/audio/cdaudio.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "testkit/cd_writer.h"
#include "testkit/scratch.h"

namespace gw::cdaudio_test {
namespace {

namespace fs = std::filesystem;
using testkit::CdImageBuilder;
using testkit::IsoFile;
using testkit::IsoFolder;
using testkit::IsoVolume;
using testkit::ScratchDir;

// The product i * 13 repeats every 256 bytes, so i >> 9 adds one more per 512 bytes. Two
// neighbouring 2048-byte sectors therefore differ by 4 in each byte, and a sector copied twice or
// out of order shows up in a comparison.
Bytes pattern(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 13 + (i >> 9));
  return b;
}

// A BIN whose sector s holds the bytes (s + i) & 0xFF with its mode byte set to 0x55.
Bytes numbered_sectors(std::size_t count, std::size_t tail = 0) {
  // The loop below fills just the whole sectors, so the tail keeps 0xEE and stands out if it is
  // ever copied as audio. In sector 3, byte 20 becomes 23.
  Bytes b(count * 2352 + tail, 0xEE);
  for (std::size_t s = 0; s < count; ++s)
    for (std::size_t i = 0; i < 2352; ++i)
      b[s * 2352 + i] = i == 15 ? 0x55 : static_cast<std::uint8_t>(s + i);
  return b;
}

// Strips the 44-byte header that write_wav puts before the samples. A header without samples and a
// file too short for a header both give an empty result, so the tests of empty tracks compare the
// file size with 44 instead.
Bytes wav_data(const fs::path& p) {
  const Bytes f = testkit::read_bytes(p);
  if (f.size() < 44) return {};
  return Bytes(f.begin() + 44, f.end());
}

// --- Golden bytes, typed by hand -------------------------------------------------------

TEST(CdGolden, WavHeader) {
  ScratchDir dir;
  // Four bytes are one frame of 16-bit stereo. The RIFF size is 36 + 4 = 40 (0x28), the rate
  // 0xAC44 is 44100, and the byte rate 0x2B110 is 44100 * 4 = 176400, with the low byte first.
  const Bytes pcm = {0x01, 0x02, 0x03, 0x04};
  ASSERT_TRUE(write_wav(dir / "t.wav", pcm));
  // clang-format off
  const Bytes want = {
      'R', 'I', 'F', 'F', 0x28, 0x00, 0x00, 0x00, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
      0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x44, 0xAC, 0x00, 0x00,
      0x10, 0xB1, 0x02, 0x00, 0x04, 0x00, 0x10, 0x00, 'd', 'a', 't', 'a',
      0x04, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04};
  // clang-format on
  EXPECT_EQ(testkit::read_bytes(dir / "t.wav"), want);

  // A large buffer goes through whole; an existing file is truncated.
  const Bytes big = pattern(100000, 3);
  ASSERT_TRUE(write_wav(dir / "t.wav", big));
  EXPECT_EQ(wav_data(dir / "t.wav"), big);
  // Writing no samples over the large file must leave the bare header; any old samples kept behind
  // it would make the file longer than 44 bytes.
  ASSERT_TRUE(write_wav(dir / "t.wav", {}));
  EXPECT_EQ(testkit::read_bytes(dir / "t.wav").size(), 44u);

  // write_wav does not create the parent folder, so a missing one is reported as NotFound.
  auto bad = write_wav(dir / "missing" / "t.wav", pcm);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, ErrorKind::NotFound);
}

// Pins down the image builder itself, since later tests trust the discs it makes. The record is 33
// fixed bytes plus the 7 characters of the identifier, 40 (0x28) in all, and it stores the extent
// 20 and the size 5000 (0x1388) twice, first with the low byte first, then with the high byte
// first.
TEST(CdGolden, WriterRecordsAndSectors) {
  // clang-format off
  const Bytes record = {
      0x28, 0x00, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14, 0x88, 0x13, 0x00, 0x00,
      0x00, 0x00, 0x13, 0x88, 0x63, 0x0C, 0x1F, 0x17, 0x3B, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x01, 0x00, 0x00, 0x01, 0x07, 'A', '.', 'S', 'M', 'K', ';', '1'};
  // clang-format on
  EXPECT_EQ(testkit::iso_dir_record("A.SMK;1", 20, 5000, false), record);

  const Bytes user = pattern(2048, 1);
  // The sector header holds the address in BCD with the 2-second lead added: 16 + 150 = 166
  // sectors is 2 seconds and 16 frames, hence 00 02 16, followed by the mode.
  const Bytes s1 = testkit::raw_data_sector(user, 16, 1);
  const Bytes head = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                      0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x02, 0x16, 0x01};
  EXPECT_TRUE(std::equal(head.begin(), head.end(), s1.begin()));
  EXPECT_TRUE(std::equal(user.begin(), user.end(), s1.begin() + 16));
  // Sector 9000 is 120 seconds at 75 sectors a second. In mode 2 an 8-byte subheader follows the
  // 16-byte header, so the user data starts at 24 and not at 16.
  const Bytes s2 = testkit::raw_data_sector(user, 4500 * 2, 2);
  EXPECT_EQ(s2[12], 0x02);  // 2 minutes after the 2-second lead
  EXPECT_EQ(s2[13], 0x02);
  EXPECT_EQ(s2[15], 0x02);
  EXPECT_TRUE(std::equal(user.begin(), user.end(), s2.begin() + 24));
  // CUE times count from the start of the image, without the 2-second lead: 1150 = 15 * 75 + 25.
  EXPECT_EQ(testkit::cue_time(1150), "00:15:25");
}

// --- CUE sheets ------------------------------------------------------------------------

TEST(CueNumbers, SplitAtColons) {
  // Splitting stops at the first piece that is not a number and keeps the ones before it, so 1:x:3
  // gives just 1. A piece may have blanks around it and one plus sign, but no minus sign and no
  // blank inside. A value of 2^64 is as bad as a letter, while 2^64 - 1 still fits.
  const struct {
    const char* text;
    std::vector<std::uint64_t> want;
  } cases[] = {
      {"00:02:00", {0, 2, 0}},
      {" 1 : +2 :3 ", {1, 2, 3}},
      {"1:x:3", {1}},
      {"1:2", {1, 2}},
      {"1:2:3:4", {1, 2, 3, 4}},
      {"1:2:", {1, 2}},
      {"", {}},
      {"-1:2:3", {}},
      {"++1", {}},
      {"+", {}},
      {"1 2:3", {}},
      {"18446744073709551615:0", {18446744073709551615u, 0}},
      {"18446744073709551616", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_cue_numbers(c.text), c.want) << c.text;
  // Leading zeros do not mean octal and a 0x prefix is not read as hexadecimal. The text 0x10
  // gives no number at all, not the 0 before the x.
  EXPECT_EQ(next_cue_number("\t+07 "), 7u);
  EXPECT_FALSE(next_cue_number("0x10"));
}

// A time whose sector does not fit in 64 bits is a bad time, never a wrapped-around sector.
TEST(CueNumbers, TimesToSectors) {
  // The sector is (minutes * 60 + seconds) * 75 + frames, so 1:2:3 gives 62 * 75 + 3 = 4653.
  // Exactly three numbers are needed, but seconds and frames have no upper limit of their own: the
  // frame count 2^64 - 1 is accepted because the sum still fits.
  const struct {
    const char* text;
    std::optional<std::uint64_t> lba;
  } cases[] = {
      {"00:02:00", 150},
      {"1:2:3", 4653},
      {"4099276460824344:48:15", 18446744073709551615u},  // the last sector there is
      {"4099276460824344:48:16", std::nullopt},
      {"4099276460824344:49:0", std::nullopt},
      {"9202875654550654084:00:00", std::nullopt},  // 80 modulo 2^64
      {"0:245956608566391249:0", std::nullopt},
      {"0:0:18446744073709551615", 18446744073709551615u},
      {"1:2", std::nullopt},
      {"1:2:3:4", std::nullopt},
      {"1:x:3", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(cue_time_lba(c.text), c.lba) << c.text;
}

// One sheet with the result parse_cue must give for it. An image of "" stands for a FILE line that
// yields no name, which makes the joined path the folder itself.
struct CueCase {
  const char* name;
  const char* text;
  const char* image;  // file name joined to the CUE's folder
  std::vector<CueTrack> tracks;
};

class CueParse : public testing::TestWithParam<CueCase> {};

TEST_P(CueParse, Tracks) {
  const CueCase& c = GetParam();
  ScratchDir dir;
  // The sheet lies in a subfolder so that joining the image name to the scratch root, or to the
  // working directory, would give a different path and fail the comparison.
  const fs::path cue = dir.write("sub/disc.cue", std::string(c.text));
  auto sheet = parse_cue(cue);
  ASSERT_TRUE(sheet) << sheet.error().message;
  EXPECT_EQ(sheet->image, dir.path() / "sub" / c.image);
  EXPECT_EQ(sheet->tracks, c.tracks);
}

const CueTrack DATA0{.index1 = 0, .number = 1, .audio = false};

// Times work out as in 00:13:25 = 13 * 75 + 25 = 1000. Keywords and the AUDIO type match in either
// case, but AUDIOX is not audio, and a track with an unreadable number is kept as number 0. An
// INDEX before the first TRACK is ignored, an unreadable index number counts as 1, INDEX 02
// changes nothing, and a repeated INDEX 01 replaces the earlier one. A bad time gives a start of 0
// and does not fail the sheet.
const CueCase CUE_CASES[] = {
    {"Plain",
     "FILE \"Game.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n"
     "INDEX 00 00:13:25\nINDEX 01 00:15:25\n",
     "Game.bin",
     {DATA0, {.index0 = 1000, .index1 = 1150, .number = 2, .audio = true}}},
    {"CarriageReturnsAndIndentation",
     "REM made by hand\r\n  FILE \"a b.bin\" BINARY\r\n\r\n    TRACK 01 audio\r\n"
     "\tINDEX 01 00:02:00\r\n",
     "a b.bin",
     {{.index1 = 150, .number = 1, .audio = true}}},
    {"TrackTypes",
     "FILE \"x.bin\" BINARY\nTRACK 01 audio\nTRACK 02 MODE1/2352\nTRACK 03 AUDIOX\n"
     "TRACK +4 MODE2/2352\nTRACK xx AUDIO\nTRACK\n",
     "x.bin",
     {{.number = 1, .audio = true},
      {.number = 2},
      {.number = 3},
      {.number = 4},
      {.number = 0, .audio = true},
      {.number = 0}}},
    {"IndexForms",
     "FILE \"x.bin\" BINARY\nINDEX 01 00:00:10\nTRACK 01 AUDIO\nINDEX xx 00:02:00\n"
     "TRACK 02 AUDIO\nINDEX 01 00:02\nTRACK 03 AUDIO\nINDEX 01 00:00:01:00\n"
     "TRACK 04 AUDIO\nINDEX 01 00:xx:01\nTRACK 05 AUDIO\nINDEX 01 00:00:05\nINDEX 02 00:01:00\n"
     "TRACK 06 AUDIO\nINDEX 01 00:00:05\nINDEX 01 01:00:00\n",
     "x.bin",
     {{.index1 = 150, .number = 1, .audio = true},
      {.index1 = 0, .number = 2, .audio = true},
      {.index1 = 0, .number = 3, .audio = true},
      {.index1 = 0, .number = 4, .audio = true},
      {.index1 = 5, .number = 5, .audio = true},
      {.index1 = 4500, .number = 6, .audio = true}}},
    {"LastFileWins",
     "FILE \"first.bin\" BINARY\nTRACK 01 AUDIO\nfile \"second.bin\" BINARY\nTRACK 02 AUDIO\n",
     "second.bin",
     {{.number = 1, .audio = true}, {.number = 2, .audio = true}}},
    {"NoClosingQuote", "FILE \"open name.bin BINARY\n", "open name.bin BINARY", {}},
    {"NoQuotes", "FILE game.bin BINARY\n", "", {}},
    {"TimesThatOverflowAreBad",
     "FILE \"x.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 9202875654550654084:00:00\n"
     "TRACK 02 AUDIO\nINDEX 00 00:00:07\nINDEX 01 0:245956608566391249:0\n",
     "x.bin",
     {{.index1 = 0, .number = 1, .audio = true},
      {.index0 = 7, .index1 = 0, .number = 2, .audio = true}}},
};

// The name field becomes part of the test name, so a new case needs a unique one made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CueParse, testing::ValuesIn(CUE_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(CueParse, Failures) {
  ScratchDir dir;
  auto no_file = parse_cue(dir.write("a.cue", std::string("TRACK 01 AUDIO\nINDEX 01 00:00:00\n")));
  ASSERT_FALSE(no_file);
  EXPECT_EQ(no_file.error().kind, ErrorKind::InvalidData);
  EXPECT_EQ(no_file.error().message, "CUE has no FILE line");

  auto missing = parse_cue(dir / "none.cue");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);

  // The byte 0xE9 followed by a dot is not valid UTF-8, so the sheet is refused although it has a
  // complete FILE line.
  const Bytes latin1 = {'F', 'I', 'L', 'E', ' ', '"', 0xE9, '.', 'b', 'i', 'n', '"', '\n'};
  auto bad = parse_cue(dir.write("b.cue", latin1));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, ErrorKind::InvalidData);
}

// --- Raw sectors and directories -------------------------------------------------------

TEST(CdSectors, ModeSelectsTheUserData) {
  ScratchDir dir;
  Bytes bin = numbered_sectors(4, 100);
  // The three sectors read below now have the mode bytes 0x55, 2 and 1 in that order.
  bin[2 * 2352 + 15] = 2;
  bin[3 * 2352 + 15] = 1;
  const fs::path p = dir.write("d.bin", bin);
  // The second argument is the raw sector where the data track starts, so sector n of the disc is
  // raw sector n + 1 of the file.
  auto disc = DiscImage::open(p, 1);
  ASSERT_TRUE(disc);
  for (std::uint64_t n : {0u, 1u, 2u}) {
    auto s = read_sector(*disc, n);
    ASSERT_TRUE(s) << n;
    // Only mode 2 moves the user data to 24; mode 1 and the unknown 0x55 are both read from 16.
    const std::size_t raw = n + 1, at = raw == 2 ? 24 : 16;
    EXPECT_TRUE(std::equal(s->begin(), s->end(), ByteSpan(bin).subspan(raw * 2352 + at).begin()))
        << n;
  }
  // Sector 3 (raw 4) would be the 100 trailing bytes; far sectors cannot overflow.
  for (std::uint64_t n : {std::uint64_t{3}, std::uint64_t{1} << 62, ~std::uint64_t{0}}) {
    // With wrapping arithmetic the two far numbers would land on real sectors: 2^62 * 2352 is 588
    // * 2^64, which wraps to 0, and the largest number plus the track start of 1 is raw sector 0.
    // Both must fail like a plain read past the end.
    auto s = read_sector(*disc, n);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message, "unexpected end of file");
  }
  auto none = DiscImage::open(dir / "none.bin", 0);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, ErrorKind::NotFound);
}

// Each entry covers a case: INTRO.SMK ends part-way into its third sector (5000 = 2 * 2048 + 904),
// cut1.wav fills one exactly, EMPTY.SMK has no data, readme.txt has an unwanted extension, and
// OLD.SMK is a folder with the name of a movie.
IsoVolume movie_volume() {
  IsoVolume v;
  v.folders.push_back({"MOVIE",
                       {{"INTRO.SMK;1", pattern(5000, 1)},
                        {"readme.txt;1", pattern(10, 2)},
                        {"cut1.wav;1", pattern(2048, 3)},
                        {"EMPTY.SMK;1", {}}},
                       std::vector<IsoFolder>{IsoFolder{"OLD.SMK"}}});
  v.folders.push_back({"MUSIC", {{"SONG.WAV;1", pattern(100, 4)}}});
  v.root_files.push_back({"GAME.EXE;1", pattern(3000, 5)});
  return v;
}

TEST(CdDirectories, RecordsInDiscOrder) {
  ScratchDir dir;
  CdImageBuilder cd;
  IsoVolume vol = movie_volume();
  vol.root_files.push_back({"CAF\xC9.WAV;1", pattern(1, 1)});
  cd.audio_track(pattern(2352 * 3, 9)).data_track(vol, 2, 150);
  const fs::path cue = cd.write(dir.path(), "disc");
  // The data track comes after an audio track here, so the image has to be opened at the start of
  // the second track (index 1) for sector 16 to be the volume descriptor.
  auto disc = DiscImage::open(dir / "disc.bin", cd.index1(1));
  ASSERT_TRUE(disc);
  auto pvd = read_sector(*disc, 16);
  ASSERT_TRUE(pvd);
  // The root directory record sits at byte 156 of the descriptor; its extent is 2 bytes in and its
  // size 10 bytes in, which gives 158 and 166.
  auto root = read_iso_dir(*disc, load_u32(*pvd, 158), load_u32(*pvd, 166));
  ASSERT_TRUE(root) << root.error().message;
  // Two folders and two files, plus the records every ISO directory starts with for itself and its
  // parent, named by the single bytes 0 and 1. read_iso_dir returns those two as well, so a caller
  // has to pass over them.
  ASSERT_EQ(root->size(), 6u);
  EXPECT_EQ((*root)[0].name, std::string(1, '\0'));
  EXPECT_EQ((*root)[1].name, "\x01");
  EXPECT_EQ((*root)[2].name, "MOVIE");
  EXPECT_TRUE((*root)[2].is_dir);
  EXPECT_EQ((*root)[2].size, 2048u);
  // The version suffix ;1 is cut from the name.
  EXPECT_EQ((*root)[4].name, "GAME.EXE");
  EXPECT_FALSE((*root)[4].is_dir);
  EXPECT_EQ((*root)[4].size, 3000u);
  EXPECT_EQ((*root)[5].name, "CAF\xEF\xBF\xBD.WAV");  // the invalid byte replaced

  // A directory of several sectors: records never cross a sector boundary.
  IsoVolume many;
  IsoFolder big{"BIG"};
  // Each record takes 33 + 13 = 46 bytes, so a 2048-byte sector holds at most 44 of them and 120
  // files need three sectors. The unused end of a sector must be skipped, not taken for the end of
  // the directory.
  for (int i = 0; i < 120; ++i) big.files.push_back({fmt::format("FILE{:03}.SMK;1", i), {}});
  many.folders.push_back(big);
  CdImageBuilder cd2;
  cd2.data_track(many);
  cd2.write(dir.path(), "many");
  auto disc2 = DiscImage::open(dir / "many.bin", 0);
  ASSERT_TRUE(disc2);
  // The builder puts the root directory at sector 18, in a single sector.
  auto root2 = read_iso_dir(*disc2, 18, 2048);
  ASSERT_TRUE(root2);
  ASSERT_EQ(root2->size(), 3u);
  ASSERT_GT((*root2)[2].size, 2048u);
  auto files = read_iso_dir(*disc2, (*root2)[2].lba, (*root2)[2].size);
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 122u);
  EXPECT_EQ((*files)[121].name, "FILE119.SMK");

  // An extent running past the image fails; a size of 0 reads nothing.
  auto past = read_iso_dir(*disc2, (*root2)[2].lba, 2048 * 1000);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().message, "unexpected end of file");
  // Sector 2^30 is far outside the image, so the empty result shows that a size of 0 is settled
  // before a sector is touched.
  EXPECT_TRUE(read_iso_dir(*disc2, 1u << 30, 0)->empty());
}

TEST(CdDirectories, RecordPastItsSectorEndsTheWalk) {
  ScratchDir dir;
  Bytes user(2048 * 3, 0);
  // A well-formed record of 40 bytes. The place helper copies it and then overwrites its first
  // byte, the length, which sets where the walk looks for the next record.
  const Bytes a = testkit::iso_dir_record("A.SMK;1", 5, 10, false);
  auto place = [&](std::size_t at, std::uint8_t length) {
    std::copy(a.begin(), a.end(), user.begin() + static_cast<std::ptrdiff_t>(at));
    user[at] = length;
  };
  // Sector 0: ten records 200 bytes apart, then one at 2000 whose identifier (100 bytes
  // claimed) would run past the sector.
  for (std::size_t i = 0; i < 10; ++i) place(i * 200, 200);
  // The claimed length of 48 ends exactly at 2048, so the length alone looks fine; the identifier
  // would reach 2000 + 33 + 100 = 2133.
  place(2000, 48);
  user[2000 + 32] = 100;
  // Sector 1: eight records 255 bytes apart, then one at 2040 whose fixed part does not fit.
  for (std::size_t i = 0; i < 8; ++i) place(2048 + i * 255, 255);
  // Just 8 bytes of the sector are left here, too few for the 33 fixed bytes, so the identifier
  // length at offset 32 would have to come from the next sector.
  user[2048 + 2040] = 40;
  // Sector 2: one record, then one whose length (34) is too short for its identifier.
  place(4096, 40);
  // The identifier needs 33 + 7 = 40 bytes, more than the 34 claimed.
  place(4096 + 40, 34);
  CdImageBuilder cd;
  cd.data_track_sectors(user);
  cd.write(dir.path(), "d");
  auto disc = DiscImage::open(dir / "d.bin", 0);
  ASSERT_TRUE(disc);
  // A size of 4097 reaches one byte into the third sector, and that sector is still walked whole.
  auto e = read_iso_dir(*disc, 0, 4097);
  ASSERT_TRUE(e);
  // The good records number 10 + 8 + 1. A bad record ends the walk of its own sector, and the next
  // sector is read as usual.
  ASSERT_EQ(e->size(), 19u);
  for (const auto& entry : *e) EXPECT_EQ(entry, (IsoDirEntry{"A.SMK", 5, 10, false}));
}

// --- Extracting a folder ---------------------------------------------------------------

TEST(CdExtract, CopiesMoviesAndSounds) {
  for (std::uint8_t mode : {std::uint8_t{1}, std::uint8_t{2}}) {
    ScratchDir dir;
    IsoVolume v = movie_volume();
    // The disc says movie and the call asks for MOVIE, while the second call below asks for music
    // and the disc says MUSIC, so the match ignores case in both directions.
    v.folders[0].identifier = "movie";
    CdImageBuilder cd;
    cd.audio_track(pattern(5000, 7), 0).data_track(v, mode, 150).audio_track(pattern(10, 8), 75);
    const fs::path cue = cd.write(dir.path(), "disc");
    // A file already in the target folder has to be replaced by the one from the disc.
    dir.write("out/x/INTRO.SMK", std::string("old"));
    auto names = extract_disc_dir(cue, "MOVIE", dir / "out" / "x");
    ASSERT_TRUE(names) << names.error().message;
    // Names come back in disc order without the version suffix. Extensions match in either case,
    // and an empty movie is still written and listed.
    EXPECT_EQ(*names, (std::vector<std::string>{"INTRO.SMK", "cut1.wav", "EMPTY.SMK"}));
    EXPECT_EQ(testkit::read_bytes(dir / "out/x/INTRO.SMK"), pattern(5000, 1));
    EXPECT_EQ(testkit::read_bytes(dir / "out/x/cut1.wav"), pattern(2048, 3));
    EXPECT_TRUE(testkit::read_bytes(dir / "out/x/EMPTY.SMK").empty());
    EXPECT_FALSE(fs::exists(dir / "out/x/readme.txt"));
    EXPECT_FALSE(fs::exists(dir / "out/x/OLD.SMK"));

    // Neither new nor deep exists yet; the extraction creates the whole path.
    auto music = extract_disc_dir(cue, "music", dir / "new" / "deep");
    ASSERT_TRUE(music);
    EXPECT_EQ(*music, (std::vector<std::string>{"SONG.WAV"}));
  }
}

TEST(CdExtract, Failures) {
  ScratchDir dir;
  CdImageBuilder audio_only;
  audio_only.audio_track(pattern(100, 1));
  const fs::path a = audio_only.write(dir.path(), "audio");

  CdImageBuilder no_iso;
  // With 20 sectors, sector 16 can be read but holds no volume descriptor. The next image has just
  // 10 sectors, so there the read itself fails and the error is a different one.
  no_iso.data_track_sectors(pattern(2048 * 20, 1));
  const fs::path n = no_iso.write(dir.path(), "noiso");

  CdImageBuilder short_iso;
  short_iso.data_track_sectors(Bytes(2048 * 10, 0));
  const fs::path s = short_iso.write(dir.path(), "short");

  const fs::path m = CdImageBuilder().data_track(movie_volume()).write(dir.path(), "movies");

  IsoVolume evil;
  evil.folders.push_back({"MOVIE", {{"../EVIL.SMK;1", pattern(10, 1)}}});
  const fs::path e = CdImageBuilder().data_track(evil).write(dir.path(), "evil");

  // A file whose extent lies past the image.
  CdImageBuilder cut;
  cut.data_track(movie_volume());
  Bytes bin = cut.bin();
  bin.resize(bin.size() - 2352 * 3);
  dir.write("cut.bin", bin);
  const fs::path c = dir.write("cut.cue", cut.cue("cut.bin"));

  // GAME.EXE is on the disc but is a file, and MOV is merely the start of a folder name; both
  // count as a missing folder.
  const struct {
    fs::path cue;
    const char* folder;
    ErrorKind kind;
    std::string message;
  } cases[] = {
      {a, "MOVIE", ErrorKind::NotFound, "no data track"},
      {n, "MOVIE", ErrorKind::InvalidData, "no ISO 9660 filesystem"},
      {s, "MOVIE", ErrorKind::Other, "unexpected end of file"},
      {m, "GAME.EXE", ErrorKind::NotFound, "no GAME.EXE folder on the disc"},
      {m, "MOV", ErrorKind::NotFound, "no MOV folder on the disc"},
      {e, "MOVIE", ErrorKind::InvalidData, "bad file name on the disc: ../EVIL.SMK"},
      {c, "MUSIC", ErrorKind::Other, "unexpected end of file"},
  };
  for (const auto& k : cases) {
    auto r = extract_disc_dir(k.cue, k.folder, dir / "t");
    ASSERT_FALSE(r) << k.message;
    EXPECT_EQ(r.error().kind, k.kind) << k.message;
    EXPECT_EQ(r.error().message, k.message);
  }
  // Joined to the target dir / "t", the name ../EVIL.SMK would land here, one level up.
  EXPECT_FALSE(fs::exists(dir / "EVIL.SMK"));
}

// --- Ripping ---------------------------------------------------------------------------

TEST(CdRip, TracksRunToTheNextPregap) {
  ScratchDir dir;
  // Data at 0, track 2 pregap at 20 and start at 30, track 3 at 75 without a pregap; the
  // image has 80 whole sectors and 100 bytes more.
  const Bytes bin = numbered_sectors(80, 100);
  dir.write("g.bin", bin);
  const fs::path cue = dir.write(
      "g.cue", std::string("FILE \"g.bin\" BINARY\n TRACK 01 MODE1/2352\n  INDEX 01 00:00:00\n"
                           " TRACK 02 AUDIO\n  INDEX 00 00:00:20\n  INDEX 01 00:00:30\n"
                           " TRACK 03 AUDIO\n  INDEX 01 00:01:00\n"));
  auto n = rip_cd_tracks(cue, dir / "out" / "music");
  ASSERT_TRUE(n) << n.error().message;
  // The count covers audio tracks alone, but the file names keep the numbers from the sheet, so
  // the first file is TRACK02.WAV.
  EXPECT_EQ(*n, 2u);
  EXPECT_FALSE(fs::exists(dir / "out/music/TRACK01.WAV"));
  EXPECT_EQ(wav_data(dir / "out/music/TRACK02.WAV"),
            Bytes(bin.begin() + 30 * 2352, bin.begin() + 75 * 2352));
  EXPECT_EQ(wav_data(dir / "out/music/TRACK03.WAV"),
            Bytes(bin.begin() + 75 * 2352, bin.begin() + 80 * 2352));
}

TEST(CdRip, BuiltImageRoundTrip) {
  ScratchDir dir;
  const Bytes t2 = pattern(2352 * 4, 1), t3 = pattern(2352 * 2, 2);
  CdImageBuilder cd;
  cd.data_track(movie_volume()).audio_track(t2, 150).audio_track(t3, 30);
  const fs::path cue = cd.write(dir.path(), "disc");
  auto n = rip_cd_tracks(cue, dir.path());
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 2u);
  // Equality to the byte shows that none of the gap placed before track 3 is copied onto the end
  // of track 2.
  EXPECT_EQ(wav_data(dir / "TRACK02.WAV"), t2);
  EXPECT_EQ(wav_data(dir / "TRACK03.WAV"), t3);
}

TEST(CdRip, EdgeCasesAndFailures) {
  ScratchDir dir;
  dir.write("g.bin", numbered_sectors(10));
  // Every call rewrites the same g.cue and rips into the same folder, so files from earlier calls
  // are still there; the cases use different track numbers to keep them apart.
  auto rip = [&](const std::string& tracks) {
    const fs::path cue = dir.write("g.cue", "FILE \"g.bin\" BINARY\n" + tracks);
    return rip_cd_tracks(cue, dir / "o");
  };
  // A track whose next track starts at or before it is empty; numbers keep their digits.
  auto n = rip("TRACK 07 AUDIO\nINDEX 01 00:00:05\nTRACK 100 AUDIO\nINDEX 01 00:00:05\n");
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 2u);
  EXPECT_EQ(testkit::read_bytes(dir / "o/TRACK07.WAV").size(), 44u);
  // Track 100 runs from sector 5 to the end of the 10-sector image. Numbers are padded to two
  // digits and longer ones are not cut.
  EXPECT_EQ(wav_data(dir / "o/TRACK100.WAV").size(), 5u * 2352);
  // A start past the image's end with nothing to read is an empty track too.
  n = rip("TRACK 08 AUDIO\nINDEX 01 00:01:00\n");
  ASSERT_TRUE(n);
  EXPECT_EQ(testkit::read_bytes(dir / "o/TRACK08.WAV").size(), 44u);

  // A track claimed to run past the image fails before reading; earlier tracks stay.
  auto huge =
      rip("TRACK 02 AUDIO\nINDEX 01 00:00:00\nTRACK 03 AUDIO\nINDEX 01 00:00:02\n"
          "TRACK 04 AUDIO\nINDEX 00 99:59:74\n");
  // INDEX 00 of track 4 is sector 99 * 4500 + 59 * 75 + 74 = 449999, and it ends track 3 although
  // track 4 gives no INDEX 01. The image has 10 sectors.
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().message, "unexpected end of file");
  EXPECT_EQ(wav_data(dir / "o/TRACK02.WAV").size(), 2u * 2352);

  // No image: the FILE line without quotes names the CUE's folder itself.
  dir.write("nq.cue", std::string("FILE g.bin BINARY\nTRACK 01 AUDIO\n"));
  EXPECT_FALSE(rip_cd_tracks(dir / "nq.cue", dir / "o"));
  dir.write("gone.cue", std::string("FILE \"gone.bin\" BINARY\nTRACK 01 AUDIO\n"));
  auto gone = rip_cd_tracks(dir / "gone.cue", dir / "o");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind, ErrorKind::NotFound);
}

// A track that cannot be written whole (the disk fills up part-way) leaves the TRACKnn.WAV
// that was there, or none: never a header claiming the full length over a cut-off body.
// Tracks written before it stay.
TEST(CdRip, AFailedTrackLeavesTheFileThatWasThere) {
  if (!testkit::FileSizeLimit::AVAILABLE) GTEST_SKIP() << testkit::FileSizeLimit::MISSING;
  ScratchDir dir;
  dir.write("g.bin", numbered_sectors(40));
  const fs::path cue =
      dir.write("g.cue", std::string("FILE \"g.bin\" BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n"
                                     "TRACK 03 AUDIO\nINDEX 01 00:00:01\n"
                                     "TRACK 04 AUDIO\nINDEX 01 00:00:35\n"));
  // Track 4 is 5 sectors long and would fit under the limit, so finding this text unchanged
  // afterwards shows that the rip stops at the first track that fails.
  dir.write("o/TRACK04.WAV", std::string("old track"));
  Result<std::size_t> n;
  {
    // The limit is 23520 bytes. Track 2 needs 2352 + 44 and passes; track 3 needs 34 * 2352 + 44 =
    // 80012 and fails part-way. The inner block keeps the limit away from the checks that follow.
    testkit::FileSizeLimit full(10 * 2352);  // track 3 is 34 sectors
    n = rip_cd_tracks(cue, dir / "o");
  }
  ASSERT_FALSE(n);
  EXPECT_EQ(wav_data(dir / "o/TRACK02.WAV").size(), 2352u);
  EXPECT_FALSE(fs::exists(dir / "o/TRACK03.WAV"));
  EXPECT_EQ(testkit::read_text(dir / "o/TRACK04.WAV"), "old track");
  // Exactly TRACK02.WAV and TRACK04.WAV may be here; a third entry would be a partial or temporary
  // file left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "o"), {}), 2);

  // Its movie files go the same way.
  const Bytes movie = pattern(ISO_SECTOR_SIZE * 12, 5);
  CdImageBuilder cd;
  cd.data_track({.folders = {{"MOVIE", {{"A.SMK;1", Bytes(100, 1)}, {"B.SMK;1", movie}}}}});
  const fs::path disc = cd.write(dir.path(), "disc");
  dir.write("m/B.SMK", std::string("old movie"));
  Result<std::vector<std::string>> copied;
  {
    testkit::FileSizeLimit full(4 * ISO_SECTOR_SIZE);
    copied = extract_disc_dir(disc, "movie", dir / "m");
  }
  ASSERT_FALSE(copied);
  EXPECT_EQ(testkit::read_bytes(dir / "m/A.SMK"), Bytes(100, 1));
  EXPECT_EQ(testkit::read_text(dir / "m/B.SMK"), "old movie");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "m"), {}), 2);
}

// Tracks are copied in pieces of 256 sectors: one that spans several pieces, cut at sectors
// that are not piece boundaries, comes out whole.
TEST(CdRip, TracksLongerThanACopyPieceComeOutWhole) {
  ScratchDir dir;
  const Bytes bin = numbered_sectors(700, 30);
  dir.write("g.bin", bin);
  const fs::path cue =
      dir.write("g.cue", std::string("FILE \"g.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:01\n"
                                     "TRACK 02 AUDIO\nINDEX 01 00:03:63\n"));  // sector 288
  // Track 1 covers sectors 1 to 287, one full piece of 256 and 31 more; track 2 covers 288 to 699,
  // one full piece and 156 more.
  auto n = rip_cd_tracks(cue, dir / "o");
  ASSERT_TRUE(n) << n.error().message;
  EXPECT_EQ(wav_data(dir / "o/TRACK01.WAV"), Bytes(bin.begin() + 2352, bin.begin() + 288 * 2352));
  EXPECT_EQ(wav_data(dir / "o/TRACK02.WAV"),
            Bytes(bin.begin() + 288 * 2352, bin.begin() + 700 * 2352));
}

// Nothing is held whole: a track of a 64 GiB image is refused as too long for a WAV file
// before any file is made, and a CUE sheet of 64 GiB is not read.
TEST(CdRip, HugeImagesAndSheetsAreRefusedBeforeReading) {
  ScratchDir dir;
  // A sparse file has the full length without taking up that much disk space. The size fields of a
  // WAV header are 32 bits wide, so a track this long cannot be described by one.
  dir.write_sparse("big.bin", std::uint64_t{64} << 30);
  const fs::path cue = dir.write(
      "big.cue", std::string("FILE \"big.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"));
  auto n = rip_cd_tracks(cue, dir / "o");
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().message, "WAV data longer than 4 GiB");
  EXPECT_FALSE(fs::exists(dir / "o/TRACK01.WAV"));

  dir.write_sparse("huge.cue", std::uint64_t{64} << 30);
  auto sheet = parse_cue(dir / "huge.cue");
  ASSERT_FALSE(sheet);
  EXPECT_EQ(sheet.error().message, "huge.cue: file too large (68719476736 bytes, at most 1048576)");
  // extract_disc_dir passes the error of the sheet on with its message unchanged.
  EXPECT_EQ(extract_disc_dir(dir / "huge.cue", "MOVIE", dir / "m").error().message,
            sheet.error().message);
}

// --- Damaged images --------------------------------------------------------------------

bool allowed(const Error& e) {
  // I/O errors (short reads, missing images, odd file names) carry the system's text.
  if (e.kind != ErrorKind::InvalidData) return true;
  // An InvalidData error passes only with one of these texts. The last is matched by its
  // beginning, because the name after it comes from the damaged bytes.
  return e.message == "no ISO 9660 filesystem" || e.message == "CUE has no FILE line" ||
         e.message.starts_with("bad file name on the disc: ");
}

TEST(CdDamaged, SeededMutationsOfTheFileSystem) {
  ScratchDir dir;
  CdImageBuilder cd;
  cd.data_track(movie_volume(), 2);
  const Bytes base = cd.bin();
  const std::string cue_text = cd.cue("m.bin");
  const fs::path cue = dir.write("m.cue", cue_text);
  // The fixed seed gives the same sequence of edits on each run, so the iteration number in a
  // failure message is enough to repeat it.
  std::mt19937 rng(20261216);
  int ok = 0;
  for (int iter = 0; iter < 200; ++iter) {
    Bytes bin = base;
    const int edits = 1 + static_cast<int>(rng() % 6);
    for (int k = 0; k < edits; ++k) {
      // Mostly the descriptor and directory sectors (16-21), with their mode bytes.
      const std::size_t sector = 16 + rng() % 6;
      // About one edit in three hits a mode byte, which moves where the user data is read from.
      // The others hit the 2048 user bytes, which start at 24 because the image is built in mode
      // 2.
      const std::size_t at =
          rng() % 3 == 0 ? sector * 2352 + 15 : sector * 2352 + 24 + rng() % 2048;
      switch (rng() % 3) {
        case 0:
          bin[at] = static_cast<std::uint8_t>(rng());
          break;
        case 1:
          bin[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
          break;
        default:
          bin[at] = (rng() & 1) ? 0xFF : 0x00;
          break;
      }
    }
    // Every tenth image is also cut at a random length, which may fall inside a sector.
    if (iter % 10 == 0) bin.resize(rng() % bin.size());
    dir.write("m.bin", bin);
    const fs::path target = dir / "t";
    // Without this, files from an earlier iteration could satisfy the existence check below.
    fs::remove_all(target);
    auto r = extract_disc_dir(cue, "MOVIE", target);
    if (!r) {
      ASSERT_TRUE(allowed(r.error())) << iter << ": " << r.error().message;
      continue;
    }
    ++ok;
    for (const auto& name : *r) ASSERT_TRUE(fs::exists(target / name)) << name;
    // A damaged name could point out of the target folder. After a success, the scratch folder may
    // hold nothing beyond the image, the sheet and the target.
    for (const auto& entry : fs::directory_iterator(dir.path()))
      ASSERT_TRUE(entry.path().filename() == "m.bin" || entry.path().filename() == "m.cue" ||
                  entry.path().filename() == "t")
          << entry.path();
  }
  // The checks after a success mean nothing if damage always leads to an error, so more than 10 of
  // the 200 images must still extract.
  EXPECT_GT(ok, 10);
}

TEST(CdDamaged, TruncatedImagesAndCueSheets) {
  ScratchDir dir;
  CdImageBuilder cd;
  cd.data_track(movie_volume()).audio_track(pattern(2352 * 3, 1), 10);
  const Bytes full = cd.bin();
  const std::string cue_text = cd.cue("m.bin");
  const fs::path cue = dir.write("m.cue", cue_text);
  // The step of 3001 is not a multiple of 2352, so the cuts fall at changing places within a
  // sector. The first image is empty.
  for (std::size_t n = 0; n <= full.size(); n += 3001) {
    dir.write("m.bin", Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n)));
    auto r = extract_disc_dir(cue, "MOVIE", dir / "t");
    if (!r) {
      ASSERT_TRUE(allowed(r.error())) << n << ": " << r.error().message;
    }
    auto k = rip_cd_tracks(cue, dir / "r");
    if (!k) {
      ASSERT_TRUE(allowed(k.error())) << n << ": " << k.error().message;
    }
  }
  // The whole image goes back first, so the errors below come from the cut sheet and not from the
  // last truncated image.
  dir.write("m.bin", full);
  for (std::size_t n = 0; n <= cue_text.size(); n += 2) {
    // Cutting every two characters splits keywords, quoted names and times alike. A shortened
    // sheet may still rip, so success is accepted without looking at the files.
    const fs::path c = dir.write("c.cue", cue_text.substr(0, n));
    auto r = rip_cd_tracks(c, dir / "r");
    if (!r) {
      ASSERT_TRUE(allowed(r.error())) << n << ": " << r.error().message;
    }
  }
}

}  // namespace
}  // namespace gw::cdaudio_test
