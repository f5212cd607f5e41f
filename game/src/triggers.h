// The records of the level's trigger system and their saved form.
//
// Trigger time counts ticks of 1/120 s in `Triggers.now`; busy values run from 0 (off) to
// 65536 (on). Saved layouts (bytes):
//
//   ObjRef         u32 variant (0 sector, 1 wall, 2 sprite), u64 index              12
//   Event          u64 time, ObjRef obj, u8 cmd                                       21
//   Busy           ObjRef obj, u32 target, f64 rate, f64 pos                          32
//   Xform          f64 dx, dy, angle, pivot_x, pivot_y                                40
//   Carry          u64 sector, Xform old, Xform new                                   88
//   TriggerEffect  u32 variant, payload            5, 4, 8, 8, 13, 13, 17, 12 by variant
//   Triggers       u64 now, lists of events, busy, effects, carries, maps xforms and
//                  slide_ref (keys ascending), i32 channel1_count, i32 secrets_found
#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "save/encoding.h"

namespace gw {

// A sector, wall or sprite, by index into the world's lists.
struct ObjRef {
  enum Kind : std::uint8_t { Sector, Wall, Sprite };
  Kind kind = Sector;
  std::uint64_t index = 0;

  static constexpr ObjRef sector(std::uint64_t i) { return {Sector, i}; }
  static constexpr ObjRef wall(std::uint64_t i) { return {Wall, i}; }
  static constexpr ObjRef sprite(std::uint64_t i) { return {Sprite, i}; }

  bool operator==(const ObjRef&) const = default;

  template <class Self, class V>
  static constexpr void visit(Self& s, V& v) {
    v(s.kind, s.index);
  }
  GW_SAVED_RECORD(ObjRef)
};
constexpr std::uint32_t variant_count(ObjRef::Kind) {
  return 3;
}

// A command scheduled for the tick at which `Triggers.now` equals `time`.
struct Event {
  std::uint64_t time = 0;
  ObjRef obj;
  std::uint8_t cmd = 0;

  bool operator==(const Event&) const = default;

  template <class Self, class V>
  static constexpr void visit(Self& s, V& v) {
    v(s.time, s.obj, s.cmd);
  }
  GW_SAVED_RECORD(Event)
};

// A timed state change in progress.
struct Busy {
  ObjRef obj;
  std::uint32_t target = 0;  // 0 or 65536
  double rate = 0.0;         // busy units per tick
  double pos = 0.0;          // current busy value

  bool operator==(const Busy&) const = default;

  template <class Self, class V>
  static constexpr void visit(Self& s, V& v) {
    v(s.obj, s.target, s.rate, s.pos);
  }
  GW_SAVED_RECORD(Busy)
};

// The rigid transform of a moved sector relative to its loaded position.
struct Xform {
  double dx = 0.0;
  double dy = 0.0;
  double angle = 0.0;  // radians
  double pivot_x = 0.0;
  double pivot_y = 0.0;

  bool operator==(const Xform&) const = default;

  template <class Self, class V>
  static constexpr void visit(Self& s, V& v) {
    v(s.dx, s.dy, s.angle, s.pivot_x, s.pivot_y);
  }
  GW_SAVED_RECORD(Xform)
};

// One change of a sector's transform during the current tick.
struct Carry {
  std::uint64_t sector = 0;
  Xform old;
  Xform new_;  // the transform after the change

  bool operator==(const Carry&) const = default;

