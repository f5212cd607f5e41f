/*
 * Checks how frame time becomes fixed 1/120 s ticks and how the state between two ticks is turned
 * into a camera and a list of sprites to draw. Stepping leaves unspent time in step_accum and the
 * positions from before the tick in prev_view and prev_sprite_pos; the drawing side blends from
 * those towards the current state by the share of a tick still pending. Most tests build a
 * one-room state and a small tile set, set these fields by hand instead of running ticks, and
 * compare the result with hand-worked numbers.
 */
#include "game/play/view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "engine/map_flags.h"
#include "engine/text.h"
#include "game/game.h"
#include "game/play/player.h"
#include "game/resources.h"
#include "game/types.h"
#include "testkit/level_builder.h"

namespace gw::view_test {
namespace {

using testkit::LevelBuilder;

// Tiles of the fixture resource set.
constexpr std::int16_t PIC_PLAIN = 10;
// The tile numbers are spaced so that view and animation offsets stay apart: the eight views end
// at 27, and the backward animation that starts at 100 reaches down to 97, clear of the forward
// one's 90 to 93.
constexpr std::int16_t PIC_EIGHT = 20;     // eight views: 20..27
constexpr std::int16_t PIC_FIVE = 40;      // five views: 40..44
constexpr std::int16_t PIC_VOXEL = 60;     // view 6, VOXEL.DAT -> slot 1 (filled)
constexpr std::int16_t PIC_SPIN = 61;      // view 7, slot 1
constexpr std::int16_t PIC_HOLLOW = 62;    // view 6, slot 0 (empty)
constexpr std::int16_t PIC_BEYOND = 63;    // view 6, slot 5 (no such slot)
constexpr std::int16_t PIC_UNMAPPED = 64;  // view 6, past the end of VOXEL.DAT
constexpr std::int16_t PIC_OSC = 80;       // animation type 1, 3 frames
constexpr std::int16_t PIC_FWD = 90;       // type 2
constexpr std::int16_t PIC_BACK = 100;     // type 3
constexpr std::int16_t PIC_TALL = 110;     // 16 x 32, y offset 2

// Builds the tile and voxel tables so that each way a voxel lookup can end has its own tile: a
// filled slot, an empty slot, a slot number past the models, and a tile past the end of the table.
// Tiles not set up here keep their defaults, which is what PIC_PLAIN relies on.
Resources fixture_resources() {
  Resources r;
  auto tile = [&](int n) -> Tile& { return r.tiles.tiles()[static_cast<std::size_t>(n)]; };
  tile(PIC_EIGHT).picanm.view = TileView::EIGHT_VIEWS;
  tile(PIC_FIVE).picanm.view = TileView::FIVE_VIEWS;
  tile(PIC_VOXEL).picanm.view = TileView::VOXEL;
  tile(PIC_SPIN).picanm.view = TileView::VOXEL_SPIN;
  tile(PIC_HOLLOW).picanm.view = TileView::VOXEL;
  tile(PIC_BEYOND).picanm.view = TileView::VOXEL;
  tile(PIC_UNMAPPED).picanm.view = TileView::VOXEL;
  // A frames value of 3 means offsets 0 to 3, so each animation runs over four pictures.
  for (auto [pic, type] : {std::pair{PIC_OSC, 1}, {PIC_FWD, 2}, {PIC_BACK, 3}}) {
    tile(pic).picanm.frames = 3;
    tile(pic).picanm.anim_type = static_cast<std::uint8_t>(type);
  }
  tile(PIC_TALL).width = 16;
  tile(PIC_TALL).height = 32;
  tile(PIC_TALL).picanm.yoffset = 2;
  // The table gets 64 entries, 0 to 63, which makes PIC_BEYOND the last valid index and leaves
  // PIC_UNMAPPED just outside. A new voxel tile needs a number below PIC_UNMAPPED, or the
  // assignments below would write past the end.
  r.voxel_dat.assign(PIC_UNMAPPED, -1);
  r.voxel_dat[PIC_VOXEL] = 1;
  r.voxel_dat[PIC_SPIN] = 1;
  r.voxel_dat[PIC_HOLLOW] = 0;
  r.voxel_dat[PIC_BEYOND] = 5;
  // Two slots exist and slot 0 stays empty, so the 5 stored for PIC_BEYOND lies outside the list
  // while the 0 stored for PIC_HOLLOW is a valid slot without a model.
  r.voxels.resize(2);
  r.voxels[1] = VoxelModel{};
  return r;
}

// One room, 0..4096 square, floor shade 3, ceiling shade 9.
GameState one_room_state() {
  // The two shades differ so that a test can tell which plane a sprite's base shade came from.
  // Ceiling z is below floor z in value, so height grows towards negative z.
  LevelBuilder b;
  const int room = b.add_room(0, 0, 4096, 4096, 0, -16384);
  b.sector(room).floor.shade = 3;
  b.sector(room).ceiling.shade = 9;
  GameState g;
  g.world = World::create("T", b.build());
  g.player.x = 1000;
  g.player.y = 1000;
  g.player.sector = room;
  // The player carries its own ceiling height, which has to match the room's.
  g.player.ceiling_z = -16384;
  return g;
}

// Makes a sprite in sector 0 with its status and angle left at their defaults. The z of -100 and
// the repeats of 64 enter the expected heights further down, so changing them changes those
// results.
Sprite sprite(std::int16_t pic, std::int32_t x = 2000, std::int32_t y = 2000) {
  Sprite s;
  s.x = x;
  s.y = y;
  s.z = -100;
  s.picnum = pic;
  s.sectnum = 0;
  s.xrepeat = 64;
  s.yrepeat = 64;
  return s;
}

// Collects with a default camera unless one is given, which is enough for tests whose tiles do not
// depend on the viewing direction.
std::vector<RenderSprite> collect(const GameState& g, const Resources& r, const Camera& cam = {}) {
  return collect_render_sprites(g, r, cam);
}

// ---------------------------------------------------------------------------------------
// Fixed steps

TEST(RunFixedSteps, ShortFrameRunsNoTickButDecaysTheFlashes) {
  // A frame of 0.004 s is less than a tick of about 0.00833 s, so the time is only stored.
  const Resources r = fixture_resources();
  GameState g = one_room_state();
  g.damage_flash = 1.0;
  g.pickup_flash = 1.0;
  TickInput in;
  in.turn = 12;
  in.look = -3;
  run_fixed_steps(g, r, in, 0.004);
  EXPECT_DOUBLE_EQ(g.step_accum, 0.004);
  // The flashes fade with frame time, not with ticks: 2 per second for damage (0.004 * 2 = 0.008)
  // and 6 per second for pickups (0.004 * 6 = 0.024).
  EXPECT_DOUBLE_EQ(g.damage_flash, 1.0 - 0.008);
  EXPECT_DOUBLE_EQ(g.pickup_flash, 1.0 - 0.024);
  EXPECT_TRUE(g.prev_sprite_pos.empty());
  // The frame's turning and looking wait for the next tick.
  EXPECT_EQ(g.pending_turn, 12.0);
  EXPECT_EQ(g.pending_look, -3.0);
  // The stored 0.004 plus 0.005 makes 0.009 s, enough for one tick with about 0.00067 s left over.
  run_fixed_steps(g, r, in, 0.005);
  EXPECT_EQ(g.pending_turn, 0.0);  // both frames' amounts went to the tick that ran
  EXPECT_EQ(g.pending_look, 0.0);
  EXPECT_NEAR(g.step_accum, 0.009 - 1.0 / 120.0, 1e-15);
}

TEST(RunFixedSteps, FlashesStopAtZero) {
  const Resources r = fixture_resources();
  GameState g = one_room_state();
  g.damage_flash = 0.1;
  g.pickup_flash = 0.1;
  run_fixed_steps(g, r, {}, 1.0);  // decays by the unclamped frame time
  // The decay would take 0.1 down to -1.9 and -5.9. The result is held at exactly zero, so an
  // exact comparison is right.
  EXPECT_EQ(g.damage_flash, 0.0);
  EXPECT_EQ(g.pickup_flash, 0.0);
}

TEST(RunFixedSteps, NegativeOrNotANumberFrameTimeCountsAsZero) {
  const Resources r = fixture_resources();
  // NaN needs its own case because every ordered comparison with it is false, so a plain test for
  // a negative value lets it through. Once added to step_accum it would stay there for all later
  // frames.
  for (double frame :
       {-0.5, std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity()}) {
    GameState g = one_room_state();
    // Both values start above zero so that a change in either direction would show.
    g.step_accum = 0.005;
    g.damage_flash = 0.5;
    run_fixed_steps(g, r, {}, frame);
    EXPECT_EQ(g.step_accum, 0.005) << frame;
    EXPECT_EQ(g.damage_flash, 0.5) << frame;
  }
}

struct StepCase {
  const char* name;
  double frame;
  double left;  // step_accum afterwards
};

// GoogleTest finds this overload through the argument's namespace and uses it in failure messages
// in place of a raw byte dump.
void PrintTo(const StepCase& c, std::ostream* os) {
  *os << c.name << " (a frame of " << real_text(c.frame) << " s leaves " << real_text(c.left)
      << " s)";
}

class FixedStepAccumulator : public testing::TestWithParam<StepCase> {};

TEST_P(FixedStepAccumulator, KeepsLessThanOneTick) {
  const Resources r = fixture_resources();
  GameState g = one_room_state();
  run_fixed_steps(g, r, {}, GetParam().frame);
  // The two checks catch different errors. If rounding lost the last of the 30 ticks in 0.25 s,
  // almost a whole tick would remain, which passes the upper bound below but fails this
  // comparison.
  EXPECT_NEAR(g.step_accum, GetParam().left, 1e-12);
  EXPECT_LT(g.step_accum, 1.0 / 120.0);
}

// The 0.0125 s frame is one and a half ticks, so half a tick, about 0.00417 s, stays behind. The
// case names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(RunFixedSteps, FixedStepAccumulator,
                         testing::ValuesIn(std::vector<StepCase>{
                             {"one_second_is_clamped", 1.0, 0.0},
                             {"quarter_second", 0.25, 0.0},
                             {"one_tick_and_a_half", 0.0125, 0.0125 - 1.0 / 120.0},
                             {"two_ticks", 1.0 / 60.0, 0.0},
                             {"under_a_tick", 0.004, 0.004},
                         }),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// Positions are stored by slot number, so a free slot has to keep its entry. Leaving it out would
// shift later entries and blend sprites from another sprite's old position.
TEST(RunFixedSteps, RecordsPositionsBeforeTheTick) {
  const Resources r = fixture_resources();
  GameState g = one_room_state();
  g.world.insert_sprite(sprite(PIC_PLAIN, 10, 20));
  Sprite freed = sprite(PIC_PLAIN, 30, 40);
  freed.statnum = FREE_STATNUM;
  g.world.insert_sprite(freed);
  g.player.z = -50;
  run_fixed_steps(g, r, {}, 1.0 / 120.0);
  // Stops the test here on a wrong size, since the lines below index the list.
  ASSERT_EQ(g.prev_sprite_pos.size(), 2u);  // every slot, free ones too
  EXPECT_EQ(g.prev_sprite_pos[0], std::make_tuple(10, 20, -100));
  EXPECT_EQ(g.prev_sprite_pos[1], std::make_tuple(30, 40, -100));
  EXPECT_EQ(g.prev_view[0], 1000.0);
  EXPECT_EQ(g.prev_view[1], 1000.0);
}

// ---------------------------------------------------------------------------------------
// Interpolated view

TEST(InterpolatedView, HorizonZeroGivesTen) {
  GameState g = one_room_state();
  // With the previous view equal to the current one, the blend has no effect on the position.
  g.prev_view = {g.player.x, g.player.y, player_eye_z(g.player)};
  Camera cam = interpolated_view(g);
  EXPECT_EQ(cam.horiz, 10.0);
  // The camera's horiz is 10 minus the player's horizon, so 30 gives -20. Horizon and angle come
  // through at their current values even with no time pending, because prev_view holds only x, y
  // and eye height.
  g.player.horizon = 30;
  g.player.angle = 300;
  cam = interpolated_view(g);
  EXPECT_EQ(cam.horiz, -20.0);
  EXPECT_EQ(cam.ang, 300.0);
  EXPECT_EQ(cam.sector, 0);
  EXPECT_EQ(cam.z, player_eye_z(g.player));
}

struct ViewCase {
  const char* name;
  double dx, dy, dz;  // current minus previous
  double accum;
  double expected_fraction;  // of the way from the previous to the current view
};

class InterpolatedViewCases : public testing::TestWithParam<ViewCase> {};

// Places the previous view behind the current one by the case's deltas. With dx 100 and half a
// tick pending, the previous x is 900 and the camera is expected at 1000 - 100 * 0.5 = 950.
TEST_P(InterpolatedViewCases, MovesBetweenTheLastTwoTicks) {
  const ViewCase& c = GetParam();
  GameState g = one_room_state();
  const double eye = player_eye_z(g.player);
  g.prev_view = {g.player.x - c.dx, g.player.y - c.dy, eye - c.dz};
  g.step_accum = c.accum;
  const Camera cam = interpolated_view(g);
  const double back = 1.0 - c.expected_fraction;
  EXPECT_DOUBLE_EQ(cam.x, g.player.x - c.dx * back);
  EXPECT_DOUBLE_EQ(cam.y, g.player.y - c.dy * back);
  EXPECT_DOUBLE_EQ(cam.z, eye - c.dz * back);
}

// A pending time of 1/240 s is half a tick. Moves of exactly 1024 in x or y and 16384 in z are
// still blended, and one unit more snaps to the current view. The limit holds for each axis by
// itself, since 1024 in both x and y is accepted, and negative moves count by their size. A
// pending time of 1.0 would overshoot far past the player without the clamp.
INSTANTIATE_TEST_SUITE_P(Camera, InterpolatedViewCases,
                         testing::ValuesIn(std::vector<ViewCase>{
                             {"half_a_tick_pending", 100, -60, 40, 1.0 / 240.0, 0.5},
                             {"nothing_pending", 100, -60, 40, 0.0, 0.0},
                             {"fraction_clamped_to_one", 100, -60, 40, 1.0, 1.0},
                             {"at_the_limits", 1024, -1024, 16384, 1.0 / 240.0, 0.5},
                             // A jump (teleport, level start, long fall) is drawn where it ends.
                             {"teleport_in_x", 1025, 0, 0, 1.0 / 240.0, 1.0},
                             {"teleport_in_y", 0, -2000, 0, 1.0 / 240.0, 1.0},
                             {"long_fall", 0, 0, 16385, 1.0 / 240.0, 1.0},
                         }),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(InterpolatedView, SectorOfTheInterpolatedPoint) {
  GameState g = one_room_state();
  g.player.x = -500;  // outside every sector
  // The player's sector field still says 0 here, so the -1 shows that the camera's sector is
  // looked up from its position and not copied from the player.
  g.prev_view = {g.player.x, g.player.y, player_eye_z(g.player)};
  EXPECT_EQ(interpolated_view(g).sector, -1);
}

// ---------------------------------------------------------------------------------------
// Render sprites

TEST(RenderSprites, SkipsFreeHiddenAndTilelessSprites) {
  // The sprites go straight into the slot list, one for each filter rule. The output keeps slot
  // order, so the surviving picnums show which slots passed.
  const Resources r = fixture_resources();
  GameState g = one_room_state();
  Sprite s = sprite(PIC_PLAIN);
  s.statnum = FREE_STATNUM;
  g.world.sprites.push_back(s);  // 0: free slot
  s = sprite(PIC_PLAIN);
  s.cstat = SpriteCstat::HIDDEN;
  g.world.sprites.push_back(s);  // 1: hidden
  s = sprite(0);
  s.statnum = STAT_PROJECTILE;
  g.world.sprites.push_back(s);  // 2: no tile outside status 0
  s = sprite(-3);
  s.statnum = STAT_EFFECT;
  g.world.sprites.push_back(s);           // 3: no tile outside status 0
  g.world.sprites.push_back(sprite(0));   // 4: status 0 enters whatever its picnum
  // A negative picnum passes the filter under status 0, so the tile lookups that follow must cope
  // with numbers outside the table.
  g.world.sprites.push_back(sprite(-7));  // 5
  s = sprite(PIC_PLAIN);
  s.statnum = STAT_EFFECT;
  g.world.sprites.push_back(s);  // 6
  const auto list = collect(g, r);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].picnum, 0);
  EXPECT_EQ(list[1].picnum, -7);
  EXPECT_EQ(list[2].picnum, PIC_PLAIN);
}

TEST(RenderSprites, CopiesTheRecordFields) {
  const Resources r = fixture_resources();
  GameState g = one_room_state();
  // Each field gets a different value so that two swapped fields would show up.
  Sprite s = sprite(PIC_PLAIN, 123, 456);
  s.z = -789;
  s.ang = 300;
  s.cstat = SpriteCstat::KIND_WALL | SpriteCstat::TRANSLUCENT;
  s.pal = 4;
  s.xrepeat = 17;
  s.yrepeat = 18;
  s.xoffset = -5;
  s.yoffset = 6;
  s.shade = -2;
  g.world.sprites.push_back(s);
  const auto list = collect(g, r);
  ASSERT_EQ(list.size(), 1u);
  const RenderSprite& o = list[0];
  EXPECT_EQ(o.x, 123.0);
  EXPECT_EQ(o.y, 456.0);
  EXPECT_EQ(o.z, -789.0);
  EXPECT_EQ(o.ang, 300.0);
  EXPECT_EQ(o.picnum, PIC_PLAIN);
  EXPECT_EQ(o.shade, 3 - 2);  // floor shade + sprite shade
  EXPECT_EQ(o.sector, 0);
  EXPECT_EQ(o.link_plane, 0);
  EXPECT_EQ(o.cstat, SpriteCstat::KIND_WALL | SpriteCstat::TRANSLUCENT);
  EXPECT_EQ(o.pal, 4);
  EXPECT_EQ(o.xrepeat, 17);
  EXPECT_EQ(o.yrepeat, 18);
  EXPECT_EQ(o.xoffset, -5);
  EXPECT_EQ(o.yoffset, 6);
  EXPECT_EQ(o.voxel, 0);
}

struct RotationCase {
  const char* name;
  std::int16_t pic;
  std::int16_t relative;  // the camera's direction from the sprite minus the sprite's angle
  std::uint16_t cstat;
  std::int32_t expected_pic;
  std::uint16_t expected_cstat;
};

class ViewRotation : public testing::TestWithParam<RotationCase> {};

TEST_P(ViewRotation, PicksTheViewFacingTheCamera) {
  const RotationCase& c = GetParam();
  const Resources r = fixture_resources();
  GameState g = one_room_state();
  // The camera lies straight along +x from the sprite, so its direction is exactly 0 and the
  // relative angle is set through the sprite's own angle.
  Sprite s = sprite(c.pic, 2000, 2000);
  // Angles run 0 to 2047 for a full turn. A relative angle of 127 gives the sprite 1921, and 0 -
  // 1921 wraps back to 127; the remainder keeps a relative angle of 0 at 0 instead of 2048.
  s.ang = static_cast<std::int16_t>((2048 - c.relative) % 2048);
  s.cstat = c.cstat;
  g.world.sprites.push_back(s);
  Camera cam;
  cam.x = 3000;
  cam.y = 2000;
  const auto list = collect(g, r, cam);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].picnum, c.expected_pic);
  EXPECT_EQ(list[0].cstat, c.expected_cstat);
  // Only the tile and the flip bit express the chosen view; the sprite's angle is passed on as it
  // was.
  EXPECT_EQ(list[0].ang, s.ang);
}

