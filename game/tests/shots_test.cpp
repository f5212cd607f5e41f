// Shots, blasts and bites stop at walls, on the demo's levels: a projectile never passes a
// wall (launched from the eye, flown from where it is to a fraction of a unit, not carried by
// a turning floor), a shot starts in the sector where it starts, a blast harms only what it
// has a clear line to, and a bite reaches only what the biter's body could reach.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "demo_fixture.h"
#include "engine/geom.h"
#include "engine/text.h"
#include "game/ai/attack.h"
#include "game/ai/dude_info.h"
#include "game/play/damage.h"
#include "game/play/level_start.h"
#include "game/play/projectiles.h"
#include "game/play/tick.h"
#include "game/resources.h"
#include "game/types.h"
#include "game/weapon_defs.h"
#include "game/weapons.h"
#include "testkit/demo_folder.h"

namespace gw::shots_test {
namespace {

using testkit::DemoE1m1;
using testkit::DemoE1m2;

using test::demo_resources;

GameState level(std::string_view map) {
  auto g = start_level(demo_resources(), map, DEFAULT_SKILL);
  EXPECT_TRUE(g.has_value()) << g.error().message;
  return g ? std::move(*g) : GameState{};
}

// The sector that holds (x, y), or -1.
std::int32_t sector_at(const GameState& g, double x, double y) {
  return find_sector(g.world.sectors, g.world.walls, x, y, -1);
}

bool holds(const GameState& g, std::int32_t sector, double x, double y) {
  return g.world.has_sector(sector) &&
         point_in_sector(g.world.sectors, g.world.walls, sector, x, y);
}

// The player standing at (x, y) on the floor there, facing `angle` (2048 units per turn).
void stand(GameState& g, double x, double y, double angle) {
  Player& p = g.player;
  p.x = x;
  p.y = y;
  p.sector = sector_at(g, x, y);
  ASSERT_GE(p.sector, 0) << x << ", " << y;
  p.z = g.world.plane_heights_at(p.sector, x, y).floor_z;
  p.angle = angle;
  p.horizon = 0;
  p.vx = p.vy = p.vz = 0;
  p.bob_amplitude = 0;
}

// The weapon of `row` in hand, with ammunition; with `twin`, one in each hand.
void arm(GameState& g, std::uint64_t row, bool twin) {
  Arsenal& a = g.arsenal;
  a.owned[row] = true;
  a.current = row;
  a.pending = row;
  a.alt_fire = false;
  a.akimbo = twin;
  a.ammo = MAX_AMMO;
}

std::vector<std::size_t> in_use_with(const GameState& g, std::int16_t statnum) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < g.world.sprites.size(); ++i)
    if (g.world.sprites[i].statnum == statnum) out.push_back(i);
  return out;
}

// Runs the effect and projectile step until no projectile flies (at most `ticks` times),
// checking after each that every projectile's sector holds where it is. Effects stay where
// they were left: without the animation step nothing ends them.
void fly_out(GameState& g, int ticks) {
  for (int t = 0; t < ticks && !in_use_with(g, STAT_PROJECTILE).empty(); ++t) {
    projectile_step(g, demo_resources());
    for (const std::size_t i : in_use_with(g, STAT_PROJECTILE)) {
      const auto [x, y, z] = projectile_position(g, i);
      ASSERT_TRUE(holds(g, g.world.sprites[i].sectnum, x, y))
          << "projectile " << i << " at (" << x << ", " << y << ") after " << t + 1 << " ticks";
    }
  }
  EXPECT_TRUE(in_use_with(g, STAT_PROJECTILE).empty()) << "still flying after " << ticks;
}

constexpr std::uint64_t SIGNAL_PISTOL = 2;
constexpr std::uint64_t DRUM_RIFLE = 4;
constexpr std::uint64_t FIRE_LOBBER = 5;
constexpr std::uint64_t ARC_CANNON = 8;
constexpr double WEST = 1024;
constexpr double NORTH = 1536;

