// The demo folder played through: E1M1 from its start to the exit switch by a fixed list of
// input records, through the App (which carries the player into E1M2), with checks on the
// way; and every weapon of the demo drawn on screen.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <optional>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "app_fixture.h"
#include "engine/fileio.h"
#include "engine/map_flags.h"
#include "engine/smk.h"
#include "engine/text.h"
#include "game/ai/dude_info.h"
#include "game/play/level_start.h"
#include "game/play/view.h"
#include "game/resources.h"
#include "game/types.h"
#include "game/weapons.h"
#include "gravewick/app/app.h"
#include "gravewick/app/scene.h"
#include "gravewick/app/startup.h"
#include "gravewick/app/window.h"
#include "gravewick/audio/audio.h"
#include "gravewick/audio/mixer.h"
#include "gravewick/hud/draw.h"
#include "gravewick/hud/hud.h"
#include "gravewick/movie/movie.h"
#include "testkit/demo_folder.h"
#include "testkit/scratch.h"

namespace gw::demo_test {
namespace {

using L = testkit::DemoE1m1;

std::unique_ptr<App> demo_app(Config config = test::headless_config()) {
  return test::app_on(testkit::shared_demo_folder(), std::move(config), "E1M1");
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
  double highest_feet = 1e300;        // least z (z grows downward)
  double lowest_eye = 1e300;          // least eye height
  std::vector<std::int32_t> sectors;  // each sector entered, in order
  bool underwater = false;            // under water at some tick
  double least_air = 1e300;
};

// Runs the steps one tick at a time and lets the App take the game's events after each tick
// (level exits load the next level, carrying the player).
Trace play(App& app, std::span<const Step> steps) {
  Trace t;
  std::int32_t sector = app.game.player.sector;
  for (const Step& s : steps)
    for (int i = 0; i < s.ticks; ++i) {
      run_fixed_steps(app.game, app.resources, s.in, 1.0 / 120.0);
      const Player& p = app.game.player;
      t.highest_feet = std::min(t.highest_feet, p.z);
      t.lowest_eye = std::min(t.lowest_eye, p.eye_height);
      if (p.sector != sector) t.sectors.push_back(sector = p.sector);
      t.underwater = t.underwater || p.underwater;
      t.least_air = std::min(t.least_air, app.game.air);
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

  // The gate opens with the key; the yard's two monsters fall to the rifle.
  play(*app, std::vector<Step>{{{.use = true}, 1}, {IDLE, 200}});
  EXPECT_EQ(g.world.sectors[L::GATE].ceiling.z, -24576);
  play(*app, std::vector<Step>{{{.weapon_request = true, .weapon = 4}, 1},
                               {walk(1), 35},
                               {IDLE, 40},
                               {{.fire = true}, 6},
                               {turn(8), 64},
                               {{.fire = true}, 6},
                               {IDLE, 60}});
  EXPECT_EQ(g.player.sector, L::YARD);
  EXPECT_EQ(g.kills, 2);
  EXPECT_EQ(g.total_kills, 3);
  EXPECT_GT(g.player.health, 0);

  // The lift: ridden up to the ledge, where the flyer falls too; then the exit switch.
  play(*app, std::vector<Step>{{turn(-8), 64}, {walk(1), 200}, {IDLE, 60}});
  EXPECT_EQ(g.player.sector, L::LIFT);
  play(*app, std::vector<Step>{{{.use = true}, 1}, {IDLE, 320}});
  EXPECT_EQ(g.player.z, L::LEDGE_FLOOR);
  play(*app, std::vector<Step>{{turn(8), 32}, {{.fire = true}, 6}, {turn(-8), 32}, {IDLE, 60}});
  EXPECT_EQ(g.kills, 3);
  EXPECT_GT(g.player.health, 0);
  const Player player = g.player;
  const Arsenal arsenal = g.arsenal;
  play(*app, std::vector<Step>{{walk(1), 80}, {IDLE, 40}});
  EXPECT_EQ(g.world.name, "E1M1");
  EXPECT_EQ(g.player.sector, L::EXIT);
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

// The yard's fight leaves a player time to aim: one standing in the yard with the level's
// starting health and no armour, doing nothing while its monsters attack, still lives after
// eight seconds (the walk-through's rifle needs under two). The flyer on the ledge does not
// join in: the yard cannot see it.
TEST(DemoWalk, TheYardsMonstersLeaveAPlayerTimeToAim) {
  auto app = demo_app();
  Player& p = app->game.player;
  p.x = L::SOUTH_X;
  p.y = L::YARD_STAND_Y;
  p.z = 256;
  p.sector = L::YARD;
  p.angle = 512;
  int ticks = 0;
  while (app->game.player.health > 0 && ticks < 30 * 120) {
    play(*app, std::vector<Step>{{IDLE, 1}});
    ++ticks;
  }
  EXPECT_GE(ticks, 8 * 120);
}

// The annex off the walk-through's path: up the walkway through the doorway beside the grille,
// along its line of items and power-ups, into the pool, whose floor lets the player fall into
// the flooded room under it (taking the Deep Suit there), and out by the teleporter.
TEST(DemoWalk, AnnexPoolDropsIntoTheFloodedRoomAndTheTeleporterLeadsBack) {
  auto app = demo_app();
  const GameState& g = app->game;
  play(*app,
       std::vector<Step>{{walk(1), 13}, {IDLE, 40}, {turn(-8), 64}, {walk(1), 72}, {IDLE, 40}});
  EXPECT_EQ(g.player.sector, L::WALK);
  EXPECT_GT(g.player.z, 0.0);  // down the ramp
  EXPECT_LT(g.player.z, L::POOL_FLOOR);

  play(*app, std::vector<Step>{{turn(8), 64}, {walk(1), 34}, {IDLE, 40}});
  for (const std::size_t item : {2u, 3u, 4u})
    EXPECT_EQ(g.inventory.amounts[item], ITEM_FULL_AMOUNTS[item]) << item;
  for (const double timer : {g.powerups.invisible, g.powerups.invulnerable, g.powerups.reflect,
                             g.powerups.slow_fall, g.powerups.fury})
    EXPECT_GT(timer, 0.0);

  // Back to the pool's middle line and north into it, at three quarters of walking speed, so
  // that the fall brings the player down by the Deep Suit.
  play(*app, std::vector<Step>{{turn(16), 64}, {walk(1), 20}, {IDLE, 40}, {turn(8), 64}});
  ASSERT_EQ(g.player.sector, L::WALK);
  const Trace dive = play(*app, std::vector<Step>{{walk(0.75), 120}});
  EXPECT_EQ(dive.sectors, (std::vector<std::int32_t>{L::POOL, L::UNDER, L::WALK}));
  EXPECT_TRUE(dive.underwater);
  EXPECT_LT(dive.least_air, 20.0);
  EXPECT_EQ(g.inventory.amounts[1], ITEM_FULL_AMOUNTS[1]);  // the Deep Suit
  EXPECT_FALSE(g.player.underwater);
  EXPECT_EQ(g.player.x, 1536.0);  // the teleporter's landing place, walking on south
  EXPECT_EQ(g.player.angle, 512.0);
  EXPECT_EQ(g.player.health, 100);
  // The walkway's message when first entered, and the secret of the Deep Suit.
  EXPECT_TRUE(logged(g, "A pool, and something glints far below."));
  EXPECT_TRUE(logged(g, "You found a secret area!"));

  // The pool's walls glow and fade with its light wave.
  const std::size_t pool_wall = static_cast<std::size_t>(g.world.sectors[L::POOL].wallptr);
  std::set<std::int32_t> shades;
  for (int i = 0; i < 240; ++i) {
    play(*app, std::vector<Step>{{IDLE, 1}});
    shades.insert(g.world.walls[pool_wall].shade);
  }
  EXPECT_GT(shades.size(), 10u);
}

// The barrels in the hall's corner: a shot at the first sets off the other two, and the
// shooter, out of the blast, is not hurt.
std::ptrdiff_t barrels_left(const GameState& g) {
  return std::ranges::count_if(
      g.world.sprites, [](const Sprite& s) { return s.lotag == 400 && s.statnum != FREE_STATNUM; });
}

std::size_t monsters_alive(const GameState& g) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < g.world.sprites.size(); ++i) {
    const Sprite& s = g.world.sprites[i];
    if (s.statnum != FREE_STATNUM && is_enemy_type(s.lotag) && is_alive(g.ai_of(i))) ++n;
  }
  return n;
}

// A demo with `row` given and raised.
std::unique_ptr<App> demo_holding(std::uint64_t row) {
  auto app = demo_app();
  EXPECT_TRUE(app->game.arsenal.give_weapon(row, 50));
  const auto n = static_cast<std::uint8_t>(row);
  play(*app, std::vector<Step>{{{.weapon_request = true, .weapon = n}, 1}, {IDLE, 60}});
  return app;
}

TEST(DemoWalk, OneShotBarrelSetsOffTheOthers) {
  auto app = demo_holding(4);
  GameState& g = app->game;
  ASSERT_EQ(barrels_left(g), 3);

  // From 1500 units west of the first barrel, aimed at its middle (4096 above the floor).
  constexpr double distance = 1500.0;
  g.player.x = L::BARRELS[0][0] - distance;
  g.player.y = L::BARRELS[0][1];
  g.player.angle = 0.0;
  g.player.horizon = -(14336.0 - 4096.0) / distance * 160.0 / 16.0;
  play(*app, std::vector<Step>{{{.fire = true}, 1}, {IDLE, 120}});
  EXPECT_EQ(barrels_left(g), 0);
  EXPECT_EQ(g.player.health, 100);
  EXPECT_EQ(g.player.sector, L::HALL);
}

// Facing a barrel of the hall, one shot of the Scattergun or the Drum Rifle sets the barrels
// off over a good part of the looks from level to far down, while the level's monsters stand
// alive in the other rooms, out of sight, and draw no shot towards them: from the north the
// brute in the yard and from the north-west the gunner there stand in the aim's cone beyond
// the barrel, behind the hall's walls.
struct BarrelShot {
  const char* name;
  double x, y;
  int barrel;
  std::uint64_t row;
};
void PrintTo(const BarrelShot& c, std::ostream* os) {
  *os << c.name << " (from (" << real_text(c.x) << ", " << real_text(c.y) << ") at barrel "
      << c.barrel << ", weapon row " << c.row << ")";
}

class DemoBarrelShots : public testing::TestWithParam<BarrelShot> {};

TEST_P(DemoBarrelShots, SetTheBarrelsOffAtManyLooks) {
  const BarrelShot& c = GetParam();
  const double bx = L::BARRELS[c.barrel][0];
  const double by = L::BARRELS[c.barrel][1];
  double angle = std::atan2(by - c.y, bx - c.x) * 1024.0 / std::numbers::pi;
  if (angle < 0.0) angle += 2048.0;
  int set_off = 0;
  for (int k = 0; k <= 50; ++k) {
    auto app = demo_holding(c.row);
    GameState& g = app->game;
    const std::size_t monsters = monsters_alive(g);
    ASSERT_GT(monsters, 0u);
    g.player.x = c.x;
    g.player.y = c.y;
    g.player.angle = angle;
    g.player.horizon = -100.0 + 2.0 * k;
    play(*app, std::vector<Step>{{{.fire = true}, 1}, {IDLE, 120}});
    set_off += barrels_left(g) < 3 ? 1 : 0;
    EXPECT_EQ(monsters_alive(g), monsters) << g.player.horizon;
  }
  EXPECT_GE(set_off, 10);
}

INSTANTIATE_TEST_SUITE_P(Demo, DemoBarrelShots,
                         testing::Values(BarrelShot{"ScattergunFromTheNorth", 3626, 2687, 1, 3},
                                         BarrelShot{"DrumRifleFromTheNorth", 3626, 2687, 1, 4},
                                         BarrelShot{"ScattergunFromTheNorthWest", 2978, 2294, 0, 3},
                                         BarrelShot{"DrumRifleFromTheNorthWest", 2978, 2294, 0, 4}),
                         [](const auto& p) { return std::string(p.param.name); });

// E1M2's dais turns a quarter turn from the player's first move and back after a rest,
// carrying the player who stands on it.
TEST(DemoWalk, LastRoomsDaisTurnsAndCarriesThePlayer) {
  using M = testkit::DemoE1m2;
  auto app = test::app_on(testkit::shared_demo_folder(), test::headless_config(), "E1M2");
  GameState& g = app->game;
  const Wall& corner = g.world.walls[static_cast<std::size_t>(g.world.sectors[M::DAIS].wallptr)];
  ASSERT_EQ(corner.x, M::DAIS_X0);
  ASSERT_EQ(corner.y, M::DAIS_X0);
  constexpr double centre = (M::DAIS_X0 + M::DAIS_X1) / 2.0;
  g.player.x = centre - 256;
  g.player.y = centre;
  g.player.z = M::DAIS_FLOOR;
  g.player.sector = M::DAIS;

  play(*app, std::vector<Step>{{turn(0.001), 1}, {IDLE, M::TURN_TICKS + 10}});
  EXPECT_EQ(corner.x, M::DAIS_X1);  // the north-west corner turned to the north-east
  EXPECT_EQ(corner.y, M::DAIS_X0);
  EXPECT_NEAR(g.player.x, centre, 2.0);
  EXPECT_NEAR(g.player.y, centre - 256, 2.0);
  EXPECT_NEAR(g.player.angle, 512.0, 1.0);
  EXPECT_EQ(g.player.sector, M::DAIS);

  play(*app, std::vector<Step>{{IDLE, 120 + M::TURN_TICKS + 10}});
  EXPECT_EQ(corner.x, M::DAIS_X0);
  EXPECT_NEAR(g.player.x, centre - 256, 2.0);
  EXPECT_NEAR(g.player.y, centre, 2.0);
}

// --- The exits ---

// How far the player's Use reaches.
constexpr double USE_REACH = 768.0;

// A level's exit switch: the sprite whose use sends the level end (channel 4).
std::optional<std::size_t> exit_switch(const World& w) {
  for (std::size_t i = 0; i < w.sprites.size(); ++i) {
    const XSprite* xs = w.xsprite_of(static_cast<std::int64_t>(i));
    if (w.sprites[i].statnum != FREE_STATNUM && xs != nullptr && xs->tx_id == 4 && xs->push)
      return i;
  }
  return std::nullopt;
}

class DemoExits : public ::testing::TestWithParam<const char*> {};

// Each exit switch stands at the end of a corridor short enough that whoever walks into it is
// within reach; used from the corridor's mouth, facing it, it ends the level.
TEST_P(DemoExits, SwitchIsWithinReachOfTheWholeCorridorBeforeIt) {
  const auto resources = load_resources(testkit::shared_demo_folder());
  ASSERT_TRUE(resources);
  auto game = start_level_default_skill(*resources, GetParam());
  ASSERT_TRUE(game);
  GameState& g = *game;
  const std::optional<std::size_t> sw = exit_switch(g.world);
  ASSERT_TRUE(sw);
  const Sprite& s = g.world.sprites[*sw];
  const Sector& corridor = g.world.sectors[static_cast<std::size_t>(s.sectnum)];
  const auto first = static_cast<std::size_t>(corridor.wallptr);
  std::optional<std::size_t> mouth;
  for (std::size_t w = first; w < first + static_cast<std::size_t>(corridor.wallnum); ++w) {
    const Wall& wall = g.world.walls[w];
    EXPECT_LT(std::hypot(wall.x - s.x, wall.y - s.y), USE_REACH) << "corner " << w;
    if (wall.nextsector >= 0) mouth = w;
  }
  ASSERT_TRUE(mouth) << "the corridor opens onto nothing";

  // The middle of the corridor's open side, a step inside, facing the switch.
  const Wall& a = g.world.walls[*mouth];
  const Wall& b = g.world.walls[static_cast<std::size_t>(a.point2)];
  const double mx = (a.x + b.x) / 2.0, my = (a.y + b.y) / 2.0;
  const double len = std::hypot(s.x - mx, s.y - my);
  g.player.x = mx + (s.x - mx) / len * 64.0;
  g.player.y = my + (s.y - my) / len * 64.0;
  g.player.z = corridor.floor.z;
  g.player.sector = s.sectnum;
  g.player.angle =
      std::fmod(std::atan2(s.y - my, s.x - mx) * 1024.0 / std::numbers::pi + 2048.0, 2048.0);
  run_fixed_steps(g, *resources, {.use = true}, 1.0 / 120.0);
  EXPECT_TRUE(std::ranges::any_of(g.events,
                                  [](const GameEvent& e) { return e.is<GameEvent::LevelEnd>(); }));
}

INSTANTIATE_TEST_SUITE_P(Demo, DemoExits, ::testing::Values("E1M1", "E1M2", "E2M1"));

// E1M2's gunner lies in wait: a player who stays at the start is not shot at, and it holds its
// place until woken.
TEST(DemoMonsters, LastRoomsGunnerLiesInWait) {
  using M = testkit::DemoE1m2;
  auto app = test::app_on(testkit::shared_demo_folder(), test::headless_config(), "E1M2");
  const GameState& g = app->game;
  play(*app, std::vector<Step>{{turn(0.001), 1}, {IDLE, 10 * 120}});
  EXPECT_EQ(g.player.health, 100);
  const auto gunner = std::ranges::find_if(
      g.world.sprites, [](const Sprite& s) { return s.lotag == 201 && s.statnum != FREE_STATNUM; });
  ASSERT_NE(gunner, g.world.sprites.end());
  EXPECT_EQ(gunner->x, M::GUNNER_X);
  EXPECT_EQ(gunner->y, M::GUNNER_Y);
}

// The damaging floor has a look of its own: no floor that does no harm shows its tile.
TEST(DemoLook, DamagingFloorHasATileOfItsOwn) {
  auto app = demo_app();
  const World& w = app->game.world;
  const std::int16_t hot = w.sectors[L::HURT].floor.picnum;
  for (std::size_t i = 0; i < w.sectors.size(); ++i) {
    if (i == L::HURT) continue;
    EXPECT_NE(w.sectors[i].floor.picnum, hot) << "sector " << i;
    EXPECT_NE(w.sectors[i].ceiling.picnum, hot) << "sector " << i;
  }
  for (const Wall& wall : w.walls) EXPECT_NE(wall.picnum, hot);
}

// Every weapon's idle picture, one-handed and with Twin Guns, lies on screen and stands on the
// status bar, which hides none of it; its fire animation fires on a frame of its own.
TEST(DemoWeapons, EveryWeaponIsDrawnOnScreenAndFires) {
  auto app = demo_app();
  GameState& g = app->game;
  const ShadeTables& tables = app->shade_sets[0];
  const std::size_t bar_top = 200 - app->resources.tiles.get(HUD_STATUS_BAR_TILE).height;
  std::vector<std::uint32_t> bare(320 * 200, 0);
  draw_hud(bare, 320, 200, app->resources, tables, g, nullptr, false, 0.0, std::nullopt);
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
      EXPECT_EQ(bottom + 1, bar_top);
      EXPECT_GT(top, 100u);
      std::vector<std::uint32_t> hud(320 * 200, 0);
      draw_hud(hud, 320, 200, app->resources, tables, g, &*qav, false, 0.0, std::nullopt);
      std::size_t shown = 0;
      for (std::size_t i = 0; i < hud.size(); ++i) shown += hud[i] != bare[i];
      EXPECT_EQ(shown, lit);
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

// --- The status bar ---

// A box of the 320 x 200 overlay (pixels at that size): columns x0..x1, rows y0..y1, the ends
// excluded.
struct Box {
  int x0, y0, x1, y1;
  bool holds(std::size_t x, std::size_t y) const {
    return static_cast<int>(x) >= x0 && static_cast<int>(x) < x1 && static_cast<int>(y) >= y0 &&
           static_cast<int>(y) < y1;
  }
};

std::vector<std::uint32_t> hud_frame(App& app, const GameState& g) {
  std::vector<std::uint32_t> frame(320 * 200, 0);
  draw_hud(frame, 320, 200, app.resources, app.shade_sets[0], g, nullptr, false, 0.0, std::nullopt);
  return frame;
}

// What a change of the game state changes in the status-bar layout, and where the demo's
// tiles must put it: the digits in their wells on the bar, the armour line in its well, the
// key icons on the bar left of the key panel, the item's icon in the panel's well and its
// text above the panel.
struct BarCase {
  const char* name;
  void (*change)(GameState&);
  std::vector<Box> boxes;
};

const BarCase BAR_CASES[] = {
    {"health", [](GameState& g) { g.player.health = 7; }, {{10, 180, 36, 198}}},
    {"ammunition",
     [](GameState& g) { g.arsenal.ammo[WEAPON_DEFS[4].ammo_type] = 5; },
     {{43, 180, 69, 198}}},
    {"armour", [](GameState& g) { g.player.armor[1] = 50; }, {{70, 188, 142, 199}}},
    {"keys", [](GameState& g) { g.player.keys.fill(true); }, {{212, 189, 274, 199}}},
    {"item",
     [](GameState& g) { g.inventory.amounts[0] = 100; },
     {{278, 178, 298, 198}, {160, 166, 319, 175}}},
};

TEST(DemoHud, StatusBarShowsEachValueInItsPlaceOnTheBar) {
  auto app = demo_app();
  GameState base = app->game;
  base.player.health = 100;
  base.arsenal.current = 4;
  base.arsenal.ammo[WEAPON_DEFS[4].ammo_type] = 200;
  const std::vector<std::uint32_t> before = hud_frame(*app, base);

  // The status bar, not the minimal HUD: the bar's own picture where nothing is drawn over it,
  // and no number in the minimal HUD's colours.
  const Tile& bar = app->resources.tiles.get(HUD_STATUS_BAR_TILE);
  ASSERT_EQ(bar.width, 320);
  ASSERT_LT(bar.height, 30);
  std::vector<std::uint32_t> bar_only(320 * 200, 0);
  draw_tile(bar_only, 320, 200, app->resources.tiles, app->shade_sets[0], HUD_STATUS_BAR_TILE, 0.0,
            200.0 - bar.height, Anchor::Left, 1.0, 0, 0);
  for (std::size_t y = 200 - bar.height; y < 200; ++y)
    for (std::size_t x = 144; x < 210; ++x) ASSERT_EQ(before[y * 320 + x], bar_only[y * 320 + x]);
  EXPECT_EQ(std::ranges::count(before, 0xD02020u), 0);
  EXPECT_EQ(std::ranges::count(before, 0x4060FFu), 0);

  for (const BarCase& c : BAR_CASES) {
    SCOPED_TRACE(c.name);
    GameState changed = base;
    c.change(changed);
    const std::vector<std::uint32_t> after = hud_frame(*app, changed);
    std::size_t differ = 0;
    for (std::size_t y = 0; y < 200; ++y)
      for (std::size_t x = 0; x < 320; ++x) {
        if (before[y * 320 + x] == after[y * 320 + x]) continue;
        ++differ;
        EXPECT_TRUE(std::ranges::any_of(c.boxes, [&](const Box& b) { return b.holds(x, y); }))
            << "changed pixel (" << x << ", " << y << ")";
      }
    EXPECT_GT(differ, 20u);
  }
}

// --- The room under the pool ---

// The colours a tile's texels take in any shade row of palette 0.
std::set<std::uint32_t> tile_colours(const App& app, std::int32_t tile) {
  std::set<std::uint32_t> out;
  const ShadeTable& table = *app.shade_sets[0][0];
  for (const std::uint8_t index : app.resources.tiles.get(tile).pixels)
    for (std::size_t row = 0; row < 64; ++row) out.insert(table[row * 256 + index]);
  return out;
}

// Looking at a linked plane from one side shows a surface of the other side, which only the
// link can show: down through the pool's floor, the flooded room's sand; up through that room's
// ceiling, the walls around the pool.
struct LinkCase {
  const char* name;
  Camera camera;
  std::int32_t (*far_tile)(const World&);
};

const LinkCase LINK_CASES[] = {
    {"down through the pool",
     {.x = 2048, .y = -200, .z = 600 - 14336, .ang = 1536, .horiz = 60, .sector = L::WALK},
     [](const World& w) { return std::int32_t{w.sectors[L::UNDER].floor.picnum}; }},
    {"up from the flooded room",
     {.x = 2048 + L::UNDER_DX,
      .y = -1200 + L::UNDER_DY,
      .z = L::POOL_FLOOR + L::UNDER_DEPTH - 14336,
      .ang = 1536,
      .horiz = -80,
      .sector = L::UNDER},
     [](const World& w) {
       return std::int32_t{w.walls[static_cast<std::size_t>(w.sectors[L::POOL].wallptr)].picnum};
     }},
};

TEST(DemoRor, LinkedPlanesShowTheRoomOnTheirOtherSide) {
  auto app = demo_app();
  const GameState& g = app->game;
  for (const LinkCase& c : LINK_CASES) {
    SCOPED_TRACE(c.name);
    const std::set<std::uint32_t> far = tile_colours(*app, c.far_tile(g.world));
    const auto sprites = collect_render_sprites(g, app->resources, c.camera);
    const auto far_pixels = [&](std::span<const Ror> rors) {
      RenderScene scene = make_game_scene(g, app->resources, sprites, app->shade_sets[0], 0);
      scene.rors = rors;
      Renderer r(320, 200);
      render_frame(r, scene, c.camera);
      return std::ranges::count_if(r.frame, [&](std::uint32_t p) { return far.contains(p); });
    };
    EXPECT_GT(far_pixels(g.world.ror_render), 3000);
    EXPECT_EQ(far_pixels({}), 0);
  }
}

// Each yard monster is drawn in five views: its own picture seen from the front, the fifth
// tile after it from behind, a side view (its mirror on the other side) from the side.
TEST(DemoMonsters, AreDrawnFromTheSideTheViewerSees) {
  auto app = demo_app();
  const GameState& g = app->game;
  const struct {
    double turn;  // the viewer's place around the monster, from its facing
    std::int32_t view;
    bool mirrored;
  } views[] = {{0, 0, false}, {512, 2, false}, {1024, 4, false}, {1536, 2, true}};
  std::size_t monsters = 0;
  for (const Sprite& m : g.world.sprites) {
    if (m.lotag < 201 || m.lotag > 207) continue;
    ++monsters;
    for (const auto& v : views) {
      SCOPED_TRACE(testing::Message() << "type " << m.lotag << ", viewer at " << v.turn);
      const double a = (m.ang + v.turn) * std::numbers::pi / 1024.0;
      const Camera camera{.x = m.x + 2000 * std::cos(a),
                          .y = m.y + 2000 * std::sin(a),
                          .z = m.z - 8192.0,
                          .ang = std::fmod(m.ang + v.turn + 1024.0, 2048.0),
                          .sector = m.sectnum};
      const auto sprites = collect_render_sprites(g, app->resources, camera);
      const auto drawn = std::ranges::find_if(sprites, [&](const RenderSprite& r) {
        return r.x == m.x && r.y == m.y && r.sector == m.sectnum;
      });
      ASSERT_NE(drawn, sprites.end());
      EXPECT_EQ(drawn->picnum, m.picnum + v.view);
      EXPECT_EQ((drawn->cstat & SpriteCstat::FLIP_X) != 0, v.mirrored);
    }
  }
  EXPECT_EQ(monsters, 3u);
}

// A start without a map plays both intro movies with their soundtracks, the end of the first
// episode plays the second again, and the second episode opens with a third: every frame
// decodes.
TEST(DemoMovies, IntroMoviesAndTheClosingCutscenePlayWithTheirSoundtracks) {
  auto movies = resolve_intro_movies(testkit::shared_demo_folder(), INTRO_MOVIES);
  ASSERT_EQ(movies.size(), 2u);
  const auto resources = load_resources(testkit::shared_demo_folder());
  ASSERT_TRUE(resources);
  const auto closing = cutscene_for(*resources, "E1M2", false);
  ASSERT_TRUE(closing);
  EXPECT_EQ(*closing, movies[1]);
  EXPECT_FALSE(cutscene_for(*resources, "E1M1", true));
  const auto opening = cutscene_for(*resources, "E2M1", true);
  ASSERT_TRUE(opening);
  movies.push_back(*opening);
  for (const QueuedMovie& m : movies) {
    SCOPED_TRACE(m.movie_path.string());
    ASSERT_TRUE(m.sound_path);
    const auto wav = load_movie_wav(*m.sound_path);
    ASSERT_TRUE(wav);
    EXPECT_TRUE(std::ranges::any_of(wav->samples, [](std::uint8_t v) { return v != 128; }));
    auto bytes = read_file(m.movie_path);
    ASSERT_TRUE(bytes);
    auto movie = open_smacker(std::move(*bytes));
    ASSERT_TRUE(movie) << movie.error().message;
    std::uint64_t frames = 0;
    for (auto f = decode_smacker_frame(*movie); f && *f; f = decode_smacker_frame(*movie)) ++frames;
    EXPECT_EQ(frames, movie->frame_count);
  }
}

// From the first episode's last level into the second: the first's closing cutscene, then the
// second's opening cutscene, queued when its first level is loaded.
TEST(DemoMovies, BetweenTheEpisodesTheClosingThenTheOpeningCutscenePlays) {
  auto app = test::app_on(testkit::shared_demo_folder(), test::headless_config(), "E1M2");
  ASSERT_TRUE(app->menu_movies.movie_queue.empty());
  app->game.events.push_back(GameEvent{GameEvent::LevelEnd{false}});
  app->drain_game_events();
  EXPECT_EQ(app->game.world.name, "E2M1");
  ASSERT_EQ(app->menu_movies.movie_queue.size(), 2u);
  EXPECT_EQ(app->menu_movies.movie_queue[0].movie_path.filename(), "PUB.SMK");
  EXPECT_EQ(app->menu_movies.movie_queue[1].movie_path.filename(), "EP2.SMK");
  EXPECT_TRUE(app->menu_movies.movie_queue[1].sound_path);
}

// --- Sound through SDL's disk audio driver ---

// An environment variable set for the life of the object, then put back.
// The App on the demo with its audio engine writing to a file: the disk driver writes the
// device's samples as they are mixed, at the pace of a real device.
class DemoAudio : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "SDL's disk audio driver opens its file for itself alone on Windows: the "
                    "output cannot be read while the App plays";
#endif
    Config c = test::headless_config();
    c.sound = true;
    c.music = false;
    app_ = demo_app(c);
    ASSERT_TRUE(app_->sound.audio) << "no audio engine on the disk driver";
    ASSERT_EQ(std::string_view(SDL_GetCurrentAudioDriver()), "disk");
  }
  void TearDown() override {
    app_.reset();
  }

