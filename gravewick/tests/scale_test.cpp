#include "gravewick/scale.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/transpose.h"

namespace gw::scale_test {
namespace {

// A row-major test image, its column-major form for `scale_frame`, and a destination.
struct Image {
  std::size_t w = 0, h = 0;
  std::vector<std::uint32_t> rows;  // row-major

  static Image random(std::size_t w, std::size_t h, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Image im{w, h, std::vector<std::uint32_t>(w * h)};
    for (auto& p : im.rows) p = static_cast<std::uint32_t>(rng());  // top byte set too: dropped
    return im;
  }
  std::uint32_t at(std::size_t x, std::size_t y) const { return rows[y * w + x]; }
  std::vector<std::uint32_t> columns() const {
    std::vector<std::uint32_t> c(w * h);
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x) c[x * h + y] = at(x, y);
    return c;
  }
};

constexpr std::uint32_t FILL = 0xDEADBEEF;

struct Frame {
  std::size_t stride, height;
  std::vector<std::uint32_t> px;
  Frame(std::size_t s, std::size_t hh) : stride(s), height(hh), px(s * hh, FILL) {}
  std::uint32_t at(std::size_t x, std::size_t y) const { return px[y * stride + x]; }
};

Frame run_frame(const Image& im, std::size_t dw, std::size_t dh, UpscaleMode mode,
                std::size_t x_off = 0, std::size_t y_off = 0) {
  Frame f(dw + x_off + 1, dh + y_off + 1);
  scale_frame(im.columns(), im.w, im.h, f.px, f.stride, x_off, y_off, dw, dh, mode);
  return f;
}

Frame run_movie(const Image& im, std::size_t dw, std::size_t dh, UpscaleMode mode,
                std::size_t x_off = 0, std::size_t y_off = 0) {
  Frame f(dw + x_off + 1, dh + y_off + 1);
  scale_movie_frame(im.rows, im.w, im.h, f.px, f.stride, x_off, y_off, dw, dh, mode);
  return f;
}

std::vector<std::uint32_t> weights(const std::vector<SampleTap>& taps) {
  std::vector<std::uint32_t> w;
  for (const auto& t : taps) w.push_back(t.weight);
  return w;
}

TEST(Lerp256, BlendsPackedChannelsAndTruncates) {
  EXPECT_EQ(lerp256(0x000000, 0xFFFFFF, 0), 0x000000u);
  EXPECT_EQ(lerp256(0x000000, 0xFFFFFF, 256), 0xFFFFFFu);
  EXPECT_EQ(lerp256(0x000000, 0xFFFFFF, 128), 0x7F7F7Fu);
  EXPECT_EQ(lerp256(0x102030, 0x302010, 64), 0x182028u);
  EXPECT_EQ(lerp256(0xFF0000FF, 0xFF00FF00, 128), 0x007F7Fu);  // top bytes never leak
}

TEST(SampleTaps, SmoothUpscaleByTwoLandsOnQuarters) {
  const auto taps = build_sample_taps(0.5, 4, UpscaleMode::Smooth, 8);
  EXPECT_EQ(weights(taps), (std::vector<std::uint32_t>{0, 64, 192, 64, 192, 64, 192, 0}));
  EXPECT_EQ(taps[0], (SampleTap{0, 1, 0}));
  EXPECT_EQ(taps[2], (SampleTap{0, 1, 192}));
  EXPECT_EQ(taps[6], (SampleTap{2, 3, 192}));
  EXPECT_EQ(taps[7], (SampleTap{3, 3, 0}));  // the edge pixel, clamped
}

TEST(SampleTaps, NearestAndSharp) {
  const auto near = build_sample_taps(0.5, 3, UpscaleMode::Nearest, 6);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(near[i], (SampleTap{i / 2, i / 2, 0}));

  for (const auto& t : build_sample_taps(0.25, 5, UpscaleMode::Sharp, 20)) {
    EXPECT_TRUE(t.weight == 0 || t.weight == 256) << t.weight;
  }
  const auto sharp = build_sample_taps(1.0 / 2.5, 4, UpscaleMode::Sharp, 10);
  EXPECT_EQ(sharp[1].weight, 0u);
  EXPECT_EQ(sharp[2], (SampleTap{0, 1, 128}));
  EXPECT_EQ(sharp[3].weight, 256u);
  // Shrinking: sharp equals smooth.
  EXPECT_EQ(build_sample_taps(1.7, 17, UpscaleMode::Sharp, 10),
            build_sample_taps(1.7, 17, UpscaleMode::Smooth, 10));
}

TEST(SourceSpans, CoverTheSourceWithoutGaps) {
  EXPECT_EQ(build_source_spans(2.0, 6, 3), (std::vector<SourceSpan>{{0, 2}, {2, 4}, {4, 6}}));
  const auto spans = build_source_spans(7.0 / 3.0, 7, 3);
  EXPECT_EQ(spans, (std::vector<SourceSpan>{{0, 3}, {2, 5}, {4, 7}}));
  // Growing: one source pixel each, never past the end.
  EXPECT_EQ(build_source_spans(0.5, 2, 4),
            (std::vector<SourceSpan>{{0, 1}, {0, 1}, {1, 2}, {1, 2}}));
}

TEST(ScaleFrame, EqualSizeIsAnExactCopyInEveryMode) {
  const Image im = Image::random(13, 7, 1);
  for (const auto mode : {UpscaleMode::Nearest, UpscaleMode::Smooth, UpscaleMode::Sharp}) {
    const Frame f = run_frame(im, 13, 7, mode, 2, 3);
    const Frame m = run_movie(im, 13, 7, mode, 2, 3);
    for (std::size_t y = 0; y < 7; ++y) {
      for (std::size_t x = 0; x < 13; ++x) {
        ASSERT_EQ(f.at(x + 2, y + 3), im.at(x, y) & 0xFFFFFF);
        ASSERT_EQ(m.at(x + 2, y + 3), im.at(x, y) & 0xFFFFFF);
      }
    }
  }
}

TEST(ScaleFrame, HalfSizeIsTheTruncatedMeanOfEachBlock) {
  Image im{4,
           2,
           {0x000001, 0x000003, 0xFF0000, 0x00FF00,  //
            0x000000, 0x000001, 0x00FF00, 0xFF0000}};
  const Frame f = run_frame(im, 2, 1, UpscaleMode::Sharp);
  EXPECT_EQ(f.at(0, 0), 0x000001u);  // (1 + 3 + 0 + 1) / 4 truncates
  EXPECT_EQ(f.at(1, 0), 0x7F7F00u);

  const Image big = Image::random(40, 36, 2);  // more than one chunk of rows
  const Frame g = run_frame(big, 20, 18, UpscaleMode::Nearest, 1, 1);
  for (std::size_t y = 0; y < 18; ++y) {
    for (std::size_t x = 0; x < 20; ++x) {
      std::uint32_t sum[3] = {};
      for (const auto p : {big.at(2 * x, 2 * y), big.at(2 * x + 1, 2 * y), big.at(2 * x, 2 * y + 1),
                           big.at(2 * x + 1, 2 * y + 1)}) {
        sum[0] += (p >> 16) & 0xFF;
        sum[1] += (p >> 8) & 0xFF;
        sum[2] += p & 0xFF;
      }
      ASSERT_EQ(g.at(x + 1, y + 1), (sum[0] / 4) << 16 | (sum[1] / 4) << 8 | (sum[2] / 4));
    }
  }
}

TEST(ScaleFrame, NearestUpscaleByTwoRepeatsPixels) {
  const Image im = Image::random(5, 3, 3);
  const Frame f = run_frame(im, 10, 6, UpscaleMode::Nearest);
  for (std::size_t y = 0; y < 6; ++y)
    for (std::size_t x = 0; x < 10; ++x) ASSERT_EQ(f.at(x, y), im.at(x / 2, y / 2) & 0xFFFFFF);
}

TEST(ScaleFrame, SharpAtAnIntegerFactorEqualsNearest) {
  const Image im = Image::random(6, 5, 4);
  const Frame sharp = run_frame(im, 24, 20, UpscaleMode::Sharp);
  const Frame near = run_frame(im, 24, 20, UpscaleMode::Nearest);
  EXPECT_EQ(sharp.px, near.px);
}

TEST(ScaleFrame, ShrinkOnOneAxisGrowOnTheOtherUsesTaps) {
  // 4 x 1 to 2 x 2: x shrinks by 2, y grows by 2. Smooth taps on x: pos 1 and 3, p 0.5 and
  // 2.5, so each output blends two neighbours half and half; y has one source row.
  Image im{4, 1, {0x000000, 0x0000FF, 0x00FF00, 0xFF0000}};
  const Frame f = run_frame(im, 2, 2, UpscaleMode::Smooth);
  EXPECT_EQ(f.at(0, 0), lerp256(0x000000, 0x0000FF, 128));
  EXPECT_EQ(f.at(1, 0), lerp256(0x00FF00, 0xFF0000, 128));
  EXPECT_EQ(f.at(0, 1), f.at(0, 0));
  // A box average would have mixed all of a span instead; nearest takes one pixel.
  const Frame n = run_frame(im, 2, 2, UpscaleMode::Nearest);
  EXPECT_EQ(n.at(0, 0), 0x0000FFu);
  EXPECT_EQ(n.at(1, 1), 0xFF0000u);
}

// The column-major and the row-major entry points share their arithmetic: for the same
// image they give the same picture, over shrinking, growing, mixed and 2:1 sizes.
struct SizeCase {
  std::size_t sw, sh, dw, dh;
};
class ScaleBothPaths : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ScaleBothPaths, FrameAndMovieAgree) {
  const auto [sw, sh, dw, dh] = GetParam();
  const Image im = Image::random(sw, sh, static_cast<std::uint32_t>(sw * 131 + dh));
  for (const auto mode : {UpscaleMode::Nearest, UpscaleMode::Smooth, UpscaleMode::Sharp}) {
    const Frame f = run_frame(im, dw, dh, mode, 3, 2);
    const Frame m = run_movie(im, dw, dh, mode, 3, 2);
    ASSERT_EQ(f.px, m.px) << static_cast<int>(mode);
    for (std::size_t y = 0; y < f.height; ++y) {
      for (std::size_t x = 0; x < f.stride; ++x) {
        const bool inside = x >= 3 && x < 3 + dw && y >= 2 && y < 2 + dh;
        ASSERT_EQ(f.at(x, y) == FILL, !inside) << x << "," << y;
        if (inside) {
          ASSERT_EQ(f.at(x, y) >> 24, 0u);
        }
      }
    }
  }
}

