#include "engine/smk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/bytes.h"
#include "testkit/mutate.h"
#include "testkit/smk_encoder.h"

namespace gw::smk_test {
namespace {

using testkit::encode_smk;
using testkit::smk_colour;
using testkit::SmkFrame;
using testkit::SmkMovie;
using testkit::SmkPalette;

const std::set<std::string> SMK_MESSAGES = {
    "not a Smacker file",         "smacker: bad header",      "smacker: truncated",
    "smacker: bad small tree",    "smacker: bad big tree",    "smacker: frame data truncated",
    "smacker: bad palette chunk", "smacker: bad audio chunk",
};

void put_u32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A movie built by hand: header, frame tables, tree section, frames.
struct RawFrame {
  std::uint8_t type = 0;
  Bytes data;
};

Bytes raw_movie(std::uint32_t width, std::uint32_t height, const std::vector<RawFrame>& frames,
                const Bytes& trees = {0x00}, const char* signature = "SMK2",
                std::uint32_t flags = 0) {
  Bytes b(104, 0);
  std::memcpy(b.data(), signature, 4);
  put_u32(b, 4, width);
  put_u32(b, 8, height);
  put_u32(b, 12, static_cast<std::uint32_t>(frames.size() - (flags & 1)));
  put_u32(b, 16, 100);
  put_u32(b, 20, flags);
  put_u32(b, 52, static_cast<std::uint32_t>(trees.size()));
  for (const RawFrame& f : frames) {
    b.resize(b.size() + 4);
    put_u32(b, b.size() - 4, static_cast<std::uint32_t>(f.data.size()));
  }
  for (const RawFrame& f : frames) b.push_back(f.type);
  b.insert(b.end(), trees.begin(), trees.end());
  for (const RawFrame& f : frames) b.insert(b.end(), f.data.begin(), f.data.end());
  return b;
}

std::string open_error(Bytes b) {
  auto d = open_smacker(std::move(b));
  if (d) return "";
  EXPECT_EQ(d.error().kind, ErrorKind::InvalidData);
  return d.error().message;
}

// 4 x 4, one frame: a palette chunk that keeps 7 entries and sets entry 7 to white, and a type
// tree whose only leaf is a solid block of colour 7 (so its code takes no bits).
const Bytes GOLDEN_TREES = {
    // mmap, mclr, full empty; type tree: low tree leaf 0x03, high tree leaf 0x07, escapes
    // 0xFFFF 0xFFFE 0xFFFD, root leaf, skip bit.
    0xD8, 0x80, 0x0E, 0xFC, 0xFF, 0xFB, 0xFF, 0xF7, 0xFF, 0x03,
};
const Bytes GOLDEN_FRAME = {0x02, 0x86, 0x3F, 0x3F, 0x3F, 0x00, 0x00, 0x00};

TEST(Smacker, DecodesHandTypedMovie) {
  auto d = open_smacker(raw_movie(4, 4, {{1, GOLDEN_FRAME}}, GOLDEN_TREES));
  ASSERT_TRUE(d.has_value()) << d.error().message;
  EXPECT_EQ(d->width, 4u);
  EXPECT_EQ(d->frame_count, 1u);
  EXPECT_FALSE(d->is_smk4);
  EXPECT_EQ(d->frame_offsets[0], 104u + 5 + GOLDEN_TREES.size());
  auto r = decode_smacker_frame(*d);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_TRUE(*r);
  EXPECT_EQ(d->frame, std::vector<std::uint8_t>(16, 7));
  EXPECT_EQ(d->palette[7], 0x00FFFFFFu);
  EXPECT_EQ(d->palette[6], 0u);
  EXPECT_EQ(smacker_frame_pixels(*d), std::vector<std::uint32_t>(16, 0x00FFFFFF));
  EXPECT_EQ(d->next_frame, 1u);
  auto end = decode_smacker_frame(*d);
  ASSERT_TRUE(end.has_value());
  EXPECT_FALSE(*end);
}

// ---- round trips through the encoder ----

SmkPalette random_palette(std::mt19937& rng) {
  SmkPalette p{};
  for (auto& c : p) c = static_cast<std::uint8_t>(rng() % 64);
  return p;
}

// A picture whose blocks exercise every block kind: solid, two-colour, full, 2x2-doubled and
// row-doubled blocks, plus an area copied from the previous frame (skip blocks).
std::vector<std::uint8_t> test_picture(std::uint32_t w, std::uint32_t h, int frame,
                                       std::mt19937& rng, const std::vector<std::uint8_t>& prev) {
  std::vector<std::uint8_t> px(std::size_t{w} * h);
  for (std::uint32_t by = 0; by * 4 < h; ++by)
    for (std::uint32_t bx = 0; bx * 4 < w; ++bx) {
      const int style = static_cast<int>((bx + 3 * by + static_cast<std::uint32_t>(frame)) % 7);
      const auto c0 = static_cast<std::uint8_t>(rng()), c1 = static_cast<std::uint8_t>(rng());
      std::uint8_t q[4];
      for (auto& v : q) v = static_cast<std::uint8_t>(rng());
      for (std::uint32_t k = 0; k < 16; ++k) {
        const std::uint32_t x = bx * 4 + k % 4, y = by * 4 + k / 4;
        if (x >= w || y >= h) continue;
        const std::size_t at = std::size_t{y} * w + x;
        std::uint8_t v = 0;
        switch (style) {
          case 0:
            v = c0;
            break;  // solid
          case 1:
            v = (rng() & 1) ? c0 : c1;
            break;  // two colours
          case 2:
            v = q[(k / 8) * 2 + (k % 4) / 2];
            break;  // 2x2 doubled
          case 3:
            v = static_cast<std::uint8_t>(rng() % 5);
            break;  // full
          case 4:
            v = q[k % 4] ^ static_cast<std::uint8_t>(k / 8);
            break;  // row-doubled
          case 5:
            v = frame > 0 ? prev[at] : 0;
            break;  // unchanged
          default:
            v = static_cast<std::uint8_t>(x * 7 + y);
            break;  // gradient
        }
        px[at] = v;
      }
    }
  return px;
}

struct RoundTripCase {
  const char* name;
  bool smk4;
  std::uint32_t width, height;
  int frames;
  bool use_cache;
  bool ring_frame;
  std::uint8_t size_flags;
};

const RoundTripCase ROUND_TRIPS[] = {
    {"Smk2", false, 32, 16, 4, true, false, 0},
    {"Smk4", true, 32, 16, 4, true, false, 0},
    {"Smk2NoCache", false, 24, 20, 3, false, false, 0},
    {"Smk4NoCacheRing", true, 24, 20, 3, false, true, 0},
    {"Smk4PartialBlocks", true, 10, 7, 3, true, false, 3},
    {"Smk2LargeRing", false, 96, 64, 3, true, true, 3},
};

void PrintTo(const RoundTripCase& c, std::ostream* os) {
  *os << c.name;
}

class SmackerRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(SmackerRoundTrip, DecodesTheEncodedFramesAndPalettes) {
  const RoundTripCase& c = GetParam();
  std::mt19937 rng(std::hash<std::string>{}(c.name) & 0xFFFF);
  SmkMovie movie{.smk4 = c.smk4, .width = c.width, .height = c.height, .rate = -250};
  movie.use_cache = c.use_cache;
  movie.ring_frame = c.ring_frame;
  movie.size_flags = c.size_flags;

