// The exit-wall search of one ray, for walks that meet many sectors along the same ray: the
// ray's values are laid out once for testing a sector's walls two at a time. Every lane
// works out exactly what the one-wall test does, the same operations in the same order on
// doubles, so the results are the same on any machine.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/geom.h"
#include "engine/map.h"

namespace gw {

class ExitSearch {
 public:
  ExitSearch(double x, double y, double dx, double dy) : x_(x), y_(y), dx_(dx), dy_(dy) {
#if defined(__SSE2__)
    px_ = _mm_set1_pd(x);
    py_ = _mm_set1_pd(y);
    pdx_ = _mm_set1_pd(dx);
    pdy_ = _mm_set1_pd(dy);
#endif
  }

  // exit_wall(walls, sec, x, y, dx, dy, after) of the ray.
  ExitWall find(std::span<const Wall> walls, const Sector& sec, double after) const {
    ExitWall best;
    const std::int64_t first = std::max<std::int64_t>(sec.wallptr, 0);
    const std::int64_t last =
        std::min<std::int64_t>(static_cast<std::int64_t>(sec.wallptr) + sec.wallnum,
                               static_cast<std::int64_t>(walls.size()));
    const double limit = after + 1e-7;
    std::int64_t i = first;
#if defined(__SSE2__)
    const __m128d plimit = _mm_set1_pd(limit);
    // The usual sector, four walls in one loop, reads each corner once.
    if (last - first == 4) {
      const Wall& w0 = walls[static_cast<std::size_t>(first)];
      const Wall& w1 = walls[static_cast<std::size_t>(first + 1)];
      const Wall& w2 = walls[static_cast<std::size_t>(first + 2)];
      const Wall& w3 = walls[static_cast<std::size_t>(first + 3)];
      if (w0.point2 == first + 1 && w1.point2 == first + 2 && w2.point2 == first + 3 &&
          w3.point2 == first) {
        const __m128d p0 = wall_point(w0);
        const __m128d p1 = wall_point(w1);
        const __m128d p2 = wall_point(w2);
        const __m128d p3 = wall_point(w3);
        test_pair(best, first, p0, p1, p1, p2, plimit);
        test_pair(best, first + 2, p2, p3, p3, p0, plimit);
        return best;
      }
    }
    for (; i + 1 < last; i += 2) {
      const Wall& a = walls[static_cast<std::size_t>(i)];
      const Wall& b = walls[static_cast<std::size_t>(i + 1)];
      const std::size_t ea = end_index(a);
      const std::size_t eb = end_index(b);
      if (ea >= walls.size() || eb >= walls.size()) {
        if (ea < walls.size()) offer_wall(best, i, a, walls[ea], limit);
        if (eb < walls.size()) offer_wall(best, i + 1, b, walls[eb], limit);
        continue;
      }
      test_pair(best, i, wall_point(a), wall_point(b), wall_point(walls[ea]), wall_point(walls[eb]),
                plimit);
    }
#endif
    for (; i < last; ++i) {
      const Wall& w = walls[static_cast<std::size_t>(i)];
      const std::size_t e = end_index(w);
      if (e < walls.size()) offer_wall(best, i, w, walls[e], limit);
    }
    return best;
  }

 private:
  // A point2 outside the list (negative ones too) gives an index past its end.
  static std::size_t end_index(const Wall& w) {
    return static_cast<std::size_t>(w.point2);
  }

  // Offers one wall's crossing: it stands when it is nearer, so the walls must be offered in
  // order for the first to win ties.
  static void offer(ExitWall& best, std::int64_t i, double t, double u) {
    if (best.wall < 0 || t < best.t) {
      best.wall = static_cast<std::int32_t>(i);
      best.t = t;
      best.u = std::clamp(u, 0.0, 1.0);
    }
  }

