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
//
// The trigger system (triggers.cpp) carries the level's cause and effect. Every sector, wall
// and sprite with an X-record is an x-object with a state (0 off, 1 on), a busy value, a
// receive channel and a transmit channel with the command it sends there. Commands:
//
//   0, 1        set state 0 or 1          4           toggle by the state alone
//   2, 3, 13-19 toggle against a running change (also 22-255; the game uses 40 for Use,
//               42 for entering a sector and 43 for leaving it)
//   6, 7, 8     lock, unlock, toggle the lock (they reach locked objects too)
//   9, 10, 11   stop a running change     5, 12, 20, 21  nothing
//
// Channel 0 is no channel; channels 1 to 5 are the game's own (1 counter, 2 secret found,
// 3 message, 4 level end, 5 secret level end) and never reach receivers; channels 6 and up go
// to the receivers in `rx_map`. A state change sends at once, so chains of x-objects run
// depth-first inside the call that started them; a send nested deeper than
// MAX_SEND_DEPTH is dropped, which ends cycles of x-objects that switch each other, and so
// is every send past MAX_CHAIN_SENDS within one outermost call, which ends cycles that fan
// out to several receivers (those would otherwise take exponential time within the depth).
//
// A sector with a busy time changes state over that time: its `Busy` entry moves the busy
// value every tick and its geometry follows (sector_motion.h); the new state, its send and
// its wait event come when the entry finishes. Everything the rest of the game must react to
// is pushed to `effects` for the game to drain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "engine/geom.h"
#include "game/save/saved_record.h"

namespace gw {

struct World;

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

inline constexpr std::uint32_t MAX_SEND_DEPTH = 64;
inline constexpr std::uint32_t MAX_CHAIN_SENDS = 65536;

// A moving wall and its direction, +1 or -1.
struct MovingWall {
  std::uint64_t wall = 0;
  std::int32_t direction = 1;

  bool operator==(const MovingWall&) const = default;
};

// A sprite near a sliding or turning sector's walls that lay in its own sector before they
// moved, and whether it rested on that sector's floor.
struct SweptSprite {
  std::uint32_t sprite = 0;
  bool on_floor = false;

  bool operator==(const SweptSprite&) const = default;
};

// A wall point a slide or turn is about to move, and where to.
struct WallTarget {
  std::uint64_t wall = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;

  bool operator==(const WallTarget&) const = default;
};

// Working lists of `Triggers::tick`, kept so that a tick allocates nothing once they have
// grown. Empty between calls; not saved, and never part of a comparison.
struct TriggerScratch {
  std::vector<Event> due;
  std::vector<Busy> finished;
  // Each running change's busy value before this step moved it, by place in `busy`.
  std::vector<double> busy_before;
  // The sprites by sector while a trigger step moves sectors (sector s lists
  // sector_sprites[sector_sprite_start[s] .. sector_sprite_start[s + 1]]); empty between
  // steps.
  std::vector<std::uint32_t> sector_sprite_start;
  std::vector<std::uint32_t> sector_sprites;
  // The hash table of `PointWalls::rebuild` while `build` runs; empty between calls.
  std::vector<std::uint32_t> point_slots;
  // The walls a sliding or rotating sector moves, refilled for each sector it moves, with the
  // points they move to.
  std::vector<MovingWall> moving_walls;
  std::vector<WallTarget> wall_targets;
  // The sprites that such a move may sweep into another sector, refilled for each move, and
  // the sector searches that find their new sectors.
  std::vector<SweptSprite> swept;
  GeomScratch geom;
  // Set whenever sector motion moves a wall; the game tick clears it once it has found the
  // player's sector again.
  bool walls_moved = false;

  bool operator==(const TriggerScratch&) const { return true; }
};

// A body that a moving floor or ceiling leaves room for: an upright cylinder from its feet
// (`z`, which grows downward) up to `height` above them, standing in `sector`.
struct Body {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  double radius = 0.0;
  double height = 0.0;
  std::int32_t sector = -1;

  bool operator==(const Body&) const = default;
};

// The walls that share each wall's loaded point, in one flat table: wall w's group is
// `walls[start[group[w]] .. start[group[w] + 1]]`, ascending, and holds w itself.
struct PointWalls {
  std::vector<std::uint64_t> group;  // per wall
  std::vector<std::uint64_t> start;  // per group, and one past the last
  std::vector<std::uint64_t> walls;  // grouped by point
  // The points a table rebuilt in place was grouped from (a new table keeps none, so that it
  // takes no more memory than before). A level's loaded points never change, so a rebuild for
  // the level the table holds already finds them equal and keeps the table.
  std::vector<std::pair<std::int32_t, std::int32_t>> built_from;