  // The number of effects started since the generator stood at `before` (each start advances
  // it once), up to 16.
  int effects_started_since(std::uint32_t before) const {
    for (int n = 0; n <= 16; ++n) {
      if (before == app_->sound.audio->rng) return n;
      before = before * 1103515245u + 12345u;
    }
    return -1;
  }
  std::size_t output_size() const {
    std::error_code ec;
    const auto n = std::filesystem::file_size(out_, ec);
    return ec ? 0 : static_cast<std::size_t>(n);
  }
  // Waits, a bounded while, for the output past `from` to hold a sample that is not silence
  // (`want_sound`), or `span` bytes of silence in a row (not `want_sound`). Returns the
  // output's size at that point, or none.
  std::optional<std::size_t> await_output(std::size_t from, bool want_sound,
                                          std::size_t span = 1 << 16) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::size_t quiet = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto bytes = read_file(out_); bytes && bytes->size() > from) {
        for (std::size_t i = from; i < bytes->size(); ++i) {
          quiet = (*bytes)[i] == 0 ? quiet + 1 : 0;
          if (want_sound ? (*bytes)[i] != 0 : quiet >= span) return i + 1;
        }
        from = bytes->size();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }
  // Every voice stopped and both volumes 0; returns the output's size once it has gone silent.
  std::size_t silence() {
    {
      std::lock_guard lock(app_->sound.audio->mixer->mutex);
      app_->sound.audio->mixer->mixer.voices.clear();
    }
    app_->sound.audio->set_volumes(0.0f, 0.0f);
    const auto at = await_output(output_size(), false);
    EXPECT_TRUE(at) << "the output never went silent";
    return at.value_or(0);
  }

