// topdown, sheet, tile, vox-test and menu-shot run end to end on the generated data folder;
// their pictures are compared with pixels computed here from the folder's tiles and colours.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/art.h"
#include "game/resources.h"
#include "gravewick/menu/menu.h"
#include "testkit/data_folder.h"
#include "testkit/render_fixtures.h"
#include "testkit/scratch.h"

namespace gw::picture_tools_test {
namespace {

namespace fs = std::filesystem;
using testkit::RunResult;

RunResult run_tool(std::vector<std::string> args) {
  return testkit::run_with_data(GW_EXE, std::move(args));
}

// The generated folder's resources and their colour table 0 at shade 0.
const Resources& data() {
  static const Resources r = *load_resources(testkit::shared_data_folder());
  return r;
}
const ShadeTable& colours() {
  static const ShadeTable t = *data().shade_tables_rgba(0)[0];
  return t;
}
Tile data_tile(int n) {
  for (const auto& t : testkit::data_tiles())
    if (t.number == n) return t.tile;
  return {};
}

testkit::PngImage png(const fs::path& path) {
  auto p = testkit::read_png(path);
  EXPECT_TRUE(p.has_value()) << path;
  return p ? *p : testkit::PngImage{};
}

struct TileCase {
  int tile;
  const char* out;
};
class TileTool : public testing::TestWithParam<TileCase> {};

// Every pixel in its palette colour, index 255 included, rows from the column-major tile.
TEST_P(TileTool, WritesTheTileAtItsSize) {
  testkit::ScratchDir dir;
  const RunResult r =
      run_tool({"tile", "DATA", std::to_string(GetParam().tile), (dir / "t.png").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, GetParam().out);
  const Tile t = data_tile(GetParam().tile);
  const auto image = png(dir / "t.png");
  ASSERT_EQ(image.width, t.width);
  ASSERT_EQ(image.height, t.height);
  bool saw_255 = false;
  for (std::size_t y = 0; y < t.height; ++y)
    for (std::size_t x = 0; x < t.width; ++x) {
      const std::uint8_t index = t.pixels[x * t.height + y];
      saw_255 |= index == 255;
      ASSERT_EQ(image.pixels[y * t.width + x], colours()[index] & 0xFFFFFF) << x << "," << y;
    }
  if (GetParam().tile == testkit::TILE_GRILLE) {
    EXPECT_TRUE(saw_255);
  }
}
INSTANTIATE_TEST_SUITE_P(
    Tools, TileTool,
    testing::Values(
        TileCase{testkit::TILE_GRILLE,
                 "64x64 anm PicAnm { frames: 0, anim_type: 0, xoffset: 0, yoffset: 0, speed: 0, "
                 "view: 0 }\n"},
        TileCase{testkit::TILE_PICKUP,
                 "16x16 anm PicAnm { frames: 3, anim_type: 2, xoffset: 0, yoffset: 0, speed: 3, "
                 "view: 0 }\n"},
        TileCase{testkit::TILE_BANNER,
                 "256x128 anm PicAnm { frames: 0, anim_type: 0, xoffset: 3, yoffset: -2, speed: 0, "
                 "view: 0 }\n"}));

// The picture is written before the size line: a tool that stops there (an out-of-range tile
// gives an empty picture, which the PNG writer refuses; OUT missing; a file that cannot be
// made) prints nothing.
TEST(TileTool, StopsAtThePictureBeforePrinting) {
  testkit::ScratchDir dir;
  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  const Case cases[] = {
      {{"tile", "DATA", "6144", (dir / "t.png").string()}, "image size 0x0 is empty"},
      {{"tile", "DATA", "-1", (dir / "t.png").string()}, "image size 0x0 is empty"},
      {{"tile", "DATA", "3"}, "missing argument OUT"},
      {{"tile", "DATA", "3", (dir / "no" / "t.png").string()}, "cannot create"},
      {{"tile", "DATA", "x1", (dir / "t.png").string()}, "TILE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[2] + (c.args.size() > 3 ? " " + c.args[3] : ""));
    const RunResult r = run_tool(c.args);
    EXPECT_EQ(r.status, 101);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "t.png"));
  }
}

// The sheet computed here: 16 cells of 64 pixels a row, long tiles reduced to 62 pixels by
// nearest sampling, index 255 and missing tiles leaving the background.
std::vector<std::uint32_t> expected_sheet(std::int64_t first, std::int64_t last) {
  const std::int64_t count = last - first + 1;
  const std::int64_t rows = (count + 15) / 16;
  std::vector<std::uint32_t> out(static_cast<std::size_t>(1024 * 64 * rows), 0x303030);
  for (std::int64_t k = 0; k < count; ++k) {
    const Tile t = data_tile(static_cast<int>(first + k));
    if (t.pixels.empty()) continue;
    const double scale = std::max(std::max(t.width, t.height) / 62.0, 1.0);
    for (std::size_t dy = 0; dy < 64; ++dy)
      for (std::size_t dx = 0; dx < 64; ++dx) {
        const auto sx = static_cast<std::size_t>(static_cast<double>(dx) * scale);
        const auto sy = static_cast<std::size_t>(static_cast<double>(dy) * scale);
        if (sx >= t.width || sy >= t.height) continue;
        const std::uint8_t index = t.pixels[sx * t.height + sy];
        if (index == 255) continue;
        const std::size_t row = static_cast<std::size_t>(64 * (k / 16)) + dy;
        const std::size_t col = static_cast<std::size_t>(64 * (k % 16)) + dx;
        out[row * 1024 + col] = colours()[index] & 0xFFFFFF;
      }
  }
  return out;
}

struct SheetCase {
  std::int32_t first, last;
  std::size_t height;
};
class SheetTool : public testing::TestWithParam<SheetCase> {};
TEST_P(SheetTool, CellsMatchTheTiles) {
  testkit::ScratchDir dir;
  const auto& c = GetParam();
  const RunResult r = run_tool(
      {"sheet", "DATA", std::to_string(c.first), std::to_string(c.last), (dir / "s.png").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  const auto image = png(dir / "s.png");
  ASSERT_EQ(image.width, 1024u);
  ASSERT_EQ(image.height, c.height);
  EXPECT_EQ(image.pixels, expected_sheet(c.first, c.last));
}
INSTANTIATE_TEST_SUITE_P(Tools, SheetTool,
                         testing::Values(SheetCase{0, 15, 64}, SheetCase{0, 16, 128},
                                         // The grille's holes, the 256 x 128 banner at a
                                         // quarter, sprites.
                                         SheetCase{3, 3, 64}, SheetCase{300, 320, 128},
                                         // Past the end of the tile table: background.
                                         SheetCase{6140, 6150, 64}, SheetCase{-3, 1, 64}));

TEST(SheetTool, Failures) {
  testkit::ScratchDir dir;
  const RunResult r = run_tool({"sheet", "DATA", "5", "4", (dir / "s.png").string()});
  EXPECT_EQ(r.status, 101);
  EXPECT_FALSE(r.err.empty());
  EXPECT_EQ(run_tool({"sheet", "DATA", "0", "zz", (dir / "s.png").string()}).status, 101);
  EXPECT_EQ(run_tool({"sheet", "DATA", "0"}).status, 101);
  // The widest range is computed in 64 bits and the picture capped at 16384 rows.
  const RunResult wide =
      run_tool({"sheet", "DATA", "-2147483648", "2147483647", (dir / "w.png").string()});
  ASSERT_EQ(wide.status, 0) << wide.err;
  const auto image = png(dir / "w.png");
  EXPECT_EQ(image.width, 1024u);
  EXPECT_EQ(image.height, 16384u);
}

// The generated E1M1 around the player start: one monster, the player facing +x.
// The monsters and the player of the generated E1M1, as topdown prints them.
constexpr const char* E1M1_DUDES =
    "dude 3 type 201 at (3800, 1024) z 1024\n"
    "dude 20 type 202 at (1200, 4900) z 1280\n"
    "dude 21 type 203 at (1500, 4900) z 1280\n"
    "dude 22 type 207 at (1800, 4900) z 1280\n"
    "player at (512, 1024) ang 0\n";

TEST(TopdownTool, PlanOfTheLevel) {
  testkit::ScratchDir dir;
  const RunResult r =
      run_tool({"topdown", "DATA", "E1M1", (dir / "p.png").string(), "512", "1024", "8192"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, E1M1_DUDES);
  const auto image = png(dir / "p.png");
  ASSERT_EQ(image.width, 1024u);
  ASSERT_EQ(image.height, 1024u);
  const auto at = [&](double sx, double sy) {
    return image.pixels[static_cast<std::size_t>(sy) * 1024 + static_cast<std::size_t>(sx)];
  };
  const auto sx = [](double x) { return ((x - 512) / 8192 * 0.5 + 0.5) * 1024; };
  const auto sy = [](double y) { return ((y - 1024) / 8192 * 0.5 + 0.5) * 1024; };
  // The player's square and view line, the monster's square (type 201: yellow).
  EXPECT_EQ(at(sx(512) - 4, sy(1024) - 4), 0x40FF40u);
  EXPECT_EQ(at(sx(512) + 19, sy(1024)), 0x40FF40u);
  EXPECT_EQ(at(sx(512) - 5, sy(1024) - 5), 0x101010u);
  EXPECT_EQ(at(sx(3800) + 3, sy(1024) + 3), 0xFFFF00u);
  EXPECT_NE(at(sx(3800) + 4, sy(1024) + 4), 0xFFFF00u);
  // Grid lines every 1024 map units (64 pixels here): the line at map x 0.
  EXPECT_EQ(at(sx(0), 3), 0x202838u);
  EXPECT_EQ(at(sx(0) + 1, 3), 0x101010u);
  // Every wall is drawn in red (solid) or grey (portal); count them on the picture.
  std::size_t solid = 0;
  std::size_t portal = 0;
  for (const std::uint32_t p : image.pixels) {
    solid += p == 0xD04040;
    portal += p == 0x505050;
  }
  EXPECT_GT(solid, 0u);
  EXPECT_GT(portal, 0u);
}

TEST(TopdownTool, FarCentreAndTinyHalfStillDrawAndPrint) {
  testkit::ScratchDir dir;
  const RunResult far =
      run_tool({"topdown", "DATA", "E1M1", (dir / "f.png").string(), "900000", "900000", "4096"});
  ASSERT_EQ(far.status, 0) << far.err;
  EXPECT_EQ(far.out, E1M1_DUDES);
  for (const std::uint32_t p : png(dir / "f.png").pixels)
    ASSERT_TRUE(p == 0x101010 || p == 0x202838) << std::hex << p;
  // A level a million times larger than the picture: its walls are cut to the picture.
  const RunResult tiny =
      run_tool({"topdown", "DATA", "E1M1", (dir / "t.png").string(), "520", "1024", "0.001"});
  ASSERT_EQ(tiny.status, 0) << tiny.err;
  EXPECT_EQ(png(dir / "t.png").width, 1024u);
  for (const char* half : {"0", "-0", "nan", "x"})
    EXPECT_EQ(
        run_tool({"topdown", "DATA", "E1M1", (dir / "h.png").string(), "0", "0", half}).status, 101)
        << half;
  EXPECT_EQ(run_tool({"topdown", "DATA", "NOPE", (dir / "h.png").string(), "0", "0", "1"}).status,
            101);
}

// A negative HALF draws the plan as the picture's formulas give it: mirrored in both
// directions, with trunc(2 HALF / 1024) + 2 grid lines each way (none when that is 0 or less).
TEST(TopdownTool, NegativeHalfMirrorsThePlan) {
  struct Case {
    const char* half;
    int grid_lines;  // each way
  };
  testkit::ScratchDir dir;
  for (const Case& c : {Case{"-8192", 0}, Case{"-1500", 0}, Case{"-600", 1}, Case{"-5", 2}}) {
    SCOPED_TRACE(c.half);
    const double half = std::stod(c.half);
    const RunResult r =
        run_tool({"topdown", "DATA", "E1M1", (dir / "m.png").string(), "512", "1024", c.half});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, E1M1_DUDES);
    const auto image = png(dir / "m.png");
    ASSERT_EQ(image.pixels.size(), 1024u * 1024);
    const auto sx = [&](double x) { return ((x - 512) / half * 0.5 + 0.5) * 1024; };
    const auto sy = [&](double y) { return ((y - 1024) / half * 0.5 + 0.5) * 1024; };
    const auto at = [&](double px, double py) {
      return image.pixels[static_cast<std::size_t>(py) * 1024 + static_cast<std::size_t>(px)];
    };
    // The player at the centre; the monster east of it lands west of the centre.
    EXPECT_EQ(at(sx(512) - 4, sy(1024) - 4), 0x40FF40u);
    EXPECT_LT(sx(3800), 512.0);
    if (sx(3800) >= 3.0) {
      EXPECT_EQ(at(sx(3800) - 3, sy(1024) + 3), 0xFFFF00u);
    }
    // Grid lines at map x = (floor((512 - HALF) / 1024) + m) * 1024, and the same for y.
    std::vector<std::size_t> columns(1024), rows(1024);
    std::size_t grid = 0;
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
      if (image.pixels[i] != 0x202838) continue;
      ++grid;
      ++columns[i % 1024];
      ++rows[i / 1024];
    }
    for (int m = 0; m < c.grid_lines; ++m) {
      const double gx = sx((std::floor((512 - half) / 1024) + m) * 1024);
      const double gy = sy((std::floor((1024 - half) / 1024) + m) * 1024);
      if (gx >= 0 && gx < 1024) {
        EXPECT_GT(columns[static_cast<std::size_t>(gx)], 900u) << m;
      }
      if (gy >= 0 && gy < 1024) {
        EXPECT_GT(rows[static_cast<std::size_t>(gy)], 900u) << m;
      }
    }
    EXPECT_LE(grid, static_cast<std::size_t>(c.grid_lines) * 2 * 1024);
  }
}

// With a HALF of a million map units and more, grid lines lie closer than a pixel: every
// column and row of the picture is grid, drawn once per pixel, around the level shrunk into
// the middle. At 1e300 the line count saturates (about 2^63 lines from the left and top
// edges, all of them on the first column and row), and still finishes at once.
TEST(TopdownTool, GridOfMoreLinesThanPixelsIsDrawnOncePerPixel) {
  struct Case {
    const char* half;
    bool fills;  // else only the first column and row
  };
  testkit::ScratchDir dir;
  for (const Case& c : {Case{"2e6", true}, Case{"1e12", true}, Case{"1e300", false}}) {
    SCOPED_TRACE(c.half);
    const RunResult r =
        run_tool({"topdown", "DATA", "E1M1", (dir / "g.png").string(), "512", "1024", c.half});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, E1M1_DUDES);
    const auto image = png(dir / "g.png");
    std::size_t grid = 0;
    for (const std::uint32_t p : image.pixels) grid += p == 0x202838;
    if (c.fills) {
      EXPECT_GT(grid, image.pixels.size() - 200);
    } else {
      EXPECT_EQ(grid, 2u * 1024 - 1);
      EXPECT_EQ(image.pixels[1024 + 1], 0x101010u);
    }
    EXPECT_EQ(image.pixels.front(), 0x202838u);
  }
}

TEST(VoxTestTool, ModelDescriptionAndPicture) {
  testkit::ScratchDir dir;
  const std::pair<std::string, std::string> cases[] = {
      {std::to_string(testkit::TILE_VOXEL_A),
       "voxel Some((8, 8, 16, (4.0, 4.0, 16.0))) tile 16x16\n"},
      {std::to_string(testkit::TILE_VOXEL_NONE), "voxel None tile 16x16\n"},
      {"9999", "voxel None tile 0x0\n"},
  };
  for (const auto& [tile, out] : cases) {
    const RunResult r = run_tool({"vox-test", "DATA", tile, (dir / "v.png").string(), "512"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, out);
    const auto image = png(dir / "v.png");
    EXPECT_EQ(image.width, 640u);
    EXPECT_EQ(image.height, 400u);
  }
  // The voxel model and the flat sprite both show in front of the camera.
  ASSERT_EQ(run_tool({"vox-test", "DATA", std::to_string(testkit::TILE_VOXEL_A),
                      (dir / "a.png").string(), "junk"})
                .status,
            0);
  const auto with_model = png(dir / "a.png");
  ASSERT_EQ(run_tool({"vox-test", "DATA", std::to_string(testkit::TILE_VOXEL_NONE),
                      (dir / "b.png").string()})
                .status,
            0);
  EXPECT_NE(with_model.pixels, png(dir / "b.png").pixels);
  EXPECT_EQ(run_tool({"vox-test", "DATA"}).status, 101);
}

// The Options screen with the fixed settings, whatever gravewick.ini holds.
TEST(MenuShotTool, OptionsScreenAsDrawnHere) {
  testkit::ScratchDir dir;
  const RunResult r = run_tool({"menu-shot", "DATA", (dir / "m.png").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  MenuState state;
  state.screen = MenuScreen::Options;
  std::vector<std::uint32_t> want(640 * 400, 0);
  const auto tables = data().shade_tables_rgba(0);
  draw_menu(state, want, 640, 400, data(), tables, 0.0, MenuContext{});
  for (auto& p : want) p &= 0xFFFFFF;
  const auto image = png(dir / "m.png");
  ASSERT_EQ(image.width, 640u);
  EXPECT_EQ(image.pixels, want);
  std::size_t lit = 0;
  for (const std::uint32_t p : want) lit += p != 0;
  EXPECT_GT(lit, 1000u);
  EXPECT_EQ(run_tool({"menu-shot", "DATA"}).status, 101);
}

}  // namespace
}  // namespace gw::picture_tools_test
