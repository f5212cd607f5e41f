// Ceiling and floor spans of one column: textured flat and sloped planes, the parallax sky
// and linked planes.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#if defined(__GNUC__)
#include <immintrin.h>
// Four rows at a time in 256-bit registers where the processor has them (chosen at run time).
#define GW_QUAD_PLANE_ROWS 1
#endif
#endif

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
              const std::uint32_t* table, std::int32_t picnum, bool by_row,
              std::span<std::uint32_t> colour, std::span<float> depth) {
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
  auto texel_row_arg = [&](std::size_t y) {
    // Rows are below 2^14: the signed conversion gives the same value, without the
    // unsigned one's extra steps.
    return (static_cast<double>(static_cast<std::int64_t>(y)) + 0.5 - view.horizon_row) * q + half;
  };
  auto distance = [&](std::size_t y) {
    double t = -1.0;
    if (rise == 0.0) {
      t = view.row_inverse[y] * rel;
    } else {
      const double den = view.row_slope[y] - rise;
      if (std::abs(den) > 1e-12) t = rel / den;
    }
    return t;
  };
  if (!by_row) {
    // The texel row's argument is monotone in y, and so is the distance where the rows'
    // slope (or slope - rise) keeps one sign away from zero (see plane_rows_runs): bounds
    // and signs at the two ends hold for every row between.
    const std::size_t first = rows.begin;
    const std::size_t last = rows.end - 1;
    const double s0 = rise == 0.0 ? view.row_slope[first] : view.row_slope[first] - rise;
    const double s1 = rise == 0.0 ? view.row_slope[last] : view.row_slope[last] - rise;
    const bool one_sign = (s0 > 1e-12 && s1 > 1e-12) || (s0 < -1e-12 && s1 < -1e-12);
    constexpr double LIMIT = 0x1p52;
    if (one_sign && distance(first) > 0.0 && distance(last) > 0.0 &&
        std::abs(texel_row_arg(first)) < LIMIT && std::abs(texel_row_arg(last)) < LIMIT) {
      const std::uint8_t* sky_texels = texels;
      const std::int64_t top = h - 1;
      std::uint32_t* out = colour.data();
      float* dep = depth.data();
      auto put = [&](std::size_t y, double t) {
        const std::int64_t r = std::clamp<std::int64_t>(floor_in_range(texel_row_arg(y)), 0, top);
        out[y] = shade[sky_texels[r]];
        dep[y] = static_cast<float>(t);
      };
      if (rise == 0.0) {
        const double* inverse = view.row_inverse.data();
        for (std::size_t y = rows.begin; y < rows.end; ++y) put(y, inverse[y] * rel);
      } else {
        const double* slope = view.row_slope.data();
        for (std::size_t y = rows.begin; y < rows.end; ++y) put(y, rel / (slope[y] - rise));
      }
      return;
    }
  }
  for (std::size_t y = rows.begin; y < rows.end; ++y) {
    const std::int64_t r =
        std::clamp<std::int64_t>(saturate_floor<std::int64_t>(texel_row_arg(y)), 0, h - 1);
    colour[y] = shade[texels[r]];
    const double t = distance(y);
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

// Everything the rows of one textured span share. No defaults: `draw_planes_impl` sets every
// field once per span, and clearing the record first showed up as a block store per span.
struct PlaneRows {
  const std::uint32_t* table;
  const std::uint8_t* texels;
  std::int64_t w;
  std::int64_t h;
  std::int32_t base_shade;
  double sector_vis;
  double cam_x;
  double cam_y;
  double dx;
  double dy;
  double rel;
  double rise;
  const double* slope;
  const double* inverse;
  double horizon_row;
  double focal_y;
  PlaneMapping m;
  // Set when each texture axis follows one map axis (see `axis_mapping`): u = floor(ku * su
  // + pu) with su = cu + du * t - ou, and the same for v.
  bool axis;
  double ku;
  double cu;
  double du;
  double ou;
  double kv;
  double cv;
  double dv;
  double ov;
};

// The general mapping takes a = k * (x * ax + yy * ay) + p. Where ax is 1 or -1 and ay is
// +0 or -0, yy * ay is a zero and adding it leaves x * ax unchanged (a zero sum only keeps a
// zero, and every zero floors to 0 after + p), and k * (x * ax) equals (k * ax) * x because
// negation is exact. So a = (k * ax) * x + p gives the same floor, and likewise with the
// roles of x and yy exchanged. Sets the axis fields of `p`; `axis` when both coordinates
// allow it.
void axis_mapping(PlaneRows& p) {
  const PlaneMapping& m = p.m;
  auto unit = [](double v) { return v == 1.0 || v == -1.0; };
  auto pick = [&](double ax, double ay, double& k, double& c, double& d, double& o) {
    if (unit(ax) && ay == 0.0) {
      k = m.k * ax;
      c = p.cam_x;
      d = p.dx;
      o = m.ox;
      return true;
    }
    if (unit(ay) && ax == 0.0) {
      k = m.k * ay;
      c = p.cam_y;
      d = p.dy;
      o = m.oy;
      return true;
    }
    k = c = d = o = 0.0;
    return false;
  };
  const bool u_axis = pick(m.uax, m.uay, p.ku, p.cu, p.du, p.ou);
  const bool v_axis = pick(m.vax, m.vay, p.kv, p.cv, p.dv, p.ov);
  p.axis = u_axis && v_axis;
}

// The planar distance along the column's ray to the plane at row y before the far
// substitute, or false where the ray runs parallel to the plane.
template <bool Flat>
inline bool row_distance(const PlaneRows& p, std::size_t y, double& t) {
  if constexpr (Flat) {
    if (std::abs(p.slope[y]) < 1e-12) return false;
    t = p.inverse[y] * p.rel;
  } else {
    const double den = p.slope[y] - p.rise;
    if (std::abs(den) < 1e-12) return false;
    t = p.rel / den;
  }
  return true;
}

// The packed texel coordinates' limit, and the limit of the 64-bit form: far inside the
// 32-bit and 64-bit ranges, with a wide margin for rounding.
constexpr double PACKED_LIMIT = 0x1p30;
constexpr double COORDINATE_LIMIT = 0x1p52;

// The texel offset of texture coordinates (u, v) in the tile's column-major pixels.
template <bool Pow2>
inline std::int64_t texel_offset(const PlaneRows& p, std::int64_t u, std::int64_t v) {
  if constexpr (Pow2) {
    return (u & (p.w - 1)) * p.h + (v & (p.h - 1));
  } else {
    const std::int64_t col = is_pow2(p.w) ? (u & (p.w - 1)) : wrap_index(u, p.w);
    const std::int64_t row = is_pow2(p.h) ? (v & (p.h - 1)) : wrap_index(v, p.h);
    return col * p.h + row;
  }
}

// The offset of the texel seen at planar distance t in the tile's column-major pixels.
template <bool Pow2, bool InRange, bool Axis = false>
inline std::int64_t plane_texel(const PlaneRows& p, double t) {
  const PlaneMapping& m = p.m;
  double a;
  double b;
  if constexpr (Axis) {
    a = p.ku * (p.cu + p.du * t - p.ou) + m.pu;
    b = p.kv * (p.cv + p.dv * t - p.ov) + m.pv;
  } else {
    const double x = p.cam_x + p.dx * t - m.ox;
    const double yy = p.cam_y + p.dy * t - m.oy;
    a = m.k * (x * m.uax + yy * m.uay) + m.pu;
    b = m.k * (x * m.vax + yy * m.vay) + m.pv;
  }
  const std::int64_t u = InRange ? floor_in_range(a) : saturate_floor<std::int64_t>(a);
  const std::int64_t v = InRange ? floor_in_range(b) : saturate_floor<std::int64_t>(b);
  return texel_offset<Pow2>(p, u, v);
}

#if defined(__SSE2__) && defined(__x86_64__)
// The same with u in the low and v in the high lane of one register: every lane does the
// scalar form's operations in its order, so each coordinate is the same double. The floor
// converts to 32 bits, which needs |coordinate| < 2^31.
template <bool Pow2, bool Axis>
struct PackedPlaneTexel {
  __m128d c, d, o, k, pan, ax, ay;

  explicit PackedPlaneTexel(const PlaneRows& p) {
    const PlaneMapping& m = p.m;
    // _mm_set_pd takes the high lane first.
    c = Axis ? _mm_set_pd(p.cv, p.cu) : _mm_set_pd(p.cam_y, p.cam_x);
    d = Axis ? _mm_set_pd(p.dv, p.du) : _mm_set_pd(p.dy, p.dx);
    o = Axis ? _mm_set_pd(p.ov, p.ou) : _mm_set_pd(m.oy, m.ox);
    k = Axis ? _mm_set_pd(p.kv, p.ku) : _mm_set1_pd(m.k);
    pan = _mm_set_pd(m.pv, m.pu);
    ax = _mm_set_pd(m.vax, m.uax);
    ay = _mm_set_pd(m.vay, m.uay);
  }

  std::int64_t operator()(const PlaneRows& p, double t) const {
    // Axis: (cu, cv) + (du, dv) t - (ou, ov); otherwise (x, yy) the same way.
    const __m128d s = _mm_sub_pd(_mm_add_pd(c, _mm_mul_pd(d, _mm_set1_pd(t))), o);
    __m128d ab;
    if constexpr (Axis) {
      ab = _mm_add_pd(_mm_mul_pd(k, s), pan);
    } else {
      const __m128d xs = _mm_unpacklo_pd(s, s);
      const __m128d ys = _mm_unpackhi_pd(s, s);
      ab = _mm_add_pd(_mm_mul_pd(k, _mm_add_pd(_mm_mul_pd(xs, ax), _mm_mul_pd(ys, ay))), pan);
    }
    // Floor: truncate, then one less where the truncated value lies above.
    const __m128i whole = _mm_cvttpd_epi32(ab);
    const __m128d above = _mm_cmpgt_pd(_mm_cvtepi32_pd(whole), ab);
    const __m128i minus = _mm_shuffle_epi32(_mm_castpd_si128(above), _MM_SHUFFLE(3, 1, 2, 0));
    const auto uv = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_add_epi32(whole, minus)));
    const auto u = static_cast<std::int32_t>(static_cast<std::uint32_t>(uv));
    const auto v = static_cast<std::int32_t>(static_cast<std::uint32_t>(uv >> 32));
    return texel_offset<Pow2>(p, u, v);
  }
};

