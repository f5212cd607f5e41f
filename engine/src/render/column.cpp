// The sector walk of one screen column: nearest wall per sector, ceiling and floor spans,
// solid walls and the upper and lower parts of portals, masked walls and plane ids.
#include "engine/render/column.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/geom.h"
#include "engine/map_flags.h"
#include "engine/numeric.h"
#include "engine/render/texel.h"

namespace gw {

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr int MAX_SECTORS_PER_COLUMN = 1024;

// Bound updates that ignore a NaN candidate: the window never narrows on a NaN row.
inline double lower_to(double bound, double v) {
  return v < bound ? v : bound;
}
inline double raise_to(double bound, double v) {
  return v > bound ? v : bound;
}

const RorLink* link_of(const RenderScene& scene, std::size_t s, bool ceiling) {
  if (s >= scene.rors.size()) return nullptr;
  const auto& link = ceiling ? scene.rors[s].ceil : scene.rors[s].floor;
  return link ? &*link : nullptr;
}

// Writes `d` into rows `rows` of a depth column, four rows a store where it can, sixteen
// rows a step.
void fill_depth(float* depth, RowRange rows, float d) {
  std::size_t y = rows.begin;
#if defined(__SSE2__)
  const __m128 four = _mm_set1_ps(d);
  for (; y + 16 <= rows.end; y += 16) {
    _mm_storeu_ps(depth + y, four);
    _mm_storeu_ps(depth + y + 4, four);
    _mm_storeu_ps(depth + y + 8, four);
    _mm_storeu_ps(depth + y + 12, four);
  }
  for (; y + 4 <= rows.end; y += 4) _mm_storeu_ps(depth + y, four);
#endif
  for (; y < rows.end; ++y) depth[y] = d;
}

// Steps below this many 32.32 texel rows a screen row draw a wall in runs of rows that show
// one texel: at least four rows a run, where a run's one look-up and its stores cost less
// than looking each row up.
constexpr std::uint64_t RUN_STEP_LIMIT = std::uint64_t{1} << 30;

// Rows `rows` of a wall column whose texel row is stepped from `v` by `step` (below
// RUN_STEP_LIMIT) through the `h` texels of `column`, in runs of the rows that show one
// texel, each looked up once. `index` is the texel row of `v`, and `Flip` says the rows run
// backwards (row ~r for stepped row r).
//
// Why the runs are the rows that stepping one row at a time gives: with a step below one
// texel row the stepped value's whole part changes only by a carry out of its fraction, by
// one, and the texel row with it: one further on, or one back when mirrored, modulo h (the
// remainder of r + 1 is the remainder of r plus one, wrapped; that of ~(r + 1) = ~r - 1 the
// remainder of ~r less one). A run ends where the fraction would wrap: after
// ceil((2^32 - fraction) / step) rows. After the first run the fraction lies below the step,
// so every later run is `longest` or `longest - 1` rows, the shorter where the fraction plus
// (longest - 1) steps already wraps.
//
// Runs are stored four rows at a time up to eight rows, which is all most runs need, and on
// from there; a store may reach up to seven rows past its run's end where the span goes on.
// The runs are drawn in order, so the next runs write those rows again.
template <bool Flip>
void draw_texel_runs(std::uint32_t* out, RowRange rows, std::uint64_t v, std::uint64_t step,
                     const std::uint32_t* shade, const std::uint8_t* column, std::int64_t h,
                     std::int64_t index) {
  constexpr std::uint64_t ONE = std::uint64_t{1} << 32;
  constexpr std::uint64_t FRACTION = ONE - 1;
  std::size_t y = rows.begin;
  if (step == 0) {
    std::fill(out + y, out + rows.end, shade[column[index]]);
    return;
  }
  const std::uint64_t longest = (ONE - 1) / step + 1;  // ceil(2^32 / step)
  // g = fraction + (longest - 1) step - 2^32 at the start of the next run: that run is the
  // shorter where g >= 0, its end's fraction then g, and g + step for the longer one. Every
  // value lies within 2^33 of zero.
  const auto bias =
      static_cast<std::int64_t>((longest - 1) * step) - static_cast<std::int64_t>(ONE);
  const auto signed_step = static_cast<std::int64_t>(step);
  const std::uint64_t fraction = v & FRACTION;
  std::uint64_t run = (FRACTION - fraction) / step + 1;
  std::int64_t g = static_cast<std::int64_t>(fraction + run * step - ONE) + bias;
  // The last row at which eight rows can be stored.
  const std::ptrdiff_t wide_last = static_cast<std::ptrdiff_t>(rows.end) - 8;
  for (;;) {
    const std::uint32_t c = shade[column[index]];
    const std::size_t end = y + run;
    if (end >= rows.end) {
      std::fill(out + y, out + rows.end, c);
      return;
    }
#if defined(__SSE2__)
    if (static_cast<std::ptrdiff_t>(y) <= wide_last) {
      const __m128i four = _mm_set1_epi32(static_cast<int>(c));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + y), four);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + y + 4), four);
      if (run > 8) {
        y += 8;
        if (end + 3 <= rows.end) {
          for (; y < end; y += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + y), four);
        }
        for (; y < end; ++y) out[y] = c;
      }
    } else
