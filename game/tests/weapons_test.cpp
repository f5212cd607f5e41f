#include "game/weapons.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "engine/map_flags.h"
#include "game/ai/combat.h"
#include "game/game.h"
#include "game/play/spawn.h"
#include "game/resources.h"
#include "game/types.h"
#include "testkit/level_builder.h"

namespace gw {
namespace {

using testkit::LevelBuilder;

constexpr double EYE_Z = -14336.0;  // the player stands at z 0 with the standing eye height

// A firing range: one large room, the player at its middle facing +x, and whatever the test
// adds to the level.
struct Range {
  GameState game;
  Resources resources;
};

std::unique_ptr<Range> make_range(LevelBuilder b) {
  auto r = std::make_unique<Range>();
  r->game.world = World::create("RANGE", b.build());
  r->game.triggers = Triggers::create(r->game.world);
  sync_sprite_state(r->game);
  Player& p = r->game.player;
  p.x = 0;
  p.y = 0;
  p.z = 0;
  p.sector = 0;
  p.angle = 0;
  return r;
}

LevelBuilder range_builder() {
  LevelBuilder b;
  b.add_room(-16384, -16384, 16384, 16384, 0, -65536);
  return b;
}

// A breakable object the shots can hit: in the shot list through its hitscan bit and X-record;
// clipdist 255 makes it wide enough for every pellet of a spread shot at close range.
int add_object(LevelBuilder& b, std::int32_t x, std::int32_t y, std::int32_t z) {
  const int s = b.add_sprite(0, x, y, z);
  b.sprite(s).cstat = SpriteCstat::HITSCAN;
  b.sprite(s).clipdist = 255;
  b.sprite(s).lotag = 420;
  b.set_xsprite(s, XSprite{});
  return s;
}

int add_enemy(LevelBuilder& b, std::int32_t x, std::int32_t y, std::int32_t z) {
  const int s = b.add_sprite(0, x, y, z);
  b.sprite(s).cstat = SpriteCstat::BLOCKING | SpriteCstat::HITSCAN;
  b.sprite(s).lotag = 201;
  return s;
}

// The weapon part of the game tick for a fire animation without callback frames: the
// Twin Guns mirror, one state-machine step, and the shot at animation time 1.
void weapon_step(Range& r, bool fire, bool alt, const QavDurationMap& lengths) {
  Arsenal& a = r.game.arsenal;
  a.akimbo = r.game.powerups.akimbo > 0;
  a.tick(fire, alt, lengths);
  if (a.state == WeaponState::Firing && a.anim_time == 1) fire_weapon(r.game, r.resources);
}

Arsenal holding(std::uint64_t row, std::int32_t ammo, WeaponState state, std::int32_t anim) {
  Arsenal a;
  a.owned[row] = true;
  a.current = row;
  a.pending = row;
  a.ammo[WEAPON_DEFS[row].ammo_type] = ammo;
  a.state = state;
  a.anim = anim;
  return a;
}

// ---- The weapon state machine, tick by tick ----

// A new animation that started at `tick` (counted from 1).
struct Step {
  int tick = 0;
  WeaponState state = WeaponState::Ready;
  std::int32_t anim = 0;
  bool operator==(const Step&) const = default;
};

std::string describe(const std::vector<Step>& steps) {
  std::string out;
  for (const Step& s : steps) {
    out += "(" + std::to_string(s.tick) + ", " + std::to_string(static_cast<int>(s.state)) + ", " +
           std::to_string(s.anim) + ") ";
  }
  return out;
}

struct Script {
  const char* name;
  Arsenal start;
  QavDurationMap lengths;
  bool fire;
  bool alt;
  bool twin_guns;
  int ticks;
  std::vector<Step> expected;  // every animation start
  std::int32_t ammo_after;     // of the starting row's type
  std::uint8_t barrels_after;
  std::uint64_t current_after;
};

std::vector<Script> scripts() {
  using enum WeaponState;
  std::vector<Script> s;
  s.push_back({"NewLevelRaisesTheHook",
               Arsenal{},
               {{0, 12}},
               false,
               false,
               false,
               12,
               {{12, Ready, 1}},
               0,
               2,
               1});
  s.push_back({"RaiseWithoutLengthTakes30Ticks",
               Arsenal{},
               {},
               false,
               false,
               false,
               30,
               {{30, Ready, 1}},
               0,
               2,
               1});
  // Auto-fire: each fire animation runs straight into the next while bullets last; then one
  // idle tick, and the empty rifle lowers to the hook.
  s.push_back(
      {"DrumRifleAutoFire",
       holding(4, 2, Ready, 65),
       {{66, 4}},
       true,
       false,
       false,
       40,
       {{1, Firing, 66}, {5, Firing, 66}, {9, Ready, 65}, {10, Lowering, 68}, {40, Raising, 0}},
       0,
       2,
       1});
  // No auto-fire: one tick in Ready with the idle animation between shots.
  s.push_back({"SignalPistolWaitsATickBetweenShots",
               holding(2, 5, Ready, 42),
               {{43, 3}},
               true,
               false,
               false,
               9,
               {{1, Firing, 43}, {4, Ready, 42}, {5, Firing, 43}, {8, Ready, 42}, {9, Firing, 43}},
               3,
               2,
               2});
  // Both barrels with alt fire and 3 shells: 1 shell, no barrels, reload; then alt again with
  // one shell fires the primary mode (two barrels: QAV 54) and empties the gun.
  s.push_back({"ScattergunBothBarrelsThenOneShell",
               holding(3, 3, Ready, 53),
               {{56, 2}, {57, 3}, {54, 2}},
               false,
               true,
               false,
               10,
               {{1, Firing, 56},
                {3, Reloading, 57},
                {6, Ready, 53},
                {7, Firing, 54},
                {9, Ready, 51},
                {10, Lowering, 58}},
               0,
               0,
               3});
  // One barrel left: alt fire is not possible, the primary mode fires with QAV 55.
  s.push_back({"ScattergunOneBarrelAltFiresPrimary",
               [] {
                 Arsenal a = holding(3, 5, Ready, 52);
                 a.barrels = 1;
                 return a;
               }(),
               {{55, 2}, {57, 3}},
               false,
               true,
               false,
               6,
               {{1, Firing, 55}, {3, Reloading, 57}, {6, Ready, 53}},
               4,
               2,
               3});
  s.push_back({"ScattergunEmptyBarrelsReloadInsteadOfFiring",
               [] {
                 Arsenal a = holding(3, 5, Ready, 51);
                 a.barrels = 0;
                 return a;
               }(),
               {{57, 3}},
               true,
               false,
               false,
               4,
               {{1, Reloading, 57}, {4, Ready, 53}},
               5,
               2,
               3});
  // The hook needs no ammunition and keeps swinging while the button is held.
  s.push_back({"HookSwingsWhileHeld",
               holding(1, 0, Ready, 1),
               {{2, 3}},
               true,
               false,
               false,
               7,
               {{1, Firing, 2}, {4, Firing, 2}, {7, Firing, 2}},
               0,
               2,
               1});
  // Twin Guns: the akimbo fire animation.
  s.push_back({"TwinGunsPistolFiresAkimbo",
               holding(2, 5, Ready, 46),
               {{47, 3}},
               true,
               false,
               true,
               4,
               {{1, Firing, 47}, {4, Ready, 46}},
               4,
               2,
               2});
  return s;
}

class WeaponScript : public testing::TestWithParam<Script> {};

TEST_P(WeaponScript, AnimationsStartOnTheHandWorkedTicks) {
  const Script& sc = GetParam();
  auto r = make_range(range_builder());
  r->game.arsenal = sc.start;
  if (sc.twin_guns) r->game.powerups.akimbo = 30.0;
  const std::uint64_t type = WEAPON_DEFS[sc.start.current].ammo_type;
  std::vector<Step> seen;
  for (int t = 1; t <= sc.ticks; ++t) {
    const Arsenal before = r->game.arsenal;
    weapon_step(*r, sc.fire, sc.alt, sc.lengths);
    const Arsenal& a = r->game.arsenal;
    if (a.anim_time == 0 && (a.anim != before.anim || a.state != before.state ||
                             before.anim_time != 0 || a.state == WeaponState::Firing)) {
      seen.push_back({t, a.state, a.anim});
    }
  }
  EXPECT_EQ(seen, sc.expected) << describe(seen);
  EXPECT_EQ(r->game.arsenal.ammo[type], sc.ammo_after);
  EXPECT_EQ(r->game.arsenal.barrels, sc.barrels_after);
  EXPECT_EQ(r->game.arsenal.current, sc.current_after);
}

INSTANTIATE_TEST_SUITE_P(Weapons, WeaponScript, testing::ValuesIn(scripts()),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Arsenal, OutOfAmmunitionLowersToTheBestLoadedRow) {
  Arsenal a = holding(4, 0, WeaponState::Ready, 65);
  a.owned[5] = true;
  a.ammo[4] = 3;  // Fire Lobber loaded
  a.owned[3] = true;
  a.ammo[2] = 0;  // Scattergun empty, so it is passed over
  EXPECT_FALSE(a.start_firing(false));
  EXPECT_EQ(a.state, WeaponState::Lowering);
  EXPECT_EQ(a.pending, 5u);
  EXPECT_EQ(a.anim, 68);

  Arsenal bare = holding(2, 0, WeaponState::Ready, 42);
  bare.owned[1] = false;  // nothing to fall back on
  EXPECT_FALSE(bare.start_firing(false));
  EXPECT_EQ(bare.state, WeaponState::Ready);
}

TEST(Arsenal, GiveWeapon) {
  Arsenal a;
  a.state = WeaponState::Ready;
  // New weapon: taken, ammunition added, lowering towards it.
  EXPECT_TRUE(a.give_weapon(4, 50));
  EXPECT_TRUE(a.owned[4]);
  EXPECT_EQ(a.ammo[3], 50);
  EXPECT_EQ(a.state, WeaponState::Lowering);
  EXPECT_EQ(a.pending, 4u);
  EXPECT_EQ(a.anim, 3);
  // Owned already: ammunition up to the maximum.
  EXPECT_TRUE(a.give_weapon(4, 500));
  EXPECT_EQ(a.ammo[3], MAX_AMMO[3]);
  // At the maximum: nothing changes and the pickup stays.
  const Arsenal full = a;
  EXPECT_FALSE(a.give_weapon(4, 50));
  EXPECT_EQ(a, full);
  // The hook has no ammunition: taken only when new.
  EXPECT_FALSE(a.give_weapon(1, 0));
  // A new weapon while firing is taken without lowering.
  Arsenal firing = holding(2, 5, WeaponState::Firing, 43);
  EXPECT_TRUE(firing.give_weapon(3, 8));
  EXPECT_EQ(firing.state, WeaponState::Firing);
  EXPECT_EQ(firing.ammo[2], 8);
  // Rows outside the table are refused.
  EXPECT_FALSE(firing.give_weapon(11, 8));
}

TEST(Arsenal, SelectWeapon) {
  Arsenal a = holding(2, 5, WeaponState::Ready, 42);
  for (const std::uint64_t row : {0u, 5u, 11u, 2u}) {  // row 0, not owned, outside, in hand
    a.select_weapon(row);
    EXPECT_EQ(a.state, WeaponState::Ready) << row;
  }
  a.select_weapon(1);
  EXPECT_EQ(a.state, WeaponState::Lowering);
  EXPECT_EQ(a.anim, 44);
  a.anim_time = 7;
  // During lowering a request only changes the row to come, even back to the one in hand.
  a.select_weapon(2);
  EXPECT_EQ(a.pending, 2u);
  EXPECT_EQ(a.anim_time, 7);
}

TEST(Arsenal, LoweringRaisesThePendingRowWithItsAkimboSet) {
  Arsenal a = holding(2, 5, WeaponState::Lowering, 3);
  a.owned[1] = true;
  a.current = 1;
  a.akimbo = true;
  a.tick(false, false, {});
  for (int t = 1; t < DEFAULT_QAV_TICKS; ++t) a.tick(false, false, {});
  EXPECT_EQ(a.state, WeaponState::Raising);
  EXPECT_EQ(a.current, 2u);
  EXPECT_EQ(a.anim, 45);
}

TEST(Arsenal, HexEffigyPicksItsFireAnimationFromItsOwnGenerator) {
  Arsenal a = holding(10, 9, WeaponState::Ready, 101);
  std::vector<std::int32_t> qavs;
  std::uint32_t rng = 7;
  std::vector<std::int32_t> expected;
  for (int i = 0; i < 6; ++i) {
    rng = rng * 1103515245u + 12345u;
    expected.push_back(EFFIGY_FIRE_QAVS[(rng >> 16) & 3]);
    ASSERT_TRUE(a.start_firing(false));
    qavs.push_back(a.anim);
  }
  EXPECT_EQ(qavs, expected);
  EXPECT_EQ(qavs[0], 103);
  EXPECT_EQ(a.anim_rng, static_cast<std::int32_t>(rng));
}

TEST(Arsenal, CanFire) {
  std::array<std::int32_t, AMMO_TYPES> ammo{};
  EXPECT_TRUE(Arsenal::can_fire(ammo, 0, false));
  EXPECT_TRUE(Arsenal::can_fire(ammo, 1, true));
  EXPECT_FALSE(Arsenal::can_fire(ammo, 2, false));
  ammo[1] = 7;
  EXPECT_TRUE(Arsenal::can_fire(ammo, 2, false));
  EXPECT_FALSE(Arsenal::can_fire(ammo, 2, true));  // the fan needs 8
  ammo[9] = 1;
  EXPECT_TRUE(Arsenal::can_fire(ammo, 10, true));  // cost 0 still needs one unit
  EXPECT_FALSE(Arsenal::can_fire(ammo, 11, false));
}

// A damaged `current` or `pending` is never used as an index: the hook stands in for it.
TEST(Arsenal, RowsOutsideTheTableActAsTheHook) {
  auto r = make_range(range_builder());
  Arsenal& a = r->game.arsenal;
  a.current = 99;
  a.pending = 1u << 31;
  a.state = WeaponState::Ready;
  EXPECT_TRUE(a.start_firing(false));
  EXPECT_EQ(a.anim, 2);
  fire_weapon(r->game, r->resources);
  a.state = WeaponState::Lowering;
  a.anim_time = DEFAULT_QAV_TICKS;
  a.tick(false, false, {});
  EXPECT_EQ(a.current, 1u);
  EXPECT_EQ(a.anim, 0);
}

TEST(Arsenal, AnimationTimeDoesNotOverflow) {
  Arsenal a = holding(2, 5, WeaponState::Firing, 43);
  a.anim_time = std::numeric_limits<std::int32_t>::max();
  a.tick(false, false, {});
  EXPECT_EQ(a.state, WeaponState::Ready);
}

// ---- Firing ----

TEST(FireWeapon, AmmunitionAndBarrels) {
  struct Case {
    std::uint64_t row;
    bool alt;
    std::int32_t before;
    std::uint8_t barrels_before;
    std::int32_t after;
    std::uint8_t barrels_after;
  };
  const Case cases[] = {
      {2, false, 5, 2, 4, 2},  {2, true, 8, 2, 0, 2},
      {2, true, 7, 2, 7, 2},  // too few
      {3, true, 3, 2, 1, 0},   {3, false, 1, 2, 0, 0},
      {3, false, 5, 2, 4, 1},  {4, true, 6, 2, 0, 2},
      {5, true, 5, 2, 0, 2},   {6, false, 1, 2, 0, 2},
      {7, false, 9, 2, 8, 2},  {7, true, 50, 2, 0, 2},
      {8, true, 36, 2, 1, 2},  {9, true, 5, 2, 0, 2},
      {10, false, 1, 2, 0, 2}, {10, true, 3, 2, 0, 2},  // area: 5, not below 0
      {10, true, 0, 2, 0, 2},  {1, false, 0, 2, 0, 2},
  };
  for (const Case& c : cases) {
    auto r = make_range(range_builder());
    Arsenal& a = r->game.arsenal;
    a = holding(c.row, c.before, WeaponState::Firing, 0);
    a.alt_fire = c.alt;
    a.barrels = c.barrels_before;
    fire_weapon(r->game, r->resources);
    const std::uint64_t type = WEAPON_DEFS[c.row].ammo_type;
    EXPECT_EQ(a.ammo[type], c.after) << "row " << c.row << " alt " << c.alt;
    EXPECT_EQ(a.barrels, c.barrels_after) << "row " << c.row << " alt " << c.alt;
  }
}

TEST(FireTargets, WhichSpritesAShotCanHit) {
  LevelBuilder b = range_builder();
  const int enemy = add_enemy(b, 1000, 0, 0);
  const int dying = add_enemy(b, 1100, 0, 0);
  const int beyond_ai = add_enemy(b, 1200, 0, 0);
  const int hidden = add_enemy(b, 1300, 0, 0);
  b.sprite(hidden).cstat |= SpriteCstat::HIDDEN;
  const int object = add_object(b, 1400, 0, 0);
  const int plain = b.add_sprite(0, 1500, 0, 0);  // no hitscan bit, no X-record
  b.sprite(plain).cstat = SpriteCstat::HITSCAN;
  const int far_enemy = add_enemy(b, 1000, 0, 0);
  b.sprite(far_enemy).x = 15000;
  auto r = make_range(b);
  r->game.ai[static_cast<std::size_t>(dying)] = AiState::Dying;
  r->game.ai.resize(static_cast<std::size_t>(beyond_ai));  // its entry is missing
  const std::vector<FireTarget> t = collect_fire_targets(r->game, -15001, 0);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].id, static_cast<std::uint64_t>(enemy));
  const DudeInfo row = *dude_info(201);
  EXPECT_EQ(t[0].radius, row.radius);
  EXPECT_EQ(t[0].top_z, -row.height);
  EXPECT_EQ(t[0].bottom_z, 256.0);
  EXPECT_EQ(t[1].id, static_cast<std::uint64_t>(beyond_ai));
  EXPECT_EQ(t[2].id, static_cast<std::uint64_t>(object));
  EXPECT_EQ(t[2].radius, 4.0 * 255);
  EXPECT_EQ(t[2].top_z, -8192.0);
  // The enemy at x 15000 is 30001 away from the shooter.
  EXPECT_EQ(collect_fire_targets(r->game, -15000, 0).size(), 4u);
}

}  // namespace
}  // namespace gw
