#include "game/ai/combat.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <string_view>

#include "engine/collide.h"
#include "engine/geom.h"
#include "engine/map_flags.h"
#include "engine/numeric.h"
#include "game/anim.h"
#include "game/play/player.h"
#include "game/play/spawn.h"
#include "game/play/tick.h"
#include "game/types.h"

namespace gw {

namespace {

constexpr double TWO_PI = 2.0 * std::numbers::pi;
constexpr double DEFAULT_EYE = 14336.0;
constexpr double INVISIBLE_SIGHT = 1200.0;
constexpr double SIGHT_SLACK = 8.0;
constexpr double STEP_HEIGHT = 6144.0;
constexpr double DROP_LIMIT = 12288.0;
constexpr double CROWD_Z = 12287.0;
constexpr double FALL_ACCEL = 200000.0;
constexpr double TICK = 1.0 / 120.0;
constexpr std::int32_t SOUND_RISE = 1100;
constexpr std::array<double, 5> DETOURS{0.0, 0.7, -0.7, 1.4, -1.4};

std::array<double, 3> sprite_pos(const Sprite& s) {
  return {static_cast<double>(s.x), static_cast<double>(s.y), static_cast<double>(s.z)};
}

SeqTarget seq_target(GameState& game, const Resources& resources) {
  return {game.world, game.anims, game.events, resources.rff};
}

// The room-over-room link through a sector's floor (the surface of water), none without one.
const RorLink* floor_link(const World& w, std::int32_t sector) {
  if (sector < 0 || static_cast<std::size_t>(sector) >= w.ror.size()) return nullptr;
  const std::optional<RorLink>& link = w.ror[static_cast<std::size_t>(sector)].floor;
  return link ? &*link : nullptr;
}

// The sector that holds (x, y), looked for from `hint` (where a move ended); -1 when none
// does or the hint is no sector.
std::int32_t holding_sector(const World& w, std::int32_t hint, std::int32_t x, std::int32_t y,
                            GeomScratch& scratch) {
  if (!w.has_sector(hint)) return -1;
  return find_sector_near(w.sectors, w.walls, x, y, hint, scratch);
}

// The crowd grid (`CrowdData`, kept in the game state): monsters by 256-unit cell, in a
// table of chains that repeats every 128 cells in x and in y, so that neighbouring cells have
// neighbouring chain heads. Entries are only candidates; every test of the brute-force walk
// is made on them again. Each entry keeps the position it was listed at and its row's radius
// (a slot's type is fixed) beside its link, so that the walk reads one small record per
// candidate (a listed monster's position is its sprite's: moves relink it, and the trigger
// system's moves make the grid rebuild).
constexpr std::int32_t CROWD_CELL_SHIFT = 8;
constexpr std::uint32_t CROWD_TABLE_SIDE = 128;  // cells
constexpr std::size_t CROWD_BUCKETS = std::size_t{CROWD_TABLE_SIDE} * CROWD_TABLE_SIDE;
constexpr std::int32_t NONE = -1;

float radius_rounded_up(double r) {
  float f = static_cast<float>(r);
  if (static_cast<double>(f) < r) f = std::nextafter(f, std::numeric_limits<float>::infinity());
  return f;
}

std::size_t cell_bucket(std::int32_t cx, std::int32_t cy) {
  constexpr std::uint32_t MASK = CROWD_TABLE_SIDE - 1;
  return std::size_t{static_cast<std::uint32_t>(cy) & MASK} * CROWD_TABLE_SIDE +
         (static_cast<std::uint32_t>(cx) & MASK);
}

std::size_t crowd_bucket(std::int32_t x, std::int32_t y) {
  return cell_bucket(x >> CROWD_CELL_SHIFT, y >> CROWD_CELL_SHIFT);
}

bool crowd_active(const GameState& game) {
  return game.crowd.active;
}

void crowd_unlink(CrowdData& c, std::size_t i) {
  const std::int32_t b = c.bucket[i];
  if (b == NONE) return;
  const std::int32_t n = c.node[i].next;
  const std::int32_t p = c.prev[i];
  if (p != NONE) {
    c.node[static_cast<std::size_t>(p)].next = n;
  } else {
    const auto u = static_cast<std::size_t>(b);
    c.head[u] = n;
    if (n == NONE) c.used[u / 64] &= ~(std::uint64_t{1} << (u % 64));
  }
  if (n != NONE) c.prev[static_cast<std::size_t>(n)] = p;
  c.bucket[i] = NONE;
}

// Lists monster i, whose row is `info` (none: radius 0).
void crowd_link(CrowdData& c, const GameState& game, std::size_t i, const DudeInfo* info) {
  if (i >= c.bucket.size()) {
    const std::size_t n = game.world.sprites.size();
    c.node.resize(n);
    c.prev.resize(n, NONE);
    c.bucket.resize(n, NONE);
  }
  const Sprite& s = game.world.sprites[i];
  const std::size_t b = crowd_bucket(s.x, s.y);
  const double radius = info ? info->radius : 0.0;
  c.widest = std::max(c.widest, radius);
  if (c.bucket[i] == static_cast<std::int32_t>(b)) {  // the same chain: only the entry changes
    CrowdNode& same = c.node[i];
    same.x = s.x;
    same.y = s.y;
    same.radius = radius_rounded_up(radius);
    return;
  }
  crowd_unlink(c, i);
  const std::int32_t first = c.head[b];
  c.node[i] = {first, s.x, s.y, radius_rounded_up(radius)};
  c.prev[i] = NONE;
  if (first != NONE) c.prev[static_cast<std::size_t>(first)] = static_cast<std::int32_t>(i);
  c.head[b] = static_cast<std::int32_t>(i);
  c.used[b / 64] |= std::uint64_t{1} << (b % 64);
  c.bucket[i] = static_cast<std::int32_t>(b);
}

void crowd_link(GameState& game, std::size_t i) {
  crowd_link(game.crowd, game, i, find_dude_info(game.world.sprites[i].lotag));
}

// Brings every entry up to date with the sprite list. The chains of the last use are kept
// and only the entries that changed move: chains hold the same monsters as a grid built
// afresh, perhaps in another order, and every use of a chain asks only whether any of its
// monsters passes a test.
void crowd_rebuild(GameState& game) {
  CrowdData& c = game.crowd;
  const std::size_t n = game.world.sprites.size();
  if (c.head.size() != CROWD_BUCKETS || c.used.size() != CROWD_BUCKETS / 64) {
    c.head.assign(CROWD_BUCKETS, NONE);
    c.used.assign(CROWD_BUCKETS / 64, 0);
    c.bucket.assign(n, NONE);
  }
  // Entries beyond the list leave their chains first; a sprite's entry and back link are
  // written when it is listed and read only then.
  for (std::size_t i = n; i < c.bucket.size(); ++i) crowd_unlink(c, i);
  c.node.resize(n);
  c.prev.resize(n, NONE);
  c.bucket.resize(n, NONE);
  c.stale = false;
  c.widest = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const Sprite& s = game.world.sprites[i];
    const DudeInfo* info =
        s.statnum != FREE_STATNUM && is_enemy_type(s.lotag) ? find_dude_info(s.lotag) : nullptr;
    if (info)
      crowd_link(c, game, i, info);
    else if (c.bucket[i] != NONE)
      crowd_unlink(c, i);
  }
}

}  // namespace