// Two rows at a time: the rows' distances in the two lanes of one register, then u for both
// rows in one register and v in another. Each lane does the scalar form's operations in its
// order, so every distance, coordinate and texel is the one `PackedPlaneTexel` gives.
template <bool Flat, bool Pow2, bool Axis>
struct PairedPlaneRows {
  __m128d rel, rise;
  __m128d cu, du, ou, cv, dv, ov;  // Axis: su = cu + du t - ou; else x and yy the same way
  __m128d ku, pu, kv, pv;          // Axis: u = floor(ku su + pu)
  __m128d uax, uay, vax, vay;      // otherwise: u = floor(k (x uax + yy uay) + pu)
  __m128i wmask, hmask, hshift;

  explicit PairedPlaneRows(const PlaneRows& p) {
    const PlaneMapping& m = p.m;
    rel = _mm_set1_pd(p.rel);
    rise = _mm_set1_pd(p.rise);
    cu = _mm_set1_pd(Axis ? p.cu : p.cam_x);
    du = _mm_set1_pd(Axis ? p.du : p.dx);
    ou = _mm_set1_pd(Axis ? p.ou : m.ox);
    cv = _mm_set1_pd(Axis ? p.cv : p.cam_y);
    dv = _mm_set1_pd(Axis ? p.dv : p.dy);
    ov = _mm_set1_pd(Axis ? p.ov : m.oy);
    ku = _mm_set1_pd(Axis ? p.ku : m.k);
    kv = _mm_set1_pd(Axis ? p.kv : m.k);
    pu = _mm_set1_pd(m.pu);
    pv = _mm_set1_pd(m.pv);
    uax = _mm_set1_pd(m.uax);
    uay = _mm_set1_pd(m.uay);
    vax = _mm_set1_pd(m.vax);
    vay = _mm_set1_pd(m.vay);
    // Power-of-two sides are at most 2^15, so every offset fits in 32 bits.
    wmask = _mm_set1_epi32(static_cast<std::int32_t>(p.w - 1));
    hmask = _mm_set1_epi32(static_cast<std::int32_t>(p.h - 1));
    hshift = _mm_cvtsi32_si128(std::countr_zero(static_cast<std::uint64_t>(p.h)));
  }