  // The one-wall test: the ray and the wall are not parallel, and the ray meets the segment
  // (u within a billionth of it) beyond `limit`.
  void offer_wall(ExitWall& best, std::int64_t i, const Wall& w, const Wall& w2,
                  double limit) const {
    const double ax = static_cast<double>(w.x) - x_;
    const double ay = static_cast<double>(w.y) - y_;
    const double wx = static_cast<double>(w2.x) - static_cast<double>(w.x);
    const double wy = static_cast<double>(w2.y) - static_cast<double>(w.y);
    const double den = dx_ * wy - dy_ * wx;
    if (std::abs(den) < 1e-12) return;
    const double u = (dy_ * ax - dx_ * ay) / den;
    if (!(u >= -1e-9 && u <= 1.000000001)) return;
    const double t = (ax * wy - ay * wx) / den;
    if (t > limit) offer(best, i, t, u);
  }

#if defined(__SSE2__)
  // Walls i and i + 1, from their starts (sa, sb) to their ends (ta, tb), each point's x and
  // y as two doubles.
  void test_pair(ExitWall& best, std::int64_t i, __m128d sa, __m128d sb, __m128d ta, __m128d tb,
                 __m128d plimit) const {
    const __m128d sx = _mm_unpacklo_pd(sa, sb);
    const __m128d sy = _mm_unpackhi_pd(sa, sb);
    const __m128d ax = _mm_sub_pd(sx, px_);
    const __m128d ay = _mm_sub_pd(sy, py_);
    const __m128d wx = _mm_sub_pd(_mm_unpacklo_pd(ta, tb), sx);
    const __m128d wy = _mm_sub_pd(_mm_unpackhi_pd(ta, tb), sy);
    const __m128d den = _mm_sub_pd(_mm_mul_pd(pdx_, wy), _mm_mul_pd(pdy_, wx));
    // |den| >= 1e-12 (false for NaN, which the one-wall test drops at its u test).
    const __m128d crossing =
        _mm_cmpge_pd(_mm_andnot_pd(_mm_set1_pd(-0.0), den), _mm_set1_pd(1e-12));
    // A parallel wall's lane divides by one instead; its result is dropped.
    const __m128d divisor =
        _mm_or_pd(_mm_and_pd(crossing, den), _mm_andnot_pd(crossing, _mm_set1_pd(1.0)));
    const __m128d u = _mm_div_pd(_mm_sub_pd(_mm_mul_pd(pdy_, ax), _mm_mul_pd(pdx_, ay)), divisor);
    const __m128d t = _mm_div_pd(_mm_sub_pd(_mm_mul_pd(ax, wy), _mm_mul_pd(ay, wx)), divisor);
    const __m128d hit = _mm_and_pd(
        _mm_and_pd(crossing, _mm_cmpgt_pd(t, plimit)),
        _mm_and_pd(_mm_cmpge_pd(u, _mm_set1_pd(-1e-9)), _mm_cmple_pd(u, _mm_set1_pd(1.000000001))));
    const int lanes = _mm_movemask_pd(hit);
    if (lanes == 0) return;
    if ((lanes & 1) != 0) offer(best, i, _mm_cvtsd_f64(t), _mm_cvtsd_f64(u));
    if ((lanes & 2) != 0)
      offer(best, i + 1, _mm_cvtsd_f64(_mm_unpackhi_pd(t, t)),
            _mm_cvtsd_f64(_mm_unpackhi_pd(u, u)));
  }

  // A wall's x and y as two doubles.
  static __m128d wall_point(const Wall& w) {
    static_assert(offsetof(Wall, y) == offsetof(Wall, x) + sizeof(std::int32_t));
    std::int64_t xy = 0;
    std::memcpy(&xy, &w.x, sizeof xy);
    return _mm_cvtepi32_pd(_mm_cvtsi64_si128(xy));
  }

  __m128d px_;
  __m128d py_;
  __m128d pdx_;
  __m128d pdy_;
#endif
  double x_;
  double y_;
  double dx_;
  double dy_;
};

}  // namespace gw
