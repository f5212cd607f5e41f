#include "game/play/projectiles.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "engine/collide.h"
#include "engine/geom.h"
#include "engine/map_flags.h"
#include "engine/numeric.h"
#include "game/ai/combat.h"
#include "game/ai/dude_info.h"
#include "game/anim.h"
#include "game/play/damage.h"
#include "game/play/player.h"
#include "game/play/spawn.h"
#include "game/types.h"

namespace gw {

namespace {

constexpr double TWO_PI = 2.0 * std::numbers::pi;
constexpr double LEAST_STEP = 1e-6;
constexpr double SEARCH_MARGIN = 256.0;
constexpr double DEFAULT_TARGET_RADIUS = 64.0;
constexpr double DEFAULT_TARGET_HEIGHT = 12288.0;
// The upward speed a bomb gets on top of its aim, in map units per second.
constexpr double BOMB_TOSS_VZ = 24576.0;

std::int16_t angle_units(double heading) {
  return saturate_trunc<std::int16_t>(wrap_angle_2048(heading * 2048.0 / TWO_PI));
}

void step_effect(GameState& game, const Resources& resources, std::size_t i) {
  SpriteRt& rt = game.world.sprite_rt[i];
  if (rt.ai_timer == -1) {
    rt.ai_timer = 0;
    set_sprite_seq({game.world, game.anims, game.events, resources.rff}, i, rt.ai_state);
    if (game.world.sprite_rt[i].seq < 0) free_sprite(game.world.sprites[i]);
  } else if (rt.seq <= -2) {
    free_sprite(game.world.sprites[i]);
  }
}

void step_projectile(GameState& game, const Resources& resources, std::size_t i,
                     std::vector<FireTarget>& targets) {
  World& w = game.world;
  const std::size_t kind = static_cast<std::size_t>(w.sprites[i].lotag - FIRST_PROJECTILE_TYPE);
  if (w.sprite_rt[i].seq == -1 && w.sprite_rt[i].ai_state > 0) {
    set_sprite_seq({w, game.anims, game.events, resources.rff}, i, w.sprite_rt[i].ai_state);
    w.sprite_rt[i].ai_state = 0;
  }
  SpriteRt& rt = w.sprite_rt[i];
  rt.ai_timer = saturating_sub(rt.ai_timer, 1);
  const double px = w.sprites[i].x;
  const double py = w.sprites[i].y;
  const double pz = w.sprites[i].z;
  const std::int32_t sector = w.sprites[i].sectnum;

  if (kind == BOMB_KIND) {
    rt.vz += BOMB_GRAVITY;
    if (rt.ai_timer <= 0) {
      free_sprite(w.sprites[i]);
      explode(game, resources, px, py, pz, sector, BOMB_FUSE_RADIUS, BOMB_FUSE_DAMAGE, 0);
      return;
    }
  }
  if (rt.ai_timer <= 0) {
    free_sprite(w.sprites[i]);
    return;
  }

  const double dx = rt.vx / 120.0;
  const double dy = rt.vy / 120.0;
  const double dz = rt.vz / 120.0;
  const double e = std::hypot(dx, dy);
  if (!(e >= LEAST_STEP)) return;

  const std::int32_t owner = rt.target;
  targets.clear();
  const Player& p = game.player;
  if (owner != PLAYER_OWNER)
    targets.push_back(
        {PLAYER_TARGET_ID, p.x, p.y, PLAYER_TARGET_RADIUS, p.z - player_height(p), p.z});
  const double reach = e + SEARCH_MARGIN;
  for (std::size_t j = 0; j < w.sprites.size(); ++j) {
    if (j == i || (owner >= 0 && j == static_cast<std::size_t>(owner))) continue;
    const Sprite& o = w.sprites[j];
    if (o.statnum == FREE_STATNUM || !is_enemy_type(o.lotag)) continue;
    const AiState state = j < game.ai.size() ? game.ai[j] : AiState::Waiting;
    if (state == AiState::Dying || state == AiState::Dead) continue;
    if (std::abs(o.x - px) > reach || std::abs(o.y - py) > reach) continue;
    const DudeInfo* info = find_dude_info(o.lotag);
    const double radius = info ? info->radius : DEFAULT_TARGET_RADIUS;
    const double height = info ? info->height : DEFAULT_TARGET_HEIGHT;
    targets.push_back({j, static_cast<double>(o.x), static_cast<double>(o.y), radius, o.z - height,
                       static_cast<double>(o.z)});
  }

  const HitResult h =
      hitscan(w.sectors, w.walls, targets, px, py, pz, sector, dx / e, dy / e, dz / e, e);
  if (h.kind == HitKind::None) {
    Sprite& s = w.sprites[i];
    s.x = saturate_trunc<std::int32_t>(h.x);
    s.y = saturate_trunc<std::int32_t>(h.y);
    s.z = saturate_trunc<std::int32_t>(h.z);
    const std::int32_t next =
        find_sector_near(w.sectors, w.walls, h.x, h.y, sector, game.geom_scratch);
    if (next >= 0) s.sectnum = static_cast<std::int16_t>(next);
    return;
  }

  if (kind == BOMB_KIND) {
    if (h.kind == HitKind::Floor || h.kind == HitKind::Ceiling) {
      rt.vz *= -0.4;
      rt.vx *= 0.8;
      rt.vy *= 0.8;
    } else {
      rt.vx *= -0.4;
      rt.vy *= -0.4;
      rt.vx *= 0.8;
      rt.vy *= 0.8;
    }
    return;
  }

  free_sprite(w.sprites[i]);
  const ProjectileImpact& impact = PROJECTILE_IMPACTS[kind];
  if (h.kind == HitKind::Sprite) {
    if (h.index == PLAYER_TARGET_ID)
      damage_player(game, impact.damage);
    else
      damage_sprite(game, resources, static_cast<std::size_t>(h.index), impact.damage,
                    impact.radius > 0);
  }
  if (impact.radius > 0)
    explode(game, resources, h.x, h.y, h.z, h.sector, impact.radius, impact.damage, 1);
  else
    spawn_effect(game, impact.effect_seq, h.x, h.y, h.z, h.sector);
}

}  // namespace

std::optional<std::size_t> spawn_projectile(GameState& game, std::uint8_t kind, double x, double y,
                                            double z, std::int32_t sector, double heading,
                                            double slope, std::int32_t owner) {
  if (!game.world.has_sector(sector) || kind >= PROJECTILE_KINDS) return std::nullopt;
  Sprite p;
  p.x = saturate_trunc<std::int32_t>(x);
  p.y = saturate_trunc<std::int32_t>(y);
  p.z = saturate_trunc<std::int32_t>(z);
  p.cstat = SpriteCstat::CENTRED;
  if (kind == BOMB_KIND) {
    const auto pic = game.pic_for_type.find(BOMB_PICTURE_TYPE);
    if (pic != game.pic_for_type.end()) p.picnum = pic->second;
  }
  p.sectnum = static_cast<std::int16_t>(sector);
  p.statnum = STAT_PROJECTILE;
  p.ang = angle_units(heading);
  p.lotag = static_cast<std::int16_t>(FIRST_PROJECTILE_TYPE + kind);
  p.extra = -1;
  p.xrepeat = 32;
  p.yrepeat = 32;
  const std::size_t index = spawn_sprite(game, p);
  SpriteRt& rt = game.world.sprite_rt[index];
  const double speed = PROJECTILE_SPEEDS[kind];
  rt.vx = std::cos(heading) * speed;
  rt.vy = std::sin(heading) * speed;
  // A bomb leaves along the aim and is tossed upward on top of it.
  rt.vz = slope * speed - (kind == BOMB_KIND ? BOMB_TOSS_VZ : 0.0);
  rt.target = owner;
  rt.ai_timer = kind == BOMB_KIND ? 300 : 600;
  rt.ai_state = PROJECTILE_SEQS[kind];
  rt.seq = -1;
  return index;
}

void projectile_step(GameState& game, const Resources& resources) {
  std::vector<FireTarget>& targets = game.projectile_targets;
  const std::size_t count = std::min(game.world.sprites.size(), game.world.sprite_rt.size());
  for (std::size_t i = 0; i < count; ++i) {
    const Sprite& s = game.world.sprites[i];
    if (s.statnum == STAT_EFFECT) {
      step_effect(game, resources, i);
    } else if (s.statnum == STAT_PROJECTILE && s.lotag >= FIRST_PROJECTILE_TYPE &&
               s.lotag < FIRST_PROJECTILE_TYPE + static_cast<std::int16_t>(PROJECTILE_KINDS)) {
      step_projectile(game, resources, i, targets);
    }
  }
}

}  // namespace gw