constexpr std::uint16_t FLIP = SpriteCstat::FLIP_X;
constexpr std::uint16_t WALL = SpriteCstat::KIND_WALL;

// Each view covers 256 units centred on its direction, so the view is (relative + 128) / 256,
// wrapped at 8: 127 gives 0, 128 gives 1, and 1920 gives 8, which is view 0 again. Five-view tiles
// replace views 5 to 7 by 8 minus the view and toggle the flip bit, so 1280 is view 5, drawn as
// mirrored view 3, and a sprite already flipped ends up unflipped.
INSTANTIATE_TEST_SUITE_P(RenderSprites, ViewRotation,
                         testing::ValuesIn(std::vector<RotationCase>{
                             {"eight_facing_the_camera", PIC_EIGHT, 0, 0, PIC_EIGHT, 0},
                             {"eight_127_still_view_0", PIC_EIGHT, 127, 0, PIC_EIGHT, 0},
                             {"eight_128_is_view_1", PIC_EIGHT, 128, 0, PIC_EIGHT + 1, 0},
                             {"eight_from_behind", PIC_EIGHT, 1024, 0, PIC_EIGHT + 4, 0},
                             {"eight_view_7", PIC_EIGHT, 1792, 0, PIC_EIGHT + 7, 0},
                             {"eight_wraps_to_view_0", PIC_EIGHT, 1920, 0, PIC_EIGHT, 0},
                             {"five_view_4", PIC_FIVE, 1024, 0, PIC_FIVE + 4, 0},
                             {"five_view_5_mirrors_3", PIC_FIVE, 1280, 0, PIC_FIVE + 3, FLIP},
                             {"five_view_6_mirrors_2", PIC_FIVE, 1536, 0, PIC_FIVE + 2, FLIP},
                             {"five_view_7_mirrors_1", PIC_FIVE, 1792, 0, PIC_FIVE + 1, FLIP},
                             {"five_flip_is_toggled", PIC_FIVE, 1792, FLIP, PIC_FIVE + 1, 0},
                             {"wall_sprites_keep_their_tile", PIC_EIGHT, 1024, WALL, PIC_EIGHT,
                              WALL},
                             {"plain_tiles_keep_their_tile", PIC_PLAIN, 1024, 0, PIC_PLAIN, 0},
                         }),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(RenderSprites, RotationUsesTheStoredNotTheInterpolatedPosition) {
  const Resources r = fixture_resources();
  GameState g = one_room_state();
  g.world.sprites.push_back(sprite(PIC_EIGHT, 2000, 2000));
  // Drawn halfway from (2000, 3000): the drawn point would see the camera at another angle.
  g.prev_sprite_pos = {{2000, 1000, -100}};
  g.step_accum = 1.0 / 240.0;
  Camera cam;
  cam.x = 3000;
  cam.y = 2000;
  // From the stored point the camera lies straight along +x, which is view 0. From the drawn point
  // at y 1500 it would be about 151 units off that axis, beyond the 128 where view 0 ends, and
  // another tile would be picked.
  const auto list = collect(g, r, cam);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].picnum, PIC_EIGHT);
  EXPECT_EQ(list[0].y, 1500.0);
}