#endif
    {
      for (; y < end; ++y) out[y] = c;
    }
    y = end;
    if constexpr (Flip) {
      index = index == 0 ? h - 1 : index - 1;
    } else {
      index = index + 1 == h ? 0 : index + 1;
    }
    // Chosen without a branch: which runs are the shorter follows no pattern a branch
    // predictor learns.
    const std::int64_t longer = g >> 63;  // all ones for the longer run
    run = longest - 1 + static_cast<std::uint64_t>(longer & 1);
    g += (signed_step & longer) + bias;
  }
}

// Sky spans waiting to be drawn. A sky portal leaves the window's edge where it was, so the
// next sector's sky span starts at the same row and usually covers the last one: drawing it
// at once would be wasted. Every later write of the column trims the rows it covers from the
// waiting spans (the last write of a row is the one that stays), and what is left is drawn
// when a write would split a span, when its slot is needed, or when the column is done.
// Each row of a sky span has a value of its own, independent of the span's other rows, so
// the column ends up exactly as if every span had been drawn in turn.
class WaitingSkies {
 public:
  WaitingSkies(const FrameContext& ctx, ColumnPieces& pieces, double dx, double dy)
      : ctx_(ctx), pieces_(pieces), dx_(dx), dy_(dy) {}
  WaitingSkies(const WaitingSkies&) = delete;
  WaitingSkies& operator=(const WaitingSkies&) = delete;
  ~WaitingSkies() {
    for (auto& slot : slots_) draw(slot);
  }

  // Rows `rows` are about to be written.
  void before_write(RowRange rows) {
    if (rows.end <= rows.begin) return;
    for (auto& slot : slots_) {
      if (!slot.desc) continue;
      RowRange& r = slot.rows;
      if (rows.end <= r.begin || rows.begin >= r.end) continue;
      if (rows.begin <= r.begin && rows.end >= r.end) {
        slot.desc.reset();
      } else if (rows.begin <= r.begin) {
        r.begin = rows.end;
      } else if (rows.end >= r.end) {
        r.end = rows.begin;
      } else {
        draw(slot);
      }
    }
  }

  // Puts the sky span `desc` over `rows` in slot `which` (0 ceiling, 1 floor), once its rows
  // have been announced with `before_write`.
  void wait(std::size_t which, const PlaneDesc& desc, RowRange rows, double sector_vis) {
    Slot& slot = slots_[which];
    draw(slot);
    slot.desc.emplace(desc);
    slot.rows = rows;
    slot.sector_vis = sector_vis;
  }

