/*
 * Runs the player's weapons, from button presses to damage. Arsenal is a state machine moved on by
 * tick: raising, ready, firing, reloading and lowering, each paced by the length of its animation.
 * start_firing picks the fire mode and animation but takes no ammunition. fire_weapon then reads
 * current and alt_fire from the arsenal, takes the ammunition, works out the aim once, and hands
 * one shot, or one per hand, to the routine for the mode's kind. Those routines either trace lines
 * against a target list and damage what they meet, or launch projectiles that carry on by
 * themselves.
 */
#include "game/weapons.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "engine/map_flags.h"
#include "engine/numeric.h"
#include "game/ai/combat.h"
#include "game/ai/dude_info.h"
#include "game/game.h"
#include "game/play/damage.h"
#include "game/play/player.h"
#include "game/play/projectiles.h"
#include "game/play/shot_start.h"
#include "game/resources.h"
#include "game/types.h"

namespace gw {

namespace {

// The most pellets one hitscan shot fires; the shot's hit list holds one entry per pellet.
constexpr std::uint64_t MAX_PELLETS = [] {
  std::uint64_t most = 0;
  for (const WeaponDef& def : WEAPON_DEFS) {
    for (const FireMode* m : {&def.primary, &def.alternate}) {
      if (m->kind == FireKind::Hitscan) most = std::max(most, m->param1.pellets);
    }
  }
  return most;
}();

// A full turn is 2048 angle units, so 512 units become a quarter turn, pi / 2.
constexpr double ANGLE_TO_RADIANS = 2.0 * std::numbers::pi / 2048.0;

// The number of rows the player falls back to when out of ammunition.
constexpr std::size_t FALLBACK_COUNT = [] {
  std::size_t n = 0;
  for (const WeaponDef& def : WEAPON_DEFS) n += def.fallback_rank > 0 ? 1 : 0;
  return n;
}();
// Those rows, best first, by their rank.
constexpr std::array<std::uint64_t, FALLBACK_COUNT> FALLBACK_ROWS = [] {
  // Slots start at 0, which doubles as the mark of a slot that no rank filled.
  std::array<std::uint64_t, FALLBACK_COUNT> rows{};
  for (std::uint64_t row = 0; row < WEAPON_DEFS.size(); ++row) {
    const std::uint32_t rank = WEAPON_DEFS[row].fallback_rank;
    if (rank > 0) rows.at(rank - 1) = row;  // a rank above the count stops the compiler
  }
  return rows;
}();
// There are as many slots as ranked rows, so a repeated rank leaves another slot at 0. Ranks 1, 2,
// 2 give three slots with the third unfilled, and the build stops. Ranking row 0 itself fails here
// too.
static_assert(std::find(FALLBACK_ROWS.begin(), FALLBACK_ROWS.end(), 0) == FALLBACK_ROWS.end(),
              "the fallback ranks run 1, 2, ... without a repeat");
// The sideways offset of each of the two shots of a weapon held in both hands.
constexpr double TWIN_OFFSET = 24.0;

// Taken from the weapon table, so a changed ammunition type there carries over to the reload check
// and the area attack.
constexpr std::uint64_t SHELLS = WEAPON_DEFS[SCATTERGUN_ROW].ammo_type;
constexpr std::uint64_t EFFIGY_AMMO = WEAPON_DEFS[HEX_EFFIGY_ROW].ammo_type;
constexpr std::int32_t AREA_AMMO_COST = 5;  // taken by an area attack
constexpr std::int32_t AREA_SOUND = 463;
constexpr std::int32_t MELEE_WALL_SOUND = 500;
constexpr std::int32_t PUFF_SEQ = 44;  // 44, 45 and 46: puffs where a pellet hits
constexpr std::int32_t SPRAY_SEQ = 55;
constexpr double SPRAY_EFFECT_DISTANCE = 300.0;
constexpr std::int32_t SPRAY_BURN_TICKS = 480;
constexpr double HITSCAN_RANGE = 30000.0;
constexpr double MELEE_BASE_RANGE = 64.0;
constexpr double MUZZLE_AHEAD = 64.0;
// Added to z, which grows downward, so the projectile starts below the eye despite the name.
// THROW_RISE works the same way, while THROW_LIFT is subtracted and does push upward.
constexpr double PROJECTILE_RISE = 1024.0;
constexpr double THROW_RISE = 2048.0;
constexpr double THROW_LIFT = 24576.0;
constexpr double FAN_SLOPE_JITTER = 0.02;
constexpr double PUFF_BACK_OFF = 4.0;
constexpr double AIM_NEAREST = 32.0;
constexpr double AIM_FARTHEST = 12000.0;
// The aim cone's half-width is this share of the forward distance plus AIM_WIDTH_BASE. At 1000
// units ahead that is 80 + 48 = 128 to either side.
constexpr double AIM_WIDTH_FACTOR = 0.08;
constexpr double AIM_WIDTH_BASE = 48.0;
constexpr double AIM_HEIGHT_WITHOUT_ROW = 4096.0;
constexpr double TARGET_REACH = 30000.0;
constexpr double TARGET_BELOW_FEET = 256.0;
constexpr double NOISE_HITSCAN = 10000.0;
constexpr double NOISE_PROJECTILE = 4000.0;
constexpr double NOISE_FAN = 5000.0;
constexpr double NOISE_MELEE = 1200.0;

// The row held: `current` when it lies in the weapon table, else the Hay Hook.
std::uint64_t held_row(std::uint64_t row) {
  return row < WEAPON_ROWS ? row : HAY_HOOK_ROW;
}

// Needs both the akimbo flag and the lowest bit of has_akimbo; the other bits are ignored.
bool uses_akimbo(const Arsenal& a, const WeaponDef& def) {
  return a.akimbo && (def.has_akimbo & 1) != 0;
}

const FireMode& mode_of(const WeaponDef& def, bool alt) {
  return alt ? def.alternate : def.primary;
}

// At least 1, so a mode that lists 0 still needs one round in hand, although fire_weapon subtracts
// the listed 0.
std::int32_t shot_cost(const FireMode& m) {
  return std::max(1, m.ammo_per_shot);
}

// Ammunition of the row's type; rows without a type (0 and 1) have none.
std::int32_t ammo_for(const Arsenal& a, std::uint64_t row) {
  return a.ammo[WEAPON_DEFS[row].ammo_type];
}

// The id and its time must change together: tick measures anim_time against the length of the
// current animation, so a stale time could end the new one early.
void set_anim(Arsenal& a, std::int32_t id) {
  a.anim = id;
  a.anim_time = 0;
  a.last_frame = -1;
}

// Two-handed idling takes precedence over the scattergun's, whose animation depends on how many
// barrels are loaded. The cap at 2 keeps the table index in range.
std::int32_t idle_anim(const Arsenal& a) {
  const std::uint64_t row = held_row(a.current);
  const WeaponDef& def = WEAPON_DEFS[row];
  if (uses_akimbo(a, def)) return def.qav_akimbo_idle;
  if (row == SCATTERGUN_ROW) return SCATTERGUN_IDLE_QAVS[std::min<std::size_t>(a.barrels, 2)];
  return def.qav_idle;
}

void go_ready(Arsenal& a) {
  a.state = WeaponState::Ready;
  set_anim(a, idle_anim(a));
}

// The barrels are filled when the animation ends, in tick. Changing weapon midway therefore leaves
// them empty, and the reload starts over once the scattergun is ready again.
void go_reloading(Arsenal& a) {
  a.state = WeaponState::Reloading;
  set_anim(a, SCATTERGUN_RELOAD_QAV);
}

// Starts lowering the weapon in hand towards `row` (or only retargets a lowering under way).
void lower_to(Arsenal& a, std::uint64_t row) {
  // Choosing the weapon already held does nothing, except during a lowering: there it becomes the
  // pending row again and is raised once the lowering ends.
  if (row == a.current && a.state != WeaponState::Lowering) return;
  a.pending = row;
  if (a.state == WeaponState::Lowering) return;
  const WeaponDef& def = WEAPON_DEFS[held_row(a.current)];
  a.state = WeaponState::Lowering;
  set_anim(a, uses_akimbo(a, def) ? def.qav_akimbo_lower : def.qav_lower);
}

bool scattergun_wants_reload(const Arsenal& a) {
  return held_row(a.current) == SCATTERGUN_ROW && a.barrels == 0 && a.ammo[SHELLS] > 0;
}

}  // namespace

// Advances the weapon by one game tick. One state's case runs per call, so a state entered here is
// first acted on in the next call.
void Arsenal::tick(bool fire_held, bool alt_held, const QavDurationMap& lengths) {
  // Stops at the largest value instead of overflowing, which would be undefined for a signed
  // integer.
  if (anim_time < std::numeric_limits<std::int32_t>::max()) ++anim_time;
  const auto found = lengths.find(anim);
  const std::int32_t length = found != lengths.end() ? found->second : DEFAULT_QAV_TICKS;
  const bool ended = anim_time >= length;

  switch (state) {
    case WeaponState::Raising:
      if (ended) go_ready(*this);
      break;
    case WeaponState::Ready:
      // Being ready has no end, so the idle animation starts over.
      if (ended) {
        anim_time = 0;
        last_frame = -1;
      }
      // An empty scattergun reloads before either button is looked at, and the alternate button
      // wins when both are held.
      if (scattergun_wants_reload(*this)) {
        go_reloading(*this);
      } else if (alt_held) {
        start_firing(true);
      } else if (fire_held) {
        start_firing(false);
      }
      break;
    case WeaponState::Firing: {
      if (!ended) break;
      const std::uint64_t row = held_row(current);
      // With akimbo on, this step is passed over. Unless the shot repeats, the weapon becomes
      // ready first and the reload starts from there on the next tick.
      if (scattergun_wants_reload(*this) && !akimbo) {
        // Either held button keeps an automatic mode going, and the repeat asks for the mode
        // already in use, not the one belonging to the button.
        go_reloading(*this);
      } else if ((fire_held || alt_held) && mode_of(WEAPON_DEFS[row], alt_fire).auto_fire &&
                 can_fire(ammo, row, alt_fire)) {
        start_firing(alt_fire);
      } else {
        go_ready(*this);
      }
      break;
    }
    case WeaponState::Reloading:
      if (ended) {
        // Both barrels count as loaded even when one shell is left. start_firing still compares
        // the shells with the cost of the mode, and fire_weapon cuts the barrels down to the
        // shells that remain.
        barrels = 2;
        go_ready(*this);
      }
      break;
    case WeaponState::Lowering:
      if (ended) {
        // The row in hand changes here, at the end of the lowering, so until then the old weapon's
        // animations and ammunition still apply.
        current = held_row(pending);
        const WeaponDef& def = WEAPON_DEFS[current];
        state = WeaponState::Raising;
        set_anim(*this, uses_akimbo(*this, def) ? def.qav_akimbo_raise : def.qav_raise);
      }
      break;
  }
}

// Returns whether the player gained anything: a new weapon, or ammunition that was below its
// limit. An owned weapon whose ammunition is full gives false.
bool Arsenal::give_weapon(std::uint64_t row, std::int32_t amount) {
  if (row >= WEAPON_ROWS) return false;
  const bool was_owned = owned[row];
  owned[row] = true;
  bool taken = false;
  const std::uint64_t type = WEAPON_DEFS[row].ammo_type;
  if (type >= 1 && type < AMMO_TYPES && ammo[type] < MAX_AMMO[type]) {
    // Summed in 64 bits so that a large amount cannot overflow before the limit is applied. With a
    // limit of 100, holding 95 and receiving 20 gives 115, stored as 100.
    const std::int64_t sum = std::int64_t{ammo[type]} + amount;
    ammo[type] = static_cast<std::int32_t>(std::min<std::int64_t>(sum, MAX_AMMO[type]));
    taken = true;
  }
  if (!was_owned) {
    taken = true;
    // A new weapon is brought up at once, but not in the middle of a shot; then it is owned and
    // stays unselected.
    if (state != WeaponState::Firing && row != 0) lower_to(*this, row);
  }
  return taken;
}

bool Arsenal::can_fire(const std::array<std::int32_t, AMMO_TYPES>& ammo, std::uint64_t row,
                       bool alt) {
  // Rows up to the Hay Hook need no ammunition. The range check below must come before the table
  // is indexed.
  if (row <= HAY_HOOK_ROW) return true;
  if (row >= WEAPON_ROWS) return false;
  const WeaponDef& def = WEAPON_DEFS[row];
  return ammo[def.ammo_type] >= shot_cost(mode_of(def, alt));
}

void Arsenal::select_weapon(std::uint64_t row) {
  // Row 0 cannot be selected by hand, and rows that are out of range or not owned are ignored.
  if (row < 1 || row >= WEAPON_ROWS || !owned[row]) return;
  lower_to(*this, row);
}

// Picks a mode the player can pay for and starts its animation. An alternate shot that costs too
// much falls back to the primary: with costs of 2 and 1 and one round left, the primary fires.
// When neither is affordable it returns false and turns to another weapon.
bool Arsenal::start_firing(bool alt) {
  const std::uint64_t row = held_row(current);
  const WeaponDef& def = WEAPON_DEFS[row];
  const std::int32_t have = ammo_for(*this, row);
  std::optional<bool> chosen;
  if (row <= HAY_HOOK_ROW) {
    chosen = alt;
  } else if (row == SCATTERGUN_ROW) {
    // The double shot needs both barrels loaded as well as enough shells; otherwise a single shot
    // is tried.
    if (barrels >= 2 && alt && have >= shot_cost(def.alternate)) {
      chosen = true;
    } else if (have >= shot_cost(def.primary)) {
      chosen = false;
    }
  } else if (alt && have >= shot_cost(def.alternate)) {
    chosen = true;
  } else if (have >= shot_cost(def.primary)) {
    chosen = false;
  }

  if (!chosen) {
    std::uint64_t fallback = HAY_HOOK_ROW;
    // The rows are in rank order, so the first one owned with ammunition is the best. If none
    // qualifies the Hay Hook remains, and if that is not owned either, the weapon stays as it is.
    for (const std::uint64_t r : FALLBACK_ROWS) {
      if (owned[r] && ammo_for(*this, r) > 0) {
        fallback = r;
        break;
      }
    }
    if (owned[fallback]) lower_to(*this, fallback);
    return false;
  }

  alt_fire = *chosen;
  std::int32_t qav = mode_of(def, alt_fire).fire_qav;
  if (uses_akimbo(*this, def)) {
    qav = def.qav_akimbo_fire;
  } else if (row == SCATTERGUN_ROW) {
    // The alternate shot keeps the animation from its table row; the primary has one for two
    // loaded barrels and one for fewer.
    if (!alt_fire) qav = barrels >= 2 ? SCATTERGUN_FIRE2_QAV : SCATTERGUN_FIRE1_QAV;
  } else if (row == HEX_EFFIGY_ROW && !alt_fire) {
    // A linear congruential step, done unsigned so that it wraps without undefined behaviour. The
    // choice uses bits 16 and 17 because the lowest bits of such a generator repeat quickly. A
    // state of 1 gives 1103527590, and shifted and masked that picks entry 2. Keeping a separate
    // state leaves the random_draw sequence untouched.
    const std::uint32_t next = static_cast<std::uint32_t>(anim_rng) * 1103515245u + 12345u;
    anim_rng = static_cast<std::int32_t>(next);
    qav = EFFIGY_FIRE_QAVS[(next >> 16) & 3];
  }
  state = WeaponState::Firing;
  set_anim(*this, qav);
  return true;
}

namespace {

// One sprite's damage from the pellets of one shot.
struct PelletHit {
  std::size_t sprite = 0;
  std::int64_t damage = 0;
};

double draw_unit(GameState& game) {
  // Maps a draw of 0 to -1 and one of 65535 to 1, so spread falls evenly on both sides of the aim.
  return static_cast<double>(random_draw(game)) / 32767.5 - 1.0;
}

std::int32_t clamp_damage(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The aim slope: the view's, or towards the nearest enemy ahead within the aim cone that a
// shot could hit: in use, not hidden, alive and in sight of the eye.
double aim_slope(const GameState& game, double ca, double sa, double eye_z) {
  const Player& p = game.player;
  double slope = view_aim_slope(p);
  // Infinity lets the first suitable enemy through the distance test.
  double best = std::numeric_limits<double>::infinity();
  const std::vector<Sprite>& sprites = game.world.sprites;
  for (std::size_t i = 0; i < sprites.size(); ++i) {
    const Sprite& s = sprites[i];
    if (s.statnum == FREE_STATNUM || (s.cstat & SpriteCstat::HIDDEN) != 0 ||
        !is_enemy_type(s.lotag) || !is_alive(game.ai_of(i))) {
      continue;
    }
    const double dx = s.x - p.x;
    const double dy = s.y - p.y;
    // Distance along the view direction, negative for enemies behind. "Nearest" is judged by this,
    // not by the straight-line distance.
    const double f = dx * ca + dy * sa;
    if (f < AIM_NEAREST || f >= AIM_FARTHEST || !(f < best)) continue;
    // Distance to the side of the view line, from the cross product with the view direction.
    const double lateral = std::abs(dy * ca - dx * sa);
    if (lateral > AIM_WIDTH_FACTOR * f + AIM_WIDTH_BASE) continue;
    const std::optional<DudeInfo> row = dude_info(s.lotag);
    // Aims at the middle of the body: z grows downward, so half the height is subtracted.
    const double target_z = s.z - (row ? 0.5 * row->height : AIM_HEIGHT_WITHOUT_ROW);
    if (!clear_line(game.world, p.x, p.y, eye_z, p.sector, s.x, s.y, target_z)) continue;
    // Updated after the sight test, so a nearer enemy behind a wall does not keep a visible one
    // farther away from being chosen.
    best = f;
    slope = (target_z - eye_z) / f;
  }
  return slope;
}

// Everything one shot needs. fire_weapon fills the direction, slope and damage factor once, then
// sets the start and position separately for each hand.
struct Shot {
  // The way from the eye to where the shot starts: its end is the start, unless it met a wall
  // or plane first, which the shot then hits.
  ShotWay start;
  double x = 0;
  double y = 0;
  double z = 0;
  std::int32_t sector = -1;
  double ca = 1;  // view direction
  double sa = 0;
  double heading = 0;  // radians
  double slope = 0;
  std::int64_t damage_factor = 1;
};

void puff_at(GameState& game, double x, double y, double z, std::int32_t sector) {
  // Uses the same random sequence as the pellet spread, so moving or dropping this draw changes
  // where the following pellets go.
  const std::uint32_t r = random_draw(game);
  spawn_effect(game, PUFF_SEQ + static_cast<std::int32_t>(r % 3), x, y, z, sector);
}

// A pellet that hits a wall with a vector trigger flips the wall's trigger state.
void vector_trigger_wall(GameState& game, std::uint64_t wall) {
  const XWall* xw = game.world.xwall_of(static_cast<std::int64_t>(wall));
  if (xw == nullptr || !xw->trigger_vector) return;
  const ObjRef obj = ObjRef::wall(wall);
  const std::optional<XObjectState> st = xobject_state(game.world, obj);
  // A locked wall keeps its state however often it is hit.
  if (!st || st->locked) return;
  game.triggers.set_state(game.world, obj, game.triggers.toggle_state(obj, st->state));
}

void fire_hitscan(GameState& game, const Resources& resources, const Shot& shot, const FireMode& m,
                  std::span<const FireTarget> targets) {
  // Damage is added up per sprite and dealt after the last pellet, so each sprite hit takes one
  // blow. Five pellets of 4 on one enemy arrive as a single 20, and no pellet sees the effects of
  // an earlier one.
  std::array<PelletHit, MAX_PELLETS> hits{};
  std::size_t hit_count = 0;
  // A pellet adds at most one entry, so this limit also keeps the hit list from overflowing.
  const std::uint64_t pellets = std::min(m.param1.pellets, MAX_PELLETS);
  const double spread = m.param2;
  const std::int64_t damage = std::int64_t{m.damage} * shot.damage_factor;
  for (std::uint64_t n = 0; n < pellets; ++n) {
    // Separate statements fix the order of the three draws; inside one expression the compiler
    // could choose it.
    const double u1 = draw_unit(game);
    const double u2 = draw_unit(game);
    const double u3 = draw_unit(game);
    double dx = shot.ca + u1 * spread;
    double dy = shot.sa + u2 * spread;
    const double len = std::hypot(dx, dy);
    // Spread can cancel the direction out entirely, and dividing by that length would give no
    // usable direction, so the pellet goes straight ahead instead.
    if (len > 0 && std::isfinite(len)) {
      dx /= len;
      dy /= len;
    } else {
      dx = shot.ca;
      dy = shot.sa;
    }
    const double slope = shot.slope + u3 * spread * 12.0;
    // A start beyond a wall or plane: every pellet hits it there, its puff moved back along
    // the way to the start.
    const bool met = !shot.start.clear();
    const HitResult hit = shot_hit(game.world, targets, shot.start, dx, dy, slope, HITSCAN_RANGE);
    switch (hit.kind) {
      case HitKind::Wall: {
        double bx = dx;
        double by = dy;
        if (met) {
          const double wx = shot.start.end.x - shot.start.from.x;
          const double wy = shot.start.end.y - shot.start.from.y;
          const double wl = std::hypot(wx, wy);
          bx = wl > 0 ? wx / wl : 0.0;
          by = wl > 0 ? wy / wl : 0.0;
        }
        // The puff is set a little in front of the wall instead of exactly on it.
        puff_at(game, hit.x - PUFF_BACK_OFF * bx, hit.y - PUFF_BACK_OFF * by, hit.z, hit.sector);
        vector_trigger_wall(game, hit.index);
        break;
      }
      case HitKind::Floor:
      case HitKind::Ceiling:
        puff_at(game, hit.x, hit.y, hit.z, hit.sector);
        break;
      case HitKind::Sprite: {
        const auto sprite = static_cast<std::size_t>(hit.index);
        // When the sprite is not listed yet, the search ends at the first unused entry, which is
        // then filled in place.
        auto* entry = std::find_if(hits.begin(), hits.begin() + hit_count,
                                   [&](const PelletHit& h) { return h.sprite == sprite; });
        if (entry == hits.begin() + hit_count) {
          *entry = {sprite, 0};
          ++hit_count;
        }
        entry->damage += damage;
        break;
      }
      case HitKind::None:
        break;
    }
  }
  for (std::size_t k = 0; k < hit_count; ++k) {
    if (hits[k].sprite >= game.world.sprites.size()) continue;
    damage_sprite(game, resources, hits[k].sprite, clamp_damage(hits[k].damage), false);
  }
  // Enemies are alerted once per call, whether or not a pellet hit.
  wake_by_noise(game, resources, NOISE_HITSCAN);
}

void fire_projectile(GameState& game, const Resources& resources, std::uint8_t kind,
                     const Shot& shot, double heading, double slope) {
  // The launch point lies ahead along the view, not along `heading`, so the projectiles of a fan
  // share one starting point and part from there.
  launch_projectile(game, resources, kind, shot.start, shot.x + MUZZLE_AHEAD * shot.ca,
                    shot.y + MUZZLE_AHEAD * shot.sa, shot.z + PROJECTILE_RISE, heading, slope,
                    PLAYER_OWNER);
}

void fire_fan(GameState& game, const Resources& resources, const Shot& shot, const FireMode& m) {
  // For a fan the damage field holds the number of projectiles.
  const std::uint32_t count = m.damage;
  for (std::uint32_t i = 0; i < count; ++i) {
    const double u = draw_unit(game);
    // Runs from -0.5 to 0.5 and is doubled below, so param1.value is the angle in radians from the
    // middle to either edge. Five projectiles with 0.2 leave at -0.2, -0.1, 0, 0.1 and 0.2. A
    // single one goes straight ahead, which also avoids dividing by zero.
    const double t =
        count > 1 ? static_cast<double>(i) / static_cast<double>(count - 1) - 0.5 : 0.0;
    const double heading = shot.heading + t * m.param1.value * 2.0;
    fire_projectile(game, resources, m.projectile, shot, heading,
                    shot.slope + u * FAN_SLOPE_JITTER);
  }
  wake_by_noise(game, resources, NOISE_FAN);
}

void fire_thrown(GameState& game, const Resources& resources, const Shot& shot, const FireMode& m) {
  const std::optional<std::size_t> bomb = launch_projectile(
      game, resources, BOMB_KIND, shot.start, shot.x + MUZZLE_AHEAD * shot.ca,
      shot.y + MUZZLE_AHEAD * shot.sa, shot.z + THROW_RISE, shot.heading, shot.slope, PLAYER_OWNER);
  // Without a launched bomb there is no velocity or timer to adjust.
  if (!bomb || *bomb >= game.world.sprite_rt.size()) return;
  SpriteRt& rt = game.world.sprite_rt[*bomb];
  const double strength = m.param2;
  // Scales the launch velocity from a quarter at strength 0 to the full value at strength 1.
  const double s = 0.75 * strength + 0.25;
  rt.vx *= s;
  rt.vy *= s;
  // Subtracting makes the bomb climb, since z grows downward. The lift is in proportion to the
  // strength, so strength 0 adds none.
  rt.vz = rt.vz * s - THROW_LIFT * strength;
  // Converts to ticks at 120 per unit: 2.5 becomes 300.
  rt.ai_timer = saturate_trunc<std::int32_t>(120.0 * m.param1.value);
}

void fire_area(GameState& game, const Resources& resources, const Shot& shot, const FireMode& m) {
  // Multiplied in 64 bits and then clamped, so doubled damage cannot overflow.
  const std::int32_t damage = clamp_damage(std::int64_t{m.damage} * shot.damage_factor);
  // The victims are gathered before any is damaged, so what the damage does to the sprites cannot
  // disturb the search.
  const std::vector<std::size_t> victims =
      collect_area_targets(game, shot.x, shot.y, 0, game.world.sprites.size());
  for (const std::size_t i : victims) damage_sprite(game, resources, i, damage, false);
  std::int32_t& charges = game.arsenal.ammo[EFFIGY_AMMO];
  // Comes on top of what fire_weapon has already taken and stops at zero: 3 charges become 0, not
  // -2.
  charges = std::max(charges - AREA_AMMO_COST, 0);
  game.events.push_back({GameEvent::Sound{AREA_SOUND}});
}

void fire_close(GameState& game, const Resources& resources, const Shot& shot, const FireMode& m,
                std::span<const FireTarget> targets) {
  const bool spray = m.kind == FireKind::Spray;
  // Traces a single line without spread; param1.value extends the base reach, so 36 gives 100.
  const HitResult hit =
      hitscan(game.world.sectors, game.world.walls, targets, shot.x, shot.y, shot.z, shot.sector,
              shot.ca, shot.sa, shot.slope, MELEE_BASE_RANGE + m.param1.value);
  if (hit.kind == HitKind::Sprite) {
    const auto sprite = static_cast<std::size_t>(hit.index);
    if (sprite < game.world.sprites.size()) {
      if (spray && is_enemy_type(game.world.sprites[sprite].lotag)) {
        std::int32_t& burn = game.world.sprite_rt[sprite].burn_time;
        // Spraying an enemy again renews the burn without adding to it, and a longer burn already
        // running is kept.
        burn = std::max(burn, SPRAY_BURN_TICKS);
      }
      damage_sprite(game, resources, sprite,
                    clamp_damage(std::int64_t{m.damage} * shot.damage_factor), false);
    }
  } else if (hit.kind != HitKind::None) {
    // Walls, floors and ceilings all make this sound; a swing that meets nothing is silent.
    game.events.push_back({GameEvent::PositionalSound{hit.x, hit.y, hit.z, MELEE_WALL_SOUND}});
  }
  // The spray effect appears at its fixed distance even when the line hit something closer or
  // nothing at all.
  if (spray) {
    spawn_effect(game, SPRAY_SEQ, shot.x + SPRAY_EFFECT_DISTANCE * shot.ca,
                 shot.y + SPRAY_EFFECT_DISTANCE * shot.sa,
                 shot.z + SPRAY_EFFECT_DISTANCE * shot.slope, shot.sector);
  }
  wake_by_noise(game, resources, NOISE_MELEE);
}

}  // namespace

double view_aim_slope(const Player& player) {
  // Slope is the change in z per unit of horizontal distance, and negative is up. A horizon of 80
  // gives -8, an upward aim.
  return player.horizon / -160.0 * 16.0;
}

// Carries out the shot that start_firing chose. Ammunition is taken once, before anything is
// fired, so a weapon held in both hands gets two shots for one payment. If the rounds no longer
// cover the cost, nothing happens.
void fire_weapon(GameState& game, const Resources& resources) {
  Arsenal& arsenal = game.arsenal;
  const std::uint64_t row = held_row(arsenal.current);
  const WeaponDef& def = WEAPON_DEFS[row];
  const FireMode& m = mode_of(def, arsenal.alt_fire);

  if (row >= 2) {
    std::int32_t& have = arsenal.ammo[def.ammo_type];
    if (have < shot_cost(m)) return;
    have -= m.ammo_per_shot;
    if (row == SCATTERGUN_ROW) {
      const int used = arsenal.alt_fire ? 2 : 1;
      const int left = std::max(int{arsenal.barrels} - used, 0);
      // The barrels cannot hold more than the shells left. Firing one of two loaded barrels with
      // the last shell would leave 1, but no shells remain, so the result is 0.
      arsenal.barrels = static_cast<std::uint8_t>(std::min(left, std::max(have, 0)));
    }
  }

  const Player& p = game.player;
  Shot base;
  base.heading = p.angle * ANGLE_TO_RADIANS;
  base.ca = std::cos(base.heading);
  base.sa = std::sin(base.heading);
  base.z = player_eye_z(p);
  base.sector = p.sector;
  // Aimed once from the eye, so both hands share the same slope and heading and their shots run
  // parallel.
  base.slope = aim_slope(game, base.ca, base.sa, base.z);
  base.damage_factor = game.powerups.fury > 0 ? 2 : 1;

  const bool twin = uses_akimbo(arsenal, def);  // one shot from each hand
  const int shots = twin ? 2 : 1;
  std::vector<FireTarget>& targets = game.fire_targets;  // kept between shots
  for (int k = 0; k < shots; ++k) {
    const double side = twin ? (k == 0 ? -TWIN_OFFSET : TWIN_OFFSET) : 0.0;
    Shot shot = base;
    // A shot beside the eye starts where the way from the eye there leads.
    const ShotPoint eye = player_eye_point(game);
    // Steps sideways at a right angle to the view. At heading 0 the first hand starts 24 units
    // towards lower y and the second 24 towards higher y.
    shot.start = trace_way(game.world, {}, eye, p.x - side * base.sa, p.y + side * base.ca, eye.z);
    shot.x = shot.start.end.x;
    shot.y = shot.start.end.y;
    shot.z = shot.start.end.z;
    shot.sector = shot.start.end.sector;
    // Gathered anew for each hand, so an enemy killed by the first shot no longer stops the
    // second.
    collect_fire_targets(game, shot.x, shot.y, targets);
    switch (m.kind) {
      case FireKind::Hitscan:
        fire_hitscan(game, resources, shot, m, targets);
        break;
      case FireKind::Projectile:
        fire_projectile(game, resources, m.projectile, shot, shot.heading, shot.slope);
        wake_by_noise(game, resources, NOISE_PROJECTILE);
        break;
      case FireKind::Fan:
        fire_fan(game, resources, shot, m);
        break;
      case FireKind::Thrown:
        fire_thrown(game, resources, shot, m);
        break;
      case FireKind::Area:
        fire_area(game, resources, shot, m);
        break;
      case FireKind::Melee:
      case FireKind::Spray:
        fire_close(game, resources, shot, m, targets);
        break;
    }
  }
}

// Returns a fresh list, for callers without a vector to reuse.
std::vector<FireTarget> collect_fire_targets(const GameState& game, double sx, double sy) {
  std::vector<FireTarget> out;
  collect_fire_targets(game, sx, sy, out);
  return out;
}

void collect_fire_targets(const GameState& game, double sx, double sy,
                          std::vector<FireTarget>& out) {
  // Old entries must go before the new ones are added. Clearing keeps the vector's memory, so
  // repeated shots seldom need to allocate.
  out.clear();
  const std::vector<Sprite>& sprites = game.world.sprites;
  for (std::size_t i = 0; i < sprites.size(); ++i) {
    const Sprite& s = sprites[i];
    if (s.statnum == FREE_STATNUM || (s.cstat & SpriteCstat::HIDDEN) != 0) continue;
    const bool enemy = is_enemy_type(s.lotag);
    // Enemies count as targets while alive, whatever their hitscan flag says. Other sprites need
    // both that flag and extra sprite data.
    if (enemy ? !is_alive(game.ai_of(i))
              : ((s.cstat & SpriteCstat::HITSCAN) == 0 ||
                 game.world.xsprite_of(static_cast<std::int64_t>(i)) == nullptr)) {
      continue;
    }
    // Tests each axis by itself, so the area is a square around the start and not a circle.
    if (std::abs(s.x - sx) > TARGET_REACH || std::abs(s.y - sy) > TARGET_REACH) continue;
    const TargetCylinder c = target_cylinder(s);
    // The top has the smaller z. The bottom reaches slightly below the sprite's own z, so a line
    // passing just under it still hits.
    out.push_back({.id = i,
                   .x = static_cast<double>(s.x),
                   .y = static_cast<double>(s.y),
                   .radius = c.radius,
                   .top_z = s.z - c.height,
                   .bottom_z = s.z + TARGET_BELOW_FEET});
  }
}

}  // namespace gw
