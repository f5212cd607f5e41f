// Ceiling and floor spans of one column: textured flat and sloped planes, the parallax sky
// and linked planes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "engine/map_flags.h"
#include "engine/numeric.h"
#include "engine/render/column.h"
#include "engine/render/ror.h"
#include "engine/render/texel.h"

namespace gw {

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

void fill_span(RowRange rows, std::uint32_t c, float d, std::span<std::uint32_t> colour,
               std::span<float> depth) {
  for (std::size_t y = rows.begin; y < rows.end; ++y) {
    colour[y] = c;
    depth[y] = d;
  }
}

void draw_sky(const PlaneDesc& desc, const RenderScene& scene, const Camera& camera,
              const ViewParams& view, double sky_stretch, double dx, double dy, RowRange rows,
              const std::uint32_t* table, std::int32_t picnum, std::span<std::uint32_t> colour,
              std::span<float> depth) {
  const std::int32_t bits = std::clamp(scene.sky_bits, 0, 10);
  const std::int64_t panels = std::int64_t{1} << bits;
  const Tile& base = scene.tiles.get(picnum);
  const std::int64_t w0 = base.width == 0 ? 1 : base.width;

  double f = std::atan2(dy, dx) / (2.0 * std::numbers::pi);
  f = std::fmod(f, 1.0);
  if (f < 0.0) f += 1.0;
  if (f >= 1.0) f = 0.0;
  const std::int64_t x = saturate_floor<std::int64_t>(
      f * sky_stretch * static_cast<double>(panels) * static_cast<double>(w0));
  const std::int64_t panel = wrap_index(x / w0, panels);
  const std::int64_t offset = static_cast<std::size_t>(panel) < scene.sky_offsets.size()
                                  ? scene.sky_offsets[static_cast<std::size_t>(panel)]
                                  : 0;
  const Tile& tile = scene.tiles.get(static_cast<std::int64_t>(picnum) + offset);
  const std::uint32_t* shade = table + 256 * std::clamp<std::int32_t>(desc.plane.shade, 0, 63);
  if (!has_texels(tile)) {
    fill_span(rows, shade[0], INF, colour, depth);
    return;
  }
  const std::int64_t w = tile.width;
  const std::int64_t h = tile.height;
  const std::uint8_t* texels = tile.pixels.data() + wrap_index(x, w) * h;
  const double hgt = static_cast<double>(view.height);
  const double q = 1.0 / ((hgt / 200.0) * view.focal_y / (hgt * 0.8));
  const double half = static_cast<double>(h) / 2.0;

  const auto& c = desc.coeffs;
  const double rel = c[0] + c[1] * camera.x + c[2] * camera.y - camera.z;
  const double rise = c[1] * dx + c[2] * dy;
  for (std::size_t y = rows.begin; y < rows.end; ++y) {
    const std::int64_t r = std::clamp<std::int64_t>(
        saturate_floor<std::int64_t>((static_cast<double>(y) + 0.5 - view.horizon_row) * q + half),
        0, h - 1);
    colour[y] = shade[texels[r]];
    double t = -1.0;
    if (rise == 0.0) {
      t = view.row_inverse[y] * rel;
    } else {
      const double den = view.row_slope[y] - rise;
      if (std::abs(den) > 1e-12) t = rel / den;
    }
    depth[y] = t > 0.0 ? static_cast<float>(t) : INF;
  }
}

struct PlaneMapping {
  double ox = 0;
  double oy = 0;
  double uax = 1;
  double uay = 0;
  double vax = 0;
  double vay = 1;
  double k = 0.0625;
  double pu = 0;
  double pv = 0;
};

PlaneMapping plane_mapping(const PlaneDesc& desc, const Tile& tile) {
  PlaneMapping m;
  const std::uint16_t stat = desc.plane.stat;
  const PlaneAxis axis = plane_axis(desc.sector, desc.walls, stat);
  const double ux = axis.ux;
  const double uy = axis.uy;
  m.ox = axis.x0;
  m.oy = axis.y0;
  // u along (ux, uy), v along (-uy, ux); bit 2 exchanges them.
  if ((stat & PlaneStat::SWAP_AXES) != 0) {
    m.uax = -uy;
    m.uay = ux;
    m.vax = ux;
    m.vay = uy;
  } else {
    m.uax = ux;
    m.uay = uy;
    m.vax = -uy;
    m.vay = ux;
  }
  if ((stat & PlaneStat::FLIP_U) != 0) {
    m.uax = -m.uax;
    m.uay = -m.uay;
  }
  if ((stat & PlaneStat::FLIP_V) != 0) {
    m.vax = -m.vax;
    m.vay = -m.vay;
  }
  m.k = (stat & PlaneStat::DOUBLE_SCALE) != 0 ? 0.125 : 0.0625;
  m.pu = static_cast<double>(tile.width) * desc.plane.xpan / 256.0;
  m.pv = static_cast<double>(tile.height) * desc.plane.ypan / 256.0;
  return m;
}

// The textured-plane loop, specialised on flatness and on power-of-two tile sizes.
template <bool Flat, bool Pow2>
void plane_rows(const PlaneDesc& desc, const Camera& camera, const ViewParams& view, double dx,
                double dy, RowRange rows, double rel, double rise, double sector_vis,
                const std::uint32_t* table, const Tile& tile, const PlaneMapping& m,
                std::span<std::uint32_t> colour, std::span<float> depth) {
  const std::int64_t w = tile.width;
  const std::int64_t h = tile.height;
  const std::uint8_t* texels = tile.pixels.data();
  const std::int32_t base_shade = desc.plane.shade;
  const double* slope = view.row_slope.data();
  const double* inverse = view.row_inverse.data();
  for (std::size_t y = rows.begin; y < rows.end; ++y) {
    double t;
    if constexpr (Flat) {
      if (std::abs(slope[y]) < 1e-12) {
        colour[y] = 0;
        depth[y] = INF;
        continue;
      }
      t = inverse[y] * rel;
    } else {
      const double den = slope[y] - rise;
      if (std::abs(den) < 1e-12) {
        colour[y] = 0;
        depth[y] = INF;
        continue;
      }
      t = rel / den;
    }
    if (!(t > 0.0)) t = 1e9;
    const double x = camera.x + dx * t - m.ox;
    const double yy = camera.y + dy * t - m.oy;
    const std::int64_t u = saturate_floor<std::int64_t>(m.k * (x * m.uax + yy * m.uay) + m.pu);
    const std::int64_t v = saturate_floor<std::int64_t>(m.k * (x * m.vax + yy * m.vay) + m.pv);
    std::int64_t col;
    std::int64_t row;
    if constexpr (Pow2) {
      col = u & (w - 1);
      row = v & (h - 1);
    } else {
      col = is_pow2(w) ? (u & (w - 1)) : wrap_index(u, w);
      row = is_pow2(h) ? (v & (h - 1)) : wrap_index(v, h);
    }
    colour[y] = table[256 * shade_row(base_shade, sector_vis, t) + texels[col * h + row]];
    depth[y] = static_cast<float>(t);
  }
}

}  // namespace