const SizeCase SIZE_CASES[] = {
    {32, 20, 16, 10}, {33, 21, 16, 10}, {64, 40, 17, 23}, {10, 7, 35, 40},
    {50, 6, 20, 19},  {7, 60, 30, 18},  {1, 1, 5, 33},    {40, 34, 1, 1},
};
INSTANTIATE_TEST_SUITE_P(Sizes, ScaleBothPaths, ::testing::ValuesIn(SIZE_CASES));

TEST(ScaleFrame, ShrinkAveragesUnevenBoxes) {
  // 3 x 3 into 2 x 2: the spans on both axes are {0, 2} and {1, 3}, overlapping.
  Image im{3, 3, {}};
  im.rows = {0x000009, 0x000000, 0x000003,  //
             0x000000, 0x000000, 0x000000,  //
             0x000006, 0x000000, 0x0000FF};
  const Frame f = run_frame(im, 2, 2, UpscaleMode::Smooth);
  EXPECT_EQ(f.at(0, 0), 0x000002u);  // 9 / 4
  EXPECT_EQ(f.at(1, 0), 0x000000u);  // 3 / 4
  EXPECT_EQ(f.at(0, 1), 0x000001u);  // 6 / 4
  EXPECT_EQ(f.at(1, 1), 0x00003Fu);  // 255 / 4
}

