/*
 * Checks the default values of GameState, then moves a fresh state over a used one and looks for
 * leftovers. The second test leans on the defaults that the first one pins: clock, rng, events and
 * level_messages are not set on the incoming state, so they must come back as a new GameState has
 * them.
 */
#include <gtest/gtest.h>

#include <utility>

#include "game/game.h"

namespace gw::game_state_test {
namespace {

// What level start leaves alone must already hold its level-start value.
TEST(GameState, DefaultsAreTheLevelStartValues) {
  const GameState g;
  EXPECT_TRUE(g.events.empty());
  EXPECT_TRUE(g.message_log.empty());
  EXPECT_TRUE(g.prev_sprite_pos.empty());
  EXPECT_TRUE(g.anims.seqs.empty() && g.anims.qavs.empty());
  EXPECT_EQ(g.inventory, Inventory{});
  EXPECT_EQ(g.arsenal, Arsenal{});
  EXPECT_EQ(g.powerups, Powerups{});
  EXPECT_EQ(g.damage_flash, 0.0);
  EXPECT_EQ(g.pickup_flash, 0.0);
  EXPECT_EQ(g.step_accum, 0.0);
  EXPECT_EQ(g.air, 20.0);
  EXPECT_EQ(g.prev_view, (std::array<double, 3>{0.0, 0.0, 0.0}));
  EXPECT_EQ(g.clock, 0);
  EXPECT_EQ(g.kills, 0);
  EXPECT_EQ(g.rng, 0x12345678u);
  EXPECT_EQ(g.held_use + g.held_weapon_key + g.held_prev_item + g.held_next_item + g.held_use_item,
            0);
  EXPECT_EQ(g.gib_flag, 0);
  EXPECT_EQ(g.started, 0);
}

// The application swaps in a new state whole; nothing of the old one stays behind.
TEST(GameState, ReplacedWhole) {
  GameState current;
  current.clock = 900;
  current.rng = 7;
  current.events.push_back(GameEvent{GameEvent::Sound{12}});
  // Two entries here against one in the incoming state tell replacing from appending: the result
  // must be a single Waiting, with neither Chase nor Dead left behind it.
  current.ai = {AiState::Chase, AiState::Dead};
  current.level_messages[3] = "The gate opens";

  GameState next;
  next.world.name = "E1M2";
  next.ai = {AiState::Waiting};
  current = std::move(next);

  EXPECT_EQ(current.world.name, "E1M2");
  EXPECT_EQ(current.clock, 0);
  EXPECT_EQ(current.rng, 0x12345678u);
  EXPECT_TRUE(current.events.empty());
  EXPECT_TRUE(current.level_messages.empty());
  EXPECT_EQ(current.ai, std::vector<AiState>{AiState::Waiting});
}

}  // namespace
}  // namespace gw::game_state_test