void draw_planes(const PlaneDesc& desc, const RenderScene& scene, const Camera& camera,
                 const ViewParams& view, double sky_stretch, double dx, double dy, double y0,
                 double y1, double sector_vis, std::span<std::uint32_t> colour,
                 std::span<float> depth) {
  const RowRange rows = span_rows(y0, y1, view.height);
  if (rows.end <= rows.begin) return;
  if (desc.link != nullptr) {
    draw_linked_plane(desc, scene, camera, view, dx, dy, rows, colour, depth);
    return;
  }
  const std::uint32_t* table = shade_table_for(scene, desc.plane.pal);
  if (table == nullptr) {
    fill_span(rows, 0, INF, colour, depth);
    return;
  }
  const std::int32_t picnum = animate_picnum(scene.tiles, desc.plane.picnum, scene.clock);
  if ((desc.plane.stat & PlaneStat::PARALLAX) != 0) {
    draw_sky(desc, scene, camera, view, sky_stretch, dx, dy, rows, table, picnum, colour, depth);
    return;
  }
  const Tile& tile = scene.tiles.get(picnum);
  if (!has_texels(tile)) {
    fill_span(rows, 0, INF, colour, depth);
    return;
  }
  const PlaneMapping m = plane_mapping(desc, tile);
  const auto& c = desc.coeffs;
  const double rel = c[0] + c[1] * camera.x + c[2] * camera.y - camera.z;
  const double rise = c[1] * dx + c[2] * dy;
  const bool pow2 = is_pow2(tile.width) && is_pow2(tile.height);
  if (rise == 0.0) {
    if (pow2) {
      plane_rows<true, true>(desc, camera, view, dx, dy, rows, rel, rise, sector_vis, table, tile,
                             m, colour, depth);
    } else {
      plane_rows<true, false>(desc, camera, view, dx, dy, rows, rel, rise, sector_vis, table, tile,
                              m, colour, depth);
    }
  } else if (pow2) {
    plane_rows<false, true>(desc, camera, view, dx, dy, rows, rel, rise, sector_vis, table, tile, m,
                            colour, depth);
  } else {
    plane_rows<false, false>(desc, camera, view, dx, dy, rows, rel, rise, sector_vis, table, tile,
                             m, colour, depth);
  }
}

}  // namespace gw
