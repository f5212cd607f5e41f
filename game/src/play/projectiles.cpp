#include "game/play/projectiles.h"

#include <algorithm>
#include <cmath>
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

constexpr double LEAST_STEP = 1e-6;
// A wall, plane or target this far beyond a tick's move (in units of horizontal travel) is met
// in that tick, so that no projectile ends a tick on, or a rounding away from, what stops it.
constexpr double LOOK_AHEAD = 1.0;
constexpr double SEARCH_MARGIN = 256.0;
constexpr double DEFAULT_TARGET_RADIUS = 64.0;
constexpr double DEFAULT_TARGET_HEIGHT = 12288.0;
// The upward speed a bomb gets on top of its aim, in map units per second.
constexpr double BOMB_TOSS_VZ = 24576.0;
// An explosion on a wall, floor or ceiling is set off this far back along the way the
// projectile came, so that the surface it burst on does not hide everything behind the blast.
constexpr double BLAST_BACK_OFF = 1.0;
// A bomb whose launch meets something is put down this far short of it.
constexpr double BOMB_SHORT_OF_HIT = 1.0;

bool is_projectile(const Sprite& s) {
  return s.statnum == STAT_PROJECTILE && s.lotag >= FIRST_PROJECTILE_TYPE &&
         s.lotag < FIRST_PROJECTILE_TYPE + static_cast<std::int16_t>(PROJECTILE_KINDS);
}

// Whether a flight entry still tells where its projectile is.
bool flight_counts(const GameState& game, const ProjectileFlight& f) {
  const std::vector<Sprite>& sprites = game.world.sprites;
  if (f.sprite >= sprites.size()) return false;
  const Sprite& s = sprites[f.sprite];
  return is_projectile(s) && std::isfinite(f.x) && std::isfinite(f.y) && std::isfinite(f.z) &&
         saturate_trunc<std::int32_t>(f.x) == s.x && saturate_trunc<std::int32_t>(f.y) == s.y &&
         saturate_trunc<std::int32_t>(f.z) == s.z;
}

void drop_flight(GameState& game, std::size_t i) {
  std::erase_if(game.flights, [i](const ProjectileFlight& f) { return f.sprite == i; });
}

// Puts projectile i at (x, y, z) in `sector`: the record gets the whole units, the flight list
// the exact point (only a finite one: the record's own stands for any other).
void place(GameState& game, std::size_t i, double x, double y, double z, std::int32_t sector) {
  Sprite& s = game.world.sprites[i];
  s.x = saturate_trunc<std::int32_t>(x);
  s.y = saturate_trunc<std::int32_t>(y);
  s.z = saturate_trunc<std::int32_t>(z);
  s.sectnum = static_cast<std::int16_t>(sector);
  if (!(std::isfinite(x) && std::isfinite(y) && std::isfinite(z))) {
    drop_flight(game, i);
    return;
  }
  for (ProjectileFlight& f : game.flights) {
    if (f.sprite == i) {
      f = {i, x, y, z};
      return;
    }
  }
  game.flights.push_back({i, x, y, z});
}

void free_projectile(GameState& game, std::size_t i) {
  free_sprite(game.world.sprites[i]);
  drop_flight(game, i);
}

