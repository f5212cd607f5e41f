/*
 * Turns a Map into the bytes of a MAP file. write_map puts the signature and version down in the
 * clear, then the header, the extension-size block in version 7, the sky offsets, and the sectors,
 * walls and sprites in that order. Each base record is built in a ByteWriter of its own, because
 * its XOR key counts from its first byte, and then passes through write_record into the output. A
 * positive `extra` sends the matching bit-packed extension record right behind its owner,
 * unscrambled. The keys come from counts and the revision in the header, so a reader can work them
 * out in file order.
 */
#include "testkit/map_writer.h"

#include <algorithm>
#include <span>

namespace gw::testkit {
namespace {

// Sets bits [bit, bit + width) of the record, least significant first.
void put(Bytes& b, unsigned bit, unsigned width, std::int64_t value) {
  // A negative value becomes its two's complement here, so -1 in an 8-bit field is stored as 0xFF.
  // Bits above `width` are dropped: 1025 in a 10-bit field is stored as 1.
  const auto v = static_cast<std::uint64_t>(value);
  for (unsigned k = 0; k < width; ++k) {
    unsigned at = bit + k;
    // Ones are ORed in and zeros are left alone, so the record must start zeroed and a field can't
    // be written twice with different values.
    if ((v >> k) & 1) b[at / 8] = static_cast<std::uint8_t>(b[at / 8] | (1u << (at % 8)));
  }
}

// Key bytes: byte i of a block is XORed with (key + i) & 0xFF.
void scramble(std::span<std::uint8_t> block, std::uint32_t key) {
  // Only the low byte of key + i counts, and i restarts at 0 for each block. With the header key
  // 0x7474614D the first byte is XORed with 0x4D and the second with 0x4E. XOR undoes itself, so
  // the same call also descrambles.
  for (std::size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<std::uint8_t>(block[i] ^ ((key + i) & 0xFF));
}

// With `scrambled` false the key is ignored and the bytes go out as built.
void write_record(ByteWriter& out, ByteWriter rec, bool scrambled, std::uint32_t key) {
  Bytes b = rec.take();
  if (scrambled) scramble(b, key);
  out.append(b);
}

// The callers pass only a positive `extra`, so entry 0 of a list is never written. Cutting happens
// at the end of the packed form: an XSector stored in 56 bytes loses bits 448 and up, the bob
// fields.
template <class X>
void write_extension(ByteWriter& out, const std::vector<X>& list, std::int16_t extra,
                     std::uint32_t size, Bytes (*pack)(const X&)) {
  const auto index = static_cast<std::size_t>(extra);
  Bytes b = pack(index < list.size() ? list[index] : X{});
  b.resize(size, 0);
  out.append(b);
}

// The last 8 bytes of a plane. They are split off because a sector stores z and stat of both
// planes before either tail.
void plane_tail(ByteWriter& w, const Plane& p) {
  w.i16(p.picnum);
  w.i16(p.heinum);
  w.i8(p.shade);
  w.u8(p.pal);
  w.u8(p.xpan);
  w.u8(p.ypan);
}

}  // namespace

// The fields fill 480 bits except 179 and 193, which stay zero. Offsets count from the start of
// the record, so a changed width means moving what follows it.
Bytes pack_xsector(const XSector& x) {
  Bytes b(60, 0);
  put(b, 0, 14, x.reference);
  put(b, 14, 1, x.state);
  // 17 bits let 65536 fit: its single one lands on bit 31, the top bit of byte 3.
  put(b, 15, 17, x.busy);
  put(b, 32, 16, x.data);
  put(b, 48, 10, x.tx_id);
  put(b, 58, 3, x.busy_wave_a);
  put(b, 61, 3, x.busy_wave_b);
  put(b, 64, 10, x.rx_id);
  put(b, 74, 8, x.command);
  put(b, 82, 1, x.trigger_on);
  put(b, 83, 1, x.trigger_off);
  put(b, 84, 12, x.busy_time_a);
  put(b, 96, 12, x.wait_time_a);
  put(b, 108, 1, x.rest_state);
  put(b, 109, 1, x.interruptable);
  put(b, 110, 8, x.amplitude);
  put(b, 118, 8, x.freq);
  put(b, 126, 1, x.retrigger_a);
  put(b, 127, 1, x.retrigger_b);
  put(b, 128, 8, x.phase);
  put(b, 136, 4, x.wave);
  put(b, 140, 1, x.shade_always);
  put(b, 141, 1, x.shade_floor);
  put(b, 142, 1, x.shade_ceiling);
  put(b, 143, 1, x.shade_walls);
  put(b, 144, 8, x.shade);
  put(b, 152, 1, x.pan_always);
  put(b, 153, 1, x.pan_floor);
  put(b, 154, 1, x.pan_ceiling);
  put(b, 155, 1, x.drag);
  put(b, 156, 1, x.underwater);
  put(b, 157, 3, x.depth);
  put(b, 160, 8, x.pan_vel);
  put(b, 168, 11, x.pan_angle);
  put(b, 180, 1, x.decoupled);
  put(b, 181, 1, x.trigger_once);
  put(b, 182, 1, x.is_triggered);
  put(b, 183, 3, x.key);
  put(b, 186, 1, x.push);
  put(b, 187, 1, x.vector);
  put(b, 188, 1, x.reserved);
  put(b, 189, 1, x.enter);
  put(b, 190, 1, x.exit);
  put(b, 191, 1, x.wallpush);
  put(b, 192, 1, x.color);
  put(b, 194, 12, x.busy_time_b);
  put(b, 206, 12, x.wait_time_b);
  put(b, 218, 1, x.stop_on);
  put(b, 219, 1, x.stop_off);
  put(b, 220, 4, x.ceil_pal);
  // The four heights are signed and start on byte 28: -32768 is stored as 00 80 FF FF.
  put(b, 224, 32, x.off_ceil_z);
  put(b, 256, 32, x.on_ceil_z);
  put(b, 288, 32, x.off_floor_z);
  put(b, 320, 32, x.on_floor_z);
  put(b, 352, 16, x.marker0);
  put(b, 368, 16, x.marker1);
  put(b, 384, 1, x.crush);
  put(b, 385, 8, x.ceil_xpan_frac);
  put(b, 393, 8, x.ceil_ypan_frac);
  put(b, 401, 8, x.floor_xpan_frac);
  put(b, 409, 3, x.damage_type);
  put(b, 412, 4, x.floor_pal);
  put(b, 416, 8, x.floor_ypan_frac);
  put(b, 424, 1, x.locked);
  put(b, 425, 10, x.wind_vel);
  put(b, 435, 11, x.wind_ang);
  put(b, 446, 1, x.wind_always);
  put(b, 447, 1, x.dude_lockout);
  put(b, 448, 11, x.bob_theta);
  put(b, 459, 5, x.bob_z_range);
  put(b, 464, 12, x.bob_speed);
  put(b, 476, 1, x.bob_always);
  put(b, 477, 1, x.bob_floor);
  put(b, 478, 1, x.bob_ceiling);
  put(b, 479, 1, x.bob_rotate);
  return b;
}

// Bits 58 to 63, 136 to 137 and 156 to 191 belong to no field and stay zero. The offsets match
// pack_xsector only in places, so neither table can stand in for the other.
Bytes pack_xwall(const XWall& x) {
  Bytes b(24, 0);
  put(b, 0, 14, x.reference);
  put(b, 14, 1, x.state);
  put(b, 15, 17, x.busy);
  put(b, 32, 16, x.data);
  put(b, 48, 10, x.tx_id);
  put(b, 64, 10, x.rx_id);
  put(b, 74, 8, x.command);
  put(b, 82, 1, x.trigger_on);
  put(b, 83, 1, x.trigger_off);
  put(b, 84, 12, x.busy_time);
  put(b, 96, 12, x.wait_time);
  put(b, 108, 1, x.rest_state);
  put(b, 109, 1, x.interruptable);
  put(b, 110, 1, x.pan_always);
  put(b, 111, 8, x.pan_xvel);
  put(b, 119, 8, x.pan_yvel);
  put(b, 127, 1, x.decoupled);
  put(b, 128, 1, x.trigger_once);
  put(b, 129, 1, x.is_triggered);
  put(b, 130, 3, x.key);
  put(b, 133, 1, x.trigger_push);
  put(b, 134, 1, x.trigger_vector);
  put(b, 135, 1, x.trigger_touch);
  put(b, 138, 8, x.xpan_frac);
  put(b, 146, 8, x.ypan_frac);
  put(b, 154, 1, x.locked);
  put(b, 155, 1, x.dude_lockout);
  return b;
}

// Here tx_id and rx_id sit side by side from bit 32, unlike in the other two records. Bits 90, 91,
// 94, 117, 118, 210 to 215 and 416 to 447 stay zero.
Bytes pack_xsprite(const XSprite& x) {
  Bytes b(56, 0);
  put(b, 0, 14, x.reference);
  put(b, 14, 1, x.state);
  put(b, 15, 17, x.busy);
  put(b, 32, 10, x.tx_id);
  put(b, 42, 10, x.rx_id);
  put(b, 52, 8, x.command);
  put(b, 60, 1, x.trigger_on);
  put(b, 61, 1, x.trigger_off);
  put(b, 62, 2, x.wave);
  put(b, 64, 12, x.busy_time);
  put(b, 76, 12, x.wait_time);
  put(b, 88, 1, x.rest_state);
  put(b, 89, 1, x.interruptable);
  put(b, 92, 2, x.respawn_pending);
  put(b, 95, 1, x.launch_team);
  put(b, 96, 8, x.drop_msg);
  put(b, 104, 1, x.decoupled);
  put(b, 105, 1, x.trigger_once);
  put(b, 106, 1, x.is_triggered);
  put(b, 107, 3, x.key);
  put(b, 110, 1, x.push);
  put(b, 111, 1, x.vector);
  put(b, 112, 1, x.impact);
  put(b, 113, 1, x.pickup);
  put(b, 114, 1, x.touch);
  put(b, 115, 1, x.sight);
  put(b, 116, 1, x.proximity);
  put(b, 119, 5, x.launch_skill);
  put(b, 124, 1, x.launch_single);
  put(b, 125, 1, x.launch_gloambath);
  put(b, 126, 1, x.launch_coop);
  put(b, 127, 1, x.dude_lockout);
  put(b, 128, 16, x.data1);
  put(b, 144, 16, x.data2);
  put(b, 160, 16, x.data3);
  put(b, 176, 11, x.goal_ang);
  put(b, 187, 2, x.dodge_dir);
  put(b, 189, 1, x.locked);
  put(b, 190, 2, x.medium);
  put(b, 192, 2, x.respawn);
  // Not byte-aligned: bit 194 is bit 2 of byte 24, so a value of 1 sets 0x04 there.
  put(b, 194, 16, x.data4);
  put(b, 216, 8, x.lock_msg);
  put(b, 224, 12, x.health);
  put(b, 236, 1, x.dude_deaf);
  put(b, 237, 1, x.dude_ambush);
  put(b, 238, 1, x.dude_guard);
  put(b, 239, 1, x.dude_flag4);
  put(b, 240, 16, x.target);
  put(b, 256, 32, x.target_x);
  put(b, 288, 32, x.target_y);
  put(b, 320, 32, x.target_z);
  put(b, 352, 16, x.burn_time);
  put(b, 368, 16, x.burn_source);
  put(b, 384, 16, x.height);
  put(b, 400, 16, x.state_timer);
  return b;
}

Bytes write_map(const Map& map, const MapWriteOptions& opt) {
  const bool v7 = (opt.version >> 8) == 7;
  ByteWriter out;
  out.append(Bytes{'G', 'M', 'P', 0x1A});
  out.u16(opt.version);

  ByteWriter h;
  h.i32(map.start_x);
  h.i32(map.start_y);
  h.i32(map.start_z);
  h.i16(map.start_angle);
  h.i16(map.start_sector);
  h.i16(map.sky_bits);
  h.i32(map.visibility);
  h.u32(map.song);
  h.u8(map.parallax_type);
  h.u32(map.revision);
  h.u16(static_cast<std::uint16_t>(map.sectors.size()));
  h.u16(static_cast<std::uint16_t>(map.walls.size()));
  h.u16(static_cast<std::uint16_t>(map.sprites.size()));
  // The header has a fixed key, since a reader knows no count or revision yet. Its scrambling
  // follows its own option, not the version.
  write_record(out, std::move(h), opt.scramble_header, 0x7474614D);

  std::uint32_t xsector_size = 60, xwall_size = 24, xsprite_size = 56;
  if (v7) {
    Bytes block(128, opt.block_filler);
    ByteWriter sizes;
    sizes.u32(opt.xsprite_size);
    sizes.u32(opt.xwall_size);
    sizes.u32(opt.xsector_size);
    // The sizes take bytes 64 to 75, sprite first and sector last; the filler keeps the rest.
    std::copy(sizes.bytes().begin(), sizes.bytes().end(), block.begin() + 64);
    // The key is the wall count from the header: with 300 walls the first byte is XORed with 300 &
    // 0xFF = 44.
    scramble(block, static_cast<std::uint32_t>(map.walls.size() & 0xFFFF));
    out.append(block);
    if (opt.xsprite_size != 0) {
      xsector_size = opt.xsector_size;
      xwall_size = opt.xwall_size;
      xsprite_size = opt.xsprite_size;
    }
  }

  ByteWriter sky;
  for (std::int16_t v : map.sky_offsets) sky.i16(v);
  // The key is the table's length in bytes: two offsets give key 4, so the bytes are XORed with 4,
  // 5, 6 and 7.
  write_record(out, std::move(sky), v7, static_cast<std::uint32_t>(map.sky_offsets.size() * 2));

  // The factors 40 and 44 equal the byte lengths of a sector and a sprite record; walls also use
  // 40, though their record has 32 bytes. At revision 1 the low key bytes are 0x28, 0x6D and 0x6D.
  // Every record of a kind reuses the same key.
  const std::uint32_t sector_key = map.revision * 40u;
  const std::uint32_t wall_key = (map.revision * 40u) | 0x7474614Du;
  const std::uint32_t sprite_key = (map.revision * 44u) | 0x7474614Du;

  for (const Sector& s : map.sectors) {
    ByteWriter w;
    w.i16(s.wallptr);
    w.i16(s.wallnum);
    w.i32(s.ceiling.z);
    w.i32(s.floor.z);
    w.u16(s.ceiling.stat);
    w.u16(s.floor.stat);
    plane_tail(w, s.ceiling);
    plane_tail(w, s.floor);
    w.u8(s.visibility);
    w.u8(s.filler);
    w.i16(s.lotag);
    w.i16(s.hitag);
    w.i16(s.extra);
    write_record(out, std::move(w), v7, sector_key);
    if (s.extra > 0) write_extension(out, map.xsectors, s.extra, xsector_size, pack_xsector);
  }
  for (const Wall& wl : map.walls) {
    ByteWriter w;
    w.i32(wl.x);
    w.i32(wl.y);
    w.i16(wl.point2);
    w.i16(wl.nextwall);
    w.i16(wl.nextsector);
    w.u16(wl.cstat);
    w.i16(wl.picnum);
    w.i16(wl.overpicnum);
    w.i8(wl.shade);
    w.u8(wl.pal);
    w.u8(wl.xrepeat);
    w.u8(wl.yrepeat);
    w.u8(wl.xpanning);
    w.u8(wl.ypanning);
    w.i16(wl.lotag);
    w.i16(wl.hitag);
    w.i16(wl.extra);
    write_record(out, std::move(w), v7, wall_key);
    if (wl.extra > 0) write_extension(out, map.xwalls, wl.extra, xwall_size, pack_xwall);
  }
  for (const Sprite& s : map.sprites) {
    ByteWriter w;
    w.i32(s.x);
    w.i32(s.y);
    w.i32(s.z);
    w.u16(s.cstat);
    w.i16(s.picnum);
    w.i8(s.shade);
    w.u8(s.pal);
    w.u8(s.clipdist);
    w.u8(s.flags);
    w.u8(s.xrepeat);
    w.u8(s.yrepeat);
    w.i8(s.xoffset);
    w.i8(s.yoffset);
    w.i16(s.sectnum);
    w.i16(s.statnum);
    w.i16(s.ang);
    w.i16(s.owner);
    w.i16(s.xvel);
    w.i16(s.yvel);
    w.i16(s.zvel);
    w.i16(s.lotag);
    w.i16(s.hitag);
    w.i16(s.extra);
    write_record(out, std::move(w), v7, sprite_key);
    if (s.extra > 0) write_extension(out, map.xsprites, s.extra, xsprite_size, pack_xsprite);
  }
  // Stored as given and unscrambled; nothing is computed from the bytes before it.
  if (opt.trailer) out.u32(*opt.trailer);
  return out.take();
}

}  // namespace gw::testkit
