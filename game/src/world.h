// The live level: the map's records as the game changes them, one `SpriteRt` per sprite, the
// map header values the renderer needs, the heights, points, positions and shades as loaded,
// and the two room-over-room link tables.
//
// Room-over-room markers are sprites of type (lotag) 7/6, 9/10, 11/12 and 13/14 paired by
// their XSprite's data1: the odd marker stands in the upper sector, whose floor opens onto
// the partner's sector below, whose ceiling opens back. `ror` holds every pair (the game
// moves the player through them); `ror_render` only the 7/6 and 11/12 pairs (the renderer's
// links).
//
// A sprite is freed by setting its `statnum` to FREE_STATNUM; the next inserted sprite takes
// the first free slot. Sprites are never removed from the lists.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/geom.h"
#include "engine/map.h"
#include "engine/ror_link.h"
#include "game/save/saved_record.h"
#include "game/triggers.h"
#include "game/types.h"

namespace gw {

// Per-sprite runtime data.
struct SpriteRt {
  double vx = 0.0;
  double vy = 0.0;
  double vz = 0.0;
  std::int32_t seq = -1;  // SEQ animation being played, -1 none
  std::int32_t seq_frame = 0;
  std::int32_t seq_time = 0;
  std::int32_t health = 0;
  bool on_ground = false;
  std::int32_t ai_state = 0;  // monster phase; for effects, the SEQ to start
  std::int32_t ai_timer = 0;  // monster phase time; for effects, life left (ticks)
  std::int32_t target = -1;   // a projectile's owner, -2 the player
  std::int32_t burn_time = 0;
  std::int16_t home_ang = 0;
  std::int32_t eye = 0;

  bool operator==(const SpriteRt&) const = default;

  template <class Self, class V>
  static constexpr void visit(Self& s, V& v) {
    v(s.vx, s.vy, s.vz, s.seq, s.seq_frame, s.seq_time, s.health, s.on_ground, s.ai_state,
      s.ai_timer, s.target, s.burn_time, s.home_ang, s.eye);
  }
  GW_SAVED_RECORD(SpriteRt)
};
template <>
inline constexpr bool save::fixed_layout<SpriteRt> = true;
// In memory: the encoding, with padding after `on_ground` and `home_ang`.
template <>
inline constexpr auto save::memory_runs<SpriteRt> = std::array<save::MemoryRun, 5>{{
    {0, 0, 40},         // vx vy vz seq seq_frame seq_time health
    {40, 40, 1, true},  // on_ground
    {41, 44, 16},       // ai_state ai_timer target burn_time
    {57, 60, 2},        // home_ang
    {59, 64, 4},        // eye
}};

struct World {
  std::string name;
  std::vector<Sector> sectors;
  std::vector<Wall> walls;
  std::vector<Sprite> sprites;
  std::vector<SpriteRt> sprite_rt;
  std::vector<XSector> xsectors;
  std::vector<XWall> xwalls;
  std::vector<XSprite> xsprites;
  std::vector<std::int16_t> sky_offsets;
  std::int32_t sky_bits = 0;
  std::int32_t visibility = 0;
  std::int32_t song = 0;
  std::vector<std::int32_t> base_floor_z;
  std::vector<std::int32_t> base_ceiling_z;
  std::vector<std::pair<std::int32_t, std::int32_t>> base_wall_points;
  std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t>> base_sprite_pos;
  std::vector<std::int8_t> base_floor_shade;
  std::vector<std::int8_t> base_ceiling_shade;
  std::vector<std::int8_t> base_wall_shade;
  std::vector<Ror> ror;         // one per sector: every marker pair
  std::vector<Ror> ror_render;  // one per sector: the 7/6 and 11/12 pairs

  // Defined in world.cpp: copying, moving, destroying and comparing a world instantiate the
  // operations of every list it holds, which each including file would otherwise compile
  // again.
  World();
  World(const World&);
  World(World&&) noexcept;
  World& operator=(const World&);
  World& operator=(World&&) noexcept;
  ~World();
  bool operator==(const World&) const;

