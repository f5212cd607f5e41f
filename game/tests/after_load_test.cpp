// A loaded game goes on as the game that was never saved: its level's opening command, sent at
// the first input, and its view in the first frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "demo_fixture.h"
#include "engine/text.h"
#include "game/play/level_start.h"
#include "game/play/player.h"
#include "game/play/tick.h"
#include "game/play/view.h"
#include "game/resources.h"
#include "game/save/save_game.h"
#include "testkit/cut_text.h"
#include "testkit/demo_folder.h"
#include "testkit/level_builder.h"
#include "testkit/save_layouts.h"
#include "testkit/scratch.h"

namespace gw::after_load_test {
namespace {

using test::demo_resources;

// The player stands still until this tick, then walks on, turning.
constexpr std::int32_t FIRST_INPUT = 300;
constexpr std::int32_t TICKS_AFTER_LOAD = 1200;

TickInput scripted_input(std::int32_t t) {
  TickInput in;
  if (t < FIRST_INPUT) return in;
  in.forward = 0.5 * std::sin(t * 0.01);
  in.turn = 3.0 * std::cos(t * 0.004);
  return in;
}

void tick(GameState& g, std::int32_t t) {
  game_tick(g, demo_resources(), scripted_input(t));
  g.events.clear();  // the application drains the queue every frame
}

Bytes state_bytes(const GameState& g) {
  auto bytes = encode_game_save(g, "");
  EXPECT_TRUE(bytes.has_value());
  return bytes ? *bytes : Bytes{};
}

// The first wall of E1M2's dais, which turns from the level's first input on.
std::pair<std::int32_t, std::int32_t> dais_corner(const GameState& g) {
  const Wall& w = g.world.walls.at(
      static_cast<std::size_t>(g.world.sectors.at(testkit::DemoE1m2::DAIS).wallptr));
  return {w.x, w.y};
}

struct LoadCase {
  const char* name;
  std::int32_t save_at;  // the tick the game is saved after
  bool earlier_layout;   // saved as the earlier layout, which keeps no started flag
  bool dais_turns;       // in the ticks after the load
};
const LoadCase LOAD_CASES[] = {
    // Saved on arrival: the first input after the load sends the opening command.
    {"SavedBeforeTheFirstInput", 240, false, true},
    // Saved after it: the dais goes on turning and the command is not sent again.
    {"SavedAfterTheFirstInput", FIRST_INPUT + 60, false, true},
    // A save of the earlier layout counts as started: the command never comes.
    {"EarlierLayoutCountsAsStarted", 240, true, false},
};

void PrintTo(const LoadCase& c, std::ostream* os) {
  *os << c.name << " (saved after tick " << c.save_at
      << (c.earlier_layout ? ", in the earlier layout" : "")
      << (c.dais_turns ? ", the dais turning" : ", the dais still") << ")";
}

class LoadBeforeFirstInput : public testing::TestWithParam<LoadCase> {};

TEST_P(LoadBeforeFirstInput, GoesOnAsTheUnsavedGame) {
  const LoadCase& c = GetParam();
  auto begun = start_level(demo_resources(), "E1M2", 2);
  ASSERT_TRUE(begun.has_value()) << begun.error().message;
  GameState straight = std::move(*begun);
  for (std::int32_t t = 0; t < c.save_at; ++t) tick(straight, t);
  EXPECT_EQ(straight.started, c.save_at > FIRST_INPUT ? 1 : 0);

  Bytes saved = state_bytes(straight);
  if (c.earlier_layout) {
    saved = testkit::earlier_layout_save(saved, straight.flights.size());
    ASSERT_FALSE(saved.empty());
    // The unsaved game as the earlier layout keeps it.
    straight.started = 1;
  }
  auto loaded = decode_game_save(demo_resources(), saved);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
  GameState& after = *loaded;
  EXPECT_EQ(after.started, straight.started);

  const auto corner = dais_corner(straight);
  bool turned = false;
  for (std::int32_t t = c.save_at; t < c.save_at + TICKS_AFTER_LOAD; ++t) {
    tick(straight, t);
    tick(after, t);
    ASSERT_TRUE(testkit::same_bytes(state_bytes(after), state_bytes(straight)))
        << "after tick " << t;
    turned = turned || dais_corner(after) != corner;
  }
  EXPECT_EQ(after.started, 1);
  EXPECT_EQ(turned, c.dais_turns);
}
INSTANTIATE_TEST_SUITE_P(Cases, LoadBeforeFirstInput, testing::ValuesIn(LOAD_CASES),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The title of a save of the earlier layout shows in the slot list too.
TEST(LoadBeforeFirstInput, EarlierLayoutShowsItsTitle) {
  testkit::LevelBuilder b;
  b.add_room(0, 0, 2048, 2048, 8192, -8192);
  GameState g;
  g.world = World::create("E1M2", b.build());
  g.triggers = Triggers::create(g.world);
  g.player.sector = 0;
  auto bytes = encode_game_save(g, "E1M2 Dais 0:02");
  ASSERT_TRUE(bytes.has_value());
  const Bytes earlier = testkit::earlier_layout_save(*bytes, g.flights.size());
  ASSERT_FALSE(earlier.empty());
  testkit::ScratchDir dir;
  EXPECT_EQ(read_save_header(dir.write("SAVE1.GWS", earlier)),
            std::optional<std::string>("E1M2 Dais 0:02"));
}

// A one-room level, its corner at the map's origin, with the player at (x, y).
GameState room_with_player(double x, double y) {
  testkit::LevelBuilder b;
  b.add_room(0, 0, 4096, 4096, 8192, -8192);
  GameState g;
  g.world = World::create("E1M1", b.build());
  g.triggers = Triggers::create(g.world);
  g.player.x = x;
  g.player.y = y;
  g.player.z = 8192;
  g.player.sector = 0;
  g.player.angle = 512;
  return g;
}

struct ViewCase {
  const char* name;
  double x;
  double y;
  bool into_spare;  // loaded as the application loads, into a state that held a game
};
const ViewCase VIEW_CASES[] = {
    {"NearTheOrigin", 300, 400, false},
    {"NearTheOriginIntoASpare", 300, 400, true},
    // As far from the origin on both axes as the view is blended across: a previous view left
    // at the origin would show in the first frame.
    {"AtTheReachOfABlendFromTheOrigin", 1024, 1024, false},
};

void PrintTo(const ViewCase& c, std::ostream* os) {
  *os << c.name << " (at " << real_text(c.x) << ", " << real_text(c.y)
      << (c.into_spare ? ", into a spare" : "") << ")";
}

class ViewAfterLoad : public testing::TestWithParam<ViewCase> {};

// Frames that run no tick (a fast display) and the first frame's pending fraction alike show
// the loaded player's view.
TEST_P(ViewAfterLoad, FirstFramesShowTheLoadedView) {
  const ViewCase& c = GetParam();
  const GameState saved = room_with_player(c.x, c.y);
  auto bytes = encode_game_save(saved, "");
  ASSERT_TRUE(bytes.has_value());
  GameState g = room_with_player(100, 100);
  g.prev_view = {1.0, 2.0, 3.0};
  if (c.into_spare) {
    ASSERT_TRUE(decode_game_save_into(Resources{}, *bytes, g).has_value());
  } else {
    auto loaded = decode_game_save(Resources{}, *bytes);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
    g = std::move(*loaded);
  }
  const double eye = player_eye_z(g.player);
  for (const double frame : {0.0, 0.003, 0.004}) {  // 7 ms in all: less than a tick
    run_fixed_steps(g, Resources{}, TickInput{}, frame);
    ASSERT_EQ(g.clock, 0) << "no tick runs";
    const Camera cam = interpolated_view(g);
    EXPECT_EQ(cam.x, c.x) << frame;
    EXPECT_EQ(cam.y, c.y) << frame;
    EXPECT_EQ(cam.z, eye) << frame;
    EXPECT_EQ(cam.sector, 0) << frame;
  }
}
INSTANTIATE_TEST_SUITE_P(Cases, ViewAfterLoad, testing::ValuesIn(VIEW_CASES),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace gw::after_load_test
