// The saved form of the level's map records and room-over-room links, by the rules of
// save/encoding.h. Offsets from the start of each record:
//
//   Plane     14 bytes: 0 z (4)  4 stat  6 picnum  8 heinum (2 each)  10 shade  11 pal
//             12 xpan  13 ypan
//   Sector    40 bytes: 0 wallptr  2 wallnum  4 ceiling  18 floor  32 visibility  33 filler
//             34 lotag  36 hitag  38 extra
//   Wall      32 bytes: 0 x y (4 each)  8 point2 nextwall nextsector cstat picnum overpicnum
//             (2 each)  20 shade pal xrepeat yrepeat xpanning ypanning (1 each)
//             26 lotag hitag extra (2 each)
//   Sprite    44 bytes: 0 x y z (4 each)  12 cstat picnum (2 each)  16 shade pal clipdist
//             flags xrepeat yrepeat xoffset yoffset (1 each)  24 sectnum statnum ang owner
//             xvel yvel zvel lotag hitag extra (2 each)
//   XSector   153 bytes, XWall 54, XSprite 118: every field of the record in declared order
//             (the order of the MAP bit tables), 4 bytes for a 32-bit field, 1 for a byte
//             or a bool (bools checked on decoding)
//   RorLink   28 bytes: 0 sector (4)  4 dx  12 dy  20 dz (f64)
//   Ror       floor, then ceil, each a tag byte 0 or 1 and, for 1, the RorLink: 2, 30 or 58
//
// These records are declared by the engine, so their field lists are free functions here;
// they are encoded, sized and decoded with `save::encode_into`, `save::encoded_size_of` and
// `save::decode_from<T>`.
#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <variant>

#include "engine/map.h"
#include "engine/map_fields.h"
#include "engine/ror_link.h"
#include "game/save/encoding.h"

namespace gw {

// Self is T or const T.
template <class Self, class T>
concept RecordOf = std::same_as<std::remove_const_t<Self>, T>;

template <RecordOf<Plane> Self, class V>
constexpr void visit_fields(Self& p, V& v) {
  v(p.z, p.stat, p.picnum, p.heinum, p.shade, p.pal, p.xpan, p.ypan);
}

template <RecordOf<Sector> Self, class V>
constexpr void visit_fields(Self& s, V& v) {
  v(s.wallptr, s.wallnum, s.ceiling, s.floor, s.visibility, s.filler, s.lotag, s.hitag, s.extra);
}

template <RecordOf<Wall> Self, class V>
constexpr void visit_fields(Self& w, V& v) {
  v(w.x, w.y, w.point2, w.nextwall, w.nextsector, w.cstat, w.picnum, w.overpicnum, w.shade, w.pal,
    w.xrepeat, w.yrepeat, w.xpanning, w.ypanning, w.lotag, w.hitag, w.extra);
}

template <RecordOf<Sprite> Self, class V>
constexpr void visit_fields(Self& s, V& v) {
  v(s.x, s.y, s.z, s.cstat, s.picnum, s.shade, s.pal, s.clipdist, s.flags, s.xrepeat, s.yrepeat,
    s.xoffset, s.yoffset, s.sectnum, s.statnum, s.ang, s.owner, s.xvel, s.yvel, s.zvel, s.lotag,
    s.hitag, s.extra);
}

namespace detail {
// The extension records list their fields once, in the MAP bit tables; the saved form takes
// them in the same order.
template <class Self, class Fields, class V>
constexpr void visit_table(Self& rec, const Fields& fields, V& v) {
  for (const auto& f : fields) std::visit([&](auto member) { v(rec.*member); }, f.member);
}
}  // namespace detail

template <RecordOf<XSector> Self, class V>
constexpr void visit_fields(Self& x, V& v) {
  detail::visit_table(x, XSECTOR_FIELDS, v);
}

template <RecordOf<XWall> Self, class V>
constexpr void visit_fields(Self& x, V& v) {
  detail::visit_table(x, XWALL_FIELDS, v);
}

template <RecordOf<XSprite> Self, class V>
constexpr void visit_fields(Self& x, V& v) {
  detail::visit_table(x, XSPRITE_FIELDS, v);
}

template <RecordOf<RorLink> Self, class V>
constexpr void visit_fields(Self& l, V& v) {
  v(l.sector, l.dx, l.dy, l.dz);
}

template <RecordOf<Ror> Self, class V>
constexpr void visit_fields(Self& r, V& v) {
  v(r.floor, r.ceil);
}

}  // namespace gw

