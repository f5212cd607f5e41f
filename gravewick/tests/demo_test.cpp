// The demo folder played through: E1M1 from its start to the exit switch by a fixed list of
// input records, through the App (which carries the player into E1M2), with checks on the
// way; and every weapon of the demo drawn on screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "game/play/level_start.h"
#include "game/play/view.h"
#include "game/resources.h"
#include "game/weapons.h"
#include "gravewick/app/app.h"
#include "gravewick/app/startup.h"
#include "gravewick/hud/draw.h"
#include "testkit/demo_folder.h"

namespace gw::demo_test {
namespace {

using L = testkit::DemoE1m1;

Config demo_config() {
  Config c;
  c.sound = false;
  c.fullscreen = false;
  c.window_width = 320;
  c.window_height = 200;
  c.max_fps = 0;
  c.config_path = "";
  return c;
}

std::unique_ptr<App> demo_app(Config config = demo_config()) {
  auto resources = load_resources(testkit::shared_demo_folder());
  EXPECT_TRUE(resources.has_value());
  auto game = start_level_default_skill(*resources, "E1M1");
  EXPECT_TRUE(game.has_value());
  auto levels = build_level_list(resources->data_dir, resources->rff.entries);
  return std::make_unique<App>(std::move(config), std::move(*resources), std::move(*game),
                               std::move(levels), 0);
}

// One input record held for a number of ticks.
struct Step {
  TickInput in;
  int ticks = 1;
};

TickInput walk(double forward) {
  return {.forward = forward};
}
TickInput turn(double units) {
  return {.turn = units};
}
constexpr TickInput IDLE{};

// What the player did while the steps ran.
struct Trace {
  double highest_feet = 1e300;  // least z (z grows downward)
  double lowest_eye = 1e300;    // least eye height
};

// Runs the steps one tick at a time and lets the App take the game's events after each tick
// (level exits load the next level, carrying the player).
Trace play(App& app, std::span<const Step> steps) {
  Trace t;
  for (const Step& s : steps)
    for (int i = 0; i < s.ticks; ++i) {
      run_fixed_steps(app.game, app.resources, s.in, 1.0 / 120.0);
      t.highest_feet = std::min(t.highest_feet, app.game.player.z);
      t.lowest_eye = std::min(t.lowest_eye, app.game.player.eye_height);
      app.drain_game_events();
    }
  return t;
}

bool logged(const GameState& g, const std::string& text) {
  return std::find(g.message_log.begin(), g.message_log.end(), text) != g.message_log.end();
}

TEST(DemoWalk, FirstLevelPlaysThroughToTheExitAndCarriesThePlayer) {
  auto app = demo_app();
  const GameState& g = app->game;

  // The hall: a jump, then along the middle line over the key, the armour and the kit up to
  // the closed door, which opens when used. (Walking speed is 4600 units a second: a walk of n
  // ticks from standing, with the coasting after it, covers n x 4600 / 120 units.)
  const Trace jump = play(*app, std::vector<Step>{{{.jump = true}, 1}, {IDLE, 110}});
  EXPECT_LT(jump.highest_feet, -8000.0);
  EXPECT_EQ(g.player.z, 0.0);
  play(*app, std::vector<Step>{{walk(1), 120}, {IDLE, 40}});
  EXPECT_TRUE(g.player.keys[0]);
  EXPECT_EQ(g.player.armor[0], 50);
  EXPECT_EQ(g.player.sector, L::HALL);
  EXPECT_NEAR(g.player.x, 4096 - 64, 1.0);
  play(*app, std::vector<Step>{{{.use = true}, 1}, {IDLE, 160}});
  EXPECT_EQ(g.world.sectors[L::DOOR].ceiling.z, -24576);

  // The gallery: every weapon on the way to the crawlway's line.
  play(*app, std::vector<Step>{{walk(1), 62}, {IDLE, 60}});
  EXPECT_EQ(g.player.sector, L::GALLERY);
  EXPECT_NEAR(g.player.x, L::SOUTH_X, 300.0);
  for (std::size_t row = 1; row <= 10; ++row) EXPECT_TRUE(g.arsenal.owned[row]) << row;

  // Each weapon fired once down the range: its ammunition drops by the shot's cost.
  for (std::uint8_t row = 1; row <= 10; ++row) {
    play(*app, std::vector<Step>{{{.weapon_request = true, .weapon = row}, 1}, {IDLE, 60}});
    ASSERT_EQ(g.arsenal.current, row);
    ASSERT_EQ(g.arsenal.state, WeaponState::Ready) << int{row};
    const std::uint64_t type = WEAPON_DEFS[row].ammo_type;
    const std::int32_t before = g.arsenal.ammo[type];
    play(*app, std::vector<Step>{{{.fire = true}, 1}});
    EXPECT_EQ(g.arsenal.state, WeaponState::Firing) << int{row};
    if (row >= 2) {
      EXPECT_EQ(g.arsenal.ammo[type], before - WEAPON_DEFS[row].primary.ammo_per_shot) << int{row};
    }
    play(*app, std::vector<Step>{{IDLE, 90}});
  }

  // South: the crawlway refuses a standing player and lets a crouching one through.
  play(*app, std::vector<Step>{{turn(8), 64}, {walk(1), 60}, {IDLE, 30}});
  EXPECT_EQ(g.player.sector, L::GALLERY);
  EXPECT_NEAR(g.player.y, 4096 - 64, 1.0);
  const Trace crawl =
      play(*app, std::vector<Step>{{{.forward = 1, .crouch = true}, 220}, {IDLE, 60}});
  EXPECT_LT(crawl.lowest_eye, 7000.0);
  EXPECT_EQ(g.player.sector, L::HURT);
  EXPECT_NEAR(g.player.y, 8192 - 64, 1.0);  // at the closed gate
  EXPECT_LT(g.player.health, 100);          // the damaging floor

  // The gate opens with the key; the yard's three monsters fall to the rifle.
  play(*app, std::vector<Step>{{{.use = true}, 1}, {IDLE, 200}});
  EXPECT_EQ(g.world.sectors[L::GATE].ceiling.z, -24576);
  play(*app, std::vector<Step>{{{.weapon_request = true, .weapon = 4}, 1},
                               {walk(1), 35},
                               {IDLE, 40},
                               {{.fire = true}, 6},
                               {turn(8), 64},
                               {{.fire = true}, 6},
                               {turn(-16), 64},
                               {{.fire = true}, 6},
                               {IDLE, 60}});
  EXPECT_EQ(g.player.sector, L::YARD);
  EXPECT_EQ(g.kills, 3);
  EXPECT_EQ(g.total_kills, 3);
  EXPECT_GT(g.player.health, 0);

  // The lift: ridden up to the ledge, then the exit switch.
  play(*app, std::vector<Step>{{turn(8), 64}, {walk(1), 200}, {IDLE, 60}});
  EXPECT_EQ(g.player.sector, L::LIFT);
  play(*app, std::vector<Step>{{{.use = true}, 1}, {IDLE, 320}});
  EXPECT_EQ(g.player.z, L::LEDGE_FLOOR);
  const Player player = g.player;
  const Arsenal arsenal = g.arsenal;
  play(*app, std::vector<Step>{{walk(1), 80}, {IDLE, 40}});
  EXPECT_EQ(g.world.name, "E1M1");
  EXPECT_EQ(g.player.sector, L::LEDGE);
  const Player at_switch = g.player;
  play(*app, std::vector<Step>{{{.use = true}, 1}});

  // E1M2 starts with the weapons, health and armour carried.
  ASSERT_EQ(app->game.world.name, "E1M2");
  const GameState& next = app->game;
  EXPECT_EQ(next.arsenal.owned, arsenal.owned);
  EXPECT_EQ(next.arsenal.ammo, arsenal.ammo);
  EXPECT_EQ(next.player.health, at_switch.health);
  EXPECT_EQ(next.player.armor, player.armor);
  EXPECT_FALSE(logged(next, "You are dead. Press Use to restart."));
}

// Every weapon's idle picture, one-handed and with Twin Guns, lies on screen and stands on its
// bottom edge; its fire animation fires on a frame of its own.
TEST(DemoWeapons, EveryWeaponIsDrawnOnScreenAndFires) {
  auto app = demo_app();
  GameState& g = app->game;
  const ShadeTables& tables = app->shade_sets[0];
  for (std::size_t row = 1; row < WEAPON_ROWS; ++row) {
    const WeaponDef& def = WEAPON_DEFS[row];
    std::vector<std::int32_t> idles = {row == 3 ? 53 : def.qav_idle};
    if ((def.has_akimbo & 1) != 0) idles.push_back(def.qav_akimbo_idle);
    for (const std::int32_t id : idles) {
      SCOPED_TRACE(testing::Message() << "row " << row << " QAV " << id);
      const auto qav = qav_cache(g.anims, app->resources.rff, id);
      ASSERT_TRUE(qav);
      std::vector<std::uint32_t> frame(320 * 200, 0);
      draw_qav_frame(frame, 320, 200, app->resources.tiles, tables, *qav, 0, 0.0, 0.0, 0);
      std::size_t lit = 0, top = 200, bottom = 0;
      for (std::size_t i = 0; i < frame.size(); ++i) {
        if (frame[i] == 0) continue;
        ++lit;
        top = std::min(top, i / 320);
        bottom = std::max(bottom, i / 320);
      }
      EXPECT_GT(lit, 400u);
      EXPECT_EQ(bottom, 199u);
      EXPECT_GT(top, 100u);
    }
    for (const FireMode* mode : {&def.primary, &def.alternate}) {
      const auto fire = qav_cache(g.anims, app->resources.rff, mode->fire_qav);
      ASSERT_TRUE(fire) << row;
      EXPECT_TRUE(std::ranges::any_of(fire->frames, [](const QavFrame& f) {
        return f.callback > 0;
      })) << row;
    }
  }
}

}  // namespace
}  // namespace gw::demo_test
