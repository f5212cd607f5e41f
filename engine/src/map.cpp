#include "map.h"

namespace gw {
namespace {

template <class Rec, class X>
std::optional<X> extension_of(const std::vector<Rec>& recs, const std::vector<X>& xs,
                              std::int64_t index) {
  if (index < 0 || index >= static_cast<std::int64_t>(recs.size())) return std::nullopt;
  std::int16_t extra = recs[static_cast<std::size_t>(index)].extra;
  if (extra <= 0 || static_cast<std::size_t>(extra) >= xs.size()) return std::nullopt;
  return xs[static_cast<std::size_t>(extra)];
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

}  // namespace gw