struct AnimCase {
  std::int16_t pic;
  std::vector<std::int32_t> offsets;  // at clock 0, 1, 2, ...
};

// The oscillating type turns round without repeating its end picture, so it has a period of 6
// clock counts, while the other two restart after 4. The backward type counts down from the base
// tile. The clock is set directly, so no tick has to run.
TEST(RenderSprites, TileAnimationFollowsTheClock) {
  const Resources r = fixture_resources();
  for (const AnimCase& c : std::vector<AnimCase>{{PIC_OSC, {0, 1, 2, 3, 2, 1, 0, 1}},
                                                 {PIC_FWD, {0, 1, 2, 3, 0, 1}},
                                                 {PIC_BACK, {0, -1, -2, -3, 0, -1}}}) {
    GameState g = one_room_state();
    g.world.sprites.push_back(sprite(c.pic));
    for (std::size_t clock = 0; clock < c.offsets.size(); ++clock) {
      g.clock = static_cast<std::int32_t>(clock);
      const auto list = collect(g, r);
      ASSERT_EQ(list.size(), 1u);
      EXPECT_EQ(list[0].picnum, c.pic + c.offsets[clock]) << c.pic << " at " << clock;
    }
  }
}

struct VoxelCase {
  const char* name;
  std::int16_t pic;
  std::int32_t voxel;
  std::int32_t index;  // checked when voxel is 1
};

