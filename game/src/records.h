// The game's plain value records besides the world and the triggers: the player, the
// weapon state, the carried items, the power-up timers, the per-sprite monster state, the
// input of one tick and the events queued for the application.
//
// Default values are the values at level start. The saved records (Player, TaggedIndex,
// Arsenal, WeaponState, Inventory, Powerups, AiState, ProjectileFlight) describe their fields
// once, in saved order; their byte forms:
//
//   Player     146 bytes, 154 when last_hit carries an index
//              0 x y z vx vy vz angle horizon (f64)  64 sector  68 on_ground  69 crouching
//              70 eye_height  78 health  82 armor[3]  94 dead  95 bob_phase
//              103 bob_amplitude  111 underwater  112 keys[8]  120 reserved_flag
//              121 jump_held  122 last_hit (u32 variant, u64 index for Wall/Sprite)
//              126 [134] reserved_index  130 [138] impact_speed  138 [146] jump_scale
//   Arsenal    90 bytes: 0 owned[11]  11 ammo[10]  51 current (u64)  59 pending (u64)
//              67 state (u32)  71 anim  75 anim_time  79 last_frame  83 alt_fire
//              84 barrels (byte)  85 akimbo  86 anim_rng
//   Inventory  53 bytes: 0 amounts[5] (f64)  40 active[5]  45 selected (u64)
//   Powerups   48 bytes: six f64
//   ProjectileFlight  32 bytes: 0 sprite (u64)  8 x y z (f64)
//   AiState    u32 variant index 0..8
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>

#include "game/save/saved_record.h"

namespace gw {

// `Player.ceiling_z` when no ceiling was found (the most negative finite double / 4).
inline constexpr double NO_CEILING_Z = -std::numeric_limits<double>::max() / 4;

// What a horizontal move collided with: nothing, a wall or a sprite, by index.
struct TaggedIndex {
  enum Kind : std::uint8_t { None, Wall, Sprite };
  Kind kind = None;
  std::uint64_t index = 0;  // meaningful for Wall and Sprite only

  static constexpr TaggedIndex none() { return {}; }
  static constexpr TaggedIndex wall(std::uint64_t i) { return {Wall, i}; }
  static constexpr TaggedIndex sprite(std::uint64_t i) { return {Sprite, i}; }

  bool operator==(const TaggedIndex&) const = default;

  template <class Self, class V>
  static constexpr void visit(Self& s, V& v) {
    v(s.kind);
    if (s.kind != None) v(s.index);
  }
  GW_SAVED_RECORD(TaggedIndex)
};
constexpr std::uint32_t variant_count(TaggedIndex::Kind) {
  return 3;
}

struct Player {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  double vx = 0.0;
  double vy = 0.0;
  double vz = 0.0;  // positive = downward
  double angle = 0.0;
  double horizon = 0.0;
  std::int32_t sector = -1;
  bool on_ground = true;
  bool crouching = false;
  double eye_height = 14336.0;
  std::int32_t health = 100;
  std::array<std::int32_t, 3> armor{};
  bool dead = false;
  double bob_phase = 0.0;
  double bob_amplitude = 0.0;
  bool underwater = false;
  std::array<bool, 8> keys{};  // key k (1..7) at index k - 1
  bool reserved_flag = false;
  bool jump_held = false;
  TaggedIndex last_hit;
  std::int32_t reserved_index = -1;
  double impact_speed = 0.0;
  double jump_scale = 1.0;
  // Not saved: the ceiling found by the last vertical step.
  double ceiling_z = NO_CEILING_Z;

  bool operator==(const Player&) const = default;