// ------------------------------------------------------------- a projectile never passes a wall

// The gallery's west wall (x 4352) stands 256 units thick between it and the hall.
constexpr double GALLERY_WEST = 4352;

struct LaunchCase {
  const char* name;
  std::uint64_t row;
  double y;
};
const LaunchCase LAUNCH_CASES[] = {
    {"SignalPistolAt1000", SIGNAL_PISTOL, 1000}, {"SignalPistolAt300", SIGNAL_PISTOL, 300},
    {"SignalPistolAt2600", SIGNAL_PISTOL, 2600}, {"FireLobberAt1000", FIRE_LOBBER, 1000},
    {"ArcCannonAt1000", ARC_CANNON, 1000},
};

void PrintTo(const LaunchCase& c, std::ostream* os) {
  *os << c.name << " (weapon row " << c.row << ", at y " << real_text(c.y) << ")";
}

class ProjectileLaunch : public testing::TestWithParam<LaunchCase> {};

// Pressed against the wall, nearer than the launch point's 64 units ahead: the way from the
// eye meets the wall, and the shot bursts on it at once, on the gallery's side.
TEST_P(ProjectileLaunch, FromAgainstAWallBurstsOnIt) {
  const LaunchCase& c = GetParam();
  for (const double gap : {20.0, 40.0, 63.0}) {
    GameState g = level("E1M1");
    stand(g, GALLERY_WEST + gap, c.y, WEST);
    arm(g, c.row, false);
    fire_weapon(g, demo_resources());
    fly_out(g, 400);
    const std::vector<std::size_t> effects = in_use_with(g, STAT_EFFECT);
    ASSERT_FALSE(effects.empty()) << "gap " << gap;
    for (const std::size_t e : effects) {
      const Sprite& s = g.world.sprites[e];
      EXPECT_GE(s.x, GALLERY_WEST - 4) << "gap " << gap << ": effect " << e << " in the hall";
      EXPECT_LE(s.x, GALLERY_WEST + gap) << "gap " << gap;
      EXPECT_EQ(s.sectnum, DemoE1m1::GALLERY) << "gap " << gap;
    }
  }
}
INSTANTIATE_TEST_SUITE_P(Cases, ProjectileLaunch, testing::ValuesIn(LAUNCH_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

// The flare's impact effect, the one effect left after its flight.
std::optional<Sprite> impact_effect(const GameState& g) {
  const std::vector<std::size_t> effects = in_use_with(g, STAT_EFFECT);
  if (effects.size() != 1) return std::nullopt;
  return g.world.sprites[effects[0]];
}

// Head-on at the hall's west wall (x 0) from every whole x of a stretch: whatever fraction a
// tick's move leaves, the flare bursts on the wall, never flying on outside the map.
TEST(ProjectileFlight, HeadOnAtAWallBurstsOnItFromEveryPlace) {
  const GameState start = level("E1M1");
  for (int x = 2100; x < 2700; ++x) {
    GameState g = start;
    stand(g, x, 2600, WEST);
    arm(g, SIGNAL_PISTOL, false);
    fire_weapon(g, demo_resources());
    fly_out(g, 100);
    const std::optional<Sprite> fx = impact_effect(g);
    ASSERT_TRUE(fx) << "from x " << x;
    EXPECT_EQ(fx->sectnum, DemoE1m1::HALL) << "from x " << x;
    EXPECT_GE(fx->x, 0) << "from x " << x;
    EXPECT_LE(fx->x, 1) << "from x " << x;
  }
}

// From the hall's middle in every direction: each flare bursts in a sector that holds the
// point where it burst (inside the level), before its life runs out.
TEST(ProjectileFlight, FromTheMiddleEveryHeadingBurstsInsideTheLevel) {
  const GameState start = level("E1M1");
  for (int a = 0; a < 2048; a += 2) {
    GameState g = start;
    stand(g, 2048, 2048, a + 0.25);
    arm(g, SIGNAL_PISTOL, false);
    fire_weapon(g, demo_resources());
    fly_out(g, 600);
    const std::optional<Sprite> fx = impact_effect(g);
    ASSERT_TRUE(fx) << "heading " << a;
    EXPECT_TRUE(holds(g, fx->sectnum, fx->x + 0.5, fx->y + 0.5) ||
                holds(g, fx->sectnum, fx->x - 0.5, fx->y - 0.5) ||
                holds(g, fx->sectnum, fx->x + 0.5, fx->y - 0.5) ||
                holds(g, fx->sectnum, fx->x - 0.5, fx->y + 0.5))
        << "heading " << a << ": at (" << fx->x << ", " << fx->y << ")";
  }
}

struct OffAxisCase {
  const char* name;
  double angle;  // 2048 units per turn
};
const OffAxisCase OFF_AXIS_CASES[] = {
    {"HalfAUnitLeft", 0.5},  {"OneUnitLeft", 1.0},       {"TwoUnitsLeft", 2.0},
    {"ThreeUnitsLeft", 3.0}, {"HalfAUnitRight", 2047.5}, {"ThreeUnitsRight", 2045.0},
};

void PrintTo(const OffAxisCase& c, std::ostream* os) {
  *os << c.name << " (angle " << real_text(c.angle) << ")";
}

class HeadingOffAxis : public testing::TestWithParam<OffAxisCase> {};

// Down the firing range a hair off its axis: the flare keeps to the line it was aimed along,
// within the whole units its record holds.
TEST_P(HeadingOffAxis, FliesStraight) {
  const double angle = GetParam().angle;
  GameState g = level("E1M1");
  stand(g, 8700, 2048, angle);
  arm(g, SIGNAL_PISTOL, false);
  fire_weapon(g, demo_resources());
  const std::vector<std::size_t> flying = in_use_with(g, STAT_PROJECTILE);
  ASSERT_EQ(flying.size(), 1u);
  const std::size_t i = flying[0];
  const double a = angle * 2 * std::numbers::pi / 2048;
  const double ca = std::cos(a);
  const double sa = std::sin(a);
  // The farthest the record and the exact position get from the line.
  double record_off = 0;
  double exact_off = 0;
  for (int t = 1; t <= 100; ++t) {
    projectile_step(g, demo_resources());
    ASSERT_EQ(g.world.sprites[i].statnum, STAT_PROJECTILE) << "burst after " << t << " ticks";
    const Sprite& s = g.world.sprites[i];
    record_off = std::max(record_off, std::abs((s.y - g.player.y) * ca - (s.x - g.player.x) * sa));
    const auto [x, y, z] = projectile_position(g, i);
    exact_off = std::max(exact_off, std::abs((y - g.player.y) * ca - (x - g.player.x) * sa));
  }
  EXPECT_LE(record_off, 1.5);
  EXPECT_LE(exact_off, 1e-6);
}
INSTANTIATE_TEST_SUITE_P(Cases, HeadingOffAxis, testing::ValuesIn(OFF_AXIS_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

// Over E1M2's turning dais the flare flies on along its line and keeps its heading: what
// flies is not carried by the floor below it.
TEST(ProjectileFlight, OverTheTurningDaisFliesOnStraight) {
  GameState g = level("E1M2");
  TickInput first;
  first.use = true;  // the first input starts the dais turning
  game_tick(g, demo_resources(), first);
  for (int t = 0; t < 60; ++t) game_tick(g, demo_resources(), TickInput{});
  const Wall& corner =
      g.world.walls[static_cast<std::size_t>(g.world.sectors[DemoE1m2::DAIS].wallptr)];
  const std::pair<std::int32_t, std::int32_t> before{corner.x, corner.y};

  const double line_y = 3072;
  stand(g, 1024, line_y, 0);
  arm(g, SIGNAL_PISTOL, false);
  fire_weapon(g, demo_resources());
  const std::vector<std::size_t> flying = in_use_with(g, STAT_PROJECTILE);
  ASSERT_EQ(flying.size(), 1u);
  const std::size_t i = flying[0];
  const std::int16_t ang = g.world.sprites[i].ang;
  bool over_dais = false;
  for (int t = 0; t < 60 && g.world.sprites[i].statnum == STAT_PROJECTILE; ++t) {
    game_tick(g, demo_resources(), TickInput{});
    if (g.world.sprites[i].statnum != STAT_PROJECTILE) break;
    const auto [x, y, z] = projectile_position(g, i);
    over_dais = over_dais || g.world.sprites[i].sectnum == DemoE1m2::DAIS;
    ASSERT_NEAR(y, line_y, 1e-6) << "after " << t + 1 << " ticks";
    ASSERT_EQ(g.world.sprites[i].ang, ang) << "after " << t + 1 << " ticks";
  }
  EXPECT_TRUE(over_dais);
  const Wall& now =
      g.world.walls[static_cast<std::size_t>(g.world.sectors[DemoE1m2::DAIS].wallptr)];
  EXPECT_NE(std::make_pair(now.x, now.y), before) << "the dais turned meanwhile";
}

// --------------------------------------------------------- a shot starts where it starts

// Beside the open doorway to the gallery (the door's sector, x 4096..4352, y 1536..2560), facing
// its north jamb (y 1536) with a weapon in each hand: a shot that starts inside the doorway
// meets the jamb there. Nothing lands beyond it (north of y 1536 east of the hall's x 4096
// lie the wall and then the gallery), and every hit lies in a sector that holds it.
struct JambCase {
  const char* name;
  std::uint64_t row;
};
const JambCase JAMB_CASES[] = {{"SignalPistol", SIGNAL_PISTOL}, {"DrumRifle", DRUM_RIFLE}};

void PrintTo(const JambCase& c, std::ostream* os) {
  *os << c.name << " (weapon row " << c.row << ")";
}

class ShotStart : public testing::TestWithParam<JambCase> {};

TEST_P(ShotStart, BesideAJambMeetsTheJamb) {
  const JambCase& c = GetParam();
  constexpr double JAMB_X = 4096;
  constexpr double JAMB_Y = 1536;
  for (double x = 4070; x <= 4094; x += 4) {
    GameState g = level("E1M1");
    g.world.sectors[DemoE1m1::DOOR].ceiling.z = -24576;  // the door stands open
    stand(g, x, 1600, NORTH);
    arm(g, c.row, true);
    for (int shot = 0; shot < 20; ++shot) fire_weapon(g, demo_resources());
    fly_out(g, 400);
    const std::vector<std::size_t> effects = in_use_with(g, STAT_EFFECT);
    ASSERT_FALSE(effects.empty());
    int at_jamb = 0;
    for (const std::size_t e : effects) {
      const Sprite& s = g.world.sprites[e];
      EXPECT_FALSE(s.x > JAMB_X + 4 && s.y < JAMB_Y - 4)
          << "from x " << x << ": effect beyond the jamb at (" << s.x << ", " << s.y << ")";
      EXPECT_TRUE(holds(g, s.sectnum, s.x, s.y + 1) || holds(g, s.sectnum, s.x + 1, s.y + 1) ||
                  holds(g, s.sectnum, s.x - 1, s.y + 1))
          << "from x " << x << ": effect at (" << s.x << ", " << s.y << ") outside its sector "
          << s.sectnum;
      at_jamb += s.sectnum == DemoE1m1::DOOR && s.y < JAMB_Y + 8 ? 1 : 0;
    }
    // The right hand's start lies in the doorway once it is beyond the hall's wall line.
    if (x + 24 > JAMB_X) {
      EXPECT_GT(at_jamb, 0) << "from x " << x;
    }
  }
}
INSTANTIATE_TEST_SUITE_P(Cases, ShotStart, testing::ValuesIn(JAMB_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

// ------------------------------------------------------ a blast harms only what it can reach

struct BlastCase {
  const char* name;
  double x, y;  // where the player stands
  bool hurt;
};
// 756 units east of the corner barrel: in the gallery behind the 256-unit wall, or in the hall.
const BlastCase BLAST_CASES[] = {
    {"BehindTheWall", DemoE1m1::BARRELS[2][0] + 756.0, DemoE1m1::BARRELS[2][1], false},
    {"InPlainView", DemoE1m1::BARRELS[2][0] - 756.0, DemoE1m1::BARRELS[2][1], true},
};

void PrintTo(const BlastCase& c, std::ostream* os) {
  *os << c.name << " (player at " << real_text(c.x) << ", " << real_text(c.y)
      << (c.hurt ? ", hurt)" : ", not hurt)");
}

class BlastSight : public testing::TestWithParam<BlastCase> {};

// One barrel set off: the chain goes off, as the barrels see each other, and the player is hurt
// only in sight of it.
TEST_P(BlastSight, HurtsThePlayerOnlyInSight) {
  const BlastCase& c = GetParam();
  GameState g = level("E1M1");
  stand(g, c.x, c.y, WEST);
  std::vector<std::size_t> barrels;
  for (std::size_t i = 0; i < g.world.sprites.size(); ++i)
    if (g.world.sprites[i].lotag == 400 && g.world.sprites[i].statnum != FREE_STATNUM)
      barrels.push_back(i);
  ASSERT_EQ(barrels.size(), 3u);
  damage_sprite(g, demo_resources(), barrels[2], 100, false);
  // Each slot is free or reused by the blasts' effects.
  for (const std::size_t b : barrels) EXPECT_NE(g.world.sprites[b].lotag, 400) << "barrel " << b;
  if (c.hurt)
    EXPECT_LT(g.player.health, 100);
  else
    EXPECT_EQ(g.player.health, 100);
}
INSTANTIATE_TEST_SUITE_P(Cases, BlastSight, testing::ValuesIn(BLAST_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

// ----------------------------------------------- a bite reaches only what the biter could reach

struct BiteCase {
  const char* name;
  double x;  // the brute at (x, -150) in the walkway, the player at (x, 150) in the hall
  bool hurt;
};
const BiteCase BITE_CASES[] = {
    {"ThroughTheGrille", 2560, false},
    {"ThroughTheDoorway", 1536, true},
};

void PrintTo(const BiteCase& c, std::ostream* os) {
  *os << c.name << " (at x " << real_text(c.x) << (c.hurt ? ", hurt)" : ", not hurt)");
}

class BiteReach : public testing::TestWithParam<BiteCase> {};

TEST_P(BiteReach, OnlyThroughOpeningsItsBodyCouldPass) {
  const BiteCase& c = GetParam();
  GameState g = level("E1M1");
  std::optional<std::size_t> brute;
  for (std::size_t i = 0; i < g.world.sprites.size(); ++i)
    if (g.world.sprites[i].lotag == 203) brute = i;
  ASSERT_TRUE(brute);
  Sprite& b = g.world.sprites[*brute];
  b.x = static_cast<std::int32_t>(c.x);
  b.y = -150;
  b.sectnum = static_cast<std::int16_t>(DemoE1m1::WALK);
  b.z = static_cast<std::int32_t>(g.world.plane_heights_at(DemoE1m1::WALK, b.x, b.y).floor_z);
  stand(g, c.x, 150, 1536);
  dude_attack(g, demo_resources(), *brute);
  if (c.hurt)
    EXPECT_LT(g.player.health, 100);
  else
    EXPECT_EQ(g.player.health, 100);
}
INSTANTIATE_TEST_SUITE_P(Cases, BiteReach, testing::ValuesIn(BITE_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace gw::shots_test
