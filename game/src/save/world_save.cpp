#include "game/save/world_save.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "game/world.h"

namespace gw {
namespace {

Result<void> check_length(std::string_view list, std::size_t n, std::size_t count,
                          std::string_view what) {
  if (n == count) return {};
  return invalid_data(fmt::format("{} holds {} entries for {} {}", list, n, count, what));
}

bool extra_ok(std::int16_t extra, std::size_t records) {
  return extra <= 0 || static_cast<std::size_t>(extra) < records;
}

std::unexpected<Error> bad_extra(std::string_view what, std::size_t index, std::int16_t extra) {
  return invalid_data(fmt::format("{} {} extension {} out of range", what, index, extra));
}

Result<void> check_links(std::string_view table, const std::vector<Ror>& rors,
                         std::size_t sectors) {
  for (std::size_t i = 0; i < rors.size(); ++i)
    for (const auto* link : {&rors[i].floor, &rors[i].ceil})
      if (*link &&
          (link->value().sector < 0 || static_cast<std::size_t>(link->value().sector) >= sectors))
        return invalid_data(fmt::format("{} of sector {} links to sector {}, out of range", table,
                                        i, link->value().sector));
  return {};
}

#if defined(__SSE2__)
// Walls and sprites, the long lists, go sixteen bytes at a time: per 16-bit lane the extremes
// of the record's bytes from `Low` on and of its last sixteen, two records a step; the fields
// are read from their lanes at the end.
template <class T, std::size_t Low>
struct LaneExtremes {
  static constexpr std::size_t HIGH = sizeof(T) - 16;
  static_assert(sizeof(T) >= Low + 16 && sizeof(T) % 2 == 0 && Low % 2 == 0);

  __m128i low_min = _mm_set1_epi16(INT16_MAX);
  __m128i low_max = _mm_set1_epi16(INT16_MIN);
  __m128i high_max = _mm_set1_epi16(INT16_MIN);

  // Takes the records in pairs; returns how many it took.
  std::size_t add(std::span<const T> records) {
    std::size_t i = 0;
    for (; i + 2 <= records.size(); i += 2) {
      const auto* a = reinterpret_cast<const std::uint8_t*>(&records[i]);
      const auto* b = reinterpret_cast<const std::uint8_t*>(&records[i + 1]);
      const __m128i a_low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + Low));
      const __m128i b_low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + Low));
      const __m128i a_high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + HIGH));
      const __m128i b_high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + HIGH));
      low_min = _mm_min_epi16(low_min, _mm_min_epi16(a_low, b_low));
      low_max = _mm_max_epi16(low_max, _mm_max_epi16(a_low, b_low));
      high_max = _mm_max_epi16(high_max, _mm_max_epi16(a_high, b_high));
    }
    return i;
  }

  // The lane of the 16-bit field at byte `Offset` of the record, in the low or the high bytes.
  template <std::size_t Offset>
  static std::int16_t low(__m128i v) {
    static_assert(Offset >= Low && Offset + 2 <= Low + 16 && Offset % 2 == 0);
    return static_cast<std::int16_t>(
        static_cast<std::uint16_t>(_mm_extract_epi16(v, static_cast<int>((Offset - Low) / 2))));
  }
  template <std::size_t Offset>
  static std::int16_t high(__m128i v) {
    static_assert(Offset >= HIGH && Offset + 2 <= sizeof(T) && Offset % 2 == 0);
    return static_cast<std::int16_t>(
        static_cast<std::uint16_t>(_mm_extract_epi16(v, static_cast<int>((Offset - HIGH) / 2))));
  }
};
#endif

// Whether every check of `validate_map` and every extension index, sprite sector and linked
// sector below holds, by the extremes of the world's lists. The map reader's checks are
// repeated here as bounds on extremes: a check added there needs its extreme here.
bool indices_in_range(const World& w, const WorldIndexExtremes& e) {
  const auto walls = static_cast<std::int64_t>(w.walls.size());
  const auto sectors = static_cast<std::int64_t>(w.sectors.size());
  // The portal tests compare as 16-bit signed numbers, the counts included.
  const auto sectors16 = static_cast<std::int16_t>(static_cast<std::uint16_t>(w.sectors.size()));
  const auto walls16 = static_cast<std::int16_t>(static_cast<std::uint16_t>(w.walls.size()));
  return e.min_wallptr >= 0 && e.min_wallnum >= 0 && e.max_wall_end <= walls && e.min_point2 >= 0 &&
         e.max_point2 < walls && e.max_nextsector < sectors16 && e.max_nextwall < walls16 &&
         extra_ok(e.max_sector_extra, w.xsectors.size()) &&
         extra_ok(e.max_wall_extra, w.xwalls.size()) &&
         extra_ok(e.max_sprite_extra, w.xsprites.size()) && e.max_sectnum < sectors &&
         e.min_linked_sector >= 0 && e.max_linked_sector < sectors;
}

}  // namespace

void WorldIndexExtremes::add(std::span<const Sector> sectors) {
  for (const Sector& s : sectors) {
    min_wallptr = std::min<std::int32_t>(min_wallptr, s.wallptr);
    min_wallnum = std::min<std::int32_t>(min_wallnum, s.wallnum);
    max_wall_end = std::max(max_wall_end, std::int32_t{s.wallptr} + s.wallnum);
    max_sector_extra = std::max(max_sector_extra, s.extra);
  }
}