  template <class Self, class V>
  static constexpr void visit(Self& s, V& v) {
    v(s.x, s.y, s.z, s.vx, s.vy, s.vz, s.angle, s.horizon, s.sector, s.on_ground, s.crouching,
      s.eye_height, s.health, s.armor, s.dead, s.bob_phase, s.bob_amplitude, s.underwater, s.keys,
      s.reserved_flag, s.jump_held, s.last_hit, s.reserved_index, s.impact_speed, s.jump_scale);
  }
  GW_SAVED_RECORD(Player)
};

enum class WeaponState : std::uint8_t { Raising, Ready, Firing, Reloading, Lowering };
constexpr std::uint32_t variant_count(WeaponState) {
  return 5;
}

inline constexpr std::size_t WEAPON_ROWS = 11;
inline constexpr std::size_t AMMO_TYPES = 10;

// QAV id to the animation's length in ticks; the game tick builds it for `Arsenal::tick`.
using QavDurationMap = std::unordered_map<std::int32_t, std::int32_t>;

struct Arsenal {
  std::array<bool, WEAPON_ROWS> owned{false, true};  // only the Hay Hook
  std::array<std::int32_t, AMMO_TYPES> ammo{};
  std::uint64_t current = 1;
  std::uint64_t pending = 1;
  WeaponState state = WeaponState::Raising;
  std::int32_t anim = 0;
  std::int32_t anim_time = 0;
  std::int32_t last_frame = -1;
  bool alt_fire = false;
  std::uint8_t barrels = 2;
  bool akimbo = false;
  std::int32_t anim_rng = 7;

  bool operator==(const Arsenal&) const = default;

  // The weapon operations (game/weapons.cpp). A `current` or `pending` row outside the
  // weapon table is never used as an index: the operations act as if the Hay Hook were held.
  //
  // One step of the weapon state machine with the tick's fire buttons.
  void tick(bool fire, bool alt_fire, const QavDurationMap& lengths);
  // Gives a weapon row and ammunition for it; true when the weapon was new or ammunition
  // was added.
  bool give_weapon(std::uint64_t row, std::int32_t amount);
  // Whether the ammunition suffices for one shot of the row's primary or alternate mode.
  static bool can_fire(const std::array<std::int32_t, AMMO_TYPES>& ammo, std::uint64_t row,
                       bool alt);
  // A weapon-number request: lowers towards an owned weapon row (1 and up).
  void select_weapon(std::uint64_t row);
  // Starts the fire animation of the asked mode when the ammunition allows; true when
  // firing started, otherwise lowers to the best row with ammunition.
  bool start_firing(bool alt);

  template <class Self, class V>
  static constexpr void visit(Self& s, V& v) {
    v(s.owned, s.ammo, s.current, s.pending, s.state, s.anim, s.anim_time, s.last_frame, s.alt_fire,
      s.barrels, s.akimbo, s.anim_rng);
  }
  GW_SAVED_RECORD(Arsenal)
};

// The inventory items, by index into `Inventory.amounts`, `Inventory.active` and the tables
// below.
inline constexpr std::size_t ITEM_SURGEONS_KIT = 0;
inline constexpr std::size_t ITEM_DEEP_SUIT = 1;
inline constexpr std::size_t ITEM_SCRYING_ORB = 2;
inline constexpr std::size_t ITEM_NIGHT_SIGHT = 3;
inline constexpr std::size_t ITEM_SPRING_BOOTS = 4;
inline constexpr std::size_t ITEM_COUNT = 5;
inline constexpr std::array<std::string_view, ITEM_COUNT> ITEM_NAMES{
    "Surgeon's Kit", "Deep Suit", "Scrying Orb", "Night Sight", "Spring Boots"};
inline constexpr std::array<double, ITEM_COUNT> ITEM_FULL_AMOUNTS{100, 60, 1, 60, 60};

struct Inventory {
  std::array<double, ITEM_COUNT> amounts{};
  std::array<bool, ITEM_COUNT> active{};
  std::uint64_t selected = 0;

  bool operator==(const Inventory&) const = default;

  template <class Self, class V>
  static constexpr void visit(Self& s, V& v) {
    v(s.amounts, s.active, s.selected);
  }
  GW_SAVED_RECORD(Inventory)
};

// The running power-ups (name, seconds left) in field order; a fixed list, so the HUD can
// ask every frame without allocating.
struct ActivePowerups {
  std::array<std::pair<std::string_view, double>, 6> items{};
  std::size_t count = 0;

  const std::pair<std::string_view, double>* begin() const { return items.data(); }
  const std::pair<std::string_view, double>* end() const { return items.data() + count; }
  std::size_t size() const { return count; }
  bool empty() const { return count == 0; }
};

// Seconds left of each power-up; 0 or less is off.
struct Powerups {
  double invisible = 0.0;
  double invulnerable = 0.0;
  double akimbo = 0.0;
  double reflect = 0.0;
  double slow_fall = 0.0;
  double fury = 0.0;

  bool operator==(const Powerups&) const = default;

  // The power-ups whose timer is above 0 (game/inventory.cpp).
  ActivePowerups active() const;

