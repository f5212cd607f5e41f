// Firing, the pickup step and the HUD's power-up list allocate nothing once warmed up. The
// global allocation functions of this test program (all but the over-aligned ones, which
// stay the library's) count while a test asks them to; every other test runs them as plain
// malloc and free.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "engine/map_flags.h"
#include "game/game.h"
#include "game/inventory.h"
#include "game/play/spawn.h"
#include "game/resources.h"
#include "game/weapons.h"
#include "testkit/level_builder.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void* allocate(std::size_t n) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) {
  return allocate(n);
}
void* operator new[](std::size_t n) {
  return allocate(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

namespace gw {
namespace {

using testkit::LevelBuilder;

// Counts the allocations made while it lives.
struct AllocationCount {
  AllocationCount() {
    allocations = 0;
    counting = true;
  }
  ~AllocationCount() { counting = false; }
  long seen() const { return allocations.load(); }
};

TEST(WeaponsAllocation, SteadyFireAllocatesNothing) {
  LevelBuilder b;
  b.add_room(-8192, -8192, 8192, 8192, 0, -65536);
  for (int k = 0; k < 20; ++k) {  // breakable targets ahead, never broken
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
    g->arsenal.ammo[3] = MAX_AMMO[3];
    fire_weapon(*g, resources);
    pickup_step(*g);
  };
  fire();  // warms the scratch lists
  const std::int32_t before = g->world.sprite_rt[0].health;
  {
    const AllocationCount count;
    for (int i = 0; i < 100; ++i) fire();
    ActivePowerups shown = g->powerups.active();
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(count.seen(), 0);
  }
  EXPECT_LT(g->world.sprite_rt[0].health, before) << "the shots hit";
}

}  // namespace
}  // namespace gw