TEST(ScaleFrame, ZeroSizesAndBadBuffersWriteNothing) {
  const Image im = Image::random(8, 8, 5);
  const auto cols = im.columns();
  std::vector<std::uint32_t> dst(100, FILL);
  const std::vector<std::uint32_t> untouched(100, FILL);
  scale_frame(cols, 0, 8, dst, 10, 0, 0, 10, 10, UpscaleMode::Smooth);
  scale_frame(cols, 8, 8, dst, 10, 0, 0, 10, 0, UpscaleMode::Smooth);
  scale_movie_frame(im.rows, 8, 0, dst, 10, 0, 0, 10, 10, UpscaleMode::Smooth);
  scale_movie_frame(im.rows, 8, 8, dst, 10, 0, 0, 0, 10, UpscaleMode::Smooth);
  // Broken preconditions: a rectangle wider than the stride, a buffer too short, a source
  // smaller than its size.
  scale_frame(cols, 8, 8, dst, 10, 1, 0, 10, 10, UpscaleMode::Smooth);
  scale_frame(cols, 8, 8, dst, 10, 0, 1, 10, 10, UpscaleMode::Smooth);
  scale_frame(cols, 9, 9, dst, 10, 0, 0, 10, 10, UpscaleMode::Smooth);
  scale_movie_frame(im.rows, 8, 8, dst, 0, 0, 0, 10, 10, UpscaleMode::Smooth);
  scale_movie_frame(im.rows, 8, 8, dst, 10, 5, 0, 6, 10, UpscaleMode::Smooth);
  EXPECT_EQ(dst, untouched);
}

