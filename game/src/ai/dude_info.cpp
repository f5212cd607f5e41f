/*
 * Holds the constant monster data and answers two questions about a sprite: which row its type
 * has, and how large it is as a target. At compile time the table is turned into an array from
 * type to row position, and find_dude_info in the header reads that array before it touches the
 * table. Both functions here go through that lookup, so a new row reaches them without further
 * code. Nothing is written at run time, so there is no set-up call and pointers to rows stay valid
 * for the whole program. Equal rows do not mean equal monsters: 203 and 205 share their numbers,
 * but only 205 starts Idle.
 */
#include "game/ai/dude_info.h"

#include <algorithm>

namespace gw {

namespace {

// The cylinder of a target without a row in the monster table.
constexpr double TARGET_MIN_RADIUS = 32.0;
// A fixed height, used whatever the sprite's own size is. It is in the same units as the height
// field of the rows, so a target without a row is two thirds as tall as the common 12288 and
// exactly as tall as type 216. Changing it leaves every type with a row as it was.
constexpr double TARGET_HEIGHT_WITHOUT_ROW = 8192.0;

}  // namespace

// One row per type, every field named; a field left out is 0, false or None. Hitscan types
// attack within `hitscan_range`, Melee and Missile types within `range`.
// clang-format off
constexpr std::array<DudeRow, 38> DUDE_INFO{{
    {201, {.attack = AttackKind::Hitscan, .damage = 4, .pellets = 1, .spread = 0.04,
           .hitscan_range = 12000, .speed = 1050, .radius = 64, .height = 12288, .cooldown = 0.6,
           .pain_chance = 0.5, .seq_base = 4096, .health = 40, .alert_sound = 1003,
           .pain_sound = 1013, .death_sound = 1018, .attack_sound = 1031}},
    {202, {.attack = AttackKind::Hitscan, .damage = 4, .pellets = 7, .spread = 0.08,
           .hitscan_range = 8000, .speed = 1050, .radius = 64, .height = 12288, .cooldown = 1.4,
           .pain_chance = 0.5, .seq_base = 4096, .health = 40, .alert_sound = 1003,
           .pain_sound = 1013, .death_sound = 1018, .attack_sound = 411}},
    {203, {.attack = AttackKind::Melee, .damage = 18, .range = 220, .speed = 1725, .radius = 64,
           .height = 12288, .cooldown = 2.2, .pain_chance = 0.5, .seq_base = 4352, .health = 60,
           .alert_sound = 1103, .pain_sound = 1106, .death_sound = 1107, .attack_sound = 1101}},
    {204, {.attack = AttackKind::Melee, .damage = 16, .range = 240, .speed = 675, .radius = 80,
           .height = 12288, .cooldown = 1.2, .pain_chance = 0.3, .seq_base = 4608, .health = 100,
           .alert_sound = 1200, .pain_sound = 1202, .death_sound = 1204, .attack_sound = 1207}},
    {205, {.attack = AttackKind::Melee, .damage = 18, .range = 220, .speed = 1725, .radius = 64,
           .height = 12288, .cooldown = 2.2, .pain_chance = 0.5, .seq_base = 4352, .health = 60,
           .alert_sound = 1103, .pain_sound = 1106, .death_sound = 1107, .attack_sound = 1101}},
    {206, {.attack = AttackKind::Melee, .damage = 20, .range = 260, .speed = 1350, .radius = 64,
           .height = 12288, .cooldown = 1.2, .pain_chance = 0.5, .seq_base = 4864, .health = 110,
           .alert_sound = 1400, .pain_sound = 1402, .death_sound = 1403, .attack_sound = 1406,
           .flies = true}},
    {207, {.attack = AttackKind::Missile, .missile_kind = 1, .range = 9000, .speed = 1200,
           .radius = 72, .height = 12288, .cooldown = 1.2, .pain_chance = 0.2, .seq_base = 5120,
           .health = 200, .alert_sound = 1450, .pain_sound = 1452, .death_sound = 1453,
           .attack_sound = 1457, .flies = true}},
    {208, {.attack = AttackKind::Melee, .damage = 20, .range = 260, .speed = 1350, .radius = 64,
           .height = 12288, .cooldown = 1.2, .pain_chance = 0.5, .seq_base = 4864, .health = 110,
           .alert_sound = 1400, .pain_sound = 1402, .death_sound = 1403, .attack_sound = 1406,
           .flies = true}},
    {209, {.attack = AttackKind::Missile, .missile_kind = 1, .range = 9000, .speed = 1200,
           .radius = 72, .height = 12288, .cooldown = 1.2, .pain_chance = 0.2, .seq_base = 5120,
           .health = 200, .alert_sound = 1450, .pain_sound = 1452, .death_sound = 1453,
           .attack_sound = 1457, .flies = true}},
    {210, {.attack = AttackKind::Melee, .damage = 20, .range = 240, .speed = 1350, .radius = 64,
           .height = 12288, .cooldown = 1.2, .pain_chance = 0.5, .seq_base = 5376, .health = 100,
           .alert_sound = 1600, .pain_sound = 1602, .death_sound = 1603, .flies = true}},
    {211, {.attack = AttackKind::Melee, .damage = 14, .range = 240, .speed = 1800, .radius = 64,
           .height = 12288, .cooldown = 1.2, .pain_chance = 0.5, .seq_base = 5632, .health = 70,
           .alert_sound = 1300, .pain_sound = 1302, .death_sound = 1303, .attack_sound = 1306}},
    {212, {.attack = AttackKind::Melee, .damage = 3, .range = 160, .speed = 1350, .radius = 32,
           .height = 4096, .cooldown = 1.2, .pain_chance = 0.5, .seq_base = 5888, .health = 10,
           .alert_sound = 1900, .pain_sound = 1902, .death_sound = 1903}},
    {213, {.attack = AttackKind::Melee, .damage = 3, .range = 160, .speed = 1500, .radius = 32,
           .height = 4096, .cooldown = 1.2, .pain_chance = 0.5, .seq_base = 6144, .health = 10,
           .alert_sound = 1800, .pain_sound = 1802, .death_sound = 1803}},
    {214, {.attack = AttackKind::Melee, .damage = 5, .range = 160, .speed = 1500, .radius = 32,
           .height = 4096, .cooldown = 1.2, .pain_chance = 0.5, .seq_base = 6400, .health = 25,
           .alert_sound = 1800, .pain_sound = 1802, .death_sound = 1803}},
    {215, {.attack = AttackKind::Melee, .damage = 8, .range = 180, .speed = 1500, .radius = 48,
           .height = 5120, .cooldown = 1.2, .pain_chance = 0.5, .seq_base = 6656, .health = 75,
           .alert_sound = 1800, .pain_sound = 1802, .death_sound = 1803}},
    {216, {.attack = AttackKind::Melee, .damage = 14, .range = 260, .speed = 1050, .radius = 96,
           .height = 8192, .cooldown = 1.2, .pain_chance = 0.1, .seq_base = 6912, .health = 300,
           .alert_sound = 1853, .pain_sound = 1851, .death_sound = 1850}},
    {217, {.attack = AttackKind::Melee, .damage = 12, .range = 220, .speed = 1050, .radius = 64,
           .height = 12288, .cooldown = 1.2, .pain_chance = 0.5, .seq_base = 7168, .health = 70,
           .alert_sound = 1700, .pain_sound = 1702, .death_sound = 1703}},
    {218, {.attack = AttackKind::Melee, .damage = 8, .range = 200, .speed = 1200, .radius = 48,
           .height = 12288, .cooldown = 1.2, .pain_chance = 0.5, .seq_base = 7424, .health = 30,
           .alert_sound = 1500, .pain_sound = 1502, .death_sound = 1503, .flies = true}},
    {219, {.attack = AttackKind::Melee, .damage = 3, .range = 160, .speed = 1500, .radius = 32,
           .height = 4096, .cooldown = 1.2, .pain_chance = 0.5, .seq_base = 7680, .health = 10,
           .alert_sound = 2000, .pain_sound = 2002, .death_sound = 2003, .flies = true}},
    {220, {.attack = AttackKind::Melee, .damage = 2, .range = 140, .speed = 1350, .radius = 24,
           .height = 3072, .cooldown = 1.2, .pain_chance = 0.5, .seq_base = 7936, .health = 5,
           .alert_sound = 2100, .pain_sound = 2102, .death_sound = 2103}},
    {221, {.attack = AttackKind::Missile, .missile_kind = 5, .range = 8000, .radius = 48,
           .height = 12288, .cooldown = 1.2, .seq_base = 8192, .health = 50, .alert_sound = 2201,
           .pain_sound = 2200, .death_sound = 2203}},
    {222, {.attack = AttackKind::Melee, .damage = 10, .range = 280, .radius = 48, .height = 12288,
           .cooldown = 1.2, .seq_base = 8448, .health = 50, .alert_sound = 2201, .pain_sound = 2200,
           .death_sound = 2203}},
    {223, {.attack = AttackKind::Missile, .missile_kind = 5, .range = 8000, .radius = 48,
           .height = 12288, .cooldown = 1.2, .seq_base = 8704, .health = 50, .alert_sound = 2201,
           .pain_sound = 2200, .death_sound = 2203}},
    {224, {.attack = AttackKind::Melee, .damage = 10, .range = 280, .radius = 48, .height = 12288,
           .cooldown = 1.2, .seq_base = 8960, .health = 50, .alert_sound = 2201, .pain_sound = 2200,
           .death_sound = 2203}},
    {225, {.attack = AttackKind::Missile, .missile_kind = 5, .range = 8000, .radius = 48,
           .height = 12288, .cooldown = 1.2, .seq_base = 9216, .health = 50, .alert_sound = 2201,
           .pain_sound = 2200, .death_sound = 2203}},
    {226, {.attack = AttackKind::Melee, .damage = 10, .range = 280, .radius = 48, .height = 12288,
           .cooldown = 1.2, .seq_base = 9472, .health = 50, .alert_sound = 2201, .pain_sound = 2200,
           .death_sound = 2203}},
    {227, {.attack = AttackKind::Missile, .missile_kind = 1, .range = 10000, .speed = 1050,
           .radius = 128, .height = 12288, .cooldown = 1.2, .pain_chance = 0.05, .seq_base = 9728,
           .health = 600, .alert_sound = 2300, .pain_sound = 2302, .death_sound = 2304,
           .attack_sound = 1309}},
    {228, {.attack = AttackKind::Missile, .missile_kind = 1, .range = 10000, .speed = 1050,
           .radius = 128, .height = 12288, .cooldown = 1.2, .pain_chance = 0.05, .seq_base = 9984,
           .health = 300, .alert_sound = 2300, .pain_sound = 2302, .death_sound = 2304,
           .attack_sound = 1309}},
    {229, {.attack = AttackKind::Missile, .missile_kind = 1, .range = 12000, .speed = 600,
           .radius = 160, .height = 12288, .cooldown = 1.2, .seq_base = 10240, .health = 2000,
           .alert_sound = 2360, .pain_sound = 2370, .death_sound = 2380}},
    {230, {.attack = AttackKind::Hitscan, .damage = 4, .pellets = 1, .spread = 0.04,
           .hitscan_range = 12000, .radius = 64, .height = 12288, .cooldown = 0.6,
           .pain_chance = 0.5, .seq_base = 11520, .health = 40, .alert_sound = 1003,
           .pain_sound = 1013, .death_sound = 1018, .attack_sound = 1031}},
    {244, {.attack = AttackKind::Melee, .damage = 18, .range = 220, .speed = 1725, .radius = 64,
           .height = 12288, .cooldown = 2.2, .pain_chance = 0.5, .seq_base = 4352, .health = 60,
           .alert_sound = 1103, .pain_sound = 1106, .death_sound = 1107, .attack_sound = 1101}},
    {245, {.attack = AttackKind::None, .speed = 900, .radius = 64, .height = 12288, .cooldown = 1.2,
           .pain_chance = 0.5, .seq_base = 12544, .health = 10, .alert_sound = 7007,
           .pain_sound = 7007, .death_sound = 7008}},
    {246, {.attack = AttackKind::Hitscan, .damage = 4, .pellets = 7, .spread = 0.08,
           .hitscan_range = 8000, .radius = 64, .height = 12288, .cooldown = 1.2,
           .pain_chance = 0.5, .seq_base = 11520, .health = 40, .alert_sound = 1003,
           .pain_sound = 1013, .death_sound = 1018, .attack_sound = 411}},
    {247, {.attack = AttackKind::Missile, .missile_kind = 3, .range = 10000, .speed = 1050,
           .radius = 64, .height = 12288, .cooldown = 1.2, .pain_chance = 0.5, .seq_base = 12800,
           .health = 60, .alert_sound = 4003, .pain_sound = 4013, .death_sound = 4018,
           .attack_sound = 470}},
    {248, {.attack = AttackKind::Missile, .missile_kind = 6, .range = 6000, .speed = 1050,
           .radius = 64, .height = 12288, .cooldown = 2, .pain_chance = 0.5, .seq_base = 13056,
           .health = 50, .alert_sound = 4003, .pain_sound = 4013, .death_sound = 4018,
           .attack_sound = 455}},
    {249, {.attack = AttackKind::Hitscan, .damage = 4, .pellets = 6, .spread = 0.08,
           .hitscan_range = 8000, .speed = 1050, .radius = 64, .height = 12288, .cooldown = 1.2,
           .pain_chance = 0.5, .seq_base = 13312, .health = 60, .alert_sound = 4003,
           .pain_sound = 4013, .death_sound = 4018}},
    {250, {.attack = AttackKind::Melee, .damage = 2, .range = 160, .speed = 1050, .radius = 32,
           .height = 6144, .cooldown = 1.2, .pain_chance = 0.5, .seq_base = 13568, .health = 10}},
    {251, {.attack = AttackKind::Melee, .damage = 30, .range = 300, .speed = 1200, .radius = 96,
           .height = 12288, .cooldown = 1.2, .pain_chance = 0.1, .seq_base = 10496, .health = 500}},
}};
// clang-format on

// Worked out when the program is compiled, so it is ready before any other initialiser runs.
constexpr std::array<std::int8_t, DUDE_TYPE_SPAN> DUDE_ROW_OF_TYPE = [] {
  // Slot k stands for type 200 + k, so the 56 slots cover 200 to 255. The braces set every slot to
  // 0, which a constant expression needs before the array may be read, but 0 is not yet a usable
  // default here.
  std::array<std::int8_t, DUDE_TYPE_SPAN> rows{};
  // Position 0 is a real row, that of type 201. Without this fill, types that have no row, such as
  // 200, 231 to 243 and 252 to 255, would keep 0 and be taken for type 201. A negative value is
  // what find_dude_info tests for before it returns null.
  rows.fill(-1);
  // Each row writes its own position into the slot of its type: the row of type 230 is at position
  // 29 and goes to slot 30, and the next row, type 244, is at position 30 and goes to slot 44. The
  // rows may therefore stand in any order as far as this lookup is concerned. If two rows had the
  // same type, the later one would win. A type outside 200 to 255 would index past the array,
  // which a constant expression does not allow, so the build would stop.
  for (std::size_t r = 0; r < DUDE_INFO.size(); ++r)
    rows[static_cast<std::size_t>(DUDE_INFO[r].type - FIRST_DUDE_TYPE)] =
        static_cast<std::int8_t>(r);
  // The highest position stored is 37, for type 251, well inside the range of a signed byte. The
  // element type allows positions up to 127, so a table of more than 128 rows would need a wider
  // one here and in the header. The array length also has to grow with any type above 255.
  return rows;
}();

// Gives the size used when something is tested against this sprite. The choice depends on the type
// number alone: neither health nor AI state is looked at, so a dying monster keeps the cylinder of
// its row. The result is a small value of its own and stays valid when the sprite list moves.
TargetCylinder target_cylinder(const Sprite& sprite) {
  // A row takes precedence over the sprite's own clip distance, which is then ignored. A sprite of
  // type 229 is 160 in radius and 12288 tall even if its clip distance is 0. The pointer is tested
  // in the condition, so types without a row fall through to the general case.
  if (const DudeInfo* row = find_dude_info(sprite.lotag)) return {row->radius, row->height};
  // Clip distance counts in steps of four map units here. A value of 20 gives a radius of 80,
  // while 5 gives 20 and is raised to the minimum of 32, as is 0, so a sprite with no clip
  // distance can still be hit. The two meet at 8, which gives exactly 32. The factor is a double,
  // so the product is not cut to an integer.
  return {std::max(4.0 * static_cast<double>(sprite.clipdist), TARGET_MIN_RADIUS),
          TARGET_HEIGHT_WITHOUT_ROW};
}

// Hands out the row by value, so the caller may keep or change its copy without touching the
// table. Code that runs for many sprites in each tick can call find_dude_info instead and avoid
// copying the whole struct. Both give the same answer for the same type, because this one is built
// on the other.
std::optional<DudeInfo> dude_info(std::int32_t type) {
  const DudeInfo* info = find_dude_info(type);
  // An enemy type is not enough to get a row. Type 200 passes is_enemy_type but has none, so
  // callers have to test the result even after that check. Types far outside the table, negative
  // ones included, also end here, because the lookup checks the range before it indexes.
  if (!info) return std::nullopt;
  return *info;
}

}  // namespace gw
