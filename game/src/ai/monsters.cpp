/*
 * Advances every monster by one tick of 1/120 second. monster_step walks the sprites, lets physics
 * alone handle those no longer alive, lets fire override the normal behaviour, and otherwise picks
 * a handler by AI state. Waiting monsters patrol and look for the player until activate_dude is
 * called; chasing ones close in, strafe or switch to Attacking. Patrol and strafing share ai_state
 * and ai_timer in the sprite's runtime record, while cooldown, sight result and AI state sit in
 * lists of the game state under the same index. Random draws come from one shared generator, so
 * adding, removing or reordering them changes everything drawn later.
 */
#include "game/ai/monsters.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string_view>

#include "engine/geom.h"
#include "engine/numeric.h"
#include "game/ai/attack.h"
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
constexpr double RAD_TO_DEG = 57.29577951308232;
constexpr double RISE_DISTANCE = 1400.0;
constexpr std::int32_t RISE_INTERVAL = 10;
constexpr double SIGHT_RANGE = 12000.0;
constexpr std::int32_t SIGHT_INTERVAL = 15;
constexpr double SIGHT_NEAR = 1500.0;
constexpr double SIGHT_CONE = 400.0;
constexpr double PATROL_RANGE = 12000.0;
constexpr double PATROL_SPEED = 0.25;
constexpr double HOME_RADIUS = 384.0;
constexpr std::int32_t CHASE_SIGHT_INTERVAL = 6;
constexpr double MELEE_REACH = 64.0;
constexpr double MELEE_STAND = 80.0;
constexpr double STRAFE_RANGE = 2600.0;
constexpr double STRAFE_SPEED = 0.6;
constexpr double FLY_ABOVE_PLAYER = 8192.0;
constexpr double FLY_RATE = 204.8;
constexpr std::int32_t BURN_INTERVAL = 30;
constexpr std::int32_t BURN_DAMAGE = 3;
constexpr std::int32_t BURN_SOUND_INTERVAL = 90;
constexpr std::int32_t SEQ_FLAMES = 55;

// Angle units (2048 per turn) of a heading in radians, in [0, 2048).
double angle_of(double radians) {
  // Inside one turn fmod gives its argument back, signed zero included; headings from atan2
  // always are, and skip the slow remainder.
  const double units = radians * RAD_TO_DEG / 360.0 * 2048.0;
  double a = std::abs(units) < 2048.0 ? units : std::fmod(units, 2048.0);
  // A heading of -pi/2 is -512 units and becomes 1536, the same direction within one positive
  // turn.
  if (a < 0) a += 2048.0;
  return a;
}

// Searches the type's own range of animation ids for a name ending in the suffix. When none
// exists, the sprite keeps its present animation.
void start_named_anim(GameState& game, const Resources& resources, std::size_t i,
                      const DudeInfo& info, std::string_view suffix) {
  const auto id = find_seq_by_suffix(game.anims, info.seq_base, suffix);
  if (id) set_sprite_seq({game.world, game.anims, game.events, resources.rff}, i, *id);
}

// Tells whether a monster must stay where it was placed. Provoking it lifts the order for good as
// far as this test goes, and a sprite without an extra record is free to move.
bool holds_post(const GameState& game, std::size_t i) {
  if (game.provoked[i]) return false;
  const XSprite* xs = game.world.xsprite_of(static_cast<std::int64_t>(i));
  return xs && (xs->dude_ambush || xs->dude_guard);
}

// Adding the sprite index spreads costly checks over the ticks: with n = 15 and clock 30, sprites
// 0, 15 and 30 are due, and sprite 1 was due one tick earlier. The 64-bit sum cannot overflow.
bool every(std::int32_t clock, std::size_t i, std::int32_t n) {
  const std::int64_t t = std::int64_t{clock} + static_cast<std::int64_t>(i);
  return t % n == 0;
}

