/*
 * Advances the game by one tick: `game_tick` runs the numbered steps in a fixed order, and later
 * steps rely on what earlier ones left in `GameState`. Sounds and other news are queued in
 * `game.events`, and what triggers bring about gathers in `game.triggers.effects` until
 * `apply_effects` runs, after a use and again at the end of the tick. Scratch lists and maps kept
 * in the game state are refilled instead of built anew. The use key has its own chain, from a ray
 * through sprites and walls to the player's own sector.
 */
#include "game/play/tick.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <optional>
#include <utility>

#include "engine/geom.h"
#include "engine/map_flags.h"
#include "engine/numeric.h"
#include "game/ai/attack.h"
#include "game/ai/combat.h"
#include "game/ai/dude_info.h"
#include "game/ai/monsters.h"
#include "game/anim.h"
#include "game/game.h"
#include "game/inventory.h"
#include "game/play/player.h"
#include "game/play/projectiles.h"
#include "game/play/spawn.h"
#include "game/play/trigger_effects.h"
#include "game/play/view.h"
#include "game/resources.h"
#include "game/types.h"
#include "game/weapons.h"

namespace gw {

namespace {

// The length in ticks of the QAV `id`, none when it does not load.
std::optional<std::int32_t> qav_length(Anims& anims, const RffArchive& archive, std::int32_t id) {
  const auto q = qav_cache(anims, archive, id);
  if (!q) return std::nullopt;
  // The product is taken in 64 bits so that it cannot overflow before the clamp; 10 frames of 12
  // ticks give 120.
  const std::int64_t len = static_cast<std::int64_t>(q->frames.size()) * q->ticks_per_frame;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(len, INT32_MIN, INT32_MAX));
}

// Landing: the impact speed is scaled by this before the thresholds below.
constexpr double LANDING_FACTOR = 0.5724334022399462;
// These thresholds apply to the scaled speed: damage starts at an impact speed of about 171,730
// and the landing sound at about 42,930.
constexpr double LANDING_DAMAGE_THRESHOLD = 98304.0;
constexpr double LANDING_DAMAGE_DIVISOR = 1024.0;
constexpr double LANDING_SOUND_THRESHOLD = 24576.0;

constexpr double USE_RANGE = 768.0;
constexpr double USE_SPRITE_WIDTH = 160.0;
constexpr double USE_BEYOND_WALL = 32.0;

constexpr double AIR_GASP_BELOW = 10.0;
constexpr std::int32_t DROWN_DAMAGE = 4;
constexpr std::int32_t DROWN_INTERVAL = 120;
constexpr std::int32_t DAMAGE_SECTOR_INTERVAL = 60;

constexpr double BLOCKER_REACH = 2048.0;
constexpr double BLOCKER_MIN_RADIUS = 16.0;
constexpr double BLOCKER_BELOW = 2048.0;
constexpr double BLOCKER_ABOVE = 12288.0;

constexpr double LIGHT_FREQ_DIVISOR = 1920.0;
constexpr double LIGHT_PHASE_DIVISOR = 256.0;

constexpr std::int32_t SOUND_HARD_LANDING = 701;
constexpr std::int32_t SOUND_ENTER_WATER = 720;
constexpr std::int32_t SOUND_LEAVE_WATER = 721;
constexpr std::int32_t SOUND_GASP = 722;
constexpr std::int32_t SOUND_DROWNING = 724;

// The Spring Boots' jump.
constexpr double SPRING_BOOTS_JUMP = 1.6;

void queue_sound(GameState& game, std::int32_t sound) {
  game.events.push_back(GameEvent{GameEvent::Sound{sound}});
}

bool slot_free(const Sprite& s) {
  return s.statnum == FREE_STATNUM;
}

SeqTarget seq_target(GameState& game, const Resources& resources) {
  return SeqTarget{game.world, game.anims, game.events, resources.rff};
}

// Step 1: the clock, and the level-start command at the first tick with player input.
void clock_and_first_input(GameState& game, const TickInput& in) {
  // The clock wraps at the end of its range instead of overflowing, so code that derives phases
  // from it must cope with the jump.
  game.clock = wrapping_add(game.clock, 1);
  if (game.started != 0) return;
  // A weapon key alone does not count as input here, so it does not start the level.
  const bool input = in.forward != 0.0 || in.strafe != 0.0 || in.turn != 0.0 || in.fire ||
                     in.alt_fire || in.use || in.jump;
  if (!input) return;
  game.started = 1;
  game.triggers.send(game.world, CHANNEL_LEVEL_START, CMD_ON);
}

// Step 4.
void underwater_flag(GameState& game) {
  // While the player is in no sector (-1), sector 0 is read in its place.
  const XSector* xs = game.world.xsector_of(std::max(game.player.sector, 0));
  game.player.underwater = xs != nullptr && xs->underwater;
}

// Step 6: through a room-over-room link when the eye has passed its plane.
void room_over_room(GameState& game) {
  Player& p = game.player;
  World& world = game.world;
  if (p.sector < 0 || static_cast<std::size_t>(p.sector) >= world.ror.size()) return;
  const Ror& ror = world.ror[static_cast<std::size_t>(p.sector)];
  const PlaneHeights h = world.plane_heights_at(p.sector, p.x, p.y);
  const double eye = p.z - p.eye_height;
  const RorLink* link = nullptr;
  // z grows downward, so an eye below the floor has the greater z. The floor link is tried first,
  // and one link at most is taken in a tick.
  if (ror.floor && eye > h.floor_z) {
    link = &*ror.floor;
  } else if (ror.ceil && h.ceiling_z > eye) {
    link = &*ror.ceil;
  }
  if (link == nullptr) return;
  const double nx = p.x + link->dx;
  const double ny = p.y + link->dy;
  const std::int32_t s =
      find_sector_near(world.sectors, world.walls, nx, ny, link->sector, game.geom_scratch);
  // Nothing has been changed up to here, so a link without a sector at its far side leaves the
  // player where he is.
  if (s < 0) return;
  p.x = nx;
  p.y = ny;
  p.z += link->dz;
  p.sector = s;
  // Step 15 compares against this, so passing a link does not count as a sector change there: no
  // exit or enter command is sent for it.
  game.last_sector = s;
  if (const XSector* xs = world.xsector_of(s)) {
    // `p.underwater` still describes the sector left behind, as step 4 set it before the move; a
    // difference means the surface was crossed. The flag itself follows in the next tick's step 4.
    if (xs->underwater != p.underwater)
      queue_sound(game, xs->underwater ? SOUND_ENTER_WATER : SOUND_LEAVE_WATER);
  } else if (p.underwater) {
    queue_sound(game, SOUND_LEAVE_WATER);
  }
}

// Step 7.
void landing(GameState& game, bool was_on_ground) {
  Player& p = game.player;
  // Acts only in the tick that turns airborne into grounded. An impact speed of 200,000 scales to
  // about 114,487, which is 16,183 over the threshold and costs 15 points. Slow fall spares the
  // damage but not the sound, and damage just over the threshold is raised to 1.
  if (was_on_ground || !p.on_ground) return;
  const double v = p.impact_speed * LANDING_FACTOR;
  p.impact_speed = 0.0;
  if (v > LANDING_DAMAGE_THRESHOLD && game.powerups.slow_fall <= 0.0) {
    const auto damage =
        saturate_trunc<std::int32_t>((v - LANDING_DAMAGE_THRESHOLD) / LANDING_DAMAGE_DIVISOR);
    damage_player(game, std::max(damage, 1));
  }
  if (v > LANDING_SOUND_THRESHOLD) queue_sound(game, SOUND_HARD_LANDING);
}

// Step 8.
void use_step(GameState& game, const Resources& resources, const TickInput& in) {
  // `held_use` holds last tick's key, so keeping the key down acts once. After a refused key the
  // effects are not applied here but wait for the end of the tick.
  if (in.use && game.held_use == 0) {
    if (game.player.dead) {
      game.events.push_back(GameEvent{GameEvent::Restart{}});
    } else if (use_action(game) != UseResult::KeyRefused) {
      apply_effects(game, resources);
    }
  }
  game.held_use = in.use ? 1 : 0;
}

// Step 9.
void weapon_keys(GameState& game, const TickInput& in) {
  // The key must be released for a tick before another request counts, even one for a different
  // weapon.
  if (in.weapon_request && game.held_weapon_key == 0) game.arsenal.select_weapon(in.weapon);
  game.held_weapon_key = in.weapon_request ? 1 : 0;
}

// The length of the current animation, kept in the game state's scratch map so that a steady
// animation costs no allocation. The map holds one entry at most: a new animation takes over
// its node (clearing the map and inserting would free it and allocate another at every change
// of animation), and one that does not load leaves it under the old id, so that the weapon
// finds no length for the current animation.
const QavDurationMap& current_qav_durations(GameState& game, const Resources& resources) {
  QavDurationMap& m = game.tick_qav_durations;
  const std::int32_t id = game.arsenal.anim;
  // Only a map whose single entry is the current animation is returned as it stands.
  if (m.size() == 1 && m.contains(id)) return m;
  const std::optional<std::int32_t> length = qav_length(game.anims, resources.rff, id);
  if (!length) {
    m.erase(id);
    return m;
  }
  if (m.empty()) {
    m.emplace(id, *length);
    return m;
  }
  QavDurationMap::node_type node = m.extract(m.begin());
  // Drops what is left if the map held more than one entry, so that the current length becomes its
  // only one.
  m.clear();
  node.key() = id;
  node.mapped() = *length;
  m.insert(std::move(node));
  return m;
}

// Step 11.
void weapon_animation(GameState& game, const Resources& resources, const TickInput& in) {
  Arsenal& a = game.arsenal;
  // Set before the arsenal's tick, so that the tick already runs with this tick's powerup.
  a.akimbo = game.powerups.akimbo > 0.0;
  const QavDurationMap& m = current_qav_durations(game, resources);
  const WeaponState old_state = a.state;
  const std::int32_t old_anim = a.anim;
  a.tick(in.fire, in.alt_fire, m);
  if (a.state != old_state || a.anim != old_anim)
    (void)qav_cache(game.anims, resources.rff, a.anim);
  const auto q = qav_cache(game.anims, resources.rff, a.anim);
  if (!q) return;
  if (!q->frames.empty()) {
    // At least 1, since it is the divisor below. With 5 ticks a frame, time 12 shows frame 2; a
    // time past the end stays on the last frame.
    const std::int32_t tpf = std::max(q->ticks_per_frame, 1);
    const auto last = static_cast<std::int32_t>(
        std::min<std::size_t>(q->frames.size() - 1, static_cast<std::size_t>(INT32_MAX)));
    const std::int32_t f = std::min(std::max(a.anim_time, 0) / tpf, last);
    // A frame lasts several ticks, but its sound and its shot must come once, so both hang on the
    // change of frame. The shot also needs the Firing state, as an animation may run in another.
    if (f != a.last_frame) {
      a.last_frame = f;
      const QavFrame& frame = q->frames[static_cast<std::size_t>(f)];
      if (frame.sound > 0) queue_sound(game, frame.sound);
      if (frame.callback > 0 && a.state == WeaponState::Firing) fire_weapon(game, resources);
    }
  }
  // An animation without a callback frame would never fire from the block above, so the shot goes
  // off at its first tick instead. Testing for callbacks first keeps the two ways from both firing
  // in one animation.
  const bool has_callback =
      std::ranges::any_of(q->frames, [](const QavFrame& f) { return f.callback > 0; });
  if (a.state == WeaponState::Firing && a.anim_time == 1 && !has_callback)
    fire_weapon(game, resources);
}

// Step 13.
void timers(GameState& game) {
  Inventory& inv = game.inventory;
  // These items run down only while switched on, and switch themselves off at zero; the powerups
  // below run down all the time. Amounts are in seconds and never drop below zero here.
  for (const std::size_t item : {ITEM_DEEP_SUIT, ITEM_NIGHT_SIGHT, ITEM_SPRING_BOOTS}) {
    if (!inv.active[item]) continue;
    inv.amounts[item] = std::max(inv.amounts[item] - TICK_SECONDS, 0.0);
    if (inv.amounts[item] <= 0.0) inv.active[item] = false;
  }
  Powerups& pw = game.powerups;
  for (double* t :
       {&pw.invisible, &pw.invulnerable, &pw.akimbo, &pw.reflect, &pw.slow_fall, &pw.fury})
    *t = std::max(*t - TICK_SECONDS, 0.0);
  // Worked out anew each tick, so the jump returns to normal once the boots are off. The player's
  // move came earlier in the tick, so a change shows from the next move.
  game.player.jump_scale = inv.active[ITEM_SPRING_BOOTS] ? SPRING_BOOTS_JUMP : 1.0;
}

// Step 14.
void air(GameState& game) {
  const Player& p = game.player;
  const bool breathing = game.inventory.active[ITEM_DEEP_SUIT] || !p.underwater;
  if (breathing) {
    // The air is refilled just below, so the gasp sounds once on surfacing. A deep suit refills
    // the air under water without a gasp.
    if (!p.underwater && game.air < AIR_GASP_BELOW) queue_sound(game, SOUND_GASP);
    game.air = AIR_START;
  } else if (p.dead) {
    game.air = AIR_START;
  } else {
    game.air -= TICK_SECONDS;
    // Air keeps falling below zero, and the damage follows the game clock rather than the moment
    // the air ran out, so the first hit comes up to 120 ticks after that.
    if (game.air < 0.0 && game.clock % DROWN_INTERVAL == 0) {
      damage_player(game, DROWN_DAMAGE);
      queue_sound(game, SOUND_DROWNING);
    }
  }
}

bool is_teleporter(const World& world, std::int64_t sector) {
  // The index is not checked here, so the caller must pass a sector that exists.
  const std::int16_t type = world.sectors[static_cast<std::size_t>(sector)].lotag;
  return type == SECTOR_TELEPORT || type == SECTOR_TELEPORT_ALT;
}

// Step 15. Entering a teleporter sector pushes one Teleport: the enter command already pushes
// it for an unlocked teleporter, and then this step does not add a second.
void sector_exit_enter(GameState& game) {
  World& world = game.world;
  const std::int32_t sector = game.player.sector;
  if (sector == game.last_sector) return;
  // The exit command of the old sector goes out before the enter command of the new one.
  if (const XSector* xs = world.xsector_of(game.last_sector); xs != nullptr && xs->exit)
    game.triggers.operate(world, ObjRef::sector(static_cast<std::uint64_t>(game.last_sector)),
                          CMD_SECTOR_EXIT);
  if (const XSector* xs = world.xsector_of(sector)) {
    const auto obj = static_cast<std::uint64_t>(sector);
    // Only effects added from this position on are searched, so a Teleport queued earlier in the
    // tick for the same sector does not count as the enter command's.
    const std::size_t before = game.triggers.effects.size();
    if (xs->enter) game.triggers.operate(world, ObjRef::sector(obj), CMD_SECTOR_ENTER);
    if (is_teleporter(world, sector)) {
      const auto& effects = game.triggers.effects;
      const bool pushed = std::any_of(effects.begin() + static_cast<std::ptrdiff_t>(before),
                                      effects.end(), [&](const TriggerEffect& e) {
                                        const auto* t =
                                            std::get_if<TriggerEffect::Teleport>(&e.effect);
                                        return t != nullptr && t->sector == obj;
                                      });
      if (!pushed) game.triggers.effects.push_back({TriggerEffect::Teleport{obj}});
    }
  }
  game.last_sector = sector;
}

// Starts a sprite's named animation ("M1", "I1", "A1") when its type has one.
void start_named_seq(GameState& game, const Resources& resources, std::size_t i,
                     std::string_view suffix) {
  // A sprite whose type has no dude info, or no animation of that name, keeps the one it has.
  const std::optional<DudeInfo> info = dude_info(game.world.sprites[i].lotag);
  if (!info) return;
  if (auto id = find_seq_by_suffix(game.anims, info->seq_base, suffix))
    set_sprite_seq(seq_target(game, resources), i, *id);
}

// Step 16.
void seq_playback(GameState& game, const Resources& resources) {
  // The count is fixed before the loop, so sprites appended while it runs wait for the next tick.
  const std::size_t count = game.world.sprites.size();
  for (std::size_t i = 0; i < count && i < game.world.sprite_rt.size(); ++i) {
    if (slot_free(game.world.sprites[i])) continue;
    const std::int32_t seq = game.world.sprite_rt[i].seq;
    if (seq < 0) continue;
    const Seq* q = find_seq(game.anims, resources.rff, seq);
    if (!q || q->frames.empty()) continue;
    // This reference must not be used after `dude_attack` below: an attack can spawn a projectile,
    // which may grow the list and move its records.
    SpriteRt& rt = game.world.sprite_rt[i];
    rt.seq_time += 1;
    // A length of 0 ticks is taken as 1, so such an animation advances each tick.
    if (rt.seq_time < static_cast<std::int64_t>(std::max<std::uint32_t>(q->ticks_per_frame, 1)))
      continue;
    rt.seq_time = 0;
    const std::int64_t n = std::int64_t{rt.seq_frame} + 1;
    std::optional<std::int32_t> frame;
    if (n < static_cast<std::int64_t>(q->frames.size())) {
      frame = static_cast<std::int32_t>(n);
    } else if ((q->flags & SEQ_FLAG_LOOP) != 0) {
      frame = 0;
    } else if ((q->flags & SEQ_FLAG_REMOVE) != 0 && !is_enemy_type(game.world.sprites[i].lotag)) {
      // No frame is set on this path, so the freed slot is left alone for the rest of the pass.
      free_sprite(game.world.sprites[i]);
    } else {
      // An ended SEQ is stored as -2 minus its id: 5 becomes -7 and 0 becomes -2. The result is
      // negative, so playback skips it, while the id can still be recovered.
      rt.seq = -2 - seq;
      if (i < game.ai.size()) {
        AiState& ai = game.ai[i];
        // The end of the animation is what ends these states, so a monster whose attack, pain or
        // rising SEQ loops would stay in its state as far as this step goes.
        if (ai == AiState::Attacking || ai == AiState::Pain || ai == AiState::Rising) {
          ai = AiState::Chase;
          start_named_seq(game, resources, i, "M1");
        } else if (ai == AiState::Dying) {
          ai = AiState::Dead;
        }
      }
    }
    if (!frame) continue;
    // The state is tested again because a trigger frame may come up while the monster is doing
    // something other than attacking.
    const bool trigger = apply_seq_frame(seq_target(game, resources), i, *frame);
    if (trigger && i < game.ai.size() && game.ai[i] == AiState::Attacking)
      dude_attack(game, resources, i);
  }
}

// Step 20.
void damaging_sector(GameState& game) {
  const Player& p = game.player;
  if (p.dead || !p.on_ground || !game.world.has_sector(p.sector)) return;
  if (game.world.sectors[static_cast<std::size_t>(p.sector)].lotag != SECTOR_DAMAGE) return;
  const std::optional<XSector> xs = game.world.xsector(p.sector);
  // The sector hurts only while its state is 1, on every 60th tick of the game clock, whenever the
  // player stepped in.
  if (!xs || xs->state != 1 || game.clock % DAMAGE_SECTOR_INTERVAL != 0) return;
  // Data 0 still costs 1 point, and nothing above 50 is taken at once.
  damage_player(game, std::clamp(static_cast<std::int32_t>(xs->data), 1, 50));
}

// The light level 0..1 of a sector's wave at this tick.
double light_level(GameState& game, const XSector& x) {
  // Without the constant wave the light follows the sector's motion: busy 32768 gives level 0.5.
  if (!x.shade_always) return x.busy / 65536.0;
  // The place within the wave, 0 to 1. Frequency 16 repeats every 120 ticks: at clock 30 it gives
  // 0.25, and phase 128 adds 0.5, so t is 0.75 and wave 4 yields 0.25.
  double t = std::fmod(
      static_cast<double>(game.clock) * x.freq / LIGHT_FREQ_DIVISOR + x.phase / LIGHT_PHASE_DIVISOR,
      1.0);
  // `fmod` keeps the sign of its argument, so a negative sum is moved up into the range the waves
  // expect.
  if (t < 0.0) t += 1.0;
  switch (x.wave) {
    case 0:
      return 1.0;
    case 1:
      return t < 0.5 ? 1.0 : 0.0;
    case 2:
      return t;
    case 3:
      return t * t;
    case 4:
      return 1.0 - t;
    case 5:
      return 0.5 + 0.5 * std::sin(2.0 * std::numbers::pi * t);
    case 6:
    case 7:
    case 8:
    case 9: {
      // Waves 6 to 9 flicker, dark in 15, 30, 45 and 60 percent of the draws. Each evaluation uses
      // up a random draw, so evaluating them more or less often shifts what later draws give.
      const std::uint32_t r = random_draw(game);
      return static_cast<double>(r % 100) / 100.0 < (x.wave - 5) * 0.15 ? 0.0 : 1.0;
    }
    case 10:
      return t < 0.1 ? 1.0 : 0.0;
    case 11: {
      // A triangle that peaks at t 0.5, then squared: t 0.25 gives 0.5 and so 0.25.
      const double v = 1.0 - std::abs(2.0 * t - 1.0);
      return v * v;
    }
    default:
      return 1.0;
  }
}

std::int8_t lit_shade(std::int8_t base, std::int32_t offset) {
  // The sum is taken in 64 bits and clamped, so base 120 plus 20 gives 127 instead of wrapping to
  // a negative shade.
  return static_cast<std::int8_t>(
      std::clamp(std::int64_t{base} + offset, std::int64_t{-128}, std::int64_t{127}));
}

// Step 21.
void lighting(GameState& game) {
  if (game.clock % 2 != 0) return;
  World& world = game.world;
  for (std::size_t s = 0; s < world.sectors.size(); ++s) {
    const XSector* xs = world.xsector_of(static_cast<std::int64_t>(s));
    if (xs == nullptr || xs->amplitude == 0) continue;
    if (!xs->shade_floor && !xs->shade_ceiling && !xs->shade_walls) continue;
    const XSector x = *xs;
    // The offset is added to the base shades saved apart from the map, not to the current ones, so
    // it does not build up from tick to tick.
    const std::int32_t o = saturate_round<std::int32_t>(light_level(game, x) * x.amplitude);
    Sector& sec = world.sectors[s];
    if (x.shade_floor && s < world.base_floor_shade.size())
      sec.floor.shade = lit_shade(world.base_floor_shade[s], o);
    if (x.shade_ceiling && s < world.base_ceiling_shade.size())
      sec.ceiling.shade = lit_shade(world.base_ceiling_shade[s], o);
    if (x.shade_walls) {
      const std::int64_t first = std::max<std::int64_t>(sec.wallptr, 0);
      // The wall range is cut to what both the walls and their base shades hold, so a sector
      // record that points outside them does no harm here.
      const std::int64_t end = std::min<std::int64_t>(
          std::int64_t{sec.wallptr} + sec.wallnum,
          static_cast<std::int64_t>(std::min(world.walls.size(), world.base_wall_shade.size())));
      for (std::int64_t w = first; w < end; ++w) {
        const auto wi = static_cast<std::size_t>(w);
        world.walls[wi].shade = lit_shade(world.base_wall_shade[wi], o);
      }
    }
  }
}

// The bodies a moving floor or ceiling must leave room for: the player, dead or alive (so that
// the view never ends inside a shut door), and the living monsters. Listed only while a change
// runs or waits in the trigger system, into the game state's scratch list.
std::span<const Body> tick_bodies(GameState& game) {
  std::vector<Body>& bodies = game.tick_bodies;
  bodies.clear();
  // With nothing running or queued no body can be squeezed, so the scan of the sprites is skipped.
  // Queued events count because they may start a motion within this same trigger tick.
  if (game.triggers.busy.empty() && game.triggers.events.empty()) return bodies;
  const Player& p = game.player;
  bodies.push_back(Body{p.x, p.y, p.z, PLAYER_CLIP_RADIUS, player_height(p), p.sector});
  const auto& sprites = game.world.sprites;
  for (std::size_t i = 0; i < sprites.size(); ++i) {
    const Sprite& s = sprites[i];
    if (slot_free(s) || !is_enemy_type(s.lotag) || !is_alive(game.ai_of(i))) continue;
    const DudeInfo* info = find_dude_info(s.lotag);
    if (info == nullptr) continue;
    bodies.push_back(Body{static_cast<double>(s.x), static_cast<double>(s.y),
                          static_cast<double>(s.z), info->radius, info->height, s.sectnum});
  }
  return bodies;
}

// Step 22.
void trigger_step(GameState& game) {
  // The bodies are a view into `game.tick_bodies`, so that list must stay unchanged until the
  // trigger tick returns.
  game.triggers.tick(game.world, tick_bodies(game));
  game.tick_bodies.clear();
}

// Step 23: the player rides the sectors that moved this tick while standing on them, and is
// found in the sector that holds him once walls have moved (a dais that turns under him, or
// that he stepped off as it turned).
void carried_player(GameState& game) {
  std::vector<Carry>& carries = game.carries_scratch;
  carries.clear();
  // The swap takes over this tick's carries and leaves the trigger system an empty list that keeps
  // its memory.
  std::swap(carries, game.triggers.carries);
  Player& p = game.player;
  const bool grounded = p.on_ground;
  for (const Carry& c : carries) {
    // The sector is read afresh for each carry, since an earlier one may have put the player in
    // another sector, whose own carry then applies too.
    if (!grounded || p.sector < 0 || c.sector != static_cast<std::uint64_t>(p.sector)) continue;
    // The old offset is taken off, the point is turned about the pivot by the change of angle, and
    // the new offset is added. With the pivot at (0, 0), no old offset, a quarter turn and a new
    // offset of (0, 10), a player at (100, 0) ends at (0, 110) and his angle grows by 512.
    const double px = p.x - c.old.dx;
    const double py = p.y - c.old.dy;
    const double delta = c.new_.angle - c.old.angle;
    const double qx = px - c.new_.pivot_x;
    const double qy = py - c.new_.pivot_y;
    p.x = c.new_.pivot_x + (qx * std::cos(delta) - qy * std::sin(delta)) + c.new_.dx;
    p.y = c.new_.pivot_y + (qx * std::sin(delta) + qy * std::cos(delta)) + c.new_.dy;
    p.angle = wrap_angle_2048(p.angle + delta * 2048.0 / (2.0 * std::numbers::pi));
    const std::int32_t s = find_sector_near(game.world.sectors, game.world.walls, p.x, p.y,
                                            p.sector, game.geom_scratch);
    if (s >= 0) p.sector = s;
  }
  carries.clear();
  // This second search does not ask for ground contact, since moving walls can change the sector
  // around an airborne player too. The flag is cleared here so that it stands for one tick's
  // motion.
  if (!game.triggers.scratch.walls_moved) return;
  game.triggers.scratch.walls_moved = false;
  const World& world = game.world;
  if (!world.has_sector(p.sector)) return;
  const std::int32_t s =
      find_sector_near(world.sectors, world.walls, p.x, p.y, p.sector, game.geom_scratch);
  if (s >= 0) p.sector = s;
}

// The usable sprite closest ahead on the view line within `range`, or none.
std::optional<std::size_t> use_sprite_search(const GameState& game, double range) {
  const Player& p = game.player;
  // A full turn is 2048 units, so 512 is a quarter turn.
  const double a = p.angle * 2.0 * std::numbers::pi / 2048.0;
  const double ca = std::cos(a);
  const double sa = std::sin(a);
  std::optional<std::size_t> best;
  double best_along = 0.0;
  const auto& sprites = game.world.sprites;
  for (std::size_t i = 0; i < sprites.size(); ++i) {
    const Sprite& s = sprites[i];
    if (slot_free(s) || s.extra <= 0 || is_enemy_type(s.lotag)) continue;
    const double dx = s.x - p.x;
    const double dy = s.y - p.y;
    // The offset is split into its parts along and across the view. At angle 0 a sprite offset by
    // (300, 100) is 300 ahead and 100 aside, which is within the width of 160.
    const double along = ca * dx + sa * dy;
    const double across = std::abs(ca * dy - sa * dx);
    if (!(along > 0.0 && along < range && across < USE_SPRITE_WIDTH)) continue;
    if (!best || along < best_along) {
      best = i;
      best_along = along;
    }
  }
  return best;
}

// The key a wall asks for: the greater of its own and that of the sector it opens into, when
// that sector is pushed open; none when the wall needs no check.
std::optional<std::uint8_t> wall_key(const World& world, std::uint64_t wall) {
  const auto w = static_cast<std::int64_t>(wall);
  const XWall* xw = world.xwall_of(w);
  const XSector* next = nullptr;
  if (wall < world.walls.size()) {
    const std::int16_t ns = world.walls[wall].nextsector;
    if (ns >= 0) next = world.xsector_of(ns);
  }
  const bool pushed_sector = next != nullptr && (next->push || next->wallpush);
  // Null means there is nothing to check, which differs from key 0, which the caller still passes
  // to `check_key`.
  if (xw == nullptr && !pushed_sector) return std::nullopt;
  const std::uint8_t own = xw != nullptr ? xw->key : 0;
  const std::uint8_t beyond = next != nullptr ? next->key : 0;
  return std::max(own, beyond);
}

}  // namespace

