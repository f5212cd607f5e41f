#include "game/weapons.h"

#include "game/game.h"
#include "game/resources.h"

namespace gw {

namespace {

constexpr FireMode melee(std::uint32_t damage, double reach, std::int32_t qav) {
  return {.kind = FireKind::Melee,
          .damage = damage,
          .param1 = {.value = reach},
          .fire_qav = qav,
          .ammo_per_shot = 0,
          .auto_fire = true};
}

constexpr FireMode hitscan(std::uint32_t damage, std::uint64_t pellets, double spread,
                           std::int32_t qav, std::int32_t cost, bool auto_fire) {
  return {.kind = FireKind::Hitscan,
          .damage = damage,
          .param1 = {.pellets = pellets},
          .param2 = spread,
          .fire_qav = qav,
          .ammo_per_shot = cost,
          .auto_fire = auto_fire};
}

constexpr FireMode projectile(std::uint8_t kind, std::int32_t qav, bool auto_fire) {
  return {.kind = FireKind::Projectile,
          .projectile = kind,
          .fire_qav = qav,
          .ammo_per_shot = 1,
          .auto_fire = auto_fire};
}

constexpr FireMode fan(std::uint8_t kind, std::uint32_t count, double half_width, std::int32_t qav,
                       std::int32_t cost) {
  return {.kind = FireKind::Fan,
          .projectile = kind,
          .damage = count,
          .param1 = {.value = half_width},
          .fire_qav = qav,
          .ammo_per_shot = cost};
}

constexpr FireMode thrown(double fuse, double strength, std::int32_t qav, std::int32_t cost) {
  return {.kind = FireKind::Thrown,
          .param1 = {.value = fuse},
          .param2 = strength,
          .fire_qav = qav,
          .ammo_per_shot = cost};
}

constexpr FireMode spray(std::uint32_t damage, double reach, std::int32_t qav) {
  return {.kind = FireKind::Spray,
          .damage = damage,
          .param1 = {.value = reach},
          .fire_qav = qav,
          .ammo_per_shot = 1,
          .auto_fire = true};
}

constexpr FireMode area(std::uint32_t damage, std::int32_t qav) {
  return {.kind = FireKind::Area, .damage = damage, .fire_qav = qav, .ammo_per_shot = 0};
}

constexpr WeaponDef HAY_HOOK{.name = "Hay Hook",
                             .ammo_type = 0,
                             .primary = melee(12, 160, 2),
                             .alternate = melee(12, 160, 2),
                             .qav_raise = 0,
                             .qav_idle = 1,
                             .qav_lower = 3};

constexpr WeaponDef nameless(WeaponDef def) {
  def.name = "";
  return def;
}

}  // namespace

const std::array<WeaponDef, WEAPON_ROWS> WEAPON_DEFS{{
    nameless(HAY_HOOK),
    HAY_HOOK,
    {"Signal Pistol", 1, projectile(0, 43, false), fan(0, 8, 0.35, 43, 8), 41, 42, 44, 1, 45, 46,
     47, 49},
    {"Scattergun", 2, hitscan(5, 12, 0.07, 54, 1, false), hitscan(5, 24, 0.1, 56, 2, false), 50, 53,
     58, 1, 59, 60, 62, 63},
    {"Drum Rifle", 3, hitscan(6, 1, 0.025, 66, 1, true), hitscan(6, 6, 0.12, 67, 6, true), 64, 65,
     68, 1, 69, 70, 71, 72},
    {"Fire Lobber", 4, projectile(2, 91, false), fan(2, 3, 0.15, 91, 5), 89, 90, 92, 1, 120, 121,
     122, 124},
    {"Blasting Sticks", 5, thrown(2.5, 1, 23, 1), thrown(4, 0.15, 22, 1), 16, 20, 17, 0, 0, 0, 0,
     0},
    {"Torch Can", 6, spray(3, 900, 10), thrown(1.5, 0.8, 14, 50), 8, 9, 11, 0, 0, 0, 0, 0},
    {"Arc Cannon", 7, projectile(3, 77, true), fan(3, 7, 0.06, 78, 35), 74, 75, 81, 1, 82, 83, 84,
     88},
    {"Soul Siphon", 8, projectile(7, 114, true), fan(7, 5, 0.2, 115, 5), 111, 112, 119, 0, 0, 0, 0,
     0},
    {"Hex Effigy", 9, hitscan(20, 1, 0, 103, 1, false), area(60, 107), 100, 101, 109, 0, 0, 0, 0,
     0},
}};

void Arsenal::tick(bool, bool, const QavDurationMap&) {}

bool Arsenal::give_weapon(std::uint64_t, std::int32_t) {
  return false;
}

bool Arsenal::can_fire(const std::array<std::int32_t, AMMO_TYPES>&, std::uint64_t, bool) {
  return false;
}

void Arsenal::select_weapon(std::uint64_t) {}

bool Arsenal::start_firing(bool) {
  return false;
}

void fire_weapon(GameState&, const Resources&) {}

std::vector<FireTarget> collect_fire_targets(const GameState& game, double sx, double sy) {
  std::vector<FireTarget> out;
  collect_fire_targets(game, sx, sy, out);
  return out;
}

void collect_fire_targets(const GameState&, double, double, std::vector<FireTarget>& out) {
  out.clear();
}

}  // namespace gw
