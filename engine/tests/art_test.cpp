/*
 * Exercises tile sheet loading, animation word decoding, palette conversion and the lookup of the
 * base shade table, mostly on input made by the testkit builders. One sheet is typed by hand and
 * compared with both the builder and the loader, because two sides sharing the same mistake would
 * otherwise agree. load_art changes a TileSet in place, so several tests feed more than one sheet
 * to the same set and check what survives as well as what is new. Damaged sheets are judged by two
 * shared helpers, one for the error text and one for the match between tile sizes and pixel
 * counts.
 */
#include "engine/art.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "testkit/art_writer.h"
#include "testkit/mutate.h"

namespace gw::art_test {
namespace {

using testkit::ArtBuilder;
using testkit::picanm_word;

// Neighbouring bytes differ by 3 and wrap at 256, so a shifted or swapped read shows up:
// pattern(4) is 1, 4, 7, 10 and pattern(10, 7) runs from 7 to 34.
Bytes pattern(std::size_t n, std::uint8_t seed = 1) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 3);
  return b;
}

bool is_art_error(const std::string& m) {
  static const char* const fixed[] = {"ART file too short", "unsupported ART version",
                                      "ART tile range invalid", "ART header truncated"};
  for (const char* f : fixed) {
    if (m == f) return true;
  }
  // The tile number is not checked here; FailuresGiveTheirMessage compares whole messages and so
  // pins it.
  return m.starts_with("tile ") && m.ends_with(" data truncated");
}

// Every tile keeps exactly width x height pixels, whatever was loaded into the set.
void expect_consistent(const TileSet& set) {
  for (std::size_t t = 0; t < set.size(); ++t) {
    const Tile& tile = set.tiles()[t];
    // The product is taken in size_t because two 16-bit sizes near 65535 would overflow an int. A
    // failed ASSERT leaves only this helper, so the calling test carries on.
    ASSERT_EQ(tile.pixels.size(), std::size_t{tile.width} * tile.height) << "tile " << t;
  }
}

// --- Golden bytes, typed by hand -------------------------------------------------------

// clang-format off
// Tiles 0..1: tile 0 is 2 x 3 with word 0x12345678, tile 1 is 1 x 1 with word 0.
const Bytes GOLDEN_ART = {
    0x01, 0x00, 0x00, 0x00,  0x02, 0x00, 0x00, 0x00,  0x00, 0x00, 0x00, 0x00,  0x01, 0x00, 0x00, 0x00,
    0x02, 0x00, 0x01, 0x00,                            // widths
    0x03, 0x00, 0x01, 0x00,                            // heights
    0x78, 0x56, 0x34, 0x12,  0x00, 0x00, 0x00, 0x00,   // animation words
    0x01, 0x02, 0x03, 0x04, 0x05, 0x06,  0x09,         // pixels
};
// clang-format on

TEST(ArtGolden, WriterAndReaderAgreeWithHandTypedBytes) {
  ArtBuilder art;
  art.tile(0, 2, 3, {1, 2, 3, 4, 5, 6}, 0x12345678).tile(1, 1, 1, {9});
  EXPECT_EQ(art.build(), GOLDEN_ART);

  TileSet set;
  ASSERT_TRUE(load_art(set, GOLDEN_ART));
  const Tile& t0 = set.get(0);
  EXPECT_EQ(t0.width, 2);
  EXPECT_EQ(t0.height, 3);
  EXPECT_EQ(t0.pixels, (Bytes{1, 2, 3, 4, 5, 6}));
  // Pixels are stored column by column, so the index is column * height + row: 1 * 3 + 0 = 3,
  // which holds the value 4.
  EXPECT_EQ(t0.pixels[1 * 3 + 0], 4);  // column 1, row 0
  // From the low end of 0x12345678: 0x78 gives frames 56 (low 6 bits) and type 1 (top 2 bits),
  // 0x56 is xoffset 86, 0x34 is yoffset 52, and 0x12 gives speed 2 (low 4 bits) and view 1 (next 3
  // bits).
  const PicAnm want{56, 1, 86, 52, 2, 1};
  EXPECT_EQ(t0.picanm, want);
  EXPECT_EQ(set.get(1).pixels, Bytes{9});
}