  // The saved form: the 21 fields above in order, each list as its u64 count and elements.
  // Every member is saved: a load decodes into a used world in place
  // (save_game.cpp), so a member left out here would keep what the world held before.
  template <class Self, class V>
  static constexpr void visit(Self& w, V& v) {
    v(w.name, w.sectors, w.walls, w.sprites, w.sprite_rt, w.xsectors, w.xwalls, w.xsprites,
      w.sky_offsets, w.sky_bits, w.visibility, w.song, w.base_floor_z, w.base_ceiling_z,
      w.base_wall_points, w.base_sprite_pos, w.base_floor_shade, w.base_ceiling_shade,
      w.base_wall_shade, w.ror, w.ror_render);
  }
  GW_SAVED_RECORD(World)

  // Builds the level from a parsed map (taking its record lists over) and links its
  // room-over-room markers. `name` is kept as given.
  static World create(std::string_view name, Map map);

  // Places a new sprite in the first free slot, or appends it when none is free; its
  // `SpriteRt` is fresh and its base position is its own position. Returns its index.
  std::size_t insert_sprite(const Sprite& sprite);

  // Whether sprite i is in the list and in play (its slot is not free).
  bool sprite_in_use(std::size_t i) const {
    return i < sprites.size() && sprites[i].statnum != FREE_STATNUM;
  }
  // Whether `sector` is an index into the sector list.
  bool has_sector(std::int64_t sector) const { return valid_sector(sectors, sector); }

  // Ceiling and floor z of `sector` at (x, y) over the world's own sectors and walls.
  PlaneHeights plane_heights_at(std::int32_t sector, double x, double y) const;

  // The extension record of a sector, wall or sprite; null when the index is outside its
  // list or the record has none (`extra` 0 or less, or past the extension list).
  const XSector* xsector_of(std::int64_t sector) const;
  const XWall* xwall_of(std::int64_t wall) const;
  const XSprite* xsprite_of(std::int64_t sprite) const;
  XSector* xsector_of(std::int64_t sector);
  XWall* xwall_of(std::int64_t wall);
  XSprite* xsprite_of(std::int64_t sprite);
  // A copy of the sector's extension record; none under the same conditions as `xsector_of`.
  std::optional<XSector> xsector(std::int64_t sector) const;
};

// A room-over-room marker sprite: its index, its type (lotag) and its XSprite's data1 (0
// when it has none).
struct RorMarker {
  std::size_t sprite = 0;
  std::int16_t type = 0;
  std::int32_t data = 0;

  bool operator==(const RorMarker&) const = default;
};

// The marker sprites in index order (those of a marker type with a sector).
std::vector<RorMarker> collect_ror_markers(const World& world);

// Rebuilds `ror` and `ror_render` from the marker sprites: one entry per sector.
void build_ror_links(World& world);

// The player start sprite (type 1) for start number n: for n != 0 the first one whose
// XSprite's data1 is n, for n == 0 the first without an XSprite or with data1 0, otherwise
// the first start sprite of all. None when there is no start sprite.
std::optional<Sprite> find_player_start(const World& world, std::int32_t n);
// The same choice among the sprites in use: free slots (`statnum` FREE_STATNUM), such as the
// starts level start removed for the skill or for other play modes, are passed over.
std::optional<Sprite> find_player_start_in_use(const World& world, std::int32_t n);

// The trigger fields of an x-object.
struct XObjectState {
  std::uint8_t state = 0;
  bool locked = false;

  bool operator==(const XObjectState&) const = default;
};

// None for an object without an X-record.
std::optional<XObjectState> xobject_state(const World& world, ObjRef obj);
// Writes the X-record's `busy`; nothing for an object without one.
void set_xobject_busy(World& world, ObjRef obj, std::uint32_t busy);
// Mode 0 unlocks, 1 locks, 2 inverts `locked`; nothing for an object without an X-record.
void set_xobject_locked(World& world, ObjRef obj, std::uint8_t mode);

}  // namespace gw