// The cylinders a projectile of `owner` may hit near (cx, cy): the player unless the player
// fired it, and every living monster within `reach` in x and in y but the shooter and the
// projectile itself (`self`, or none before it exists).
void gather_targets(const GameState& game, std::int32_t owner, std::optional<std::size_t> self,
                    double cx, double cy, double reach, std::vector<FireTarget>& targets) {
  targets.clear();
  const Player& p = game.player;
  if (owner != PLAYER_OWNER)
    targets.push_back(
        {PLAYER_TARGET_ID, p.x, p.y, PLAYER_TARGET_RADIUS, p.z - player_height(p), p.z});
  const World& w = game.world;
  for (std::size_t j = 0; j < w.sprites.size(); ++j) {
    if (j == self || (owner >= 0 && j == static_cast<std::size_t>(owner))) continue;
    const Sprite& o = w.sprites[j];
    if (o.statnum == FREE_STATNUM || !is_enemy_type(o.lotag)) continue;
    if (!is_alive(game.ai_of(j))) continue;
    if (std::abs(o.x - cx) > reach || std::abs(o.y - cy) > reach) continue;
    const DudeInfo* info = find_dude_info(o.lotag);
    const double radius = info ? info->radius : DEFAULT_TARGET_RADIUS;
    const double height = info ? info->height : DEFAULT_TARGET_HEIGHT;
    targets.push_back({j, static_cast<double>(o.x), static_cast<double>(o.y), radius, o.z - height,
                       static_cast<double>(o.z)});
  }
}

// Whether `sector` holds (x, y, z): the point inside its outline, between its ceiling and floor.
bool holds(const World& w, std::int32_t sector, double x, double y, double z) {
  if (!w.has_sector(sector) || !point_in_sector(w.sectors, w.walls, sector, x, y)) return false;
  const PlaneHeights ph = w.plane_heights_at(sector, x, y);
  return ph.ceiling_z <= z && z <= ph.floor_z;
}

// Where the explosion of a projectile that hit `h` in `sector`, coming along (ux, uy, uz), is set
// off: a wall or plane hit a little back along the way, when that point is still in the sector.
ShotPoint blast_point(const World& w, const HitResult& h, std::int32_t sector, double ux, double uy,
                      double uz) {
  const ShotPoint at{h.x, h.y, h.z, sector};
  if (h.kind == HitKind::Sprite) return at;
  const double n = std::sqrt(ux * ux + uy * uy + uz * uz);
  if (!(n > 0) || !std::isfinite(n)) return at;
  const double k = BLAST_BACK_OFF / n;
  const ShotPoint back{h.x - ux * k, h.y - uy * k, h.z - uz * k, sector};
  return holds(w, sector, back.x, back.y, back.z) ? back : at;
}

// A projectile of `kind` meets what `h` names, in `sector` (the sector of the point met), coming
// along (ux, uy, uz): damage to a target it hit, then its explosion or its impact effect.
void burst(GameState& game, const Resources& resources, std::size_t kind, const HitResult& h,
           std::int32_t sector, double ux, double uy, double uz) {
  const ProjectileImpact& impact = PROJECTILE_IMPACTS[kind];
  if (h.kind == HitKind::Sprite) {
    if (h.index == PLAYER_TARGET_ID)
      damage_player(game, impact.damage);
    else
      damage_sprite(game, resources, static_cast<std::size_t>(h.index), impact.damage,
                    impact.radius > 0);
  }
  if (impact.radius > 0) {
    const ShotPoint b = blast_point(game.world, h, sector, ux, uy, uz);
    explode(game, resources, b.x, b.y, b.z, b.sector, impact.radius, impact.damage, 1);
  } else {
    spawn_effect(game, impact.effect_seq, h.x, h.y, h.z, sector);
  }
}

// The sector of projectile i at (x, y), and whether it holds the point.
struct Holding {
  std::int32_t sector = -1;
  bool holds = false;
};

// The sector that holds projectile i's (x, y): its own, else the one found near it (the record
// takes it); its own, holding nothing, when none is found.
Holding holding_sector(GameState& game, std::size_t i, double x, double y) {
  World& w = game.world;
  const std::int32_t own = w.sprites[i].sectnum;
  const std::int32_t found = find_sector_near(w.sectors, w.walls, x, y, own, game.geom_scratch);
  if (found < 0) return {own, false};
  w.sprites[i].sectnum = static_cast<std::int16_t>(found);
  return {found, true};
}