void game_tick(GameState& game, const Resources& resources, const TickInput& input) {
  clock_and_first_input(game, input);                           // 1
  // Comes before the steps that index the per-sprite lists, so that each sprite has its entries.
  sync_sprite_state(game);                                      // 2
  collect_blockers(game.world.sprites, game.ai, game.player.x,  // 3
                   game.player.y, game.tick_blockers);
  underwater_flag(game);  // 4
  // Read before the move, which may change it; `landing` needs both values to see the touchdown.
  const bool was_on_ground = game.player.on_ground;
  move_player(game.player, game.world, input, game.tick_blockers, TICK_SECONDS,
              game.geom_scratch);              // 5
  room_over_room(game);                        // 6
  landing(game, was_on_ground);                // 7
  use_step(game, resources, input);            // 8
  weapon_keys(game, input);                    // 9
  // For a dead player the weapon, the item and powerup timers and the air stand still.
  if (!game.player.dead) {                     // 10
    weapon_animation(game, resources, input);  // 11
    inventory_keys(game, input);               // 12
    timers(game);                              // 13
    air(game);                                 // 14
  }
  sector_exit_enter(game);                   // 15
  seq_playback(game, resources);             // 16
  monster_step(game, resources);             // 17
  projectile_step(game, resources);          // 18
  if (!game.player.dead) pickup_step(game);  // 19
  damaging_sector(game);                     // 20
  lighting(game);                            // 21
  trigger_step(game);                        // 22
  // Needs the carries that the trigger step has just left. A sector change made here is noticed by
  // step 15 of the next tick.
  carried_player(game);                      // 23
  // Last, so that effects queued by any step above are handled in the same tick.
  apply_effects(game, resources);            // 24
  game.tick_blockers.clear();
}