  // Floors two coordinates below 2^31 in magnitude into the low two 32-bit lanes.
  static __m128i floor2(__m128d a) {
    const __m128i whole = _mm_cvttpd_epi32(a);
    const __m128d above = _mm_cmpgt_pd(_mm_cvtepi32_pd(whole), a);
    return _mm_add_epi32(whole,
                         _mm_shuffle_epi32(_mm_castpd_si128(above), _MM_SHUFFLE(3, 1, 2, 0)));
  }

  // Draws the rows from y up to the last pair that ends at or before `end`.
  void draw(const PlaneRows& p, std::size_t& y, std::size_t end, const std::uint32_t* row_colours,
            std::uint32_t* out, float* dep) const {
    // The depth store below may alias anything: the row tables and the texels, held here,
    // are then not read again from `p` on every pair.
    const double* inverse = p.inverse;
    const double* slope = p.slope;
    const std::uint8_t* texels = p.texels;
    for (; y + 1 < end; y += 2) {
      __m128d t;
      if constexpr (Flat) {
        t = _mm_mul_pd(_mm_loadu_pd(inverse + y), rel);
      } else {
        t = _mm_div_pd(rel, _mm_sub_pd(_mm_loadu_pd(slope + y), rise));
      }
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dep + y), _mm_castps_si128(_mm_cvtpd_ps(t)));
      const __m128d su = _mm_sub_pd(_mm_add_pd(cu, _mm_mul_pd(du, t)), ou);
      const __m128d sv = _mm_sub_pd(_mm_add_pd(cv, _mm_mul_pd(dv, t)), ov);
      __m128d a;
      __m128d b;
      if constexpr (Axis) {
        a = _mm_add_pd(_mm_mul_pd(ku, su), pu);
        b = _mm_add_pd(_mm_mul_pd(kv, sv), pv);
      } else {
        a = _mm_add_pd(_mm_mul_pd(ku, _mm_add_pd(_mm_mul_pd(su, uax), _mm_mul_pd(sv, uay))), pu);
        b = _mm_add_pd(_mm_mul_pd(kv, _mm_add_pd(_mm_mul_pd(su, vax), _mm_mul_pd(sv, vay))), pv);
      }
      const __m128i u = floor2(a);
      const __m128i v = floor2(b);
      if constexpr (Pow2) {
        const __m128i offsets =
            _mm_add_epi32(_mm_sll_epi32(_mm_and_si128(u, wmask), hshift), _mm_and_si128(v, hmask));
        const auto both = static_cast<std::uint64_t>(_mm_cvtsi128_si64(offsets));
        out[y] = row_colours[texels[static_cast<std::uint32_t>(both)]];
        out[y + 1] = row_colours[texels[both >> 32]];
      } else {
        const auto us = static_cast<std::uint64_t>(_mm_cvtsi128_si64(u));
        const auto vs = static_cast<std::uint64_t>(_mm_cvtsi128_si64(v));
        auto low = [](std::uint64_t x) {
          return static_cast<std::int32_t>(static_cast<std::uint32_t>(x));
        };
        out[y] = row_colours[texels[texel_offset<Pow2>(p, low(us), low(vs))]];
        out[y + 1] = row_colours[texels[texel_offset<Pow2>(p, low(us >> 32), low(vs >> 32))]];
      }
    }
  }
};
#endif