// --- Animation words ----------------------------------------------------------------------

struct WordCase {
  std::uint32_t word;
  PicAnm want;
};

TEST(PicAnm, DecodesEveryField) {
  // The offsets are signed bytes, hence 0x80 reads as -128 and 0xFF as -1. In 0x0F7F80C5 the low
  // byte 0xC5 splits into frames 5 and type 3.
  const WordCase cases[] = {
      {0x00000000, {0, 0, 0, 0, 0, 0}},       {0xFFFFFFFF, {63, 3, -1, -1, 15, 7}},
      {0x80000000, {0, 0, 0, 0, 0, 0}},  // bit 31 unused
      {0x0F7F80C5, {5, 3, -128, 127, 15, 0}}, {0x70000000, {0, 0, 0, 0, 0, 7}},
      {0x000001BF, {63, 2, 1, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PicAnm::from_word(c.word), c.want) << std::hex << c.word;
    const PicAnm& w = c.want;
    // Packing the expected fields again must restore the word, which checks the test writer
    // against the same table. Bit 31 belongs to no field and is masked off, so 0xFFFFFFFF comes
    // back as 0x7FFFFFFF.
    EXPECT_EQ(picanm_word({w.frames, w.anim_type, w.xoffset, w.yoffset, w.speed, w.view}),
              c.word & 0x7FFFFFFF)
        << std::hex << c.word;
  }
}

// --- Tile set -----------------------------------------------------------------------------

TEST(TileSet, NewSetIsEmptyAndLookupIsBoundsSafe) {
  TileSet set;
  ASSERT_EQ(set.size(), 6144u);
  for (const Tile& t : set.tiles()) ASSERT_EQ(t, Tile{});

  ASSERT_TRUE(load_art(set, ArtBuilder().tile(6143, 1, 2, {7, 8}).tile(0, 1, 1, {5}).build()));
  EXPECT_EQ(&set.get(0), &set.tiles()[0]);
  EXPECT_EQ(set.get(6143).pixels, (Bytes{7, 8}));
  const Tile& outside = set.get(-1);
  EXPECT_EQ(outside, Tile{});
  // Comparing addresses shows that these lookups share one blank tile and do not land on a real
  // one. The extremes catch narrowing: the low 32 bits of the smallest 64-bit value are all 0, so
  // a lookup cut to 32 bits would return tile 0, which holds a pixel here.
  for (std::int64_t n :
       {std::int64_t{6144}, std::int64_t{-32768}, std::int64_t{65535},
        std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
    EXPECT_EQ(&set.get(n), &outside) << n;
  }
}

// --- Loading ------------------------------------------------------------------------------

TEST(LoadArt, FillsOnlyTheFilesRange) {
  TileSet set;
  // Tile 1 goes in first so that the next sheet, which covers tile 0 alone, would expose a loader
  // that clears or overruns its neighbours.
  ASSERT_TRUE(load_art(set, ArtBuilder().tile(1, 1, 1, {42}).build()));
  ASSERT_TRUE(load_art(set, ArtBuilder().tile(0, 2, 3, pattern(6)).build()));
  EXPECT_EQ(set.get(0).pixels, pattern(6));
  EXPECT_EQ(set.get(1).pixels, Bytes{42});
  for (std::int64_t t = 2; t < 6144; ++t) ASSERT_EQ(set.get(t), Tile{}) << t;
}

TEST(LoadArt, LaterSheetsOverwriteAndEmptyTilesClearPixels) {
  TileSet set;
  ASSERT_TRUE(load_art(set, ArtBuilder()
                                .tile(10, 2, 2, pattern(4))
                                .tile(11, 3, 1, pattern(3))
                                .tile(12, 1, 1, {1})
                                .build()));
  // Second sheet over 10..12: tile 10 width 0, tile 11 height 0, tile 12 new pixels. The
  // empty tiles consume no pixel bytes, so tile 12 reads the first byte after the words.
  ASSERT_TRUE(load_art(set, ArtBuilder()
                                .tile(10, 0, 5, {})
                                .tile(11, 4, 0, {})
                                .tile(12, 1, 2, {77, 78}, 0xFFFFFFFF)
                                .build()));
  // An empty tile still takes its size from the sheet; only its pixels go. The old 2 x 2 pixels
  // left behind would break the size rule that expect_consistent checks.
  EXPECT_EQ(set.get(10).width, 0);
  EXPECT_EQ(set.get(10).height, 5);
  EXPECT_TRUE(set.get(10).pixels.empty());
  EXPECT_EQ(set.get(11).width, 4);
  EXPECT_TRUE(set.get(11).pixels.empty());
  EXPECT_EQ(set.get(12).pixels, (Bytes{77, 78}));
  EXPECT_EQ(set.get(12).picanm.view, 7);
  expect_consistent(set);
}

TEST(LoadArt, HighestTileAloneAndTrailingBytes) {
  TileSet set;
  Bytes sheet = ArtBuilder().tile(6143, 2, 1, {3, 4}).build();
  sheet.insert(sheet.end(), {0xEE, 0xEE, 0xEE});  // ignored
  ASSERT_TRUE(load_art(set, sheet));
  EXPECT_EQ(set.get(6143).pixels, (Bytes{3, 4}));
}

struct ArtFailure {
  const char* what;
  Bytes file;
  std::string message;
};

TEST(LoadArt, FailuresGiveTheirMessage) {
  Bytes fifteen = ArtBuilder().tile(0, 1, 1, {1}).build();
  fifteen.resize(15);
  // Three tiles take 2 + 2 + 4 bytes each for width, height and animation word, after the 16 fixed
  // bytes.
  Bytes header_short = ArtBuilder().range(0, 2).build();  // 16 + 8 x 3 = 40 bytes
  ASSERT_EQ(header_short.size(), 40u);
  header_short.pop_back();
  Bytes header_alone = ArtBuilder().range(0, 6143).build();
  // The 16 bytes left pass the length, version and range checks, so the failure has to come from
  // the missing size and animation tables.
  header_alone.resize(16);
  // Tile 21's pixels end one byte past the end of the file.
  Bytes second_short = ArtBuilder().tile(20, 2, 2, pattern(4)).tile(21, 3, 3, pattern(9)).build();
  second_short.pop_back();
  // 65535 x 65535 pixels after 131584 bytes of tile 7: the end position passes 2^32 (in 32
  // bits it would wrap to 545, inside the file).
  const Bytes huge =
      ArtBuilder().tile(7, 512, 257, pattern(512 * 257)).tile(8, 65535, 65535, {1, 2, 3}).build();
  // Tile 8 alone covers 4294836225 bytes, still below 2^32. The 131584 bytes of tile 7 and the 32
  // header bytes bring the end to 4294967841, which is 2^32 + 545.
  ASSERT_GT(16u + 16 + 512 * 257 + std::uint64_t{65535} * 65535, std::uint64_t{1} << 32);

  // The range rows include two where last - first + 1 comes to 0: 100..99, and 0..0xFFFFFFFF once
  // it wraps in 32 bits. A loader that looked only at the count would take both for sheets without
  // tiles.
  const ArtFailure cases[] = {
      {"empty", {}, "ART file too short"},
      {"15 bytes", fifteen, "ART file too short"},
      {"version 0", ArtBuilder().version(0).tile(0, 1, 1, {1}).build(), "unsupported ART version"},
      {"version 2", ArtBuilder().version(2).build(), "unsupported ART version"},
      {"last below first", ArtBuilder().range(100, 99).build(), "ART tile range invalid"},
      {"last 6144", ArtBuilder().range(6000, 6144).build(), "ART tile range invalid"},
      {"last 0xFFFFFFFF", ArtBuilder().range(0, 0xFFFFFFFF).build(), "ART tile range invalid"},
      {"header one byte short", header_short, "ART header truncated"},
      {"header alone, range 0..6143", header_alone, "ART header truncated"},
      {"second tile one byte short", second_short, "tile 21 data truncated"},
      {"tile area beyond 32 bits", huge, "tile 8 data truncated"},
  };
  for (const auto& c : cases) {
    TileSet set;
    auto r = load_art(set, c.file);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().kind, ErrorKind::InvalidData) << c.what;
    EXPECT_EQ(r.error().message, c.message) << c.what;
    // A failed load may already have stored tiles, as tile 7 of the huge sheet precedes the bad
    // tile 8, so the set is checked after the error too.
    expect_consistent(set);
  }
}

TEST(LoadArt, FailureKeepsEarlierTilesAndLeavesTheFailingOneAlone) {
  TileSet set;
  ASSERT_TRUE(load_art(set, ArtBuilder().tile(21, 1, 1, {5}).build()));
  Bytes sheet = ArtBuilder().tile(20, 2, 2, pattern(4)).tile(21, 3, 3, pattern(9)).build();
  sheet.pop_back();
  ASSERT_FALSE(load_art(set, sheet));
  // Loading is not all or nothing: tile 20 was complete and stays stored. Tile 21 must keep its
  // old 1 x 1 size as well as its pixel, so its space has to be checked before its fields are
  // written.
  EXPECT_EQ(set.get(20).pixels, pattern(4));
  EXPECT_EQ(set.get(21).width, 1);
  EXPECT_EQ(set.get(21).pixels, Bytes{5});
}

// --- Damaged input -----------------------------------------------------------------------

Bytes sweep_sheet() {
  // Covers an empty tile (31), a number left out of the range (32) and an animation word with all
  // bits set. In tile 34 the value x * 16 + y differs for each pixel, so swapped axes would show:
  // (1, 2) is 18 and (2, 1) is 33.
  return ArtBuilder()
      .tile(30, 3, 4, pattern(12), 0x01020304)
      .tile(31, 0, 9, {})
      .tile(33, 5, 2, pattern(10, 7), 0xFFFFFFFF)
      .tile_fn(34, 4, 4, [](int x, int y) { return static_cast<std::uint8_t>(x * 16 + y); })
      .build();
}

TEST(ArtDamaged, EveryPrefixGivesOnlyTheReadersErrors) {
  const Bytes sheet = sweep_sheet();
  TileSet full;
  ASSERT_TRUE(load_art(full, sheet));
  TileSet set;  // reused: earlier partial loads must never leave a tile inconsistent
  for (std::size_t len = 0; len <= sheet.size(); ++len) {
    auto r = load_art(set, ByteSpan(sheet).first(len));
    // The sheet carries no spare bytes, so losing even the last one must fail; only the full
    // length may load.
    if (len == sheet.size()) {
      ASSERT_TRUE(r) << r.error().message;
    } else {
      ASSERT_FALSE(r) << len;
      ASSERT_TRUE(is_art_error(r.error().message)) << len << ": " << r.error().message;
    }
    expect_consistent(set);
  }
  // The last pass loaded the whole sheet, so nothing from the partial loads before it may remain.
  for (std::int64_t t = 30; t <= 34; ++t) EXPECT_EQ(set.get(t), full.get(t)) << t;
}

TEST(ArtDamaged, SeededMutationsNeverEscapeTheErrors) {
  std::mt19937 rng(6144);
  const Bytes base = sweep_sheet();
  TileSet set;
  for (int iter = 0; iter < 3000; ++iter) {
    Bytes f = base;
    testkit::mutate_bytes(f, rng, {.max_edits = 5});
    auto r = load_art(set, f);
    // A mutated sheet may still load, for instance when only pixel values changed, so success is
    // accepted and only the error text is restricted.
    if (!r) {
      ASSERT_TRUE(is_art_error(r.error().message)) << r.error().message;
    }
  }
  expect_consistent(set);
}

// --- Palettes -----------------------------------------------------------------------------

TEST(ConvertPalette, SixBitIsWidened) {
  Bytes pal(768, 0);
  pal[0] = 63;
  pal[1] = 32;
  pal[2] = 1;
  pal[767] = 63;
  const Palette p = convert_palette(pal);
  // The values agree with (v << 2) | (v >> 4): 32 gives 128 + 2 = 130 and 63 gives 252 + 3 = 255.
  // A plain shift would stop at 252, short of full brightness.
  EXPECT_EQ(p[0], 0xFF8204u);  // 63 -> 255, 32 -> 130, 1 -> 4
  EXPECT_EQ(p[1], 0u);
  EXPECT_EQ(p[255], 0x0000FFu);

  // Bytes after the first 768 neither decide nor colour anything.
  Bytes longer = pal;
  // Counted among the data, a 200 would mark the palette as 8-bit and leave 63 unwidened.
  longer.insert(longer.end(), {200, 200, 200});
  EXPECT_EQ(convert_palette(longer), p);
}

TEST(ConvertPalette, OneByteOf64MakesItEightBit) {
  Bytes pal(768, 0);
  pal[0] = 63;
  pal[1] = 32;
  // The 64 sits in the very last byte, so all 768 must be looked at before the first colour is
  // converted: colour 0 stays 0x3F2000 instead of being widened.
  pal[767] = 64;
  const Palette p = convert_palette(pal);
  EXPECT_EQ(p[0], 0x3F2000u);
  EXPECT_EQ(p[255], 0x000040u);
}

TEST(ConvertPalette, ShortInputLeavesTheRestBlack) {
  struct Case {
    std::size_t length;
    std::size_t coloured;  // colours taken from the data
  };
  // Only whole triples count, so coloured is length / 3 rounded down: 301 and 302 bytes both give
  // 100 colours, and 767 gives 255.
  const Case cases[] = {{0, 0}, {2, 0}, {3, 1}, {300, 100}, {301, 100}, {302, 100}, {767, 255}};
  const Bytes full = testkit::test_pal6();
  ASSERT_EQ(full.size(), 768u);
  const Palette all = convert_palette(full);
  for (const auto& c : cases) {
    const Palette p = convert_palette(ByteSpan(full).first(c.length));
    for (std::size_t k = 0; k < 256; ++k) {
      // Colour 0 of the test palette is (0, 0, 63), so black means "not coloured".
      ASSERT_EQ(p[k], k < c.coloured ? all[k] : 0u) << c.length << " colour " << k;
    }
  }
  EXPECT_EQ(all[0], 0x0000FFu);
  EXPECT_EQ(all[255], 0xFFFF00u);  // (63, 63, 0)
}

// --- Shade tables --------------------------------------------------------------------------

TEST(BasePalookup, TableZeroOrError) {
  ShadeTables none;
  ShadeTables absent(3);
  // This list is long enough but its entry 0 is unset, while the other one has no entry 0 at all;
  // both must give the same error.
  absent[1].emplace();
  ShadeTables present(2);
  present[0].emplace();
  (*present[0])[5 * 256 + 7] = 0x123456;

  for (const ShadeTables* t : {&none, &absent}) {
    auto r = base_palookup(*t);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "palookup 0 missing");
    EXPECT_EQ(r.error().kind, ErrorKind::NotFound);
  }
  auto r = base_palookup(present);
  ASSERT_TRUE(r);
  // The result points at the caller's own table and is no copy, so it is valid only while that
  // list lives and keeps its storage.
  EXPECT_EQ(*r, &*present[0]);
  EXPECT_EQ((**r)[5 * 256 + 7], 0x123456u);
}

TEST(ShadeFiles, WritersMakeTheFileSizes) {
  EXPECT_EQ(testkit::identity_plu().size(), 16384u);
  // Tables are laid out shade by shade, 256 colours each: 16384 bytes are 64 shades, and this
  // entry is colour 200 of shade 3.
  EXPECT_EQ(testkit::identity_plu()[3 * 256 + 200], 200);
  const Bytes dark =
      testkit::plu_bytes([](int s, int c) { return static_cast<std::uint8_t>(s == 0 ? c : 0); }, 2);
  EXPECT_EQ(dark.size(), 512u);
  EXPECT_EQ(dark[255], 255);
  EXPECT_EQ(dark[256 + 255], 0);
}

}  // namespace
}  // namespace gw::art_test