std::vector<Blocker> collect_blockers(std::span<const Sprite> sprites, std::span<const AiState> ai,
                                      double px, double py) {
  std::vector<Blocker> out;
  collect_blockers(sprites, ai, px, py, out);
  return out;
}

void collect_blockers(std::span<const Sprite> sprites, std::span<const AiState> ai, double px,
                      double py, std::vector<Blocker>& out) {
  out.clear();
  for (std::size_t i = 0; i < sprites.size(); ++i) {
    const Sprite& s = sprites[i];
    if (slot_free(s)) continue;
    if (!blocks_player_moves(s)) continue;
    // This relies on the order of `AiState`: states after Pain do not block, so reordering the
    // enum changes which monsters the player can walk through.
    if (i < ai.size() &&
        static_cast<std::uint8_t>(ai[i]) > static_cast<std::uint8_t>(AiState::Pain))
      continue;
    const double x = s.x;
    const double y = s.y;
    // The reach is tested on each axis, which makes it a square around the player, not a circle.
    if (!(std::abs(x - px) < BLOCKER_REACH && std::abs(y - py) < BLOCKER_REACH)) continue;
    const double z = s.z;
    // The column runs from 2048 below the sprite's z to 12288 above it; as z grows downward, the
    // bottom has the greater value.
    out.push_back(Blocker{.x = x,
                          .y = y,
                          .radius = blocker_radius(s),
                          .bottom_z = z + BLOCKER_BELOW,
                          .top_z = z - BLOCKER_ABOVE,
                          .sprite = i});
  }
}

