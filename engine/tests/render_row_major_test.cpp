// Renderer: the row-major copy made during the column and sprite passes into `frame`, against a
// plain transposition of `colour`.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "engine/render.h"
#include "engine/transpose.h"
#include "testkit/render_fixtures.h"

namespace gw::render_row_major_test {
namespace {

enum class Scene { Grid, Sprites, Grates, Outside, Blank };

struct Case {
  std::string name;
  Scene scene = Scene::Grid;
  std::size_t width = 0;
  std::size_t height = 0;
  std::size_t threads = 1;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

testkit::RenderFixture fixture(Scene s) {
  switch (s) {
    case Scene::Sprites:
      return testkit::sprite_scene(true);
    case Scene::Grates:
      return testkit::sprite_scene(false);
    case Scene::Outside: {
      testkit::RenderFixture f = testkit::grid_scene(8);
      f.camera.sector = -1;  // every column walk stops: the buffers keep their pixels
      return f;
    }
    case Scene::Blank: {
      testkit::RenderFixture f = testkit::grid_scene(8);
      f.shade_tables.clear();  // nothing can be coloured
      return f;
    }
    case Scene::Grid:
      break;
  }
  return testkit::grid_scene(16);
}

constexpr std::uint32_t SENTINEL = 0xA5A5A5A5u;
constexpr SquarePath SQUARE_PATHS[] = {SquarePath::Avx512, SquarePath::Avx2, SquarePath::Narrow4x4};

class RowMajorCopy : public ::testing::TestWithParam<Case> {};

void check_copy(const Case& c) {
  const testkit::RenderFixture f = fixture(c.scene);
  const RenderScene scene = f.scene();
  // The same frame without any copy: the column-major buffers must not change.
  const testkit::FrameCopy plain = testkit::render_copy(f, f.camera, c.width, c.height, c.threads);

  const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, c.threads);
  Renderer r(c.width, c.height);
  // Old pixels everywhere, so that rows a frame leaves alone show up.
  for (std::size_t i = 0; i < r.colour.size(); ++i) {
    r.colour[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 2654435761u >> 8);
  }
  const std::vector<std::uint32_t> before = r.colour;
  render_frame(r, scene, f.camera);

