/*
 * Checks the enemy type test, the per-type stat lookup and the first AI state against expected
 * values written out here. Two parameterized suites feed small tables through the lookups, one for
 * the edges of the type ranges and one for whole rows. The plain tests sweep a wide span of type
 * numbers, walk DUDE_INFO itself for consistency, and probe initial_ai_state around its special
 * cases. The tests share only constant tables, so they can run in any order.
 */
#include "game/ai/dude_info.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace gw::dude_info_test {
namespace {

// One type number with both answers expected for it. The two flags are separate because an enemy
// type need not have a row: 200, 239, 243, 252 and 254 count as enemies, yet their lookup is
// empty.
struct EnemyCase {
  std::int32_t type;
  bool enemy;
  bool has_row;
};

// The values sit on both sides of each edge. Enemy types run 200 to 230 and 239 to 254, while rows
// exist just for 201 to 230 and 244 to 251. The last two entries are the limits of a signed 16-bit
// number.
constexpr EnemyCase ENEMY_CASES[] = {
    {-1, false, false},    {0, false, false},      {199, false, false}, {200, true, false},
    {201, true, true},     {230, true, true},      {231, false, false}, {235, false, false},
    {238, false, false},   {239, true, false},     {243, true, false},  {244, true, true},
    {251, true, true},     {252, true, false},     {254, true, false},  {255, false, false},
    {32767, false, false}, {-32768, false, false},
};

class EnemyTypeTest : public testing::TestWithParam<EnemyCase> {};

TEST_P(EnemyTypeTest, EnemyTestAndRowLookup) {
  const EnemyCase& c = GetParam();
  EXPECT_EQ(is_enemy_type(c.type), c.enemy);
  EXPECT_EQ(dude_info(c.type).has_value(), c.has_row);
}

INSTANTIATE_TEST_SUITE_P(Types, EnemyTypeTest, testing::ValuesIn(ENEMY_CASES),
                         [](const testing::TestParamInfo<EnemyCase>& p) {
                           // GoogleTest allows no minus sign in a test name, so -1 becomes
                           // "minus1". Names must also be unique within a suite, so a type may
                           // appear just once in the table.
                           const std::int32_t type = p.param.type;
                           return type < 0 ? "minus" + std::to_string(-type) : std::to_string(type);
                         });

TEST(DudeInfo, RowsCoverExactlyTheMonsterTypes) {
  int rows = 0;
  // The sweep runs past both ends of the signed 16-bit range, so a stray row at a negative or very
  // large type is found too.
  for (std::int32_t t = -40000; t <= 40000; ++t) {
    const auto info = dude_info(t);
    if (!info) continue;
    ++rows;
    EXPECT_TRUE(is_enemy_type(t)) << t;
    EXPECT_TRUE((t >= 201 && t <= 230) || (t >= 244 && t <= 251)) << t;
  }
  // The two ranges hold 30 + 8 = 38 types. Each type is visited once and rows outside the ranges
  // fail above, so reaching 38 means that no type inside them lacks a row.
  EXPECT_EQ(rows, 38);
  // Goes the other way, from the table to the lookup. Two rows with the same type but different
  // values would fail here, since one lookup cannot equal both.
  for (const DudeRow& r : DUDE_INFO) {
    const auto info = dude_info(r.type);
    // Stops the test on an empty result, because the next line dereferences it.
    ASSERT_TRUE(info) << r.type;
    EXPECT_EQ(*info, r.info) << r.type;
  }
}

// Columns an attack kind does not use stay 0, so a value typed into the wrong column shows.
TEST(DudeInfo, UnusedColumnsAreZero) {
  for (const DudeRow& r : DUDE_INFO) {
    const DudeInfo& d = r.info;
    // Adds the type to each failure message below, which would otherwise not tell which row is
    // wrong.
    SCOPED_TRACE(r.type);
    EXPECT_GT(d.cooldown, 0.0);
    EXPECT_GT(d.health, 0);
    switch (d.attack) {
      case AttackKind::Hitscan:
        // Hitscan rows keep their reach in hitscan_range, so range must stay 0; type 201 has 12000
        // there.
        EXPECT_EQ(d.range, 0.0);
        EXPECT_EQ(d.missile_kind, 0);
        EXPECT_GE(d.pellets, 1u);
        EXPECT_GT(d.hitscan_range, 0.0);
        break;
      case AttackKind::Melee:
        EXPECT_EQ(d.pellets, 0u);
        EXPECT_EQ(d.missile_kind, 0);
        EXPECT_EQ(d.hitscan_range, 0.0);
        EXPECT_GT(d.damage, 0);
        break;
      case AttackKind::Missile:
        EXPECT_EQ(d.pellets, 0u);
        // Missile rows carry no damage of their own, just a missile_kind above 0, as type 207 does
        // with kind 1.
        EXPECT_EQ(d.damage, 0);
        EXPECT_EQ(d.hitscan_range, 0.0);
        EXPECT_GT(d.missile_kind, 0);
        break;
      // A type without an attack still needs the cooldown and health checked above; type 245 has
      // 1.2 and 10.
      case AttackKind::None:
        EXPECT_EQ(d.range, 0.0);
        EXPECT_EQ(d.damage, 0);
        break;
    }
  }
}

struct RowCase {
  std::int32_t type;
  DudeInfo info;
};

// Sample rows from all four attack kinds, typed out apart from DUDE_INFO. A field left out takes
// its default and is still part of the expected value, so 251 is expected to have default sounds.
// Designators must follow the order in which DudeInfo declares its fields. Rows 201 and 230 differ
// just in speed and seq_base, which shows a mix-up between them.
const RowCase ROW_CASES[] = {
    {201,
     {.attack = AttackKind::Hitscan,
      .damage = 4,
      .pellets = 1,
      .spread = 0.04,
      .hitscan_range = 12000,
      .speed = 1050,
      .radius = 64,
      .height = 12288,
      .cooldown = 0.6,
      .pain_chance = 0.5,
      .seq_base = 4096,
      .health = 40,
      .alert_sound = 1003,
      .pain_sound = 1013,
      .death_sound = 1018,
      .attack_sound = 1031}},
    {202,
     {.attack = AttackKind::Hitscan,
      .damage = 4,
      .pellets = 7,
      .spread = 0.08,
      .hitscan_range = 8000,
      .speed = 1050,
      .radius = 64,
      .height = 12288,
      .cooldown = 1.4,
      .pain_chance = 0.5,
      .seq_base = 4096,
      .health = 40,
      .alert_sound = 1003,
      .pain_sound = 1013,
      .death_sound = 1018,
      .attack_sound = 411}},
    {204,
     {.attack = AttackKind::Melee,
      .damage = 16,
      .range = 240,
      .speed = 675,
      .radius = 80,
      .height = 12288,
      .cooldown = 1.2,
      .pain_chance = 0.3,
      .seq_base = 4608,
      .health = 100,
      .alert_sound = 1200,
      .pain_sound = 1202,
      .death_sound = 1204,
      .attack_sound = 1207}},
    {207,
     {.attack = AttackKind::Missile,
      .missile_kind = 1,
      .range = 9000,
      .speed = 1200,
      .radius = 72,
      .height = 12288,
      .cooldown = 1.2,
      .pain_chance = 0.2,
      .seq_base = 5120,
      .health = 200,
      .alert_sound = 1450,
      .pain_sound = 1452,
      .death_sound = 1453,
      .attack_sound = 1457,
      .flies = true}},
    {216,
     {.attack = AttackKind::Melee,
      .damage = 14,
      .range = 260,
      .speed = 1050,
      .radius = 96,
      .height = 8192,
      .cooldown = 1.2,
      .pain_chance = 0.1,
      .seq_base = 6912,
      .health = 300,
      .alert_sound = 1853,
      .pain_sound = 1851,
      .death_sound = 1850}},
    {219,
     {.attack = AttackKind::Melee,
      .damage = 3,
      .range = 160,
      .speed = 1500,
      .radius = 32,
      .height = 4096,
      .cooldown = 1.2,
      .pain_chance = 0.5,
      .seq_base = 7680,
      .health = 10,
      .alert_sound = 2000,
      .pain_sound = 2002,
      .death_sound = 2003,
      .flies = true}},
    {222,
     {.attack = AttackKind::Melee,
      .damage = 10,
      .range = 280,
      .speed = 0,
      .radius = 48,
      .height = 12288,
      .cooldown = 1.2,
      .pain_chance = 0,
      .seq_base = 8448,
      .health = 50,
      .alert_sound = 2201,
      .pain_sound = 2200,
      .death_sound = 2203}},
    {229,
     {.attack = AttackKind::Missile,
      .missile_kind = 1,
      .range = 12000,
      .speed = 600,
      .radius = 160,
      .height = 12288,
      .cooldown = 1.2,
      .pain_chance = 0,
      .seq_base = 10240,
      .health = 2000,
      .alert_sound = 2360,
      .pain_sound = 2370,
      .death_sound = 2380}},
    {230,
     {.attack = AttackKind::Hitscan,
      .damage = 4,
      .pellets = 1,
      .spread = 0.04,
      .hitscan_range = 12000,
      .speed = 0,
      .radius = 64,
      .height = 12288,
      .cooldown = 0.6,
      .pain_chance = 0.5,
      .seq_base = 11520,
      .health = 40,
      .alert_sound = 1003,
      .pain_sound = 1013,
      .death_sound = 1018,
      .attack_sound = 1031}},
    {245,
     {.attack = AttackKind::None,
      .speed = 900,
      .radius = 64,
      .height = 12288,
      .cooldown = 1.2,
      .pain_chance = 0.5,
      .seq_base = 12544,
      .health = 10,
      .alert_sound = 7007,
      .pain_sound = 7007,
      .death_sound = 7008}},
    {248,
     {.attack = AttackKind::Missile,
      .missile_kind = 6,
      .range = 6000,
      .speed = 1050,
      .radius = 64,
      .height = 12288,
      .cooldown = 2,
      .pain_chance = 0.5,
      .seq_base = 13056,
      .health = 50,
      .alert_sound = 4003,
      .pain_sound = 4013,
      .death_sound = 4018,
      .attack_sound = 455}},
    {249,
     {.attack = AttackKind::Hitscan,
      .damage = 4,
      .pellets = 6,
      .spread = 0.08,
      .hitscan_range = 8000,
      .speed = 1050,
      .radius = 64,
      .height = 12288,
      .cooldown = 1.2,
      .pain_chance = 0.5,
      .seq_base = 13312,
      .health = 60,
      .alert_sound = 4003,
      .pain_sound = 4013,
      .death_sound = 4018}},
    {251,
     {.attack = AttackKind::Melee,
      .damage = 30,
      .range = 300,
      .speed = 1200,
      .radius = 96,
      .height = 12288,
      .cooldown = 1.2,
      .pain_chance = 0.1,
      .seq_base = 10496,
      .health = 500}},
};

class DudeRowTest : public testing::TestWithParam<RowCase> {};

TEST_P(DudeRowTest, MatchesTheTable) {
  const auto info = dude_info(GetParam().type);
  ASSERT_TRUE(info);
  EXPECT_EQ(*info, GetParam().info);
}

INSTANTIATE_TEST_SUITE_P(Rows, DudeRowTest, testing::ValuesIn(ROW_CASES),
                         [](const testing::TestParamInfo<RowCase>& p) {
                           // The types in this table are all positive, so the plain number is a
                           // valid name; a negative one would need the prefix used above.
                           return std::to_string(p.param.type);
                         });

TEST(InitialAiState, IdleForTheFourSleepersElseWaiting) {
  for (std::int32_t t : {205, 208, 209, 244}) EXPECT_EQ(initial_ai_state(t), AiState::Idle) << t;
  // Includes the direct neighbours of the four idle types, such as 204, 206, 207, 210, 243 and
  // 245. Types with no row, such as 0 and 1000, are expected to give Waiting as well.
  for (std::int32_t t : {0, 200, 201, 204, 206, 207, 210, 243, 245, 251, 252, 1000})
    EXPECT_EQ(initial_ai_state(t), AiState::Waiting) << t;
}

}  // namespace
}  // namespace gw::dude_info_test