  std::vector<std::uint8_t> prev;
  SmkPalette pal = random_palette(rng);
  std::vector<std::vector<std::uint32_t>> expect_palettes;
  for (int f = 0; f < c.frames; ++f) {
    SmkFrame frame;
    frame.pixels = test_picture(c.width, c.height, f, rng, prev);
    if (f == 0 && c.width * c.height >= 128 * 16) {
      std::fill(frame.pixels.begin(), frame.pixels.end(), 9);  // one long solid run
    }
    if (f == 0 || f == 2) {
      if (f == 2) {
        for (int i = 0; i < 30; ++i) pal[rng() % 768] = static_cast<std::uint8_t>(rng() % 64);
        std::copy_n(pal.begin() + 3 * 100, 60, pal.begin() + 3 * 10);  // a copied range
      }
      frame.palette = pal;
    }
    if (f == 1) {
      frame.audio[0] = Bytes(13, 0x55);
      frame.audio[6] = Bytes{};
    }
    std::vector<std::uint32_t> colours(256);
    for (int i = 0; i < 256; ++i) colours[static_cast<std::size_t>(i)] = smk_colour(pal, i);
    expect_palettes.push_back(colours);
    prev = frame.pixels;
    movie.frames.push_back(std::move(frame));
  }

  auto d = open_smacker(encode_smk(movie));
  ASSERT_TRUE(d.has_value()) << d.error().message;
  EXPECT_EQ(d->is_smk4, c.smk4);
  EXPECT_EQ(d->frame_count, std::uint64_t(c.frames));
  EXPECT_EQ(d->frame_sizes.size(), std::size_t(c.frames + (c.ring_frame ? 1 : 0)));
  EXPECT_DOUBLE_EQ(d->frame_ms, 2.5);
  for (std::size_t f = 0; f < static_cast<std::size_t>(c.frames); ++f) {
    auto r = decode_smacker_frame(*d);
    ASSERT_TRUE(r.has_value()) << "frame " << f << ": " << r.error().message;
    ASSERT_TRUE(*r);
    EXPECT_EQ(d->next_frame, f + 1);
    // Columns and rows past the last whole block are never drawn.
    std::vector<std::uint8_t> expect = movie.frames[f].pixels;
    for (std::uint32_t y = 0; y < c.height; ++y)
      for (std::uint32_t x = 0; x < c.width; ++x)
        if (x >= c.width / 4 * 4 || y >= c.height / 4 * 4) expect[y * c.width + x] = 0;
    ASSERT_EQ(d->frame, expect) << "frame " << f;
    ASSERT_TRUE(std::equal(d->palette.begin(), d->palette.end(), expect_palettes[f].begin()))
        << "frame " << f;
  }
  const std::vector<std::uint8_t> last = d->frame;
  const auto pixels = smacker_frame_pixels(*d);
  ASSERT_EQ(pixels.size(), last.size());
  for (std::size_t i = 0; i < last.size(); ++i) ASSERT_EQ(pixels[i], d->palette[last[i]]);
  for (int again = 0; again < 2; ++again) {
    auto r = decode_smacker_frame(*d);
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(*r);
    EXPECT_EQ(d->frame, last);
    EXPECT_EQ(d->next_frame, std::uint64_t(c.frames));
  }
}

INSTANTIATE_TEST_SUITE_P(Smacker, SmackerRoundTrip, ::testing::ValuesIn(ROUND_TRIPS),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- header ----

TEST(Smacker, HeaderChecks) {
  const Bytes good = raw_movie(4, 4, {{0, {}}});
  struct Case {
    const char* name;
    void (*damage)(Bytes&);
    const char* message;  // "" when the movie opens
  } cases[] = {
      {"Only103Bytes", [](Bytes& b) { b.resize(103); }, "not a Smacker file"},
      {"Smk3", [](Bytes& b) { b[3] = '3'; }, "not a Smacker file"},
      {"Width0", [](Bytes& b) { put_u32(b, 4, 0); }, "smacker: bad header"},
      {"Width4097", [](Bytes& b) { put_u32(b, 4, 4097); }, "smacker: bad header"},
      {"Width4096", [](Bytes& b) { put_u32(b, 4, 4096); }, ""},
      {"Height0", [](Bytes& b) { put_u32(b, 8, 0); }, "smacker: bad header"},
      {"Height4097", [](Bytes& b) { put_u32(b, 8, 4097); }, "smacker: bad header"},
      {"Frames0", [](Bytes& b) { put_u32(b, 12, 0); }, "smacker: bad header"},
      {"Frames100001", [](Bytes& b) { put_u32(b, 12, 100001); }, "smacker: bad header"},
      {"FramesPastTables", [](Bytes& b) { put_u32(b, 12, 2); }, "smacker: truncated"},
      {"TreeSectionPastEnd", [](Bytes& b) { put_u32(b, 52, 2); }, "smacker: truncated"},
      {"TreeSectionHuge", [](Bytes& b) { put_u32(b, 52, 0xFFFFFFFF); }, "smacker: truncated"},
      {"RingFramePastEnd", [](Bytes& b) { put_u32(b, 20, 1); }, "smacker: truncated"},
      {"FramePastEnd", [](Bytes& b) { put_u32(b, 104, 4); }, "smacker: frame data truncated"},
      {"FrameSizeMaximum", [](Bytes& b) { put_u32(b, 104, 0xFFFFFFFF); },
       "smacker: frame data truncated"},
  };
  for (const Case& c : cases) {
    Bytes b = good;
    c.damage(b);
    EXPECT_EQ(open_error(b), c.message) << c.name;
  }
}

TEST(Smacker, AcceptsTheLargestFrameCount) {
  std::vector<RawFrame> frames(100000);
  auto d = open_smacker(raw_movie(4, 4, frames));
  ASSERT_TRUE(d.has_value()) << d.error().message;
  EXPECT_EQ(d->frame_count, 100000u);
}

TEST(Smacker, FrameTime) {
  const struct {
    std::int32_t rate;
    double ms;
  } cases[] = {{40, 40.0}, {-250, 2.5}, {0, 100.0}, {-2147483647 - 1, 21474836.48}};
  for (const auto& c : cases) {
    Bytes b = raw_movie(4, 4, {{0, {}}});
    put_u32(b, 16, static_cast<std::uint32_t>(c.rate));
    auto d = open_smacker(b);
    ASSERT_TRUE(d.has_value());
    EXPECT_DOUBLE_EQ(d->frame_ms, c.ms) << c.rate;
  }
}

TEST(Smacker, RingFrameCountsForTruncationButIsNeverDecoded) {
  SmkMovie movie{.width = 8, .height = 8, .ring_frame = true};
  movie.frames.push_back({std::vector<std::uint8_t>(64, 3)});
  movie.frames.push_back({std::vector<std::uint8_t>(64, 4)});
  Bytes b = encode_smk(movie);
  Bytes cut = b;
  cut.pop_back();
  EXPECT_EQ(open_error(cut), "smacker: frame data truncated");
  auto d = open_smacker(b);
  ASSERT_TRUE(d.has_value());
  ASSERT_EQ(d->frame_offsets.size(), 3u);
  EXPECT_TRUE(*decode_smacker_frame(*d));
  EXPECT_TRUE(*decode_smacker_frame(*d));
  EXPECT_EQ(d->frame, std::vector<std::uint8_t>(64, 4));
  EXPECT_FALSE(*decode_smacker_frame(*d));
  EXPECT_EQ(d->frame, std::vector<std::uint8_t>(64, 4));
}

// ---- trees ----

// LSB-first bits for hand-made tree sections.
struct Bits {
  Bytes out;
  std::size_t n = 0;
  Bits& put(std::uint64_t v, int count = 1) {
    for (int i = 0; i < count; ++i, ++n) {
      if (n % 8 == 0) out.push_back(0);
      if ((v >> i) & 1) out.back() |= static_cast<std::uint8_t>(1u << (n % 8));
    }
    return *this;
  }
  Bits& ones(int count) {
    for (int i = 0; i < count; ++i) put(1);
    return *this;
  }
};

TEST(Smacker, TreeErrors) {
  // A chain of branches 33 deep: the node at level 33 is refused.
  Bits deep_small;
  deep_small.put(1).put(1).ones(33).put(0).put(0, 8);
  Bits deep_big;
  deep_big.put(1).put(0).put(0).put(0, 48).ones(33).put(0);
  // 32 deep is fine: the leaves at level 32 are read.
  Bits ok_big;
  ok_big.put(1).put(0).put(0).put(0, 48);
  for (int i = 0; i < 32; ++i) ok_big.put(1);
  for (int i = 0; i < 33; ++i) ok_big.put(0);
  ok_big.put(0).put(0, 3);  // skip bit, three empty trees
  // The section ends while a small tree still needs nodes.
  Bits short_small;
  short_small.put(1).put(1).put(1, 3);
  // A big tree whose node tree runs past the section.
  Bits short_big;
  short_big.put(1).put(0).put(0).put(0, 48).ones(7);
  const struct {
    const char* name;
    Bytes trees;
    const char* message;
  } cases[] = {
      {"SmallTooDeep", deep_small.out, "smacker: bad small tree"},
      {"BigTooDeep", deep_big.out, "smacker: bad big tree"},
      {"Big32Deep", ok_big.out, ""},
      {"SmallPastSection", short_small.out, "smacker: bad small tree"},
      {"BigPastSection", short_big.out, "smacker: bad big tree"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(open_error(raw_movie(4, 4, {{0, {}}}, c.trees)), c.message) << c.name;
  }
}

TEST(Smacker, LeafValuesAndEscapesAreUnsigned) {
  // A type tree with one leaf 0x83FF... built from high bytes with bit 7 set: solid block of
  // colour 0x83 with run index 63 (2048 blocks) must fill the whole 8 x 8 picture.
  Bits t;
  t.put(0, 3).put(1);
  t.put(1).put(0).put(0xFF, 8).put(0);  // low tree: leaf 0xFF
  t.put(1).put(0).put(0x83, 8).put(0);  // high tree: leaf 0x83
  t.put(0x8000, 16).put(0x8001, 16).put(0xFFFE, 16);
  t.put(0).put(0);  // root leaf, skip bit
  auto d = open_smacker(raw_movie(8, 8, {{0, {}}}, t.out));
  ASSERT_TRUE(d.has_value()) << d.error().message;
  EXPECT_EQ(d->type_tree.values[d->type_tree.nodes[0].zero], 0x83FF);
  ASSERT_TRUE(*decode_smacker_frame(*d));
  EXPECT_EQ(d->frame, std::vector<std::uint8_t>(64, 0x83));
}

TEST(Smacker, EscapeLeavesDecodeRecentValues) {
  // Type tree: leaf 0 (code 0) is the escape for the most recent value; leaf 1 (code 1) is
  // solid colour 5, run 1. After one direct code the escape leaf repeats 0x0503 from the
  // cache; at the start of the next frame the cache holds 0 again.
  Bits t;
  t.put(0, 3).put(1);
  t.put(1).put(1).put(0).put(0x00, 8).put(0).put(0x03, 8).put(0);  // low: 0x00 (code 0), 0x03
  t.put(1).put(1).put(0).put(0x77, 8).put(0).put(0x05, 8).put(0);  // high: 0x77, 0x05
  t.put(0x7700, 16).put(0x1234, 16).put(0x4321, 16);
  t.put(1).put(0).put(0).put(0).put(0).put(1).put(1);  // branch; leaf 0x7700; leaf 0x0503
  t.put(0);
  auto d = open_smacker(raw_movie(16, 4, {{0, {0x01, 0, 0, 0}}, {0, {0, 0, 0, 0}}}, t.out));
  ASSERT_TRUE(d.has_value()) << d.error().message;
  // Frame 0 bits: 1 (0x0503), 0 (escape: 0x0503), 0, 0.
  ASSERT_TRUE(*decode_smacker_frame(*d));
  EXPECT_EQ(d->frame, std::vector<std::uint8_t>(64, 5));
  // Frame 1: the cache starts at 0 again, so the escape gives t = 0: two-colour blocks of
  // colour 0 (empty trees), which clear the picture.
  ASSERT_TRUE(*decode_smacker_frame(*d));
  EXPECT_EQ(d->frame, std::vector<std::uint8_t>(64, 0));
}

TEST(Smacker, BlocksPastTheEndOfTheVideoBitsKeepTheirPixels) {
  // Type tree with two one-bit codes: 0 is a solid block of colour 5, 1 one of colour 6.
  Bits t;
  t.put(0, 3).put(1);
  t.put(1).put(0).put(0x03, 8).put(0);                             // low: the single leaf 0x03
  t.put(1).put(1).put(0).put(0x05, 8).put(0).put(0x06, 8).put(0);  // high: 0x05, 0x06
  t.put(0xFFFF, 16).put(0xFFFE, 16).put(0xFFFD, 16);
  t.put(1).put(0).put(0).put(0).put(1).put(0);  // branch; leaf 0x0503; leaf 0x0603; skip bit
  // 40 x 16: 10 x 4 = 40 blocks. Frame 0 paints them all with colour 6; frame 1 has 32 bits of
  // zeros: blocks 0 to 31 from them, block 32 at the end of the stream (not past it) from a
  // bit read as 0, then the stream is used up and blocks 33 to 39 keep colour 6.
  auto d = open_smacker(raw_movie(40, 16, {{0, Bytes(8, 0xFF)}, {0, Bytes(4, 0x00)}}, t.out));
  ASSERT_TRUE(d.has_value()) << d.error().message;
  ASSERT_TRUE(*decode_smacker_frame(*d));
  EXPECT_EQ(d->frame, std::vector<std::uint8_t>(640, 6));
  ASSERT_TRUE(*decode_smacker_frame(*d));
  for (std::size_t y = 0; y < 16; ++y)
    for (std::size_t x = 0; x < 40; ++x) {
      const std::size_t block = (y / 4) * 10 + x / 4;
      ASSERT_EQ(d->frame[y * 40 + x], block <= 32 ? 5 : 6) << "block " << block;
    }
}

// ---- frames ----

TEST(Smacker, FrameChunkErrors) {
  const struct {
    const char* name;
    std::uint8_t type;
    Bytes data;
    const char* message;  // "" when the frame decodes
  } cases[] = {
      {"PaletteLength0", 1, {0x00, 0, 0, 0}, "smacker: bad palette chunk"},
      {"PalettePastFrame", 1, {0x02, 0, 0, 0}, "smacker: bad palette chunk"},
      {"PaletteInEmptyFrame", 1, {}, "smacker: bad palette chunk"},
      {"AudioLengthOutsideFile", 2, {}, "smacker: bad audio chunk"},
      {"AudioPastFrame", 2, {0x09, 0, 0, 0, 0, 0, 0, 0}, "smacker: bad audio chunk"},
      {"AudioLengthMaximum", 2, {0xFF, 0xFF, 0xFF, 0xFF}, "smacker: bad audio chunk"},
      // A length below 5 skips 4 bytes; then an 8-byte chunk of track 6.
      {"ShortAudioThenTrack6", 0x82, {0x02, 0, 0, 0, 0x08, 0, 0, 0, 1, 2, 3, 4}, ""},
      {"AudioFillsFrame", 4, {0x08, 0, 0, 0, 1, 2, 3, 4}, ""},
  };
  for (const auto& c : cases) {
    auto d = open_smacker(raw_movie(4, 4, {{c.type, c.data}}));
    ASSERT_TRUE(d.has_value()) << c.name;
    auto r = decode_smacker_frame(*d);
    if (*c.message) {
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error().message, c.message) << c.name;
      EXPECT_EQ(r.error().kind, ErrorKind::InvalidData);
    } else {
      ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().message;
      EXPECT_TRUE(*r);
    }
    EXPECT_EQ(d->next_frame, 1u) << c.name;
  }
}

TEST(Smacker, AFailedFrameIsSkippedAndTheNextDecodes) {
  auto d = open_smacker(raw_movie(4, 4, {{1, {0x00, 0, 0, 0}}, {1, GOLDEN_FRAME}}, GOLDEN_TREES));
  ASSERT_TRUE(d.has_value());
  auto first = decode_smacker_frame(*d);
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error().message, "smacker: bad palette chunk");
  auto second = decode_smacker_frame(*d);
  ASSERT_TRUE(second.has_value());
  EXPECT_TRUE(*second);
  EXPECT_EQ(d->frame, std::vector<std::uint8_t>(16, 7));
  EXPECT_EQ(d->palette[7], 0x00FFFFFFu);
  EXPECT_FALSE(*decode_smacker_frame(*d));
}

TEST(Smacker, PaletteCommands) {
  // Frame 0: entries 0..2 explicit (63 gives 255, 1 gives 4, 32 gives 130), then keep 253.
  // Frame 1: copy 64 entries from 254 to 0 (only 254 and 255 exist: the rest are left out),
  // keep 2, then set entry 4 from the old entry... by a copy of 1 from index 0 to 4.
  const Bytes f0 = {0x03, 0x3F, 0x3F, 0x3F, 0x01, 0x20, 0x00, 0x00, 0x00, 0x3F, 0xFC, 0x00};
  const Bytes f1 = {0x02, 0x7F, 0xFE, 0x81, 0x40, 0x00, 0xFF, 0x00};
  auto d = open_smacker(raw_movie(4, 4, {{1, f0}, {1, f1}}));
  ASSERT_TRUE(d.has_value());
  ASSERT_TRUE(*decode_smacker_frame(*d));
  EXPECT_EQ(d->palette[0], 0x00FFFFFFu);
  EXPECT_EQ(d->palette[1], 0x00048200u);
  EXPECT_EQ(d->palette[2], 0x000000FFu);
  EXPECT_EQ(d->palette[3], 0u);
  std::array<std::uint32_t, 256> before = d->palette;
  before[254] = 0x00123456;  // not reachable in the file: set it in the decoder directly
  before[255] = 0x00654321;
  d->palette = before;
  ASSERT_TRUE(*decode_smacker_frame(*d));
  EXPECT_EQ(d->palette[0], 0x00123456u);  // copied from 254
  EXPECT_EQ(d->palette[1], 0x00654321u);  // from 255
  EXPECT_EQ(d->palette[2], before[2]);    // would come from 256: left out
  EXPECT_EQ(d->palette[63], before[63]);
  EXPECT_EQ(d->palette[64], before[64]);  // kept
  EXPECT_EQ(d->palette[65], before[65]);
  EXPECT_EQ(d->palette[66], before[0]);  // copied from the old entry 0, not the new one
}

// ---- damaged files ----

Bytes fuzz_base() {
  std::mt19937 rng(5);
  SmkMovie movie{.smk4 = true, .width = 16, .height = 12, .ring_frame = true};
  std::vector<std::uint8_t> prev;
  for (int f = 0; f < 3; ++f) {
    SmkFrame frame;
    frame.pixels = test_picture(16, 12, f, rng, prev);
    if (f != 1) frame.palette = random_palette(rng);
    if (f == 1) frame.audio[2] = Bytes(6, 1);
    prev = frame.pixels;
    movie.frames.push_back(std::move(frame));
  }
  return encode_smk(movie);
}

// Opens and decodes a damaged movie; returns the number of frames decoded.
int expect_only_known_errors(Bytes b, const std::string& what) {
  auto d = open_smacker(std::move(b));
  if (!d) {
    EXPECT_TRUE(SMK_MESSAGES.count(d.error().message)) << what << ": " << d.error().message;
    return 0;
  }
  int decoded = 0;
  for (std::uint64_t i = 0; i <= d->frame_count && i < 8; ++i) {
    auto r = decode_smacker_frame(*d);
    if (!r) {
      EXPECT_TRUE(SMK_MESSAGES.count(r.error().message)) << what << ": " << r.error().message;
    } else if (!*r) {
      break;
    } else {
      ++decoded;
    }
  }
  (void)smacker_frame_pixels(*d);
  return decoded;
}

TEST(Smacker, TruncatedFilesGiveOpenErrors) {
  const Bytes base = fuzz_base();
  const std::size_t frames_at = open_smacker(base)->frame_offsets[0];
  // Every length through the tables and trees, then a sample of the frame data.
  for (std::size_t n = 0; n < base.size(); n += n < frames_at ? 1 : 7) {
    const ByteSpan head = ByteSpan(base).first(n);
    const std::string e = open_error(Bytes(head.begin(), head.end()));
    EXPECT_TRUE(e == "not a Smacker file" || e == "smacker: truncated" ||
                e == "smacker: frame data truncated")
        << n << ": " << e;
  }
}

TEST(Smacker, FuzzedFilesGiveOnlyKnownErrors) {
  const Bytes base = fuzz_base();
  std::mt19937 rng(2024);
  int decoded = 0;
  for (int iter = 0; iter < 3000; ++iter) {
    Bytes b = base;
    // Half the edits in the header and the frame tables.
    testkit::mutate_bytes(b, rng, {.max_edits = 8, .focus = 144});
    decoded += expect_only_known_errors(std::move(b), "iteration " + std::to_string(iter));
  }
  EXPECT_GT(decoded, 1000);  // most damage lands in frame data, which still decodes
}

}  // namespace
}  // namespace gw::smk_test