  if (c.scene == Scene::Outside) {
    EXPECT_EQ(r.colour, before);
  } else {
    const testkit::FrameCopy got{r.colour, r.depth, r.plane_ids, r.stats};
    EXPECT_TRUE(testkit::same_frame_bits(plain, got));
  }
  for (std::size_t y = 0; y < c.height; ++y) {
    for (std::size_t x = 0; x < c.width; ++x) {
      ASSERT_EQ(r.frame[y * c.width + x], r.colour[x * c.height + y]) << "x " << x << " y " << y;
    }
  }
  if (c.scene == Scene::Sprites) {
    std::uint64_t visible = 0;
    for (const auto n : r.stats.sprite_counts) visible += n;
    EXPECT_GT(visible, 0u);
  }
}

// Each frame on every path of the copy's squares (each on a processor that has it, the next
// narrower elsewhere).
TEST_P(RowMajorCopy, IsTheTranspositionOfTheColours) {
  for (const SquarePath path : SQUARE_PATHS) {
    SCOPED_TRACE(testing::Message() << "square path " << static_cast<int>(path));
    const SquarePathLimit limit(path);
    check_copy(GetParam());
  }
}

// With the 16 x 16 squares every frame up to 2048 rows is drawn through cached columns and
// copied during its passes. With the narrow squares only 720 x 740 on one thread is (each
// thread's share of the buffers is over 4 MiB); the smaller frames and four threads are
// drawn straight into the buffers and copied after. 2100 rows are more than cached columns
// hold.
const Case CASES[] = {
    {"grid_257x160_1", Scene::Grid, 257, 160, 1},
    {"grid_257x160_4", Scene::Grid, 257, 160, 4},
    {"grid_narrow_13x40_4", Scene::Grid, 13, 40, 4},
    {"grid_one_pixel", Scene::Grid, 1, 1, 1},
    {"grid_cached_720x740_1", Scene::Grid, 720, 740, 1},
    {"grid_cached_odd_723x741_1", Scene::Grid, 723, 741, 1},
    {"grid_tall_20x2100_1", Scene::Grid, 20, 2100, 1},
    {"grid_tall_20x2100_4", Scene::Grid, 20, 2100, 4},
    {"sprites_320x203_1", Scene::Sprites, 320, 203, 1},
    {"sprites_333x200_4", Scene::Sprites, 333, 200, 4},
    {"sprites_cached_720x740_1", Scene::Sprites, 720, 740, 1},
    {"grates_256x150_4", Scene::Grates, 256, 150, 4},
    {"outside_97x61_1", Scene::Outside, 97, 61, 1},
    {"blank_97x61_4", Scene::Blank, 97, 61, 4},
};

INSTANTIATE_TEST_SUITE_P(Frames, RowMajorCopy, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case>& p) { return p.param.name; });

// The wide squares alone, 16 x 16 in 512-bit registers and 8 x 8 in 256-bit ones, each on a
// processor that has it: of one block of 16 columns or of several side by side, every pixel of
// their rows from its column, masked, streamed or not, and nothing else of the picture
// written. The 16 x 16 squares take the cases whose rows are whole squares of theirs.
TEST(WideSquares, CopyTheirRowsFromTheColumns) {
  const struct {
    std::size_t h, first_row, rows, stride, shift;
    std::uint32_t mask;
    bool stream;
    std::size_t blocks = 1;
  } cases[] = {
      {16, 0, 16, 16, 0, 0xFFFFFFFFu, false},       {40, 3, 32, 37, 5, 0x00FFFFFFu, false},
      {1080, 0, 1072, 1920, 0, 0x00FFFFFFu, true},  {1080, 8, 1072, 1936, 16, 0xFFFFFFFFu, true},
      {33, 17, 16, 16, 0, 0xFFFFFFFFu, true},       {1080, 0, 1072, 1920, 0, 0x00FFFFFFu, true, 2},
      {40, 3, 32, 70, 5, 0xFFFFFFFFu, false, 3},    {1080, 0, 1080, 1920, 0, 0x00FFFFFFu, true, 2},
      {7, 1, 4, 19, 3, 0x00FFFFFFu, false},         {41, 5, 36, 53, 11, 0xFFFFFFFFu, false, 3},
      {741, 0, 740, 1040, 0, 0x00FFFFFFu, true, 4}, {29, 9, 20, 48, 16, 0xFFFFFFFFu, true},
  };
  for (const SquarePath path : {SquarePath::Avx512, SquarePath::Avx2}) {
    if (processor_square_path() < path) continue;
    const std::size_t side = path == SquarePath::Avx512 ? 16 : 4;
    for (const auto& c : cases) {
      if (c.rows % side != 0) continue;
      SCOPED_TRACE(testing::Message() << "square path " << static_cast<int>(path) << " h " << c.h
                                      << " rows " << c.rows << " stride " << c.stride);
      const std::size_t width = 16 * c.blocks;
      std::vector<std::uint32_t> columns(width * c.h);
      for (std::size_t i = 0; i < columns.size(); ++i) {
        columns[i] = static_cast<std::uint32_t>(i * 2654435761u);
      }
      // A picture whose rows start on 64-byte lines when the shift is a multiple of 16.
      std::vector<std::uint32_t> storage(c.rows * c.stride + c.shift + 16, SENTINEL);
      const auto at = reinterpret_cast<std::uintptr_t>(storage.data());
      const std::size_t align = (64 - at % 64) % 64 / 4;
      std::uint32_t* picture = storage.data() + align + c.shift;
      const std::uint32_t* first = columns.data() + c.first_row;
      if (path == SquarePath::Avx2) {
        transpose_column_blocks_avx2(first, c.h, picture, c.stride, c.rows, c.blocks, c.mask,
                                     c.stream);
      } else if (c.blocks == 1) {
        transpose_16_columns(first, c.h, picture, c.stride, c.rows / 16, c.mask, c.stream);
      } else {
        transpose_column_blocks(first, c.h, picture, c.stride, c.rows / 16, c.blocks, c.mask,
                                c.stream);
      }
      for (std::size_t i = 0; i < storage.size(); ++i) {
        const std::uint32_t* p = storage.data() + i;
        const auto offset = static_cast<std::size_t>(p - picture);
        const bool inside = p >= picture && offset % c.stride < width && offset / c.stride < c.rows;
        if (!inside) {
          ASSERT_EQ(*p, SENTINEL) << i;
          continue;
        }
        const std::size_t y = offset / c.stride;
        const std::size_t x = offset % c.stride;
        ASSERT_EQ(*p, columns[x * c.h + c.first_row + y] & c.mask) << "x " << x << " y " << y;
      }
    }
  }
}

}  // namespace
}  // namespace gw::render_row_major_test