// Needs burn_time above 0, which monster_step checks. The time is lowered first, so a burn of 120
// ticks hurts at 90, 60, 30 and 0 left: four hits of 3 damage.
void burn(GameState& game, const Resources& resources, std::size_t i, const DudeInfo& info) {
  World& w = game.world;
  const std::int32_t left = --w.sprite_rt[i].burn_time;
  if (left % BURN_INTERVAL == 0) {
    const Sprite& s = w.sprites[i];
    spawn_effect(game, SEQ_FLAMES, s.x, s.y, s.z - 0.4 * info.height, s.sectnum);
    // The flag is raised only for this one call, so damage from other sources in the same tick
    // does not see it.
    game.gib_flag = 1;
    damage_sprite(game, resources, i, BURN_DAMAGE, false);
    game.gib_flag = 0;
  }
  // The damage above may have killed the monster. Clearing the time ends the fire, and returning
  // here keeps the dying body from wandering.
  if (!is_alive(game.ai[i])) {
    w.sprite_rt[i].burn_time = 0;
    return;
  }
  if (left % BURN_SOUND_INTERVAL == 0 && info.pain_sound > 0) {
    const std::uint32_t r = random_draw(game);
    const std::int32_t id = info.pain_sound + static_cast<std::int32_t>(r % 3);
    // Looked up again, because the effect spawned above may have moved the sprite list.
    const Sprite& s = w.sprites[i];
    if (id > 0)
      game.events.push_back(GameEvent{GameEvent::PositionalSound{
          static_cast<double>(s.x), static_cast<double>(s.y), static_cast<double>(s.z), id}});
  }
  dude_wander(game, i, info);
  dude_physics(game, i, info.height, info.flies);
}

// In this state ai_state is 1 while walking and 0 while standing, and ai_timer counts the ticks
// left. Patrols run only while the player is at least 12000 away; nearer, a walker stops and turns
// back to its home angle. The sight check follows in either case, also for monsters that never
// patrol.
void wait_and_patrol(GameState& game, const Resources& resources, std::size_t i,
                     const DudeInfo& info, PlanarLength& d, double player_ang, double noted_ang) {
  World& w = game.world;
  const bool patrols = info.speed > 0 && !info.flies && !holds_post(game, i);
  if (patrols) {
    SpriteRt& rt = w.sprite_rt[i];
    if (d.below(PATROL_RANGE)) {
      if (rt.ai_state == 1) {
        rt.ai_state = 0;
        rt.ai_timer = 0;
        w.sprites[i].ang = rt.home_ang;
        start_named_anim(game, resources, i, info, "I1");
      }
    } else {
      rt.ai_timer = saturating_sub(rt.ai_timer, 1);
      if (rt.ai_timer <= 0) {
        if (rt.ai_state == 1) {
          rt.ai_state = 0;
          const std::uint32_t r = random_draw(game);
          // Stands for 120 to 358 ticks, about one to three seconds.
          rt.ai_timer = saturate_trunc<std::int32_t>(((r % 200) / 100.0 + 1.0) * 120.0);
          start_named_anim(game, resources, i, info, "I1");
        } else {
          const Sprite& s = w.sprites[i];
          double tx = s.x;
          double ty = s.y;
          // A sprite beyond the list of starting positions uses its present place as home. Its
          // distance is then 0, so it picks a random heading.
          if (i < w.base_sprite_pos.size()) {
            tx = std::get<0>(w.base_sprite_pos[i]);
            ty = std::get<1>(w.base_sprite_pos[i]);
          }
          double heading = 0.0;
          if (std::hypot(tx - s.x, ty - s.y) > HOME_RADIUS) {
            heading = std::atan2(ty - s.y, tx - s.x);
          } else {
            const std::uint32_t r = random_draw(game);
            heading = (r % 360) * std::numbers::pi / 180.0;
          }
          const std::uint32_t r2 = random_draw(game);
          w.sprites[i].ang = saturate_trunc<std::int16_t>(angle_of(heading));
          SpriteRt& rt2 = w.sprite_rt[i];
          rt2.ai_state = 1;
          rt2.ai_timer = saturate_trunc<std::int32_t>(((r2 % 70) / 100.0 + 0.5) * 120.0);
          start_named_anim(game, resources, i, info, "M1");
        }
      }
      if (w.sprite_rt[i].ai_state == 1) {
        const double heading = w.sprites[i].ang * TWO_PI / 2048.0;
        // A step that returns false ends the walk: with the timer at 0, the next patrol tick
        // switches to standing.
        if (!dude_step(game, i, info, heading, info.speed * PATROL_SPEED / 120.0))
          w.sprite_rt[i].ai_timer = 0;
      }
      dude_physics(game, i, info.height, false);
    }
  }

  if (d.at_most(SIGHT_RANGE) && !game.player.dead && every(game.clock, i, SIGHT_INTERVAL)) {
    // Brings the difference into -1024 to 1024 across the wrap. Player at 100 and monster at 2000
    // give -876, then 1172, then 148, not -1900.
    double rel = std::fmod(player_ang - noted_ang + 1024.0, 2048.0);
    if (rel < 0) rel += 2048.0;
    rel -= 1024.0;
    // Closer than 1500 the facing does not matter; farther out the player must be within 400
    // units, about 70 degrees, of the angle held at the start of the tick. The sight test comes
    // last, so it runs only when the cheaper ones pass.
    if ((d.below(SIGHT_NEAR) || std::abs(rel) < SIGHT_CONE) && dude_sees_player(game, i))
      activate_dude(game, resources, i, info.attack != AttackKind::None, info.alert_sound);
  }
}

