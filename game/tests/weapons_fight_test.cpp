// A long fight through the game tick: every weapon in turn, both fire modes, Twin Guns and
// Fury, pickups and the inventory keys, against a gallery of monsters. The same inputs give
// byte-identical saved states.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "combat_fixture.h"
#include "engine/rff.h"
#include "game/ai/dude_info.h"
#include "game/inventory.h"
#include "game/play/level_start.h"
#include "game/play/tick.h"
#include "game/save/save_game.h"
#include "game/weapons.h"
#include "testkit/map_writer.h"
#include "testkit/monster_fixtures.h"
#include "testkit/rff_writer.h"
#include "testkit/weapon_fixtures.h"

namespace gw::weapons_fight_test {
namespace {

constexpr int FIGHT_TICKS = 10000;

std::vector<std::int16_t> monster_types() {
  std::vector<std::int16_t> types;
  for (const DudeRow& row : DUDE_INFO) types.push_back(row.type);
  return types;
}

// The animations of every weapon row: those that fire, and the rest.
std::vector<std::int32_t> weapon_qavs(bool fire) {
  std::vector<std::int32_t> ids;
  for (const WeaponDef& d : WEAPON_DEFS) {
    if (fire) {
      ids.insert(ids.end(), {d.primary.fire_qav, d.alternate.fire_qav, d.qav_akimbo_fire});
    } else {
      ids.insert(ids.end(), {d.qav_raise, d.qav_idle, d.qav_lower, d.qav_akimbo_raise,
                             d.qav_akimbo_idle, d.qav_akimbo_lower});
    }
  }
  if (fire) {
    ids.insert(ids.end(), {SCATTERGUN_FIRE2_QAV, SCATTERGUN_FIRE1_QAV});
    ids.insert(ids.end(), EFFIGY_FIRE_QAVS.begin(), EFFIGY_FIRE_QAVS.end());
  } else {
    ids.insert(ids.end(), SCATTERGUN_IDLE_QAVS.begin(), SCATTERGUN_IDLE_QAVS.end());
    ids.push_back(SCATTERGUN_RELOAD_QAV);
  }
  return ids;
}

Resources fight_resources(const Map& level) {
  testkit::RffBuilder rff;
  rff.add("TEST", "MAP", 0, testkit::write_map(level));
  testkit::add_effect_seqs(rff, test::FIXTURE_EFFECT_SEQS);
  std::vector<std::uint16_t> bases;
  for (const std::int16_t t : monster_types()) {
    const std::uint16_t base = dude_info(t)->seq_base;
    if (std::find(bases.begin(), bases.end(), base) != bases.end()) continue;
    bases.push_back(base);
    testkit::add_monster_seqs(rff, base, "T" + std::to_string(base),
                              {"I1", "M1", "A1", "R1", "D1", "D2", "D3", "UP"});
  }
  testkit::add_weapon_qavs(rff, weapon_qavs(true), true);
  testkit::add_weapon_qavs(rff, weapon_qavs(false), false);
  Resources r;
  r.rff = open_rff(rff.build()).value();
  return r;
}

// Fire mostly held, alternate fire now and then, a new weapon every 1,000 ticks, some
// walking and turning, and the three inventory keys.
TickInput fight_input(int t) {
  TickInput in;
  in.weapon_request = t % 1000 < 5;
  in.weapon = static_cast<std::uint8_t>(1 + (t / 1000) % 10);
  in.fire = t % 200 < 150;
  in.alt_fire = t % 400 >= 300 && t % 400 < 340;
  in.turn = (t / 300) % 2 == 0 ? 0.25 : -0.25;
  in.forward = (t / 500) % 4 == 1 ? 0.6 : 0.0;
  in.prev_item = t % 1500 == 10;
  in.next_item = t % 1500 == 700;
  in.use_item = t % 900 == 50;
  return in;
}

TEST(WeaponsFight, SameInputsGiveTheSameGame) {
  const std::vector<std::int16_t> pickups{41, 42, 43,  44,  45,  46,  48,  49,  50,  67,
                                          72, 76, 108, 117, 127, 107, 118, 140, 100, 70};
  const Map level = testkit::gallery(8192, 36, monster_types(), 20, pickups);
  const Resources res = fight_resources(level);
  GameState start = start_level(res, "TEST", DEFAULT_SKILL).value();
  start.arsenal.owned.fill(true);
  start.arsenal.ammo = MAX_AMMO;
  start.powerups.invulnerable = 1e9;
  start.powerups.akimbo = 20;
  start.powerups.fury = 10;
  start.player.health = 50;

  GameState one = start;
  GameState two = start;
  for (int t = 0; t < FIGHT_TICKS; ++t) {
    const TickInput in = fight_input(t);
    game_tick(one, res, in);
    game_tick(two, res, in);
    ASSERT_EQ(one.events, two.events) << "tick " << t;
    one.events.clear();
    two.events.clear();
    if ((t + 1) % 2500 == 0) {
      ASSERT_EQ(encode_game_save(one, "fight").value(), encode_game_save(two, "fight").value())
          << "after tick " << t;
    }
  }
  EXPECT_EQ(encode_game_save(one, "fight").value(), encode_game_save(two, "fight").value());

  // The fight happened: ammunition was spent, monsters died, pickups were taken.
  int spent = 0;
  for (std::size_t t = 1; t < AMMO_TYPES; ++t) spent += one.arsenal.ammo[t] < MAX_AMMO[t] ? 1 : 0;
  EXPECT_GE(spent, 5);
  EXPECT_GT(one.kills, 0);
  EXPECT_TRUE(std::any_of(one.message_log.begin(), one.message_log.end(),
                          [](const std::string& m) { return m.starts_with("Picked up"); }));
}

// Through the game tick the shot comes at the fire animation's callback frame: frame 1 of
// four three-tick frames, so three ticks after each animation start; the rifle fires again
// at each animation end while the button is held and bullets last, then lowers to the hook.
TEST(WeaponsFight, RifleFiresAtTheCallbackFrame) {
  const Map level = testkit::gallery(4096, 0, {}, 0, {});
  const Resources res = fight_resources(level);
  GameState g = start_level(res, "TEST", DEFAULT_SKILL).value();
  Arsenal& a = g.arsenal;
  a.owned[4] = true;
  a.ammo[3] = 3;
  a.current = a.pending = 4;
  a.state = WeaponState::Ready;
  a.anim = WEAPON_DEFS[4].qav_idle;
  TickInput in;
  in.fire = true;
  std::vector<int> shots;
  int lowered = 0;
  for (int t = 1; t <= 40; ++t) {
    const std::int32_t before = a.ammo[3];
    game_tick(g, res, in);
    if (a.ammo[3] < before) shots.push_back(t);
    if (lowered == 0 && a.state == WeaponState::Lowering) lowered = t;
  }
  constexpr int cycle = testkit::FIXTURE_QAV_FRAMES * testkit::FIXTURE_QAV_TICKS;
  constexpr int first = 1 + testkit::FIXTURE_QAV_FIRE_FRAME * testkit::FIXTURE_QAV_TICKS;
  EXPECT_EQ(shots, (std::vector<int>{first, first + cycle, first + 2 * cycle}));
  EXPECT_EQ(shots, (std::vector<int>{4, 16, 28}));
  // The third animation ends at tick 37 (idle), and tick 38 finds the rifle empty.
  EXPECT_EQ(lowered, 38);
  EXPECT_EQ(a.pending, 1u);
}

}  // namespace
}  // namespace gw::weapons_fight_test