 private:
  struct Slot {
    std::optional<PlaneDesc> desc;
    RowRange rows;
    double sector_vis = 0;
  };

  void draw(Slot& slot) {
    if (!slot.desc) return;
    draw_plane_rows(*slot.desc, ctx_.scene, ctx_.camera, ctx_.view, ctx_.sky_stretch, dx_, dy_,
                    slot.rows, slot.sector_vis, pieces_.colour, pieces_.depth);
    slot.desc.reset();
  }

  const FrameContext& ctx_;
  ColumnPieces& pieces_;
  double dx_;
  double dy_;
  std::array<Slot, 2> slots_;
};

}  // namespace

PlaneEquation sector_plane_equation(const Sector& sector, std::span<const Wall> walls,
                                    const Plane& plane) {
  // A sloped plane reads its sector's first wall and that wall's point2.
  const bool sloped =
      (plane.stat & PlaneStat::SLOPED) != 0 && plane.heinum != 0 && sector.wallnum >= 2;
  if (sloped) {
    const bool usable =
        sector.wallptr >= 0 && static_cast<std::size_t>(sector.wallptr) < walls.size() &&
        walls[static_cast<std::size_t>(sector.wallptr)].point2 >= 0 &&
        static_cast<std::size_t>(walls[static_cast<std::size_t>(sector.wallptr)].point2) <
            walls.size();
    if (!usable) return {static_cast<double>(plane.z), 0.0, 0.0};
  }
  const auto c = plane_coeffs(sector.wallptr, sector.wallnum, walls, plane);
  return {c.c0, c.cx, c.cy};
}

void fill_column_span(std::size_t height, std::span<std::uint32_t> plane_ids,
                      std::vector<std::uint32_t>& plane_list, double y0, double y1,
                      std::uint32_t id) {
  const RowRange rows = span_rows(y0, y1, height);
  if (rows.end <= rows.begin) return;
  std::fill(plane_ids.begin() + static_cast<std::ptrdiff_t>(rows.begin),
            plane_ids.begin() + static_cast<std::ptrdiff_t>(rows.end), id);
  if (std::find(plane_list.begin(), plane_list.end(), id) == plane_list.end()) {
    plane_list.push_back(id);
  }
}

