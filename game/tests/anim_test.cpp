/*
 * Checks the readers of SEQ and QAV animation files, the timing of QAV frames, the animation
 * caches and the applying of SEQ frames to sprites. Files are made by the testkit writers, which
 * the golden tests first pin to fixed bytes, so that the later tests can rely on them for input.
 * Counts, short files and seeded mutations then probe how the readers bound their frames. The
 * cache tests fill an `Anims` from one archive and ask again with an empty one, which shows what
 * comes from memory. The `SeqOnSprite` fixture sets up two sprites and records the events that
 * their frames raise.
 */
#include "game/anim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "game/world.h"
#include "testkit/anim_writer.h"
#include "testkit/mutate.h"
#include "testkit/rff_writer.h"

namespace gw::anim_test {
namespace {

using testkit::QavFile;
using testkit::QavFileFrame;
using testkit::SeqFile;
using testkit::SeqFileFrame;

// ------------------------------------------------------------------------ golden bytes

// One frame: tile 0x3FFF, cstat_bit1, repeats 64 x 32, shade -2, pal 5, trigger, play_sound,
// cstat_bit3, value 9, bit61.
const Bytes SEQ_GOLDEN = {
    'S',  'E',  'Q',  0x1A, 0x00, 0x00,  // signature, unread
    0x01, 0x00,                          // frame count
    0x08, 0x00,                          // ticks per frame
    0xE8, 0x03,                          // sound 1000
    0x03, 0x00, 0x00, 0x00,              // flags: loop, remove
    0xFF, 0x1F, 0x40, 0x20, 0xFE, 0x25, 0x72, 0x32,
};

// What the reader must make of the golden SEQ frame. Flags not set here are expected to be false,
// as a default `SeqFrame` has them.
SeqFrame golden_seq_frame() {
  SeqFrame f;
  f.tile = 16383;
  f.cstat_bit1 = true;
  f.xrepeat = 64;
  f.yrepeat = 32;
  f.shade = -2;
  f.pal = 5;
  f.trigger = true;
  f.play_sound = true;
  f.cstat_bit3 = true;
  f.value = 9;
  f.bit61 = true;
  return f;
}

Bytes qav_golden() {
  Bytes b = {
      'Q',  'A',  'V',  0x1A, 0, 0, 0, 0,  // signature, unread
      0x01, 0x00, 0x00, 0x00,              // frame count 1
      0x05, 0x00, 0x00, 0x00,              // ticks per frame 5
      0x0A, 0x00, 0x00, 0x00,              // duration 10
      0xA0, 0x00, 0x00, 0x00,              // origin x 160
      0xC8, 0x00, 0x00, 0x00,              // origin y 200
      0,    0,    0,    0,    0, 0, 0, 0,  // unread
      0x07, 0x00, 0x00, 0x00,              // callback 7
      0x2C, 0x01, 0x00, 0x00,              // sound 300
      0xFE, 0xFF, 0x7F, 0x00,              // carried -2 and 127, unread
      0x2A, 0x00, 0x00, 0x00,              // layer 0: tile 42
      0xF6, 0xFF, 0xFF, 0xFF,              // x -10
      0x14, 0x00, 0x00, 0x00,              // y 20
      0x00, 0x80, 0x00, 0x00,              // zoom 0x8000
      0x04, 0x00, 0x00, 0x00,              // flags 4
      0xFD, 0x03, 0x00, 0x02,              // shade -3, pal 3, angle 512
  };
  // A header of 36 bytes and one frame of 204 make 240. The frame is 12 bytes of its own fields
  // and 8 layers of 24 bytes each.
  b.resize(240, 0);  // layers 1 to 7 empty
  return b;
}

// Writer and reader are each held to the same fixed bytes. A round trip alone would miss a mistake
// that both of them made.
TEST(SeqFile, GoldenBytes) {
  SeqFile file{.ticks_per_frame = 8, .sound = 1000, .flags = 3};
  file.frames.push_back({.tile = 0x3FFF,
                         .cstat_bit1 = true,
                         .xrepeat = 64,
                         .yrepeat = 32,
                         .shade = -2,
                         .pal = 5,
                         .trigger = true,
                         .play_sound = true,
                         .cstat_bit3 = true,
                         .value = 9,
                         .bit61 = true});
  EXPECT_EQ(testkit::write_seq(file), SEQ_GOLDEN);

  const auto seq = parse_seq(SEQ_GOLDEN);
  ASSERT_TRUE(seq.has_value());
  // The file carries no id, so the parse leaves it 0. An animation got through `seq_cache` has the
  // id it was asked for.
  EXPECT_EQ(seq->id, 0);
  EXPECT_EQ(seq->ticks_per_frame, 8u);
  EXPECT_EQ(seq->sound, 1000u);
  EXPECT_EQ(seq->flags, 3u);
  ASSERT_EQ(seq->frames.size(), 1u);
  EXPECT_EQ(seq->frames[0], golden_seq_frame());
}

TEST(QavFile, GoldenBytes) {
  QavFile file{.ticks_per_frame = 5, .duration = 10, .origin_x = 160, .origin_y = 200};
  QavFileFrame f{.callback = 7, .sound = 300, .carried_i16 = -2, .carried_u8 = 127};
  // The two carried values are unlike any other value in the frame and must come back unchanged,
  // although the format notes mark them unread.
  f.layers[0] = {.tile = 42,
                 .x = -10,
                 .y = 20,
                 .zoom = 0x8000,
                 .flags = 4,
                 .shade = -3,
                 .pal = 3,
                 .angle = 512};
  file.frames.push_back(f);
  EXPECT_EQ(testkit::write_qav(file), qav_golden());

  const auto qav = parse_qav(qav_golden());
  ASSERT_TRUE(qav.has_value());
  EXPECT_EQ(qav->ticks_per_frame, 5);
  EXPECT_EQ(qav->duration, 10);
  EXPECT_EQ(qav->origin_x, 160);
  EXPECT_EQ(qav->origin_y, 200);
  ASSERT_EQ(qav->frames.size(), 1u);
  const QavFrame& q = qav->frames[0];
  EXPECT_EQ(q.callback, 7);
  EXPECT_EQ(q.sound, 300);
  EXPECT_EQ(q.carried_i16, -2);
  EXPECT_EQ(q.carried_u8, 127);
  // The initializer follows the member order of `QavLayer`, where the angle comes before shade and
  // palette. In the file it comes after them.
  EXPECT_EQ(q.layers[0], (QavLayer{42, -10, 20, 0x8000, 4, 512, -3, 3}));
  // The zero bytes of the seven remaining layers must read as default layers.
  for (std::size_t j = 1; j < QAV_LAYERS; ++j) EXPECT_EQ(q.layers[j], QavLayer{}) << j;
}

// -------------------------------------------------------------- every bit of a SEQ frame

SeqFileFrame random_file_frame(std::mt19937& rng) {
  // Takes the lowest bit of one generator step. Each field has its own statement, so the draws
  // happen in a fixed order and a seed gives the same frames on each run.
  auto bit = [&] { return (rng() & 1) != 0; };
  SeqFileFrame f;
  f.tile = static_cast<std::uint16_t>(rng());
  f.cstat_bit1 = bit();
  f.bit13 = bit();
  f.bit14 = bit();
  f.bit15 = bit();
  f.xrepeat = static_cast<std::uint8_t>(rng());
  f.yrepeat = static_cast<std::uint8_t>(rng());
  f.shade = static_cast<std::int8_t>(rng());
  // The mask keeps the value to the 5 bits the file has for it, 0 to 31. A wider one could not
  // come back equal.
  f.pal = static_cast<std::uint8_t>(rng() & 31);
  f.trigger = bit();
  f.bit46 = bit();
  f.bit47 = bit();
  f.bit48 = bit();
  f.play_sound = bit();
  f.cstat_bit15 = bit();
  f.cstat_bit2 = bit();
  f.cstat_bit3 = bit();
  f.value = static_cast<std::uint8_t>(rng() & 15);
  f.bit61 = bit();
  // Random values in the two unread bits check that the reader lets nothing of them into the
  // frame.
  f.unread = static_cast<std::uint8_t>(rng() & 3);
  return f;
}

SeqFrame expected_frame(const SeqFileFrame& f) {
  // The values are matched to the members of `SeqFrame` by position, so a new or moved member
  // there needs the same change here. `unread` has no counterpart and is left out.
  return {f.tile,       f.xrepeat,     f.yrepeat,    f.shade,      f.pal,   f.value, f.cstat_bit1,
          f.bit13,      f.bit14,       f.bit15,      f.trigger,    f.bit46, f.bit47, f.bit48,
          f.play_sound, f.cstat_bit15, f.cstat_bit2, f.cstat_bit3, f.bit61};
}

TEST(SeqFile, EveryFieldReadsFromItsBits) {
  std::mt19937 rng(113);
  SeqFile file{.ticks_per_frame = 3};
  // Random frames mix the fields, so a field that spills into its neighbour's bits shows up in one
  // frame or another.
  for (int i = 0; i < 200; ++i) file.frames.push_back(random_file_frame(rng));
  // One frame per flag alone, so that a swapped pair of bits cannot hide.
  for (int k = 0; k < 13; ++k) {
    SeqFileFrame f;
    // The pointers lead into this pass's own `f`, which is why the array is built anew each time.
    // A new flag needs an entry here and a higher loop limit than 13.
    bool* flags[] = {&f.cstat_bit1, &f.bit13,      &f.bit14, &f.bit15,      &f.trigger,
                     &f.bit46,      &f.bit47,      &f.bit48, &f.play_sound, &f.cstat_bit15,
                     &f.cstat_bit2, &f.cstat_bit3, &f.bit61};
    *flags[k] = true;
    file.frames.push_back(f);
  }
  const auto seq = parse_seq(testkit::write_seq(file));
  ASSERT_TRUE(seq.has_value());
  // The sizes must agree before the loop, which indexes both lists by the same number.
  ASSERT_EQ(seq->frames.size(), file.frames.size());
  for (std::size_t i = 0; i < file.frames.size(); ++i)
    EXPECT_EQ(seq->frames[i], expected_frame(file.frames[i])) << "frame " << i;
}

// --------------------------------------------------------------- counts and short files

struct CountCase {
  // Becomes the last part of the test's name, so it has to be unique within its suite and made of
  // letters and digits.
  const char* name;
  Bytes data;
  std::optional<std::size_t> frames;  // none: the parse gives none
};

// `count` is what the header claims and may differ from the frames written. Left empty, it lets
// the writer put the true number, as in the golden files.
SeqFile seq_of(std::size_t frames, std::optional<std::uint16_t> count) {
  SeqFile f{.frame_count = count};
  f.frames.resize(frames);
  return f;
}

// Works on a copy, so the caller's bytes stay whole. An `n` past the end would add zeros instead
// of cutting; the cases here stay below the size.
Bytes cut(Bytes b, std::size_t n) {
  b.resize(n);
  return b;
}

// `at` must lie inside the bytes, as the index is not checked.
Bytes with_byte(Bytes b, std::size_t at, std::uint8_t v) {
  b[at] = v;
  return b;
}

class SeqCounts : public testing::TestWithParam<CountCase> {};

TEST_P(SeqCounts, FramesPresentAndCounted) {
  const auto seq = parse_seq(GetParam().data);
  // Whether a file parses at all is compared first. A file may be valid with 0 frames, which is
  // not the same as giving none.
  ASSERT_EQ(seq.has_value(), GetParam().frames.has_value());
  if (seq) {
    EXPECT_EQ(seq->frames.size(), *GetParam().frames);
  }
}

// The reader returns the smaller of the header's count and the whole frames present: 3 for a count
// of 3 with 10 held, and 3 again for 10 with 3 held. The part frame case keeps 16 + 24 + 7 = 47 of
// 48 bytes, so the fourth frame lacks one byte and is dropped. A header of 15 bytes, one short,
// gives none.
INSTANTIATE_TEST_SUITE_P(
    Seq, SeqCounts,
    testing::ValuesIn(std::vector<CountCase>{
        {"HeaderOnlyCountFive", testkit::write_seq(seq_of(0, 5)), 0},
        {"FifteenBytes", cut(testkit::write_seq(seq_of(0, 5)), 15), std::nullopt},
        {"Empty", {}, std::nullopt},
        {"CountThreeHoldingTen", testkit::write_seq(seq_of(10, 3)), 3},
        {"CountTenHoldingThree", testkit::write_seq(seq_of(3, 10)), 3},
        {"PartFrameLeftOut", cut(testkit::write_seq(seq_of(4, 4)), 16 + 8 * 3 + 7), 3},
        {"CountZero", testkit::write_seq(seq_of(2, 0)), 0},
        {"WrongSignature", with_byte(testkit::write_seq(seq_of(1, 1)), 3, 0x1B), std::nullopt},
        {"LowerCaseSignature", with_byte(testkit::write_seq(seq_of(1, 1)), 0, 's'), std::nullopt},
    }),
    [](const auto& tc) { return std::string(tc.param.name); });

// The count is signed here, unlike that of a SEQ, so the cases can claim a negative number of
// frames.
QavFile qav_of(std::size_t frames, std::optional<std::int32_t> count, std::int32_t ticks = 4) {
  QavFile f{.frame_count = count, .ticks_per_frame = ticks};
  f.frames.resize(frames);
  return f;
}

class QavCounts : public testing::TestWithParam<CountCase> {};

TEST_P(QavCounts, FramesPresentAndCounted) {
  const auto qav = parse_qav(GetParam().data);
  ASSERT_EQ(qav.has_value(), GetParam().frames.has_value());
  if (qav) {
    EXPECT_EQ(qav->frames.size(), *GetParam().frames);
  }
}

// A negative count reads as no frames and does not fail the parse. INT32_MAX frames of 204 bytes
// would not fit in 32 bits, yet the file must still give the 2 frames it holds. Cutting one byte
// from two frames leaves 36 + 408 - 1 = 443 bytes, enough for one.
INSTANTIATE_TEST_SUITE_P(
    Qav, QavCounts,
    testing::ValuesIn(std::vector<CountCase>{
        {"OneFrameOfTwo", testkit::write_qav(qav_of(1, 2)), 1},
        {"HeaderOnly", testkit::write_qav(qav_of(0, 3)), 0},
        {"ShortHeader", cut(testkit::write_qav(qav_of(0, 0)), 35), std::nullopt},
        {"LastByteOfFrameMissing", cut(testkit::write_qav(qav_of(2, 2)), 36 + 204 * 2 - 1), 1},
        {"NegativeCount", testkit::write_qav(qav_of(2, -1)), 0},
        {"MostNegativeCount", testkit::write_qav(qav_of(1, INT32_MIN)), 0},
        {"HugeCount", testkit::write_qav(qav_of(2, INT32_MAX)), 2},
        {"CountBelowFrames", testkit::write_qav(qav_of(3, 1)), 1},
        {"WrongSignature", with_byte(testkit::write_qav(qav_of(1, 1)), 2, 'W'), std::nullopt},
    }),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(QavFile, TicksPerFrameBelowTwoBecomeOne) {
  const struct {
    std::int32_t stored;
    std::int32_t read;
  } cases[] = {{0, 1}, {-3, 1}, {1, 1}, {2, 2}, {INT32_MIN, 1}, {INT32_MAX, INT32_MAX}};
  for (const auto& c : cases) {
    // A header without frames is enough, as the value is read from the header.
    const auto qav = parse_qav(testkit::write_qav(qav_of(0, 0, c.stored)));
    ASSERT_TRUE(qav.has_value());
    EXPECT_EQ(qav->ticks_per_frame, c.read) << c.stored;
  }
}

// Every prefix of a valid file parses to the frames that lie whole inside it.
TEST(AnimFiles, TruncationSweep) {
  std::mt19937 rng(7);
  SeqFile sf{.ticks_per_frame = 2, .sound = 5};
  for (int i = 0; i < 6; ++i) sf.frames.push_back(random_file_frame(rng));
  const Bytes seq_bytes = testkit::write_seq(sf);
  const auto full_seq = parse_seq(seq_bytes);
  ASSERT_TRUE(full_seq.has_value());
  // The upper end is included, so the last pass parses the whole file: 16 + 6 * 8 = 64 bytes and 6
  // frames.
  for (std::size_t n = 0; n <= seq_bytes.size(); ++n) {
    const auto seq = parse_seq(ByteSpan(seq_bytes).first(n));
    ASSERT_EQ(seq.has_value(), n >= 16) << n;
    if (!seq) continue;
    // Division drops a frame that is cut short: 31 bytes leave 15 after the header, which is 1
    // whole frame.
    const std::size_t whole = (n - 16) / 8;
    ASSERT_EQ(seq->frames.size(), whole) << n;
    // The frames must also match those of the full parse. Comparing from the start of the longer
    // list is in bounds because the count was asserted just above.
    EXPECT_TRUE(std::equal(seq->frames.begin(), seq->frames.end(), full_seq->frames.begin()));
  }

  QavFile qf = qav_of(3, std::nullopt);
  // Gives each frame a tile of its own. With identical frames, one read from the wrong offset
  // could still compare equal.
  for (auto& f : qf.frames) f.layers[5].tile = static_cast<std::int32_t>(rng());
  const Bytes qav_bytes = testkit::write_qav(qf);
  const auto full_qav = parse_qav(qav_bytes);
  ASSERT_TRUE(full_qav.has_value());
  for (std::size_t n = 0; n <= qav_bytes.size(); ++n) {
    const auto qav = parse_qav(ByteSpan(qav_bytes).first(n));
    ASSERT_EQ(qav.has_value(), n >= 36) << n;
    if (!qav) continue;
    ASSERT_EQ(qav->frames.size(), (n - 36) / 204) << n;
    EXPECT_TRUE(std::equal(qav->frames.begin(), qav->frames.end(), full_qav->frames.begin()));
  }
}

// Damaged files never crash the readers, and what they return stays inside the data.
TEST(AnimFiles, SeededMutationsNeverCrash) {
  // The fixed seed makes a failure repeat on the next run with the same bytes.
  std::mt19937 rng(20261216);
  SeqFile sf{.ticks_per_frame = 4};
  for (int i = 0; i < 5; ++i) sf.frames.push_back(random_file_frame(rng));
  const Bytes seeds[] = {testkit::write_seq(sf), testkit::write_qav(qav_of(3, std::nullopt))};
  for (int iter = 0; iter < 3000; ++iter) {
    // The two formats take turns, and each pass starts from a fresh copy, so edits do not pile up
    // from one pass to the next.
    Bytes b = seeds[iter % 2];
    testkit::mutate_bytes(b, rng, {.max_edits = 6, .focus = 36});  // the counts live up front
    // Both readers get the bytes, whichever format they began as; the wrong reader is expected to
    // give none or a result within the same limits.
    if (const auto seq = parse_seq(b)) {
      // Asserted before the subtraction below, which is unsigned and would wrap to a huge limit
      // for a shorter file.
      ASSERT_GE(b.size(), 16u);
      ASSERT_LE(seq->frames.size(), (b.size() - 16) / 8);
      for (const SeqFrame& f : seq->frames) {
        ASSERT_LE(f.tile, 65535);
        ASSERT_LE(f.pal, 31);
        ASSERT_LE(f.value, 15);
      }
    }
    if (const auto qav = parse_qav(b)) {
      ASSERT_GE(b.size(), 36u);
      ASSERT_LE(qav->frames.size(), (b.size() - 36) / 204);
      ASSERT_GE(qav->ticks_per_frame, 1);
      // The cast lets the time be any 32-bit value, negative ones included.
      const auto at = qav_frame_at(*qav, static_cast<std::int32_t>(rng()));
      // With no frames the answer is frame 0, which is not a valid index, so a caller has to check
      // for an empty list before using it.
      ASSERT_TRUE(qav->frames.empty() ? at.frame == 0 : at.frame < qav->frames.size());
    }
  }
}

// ------------------------------------------------------------------------ QAV timing

TEST(QavFrameAt, ClampsToTheFramesPresent) {
  // Three frames of 4 ticks last 12. Time 5 is frame 1 with 1 tick gone, and 11 is frame 2 with 3
  // gone. At 100 the frame would be 25 and is held at 2, while the ticks within it are still the
  // remainder, 100 % 4 = 0. Negative times give the start, and an empty animation gives frame 0
  // with the remainder, 9 % 4 = 1.
  Qav three;
  three.frames.resize(3);
  three.ticks_per_frame = 4;
  Qav none;
  none.ticks_per_frame = 4;
  const struct {
    const Qav* qav;
    std::int32_t t;
    QavFrameTime at;
  } cases[] = {
      {&three, -5, {0, 0}},        {&three, 0, {0, 0}},   {&three, 5, {1, 1}},
      {&three, 11, {2, 3}},        {&three, 100, {2, 0}}, {&three, INT32_MAX, {2, 3}},
      {&three, INT32_MIN, {0, 0}}, {&none, 9, {0, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(qav_frame_at(*c.qav, c.t), c.at) << c.t;
}

// ----------------------------------------------------------------- the animation caches

SeqFile one_frame_seq(int tile) {
  // The tile serves as a mark by which the cache tests recognize the animation they get back.
  SeqFile f{.ticks_per_frame = 4};
  f.frames.push_back({.tile = static_cast<std::uint16_t>(tile)});
  return f;
}

RffArchive archive_of(const testkit::RffBuilder& b) {
  auto a = open_rff(b.build());
  EXPECT_TRUE(a.has_value()) << a.error().message;
  // A gtest ASSERT cannot be used in a function that returns a value, so a failed open is reported
  // above and the test goes on with an empty archive.
  return a.value_or(RffArchive{});
}

// The type is matched without regard to case, and the later of two entries with the same id gives
// the name. Empty data does no harm, because creating the caches parses nothing and leaves both of
// them empty.
TEST(Anims, NamesEverySeqEntryInDirectoryOrder) {
  testkit::RffBuilder b;
  b.add("ZOMBI1", "SEQ", 10, testkit::write_seq(one_frame_seq(1)))
      .add("OLDNAME", "SEQ", 11, Bytes{})
      .add("NEWNAME", "seq", 11, Bytes{})
      .add("NOTSEQ", "QAV", 12, testkit::write_qav(qav_of(1, 1)))
      .add("OTHER", "SQ", 13, Bytes{});
  const Anims a = Anims::create(archive_of(b));
  EXPECT_TRUE(a.seqs.empty());
  EXPECT_TRUE(a.qavs.empty());
  const std::unordered_map<std::uint32_t, std::string> names = {{10, "ZOMBI1"}, {11, "NEWNAME"}};
  EXPECT_EQ(a.seq_names, names);
}

TEST(Anims, FindSeqBySuffixSearchesTheBaseRange) {
  Anims a;
  // The names 4097, 4099 and 4100 tell several rules apart: the suffix match respects case, so
  // "M1" skips 4097, and of the two that do match the lower id wins.
  a.seq_names = {{4095, "BEFOREM1"}, {4096, "ACOLYTI1"}, {4099, "ACOLYTM1"}, {4098, "ACOLYTA1"},
                 {4100, "OTHERM1"},  {4351, "LASTUP"},   {4352, "PASTXY"},   {4097, "ACOLYTm1"}};
  EXPECT_EQ(find_seq_by_suffix(a, 4096, "M1"), 4099);
  EXPECT_EQ(find_seq_by_suffix(a, 4096, "I1"), 4096);
  EXPECT_EQ(find_seq_by_suffix(a, 4096, "UP"), 4351);
  EXPECT_EQ(find_seq_by_suffix(a, 4096, "XY"), std::nullopt);  // 4352 is past the range
  // The range is 256 ids from the base on. From 4096 it ends at 4351, and from 4097 it ends at
  // 4352, which is now found.
  EXPECT_EQ(find_seq_by_suffix(a, 4097, "XY"), 4352);
  EXPECT_EQ(find_seq_by_suffix(a, 4096, "D1"), std::nullopt);
  EXPECT_EQ(find_seq_by_suffix(a, 4096, "m1"), 4097);
  // The end of this range does not fit in 32 bits, so the search must give none without wrapping
  // round to other ids.
  EXPECT_EQ(find_seq_by_suffix(a, INT32_MAX, "M1"), std::nullopt);
  EXPECT_EQ(find_seq_by_suffix(a, -200, "M1"), std::nullopt);
}

// A plain lookup takes no share of the cached animation, and its pointer stays good while the
// cache grows around it.
TEST(Anims, FindSeqPointsIntoTheCache) {
  testkit::RffBuilder with;
  with.add("GOOD", "SEQ", 7, testkit::write_seq(one_frame_seq(42)))
      .add("BROKEN", "SEQ", 8, Bytes{'S', 'E', 'Q'})
      .add("HIGH", "SEQ", 20000, testkit::write_seq(one_frame_seq(43)));
  const RffArchive full = archive_of(with);
  // Holds no entries, so an animation found while this archive is passed must come from the cache.
  const RffArchive empty = archive_of(testkit::RffBuilder{});

  // Kept on the heap so that the test can destroy the original further down while its copies live
  // on.
  auto a = std::make_unique<Anims>(Anims::create(full));
  const Seq* seq = find_seq(*a, full, 7);
  ASSERT_NE(seq, nullptr);
  EXPECT_EQ(seq->id, 7);
  // The one owner is the cache entry itself; the plain pointer from `find_seq` adds none.
  EXPECT_EQ(a->seqs.at(7).use_count(), 1);
  // Three hundred failed lookups make the cache grow, which would move animations stored directly
  // in a growing array.
  for (std::int32_t id = 100; id < 400; ++id) EXPECT_EQ(find_seq(*a, empty, id), nullptr);
  EXPECT_EQ(find_seq(*a, empty, 7), seq);
  EXPECT_EQ(seq->frames.at(0).tile, 42);
  // Both ways of asking share one cache, so they lead to the same object.
  EXPECT_EQ(seq_cache(*a, empty, 7).get(), seq);
  EXPECT_EQ(find_seq(*a, full, 8), nullptr);
  EXPECT_EQ(find_seq(*a, full, -1), nullptr);
  // Ids beyond the index are looked up in the cache itself.
  const Seq* high = find_seq(*a, full, 20000);
  ASSERT_NE(high, nullptr);
  EXPECT_EQ(find_seq(*a, empty, 20000), high);
  // The entry with id 20000 must not stretch the index to its size.
  EXPECT_LT(a->seq_index.size(), std::size_t{Anims::SEQ_INDEX_LIMIT});
  // A copy hands out the same animations, also once the original is gone.
  const Anims copy = *a;
  a.reset();
  // This copy is made after the original is destroyed, so the animations must be kept alive by the
  // shares the first copy holds.
  Anims b = copy;
  // The address is the same as before, so copying the caches does not duplicate the animations.
  EXPECT_EQ(find_seq(b, empty, 7), seq);
  EXPECT_EQ(find_seq(b, empty, 7)->frames.at(0).tile, 42);
  EXPECT_EQ(find_seq(b, empty, 20000)->frames.at(0).tile, 43);
}

TEST(Anims, CachesLoadsAndFailures) {
  testkit::RffBuilder with;
  with.add("GOOD", "SEQ", 7, testkit::write_seq(one_frame_seq(42)))
      .add("BROKEN", "SEQ", 8, Bytes{'S', 'E', 'Q'})
      .add("HOOK", "QAV", 7, testkit::write_qav(qav_of(2, 2)));
  const RffArchive full = archive_of(with);
  const RffArchive empty = archive_of(testkit::RffBuilder{});

  Anims a = Anims::create(full);
  const auto seq = seq_cache(a, full, 7);
  ASSERT_NE(seq, nullptr);
  EXPECT_EQ(seq->id, 7);
  ASSERT_EQ(seq->frames.size(), 1u);
  EXPECT_EQ(seq->frames[0].tile, 42);
  // Later asks hand out the same animation without reading the archive again.
  EXPECT_EQ(seq_cache(a, empty, 7), seq);

  EXPECT_EQ(seq_cache(a, full, 8), nullptr);   // does not parse
  EXPECT_EQ(seq_cache(a, empty, 9), nullptr);  // absent
  EXPECT_EQ(seq_cache(a, full, -1), nullptr);  // no entry can have it
  EXPECT_EQ(seq_cache(a, full, 9), nullptr);   // the failure is remembered
  // The four entries are 7, 8, 9 and -1: each id asked for has one, including those that failed.
  EXPECT_EQ(a.seqs.size(), 4u);
  EXPECT_TRUE(a.seqs.contains(9) && a.seqs.at(9) == nullptr);

  // SEQ 7 is loaded by now, yet it must not be found as a QAV. This ask also stores the failure
  // that the next line meets.
  EXPECT_EQ(qav_cache(a, empty, 7), nullptr);  // the QAV cache is its own
  EXPECT_EQ(qav_cache(a, full, 7), nullptr);   // still the remembered failure
  // A new cache is needed, because `a` goes on answering null for QAV 7 even though the archive
  // has it.
  Anims fresh = Anims::create(full);
  const auto qav = qav_cache(fresh, full, 7);
  ASSERT_NE(qav, nullptr);
  EXPECT_EQ(qav->frames.size(), 2u);
  EXPECT_EQ(qav_cache(fresh, empty, 7), qav);
  // Id 8 exists in the archive as a SEQ, which must not satisfy a request for a QAV.
  EXPECT_EQ(qav_cache(fresh, full, 8), nullptr);
}

// --------------------------------------------------------------- SEQ frames on sprites

class SeqOnSprite : public testing::Test {
 protected:
  static constexpr std::int32_t SOUNDING = 100;  // 3 frames, sound 77
  static constexpr std::int32_t SILENT = 101;    // 1 frame, play_sound but sound 0

  SeqOnSprite() {
    SeqFile sounding{.ticks_per_frame = 4, .sound = 77};
    // Each frame has its own part. The first sets both repeats and plays the sound, the second
    // sets the trigger and the cstat bits but leaves the repeats 0, and the third has a y repeat
    // alone. The second tile, 0x9C40, is 40000 and too large for a signed 16-bit tile number.
    sounding.frames = {
        {.tile = 300, .xrepeat = 40, .yrepeat = 50, .shade = -6, .play_sound = true},
        {.tile = 0x9C40,
         .cstat_bit1 = true,
         .shade = 3,
         .trigger = true,
         .cstat_bit15 = true,
         .cstat_bit2 = true,
         .cstat_bit3 = true},
        {.tile = 12, .yrepeat = 9},
    };
    SeqFile silent{.ticks_per_frame = 4, .sound = 0};
    silent.frames = {{.tile = 5, .play_sound = true}};
    testkit::RffBuilder b;
    b.add("SOUNDING", "SEQ", SOUNDING, testkit::write_seq(sounding))
        .add("SILENT", "SEQ", SILENT, testkit::write_seq(silent));
    archive = archive_of(b);
    anims = Anims::create(archive);

    // Sprite 0 gets type 20 and sprite 1 type 5. The tests refer to them by index, so the order
    // matters.
    for (std::int16_t type : {std::int16_t{20}, std::int16_t{5}}) {
      Sprite s;
      s.x = 100;
      s.y = -200;
      s.z = 3000;
      // With all bits set beforehand, those that a frame clears can be told from those it leaves
      // alone.
      s.cstat = 0xFFFF;
      s.picnum = 1;
      s.xrepeat = 11;
      s.yrepeat = 22;
      s.lotag = type;
      world.sprites.push_back(s);
      // Added in step with the sprite, so that one index fits both lists. The SEQ is named
      // directly, without `set_sprite_seq`, so no frame has been applied yet.
      world.sprite_rt.push_back(SpriteRt{.seq = SOUNDING, .seq_frame = 0, .seq_time = 0});
    }
  }

  // Ties the fixture's own world, caches, event list and archive together, so what a call changes
  // can be read back from the members.
  SeqTarget target() { return {world, anims, events, archive}; }

  RffArchive archive;
  Anims anims;
  World world;
  std::vector<GameEvent> events;
};

TEST_F(SeqOnSprite, FrameSetsTileShadeRepeatsAndCstat) {
  // The result tells whether the applied frame is a trigger frame; this one is not.
  EXPECT_FALSE(apply_seq_frame(target(), 0, 0));
  const Sprite& s = world.sprites[0];
  EXPECT_EQ(world.sprite_rt[0].seq_frame, 0);
  EXPECT_EQ(s.picnum, 300);
  EXPECT_EQ(s.shade, -6);
  EXPECT_EQ(s.xrepeat, 40);
  EXPECT_EQ(s.yrepeat, 50);
  // The four bits add up to 0x800E, and 0xFFFF without them is 0x7FF1.
  EXPECT_EQ(s.cstat, 0x7FF1);  // bits 1 to 3 and 15 come from the frame: all clear
  ASSERT_EQ(events.size(), 1u);
  // The position is the sprite's own, and the sound number comes from the header of the SEQ.
  EXPECT_EQ(events[0], (GameEvent{GameEvent::PositionalSound{100.0, -200.0, 3000.0, 77}}));

  events.clear();
  EXPECT_TRUE(apply_seq_frame(target(), 0, 1));  // the trigger frame
  EXPECT_EQ(world.sprite_rt[0].seq_frame, 1);
  // As a signed 16-bit number, 40000 reads as 40000 - 65536 = -25536.
  EXPECT_EQ(s.picnum, static_cast<std::int16_t>(0x9C40));  // kept to 16 bits
  EXPECT_EQ(s.shade, 3);
  EXPECT_EQ(s.xrepeat, 40);  // a 0 in the frame keeps the sprite's own
  EXPECT_EQ(s.yrepeat, 50);
  // The frame sets the same four bits again: 0x7FF1 with 0x800E added is 0xFFFF.
  EXPECT_EQ(s.cstat, 0xFFFF);
  EXPECT_TRUE(events.empty());

  EXPECT_FALSE(apply_seq_frame(target(), 0, 2));
  // Each repeat is decided by itself: the 0 for x keeps the 40, while y takes the new 9.
  EXPECT_EQ(s.xrepeat, 40);
  EXPECT_EQ(s.yrepeat, 9);
}

// The frame has none of its cstat bits set, so for type 20 bit 0x8000 is cleared. Type 5 keeps
// that bit and loses bits 1 to 3 alone, which gives 0xFFF1.
TEST_F(SeqOnSprite, MarkerTypesStayHidden) {
  apply_seq_frame(target(), 0, 2);  // type 20
  apply_seq_frame(target(), 1, 2);  // type 5
  EXPECT_EQ(world.sprites[0].cstat & 0x8000, 0);
  EXPECT_EQ(world.sprites[1].cstat & 0x8000, 0x8000);
  EXPECT_EQ(world.sprites[1].cstat, 0xFFF1);
}

TEST_F(SeqOnSprite, NothingChangesWithoutAFrame) {
  // Comparing whole worlds afterwards catches a change to any field, not just to those a frame
  // normally sets.
  const World before = world;
  // Frame 3 is one past the last of the three, and sprite 2 below is likewise one past the last
  // sprite.
  EXPECT_FALSE(apply_seq_frame(target(), 0, 3));
  EXPECT_FALSE(apply_seq_frame(target(), 0, -1));
  EXPECT_FALSE(apply_seq_frame(target(), 2, 0));  // no such sprite
  world.sprite_rt[1].seq = 555;                   // no such SEQ
  EXPECT_FALSE(apply_seq_frame(target(), 1, 0));
  // The test's own edit is undone before the comparison, which would otherwise report it as a
  // difference.
  world.sprite_rt[1].seq = SOUNDING;
  EXPECT_EQ(world, before);
  EXPECT_TRUE(events.empty());
}

TEST_F(SeqOnSprite, SoundZeroAddsNoEvent) {
  world.sprite_rt[0].seq = SILENT;
  apply_seq_frame(target(), 0, 0);
  // The new tile shows that the frame was applied, so the missing event is due to the sound number
  // and not to a call that did nothing.
  EXPECT_EQ(world.sprites[0].picnum, 5);
  EXPECT_TRUE(events.empty());
}

TEST_F(SeqOnSprite, StartingASeq) {
  // The frame and time are left at odd values on purpose, to show that starting a SEQ sets both
  // back to 0.
  world.sprite_rt[0] = SpriteRt{.seq = -1, .seq_frame = 6, .seq_time = 9};
  set_sprite_seq(target(), 0, SILENT);
  EXPECT_EQ(world.sprite_rt[0].seq, SILENT);
  EXPECT_EQ(world.sprite_rt[0].seq_frame, 0);
  EXPECT_EQ(world.sprite_rt[0].seq_time, 0);
  // The first frame is applied on starting, without waiting for a tick.
  EXPECT_EQ(world.sprites[0].picnum, 5);

  // The same SEQ again does not restart it.
  world.sprite_rt[0].seq_frame = 2;
  world.sprite_rt[0].seq_time = 7;
  // No frame of the SEQ has tile 99, so it would be overwritten if the frame were applied a second
  // time.
  world.sprites[0].picnum = 99;
  set_sprite_seq(target(), 0, SILENT);
  EXPECT_EQ(world.sprite_rt[0].seq_frame, 2);
  EXPECT_EQ(world.sprite_rt[0].seq_time, 7);
  EXPECT_EQ(world.sprites[0].picnum, 99);

  // A SEQ that cannot be loaded keeps the current animation.
  set_sprite_seq(target(), 0, 4242);
  EXPECT_EQ(world.sprite_rt[0].seq, SILENT);
  EXPECT_EQ(world.sprite_rt[0].seq_frame, 2);
  set_sprite_seq(target(), 9, SOUNDING);  // no such sprite: nothing happens
  // An index past the end must not make the list grow either.
  EXPECT_EQ(world.sprites.size(), 2u);
}

}  // namespace
}  // namespace gw::anim_test
