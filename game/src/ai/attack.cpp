#include "game/ai/attack.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>

#include "engine/collide.h"
#include "engine/geom.h"
#include "engine/map_flags.h"
#include "game/ai/combat.h"
#include "game/ai/dude_info.h"
#include "game/game.h"
#include "game/play/damage.h"
#include "game/play/player.h"
#include "game/play/projectiles.h"
#include "game/play/shot_start.h"
#include "game/resources.h"

namespace gw {

namespace {

constexpr double TWO_PI = 2.0 * std::numbers::pi;
constexpr std::int32_t SEQ_RICOCHET = 44;

// The body a bite's line must be able to pass through each opening: the monster's own, with
// its feet at `feet_z`.
struct BiteBody {
  const World* world = nullptr;
  ClipShape shape;
  double feet_z = 0;
};

// Whether an opening keeps the body back as a move would: a blocking wall (a grille, a fence),
// or a next sector whose floor is above the body's step, whose ceiling is below its head, or
// whose gap is below half its height, at the crossing point.
bool opening_keeps_back(const void* context, std::uint64_t wall, double x, double y, double) {
  const BiteBody& body = *static_cast<const BiteBody*>(context);
  const World& w = *body.world;
  const Wall& portal = w.walls[static_cast<std::size_t>(wall)];
  if ((portal.cstat & WallCstat::BLOCKING) != 0) return true;
  const PlaneHeights h = w.plane_heights_at(portal.nextsector, x, y);
  const double z = body.feet_z;
  const bool admits = !(h.floor_z < z - body.shape.step) &&
                      !(h.ceiling_z > z - body.shape.height) &&
                      !(h.floor_z - h.ceiling_z < body.shape.height * 0.5);
  return !admits;
}

// Whether a bite from `from` reaches (tx, ty, tz): a clear line through openings the monster's
// body could pass, meeting no wall, floor or ceiling before it gets within a few units of its
// end.
bool bite_reaches(const World& w, const ShotPoint& from, const DudeInfo& info, double feet_z,
                  double tx, double ty, double tz) {
  const BiteBody body{&w, dude_clip_shape(info), feet_z};
  return clear_line(w, from.x, from.y, from.z, from.sector, tx, ty, tz,
                    {opening_keeps_back, &body});
}

}  // namespace

void dude_attack(GameState& game, const Resources& resources, std::size_t i) {
  if (!game.world.sprite_in_use(i)) return;
  const auto row = dude_info(game.world.sprites[i].lotag);
  if (!row) return;
  const DudeInfo& info = *row;
  // Copied out: the attack may spawn sprites, which can move the sprite list.
  const Sprite s = game.world.sprites[i];
  const double x = s.x;
  const double y = s.y;
  const double zs = static_cast<double>(s.z) - 0.6 * info.height;
  const Player& p = game.player;
  const double zt = player_eye_z(p) + 2048.0;
  const double dx = p.x - x;
  const double dy = p.y - y;
  const double dist = std::hypot(dx, dy);
  const double d = std::max(dist, 1.0);
  const double slope = (zt - zs) / d;
  // The shot's start: above the monster's feet at its shot height, in the sector that holds
  // it, unless that lies beyond its ceiling or floor.
  const ShotWay start = monster_shot_start(game, i, zs);

  if (info.attack_sound > 0) queue_sound(game, x, y, zs, info.attack_sound);

  switch (info.attack) {
    case AttackKind::None:
      break;
    case AttackKind::Melee:
      if (d < dude_body_radius(s, info) + info.range + 96.0 && std::abs(zt - zs) < 16384.0 &&
          start.clear() && bite_reaches(game.world, start.end, info, s.z, p.x, p.y, zt))
        damage_player(game, info.damage);
      break;
    case AttackKind::Hitscan: {
      // Standing exactly on the player gives no direction to the player: the monster's
      // facing stands in for it.
      double ux = 0.0;
      double uy = 0.0;
      if (dist > 0.0) {
        ux = dx / dist;
        uy = dy / dist;
      } else {
        const double a = s.ang * TWO_PI / 2048.0;
        ux = std::cos(a);
        uy = std::sin(a);
      }
      for (std::uint32_t n = 0; n < info.pellets; ++n) {
        const double u1 = random_draw(game) / 32767.5 - 1.0;
        const double u2 = random_draw(game) / 32767.5 - 1.0;
        const double u3 = random_draw(game) / 32767.5 - 1.0;
        double px = ux + u1 * info.spread * 1.5;
        double py = uy + u2 * info.spread * 1.5;
        const double len = std::hypot(px, py);
        if (len > 0.0) {
          px /= len;
          py /= len;
        } else {
          px = ux;
          py = uy;
        }
        const double pslope = slope + u3 * info.spread * 16.0;
        const FireTarget player_target{PLAYER_TARGET_ID,       p.x, p.y, PLAYER_TARGET_RADIUS,
                                       p.z - player_height(p), p.z};
        // A start beyond the ceiling or floor: every pellet hits that plane.
        const HitResult h = shot_hit(game.world, std::span<const FireTarget>(&player_target, 1),
                                     start, px, py, pslope, info.hitscan_range);
        switch (h.kind) {
          case HitKind::Sprite:
            if (game.powerups.reflect > 0)
              damage_sprite(game, resources, i, info.damage, false);
            else
              damage_player(game, info.damage);
            break;
          case HitKind::Wall:
          case HitKind::Floor:
          case HitKind::Ceiling:
            if (random_draw(game) % 3 == 0)
              spawn_effect(game, SEQ_RICOCHET, h.x, h.y, h.z, h.sector);
            break;
          case HitKind::None:
            break;
        }
      }
      break;
    }
    case AttackKind::Missile:
      // Launched where the shot starts; one that starts beyond a plane bursts on it.
      launch_projectile(game, resources, info.missile_kind, start, start.end.x, start.end.y,
                        start.end.z, std::atan2(dy, dx), slope, static_cast<std::int32_t>(i));
      break;
  }
}

}  // namespace gw