void queue_sound(GameState& game, double x, double y, double z, std::int32_t id) {
  game.events.push_back(GameEvent{GameEvent::PositionalSound{x, y, z, id}});
}

CrowdGrid::CrowdGrid(GameState& game) : crowd_(game.crowd) {
  crowd_.active = true;
  crowd_rebuild(game);
}

CrowdGrid::~CrowdGrid() {
  crowd_.active = false;
}

void crowd_note_spawn(GameState& game, std::size_t i) {
  if (!crowd_active(game)) return;
  const Sprite& s = game.world.sprites[i];
  if (is_enemy_type(s.lotag) && dude_info(s.lotag)) crowd_link(game, i);
}

void crowd_note_triggers(GameState& game) {
  if (crowd_active(game)) game.crowd.stale = true;
}

bool start_named_anim(GameState& game, const Resources& resources, std::size_t i,
                      std::string_view suffix) {
  if (!game.world.sprite_in_use(i)) return false;
  const auto info = dude_info(game.world.sprites[i].lotag);
  if (!info) return false;
  const auto id = find_seq_by_suffix(game.anims, info->seq_base, suffix);
  if (!id) return false;
  set_sprite_seq(seq_target(game, resources), i, *id);
  return true;
}

bool clear_line(const World& w, double x, double y, double z, std::int32_t sector, double tx,
                double ty, double tz, PortalGate gate) {
  const double dx = tx - x;
  const double dy = ty - y;
  const double d = std::hypot(dx, dy);
  if (d < 1.0) return true;
  if (!w.has_sector(sector)) return false;
  const RayTrace t =
      trace_ray(w.sectors, w.walls, {}, x, y, z, sector, dx / d, dy / d, (tz - z) / d, d, gate);
  return t.hit.distance >= d - SIGHT_SLACK;
}

