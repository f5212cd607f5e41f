#include "game/ai/dude_info.h"

#include <algorithm>

namespace gw {

namespace {

constexpr AttackKind NONE = AttackKind::None;
constexpr AttackKind MELEE = AttackKind::Melee;
constexpr AttackKind HITSCAN = AttackKind::Hitscan;
constexpr AttackKind MISSILE = AttackKind::Missile;

// One row in the table's column order. The fourth column is the reach or attack distance
// for Melee and Missile and the pellet count for Hitscan; unused columns are 0.
constexpr DudeRow row(std::int16_t type, AttackKind attack, std::uint8_t missile_kind,
                      std::int32_t damage, double range_or_pellets, double spread,
                      double hitscan_range, double cooldown, double pain_chance, bool flies,
                      double speed, double radius, double height, std::uint16_t seq_base,
                      std::uint16_t health, std::uint16_t alert_sound, std::uint16_t pain_sound,
                      std::uint16_t death_sound, std::uint16_t attack_sound) {
  DudeInfo info;
  info.attack = attack;
  info.missile_kind = missile_kind;
  info.damage = damage;
  if (attack == AttackKind::Hitscan)
    info.pellets = static_cast<std::uint32_t>(range_or_pellets);
  else
    info.range = range_or_pellets;
  info.spread = spread;
  info.hitscan_range = hitscan_range;
  info.speed = speed;
  info.radius = radius;
  info.height = height;
  info.cooldown = cooldown;
  info.pain_chance = pain_chance;
  info.seq_base = seq_base;
  info.health = health;
  info.alert_sound = alert_sound;
  info.pain_sound = pain_sound;
  info.death_sound = death_sound;
  info.attack_sound = attack_sound;
  info.flies = flies;
  return {type, info};
}

constexpr bool Y = true;
constexpr bool N = false;

}  // namespace

// clang-format off
// type, attack, missile kind, damage, range or pellets, spread, hitscan range, cooldown,
// pain chance, flies, speed, radius, height, SEQ base, health, alert, pain, death and
// attack sounds.
const std::array<DudeRow, 38> DUDE_INFO{{
    row(201, HITSCAN, 0, 4,  1,     0.04, 12000, 0.6, 0.5,  N, 1050, 64,  12288, 4096,  40,   1003, 1013, 1018, 1031),
    row(202, HITSCAN, 0, 4,  7,     0.08, 8000,  1.4, 0.5,  N, 1050, 64,  12288, 4096,  40,   1003, 1013, 1018, 411),
    row(203, MELEE,   0, 18, 220,   0,    0,     2.2, 0.5,  N, 1725, 64,  12288, 4352,  60,   1103, 1106, 1107, 1101),
    row(204, MELEE,   0, 16, 240,   0,    0,     1.2, 0.3,  N, 675,  80,  12288, 4608,  100,  1200, 1202, 1204, 1207),
    row(205, MELEE,   0, 18, 220,   0,    0,     2.2, 0.5,  N, 1725, 64,  12288, 4352,  60,   1103, 1106, 1107, 1101),
    row(206, MELEE,   0, 20, 260,   0,    0,     1.2, 0.5,  Y, 1350, 64,  12288, 4864,  110,  1400, 1402, 1403, 1406),
    row(207, MISSILE, 1, 0,  9000,  0,    0,     1.2, 0.2,  Y, 1200, 72,  12288, 5120,  200,  1450, 1452, 1453, 1457),
    row(208, MELEE,   0, 20, 260,   0,    0,     1.2, 0.5,  Y, 1350, 64,  12288, 4864,  110,  1400, 1402, 1403, 1406),
    row(209, MISSILE, 1, 0,  9000,  0,    0,     1.2, 0.2,  Y, 1200, 72,  12288, 5120,  200,  1450, 1452, 1453, 1457),
    row(210, MELEE,   0, 20, 240,   0,    0,     1.2, 0.5,  Y, 1350, 64,  12288, 5376,  100,  1600, 1602, 1603, 0),
    row(211, MELEE,   0, 14, 240,   0,    0,     1.2, 0.5,  N, 1800, 64,  12288, 5632,  70,   1300, 1302, 1303, 1306),
    row(212, MELEE,   0, 3,  160,   0,    0,     1.2, 0.5,  N, 1350, 32,  4096,  5888,  10,   1900, 1902, 1903, 0),
    row(213, MELEE,   0, 3,  160,   0,    0,     1.2, 0.5,  N, 1500, 32,  4096,  6144,  10,   1800, 1802, 1803, 0),
    row(214, MELEE,   0, 5,  160,   0,    0,     1.2, 0.5,  N, 1500, 32,  4096,  6400,  25,   1800, 1802, 1803, 0),
    row(215, MELEE,   0, 8,  180,   0,    0,     1.2, 0.5,  N, 1500, 48,  5120,  6656,  75,   1800, 1802, 1803, 0),
    row(216, MELEE,   0, 14, 260,   0,    0,     1.2, 0.1,  N, 1050, 96,  8192,  6912,  300,  1853, 1851, 1850, 0),
    row(217, MELEE,   0, 12, 220,   0,    0,     1.2, 0.5,  N, 1050, 64,  12288, 7168,  70,   1700, 1702, 1703, 0),
    row(218, MELEE,   0, 8,  200,   0,    0,     1.2, 0.5,  Y, 1200, 48,  12288, 7424,  30,   1500, 1502, 1503, 0),
    row(219, MELEE,   0, 3,  160,   0,    0,     1.2, 0.5,  Y, 1500, 32,  4096,  7680,  10,   2000, 2002, 2003, 0),
    row(220, MELEE,   0, 2,  140,   0,    0,     1.2, 0.5,  N, 1350, 24,  3072,  7936,  5,    2100, 2102, 2103, 0),
    row(221, MISSILE, 5, 0,  8000,  0,    0,     1.2, 0,    N, 0,    48,  12288, 8192,  50,   2201, 2200, 2203, 0),
    row(222, MELEE,   0, 10, 280,   0,    0,     1.2, 0,    N, 0,    48,  12288, 8448,  50,   2201, 2200, 2203, 0),
    row(223, MISSILE, 5, 0,  8000,  0,    0,     1.2, 0,    N, 0,    48,  12288, 8704,  50,   2201, 2200, 2203, 0),
    row(224, MELEE,   0, 10, 280,   0,    0,     1.2, 0,    N, 0,    48,  12288, 8960,  50,   2201, 2200, 2203, 0),
    row(225, MISSILE, 5, 0,  8000,  0,    0,     1.2, 0,    N, 0,    48,  12288, 9216,  50,   2201, 2200, 2203, 0),
    row(226, MELEE,   0, 10, 280,   0,    0,     1.2, 0,    N, 0,    48,  12288, 9472,  50,   2201, 2200, 2203, 0),
    row(227, MISSILE, 1, 0,  10000, 0,    0,     1.2, 0.05, N, 1050, 128, 12288, 9728,  600,  2300, 2302, 2304, 1309),
    row(228, MISSILE, 1, 0,  10000, 0,    0,     1.2, 0.05, N, 1050, 128, 12288, 9984,  300,  2300, 2302, 2304, 1309),
    row(229, MISSILE, 1, 0,  12000, 0,    0,     1.2, 0,    N, 600,  160, 12288, 10240, 2000, 2360, 2370, 2380, 0),
    row(230, HITSCAN, 0, 4,  1,     0.04, 12000, 0.6, 0.5,  N, 0,    64,  12288, 11520, 40,   1003, 1013, 1018, 1031),
    row(244, MELEE,   0, 18, 220,   0,    0,     2.2, 0.5,  N, 1725, 64,  12288, 4352,  60,   1103, 1106, 1107, 1101),
    row(245, NONE,    0, 0,  0,     0,    0,     1.2, 0.5,  N, 900,  64,  12288, 12544, 10,   7007, 7007, 7008, 0),
    row(246, HITSCAN, 0, 4,  7,     0.08, 8000,  1.2, 0.5,  N, 0,    64,  12288, 11520, 40,   1003, 1013, 1018, 411),
    row(247, MISSILE, 3, 0,  10000, 0,    0,     1.2, 0.5,  N, 1050, 64,  12288, 12800, 60,   4003, 4013, 4018, 470),
    row(248, MISSILE, 6, 0,  6000,  0,    0,     2,   0.5,  N, 1050, 64,  12288, 13056, 50,   4003, 4013, 4018, 455),
    row(249, HITSCAN, 0, 4,  6,     0.08, 8000,  1.2, 0.5,  N, 1050, 64,  12288, 13312, 60,   4003, 4013, 4018, 0),
    row(250, MELEE,   0, 2,  160,   0,    0,     1.2, 0.5,  N, 1050, 32,  6144,  13568, 10,   0,    0,    0,    0),
    row(251, MELEE,   0, 30, 300,   0,    0,     1.2, 0.1,  N, 1200, 96,  12288, 10496, 500,  0,    0,    0,    0),
}};
// clang-format on

namespace {

// Type 200 + k -> its row's position in DUDE_INFO, or -1: the table is read every tick for
// every monster, so the lookup is one index.
// DUDE_INFO is constant-initialised, so it is complete before this runs.
const std::array<std::int8_t, 56> ROW_OF_TYPE = [] {
  std::array<std::int8_t, 56> rows{};
  rows.fill(-1);
  for (std::size_t r = 0; r < DUDE_INFO.size(); ++r)
    rows[static_cast<std::size_t>(DUDE_INFO[r].type - 200)] = static_cast<std::int8_t>(r);
  return rows;
}();

}  // namespace

std::optional<DudeInfo> dude_info(std::int32_t type) {
  if (type < 200 || type >= 200 + static_cast<std::int32_t>(ROW_OF_TYPE.size()))
    return std::nullopt;
  const std::int8_t row = ROW_OF_TYPE[static_cast<std::size_t>(type - 200)];
  if (row < 0) return std::nullopt;
  return DUDE_INFO[static_cast<std::size_t>(row)].info;
}

}  // namespace gw