// The scaler's own loops for special sizes give exactly what its plain per-pixel loops give,
// inside the rectangle and nowhere else: equal sizes with edges that are no multiple of the
// vector or tile width, more columns than one tile, a single row or column, bilinear chunks,
// and other ratios for contrast.
struct FastCase {
  std::size_t sw, sh, dw, dh, x_off, y_off;
};

// "75x37_to_75x37_at_0x1": the source and destination sizes and the rectangle's corner.
std::string fast_case_name(const FastCase& c) {
  return fmt::format("{}x{}_to_{}x{}_at_{}x{}", c.sw, c.sh, c.dw, c.dh, c.x_off, c.y_off);
}

void PrintTo(const FastCase& c, std::ostream* os) {
  *os << fast_case_name(c);
}

// The equal-size copy runs in 16 x 16 squares where the processor has 512-bit registers, in
// 8 x 8 squares where it has 256-bit ones and in 4 x 4 squares elsewhere: each is checked (on a
// processor without a path, the next narrower runs in its place), on the pool's threads and on
// one, where the wide squares store their rows differently.
struct PathCase {
  const char* name;
  SquarePath path;
  bool one_thread;
};

void PrintTo(const PathCase& c, std::ostream* os) {
  *os << c.name;
}

const PathCase PATH_CASES[] = {
    {"Avx512", SquarePath::Avx512, false},       {"Avx512OneThread", SquarePath::Avx512, true},
    {"Avx2", SquarePath::Avx2, false},           {"Avx2OneThread", SquarePath::Avx2, true},
    {"Narrow4x4", SquarePath::Narrow4x4, false},
};

// The first pixel of `got` that differs from `want`'s, with its place and both values; empty
// when every pixel is the same.
std::string first_difference(const Frame& want, const Frame& got) {
  if (want.px.size() != got.px.size())
    return fmt::format("{} pixels where {} are wanted", got.px.size(), want.px.size());
  for (std::size_t i = 0; i < want.px.size(); ++i) {
    if (want.px[i] != got.px[i])
      return fmt::format("pixel {} (x {}, y {}): {:#010x} wanted, {:#010x} made", i,
                         i % want.stride, i / want.stride, want.px[i], got.px[i]);
  }
  return {};
}

class ScalerFastPaths : public ::testing::TestWithParam<std::tuple<FastCase, PathCase>> {};

TEST_P(ScalerFastPaths, MatchTheGeneralLoops) {
  const auto& [fast_case, path_case] = GetParam();
  const auto [sw, sh, dw, dh, x_off, y_off] = fast_case;
  const Image im = Image::random(sw, sh, static_cast<std::uint32_t>(sw * 7 + sh));
  const auto cols = im.columns();
  const SquarePathLimit limit(path_case.path);
  std::optional<tbb::global_control> one;
  if (path_case.one_thread) one.emplace(tbb::global_control::max_allowed_parallelism, 1);
  for (const auto mode : {UpscaleMode::Nearest, UpscaleMode::Smooth, UpscaleMode::Sharp}) {
    Frame fast(dw + x_off + 5, dh + y_off + 2);
    Frame general = fast;
    FrameScaler a;
    FrameScaler b;
    b.fast_paths = false;
    a.scale(cols, sw, sh, fast.px, fast.stride, x_off, y_off, dw, dh, mode);
    b.scale(cols, sw, sh, general.px, general.stride, x_off, y_off, dw, dh, mode);
    EXPECT_EQ(first_difference(general, fast), "")
        << upscale_word(mode) << " in a frame of " << fast.stride << "x" << fast.height;
    std::size_t written = 0;
    for (const auto p : fast.px) written += p != FILL;
    EXPECT_EQ(written, dw * dh) << upscale_word(mode);
  }
}