  template <class Self, class V>
  static constexpr void visit(Self& s, V& v) {
    v(s.sector, s.old, s.new_);
  }
  GW_SAVED_RECORD(Carry)
};

// The payloads of `TriggerEffect`, by variant.
namespace trigger_effect {

struct LevelEnd {
  bool secret = false;
  bool operator==(const LevelEnd&) const = default;
  template <class Self, class V>
  static constexpr void visit(Self& s, V& v) {
    v(s.secret);
  }
};
struct SecretFound {
  bool operator==(const SecretFound&) const = default;
};
struct Counter {
  std::int32_t count = 0;  // channel1_count after the increment
  bool operator==(const Counter&) const = default;
  template <class Self, class V>
  static constexpr void visit(Self& s, V& v) {
    v(s.count);
  }
};
struct Message {
  std::uint32_t number = 0;  // the level message number
  bool operator==(const Message&) const = default;
  template <class Self, class V>
  static constexpr void visit(Self& s, V& v) {
    v(s.number);
  }
};
struct BusyStart {
  std::uint64_t sector = 0;
  bool state = false;  // target state
  bool operator==(const BusyStart&) const = default;
  template <class Self, class V>
  static constexpr void visit(Self& s, V& v) {
    v(s.sector, s.state);
  }
};
struct SectorState {
  std::uint64_t sector = 0;
  bool on = false;  // the new state is 1
  bool operator==(const SectorState&) const = default;
  template <class Self, class V>
  static constexpr void visit(Self& s, V& v) {
    v(s.sector, s.on);
  }
};
struct Switched {
  ObjRef obj;  // a wall or sprite
  std::uint8_t state = 0;
  bool operator==(const Switched&) const = default;
  template <class Self, class V>
  static constexpr void visit(Self& s, V& v) {
    v(s.obj, s.state);
  }
};
struct Teleport {
  std::uint64_t sector = 0;
  bool operator==(const Teleport&) const = default;
  template <class Self, class V>
  static constexpr void visit(Self& s, V& v) {
    v(s.sector);
  }
};

}  // namespace trigger_effect

// What the trigger system reports to the game; the variant index is the saved one.
struct TriggerEffect {
  using LevelEnd = trigger_effect::LevelEnd;
  using SecretFound = trigger_effect::SecretFound;
  using Counter = trigger_effect::Counter;
  using Message = trigger_effect::Message;
  using BusyStart = trigger_effect::BusyStart;
  using SectorState = trigger_effect::SectorState;
  using Switched = trigger_effect::Switched;
  using Teleport = trigger_effect::Teleport;

  std::variant<LevelEnd, SecretFound, Counter, Message, BusyStart, SectorState, Switched, Teleport>
      effect;

  bool operator==(const TriggerEffect&) const = default;

  template <class Self, class V>
  static constexpr void visit(Self& s, V& v) {
    v(s.effect);
  }
  GW_SAVED_RECORD(TriggerEffect)
};

// The trigger state of one level.
struct Triggers {
  // Saved, in saved order.
  std::uint64_t now = 0;
  std::vector<Event> events;
  std::vector<Busy> busy;
  std::vector<TriggerEffect> effects;
  std::vector<Carry> carries;
  std::unordered_map<std::uint64_t, Xform> xforms;
  std::unordered_map<std::uint64_t, double> slide_ref;
  std::int32_t channel1_count = 0;
  std::int32_t secrets_found = 0;

  // Not saved; rebuilt from the world at creation and after loading.
  std::unordered_map<std::uint32_t, std::vector<ObjRef>> rx_map;
  std::vector<std::vector<std::uint64_t>> point_walls;
  std::unordered_set<std::uint64_t> frozen;

  bool operator==(const Triggers&) const = default;

  template <class Self, class V>
  static void visit(Self& s, V& v) {
    v(s.now, s.events, s.busy, s.effects, s.carries, s.xforms, s.slide_ref, s.channel1_count,
      s.secrets_found);
  }
  GW_SAVED_RECORD(Triggers)
};

static_assert(save::fixed_size_of<ObjRef>() == 12);
static_assert(save::fixed_size_of<Event>() == 21);
static_assert(save::fixed_size_of<Busy>() == 32);
static_assert(save::fixed_size_of<Xform>() == 40);
static_assert(save::fixed_size_of<Carry>() == 88);
static_assert(save::encoded_size_of(TriggerEffect{TriggerEffect::LevelEnd{}}) == 5);
static_assert(save::encoded_size_of(TriggerEffect{TriggerEffect::SecretFound{}}) == 4);
static_assert(save::encoded_size_of(TriggerEffect{TriggerEffect::Counter{}}) == 8);
static_assert(save::encoded_size_of(TriggerEffect{TriggerEffect::Message{}}) == 8);
static_assert(save::encoded_size_of(TriggerEffect{TriggerEffect::BusyStart{}}) == 13);
static_assert(save::encoded_size_of(TriggerEffect{TriggerEffect::SectorState{}}) == 13);
static_assert(save::encoded_size_of(TriggerEffect{TriggerEffect::Switched{}}) == 17);
static_assert(save::encoded_size_of(TriggerEffect{TriggerEffect::Teleport{}}) == 12);

}  // namespace gw
