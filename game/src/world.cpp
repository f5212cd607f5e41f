/*
 * Builds the live level out of a parsed map and answers lookups on it afterwards. `World::create`
 * takes the map's lists over, copies out the loaded heights, points, positions and shades, and
 * then links the room-over-room markers, a step that reads the sprites, sectors and X-records
 * already in place. Lookups of extension records go through `extension_of`, so the accessors, the
 * start search and the x-object functions share one rule for a missing record. The base lists and
 * `sprite_rt` run parallel to their record lists, so one index serves both.
 */
#include "game/world.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "engine/numeric.h"

namespace gw {
namespace {

bool is_ror_marker_type(std::int16_t t) {
  return std::find(std::begin(ROR_MARKER_TYPES), std::end(ROR_MARKER_TYPES), t) !=
         std::end(ROR_MARKER_TYPES);
}

// The extension record of record `index`, or null (const or not, as the lists are).
template <class XList, class RList>
auto extension_of(XList& xs, const RList& records, std::int64_t index) -> decltype(&xs[0]) {
  if (index < 0 || static_cast<std::uint64_t>(index) >= records.size()) return nullptr;
  const std::int16_t extra = records[static_cast<std::size_t>(index)].extra;
  // Entry 0 of an extension list is never handed out, because an `extra` of 0 means the record has
  // none. With 4 entries in the list, 1 to 3 give a pointer, while 0, -1 and 4 give null.
  if (extra <= 0 || static_cast<std::size_t>(extra) >= xs.size()) return nullptr;
  // The pointer goes into the list itself, so it is good until that list is resized or replaced.
  return &xs[static_cast<std::size_t>(extra)];
}

// Calls f with the object's X-record (XSector, XWall or XSprite), if it has one.
template <class W, class F>
void with_xrecord(W& world, ObjRef obj, F&& f) {
  // A larger index would turn negative in the cast below, so it is treated here as an object
  // without a record.
  if (obj.index > static_cast<std::uint64_t>(INT64_MAX)) return;
  const auto i = static_cast<std::int64_t>(obj.index);
  switch (obj.kind) {
    case ObjRef::Sector:
      if (auto* x = extension_of(world.xsectors, world.sectors, i)) f(*x);
      return;
    case ObjRef::Wall:
      if (auto* x = extension_of(world.xwalls, world.walls, i)) f(*x);
      return;
    case ObjRef::Sprite:
      if (auto* x = extension_of(world.xsprites, world.sprites, i)) f(*x);
      return;
  }
}

}  // namespace

World::World() = default;
World::World(const World&) = default;
World::World(World&&) noexcept = default;
World& World::operator=(const World&) = default;
World& World::operator=(World&&) noexcept = default;
World::~World() = default;
bool World::operator==(const World&) const = default;

World World::create(std::string_view name, Map map) {
  World w;
  w.name = std::string(name);
  w.sectors = std::move(map.sectors);
  w.walls = std::move(map.walls);
  w.sprites = std::move(map.sprites);
  w.xsectors = std::move(map.xsectors);
  w.xwalls = std::move(map.xwalls);
  w.xsprites = std::move(map.xsprites);
  w.sky_offsets = std::move(map.sky_offsets);
  w.sky_bits = map.sky_bits;
  w.visibility = map.visibility;
  w.song = static_cast<std::int32_t>(map.song);

  // The loaded values are read from `w`, since the lists in `map` have been moved from by now.
  w.base_floor_z.reserve(w.sectors.size());
  w.base_ceiling_z.reserve(w.sectors.size());
  w.base_floor_shade.reserve(w.sectors.size());
  w.base_ceiling_shade.reserve(w.sectors.size());
  for (const Sector& s : w.sectors) {
    w.base_floor_z.push_back(s.floor.z);
    w.base_ceiling_z.push_back(s.ceiling.z);
    w.base_floor_shade.push_back(s.floor.shade);
    w.base_ceiling_shade.push_back(s.ceiling.shade);
  }
  w.base_wall_points.reserve(w.walls.size());
  w.base_wall_shade.reserve(w.walls.size());
  for (const Wall& wall : w.walls) {
    w.base_wall_points.emplace_back(wall.x, wall.y);
    w.base_wall_shade.push_back(wall.shade);
  }
  w.base_sprite_pos.reserve(w.sprites.size());
  w.sprite_rt.assign(w.sprites.size(), SpriteRt{});
  for (std::size_t i = 0; i < w.sprites.size(); ++i) {
    const Sprite& s = w.sprites[i];
    w.base_sprite_pos.emplace_back(s.x, s.y, s.z);
    // Health starts from the X-record; a sprite without one keeps the 0 of a fresh `SpriteRt`. The
    // lookup needs `sprites` and `xsprites` to have been moved in already.
    if (const XSprite* x = w.xsprite_of(static_cast<std::int64_t>(i))) {
      w.sprite_rt[i].health = static_cast<std::int32_t>(x->health);
    }
  }
  build_ror_links(w);
  return w;
}

std::size_t World::insert_sprite(const Sprite& sprite) {
  // One past the end doubles as the sign that no free slot was found. With 5 sprites in use the
  // slot stays 5 and one sprite is appended there.
  std::size_t slot = sprites.size();
  for (std::size_t i = 0; i < sprites.size(); ++i) {
    if (sprites[i].statnum == FREE_STATNUM) {
      slot = i;
      break;
    }
  }
  if (slot == sprites.size()) sprites.emplace_back();
  // The per-sprite lists follow the sprite list, even when a damaged save left them short.
  if (sprite_rt.size() <= slot) sprite_rt.resize(slot + 1);
  if (base_sprite_pos.size() <= slot) base_sprite_pos.resize(slot + 1);
  sprites[slot] = sprite;
  // A reused slot must not pass on the velocity, animation or target of its last sprite. Health
  // becomes 0 as well: unlike `create`, nothing is read from an X-record here.
  sprite_rt[slot] = SpriteRt{};
  base_sprite_pos[slot] = {sprite.x, sprite.y, sprite.z};
  return slot;
}

PlaneHeights World::plane_heights_at(std::int32_t sector, double x, double y) const {
  // The `gw::` is needed: inside the class the plain name finds this member, which hides the free
  // function.
  return gw::plane_heights_at(sectors, walls, sector, x, y);
}

const XSector* World::xsector_of(std::int64_t sector) const {
  return extension_of(xsectors, sectors, sector);
}
const XWall* World::xwall_of(std::int64_t wall) const {
  return extension_of(xwalls, walls, wall);
}
const XSprite* World::xsprite_of(std::int64_t sprite) const {
  return extension_of(xsprites, sprites, sprite);
}
XSector* World::xsector_of(std::int64_t sector) {
  return extension_of(xsectors, sectors, sector);
}
XWall* World::xwall_of(std::int64_t wall) {
  return extension_of(xwalls, walls, wall);
}
XSprite* World::xsprite_of(std::int64_t sprite) {
  return extension_of(xsprites, sprites, sprite);
}
std::optional<XSector> World::xsector(std::int64_t sector) const {
  const XSector* xs = xsector_of(sector);
  if (xs == nullptr) return std::nullopt;
  return *xs;
}

std::vector<RorMarker> collect_ror_markers(const World& world) {
  std::vector<RorMarker> markers;
  for (std::size_t i = 0; i < world.sprites.size(); ++i) {
    const Sprite& s = world.sprites[i];
    // Dropping negative sectors here lets `build_ror_links` cast `sectnum` to an unsigned index
    // and check the upper bound alone.
    if (!is_ror_marker_type(s.lotag) || s.sectnum < 0) continue;
    const XSprite* x = world.xsprite_of(static_cast<std::int64_t>(i));
    markers.push_back({i, s.lotag, x ? x->data1 : 0});
  }
  return markers;
}

void build_ror_links(World& world) {
  const std::size_t n = world.sectors.size();
  // Both tables are reset first, so a rebuild leaves no link behind from markers that have since
  // changed.
  world.ror.assign(n, Ror{});
  world.ror_render.assign(n, Ror{});
  const std::vector<RorMarker> markers = collect_ror_markers(world);
  for (const RorMarker& upper : markers) {
    // Each pair is handled from its odd, upper marker, so the even ones are passed over here.
    if (upper.type % 2 == 0) continue;
    // Type 7 is the exception, with its partner one below it at 6. The others add one: 9 looks for
    // 10, and 13 for 14.
    const std::int16_t partner_type =
        upper.type == ROR_UPPER_A ? ROR_LOWER_A : static_cast<std::int16_t>(upper.type + 1);
    const RorMarker* lower = nullptr;
    // The first match in sprite order wins. Nothing marks it as taken, so two upper markers of the
    // same type and data link to the same lower one, and the later of them sets its sector's
    // ceiling link.
    for (const RorMarker& m : markers) {
      if (m.type == partner_type && m.data == upper.data) {
        lower = &m;
        break;
      }
    }
    if (!lower) continue;
    const Sprite& a = world.sprites[upper.sprite];
    const Sprite& b = world.sprites[lower->sprite];
    const auto sa = static_cast<std::size_t>(a.sectnum);
    const auto sb = static_cast<std::size_t>(b.sectnum);
    if (sa >= n || sb >= n) continue;
    // Differences in 32-bit wrapping arithmetic, then widened.
    auto diff = [](std::int32_t to, std::int32_t from) {
      return static_cast<double>(wrapping_sub(to, from));
    };
    // The offset leads from the upper marker to the lower. With the upper at x 1000 and the lower
    // at x 5000, `down.dx` is 4000 and `up.dx` is -4000, so going down and back up returns to the
    // same point.
    const RorLink down{b.sectnum, diff(b.x, a.x), diff(b.y, a.y), diff(b.z, a.z)};
    const RorLink up{a.sectnum, -down.dx, -down.dy, -down.dz};
    world.ror[sa].floor = down;
    world.ror[sb].ceil = up;
    if (upper.type == ROR_UPPER_A || upper.type == ROR_UPPER_C) {
      world.ror_render[sa].floor = down;
      world.ror_render[sb].ceil = up;
    }
  }
}

namespace {

std::optional<Sprite> find_start(const World& world, std::int32_t n, bool in_use_only) {
  // One pass serves the exact choice and the fallback. With starts whose data1 is 1 and 3, asking
  // for 3 returns the second at once, while asking for 2 runs to the end and returns the first.
  const Sprite* first = nullptr;
  for (std::size_t i = 0; i < world.sprites.size(); ++i) {
    const Sprite& s = world.sprites[i];
    if (s.lotag != PLAYER_START_TYPE) continue;
    if (in_use_only && s.statnum == FREE_STATNUM) continue;
    if (!first) first = &s;
    const XSprite* x = world.xsprite_of(static_cast<std::int64_t>(i));
    if (n != 0 ? (x && x->data1 == n) : (!x || x->data1 == 0)) return s;
  }
  if (first) return *first;
  return std::nullopt;
}

}  // namespace

std::optional<Sprite> find_player_start(const World& world, std::int32_t n) {
  return find_start(world, n, false);
}

std::optional<Sprite> find_player_start_in_use(const World& world, std::int32_t n) {
  return find_start(world, n, true);
}

std::optional<XObjectState> xobject_state(const World& world, ObjRef obj) {
  std::optional<XObjectState> out;
  // The lambda is generic because the record may be an XSector, an XWall or an XSprite. When it is
  // not called, `out` stays empty.
  with_xrecord(world, obj, [&](const auto& x) { out = XObjectState{x.state, x.locked}; });
  return out;
}

void set_xobject_busy(World& world, ObjRef obj, std::uint32_t busy) {
  with_xrecord(world, obj, [&](auto& x) { x.busy = busy; });
}

void set_xobject_locked(World& world, ObjRef obj, std::uint8_t mode) {
  with_xrecord(world, obj, [&](auto& x) {
    // The three tests look at `mode` alone, so at most one of them acts; a mode above 2 leaves the
    // lock as it was.
    if (mode == 0) x.locked = false;
    if (mode == 1) x.locked = true;
    if (mode == 2) x.locked = !x.locked;
  });
}

}  // namespace gw