namespace {

// Inlined into each entry point, as `draw_planes_impl` is.
[[gnu::always_inline]] inline void draw_wall_impl(
    const Wall& wall, std::int32_t picnum, std::uint8_t xpanning, std::uint8_t ypanning, double u,
    double dist, double anchor_z, double y0, double y1, const RenderScene& scene, double camera_z,
    const ViewParams& view, double sector_vis, bool by_row, std::span<std::uint32_t> colour,
    std::span<float> depth) {
  const RowRange rows = span_rows(y0, y1, view.height);
  if (rows.end <= rows.begin) return;
  const std::uint32_t* table = shade_table_for(scene, wall.pal);
  const float fdist = static_cast<float>(dist);
  if (table == nullptr) {
    for (std::size_t y = rows.begin; y < rows.end; ++y) {
      colour[y] = 0;
      depth[y] = INF;
    }
    return;
  }
  const Tile& tile = scene.tiles.get(animate_picnum(scene.tiles, picnum, scene.clock));
  const std::uint32_t* shade = table + 256 * shade_row(wall.shade, sector_vis, dist);
  if (!has_texels(tile)) {
    for (std::size_t y = rows.begin; y < rows.end; ++y) {
      colour[y] = shade[0];
      depth[y] = fdist;
    }
    return;
  }
  const std::int64_t tw = tile.width;
  const std::int64_t th = tile.height;
  const std::int64_t c = wall_texel_column(wall, u, xpanning, tw);
  const std::uint8_t* texels = tile.pixels.data() + c * th;

  const double yscale = static_cast<double>(wall.yrepeat) / 1024.0;
  const double per_row = 16.0 * dist / view.focal_y;
  const double first_row = static_cast<double>(rows.begin) + 0.5 - view.horizon_row;
  std::uint64_t v = fixed_rows(yscale * (per_row * first_row + camera_z - anchor_z) +
                               static_cast<double>(th) * ypanning / 256.0);
  const std::uint64_t step = fixed_rows(per_row * yscale);
  const bool flip = (wall.cstat & WallCstat::FLIP_Y) != 0;
  const bool pow2 = is_pow2(th);
  std::uint32_t* out = colour.data();
  float* dep = depth.data();
  fill_depth(dep, rows, fdist);
  auto texel_row = [&](std::uint64_t at) {
    std::int64_t r = fixed_row(at);
    if (flip) r = ~r;
    return pow2 ? (r & (th - 1)) : wrap_index(r, th);
  };
  // A run's next texel is the row after, modulo the height, which holds until the stepped
  // value passes the largest whole row it holds and comes back at the smallest: that wraps
  // to the next texel only where the height is a power of two.
  const auto span_step = static_cast<std::int64_t>((rows.end - rows.begin) * step);
  const bool rows_follow =
      pow2 || static_cast<std::int64_t>(v) <= std::numeric_limits<std::int64_t>::max() - span_step;
  if (!by_row && step < RUN_STEP_LIMIT && rows_follow) {
    if (flip) {
      draw_texel_runs<true>(out, rows, v, step, shade, texels, th, texel_row(v));
    } else {
      draw_texel_runs<false>(out, rows, v, step, shade, texels, th, texel_row(v));
    }
    return;
  }
  if (!by_row && pow2 && !flip) {
    // Four rows a step from one v: the wrapping sums v + k step are the values that
    // stepping one row at a time reaches.
    const std::uint64_t mask = static_cast<std::uint64_t>(th - 1);
    std::size_t y = rows.begin;
    for (; y + 4 <= rows.end; y += 4) {
      out[y] = shade[texels[(v >> 32) & mask]];
      out[y + 1] = shade[texels[((v + step) >> 32) & mask]];
      out[y + 2] = shade[texels[((v + 2 * step) >> 32) & mask]];
      out[y + 3] = shade[texels[((v + 3 * step) >> 32) & mask]];
      v += 4 * step;
    }
    for (; y < rows.end; ++y) {
      out[y] = shade[texels[(v >> 32) & mask]];
      v += step;
    }
    return;
  }
  for (std::size_t y = rows.begin; y < rows.end; ++y) {
    out[y] = shade[texels[texel_row(v)]];
    v += step;
  }
}

}  // namespace

void draw_wall_column(const Wall& wall, std::int32_t picnum, std::uint8_t xpanning,
                      std::uint8_t ypanning, double u, double dist, double anchor_z, double y0,
                      double y1, const RenderScene& scene, double camera_z, const ViewParams& view,
                      double sector_vis, std::span<std::uint32_t> colour, std::span<float> depth) {
  draw_wall_impl(wall, picnum, xpanning, ypanning, u, dist, anchor_z, y0, y1, scene, camera_z, view,
                 sector_vis, false, colour, depth);
}

void draw_wall_column_by_row(const Wall& wall, std::int32_t picnum, std::uint8_t xpanning,
                             std::uint8_t ypanning, double u, double dist, double anchor_z,
                             double y0, double y1, const RenderScene& scene, double camera_z,
                             const ViewParams& view, double sector_vis,
                             std::span<std::uint32_t> colour, std::span<float> depth) {
  draw_wall_impl(wall, picnum, xpanning, ypanning, u, dist, anchor_z, y0, y1, scene, camera_z, view,
                 sector_vis, true, colour, depth);
}

