/*
 * Lets the player take sprites lying in reach and use the items carried. Each pass over the
 * sprites sorts them by distance and looks up their type in a table built at compile time; a
 * pickup is offered to the player, and only if taken does it give a message, a sound and a flash,
 * fire its trigger and leave the level. Other sprites nearby may fire a proximity trigger instead.
 * The item keys work separately, on the charges and the selection that pickups fill.
 */
#include "game/inventory.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "engine/geom.h"
#include "engine/map_flags.h"
#include "game/game.h"
#include "game/play/player.h"
#include "game/play/spawn.h"
#include "game/types.h"
#include "game/weapon_defs.h"

namespace gw {

namespace {

// Both ends belong to the table: type 41 is index 0 and type 144 index 103.
constexpr std::uint16_t FIRST_PICKUP_TYPE = 41;
constexpr std::uint16_t LAST_PICKUP_TYPE = 144;
constexpr double POWERUP_SECONDS = 30.0;

constexpr PickupInfo key(std::uint64_t index, std::string_view message) {
  return {.kind = PickupKind::Key, .value = {.number = index}, .message = message};
}
// `cap` is the health at which the pickup stops working; `amount` is what it adds up to that cap.
constexpr PickupInfo health(std::uint64_t cap, std::int32_t amount, std::string_view message) {
  return {
      .kind = PickupKind::Health, .amount = amount, .value = {.number = cap}, .message = message};
}
// `amount` is the level the class is raised to, not an addition to it.
constexpr PickupInfo armour(std::uint64_t armour_class, std::int32_t amount,
                            std::string_view message) {
  return {.kind = PickupKind::Armour,
          .amount = amount,
          .value = {.number = armour_class},
          .message = message};
}
// A weapon pickup: the row of the weapon of that name, with ammunition for it.
consteval PickupInfo weapon(std::string_view name, std::int32_t amount, std::string_view message) {
  return {.kind = PickupKind::Weapon,
          .amount = amount,
          .value = {.number = weapon_row(name)},
          .message = message};
}
// An ammunition pickup: ammunition of the type the weapon of that name fires.
consteval PickupInfo ammo(std::string_view weapon_name, std::int32_t amount,
                          std::string_view message) {
  return {.kind = PickupKind::Ammo,
          .amount = amount,
          .value = {.number = WEAPON_DEFS[weapon_row(weapon_name)].ammo_type},
          .message = message};
}
constexpr PickupInfo item(std::uint8_t index, std::string_view message) {
  return {.kind = PickupKind::Item, .sub = index, .message = message};
}
constexpr PickupInfo powerup(std::uint8_t index, std::string_view message) {
  // `value` holds seconds here and a number for keys, health, armour, weapons and ammunition;
  // `offer` must read the member that goes with the kind.
  return {.kind = PickupKind::Powerup,
          .sub = index,
          .value = {.seconds = POWERUP_SECONDS},
          .message = message};
}
constexpr PickupInfo other() {
  return {.kind = PickupKind::Other, .message = "Picked up an item"};
}

using PickupTable = std::array<PickupInfo, LAST_PICKUP_TYPE - FIRST_PICKUP_TYPE + 1>;

constexpr PickupTable make_pickup_table() {
  PickupTable t{};
  // Types without a call here keep the default entry, the same one `pickup_info` returns outside
  // the range.
  auto set = [&t](std::uint16_t type, PickupInfo info) { t[type - FIRST_PICKUP_TYPE] = info; };
  set(41, weapon("Scattergun", 8, "Picked up Scattergun"));
  set(42, weapon("Drum Rifle", 50, "Picked up Drum Rifle"));
  set(43, weapon("Signal Pistol", 8, "Picked up Signal Pistol"));
  set(44, weapon("Hex Effigy", 1, "Picked up Hex Effigy"));
  set(45, weapon("Arc Cannon", 50, "Picked up Arc Cannon"));
  set(46, weapon("Fire Lobber", 10, "Picked up Fire Lobber"));
  set(47, weapon("Hay Hook", 0, "Picked up Hay Hook"));
  set(48, weapon("Torch Can", 100, "Picked up Torch Can"));
  set(49, weapon("Blasting Sticks", 1, "Picked up Blasting Sticks"));
  set(50, weapon("Soul Siphon", 10, "Picked up Soul Siphon"));
  set(60, ammo("Torch Can", 100, "Picked up Torch Can"));
  set(62, ammo("Blasting Sticks", 1, "Picked up Bundle of TNT"));
  set(63, ammo("Blasting Sticks", 5, "Picked up Case of TNT"));
  set(64, ammo("Blasting Sticks", 1, "Picked up bomb"));
  set(65, ammo("Blasting Sticks", 1, "Picked up bomb"));
  set(66, ammo("Soul Siphon", 10, "Picked up Bound Spirit"));
  set(67, ammo("Scattergun", 4, "Picked up 4 shotgun shells"));
  set(68, ammo("Scattergun", 15, "Picked up box of shotgun shells"));
  set(69, ammo("Drum Rifle", 20, "Picked up a few bullets"));
  set(70, ammo("Hex Effigy", 1, "Picked up Hex Effigy"));
  set(72, ammo("Drum Rifle", 100, "Picked up full drum of bullets"));
  set(73, ammo("Arc Cannon", 50, "Picked up Arc charge"));
  set(76, ammo("Signal Pistol", 8, "Picked up flares"));
  set(79, ammo("Fire Lobber", 16, "Picked up gasoline can"));
  set(100, key(0, "Picked up Ivory key"));
  set(101, key(1, "Picked up Jade key"));
  set(102, key(2, "Picked up Ember key"));
  set(103, key(3, "Picked up Frost key"));
  set(104, key(4, "Picked up Violet key"));
  set(105, key(5, "Picked up Sun key"));
  set(106, key(6, "Picked up key"));
  set(107, item(0, "Picked up Surgeon's Kit"));
  set(108, health(100, 20, "Picked up Herb Pouch"));
  set(109, health(100, 10, "Picked up Vital Essence"));
  set(110, health(200, 100, "Picked up Vital Seed"));
  set(111, health(100, 5, "Picked up Red Potion"));
  set(112, powerup(4, "Picked up Slow Fall"));
  set(113, powerup(0, "Picked up Dusk Cloak"));
  set(126, powerup(0, "Picked up Dusk Cloak"));
  set(114, powerup(1, "Picked up Grave Mask"));
  set(131, powerup(1, "Picked up Grave Mask"));
  set(115, item(4, "Picked up Spring Boots"));
  for (const std::uint16_t type : std::array<std::uint16_t, 5>{116, 119, 120, 122, 123}) {
    set(type, other());
  }
  // 131 of this range is the Grave Mask above.
  for (std::uint16_t type = 128; type <= 138; ++type) {
    if (type != 131) set(type, other());
  }
  set(117, powerup(2, "Picked up Twin Guns"));
  set(118, item(1, "Picked up Deep Suit"));
  set(121, item(2, "Picked up Scrying Orb"));
  set(124, powerup(3, "Picked up Mirror Shots"));
  set(125, item(3, "Picked up Night Sight"));
  set(127, powerup(5, "Picked up Fury Cap"));
  set(139, armour(2, 200, "Picked up Heat Armor"));
  set(140, armour(0, 50, "Picked up Basic Armor"));
  set(141, armour(1, 100, "Picked up Body Armor"));
  set(142, armour(2, 100, "Picked up Fire Armor"));
  set(143, armour(0, 100, "Picked up Ward Armor"));
  set(144, armour(1, 200, "Picked up Super Armor"));
  return t;
}

// Built during compilation, where an index outside the array is an error, so a type number out of
// range stops the build.
constexpr PickupTable PICKUP_TABLE = make_pickup_table();

// The widest reach: it has to stay at least as large as the pickup and proximity distances, or
// sprites would be skipped before those tests.
constexpr double CONSIDER_DISTANCE = 768.0;
constexpr double PICKUP_DISTANCE = 160.0;
constexpr double PICKUP_ABOVE_HEAD = 2048.0;
constexpr double PICKUP_BELOW_FEET = 4096.0;
constexpr double PROXIMITY_DISTANCE = 256.0;
constexpr double PROXIMITY_HEIGHT = 16384.0;
constexpr std::int32_t KIT_HEALS_TO = 100;
constexpr std::int32_t SOUND_ITEM_USED = 780;
constexpr std::int32_t SOUND_ITEM_SWITCHED = 776;

// The order of cases has to match `POWERUP_NAMES` and the list in `Powerups::active`. Every index
// above 4 falls to the last timer, so `offer` checks the range first.
double& powerup_timer(Powerups& p, std::size_t index) {
  switch (index) {
    case 0:
      return p.invisible;
    case 1:
      return p.invulnerable;
    case 2:
      return p.akimbo;
    case 3:
      return p.reflect;
    case 4:
      return p.slow_fall;
    default:
      return p.fury;
  }
}

// Flips the trigger state of a sprite's X-record unless it is locked.
void toggle_sprite_trigger(GameState& game, std::size_t sprite) {
  const ObjRef obj = ObjRef::sprite(sprite);
  const std::optional<XObjectState> st = xobject_state(game.world, obj);
  if (!st || st->locked) return;
  game.triggers.set_state(game.world, obj, game.triggers.toggle_state(obj, st->state));
}

// Offers a pickup to the player; true when it is taken.
bool offer(GameState& game, const PickupInfo& info) {
  Player& p = game.player;
  // The cases coded here test before they write, so a refusal changes nothing and the sprite stays
  // for a later tick.
  switch (info.kind) {
    case PickupKind::Key: {
      const std::uint64_t k = info.value.number;
      if (k >= p.keys.size() || p.keys[k]) return false;
      p.keys[k] = true;
      return true;
    }
    case PickupKind::Health: {
      const auto cap = static_cast<std::int32_t>(info.value.number);
      if (p.health >= cap) return false;
      // The sum is taken in 64 bits so that it cannot overflow, then cut to the cap: health 95
      // with amount 20 and cap 100 gives 100.
      p.health = static_cast<std::int32_t>(
          std::min<std::int64_t>(std::int64_t{p.health} + info.amount, cap));
      return true;
    }
    case PickupKind::Armour: {
      const std::uint64_t c = info.value.number;
      // Armour is not added up: 30 in a class and a pickup of 50 gives 50, and another 50 is
      // refused.
      if (c >= p.armor.size() || p.armor[c] >= info.amount) return false;
      p.armor[c] = info.amount;
      return true;
    }
    case PickupKind::Weapon:
      return game.arsenal.give_weapon(info.value.number, info.amount);
    case PickupKind::Ammo: {
      const std::uint64_t t = info.value.number;
      if (t < 1 || t >= AMMO_TYPES) return false;
      std::int32_t& have = game.arsenal.ammo[t];
      if (have >= MAX_AMMO[t]) return false;
      have = static_cast<std::int32_t>(
          std::min<std::int64_t>(std::int64_t{have} + info.amount, MAX_AMMO[t]));
      return true;
    }
    case PickupKind::Item: {
      const std::size_t s = info.sub;
      if (s >= ITEM_COUNT) return false;
      Inventory& inv = game.inventory;
      if (!(inv.amounts[s] < ITEM_FULL_AMOUNTS[s])) return false;
      inv.amounts[s] = ITEM_FULL_AMOUNTS[s];
      // The selection moves to the new item only when the selected one has no charge. The
      // remainder keeps the index in range whatever `selected` holds.
      if (!(inv.amounts[inv.selected % ITEM_COUNT] > 0)) inv.selected = s;
      return true;
    }
    case PickupKind::Powerup: {
      if (info.sub >= POWERUP_NAMES.size()) return false;
      double& timer = powerup_timer(game.powerups, info.sub);
      // Time does not add up: with 12 seconds left, a 30-second pickup gives 30, not 42.
      timer = std::max(timer, info.value.seconds);
      return true;
    }
    case PickupKind::Other:
      return true;
    case PickupKind::None:
      break;
  }
  return false;
}

// The first item with charge, walking from `selected` by `step` (+1 or -1).
void step_selection(Inventory& inv, std::int64_t step) {
  // Only the low 32 bits are kept, read as signed, so the sums below stay far from the 64-bit
  // limits.
  const std::int64_t from = static_cast<std::int32_t>(static_cast<std::uint32_t>(inv.selected));
  constexpr auto n = static_cast<std::int64_t>(ITEM_COUNT);
  for (std::int64_t k = 1; k <= n; ++k) {
    // The remainder of a negative number is negative or zero in C++, so n is added and the
    // remainder taken again: if n were 5, going from 0 by -1 would give -1, then 4. The last k
    // returns to the starting item, and with no charge anywhere the selection stays.
    const std::int64_t j = ((from + step * k) % n + n) % n;
    if (inv.amounts[static_cast<std::size_t>(j)] > 0) {
      inv.selected = static_cast<std::uint64_t>(j);
      return;
    }
  }
}

void use_item(GameState& game) {
  Inventory& inv = game.inventory;
  const std::uint64_t s = inv.selected;
  if (s >= ITEM_COUNT || !(inv.amounts[s] > 0)) return;
  const std::string name(ITEM_NAMES[s]);
  if (s == ITEM_SURGEONS_KIT) {
    Player& p = game.player;
    if (p.health >= KIT_HEALS_TO) return;
    // The kit's charge is counted in health points: at health 70 a charge of 50 heals 30 and keeps
    // 20; at health 20 it heals 50 and is used up.
    const double h =
        std::min(inv.amounts[ITEM_SURGEONS_KIT], static_cast<double>(KIT_HEALS_TO - p.health));
    inv.amounts[ITEM_SURGEONS_KIT] -= h;
    p.health += static_cast<std::int32_t>(std::trunc(h));
    push_message(game, "Used " + name);
    game.events.push_back({GameEvent::Sound{SOUND_ITEM_USED}});
    return;
  }
  if (s != ITEM_SCRYING_ORB) inv.active[s] = !inv.active[s];
  push_message(game, name + (inv.active[s] ? " on" : " off"));
  game.events.push_back({GameEvent::Sound{SOUND_ITEM_SWITCHED}});
}

}  // namespace

PickupInfo pickup_info(std::uint16_t type) {
  if (type < FIRST_PICKUP_TYPE || type > LAST_PICKUP_TYPE) return {};
  return PICKUP_TABLE[type - FIRST_PICKUP_TYPE];
}

void pickup_step(GameState& game) {
  // Indexes only: a trigger fired here may change the sprite list.
  for (std::size_t i = 0; i < game.world.sprites.size(); ++i) {
    const Player& p = game.player;
    {
      const Sprite& near = game.world.sprites[i];
      if (near.statnum == FREE_STATNUM) continue;
      // Far off along one axis is far off: the distance is never below either side (a unit
      // of margin for its rounding).
      if (std::abs(near.x - p.x) > CONSIDER_DISTANCE + 1 ||
          std::abs(near.y - p.y) > CONSIDER_DISTANCE + 1)
        continue;
    }
    const Sprite s = game.world.sprites[i];
    // Only compared with distances: the squared distance settles most of them.
    PlanarLength d(s.x - p.x, s.y - p.y);
    if (d.above(CONSIDER_DISTANCE)) continue;
    // A tag of -1 becomes 65535, beyond the table, so it counts as no pickup.
    const PickupInfo info = pickup_info(static_cast<std::uint16_t>(s.lotag));

    if (info.kind == PickupKind::None) {
      XSprite* xs = game.world.xsprite_of(static_cast<std::int64_t>(i));
      if (xs == nullptr || !xs->proximity || !d.below(PROXIMITY_DISTANCE) || xs->is_triggered ||
          !(std::abs(s.z - p.z) < PROXIMITY_HEIGHT)) {
        continue;
      }
      // Set before the toggle so that the trigger does not fire again from here while the flag
      // stands, and so that `xs` is not used after a call that may change the sprite list.
      xs->is_triggered = true;
      toggle_sprite_trigger(game, i);
      continue;
    }

    if ((s.cstat & SpriteCstat::HIDDEN) != 0 || d.above(PICKUP_DISTANCE)) continue;
    const double height = player_height(p);
    // z grows downwards, so smaller values are higher. With feet at 0 and a height of 10000, a
    // pickup is reached from z -12048 to 4096.
    if (s.z < p.z - height - PICKUP_ABOVE_HEAD || s.z > p.z + PICKUP_BELOW_FEET) continue;
    if (!offer(game, info)) continue;

    push_message(game, info.message);
    game.events.push_back({GameEvent::Sound{PICKUP_SOUNDS[static_cast<std::size_t>(info.kind)]}});
    game.pickup_flash = 1.0;
    // The trigger is toggled while the sprite still exists; the sprite is then looked up again by
    // index, since the toggle may have changed the list.
    if (game.world.xsprite_of(static_cast<std::int64_t>(i)) != nullptr) {
      toggle_sprite_trigger(game, i);
    }
    free_sprite(game.world.sprites[i]);
  }
}

// Each action runs on the press, when the key is down now and was up in the previous tick, so a
// held key acts once. Selection comes before use, so pressing next and use in one tick uses the
// newly selected item.
void inventory_keys(GameState& game, const TickInput& input) {
  if (input.prev_item && game.held_prev_item == 0) step_selection(game.inventory, -1);
  if (input.next_item && game.held_next_item == 0) step_selection(game.inventory, +1);
  if (input.use_item && game.held_use_item == 0) use_item(game);
  game.held_prev_item = input.prev_item ? 1 : 0;
  game.held_next_item = input.next_item ? 1 : 0;
  game.held_use_item = input.use_item ? 1 : 0;
}

std::optional<std::int16_t> picnum_for_type(const GameState& game, std::int16_t type) {
  const auto it = game.pic_for_type.find(type);
  if (it == game.pic_for_type.end()) return std::nullopt;
  return it->second;
}

ActivePowerups Powerups::active() const {
  // Listed in the order of `POWERUP_NAMES`, since the index picks the name. Running timers are
  // packed to the front: with only entries 2 and 5 above 0, they fill items 0 and 1 and `count`
  // goes up by 2.
  const std::array<double, 6> timers{invisible, invulnerable, akimbo, reflect, slow_fall, fury};
  ActivePowerups out;
  for (std::size_t i = 0; i < timers.size(); ++i) {
    if (timers[i] > 0) out.items[out.count++] = {POWERUP_NAMES[i], timers[i]};
  }
  return out;
}

}  // namespace gw
