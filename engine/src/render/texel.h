// Texel look-up rules shared by the renderer's passes: usable tiles, the texel column of a
// wall and the texture axes of an aligned plane.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/art.h"
#include "engine/map.h"
#include "engine/map_flags.h"
#include "engine/numeric.h"

namespace gw {

// A tile with at least one texel and all of its width * height texels present.
inline bool has_texels(const Tile& tile) {
  const std::size_t n = static_cast<std::size_t>(tile.width) * tile.height;
  return n != 0 && tile.pixels.size() >= n;
}

// Texel rows are stepped in 32.32 fixed point with wrapping unsigned arithmetic, so that a
// step too large to be held (a very far or very tall picture) can never overflow: `fixed_rows`
// gives `rows` in that form (saturated where the value does not fit), `fixed_row` the whole
// (signed) row of a stepped value.
inline std::uint64_t fixed_rows(double rows) {
  return static_cast<std::uint64_t>(saturate_trunc<std::int64_t>(rows * 4294967296.0));
}
inline std::int64_t fixed_row(std::uint64_t value) {
  return static_cast<std::int64_t>(value) >> 32;
}

// Rounds toward negative infinity; the same value as `saturate_floor` for |v| < 2^62.
inline std::int64_t floor_in_range(double v) {
  const auto i = static_cast<std::int64_t>(v);
  return static_cast<double>(i) > v ? i - 1 : i;
}

// The texel column of a wall part `width` texels wide at `u` (0..1) along the wall, with the
// part's horizontal panning; bit 3 of the wall's cstat mirrors it.
inline std::int64_t wall_texel_column(const Wall& wall, double u, std::uint8_t xpanning,
                                      std::int64_t width) {
  const std::int64_t x =
      saturate_floor<std::int64_t>(static_cast<double>(wall.xrepeat) * u * 8.0) + xpanning;
  // A mask where the width allows it: the same remainder without a division.
  std::int64_t c = is_pow2(width) ? (x & (width - 1)) : wrap_index(x, width);
  if ((wall.cstat & WallCstat::FLIP_X) != 0) c = width - 1 - c;
  return c;
}

// The axes of a plane aligned to its sector's first wall: the wall's start and unit direction.
struct PlaneAxis {
  bool aligned = false;
  double x0 = 0;
  double y0 = 0;
  double ux = 1;
  double uy = 0;
};

// The axis of a plane with `stat` in `sector`: aligned when bit 6 is set and the first wall
// and its point2 exist. The wall's extent is taken in 64 bits: two 32-bit coordinates may
// lie 2^32 apart.
inline PlaneAxis plane_axis(const Sector& sector, std::span<const Wall> walls, std::uint16_t stat) {
  PlaneAxis a;
  if ((stat & PlaneStat::ALIGN_FIRST_WALL) == 0 || sector.wallnum < 2 || sector.wallptr < 0 ||
      static_cast<std::size_t>(sector.wallptr) >= walls.size()) {
    return a;
  }
  const Wall& w0 = walls[static_cast<std::size_t>(sector.wallptr)];
  if (w0.point2 < 0 || static_cast<std::size_t>(w0.point2) >= walls.size()) return a;
  const Wall& w1 = walls[static_cast<std::size_t>(w0.point2)];
  const double ex = static_cast<double>(std::int64_t{w1.x} - w0.x);
  const double ey = static_cast<double>(std::int64_t{w1.y} - w0.y);
  const double len = std::max(std::sqrt(ex * ex + ey * ey), 1e-9);
  a.aligned = true;
  a.x0 = static_cast<double>(w0.x);
  a.y0 = static_cast<double>(w0.y);
  a.ux = ex / len;
  a.uy = ey / len;
  return a;
}

}  // namespace gw