// The ceiling or floor of the sector that holds a projectile at (x, y, z) that it finds itself
// beyond (one that moved onto it), as a hit at its x and y; none when it lies between them, or
// when no sector holds it.
std::optional<HitResult> plane_passed(const World& w, const Holding& at, double x, double y,
                                      double z) {
  if (!at.holds) return std::nullopt;
  const std::int32_t sector = at.sector;
  const PlaneHeights ph = w.plane_heights_at(sector, x, y);
  HitResult h;
  if (z < ph.ceiling_z) {
    h.kind = HitKind::Ceiling;
    h.z = ph.ceiling_z;
  } else if (z > ph.floor_z) {
    h.kind = HitKind::Floor;
    h.z = ph.floor_z;
  } else {
    return std::nullopt;
  }
  h.index = static_cast<std::uint64_t>(sector);
  h.x = x;
  h.y = y;
  h.distance = 0;
  h.sector = sector;
  return h;
}

void bounce(SpriteRt& rt, HitKind kind) {
  if (kind == HitKind::Floor || kind == HitKind::Ceiling) {
    rt.vz *= -0.4;
    rt.vx *= 0.8;
    rt.vy *= 0.8;
  } else {
    rt.vx *= -0.4;
    rt.vy *= -0.4;
    rt.vx *= 0.8;
    rt.vy *= 0.8;
  }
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
  const auto [px, py, pz] = projectile_position(game, i);

  if (kind == BOMB_KIND) {
    rt.vz += BOMB_GRAVITY;
    if (rt.ai_timer <= 0) {
      const std::int32_t sector = w.sprites[i].sectnum;
      free_projectile(game, i);
      explode(game, resources, px, py, pz, sector, BOMB_FUSE_RADIUS, BOMB_FUSE_DAMAGE, 0);
      return;
    }
  }
  if (rt.ai_timer <= 0) {
    free_projectile(game, i);
    return;
  }

  const double dx = rt.vx / 120.0;
  const double dy = rt.vy / 120.0;
  const double dz = rt.vz / 120.0;
  const double e = std::hypot(dx, dy);
  if (!(e >= LEAST_STEP)) return;
  const double ux = dx / e;
  const double uy = dy / e;
  const double slope = dz / e;

  const Holding at = holding_sector(game, i, px, py);
  const std::int32_t sector = at.sector;
  HitResult h;
  std::int32_t hit_sector = sector;
  const std::optional<HitResult> passed = plane_passed(w, at, px, py, pz);
  if (passed) {
    h = *passed;
  } else {
    gather_targets(game, rt.target, i, px, py, e + LOOK_AHEAD + SEARCH_MARGIN, targets);
    const RayTrace t =
        trace_ray(w.sectors, w.walls, targets, px, py, pz, sector, ux, uy, slope, e + LOOK_AHEAD);
    h = t.hit;
    if (h.kind == HitKind::None) {
      const double nx = px + dx;
      const double ny = py + dy;
      const double nz = pz + dz;
      // The walk's end a unit beyond holds the new point, unless a portal lies in between.
      std::int32_t next = t.end_sector;
      if (!w.has_sector(next) || !point_in_sector(w.sectors, w.walls, next, nx, ny))
        next = trace_ray(w.sectors, w.walls, {}, px, py, pz, sector, ux, uy, slope, e).end_sector;
      if (next < 0) next = find_sector_near(w.sectors, w.walls, nx, ny, sector, game.geom_scratch);
      place(game, i, nx, ny, nz, next >= 0 ? next : sector);
      return;
    }
    hit_sector = h.kind == HitKind::Sprite
                     ? sector_along(w, {px, py, pz, sector}, ux, uy, slope, h.distance)
                     : h.sector;
  }

  if (kind == BOMB_KIND) {
    bounce(rt, h.kind);
    // It stays where it was this tick; beyond a plane that moved onto it, it is put on it.
    if (passed) place(game, i, px, py, h.z, sector);
    return;
  }
  free_projectile(game, i);
  burst(game, resources, kind, h, hit_sector, ux, uy, slope);
}

}  // namespace

