#include "game/play/player.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <utility>

#include "engine/geom.h"
#include "engine/numeric.h"
#include "game/game.h"
#include "game/world.h"

namespace gw {

namespace {

constexpr double WALK_SPEED = 4600.0;
constexpr double RUN_SPEED = 5600.0;
constexpr double SWIM_SPEED = 2400.0;
constexpr double CROUCH_SPEED_FACTOR = 0.5;
constexpr double GROUND_APPROACH = 20.0;
constexpr double AIR_APPROACH = 3.0;
constexpr double EYE_STANDING = 14336.0;
constexpr double EYE_CROUCHING = 5120.0;
constexpr double EYE_APPROACH = 12.0;
constexpr double EYE_SINK_DEAD = 16384.0;
constexpr double EYE_LOWEST = 1024.0;
constexpr double HORIZON_LIMIT = 100.0;
constexpr double JUMP_VELOCITY = -80000.0;
constexpr double SWIM_VELOCITY = 12288.0;
constexpr double SWIM_DAMPING = 3.0;
constexpr double CLIP_RADIUS = PLAYER_CLIP_RADIUS;
constexpr double STEP_HEIGHT = 6656.0;
constexpr double GRAVITY = 200000.0;
constexpr double BOB_LEAST_SPEED = 50.0;
constexpr double BOB_PHASE_DIVISOR = 450.0;
constexpr double BOB_MAX = 384.0;
constexpr double BOB_DECAY = 8.0;
constexpr double STEP_SMOOTHING = 20.0;
constexpr double GROUND_TOLERANCE = 16.0;
constexpr double NO_FLOOR_Z = std::numeric_limits<double>::max() / 4;
// The eye stays this far from the ceiling and from the feet.
constexpr double EYE_CLEARANCE = 1024.0;

constexpr std::int32_t SOUND_KEY_MISSING = 206;
constexpr std::int32_t SOUND_PAIN_FIRST = 710;
constexpr std::int32_t SOUND_DEATH_FIRST = 716;

constexpr double ANGLE_TO_RADIANS = 2.0 * std::numbers::pi / 2048.0;

constexpr std::size_t USE_RAY_MAX_SECTORS = 64;
// A portal into a sector lower than this stops the Use ray.
constexpr double USE_RAY_LEAST_GAP = 1024.0;
// A portal into a pushable sector lower than this stops the Use ray.
constexpr double USE_RAY_PUSH_GAP = 8192.0;
// A pushable sector's floor this far above the user's feet stands in front of his body.
constexpr double USE_RAY_BODY_STEP = 16.0;

void queue_sound(GameState& game, std::int32_t id) {
  game.events.push_back(GameEvent{GameEvent::Sound{id}});
}

TaggedIndex tagged(const ClipHit& hit) {
  switch (hit.kind) {
    case ClipHit::Kind::Wall:
      return TaggedIndex::wall(hit.index);
    case ClipHit::Kind::Sprite:
      return TaggedIndex::sprite(hit.index);
    case ClipHit::Kind::None:
      break;
  }
  return TaggedIndex::none();
}

bool has_floor_link(const World& world, std::int32_t sector) {
  return sector >= 0 && static_cast<std::size_t>(sector) < world.ror.size() &&
         world.ror[static_cast<std::size_t>(sector)].floor.has_value();
}

bool has_ceiling_link(const World& world, std::int32_t sector) {
  return sector >= 0 && static_cast<std::size_t>(sector) < world.ror.size() &&
         world.ror[static_cast<std::size_t>(sector)].ceil.has_value();
}

// The height of the water's surface over the sector, at (x, y): the sector's floor, when it
// opens onto a sector under water.
std::optional<double> water_surface(const World& world, std::int32_t sector, double x, double y) {
  if (!has_floor_link(world, sector)) return std::nullopt;
  const XSector* below =
      world.xsector_of(world.ror[static_cast<std::size_t>(sector)].floor->sector);
  if (below == nullptr || !below->underwater) return std::nullopt;
  return world.plane_heights_at(sector, x, y).floor_z;
}

// The planes the body meets at its own point, and its floor and ceiling among them: a linked
// plane counts as none.
struct BodyPlanes {
  PlaneRange planes;
  double floor_z = NO_FLOOR_Z;
  double ceiling_z = NO_CEILING_Z;
};

// For a player in a sector.
BodyPlanes body_planes(const Player& player, const World& world, GeomScratch& scratch) {
  BodyPlanes b;
  b.planes = nearest_planes(world.sectors, world.walls, player.x, player.y, player.z, player.sector,
                            CLIP_RADIUS, STEP_HEIGHT, scratch);
  if (!has_floor_link(world, b.planes.floor_sector)) b.floor_z = b.planes.floor_z;
  if (!has_ceiling_link(world, b.planes.ceiling_sector)) b.ceiling_z = b.planes.ceiling_z;
  return b;
}

// The floor and ceiling the body meets at its own point, as the vertical step sees them.
Footing footing_of(const Player& player, const World& world, GeomScratch& scratch) {
  Footing f{NO_FLOOR_Z, -1, NO_CEILING_Z};
  if (!world.has_sector(player.sector)) return f;
  const BodyPlanes b = body_planes(player, world, scratch);
  f.floor_sector = b.planes.floor_sector;
  f.floor_z = b.floor_z;
  f.ceiling_z = b.ceiling_z;
  return f;
}

double floor_plane_at(const World& world, std::int32_t sector, double x, double y) {
  return world.plane_heights_at(sector, x, y).floor_z;
}

// Whether the floors of sectors a and b meet along a wall between them: the floor runs on from
// one to the other without a ledge (as a ramp runs on from the level floor above it).
bool floors_meet(const World& world, std::int32_t a, std::int32_t b) {
  if (!world.has_sector(a) || !world.has_sector(b)) return false;
  const Sector& sec = world.sectors[static_cast<std::size_t>(a)];
  const std::size_t first = static_cast<std::size_t>(std::max<std::int32_t>(sec.wallptr, 0));
  const std::size_t end = std::min(
      first + static_cast<std::size_t>(std::max<std::int16_t>(sec.wallnum, 0)), world.walls.size());
  for (std::size_t i = first; i < end; ++i) {
    const Wall& w = world.walls[i];
    if (w.nextsector != b || w.point2 < 0 ||
        static_cast<std::size_t>(w.point2) >= world.walls.size())
      continue;
    const Wall& w2 = world.walls[static_cast<std::size_t>(w.point2)];
    const bool meets =
        std::abs(floor_plane_at(world, a, w.x, w.y) - floor_plane_at(world, b, w.x, w.y)) <=
            GROUND_TOLERANCE &&
        std::abs(floor_plane_at(world, a, w2.x, w2.y) - floor_plane_at(world, b, w2.x, w2.y)) <=
            GROUND_TOLERANCE;
    if (meets) return true;
  }
  return false;
}

// Whether a player who stood on the ground keeps to a floor that now lies below his feet: the
// floor fell away under him by no more than a step, and it is the floor he stood on (its own
// slope, or its motion since the last tick, took it down) or one that runs on from it without
// a ledge. Off a ledge he falls.
bool keeps_to_floor(const Player& player, const World& world, const Footing& footing,
                    const PlaneRange& planes, double floor, double z_before) {
  if (!player.on_ground || player.underwater || player.vz < 0) return false;
  if (floor >= NO_FLOOR_Z || footing.floor_z >= NO_FLOOR_Z) return false;
  if (floor - z_before > STEP_HEIGHT) return false;
  return planes.floor_sector == footing.floor_sector ||
         floors_meet(world, planes.floor_sector, footing.floor_sector);
}

// The displacement (mx, my) of a blocked move, of which (ax, ay) was asked, without what the
// push out of walls and sprites added: the push moves the body but gives it no speed. What
// clip-move took off the asked move (sliding along a wall, stopping at a corner) stands; what
// it added beyond that, away from the obstacle, is dropped, so the result is never longer
// than the asked move.
std::pair<double, double> without_push(double ax, double ay, double mx, double my) {
  const double cx = mx - ax;
  const double cy = my - ay;
  const double c = std::hypot(cx, cy);
  if (!(c > 1e-9)) return {mx, my};
  const double nx = cx / c;
  const double ny = cy / c;
  const double gained = (mx * nx + my * ny) - std::max(ax * nx + ay * ny, 0.0);
  if (gained > 0) {
    mx -= gained * nx;
    my -= gained * ny;
  }
  return {mx, my};
}

}  // namespace

std::uint32_t random_draw(std::uint32_t& state) {
  state = state * 1103515245u + 12345u;
  return (state >> 8) & 0xFFFFu;
}

std::uint32_t random_draw(GameState& game) {
  return random_draw(game.rng);
}

double player_eye_z(const Player& player) {
  double e = player.z - player.eye_height + std::sin(player.bob_phase) * player.bob_amplitude;
  e = std::max(e, player.ceiling_z + EYE_CLEARANCE);
  return std::min(e, player.z - EYE_CLEARANCE);
}

void move_player(Player& player, const World& world, const TickInput& input,
                 std::span<const Blocker> blockers, double dt, GeomScratch& scratch) {
  Footing footing = footing_of(player, world, scratch);
  if (player.dead) {
    player.eye_height = std::max(player.eye_height - EYE_SINK_DEAD * dt, EYE_LOWEST);
    player_vertical(player, world, footing, dt, scratch);
    return;
  }

  player.angle = wrap_angle_2048(player.angle + input.turn);
  player.horizon = input.centre_view
                       ? 0.0
                       : std::clamp(player.horizon + input.look, -HORIZON_LIMIT, HORIZON_LIMIT);

  // Standing up needs room over the whole body: under a lower ceiling the player stays down.
  const bool room_to_stand = !(footing.ceiling_z > player.z - PLAYER_HEIGHT_STANDING);
  player.crouching = input.crouch || (player.crouching && !room_to_stand);
  const double eye_target = player.crouching ? EYE_CROUCHING : EYE_STANDING;
  player.eye_height += std::min(EYE_APPROACH * dt, 1.0) * (eye_target - player.eye_height);

  // A swimmer come up from below, whose head is out of the water and whose feet are still in
  // it, treads water at the surface: he swims there, neither rises nor sinks, and climbs out
  // onto an edge no more than a step above the water. Crouching (without swimming up) dives.
  const std::optional<double> surface = water_surface(world, player.sector, player.x, player.y);
  footing.treading = !player.underwater && surface && player.z > *surface && player.vz <= 0 &&
                     !(input.crouch && !input.jump);

  double speed =
      (player.underwater || footing.treading) ? SWIM_SPEED : (input.run ? RUN_SPEED : WALK_SPEED);
  if (player.crouching) speed *= CROUCH_SPEED_FACTOR;

  const double f = std::clamp(input.forward, -1.0, 1.0);
  const double s = std::clamp(input.strafe, -1.0, 1.0);
  const double a = player.angle * ANGLE_TO_RADIANS;
  const double want_x = speed * (std::cos(a) * f - std::sin(a) * s);
  const double want_y = speed * (std::sin(a) * f + std::cos(a) * s);
  const double k =
      (player.on_ground || player.underwater || footing.treading) ? GROUND_APPROACH : AIR_APPROACH;
  const double w = std::min(k * dt, 1.0);
  player.vx += w * (want_x - player.vx);
  player.vy += w * (want_y - player.vy);

  if (player.underwater) {
    if (input.jump) {
      player.vz = -SWIM_VELOCITY;
    } else if (input.crouch) {
      player.vz = SWIM_VELOCITY;
    } else {
      player.vz *= 1.0 - std::min(SWIM_DAMPING * dt, 1.0);
    }
  } else if (input.jump && player.on_ground && !player.jump_held) {
    player.vz = JUMP_VELOCITY * player.jump_scale;
    player.on_ground = false;
  }
  player.jump_held = input.jump;

  const double step = footing.treading ? STEP_HEIGHT + (player.z - *surface) : STEP_HEIGHT;
  const ClipShape shape{CLIP_RADIUS, player_height(player), step};
  const ClipResult moved =
      clip_move(world.sectors, world.walls, blockers, player.x, player.y, player.z, player.sector,
                player.vx * dt, player.vy * dt, shape, scratch);
  if (moved.sector >= 0) {
    if (dt > 0 && moved.hit.kind != ClipHit::Kind::None) {
      const auto [mx, my] =
          without_push(player.vx * dt, player.vy * dt, moved.x - player.x, moved.y - player.y);
      player.vx = mx / dt;
      player.vy = my / dt;
    }
    player.x = moved.x;
    player.y = moved.y;
    player.sector = moved.sector;
  }
  player.last_hit = tagged(moved.hit);

  const double ground_speed = std::hypot(player.vx, player.vy);
  if (ground_speed > BOB_LEAST_SPEED && player.on_ground) {
    player.bob_phase += dt * ground_speed / BOB_PHASE_DIVISOR;
    player.bob_amplitude = std::min(ground_speed / RUN_SPEED * BOB_MAX, BOB_MAX);
  } else {
    player.bob_amplitude *= 1.0 - std::min(BOB_DECAY * dt, 1.0);
  }

  player_vertical(player, world, footing, dt, scratch);
}

void player_vertical(Player& player, const World& world, const Footing& footing, double dt,
                     GeomScratch& scratch) {
  if (!world.has_sector(player.sector)) return;

  const BodyPlanes body = body_planes(player, world, scratch);
  const PlaneRange& planes = body.planes;
  const double floor = body.floor_z;
  const double ceiling = body.ceiling_z;

  const double z_before = player.z;
  if (footing.treading) {
    player.vz = 0;
  } else if (!player.underwater) {
    player.vz += GRAVITY * dt;
  }
  player.z += player.vz * dt;

  if (player.z >= floor || keeps_to_floor(player, world, footing, planes, floor, z_before)) {
    player.impact_speed = std::max(player.impact_speed, player.vz);
    // A floor that rose above the standing feet (a step), or the edge a swimmer climbs out
    // onto, is climbed smoothly from where the feet stood. This tick's fall alone is not smoothed:
    // it would leave a standing player resting below the floor, too low to climb a full step.
    if ((player.on_ground || footing.treading) && z_before > floor + 1) {
      player.z = z_before + std::min(STEP_SMOOTHING * dt, 1.0) * (floor - z_before);
    } else {
      player.z = floor;
    }
    if (player.vz > 0) player.vz = 0;
    player.on_ground = true;
  } else {
    player.on_ground = player.z >= floor - GROUND_TOLERANCE;
  }

  player.ceiling_z = ceiling;

  const double head = player_height(player);
  if (ceiling > player.z - head) {
    // std::min keeps its first argument when the floor is not a number.
    player.z = std::min(ceiling + head, floor);
    if (player.vz < 0) player.vz = 0;
  }
}

void damage_player(GameState& game, std::int32_t amount) {
  Player& player = game.player;
  if (amount <= 0 || player.dead || game.powerups.invulnerable > 0) return;

  const std::size_t skill = static_cast<std::size_t>(std::clamp(game.skill, 0, 4));
  std::int32_t d = saturate_round<std::int32_t>(amount * SKILL_DAMAGE_SCALE[skill]);
  d = std::max(d, 1);
  for (std::int32_t& armor : player.armor) {
    if (armor > 0 && d > 0) {
      const std::int32_t taken = std::min(armor, d / 2);
      armor -= taken;
      d -= taken;
    }
  }

  // The hurt event reports the health actually lost, not more than the player had.
  const std::int64_t before = player.health;
  const std::int64_t after = before - d;
  const std::int64_t lost = std::clamp<std::int64_t>(before, 0, d);
  player.health = static_cast<std::int32_t>(
      std::max<std::int64_t>(after, std::numeric_limits<std::int32_t>::min()));

  game.damage_flash = std::min(game.damage_flash + amount / 25.0, 1.0);
  game.events.push_back(GameEvent{GameEvent::PlayerHurt{static_cast<std::uint64_t>(lost)}});

  if (player.health <= 0) {
    player.health = 0;
    player.dead = true;
    const std::uint32_t r = random_draw(game);
    queue_sound(game, SOUND_DEATH_FIRST + static_cast<std::int32_t>(r % 3));
    push_message(game, "You are dead. Press Use to restart.");
  } else if (random_draw(game) % 2 == 0) {
    const std::uint32_t r = random_draw(game);
    queue_sound(game, SOUND_PAIN_FIRST + static_cast<std::int32_t>(r % 6));
  }
}

void push_message(GameState& game, std::string_view text) {
  auto& log = game.message_log;
  if (log.size() >= MESSAGE_LOG_LIMIT)
    log.erase(log.begin(), log.end() - static_cast<std::ptrdiff_t>(MESSAGE_LOG_LIMIT - 1));
  log.emplace_back(text);
  game.events.push_back(GameEvent{GameEvent::Message{std::string(text)}});
}

bool check_key(GameState& game, std::uint8_t key) {
  if (key < 1 || key > 7) return true;
  if (game.player.keys[key - 1u]) return true;
  std::string text = "You need the ";
  text += KEY_NAMES[key];
  text += " key";
  push_message(game, text);
  queue_sound(game, SOUND_KEY_MISSING);
  return false;
}

std::optional<UseRayHit> use_ray(const GameState& game, double x, double y, double z,
                                 std::int32_t sector, double angle, double range,
                                 std::optional<UseBody> body) {
  const World& world = game.world;
  const double a = angle * ANGLE_TO_RADIANS;
  const double dx = std::cos(a);
  const double dy = std::sin(a);
  double t0 = 0.0;
  std::int32_t current = sector;

  for (std::size_t visited = 0; visited < USE_RAY_MAX_SECTORS; ++visited) {
    if (!world.has_sector(current)) return std::nullopt;
    const Sector& sec = world.sectors[static_cast<std::size_t>(current)];
    if (sec.wallnum <= 0) return std::nullopt;

    std::optional<std::size_t> best;
    double best_t = 0.0;
    const std::size_t first = static_cast<std::size_t>(sec.wallptr);
    const std::size_t end = first + static_cast<std::size_t>(sec.wallnum);
    for (std::size_t i = first; i < end; ++i) {
      const Wall& p = world.walls[i];
      const Wall& q = world.walls[static_cast<std::size_t>(p.point2)];
      const double ex = static_cast<double>(q.x) - p.x;
      const double ey = static_cast<double>(q.y) - p.y;
      const double v = dx * ey - dy * ex;
      if (std::abs(v) < 1e-12) continue;
      const double px = p.x - x;
      const double py = p.y - y;
      const double u = (dy * px - dx * py) / v;
      if (u < -1e-9 || u > 1.000000001) continue;
      const double t = (px * ey - py * ex) / v;
      if (!(t > t0 + 1e-6)) continue;
      if (!best || t < best_t) {
        best = i;
        best_t = t;
      }
    }

    if (!best || best_t > range) return std::nullopt;
    const Wall& wall = world.walls[*best];
    const UseRayHit hit{*best, best_t};
    if (wall.nextsector < 0) return hit;

    const PlaneHeights next =
        world.plane_heights_at(wall.nextsector, x + dx * best_t, y + dy * best_t);
    const double gap = next.floor_z - next.ceiling_z;
    if (next.ceiling_z > z || z > next.floor_z || gap < USE_RAY_LEAST_GAP || wall.extra > 0) {
      return hit;
    }
    if (const XSector* xs = world.xsector_of(wall.nextsector);
        xs != nullptr && (xs->push || xs->wallpush)) {
      if (gap < USE_RAY_PUSH_GAP) return hit;
      if (body && (next.floor_z < body->feet - USE_RAY_BODY_STEP || next.ceiling_z > body->top))
        return hit;
    }
    current = wall.nextsector;
    t0 = best_t;
  }
  return std::nullopt;
}

}  // namespace gw
