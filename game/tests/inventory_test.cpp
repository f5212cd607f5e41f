/*
 * Tests what the player can pick up and carry: the table that describes each sprite type, the step
 * that takes sprites in reach, and the keys that select and use items. Pickup tests build a
 * one-room world with a single sprite, arrange the player, run pickup_step once or more and read
 * the result from the GameState. Key tests need no world; they call inventory_keys on a plain
 * GameState, whose held-key latches carry over from call to call. Messages and sounds are checked
 * along with the amounts, because a refused action must leave both empty.
 */
#include "game/inventory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/map_flags.h"
#include "game/game.h"
#include "game/play/spawn.h"
#include "game/types.h"
#include "game/weapons.h"
#include "testkit/level_builder.h"

namespace gw::inventory_test {
namespace {

using testkit::LevelBuilder;

// One room, the player standing at its middle (feet at z 0) and one sprite of `type` 100
// units ahead at `z`.
std::unique_ptr<GameState> game_with_sprite(std::int16_t type, std::int32_t x = 100,
                                            std::int32_t z = 0,
                                            std::optional<XSprite> xsprite = std::nullopt) {
  LevelBuilder b;
  b.add_room(-4096, -4096, 4096, 4096, 0, -65536);
  const int s = b.add_sprite(0, x, 0, z);
  b.sprite(s).lotag = type;
  if (xsprite) b.set_xsprite(s, *xsprite);
  auto g = std::make_unique<GameState>();
  // The order matters: triggers are created from the finished world, and sync_sprite_state works
  // on the state that already holds it.
  g->world = World::create("PICKUPS", b.build());
  g->triggers = Triggers::create(g->world);
  sync_sprite_state(*g);
  g->player.sector = 0;
  return g;
}

// The sprite keeps index 0 after it is taken and just moves to the free list number, so tests can
// go on reading its other fields.
bool taken(const GameState& g) {
  return g.world.sprites[0].statnum == FREE_STATNUM;
}

// Keeps the order of the events and skips those of other kinds.
std::vector<std::int32_t> sounds(const GameState& g) {
  std::vector<std::int32_t> out;
  for (const GameEvent& e : g.events) {
    if (const auto* s = std::get_if<GameEvent::Sound>(&e.event)) out.push_back(s->sound);
  }
  return out;
}

// ---- The table ----

TEST(PickupInfo, EveryTypeOfTheTableIsWellFormed) {
  // Numbers between 41 and 144 that are no pickups, besides the whole block 80 to 99 excluded
  // below.
  const std::vector<int> gaps{51, 52, 53, 54, 55, 56, 57, 58, 59, 61, 71, 74, 75, 77, 78};
  int pickups = 0;
  // The counter is an int on purpose: a 16-bit one would wrap from 0xFFFF to 0 and the loop would
  // not end.
  for (int type = 0; type <= 0xFFFF; ++type) {
    const PickupInfo info = pickup_info(static_cast<std::uint16_t>(type));
    const bool listed = type >= 41 && type <= 144 && !(type >= 80 && type <= 99) &&
                        std::find(gaps.begin(), gaps.end(), type) == gaps.end();
    ASSERT_EQ(info.kind != PickupKind::None, listed) << type;
    if (!listed) continue;
    ++pickups;
    EXPECT_TRUE(info.message.starts_with("Picked up ")) << type;
    switch (info.kind) {
      case PickupKind::Key:
        EXPECT_LT(info.value.number, 7u) << type;
        break;
      case PickupKind::Health:
        EXPECT_GT(info.amount, 0) << type;
        break;
      case PickupKind::Armour:
        EXPECT_LT(info.value.number, 3u) << type;
        break;
      case PickupKind::Weapon:
        // Weapon and ammunition numbers start at 1 in this table, unlike keys and armour classes,
        // for which 0 is valid.
        EXPECT_GE(info.value.number, 1u) << type;
        EXPECT_LT(info.value.number, WEAPON_ROWS) << type;
        break;
      case PickupKind::Ammo:
        EXPECT_GE(info.value.number, 1u) << type;
        EXPECT_LT(info.value.number, AMMO_TYPES) << type;
        break;
      case PickupKind::Item:
        EXPECT_LT(info.sub, ITEM_COUNT) << type;
        // ITEM_PICKUP_TYPES is the reverse table, from item index to sprite type, and the two must
        // be changed together.
        EXPECT_EQ(ITEM_PICKUP_TYPES[info.sub], type);
        break;
      case PickupKind::Powerup:
        EXPECT_LT(info.sub, 6u) << type;
        EXPECT_EQ(info.value.seconds, 30.0) << type;
        break;
      case PickupKind::Other:
        EXPECT_EQ(info.message, "Picked up an item") << type;
        break;
      case PickupKind::None:
        break;
    }
  }
  // 104 numbers from 41 to 144, less the block of 20 and the 15 gaps, leaves 69. A row added to
  // the table needs this test's range or gaps changed too.
  EXPECT_EQ(pickups, 144 - 41 + 1 - 20 - static_cast<int>(gaps.size()));
  // 131 is the Grave Mask of the 128..138 range.
  EXPECT_EQ(pickup_info(131).kind, PickupKind::Powerup);
  EXPECT_EQ(pickup_info(131).sub, 1);
  EXPECT_EQ(pickup_info(130).kind, PickupKind::Other);
}

// ---- The pickup step, kind by kind ----

struct PickupCase {
  const char* name;
  std::int16_t type;
  // Runs after the room is built and before the step, so it sets up just what the case depends on;
  // check runs after the step.
  std::function<void(GameState&)> before;
  bool taken;
  std::function<void(const GameState&)> check;
};

std::vector<PickupCase> pickup_cases() {
  std::vector<PickupCase> c;
  auto nothing = [](GameState&) {};
  c.push_back({"RedPotionFillsToTheCap", 111, [](GameState& g) { g.player.health = 98; }, true,
               [](const GameState& g) { EXPECT_EQ(g.player.health, 100); }});
  // A new state already has health 100, so the potion would change nothing and is left lying.
  c.push_back({"RedPotionAtFullHealthStays", 111, nothing, false,
               [](const GameState& g) { EXPECT_EQ(g.player.health, 100); }});
  // This type has a higher cap: from 150 it still heals, up to 200, where the red potion stops at
  // 100.
  c.push_back({"VitalSeedAboveTheCommonCap", 110, [](GameState& g) { g.player.health = 150; }, true,
               [](const GameState& g) { EXPECT_EQ(g.player.health, 200); }});
  c.push_back({"HerbPouch", 108, [](GameState& g) { g.player.health = 50; }, true,
               [](const GameState& g) { EXPECT_EQ(g.player.health, 70); }});
  // Armour is compared within its class and not added up: 100 keeps the basic armour out, while in
  // the next case 50 is raised to 100, not to 150.
  c.push_back({"BasicArmorDoesNotReplaceBetter", 140, [](GameState& g) { g.player.armor[0] = 100; },
               false, [](const GameState& g) { EXPECT_EQ(g.player.armor[0], 100); }});
  c.push_back({"WardArmorReplacesWorse", 143, [](GameState& g) { g.player.armor[0] = 50; }, true,
               [](const GameState& g) { EXPECT_EQ(g.player.armor[0], 100); }});
  c.push_back({"HeatArmorSetsItsClass", 139, nothing, true, [](const GameState& g) {
                 EXPECT_EQ(g.player.armor, (std::array<std::int32_t, 3>{0, 0, 200}));
               }});
  // Weapons and ammunition are numbered apart: this weapon is slot 3 and feeds ammunition slot 2,
  // and the weapon of type 42 below is slot 4 with ammunition slot 3.
  c.push_back({"NewWeaponWithAmmunition", 41, [](GameState& g) { g.arsenal.state = {}; }, true,
               [](const GameState& g) {
                 EXPECT_TRUE(g.arsenal.owned[3]);
                 EXPECT_EQ(g.arsenal.ammo[2], 8);
               }});
  c.push_back({"OwnedHookStays", 47, nothing, false, [](const GameState&) {}});
  // An owned weapon is worth taking for its ammunition alone, so it is refused once that is at the
  // maximum too.
  c.push_back({"OwnedWeaponAtMaximumStays", 42,
               [](GameState& g) {
                 g.arsenal.owned[4] = true;
                 g.arsenal.ammo[3] = MAX_AMMO[3];
               },
               false, [](const GameState& g) { EXPECT_EQ(g.arsenal.ammo[3], MAX_AMMO[3]); }});
  c.push_back({"ShellsCappedAtTheMaximum", 68, [](GameState& g) { g.arsenal.ammo[2] = 95; }, true,
               [](const GameState& g) { EXPECT_EQ(g.arsenal.ammo[2], MAX_AMMO[2]); }});
  c.push_back({"ShellsAtTheMaximumStay", 67, [](GameState& g) { g.arsenal.ammo[2] = MAX_AMMO[2]; },
               false, [](const GameState& g) { EXPECT_EQ(g.arsenal.ammo[2], MAX_AMMO[2]); }});
  c.push_back({"EffigyCharge", 70, nothing, true,
               [](const GameState& g) { EXPECT_EQ(g.arsenal.ammo[9], 1); }});
  c.push_back(
      {"IvoryKey", 100, nothing, true, [](const GameState& g) { EXPECT_TRUE(g.player.keys[0]); }});
  // The slot is the type less 100: 106 fills keys[6], just as 100 fills keys[0].
  c.push_back({"SeventhKey", 106, nothing, true,
               [](const GameState& g) { EXPECT_TRUE(g.player.keys[6]); }});
  c.push_back({"KeyHeldAlreadyStays", 102, [](GameState& g) { g.player.keys[2] = true; }, false,
               [](const GameState&) {}});
  // Selection starts at item 0, which has no charge here, so the new item takes it over. With a
  // charge of 10 in item 0, as in the next case, the selection stays.
  c.push_back(
      {"DeepSuitSelectedWhenTheSelectionIsEmpty", 118, nothing, true, [](const GameState& g) {
         EXPECT_EQ(g.inventory.amounts[1], 60.0);
         EXPECT_EQ(g.inventory.selected, 1u);
       }});
  c.push_back({"DeepSuitKeepsACharcedSelection", 118,
               [](GameState& g) { g.inventory.amounts[0] = 10; }, true,
               [](const GameState& g) { EXPECT_EQ(g.inventory.selected, 0u); }});
  c.push_back({"FullItemStays", 121, [](GameState& g) { g.inventory.amounts[2] = 1; }, false,
               [](const GameState&) {}});
  // The timer is set, not extended: 12.5 becomes 30, not 42.5. A longer timer, 45 in the next
  // case, is kept, and the pickup is used up all the same.
  c.push_back({"TwinGunsResetTo30", 117, [](GameState& g) { g.powerups.akimbo = 12.5; }, true,
               [](const GameState& g) { EXPECT_EQ(g.powerups.akimbo, 30.0); }});
  c.push_back({"TwinGunsKeepALongerTimer", 117, [](GameState& g) { g.powerups.akimbo = 45; }, true,
               [](const GameState& g) { EXPECT_EQ(g.powerups.akimbo, 45.0); }});
  c.push_back({"GraveMaskOfTheRange", 131, nothing, true,
               [](const GameState& g) { EXPECT_EQ(g.powerups.invulnerable, 30.0); }});
  c.push_back({"DuskCloak", 126, nothing, true,
               [](const GameState& g) { EXPECT_EQ(g.powerups.invisible, 30.0); }});
  c.push_back({"FuryCap", 127, nothing, true,
               [](const GameState& g) { EXPECT_EQ(g.powerups.fury, 30.0); }});
  // Kind Other needs no room or lack to be taken, unlike health, ammunition or keys.
  c.push_back({"OtherIsAlwaysTaken", 130, nothing, true, [](const GameState&) {}});
  c.push_back({"NotAPickup", 51, nothing, false, [](const GameState&) {}});
  return c;
}

class Pickup : public testing::TestWithParam<PickupCase> {};

TEST_P(Pickup, GivesWhatItsRowSays) {
  const PickupCase& pc = GetParam();
  auto g = game_with_sprite(pc.type);
  pc.before(*g);
  pickup_step(*g);
  EXPECT_EQ(taken(*g), pc.taken);
  pc.check(*g);
  const PickupInfo info = pickup_info(static_cast<std::uint16_t>(pc.type));
  if (pc.taken) {
    // The size is asserted first because the next line reads entry 0.
    ASSERT_EQ(g->message_log.size(), 1u);
    EXPECT_EQ(g->message_log[0], info.message);
    EXPECT_EQ(sounds(*g),
              std::vector<std::int32_t>{PICKUP_SOUNDS[static_cast<std::size_t>(info.kind)]});
    EXPECT_EQ(g->pickup_flash, 1.0);
    // A taken sprite is hidden and also loses its link to its extended record, which is why extra
    // must be -1.
    EXPECT_EQ(g->world.sprites[0].cstat, SpriteCstat::HIDDEN);
    EXPECT_EQ(g->world.sprites[0].extra, -1);
  } else {
    EXPECT_TRUE(g->message_log.empty());
    EXPECT_TRUE(g->events.empty());
    EXPECT_EQ(g->pickup_flash, 0.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Pickups, Pickup, testing::ValuesIn(pickup_cases()),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(PickupStep, ReachAndHeightWindow) {
  // The limits are inclusive: 160 units across, 4096 below the feet, and 15360 above them standing
  // or 9216 crouching. Each limit is tried at its last good value and one past it, with the other
  // distance well inside.
  struct Case {
    std::int32_t x;
    std::int32_t z;
    bool crouching;
    bool taken;
  };
  const Case cases[] = {
      {150, -5000, false, true},   {150, -5000, true, true},  {150, -15360, false, true},
      {150, -15361, false, false}, {150, -9216, true, true},  {150, -9217, true, false},
      {150, 4096, false, true},    {150, 4097, false, false}, {160, 0, false, true},
      {161, 0, false, false},
  };
  for (const Case& c : cases) {
    auto g = game_with_sprite(111, c.x, c.z);
    // At 50 the potion always has something to heal, so a refusal can come from the distance
    // alone.
    g->player.health = 50;
    g->player.crouching = c.crouching;
    pickup_step(*g);
    EXPECT_EQ(taken(*g), c.taken) << c.x << " " << c.z << " " << c.crouching;
  }
}

TEST(PickupStep, HiddenPickupIsNeverTaken) {
  auto g = game_with_sprite(111);
  g->player.health = 50;
  // The step has to look at this flag itself; the sprite is in reach and its potion would heal.
  g->world.sprites[0].cstat = SpriteCstat::HIDDEN;
  pickup_step(*g);
  EXPECT_FALSE(taken(*g));
  EXPECT_EQ(g->player.health, 50);
}

TEST(PickupStep, TakenPickupTogglesItsTrigger) {
  auto g = game_with_sprite(100, 100, 0, XSprite{});
  // The index must be read before the step, because taking the pickup sets extra to -1.
  const auto x = static_cast<std::size_t>(g->world.sprites[0].extra);
  pickup_step(*g);
  EXPECT_TRUE(taken(*g));
  EXPECT_EQ(g->world.xsprites[x].state, 1);
}

TEST(PickupStep, ProximitySpriteFiresOnce) {
  XSprite xs;
  xs.proximity = true;
  // Type 20 is not in the pickup table, so the sprite can fire but not be taken. At x -100 the
  // player is 300 units away, at x 0 he is 200, which is beyond the pickup reach of 160 yet enough
  // to fire.
  auto g = game_with_sprite(20, 200, 0, xs);
  const auto x = static_cast<std::size_t>(g->world.sprites[0].extra);
  // Too far, then in reach.
  g->player.x = -100;
  pickup_step(*g);
  EXPECT_FALSE(g->world.xsprites[x].is_triggered);
  g->player.x = 0;
  pickup_step(*g);
  EXPECT_TRUE(g->world.xsprites[x].is_triggered);
  EXPECT_EQ(g->world.xsprites[x].state, 1);
  // Out and back in: nothing more.
  g->player.x = -1000;
  pickup_step(*g);
  g->player.x = 0;
  pickup_step(*g);
  EXPECT_EQ(g->world.xsprites[x].state, 1);
  EXPECT_FALSE(taken(*g));
}

TEST(PickupStep, ProximityNeedsTheHeightToo) {
  XSprite xs;
  xs.proximity = true;
  // Across, 100 units is well in reach, so the height alone must keep the sprite from firing.
  auto g = game_with_sprite(20, 100, -16384, xs);
  pickup_step(*g);
  EXPECT_FALSE(g->world.xsprites[static_cast<std::size_t>(g->world.sprites[0].extra)].is_triggered);
}

// ---- Inventory keys ----

struct KeyCase {
  const char* name;
  std::array<double, ITEM_COUNT> amounts;
  std::array<bool, ITEM_COUNT> active;
  // Wider than any valid index, so that cases can put in values such as 2^32 + 3 or 7.
  std::uint64_t selected;
  std::int32_t health;
  TickInput input;
  std::uint64_t selected_after;
  std::array<double, ITEM_COUNT> amounts_after;
  std::array<bool, ITEM_COUNT> active_after;
  std::int32_t health_after;
  std::vector<std::string> messages;
  std::vector<std::int32_t> sounds;
};

// Each of these three helpers presses one key; the fields not named keep their defaults.
TickInput prev() {
  return {.prev_item = true};
}
TickInput next() {
  return {.next_item = true};
}
TickInput use() {
  return {.use_item = true};
}

// Amounts in item order, as the cases show: Surgeon's Kit, Deep Suit, Scrying Orb, Night Sight,
// Spring Boots.
constexpr std::array<double, ITEM_COUNT> FULL{100, 60, 1, 60, 60};
constexpr std::array<double, ITEM_COUNT> EMPTY{};
constexpr std::array<bool, ITEM_COUNT> OFF{};

std::vector<KeyCase> key_cases() {
  // Previous and next skip items without charge and wrap around: from 0, previous passes 4 and 3
  // and stops at 2. If nothing has charge, the selection stays. The kit spends one point of charge
  // for each point healed: health 40 needs 60, which leaves 40 of 100. With 25.5 left it heals 25,
  // to 65, and the remaining half is dropped. Using the orb reports its state without switching it
  // on.
  return {
      {"PrevFindsTheChargedItem",
       {0, 0, 5, 0, 0},
       OFF,
       0,
       100,
       prev(),
       2,
       {0, 0, 5, 0, 0},
       OFF,
       100,
       {},
       {}},
      {"PrevOnEmptyStays", EMPTY, OFF, 3, 100, prev(), 3, EMPTY, OFF, 100, {}, {}},
      {"NextOnEmptyStays", EMPTY, OFF, 0, 100, next(), 0, EMPTY, OFF, 100, {}, {}},
      {"PrevOnFullSteps", FULL, OFF, 0, 100, prev(), 4, FULL, OFF, 100, {}, {}},
      {"NextOnFullWraps", FULL, OFF, 4, 100, next(), 0, FULL, OFF, 100, {}, {}},
      // The selection is taken as a signed 32-bit value: 2^32 + 3 is 3.
      {"NextFromADamagedSelection",
       FULL,
       OFF,
       (1ull << 32) + 3,
       100,
       next(),
       4,
       FULL,
       OFF,
       100,
       {},
       {}},
      {"KitHeals",
       {100, 0, 0, 0, 0},
       OFF,
       0,
       40,
       use(),
       0,
       {40, 0, 0, 0, 0},
       OFF,
       100,
       {"Used Surgeon's Kit"},
       {780}},
      {"KitGivesWhatItHas",
       {25.5, 0, 0, 0, 0},
       OFF,
       0,
       40,
       use(),
       0,
       {0, 0, 0, 0, 0},
       OFF,
       65,
       {"Used Surgeon's Kit"},
       {780}},
      {"KitAtFullHealthDoesNothing", FULL, OFF, 0, 100, use(), 0, FULL, OFF, 100, {}, {}},
      {"OrbShowsItsState", FULL, OFF, 2, 100, use(), 2, FULL, OFF, 100, {"Scrying Orb off"}, {776}},
      {"DeepSuitOn",
       FULL,
       OFF,
       1,
       100,
       use(),
       1,
       FULL,
       {false, true, false, false, false},
       100,
       {"Deep Suit on"},
       {776}},
      {"BootsOff",
       FULL,
       {false, false, false, false, true},
       4,
       100,
       use(),
       4,
       FULL,
       OFF,
       100,
       {"Spring Boots off"},
       {776}},
      {"UseOnEmptyDoesNothing", EMPTY, OFF, 3, 100, use(), 3, EMPTY, OFF, 100, {}, {}},
      {"UseOnADamagedSelectionDoesNothing", FULL, OFF, 7, 100, use(), 7, FULL, OFF, 100, {}, {}},
  };
}

class InventoryKey : public testing::TestWithParam<KeyCase> {};

TEST_P(InventoryKey, OnPress) {
  const KeyCase& k = GetParam();
  GameState g;
  g.inventory.amounts = k.amounts;
  g.inventory.active = k.active;
  g.inventory.selected = k.selected;
  g.player.health = k.health;
  inventory_keys(g, k.input);
  EXPECT_EQ(g.inventory.selected, k.selected_after);
  EXPECT_EQ(g.inventory.amounts, k.amounts_after);
  EXPECT_EQ(g.inventory.active, k.active_after);
  EXPECT_EQ(g.player.health, k.health_after);
  EXPECT_EQ(g.message_log, k.messages);
  EXPECT_EQ(sounds(g), k.sounds);
  // Held down, the key does nothing more; released, the latch clears.
  const GameState after_press = g;
  // The same input again stands for a key held down. Without the latch, previous would step once
  // more, and a suit just switched on would go off.
  inventory_keys(g, k.input);
  EXPECT_EQ(g.inventory, after_press.inventory);
  EXPECT_EQ(g.message_log.size(), after_press.message_log.size());
  // An input with no key pressed is what clears the latches; they are summed so that one check
  // covers the three.
  inventory_keys(g, TickInput{});
  EXPECT_EQ(g.held_prev_item + g.held_next_item + g.held_use_item, 0);
}

INSTANTIATE_TEST_SUITE_P(Inventory, InventoryKey, testing::ValuesIn(key_cases()),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(InventoryKeys, PrevNextAndUseInOneTick) {
  GameState g;
  g.inventory.amounts = {50, 0, 0, 60, 0};
  g.inventory.selected = 0;
  g.player.health = 90;
  // Previous goes to the Night Sight, next back to the kit, which is then used.
  inventory_keys(g, TickInput{.prev_item = true, .next_item = true, .use_item = true});
  // Shows the order within one tick: previous wraps from 0 past the empty item 4 to 3, next passes
  // 4 again and returns to 0, and use then spends 10 of the 50 to lift health from 90 to 100.
  EXPECT_EQ(g.inventory.selected, 0u);
  EXPECT_EQ(g.player.health, 100);
  EXPECT_EQ(g.inventory.amounts[0], 40.0);
}

// ---- Queries for the HUD ----

TEST(Powerups, ActiveInFieldOrder) {
  Powerups p;
  EXPECT_TRUE(p.active().empty());
  p.fury = 3.5;
  p.invisible = 0.25;
  // A timer at or below zero does not count as running, so this entry must be missing from the
  // list. Fury is set before invisible, yet comes second, since field order decides.
  p.akimbo = -1;
  const ActivePowerups a = p.active();
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a.items[0].first, "Invisible");
  EXPECT_EQ(a.items[0].second, 0.25);
  EXPECT_EQ(a.items[1].first, "Fury");
  EXPECT_EQ(a.items[1].second, 3.5);
}

TEST(PicnumForType, FromTheLevelStartMap) {
  GameState g;
  // Just this one type is entered. A type without an entry gives nullopt and not picture 0, so the
  // caller can tell the two apart.
  g.pic_for_type[107] = 2169;
  EXPECT_EQ(picnum_for_type(g, 107), std::optional<std::int16_t>(2169));
  EXPECT_EQ(picnum_for_type(g, 118), std::nullopt);
}

}  // namespace
}  // namespace gw::inventory_test