  // Groups the walls by their points (one entry per wall).
  static PointWalls of(const std::vector<std::pair<std::int32_t, std::int32_t>>& points);
  // The same into this table, keeping its memory, or nothing when the table was grouped from
  // these points already; `slots` holds the hash table meanwhile and is left empty (with its
  // memory).
  void rebuild(const std::vector<std::pair<std::int32_t, std::int32_t>>& points,
               std::vector<std::uint32_t>& slots);

  std::size_t size() const { return group.size(); }
  bool empty() const { return group.empty(); }
  void clear() {
    group.clear();
    start.clear();
    walls.clear();
    built_from.clear();
  }
  std::span<const std::uint64_t> operator[](std::size_t w) const {
    const std::uint64_t g = group[w];
    return std::span<const std::uint64_t>(walls).subspan(start[g], start[g + 1] - start[g]);
  }

  // The tables alone: the kept points only tell whether a rebuild has anything to do.
  bool operator==(const PointWalls& other) const {
    return group == other.group && start == other.start && walls == other.walls;
  }
};

// Which lists of a world may hold objects with extension records: a list marked false holds
// none (every `extra` is 0 or less), and `Triggers::build` does not search it.
struct ExtendedLists {
  bool sectors = true;
  bool walls = true;
  bool sprites = true;
};

// The trigger state of one level. Every operation takes the world it acts on; the triggers
// keep no reference to it.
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

  // Not saved; rebuilt from the world at creation and after loading (a load into a used
  // state also resets the counters and empties the scratch below, in save_game.cpp).
  std::unordered_map<std::uint32_t, std::vector<ObjRef>> rx_map;
  PointWalls point_walls;
  std::unordered_set<std::uint64_t> frozen;
  // Sends in progress on the call stack, and sends made since the outermost one began
  // (both 0 between calls); not saved.
  std::uint32_t send_depth = 0;
  std::uint32_t chain_sends = 0;
  TriggerScratch scratch;

  // Defined in triggers.cpp: copying, moving, destroying and comparing the triggers instantiate the
  // operations of every list it holds, which each including file would otherwise compile
  // again.
  Triggers();
  Triggers(const Triggers&);
  Triggers(Triggers&&) noexcept;
  Triggers& operator=(const Triggers&);
  Triggers& operator=(Triggers&&) noexcept;
  ~Triggers();
  bool operator==(const Triggers&) const;

  // Fresh triggers for a level: every list empty, then `build`.
  static Triggers create(const World& world);

  // Rebuilds `rx_map`, `point_walls` and `frozen` from the world (sector_motion.cpp). The
  // lists that `lists` marks as without extension records are not searched for receivers, and
  // without XSectors no sector slides.
  void build(const World& world, ExtendedLists lists = {});

  // Sends a command on a channel: channels 1 to 5 push their effect, higher channels
  // operate every receiver in `rx_map` in list order.
  void send(World& world, std::uint32_t channel, std::uint8_t command);
  // Applies a command to one x-object; nothing for an object without an X-record.
  void operate(World& world, ObjRef obj, std::uint8_t command);
  // The toggle rule: the reverse of a running change, else 1 for state 0 and 0 otherwise.
  std::uint8_t toggle_state(ObjRef obj, std::uint8_t state) const;
  // Moves an x-object towards a new state: walls, sprites and sectors without a busy time
  // at once, other sectors over their busy time.
  void set_state(World& world, ObjRef obj, std::uint8_t new_state);
  // Records a reached state: its effect, its send and its wait event.
  void state_changed(World& world, ObjRef obj, std::uint8_t new_state);
  // One trigger step: due events, then the running changes. A floor or ceiling that would
  // close on one of `bodies` (by `heights_meet_body`, sector_motion.h) does not move: its
  // change goes back the way it came, or waits where it is while going back would close on
  // a body too.
  void tick(World& world, std::span<const Body> bodies = {});

  template <class Self, class V>
  static void visit(Self& s, V& v) {
    v(s.now, s.events, s.busy, s.effects, s.carries, s.xforms, s.slide_ref, s.channel1_count,
      s.secrets_found);
  }
  GW_SAVED_RECORD(Triggers)
};

// The Use action on a sprite or a wall; true when something was used. A sprite index
// outside the world's list gives false, and so does a wall index outside it.
bool use_sprite(Triggers& triggers, World& world, std::uint64_t sprite);
bool use_wall(Triggers& triggers, World& world, std::uint64_t wall);

}  // namespace gw