class VoxelChoice : public testing::TestWithParam<VoxelCase> {};

// The index is compared only when a model was found, because voxel_index carries no meaning for
// the other records.
TEST_P(VoxelChoice, TakesTheModelOfTheTile) {
  const VoxelCase& c = GetParam();
  const Resources r = fixture_resources();
  GameState g = one_room_state();
  g.world.sprites.push_back(sprite(c.pic));
  const auto list = collect(g, r);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].voxel, c.voxel);
  if (c.voxel == 1) {
    EXPECT_EQ(list[0].voxel_index, c.index);
  }
}

// A failed lookup does not drop the sprite: the record is still in the list with voxel 0. The last
// case has a tile number equal to the table's size, the first index that is out of range.
INSTANTIATE_TEST_SUITE_P(RenderSprites, VoxelChoice,
                         testing::ValuesIn(std::vector<VoxelCase>{
                             {"filled_slot", PIC_VOXEL, 1, 1},
                             {"empty_slot", PIC_HOLLOW, 0, 0},
                             {"slot_beyond_the_models", PIC_BEYOND, 0, 0},
                             {"tile_beyond_the_table", PIC_UNMAPPED, 0, 0},
                         }),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(RenderSprites, SpinningVoxelsTurnWithTheClock) {
  const Resources r = fixture_resources();
  GameState g = one_room_state();
  Sprite s = sprite(PIC_SPIN);
  // The start angle is close to the full turn so that the spin has to wrap: 25 clock counts at 4
  // units each add 100, and 2100 becomes 52.
  s.ang = 2000;
  g.world.sprites.push_back(s);
  s = sprite(PIC_VOXEL);
  s.ang = 2000;
  g.world.sprites.push_back(s);
  g.clock = 25;
  const auto list = collect(g, r);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].ang, (2000 + 100) % 2048);
  EXPECT_EQ(list[0].voxel, 1);
  EXPECT_EQ(list[1].ang, 2000.0);  // view 6 keeps the sprite's angle
}