void render_column(const FrameContext& ctx, ColumnPieces& pieces) {
  const RenderScene& scene = ctx.scene;
  const Camera& cam = ctx.camera;
  const ViewParams& view = ctx.view;
  const std::size_t height = view.height;

  pieces.masked_spans.clear();
  if (!pieces.plane_list.empty()) {
    std::fill(pieces.plane_ids.begin(), pieces.plane_ids.end(), 0u);
    pieces.plane_list.clear();
  }

  const double t =
      (static_cast<double>(pieces.x) + 0.5 - static_cast<double>(view.width) * 0.5) / view.focal_x;
  const double dx = view.cos - t * view.sin;
  const double dy = view.sin + t * view.cos;

  std::int64_t s = cam.sector;
  double top = 0.0;
  double bottom = static_cast<double>(height);
  double previous = 0.0;
  int walked = 0;
  // The next sector's plane equations, computed for the portal test, are reused when the
  // walk enters it.
  bool have_next = false;
  PlaneEquation ceil_eq{};
  PlaneEquation floor_eq{};

  auto row_of = [&](double z, double dist) {
    return view.horizon_row + view.focal_y * ((z - cam.z) * 0.0625 / dist);
  };

  WaitingSkies skies(ctx, pieces, dx, dy);
  auto plane_span = [&](std::size_t which, const PlaneDesc& desc, double y0, double y1,
                        double vis) {
    const RowRange rows = span_rows(y0, y1, height);
    if (rows.end <= rows.begin) return;
    skies.before_write(rows);
    if (pieces.written != nullptr) pieces.written->mark(rows);
    if (desc.link == nullptr && (desc.plane.stat & PlaneStat::PARALLAX) != 0) {
      skies.wait(which, desc, rows, vis);
    } else {
      draw_plane_rows(desc, scene, cam, view, ctx.sky_stretch, dx, dy, rows, vis, pieces.colour,
                      pieces.depth);
    }
  };
  auto wall_span = [&](const Wall& wall, std::int32_t picnum, std::uint8_t xpanning,
                       std::uint8_t ypanning, double u, double dist, double anchor, double y0,
                       double y1, double vis) {
    const RowRange rows = span_rows(y0, y1, height);
    skies.before_write(rows);
    if (pieces.written != nullptr) pieces.written->mark(rows);
    draw_wall_column(wall, picnum, xpanning, ypanning, u, dist, anchor, y0, y1, scene, cam.z, view,
                     vis, pieces.colour, pieces.depth);
  };

  while (valid_sector(scene.sectors, s)) {
    const auto si = static_cast<std::size_t>(s);
    const Sector& sec = scene.sectors[si];
    auto& seen = ctx.visited[si];
    if (seen.load(std::memory_order_relaxed) == 0) seen.store(1, std::memory_order_relaxed);
    const double vis = sector_visibility(scene.visibility, sec.visibility);

    const ExitWall hit = exit_wall(scene.walls, sec, cam.x, cam.y, dx, dy, previous);
    if (!have_next) {
      ceil_eq = sector_plane_equation(sec, scene.walls, sec.ceiling);
      floor_eq = sector_plane_equation(sec, scene.walls, sec.floor);
    }
    const RorLink* ceil_link = link_of(scene, si, true);
    const RorLink* floor_link = link_of(scene, si, false);
    const PlaneDesc ceil_desc{ceil_link, sec.ceiling, sec, scene.walls, ceil_eq};
    const PlaneDesc floor_desc{floor_link, sec.floor, sec, scene.walls, floor_eq};
    const auto ceil_id = static_cast<std::uint32_t>(2 * si + 1);
    const auto floor_id = static_cast<std::uint32_t>(2 * si + 2);

    auto planes = [&](double ceil_end, double floor_begin) {
      plane_span(0, ceil_desc, top, ceil_end, vis);
      plane_span(1, floor_desc, floor_begin, bottom, vis);
      if (ceil_link != nullptr) {
        fill_column_span(height, pieces.plane_ids, pieces.plane_list, top, ceil_end, ceil_id);
      }
      if (floor_link != nullptr) {
        fill_column_span(height, pieces.plane_ids, pieces.plane_list, floor_begin, bottom,
                         floor_id);
      }
    };

    if (hit.wall < 0) {
      const double mid = std::clamp(view.horizon_row, top, bottom);
      planes(mid, mid);
      return;
    }

    const double dist = std::max(hit.t, 0.001);
    const double hx = cam.x + dist * dx;
    const double hy = cam.y + dist * dy;
    const double crow = row_of(plane_height_at(ceil_eq, hx, hy), dist);
    const double frow = row_of(plane_height_at(floor_eq, hx, hy), dist);
    planes(lower_to(bottom, crow), raise_to(top, frow));

    const Wall& w = scene.walls[static_cast<std::size_t>(hit.wall)];
    if (!valid_sector(scene.sectors, w.nextsector)) {
      const double anchor = (w.cstat & WallCstat::ALIGN_BOTTOM) != 0 ? sec.floor.z : sec.ceiling.z;
      wall_span(w, w.picnum, w.xpanning, w.ypanning, hit.u, dist, anchor, raise_to(top, crow),
                lower_to(bottom, frow), vis);
      return;
    }

    const auto ni = static_cast<std::size_t>(w.nextsector);
    const Sector& next = scene.sectors[ni];
    const PlaneEquation next_ceil = sector_plane_equation(next, scene.walls, next.ceiling);
    const PlaneEquation next_floor = sector_plane_equation(next, scene.walls, next.floor);
    const double ncrow = row_of(plane_height_at(next_ceil, hx, hy), dist);
    const double nfrow = row_of(plane_height_at(next_floor, hx, hy), dist);
    const bool skies_above = (sec.ceiling.stat & PlaneStat::PARALLAX) != 0 &&
                             (next.ceiling.stat & PlaneStat::PARALLAX) != 0;
    const bool skies_below =
        (sec.floor.stat & PlaneStat::PARALLAX) != 0 && (next.floor.stat & PlaneStat::PARALLAX) != 0;

    if (crow < ncrow && !skies_above) {
      const double anchor =
          (w.cstat & WallCstat::ALIGN_BOTTOM) != 0 ? sec.ceiling.z : next.ceiling.z;
      wall_span(w, w.picnum, w.xpanning, w.ypanning, hit.u, dist, anchor, raise_to(top, crow),
                lower_to(bottom, ncrow), vis);
    }
    if (nfrow < frow && !skies_below) {
      const Wall* tex = &w;
      if ((w.cstat & WallCstat::BOTTOM_SWAP) != 0 && w.nextwall >= 0 &&
          static_cast<std::size_t>(w.nextwall) < scene.walls.size()) {
        tex = &scene.walls[static_cast<std::size_t>(w.nextwall)];
      }
      const double anchor =
          (tex->cstat & WallCstat::ALIGN_BOTTOM) != 0 ? sec.ceiling.z : next.floor.z;
      wall_span(w, tex->picnum, tex->xpanning, tex->ypanning, hit.u, dist, anchor,
                raise_to(top, nfrow), lower_to(bottom, frow), vis);
    }

    if (!skies_above) top = raise_to(raise_to(top, crow), ncrow);
    if (!skies_below) bottom = lower_to(lower_to(bottom, frow), nfrow);

    if ((w.cstat & WallCstat::MASKED) != 0 && top < bottom) {
      pieces.masked_spans.push_back(
          MaskedSpan{static_cast<float>(dist), hit.wall, static_cast<float>(hit.u),
                     static_cast<float>(top), static_cast<float>(bottom),
                     static_cast<std::int32_t>(s), static_cast<std::int32_t>(w.nextsector)});
    }

    if (!(top < bottom)) return;
    if (++walked >= MAX_SECTORS_PER_COLUMN) return;
    previous = dist;
    s = w.nextsector;
    ceil_eq = next_ceil;
    floor_eq = next_floor;
    have_next = true;
  }
}

}  // namespace gw
