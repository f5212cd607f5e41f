// A long battle on a generated level: the same inputs give byte-identical saved states, also
// when the run is saved, loaded and continued along the way.
#include <gtest/gtest.h>

#include <chrono>

#include "combat_fixture.h"
#include "game/ai/dude_info.h"
#include "game/save/save_game.h"

namespace gw::battle_test {
namespace {

constexpr int BATTLE_TICKS = 20000;
constexpr int RELOAD_EVERY = 1000;

std::vector<std::int16_t> every_monster_type() {
  std::vector<std::int16_t> types;
  for (const DudeRow& row : DUDE_INFO) types.push_back(row.type);
  return types;
}

// Walks, turns, fires and throws in a fixed pattern.
TickInput battle_input(int t) {
  TickInput in;
  in.forward = (t / 240) % 3 == 0 ? 0.5 : 0.0;
  in.turn = (t / 600) % 2 == 0 ? 1.0 : -1.0;
  in.fire = (t % 50) < 10;
  in.alt_fire = (t % 700) == 3;
  return in;
}

Bytes saved(const GameState& g) {
  return encode_game_save(g, "battle").value();
}

struct Battle {
  Resources resources;
  GameState start;
};

Battle make_battle() {
  const Map level = testkit::battle_level(8, 8, 2048, 200, every_monster_type(), 60);
  Battle b{test::fixture_resources(every_monster_type(),
                                   {"I1", "M1", "A1", "R1", "D1", "D2", "D3", "UP"}, level),
           {}};
  b.start = test::level_state(b.resources);
  b.start.powerups.invulnerable = 1e9;  // the fight goes on for the whole run
  return b;
}

// The second run is saved, loaded and continued every 1,000 ticks; at each of those points
// and at the end its saved form equals the first run's.
TEST(Battle, SameInputsGiveTheSameGame) {
  const Battle b = make_battle();
  GameState one = b.start;
  GameState two = b.start;
  for (int t = 0; t < BATTLE_TICKS; ++t) {
    const TickInput in = battle_input(t);
    game_tick(one, b.resources, in);
    game_tick(two, b.resources, in);
    one.events.clear();
    two.events.clear();
    if ((t + 1) % RELOAD_EVERY == 0) {
      const Bytes at = saved(two);
      ASSERT_EQ(at, saved(one)) << "after tick " << t;
      two = decode_game_save(b.resources, at).value();
    }
  }
  EXPECT_EQ(saved(one), saved(two));
  // Something happened: monsters woke, fought and died.
  std::size_t awake = 0;
  for (const AiState s : one.ai) awake += s != AiState::Waiting && s != AiState::Idle ? 1 : 0;
  EXPECT_GT(awake, 20u);
  EXPECT_GT(one.kills, 0);
}

}  // namespace
}  // namespace gw::battle_test
