#include "game/ai/monsters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>

#include "combat_fixture.h"
#include "demo_fixture.h"
#include "engine/map_flags.h"
#include "engine/numeric.h"
#include "engine/text.h"
#include "game/ai/combat.h"
#include "game/play/damage.h"
#include "game/play/level_start.h"
#include "game/play/player.h"
#include "game/play/tick.h"
#include "game/resources.h"
#include "testkit/demo_folder.h"

namespace gw::monsters_test {
namespace {

using test::ALL_ANIMS;
using test::count_sound;
using test::fixture_resources;
using test::fixture_state;
using test::level_state;
using test::positional_sounds;
using test::run_ticks;
using test::seq_id;
using testkit::FixtureSprite;

double distance_to_player(const GameState& g, std::size_t i) {
  return std::hypot(g.player.x - g.world.sprites[i].x, g.player.y - g.world.sprites[i].y);
}

// ------------------------------------------------------------------------------ waking

TEST(MonsterSight, ChecksOnTicksSpreadByIndex) {
  const Resources r = fixture_resources({201}, ALL_ANIMS);
  std::vector<FixtureSprite> sprites(7, FixtureSprite{.x = 100, .y = 100, .type = 0});
  sprites.push_back({.x = 6000, .y = 5000, .type = 201});  // index 7
  for (int k = 8; k < 22; ++k) sprites.push_back({.x = 100, .y = 200, .type = 0});
  sprites.push_back({.x = 6000, .y = 5800, .type = 201});  // index 22
  const Map map = testkit::open_room(20000, 5000, 5400, sprites);
  for (const auto& [clock, wakes] : std::vector<std::pair<std::int32_t, bool>>{
           {8, true}, {23, true}, {9, false}, {0, false}, {22, false}}) {
    GameState g = fixture_state(r, map);
    g.clock = clock;
    monster_step(g, r);
    EXPECT_EQ(g.ai[7] == AiState::Chase, wakes) << clock;
    EXPECT_EQ(g.ai[22] == AiState::Chase, wakes) << clock;
  }
}

struct ConeCase {
  const char* name;
  std::int32_t distance;
  bool facing_player;
  bool wakes;
};

const ConeCase CONE_CASES[] = {
    {"Near_BackTurned", 1400, false, true},
    {"Far_BackTurned", 2000, false, false},
    {"Far_Facing", 2000, true, true},
    {"BeyondSight", 12500, true, false},
};

class MonsterSightCone : public testing::TestWithParam<ConeCase> {};

TEST_P(MonsterSightCone, WakesWhenSeen) {
  const ConeCase& c = GetParam();
  const Resources r = fixture_resources({201}, ALL_ANIMS);
  const std::int16_t ang = c.facing_player ? 1024 : 0;  // the player lies to the west
  GameState g = fixture_state(
      r, testkit::open_room(30000, 1000, 5000,
                            {{.x = 1000 + c.distance, .y = 5000, .type = 201, .ang = ang}}));
  g.clock = 15;  // (clock + 0) mod 15 = 0
  monster_step(g, r);
  EXPECT_EQ(g.ai[0], c.wakes ? AiState::Chase : AiState::Waiting);
}

INSTANTIATE_TEST_SUITE_P(Cases, MonsterSightCone, testing::ValuesIn(CONE_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(MonsterSight, BehindAWallOnlyNoiseWakes) {
  const Resources r = fixture_resources(
      {201}, ALL_ANIMS,
      testkit::walled_rooms(4000, 3000, 2000, {{.x = 5000, .y = 2000, .type = 201, .ang = 1024}}));
  GameState g = level_state(r);
  run_ticks(g, r, 120);
  EXPECT_EQ(g.ai[0], AiState::Waiting);
  wake_by_noise(g, r, 1000);  // out of range
  EXPECT_EQ(g.ai[0], AiState::Waiting);
  wake_by_noise(g, r, 6000);  // 2000 < 0.4 x 6000
  EXPECT_EQ(g.ai[0], AiState::Chase);
}

TEST(MonsterRising, DormantTypesRiseWhenThePlayerComesNear) {
  const Resources r = fixture_resources({205}, ALL_ANIMS);
  GameState g = fixture_state(
      r, testkit::open_room(20000, 1000, 5000, {{.x = 2300, .y = 5000, .type = 205}}));
  ASSERT_EQ(g.ai[0], AiState::Idle);
  g.clock = 10;
  monster_step(g, r);
  EXPECT_EQ(g.ai[0], AiState::Rising);
  EXPECT_EQ(count_sound(g, 1100), 1u);

  GameState far = fixture_state(
      r, testkit::open_room(20000, 1000, 5000, {{.x = 2500, .y = 5000, .type = 205}}));
  far.clock = 10;
  monster_step(far, r);
  EXPECT_EQ(far.ai[0], AiState::Idle);
}

// ------------------------------------------------------------------------------ patrols

TEST(MonsterPatrol, WalksSlowlyFarFromThePlayerAndStopsWhenItComes) {
  const Resources r = fixture_resources({251}, ALL_ANIMS);
  GameState g = fixture_state(
      r,
      testkit::open_room(40000, 35000, 35000, {{.x = 5000, .y = 5000, .type = 251, .ang = 300}}));
  monster_step(g, r);
  ASSERT_EQ(g.world.sprite_rt[0].ai_state, 1);
  EXPECT_EQ(g.world.sprite_rt[0].seq, seq_id(g, 251, "M1"));
  const double x0 = g.world.sprites[0].x;
  const double y0 = g.world.sprites[0].y;
  for (int t = 0; t < 20; ++t) monster_step(g, r);
  // 1200 x 0.25 / 120 = 2.5 units a tick, each step rounded to whole units.
  const double walked = std::hypot(g.world.sprites[0].x - x0, g.world.sprites[0].y - y0);
  EXPECT_GT(walked, 20 * 1.5);
  EXPECT_LT(walked, 20 * 3.5);

  g.player.x = 10000;
  g.player.y = 10000;
  monster_step(g, r);
  EXPECT_EQ(g.world.sprite_rt[0].ai_state, 0);
  EXPECT_EQ(g.world.sprite_rt[0].ai_timer, 0);
  EXPECT_EQ(g.world.sprites[0].ang, 300);
  EXPECT_EQ(g.world.sprite_rt[0].seq, seq_id(g, 251, "I1"));
}

TEST(MonsterPatrol, HeadsHomeFromAfarAndRoamsNearHome) {
  const Resources r = fixture_resources({251}, ALL_ANIMS);
  const Map map = testkit::open_room(40000, 35000, 35000, {{.x = 5000, .y = 5000, .type = 251}});
  GameState g = fixture_state(r, map);
  g.world.sprites[0].x = 5400;  // 400 from home: straight back west
  monster_step(g, r);
  EXPECT_EQ(g.world.sprites[0].ang, 1024);

  GameState h = fixture_state(r, map);
  h.world.sprites[0].x = 5300;  // 300 from home: a random heading of whole degrees
  std::uint32_t rng = h.rng;
  const double degrees = random_draw(rng) % 360;
  monster_step(h, r);
  EXPECT_EQ(h.world.sprites[0].ang,
            saturate_trunc<std::int16_t>(wrap_angle_2048(degrees / 360 * 2048)));
}

TEST(MonsterPatrol, AmbushersHoldStillUntilProvoked) {
  const Resources r = fixture_resources({251}, ALL_ANIMS);
  FixtureSprite m{.x = 5000, .y = 5000, .type = 251, .with_xsprite = true};
  m.xsprite.dude_ambush = true;
  GameState g = fixture_state(r, testkit::open_room(40000, 35000, 35000, {m}));
  for (int t = 0; t < 60; ++t) monster_step(g, r);
  EXPECT_EQ(g.world.sprites[0].x, 5000);
  EXPECT_EQ(g.world.sprites[0].y, 5000);
  EXPECT_EQ(g.world.sprite_rt[0].ai_state, 0);

  g.provoked[0] = true;
  for (int t = 0; t < 60; ++t) monster_step(g, r);
  EXPECT_NE(std::make_pair(g.world.sprites[0].x, g.world.sprites[0].y), std::make_pair(5000, 5000));

  // Still wakes by sight.
  GameState s = fixture_state(r, testkit::open_room(40000, 6000, 5000, {m}));
  s.clock = 15;
  monster_step(s, r);
  EXPECT_EQ(s.ai[0], AiState::Chase);
  // Chasing, an unprovoked ambusher holds its place.
  s.clock = 16;
  for (int t = 0; t < 30; ++t) monster_step(s, r);
  EXPECT_EQ(s.world.sprites[0].x, 5000);
}

// A noise wakes an ambusher as it wakes any monster that is not deaf; behind a wall, awake
// but unprovoked, it holds its place and does not attack until it sees the player.
TEST(MonsterPatrol, NoiseWakesAnAmbusherThatThenWaitsForSight) {
  const Resources r = fixture_resources({201}, ALL_ANIMS);
  FixtureSprite m{.x = 12900, .y = 5000, .type = 201, .with_xsprite = true};
  m.xsprite.dude_ambush = true;
  GameState g = fixture_state(r, testkit::walled_rooms(10000, 9900, 5000, {m}));
  wake_by_noise(g, r, 10000);
  EXPECT_EQ(g.ai[0], AiState::Chase);
  for (int t = 0; t < 120; ++t) monster_step(g, r);
  EXPECT_EQ(g.ai[0], AiState::Chase);
  EXPECT_FALSE(g.sees[0]);
  EXPECT_EQ(std::make_pair(g.world.sprites[0].x, g.world.sprites[0].y),
            std::make_pair(12900, 5000));
}

// ------------------------------------------------------------------------------ chase

TEST(MonsterChase, HitscanStrafesNearAndApproachesFar) {
  const Resources r = fixture_resources({201}, ALL_ANIMS);
  for (const auto& [distance, strafes] :
       std::vector<std::pair<std::int32_t, bool>>{{2000, true}, {2600, false}}) {
    GameState g =
        fixture_state(r, testkit::open_room(30000, 10000, 10000,
                                            {{.x = 10000 + distance, .y = 10000, .type = 201}}));
    g.ai[0] = AiState::Chase;
    g.attack_cd[0] = 0.3;
    g.sees[0] = true;
    g.clock = 1;  // no sight refresh this tick
    monster_step(g, r);
    EXPECT_EQ(g.ai[0], AiState::Chase);
    EXPECT_EQ(g.world.sprites[0].ang, 1024);  // faces the player
    const double d = distance_to_player(g, 0);
    if (strafes) {
      EXPECT_NEAR(d, distance, 1.0);
      EXPECT_NEAR(std::abs(g.world.sprites[0].y - 10000), 1050 * 0.6 / 120, 1.0);
    } else {
      EXPECT_NEAR(d, distance - 1050.0 / 120, 1.0);
    }
  }
}

TEST(MonsterChase, MeleeAttacksWithinReachAndStopsAtArmsLength) {
  const Resources r = fixture_resources({203}, ALL_ANIMS);
  // 203: radius 64, range 220: attacks below 348, stays below 144.
  struct Case {
    std::int32_t d;
    double cooldown;
    bool attacks;
    bool closes_in;
  };
  for (const Case& c : {Case{340, 0.0, true, false}, Case{350, 0.0, false, true},
                        Case{140, 1.0, false, false}, Case{150, 1.0, false, true}}) {
    GameState g = fixture_state(
        r, testkit::open_room(30000, 10000, 10000, {{.x = 10000 + c.d, .y = 10000, .type = 203}}));
    // Not a blocker of the player's moves, so that its arm's length alone holds it back (one
    // keeps off the player's body, farther out).
    g.world.sprites[0].cstat &= static_cast<std::uint16_t>(~SpriteCstat::BLOCKING);
    g.ai[0] = AiState::Chase;
    g.attack_cd[0] = c.cooldown;
    g.clock = 6;
    monster_step(g, r);
    EXPECT_EQ(g.ai[0] == AiState::Attacking, c.attacks) << c.d;
    EXPECT_EQ(distance_to_player(g, 0) < c.d - 1, c.closes_in) << c.d;
    if (c.attacks) {
      EXPECT_EQ(g.world.sprite_rt[0].seq, seq_id(g, 203, "A1"));
      EXPECT_GE(g.attack_cd[0], 0.8 * 2.2);
      EXPECT_LT(g.attack_cd[0], 1.2 * 2.2);
    }
  }
}

TEST(MonsterChase, FlyersClimbTowardThePlayer) {
  const Resources r = fixture_resources({206}, ALL_ANIMS);
  GameState g = fixture_state(
      r,
      testkit::open_room(30000, 10000, 10000, {{.x = 15000, .y = 10000, .z = -7192, .type = 206}}));
  g.ai[0] = AiState::Chase;
  g.clock = 1;
  monster_step(g, r);
  EXPECT_EQ(g.world.sprites[0].z, -7192 - 204);
}

TEST(MonsterChase, DeadPlayerSendsItBackToWaiting) {
  const Resources r = fixture_resources({201}, ALL_ANIMS);
  GameState g = fixture_state(
      r, testkit::open_room(30000, 10000, 10000, {{.x = 12000, .y = 10000, .type = 201}}));
  g.ai[0] = AiState::Chase;
  g.player.dead = true;
  monster_step(g, r);
  EXPECT_EQ(g.ai[0], AiState::Waiting);
  EXPECT_EQ(g.world.sprite_rt[0].seq, seq_id(g, 201, "I1"));
}

TEST(MonsterChase, WithoutAttackAnimationAttacksAtOnce) {
  const Resources r = fixture_resources({201}, {"I1", "M1", "D1"});
  GameState g = fixture_state(
      r, testkit::open_room(30000, 10000, 10000, {{.x = 11000, .y = 10000, .type = 201}}));
  g.ai[0] = AiState::Chase;
  g.clock = 6;
  monster_step(g, r);
  EXPECT_EQ(g.ai[0], AiState::Chase);
  EXPECT_EQ(count_sound(g, 1031), 1u);
  EXPECT_LT(g.player.health, 100);
}

// A monster killed by its own reflected shots stays dead; it does not chase again.
TEST(MonsterChase, KilledByMirrorShotsStaysDying) {
  const Resources r = fixture_resources({201}, {"I1", "M1", "D1"});
  GameState g = fixture_state(
      r, testkit::open_room(30000, 10000, 10000, {{.x = 11000, .y = 10000, .type = 201}}));
  g.ai[0] = AiState::Chase;
  g.world.sprite_rt[0].health = 2;
  g.powerups.reflect = 10;
  g.clock = 6;
  monster_step(g, r);
  EXPECT_EQ(g.ai[0], AiState::Dying);
  EXPECT_EQ(g.player.health, 100);
  EXPECT_EQ(g.kills, 1);
}

// ------------------------------------------------------------------------------ burning

TEST(MonsterBurning, TakesFireDamageAndWanders) {
  const Resources r = fixture_resources({216}, ALL_ANIMS);
  GameState g = fixture_state(
      r, testkit::open_room(30000, 10000, 10000, {{.x = 14000, .y = 10000, .type = 216}}));
  g.ai[0] = AiState::Chase;
  g.world.sprite_rt[0].burn_time = 91;
  monster_step(g, r);
  EXPECT_EQ(g.world.sprite_rt[0].burn_time, 90);
  EXPECT_EQ(g.world.sprite_rt[0].health, 297);
  EXPECT_EQ(g.gib_flag, 0);
  const auto fx = test::sprites_with_statnum(g, STAT_EFFECT);
  bool flames = false;
  for (const std::size_t e : fx)
    flames |= g.world.sprite_rt[e].ai_state == 55 &&
              g.world.sprites[e].z == saturate_trunc<std::int32_t>(-0.4 * 8192);
  EXPECT_TRUE(flames);
  EXPECT_EQ(count_sound(g, 1851) + count_sound(g, 1852) + count_sound(g, 1853), 1u);
  EXPECT_GT(g.world.sprite_rt[0].ai_timer, 0);  // the wander timer was drawn
  EXPECT_GT(g.world.sprites[0].x, 14000);       // away from the player

  // Killed by the fire: the flames go out at once, and the death is the burning one.
  g.world.sprite_rt[0].health = 2;
  g.world.sprite_rt[0].burn_time = 31;
  monster_step(g, r);
  EXPECT_EQ(g.ai[0], AiState::Dying);
  EXPECT_EQ(g.world.sprite_rt[0].burn_time, 0);
  EXPECT_EQ(g.world.sprite_rt[0].seq, seq_id(g, 216, "D3"));
}

// A timer at its least value (only a damaged save holds one) counts as run out, as any timer
// at 0 or below, and counting it down does not overflow: the patrol, strafe and wander
// timers are each drawn anew.
struct RunOutCase {
  const char* name;
  std::int16_t type;
  std::int32_t distance;
  AiState state;
  std::int32_t burn_time;
};

const RunOutCase RUN_OUT_CASES[] = {
    {"Patrol", 251, 20000, AiState::Waiting, 0},
    {"Strafe", 201, 2000, AiState::Chase, 0},
    {"Wander", 216, 4000, AiState::Chase, 91},
};

class MonsterTimerAtItsLeast : public testing::TestWithParam<RunOutCase> {};

TEST_P(MonsterTimerAtItsLeast, RunsOut) {
  const RunOutCase& c = GetParam();
  const Resources r = fixture_resources({c.type}, ALL_ANIMS);
  GameState g =
      fixture_state(r, testkit::open_room(40000, 10000, 10000,
                                          {{.x = 10000 + c.distance, .y = 10000, .type = c.type}}));
  g.ai[0] = c.state;
  g.attack_cd[0] = 0.3;
  g.sees[0] = true;
  g.clock = 1;  // no sight refresh this tick
  g.world.sprite_rt[0].burn_time = c.burn_time;
  g.world.sprite_rt[0].ai_timer = INT32_MIN;
  monster_step(g, r);
  EXPECT_GT(g.world.sprite_rt[0].ai_timer, 0);
}

INSTANTIATE_TEST_SUITE_P(Timers, MonsterTimerAtItsLeast, testing::ValuesIn(RUN_OUT_CASES),
                         [](const auto& tc) { return std::string(tc.param.name); });

// ------------------------------------------------------------------------------ scenarios

struct AttackCase {
  const char* name;
  std::int16_t type;
  std::int32_t distance;
  std::int32_t attack_sound;
  double cooldown;
};

const AttackCase ATTACK_CASES[] = {
    {"Hitscan201", 201, 3000, 1031, 0.6},
    {"Melee203", 203, 300, 1101, 2.2},
    {"Missile247", 247, 3000, 470, 1.2},
};

class MonsterScenario : public testing::TestWithParam<AttackCase> {};

// Through the game tick: a monster that sees the player wakes, chases and attacks with its
// own kind of attack, no sooner than its cooldown allows.
TEST_P(MonsterScenario, SeesWakesChasesAndAttacksAtItsCooldown) {
  const AttackCase& c = GetParam();
  const Resources r = fixture_resources(
      {c.type}, ALL_ANIMS,
      testkit::open_room(30000, 10000, 10000,
                         {{.x = 10000 + c.distance, .y = 10000, .type = c.type, .ang = 1024}}));
  GameState g = level_state(r);
  g.player.health = 100000;
  std::vector<int> attack_ticks;
  std::vector<AiState> seen_states;
  for (int t = 0; t < 1200; ++t) {
    const std::size_t before = count_sound(g, c.attack_sound);
    game_tick(g, r, TickInput{});
    if (count_sound(g, c.attack_sound) > before) attack_ticks.push_back(t);
    if (seen_states.empty() || seen_states.back() != g.ai[0]) seen_states.push_back(g.ai[0]);
  }
  ASSERT_GE(attack_ticks.size(), 3u);
  EXPECT_LT(attack_ticks[0], 60);
  const int least = static_cast<int>(0.8 * c.cooldown * 120);
  const int most = static_cast<int>(1.2 * c.cooldown * 120) + 2 * testkit::FIXTURE_SEQ_TICKS + 8;
  for (std::size_t k = 1; k < attack_ticks.size(); ++k) {
    EXPECT_GE(attack_ticks[k] - attack_ticks[k - 1], least);
    EXPECT_LE(attack_ticks[k] - attack_ticks[k - 1], most);
  }
  EXPECT_LT(g.player.health, 100000);
  EXPECT_EQ(seen_states.front(), AiState::Waiting);
  EXPECT_NE(std::find(seen_states.begin(), seen_states.end(), AiState::Chase), seen_states.end());
  EXPECT_NE(std::find(seen_states.begin(), seen_states.end(), AiState::Attacking),
            seen_states.end());
}

INSTANTIATE_TEST_SUITE_P(Cases, MonsterScenario, testing::ValuesIn(ATTACK_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

// Through the game tick: hurt, it recoils and comes back to the chase; killed, it plays its
// death animation to the end and stays as a corpse.
TEST(MonsterScenario, RecoilsDiesAndLeavesItsCorpse) {
  const Resources r = fixture_resources(
      {216}, ALL_ANIMS,
      testkit::open_room(30000, 10000, 10000, {{.x = 14000, .y = 10000, .type = 216}}));
  GameState g = level_state(r);
  int recoils = 0;
  for (int n = 0; n < 60 && recoils == 0; ++n) {
    damage_sprite(g, r, 0, 1, false);
    recoils += g.ai[0] == AiState::Pain ? 1 : 0;
  }
  ASSERT_EQ(recoils, 1);
  EXPECT_EQ(g.world.sprite_rt[0].seq, seq_id(g, 216, "R1"));
  run_ticks(g, r, 2 * testkit::FIXTURE_SEQ_TICKS + 2);
  EXPECT_NE(g.ai[0], AiState::Pain);

  damage_sprite(g, r, 0, 1000, false);
  EXPECT_EQ(g.ai[0], AiState::Dying);
  EXPECT_EQ(g.world.sprite_rt[0].seq, seq_id(g, 216, "D2"));
  run_ticks(g, r, 2 * testkit::FIXTURE_SEQ_TICKS + 2);
  EXPECT_EQ(g.ai[0], AiState::Dead);
  EXPECT_NE(g.world.sprites[0].statnum, FREE_STATNUM);
  const std::int32_t z = g.world.sprites[0].z;
  run_ticks(g, r, 60);
  EXPECT_EQ(g.world.sprites[0].z, z);
  EXPECT_EQ(g.ai[0], AiState::Dead);
}

// ------------------------------------------------------------------------------ bodies

using test::demo_resources;

// E1M1 with its brute (the yard's type 203) moved to (x, y, z) in `sector`, chasing, and the
// player beyond harm.
struct DemoWithBrute {
  GameState game;
  std::size_t brute = 0;
};
DemoWithBrute demo_with_brute(std::int32_t x, std::int32_t y, std::int32_t z, int sector,
                              AiState state) {
  auto begun = start_level(demo_resources(), "E1M1", DEFAULT_SKILL);
  EXPECT_TRUE(begun.has_value());
  DemoWithBrute d{begun ? std::move(*begun) : GameState{}};
  auto& sprites = d.game.world.sprites;
  while (d.brute < sprites.size() && sprites[d.brute].lotag != 203) ++d.brute;
  EXPECT_LT(d.brute, sprites.size());
  if (d.brute >= sprites.size()) return d;
  Sprite& s = sprites[d.brute];
  s.x = x;
  s.y = y;
  s.z = z;
  s.sectnum = static_cast<std::int16_t>(sector);
  d.game.ai[d.brute] = state;
  d.game.provoked[d.brute] = true;  // it lay in wait
  d.game.powerups.invulnerable = 1e9;
  return d;
}

// A player standing still where a monster comes up to him: the monster stops at his body
// (its blocker radius, 4 x clipdist and at least 16, and his 64) and the player stays exactly
// where he stands, tick after tick, crouching or not.
struct ReachCase {
  const char* name;
  std::int16_t type;
  std::uint8_t clipdist;
  double from;  // the monster's bearing from the player, radians
  bool crouch;
};
const ReachCase REACH_CASES[] = {
    {"BruteFromTheEast", 203, 32, 0.0, false},
    {"WideBlockerFromTheNorthWest", 203, 60, -2.3, false},
    {"HeavyFromTheWest", 251, 48, 3.1, false},
    {"FlyerFromTheSouth", 206, 32, 1.6, false},
    {"BruteAtACrouchingPlayer", 204, 32, -0.4, true},
};

void PrintTo(const ReachCase& c, std::ostream* os) {
  *os << c.name << " (type " << c.type << ", clipdist " << int{c.clipdist} << ", bearing "
      << real_text(c.from) << " rad" << (c.crouch ? ", the player crouching)" : ")");
}

class MonsterReachesStandingPlayer : public testing::TestWithParam<ReachCase> {};

TEST_P(MonsterReachesStandingPlayer, StopsAtHisBodyAndNeverMovesHim) {
  const ReachCase& c = GetParam();
  const Resources r = fixture_resources({c.type}, ALL_ANIMS);
  constexpr std::int32_t px = 10000;
  constexpr std::int32_t py = 10000;
  GameState g = test::monster_at_bearing(r, c.type, px, py, 1500, c.from);
  g.world.sprites[0].clipdist = c.clipdist;
  g.ai[0] = AiState::Chase;
  g.powerups.invulnerable = 1e9;
  TickInput in;
  in.crouch = c.crouch;
  double nearest = 1e9;
  for (int t = 0; t < 600; ++t) {
    game_tick(g, r, in);
    ASSERT_EQ(g.player.x, px) << "tick " << t;
    ASSERT_EQ(g.player.y, py) << "tick " << t;
    nearest = std::min(nearest, distance_to_player(g, 0));
  }
  const double body = std::max(4.0 * c.clipdist, 16.0) + 64.0;
  EXPECT_GE(nearest, body);
  EXPECT_LT(nearest, body + 16.0);  // it came right up to him
}
INSTANTIATE_TEST_SUITE_P(Cases, MonsterReachesStandingPlayer, testing::ValuesIn(REACH_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

// A melee monster whose blocking body is wider than its row's radius is kept farther off the
// player than its reach from that radius: it still bites him, its reach counted from the body he
// meets.
struct WideBiterCase {
  const char* name;
  std::int16_t type;
  std::uint8_t clipdist;
};
const WideBiterCase WIDE_BITER_CASES[] = {
    {"SmallBiterWithAWideBody", 220, 48},  // radius 24, range 140: 228 short of 256
    {"ClawWithAWideBody", 212, 64},        // radius 32, range 160: 256 short of 320
};
void PrintTo(const WideBiterCase& c, std::ostream* os) {
  *os << c.name << " (type " << c.type << ", clipdist " << int{c.clipdist} << ")";
}

class WideBiter : public testing::TestWithParam<WideBiterCase> {};

TEST_P(WideBiter, ReachesTheStandingPlayer) {
  const WideBiterCase& c = GetParam();
  const Resources r = fixture_resources({c.type}, ALL_ANIMS);
  GameState g = fixture_state(
      r, testkit::open_room(20000, 10000, 10000, {{.x = 11500, .y = 10000, .type = c.type}}));
  g.world.sprites[0].clipdist = c.clipdist;
  g.ai[0] = AiState::Chase;
  g.player.health = 100;
  int t = 0;
  for (; t < 1200 && g.player.health == 100; ++t) {
    game_tick(g, r, TickInput{});
    g.events.clear();
  }
  EXPECT_LT(g.player.health, 100) << "no bite in " << t << " ticks";
  EXPECT_GE(distance_to_player(g, 0), 4.0 * c.clipdist + 64.0);
}
INSTANTIATE_TEST_SUITE_P(Cases, WideBiter, testing::ValuesIn(WIDE_BITER_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

// The demo's brute, brought into E1M1's hall, chases the player who stands where he started:
// it comes within its reach and he does not move.
TEST(MonsterReachesStandingPlayer, BruteInTheDemoHallLeavesHimWhereHeStands) {
  using L = testkit::DemoE1m1;
  DemoWithBrute d = demo_with_brute(2048, 2900, 0, L::HALL, AiState::Chase);
  GameState& g = d.game;
  const double x = g.player.x;
  const double y = g.player.y;
  double nearest = 1e9;
  for (int t = 0; t < 600; ++t) {
    game_tick(g, demo_resources(), TickInput{});
    g.events.clear();
    ASSERT_EQ(g.player.x, x) << "tick " << t;
    ASSERT_EQ(g.player.y, y) << "tick " << t;
    nearest = std::min(nearest, distance_to_player(g, d.brute));
  }
  const DudeInfo info = *dude_info(203);
  EXPECT_LT(nearest, info.radius + info.range + 64);  // within its reach
}

// A walking monster chasing the player across a pool stops at the water's edge; a flyer
// chasing beside it flies over.
TEST(MonsterAtWater, ChaserKeepsOffThePoolAndAFlyerCrossesIt) {
  const Resources r = fixture_resources({203, 206}, ALL_ANIMS);
  GameState g = fixture_state(r, testkit::pool_between_rooms(2048, 16384, 5500, 1024,
                                                             {{.x = 800, .y = 700, .type = 203},
                                                              {.x = 800, .y = 1500, .type = 206}}));
  g.ai[0] = AiState::Chase;
  g.ai[1] = AiState::Chase;
  g.powerups.invulnerable = 1e9;
  for (int t = 0; t < 1200; ++t) {
    game_tick(g, r, TickInput{});
    ASSERT_EQ(g.world.sprites[0].sectnum, 0) << "tick " << t;
  }
  EXPECT_GT(g.world.sprites[0].x, 2048 - 80);  // at the edge
  EXPECT_EQ(g.world.sprites[1].sectnum, 2);
}

// The demo's brute on E1M1's pool, chasing the player in the hall beyond the walkway, falls
// through the pool's surface into the flooded room at once and sinks to its floor.
TEST(MonsterAtWater, BruteOnTheDemoPoolFallsIntoTheFloodedRoom) {
  using L = testkit::DemoE1m1;
  DemoWithBrute d = demo_with_brute(2048, -2600, L::POOL_FLOOR, L::POOL, AiState::Chase);
  GameState& g = d.game;
  game_tick(g, demo_resources(), TickInput{});
  const Sprite& s = g.world.sprites[d.brute];
  EXPECT_EQ(s.sectnum, L::UNDER);
  EXPECT_EQ(s.x, 2048 + L::UNDER_DX);
  EXPECT_EQ(s.y, -2600 + L::UNDER_DY);
  for (int t = 0; t < 300; ++t) {
    game_tick(g, demo_resources(), TickInput{});
    g.events.clear();
    ASSERT_EQ(s.sectnum, L::UNDER) << "tick " << t;
  }
  EXPECT_EQ(s.z, L::POOL_FLOOR + L::UNDER_DEPTH);
}

// The demo's brute wandering on E1M1's walkway, away from the player in the hall and so toward
// the pool, keeps off the water.
TEST(MonsterAtWater, BruteWanderingOnTheDemoWalkwayKeepsOffThePool) {
  using L = testkit::DemoE1m1;
  DemoWithBrute d = demo_with_brute(2048, -900, L::POOL_FLOOR - 2 * 124, L::WALK, AiState::Wander);
  GameState& g = d.game;
  for (int t = 0; t < 600; ++t) {
    game_tick(g, demo_resources(), TickInput{});
    g.events.clear();
    ASSERT_EQ(g.world.sprites[d.brute].sectnum, L::WALK) << "tick " << t;
  }
}

}  // namespace
}  // namespace gw::monsters_test