#if defined(GW_QUAD_PLANE_ROWS)
bool processor_has_quad_rows() {
  __builtin_cpu_init();  // in case this runs before the run-time's own start-up code
  return __builtin_cpu_supports("avx2") != 0;
}

// `PairedPlaneRows::draw` four rows at a time: each lane does the scalar form's operations in
// its order (no fused multiply-adds: the target adds none), and the floor of a coordinate
// below 2^31 in magnitude is rounded down exactly before its conversion, so every distance,
// coordinate and texel is the one `PackedPlaneTexel` gives. The offsets of the four texels
// are taken out of one register as two 64-bit halves.
template <bool Flat, bool Pow2, bool Axis>
[[gnu::target("avx2")]] void draw_plane_quads(const PlaneRows& p, std::size_t& y, std::size_t end,
                                              const std::uint32_t* row_colours, std::uint32_t* out,
                                              float* dep) {
  const PlaneMapping& m = p.m;
  const __m256d rel = _mm256_set1_pd(p.rel);
  const __m256d rise = _mm256_set1_pd(p.rise);
  const __m256d cu = _mm256_set1_pd(Axis ? p.cu : p.cam_x);
  const __m256d du = _mm256_set1_pd(Axis ? p.du : p.dx);
  const __m256d ou = _mm256_set1_pd(Axis ? p.ou : m.ox);
  const __m256d cv = _mm256_set1_pd(Axis ? p.cv : p.cam_y);
  const __m256d dv = _mm256_set1_pd(Axis ? p.dv : p.dy);
  const __m256d ov = _mm256_set1_pd(Axis ? p.ov : m.oy);
  const __m256d ku = _mm256_set1_pd(Axis ? p.ku : m.k);
  const __m256d kv = _mm256_set1_pd(Axis ? p.kv : m.k);
  const __m256d pu = _mm256_set1_pd(m.pu);
  const __m256d pv = _mm256_set1_pd(m.pv);
  // Power-of-two sides are at most 2^15, so every offset fits in 32 bits.
  const __m128i wmask = _mm_set1_epi32(static_cast<std::int32_t>(p.w - 1));
  const __m128i hmask = _mm_set1_epi32(static_cast<std::int32_t>(p.h - 1));
  const __m128i hshift = _mm_cvtsi32_si128(std::countr_zero(static_cast<std::uint64_t>(p.h)));
  const double* inverse = p.inverse;
  const double* slope = p.slope;
  const std::uint8_t* texels = p.texels;
  for (; y + 3 < end; y += 4) {
    __m256d t;
    if constexpr (Flat) {
      t = _mm256_mul_pd(_mm256_loadu_pd(inverse + y), rel);
    } else {
      t = _mm256_div_pd(rel, _mm256_sub_pd(_mm256_loadu_pd(slope + y), rise));
    }
    _mm_storeu_ps(dep + y, _mm256_cvtpd_ps(t));
    const __m256d su = _mm256_sub_pd(_mm256_add_pd(cu, _mm256_mul_pd(du, t)), ou);
    const __m256d sv = _mm256_sub_pd(_mm256_add_pd(cv, _mm256_mul_pd(dv, t)), ov);
    __m256d a;
    __m256d b;
    if constexpr (Axis) {
      a = _mm256_add_pd(_mm256_mul_pd(ku, su), pu);
      b = _mm256_add_pd(_mm256_mul_pd(kv, sv), pv);
    } else {
      a = _mm256_add_pd(_mm256_mul_pd(ku, _mm256_add_pd(_mm256_mul_pd(su, _mm256_set1_pd(m.uax)),
                                                        _mm256_mul_pd(sv, _mm256_set1_pd(m.uay)))),
                        pu);
      b = _mm256_add_pd(_mm256_mul_pd(kv, _mm256_add_pd(_mm256_mul_pd(su, _mm256_set1_pd(m.vax)),
                                                        _mm256_mul_pd(sv, _mm256_set1_pd(m.vay)))),
                        pv);
    }
    const __m128i u = _mm256_cvttpd_epi32(_mm256_floor_pd(a));
    const __m128i v = _mm256_cvttpd_epi32(_mm256_floor_pd(b));
    if constexpr (Pow2) {
      const __m128i offsets =
          _mm_add_epi32(_mm_sll_epi32(_mm_and_si128(u, wmask), hshift), _mm_and_si128(v, hmask));
      const auto low = static_cast<std::uint64_t>(_mm_cvtsi128_si64(offsets));
      const auto high = static_cast<std::uint64_t>(_mm_extract_epi64(offsets, 1));
      out[y] = row_colours[texels[static_cast<std::uint32_t>(low)]];
      out[y + 1] = row_colours[texels[low >> 32]];
      out[y + 2] = row_colours[texels[static_cast<std::uint32_t>(high)]];
      out[y + 3] = row_colours[texels[high >> 32]];
    } else {
      alignas(16) std::int32_t us[4];
      alignas(16) std::int32_t vs[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(us), u);
      _mm_store_si128(reinterpret_cast<__m128i*>(vs), v);
      for (std::size_t k = 0; k < 4; ++k) {
        out[y + k] = row_colours[texels[texel_offset<Pow2>(p, us[k], vs[k])]];
      }
    }
  }
}
#endif