std::int16_t angle_units(double heading) {
  return saturate_trunc<std::int16_t>(wrap_angle_2048(heading * 2048.0 / TWO_PI));
}

ClipShape dude_clip_shape(const DudeInfo& info) {
  return {info.radius, info.height, STEP_HEIGHT};
}

bool dude_sees_player(const GameState& game, std::size_t i) {
  const World& w = game.world;
  if (i >= w.sprites.size()) return false;
  const Sprite& s = w.sprites[i];
  const std::int32_t rt_eye = i < w.sprite_rt.size() ? w.sprite_rt[i].eye : 0;
  const double eye = rt_eye > 0 ? static_cast<double>(rt_eye) : DEFAULT_EYE;
  const double d = std::hypot(game.player.x - s.x, game.player.y - s.y);
  if (d > INVISIBLE_SIGHT && game.powerups.invisible > 0) return false;
  return clear_line(w, s.x, s.y, static_cast<double>(s.z) - eye, s.sectnum, game.player.x,
                    game.player.y, player_eye_z(game.player));
}

void wake_by_noise(GameState& game, const Resources& resources, double radius) {
  for (std::size_t i = 0; i < game.world.sprites.size(); ++i) {
    const Sprite& s = game.world.sprites[i];
    if (s.statnum == FREE_STATNUM || !is_enemy_type(s.lotag)) continue;
    if (game.ai_of(i) != AiState::Waiting) continue;
    const XSprite* xs = game.world.xsprite_of(static_cast<std::int64_t>(i));
    if (xs && xs->dude_deaf) continue;
    const auto info = dude_info(s.lotag);
    if (!info) continue;
    const double d = std::hypot(game.player.x - s.x, game.player.y - s.y);
    if (!(d < radius)) continue;
    if (!(d < 0.4 * radius) && !dude_sees_player(game, i)) continue;
    activate_dude(game, resources, i, info->attack != AttackKind::None, info->alert_sound);
  }
}

void activate_dude(GameState& game, const Resources& resources, std::size_t i, bool chase,
                   std::int32_t alert_sound) {
  if (!game.world.sprite_in_use(i) || i >= game.ai.size()) return;
  const std::int16_t type = game.world.sprites[i].lotag;
  const AiState state = game.ai[i];
  if (state == AiState::Idle && type_listed(type, RISING_TYPES)) {
    start_rising(game, resources, i);
    return;
  }
  if (state != AiState::Idle && state != AiState::Waiting) return;
  game.ai[i] = chase ? AiState::Chase : AiState::Wander;
  start_named_anim(game, resources, i, "M1");
  play_sound_variant(game, alert_sound, game.world.sprites[i]);
}

void start_rising(GameState& game, const Resources& resources, std::size_t i) {
  if (!game.world.sprite_in_use(i) || i >= game.ai.size()) return;
  if (start_named_anim(game, resources, i, "UP")) {
    game.ai[i] = AiState::Rising;
  } else {
    game.ai[i] = AiState::Chase;
    start_named_anim(game, resources, i, "M1");
  }
  const auto [x, y, z] = sprite_pos(game.world.sprites[i]);
  queue_sound(game, x, y, z, SOUND_RISE);
}

double dude_body_radius(const Sprite& s, const DudeInfo& info) {
  return blocks_player_moves(s) ? std::max(info.radius, blocker_radius(s)) : info.radius;
}

