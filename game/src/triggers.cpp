#include "game/triggers.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/numeric.h"
#include "game/sector_motion.h"
#include "game/types.h"
#include "game/world.h"

namespace gw {
namespace {

// The busy value of a state: 0 or 65536.
std::uint32_t busy_of(std::uint8_t state) {
  return static_cast<std::uint32_t>(state) << 16;
}

std::uint32_t xobject_busy(const World& world, ObjRef obj) {
  if (obj.index > static_cast<std::uint64_t>(INT64_MAX)) return 0;
  const auto i = static_cast<std::int64_t>(obj.index);
  switch (obj.kind) {
    case ObjRef::Sector:
      if (const XSector* x = world.xsector_of(i)) return x->busy;
      return 0;
    case ObjRef::Wall:
      if (const XWall* x = world.xwall_of(i)) return x->busy;
      return 0;
    case ObjRef::Sprite:
      if (const XSprite* x = world.xsprite_of(i)) return x->busy;
      return 0;
  }
  return 0;
}

const XSector* xsector_at(const World& world, std::uint64_t sector) {
  if (sector > static_cast<std::uint64_t>(INT64_MAX)) return nullptr;
  return world.xsector_of(static_cast<std::int64_t>(sector));
}

// A sector's fraction t shaped by a busy wave.
double shape_by_wave(double t, std::uint8_t wave) {
  switch (wave) {
    case 1:
      return t >= 0.5 ? 1.0 : 0.0;
    case 2:
      return (1.0 - std::cos(std::numbers::pi * t)) * 0.5;
    case 3:
      return t * t;
    case 4:
      return 1.0 - (1.0 - t) * (1.0 - t);
    default:
      return t;
  }
}

// The trigger fields that a reached state acts on, read right after the state is written.
struct Reached {
  std::uint32_t wait = 0;
  std::uint8_t return_state = 0;
  bool sends = false;
  std::uint32_t tx_id = 0;
  std::uint8_t command = 0;
  bool once = false;
};

template <class X>
Reached reached_fields(const X& x, std::uint8_t new_state) {
  Reached r;
  r.sends = (new_state == 1 && x.trigger_on) || (new_state == 0 && x.trigger_off);
  r.tx_id = x.tx_id;
  r.command = x.command;
  r.once = x.trigger_once;
  return r;
}

// A busy value moved by one step of `rate` towards `target`, not past it.
double step_towards(double pos, double rate, std::uint32_t target) {
  const double t = target;
  return t > pos ? std::min(pos + rate, t) : std::max(pos - rate, t);
}

// The sector's busy time towards a new state: `busy_time_a` to turn on, `busy_time_b` (else
// `busy_time_a`) to turn off; 0 without an XSector.
std::uint32_t busy_time_towards(const World& world, std::uint64_t sector, std::uint8_t state) {
  const XSector* x = xsector_at(world, sector);
  if (!x) return 0;
  return state != 0 ? x->busy_time_a : x->busy_time_b != 0 ? x->busy_time_b : x->busy_time_a;
}

// The fraction a running change puts its sector at: its busy value over 65536, shaped by the
// wave of its direction.
double busy_fraction(const World& world, const Busy& b) {
  const double t = std::clamp(b.pos / 65536.0, 0.0, 1.0);
  const XSector* x = xsector_at(world, b.obj.index);
  if (!x) return t;
  return shape_by_wave(t, b.target != 0 ? x->busy_wave_a : x->busy_wave_b);
}

// A change whose next step would close its sector on a body goes back from where it stood,
// towards the state it came from, at the busy time of that direction (its own rate when that
// time is 0), as a new start; its state stays until it gets there. When the way back would
// close on a body too, it waits where it stood, as it was.
void turn_back(Triggers& triggers, const World& world, Busy& b, double stood,
               std::span<const Body> bodies) {
  Busy back = b;
  back.pos = stood;
  back.target = b.target != 0 ? 0 : 65536;
  const auto state = static_cast<std::uint8_t>(back.target >> 16);
  if (const std::uint32_t time = busy_time_towards(world, b.obj.index, state); time != 0)
    back.rate = 65536.0 / static_cast<double>(static_cast<std::uint64_t>(time) * 6);
  Busy first = back;
  first.pos = step_towards(back.pos, back.rate, back.target);
  if (heights_meet_body(world, b.obj.index, busy_fraction(world, first), bodies)) {
    b.pos = stood;
    return;
  }
  b = back;
  triggers.effects.push_back({TriggerEffect::BusyStart{b.obj.index, state != 0}});
}

}  // namespace

Triggers::Triggers() = default;
Triggers::Triggers(const Triggers&) = default;
Triggers::Triggers(Triggers&&) noexcept = default;
Triggers& Triggers::operator=(const Triggers&) = default;
Triggers& Triggers::operator=(Triggers&&) noexcept = default;
Triggers::~Triggers() = default;
bool Triggers::operator==(const Triggers&) const = default;

Triggers Triggers::create(const World& world) {
  Triggers t;
  t.build(world);
  return t;
}

void Triggers::send(World& world, std::uint32_t channel, std::uint8_t command) {
  if (send_depth >= MAX_SEND_DEPTH || chain_sends >= MAX_CHAIN_SENDS) return;
  ++send_depth;
  ++chain_sends;
  switch (channel) {
    case CHANNEL_NONE:
      break;
    case CHANNEL_COUNTER:
      channel1_count += 1;
      effects.push_back({TriggerEffect::Counter{channel1_count}});
      break;
    case CHANNEL_SECRET:
      secrets_found += 1;
      effects.push_back({TriggerEffect::SecretFound{}});
      break;
    case CHANNEL_MESSAGE:
      effects.push_back({TriggerEffect::Message{command}});
      break;
    case CHANNEL_LEVEL_END:
      effects.push_back({TriggerEffect::LevelEnd{false}});
      break;
    case CHANNEL_SECRET_LEVEL_END:
      effects.push_back({TriggerEffect::LevelEnd{true}});
      break;
    default:
      if (auto it = rx_map.find(channel); it != rx_map.end()) {
        // The receivers' commands run in the middle of the walk; they never change the
        // receiver map (only `build` does), so the list is walked where it lies.
        const std::vector<ObjRef>& receivers = it->second;
        for (const ObjRef& r : receivers) operate(world, r, command);
      }
      break;
  }
  if (--send_depth == 0) chain_sends = 0;
}

void Triggers::operate(World& world, ObjRef obj, std::uint8_t command) {
  const std::optional<XObjectState> xs = xobject_state(world, obj);
  if (!xs) return;
  if (command == CMD_LOCK || command == CMD_UNLOCK || command == CMD_TOGGLE_LOCK) {
    set_xobject_locked(world, obj,
                       static_cast<std::uint8_t>(command == CMD_LOCK     ? 1
                                                 : command == CMD_UNLOCK ? 0
                                                                         : 2));
    return;
  }
  if (xs->locked) return;
  if (obj.kind == ObjRef::Sector) {
    const std::int16_t type = world.sectors[obj.index].lotag;
    if (type == SECTOR_TELEPORT || type == SECTOR_TELEPORT_ALT) {
      effects.push_back({TriggerEffect::Teleport{obj.index}});
      return;
    }
    if (type == SECTOR_NO_COMMANDS) return;
  }
  std::uint8_t new_state = 0;
  switch (command) {
    case CMD_OFF:
    case CMD_ON:
      new_state = command;
      break;
    case CMD_TOGGLE_STATE:
      new_state = xs->state == 0 ? 1 : 0;
      break;
    case CMD_STOP:
    case 10:
    case CMD_STOP_LAST:
      if (auto it =
              std::find_if(busy.begin(), busy.end(), [&](const Busy& b) { return b.obj == obj; });
          it != busy.end()) {
        busy.erase(it);
      }
      return;
    case CMD_NOTHING:
    case 12:
    case 20:
    case 21:
      return;
    default:
      new_state = toggle_state(obj, xs->state);
      break;
  }
  set_state(world, obj, new_state);
}

std::uint8_t Triggers::toggle_state(ObjRef obj, std::uint8_t state) const {
  for (const Busy& b : busy) {
    if (b.obj == obj) return b.target != 65536 ? 1 : 0;
  }
  return state == 0 ? 1 : 0;
}

void Triggers::set_state(World& world, ObjRef obj, std::uint8_t new_state) {
  const std::optional<XObjectState> xs = xobject_state(world, obj);
  const std::uint8_t state = xs ? xs->state : 0;
  const std::uint32_t busy_now = xobject_busy(world, obj);
  auto running = [&] {
    return std::find_if(busy.begin(), busy.end(), [&](const Busy& b) { return b.obj == obj; });
  };
  if (running() == busy.end() && state == new_state && busy_now == busy_of(new_state)) return;

  if (obj.kind != ObjRef::Sector) {
    if (auto it = running(); it != busy.end()) busy.erase(it);
    set_xobject_busy(world, obj, busy_of(new_state));
    state_changed(world, obj, new_state);
    return;
  }

  const std::uint32_t busy_time = busy_time_towards(world, obj.index, new_state);
  if (auto it = running(); it != busy.end()) busy.erase(it);
  if (busy_time != 0) {
    effects.push_back({TriggerEffect::BusyStart{obj.index, new_state != 0}});
    const auto ticks = static_cast<std::uint64_t>(busy_time) * 6;
    busy.push_back(Busy{obj, busy_of(new_state), 65536.0 / static_cast<double>(ticks),
                        static_cast<double>(busy_now)});
    return;
  }
  set_xobject_busy(world, obj, busy_of(new_state));
  move_sector(*this, world, obj.index, static_cast<double>(new_state));
  state_changed(world, obj, new_state);
}

void Triggers::state_changed(World& world, ObjRef obj, std::uint8_t new_state) {
  if (obj.index > static_cast<std::uint64_t>(INT64_MAX)) return;
  const auto i = static_cast<std::int64_t>(obj.index);
  Reached r;
  switch (obj.kind) {
    case ObjRef::Sector: {
      XSector* x = world.xsector_of(i);
      if (!x) return;
      x->state = new_state;
      r = reached_fields(*x, new_state);
      r.wait = new_state == 1 ? x->wait_time_a : x->wait_time_b;
      r.return_state = static_cast<std::uint8_t>(1 - new_state);
      effects.push_back({TriggerEffect::SectorState{obj.index, new_state == 1}});
      break;
    }
    case ObjRef::Wall: {
      XWall* x = world.xwall_of(i);
      if (!x) return;
      x->state = new_state;
      r = reached_fields(*x, new_state);
      r.wait = x->wait_time;
      r.return_state = x->rest_state ? 1 : 0;
      effects.push_back({TriggerEffect::Switched{obj, new_state}});
      break;
    }
    case ObjRef::Sprite: {
      XSprite* x = world.xsprite_of(i);
      if (!x) return;
      x->state = new_state;
      r = reached_fields(*x, new_state);
      r.wait = x->wait_time;
      r.return_state = x->rest_state ? 1 : 0;
      effects.push_back({TriggerEffect::Switched{obj, new_state}});
      break;
    }
  }
  if (r.sends) {
    send(world, r.tx_id, r.command);
    if (r.once) set_xobject_locked(world, obj, 1);
  }
  if (r.wait != 0 && new_state != r.return_state) {
    events.push_back(Event{now + static_cast<std::uint64_t>(r.wait) * 6, obj,
                           static_cast<std::uint8_t>(r.return_state == 1 ? 1 : 0)});
  }
}

void Triggers::tick(World& world, std::span<const Body> bodies) {
  now += 1;

  // Scratch lists of this object: no allocation once they have grown. The due events are
  // ordered by insertion sort (stable, in place), as std::stable_sort may allocate.
  std::vector<Event>& due = scratch.due;
  due.clear();
  std::erase_if(events, [&](const Event& e) {
    if (e.time > now) return false;
    due.push_back(e);
    return true;
  });
  for (std::size_t i = 1; i < due.size(); ++i) {
    const Event e = due[i];
    std::size_t j = i;
    for (; j > 0 && e.time < due[j - 1].time; --j) due[j] = due[j - 1];
    due[j] = e;
  }
  for (const Event& e : due) operate(world, e.obj, e.cmd);
  due.clear();

  std::vector<Busy>& finished = scratch.finished;
  std::vector<double>& before = scratch.busy_before;
  finished.clear();
  before.clear();
  for (Busy& b : busy) {
    before.push_back(b.pos);
    b.pos = step_towards(b.pos, b.rate, b.target);
    if (std::abs(b.pos - b.target) < 0.5) finished.push_back(b);
  }

  // Setting busy values and moving sectors leave the busy list as it is; it is walked by
  // index over the entries present now, each taken by value.
  const std::size_t running = busy.size();
  if (running != 0) index_sprites_by_sector(*this, world);
  for (std::size_t i = 0; i < running && i < busy.size(); ++i) {
    // A floor or ceiling that would close on a body stays where it was this step.
    const bool sector = busy[i].obj.kind == ObjRef::Sector;
    const double fraction = sector ? busy_fraction(world, busy[i]) : 0.0;
    const bool held = sector && heights_meet_body(world, busy[i].obj.index, fraction, bodies);
    if (held) {
      turn_back(*this, world, busy[i], before[i], bodies);
      std::erase_if(finished, [&](const Busy& f) { return f.obj == busy[i].obj; });
    }
    const Busy b = busy[i];
    set_xobject_busy(world, b.obj, saturate_trunc<std::uint32_t>(b.pos));
    if (!sector || held) continue;
    move_sector(*this, world, b.obj.index, fraction);
  }

  for (const Busy& f : finished) {
    std::erase_if(busy, [&](const Busy& b) { return b.obj == f.obj; });
    state_changed(world, f.obj, static_cast<std::uint8_t>(f.target >> 16));
  }
  finished.clear();
  drop_sprite_index(*this);
}

bool use_sprite(Triggers& triggers, World& world, std::uint64_t sprite) {
  if (sprite >= world.sprites.size()) return false;
  const XSprite* x = world.xsprite_of(static_cast<std::int64_t>(sprite));
  if (!x || (x->tx_id == 0 && !x->push)) return false;
  if (x->locked) return true;
  const ObjRef obj = ObjRef::sprite(sprite);
  triggers.set_state(world, obj, triggers.toggle_state(obj, x->state));
  return true;
}

bool use_wall(Triggers& triggers, World& world, std::uint64_t wall) {
  if (wall >= world.walls.size()) return false;
  bool used = false;
  if (const XWall* x = world.xwall_of(static_cast<std::int64_t>(wall))) {
    if (x->tx_id != 0 || x->trigger_push || world.walls[wall].lotag > LAST_PLAIN_WALL_TYPE) {
      used = true;
      if (!x->locked) {
        const ObjRef obj = ObjRef::wall(wall);
        triggers.set_state(world, obj, triggers.toggle_state(obj, x->state));
      }
    }
  }
  const std::int16_t next = world.walls[wall].nextsector;
  if (next >= 0) {
    const XSector* xs = world.xsector_of(next);
    if (xs && (xs->push || xs->wallpush)) {
      triggers.operate(world, ObjRef::sector(static_cast<std::uint64_t>(next)), 40);
      used = true;
    }
  }
  return used;
}

}  // namespace gw