TEST(RenderSprites, PositionsAreInterpolatedUnlessTheyJumped) {
  const Resources r = fixture_resources();
  GameState g = one_room_state();
  g.world.sprites.push_back(sprite(PIC_PLAIN, 2000, 2000));  // moved 100 in x
  g.world.sprites.push_back(sprite(PIC_PLAIN, 3000, 2000));  // jumped 2000 in y
  g.world.sprites.push_back(sprite(PIC_PLAIN, 1000, 1000));  // added since the last tick
  // Entries match sprites by slot, and there are only two for three sprites. The third has no
  // earlier position and must be drawn where it stands, without reading past the end. For the
  // first, half a tick gives x 1950 between 1900 and 2000, and z -200 between -300 and -100.
  g.prev_sprite_pos = {{1900, 2000, -300}, {3000, 0, -100}};
  g.step_accum = 1.0 / 240.0;
  const auto list = collect(g, r);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].x, 1950.0);
  EXPECT_EQ(list[0].z, -200.0);
  EXPECT_EQ(list[1].y, 2000.0);
  EXPECT_EQ(list[2].x, 1000.0);
}

// The lift adds the sprite's and the tile's y offsets, scaled by yrepeat and 4 z units: (3 + 2) *
// 64 * 4 = 1280, so z goes from -100 to 1180. A centred sprite is then moved by half its picture
// height, 32 * 64 * 2 = 4096, to -2916.
TEST(RenderSprites, LiftedSpritesDrawFromTheirPictureOrigin) {
  const Resources r = fixture_resources();
  GameState g = one_room_state();
  Sprite s = sprite(PIC_TALL);
  s.statnum = STAT_LIFTED;
  s.yoffset = 3;
  g.world.sprites.push_back(s);
  s.cstat = SpriteCstat::CENTRED;
  g.world.sprites.push_back(s);
  s.cstat = SpriteCstat::KIND_FLOOR;  // flat sprites are not lifted
  g.world.sprites.push_back(s);
  s.cstat = 0;
  // With the flags cleared, the status alone decides that this last sprite keeps its z.
  s.statnum = STAT_DEFAULT;  // nor other status lists
  g.world.sprites.push_back(s);
  const auto list = collect(g, r);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].z, -100 + (3 + 2) * 64 * 4.0);
  EXPECT_EQ(list[1].z, -100 + (3 + 2) * 64 * 4.0 - 32 * 64 * 2.0);
  EXPECT_EQ(list[2].z, -100.0);
  EXPECT_EQ(list[3].z, -100.0);
}