bool dude_step(GameState& game, std::size_t i, const DudeInfo& info, double heading, double step) {
  World& w = game.world;
  if (i >= w.sprites.size()) return false;
  const Sprite& s = w.sprites[i];
  const double x = s.x;
  const double y = s.y;
  const double z = s.z;
  const std::int32_t sector = s.sectnum;
  const ClipShape shape = dude_clip_shape(info);
  const Player& p = game.player;
  // Distances below are compared by their squares.
  const double old_to_player = (p.x - x) * (p.x - x) + (p.y - y) * (p.y - y);
  // A monster the player's moves treat as a blocker pushes him out of its cylinder whenever he
  // is within its blocker radius and his own: it never steps there (whatever the heights, which
  // falls, flight and jumps change). Every monster keeps its own radius and his off him too.
  const double keep_off = info.radius + PLAYER_CLIP_RADIUS;
  const double body = blocks_player_moves(s) ? blocker_radius(s) + PLAYER_CLIP_RADIUS : 0.0;

  // Another living monster at about the same height that the new point comes too close to,
  // and closer than the old one was.
  // The cheap bounds come first: no monster is wider than `widest`, and a distance is never
  // below either of its sides.
  static const double widest = [] {
    double r = 0.0;
    for (const DudeRow& row : DUDE_INFO) r = std::max(r, row.info.radius);
    return r;
  }();
  const double bound = info.radius + widest;
  auto crowds = [&](std::size_t j, double nx, double ny) {
    if (j == i) return false;
    const Sprite& o = w.sprites[j];
    const double ox = o.x - nx;
    const double oy = o.y - ny;
    if (!(std::abs(ox) < bound && std::abs(oy) < bound)) return false;
    if (o.statnum == FREE_STATNUM || !is_enemy_type(o.lotag)) return false;
    if (std::abs(static_cast<double>(o.z) - z) > CROWD_Z) return false;
    if (!is_alive(game.ai_of(j))) return false;
    const DudeInfo* other = find_dude_info(o.lotag);
    if (!other) return false;
    const double sum = info.radius + other->radius;
    const double to_new = ox * ox + oy * oy;
    const double px = o.x - x;
    const double py = o.y - y;
    return to_new < sum * sum && to_new < px * px + py * py;
  };
  const bool gridded = crowd_active(game);
  CrowdData& c = game.crowd;
  if (gridded && c.stale) crowd_rebuild(game);
  // Calls `visit` on every monster listed in the grid cells that the square of half-side
  // `reach` around (cx, cy) touches, until it returns true.
  // Nothing relinks during a walk: the lists are read through plain pointers.
  auto walk_grid = [&](double cx, double cy, double reach, auto&& visit) {
    const std::uint64_t* used = c.used.data();
    const std::int32_t* head = c.head.data();
    const CrowdNode* node = c.node.data();
    const std::int32_t x0 = saturate_floor<std::int32_t>(cx - reach) >> CROWD_CELL_SHIFT;
    const std::int32_t x1 = saturate_floor<std::int32_t>(cx + reach) >> CROWD_CELL_SHIFT;
    const std::int32_t y0 = saturate_floor<std::int32_t>(cy - reach) >> CROWD_CELL_SHIFT;
    const std::int32_t y1 = saturate_floor<std::int32_t>(cy + reach) >> CROWD_CELL_SHIFT;
    for (std::int32_t gy = y0; gy <= y1; ++gy) {
      for (std::int32_t gx = x0; gx <= x1; ++gx) {
        const std::size_t b = cell_bucket(gx, gy);
        if ((used[b / 64] >> (b % 64) & 1) == 0) continue;
        for (std::int32_t j = head[b]; j != NONE;) {
          const auto k = static_cast<std::size_t>(j);
          const CrowdNode& o = node[k];
          j = o.next;
          if (visit(k, o)) return true;
        }
      }
    }
    return false;
  };
  // The listed position and radius give a tight box before the full test.
  auto crowds_listed = [&](std::size_t k, const CrowdNode& o, double nx, double ny) {
    const double near = info.radius + o.radius;
    if (!(std::abs(o.x - nx) < near && std::abs(o.y - ny) < near)) return false;
    return crowds(k, nx, ny);
  };
  // No listed monster is wider than the grid's widest, so the walks reach no farther.
  const double reach = info.radius + c.widest + 2.0;
  // The attempts end near the start: when a step needs a second test, the monsters that
  // could crowd any point within `slack` of the start are gathered once, and the tests of such
  // points look only at them. The first test, and an attempt pushed farther away, walk the
  // grid themselves. The attempts move `step` and walls seldom push them far.
  const double slack = std::min(std::abs(step) + 16.0, 80.0);
  bool tested_once = false;
  bool gathered = false;
  auto crowded = [&](double nx, double ny) {
    if (!gridded) {
      for (std::size_t j = 0; j < w.sprites.size(); ++j)
        if (crowds(j, nx, ny)) return true;
      return false;
    }
    const bool first = !tested_once;
    tested_once = true;
    if (first || !(std::abs(nx - x) <= slack && std::abs(ny - y) <= slack)) {
      return walk_grid(nx, ny, reach, [&](std::size_t k, const CrowdNode& o) {
        return crowds_listed(k, o, nx, ny);
      });
    }
    if (!gathered) {
      gathered = true;
      c.nearby.clear();
      walk_grid(x, y, reach + slack, [&](std::size_t k, const CrowdNode& o) {
        const double near = info.radius + o.radius + slack + 1.0;
        if (std::abs(o.x - x) < near && std::abs(o.y - y) < near) c.nearby.push_back(k);
        return false;
      });
    }
    for (const std::size_t k : c.nearby)
      if (crowds_listed(k, c.node[k], nx, ny)) return true;
    return false;
  };

  // Both passes try the same five headings from the same place: each move is made once, when
  // first needed, and so are the tests that do not depend on the least distance moved.
  struct Attempt {
    bool made;
    bool tested;
    bool fits;
    double heading;
    double moved2;
    ClipResult move;
    // The whole-unit position the monster would record, and the sector that holds it (-1:
    // none does).
    std::int32_t x;
    std::int32_t y;
    std::int32_t sector;
  };
  std::array<Attempt, DETOURS.size()> attempts;  // filled as they are made
  for (Attempt& t : attempts) t.made = false;
  for (const double least : {0.9 * step, 0.3 * step}) {
    for (std::size_t k = 0; k < DETOURS.size(); ++k) {
      Attempt& t = attempts[k];
      if (!t.made) {
        t.made = true;
        t.tested = false;
        t.heading = heading + DETOURS[k];
        t.move = clip_move(w.sectors, w.walls, {}, x, y, z, sector, std::cos(t.heading) * step,
                           std::sin(t.heading) * step, shape, game.geom_scratch);
        t.moved2 = (t.move.x - x) * (t.move.x - x) + (t.move.y - y) * (t.move.y - y);
        t.x = saturate_round<std::int32_t>(t.move.x);
        t.y = saturate_round<std::int32_t>(t.move.y);
        t.sector = holding_sector(w, t.move.sector, t.x, t.y, game.geom_scratch);
      }
      if (t.sector < 0) continue;
      if (t.moved2 < least * least) continue;
      if (!t.tested) {
        t.tested = true;
        // Every test is made where the monster would stand: the whole-unit position.
        const double nx = t.x;
        const double ny = t.y;
        t.fits = [&] {
          if (!info.flies) {
            // A water's surface is a drop it will not take: it would fall in.
            if (floor_link(w, t.sector) != nullptr) return false;
            if (w.plane_heights_at(t.sector, nx, ny).floor_z - z > DROP_LIMIT) return false;
          }
          if (!p.dead) {
            const double to_player = (p.x - nx) * (p.x - nx) + (p.y - ny) * (p.y - ny);
            if (to_player < old_to_player) {
              if (to_player < keep_off * keep_off) return false;
              // The same test as the player's move makes (engine/collide.cpp).
              if (body > 0.0 && PlanarLength(p.x - nx, p.y - ny).below(body)) return false;
            }
          }
          return !crowded(nx, ny);
        }();
      }
      if (!t.fits) continue;
      Sprite& m = w.sprites[i];
      m.x = t.x;
      m.y = t.y;
      m.sectnum = static_cast<std::int16_t>(t.sector);
      if (DETOURS[k] != 0.0) m.ang = angle_units(t.heading);
      if (gridded) crowd_link(c, game, i, find_dude_info(m.lotag));
      return true;
    }
  }
  return false;
}

