// Firing, the pickup step and the HUD's power-up list allocate nothing once warmed up.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>

#include "alloc_count.h"
#include "engine/map_flags.h"
#include "game/game.h"
#include "game/inventory.h"
#include "game/play/spawn.h"
#include "game/resources.h"
#include "game/weapons.h"
#include "testkit/level_builder.h"

namespace gw::weapons_alloc_test {
namespace {

using testkit::LevelBuilder;

// Builds a one-room level with a row of sprites, fires one round to warm up, then counts heap
// allocations over 100 more rounds plus one query of the active power-ups. The count must be zero,
// and a drop in sprite health shows the rounds did real work.
TEST(WeaponsAllocation, SteadyFireAllocatesNothing) {
  LevelBuilder b;
  b.add_room(-8192, -8192, 8192, 8192, 0, -65536);
  for (int k = 0; k < 20; ++k) {  // breakable targets ahead, never broken
    // The second coordinate runs from 600 to 1550, well inside the room's 8192 limit.
    const int s = b.add_sprite(0, 600 + 50 * k, 0, -8000);
    b.sprite(s).cstat = SpriteCstat::HITSCAN;
    b.sprite(s).clipdist = 255;
    b.sprite(s).lotag = 420;
    b.set_xsprite(s, XSprite{});
  }
  auto g = std::make_unique<GameState>();
  g->world = World::create("ALLOC", b.build());
  g->triggers = Triggers::create(g->world);
  sync_sprite_state(*g);
  for (SpriteRt& rt : g->world.sprite_rt) rt.health = 1'000'000'000;
  g->player.sector = 0;
  g->powerups.akimbo = 30;
  g->arsenal.owned[4] = true;
  g->arsenal.current = 4;
  g->arsenal.akimbo = true;
  g->arsenal.state = WeaponState::Firing;
  const Resources resources;
  auto fire = [&] {
    // Refilled before each shot, so 101 rounds cannot run the ammo down.
    g->arsenal.ammo[3] = MAX_AMMO[3];
    fire_weapon(*g, resources);
    pickup_step(*g);
  };
  fire();  // warms the scratch lists
  // Read after the warm-up, so only hits from the counted rounds can satisfy the last check.
  const std::int32_t before = g->world.sprite_rt[0].health;
  // Kept outside the lambda so the assertion on it runs after counting ends.
  std::size_t shown = 0;
  const testalloc::Counts counts = testalloc::count_during([&] {
    for (int i = 0; i < 100; ++i) fire();
    shown = g->powerups.active().size();
  });
  EXPECT_EQ(shown, 1u);
  EXPECT_EQ(counts.allocations, 0u);
  EXPECT_LT(g->world.sprite_rt[0].health, before) << "the shots hit";
}

}  // namespace
}  // namespace gw::weapons_alloc_test