void chase(GameState& game, const Resources& resources, std::size_t i, const DudeInfo& info,
           PlanarLength& d, double a, double player_ang) {
  World& w = game.world;
  if (game.player.dead) {
    game.ai[i] = AiState::Waiting;
    start_named_anim(game, resources, i, info, "I1");
    return;
  }
  w.sprites[i].ang = saturate_trunc<std::int16_t>(player_ang);

  bool in_range = false;
  switch (info.attack) {
    case AttackKind::None:
      break;
    case AttackKind::Melee:
      in_range = d.below(info.range + dude_body_radius(w.sprites[i], info) + MELEE_REACH);
      break;
    case AttackKind::Hitscan:
      in_range = d.below(info.hitscan_range);
      break;
    case AttackKind::Missile:
      in_range = d.below(info.range);
      break;
  }
  // Sight is renewed every 6 ticks and the stored answer serves in between, for attacking and
  // strafing alike.
  if (every(game.clock, i, CHASE_SIGHT_INTERVAL)) game.sees[i] = dude_sees_player(game, i);
  const bool seen = game.sees[i];

  if (in_range && seen && info.attack != AttackKind::None && game.attack_cd[i] <= 0) {
    game.ai[i] = AiState::Attacking;
    const std::uint32_t r = random_draw(game);
    // Varies the pause from 0.8 to 1.196 times the row's value: 2.2 seconds becomes 1.76 to about
    // 2.63.
    game.attack_cd[i] = ((r % 100) * 0.4 / 100.0 + 0.8) * info.cooldown;
    const auto id = find_seq_by_suffix(game.anims, info.seq_base, "A1");
    if (id) {
      set_sprite_seq({w, game.anims, game.events, resources.rff}, i, *id);
    } else {
      // Without an attack animation the attack happens at once, and the state goes back to Chase,
      // since no animation is there to carry it further.
      dude_attack(game, resources, i);
      // A monster its own reflected shots killed stays dying.
      if (is_alive(game.ai[i])) game.ai[i] = AiState::Chase;
    }
    return;
  }

  if (info.speed > 0 && !holds_post(game, i)) {
    const bool ranged = info.attack == AttackKind::Hitscan || info.attack == AttackKind::Missile;
    if (ranged && d.below(STRAFE_RANGE) && seen) {
      SpriteRt& rt = w.sprite_rt[i];
      rt.ai_timer = saturating_sub(rt.ai_timer, 1);
      if (rt.ai_timer <= 0) {
        const std::uint32_t r = random_draw(game);
        rt.ai_timer = saturate_trunc<std::int32_t>(((r % 70) / 100.0 + 0.8) * 120.0);
        // This draw is made for its effect on game.rng, whose bit 8 then picks the side to strafe
        // to.
        random_draw(game);
        rt.ai_state = (game.rng & 0x100) == 0 ? 1 : -1;
      }
      const double heading = rt.ai_state >= 0 ? a + std::numbers::pi / 2 : a - std::numbers::pi / 2;
      dude_step(game, i, info, heading, info.speed * STRAFE_SPEED / 120.0);
    } else if (!(info.attack == AttackKind::Melee &&
                 d.below(dude_body_radius(w.sprites[i], info) + MELEE_STAND))) {
      dude_step(game, i, info, a, info.speed / 120.0);
    }
  }

  if (info.flies) {
    Sprite& s = w.sprites[i];
    // The target height follows the player, 8192 less in z. The change is cut to whole units, so a
    // flier moves at most 204 per tick.
    const double change = std::clamp(game.player.z - FLY_ABOVE_PLAYER - s.z, -FLY_RATE, FLY_RATE);
    s.z = saturate_trunc<std::int32_t>(s.z + std::trunc(change));
  }
  dude_physics(game, i, info.height, info.flies);
}

}  // namespace