// Whether the rows of textured planes go four at a time: the processor has the registers
// for it and they have not been switched off.
std::atomic<bool> quad_rows_allowed{true};

bool quad_rows() {
#if defined(GW_QUAD_PLANE_ROWS)
  static const bool has = processor_has_quad_rows();
  return has && quad_rows_allowed.load(std::memory_order_relaxed);
#else
  return false;
#endif
}

// Every row on its own: the rules as they stand, for any span.
template <bool Flat, bool Pow2>
void plane_rows_each(const PlaneRows& p, RowRange rows, std::span<std::uint32_t> colour,
                     std::span<float> depth) {
  for (std::size_t y = rows.begin; y < rows.end; ++y) {
    double t;
    if (!row_distance<Flat>(p, y, t)) {
      colour[y] = 0;
      depth[y] = INF;
      continue;
    }
    if (!(t > 0.0)) t = 1e9;
    colour[y] = p.table[256 * shade_row(p.base_shade, p.sector_vis, t) +
                        p.texels[plane_texel<Pow2, false>(p, t)]];
    depth[y] = static_cast<float>(t);
  }
}

// About the first row whose distance gives shade row `shade + step` (step 1 or -1), from
// the row tables' formula solved for the distance where the shade's truncated term steps;
// 0 where that is not a finite row. Only a guess for the probes of `plane_rows_runs`.
template <bool Flat>
std::size_t next_shade_row(const PlaneRows& p, std::int32_t shade, std::int32_t step) {
  // Between terms m and m + 1 the truncation steps at m + 1 for m >= 0, at m below.
  const double m = static_cast<double>(std::min(shade, shade + step) - p.base_shade);
  const double term = m >= 0.0 ? m + 1.0 : m;
  const double t = term * 327680.0 / p.sector_vis;
  const double slope = Flat ? p.rel / t : p.rel / t + p.rise;
  const double row = std::ceil(slope / 16.0 * p.focal_y + p.horizon_row - 0.5);
  if (!(row >= 0.0 && row < 1e9)) return 0;
  return static_cast<std::size_t>(saturate_trunc<std::int64_t>(row));
}

