/*
 * Pictures are saved into a scratch folder, read back from disk and compared pixel by pixel, so
 * the checks rest on the file and not on the saving call's word. Further tests want bad input and
 * failed writes to come back as error results, and a write that runs out of room to leave the
 * folder as it was. The rest cover how the next screenshot number is picked and saving into the
 * process's working folder, which the tests restore before they assert.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "gravewick/screenshot.h"
#include "testkit/render_fixtures.h"
#include "testkit/scratch.h"

namespace gw::png_test {
namespace {

using testkit::ScratchDir;

// The bit depth and colour type from the IHDR chunk, which always comes first.
std::pair<int, int> depth_and_colour_type(const std::filesystem::path& path) {
  // The signature takes 8 bytes, the chunk's length and type 4 each, and width and height 4 each,
  // so the depth is byte 24 and the colour type byte 25. A shorter file gives -1 twice, which no
  // PNG can hold.
  const Bytes b = testkit::read_bytes(path);
  if (b.size() < 26) return {-1, -1};
  return {b[24], b[25]};
}

TEST(SavePng, PixelsDecodeBackAndTheTopByteIsDropped) {
  ScratchDir dir;
  struct Size {
    std::uint32_t w, h;
  };
  // Rows of 3 and 17 pixels take 9 and 51 bytes, neither a multiple of 4, so a mistake in row
  // padding would shift the colours.
  for (const Size s : {Size{1, 1}, Size{3, 2}, Size{17, 5}, Size{1, 300}}) {
    std::vector<std::uint32_t> px(std::size_t{s.w} * s.h);
    for (std::size_t i = 0; i < px.size(); ++i) {
      // The product is cut to its low 32 bits: pixel 1 is 0x9E3779B9 and must decode as 0x3779B9.
      px[i] = static_cast<std::uint32_t>(i * 0x9E3779B9u);  // top byte set as well
    }
    px[0] = 0xABFF8000;  // red 255, green 128, blue 0 under a non-zero top byte
    const auto path = dir / "out.png";
    ASSERT_TRUE(save_png(path, s.w, s.h, px).has_value());
    // Depth 8 with colour type 2 is RGB without alpha, so the file has no room for the top byte.
    EXPECT_EQ(depth_and_colour_type(path), std::make_pair(8, 2));

    const auto png = testkit::read_png(path);
    ASSERT_TRUE(png.has_value()) << png.error().message;
    ASSERT_EQ(png->width, s.w);
    ASSERT_EQ(png->height, s.h);
    EXPECT_EQ(png->pixels[0], 0x00FF8000u);
    for (std::size_t i = 0; i < px.size(); ++i) {
      ASSERT_EQ(png->pixels[i], px[i] & 0xFFFFFFu) << s.w << "x" << s.h << " pixel " << i;
    }
  }
}

TEST(SavePng, RgbBytesAndReplacingAFile) {
  ScratchDir dir;
  const auto path = dir.write("pic.png", std::string(100000, 'x'));  // longer than the image
  const std::vector<std::uint8_t> rgb = {255, 128, 0, 1, 2, 3};
  ASSERT_TRUE(save_png_rgb(path, 1, 2, rgb).has_value());
  const auto png = testkit::read_png(path);
  ASSERT_TRUE(png.has_value()) << png.error().message;
  EXPECT_EQ(png->pixels, (std::vector<std::uint32_t>{0xFF8000, 0x010203}));
  // Writing over the old bytes without cutting the file would still decode, but would leave it
  // 100000 bytes long.
  EXPECT_LT(std::filesystem::file_size(path), 1000u);
}

TEST(SavePng, FailuresAreErrorResults) {
  ScratchDir dir;
  const std::vector<std::uint32_t> four(4, 0x123456);
  // Four pixels fit 2 by 2, so the missing folder is what makes this call fail.
  const auto missing = save_png(dir / "no" / "folder" / "x.png", 2, 2, four);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
  EXPECT_TRUE(missing.error().message.starts_with("cannot create ")) << missing.error().message;
  // 3 by 2 needs 6 pixels and 1 by 2 needs 2, so both too few and too many are refused. 0 by 0
  // agrees with its empty list and is refused as well, and 4 bytes are not the 3 of one RGB pixel.
  EXPECT_FALSE(save_png(dir / "short.png", 3, 2, four).has_value());
  EXPECT_FALSE(save_png(dir / "long.png", 1, 2, four).has_value());
  EXPECT_FALSE(save_png(dir / "empty.png", 0, 0, {}).has_value());
  EXPECT_FALSE(save_png_rgb(dir / "odd.png", 1, 1, std::vector<std::uint8_t>(4)).has_value());
  // A width libpng refuses fails inside the encoder; the error comes back as a result.
  const std::vector<std::uint32_t> wide(2000000, 0);
  const auto r = save_png(dir / "wide.png", 2000000, 1, wide);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message.find("wide.png"), std::string::npos) << r.error().message;
  // The path is a folder.
  EXPECT_FALSE(save_png(dir.path(), 2, 2, four).has_value());
}

// A picture that cannot be written whole (here a disk that fills up part-way) leaves no file
// under its name, or the one that was there, and no temporary file beside it.
TEST(SavePng, AFailedWriteLeavesTheFileThatWasThere) {
  if (!testkit::FileSizeLimit::AVAILABLE) GTEST_SKIP() << testkit::FileSizeLimit::MISSING;
  std::vector<std::uint32_t> noise(256 * 256);
  std::uint32_t v = 1;
  // 65536 pixels of 3 bytes are 196608 bytes, far above the 4096 allowed below. The fixed start
  // value gives the same noise on each run.
  for (std::uint32_t& p : noise) p = v = v * 1664525u + 1013904223u;  // does not compress
  for (const bool existed : {false, true}) {
    SCOPED_TRACE(existed ? "over an old file" : "no file before");
    ScratchDir dir;
    const auto path = dir / "shot.png";
    if (existed) dir.write("shot.png", std::string("old picture"));
    // Declared outside the block so that the size limit has ended before the result and the folder
    // are looked at.
    Result<void> r;
    {
      testkit::FileSizeLimit full(4096);
      r = save_png(path, 256, 256, noise);
    }
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().message.find("shot.png"), std::string::npos) << r.error().message;
    if (existed) {
      EXPECT_EQ(testkit::read_text(path), "old picture");
    } else {
      EXPECT_FALSE(std::filesystem::exists(path));
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), existed ? 1 : 0);
  }
}

TEST(ScreenshotPath, FirstFreeNumberFromZero) {
  ScratchDir dir;
  EXPECT_EQ(screenshot_path(dir.path()), "gravewick_0000.png");
  dir.write("gravewick_0000.png", std::string("x"));
  dir.write("gravewick_0002.png", std::string("x"));
  // The lowest gap wins, not the highest number plus one: with 0 and 2 taken the answer is 1, then
  // 3, and 0 again once that file is gone. The result is a bare name without the folder.
  EXPECT_EQ(screenshot_path(dir.path()), "gravewick_0001.png");
  dir.write("gravewick_0001.png", std::string("x"));
  EXPECT_EQ(screenshot_path(dir.path()), "gravewick_0003.png");
  std::filesystem::remove(dir / "gravewick_0000.png");
  EXPECT_EQ(screenshot_path(dir.path()), "gravewick_0000.png");
}

TEST(ScreenshotPath, AllTakenGivesTheFixedName) {
  ScratchDir dir;
  for (int n = 0; n <= 9999; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "gravewick_%04d.png", n);
    dir.write(name, std::string());
  }
  EXPECT_EQ(screenshot_path(dir.path()), "gravewick.png");
  // Freeing the last number shows that 9999 itself is still tried before the fixed name is used.
  std::filesystem::remove(dir / "gravewick_9999.png");
  EXPECT_EQ(screenshot_path(dir.path()), "gravewick_9999.png");
}

// Runs in the working folder, as the game does.
TEST(SaveScreenshot, WritesTheNextNameInTheWorkingFolder) {
  ScratchDir dir;
  const auto old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const std::vector<std::uint32_t> px = {0x112233, 0x445566};
  const auto first = save_screenshot(2, 1, px);
  const auto second = save_screenshot(1, 2, px);
  // The working folder belongs to the whole process, and a failed ASSERT returns at once, so it is
  // put back before the first one.
  std::filesystem::current_path(old_cwd);

  ASSERT_TRUE(first.has_value()) << first.error().message;
  ASSERT_TRUE(second.has_value()) << second.error().message;
  EXPECT_EQ(*first, "gravewick_0000.png");
  EXPECT_EQ(*second, "gravewick_0001.png");
  const auto png = testkit::read_png(dir / "gravewick_0001.png");
  ASSERT_TRUE(png.has_value()) << png.error().message;
  EXPECT_EQ(png->width, 1u);
  EXPECT_EQ(png->height, 2u);
  EXPECT_EQ(png->pixels, px);
}

// A working folder named with any letters takes the screenshots.
class ScreenshotFolder : public ::testing::TestWithParam<testkit::FolderName> {};

TEST_P(ScreenshotFolder, TakesTheScreenshot) {
  ScratchDir dir;
  const std::filesystem::path folder = dir / GetParam().folder;
  std::filesystem::create_directories(folder);
  const auto old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  const std::vector<std::uint32_t> px = {0xFF8000, 0x0000FF, 0x123456};
  const auto saved = save_screenshot(3, 1, px);
  std::filesystem::current_path(old_cwd);
  ASSERT_TRUE(saved.has_value()) << saved.error().message;
  EXPECT_EQ(*saved, "gravewick_0000.png");
  // The next free number is 1 when the folder is searched by its path, so the save landed in this
  // folder.
  EXPECT_EQ(screenshot_path(folder), "gravewick_0001.png");
  const auto png = testkit::read_png(folder / "gravewick_0000.png");
  ASSERT_TRUE(png.has_value()) << png.error().message;
  EXPECT_EQ(png->pixels, px);
}

INSTANTIATE_TEST_SUITE_P(Names, ScreenshotFolder, ::testing::ValuesIn(testkit::FOLDER_NAMES),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace gw::png_test
