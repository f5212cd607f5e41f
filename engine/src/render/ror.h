// Room-over-room views: the colour of single wall and plane texels, the per-pixel tracer
// that follows a view ray through the sectors behind a linked ceiling or floor, and the
// drawing of a linked plane's span in one column.
//
// Everything here only reads the scene and allocates nothing; the column tasks call it
// concurrently.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include "engine/map.h"
#include "engine/render.h"
#include "engine/render/column.h"

namespace gw {

// What a traced ray shows: its colour and its planar distance from the eye; black at
// infinite distance when nothing is hit.
struct TraceHit {
  std::uint32_t colour = 0;
  double distance = std::numeric_limits<double>::infinity();
};

// How many sectors a linked view follows in one span, and how many openings one trace may
// pass.
inline constexpr std::size_t MAX_TRACE_FRAMES = 64;
inline constexpr int MAX_TRACE_CROSSINGS = 64;
// The link depth the linked view hands to the tracer for a linked plane met behind a link.
inline constexpr int NESTED_LINK_DEPTH = 2;

// The shaded colour of the wall picture at parameter u along `wall` (0 at its point, 1 at
// its point2's) and height z, the picture's row 0 at `anchor_z` before vertical panning,
// seen at `distance` in sector `sector` (for visibility). Index 255 is an ordinary colour.
std::uint32_t wall_texel(const RenderScene& scene, std::int32_t sector, const Wall& wall,
                         std::int32_t picnum, std::uint8_t xpanning, std::uint8_t ypanning,
                         double u, double z, double anchor_z, double distance);

// The value of `shade_row(base, sector_vis, dist)`, with the product `shade_product` by the
// rounded reciprocal of 327680 in place of the division wherever the product decides the
// truncation.
//
// Why it is exact: p = sector_vis * dist is the same double in both. With u = 2^-53, the
// product q = fl(p fl(1 / 327680)) lies within |p / 327680| (3u + u^2) < 4u |q| of the
// quotient q' = fl(p / 327680) the rule truncates (for |q| >= 0.5; far from the
// subnormals). Below 0.5 in magnitude both truncate to 0 (|q'| < 1 even where the product
// underflowed). From 0.5 to 2^30 the interval q -+ |q| 2^-45, whose ends are rounded by less
// than u |q|, holds q'; where its two ends truncate alike, so does everything between them
// (truncation is monotone), q' included, and no saturation applies below 2^31. Anything else
// (near an integer, large, infinite or NaN) takes the division.
inline double shade_product(double sector_vis, double dist) {
  return sector_vis * dist * (1.0 / 327680.0);
}

inline std::int32_t shade_row_by_product(std::int32_t base, double sector_vis, double dist) {
  const double q = shade_product(sector_vis, dist);
  const double mag = std::abs(q);
  std::int64_t k = 0;
  if (!(mag < 0.5)) {
    if (!(mag < 0x1p30)) return shade_row(base, sector_vis, dist);
    const double margin = mag * 0x1p-45;
    const auto lo = static_cast<std::int32_t>(q - margin);
    const auto hi = static_cast<std::int32_t>(q + margin);
    if (lo != hi) return shade_row(base, sector_vis, dist);
    k = lo;
  }
  const std::int64_t row = base + k;
  return static_cast<std::int32_t>(row < 0 ? 0 : (row > 63 ? 63 : row));
}

// True only when rel / e, rounded, lies above `exit`, for e >= 1e-12 and
// 1e-7 < exit <= 1e9, decided with a product in place of the division; false when the
// product cannot tell. For e < 0 ask with -rel and -e: negation is exact and the quotient the
// same. The linked view's frames meet these bounds (every exit lies beyond a positive
// distance plus 1e-7, or is 1e9).
//
// Why it is exact: the bound M = fl(fl(exit e) (1 + 2^-40)) is at least
// exit e (1 + 2^-40) (1 - 2^-53)^2 > exit e (1 + 2^-41), the product being far from the
// subnormals (exit e > 1e-19). rel > M then gives rel / e > exit (1 + 2^-41), which exceeds
// the next double above exit (at most exit (1 + 2^-52)), and rounding never goes below a
// double lying under the exact quotient. Infinite or NaN inputs fail the comparison.
inline bool quotient_surely_above(double rel, double e, double exit) {
  constexpr double MARGIN = 1.0 + 0x1p-40;
  return rel > (exit * e) * MARGIN;
}

// A range of the shade product q = `shade_product(sector_vis, dist)` over which the shade
// row is one value for a base shade; empty when lo > hi.
struct ShadeRange {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  std::int32_t row = 0;
};

// The range of products around q (0 <= q < 2^30; empty otherwise) that share q's shade row
// with base shade `base`, as far as the product can tell.
//
// Why it holds: with u = 2^-53, the quotient q' that `shade_row` truncates lies within 4u q of
// q for q >= 0.5 and below 1 for 0 <= q < 0.5 (see `shade_row_by_product`). So for an
// integer 1 <= k < 2^30 every q in [k (1 + 2^-40), (k + 1) (1 - 2^-40)] has q' in (k, k + 1)
// and truncated term k, every q in [0, 1 - 2^-40] has term 0, and where the base plus k
// reaches 63 every larger q gives row 63 (the term only grows with q). The range is one of
// these with its ends rounded inwards: fl(k + k 2^-39) >= k (1 + 2^-40) and
// fl((k + 1) - (k + 1) 2^-39) <= (k + 1) (1 - 2^-40). q itself may fall in a gap between
// ranges.
inline ShadeRange shade_range(std::int32_t base, double q) {
  ShadeRange r;
  if (!(q >= 0 && q < 0x1p30)) return r;
  const auto term = static_cast<std::int64_t>(q);
  const auto kd = static_cast<double>(term);
  const std::int64_t row = base + term;
  r.row = static_cast<std::int32_t>(row < 0 ? 0 : (row > 63 ? 63 : row));
  r.lo = kd + kd * 0x1p-39;
  r.hi = row >= 63 ? std::numeric_limits<double>::infinity() : (kd + 1) - (kd + 1) * 0x1p-39;
  return r;
}

// Which plane of a sector.
enum class PlaneSide : std::uint8_t { Ceiling = 0, Floor = 1 };

// The shaded colour of a sector's ceiling or floor picture at map point (x, y), seen at
// `distance`.
std::uint32_t plane_texel(const RenderScene& scene, std::int32_t sector, PlaneSide side, double x,
                          double y, double distance);

// What the ray from (x, y, z) with direction (dx, dy, dz) per unit of planar depth shows
// inside `sector` (searched for when it does not contain the point), `distance` having
// been travelled already. A linked plane met on the way is followed while `link_depth` is
// above 0.
TraceHit trace_ror_step(const RenderScene& scene, std::int32_t sector, double x, double y, double z,
                        double dx, double dy, double dz, double distance, int link_depth);

// Fills rows `rows` of a ceiling or floor span whose plane has a link (`desc.link` set)
// with the view of the linked area: every row gets a colour and a depth.
void draw_linked_plane(const PlaneDesc& desc, const RenderScene& scene, const Camera& camera,
                       const ViewParams& view, double dx, double dy, RowRange rows,
                       std::span<std::uint32_t> colour, std::span<float> depth);
// The same, every row traced on its own: the reference for the rows that
// `draw_linked_plane` draws along the path traced for the rows around them.
void draw_linked_plane_by_row(const PlaneDesc& desc, const RenderScene& scene, const Camera& camera,
                              const ViewParams& view, double dx, double dy, RowRange rows,
                              std::span<std::uint32_t> colour, std::span<float> depth);

}  // namespace gw