namespace gw::save {
template <>
inline constexpr bool fixed_layout<Plane> = true;
template <>
inline constexpr bool fixed_layout<Sector> = true;
// In memory: the encoding, with a plane's 2 bytes of padding after each plane.
template <>
inline constexpr auto memory_runs<Sector> = std::array<MemoryRun, 3>{{
    {0, 0, 18},    // wallptr wallnum ceiling
    {18, 20, 14},  // floor
    {32, 36, 8},   // visibility filler lotag hitag extra
}};
template <>
inline constexpr bool fixed_layout<Wall> = true;
template <>
inline constexpr bool fixed_layout<Sprite> = true;
template <>
inline constexpr bool fixed_layout<XSector> = true;
template <>
inline constexpr bool fixed_layout<XWall> = true;
template <>
inline constexpr bool fixed_layout<XSprite> = true;
template <>
inline constexpr bool fixed_layout<RorLink> = true;

// One plane of a `Ror`: the tag byte and, for tag 1, the link.
inline Result<std::optional<RorLink>> decode_ror_link_option(Decoder& in) {
  return decode_from<std::optional<RorLink>>(in);
}
}  // namespace gw::save

namespace gw {

struct World;

// The smallest and largest values of the index fields that `validate_world` checks, taken a
// list at a time. Each check asks whether a field passes a bound (below 0, at or above a
// count), so every element passes it exactly when these extremes do; an empty list leaves
// them at their start, which passes every check. A load takes each list's extremes right
// after decoding it, while its memory is near.
struct WorldIndexExtremes {
  std::int32_t min_wallptr = INT16_MAX;
  std::int32_t min_wallnum = INT16_MAX;
  std::int32_t max_wall_end = INT32_MIN;  // wallptr + wallnum
  std::int16_t max_sector_extra = INT16_MIN;
  std::int16_t min_point2 = INT16_MAX;
  std::int16_t max_point2 = INT16_MIN;
  std::int16_t max_nextwall = INT16_MIN;
  std::int16_t max_nextsector = INT16_MIN;
  std::int16_t max_wall_extra = INT16_MIN;
  std::int16_t max_sprite_extra = INT16_MIN;
  std::int32_t min_linked_sector = INT32_MAX;  // of the links present
  std::int32_t max_linked_sector = INT32_MIN;

  void add(std::span<const Sector> sectors);
  void add(std::span<const Wall> walls);
  void add(std::span<const Sprite> sprites);
  void add(std::span<const Ror> links);  // either link table

  // The extremes of a world's sectors, walls, sprites and both link tables.
  static WorldIndexExtremes of(const World& world);

  bool operator==(const WorldIndexExtremes&) const = default;
};

// The checks a loaded world passes before the game uses it: one `SpriteRt` and base position
// per sprite, the base heights, shades and both link tables per sector, the base points and
// shades per wall, and every index in range (wall ranges and links, extension indices,
// linked sectors). The first failure is returned, kind invalid data. A sprite's sector is
// not among them: a map may place a sprite in no sector of its list, play keeps it there,
// and every reader of a sprite's sector tests it first, so such a world saves and loads.
Result<void> validate_world(const World& world);
// The same, given the extremes of the world's sectors, walls, sprites and both link tables.
Result<void> validate_world(const World& world, const WorldIndexExtremes& extremes);

// Lists of these are sized by multiplication.
static_assert(save::PlainFixed<Sector> && save::PlainFixed<Wall> && save::PlainFixed<Sprite> &&
              save::PlainFixed<XSector> && save::PlainFixed<XWall> && save::PlainFixed<XSprite>);
static_assert(!save::PlainFixed<Ror>);
// On a little-endian host, lists of walls and sprites are copied whole; sectors (whose planes
// are padded in memory) and the rest are read field by field, a list at a time.
static_assert(std::endian::native != std::endian::little ||
              (save::memory_is_encoding_v<Wall> && save::memory_is_encoding_v<Sprite>));
static_assert(save::max_encoded_size_v<Ror> == 58);
// Sectors are read a memory run at a time.
static_assert(std::endian::native != std::endian::little || save::memory_runs_hold_v<Sector>);
// The other map records are read where they lie, with nothing reset first.
static_assert(save::every_member_described_v<Sector> && save::every_member_described_v<XSector> &&
              save::every_member_described_v<XWall> && save::every_member_described_v<XSprite>);

static_assert(save::fixed_size_of<Plane>() == 14);
static_assert(save::fixed_size_of<Sector>() == 40);
static_assert(save::fixed_size_of<Wall>() == 32);
static_assert(save::fixed_size_of<Sprite>() == 44);
static_assert(save::fixed_size_of<XSector>() == 153);
static_assert(save::fixed_size_of<XWall>() == 54);
static_assert(save::fixed_size_of<XSprite>() == 118);
static_assert(save::fixed_size_of<RorLink>() == 28);
static_assert(save::fixed_size_of<Ror>() == 2);
static_assert(save::encoded_size_of(Ror{RorLink{}, RorLink{}}) == 58);
}  // namespace gw