bool blocks_player_moves(const Sprite& s) {
  // Of the bits in the test mask BLOCKING must be set and the others clear, so a sprite that
  // blocks but carries another bit of the mask is passed over.
  return (s.cstat & SpriteCstat::BLOCKER_TEST) == SpriteCstat::BLOCKING;
}

double blocker_radius(const Sprite& s) {
  // Clip distance 32 gives radius 128, while 2 would give 8 and is raised to 16.
  return std::max(4.0 * s.clipdist, BLOCKER_MIN_RADIUS);
}

QavDurationMap qav_duration_map(std::span<const std::int32_t> ids, Anims& anims,
                                const RffArchive& archive) {
  QavDurationMap m;
  qav_duration_map(ids, anims, archive, m);
  return m;
}

void qav_duration_map(std::span<const std::int32_t> ids, Anims& anims, const RffArchive& archive,
                      QavDurationMap& out) {
  out.clear();
  // An id that does not load gets no entry, so a missing id means an unknown length, not a length
  // of 0.
  for (const std::int32_t id : ids)
    if (const std::optional<std::int32_t> length = qav_length(anims, archive, id))
      out[id] = *length;
}

UseResult use_action(GameState& game) {
  const Player& p = game.player;
  const double eye = player_eye_z(p);
  const std::optional<UseRayHit> hit = use_ray(game, p.x, p.y, eye, p.sector, p.angle, USE_RANGE,
                                               UseBody{p.z, p.z - player_height(p)});
  // The wall limits how far sprites are looked for, with 32 units to spare for a sprite set at or
  // just behind it: a hit at 200 searches to 232, one at 750 stops at 768.
  const double range = hit ? std::min(hit->distance + USE_BEYOND_WALL, USE_RANGE) : USE_RANGE;

  bool used = false;
  if (const std::optional<std::size_t> sprite = use_sprite_search(game, range)) {
    const XSprite* xs = game.world.xsprite_of(static_cast<std::int64_t>(*sprite));
    // A sprite that can neither be pushed nor send anything is passed over, and the wall gets its
    // turn.
    if (xs != nullptr && (xs->push || xs->tx_id != 0)) {
      // A refused key ends the whole use, so the wall and the sector behind this choice are not
      // tried.
      if (!check_key(game, xs->key)) return UseResult::KeyRefused;
      used = use_sprite(game.triggers, game.world, *sprite);
    }
  }
  if (!used && hit) {
    if (const std::optional<std::uint8_t> key = wall_key(game.world, hit->wall)) {
      if (!check_key(game, *key)) return UseResult::KeyRefused;
    }
    used = use_wall(game.triggers, game.world, hit->wall);
  }
  // The player's own sector comes last, when neither a sprite nor a wall took the use.
  if (!used && p.sector >= 0) {
    if (const XSector* xs = game.world.xsector_of(p.sector); xs != nullptr && xs->push) {
      if (!check_key(game, xs->key)) return UseResult::KeyRefused;
      game.triggers.operate(game.world, ObjRef::sector(static_cast<std::uint64_t>(p.sector)),
                            CMD_USE);
      used = true;
    }
  }
  if (used) return UseResult::Used;
  game.events.push_back(GameEvent{GameEvent::UseNothing{}});
  return UseResult::Nothing;
}

}  // namespace gw
