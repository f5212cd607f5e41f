// The records of a level: sectors with their planes, walls, sprites, the three extension
// records and the parsed `Map`. Plain values; copying a record copies everything.
//
// Coordinates: x and y are horizontal map units, z is height growing downward; angles are
// 2048 units per turn. An i16 index field refers to the sector, wall or sprite list and a
// negative value means none.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/bytes.h"
#include "engine/error.h"

namespace gw {

struct Plane {
  std::int32_t z = 0;
  std::uint16_t stat = 0;
  std::int16_t picnum = 0;
  std::int16_t heinum = 0;
  std::int8_t shade = 0;
  std::uint8_t pal = 0;
  std::uint8_t xpan = 0;
  std::uint8_t ypan = 0;

  bool operator==(const Plane&) const = default;
};

struct Sector {
  std::int16_t wallptr = 0;
  std::int16_t wallnum = 0;
  Plane ceiling;
  Plane floor;
  std::uint8_t visibility = 0;
  std::uint8_t filler = 0;
  std::int16_t lotag = 0;
  std::int16_t hitag = 0;
  std::int16_t extra = -1;

  bool operator==(const Sector&) const = default;
};

struct Wall {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int16_t point2 = 0;
  std::int16_t nextwall = -1;
  std::int16_t nextsector = -1;
  std::uint16_t cstat = 0;
  std::int16_t picnum = 0;
  std::int16_t overpicnum = 0;
  std::int8_t shade = 0;
  std::uint8_t pal = 0;
  std::uint8_t xrepeat = 0;
  std::uint8_t yrepeat = 0;
  std::uint8_t xpanning = 0;
  std::uint8_t ypanning = 0;
  std::int16_t lotag = 0;
  std::int16_t hitag = 0;
  std::int16_t extra = -1;

  bool operator==(const Wall&) const = default;
};

struct Sprite {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t z = 0;
  std::uint16_t cstat = 0;
  std::int16_t picnum = 0;
  std::int8_t shade = 0;
  std::uint8_t pal = 0;
  std::uint8_t clipdist = 0;
  std::uint8_t flags = 0;
  std::uint8_t xrepeat = 0;
  std::uint8_t yrepeat = 0;
  std::int8_t xoffset = 0;
  std::int8_t yoffset = 0;
  std::int16_t sectnum = -1;
  std::int16_t statnum = 0;
  std::int16_t ang = 0;
  std::int16_t owner = -1;
  std::int16_t xvel = 0;
  std::int16_t yvel = 0;
  std::int16_t zvel = 0;
  std::int16_t lotag = 0;
  std::int16_t hitag = 0;
  std::int16_t extra = -1;

  bool operator==(const Sprite&) const = default;
};

// 75 fields in declared order (also the order of the saved form).
struct XSector {
  std::int32_t reference = 0;
  std::uint8_t state = 0;
  std::uint32_t busy = 0;
  std::uint32_t data = 0;
  std::uint32_t tx_id = 0;
  std::uint8_t busy_wave_a = 0;
  std::uint8_t busy_wave_b = 0;
  std::uint32_t rx_id = 0;
  std::uint8_t command = 0;
  bool trigger_on = false;
  bool trigger_off = false;
  std::uint32_t busy_time_a = 0;
  std::uint32_t wait_time_a = 0;
  bool rest_state = false;
  bool interruptable = false;
  std::int32_t amplitude = 0;
  std::uint32_t freq = 0;
  bool retrigger_a = false;
  bool retrigger_b = false;
  std::uint32_t phase = 0;
  std::uint8_t wave = 0;
  bool shade_always = false;
  bool shade_floor = false;
  bool shade_ceiling = false;
  bool shade_walls = false;
  std::int32_t shade = 0;
  bool pan_always = false;
  bool pan_floor = false;
  bool pan_ceiling = false;
  bool drag = false;
  bool underwater = false;
  std::uint8_t depth = 0;
  std::uint32_t pan_vel = 0;
  std::uint32_t pan_angle = 0;
  bool decoupled = false;
  bool trigger_once = false;
  bool is_triggered = false;
  std::uint8_t key = 0;
  bool push = false;
  bool vector = false;
  bool reserved = false;
  bool enter = false;
  bool exit = false;
  bool wallpush = false;
  bool color = false;
  std::uint32_t busy_time_b = 0;
  std::uint32_t wait_time_b = 0;
  bool stop_on = false;
  bool stop_off = false;
  std::uint8_t ceil_pal = 0;
  std::int32_t off_ceil_z = 0;
  std::int32_t on_ceil_z = 0;
  std::int32_t off_floor_z = 0;
  std::int32_t on_floor_z = 0;
  std::uint32_t marker0 = 0;
  std::uint32_t marker1 = 0;
  bool crush = false;
  std::uint8_t ceil_xpan_frac = 0;
  std::uint8_t ceil_ypan_frac = 0;
  std::uint8_t floor_xpan_frac = 0;
  std::uint8_t damage_type = 0;
  std::uint8_t floor_pal = 0;
  std::uint8_t floor_ypan_frac = 0;
  bool locked = false;
  std::uint32_t wind_vel = 0;
  std::uint32_t wind_ang = 0;
  bool wind_always = false;
  bool dude_lockout = false;
  std::uint32_t bob_theta = 0;
  std::uint32_t bob_z_range = 0;
  std::int32_t bob_speed = 0;
  bool bob_always = false;
  bool bob_floor = false;
  bool bob_ceiling = false;
  bool bob_rotate = false;

