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
// The long lists go sixteen bytes at a time: per 16-bit lane, the smallest and largest values
// of the sixteen bytes from byte `At` of each record, four records a step. The bytes may run on
// into the next record, which the caller then makes sure is there.
struct Lanes {
  __m128i min = _mm_set1_epi16(INT16_MAX);
  __m128i max = _mm_set1_epi16(INT16_MIN);
  std::size_t records = 0;  // how many were taken, a multiple of four
};

template <std::size_t At, class T>
Lanes lanes_at(std::span<const T> records) {
  static_assert(At % 2 == 0 && sizeof(T) % 2 == 0);
  Lanes l;
  const auto* p = reinterpret_cast<const std::uint8_t*>(records.data()) + At;
  auto at = [&](std::size_t i) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i * sizeof(T)));
  };
  for (; l.records + 4 <= records.size(); l.records += 4) {
    const std::size_t i = l.records;
    const __m128i a = at(i), b = at(i + 1), c = at(i + 2), d = at(i + 3);
    l.min = _mm_min_epi16(l.min, _mm_min_epi16(_mm_min_epi16(a, b), _mm_min_epi16(c, d)));
    l.max = _mm_max_epi16(l.max, _mm_max_epi16(_mm_max_epi16(a, b), _mm_max_epi16(c, d)));
  }
  return l;
}

// The 16-bit field `Offset` bytes into the sixteen, from its lane.
template <std::size_t Offset>
std::int16_t lane(__m128i v) {
  static_assert(Offset % 2 == 0 && Offset + 2 <= 16);
  return static_cast<std::int16_t>(
      static_cast<std::uint16_t>(_mm_extract_epi16(v, static_cast<int>(Offset / 2))));
}
#endif

// Whether every check of `validate_map` and every extension index and linked sector below
// holds, by the extremes of the world's lists. The map reader's checks are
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
         extra_ok(e.max_sprite_extra, w.xsprites.size()) && e.min_linked_sector >= 0 &&
         e.max_linked_sector < sectors;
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
  if (walls.empty()) return;
  auto add_links = [this](const Wall& w) {
    min_point2 = std::min(min_point2, w.point2);
    max_point2 = std::max(max_point2, w.point2);
    max_nextwall = std::max(max_nextwall, w.nextwall);
    max_nextsector = std::max(max_nextsector, w.nextsector);
  };
  // The extension indices of walls [0, lanes) and the links of walls [1, lanes + 1) go by
  // lanes; the rest one at a time.
  std::size_t lanes = 0;
#if defined(__SSE2__)
  // Sixteen bytes from a wall's extension index, its last field, hold the next wall's links.
  static_assert(offsetof(Wall, extra) + 2 == sizeof(Wall));
  constexpr std::size_t NEXT = 2;  // where the next wall starts in the sixteen bytes
  const Lanes l = lanes_at<offsetof(Wall, extra)>(walls.first(walls.size() - 1));
  lanes = l.records;
  if (lanes > 0) {
    max_wall_extra = std::max(max_wall_extra, lane<0>(l.max));
    min_point2 = std::min(min_point2, lane<NEXT + offsetof(Wall, point2)>(l.min));
    max_point2 = std::max(max_point2, lane<NEXT + offsetof(Wall, point2)>(l.max));
    max_nextwall = std::max(max_nextwall, lane<NEXT + offsetof(Wall, nextwall)>(l.max));
    max_nextsector = std::max(max_nextsector, lane<NEXT + offsetof(Wall, nextsector)>(l.max));
  }
#endif
  add_links(walls[0]);
  for (const Wall& w : walls.subspan(lanes + 1)) add_links(w);
  for (const Wall& w : walls.subspan(lanes)) max_wall_extra = std::max(max_wall_extra, w.extra);
}

void WorldIndexExtremes::add(std::span<const Sprite> sprites) {
  std::size_t lanes = 0;
#if defined(__SSE2__)
  // The extension index from the record's last sixteen bytes.
  constexpr std::size_t LAST = sizeof(Sprite) - 16;
  const Lanes extras = lanes_at<LAST>(sprites);
  lanes = extras.records;
  if (lanes > 0)
    max_sprite_extra = std::max(max_sprite_extra, lane<offsetof(Sprite, extra) - LAST>(extras.max));
#endif
  for (const Sprite& s : sprites.subspan(lanes))
    max_sprite_extra = std::max(max_sprite_extra, s.extra);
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
  for (std::size_t i = 0; i < sprites; ++i)
    if (!extra_ok(w.sprites[i].extra, w.xsprites.size()))
      return bad_extra("sprite", i, w.sprites[i].extra);
  GW_CHECK(check_links("ror", w.ror, sectors));
  GW_CHECK(check_links("ror_render", w.ror_render, sectors));
  return {};
}

}  // namespace gw