void WorldIndexExtremes::add(std::span<const Wall> walls) {
  std::size_t i = 0;
#if defined(__SSE2__)
  LaneExtremes<Wall, 0> lanes;
  i = lanes.add(walls);
  min_point2 = std::min(min_point2, lanes.low<offsetof(Wall, point2)>(lanes.low_min));
  max_point2 = std::max(max_point2, lanes.low<offsetof(Wall, point2)>(lanes.low_max));
  max_nextwall = std::max(max_nextwall, lanes.low<offsetof(Wall, nextwall)>(lanes.low_max));
  max_nextsector = std::max(max_nextsector, lanes.low<offsetof(Wall, nextsector)>(lanes.low_max));
  max_wall_extra = std::max(max_wall_extra, lanes.high<offsetof(Wall, extra)>(lanes.high_max));
#endif
  for (const Wall& w : walls.subspan(i)) {
    min_point2 = std::min(min_point2, w.point2);
    max_point2 = std::max(max_point2, w.point2);
    max_nextwall = std::max(max_nextwall, w.nextwall);
    max_nextsector = std::max(max_nextsector, w.nextsector);
    max_wall_extra = std::max(max_wall_extra, w.extra);
  }
}

void WorldIndexExtremes::add(std::span<const Sprite> sprites) {
  std::size_t i = 0;
#if defined(__SSE2__)
  LaneExtremes<Sprite, offsetof(Sprite, sectnum)> lanes;
  i = lanes.add(sprites);
  max_sectnum = std::max(max_sectnum, lanes.low<offsetof(Sprite, sectnum)>(lanes.low_max));
  max_sprite_extra =
      std::max(max_sprite_extra, lanes.high<offsetof(Sprite, extra)>(lanes.high_max));
#endif
  for (const Sprite& s : sprites.subspan(i)) {
    max_sectnum = std::max(max_sectnum, s.sectnum);
    max_sprite_extra = std::max(max_sprite_extra, s.extra);
  }
}

void WorldIndexExtremes::add(std::span<const Ror> links) {
  auto add_link = [this](const std::optional<RorLink>& link) {
    if (!link) return;
    min_linked_sector = std::min(min_linked_sector, link->sector);
    max_linked_sector = std::max(max_linked_sector, link->sector);
  };
  for (const Ror& r : links) {
    add_link(r.floor);
    add_link(r.ceil);
  }
}

WorldIndexExtremes WorldIndexExtremes::of(const World& world) {
  WorldIndexExtremes e;
  e.add(world.sectors);
  e.add(world.walls);
  e.add(world.sprites);
  e.add(world.ror);
  e.add(world.ror_render);
  return e;
}

Result<void> validate_world(const World& w) {
  return validate_world(w, WorldIndexExtremes::of(w));
}

Result<void> validate_world(const World& w, const WorldIndexExtremes& extremes) {
  const std::size_t sectors = w.sectors.size();
  const std::size_t walls = w.walls.size();
  const std::size_t sprites = w.sprites.size();
  GW_CHECK(check_length("sprite_rt", w.sprite_rt.size(), sprites, "sprites"));
  GW_CHECK(check_length("base_sprite_pos", w.base_sprite_pos.size(), sprites, "sprites"));
  GW_CHECK(check_length("base_floor_z", w.base_floor_z.size(), sectors, "sectors"));
  GW_CHECK(check_length("base_ceiling_z", w.base_ceiling_z.size(), sectors, "sectors"));
  GW_CHECK(check_length("base_floor_shade", w.base_floor_shade.size(), sectors, "sectors"));
  GW_CHECK(check_length("base_ceiling_shade", w.base_ceiling_shade.size(), sectors, "sectors"));
  GW_CHECK(check_length("ror", w.ror.size(), sectors, "sectors"));
  GW_CHECK(check_length("ror_render", w.ror_render.size(), sectors, "sectors"));
  GW_CHECK(check_length("base_wall_points", w.base_wall_points.size(), walls, "walls"));
  GW_CHECK(check_length("base_wall_shade", w.base_wall_shade.size(), walls, "walls"));

  if (indices_in_range(w, extremes)) return {};
  // Something is out of range: the map reader's own checks on wall ranges and wall links, then
  // the rest, in order, for the first failure's message.
  GW_CHECK(validate_map(w.sectors, w.walls));

  for (std::size_t i = 0; i < sectors; ++i)
    if (!extra_ok(w.sectors[i].extra, w.xsectors.size()))
      return bad_extra("sector", i, w.sectors[i].extra);
  for (std::size_t i = 0; i < walls; ++i)
    if (!extra_ok(w.walls[i].extra, w.xwalls.size())) return bad_extra("wall", i, w.walls[i].extra);
  for (std::size_t i = 0; i < sprites; ++i) {
    const Sprite& s = w.sprites[i];
    if (!extra_ok(s.extra, w.xsprites.size())) return bad_extra("sprite", i, s.extra);
    if (s.sectnum >= 0 && static_cast<std::size_t>(s.sectnum) >= sectors)
      return invalid_data(fmt::format("sprite {} sector {} out of range", i, s.sectnum));
  }
  GW_CHECK(check_links("ror", w.ror, sectors));
  GW_CHECK(check_links("ror_render", w.ror_render, sectors));
  return {};
}

}  // namespace gw
