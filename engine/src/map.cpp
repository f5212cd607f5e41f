// MAP level reader.
//
// File layout (little-endian; offsets from the start of the file):
//   0    4    signature "GMP" 0x1A
//   4    u16  version: high byte 6 (plain) or 7 (scrambled)
//   6    37   header (below)
//   43   128  extension-size block, version 7 only: u32 XSprite size at 64, XWall at 68,
//             XSector at 72 (all three default when the one at 64 is 0)
//   next 2*S  sky offsets, S = 1 << clamp(sky_bits, 0, 12) i16 values
//   next      sectors (40 bytes each), each followed by its XSector when its extra > 0
//   next      walls (32 bytes each), each followed by its XWall when its extra > 0
//   next      sprites (44 bytes each), each followed by its XSprite when its extra > 0
//   next 4    optional trailer, u32
//
// Header (offsets within the header): start_x i32 0, start_y i32 4, start_z i32 8,
// start_angle i16 12, start_sector i16 14, sky_bits i16 16, visibility i32 18, song u32 22,
// parallax_type u8 26, revision u32 27, sector count u16 31, wall count u16 33,
// sprite count u16 35.
//
// Scrambling: byte i of a block is XORed with (key + i) & 0xFF. Header key 0x7474614D (only
// when the stored song is neither 0 nor one of the two tags); version 7 also scrambles the
// size block (key: wall count), the sky list (key: its byte length), each sector record
// (revision * 40), wall record ((revision * 40) | 0x7474614D) and sprite record
// ((revision * 44) | 0x7474614D). Extension records are never scrambled.
#include "engine/map.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <span>

#include "engine/map_fields.h"

