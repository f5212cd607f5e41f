/*
 * Turns one hit into everything that follows from it. damage_sprite splits on whether the type has
 * a monster row: a monster bleeds, may flinch, or dies with a drop and a trigger signal, while an
 * object is freed and may set off explode. explode in turn feeds damage_sprite, so the two call
 * each other. The nesting stays shallow because an inner explode queues its targets on game.blasts
 * and returns, leaving the outermost call to deal them. Sprites are carried by index across these
 * calls, since spawning can move the list.
 */
#include "game/play/damage.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "engine/map_flags.h"
#include "engine/numeric.h"
#include "game/ai/combat.h"
#include "game/ai/dude_info.h"
#include "game/play/player.h"
#include "game/play/spawn.h"
#include "game/types.h"

namespace gw {

namespace {

constexpr double AREA_RANGE = 10000.0;
constexpr double BREAK_RADIUS = 1200.0;
constexpr std::int32_t BREAK_DAMAGE = 80;
constexpr std::int32_t SEQ_BLOOD = 59;
constexpr std::int32_t SOUND_EXPLOSION = 304;

// Whether a blast at (x, y, z) in `sector` reaches the upright cylinder standing at (tx, ty)
// with its feet at `feet`: a clear line (the sight test of the aim) to its middle, near its top
// or its bottom, or to either side of its middle across the line, so that a target half behind
// a pillar is still reached.
bool blast_reaches(const World& w, double x, double y, double z, std::int32_t sector, double tx,
                   double ty, double feet, double radius, double height) {
  // Smaller z is higher. With feet at 0 and height 100 the three lines end at -50, -90 and -10.
  const double mid = feet - 0.5 * height;
  if (clear_line(w, x, y, z, sector, tx, ty, mid)) return true;
  if (clear_line(w, x, y, z, sector, tx, ty, feet - 0.9 * height)) return true;
  if (clear_line(w, x, y, z, sector, tx, ty, feet - 0.1 * height)) return true;
  const double dx = tx - x;
  const double dy = ty - y;
  const double d = std::hypot(dx, dy);
  // Straight above or below the target there is no sideways direction, and dividing by d would
  // fail.
  if (!(d > 0)) return false;
  const double side = 0.9 * radius;
  // The line's direction turned a quarter and scaled to 0.9 of the radius: dx 300, dy 400 and
  // radius 100 give d 500, side 90 and an offset of (-72, 54).
  const double sx = -dy / d * side;
  const double sy = dx / d * side;
  return clear_line(w, x, y, z, sector, tx + sx, ty + sy, mid) ||
         clear_line(w, x, y, z, sector, tx - sx, ty - sy, mid);
}

// `blast_reaches` for sprite i.
bool blast_reaches_sprite(const World& w, double x, double y, double z, std::int32_t sector,
                          std::size_t i) {
  const Sprite& s = w.sprites[i];
  const TargetCylinder c = target_cylinder(s);
  return blast_reaches(w, x, y, z, sector, s.x, s.y, s.z, c.radius, c.height);
}

bool explodes_when_broken(std::int16_t type) {
  return type_listed(type, EXPLODING_OBJECT_TYPES);
}

// The item a dying monster drops: a sprite of type `type` on the floor under it, with the
// tile the level shows for that type; nothing when the level has no sprite of the type.
void drop_item(GameState& game, std::size_t i, std::int16_t type) {
  World& w = game.world;
  // sprite_pass records tiles before the skill filter frees sprites, so one removed by skill still
  // supplies the tile here.
  const auto pic = game.pic_for_type.find(type);
  if (pic == game.pic_for_type.end()) return;
  const Sprite& s = w.sprites[i];
  Sprite item;
  item.x = s.x;
  item.y = s.y;
  item.z = w.has_sector(s.sectnum)
               ? saturate_trunc<std::int32_t>(w.plane_heights_at(s.sectnum, s.x, s.y).floor_z)
               : s.z;
  item.sectnum = s.sectnum;
  item.statnum = STAT_DROPPED;
  item.picnum = pic->second;
  item.lotag = type;
  item.xrepeat = 32;
  item.yrepeat = 32;
  item.extra = -1;
  // The spawn may grow the sprite list, so s must not be used after it; item is a local copy.
  crowd_note_spawn(game, spawn_sprite(game, item));
}

}  // namespace

void damage_sprite(GameState& game, const Resources& resources, std::size_t i, std::int32_t amount,
                   bool explosive) {
  World& w = game.world;
  // A queued target may have been freed by an earlier blast in the chain, so a stale index ends
  // here.
  if (!w.sprite_in_use(i) || i >= w.sprite_rt.size()) return;
  const std::int16_t type = w.sprites[i].lotag;
  const auto row = is_enemy_type(type) ? dude_info(type) : std::nullopt;
  // Looks the health up afresh on each call and subtracts in double, so a huge amount saturates
  // instead of overflowing.
  auto lose_health = [&] {
    std::int32_t& health = w.sprite_rt[i].health;
    health = saturate_trunc<std::int32_t>(static_cast<double>(health) - amount);
  };

  if (row) {
    const DudeInfo& info = *row;
    sync_sprite_state(game);
    // A monster no longer alive is left alone, so it cannot bleed, count as a kill or drop its
    // item twice.
    if (!is_alive(game.ai_of(i))) return;
    lose_health();
    {
      const Sprite& s = w.sprites[i];
      spawn_effect(game, SEQ_BLOOD, s.x, s.y, s.z - 0.5 * info.height, s.sectnum);
    }
    if (w.sprite_rt[i].health > 0) {
      game.provoked[i] = true;
      if (game.ai[i] == AiState::Idle && type_listed(type, WAITS_WHEN_HURT_TYPES))
        game.ai[i] = AiState::Waiting;
      if (game.ai[i] == AiState::Idle || game.ai[i] == AiState::Waiting)
        activate_dude(game, resources, i, info.attack != AttackKind::None, info.alert_sound);
      // Drawn for every monster that survives a hit, even when the attack test then rules out a
      // flinch. A pain_chance of 0.3 passes for remainders 0 to 29.
      const std::uint32_t r = random_draw(game);
      if (info.pain_chance > (r % 100) / 100.0 && game.ai[i] != AiState::Attacking) {
        // Without a pain animation the state stays as it was, but the sound still plays.
        if (play_pain_anim(game, resources, i)) game.ai[i] = AiState::Pain;
        play_sound_variant(game, info.pain_sound, w.sprites[i]);
      }
      return;
    }

    // Compares this single hit with the full health of the monster's row, not with what was left:
    // against 60, a hit of 60 is overkill, while 59 on a monster down to 1 is not.
    const bool overkill = amount >= static_cast<std::int32_t>(info.health);
    game.ai[i] = AiState::Dying;
    w.sprites[i].cstat = static_cast<std::uint16_t>(
        w.sprites[i].cstat & ~unsigned{SpriteCstat::BLOCKING | SpriteCstat::HITSCAN});
    if (type != UNCOUNTED_KILL_TYPE) game.kills += 1;
    play_sound_variant(game, info.death_sound, w.sprites[i]);
    std::string_view death = "D1";
    // Burning or the gib flag outranks an explosive death.
    if (game.gib_flag != 0 || w.sprite_rt[i].burn_time > 0)
      death = "D3";
    else if (explosive || overkill)
      death = "D2";
    // Falls back to D1 when the chosen animation cannot start. If that fails too, the monster goes
    // straight to Dead, with no animation to wait for.
    if (!start_named_anim(game, resources, i, death) &&
        (death == "D1" || !start_named_anim(game, resources, i, "D1")))
      game.ai[i] = AiState::Dead;

    const XSprite* xs = w.xsprite_of(static_cast<std::int64_t>(i));
    if (!xs) return;
    // Copied out first, because drop_item spawns a sprite and xs is not read after that.
    const std::uint8_t drop = xs->drop_msg;
    const std::uint32_t tx = xs->tx_id;
    const std::uint8_t command = xs->command;
    if (drop != 0) drop_item(game, i, static_cast<std::int16_t>(drop));
    if (tx != 0) {
      game.triggers.send(w, tx, command);
      crowd_note_triggers(game);
    }
    return;
  }

  // Objects.
  const XSprite* xs = w.xsprite_of(static_cast<std::int64_t>(i));
  if (!xs) return;
  const Sprite& s = w.sprites[i];
  // The hitscan bit is enough for any type. Without it, most types need health left, and the
  // blast-proof type needs an explosive hit. An object with the bit and health 0 breaks at the
  // first positive damage.
  const bool breakable = (s.cstat & SpriteCstat::HITSCAN) != 0 ||
                         (type != BLAST_PROOF_OBJECT_TYPE && w.sprite_rt[i].health > 0) ||
                         (type == BLAST_PROOF_OBJECT_TYPE && explosive);
  if (!breakable) return;
  lose_health();
  if (w.sprite_rt[i].health > 0) return;
  const ObjRef obj = ObjRef::sprite(i);
  const auto state = xobject_state(w, obj);
  // A locked object skips the toggle but still breaks below.
  if (state && !state->locked) {
    game.triggers.set_state(w, obj, game.triggers.toggle_state(obj, state->state));
    crowd_note_triggers(game);
  }
  Sprite& gone = w.sprites[i];
  const double x = gone.x;
  const double y = gone.y;
  const double z = gone.z;
  const std::int32_t sector = gone.sectnum;
  // Freed before it explodes, so its own blast does not collect it again. The position was copied
  // out for that call.
  free_sprite(gone);
  if (explodes_when_broken(type))
    explode(game, resources, x, y, z, sector, BREAK_RADIUS, BREAK_DAMAGE, 0);
}

void explode(GameState& game, const Resources& resources, double x, double y, double z,
             std::int32_t sector, double radius, std::int32_t damage, std::uint8_t variant) {
  if (const auto fx = spawn_effect(game, 2 * variant + 3, x, y, z, sector)) {
    game.world.sprites[*fx].xrepeat = 64;
    game.world.sprites[*fx].yrepeat = 64;
  }
  queue_sound(game, x, y, z, SOUND_EXPLOSION + 3 * variant);

  // Only what the blast has a clear line to is hurt.
  const Player& p = game.player;
  // Height counts 1/16, measured to a point 6144 above the feet. A blast at the feet is thus 384
  // away, and radius 1200 with damage 80 costs the player 54.
  const double dp = std::hypot(std::hypot(p.x - x, p.y - y), (p.z - 6144.0 - z) / 16.0);
  if (dp < radius && blast_reaches(game.world, x, y, z, sector, p.x, p.y, p.z, PLAYER_TARGET_RADIUS,
                                   player_height(p)))
    damage_player(game, saturate_trunc<std::int32_t>((1.0 - dp / radius) * damage));

  BlastStack& st = game.blasts;
  collect_radius_targets(game, x, y, z, radius, st.gathered);
  // Sight is tested for the whole list now, before any target is hurt, so objects broken by this
  // blast do not open lines for it.
  std::erase_if(st.gathered, [&](const std::pair<std::size_t, double>& t) {
    return !blast_reaches_sprite(game.world, x, y, z, sector, t.first);
  });
  // Holds positions in the shared list rather than pointers, since a chained blast may reallocate
  // it.
  Blast blast{radius, damage, st.targets.size(), 0, 0};
  st.targets.insert(st.targets.end(), st.gathered.begin(), st.gathered.end());
  blast.end = st.targets.size();
  blast.next = blast.begin;
  st.blasts.push_back(blast);
  if (st.running) return;  // the blast under way deals this one first

  st.running = true;
  while (!st.blasts.empty()) {
    Blast& top = st.blasts.back();
    if (top.next == top.end) {
      // The finished blast's targets are the tail of the list, so cutting back to begin leaves the
      // outer blasts' ranges intact.
      st.targets.resize(top.begin);
      st.blasts.pop_back();
      continue;
    }
    // Copies the target and steps next first, so the blast resumes at the following target after a
    // chained one.
    const auto [index, d] = st.targets[top.next++];
    // Truncation spares the rim: with radius 1200 and damage 80, distance 300 gives 60 and
    // distance 1190 gives 0.
    const std::int32_t w = saturate_trunc<std::int32_t>((1.0 - d / top.radius) * top.damage);
    // `top` may be moved by a blast pushed from inside this call: it is not used after.
    if (w > 0) damage_sprite(game, resources, index, w, true);
  }
  st.running = false;
}

std::vector<std::pair<std::size_t, double>> collect_radius_targets(const GameState& game, double x,
                                                                   double y, double z,
                                                                   double radius) {
  std::vector<std::pair<std::size_t, double>> out;
  collect_radius_targets(game, x, y, z, radius, out);
  return out;
}

void collect_radius_targets(const GameState& game, double x, double y, double z, double radius,
                            std::vector<std::pair<std::size_t, double>>& out) {
  out.clear();
  const World& w = game.world;
  for (std::size_t i = 0; i < w.sprites.size(); ++i) {
    const Sprite& s = w.sprites[i];
    if (s.statnum == FREE_STATNUM) continue;
    if (!is_enemy_type(s.lotag) && !w.xsprite_of(static_cast<std::int64_t>(i))) continue;
    const double d = std::hypot(std::hypot(s.x - x, s.y - y), (s.z - z) / 16.0);
    // The strict test keeps the falloff above zero and collects nothing for a radius of 0, so
    // explode does not divide by zero.
    if (d < radius) out.emplace_back(i, d);
  }
}

bool is_area_target(const GameState& game, double sx, double sy, std::size_t i) {
  if (!game.world.sprite_in_use(i)) return false;
  const Sprite& s = game.world.sprites[i];
  if (!is_enemy_type(s.lotag) || !is_alive(game.ai_of(i))) return false;
  // Distance is flat, ignoring height; the sight test comes last, after the cheaper rejections.
  if (!(std::hypot(s.x - sx, s.y - sy) < AREA_RANGE)) return false;
  return dude_sees_player(game, i);
}

std::vector<std::size_t> collect_area_targets(const GameState& game, double sx, double sy,
                                              std::size_t first, std::size_t end) {
  std::vector<std::size_t> out;
  // An end past the list is cut to its size, and a first at or beyond it gives an empty result.
  end = std::min(end, game.world.sprites.size());
  for (std::size_t i = first; i < end; ++i)
    if (is_area_target(game, sx, sy, i)) out.push_back(i);
  return out;
}

}  // namespace gw
