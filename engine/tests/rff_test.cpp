/*
 * Checks the RFF archive reader against bytes typed by hand and against archives made by
 * RffBuilder, which is itself held to the same hand-typed bytes. An archive is opened first, which
 * validates the header and the directory range and fills the entry list and the lookups; an
 * entry's own range is tested later, when it is read. Lookups by name or by type and id return
 * pointers into the entry list. The last tests cut and alter whole files and accept nothing but
 * the reader's known errors or well-formed results.
 */
#include "engine/rff.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "testkit/mutate.h"
#include "testkit/rff_writer.h"
#include "testkit/scratch.h"

namespace gw::rff_test {
namespace {

using testkit::RffBuilder;
using testkit::text_bytes;

// Plain test data of n bytes that differs from its scrambled form.
Bytes pattern(std::size_t n, std::uint8_t seed = 1) {
  Bytes b(n);
  // Multiplying by 7 alone would repeat after 256 bytes; adding i >> 8 moves each further block on
  // by one. With seed 1, byte 0 is 1 and byte 256 is 2, so data read from the wrong block does not
  // match.
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
  return b;
}

// These three messages are the full set that opening may give. The version message ends in a
// number taken from the file, so its fixed start is compared.
bool is_open_error(const std::string& m) {
  return m == "not an RFF archive" || m == "RFF dictionary out of range" ||
         m.starts_with("unsupported RFF version 0x");
}

// --- Golden bytes, typed by hand -------------------------------------------------------

// Version 0x0200: one entry E1M1.MAP, id 7, time 0x11223344, data "abc"; data then directory.
// clang-format off
const Bytes GOLDEN_0200 = {
    // header: signature, version, 2 unused, directory offset 35, 1 entry, 16 unused
    0x52, 0x46, 0x46, 0x1A, 0x00, 0x02, 0x00, 0x00, 0x23, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    // data
    0x61, 0x62, 0x63,
    // record: 16 unused, offset 32, size 3, unused, time, flags, "MAP", "E1M1", id 7
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x20, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x44, 0x33, 0x22, 0x11,
    0x00, 0x4D, 0x41, 0x50, 0x45, 0x31, 0x4D, 0x31, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00,
};

// Versions 0x0300 and 0x0301: the directory at 0x120 (after 256 bytes of padding), one entry
// AB.RAW, id 1, flag 0x10, plain data 10 20 30 40 at 0x150. The offset has bit 8 set, so the
// whole offset (not only its low byte) enters the 0x0300 key.
struct ScrambledGolden {
  std::uint16_t version;
  // The one directory record in its stored, scrambled form; it is copied into the file as it
  // stands.
  std::uint8_t dir[48];
};
const ScrambledGolden SCRAMBLED_GOLDENS[] = {
    {0x0300,
     {0x90, 0x90, 0x91, 0x91, 0x92, 0x92, 0x93, 0x93, 0x94, 0x94, 0x95, 0x95, 0x96, 0x96, 0x97, 0x97,
      0xC8, 0x99, 0x99, 0x99, 0x9E, 0x9A, 0x9B, 0x9B, 0x9C, 0x9C, 0x9D, 0x9D, 0x9E, 0x9E, 0x9F, 0x9F,
      0xB0, 0xF2, 0xE0, 0xF6, 0xE3, 0xE0, 0xA3, 0xA3, 0xA4, 0xA4, 0xA5, 0xA5, 0xA7, 0xA6, 0xA7, 0xA7}},
    {0x0301,
     {0x20, 0x20, 0x21, 0x21, 0x22, 0x22, 0x23, 0x23, 0x24, 0x24, 0x25, 0x25, 0x26, 0x26, 0x27, 0x27,
      0x78, 0x29, 0x29, 0x29, 0x2E, 0x2A, 0x2B, 0x2B, 0x2C, 0x2C, 0x2D, 0x2D, 0x2E, 0x2E, 0x2F, 0x2F,
      0x20, 0x62, 0x70, 0x66, 0x73, 0x70, 0x33, 0x33, 0x34, 0x34, 0x35, 0x35, 0x37, 0x36, 0x37, 0x37}},
};

// Puts the file together without RffBuilder, so the builder can be compared with it. Header and
// padding take 288 bytes (0x120), the record 48 more, and the data therefore starts at 336, which
// is 0x150.
Bytes scrambled_golden_file(const ScrambledGolden& g) {
  const auto lo = static_cast<std::uint8_t>(g.version & 0xFF);
  const auto hi = static_cast<std::uint8_t>(g.version >> 8);
  // Numbers are stored low byte first: the version as two bytes, the directory offset 0x120 as 20
  // 01 00 00.
  Bytes f = {0x52, 0x46, 0x46, 0x1A, lo, hi, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
  f.resize(0x120, 0x00);  // rest of the header and the padding
  f.insert(f.end(), g.dir, g.dir + 48);
  const Bytes stored = {0x10, 0x20, 0x31, 0x41};  // bytes 2 and 3 XOR 1
  f.insert(f.end(), stored.begin(), stored.end());
  return f;
}
// clang-format on

TEST(RffGolden, PlainDirectory) {
  // The builder is compared with the typed bytes before the reader sees them. A round trip alone
  // would not notice a mistake that both sides share.
  RffBuilder b;
  b.add("E1M1", "MAP", 7, text_bytes("abc"), 0, 0x11223344);
  EXPECT_EQ(b.build(0x0200), GOLDEN_0200);

  auto a = open_rff(GOLDEN_0200);
  ASSERT_TRUE(a) << a.error().message;
  EXPECT_EQ(a->version, 0x0200);
  ASSERT_EQ(a->entries.size(), 1u);
  // Here the type comes before the name, the reverse of the order `add` takes. Offset 32 is the
  // first byte after the header, and the three data bytes explain the directory offset of 35.
  const RffEntry want{"MAP", "E1M1", 32, 3, 0x11223344, 7, 0};
  EXPECT_EQ(a->entries[0], want);
  EXPECT_EQ(rff_read_by_name(*a, "E1M1.MAP"), text_bytes("abc"));
}

TEST(RffGolden, ScrambledDirectoryAndEntry) {
  for (const auto& g : SCRAMBLED_GOLDENS) {
    SCOPED_TRACE(g.version);
    const Bytes file = scrambled_golden_file(g);
    RffBuilder b;
    // Directory first with 256 bytes of padding places it at 32 + 256 = 288, the offset the
    // hand-made file has. Another offset would change the key of version 0x0300 and with it the
    // bytes.
    b.add("AB", "RAW", 1, Bytes{0x10, 0x20, 0x30, 0x40}, 0x10)
        .directory_first()
        .directory_padding(256);
    EXPECT_EQ(b.build(g.version), file);

    auto a = open_rff(file);
    ASSERT_TRUE(a) << a.error().message;
    ASSERT_EQ(a->entries.size(), 1u);
    const RffEntry want{"RAW", "AB", 0x150, 4, 0, 1, 0x10};
    EXPECT_EQ(a->entries[0], want);
    EXPECT_EQ(rff_read_by_id(*a, "RAW", 1), (Bytes{0x10, 0x20, 0x30, 0x40}));
  }
}

// --- Round trips over every version ------------------------------------------------------

struct StoredEntry {
  const char* name;
  const char* ext;
  std::uint32_t id;
  std::size_t size;
  std::uint8_t flags;
};
// The sizes lie on both sides of the 256-byte limit of entry scrambling, with 0 and 1 at the low
// end. Id 4 occurs under two types, and OTHERFLG carries a flag other than 0x10 and must read back
// unchanged as well.
const StoredEntry ROUND_TRIP_ENTRIES[] = {
    {"E1M1", "MAP", 0, 600, 0},     {"SHORT", "SEQ", 3, 10, 0x10},
    {"EXACT", "SEQ", 4, 256, 0x10}, {"ONEMORE", "QAV", 4, 257, 0x10},
    {"LONG", "SFX", 9, 1000, 0x10}, {"EMPTY", "RAW", 2, 0, 0x10},
    {"ONE", "RAW", 5, 1, 0x10},     {"OTHERFLG", "DAT", 1, 300, 0x01},
};

class RffRoundTrip : public ::testing::TestWithParam<std::uint16_t> {};

// Each version is built eight times, with four paddings and the directory before or after the
// data. The entries must come back in the order they were added, because they are compared by
// position.
TEST_P(RffRoundTrip, FlaggedAndPlainEntriesReadBackByteForByte) {
  const std::uint16_t version = GetParam();
  // Different directory offsets move the key: none, odd, and one with bit 8 set.
  for (std::size_t padding : {0u, 1u, 77u, 300u}) {
    for (bool dir_first : {false, true}) {
      SCOPED_TRACE(testing::Message() << "padding " << padding << " dir_first " << dir_first);
      RffBuilder b;
      // The seed goes up by one per entry, so neighbouring entries hold different data and a
      // mixed-up offset is noticed.
      std::uint8_t seed = 3;
      for (const auto& e : ROUND_TRIP_ENTRIES) {
        b.add(e.name, e.ext, e.id, pattern(e.size, seed++), e.flags, 1000u + e.id);
      }
      b.directory_padding(padding);
      if (dir_first) b.directory_first();
      const Bytes file = b.build(version);

      auto a = open_rff(file);
      ASSERT_TRUE(a) << a.error().message;
      EXPECT_EQ(a->version, version);
      EXPECT_EQ(a->data, file);
      ASSERT_EQ(a->entries.size(), std::size(ROUND_TRIP_ENTRIES));
      // Restarting at 3 makes the second loop produce the same patterns as the first; both must
      // step once per entry.
      seed = 3;
      for (std::size_t k = 0; k < a->entries.size(); ++k) {
        const auto& want = ROUND_TRIP_ENTRIES[k];
        const RffEntry& got = a->entries[k];
        EXPECT_EQ(got.name, want.name);
        EXPECT_EQ(got.ext, want.ext);
        EXPECT_EQ(got.id, want.id);
        EXPECT_EQ(got.size, want.size);
        EXPECT_EQ(got.flags, want.flags);
        EXPECT_EQ(got.time, 1000u + want.id);
        const Bytes plain = pattern(want.size, seed++);
        auto read = rff_read_entry(*a, got);
        ASSERT_TRUE(read) << read.error().message;
        EXPECT_EQ(*read, plain) << got.full_name();
        // Past the first 256 bytes a flagged entry is stored as it is.
        for (std::size_t i = 256; i < want.size; ++i) {
          ASSERT_EQ(file[got.offset + i], plain[i]) << got.full_name() << " byte " << i;
        }
        // Very short entries are left out because the first bytes may be stored unchanged: in the
        // golden entry above, bytes 0 and 1 are the same in both forms and the first difference is
        // at byte 2. ONE, with a single byte, could look the same either way.
        if (want.flags & 0x10 && want.size >= 4) {
          const ByteSpan stored = ByteSpan(file).subspan(got.offset, want.size);
          EXPECT_NE(Bytes(stored.begin(), stored.end()), plain);
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, RffRoundTrip, ::testing::Values(0x0200, 0x0300, 0x0301),
                         [](const auto& p) { return fmt::format("v{:04x}", p.param); });

// Without entries the file is nothing but the 32-byte header. The directory is then empty and ends
// within the file, so it must not be refused as out of range.
TEST(RffOpen, EmptyArchives) {
  for (std::uint16_t v : std::initializer_list<std::uint16_t>{0x0200, 0x0300, 0x0301}) {
    const Bytes file = RffBuilder().build(v);
    ASSERT_EQ(file.size(), 32u);
    auto a = open_rff(file);
    ASSERT_TRUE(a) << a.error().message;
    EXPECT_TRUE(a->entries.empty());
    EXPECT_TRUE(a->by_name.empty());
  }
}

// --- Open failures ----------------------------------------------------------------------

Bytes with_u32(Bytes b, std::size_t at, std::uint32_t v) {
  // Overwrites four bytes, low byte first. The archive comes in by value, so the caller's copy
  // stays intact. In the header, position 8 is the directory offset and position 12 the entry
  // count.
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  return b;
}

// With the data ahead of the directory this makes 32 + 40 + 48 = 120 bytes and puts the directory
// at 72, so dropping the last byte cuts into the directory and not the data. The builder also
// writes versions the reader refuses.
Bytes one_entry_archive(std::uint16_t version) {
  return RffBuilder().add("A", "B", 1, pattern(40)).build(version);
}

struct OpenFailure {
  const char* what;
  Bytes file;
  const char* message;
};

TEST(RffOpen, FailuresGiveTheirMessage) {
  Bytes short_file = one_entry_archive(0x0200);
  // One byte short of the full header.
  short_file.resize(31);
  Bytes bad_sig = RffBuilder().build(0x0200);
  bad_sig[3] = 0x00;
  Bytes dir_past_end = one_entry_archive(0x0301);
  dir_past_end.pop_back();
  Bytes dir_past_end_bad_version = one_entry_archive(0x0100);
  dir_past_end_bad_version.pop_back();

  // Two cases would pass if the sum were done in 32 bits. For the count 0xFFFFFFFF, 72 + count *
  // 48 wraps to 24; for the offset 0xFFFFFFF0, adding 48 wraps to 32. Both lie inside the 120-byte
  // file, so the range test needs a wider type.
  const OpenFailure cases[] = {
      {"empty input", {}, "not an RFF archive"},
      {"31 bytes", short_file, "not an RFF archive"},
      {"wrong signature", bad_sig, "not an RFF archive"},
      {"directory one byte past the end", dir_past_end, "RFF dictionary out of range"},
      {"range test before version test", dir_past_end_bad_version, "RFF dictionary out of range"},
      {"entry count overflows 32 bits", with_u32(one_entry_archive(0x0200), 12, 0xFFFFFFFF),
       "RFF dictionary out of range"},
      {"directory offset past the end", with_u32(one_entry_archive(0x0200), 8, 0xFFFFFFF0),
       "RFF dictionary out of range"},
      {"version 0x0100", one_entry_archive(0x0100), "unsupported RFF version 0x100"},
      {"version 0x0302", one_entry_archive(0x0302), "unsupported RFF version 0x302"},
      {"version 0", RffBuilder().build(0), "unsupported RFF version 0x0"},
  };
  for (const auto& c : cases) {
    auto a = open_rff(c.file);
    ASSERT_FALSE(a) << c.what;
    EXPECT_EQ(a.error().kind, ErrorKind::InvalidData) << c.what;
    EXPECT_EQ(a.error().message, c.message) << c.what;
  }
}

// A file that does not exist is reported as NotFound, apart from the format errors, so callers can
// tell an absent archive from a damaged one. The lookup a.b also shows that case does not matter
// in names.
TEST(RffOpen, FromFile) {
  testkit::ScratchDir dir;
  auto path = dir.write("gloam.rff", one_entry_archive(0x0301));
  auto a = open_rff_file(path);
  ASSERT_TRUE(a) << a.error().message;
  EXPECT_EQ(rff_read_by_name(*a, "a.b"), pattern(40));

  auto missing = open_rff_file(dir / "SOUNDS.RFF");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);

  auto junk = open_rff_file(dir.write("junk.rff", std::string("RFF")));
  ASSERT_FALSE(junk);
  EXPECT_EQ(junk.error().message, "not an RFF archive");
}

// --- Names ------------------------------------------------------------------------------

struct NameCase {
  const char* what;
  std::string name_field;  // raw bytes
  std::string ext_field;
  std::string name;
  std::string full_name;
};

// A field is cut at its first NUL, invalid bytes are replaced, and ASCII letters are put in upper
// case; other letters stay as they are. The full name keeps its dot even if the name or the type
// is empty, so GLOAM without a type is found as "GLOAM." and not as "GLOAM".
TEST(RffNames, FieldsAreNormalised) {
  using namespace std::string_literals;
  // The UTF-8 form of the replacement character takes three bytes, so a name can grow beyond its
  // eight-byte field: the three bytes A, FF, b become five.
  const std::string fffd = "\xEF\xBF\xBD";
  // The s suffix keeps what follows the NUL, which a plain literal would lose on conversion. The
  // literal with \xFF is split because the b after it would otherwise be read as another hex
  // digit.
  const NameCase cases[] = {
      {"eight letters, no NUL", "ABCDEFGH", "MAP", "ABCDEFGH", "ABCDEFGH.MAP"},
      {"empty name", "", "MAP", "", ".MAP"},
      {"empty type", "GLOAM", "", "GLOAM", "GLOAM."},
      {"lower case", "e1m1", "map", "E1M1", "E1M1.MAP"},
      {"cut at the first NUL", "AB\0CD"s, "SE\0"s, "AB", "AB.SE"},
      {"invalid UTF-8",
       "A\xFF"
       "b",
       "RAW", "A" + fffd + "B", "A" + fffd + "B.RAW"},
      {"valid UTF-8 kept, not upper-cased", "\xC3\xA9t\xC3\xA9", "raw", "\xC3\xA9T\xC3\xA9",
       "\xC3\xA9T\xC3\xA9.RAW"},
      {"three-byte type with a high byte", "X", "\x80MP", "X", "X." + fffd + "MP"},
  };
  for (const auto& c : cases) {
    auto a = open_rff(RffBuilder().add(c.name_field, c.ext_field, 1, text_bytes("z")).build());
    ASSERT_TRUE(a) << c.what;
    EXPECT_EQ(a->entries[0].name, c.name) << c.what;
    EXPECT_EQ(a->entries[0].full_name(), c.full_name) << c.what;
    EXPECT_NE(rff_find(*a, c.full_name), nullptr) << c.what;
    const auto* raw = reinterpret_cast<const std::uint8_t*>(c.name_field.data());
    // The helper gets the raw field and must agree with the name that opening stored.
    EXPECT_EQ(rff_entry_name(ByteSpan(raw, c.name_field.size())), c.name) << c.what;
  }
}

// A file name without a dot gets an empty type, so NOEXT is listed and found as "NOEXT.". The name
// field holds eight bytes and the type field three; longer input throws instead of being cut, as a
// cut name could collide with another.
TEST(RffWriter, AddFileSplitsAtTheLastDotAndRefusesOverlongFields) {
  RffBuilder b;
  b.add_file("GMTIMBRE.TMB", text_bytes("bank"), 3).add_file("A.B.C", text_bytes("x"));
  b.add_file("NOEXT", text_bytes("y"), 0, 0x10);
  auto a = open_rff(b.build());
  ASSERT_TRUE(a);
  ASSERT_EQ(a->entries.size(), 3u);
  EXPECT_EQ(a->entries[0].full_name(), "GMTIMBRE.TMB");
  EXPECT_EQ(a->entries[0].id, 3u);
  EXPECT_EQ(a->entries[1].full_name(), "A.B.C");
  EXPECT_EQ(a->entries[2].full_name(), "NOEXT.");
  EXPECT_EQ(rff_read_by_name(*a, "noext."), text_bytes("y"));

  EXPECT_THROW(RffBuilder().add("NINECHARS", "MAP", 0, {}), std::invalid_argument);
  EXPECT_THROW(RffBuilder().add("E1M1", "MAPS", 0, {}), std::invalid_argument);
}

// --- Lookups ----------------------------------------------------------------------------

TEST(RffLookup, LaterDuplicatesWinAndAllStayListed) {
  // Both lookups keep the last entry added for a key, while the list keeps them all in order. The
  // two E1M1.MAP entries differ in id, so the first can still be reached by type and id; DUDE and
  // OTHER share SEQ and 5, so DUDE can be reached by name.
  RffBuilder b;
  b.add("E1M1", "MAP", 1, text_bytes("first"))
      .add("E1M1", "MAP", 2, text_bytes("second"))
      .add("DUDE", "SEQ", 5, text_bytes("seq a"))
      .add("OTHER", "SEQ", 5, text_bytes("seq b"));
  auto a = open_rff(b.build(0x0301));
  ASSERT_TRUE(a);
  ASSERT_EQ(a->entries.size(), 4u);
  EXPECT_EQ(a->entries[0].id, 1u);
  EXPECT_EQ(a->entries[1].id, 2u);

  const RffEntry* e = rff_find(*a, "e1m1.map");
  ASSERT_NE(e, nullptr);
  // The lookup returns the address of the listed entry, not of a copy, so the pointer is good only
  // as long as the archive's entry list stays in place.
  EXPECT_EQ(e, &a->entries[1]);
  EXPECT_EQ(rff_read_by_name(*a, "E1m1.Map"), text_bytes("second"));
  // The first E1M1 is still reachable by its own id.
  EXPECT_EQ(rff_read_by_id(*a, "map", 1), text_bytes("first"));

  EXPECT_EQ(rff_find_typed(*a, "seq", 5), &a->entries[3]);
  EXPECT_EQ(rff_read_by_id(*a, "SEQ", 5), text_bytes("seq b"));
  EXPECT_EQ(rff_find(*a, "DUDE.SEQ"), &a->entries[2]);
}

// Nothing is trimmed, completed or matched in part: a space on either side, a missing type or a
// type cut short gives no entry. By type and id, both must agree.
TEST(RffLookup, OnlyTheExactFullNameOrTypeAndIdMatches) {
  auto a = open_rff(RffBuilder().add("E1M1", "MAP", 3, text_bytes("m")).build());
  ASSERT_TRUE(a);
  for (const char* q : {"E1M1", "E1M1.", ".MAP", " E1M1.MAP", "E1M1.MAP ", "E1M1.MA", ""}) {
    EXPECT_EQ(rff_find(*a, q), nullptr) << q;
    EXPECT_FALSE(rff_read_by_name(*a, q)) << q;
  }
  EXPECT_EQ(rff_find_typed(*a, "MAP", 4), nullptr);
  EXPECT_EQ(rff_find_typed(*a, "SEQ", 3), nullptr);
  EXPECT_FALSE(rff_read_by_id(*a, "MAP", 0xFFFFFFFF));
}

// --- Reading entries that lie outside the file -------------------------------------------

struct PlacedCase {
  const char* what;
  std::uint32_t offset;
  std::uint32_t size;
  bool ok;
};

TEST(RffRead, EntryRangeIsCheckedWhenRead) {
  // Directory first: header 32 + 2 records 96, then the 10 bytes of GOOD.RAW end the file.
  constexpr std::uint32_t end = 32 + 2 * 48 + 10;
  // The end is 138. An empty entry may start there, since 138 + 0 does not pass it, but not at
  // 139. Offset 0xFFFFFFF0 plus size 0x20 would wrap to 16 in 32 bits and seem to fit, so the sum
  // has to be taken in a wider type.
  const PlacedCase cases[] = {
      {"ends exactly at the end", end - 10, 10, true},
      {"one byte more", end - 10, 11, false},
      {"empty at the end", end, 0, true},
      {"empty past the end", end + 1, 0, false},
      {"offset far past the end", 0xFFFFFF00, 1, false},
      {"sum overflows 32 bits", 0xFFFFFFFF, 0xFFFFFFFF, false},
      {"sum wraps in 32 bits to inside the file", 0xFFFFFFF0, 0x20, false},
      {"huge size", 0, 0xFFFFFFFF, false},
  };
  for (const auto& c : cases) {
    RffBuilder b;
    b.directory_first()
        .add_placed("BAD", "RAW", 9, c.offset, c.size, 0x10)
        .add("GOOD", "RAW", 1, pattern(10));
    const Bytes file = b.build(0x0300);
    // The placed entry adds a record but no data. If the layout changed, the offsets worked out
    // from `end` would no longer test the boundary, so this stops the test first.
    ASSERT_EQ(file.size(), end);
    auto a = open_rff(file);
    ASSERT_TRUE(a) << c.what << ": " << a.error().message;
    EXPECT_EQ(rff_read_by_name(*a, "GOOD.RAW"), pattern(10));

    const RffEntry* bad = rff_find(*a, "bad.raw");
    ASSERT_NE(bad, nullptr);
    auto r = rff_read_entry(*a, *bad);
    EXPECT_EQ(r.has_value(), c.ok) << c.what;
    EXPECT_EQ(rff_read_by_name(*a, "BAD.RAW").has_value(), c.ok) << c.what;
    EXPECT_EQ(rff_read_by_id(*a, "RAW", 9).has_value(), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(r->size(), c.size);
    } else {
      EXPECT_EQ(r.error().kind, ErrorKind::InvalidData);
      EXPECT_EQ(r.error().message, "entry BAD.RAW out of range") << c.what;
    }
  }
}

// --- Damaged input -----------------------------------------------------------------------

RffBuilder sweep_archive() {
  RffBuilder b;
  // The mix covers a repeated name, an entry with neither name nor type, and a flagged entry
  // longer than 256 bytes.
  b.add("E1M1", "MAP", 0, pattern(70), 0)
      .add("SND", "SFX", 4, pattern(300, 9), 0x10)
      .add("", "", 0, pattern(5, 2), 0x10)
      .add("E1M1", "MAP", 1, pattern(3, 4), 0);
  return b;
}

// Every entry of an opened archive either reads back as the full archive's entry does or
// fails with the entry error.
void check_reads(const RffArchive& a, const RffArchive* full) {
  // The assertions need a function returning void, and a failing one leaves this helper, not the
  // test that called it.
  for (std::size_t k = 0; k < a.entries.size(); ++k) {
    const RffEntry& e = a.entries[k];
    auto r = rff_read_entry(a, e);
    if (r) {
      ASSERT_EQ(r->size(), e.size);
      // Entries are paired by position, so `full` may be given only when both archives list the
      // same entries; null leaves the size and the error text as the checks.
      if (full) {
        auto want = rff_read_entry(*full, full->entries[k]);
        ASSERT_TRUE(want);
        ASSERT_EQ(*r, *want);
      }
    } else {
      ASSERT_EQ(r.error().message, fmt::format("entry {} out of range", e.full_name()));
    }
  }
}

TEST(RffDamaged, EveryPrefixGivesOnlyTheReadersErrors) {
  for (std::uint16_t v : std::initializer_list<std::uint16_t>{0x0200, 0x0300, 0x0301}) {
    for (bool dir_first : {false, true}) {
      RffBuilder b = sweep_archive();
      if (dir_first) b.directory_first();
      const Bytes file = b.build(v);
      auto full = open_rff(file);
      ASSERT_TRUE(full);
      // Runs from the empty file to the whole one. With the directory last, the 602-byte file
      // opens only at full length; with it first, lengths from 32 + 4 * 48 = 224 open, and entries
      // whose data is cut off must fail one by one.
      for (std::size_t len = 0; len <= file.size(); ++len) {
        const ByteSpan head = ByteSpan(file).first(len);
        auto a = open_rff(Bytes(head.begin(), head.end()));
        if (!a) {
          ASSERT_TRUE(is_open_error(a.error().message)) << len << ": " << a.error().message;
          continue;
        }
        ASSERT_EQ(a->entries, full->entries) << len;
        check_reads(*a, &*full);
      }
    }
  }
}

TEST(RffDamaged, SeededMutationsNeverEscapeTheErrors) {
  // A fixed seed makes each run apply the same edits, so a failure can be repeated.
  std::mt19937 rng(20261216);
  const Bytes base = sweep_archive().build(0x0301);
  const Bytes base_first = sweep_archive().directory_first().build(0x0200);
  for (int iter = 0; iter < 3000; ++iter) {
    // Odd rounds start from the scrambled archive and even ones from the plain archive with its
    // directory first. The copy is fresh each time, so edits do not add up over rounds.
    Bytes f = (iter & 1) ? base : base_first;
    testkit::mutate_bytes(f, rng, {.max_edits = 6});
    auto a = open_rff(f);
    if (!a) {
      ASSERT_TRUE(is_open_error(a.error().message)) << a.error().message;
      continue;
    }
    // An edit may change the stored data or the records themselves, so there is no reference to
    // compare the contents with.
    check_reads(*a, nullptr);
  }
}

}  // namespace
}  // namespace gw::rff_test
