#include "game/save/world_save.h"

#include <fmt/format.h>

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

Result<void> check_extra(std::string_view what, std::size_t index, std::int16_t extra,
                         std::size_t records) {
  if (extra <= 0 || static_cast<std::size_t>(extra) < records) return {};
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
  Map links;
  links.sectors = w.sectors;
  links.walls = w.walls;
  GW_CHECK(validate_map(links));

  for (std::size_t i = 0; i < sectors; ++i)
    GW_CHECK(check_extra("sector", i, w.sectors[i].extra, w.xsectors.size()));
  for (std::size_t i = 0; i < walls; ++i)
    GW_CHECK(check_extra("wall", i, w.walls[i].extra, w.xwalls.size()));
  for (std::size_t i = 0; i < sprites; ++i) {
    const Sprite& s = w.sprites[i];
    GW_CHECK(check_extra("sprite", i, s.extra, w.xsprites.size()));
    if (s.sectnum >= 0 && static_cast<std::size_t>(s.sectnum) >= sectors)
      return invalid_data(fmt::format("sprite {} sector {} out of range", i, s.sectnum));
  }
  GW_CHECK(check_links("ror", w.ror, sectors));
  GW_CHECK(check_links("ror_render", w.ror_render, sectors));
  return {};
}

}  // namespace gw