std::optional<std::size_t> spawn_projectile(GameState& game, std::uint8_t kind, double x, double y,
                                            double z, std::int32_t sector, double heading,
                                            double slope, std::int32_t owner) {
  if (!game.world.has_sector(sector) || kind >= PROJECTILE_KINDS) return std::nullopt;
  Sprite p;
  p.cstat = SpriteCstat::CENTRED;
  if (kind == BOMB_KIND) {
    const auto pic = game.pic_for_type.find(BOMB_PICTURE_TYPE);
    if (pic != game.pic_for_type.end()) p.picnum = pic->second;
  }
  p.x = saturate_trunc<std::int32_t>(x);
  p.y = saturate_trunc<std::int32_t>(y);
  p.z = saturate_trunc<std::int32_t>(z);
  p.sectnum = static_cast<std::int16_t>(sector);
  p.statnum = STAT_PROJECTILE;
  p.ang = angle_units(heading);
  p.lotag = static_cast<std::int16_t>(FIRST_PROJECTILE_TYPE + kind);
  p.extra = -1;
  p.xrepeat = 32;
  p.yrepeat = 32;
  const std::size_t index = spawn_sprite(game, p);
  place(game, index, x, y, z, sector);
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

std::optional<std::size_t> launch_projectile(GameState& game, const Resources& resources,
                                             std::uint8_t kind, const ShotWay& start, double lx,
                                             double ly, double lz, double heading, double slope,
                                             std::int32_t owner) {
  if (kind >= PROJECTILE_KINDS) return std::nullopt;
  ShotWay way = start;
  if (start.clear()) {
    std::vector<FireTarget>& targets = game.projectile_targets;
    const ShotPoint& from = start.end;
    const double reach = std::hypot(lx - from.x, ly - from.y) + SEARCH_MARGIN;
    gather_targets(game, owner, std::nullopt, from.x, from.y, reach, targets);
    way = trace_way(game.world, targets, from, lx, ly, lz);
  }
  if (way.clear())
    return spawn_projectile(game, kind, way.end.x, way.end.y, way.end.z, way.end.sector, heading,
                            slope, owner);
  if (kind == BOMB_KIND) {
    const ShotPoint at = short_of_hit(game.world, way, BOMB_SHORT_OF_HIT);
    return spawn_projectile(game, kind, at.x, at.y, at.z, at.sector, heading, slope, owner);
  }
  burst(game, resources, kind, way.hit, way.end.sector, way.end.x - way.from.x,
        way.end.y - way.from.y, way.end.z - way.from.z);
  return std::nullopt;
}

std::array<double, 3> projectile_position(const GameState& game, std::size_t i) {
  for (const ProjectileFlight& f : game.flights)
    if (f.sprite == i && flight_counts(game, f)) return {f.x, f.y, f.z};
  if (i >= game.world.sprites.size()) return {0, 0, 0};
  const Sprite& s = game.world.sprites[i];
  return {static_cast<double>(s.x), static_cast<double>(s.y), static_cast<double>(s.z)};
}

void reserve_flights(GameState& game) {
  game.flights.reserve(FLIGHTS_RESERVED);
}

void drop_stale_flights(GameState& game) {
  std::erase_if(game.flights, [&](const ProjectileFlight& f) { return !flight_counts(game, f); });
}

void projectile_step(GameState& game, const Resources& resources) {
  // Entries whose sprites have gone, or been moved by anything but their flight, are dropped.
  drop_stale_flights(game);
  std::vector<FireTarget>& targets = game.projectile_targets;
  const std::size_t count = std::min(game.world.sprites.size(), game.world.sprite_rt.size());
  for (std::size_t i = 0; i < count; ++i) {
    const Sprite& s = game.world.sprites[i];
    if (s.statnum == STAT_EFFECT) {
      step_effect(game, resources, i);
    } else if (is_projectile(s)) {
      step_projectile(game, resources, i, targets);
    }
  }
}

}  // namespace gw
