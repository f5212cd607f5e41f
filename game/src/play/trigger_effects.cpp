/*
 * Drains the list of effects the trigger system has queued and turns them into changes to the
 * world, the player and the monsters, and into entries on game.events. apply_effects picks the
 * case by the effect's type and hands switched objects and teleports to the helpers above it. The
 * wall and sprite helpers decide by lotag what being switched means. Each of these helpers checks
 * the index it is given first and returns without a change when it is out of range.
 */
#include "game/play/trigger_effects.h"

#include <string>
#include <utility>
#include <variant>

#include "engine/numeric.h"
#include "engine/text.h"
#include "game/ai/combat.h"
#include "game/ai/dude_info.h"
#include "game/game.h"
#include "game/play/damage.h"
#include "game/play/player.h"
#include "game/resources.h"

namespace gw {

namespace {

constexpr std::int16_t SWITCH_TYPES[] = {20, 21, 22};
constexpr std::int32_t SOUND_SWITCH_ON = 211;
constexpr std::int32_t SOUND_SWITCH_OFF = 212;
// Monster lotags that leave Idle for Waiting when switched on; other monsters are only marked as
// provoked.
constexpr std::int16_t WOKEN_IDLE_TYPES[] = {208, 209};
constexpr std::int16_t POSITIONAL_SOUND_SPRITE = 708;
constexpr std::int16_t PLAIN_SOUND_SPRITE = 711;
constexpr std::int16_t EXPLODING_SPRITE = 459;
constexpr double SWITCH_EXPLOSION_RADIUS = 1000.0;
constexpr std::int32_t SWITCH_EXPLOSION_DAMAGE = 40;
constexpr std::int32_t SOUND_TELEPORT = 350;

bool one_of(std::int16_t t, std::span<const std::int16_t> set) {
  for (const std::int16_t v : set)
    if (v == t) return true;
  return false;
}

// True when the text holds nothing but Unicode white space.
bool blank(std::string_view text) {
  return trim_unicode_space(text).empty();
}

// The step is relative to the present picture, so on and off have to alternate for it to come
// back: 100 goes to 101 and then to 100, but two ons in a row give 102.
std::int16_t step_picnum(std::int16_t picnum, bool on) {
  return static_cast<std::int16_t>(picnum + (on ? 1 : -1));
}

void positional_sound(GameState& game, double x, double y, double z, std::int32_t sound) {
  game.events.push_back(GameEvent{GameEvent::PositionalSound{x, y, z, sound}});
}

void switched_wall(GameState& game, std::uint64_t index, bool on) {
  World& world = game.world;
  if (index >= world.walls.size()) return;
  Wall& w = world.walls[index];
  if (!one_of(w.lotag, SWITCH_TYPES)) return;
  w.picnum = step_picnum(w.picnum, on);
  // When point2 names no wall, w2 stays the wall itself and the sound comes from the wall's own
  // start point.
  const Wall* w2 = &w;
  if (w.point2 >= 0 && static_cast<std::size_t>(w.point2) < world.walls.size())
    w2 = &world.walls[static_cast<std::size_t>(w.point2)];
  // The sound sits halfway along the wall, so ends at x 1000 and 1400 give 1200. It takes the
  // player's z, as a wall has no single height. Widening to double before adding keeps large
  // coordinates from overflowing.
  positional_sound(game, (static_cast<double>(w.x) + w2->x) / 2.0,
                   (static_cast<double>(w.y) + w2->y) / 2.0, game.player.z,
                   on ? SOUND_SWITCH_ON : SOUND_SWITCH_OFF);
}

// The lotag alone picks the case. Switch and sound sprites answer to both on and off, while
// monsters and exploding sprites answer only to on.
void switched_sprite(GameState& game, const Resources& resources, std::uint64_t index, bool on) {
  World& world = game.world;
  if (index >= world.sprites.size()) return;
  Sprite& s = world.sprites[index];
  const std::int16_t t = s.lotag;
  const double x = s.x;
  const double y = s.y;
  const double z = s.z;
  if (one_of(t, SWITCH_TYPES)) {
    s.picnum = step_picnum(s.picnum, on);
    positional_sound(game, x, y, z, on ? SOUND_SWITCH_ON : SOUND_SWITCH_OFF);
    return;
  }
  if (is_enemy_type(t)) {
    if (!on) return;
    // provoked and ai are indexed by sprite number but may be shorter than the sprite list, so
    // each is checked separately.
    if (index >= game.provoked.size()) return;
    game.provoked[index] = true;
    // Only an Idle monster is moved on; one that is already in another state keeps it.
    if (index < game.ai.size() && game.ai[index] == AiState::Idle && one_of(t, WOKEN_IDLE_TYPES))
      game.ai[index] = AiState::Waiting;
    return;
  }
  // A sound sprite without an XSprite, or with a sound number of 0 or below, stays silent. The
  // positional kind reads its number from data2, the plain kind from data1.
  const XSprite* xs = world.xsprite_of(static_cast<std::int64_t>(index));
  if (t == POSITIONAL_SOUND_SPRITE) {
    if (xs != nullptr && xs->data2 > 0) positional_sound(game, x, y, z, xs->data2);
  } else if (t == PLAIN_SOUND_SPRITE) {
    if (xs != nullptr && xs->data1 > 0)
      game.events.push_back(GameEvent{GameEvent::Sound{xs->data1}});
  } else if (t == EXPLODING_SPRITE && on) {
    explode(game, resources, x, y, z, s.sectnum, SWITCH_EXPLOSION_RADIUS, SWITCH_EXPLOSION_DAMAGE,
            0);
  }
}

// The player to the teleporter's marker, when the player stands in the teleporter and the
// marker is a sprite in use inside the level.
void teleport(GameState& game, std::uint64_t sector) {
  World& world = game.world;
  Player& p = game.player;
  if (sector >= world.sectors.size()) return;
  const XSector* xs = world.xsector_of(static_cast<std::int64_t>(sector));
  // A marker of 0 means there is none, so sprite 0 can't serve as a destination.
  if (xs == nullptr || xs->marker0 == 0 || xs->marker0 >= world.sprites.size()) return;
  // The effect is dropped if the player is no longer in the teleporter's sector when it is
  // applied.
  if (p.sector < 0 || static_cast<std::uint64_t>(p.sector) != sector) return;
  const Sprite& m = world.sprites[xs->marker0];
  if (m.statnum == FREE_STATNUM || m.sectnum < 0 ||
      static_cast<std::size_t>(m.sectnum) >= world.sectors.size())
    return;
  p.x = m.x;
  p.y = m.y;
  p.angle = wrap_angle_2048(m.ang);
  p.sector = m.sectnum;
  // x, y and sector must be set before this line, because the floor height is taken at the new
  // spot. The marker's own z is not used.
  p.z = world.plane_heights_at(p.sector, p.x, p.y).floor_z;
  p.vx = 0.0;
  p.vy = 0.0;
  // Moves along with the player, so that last_sector and the player's sector agree after the jump.
  game.last_sector = p.sector;
  game.events.push_back(GameEvent{GameEvent::Sound{SOUND_TELEPORT}});
}

}  // namespace

void apply_effects(GameState& game, const Resources& resources) {
  std::vector<TriggerEffect>& effects = game.effects_scratch;
  effects.clear();
  // Swapping leaves the trigger system with the empty scratch list. A handler that queues new
  // effects then can't grow the list being looped over, and both buffers keep their storage. The
  // clear before it matters, since leftovers would otherwise be queued again.
  std::swap(effects, game.triggers.effects);
  for (const TriggerEffect& e : effects) {
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, TriggerEffect::LevelEnd>) {
            game.events.push_back(GameEvent{GameEvent::LevelEnd{v.secret}});
          } else if constexpr (std::is_same_v<T, TriggerEffect::SecretFound>) {
            push_message(game, SECRET_MESSAGE);
          } else if constexpr (std::is_same_v<T, TriggerEffect::Counter>) {
          } else if constexpr (std::is_same_v<T, TriggerEffect::Message>) {
            const auto it = game.level_messages.find(v.number);
            // An unknown message number or a text of nothing but white space shows no message.
            if (it != game.level_messages.end() && !blank(it->second))
              push_message(game, it->second);
          } else if constexpr (std::is_same_v<T, TriggerEffect::BusyStart>) {
            // Shares its event type with the SectorState case below; busy_start tells a sector
            // setting off from one that has arrived at a state.
            game.events.push_back(
                GameEvent{GameEvent::SectorNotice{.sector = v.sector,
                                                  .state = static_cast<std::uint8_t>(v.state),
                                                  .busy_start = true}});
          } else if constexpr (std::is_same_v<T, TriggerEffect::SectorState>) {
            game.events.push_back(
                GameEvent{GameEvent::SectorNotice{.sector = v.sector,
                                                  .state = static_cast<std::uint8_t>(v.on ? 1 : 0),
                                                  .busy_start = false}});
          } else if constexpr (std::is_same_v<T, TriggerEffect::Switched>) {
            // Queued for whatever kind of object was switched, even one that neither branch below
            // handles.
            game.events.push_back(GameEvent{GameEvent::Switched{}});
            // Only state 1 counts as on; any other value is treated as off.
            const bool on = v.state == 1;
            if (v.obj.kind == ObjRef::Wall) {
              switched_wall(game, v.obj.index, on);
            } else if (v.obj.kind == ObjRef::Sprite) {
              switched_sprite(game, resources, v.obj.index, on);
            }
          } else if constexpr (std::is_same_v<T, TriggerEffect::Teleport>) {
            teleport(game, v.sector);
          }
        },
        e.effect);
  }
  effects.clear();
}

}  // namespace gw