namespace gw {

Map::Map() = default;
Map::Map(const Map&) = default;
Map::Map(Map&&) noexcept = default;
Map& Map::operator=(const Map&) = default;
Map& Map::operator=(Map&&) noexcept = default;
Map::~Map() = default;
bool Map::operator==(const Map&) const = default;

namespace {

template <class Rec, class X>
std::optional<X> extension_of(const std::vector<Rec>& recs, const std::vector<X>& xs,
                              std::int64_t index) {
  if (index < 0 || index >= static_cast<std::int64_t>(recs.size())) return std::nullopt;
  std::int16_t extra = recs[static_cast<std::size_t>(index)].extra;
  if (extra <= 0 || static_cast<std::size_t>(extra) >= xs.size()) return std::nullopt;
  return xs[static_cast<std::size_t>(extra)];
}

constexpr std::uint32_t HEADER_KEY = 0x7474614D;
constexpr std::uint32_t SONG_TAG_A = 0x7474614D;
constexpr std::uint32_t SONG_TAG_B = 0x4D617474;
constexpr std::size_t HEADER_AT = 6;
constexpr std::size_t HEADER_SIZE = 37;
constexpr std::size_t SIZE_BLOCK = 128;
constexpr std::size_t SECTOR_RECORD = 40;
constexpr std::size_t WALL_RECORD = 32;
constexpr std::size_t SPRITE_RECORD = 44;
// `extra` is an i16, so each extension list holds at most this many real records.
constexpr std::size_t MAX_EXTENSIONS = 32767;

constexpr const char* END_OF_FILE = "unexpected end of map file";

void descramble(std::span<std::uint8_t> block, std::uint32_t key) {
  for (std::size_t i = 0; i < block.size(); ++i)
    block[i] ^= static_cast<std::uint8_t>((key + static_cast<std::uint32_t>(i)) & 0xFF);
}

std::int32_t sign_extend(std::uint32_t raw, unsigned width) {
  if (width >= 32) return static_cast<std::int32_t>(raw);
  std::uint32_t sign = 1u << (width - 1);
  return static_cast<std::int32_t>((raw ^ sign)) - static_cast<std::int32_t>(sign);
}

template <class X, std::size_t N>
X unpack_extension(ByteSpan rec, const std::array<XField<X>, N>& fields) {
  X x{};
  for (const auto& f : fields) {
    std::uint32_t raw = extract_bits(rec, f.bit, f.width);
    std::int64_t v = raw;
    if (f.kind == XFieldKind::Signed) v = sign_extend(raw, f.width);
    if (f.kind == XFieldKind::Whole32) v = static_cast<std::int32_t>(raw);
    xfield_set(x, f, v);
  }
  return x;
}

Plane read_plane_tail(ByteReader& r, Plane p) {
  p.picnum = r.i16();
  p.heinum = r.i16();
  p.shade = r.i8();
  p.pal = r.u8();
  p.xpan = r.u8();
  p.ypan = r.u8();
  return p;
}

Sector decode_sector(ByteSpan b) {
  ByteReader r(b);
  Sector s;
  s.wallptr = r.i16();
  s.wallnum = r.i16();
  s.ceiling.z = r.i32();
  s.floor.z = r.i32();
  s.ceiling.stat = r.u16();
  s.floor.stat = r.u16();
  s.ceiling = read_plane_tail(r, s.ceiling);
  s.floor = read_plane_tail(r, s.floor);
  s.visibility = r.u8();
  s.filler = r.u8();
  s.lotag = r.i16();
  s.hitag = r.i16();
  s.extra = r.i16();
  return s;
}

Wall decode_wall(ByteSpan b) {
  ByteReader r(b);
  Wall w;
  w.x = r.i32();
  w.y = r.i32();
  w.point2 = r.i16();
  w.nextwall = r.i16();
  w.nextsector = r.i16();
  w.cstat = r.u16();
  w.picnum = r.i16();
  w.overpicnum = r.i16();
  w.shade = r.i8();
  w.pal = r.u8();
  w.xrepeat = r.u8();
  w.yrepeat = r.u8();
  w.xpanning = r.u8();
  w.ypanning = r.u8();
  w.lotag = r.i16();
  w.hitag = r.i16();
  w.extra = r.i16();
  return w;
}

Sprite decode_sprite(ByteSpan b) {
  ByteReader r(b);
  Sprite s;
  s.x = r.i32();
  s.y = r.i32();
  s.z = r.i32();
  s.cstat = r.u16();
  s.picnum = r.i16();
  s.shade = r.i8();
  s.pal = r.u8();
  s.clipdist = r.u8();
  s.flags = r.u8();
  s.xrepeat = r.u8();
  s.yrepeat = r.u8();
  s.xoffset = r.i8();
  s.yoffset = r.i8();
  s.sectnum = r.i16();
  s.statnum = r.i16();
  s.ang = r.i16();
  s.owner = r.i16();
  s.xvel = r.i16();
  s.yvel = r.i16();
  s.zvel = r.i16();
  s.lotag = r.i16();
  s.hitag = r.i16();
  s.extra = r.i16();
  return s;
}

// Reads `count` records of `RecSize` bytes, each followed by its extension record of
// `xsize` bytes when its stored extra is positive.
template <std::size_t RecSize, class Rec, class X, std::size_t N, class Decode>
Result<void> read_records(ByteReader& r, std::size_t count, bool scrambled, std::uint32_t key,
                          std::uint32_t xsize, const std::array<XField<X>, N>& fields,
                          Decode decode, std::vector<Rec>& out, std::vector<X>& xout) {
  out.reserve(std::min(count, r.remaining() / RecSize));
  std::array<std::uint8_t, RecSize> buf;
  for (std::size_t i = 0; i < count; ++i) {
    if (!r.can_read(RecSize)) return invalid_data(END_OF_FILE);
    ByteSpan stored = r.bytes(RecSize);
    std::copy(stored.begin(), stored.end(), buf.begin());
    if (scrambled) descramble(buf, key);
    Rec rec = decode(ByteSpan(buf));
    if (rec.extra > 0) {
      if (!r.can_read(xsize)) return invalid_data(END_OF_FILE);
      if (xout.size() > MAX_EXTENSIONS) return invalid_data("map has too many extension records");
      xout.push_back(unpack_extension(r.bytes(xsize), fields));
      rec.extra = static_cast<std::int16_t>(xout.size() - 1);
    } else {
      rec.extra = -1;
    }
    out.push_back(rec);
  }
  return {};
}

}  // namespace

std::optional<XSector> Map::xsector(std::int64_t index) const {
  return extension_of(sectors, xsectors, index);
}
std::optional<XWall> Map::xwall(std::int64_t index) const {
  return extension_of(walls, xwalls, index);
}
std::optional<XSprite> Map::xsprite(std::int64_t index) const {
  return extension_of(sprites, xsprites, index);
}

std::uint32_t extract_bits(ByteSpan bytes, std::uint64_t bit, unsigned n) {
  if (n == 0) return 0;
  if (n > 32) n = 32;
  const std::uint64_t first = bit >> 3;
  std::uint64_t window = 0;
  // Up to 5 bytes hold any 32 bits; bytes past the end stay 0.
  if (first + 5 <= bytes.size()) {
    const auto at = static_cast<std::size_t>(first);
    window = load_u32(bytes, at) | (static_cast<std::uint64_t>(bytes[at + 4]) << 32);
  } else {
    for (unsigned k = 0; k < 5; ++k) {
      std::uint64_t at = first + k;
      if (at >= bytes.size()) break;
      window |= static_cast<std::uint64_t>(bytes[static_cast<std::size_t>(at)]) << (8 * k);
    }
  }
  window >>= (bit & 7);
  const std::uint64_t mask = (std::uint64_t{1} << n) - 1;
  return static_cast<std::uint32_t>(window & mask);
}

Result<Map> parse_map(ByteSpan d) {
  if (d.size() < 6 || d[0] != 'G' || d[1] != 'M' || d[2] != 'P' || d[3] != 0x1A)
    return invalid_data("not a Gloam map (missing GMP signature)");
  const std::uint16_t version = load_u16(d, 4);
  bool scrambled = false;
  switch (version >> 8) {
    case 6:
      break;
    case 7:
      scrambled = true;
      break;
    default:
      return invalid_data(fmt::format("unsupported map version {:#x}", version));
  }
  if (d.size() < HEADER_AT + HEADER_SIZE) return invalid_data(END_OF_FILE);

  std::array<std::uint8_t, HEADER_SIZE> header;
  std::copy_n(d.begin() + HEADER_AT, HEADER_SIZE, header.begin());
  const std::uint32_t stored_song = load_u32(header, 22);
  if (stored_song != 0 && stored_song != SONG_TAG_A && stored_song != SONG_TAG_B)
    descramble(header, HEADER_KEY);

  Map m;
  ByteReader h(header);
  m.start_x = h.i32();
  m.start_y = h.i32();
  m.start_z = h.i32();
  m.start_angle = h.i16();
  m.start_sector = h.i16();
  m.sky_bits = h.i16();
  m.visibility = h.i32();
  m.song = h.u32();
  m.parallax_type = h.u8();
  m.revision = h.u32();
  const std::size_t sector_count = h.u16();
  const std::uint16_t wall_count = h.u16();
  const std::size_t sprite_count = h.u16();
  m.version = version;

  ByteReader r(d, HEADER_AT + HEADER_SIZE);
  std::uint32_t xsector_size = XSECTOR_DEFAULT_SIZE;
  std::uint32_t xwall_size = XWALL_DEFAULT_SIZE;
  std::uint32_t xsprite_size = XSPRITE_DEFAULT_SIZE;
  if (scrambled) {
    if (!r.can_read(SIZE_BLOCK)) return invalid_data(END_OF_FILE);
    std::array<std::uint8_t, SIZE_BLOCK> block;
    ByteSpan stored = r.bytes(SIZE_BLOCK);
    std::copy(stored.begin(), stored.end(), block.begin());
    descramble(block, wall_count);
    if (std::uint32_t s = load_u32(block, 64); s != 0) {
      xsprite_size = s;
      xwall_size = load_u32(block, 68);
      xsector_size = load_u32(block, 72);
    }
  }

  const std::size_t sky_len = std::size_t{2} << std::clamp<int>(m.sky_bits, 0, 12);
  if (!r.can_read(sky_len)) return invalid_data(END_OF_FILE);
  std::array<std::uint8_t, (2 << 12)> sky;
  ByteSpan stored_sky = r.bytes(sky_len);
  std::copy(stored_sky.begin(), stored_sky.end(), sky.begin());
  if (scrambled) descramble(std::span(sky).first(sky_len), static_cast<std::uint32_t>(sky_len));
  m.sky_offsets.resize(sky_len / 2);
  for (std::size_t i = 0; i < m.sky_offsets.size(); ++i)
    m.sky_offsets[i] = static_cast<std::int16_t>(load_u16(sky, 2 * i));

  const std::uint32_t rev40 = m.revision * 40u;
  const std::uint32_t rev44 = m.revision * 44u;
  GW_CHECK((read_records<SECTOR_RECORD>(r, sector_count, scrambled, rev40, xsector_size,
                                        XSECTOR_FIELDS, decode_sector, m.sectors, m.xsectors)));
  GW_CHECK((read_records<WALL_RECORD>(r, wall_count, scrambled, rev40 | 0x7474614Du, xwall_size,
                                      XWALL_FIELDS, decode_wall, m.walls, m.xwalls)));
  GW_CHECK(
      (read_records<SPRITE_RECORD>(r, sprite_count, scrambled, rev44 | 0x7474614Du, xsprite_size,
                                   XSPRITE_FIELDS, decode_sprite, m.sprites, m.xsprites)));

  if (r.remaining() >= 4) m.trailer = r.u32();
  if (!r.at_end())
    return invalid_data(
        fmt::format("map parse ended at {} of {} bytes (layout mismatch)", r.pos(), d.size()));

  GW_CHECK(validate_map(m));
  return m;
}

Result<void> validate_map(const Map& map) {
  return validate_map(map.sectors, map.walls);
}

Result<void> validate_map(std::span<const Sector> sectors, std::span<const Wall> walls) {
  const auto wall_count = static_cast<std::int64_t>(walls.size());
  // The portal tests compare as 16-bit signed numbers, the counts included.
  const auto sectors16 = static_cast<std::int16_t>(static_cast<std::uint16_t>(sectors.size()));
  const auto walls16 = static_cast<std::int16_t>(static_cast<std::uint16_t>(walls.size()));
  // A pass without branches tells whether any test below fails; only then are the lists
  // walked again, for the first failure's message.
  bool bad = false;
  for (const Sector& s : sectors)
    bad |= (s.wallptr < 0) | (s.wallnum < 0) | (s.wallptr + std::int64_t{s.wallnum} > wall_count);
  for (const Wall& w : walls)
    bad |= (w.point2 < 0) | (w.point2 >= wall_count) | (w.nextsector >= sectors16) |
           (w.nextwall >= walls16);
  if (!bad) return {};
  for (std::size_t i = 0; i < sectors.size(); ++i) {
    const Sector& s = sectors[i];
    // A negative count is out of range too (with it the sum could pass while the start lies
    // past the list); for a positive count the sum test keeps the start inside the list.
    if (s.wallptr < 0 || s.wallnum < 0 || s.wallptr + std::int64_t{s.wallnum} > wall_count)
      return invalid_data(fmt::format("sector {} walls out of range", i));
  }
  for (std::size_t i = 0; i < walls.size(); ++i) {
    const Wall& w = walls[i];
    if (w.point2 < 0 || w.point2 >= wall_count)
      return invalid_data(fmt::format("wall {} point2 out of range", i));
    if (w.nextsector >= sectors16 || w.nextwall >= walls16)
      return invalid_data(fmt::format("wall {} portal out of range", i));
  }
  return {};
}

}  // namespace gw