  bool operator==(const XSector&) const = default;
};

// 27 fields in declared order (also the order of the saved form).
struct XWall {
  std::int32_t reference = 0;
  std::uint8_t state = 0;
  std::uint32_t busy = 0;
  std::int32_t data = 0;
  std::uint32_t tx_id = 0;
  std::uint32_t rx_id = 0;
  std::uint8_t command = 0;
  bool trigger_on = false;
  bool trigger_off = false;
  std::uint32_t busy_time = 0;
  std::uint32_t wait_time = 0;
  bool rest_state = false;
  bool interruptable = false;
  bool pan_always = false;
  std::int32_t pan_xvel = 0;
  std::int32_t pan_yvel = 0;
  bool decoupled = false;
  bool trigger_once = false;
  bool is_triggered = false;
  std::uint8_t key = 0;
  bool trigger_push = false;
  bool trigger_vector = false;
  bool trigger_touch = false;
  std::uint8_t xpan_frac = 0;
  std::uint8_t ypan_frac = 0;
  bool locked = false;
  bool dude_lockout = false;

  bool operator==(const XWall&) const = default;
};

// 55 fields in declared order (also the order of the saved form).
struct XSprite {
  std::int32_t reference = 0;
  std::uint8_t state = 0;
  std::uint32_t busy = 0;
  std::uint32_t tx_id = 0;
  std::uint32_t rx_id = 0;
  std::uint8_t command = 0;
  bool trigger_on = false;
  bool trigger_off = false;
  std::uint8_t wave = 0;
  std::uint32_t busy_time = 0;
  std::uint32_t wait_time = 0;
  bool rest_state = false;
  bool interruptable = false;
  std::uint8_t respawn_pending = 0;
  bool launch_team = false;
  std::uint8_t drop_msg = 0;
  bool decoupled = false;
  bool trigger_once = false;
  bool is_triggered = false;
  std::uint8_t key = 0;
  bool push = false;
  bool vector = false;
  bool impact = false;
  bool pickup = false;
  bool touch = false;
  bool sight = false;
  bool proximity = false;
  std::uint8_t launch_skill = 0;
  bool launch_single = false;
  bool launch_gloambath = false;
  bool launch_coop = false;
  bool dude_lockout = false;
  std::int32_t data1 = 0;
  std::int32_t data2 = 0;
  std::int32_t data3 = 0;
  std::uint32_t goal_ang = 0;
  std::int32_t dodge_dir = 0;
  bool locked = false;
  std::uint8_t medium = 0;
  std::uint8_t respawn = 0;
  std::uint32_t data4 = 0;
  std::uint8_t lock_msg = 0;
  std::uint32_t health = 0;
  bool dude_deaf = false;
  bool dude_ambush = false;
  bool dude_guard = false;
  bool dude_flag4 = false;
  std::int32_t target = 0;
  std::int32_t target_x = 0;
  std::int32_t target_y = 0;
  std::int32_t target_z = 0;
  std::uint32_t burn_time = 0;
  std::int32_t burn_source = 0;
  std::uint32_t height = 0;
  std::uint32_t state_timer = 0;

  bool operator==(const XSprite&) const = default;
};

// A parsed level. Each extension list starts with one zeroed record at index 0 that no
// record points to; after reading, every `extra` is -1 or a valid positive index.
struct Map {
  std::vector<std::int16_t> sky_offsets;
  std::vector<Sector> sectors;
  std::vector<Wall> walls;
  std::vector<Sprite> sprites;
  std::vector<XSector> xsectors{XSector{}};
  std::vector<XWall> xwalls{XWall{}};
  std::vector<XSprite> xsprites{XSprite{}};
  std::int32_t start_x = 0;
  std::int32_t start_y = 0;
  std::int32_t start_z = 0;
  std::int16_t start_angle = 0;
  std::int16_t start_sector = 0;
  std::int16_t sky_bits = 0;
  std::int32_t visibility = 0;
  std::uint32_t song = 0;
  std::uint8_t parallax_type = 0;
  std::uint32_t revision = 0;
  std::uint16_t version = 0;
  std::uint32_t trailer = 0;

  // The extension record of sector / wall / sprite `index`; none when the index is out of
  // range or its `extra` is 0 or negative.
  std::optional<XSector> xsector(std::int64_t index) const;
  std::optional<XWall> xwall(std::int64_t index) const;
  std::optional<XSprite> xsprite(std::int64_t index) const;

  // Defined out of line, so that the files using it do not each compile the operations
  // of every list it holds again.
  Map();
  Map(const Map&);
  Map(Map&&) noexcept;
  Map& operator=(const Map&);
  Map& operator=(Map&&) noexcept;
  ~Map();
  bool operator==(const Map&) const;
};

// The n bits (0 to 32) of `bytes` starting at bit `bit`, zero-extended: bit k is bit (k mod 8)
// of byte (k div 8), the first bit the least significant. Bytes at or beyond the end read as 0.
std::uint32_t extract_bits(ByteSpan bytes, std::uint64_t bit, unsigned n);

// Parses a whole MAP file (versions 6 and 7). Every error has kind InvalidData; on failure no
// part of the map is returned. Runs `validate_map` last.
Result<Map> parse_map(ByteSpan bytes);

// The index checks on a map's sector wall ranges and wall links; the first failure wins.
Result<void> validate_map(const Map& map);
// The same checks on sector and wall lists held elsewhere.
Result<void> validate_map(std::span<const Sector> sectors, std::span<const Wall> walls);

}  // namespace gw
