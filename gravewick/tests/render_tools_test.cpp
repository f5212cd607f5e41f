// shot, shotg, perf and scale-test run end to end on the generated data folder: their exact
// output (timings matched by pattern), exit status, and the decoded pictures compared with
// renders made here.
#include "gravewick/tools/render_tools.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "engine/render.h"
#include "game/play/level_start.h"
#include "game/play/view.h"
#include "game/resources.h"
#include "gravewick/hud/hud.h"
#include "gravewick/scale.h"
#include "gravewick/tools/text_forms.h"
#include "testkit/data_folder.h"
#include "testkit/render_fixtures.h"
#include "testkit/scratch.h"

namespace gw::render_tools_test {
namespace {

using testkit::RunResult;
using testkit::ScratchDir;

// The units are alternatives and not a bracket set, because the micro sign takes two bytes in
// UTF-8 and the pattern is matched byte by byte. It accepts 12ms as well as 1.5s.
const std::string DURATION = "[0-9]+(\\.[0-9]+)?(s|ms|µs|ns)";

RunResult run(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
  // An argument that is exactly DATA becomes the path of the generated folder. This lets the
  // static table of failures name the folder without building it while the program starts.
  for (auto& a : args)
    if (a == "DATA") a = testkit::shared_data_folder().string();
  return testkit::run_program(GW_EXE, args, {}, env);
}

const Resources& resources() {
  // Loaded on the first call and then shared by the tests in this process, which take it by const
  // reference.
  static const Resources r = *load_resources(testkit::shared_data_folder());
  return r;
}

std::vector<std::uint32_t> png_pixels(const std::filesystem::path& path, std::size_t w,
                                      std::size_t h) {
  auto png = testkit::read_png(path);
  // A function that returns a value cannot use ASSERT, so a file that fails to decode is reported
  // here and comes back as an empty list, which then fails the caller's comparison too.
  EXPECT_TRUE(png.has_value()) << path;
  if (!png) return {};
  EXPECT_EQ(png->width, w);
  EXPECT_EQ(png->height, h);
  return png->pixels;
}

std::vector<std::uint32_t> rgb(std::vector<std::uint32_t> frame) {
  // Decoded pictures have a zero top byte, while a rendered frame may carry something there.
  // Clearing it makes the two comparable: 0xFF112233 becomes 0x112233.
  for (auto& p : frame) p &= 0xFFFFFF;
  return frame;
}

// The map scene of `shot` for a camera.
std::vector<std::uint32_t> map_render(const Camera& cam, std::size_t w, std::size_t h,
                                      bool sprites) {
  const Map map = testkit::data_level("E1M1");
  std::vector<RenderSprite> list = to_render_sprites(map.sprites, resources());
  // Emptying the list after the conversion gives the picture expected when NOSPR is set.
  if (!sprites) list.clear();
  const ShadeTables tables = resources().shade_tables_rgba(0);
  // The scene is built straight from the map with the clock at 0 and no game state, unlike the
  // expected pictures for shotg and scale-test, which start from a started level.
  const RenderScene scene{.sectors = map.sectors,
                          .walls = map.walls,
                          .sprites = list,
                          .tiles = resources().tiles,
                          .shade_tables = tables,
                          .sky_offsets = map.sky_offsets,
                          .voxels = resources().voxels,
                          .rors = {},
                          .sky_bits = map.sky_bits,
                          .visibility = map.visibility,
                          .clock = 0};
  Renderer r(w, h);
  render_frame(r, scene, cam);
  return rgb(r.frame);
}

// --- Unit pieces ---

TEST(F64List, EndsBeforeTheFirstPieceThatIsNoNumber) {
  // Parsing stops at the first bad piece and keeps what came before it, without an error. An empty
  // piece, a word and a leading space all count as bad, so "100,,0,512" gives one value. The
  // GW_CAM failure case further down feeds the tool this same short list.
  EXPECT_EQ(parse_f64_list("100,200,-3000,512,9"), (std::vector<double>{100, 200, -3000, 512, 9}));
  EXPECT_EQ(parse_f64_list("100,,0,512"), (std::vector<double>{100}));
  EXPECT_EQ(parse_f64_list(""), (std::vector<double>{}));
  EXPECT_EQ(parse_f64_list("1.5e3,x,2"), (std::vector<double>{1500}));
  EXPECT_EQ(parse_f64_list(" 1,2"), (std::vector<double>{}));
}

TEST(CameraDebugForm, FieldsInOrder) {
  EXPECT_EQ(debug_form(Camera{1024.0, 512.5, 0.0, 512.0, 0.0, 3}),
            "Camera { x: 1024.0, y: 512.5, z: 0.0, ang: 512.0, horiz: 0.0, sector: 3 }");
  // Whole numbers keep a ".0" in the usual range, while very small and very large ones switch to
  // exponent form without it, as 1e-5 and 1e16 show. The sector is an integer and has no point.
  EXPECT_EQ(debug_form(Camera{0.00001, 1e16, -14336.0, 0.1, -35.25, -1}),
            "Camera { x: 1e-5, y: 1e16, z: -14336.0, ang: 0.1, horiz: -35.25, sector: -1 }");
}

TEST(MapSprites, OneRenderSpritePerMapSpriteWithVoxels) {
  const Map map = testkit::data_level("E1M1");
  const auto list = to_render_sprites(map.sprites, resources());
  // Equal lengths are asserted first because the loop pairs the two lists by index, so the
  // conversion must neither drop nor reorder sprites.
  ASSERT_EQ(list.size(), map.sprites.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Sprite& s = map.sprites[i];
    EXPECT_EQ(list[i].x, s.x);
    EXPECT_EQ(list[i].picnum, s.picnum);
    EXPECT_EQ(list[i].sector, s.sectnum);
    EXPECT_EQ(list[i].link_plane, 0);
    const bool has_model = s.picnum == testkit::TILE_VOXEL_A || s.picnum == testkit::TILE_VOXEL_B;
    // The comparison runs both ways: the two voxel tiles must get model 1, and other tiles must
    // not.
    EXPECT_EQ(list[i].voxel == 1, has_model) << i;
  }
}

// --- shot ---

TEST(Shot, StartSpriteViewAtEyeHeight) {
  ScratchDir dir;
  const auto out = dir / "out.png";
  const RunResult r = run({"shot", "DATA", "E1M1", out.string(), "320", "200"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // Braces and dots are escaped because this text becomes part of a regular expression.
  const std::string cam =
      "Camera \\{ x: 512\\.0, y: 1024\\.0, z: -14336\\.0, ang: 0\\.0, horiz: 0\\.0, sector: 0 \\}";
  // The timings differ from run to run and are matched by pattern, but the camera must agree
  // exactly and at least one sector must be visible.
  EXPECT_TRUE(
      std::regex_match(r.err, std::regex("first " + DURATION + ", avg " + DURATION +
                                         "/frame, [1-9][0-9]* sectors visible, cam " + cam + "\n")))
      << r.err;
  // The pixels must be equal without tolerance, so the tool and this process have to draw the same
  // scene from the same camera.
  EXPECT_EQ(png_pixels(out, 320, 200),
            map_render(Camera{512, 1024, -14336, 0, 0, 0}, 320, 200, true));
}

TEST(Shot, CameraArgumentsAndNoSprites) {
  ScratchDir dir;
  const auto out = dir / "out.png";
  // The five numbers after the size are x, y, z, angle and horizon. The sector is not among them,
  // so the 2 in the output is what the tool found for that point. NOSPR takes effect with nothing
  // after its equals sign.
  const RunResult r = run(
      {"shot", "DATA", "E1M1", out.string(), "160", "100", "3000", "1000", "-4000", "1024", "10"},
      {"NOSPR="});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("cam Camera { x: 3000.0, y: 1000.0, z: -4000.0, ang: 1024.0, horiz: "
                       "10.0, sector: 2 }\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(png_pixels(out, 160, 100),
            map_render(Camera{3000, 1000, -4000, 1024, 10, 2}, 160, 100, false));
}

TEST(Shot, BadSizesFallBackAndFourCameraValuesAreIgnored) {
  ScratchDir dir;
  const auto out = dir / "out.png";
  RunResult r = run({"shot", "DATA", "E1M1", out.string(), "abc"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The returned pixels are dropped: the call is made for its size checks, which show that a width
  // of "abc" gives 1280 by 720.
  png_pixels(out, 1280, 720);
  // A camera needs five values. With four the tool keeps the start view, hence x 512 and not 3000.
  r = run({"shot", "DATA", "E1M1", out.string(), "64", "48", "3000", "1000", "-4000", "1024"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("cam Camera { x: 512.0, y: 1024.0,"), std::string::npos) << r.err;
}

struct ToolFailure {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> env;
  // A dot does not match a line break in this regex syntax, so ".*\n" stands for the rest of
  // exactly one line and further output fails the case.
  std::string err_pattern;  // the whole of stderr
};

// Cases are run through the helper that replaces DATA, and a plus sign in a message has to be
// escaped in its pattern. The case without OUT expects two lines, the timing and then the
// complaint, so the tool renders before it asks for that argument. Sizes 16385 and 0 lie just
// outside the accepted range of 1 to 16384.
const ToolFailure TOOL_FAILURES[] = {
    {"ShotNoData", {"shot", "/nonexistent", "E1M1", "x.png"}, {}, "load resources: .*\n"},
    {"ShotNoMap", {"shot", "DATA", "E9M9", "x.png"}, {}, "map\n"},
    {"ShotCameraOutside",
     {"shot", "DATA", "E1M1", "x.png", "64", "48", "-90000", "0", "0", "0", "0"},
     {},
     "camera sector -1 .*\n"},
    {"ShotBadCameraValue",
     {"shot", "DATA", "E1M1", "x.png", "64", "48", "1", "2", "three", "0", "0"},
     {},
     "invalid Z: \"three\"\n"},
    {"ShotBadStretch",
     {"shot", "DATA", "E1M1", "x.png", "64", "48"},
     {"YSTRETCH=tall"},
     "YSTRETCH: .*\n"},
    {"ShotWithoutOutAfterTheTiming",
     {"shot", "DATA", "E1M1"},
     {},
     "first .* sectors visible, cam Camera .*\nmissing argument OUT\n"},
    {"ShotgNoLevel", {"shotg", "DATA", "E9M9", "x.png", "64", "48", "0"}, {}, "level: .*\n"},
    {"ShotgMissingSeconds",
     {"shotg", "DATA", "E1M1", "x.png", "64", "48"},
     {},
     "missing argument SECONDS\n"},
    {"ShotgShortCamList",
     {"shotg", "DATA", "E1M1", "x.png", "64", "48", "0"},
     {"GW_CAM=100,,0,512"},
     "GW_CAM: .*\n"},
    {"ShotgLookAtBeyondTheSprites",
     {"shotg", "DATA", "E1M1", "x.png", "64", "48", "0"},
     {"GW_LOOKAT=9999"},
     "GW_LOOKAT: .*\n"},
    {"ShotgEmptyLookAt",
     {"shotg", "DATA", "E1M1", "x.png", "64", "48", "0"},
     {"GW_LOOKAT=,"},
     "GW_LOOKAT: .*\n"},
    {"PerfNoLevel", {"perf", "DATA", "E9M9"}, {}, "level: .*\n"},
    // Sides the renderer cannot draw stop the tool before it renders, naming the limit.
    {"ShotTooTall",
     {"shot", "DATA", "E1M1", "x.png", "16", "16385"},
     {},
     "H 16385 is larger than the largest render side, 16384\n"},
    {"ShotgTooWide",
     {"shotg", "DATA", "E1M1", "x.png", "20000", "16", "0"},
     {},
     "W 20000 is larger than the largest render side, 16384\n"},
    {"PerfTooTall",
     {"perf", "DATA", "E1M1", "16", "4000000000"},
     {"GW_SECS=0"},
     "H 4000000000 is larger than the largest render side, 16384\n"},
    // A number too large for any integer is a side above the limit too, not a word.
    {"ShotSideTooLargeForTheType",
     {"shot", "DATA", "E1M1", "x.png", "99999999999999999999", "10"},
     {},
     "W 99999999999999999999 is larger than the largest render side, 16384\n"},
    {"ShotgSideTooLargeForTheType",
     {"shotg", "DATA", "E1M1", "x.png", "16", "+99999999999999999999", "0"},
     {},
     "H \\+99999999999999999999 is larger than the largest render side, 16384\n"},
    // A picture has at least one pixel on a side: the side that is 0 is named.
    {"ShotZeroWidth",
     {"shot", "DATA", "E1M1", "x.png", "0", "10"},
     {},
     "W 0 is smaller than the smallest render side, 1\n"},
    {"ShotZeroHeight",
     {"shot", "DATA", "E1M1", "x.png", "10", "0"},
     {},
     "H 0 is smaller than the smallest render side, 1\n"},
    {"ShotgZeroSides",
     {"shotg", "DATA", "E1M1", "x.png", "0", "0", "0.1"},
     {},
     "W 0 is smaller than the smallest render side, 1\n"},
    {"ShotgZeroHeight",
     {"shotg", "DATA", "E1M1", "x.png", "64", "0", "0.1"},
     {},
     "H 0 is smaller than the smallest render side, 1\n"},
    {"PerfZeroWidth",
     {"perf", "DATA", "E1M1", "0"},
     {"GW_SECS=0"},
     "W 0 is smaller than the smallest render side, 1\n"},
    // A run longer than the game's clock counts (2^31 - 1 ticks) is refused before it starts,
    // where it would run for days or never end.
    {"ShotgEndlessSeconds",
     {"shotg", "DATA", "E1M1", "x.png", "64", "48", "1e308"},
     {},
     "invalid SECONDS: \"1e308\" \\(too many steps\\)\n"},
    {"ShotgSecondsPastTheClock",
     {"shotg", "DATA", "E1M1", "x.png", "64", "48", "17895698"},
     {},
     "invalid SECONDS: \"17895698\" \\(too many steps\\)\n"},
    {"ScaleTestMissingFolder", {"scale-test", "DATA", "E1M1", "/nonexistent/dir"}, {}, ".+\n"},
};

class RenderToolFailures : public ::testing::TestWithParam<ToolFailure> {};

TEST_P(RenderToolFailures, StopWithTheMessageAndStatus101) {
  const ToolFailure& c = GetParam();
  const RunResult r = run(c.args, c.env);
  EXPECT_EQ(r.status, 101);
  // The whole of stderr has to match, so a correct message with extra text around it also fails.
  EXPECT_TRUE(std::regex_match(r.err, std::regex(c.err_pattern))) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, RenderToolFailures, ::testing::ValuesIn(TOOL_FAILURES),
                         [](const auto& p) { return std::string(p.param.name); });

// --- shotg ---

GameState level_start() {
  // Each call starts the level afresh and moves the state out of the result, so a test can use its
  // copy without affecting another.
  auto g = start_level_default_skill(resources(), "E1M1");
  EXPECT_TRUE(g.has_value());
  return std::move(*g);
}

TEST(Shotg, LevelStartViewWithTheHud) {
  ScratchDir dir;
  const auto out = dir / "out.png";
  // With 0 seconds the game does not advance, so the level's start state is enough to rebuild the
  // picture here.
  const RunResult r = run({"shotg", "DATA", "E1M1", out.string(), "160", "100", "0"});
  ASSERT_EQ(r.status, 0) << r.err;
  GameState g = level_start();
  const Camera cam = interpolated_view(g);
  // The camera line goes to stdout and can be compared exactly, because the varying timing is kept
  // on stderr.
  EXPECT_EQ(r.out, "cam " + debug_form(cam) + "\n");
  EXPECT_TRUE(std::regex_match(r.err, std::regex("render " + DURATION + "/frame at 160x100\n")))
      << r.err;
  const ShadeTables tables = resources().shade_tables_rgba(0);
  std::vector<std::uint32_t> expected = render_to_pixels(g, resources(), cam, tables, 160, 100);
  const auto qav = qav_cache(g.anims, resources().rff, g.arsenal.anim);
  // The overlay is drawn over the finished render in the same buffer, so it has to come second.
  // The message is part of the expected pixels: the tool must draw this very text.
  draw_hud(expected, 160, 100, resources(), tables, g, qav.get(), false, 0.0,
           std::string_view("Picked up Scattergun"));
  EXPECT_EQ(png_pixels(out, 160, 100), rgb(expected));
}

TEST(Shotg, QavWordDrawsNoOverlayAndCamPlacesTheEye) {
  ScratchDir dir;
  const auto out = dir / "out.png";
  // The word after the seconds turns the overlay off, so the expected picture below is the bare
  // render.
  const RunResult r = run({"shotg", "DATA", "E1M1", out.string(), "96", "64", "0", "hud"},
                          {"GW_CAM=3000,1000,0,512"});
  ASSERT_EQ(r.status, 0) << r.err;
  GameState g = level_start();
  Camera cam = interpolated_view(g);
  cam.x = 3000;
  cam.y = 1000;
  cam.ang = 512;
  cam.sector = 2;
  // Heights grow downward, so subtracting 14336 puts the eye above the floor. The floor is taken
  // at the new point in sector 2, since the start position's height need not hold there.
  cam.z = g.world.plane_heights_at(2, 3000, 1000).floor_z - 14336.0;
  EXPECT_EQ(r.out, "cam " + debug_form(cam) + "\n");
  const ShadeTables tables = resources().shade_tables_rgba(0);
  EXPECT_EQ(png_pixels(out, 96, 64), rgb(render_to_pixels(g, resources(), cam, tables, 96, 64)));
}

TEST(Shotg, EyeAndLookAt) {
  ScratchDir dir;
  const auto out = dir / "out.png";
  RunResult r = run({"shotg", "DATA", "E1M1", out.string(), "64", "48", "0", "hud"},
                    {"GW_EYE=5120", "GW_CAM=3000,1000,-3000,512,9"});
  ASSERT_EQ(r.status, 0) << r.err;
  GameState g = level_start();
  // The height is worked out from the player's own z, 5120 above it. The comma in the search text
  // ends the number, so a longer one with the same beginning does not pass.
  EXPECT_NE(r.out.find(fmt::format("z: {},", debug_form(g.player.z - 5120.0))), std::string::npos)
      << r.out;
  r = run({"shotg", "DATA", "E1M1", out.string(), "64", "48", "0", "hud"}, {"GW_LOOKAT=0"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The tool ran 0 seconds, so sprite 0 of a freshly started level is the one it aimed at.
  const Sprite& s = g.world.sprites[0];
  // Only the beginning is compared because the render timing follows on the same stream.
  EXPECT_TRUE(r.err.starts_with(
      fmt::format("target sprite: stat={} cstat={:#x} pic={} sect={} z={} rep={}x{}\n", s.statnum,
                  s.cstat, s.picnum, s.sectnum, s.z, s.xrepeat, s.yrepeat)))
      << r.err;
  EXPECT_NE(r.out.find("horiz: 35.0, sector: 0 }"), std::string::npos) << r.out;
}

// --- perf ---

TEST(Perf, PerSecondLines) {
  // One second gives one report, numbered from 0. The pattern must cover the whole output, so a
  // line for a second 1 would fail it.
  RunResult r = run({"perf", "DATA", "E1M1", "64", "48"}, {"GW_SECS=1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::regex_match(
      r.out, std::regex("load [0-9]+\\.[0-9] ms\n"
                        "second 0: sim [0-9]+\\.[0-9]{2} ms/frame, render [0-9]+\\.[0-9]{2} "
                        "ms/frame, worst frame [0-9]+\\.[0-9] ms\n"
                        "    walls [0-9]+\\.[0-9]{2}  sprites-prep [0-9]+\\.[0-9]{2}  "
                        "masked\\+sprites [0-9]+\\.[0-9]{2}  copy [0-9]+\\.[0-9]{2} ms  \\| "
                        "sprites face/wall/floor/voxel \\[[0-9]+, [0-9]+, [0-9]+, [0-9]+, "
                        "[0-9]+\\]\n")))
      << r.out;
  // With no time to run, the load line remains and no report follows.
  r = run({"perf", "DATA", "E1M1", "64", "48"}, {"GW_SECS=0"});
  EXPECT_TRUE(std::regex_match(r.out, std::regex("load [0-9]+\\.[0-9] ms\n"))) << r.out;
  EXPECT_EQ(r.err, "");
}

// --- scale-test ---

TEST(ScaleTest, UpscalesAndSupersamples) {
  ScratchDir dir;
  const RunResult r = run({"scale-test", "DATA", "E1M1", dir.path().string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  GameState g = level_start();
  const Camera cam = interpolated_view(g);
  const ShadeTables tables = resources().shade_tables_rgba(0);
  // The source is rendered once here and serves both as the expected unscaled picture and as input
  // for the three enlargements.
  const auto small = rgb(render_to_pixels(g, resources(), cam, tables, 480, 270));
  EXPECT_EQ(png_pixels(dir / "aa_off.png", 480, 270), small);
  for (auto [mode, name] : {std::pair{UpscaleMode::Nearest, "up_Nearest.png"},
                            std::pair{UpscaleMode::Smooth, "up_Smooth.png"},
                            std::pair{UpscaleMode::Sharp, "up_Sharp.png"}}) {
    // 1920 by 1080 is four times 480 by 270 in each direction, so the picture fills the buffer
    // without borders.
    std::vector<std::uint32_t> up(1920 * 1080, 0u);
    scale_movie_frame(small, 480, 270, up, 1920, 0, 0, 1920, 1080, mode);
    EXPECT_EQ(png_pixels(dir / name, 1920, 1080), rgb(up)) << name;
  }
  // The supersampled picture starts from a render of twice the width and height, so four rendered
  // pixels stand behind each of the 480 by 270 results.
  const auto big = render_to_pixels(g, resources(), cam, tables, 960, 540);
  std::vector<std::uint32_t> down(480 * 270, 0u);
  scale_movie_frame(big, 960, 540, down, 480, 0, 0, 480, 270, UpscaleMode::Sharp);
  // The top byte is cleared after scaling, since the larger render was passed in unmasked.
  EXPECT_EQ(png_pixels(dir / "aa_4x.png", 480, 270), rgb(down));
}

}  // namespace
}  // namespace gw::render_tools_test