void dude_wander(GameState& game, std::size_t i, const DudeInfo& info) {
  World& w = game.world;
  if (i >= w.sprites.size() || i >= w.sprite_rt.size()) return;
  const Sprite& s = w.sprites[i];
  const double base = std::atan2(s.y - game.player.y, s.x - game.player.x);
  SpriteRt& rt = w.sprite_rt[i];
  rt.ai_timer = saturating_sub(rt.ai_timer, 1);
  if (rt.ai_timer <= 0) {
    const std::uint32_t r1 = random_draw(game);
    rt.ai_timer = saturate_trunc<std::int32_t>((r1 % 100 / 100.0 + 0.6) * 120.0);
    const std::uint32_t r2 = random_draw(game);
    rt.ai_state = static_cast<std::int32_t>(r2 % 120) - 60;
  }
  const double heading = base + rt.ai_state / 60.0 * 0.9;
  w.sprites[i].ang = angle_units(heading);
  dude_step(game, i, info, heading, std::max(info.speed, 1500.0) * 1.2 / 120.0);
}

void dude_physics(GameState& game, std::size_t i, double height, bool flies) {
  World& w = game.world;
  if (i >= w.sprites.size() || i >= w.sprite_rt.size()) return;
  Sprite& s = w.sprites[i];
  if (!w.has_sector(s.sectnum)) return;
  const PlaneHeights ph = w.plane_heights_at(s.sectnum, s.x, s.y);
  const double c = ph.ceiling_z;
  const double f = ph.floor_z;
  if (flies && is_alive(game.ai_of(i))) {
    s.z = saturate_trunc<std::int32_t>(std::min(std::max(static_cast<double>(s.z), c + height), f));
    return;
  }
  SpriteRt& rt = w.sprite_rt[i];
  rt.vz += FALL_ACCEL / 120.0;
  double nz = static_cast<double>(s.z) + rt.vz / 120.0;
  double floor = f;
  // A floor that opens onto a room below (the surface of water) holds up nothing that falls:
  // once the feet pass it, the monster is carried through the link into the room below, where
  // that room's floor holds it. Where the link leads out of every sector, or its offset is no
  // number, the surface holds.
  const RorLink* link = floor_link(w, s.sectnum);
  if (link != nullptr && nz > f && std::isfinite(link->dx + link->dy + link->dz)) {
    const std::int32_t x = saturate_round<std::int32_t>(s.x + link->dx);
    const std::int32_t y = saturate_round<std::int32_t>(s.y + link->dy);
    const std::int32_t below =
        find_sector_near(w.sectors, w.walls, x, y, link->sector, game.geom_scratch);
    if (below >= 0) {
      s.x = x;
      s.y = y;
      s.sectnum = static_cast<std::int16_t>(below);
      nz += link->dz;
      floor = w.plane_heights_at(below, x, y).floor_z;
      if (crowd_active(game)) crowd_link(game, i);
    }
  }
  if (nz >= floor) {
    rt.vz = 0.0;
    nz = floor;
  }
  s.z = saturate_trunc<std::int32_t>(nz);
}

