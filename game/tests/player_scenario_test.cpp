// Scenarios on levels from the level builder, driven only by tick input through the
// fixed-step driver and checked through the game state.
#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <variant>

#include "game/game.h"
#include "game/play/player.h"
#include "game/play/view.h"
#include "game/resources.h"
#include "game/world.h"
#include "testkit/level_builder.h"

namespace gw::player_scenario_test {
namespace {

using testkit::LevelBuilder;

// A game state for a built level with the player standing at (x, y) in `sector`.
GameState state_for(const LevelBuilder& b, int sector, double x, double y, double angle = 0) {
  GameState g;
  g.world = World::create("T", b.build());
  // Built from the world, so the world must be in place first; the lists below likewise take their
  // length from its sprites, one entry each.
  g.triggers = Triggers::create(g.world);
  g.ai.assign(g.world.sprites.size(), AiState::Waiting);
  g.attack_cd.assign(g.world.sprites.size(), 0.0);
  g.provoked.assign(g.world.sprites.size(), false);
  g.sees.assign(g.world.sprites.size(), false);
  g.player.x = x;
  g.player.y = y;
  g.player.angle = angle;
  g.player.sector = sector;
  // The feet go on the floor under (x, y), and the eye height for prev_view is worked out from
  // them, so this must come before prev_view is set.
  g.player.z = g.world.plane_heights_at(sector, x, y).floor_z;
  g.last_sector = sector;
  g.prev_view = {x, y, player_eye_z(g.player)};
  return g;
}

// Runs `seconds` of play at 60 frames a second with the same input.
void play(GameState& g, const Resources& r, const TickInput& in, double seconds) {
  // Adding 0.5 rounds to the nearest frame, so a product just below a whole number does not lose
  // one: 0.5 seconds give 30 frames. Each frame covers two ticks of 1/120 second.
  const int frames = static_cast<int>(seconds * 60.0 + 0.5);
  for (int i = 0; i < frames; ++i) run_fixed_steps(g, r, in, 1.0 / 60.0);
}

// Adds up every hurt event still queued, so the sum covers the whole scenario only while nothing
// empties g.events.
std::uint64_t health_lost(const GameState& g) {
  std::uint64_t lost = 0;
  for (const GameEvent& e : g.events)
    if (const auto* h = std::get_if<GameEvent::PlayerHurt>(&e.event)) lost += h->damage;
  return lost;
}

TEST(Scenario, WalkingIntoAWallSlidesAlongIt) {
  LevelBuilder b;
  const int room = b.add_room(0, 0, 8192, 8192, 0, -32768);
  const Resources r;
  // Facing 45 degrees into the east wall: the player ends pressed against it and keeps
  // moving north along it.
  GameState g = state_for(b, room, 7000, 1000, 256);
  TickInput in;
  in.forward = 1;
  play(g, r, in, 1.0);
  // The centre stops the body's radius of 64 short of the wall, at 8128.
  EXPECT_NEAR(g.player.x, 8192 - 64, 2.0);
  EXPECT_GT(g.player.y, 2500.0);
  EXPECT_EQ(g.player.sector, room);
  EXPECT_EQ(g.player.last_hit.kind, TaggedIndex::Wall);
}

TEST(Scenario, FallingFarHurtsOnLanding) {
  LevelBuilder b;
  // The ledge is 131072 above the pit, and both ceilings are level so nothing blocks the way
  // across. Under a gravity of 200000 the fall takes about 1.15 seconds, which the two seconds
  // without input leave room for.
  const int ledge = b.add_room(0, 0, 2048, 2048, -131072, -262144);
  const int pit = b.add_room(2048, 0, 6144, 2048, 0, -262144);
  b.join(ledge, pit);
  const Resources r;
  // 148 units from the edge at x 2048, a distance that half a second of walking covers.
  GameState g = state_for(b, ledge, 1900, 1024);
  g.skill = 2;
  TickInput in;
  in.forward = 1;
  play(g, r, in, 0.5);
  play(g, r, {}, 2.0);
  EXPECT_EQ(g.player.sector, pit);
  EXPECT_EQ(g.player.z, 0.0);
  EXPECT_TRUE(g.player.on_ground);
  EXPECT_LT(g.player.health, 100);
  // The events must account for exactly the health that is gone.
  EXPECT_EQ(health_lost(g), static_cast<std::uint64_t>(100 - g.player.health));
}

TEST(Scenario, ALowDropDoesNotHurt) {
  LevelBuilder b;
  // A drop of 4096 lands at a speed of about 40000, against about 229000 from the high ledge in
  // the test above.
  const int ledge = b.add_room(0, 0, 2048, 2048, -4096, -65536);
  const int floor = b.add_room(2048, 0, 6144, 2048, 0, -65536);
  b.join(ledge, floor);
  const Resources r;
  GameState g = state_for(b, ledge, 1900, 1024);
  TickInput in;
  in.forward = 1;
  play(g, r, in, 0.5);
  play(g, r, {}, 1.0);
  EXPECT_EQ(g.player.sector, floor);
  EXPECT_EQ(g.player.health, 100);
}

TEST(Scenario, DrowningWithoutTheDeepSuit) {
  LevelBuilder b;
  const int pool = b.add_room(0, 0, 4096, 4096, 0, -32768);
  XSector water;
  water.underwater = true;
  b.set_xsector(pool, water);
  const Resources r;
  GameState g = state_for(b, pool, 2048, 2048);
  // One second inside the limit; the next five carry the total to 24 seconds, four beyond it.
  play(g, r, {}, 19.0);
  EXPECT_EQ(g.player.health, 100);  // 20 s of breath
  play(g, r, {}, 5.0);
  EXPECT_LT(g.player.health, 100);
  EXPECT_TRUE(g.player.underwater);
}

TEST(Scenario, CrossingARoomOverRoomLink) {
  LevelBuilder b;
  const int upper = b.add_room(0, 0, 2048, 2048, 0, -32768);
  // The lower room's ceiling is at 0, the height of the upper room's floor, and the room lies
  // 10000 further along x.
  const int lower = b.add_room(10000, 0, 12048, 2048, 65536, 0);
  for (auto [sector, type, z] :
       {std::tuple{upper, std::int16_t{7}, 0}, std::tuple{lower, std::int16_t{6}, 0}}) {
    const int s = b.add_sprite(sector, sector == upper ? 1024 : 11024, 1024, z);
    b.sprite(s).lotag = type;
    b.sprite(s).cstat = 0x8000;
    XSprite x;
    // Both link sprites carry the same number, which pairs them.
    x.data1 = 1;
    b.set_xsprite(s, x);
  }
  const Resources r;
  GameState g = state_for(b, upper, 1024, 1024);
  // With no input, standing on the upper room's floor is enough to pass through.
  play(g, r, {}, 3.0);
  EXPECT_EQ(g.player.sector, lower);
  // The offset between the two sprites is added to the position: 1024 + 10000.
  EXPECT_NEAR(g.player.x, 11024, 1.0);
}

}  // namespace
}  // namespace gw::player_scenario_test