TEST(RenderSprites, ShadeComesFromTheSkyCeilingOrTheFloor) {
  const Resources r = fixture_resources();
  GameState g = one_room_state();
  Sprite s = sprite(PIC_PLAIN);
  s.shade = 4;
  g.world.sprites.push_back(s);  // floor shade 3
  // Neither -1 nor 57 is a valid index into the one-sector list, so both need handling before the
  // sector is read: -1 borrows sector 0's shade, while 57 adds nothing to the sprite's own 4.
  s.sectnum = -1;
  g.world.sprites.push_back(s);  // sector 0's
  s.sectnum = 57;
  g.world.sprites.push_back(s);  // beyond the sector list: base 0
  auto list = collect(g, r);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].shade, 7);
  EXPECT_EQ(list[1].shade, 7);
  EXPECT_EQ(list[1].sector, -1);  // the record keeps the sprite's own sector
  EXPECT_EQ(list[2].shade, 4);
  EXPECT_EQ(list[2].sector, 57);
  // Once the ceiling is marked as sky, its shade of 9 replaces the floor's 3 as the base. The list
  // holds values worked out when it was collected, so it has to be collected again to show the
  // change.
  g.world.sectors[0].ceiling.stat |= PlaneStat::PARALLAX;
  list = collect(g, r);
  EXPECT_EQ(list[0].shade, 9 + 4);
}

}  // namespace
}  // namespace gw::view_test
