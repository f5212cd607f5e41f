#include "game/save/world_save.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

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

// Whether every extension index, sprite sector and linked sector below is in range, in
// passes without branches; only a world that fails one is walked again for the message.
bool indices_in_range(const World& w) {
  const std::size_t sectors = w.sectors.size();
  bool bad = false;
  for (const Sector& s : w.sectors) bad |= !extra_ok(s.extra, w.xsectors.size());
  for (const Wall& wall : w.walls) bad |= !extra_ok(wall.extra, w.xwalls.size());
  for (const Sprite& s : w.sprites)
    bad |= (!extra_ok(s.extra, w.xsprites.size())) |
           ((s.sectnum >= 0) &
            (static_cast<std::size_t>(std::max<std::int16_t>(s.sectnum, 0)) >= sectors));
  for (const auto* table : {&w.ror, &w.ror_render})
    for (const Ror& r : *table)
      for (const auto* link : {&r.floor, &r.ceil})
        bad |= link->has_value() && (link->value().sector < 0 ||
                                     static_cast<std::size_t>(link->value().sector) >= sectors);
  return !bad;
}

}  // namespace

Result<void> validate_world(const World& w) {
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

  // The map reader's own checks on wall ranges and wall links.
  GW_CHECK(validate_map(w.sectors, w.walls));
  if (indices_in_range(w)) return {};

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