const FastCase FAST_CASES[] = {
    {1, 1, 1, 1, 0, 0},
    {3, 5, 3, 5, 1, 2},
    {4, 4, 4, 4, 0, 0},
    {16, 16, 16, 16, 0, 0},
    {17, 33, 17, 33, 3, 1},
    {48, 64, 48, 64, 0, 1},
    {50, 47, 50, 47, 7, 0},
    {530, 37, 530, 37, 2, 0},
    {1, 70, 1, 70, 0, 3},
    {70, 1, 70, 1, 5, 0},
    // Rows whose starts share their place in a line (the stride a multiple of 16 pixels), so
    // that blocks of whole lines are streamed, from several places in the first line; heights
    // with rows below the last square of 16 and of 4.
    {75, 37, 75, 37, 0, 1},
    {70, 21, 70, 21, 5, 0},
    {100, 19, 100, 19, 23, 2},
    {91, 50, 91, 50, 16, 0},
    {123, 30, 123, 30, 0, 0},
    {43, 9, 43, 9, 0, 2},
    {61, 23, 61, 23, 3, 1},
    {64, 40, 32, 20, 1, 1},
    {33, 19, 66, 38, 0, 2},
    {40, 30, 25, 45, 2, 2},
    // Bilinear chunks: growing, and a shrinking height that reads a few or many source rows.
    {120, 68, 240, 135, 0, 0},
    {20, 60, 45, 25, 1, 0},
    {20, 200, 45, 25, 0, 1},
};
INSTANTIATE_TEST_SUITE_P(Sizes, ScalerFastPaths,
                         ::testing::Combine(::testing::ValuesIn(FAST_CASES),
                                            ::testing::ValuesIn(PATH_CASES)),
                         [](const auto& p) {
                           return fast_case_name(std::get<0>(p.param)) + "_" +
                                  std::get<1>(p.param).name;
                         });

// One scaler kept across calls rebuilds its tables whenever a size or the mode changes: each
// call matches a fresh `scale_frame`.
TEST(FrameScaler, KeptTablesFollowSizeAndModeChanges) {
  const struct {
    std::size_t sw, sh, dw, dh;
    UpscaleMode mode;
  } calls[] = {
      {10, 8, 20, 16, UpscaleMode::Smooth},  {10, 8, 20, 16, UpscaleMode::Smooth},
      {10, 8, 20, 16, UpscaleMode::Nearest}, {10, 8, 20, 16, UpscaleMode::Sharp},
      {10, 8, 25, 16, UpscaleMode::Sharp},   {10, 9, 25, 16, UpscaleMode::Sharp},
      {50, 40, 25, 16, UpscaleMode::Sharp},  {50, 40, 25, 20, UpscaleMode::Sharp},
      {50, 40, 50, 40, UpscaleMode::Sharp},  {10, 8, 20, 16, UpscaleMode::Smooth},
  };
  FrameScaler kept;
  for (const auto& c : calls) {
    const Image im = Image::random(c.sw, c.sh, static_cast<std::uint32_t>(c.sw + c.dw));
    Frame got(c.dw, c.dh);
    Frame want(c.dw, c.dh);
    kept.scale(im.columns(), c.sw, c.sh, got.px, got.stride, 0, 0, c.dw, c.dh, c.mode);
    scale_frame(im.columns(), c.sw, c.sh, want.px, want.stride, 0, 0, c.dw, c.dh, c.mode);
    ASSERT_EQ(got.px, want.px) << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh;
  }
}

TEST(ScaleMovieFrame, RowsPastTheBufferEndAreNotWritten) {
  const Image im = Image::random(4, 4, 6);
  for (const std::size_t dw : {std::size_t{4}, std::size_t{8}}) {
    // 5 rows of stride 10 and a partial sixth row of 3 pixels; the rectangle starts at row 3
    // and asks for 8 rows.
    std::vector<std::uint32_t> dst(53, FILL);
    scale_movie_frame(im.rows, 4, 4, dst, 10, 1, 3, dw, dw == 4 ? 4 : 8, UpscaleMode::Nearest);
    for (std::size_t i = 0; i < dst.size(); ++i) {
      const std::size_t x = i % 10, y = i / 10;
      const bool inside = y >= 3 && x >= 1 && x < 1 + dw;
      ASSERT_EQ(dst[i] != FILL, inside) << dw << ": " << x << "," << y;
    }
    const std::size_t scale = dw / 4;
    EXPECT_EQ(dst[3 * 10 + 1], im.at(0, 0) & 0xFFFFFF);
    EXPECT_EQ(dst[5 * 10 + 2], im.at(1 / scale, 2 / scale) & 0xFFFFFF);
  }
  // A rectangle starting below the buffer writes nothing.
  std::vector<std::uint32_t> dst(20, FILL);
  scale_movie_frame(im.rows, 4, 4, dst, 10, 0, 7, 8, 8, UpscaleMode::Smooth);
  EXPECT_EQ(dst, std::vector<std::uint32_t>(20, FILL));
}

}  // namespace
}  // namespace gw::scale_test
