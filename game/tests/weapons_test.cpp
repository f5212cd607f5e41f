#include "game/weapons.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/map_flags.h"
#include "game/ai/combat.h"
#include "game/game.h"
#include "game/play/projectiles.h"
#include "game/play/spawn.h"
#include "game/resources.h"
#include "game/types.h"
#include "testkit/level_builder.h"

namespace gw::weapons_test {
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

int add_enemy(LevelBuilder& b, std::int32_t x, std::int32_t y, std::int32_t z, int sector = 0) {
  const int s = b.add_sprite(sector, x, y, z);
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

TEST(Arsenal, OutOfAmmunitionFallsBackThroughTheRowsInOrder) {
  // Every weapon owned and loaded but the Hex Effigy in hand; each row fallen back to is
  // emptied in turn, so the next attempt finds the next row of the order, and last the hook.
  Arsenal a = holding(10, 0, WeaponState::Ready, 101);
  a.owned.fill(true);
  for (std::size_t t = 1; t + 1 < AMMO_TYPES; ++t) a.ammo[t] = 1;
  std::vector<std::uint64_t> order;
  for (int attempt = 0; attempt < 9; ++attempt) {
    Arsenal tried = a;
    EXPECT_FALSE(tried.start_firing(false));
    order.push_back(tried.pending);
    a.ammo[WEAPON_DEFS[tried.pending].ammo_type] = 0;
  }
  EXPECT_EQ(order, (std::vector<std::uint64_t>{4, 3, 8, 5, 2, 7, 9, 6, 1}));
}

TEST(Arsenal, AmmunitionIsCappedAtEachWeaponsMaximum) {
  const std::array<std::int32_t, 11> most{0, 0, 50, 100, 400, 200, 50, 400, 300, 100, 100};
  for (std::uint64_t row = 2; row < most.size(); ++row) {
    Arsenal a;
    a.give_weapon(row, 100000);
    EXPECT_EQ(a.ammo[WEAPON_DEFS[row].ammo_type], most[row]) << row;
    EXPECT_EQ(a.ammo[row - 1], most[row]) << row;  // weapon row r fires ammunition type r - 1
  }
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

// ---- One shot of every mode of every row, at a target ahead ----

constexpr std::int32_t TARGET_HEALTH = 100000;
constexpr std::int32_t TARGET_X = 600;

struct Fired {
  double x, y, z;
  double heading;  // radians
  double slope;
  double speed;
  std::int16_t type;
  SpriteRt rt;
};

// The projectiles placed since sprite `first`.
std::vector<Fired> projectiles_since(const GameState& g, std::size_t first) {
  std::vector<Fired> out;
  for (std::size_t i = first; i < g.world.sprites.size(); ++i) {
    const Sprite& s = g.world.sprites[i];
    if (s.statnum != STAT_PROJECTILE) continue;
    const SpriteRt& rt = g.world.sprite_rt[i];
    const double speed = std::hypot(rt.vx, rt.vy);
    out.push_back({static_cast<double>(s.x), static_cast<double>(s.y), static_cast<double>(s.z),
                   std::atan2(rt.vy, rt.vx), speed > 0 ? rt.vz / speed : 0.0, speed, s.lotag, rt});
  }
  return out;
}

struct RowShot {
  const char* name;
  std::uint64_t row;
  bool alt;
  bool twin_guns;
  bool fury;
  std::int32_t ammo_before;
  std::int32_t ammo_after;
  std::int32_t damage;      // taken by the target
  std::size_t projectiles;  // placed
  std::int16_t projectile_type;
  std::int32_t target_x = TARGET_X;  // a swing needs the target's middle within its reach
};

std::vector<RowShot> row_shots() {
  return {
      {"HookPrimary", 1, false, false, false, 0, 0, 12, 0, 0, 200},
      {"HookUnderFury", 1, true, false, true, 0, 0, 24, 0, 0, 200},
      {"HookOutOfReach", 1, false, false, false, 0, 0, 0, 0, 0, 225},
      {"PistolFlare", 2, false, false, false, 5, 4, 0, 1, 3000},
      {"PistolFan", 2, true, false, false, 8, 0, 0, 8, 3000},
      {"PistolTwinFlares", 2, false, true, false, 5, 4, 0, 2, 3000},
      {"ScattergunPrimary", 3, false, false, false, 10, 9, 12 * 5, 0, 0},
      {"ScattergunBoth", 3, true, false, false, 10, 8, 24 * 5, 0, 0},
      {"ScattergunTwin", 3, false, true, false, 10, 9, 2 * 12 * 5, 0, 0},
      {"RiflePrimary", 4, false, false, false, 10, 9, 6, 0, 0},
      {"RifleBurst", 4, true, false, false, 10, 4, 36, 0, 0},
      {"RifleTwinFury", 4, false, true, true, 10, 9, 24, 0, 0},
      {"LobberPrimary", 5, false, false, false, 10, 9, 0, 1, 3002},
      {"LobberFan", 5, true, false, false, 10, 5, 0, 3, 3002},
      {"LobberTwin", 5, false, true, false, 10, 9, 0, 2, 3002},
      {"SticksShort", 6, false, false, false, 3, 2, 0, 1, 3006},
      {"SticksLong", 6, true, false, false, 3, 2, 0, 1, 3006},
      {"TorchSpray", 7, false, false, false, 60, 59, 3, 0, 0},
      {"TorchBomb", 7, true, false, false, 60, 10, 0, 1, 3006},
      {"ArcBolt", 8, false, false, false, 40, 39, 0, 1, 3003},
      {"ArcFan", 8, true, false, false, 40, 5, 0, 7, 3003},
      {"ArcTwin", 8, false, true, false, 40, 39, 0, 2, 3003},
      {"SiphonBolt", 9, false, false, false, 10, 9, 0, 1, 3007},
      {"SiphonFan", 9, true, false, false, 10, 5, 0, 5, 3007},
      {"EffigyHex", 10, false, false, false, 2, 1, 20, 0, 0},
  };
}

class RowShotTest : public testing::TestWithParam<RowShot> {};

TEST_P(RowShotTest, AmmunitionShotsAndDamage) {
  const RowShot& c = GetParam();
  LevelBuilder b = range_builder();
  const int target = add_object(b, c.target_x, 0, -8000);
  b.sprite(target).clipdist = 100;
  auto r = make_range(b);
  GameState& g = r->game;
  g.world.sprite_rt[static_cast<std::size_t>(target)].health = TARGET_HEALTH;
  g.arsenal = holding(c.row, c.ammo_before, WeaponState::Firing, 0);
  g.arsenal.alt_fire = c.alt;
  g.arsenal.akimbo = c.twin_guns;
  if (c.fury) g.powerups.fury = 10;
  const std::size_t first = g.world.sprites.size();

  fire_weapon(g, r->resources);

  const WeaponDef& def = WEAPON_DEFS[c.row];
  const FireMode& m = c.alt ? def.alternate : def.primary;
  EXPECT_EQ(g.arsenal.ammo[def.ammo_type], c.ammo_after);
  EXPECT_EQ(TARGET_HEALTH - g.world.sprite_rt[static_cast<std::size_t>(target)].health, c.damage);
  const std::vector<Fired> shots = projectiles_since(g, first);
  ASSERT_EQ(shots.size(), c.projectiles);
  const std::size_t per_shot = c.twin_guns ? shots.size() / 2 : shots.size();
  for (std::size_t i = 0; i < shots.size(); ++i) {
    const Fired& f = shots[i];
    EXPECT_EQ(f.type, c.projectile_type);
    const auto kind = static_cast<std::size_t>(c.projectile_type - FIRST_PROJECTILE_TYPE);
    if (m.kind == FireKind::Thrown) {
      const double s = 0.75 * m.param2 + 0.25;
      EXPECT_NEAR(f.speed, PROJECTILE_SPEEDS[kind] * s, 1e-6);
      EXPECT_NEAR(f.rt.vz, -24576.0 * s - 24576.0 * m.param2, 1e-6);
      EXPECT_EQ(f.rt.ai_timer, static_cast<std::int32_t>(120 * m.param1.value));
      EXPECT_EQ(f.z, EYE_Z + 2048);
      continue;
    }
    EXPECT_NEAR(f.speed, PROJECTILE_SPEEDS[kind], 1e-6);
    EXPECT_EQ(f.z, EYE_Z + 1024);
    const std::size_t k = i % per_shot;
    double heading = 0;
    if (m.kind == FireKind::Fan) {
      heading =
          (static_cast<double>(k) / static_cast<double>(m.damage - 1) - 0.5) * m.param1.value * 2;
      EXPECT_LE(std::abs(f.slope), 0.02);
    } else {
      EXPECT_EQ(f.slope, 0.0);
    }
    EXPECT_NEAR(f.heading, heading, 1e-9);
    // 64 ahead of the muzzle, which Twin Guns move 24 to each side.
    const double side = c.twin_guns ? (i < per_shot ? -24.0 : 24.0) : 0.0;
    EXPECT_EQ(f.x, 64);
    EXPECT_EQ(f.y, side);
  }
}

INSTANTIATE_TEST_SUITE_P(Weapons, RowShotTest, testing::ValuesIn(row_shots()),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(FireWeapon, WeaponsWithoutAnAkimboSetFireOnceUnderTwinGuns) {
  for (const std::uint64_t row : {6u, 7u, 9u}) {
    auto r = make_range(range_builder());
    GameState& g = r->game;
    g.arsenal = holding(row, 60, WeaponState::Firing, 0);
    g.arsenal.alt_fire = row == 7;  // the Torch Can's bomb
    g.arsenal.akimbo = true;
    const std::size_t first = g.world.sprites.size();
    fire_weapon(g, r->resources);
    const std::vector<Fired> shots = projectiles_since(g, first);
    ASSERT_EQ(shots.size(), 1u) << row;
    EXPECT_EQ(shots[0].y, 0) << row;
  }
}

// Auto-aim takes the nearest enemy ahead within the cone that a shot could reach: something may
// stand between the player's eye and the enemies, and an enemy may be hidden.
enum class Between {
  Nothing,
  Pillar,      // from x 900 to 1100 and y -60 to 60
  Ledge,       // the player's floor ends at x 1024, above a pit whose floor is at z 65536
  LowCeiling,  // the player's ceiling ends at x 1024 at z -20480, below a tall hall
  ClosedDoor,  // a door from x 1024 to 1280, its ceiling down on its floor
  OpenDoor,    // the same door open
};

// The player's room is sector 0, from x -4096 to 1024 unless nothing stands in the way.
LevelBuilder sight_builder(Between between) {
  if (between == Between::Nothing || between == Between::Pillar) {
    LevelBuilder b = range_builder();
    if (between == Between::Pillar)
      b.add_inner_loop(0, {{900, -60}, {900, 60}, {1100, 60}, {1100, -60}});
    return b;
  }
  LevelBuilder b;
  const std::int32_t near_ceiling = between == Between::LowCeiling ? -20480 : -65536;
  const std::int32_t far_floor = between == Between::Ledge ? 65536 : 0;
  const int here = b.add_room(-4096, -4096, 1024, 4096, 0, near_ceiling);
  if (between == Between::Ledge || between == Between::LowCeiling) {
    b.join(here, b.add_room(1024, -4096, 16384, 4096, far_floor, -65536));
    return b;
  }
  const int door =
      b.add_room(1024, -4096, 1280, 4096, 0, between == Between::ClosedDoor ? 0 : -32768);
  const int beyond = b.add_room(1280, -4096, 16384, 4096, 0, -65536);
  b.join(here, door);
  b.join(door, beyond);
  return b;
}

struct SightEnemy {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool hidden = false;
  std::int32_t z = 0;  // its feet
};
struct SightCase {
  const char* name;
  Between between;
  std::vector<SightEnemy> enemies;
  int aimed;  // the enemy aimed at, or -1 for the view's own slope
};

const char* between_name(Between between) {
  switch (between) {
    case Between::Nothing:
      return "nothing between";
    case Between::Pillar:
      return "a pillar";
    case Between::Ledge:
      return "a ledge";
    case Between::LowCeiling:
      return "a low ceiling";
    case Between::ClosedDoor:
      return "a closed door";
    case Between::OpenDoor:
      return "an open door";
  }
  return "?";
}

void PrintTo(const SightCase& c, std::ostream* os) {
  *os << c.name << " (" << between_name(c.between) << ", enemies at";
  for (const SightEnemy& e : c.enemies)
    *os << " (" << e.x << ", " << e.y << ", " << e.z << (e.hidden ? ", hidden)" : ")");
  if (c.aimed < 0) {
    *os << ", aimed by the view)";
  } else {
    *os << ", aimed at enemy " << c.aimed << ")";
  }
}

class AutoAimInSight : public testing::TestWithParam<SightCase> {};

TEST_P(AutoAimInSight, AimsAtTheNearestEnemyInTheConeAndInSight) {
  const SightCase& c = GetParam();
  LevelBuilder b = sight_builder(c.between);
  for (const SightEnemy& e : c.enemies) {
    const int s = add_enemy(b, e.x, e.y, e.z);
    if (e.hidden) b.sprite(s).cstat |= SpriteCstat::HIDDEN;
  }
  auto r = make_range(b);
  GameState& g = r->game;
  g.arsenal = holding(2, 5, WeaponState::Firing, 0);
  const std::size_t first = g.world.sprites.size();
  fire_weapon(g, r->resources);
  const std::vector<Fired> shots = projectiles_since(g, first);
  ASSERT_EQ(shots.size(), 1u);
  double want = 0.0;  // looking level
  if (c.aimed >= 0) {
    const Sprite& s = g.world.sprites[static_cast<std::size_t>(c.aimed)];
    want = (s.z - 0.5 * dude_info(201)->height - EYE_Z) / s.x;
  }
  EXPECT_NEAR(shots[0].slope, want, 1e-9);
}

// Enemies 6144 tall, so aimed at 6144 above their feet. An enemy down in the pit at x 2000 is
// aimed at through the ledge's floor, one at x 11000 over its edge; one up in the hall at
// x 2000 through the low ceiling, one at x 11000 under its edge.
INSTANTIATE_TEST_SUITE_P(
    Weapons, AutoAimInSight,
    testing::ValuesIn(std::vector<SightCase>{
        {"InPlainView", Between::Nothing, {{2000, 0}}, 0},
        // Lateral 150 is within 0.08 x 2000 + 48, 200 is beyond 0.08 x 1000 + 48.
        {"NearestInTheCone",
         Between::Nothing,
         {{3000, 100}, {2000, -150}, {1000, 200}, {-500, 0}},
         1},
        {"BehindAPillar", Between::Pillar, {{2000, 0}}, -1},
        {"Hidden", Between::Nothing, {{2000, 0, true}}, -1},
        // The nearer enemies are behind the pillar or hidden; of the two in sight the
        // nearer wins.
        {"NearestSeenWins",
         Between::Pillar,
         {{1500, 0}, {1200, 100, true}, {4000, -300}, {3000, 250}},
         3},
        {"BelowTheLedge", Between::Ledge, {{2000, 0, false, 65536}}, -1},
        {"FarDownInThePit", Between::Ledge, {{2000, 0, false, 65536}, {11000, 0, false, 65536}}, 1},
        {"AboveTheLowCeiling", Between::LowCeiling, {{2000, 0, false, -40960}}, -1},
        {"FarUpInTheHall",
         Between::LowCeiling,
         {{2000, 0, false, -40960}, {11000, 0, false, -40960}},
         1},
        {"BehindAClosedDoor", Between::ClosedDoor, {{2000, 0}}, -1},
        {"ThroughAnOpenDoor", Between::OpenDoor, {{2000, 0}}, 0},
    }),
    [](const auto& p) { return std::string(p.param.name); });

TEST(FireWeapon, ViewSlopeWithoutATarget) {
  auto r = make_range(range_builder());
  GameState& g = r->game;
  g.player.horizon = 40;
  g.arsenal = holding(8, 5, WeaponState::Firing, 0);
  const std::size_t first = g.world.sprites.size();
  fire_weapon(g, r->resources);
  const std::vector<Fired> shots = projectiles_since(g, first);
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_NEAR(shots[0].slope, -4.0, 1e-9);
}

// The throw follows the aim: a bomb thrown while looking up climbs higher than one thrown
// looking level, and one thrown looking down stays lower, for both throws of the sticks.
TEST(FireWeapon, ThrownBombFollowsTheAim) {
  struct Flight {
    double horizon;
    double vz = 0.0;
    double peak_z = 0.0;  // the highest point of the flight (z grows downward)
  };
  for (const bool alt : {false, true}) {
    std::array<Flight, 3> flights{{{40.0}, {0.0}, {-40.0}}};  // up, level, down
    for (Flight& f : flights) {
      auto r = make_range(range_builder());
      GameState& g = r->game;
      g.player.horizon = f.horizon;
      g.arsenal = holding(6, 5, WeaponState::Firing, 0);
      g.arsenal.alt_fire = alt;
      const std::size_t first = g.world.sprites.size();
      fire_weapon(g, r->resources);
      const std::vector<Fired> shots = projectiles_since(g, first);
      ASSERT_EQ(shots.size(), 1u);
      const FireMode& m = alt ? WEAPON_DEFS[6].alternate : WEAPON_DEFS[6].primary;
      const double s = 0.75 * m.param2 + 0.25;
      const double slope = f.horizon / -160.0 * 16.0;
      f.vz = shots[0].rt.vz;
      EXPECT_NEAR(f.vz, (slope * PROJECTILE_SPEEDS[BOMB_KIND] - 24576.0) * s - 24576.0 * m.param2,
                  1e-6);
      f.peak_z = shots[0].z;
      for (int t = 0; t < 120 && g.world.sprites[first].statnum == STAT_PROJECTILE; ++t) {
        projectile_step(g, r->resources);
        f.peak_z = std::min(f.peak_z, static_cast<double>(g.world.sprites[first].z));
      }
    }
    EXPECT_LT(flights[0].vz, flights[1].vz) << alt;
    EXPECT_GT(flights[2].vz, flights[1].vz) << alt;
    EXPECT_LT(flights[0].peak_z, flights[1].peak_z) << alt;
    EXPECT_GT(flights[2].peak_z, flights[1].peak_z) << alt;
  }
}

TEST(FireWeapon, PelletOnAWallLeavesAPuffAndFlipsAVectorTrigger) {
  LevelBuilder b = range_builder();
  const int wall = b.wall_at(0, {16384, -16384});
  XWall xw;
  xw.trigger_vector = true;
  b.set_xwall(wall, xw);
  auto r = make_range(b);
  GameState& g = r->game;
  g.arsenal = holding(4, 5, WeaponState::Firing, 0);
  const std::size_t first = g.world.sprites.size();
  fire_weapon(g, r->resources);
  ASSERT_EQ(g.world.sprites.size(), first + 1);
  const Sprite& puff = g.world.sprites[first];
  EXPECT_EQ(puff.statnum, STAT_EFFECT);
  EXPECT_GE(g.world.sprite_rt[first].ai_state, 44);
  EXPECT_LE(g.world.sprite_rt[first].ai_state, 46);
  EXPECT_GT(puff.x, 16370);
  EXPECT_LT(puff.x, 16384);
  const auto x = static_cast<std::size_t>(g.world.walls[static_cast<std::size_t>(wall)].extra);
  EXPECT_EQ(g.world.xwalls[x].state, 1);
}

TEST(FireWeapon, SprayBurnsEnemiesAndLeavesItsFlame) {
  LevelBuilder b = range_builder();
  const int enemy = add_enemy(b, 500, 0, 0);
  auto r = make_range(b);
  GameState& g = r->game;
  g.world.sprite_rt[static_cast<std::size_t>(enemy)].health = 1000;
  g.arsenal = holding(7, 5, WeaponState::Firing, 0);
  const std::size_t first = g.world.sprites.size();
  fire_weapon(g, r->resources);
  EXPECT_EQ(g.world.sprite_rt[static_cast<std::size_t>(enemy)].burn_time, 480);
  EXPECT_LT(g.world.sprite_rt[static_cast<std::size_t>(enemy)].health, 1000);
  bool flame = false;
  for (std::size_t i = first; i < g.world.sprites.size(); ++i) {
    if (g.world.sprite_rt[i].ai_state == 55 && g.world.sprites[i].x == 300) flame = true;
  }
  EXPECT_TRUE(flame);
}

TEST(FireWeapon, MeleeOnAWallMakesItsSound) {
  auto r = make_range(range_builder());
  GameState& g = r->game;
  g.player.x = 16384 - 100;
  fire_weapon(g, r->resources);
  ASSERT_FALSE(g.events.empty());
  const auto* s = std::get_if<GameEvent::PositionalSound>(&g.events.back().event);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->sound, 500);
  EXPECT_NEAR(s->x, 16384, 1e-6);
}

TEST(FireWeapon, AreaAttackHitsEnemiesInSight) {
  LevelBuilder b = range_builder();
  const int seen = add_enemy(b, 3000, 0, 0);
  const int far = add_enemy(b, 11000, 0, 0);
  auto r = make_range(b);
  GameState& g = r->game;
  for (const int s : {seen, far}) g.world.sprite_rt[static_cast<std::size_t>(s)].health = 1000;
  g.arsenal = holding(10, 3, WeaponState::Firing, 0);
  g.arsenal.alt_fire = true;
  fire_weapon(g, r->resources);
  EXPECT_EQ(g.world.sprite_rt[static_cast<std::size_t>(seen)].health, 940);
  EXPECT_EQ(g.world.sprite_rt[static_cast<std::size_t>(far)].health, 1000);
  EXPECT_EQ(g.arsenal.ammo[9], 0);
  bool sound = false;
  for (const GameEvent& e : g.events) {
    if (const auto* s = std::get_if<GameEvent::Sound>(&e.event)) sound |= s->sound == 463;
  }
  EXPECT_TRUE(sound);
}

// A waiting monster 4500 behind the player hears hitscan and fan shots but not a single
// projectile, a swing or a throw.
TEST(FireWeapon, NoiseWakesMonstersByFireKind) {
  struct Case {
    std::uint64_t row;
    bool alt;
    bool wakes;
  };
  const Case cases[] = {{4, false, true},  {2, true, true},   {2, false, false},
                        {1, false, false}, {7, false, false}, {6, false, false}};
  for (const Case& c : cases) {
    LevelBuilder b = range_builder();
    const int listener = add_enemy(b, -4500, 0, 0);
    auto r = make_range(b);
    GameState& g = r->game;
    g.arsenal = holding(c.row, 50, WeaponState::Firing, 0);
    g.arsenal.alt_fire = c.alt;
    fire_weapon(g, r->resources);
    const AiState ai = g.ai[static_cast<std::size_t>(listener)];
    EXPECT_EQ(ai != AiState::Waiting, c.wakes) << c.row << " " << c.alt;
  }
}

// Every projectile of a fan may grow the sprite list; nothing may point into the old one.
TEST(FireWeapon, SpritesGrowingMidShotAreSafe) {
  LevelBuilder b = range_builder();
  add_object(b, TARGET_X, 0, -8000);
  auto r = make_range(b);
  GameState& g = r->game;
  for (const auto& [row, alt] : {std::pair{8u, true}, std::pair{6u, false}, std::pair{3u, true}}) {
    g.world.sprites.shrink_to_fit();
    g.world.sprite_rt.shrink_to_fit();
    g.arsenal = holding(row, 50, WeaponState::Firing, 0);
    g.arsenal.alt_fire = alt;
    fire_weapon(g, r->resources);
  }
  EXPECT_GE(g.world.sprites.size(), 9u);
}

}  // namespace
}  // namespace gw::weapons_test