  template <class Self, class V>
  static constexpr void visit(Self& s, V& v) {
    v(s.invisible, s.invulnerable, s.akimbo, s.reflect, s.slow_fall, s.fury);
  }
  GW_SAVED_RECORD(Powerups)
};

// Where a projectile in flight is, to a fraction of a unit: its sprite record holds the whole
// units (for drawing), this the exact point its flight goes on from. It counts only while the
// sprite is a projectile whose record holds this point's whole units (each truncated toward
// zero); once anything else has moved the sprite, or its slot has been reused, the record's
// own position holds.
struct ProjectileFlight {
  std::uint64_t sprite = 0;
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;

  bool operator==(const ProjectileFlight&) const = default;

  template <class Self, class V>
  static constexpr void visit(Self& s, V& v) {
    v(s.sprite, s.x, s.y, s.z);
  }
};
template <>
inline constexpr bool save::fixed_layout<ProjectileFlight> = true;

// The names the HUD shows, in field order.
inline constexpr std::array<std::string_view, 6> POWERUP_NAMES{
    "Invisible", "Invulnerable", "Twin Guns", "Mirror Shots", "Slow Fall", "Fury"};

enum class AiState : std::uint8_t {
  Idle,
  Rising,
  Wander,
  Waiting,
  Chase,
  Attacking,
  Pain,
  Dying,
  Dead,
};
constexpr std::uint32_t variant_count(AiState) {
  return 9;
}
// A monster in this state is alive: it has not begun to die.
constexpr bool is_alive(AiState s) {
  return s != AiState::Dying && s != AiState::Dead;
}

// The input of one game tick.
struct TickInput {
  double forward = 0.0;
  double strafe = 0.0;
  double turn = 0.0;
  double look = 0.0;
  bool weapon_request = false;
  std::uint8_t weapon = 0;  // the weapon row asked for, 0 none
  bool run = false;
  bool jump = false;
  bool crouch = false;
  bool use = false;
  bool fire = false;
  bool alt_fire = false;
  bool centre_view = false;
  bool prev_item = false;
  bool next_item = false;
  bool use_item = false;

  bool operator==(const TickInput&) const = default;
};

// The payloads of `GameEvent`, by variant.
namespace game_event {

struct Sound {
  std::int32_t sound = 0;
  bool operator==(const Sound&) const = default;
};
struct PositionalSound {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  std::int32_t sound = 0;
  bool operator==(const PositionalSound&) const = default;
};
struct Message {
  std::string text;
  bool operator==(const Message&) const = default;
};
struct LevelEnd {
  bool secret = false;
  bool operator==(const LevelEnd&) const = default;
};
struct UseNothing {
  bool operator==(const UseNothing&) const = default;
};
struct SectorNotice {
  std::uint64_t sector = 0;
  std::uint8_t state = 0;  // 1 on, 0 off
  bool busy_start = false;
  bool operator==(const SectorNotice&) const = default;
};
struct Switched {
  bool operator==(const Switched&) const = default;
};
struct OtherSound {
  std::int32_t sound = 0;
  bool operator==(const OtherSound&) const = default;
};
struct PlayerHurt {
  std::uint64_t damage = 0;
  bool operator==(const PlayerHurt&) const = default;
};
struct Restart {
  bool operator==(const Restart&) const = default;
};

}  // namespace game_event

// What the game queues for the application and the audio; `kind()` is the number the
// consumers switch on.
struct GameEvent {
  using Sound = game_event::Sound;
  using PositionalSound = game_event::PositionalSound;
  using Message = game_event::Message;
  using LevelEnd = game_event::LevelEnd;
  using UseNothing = game_event::UseNothing;
  using SectorNotice = game_event::SectorNotice;
  using Switched = game_event::Switched;
  using OtherSound = game_event::OtherSound;
  using PlayerHurt = game_event::PlayerHurt;
  using Restart = game_event::Restart;

  std::variant<Sound, PositionalSound, Message, LevelEnd, UseNothing, SectorNotice, Switched,
               OtherSound, PlayerHurt, Restart>
      event;

  std::uint32_t kind() const { return static_cast<std::uint32_t>(event.index()); }
  template <class Payload>
  bool is() const {
    return std::holds_alternative<Payload>(event);
  }
  bool operator==(const GameEvent&) const = default;
};

}  // namespace gw