// The rows of a span with a finite `regular_span_bound` (the bound on its texture
// coordinates), in runs of one shade row. Each row gets exactly the value that
// `plane_rows_each` gives it.
//
// Why the runs are exact: row_slope is non-decreasing in y (make_view_params builds it from
// y + 0.5 with rounded, hence monotone, operations), so on rows where it keeps one sign the
// rounded 1 / slope, slope - rise, and the distance t built from them are monotone in y, and
// so is the shade row (a monotone function of t). Two rows with the same shade row have it on
// every row between them; a bisection finds where each run ends.
template <bool Flat, bool Pow2, bool Axis>
void plane_rows_runs(const PlaneRows& p, RowRange rows, double coordinate_bound,
                     std::span<std::uint32_t> colour, std::span<float> depth) {
  auto distance = [&](std::size_t y) {
    double t = 0;
    row_distance<Flat>(p, y, t);
    return t;
  };
  auto shade_at = [&](std::size_t y) { return shade_row(p.base_shade, p.sector_vis, distance(y)); };
  std::uint32_t* out = colour.data();
  float* dep = depth.data();
  const std::int32_t last_shade = shade_at(rows.end - 1);
#if defined(__SSE2__) && defined(__x86_64__)
  const PairedPlaneRows<Flat, Pow2, Axis> pairs(p);
  const bool quads = quad_rows();
#endif
  std::size_t y = rows.begin;
  while (y < rows.end) {
    const std::int32_t shade = shade_at(y);
    std::size_t run_end = rows.end;
    if (shade != last_shade) {
      // shade_at(lo) == shade, shade_at(hi) != shade.
      std::size_t lo = y;
      std::size_t hi = rows.end - 1;
      // The first probes go to the row where the distance is about to reach the next
      // shade row, and to its neighbour: usually the run's end lies between them. A probe
      // only narrows [lo, hi], so the end found is the bisection's whatever the guess.
      auto probe = [&](std::size_t row) {
        if (row <= lo || row >= hi) return;
        if (shade_at(row) == shade) {
          lo = row;
        } else {
          hi = row;
        }
      };
      const std::size_t guess = next_shade_row<Flat>(p, shade, last_shade > shade ? 1 : -1);
      probe(guess);
      probe(lo == guess ? guess + 1 : guess - 1);
      while (hi - lo > 1) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (shade_at(mid) == shade) {
          lo = mid;
        } else {
          hi = mid;
        }
      }
      run_end = hi;
    }
    const std::uint32_t* row_colours = p.table + 256 * shade;
    auto run = [&](const auto& texel) {
      auto put = [&](std::size_t row, double t) {
        out[row] = row_colours[p.texels[texel(p, t)]];
        dep[row] = static_cast<float>(t);
      };
#if defined(__SSE2__) && defined(__x86_64__)
      if constexpr (!Flat) {
        // Two rows' divisions in one instruction; each lane is the scalar quotient.
        const __m128d rel = _mm_set1_pd(p.rel);
        const __m128d rise = _mm_set1_pd(p.rise);
        for (; y + 1 < run_end; y += 2) {
          const __m128d t = _mm_div_pd(rel, _mm_sub_pd(_mm_loadu_pd(p.slope + y), rise));
          put(y, _mm_cvtsd_f64(t));
          put(y + 1, _mm_cvtsd_f64(_mm_unpackhi_pd(t, t)));
        }
      }
#endif
      for (; y < run_end; ++y) {
        if constexpr (Flat) {
          put(y, p.inverse[y] * p.rel);
        } else {
          put(y, p.rel / (p.slope[y] - p.rise));
        }
      }
    };
#if defined(__SSE2__) && defined(__x86_64__)
    if (coordinate_bound < PACKED_LIMIT) {
#if defined(GW_QUAD_PLANE_ROWS)
      if (quads) draw_plane_quads<Flat, Pow2, Axis>(p, y, run_end, row_colours, out, dep);
#endif
      pairs.draw(p, y, run_end, row_colours, out, dep);
      run(PackedPlaneTexel<Pow2, Axis>(p));
      continue;
    }
#endif
    run([](const PlaneRows& q, double t) { return plane_texel<Pow2, true, Axis>(q, t); });
  }
}

