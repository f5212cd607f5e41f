#include "game/play/projectiles.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <numbers>

#include "combat_fixture.h"
#include "game/ai/combat.h"
#include "game/play/shot_start.h"
#include "testkit/level_builder.h"

namespace gw::projectiles_test {
namespace {

using test::fixture_resources;
using test::fixture_state;
using test::positional_sounds;
using testkit::FixtureSprite;

const std::vector<std::string_view> ANIMS{"I1", "M1", "D1"};

std::size_t count_sound(const GameState& g, std::int32_t id) {
  const auto s = positional_sounds(g);
  return static_cast<std::size_t>(std::count(s.begin(), s.end(), id));
}

// The effect sprites in use, by the SEQ they were spawned with.
std::vector<std::int32_t> effect_seqs(const GameState& g) {
  std::vector<std::int32_t> out;
  for (const std::size_t e : test::sprites_with_statnum(g, STAT_EFFECT))
    out.push_back(g.world.sprite_rt[e].ai_state);
  return out;
}

struct Shot {
  std::size_t index;
};

Shot fire(GameState& g, std::uint8_t kind, double x, double y, double z, double heading,
          double slope, std::int32_t owner) {
  const auto i = spawn_projectile(g, kind, x, y, z, 0, heading, slope, owner);
  EXPECT_TRUE(i);
  return {i.value_or(0)};
}

// ------------------------------------------------------------------------------ spawning

TEST(SpawnProjectile, FillsTheFieldsTheStepReads) {
  const Resources r = fixture_resources({}, {});
  GameState g = fixture_state(r, testkit::open_room(8000, 1000, 1000, {}));
  g.pic_for_type[62] = 321;
  const Shot s = fire(g, 6, 2000.7, 3000.2, -5000.9, std::numbers::pi / 2, 0.5, PLAYER_OWNER);
  const Sprite& p = g.world.sprites[s.index];
  const SpriteRt& rt = g.world.sprite_rt[s.index];
  EXPECT_EQ(p.x, 2000);
  EXPECT_EQ(p.y, 3000);
  EXPECT_EQ(p.z, -5000);
  EXPECT_EQ(p.cstat, 0x80);
  EXPECT_EQ(p.picnum, 321);
  EXPECT_EQ(p.statnum, 5);
  EXPECT_EQ(p.ang, 512);
  EXPECT_EQ(p.lotag, 3006);
  EXPECT_EQ(p.xrepeat, 32);
  EXPECT_NEAR(rt.vy, 2600, 1e-9);
  // The bomb leaves along its slope and is tossed upward on top of it.
  EXPECT_EQ(rt.vz, 0.5 * 2600 - 24576);
  EXPECT_EQ(rt.target, PLAYER_OWNER);
  EXPECT_EQ(rt.ai_timer, 300);
  EXPECT_EQ(rt.seq, -1);
  EXPECT_EQ(g.ai[s.index], AiState::Waiting);

  EXPECT_FALSE(spawn_projectile(g, 3, 0, 0, 0, -1, 0, 0, PLAYER_OWNER));
  EXPECT_FALSE(spawn_projectile(g, 3, 0, 0, 0, 1, 0, 0, PLAYER_OWNER));  // past the list
  EXPECT_FALSE(spawn_projectile(g, 8, 10, 10, 0, 0, 0, 0, PLAYER_OWNER));
  EXPECT_FALSE(spawn_effect(g, 44, 0, 0, 0, 3));
}

// ------------------------------------------------------------------------------ effects

TEST(EffectSprites, StartTheirAnimationAndExpire) {
  const Resources r = fixture_resources({}, {});
  GameState g = fixture_state(r, testkit::open_room(8000, 1000, 1000, {}));
  const std::size_t known = spawn_effect(g, 44, 500, 500, -100, 0).value();
  const std::size_t unknown = spawn_effect(g, 9999, 600, 500, -100, 0).value();
  projectile_step(g, r);
  EXPECT_EQ(g.world.sprite_rt[known].seq, 44);
  EXPECT_EQ(g.world.sprite_rt[known].ai_timer, 0);
  EXPECT_EQ(g.world.sprites[unknown].statnum, FREE_STATNUM);  // no such SEQ: gone at once
  projectile_step(g, r);
  EXPECT_EQ(g.world.sprites[known].statnum, STAT_EFFECT);
  g.world.sprite_rt[known].seq = -2 - 44;  // its animation ended
  projectile_step(g, r);
  EXPECT_EQ(g.world.sprites[known].statnum, FREE_STATNUM);
  EXPECT_EQ(g.world.sprites[known].cstat, 0x8000);
}

TEST(EffectSprites, ExpireWhenTheirAnimationEndsInTheTick) {
  const Resources r = fixture_resources({}, {}, testkit::open_room(8000, 1000, 1000, {}));
  GameState g = test::level_state(r);
  const std::size_t e = spawn_effect(g, 59, 500, 500, -100, 0).value();
  int lived = 0;
  while (g.world.sprites[e].statnum == STAT_EFFECT && lived < 100) {
    test::run_ticks(g, r, 1);
    ++lived;
  }
  // Two frames of 4 ticks: started on the first tick, ended by the SEQ step after the last
  // frame, freed on the tick after that.
  EXPECT_GE(lived, 2 * testkit::FIXTURE_SEQ_TICKS);
  EXPECT_LE(lived, 2 * testkit::FIXTURE_SEQ_TICKS + 3);
}

// ------------------------------------------------------------------------------ flight

TEST(Projectiles, FlyAndAgeOut) {
  const Resources r = fixture_resources({}, {});
  GameState g = fixture_state(r, testkit::open_room(100000, 90000, 90000, {}));
  const Shot s = fire(g, 3, 1000, 50000, -5000, 0.0, 0.0, PLAYER_OWNER);
  projectile_step(g, r);
  EXPECT_EQ(g.world.sprites[s.index].x, 1000 + 93);  // 11250 / 120 = 93.75, truncated
  EXPECT_EQ(g.world.sprite_rt[s.index].seq, 23);
  EXPECT_EQ(g.world.sprite_rt[s.index].ai_state, 0);
  EXPECT_EQ(g.world.sprite_rt[s.index].ai_timer, 599);
  g.world.sprite_rt[s.index].ai_timer = 1;
  projectile_step(g, r);
  EXPECT_EQ(g.world.sprites[s.index].statnum, FREE_STATNUM);
  EXPECT_TRUE(effect_seqs(g).empty());
  EXPECT_TRUE(g.events.empty());
}

// A life at its least value (only a damaged save holds one) has run out.
TEST(Projectiles, LifeAtItsLeastHasRunOut) {
  const Resources r = fixture_resources({}, {});
  GameState g = fixture_state(r, testkit::open_room(100000, 90000, 90000, {}));
  const Shot s = fire(g, 3, 1000, 50000, -5000, 0.0, 0.0, PLAYER_OWNER);
  g.world.sprite_rt[s.index].ai_timer = INT32_MIN;
  projectile_step(g, r);
  EXPECT_EQ(g.world.sprites[s.index].statnum, FREE_STATNUM);
}

TEST(Projectiles, StraightUpDoesNotMoveButAges) {
  const Resources r = fixture_resources({}, {});
  GameState g = fixture_state(r, testkit::open_room(8000, 1000, 1000, {}));
  const Shot s = fire(g, 3, 4000, 4000, -5000, 0.0, 0.0, PLAYER_OWNER);
  g.world.sprite_rt[s.index].vx = 0;
  g.world.sprite_rt[s.index].vy = 0;
  g.world.sprite_rt[s.index].vz = -5000;
  for (int t = 0; t < 10; ++t) projectile_step(g, r);
  EXPECT_EQ(g.world.sprites[s.index].x, 4000);
  EXPECT_EQ(g.world.sprites[s.index].z, -5000);
  EXPECT_EQ(g.world.sprite_rt[s.index].ai_timer, 590);
}

struct ImpactCase {
  const char* name;
  std::uint8_t kind;
  bool at_monster;
  std::int32_t direct_damage;  // to the monster
  std::int32_t effect_seq;     // 0: an explosion instead
};

const ImpactCase IMPACT_CASES[] = {
    {"Kind0_Wall", 0, false, 0, 54},    {"Kind3_Wall", 3, false, 0, 44},
    {"Kind5_Monster", 5, true, 10, 44}, {"Kind7_Monster", 7, true, 16, 44},
    {"Kind1_Wall", 1, false, 0, 0},
};

class ProjectileImpact : public testing::TestWithParam<ImpactCase> {};

TEST_P(ProjectileImpact, DamagesAndLeavesItsMark) {
  const ImpactCase& c = GetParam();
  const Resources r = fixture_resources({216}, ANIMS);
  // A monster of 300 health stands at x 3000; the east wall is at 8000.
  std::vector<FixtureSprite> sprites;
  if (c.at_monster) sprites.push_back({.x = 3000, .y = 4000, .type = 216});
  GameState g = fixture_state(r, testkit::open_room(8000, 500, 500, sprites));
  const Shot s = fire(g, c.kind, 1000, 4000, -2000, 0.0, 0.0, PLAYER_OWNER);
  for (int t = 0; t < 200 && g.world.sprites[s.index].statnum == STAT_PROJECTILE &&
                  g.world.sprites[s.index].lotag == 3000 + c.kind;
       ++t)
    projectile_step(g, r);
  if (c.at_monster) {
    EXPECT_EQ(g.world.sprite_rt[0].health, 300 - c.direct_damage);
  }
  const auto fx = effect_seqs(g);
  if (c.effect_seq != 0) {
    EXPECT_NE(std::find(fx.begin(), fx.end(), c.effect_seq), fx.end());
    EXPECT_EQ(count_sound(g, 307), 0u);
  } else {
    EXPECT_NE(std::find(fx.begin(), fx.end(), 5), fx.end());  // explosion variant 1
    EXPECT_EQ(count_sound(g, 307), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProjectileImpact, testing::ValuesIn(IMPACT_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Projectiles, Kind2HitsDirectlyThenExplodes) {
  const Resources r = fixture_resources({216}, ANIMS);
  GameState g =
      fixture_state(r, testkit::open_room(8000, 500, 500, {{.x = 3000, .y = 4000, .type = 216}}));
  const Shot s = fire(g, 2, 1000, 4000, -2000, 0.0, 0.0, PLAYER_OWNER);
  double hit_x = 0;
  for (int t = 0; t < 200 && g.world.sprites[s.index].lotag == 3002; ++t) {
    hit_x = g.world.sprites[s.index].x;
    projectile_step(g, r);
  }
  // The explosion's own falloff adds to the 45 of the hit, from the point of impact.
  std::optional<std::size_t> blast;
  for (const std::size_t e : test::sprites_with_statnum(g, STAT_EFFECT))
    if (g.world.sprite_rt[e].ai_state == 5) blast = e;
  ASSERT_TRUE(blast);
  const Sprite& at = g.world.sprites[*blast];
  const double d = std::hypot(std::hypot(3000.0 - at.x, 4000.0 - at.y), (0.0 - at.z) / 16);
  const auto falloff = static_cast<std::int32_t>((1 - d / 900) * 45);
  EXPECT_GT(hit_x, 2800);
  EXPECT_GT(falloff, 30);
  EXPECT_EQ(g.world.sprite_rt[0].health, 300 - 45 - falloff);
}

TEST(Projectiles, OwnersAndDyingMonstersAreNotHit) {
  const Resources r = fixture_resources({216}, ANIMS);
  // The player at x 3000 in the path of its own shot; a dying monster at 5000; a living one
  // at 7000 that fired a second shot west through the first.
  GameState g = fixture_state(r, testkit::open_room(10000, 3000, 4000,
                                                    {{.x = 5000, .y = 4000, .type = 216},
                                                     {.x = 7000, .y = 4000, .type = 216},
                                                     {.x = 9000, .y = 4000, .type = 216}}));
  g.ai[0] = AiState::Dying;
  const Shot mine = fire(g, 3, 1000, 4000, -2000, 0.0, 0.0, PLAYER_OWNER);
  for (int t = 0; t < 80; ++t) projectile_step(g, r);
  EXPECT_EQ(g.world.sprite_rt[0].health, 300);  // passed through the dying one
  EXPECT_EQ(g.world.sprite_rt[1].health, 300 - 18);
  EXPECT_EQ(g.player.health, 100);
  EXPECT_NE(g.world.sprites[mine.index].lotag, 3003);

  // A monster's shot passes its shooter and hits the next monster.
  const Shot theirs = fire(g, 3, 9000, 4000, -2000, std::numbers::pi, 0.0, 2);
  for (int t = 0; t < 30; ++t) projectile_step(g, r);
  EXPECT_EQ(g.world.sprite_rt[2].health, 300);
  EXPECT_EQ(g.world.sprite_rt[1].health, 300 - 36);
  (void)theirs;
}

TEST(Projectiles, MonsterShotsHurtThePlayer) {
  const Resources r = fixture_resources({}, {});
  GameState g = fixture_state(r, testkit::open_room(10000, 3000, 4000, {}));
  fire(g, 5, 1000, 4000, -6000, 0.0, 0.0, 7);
  for (int t = 0; t < 100; ++t) projectile_step(g, r);
  EXPECT_EQ(g.player.health, 90);
}

// ------------------------------------------------------------------------------ walls

// A floor that rises past a flying projectile (a lift, a door coming down for a ceiling) is
// met there: the projectile bursts on it rather than flying on under it.
TEST(Projectiles, PlaneThatMovesOntoItIsMet) {
  const Resources r = fixture_resources({}, {});
  GameState g = fixture_state(r, testkit::open_room(8000, 500, 500, {}));
  const Shot s = fire(g, 3, 1000, 4000, -2000, 0.0, 0.0, PLAYER_OWNER);
  projectile_step(g, r);
  g.world.sectors[0].floor.z = -3000;
  projectile_step(g, r);
  EXPECT_NE(g.world.sprites[s.index].lotag, 3003);
  const auto fx = effect_seqs(g);
  ASSERT_EQ(fx.size(), 1u);
  const Sprite& e = g.world.sprites[test::sprites_with_statnum(g, STAT_EFFECT)[0]];
  EXPECT_EQ(e.z, -3000);
  EXPECT_EQ(e.x, 1000 + 93);
}

// A projectile that crosses into the next room and hits a monster there bursts in that room.
TEST(Projectiles, TargetHitBurstsInTheSectorOfTheHit) {
  const Resources r = fixture_resources({220}, ANIMS);
  testkit::LevelBuilder b;
  const int a = b.add_room(0, 0, 1024, 1024, 0, -32768);
  const int c = b.add_room(1024, 0, 2048, 1024, 0, -32768);
  b.join(a, c);
  // Radius 24: its near side at x 1026, within this tick's 37.5 units.
  const int m = b.add_sprite(c, 1050, 512, 0);
  b.sprite(m).lotag = 220;
  b.set_start(200, 200, 0, 0, static_cast<std::int16_t>(a));
  GameState g = fixture_state(r, b.build());
  const auto shot = spawn_projectile(g, 2, 1012, 512, -1000, a, 0.0, 0.0, PLAYER_OWNER);
  ASSERT_TRUE(shot);
  projectile_step(g, r);
  std::optional<std::size_t> blast;
  for (const std::size_t e : test::sprites_with_statnum(g, STAT_EFFECT))
    if (g.world.sprite_rt[e].ai_state == 5) blast = e;
  ASSERT_TRUE(blast);
  EXPECT_EQ(g.world.sprites[*blast].sectnum, c);
  EXPECT_EQ(g.world.sprites[*blast].x, 1026);
  EXPECT_EQ(g.ai[0], AiState::Dying);
}

// A projectile whose record names a sector that does not hold it (moved by something else, or
// loaded so from a save) is flown from the sector that does: it meets that sector's walls.
TEST(Projectiles, FlownFromTheSectorThatHoldsIt) {
  const Resources r = fixture_resources({}, {});
  testkit::LevelBuilder b;
  const int a = b.add_room(0, 0, 1024, 1024, 0, -32768);
  const int c = b.add_room(1024, 0, 2048, 1024, 0, -32768);
  b.join(a, c);
  b.set_start(200, 200, 0, 0, static_cast<std::int16_t>(a));
  GameState g = fixture_state(r, b.build());
  const auto shot = spawn_projectile(g, 3, 2000, 512, -1000, c, 0.0, 0.0, PLAYER_OWNER);
  ASSERT_TRUE(shot);
  g.world.sprites[*shot].sectnum = static_cast<std::int16_t>(a);
  projectile_step(g, r);
  EXPECT_NE(g.world.sprites[*shot].statnum, STAT_PROJECTILE);
  const auto fx = test::sprites_with_statnum(g, STAT_EFFECT);
  ASSERT_EQ(fx.size(), 1u);
  EXPECT_EQ(g.world.sprites[fx[0]].x, 2048);
  EXPECT_EQ(g.world.sprites[fx[0]].sectnum, c);
}

// Launched along a way that meets a wall or a monster: the shot bursts there at once; a bomb
// is put down a unit short of the wall, inside the room.
TEST(LaunchProjectile, WayThatMeetsSomethingBurstsThere) {
  const Resources r = fixture_resources({216}, ANIMS);
  GameState g =
      fixture_state(r, testkit::open_room(8000, 500, 500, {{.x = 3050, .y = 4000, .type = 216}}));
  const ShotPoint from{7950, 2000, -5000, 0};
  const ShotWay start = trace_way(g.world, {}, from, from.x, from.y, from.z);
  ASSERT_TRUE(start.clear());
  EXPECT_FALSE(launch_projectile(g, r, 3, start, 8014, 2000, -4000, 0.0, 0.0, PLAYER_OWNER));
  auto fx = test::sprites_with_statnum(g, STAT_EFFECT);
  ASSERT_EQ(fx.size(), 1u);
  EXPECT_EQ(g.world.sprites[fx[0]].x, 8000);
  EXPECT_EQ(g.world.sprite_rt[fx[0]].ai_state, 44);

  const auto bomb =
      launch_projectile(g, r, BOMB_KIND, start, 8014, 2000, -4000, 0.0, 0.0, PLAYER_OWNER);
  ASSERT_TRUE(bomb);
  const auto [bx, by, bz] = projectile_position(g, *bomb);
  EXPECT_LT(bx, 8000);
  EXPECT_GT(bx, 7998);
  EXPECT_EQ(g.world.sprites[*bomb].sectnum, 0);

  // A monster closer than the launch point, its axis short of it: hit at once.
  const ShotWay near = trace_way(g.world, {}, {3000, 4000, -5000, 0}, 3000, 4000, -5000);
  EXPECT_FALSE(launch_projectile(g, r, 3, near, 3064, 4000, -4000, 0.0, 0.0, PLAYER_OWNER));
  EXPECT_EQ(g.world.sprite_rt[0].health, 300 - 18);
}

// ------------------------------------------------------------------------------ the bomb

TEST(Bomb, BouncesOffFloorsAndWalls) {
  const Resources r = fixture_resources({}, {});
  // On the floor: vz already includes this tick's gravity when it flips.
  GameState g = fixture_state(r, testkit::open_room(8000, 500, 500, {}));
  const Shot s = fire(g, 6, 4000, 4000, -5, 0.0, 0.0, PLAYER_OWNER);
  SpriteRt& rt = g.world.sprite_rt[s.index];
  rt.vx = 1000;
  rt.vy = 0;
  rt.vz = 3000;
  projectile_step(g, r);
  EXPECT_DOUBLE_EQ(g.world.sprite_rt[s.index].vx, 800);
  EXPECT_DOUBLE_EQ(g.world.sprite_rt[s.index].vz, (3000 + 200000.0 / 120) * -0.4);
  EXPECT_EQ(g.world.sprites[s.index].x, 4000);  // stays where it was

  // Against the east wall: the horizontal speed turns back, vz is kept.
  const Shot w = fire(g, 6, 7995, 2000, -5000, 0.0, 0.0, PLAYER_OWNER);
  g.world.sprite_rt[w.index].vx = 1000;
  g.world.sprite_rt[w.index].vy = 0;
  g.world.sprite_rt[w.index].vz = 0;
  projectile_step(g, r);
  EXPECT_DOUBLE_EQ(g.world.sprite_rt[w.index].vx, -320);
  EXPECT_DOUBLE_EQ(g.world.sprite_rt[w.index].vy, 0);
  EXPECT_DOUBLE_EQ(g.world.sprite_rt[w.index].vz, 200000.0 / 120);
}

// Thrown through the game tick: it arcs, bounces on the floor, and goes off at its fuse with
// radius 1500 and damage 120.
TEST(Bomb, ThrownBombBouncesAndExplodesAtItsFuse) {
  const Resources r = fixture_resources({}, {}, testkit::open_room(20000, 1000, 1000, {}));
  GameState g = test::level_state(r);
  const std::size_t b = spawn_projectile(g, 6, 5000, 4000, -10000, g.player.sector,
                                         std::numbers::pi / 2, 0, PLAYER_OWNER)
                            .value();
  int bounces = 0;
  double last_vz = g.world.sprite_rt[b].vz;
  int ticks = 0;
  Sprite last = g.world.sprites[b];
  while (g.world.sprites[b].lotag == 3006 && g.world.sprites[b].statnum == 5 && ticks < 400) {
    last = g.world.sprites[b];
    test::run_ticks(g, r, 1);
    ++ticks;
    const double vz = g.world.sprite_rt[b].vz;
    if (last_vz > 0 && vz < 0) ++bounces;
    last_vz = vz;
  }
  EXPECT_EQ(ticks, 300);
  EXPECT_GE(bounces, 2);
  EXPECT_GT(last.y, 4000 + 1000);
  EXPECT_EQ(count_sound(g, 304), 1u);
  bool blast_there = false;
  for (const std::size_t e : test::sprites_with_statnum(g, STAT_EFFECT))
    blast_there |= g.world.sprite_rt[e].ai_state == 3 && g.world.sprites[e].x == last.x &&
                   g.world.sprites[e].y == last.y;
  EXPECT_TRUE(blast_there);
}

TEST(Bomb, FuseRunsOutInTheAir) {
  const Resources r = fixture_resources({}, {});
  GameState g = fixture_state(r, testkit::open_room(8000, 500, 500, {}));
  const Shot s = fire(g, 6, 4000, 4000, -20000, 0.0, 0.0, PLAYER_OWNER);
  g.world.sprite_rt[s.index].ai_timer = 1;
  projectile_step(g, r);
  EXPECT_EQ(
      g.world.sprites[s.index].statnum == FREE_STATNUM || g.world.sprites[s.index].lotag != 3006,
      true);
  EXPECT_EQ(count_sound(g, 304), 1u);
}

}  // namespace
}  // namespace gw::projectiles_test