void monster_step(GameState& game, const Resources& resources) {
  World& w = game.world;
  const std::size_t count = std::min(w.sprites.size(), w.sprite_rt.size());
  sync_sprite_state(game);
  const CrowdGrid grid(game);

  for (std::size_t i = 0; i < count; ++i) {
    if (w.sprites[i].statnum == FREE_STATNUM || !is_enemy_type(w.sprites[i].lotag)) continue;
    // Copied: the steps below may spawn sprites, which can move the sprite list.
    const Sprite s = w.sprites[i];
    const DudeInfo* row = find_dude_info(s.lotag);
    if (!row) continue;
    const DudeInfo& info = *row;
    const double noted_ang = s.ang;
    const double dx = game.player.x - s.x;
    const double dy = game.player.y - s.y;
    // Only compared with ranges: the squared distance settles most of them.
    PlanarLength d(dx, dy);

    // Comes before cooldown and fire, so a body still falls but does nothing else.
    if (!is_alive(game.ai[i])) {
      dude_physics(game, i, info.height, info.flies);
      continue;
    }
    // Stops at exactly 0, which the attack test in chase accepts as ready.
    game.attack_cd[i] = std::max(game.attack_cd[i] - 1.0 / 120.0, 0.0);
    if (w.sprite_rt[i].burn_time > 0) {
      burn(game, resources, i, info);
      continue;
    }
    switch (game.ai[i]) {
      case AiState::Idle:
        if (type_listed(s.lotag, RISING_TYPES) && d.below(RISE_DISTANCE) && !game.player.dead &&
            every(game.clock, i, RISE_INTERVAL) && dude_sees_player(game, i))
          start_rising(game, resources, i);
        break;
      case AiState::Rising:
      case AiState::Attacking:
      case AiState::Pain:
        dude_physics(game, i, info.height, info.flies);
        break;
      case AiState::Wander:
        dude_wander(game, i, info);
        dude_physics(game, i, info.height, info.flies);
        break;
      // Only these two states use the heading to the player.
      case AiState::Waiting:
        wait_and_patrol(game, resources, i, info, d, angle_of(std::atan2(dy, dx)), noted_ang);
        break;
      case AiState::Chase: {
        const double a = std::atan2(dy, dx);
        chase(game, resources, i, info, d, a, angle_of(a));
        break;
      }
      case AiState::Dying:
      case AiState::Dead:
        break;
    }
  }
}

}  // namespace gw