// For a span on which every row meets the ray in front at a finite distance, a bound on the
// magnitude of the texture coordinates over the span; infinity for any other span. The rows'
// slope (or slope - rise) must keep one sign at least 1e-12 from zero and the distance be
// positive at both ends, hence (being monotone) on every row between.
template <bool Flat>
double regular_span_bound(const PlaneRows& p, RowRange rows) {
  const std::size_t first = rows.begin;
  const std::size_t last = rows.end - 1;
  const double s0 = Flat ? p.slope[first] : p.slope[first] - p.rise;
  const double s1 = Flat ? p.slope[last] : p.slope[last] - p.rise;
  const bool one_sign = (s0 >= 1e-12 && s1 >= 1e-12) || (s0 <= -1e-12 && s1 <= -1e-12);
  if (!one_sign) return INF;
  double t0 = 0;
  double t1 = 0;
  row_distance<Flat>(p, first, t0);
  row_distance<Flat>(p, last, t1);
  if (!(t0 > 0.0 && t1 > 0.0)) return INF;
  const PlaneMapping& m = p.m;
  const double t = std::max(t0, t1);
  const double ex = std::abs(p.cam_x) + std::abs(p.dx) * t + std::abs(m.ox);
  const double ey = std::abs(p.cam_y) + std::abs(p.dy) * t + std::abs(m.oy);
  const double bu = m.k * (ex * std::abs(m.uax) + ey * std::abs(m.uay)) + std::abs(m.pu);
  const double bv = m.k * (ex * std::abs(m.vax) + ey * std::abs(m.vay)) + std::abs(m.pv);
  const double bound = std::max(bu, bv);
  return bound < COORDINATE_LIMIT ? bound : INF;  // NaN gives infinity too
}

