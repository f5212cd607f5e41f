// A saved game continues exactly where it stood: a scripted game saved, loaded and run on gives
// the same state, byte for byte, as the run that never stopped.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "game/play/level_start.h"
#include "game/play/tick.h"
#include "game/resources.h"
#include "game/save/save_game.h"
#include "testkit/data_folder.h"
#include "testkit/map_writer.h"
#include "testkit/scratch.h"

namespace gw::save_continuation_test {
namespace {

const Resources& data_resources() {
  static const Resources r = [] {
    auto loaded = load_resources(testkit::shared_data_folder());
    EXPECT_TRUE(loaded.has_value()) << loaded.error().message;
    return loaded ? std::move(*loaded) : Resources{};
  }();
  return r;
}

// The input of tick t: walking in a slow circle, running now and then, firing in bursts,
// switching weapons and pressing Use; every button is released around the multiples of 500
// where the tests save, so a save never falls inside a press.
TickInput scripted_input(std::int32_t t) {
  TickInput in;
  const std::int32_t phase = t % 500;
  in.forward = std::sin(t * 0.01);
  in.strafe = 0.3 * std::cos(t * 0.013);
  in.turn = 4.0 * std::sin(t * 0.002);
  in.look = phase < 250 ? 0.5 : -0.5;
  in.run = (t / 700) % 2 == 1;
  if (phase > 20 && phase < 480) {
    in.fire = (phase / 40) % 2 == 0;
    in.alt_fire = phase > 300 && phase < 320;
    in.use = phase % 97 < 3;
    in.jump = phase % 211 < 2;
    in.crouch = phase > 400 && phase < 430;
  }
  if (phase > 100 && phase < 104) {
    in.weapon_request = true;
    in.weapon = static_cast<std::uint8_t>(1 + (t / 500) % 10);
  }
  return in;
}

void run_ticks(GameState& g, std::int32_t from, std::int32_t to,
               const Resources& resources = data_resources()) {
  for (std::int32_t t = from; t < to; ++t) {
    game_tick(g, resources, scripted_input(t));
    g.events.clear();  // the application drains the queue every frame
  }
}

Bytes state_bytes(const GameState& g) {
  auto bytes = encode_game_save(g, "");
  EXPECT_TRUE(bytes.has_value());
  return bytes ? *bytes : Bytes{};
}

GameState reload(const GameState& g) {
  auto bytes = encode_game_save(g, "continue");
  EXPECT_TRUE(bytes.has_value());
  auto loaded = decode_game_save(data_resources(), *bytes);
  EXPECT_TRUE(loaded.has_value()) << loaded.error().message;
  return std::move(*loaded);
}

class SaveContinuation : public testing::TestWithParam<const char*> {
 protected:
  GameState start() {
    auto g = start_level(data_resources(), GetParam(), 3);
    EXPECT_TRUE(g.has_value()) << g.error().message;
    // Kept alive through the whole script, so that it goes on moving and firing.
    g->powerups.invulnerable = 1e9;
    return std::move(*g);
  }
};

TEST_P(SaveContinuation, SavedOnceAndContinued) {
  GameState straight = start();
  const Player at_start = straight.player;
  run_ticks(straight, 0, 10000);
  // The script really plays: time runs, the player moves.
  EXPECT_EQ(straight.clock, 10000);
  EXPECT_NE(straight.player.x, at_start.x);
  EXPECT_FALSE(straight.player.dead);

  GameState first = start();
  run_ticks(first, 0, 3000);
  GameState second = reload(first);
  run_ticks(second, 3000, 10000);
  EXPECT_EQ(state_bytes(second), state_bytes(straight));
}

TEST_P(SaveContinuation, SavedEvery500Ticks) {
  GameState straight = start();
  GameState hopping = start();
  for (std::int32_t t = 0; t < 6000; t += 500) {
    run_ticks(straight, t, t + 500);
    run_ticks(hopping, t, t + 500);
    hopping = reload(hopping);
    ASSERT_EQ(state_bytes(hopping), state_bytes(straight)) << "after tick " << t + 500;
  }
}

// As the application loads: into a spare state that then changes places with the live one,
// so every load decodes into the memory of an earlier state of the same level.
TEST_P(SaveContinuation, SavedEvery500TicksAndLoadedIntoASpare) {
  GameState straight = start();
  GameState live = start();
  GameState spare;
  for (std::int32_t t = 0; t < 6000; t += 500) {
    run_ticks(straight, t, t + 500);
    run_ticks(live, t, t + 500);
    auto bytes = encode_game_save(live, "continue");
    ASSERT_TRUE(bytes.has_value());
    auto loaded = decode_game_save_into(data_resources(), *bytes, spare);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
    std::swap(live, spare);
    ASSERT_EQ(state_bytes(live), state_bytes(straight)) << "after tick " << t + 500;
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, SaveContinuation, testing::Values("E1M1", "E1M2"));

// Sprites whose sector lies past the sector list, as a map may hold them: the map reader and
// level start keep them, and every step of play leaves such a sprite alone.
struct StraySprite {
  std::int16_t type;
  std::int32_t x;
  std::int32_t y;
  std::int16_t sector;
  std::uint16_t cstat;
};
constexpr StraySprite STRAY_SPRITES[] = {
    {201, 900, 1200, 11, 0},        // a monster near the start, one past the last sector
    {108, 700, 1000, 300, 0},       // a health pickup on the player's path
    {0, 600, 1300, 11, 0x0101},     // a blocking decoration
    {7, 1000, 800, 32767, 0},       // a room-over-room marker
    {202, 1400, 1024, -5, 0x0101},  // and one in no sector at all
};

// The data folder's resources with those sprites added to E1M1; the sprites follow the map's
// own, from index `first_stray`.
struct StrayLevel {
  testkit::ScratchDir dir;
  Resources resources;
  std::size_t first_stray = 0;

  StrayLevel() {
    testkit::DataFolder folder = testkit::make_data_folder();
    Map map = testkit::data_level("E1M1");
    first_stray = map.sprites.size();
    for (const StraySprite& s : STRAY_SPRITES) {
      Sprite sp;
      sp.x = s.x;
      sp.y = s.y;
      sp.sectnum = s.sector;
      sp.lotag = s.type;
      sp.cstat = s.cstat;
      sp.picnum = testkit::TILE_ENEMY;
      sp.xrepeat = 64;
      sp.yrepeat = 64;
      sp.clipdist = 32;
      map.sprites.push_back(sp);
    }
    folder.find_entry("E1M1.MAP")->data = testkit::write_map(map);
    EXPECT_TRUE(testkit::write_data_folder(folder, dir.path()).has_value());
    auto loaded = load_resources(dir.path());
    EXPECT_TRUE(loaded.has_value()) << loaded.error().message;
    if (loaded) resources = std::move(*loaded);
  }
};

TEST(SaveContinuation, SpritesPastTheSectorListLoadAndContinue) {
  const StrayLevel level;
  auto begin = [&] {
    auto g = start_level(level.resources, "E1M1", 3);
    EXPECT_TRUE(g.has_value()) << g.error().message;
    g->powerups.invulnerable = 1e9;
    return std::move(*g);
  };
  GameState straight = begin();
  const auto stray_sectors = [&](const GameState& g) {
    std::vector<std::int16_t> sectors;
    for (std::size_t k = 0; k < std::size(STRAY_SPRITES); ++k)
      sectors.push_back(g.world.sprites[level.first_stray + k].sectnum);
    return sectors;
  };
  const std::vector<std::int16_t> as_mapped{11, 300, 11, 32767, -5};
  ASSERT_EQ(stray_sectors(straight), as_mapped);
  run_ticks(straight, 0, 6000, level.resources);
  EXPECT_EQ(stray_sectors(straight), as_mapped);

  GameState first = begin();
  run_ticks(first, 0, 3000, level.resources);
  auto bytes = encode_game_save(first, "stray");
  ASSERT_TRUE(bytes.has_value());
  auto second = decode_game_save(level.resources, *bytes);
  ASSERT_TRUE(second.has_value()) << second.error().message;
  run_ticks(*second, 3000, 6000, level.resources);
  EXPECT_EQ(state_bytes(*second), state_bytes(straight));
}

}  // namespace
}  // namespace gw::save_continuation_test