bool play_pain_anim(GameState& game, const Resources& resources, std::size_t i) {
  return start_named_anim(game, resources, i, "R1");
}

void play_sound_variant(GameState& game, std::int32_t base, const Sprite& at) {
  if (base <= 0) return;
  const std::uint32_t r = random_draw(game);
  const std::int32_t id = base + static_cast<std::int32_t>(r % 3);
  if (id > 0) queue_sound(game, at.x, at.y, at.z, id);
}

std::optional<std::size_t> spawn_effect(GameState& game, std::int32_t seq, double x, double y,
                                        double z, std::int32_t sector) {
  if (!game.world.has_sector(sector)) return std::nullopt;
  Sprite e;
  e.x = saturate_trunc<std::int32_t>(x);
  e.y = saturate_trunc<std::int32_t>(y);
  e.z = saturate_trunc<std::int32_t>(z);
  e.cstat = SpriteCstat::CENTRED;
  e.sectnum = static_cast<std::int16_t>(sector);
  e.statnum = STAT_EFFECT;
  e.extra = -1;
  e.xrepeat = 48;
  e.yrepeat = 48;
  const std::size_t index = spawn_sprite(game, e);
  SpriteRt& rt = game.world.sprite_rt[index];
  rt.seq = -1;
  rt.ai_state = seq;
  rt.ai_timer = -1;
  return index;
}

}  // namespace gw