template <bool Flat, bool Pow2>
void plane_rows(const PlaneRows& p, RowRange rows, bool by_row, std::span<std::uint32_t> colour,
                std::span<float> depth) {
  const double bound = by_row ? INF : regular_span_bound<Flat>(p, rows);
  if (bound < COORDINATE_LIMIT) {
    if (p.axis) {
      plane_rows_runs<Flat, Pow2, true>(p, rows, bound, colour, depth);
    } else {
      plane_rows_runs<Flat, Pow2, false>(p, rows, bound, colour, depth);
    }
  } else {
    plane_rows_each<Flat, Pow2>(p, rows, colour, depth);
  }
}

// Inlined into each entry point: a call through one more function would pass the spans on
// the stack a second time.
[[gnu::always_inline]] inline void draw_planes_impl(const PlaneDesc& desc, const RenderScene& scene,
                                                    const Camera& camera, const ViewParams& view,
                                                    double sky_stretch, double dx, double dy,
                                                    RowRange rows, double sector_vis, bool by_row,
                                                    std::span<std::uint32_t> colour,
                                                    std::span<float> depth) {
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
    draw_sky(desc, scene, camera, view, sky_stretch, dx, dy, rows, table, picnum, by_row, colour,
             depth);
    return;
  }
  const Tile& tile = scene.tiles.get(picnum);
  if (!has_texels(tile)) {
    fill_span(rows, 0, INF, colour, depth);
    return;
  }
  const auto& c = desc.coeffs;
  PlaneRows p;
  p.table = table;
  p.texels = tile.pixels.data();
  p.w = tile.width;
  p.h = tile.height;
  p.base_shade = desc.plane.shade;
  p.sector_vis = sector_vis;
  p.cam_x = camera.x;
  p.cam_y = camera.y;
  p.dx = dx;
  p.dy = dy;
  p.rel = c[0] + c[1] * camera.x + c[2] * camera.y - camera.z;
  p.rise = c[1] * dx + c[2] * dy;
  p.slope = view.row_slope.data();
  p.inverse = view.row_inverse.data();
  p.horizon_row = view.horizon_row;
  p.focal_y = view.focal_y;
  p.m = plane_mapping(desc, tile);
  axis_mapping(p);
  const bool pow2 = is_pow2(tile.width) && is_pow2(tile.height);
  if (p.rise == 0.0) {
    if (pow2) {
      plane_rows<true, true>(p, rows, by_row, colour, depth);
    } else {
      plane_rows<true, false>(p, rows, by_row, colour, depth);
    }
  } else if (pow2) {
    plane_rows<false, true>(p, rows, by_row, colour, depth);
  } else {
    plane_rows<false, false>(p, rows, by_row, colour, depth);
  }
}

}  // namespace

bool quad_plane_rows_available() {
  return quad_rows();
}

void allow_quad_plane_rows(bool allowed) {
  quad_rows_allowed.store(allowed, std::memory_order_relaxed);
}

void draw_planes(const PlaneDesc& desc, const RenderScene& scene, const Camera& camera,
                 const ViewParams& view, double sky_stretch, double dx, double dy, double y0,
                 double y1, double sector_vis, std::span<std::uint32_t> colour,
                 std::span<float> depth) {
  draw_planes_impl(desc, scene, camera, view, sky_stretch, dx, dy, span_rows(y0, y1, view.height),
                   sector_vis, false, colour, depth);
}

void draw_plane_rows(const PlaneDesc& desc, const RenderScene& scene, const Camera& camera,
                     const ViewParams& view, double sky_stretch, double dx, double dy,
                     RowRange rows, double sector_vis, std::span<std::uint32_t> colour,
                     std::span<float> depth) {
  draw_planes_impl(desc, scene, camera, view, sky_stretch, dx, dy, rows, sector_vis, false, colour,
                   depth);
}

void draw_planes_by_row(const PlaneDesc& desc, const RenderScene& scene, const Camera& camera,
                        const ViewParams& view, double sky_stretch, double dx, double dy, double y0,
                        double y1, double sector_vis, std::span<std::uint32_t> colour,
                        std::span<float> depth) {
  draw_planes_impl(desc, scene, camera, view, sky_stretch, dx, dy, span_rows(y0, y1, view.height),
                   sector_vis, true, colour, depth);
}

}  // namespace gw