  testkit::ScratchDir dir_;
  std::filesystem::path out_ = dir_.path() / "out.raw";
  testkit::ScopedEnv driver_{"SDL_AUDIODRIVER", "disk"};
  testkit::ScopedEnv file_{"SDL_DISKAUDIOFILE", out_.string()};
  std::unique_ptr<App> app_;
};

TEST_F(DemoAudio, EffectsAndMusicOfTheFrameReachTheOutput) {
  App& app = *app_;
  EventLoop loop;
  for (const std::int32_t id : testkit::DEMO_SOUND_IDS)
    EXPECT_TRUE(app.sound.audio->load_sound(app.resources, id)) << id;

  // The first frame enters the level: the hall's ambient loop starts (positioned, emitter =
  // its sprite) and so does the level's CD-audio track; the menu's click plays on a key.
  std::uint32_t rng = app.sound.audio->rng;
  app.redraw();
  EXPECT_EQ(app.sound.audio_map, "E1M1");
  EXPECT_EQ(app.sound.audio->music_track, 2u);
  EXPECT_EQ(effects_started_since(rng), 1);
  const auto ambient = [&]() -> std::optional<Voice> {
    std::lock_guard lock(app.sound.audio->mixer->mutex);
    for (const Voice& v : app.sound.audio->mixer->mixer.voices)
      if (v.looping && v.emitter >= 0) return v;
    return std::nullopt;
  };
  ASSERT_TRUE(ambient());
  {
    std::lock_guard lock(app.sound.audio->mixer->mutex);
    EXPECT_TRUE(app.sound.audio->mixer->mixer.music.has_value());
  }
  // The hum lies ahead and to the left of the start (+x facing, +y to the right): louder on
  // the left; turned about, louder on the right.
  EXPECT_GT(ambient()->gain_left, ambient()->gain_right);
  app.game.player.angle = 1024;
  app.redraw();
  EXPECT_LT(ambient()->gain_left, ambient()->gain_right);

  // A game event of the frame plays; the effects reach the output (music is off).
  rng = app.sound.audio->rng;
  app.game.events.push_back(GameEvent{GameEvent::Sound{781}});
  app.redraw();
  EXPECT_EQ(effects_started_since(rng), 1);
  EXPECT_TRUE(await_output(0, true)) << "no effect reached the output";

  // The menu's click.
  app.menu_movies.menu_open = true;
  app.menu_movies.menu.in_game = true;
  app.menu_movies.menu.screen = MenuScreen::Paused;
  rng = app.sound.audio->rng;
  app.handle_key(loop, {static_cast<KeyCode>(SDL_SCANCODE_DOWN), true, false});
  EXPECT_EQ(effects_started_since(rng), 1);
  app.menu_movies.menu_open = false;

  // The CD-audio track alone reaches the output.
  std::size_t from = silence();
  app.sound.audio->set_volumes(0.0f, 1.0f);
  EXPECT_TRUE(await_output(from, true)) << "the track never reached the output";

  // A level exit: the positional sounds queued behind it belong to the old level and are
  // dropped; the plain sound plays; the new level's MIDI song takes over.
  rng = app.sound.audio->rng;
  app.game.events.push_back(GameEvent{GameEvent::LevelEnd{false}});
  app.game.events.push_back(GameEvent{GameEvent::PositionalSound{1024.0, 2048.0, 0.0, 500}});
  app.game.events.push_back(GameEvent{GameEvent::Sound{777}});
  app.redraw();
  ASSERT_EQ(app.game.world.name, "E1M2");
  EXPECT_EQ(app.sound.audio_map, "E1M2");
  EXPECT_EQ(effects_started_since(rng), 1);
  EXPECT_EQ(app.sound.audio->music_song, "DEMO2");
  from = silence();
  app.sound.audio->set_volumes(0.0f, 1.0f);
  EXPECT_TRUE(await_output(from, true)) << "the song never reached the output";
}

}  // namespace
}  // namespace gw::demo_test
