// Room-over-room views: texel look-ups, the nested tracer and the linked-plane span.
#include "engine/render/ror.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

#include "engine/geom.h"
#include "engine/map_flags.h"
#include "engine/numeric.h"
#include "engine/render/texel.h"

namespace gw {

namespace {

double visibility_of(const RenderScene& scene, std::int32_t sector) {
  if (!valid_sector(scene.sectors, sector)) return static_cast<double>(scene.visibility);
  return sector_visibility(scene.visibility,
                           scene.sectors[static_cast<std::size_t>(sector)].visibility);
}

const RorLink* link_of(const RenderScene& scene, std::int64_t s, PlaneSide side) {
  if (s < 0 || static_cast<std::size_t>(s) >= scene.rors.size()) return nullptr;
  const Ror& r = scene.rors[static_cast<std::size_t>(s)];
  const auto& link = side == PlaneSide::Ceiling ? r.ceil : r.floor;
  return link ? &*link : nullptr;
}

inline std::int32_t portal_target(const RenderScene& scene, const Wall& w) {
  return valid_sector(scene.sectors, w.nextsector) ? w.nextsector : -1;
}

// One wall picture at one place along a wall and one distance: everything `wall_texel` needs
// but the height, so the rows of a span that meet the same wall part look up only their row.
struct WallPiece {
  const std::uint32_t* colours = nullptr;  // the shade row; null: no shade table at all
  const std::uint8_t* column = nullptr;    // the texel column; null: the empty tile
  std::int64_t h = 0;
  std::int64_t mask = -1;  // h - 1 for a power-of-two height, else -1
  double pan = 0;          // h * ypanning / 256
  double yrepeat = 0;
  double anchor = 0;
  bool flip = false;

  // The texel row at height z before it is floored, flipped and wrapped: non-decreasing in z.
  double row_at(double z) const { return pan + yrepeat * (z - anchor) / 1024.0; }

  // The texel of a floored row.
  std::uint32_t texel(std::int64_t row) const {
    if (flip) row = ~row;
    // Masking gives the Euclidean remainder of a power of two in two's complement.
    row = mask >= 0 ? (row & mask) : wrap_index(row, h);
    return colours[column[row]];
  }

  std::uint32_t colour(double z) const {
    if (colours == nullptr) return 0;
    if (column == nullptr) return colours[0];
    return texel(saturate_floor<std::int64_t>(row_at(z)));
  }
};

WallPiece make_wall_piece(const RenderScene& scene, std::int32_t sector, const Wall& wall,
                          std::int32_t picnum, std::uint8_t xpanning, std::uint8_t ypanning,
                          double u, double anchor_z, double distance) {
  WallPiece p;
  const std::uint32_t* table = shade_table_for(scene, wall.pal);
  if (table == nullptr) return p;
  p.colours = table + 256 * shade_row(wall.shade, visibility_of(scene, sector), distance);
  const Tile& tile = scene.tiles.get(animate_picnum(scene.tiles, picnum, scene.clock));
  if (!has_texels(tile)) return p;
  const std::int64_t w = tile.width;
  p.h = tile.height;
  p.mask = is_pow2(p.h) ? p.h - 1 : -1;
  p.column = tile.pixels.data() + wall_texel_column(wall, u, xpanning, w) * p.h;
  p.pan = static_cast<double>(p.h) * ypanning / 256.0;
  p.yrepeat = static_cast<double>(wall.yrepeat);
  p.anchor = anchor_z;
  p.flip = (wall.cstat & WallCstat::FLIP_Y) != 0;
  return p;
}

// The part of wall `w` seen from sector `sec` below the opening into `ns`, drawn from the
// wall on the other side when the wall asks for it (its own shade, pal, repeats and flips
// stay).
WallPiece lower_wall_piece(const RenderScene& scene, std::int32_t sector, const Sector& sec,
                           const Wall& w, const Sector& ns, double u, double distance) {
  const Wall* pic = &w;
  if ((w.cstat & WallCstat::BOTTOM_SWAP) != 0 && w.nextwall >= 0 &&
      static_cast<std::size_t>(w.nextwall) < scene.walls.size()) {
    pic = &scene.walls[static_cast<std::size_t>(w.nextwall)];
  }
  const auto anchor =
      static_cast<double>((pic->cstat & WallCstat::ALIGN_BOTTOM) != 0 ? sec.ceiling.z : ns.floor.z);
  return make_wall_piece(scene, sector, w, pic->picnum, pic->xpanning, pic->ypanning, u, anchor,
                         distance);
}

// The anchor of a solid wall's picture, and of the part above an opening into `ns`.
double solid_anchor(const Sector& sec, const Wall& w) {
  return static_cast<double>((w.cstat & WallCstat::ALIGN_BOTTOM) != 0 ? sec.floor.z
                                                                      : sec.ceiling.z);
}
double upper_anchor(const Sector& sec, const Wall& w, const Sector& ns) {
  return static_cast<double>((w.cstat & WallCstat::ALIGN_BOTTOM) != 0 ? sec.ceiling.z
                                                                      : ns.ceiling.z);
}

// Everything the colour of one plane's texels needs, taken from the scene once: the
// linked view samples a frame's planes for every row of its span.
struct PlaneSampler {
  const std::uint32_t* table;  // null: no shade table at all
  const std::uint8_t* texels;  // null: the empty tile
  std::int32_t shade;
  double visibility;
  std::int64_t w;
  std::int64_t h;
  bool pow2;   // both sizes powers of two: wrap by masking
  bool plain;  // not aligned, swapped or mirrored: a = y, b = x
  bool fast;   // plain, pow2, with texels and table, its coordinates bounded (see `bound`)
  bool aligned;
  double x0;
  double y0;
  double cx;
  double cy;
  bool swap;
  bool negate_a;
  bool negate_b;
  double k;
  double pan_row;
  double pan_col;
  ShadeRange shades;  // empty at first

  // The offset of the texel at map point (x, y) in the tile's column-major pixels.
  std::size_t texel_at(double x, double y) const {
    if (fast) return fast_texel_at(x, y);
    return texel_at_general(x, y);
  }

  // `texel_at` for a fast sampler: with `plain` and `pow2`, and the coordinates bounded, the
  // general form's steps without the saturating floor's range tests.
  [[gnu::always_inline]] std::size_t fast_texel_at(double x, double y) const {
    const std::int64_t v = floor_in_range(pan_row + y * k);
    const std::int64_t u = floor_in_range(x * k + pan_col);
    return static_cast<std::size_t>((u & (w - 1)) * h + (v & (h - 1)));
  }

  [[gnu::noinline]] std::size_t texel_at_general(double x, double y) const {
    double a = y;
    double b = x;
    if (aligned) {
      const double rx = x - x0;
      const double ry = y - y0;
      a = cx * ry - cy * rx;
      b = cx * rx + cy * ry;
    }
    if (swap) std::swap(a, b);
    if (negate_a) a = -a;
    if (negate_b) b = -b;
    const std::int64_t v = saturate_floor<std::int64_t>(pan_row + a * k);
    const std::int64_t u = saturate_floor<std::int64_t>(b * k + pan_col);
    const std::int64_t row = pow2 ? (v & (h - 1)) : wrap_index(v, h);
    const std::int64_t col = pow2 ? (u & (w - 1)) : wrap_index(u, w);
    return static_cast<std::size_t>(col * h + row);
  }

  std::uint32_t sample(double x, double y, double distance) const {
    if (table == nullptr) return 0;
    const std::uint32_t* row_colours = table + 256 * shade_row(shade, visibility, distance);
    if (texels == nullptr) return row_colours[0];
    return row_colours[texels[texel_at(x, y)]];
  }

  // Marks the sampler fast when, for every point (x + dx t, y + dy t) with |t| <= reach, both
  // texel coordinates stay far inside the range where `floor_in_range` is the saturating
  // floor. The bound is loose by a factor of thousands, beyond any rounding in it.
  void bound(double x, double y, double dx, double dy, double reach) {
    if (!(plain && pow2 && texels != nullptr && table != nullptr)) return;
    const double ax = std::abs(x) + std::abs(dx) * reach;
    const double ay = std::abs(y) + std::abs(dy) * reach;
    const double b = std::max(std::abs(pan_row) + k * ay, std::abs(pan_col) + k * ax);
    fast = b < 0x1p52;  // NaN fails
  }

  // The same colour, its shade row found by `shade_row_by_product` or remembered.
  [[gnu::always_inline]] std::uint32_t colour(double x, double y, double distance) {
    if (fast) [[likely]]
      return table[256 * shade_at(distance) + texels[fast_texel_at(x, y)]];
    if (table == nullptr) return 0;
    const std::uint32_t* row_colours = table + 256 * shade_at(distance);
    if (texels == nullptr) return row_colours[0];
    return row_colours[texels[texel_at(x, y)]];
  }

  // The shade row at `distance`, the value of `shade_row_by_product`, from the range of the
  // shade's product remembered from an earlier call where the product lies in it.
  [[gnu::always_inline]] std::int32_t shade_at(double distance) {
    const double q = shade_product(visibility, distance);
    if (q >= shades.lo && q <= shades.hi) return shades.row;
    if (const ShadeRange r = shade_range(shade, q); r.lo <= r.hi) shades = r;
    return shade_row_by_product(shade, visibility, distance);
  }
};

PlaneSampler make_plane_sampler(const RenderScene& scene, std::int32_t sector, PlaneSide side) {
  PlaneSampler p{};
  p.shades = ShadeRange{};
  if (!valid_sector(scene.sectors, sector)) return p;
  const Sector& sec = scene.sectors[static_cast<std::size_t>(sector)];
  const Plane& plane = side == PlaneSide::Ceiling ? sec.ceiling : sec.floor;
  p.table = shade_table_for(scene, plane.pal);
  p.shade = plane.shade;
  p.visibility = visibility_of(scene, sector);
  const Tile& tile = scene.tiles.get(animate_picnum(scene.tiles, plane.picnum, scene.clock));
  if (!has_texels(tile)) return p;
  p.texels = tile.pixels.data();
  p.w = tile.width;
  p.h = tile.height;
  p.pow2 = is_pow2(p.w) && is_pow2(p.h);
  const PlaneAxis axis = plane_axis(sec, scene.walls, plane.stat);
  if (axis.aligned) {
    p.aligned = true;
    p.cx = axis.ux;
    p.cy = axis.uy;
    p.x0 = axis.x0;
    p.y0 = axis.y0;
  }
  p.swap = (plane.stat & PlaneStat::SWAP_AXES) != 0;
  p.negate_a = (plane.stat & PlaneStat::FLIP_V) != 0;
  p.negate_b = (plane.stat & PlaneStat::FLIP_U) != 0;
  p.plain = !p.aligned && !p.swap && !p.negate_a && !p.negate_b;
  p.k = (plane.stat & PlaneStat::DOUBLE_SCALE) != 0 ? 0.125 : 0.0625;
  p.pan_row = static_cast<double>(p.h) * plane.ypan / 256.0;
  p.pan_col = static_cast<double>(p.w) * plane.xpan / 256.0;
  return p;
}

// One sector of the horizontal walk behind a linked plane, shared by every row of a span.
// The pictures of its planes and exit wall are taken from the scene when a row first
// needs them.
struct TraceFrame {
  std::uint32_t wall;
  double u;
  std::uint8_t kind;  // 0 solid exit wall, 1 portal, 2 no exit wall
  double next_ceiling_z;
  double next_floor_z;
  std::int32_t next;  // the sector behind a portal
  std::uint32_t sector;
  double exit;
  // From the moved eye along the column's ray: each plane's height change per unit of
  // distance and its height above the eye, and its own link.
  double ceiling_rise;
  double ceiling_rel;
  double floor_rise;
  double floor_rel;
  const RorLink* ceiling_link;
  const RorLink* floor_link;
  bool ceiling_ready;
  bool floor_ready;
  bool wall_ready;
  PlaneSampler ceiling_texels;
  PlaneSampler floor_texels;
  WallPiece upper;  // the solid wall, or the part above the opening
  WallPiece lower;  // the part below the opening

  // The sampler of one plane, for hits from the moved eye (x, y) along (dx, dy); every hit
  // lies within the frame's exit (and no nearer than the 1e-6 before its entry).
  PlaneSampler& texels(const RenderScene& scene, PlaneSide side, double x, double y, double dx,
                       double dy) {
    const bool ceiling = side == PlaneSide::Ceiling;
    bool& ready = ceiling ? ceiling_ready : floor_ready;
    PlaneSampler& t = ceiling ? ceiling_texels : floor_texels;
    if (!ready) {
      t = make_plane_sampler(scene, static_cast<std::int32_t>(sector), side);
      t.bound(x, y, dx, dy, exit + 1.0);
      ready = true;
    }
    return t;
  }

  void prepare_wall(const RenderScene& scene) {
    wall_ready = true;
    const Sector& sec = scene.sectors[sector];
    const Wall& w = scene.walls[wall];
    const auto s = static_cast<std::int32_t>(sector);
    if (kind == 0) {
      upper = make_wall_piece(scene, s, w, w.picnum, w.xpanning, w.ypanning, u,
                              solid_anchor(sec, w), exit);
      return;
    }
    const Sector& ns = scene.sectors[static_cast<std::size_t>(next)];
    upper = make_wall_piece(scene, s, w, w.picnum, w.xpanning, w.ypanning, u,
                            upper_anchor(sec, w, ns), exit);
    lower = lower_wall_piece(scene, s, sec, w, ns, u, exit);
  }
};

// The frames of one span, built on demand in walk order, kept in a fixed array.
class TraceFrames {
 public:
  TraceFrames(const RenderScene& scene, double x, double y, double z, double dx, double dy,
              std::int32_t start, double from)
      : scene_(scene),
        x_(x),
        y_(y),
        z_(z),
        dx_(dx),
        dy_(dy),
        next_sector_(start),
        next_from_(from) {
    exits_[0] = -std::numeric_limits<double>::infinity();
  }

  // The first frame whose exit lies beyond `key`, searched from frame `hint` (exits grow
  // along the walk), which then holds its index; null when the walk ends before it.
  TraceFrame* find(std::size_t& hint, double key) {
    std::size_t i = hint;
    while (exits_[i] > key) --i;  // frame i - 1's exit; never true at 0
    for (;; ++i) {
      if (i == count_ && !build()) return nullptr;
      if (exits_[i + 1] > key) break;
    }
    hint = i;
    return &slots_.frames[i];
  }

  // The frame after frame `i`, which then becomes its index; null when the walk ends.
  TraceFrame* next(std::size_t& i) {
    ++i;
    if (i == count_ && !build()) return nullptr;
    return &slots_.frames[i];
  }

  // Frame `i`, already built.
  TraceFrame& at(std::size_t i) { return slots_.frames[i]; }

 private:
  bool build() {
    if (!build_frame()) return false;
    exits_[count_] = slots_.frames[count_ - 1].exit;
    return true;
  }

  bool build_frame() {
    if (next_sector_ < 0 || count_ >= MAX_TRACE_FRAMES) return false;
    const auto s = static_cast<std::size_t>(next_sector_);
    const Sector& sec = scene_.sectors[s];
    TraceFrame& f = *::new (static_cast<void*>(&slots_.frames[count_++])) TraceFrame;
    f.sector = static_cast<std::uint32_t>(s);
    f.wall = 0;
    f.u = 0;
    f.next_ceiling_z = 0;
    f.next_floor_z = 0;
    f.next = -1;
    f.ceiling_ready = false;
    f.floor_ready = false;
    f.wall_ready = false;
    const PlaneEquation ceiling = sector_plane_equation(sec, scene_.walls, sec.ceiling);
    const PlaneEquation floor = sector_plane_equation(sec, scene_.walls, sec.floor);
    f.ceiling_rise = ceiling[1] * dx_ + ceiling[2] * dy_;
    f.ceiling_rel = ceiling[0] + ceiling[1] * x_ + ceiling[2] * y_ - z_;
    f.floor_rise = floor[1] * dx_ + floor[2] * dy_;
    f.floor_rel = floor[0] + floor[1] * x_ + floor[2] * y_ - z_;
    f.ceiling_link = link_of(scene_, next_sector_, PlaneSide::Ceiling);
    f.floor_link = link_of(scene_, next_sector_, PlaneSide::Floor);
    const ExitWall ex = exit_wall(scene_.walls, sec, x_, y_, dx_, dy_, next_from_);
    next_sector_ = -1;
    if (ex.wall < 0) {
      f.kind = 2;
      f.exit = 1e9;
      return true;
    }
    const Wall& w = scene_.walls[static_cast<std::size_t>(ex.wall)];
    f.wall = static_cast<std::uint32_t>(ex.wall);
    f.u = ex.u;
    f.exit = ex.t;
    const std::int32_t next = portal_target(scene_, w);
    if (next < 0) {
      f.kind = 0;
      return true;
    }
    f.kind = 1;
    f.next = next;
    const Sector& ns = scene_.sectors[static_cast<std::size_t>(next)];
    const double hx = x_ + dx_ * ex.t;
    const double hy = y_ + dy_ * ex.t;
    f.next_ceiling_z = plane_height_at(sector_plane_equation(ns, scene_.walls, ns.ceiling), hx, hy);
    f.next_floor_z = plane_height_at(sector_plane_equation(ns, scene_.walls, ns.floor), hx, hy);
    next_sector_ = next;
    next_from_ = ex.t;
    return true;
  }

  const RenderScene& scene_;
  double x_;
  double y_;
  double z_;
  double dx_;
  double dy_;
  std::int32_t next_sector_;
  double next_from_;
  std::size_t count_ = 0;
  // The frames, each made when it is built: one span walks a few of them, and making all
  // of them with each span showed up in the frame's time.
  union Slots {
    Slots() {}
    TraceFrame frames[MAX_TRACE_FRAMES];
  } slots_;
  std::array<double, MAX_TRACE_FRAMES + 1> exits_;  // 1 + i: frame i's exit; 0: -infinity
};

// What a ray with row slope `s` shows where it meets a plane of frame `f` at distance `tp`:
// the plane's texel, or the view through its link.
template <PlaneSide Side>
TraceHit plane_hit(const RenderScene& scene, TraceFrame& f, double x, double y, double z, double dx,
                   double dy, double s, double tp) {
  const double hx = x + dx * tp;
  const double hy = y + dy * tp;
  if (const RorLink* link = Side == PlaneSide::Ceiling ? f.ceiling_link : f.floor_link) {
    return trace_ror_step(scene, link->sector, hx + link->dx, hy + link->dy, s * tp + z + link->dz,
                          dx, dy, s, tp, NESTED_LINK_DEPTH);
  }
  return {f.texels(scene, Side, x, y, dx, dy).colour(hx, hy, tp), tp};
}

// What decided the colour of one row of a linked span, as far as it tells whether the rows
// between two rows that share it decide alike. Each decision of the trace compares a value
// that follows the row slope monotonically (row_slope is non-decreasing down the column, and
// every value below is built from it with rounded, hence monotone, operations) with a value
// that is the same for every row of the span: the distance t to the linked plane and with it
// the frame found for it, each plane's slope difference e and its product test, each
// plane's hit distance rel / e against the frame's exit, the height of the wall crossing
// against the next sector's planes. Where two rows take the same branch of such a test, so
// does every row between them. The one test that compares two values that both follow the
// row is a plane hit's distance against the row's own entry into the first frame: a path
// that passes the first frame's planes by it is not `safe`, and one that ends at them
// `checks_entry`: the rows between test it again. A path is also not `safe` when it walks
// more frames than it records. Either is told by the recorded outcomes, so two paths that
// are the `same` are alike safe.
//
// Rows that do not meet the linked plane in front of the eye are black, and need no more:
// the rows of a span that meet it are consecutive (the slope difference is monotone, and
// with it the distance on either side of the plane's horizon), and where neither end of
// the span meets it no start sector is found and every row is black. So no row between two
// rows that do not meet the plane meets it.
struct TracePath {
  static constexpr std::size_t MAX_FRAMES = 8;
  // How the trace ended: black, at a wall piece, or at the ceiling or floor of its last
  // frame.
  enum class End : std::uint8_t { None, Wall, Ceiling, Floor };
  // Per frame walked: the ceiling's and the floor's outcome (PLANE_*) and the wall's
  // (WALL_*), PLANE_BITS bits each.
  static constexpr int PLANE_BITS = 3;
  static constexpr std::uint16_t PLANE_NOT_FACING = 1;  // slope difference has the other sign
  // The rounded hit distance lies beyond the exit, whether the product test or the division
  // tells it.
  static constexpr std::uint16_t PLANE_BEYOND_EXIT = 2;
  static constexpr std::uint16_t PLANE_BEFORE_ENTRY = 3;
  static constexpr std::uint16_t PLANE_HIT = 4;
  static constexpr std::uint16_t WALL_NONE = 1;  // no exit wall
  static constexpr std::uint16_t WALL_SOLID = 2;
  static constexpr std::uint16_t WALL_UPPER = 3;
  static constexpr std::uint16_t WALL_LOWER = 4;
  static constexpr std::uint16_t WALL_OPENING = 5;

  bool facing = false;  // the row meets the linked plane in front of the eye
  bool den_positive = false;
  std::size_t first = 0;  // the frame found for the row's distance
  std::size_t frames = 0;
  std::array<std::uint16_t, MAX_FRAMES> steps{};
  End end = End::None;
  bool safe = true;
  bool checks_entry = false;

  // Records the outcomes of frame number `k` (counted from the first frame found).
  void step(std::size_t k, std::uint16_t ceiling, std::uint16_t floor, std::uint16_t wall) {
    if (k >= MAX_FRAMES) {
      safe = false;
      return;
    }
    steps[k] = static_cast<std::uint16_t>(ceiling | floor << PLANE_BITS | wall << 2 * PLANE_BITS);
    frames = k + 1;
    if (k == 0 && (ceiling == PLANE_BEFORE_ENTRY || floor == PLANE_BEFORE_ENTRY)) safe = false;
    if (k == 0 && (ceiling == PLANE_HIT || floor == PLANE_HIT)) checks_entry = true;
  }

  bool same(const TracePath& o) const {
    if (facing != o.facing || den_positive != o.den_positive || first != o.first ||
        frames != o.frames || end != o.end) {
      return false;
    }
    for (std::size_t k = 0; k < frames; ++k) {
      if (steps[k] != o.steps[k]) return false;
    }
    return true;
  }
};

// The outcome of one plane test of `trace_row`: whether a ray with slope difference `e`
// (tested for `Side`) meets the plane at rel / e between `lo` and the frame's exit, and why.
template <PlaneSide Side>
inline std::uint16_t plane_outcome(double e, double rel, double exit, double lo, double& tp) {
  if constexpr (Side == PlaneSide::Ceiling) {
    // e <= 0 and |e| >= 1e-12 in one test (NaN fails both).
    if (!(e <= -1e-12)) return TracePath::PLANE_NOT_FACING;
    if (quotient_surely_above(-rel, -e, exit)) return TracePath::PLANE_BEYOND_EXIT;
  } else {
    if (!(e >= 1e-12)) return TracePath::PLANE_NOT_FACING;
    if (quotient_surely_above(rel, e, exit)) return TracePath::PLANE_BEYOND_EXIT;
  }
  tp = rel / e;
  if (!(tp <= exit)) return TracePath::PLANE_BEYOND_EXIT;
  if (!(lo <= tp)) return TracePath::PLANE_BEFORE_ENTRY;
  return TracePath::PLANE_HIT;
}

// The colour and depth of row slope `s` at distance `t` through the frames; with `Record`,
// what decided them goes into `path` (its `facing` and `den_positive` set by the caller).
// `hint` carries the first frame found for the previous row: rows of a span change their
// distance gradually, so the search starts there.
template <bool Record>
TraceHit trace_row(const RenderScene& scene, TraceFrames& frames, double x, double y, double z,
                   double dx, double dy, double s, double t, std::size_t& hint, TracePath* path) {
  TraceFrame* f = frames.find(hint, t + 1e-7);
  if (f == nullptr) return {};
  std::size_t i = hint;
  if constexpr (Record) path->first = i;
  double entry = t;
  for (std::size_t k = 0;; ++k) {
    const double lo = entry - 1e-6;
    double tc = 0;
    const std::uint16_t ceiling =
        plane_outcome<PlaneSide::Ceiling>(s - f->ceiling_rise, f->ceiling_rel, f->exit, lo, tc);
    if (ceiling == TracePath::PLANE_HIT) {
      if constexpr (Record) {
        path->step(k, ceiling, 0, 0);
        path->end = TracePath::End::Ceiling;
      }
      return plane_hit<PlaneSide::Ceiling>(scene, *f, x, y, z, dx, dy, s, tc);
    }
    double tf = 0;
    const std::uint16_t floor =
        plane_outcome<PlaneSide::Floor>(s - f->floor_rise, f->floor_rel, f->exit, lo, tf);
    if (floor == TracePath::PLANE_HIT) {
      if constexpr (Record) {
        path->step(k, ceiling, floor, 0);
        path->end = TracePath::End::Floor;
      }
      return plane_hit<PlaneSide::Floor>(scene, *f, x, y, z, dx, dy, s, tf);
    }
    if (f->kind == 2) {
      if constexpr (Record) path->step(k, ceiling, floor, TracePath::WALL_NONE);
      return {};
    }
    const double ze = s * f->exit + z;
    const WallPiece* piece = nullptr;
    std::uint16_t wall = TracePath::WALL_OPENING;
    if (f->kind == 0 || ze < f->next_ceiling_z) {
      piece = &f->upper;
      wall = f->kind == 0 ? TracePath::WALL_SOLID : TracePath::WALL_UPPER;
    } else if (ze > f->next_floor_z) {
      piece = &f->lower;
      wall = TracePath::WALL_LOWER;
    }
    if constexpr (Record) path->step(k, ceiling, floor, wall);
    if (piece != nullptr) {
      if constexpr (Record) path->end = TracePath::End::Wall;
      if (!f->wall_ready) f->prepare_wall(scene);
      return {piece->colour(ze), f->exit};
    }
    entry = f->exit;
    f = frames.next(i);
    if (f == nullptr) return {};
  }
}

// Rows a + 1 .. b - 1 of a span, between two rows that took the same safe path (see
// `TracePath`): the path's end met at each row's slope, with the same arithmetic as
// `trace_row`. `put(row, hit)` stores a row; where the path `checks_entry`, a row whose hit
// lies before its entry (`distance(row)` less 1e-6) goes to `trace_one(row)`.
template <class Put, class Distance, class TraceOne>
void trace_along(const RenderScene& scene, TraceFrames& frames, const TracePath& path,
                 const double* slope, std::size_t a, std::size_t b, double x, double y, double z,
                 double dx, double dy, const Put& put, const Distance& distance,
                 const TraceOne& trace_one) {
  if (!path.facing || path.frames == 0 || path.end == TracePath::End::None) {
    for (std::size_t row = a + 1; row < b; ++row) put(row, TraceHit{});
    return;
  }
  TraceFrame& f = frames.at(path.first + path.frames - 1);
  if (path.end == TracePath::End::Wall) {
    const std::uint16_t wall = path.steps[path.frames - 1] >> 2 * TracePath::PLANE_BITS;
    const WallPiece piece = wall == TracePath::WALL_LOWER ? f.lower : f.upper;
    const double exit = f.exit;
    // The rows' heights at the wall, and their texel rows, lie between those of rows a and
    // b: where those are far inside the 64-bit range, the floor needs no range tests.
    const double ra = piece.row_at(slope[a] * exit + z);
    const double rb = piece.row_at(slope[b] * exit + z);
    if (piece.colours != nullptr && piece.column != nullptr && std::abs(ra) < 0x1p62 &&
        std::abs(rb) < 0x1p62) {
      for (std::size_t row = a + 1; row < b; ++row) {
        put(row, TraceHit{piece.texel(floor_in_range(piece.row_at(slope[row] * exit + z))), exit});
      }
      return;
    }
    for (std::size_t row = a + 1; row < b; ++row) {
      put(row, TraceHit{piece.colour(slope[row] * exit + z), exit});
    }
    return;
  }
  auto plane = [&]<PlaneSide Side>(double rise, double rel) {
    for (std::size_t row = a + 1; row < b; ++row) {
      const double s = slope[row];
      const double tp = rel / (s - rise);
      if (path.checks_entry && !(distance(row) - 1e-6 <= tp)) {
        trace_one(row);
        continue;
      }
      put(row, plane_hit<Side>(scene, f, x, y, z, dx, dy, s, tp));
    }
  };
  if (path.end == TracePath::End::Ceiling) {
    plane.template operator()<PlaneSide::Ceiling>(f.ceiling_rise, f.ceiling_rel);
  } else {
    plane.template operator()<PlaneSide::Floor>(f.floor_rise, f.floor_rel);
  }
}

}  // namespace

std::uint32_t wall_texel(const RenderScene& scene, std::int32_t sector, const Wall& wall,
                         std::int32_t picnum, std::uint8_t xpanning, std::uint8_t ypanning,
                         double u, double z, double anchor_z, double distance) {
  return make_wall_piece(scene, sector, wall, picnum, xpanning, ypanning, u, anchor_z, distance)
      .colour(z);
}

std::uint32_t plane_texel(const RenderScene& scene, std::int32_t sector, PlaneSide side, double x,
                          double y, double distance) {
  return make_plane_sampler(scene, sector, side).sample(x, y, distance);
}

TraceHit trace_ror_step(const RenderScene& scene, std::int32_t sector, double x, double y, double z,
                        double dx, double dy, double dz, double distance, int link_depth) {
  if (!valid_sector(scene.sectors, sector) ||
      !point_in_sector(scene.sectors, scene.walls, sector, x, y)) {
    sector = find_sector(scene.sectors, scene.walls, x, y, sector);
  }
  double e = 0;
  int crossings = 0;
  while (valid_sector(scene.sectors, sector)) {
    const Sector& sec = scene.sectors[static_cast<std::size_t>(sector)];
    const ExitWall ex = exit_wall(scene.walls, sec, x, y, dx, dy, e);
    const double bound = ex.wall >= 0 ? ex.t : 1e9;

    double tp = 0;
    PlaneSide side = PlaneSide::Ceiling;
    bool plane_hit = false;
    {
      const PlaneEquation c = sector_plane_equation(sec, scene.walls, sec.ceiling);
      const double rate = dz - (c[1] * dx + c[2] * dy);
      if (std::abs(rate) >= 1e-12 && rate < 0) {
        const double t = (c[0] + c[1] * x + c[2] * y - z) / rate;
        if (e - 1e-6 <= t && t <= bound) {
          tp = t;
          plane_hit = true;
        }
      }
    }
    if (!plane_hit) {
      const PlaneEquation c = sector_plane_equation(sec, scene.walls, sec.floor);
      const double rate = dz - (c[1] * dx + c[2] * dy);
      if (std::abs(rate) >= 1e-12 && rate > 0) {
        const double t = (c[0] + c[1] * x + c[2] * y - z) / rate;
        if (e - 1e-6 <= t && t <= bound) {
          tp = t;
          side = PlaneSide::Floor;
          plane_hit = true;
        }
      }
    }
    if (plane_hit) {
      const double hx = x + dx * tp;
      const double hy = y + dy * tp;
      const RorLink* link = link_depth > 0 ? link_of(scene, sector, side) : nullptr;
      if (link != nullptr) {
        return trace_ror_step(scene, link->sector, hx + link->dx, hy + link->dy,
                              z + dz * tp + link->dz, dx, dy, dz, distance + tp, link_depth - 1);
      }
      const double d = distance + tp;
      return {plane_texel(scene, sector, side, hx, hy, d), d};
    }
    if (ex.wall < 0) return {};

    const Wall& w = scene.walls[static_cast<std::size_t>(ex.wall)];
    const double hz = z + dz * ex.t;
    const std::int32_t next = portal_target(scene, w);
    const double d = distance + ex.t;
    if (next < 0) {
      return {make_wall_piece(scene, sector, w, w.picnum, w.xpanning, w.ypanning, ex.u,
                              solid_anchor(sec, w), d)
                  .colour(hz),
              d};
    }
    const Sector& ns = scene.sectors[static_cast<std::size_t>(next)];
    const double hx = x + dx * ex.t;
    const double hy = y + dy * ex.t;
    if (hz < plane_height_at(sector_plane_equation(ns, scene.walls, ns.ceiling), hx, hy)) {
      return {make_wall_piece(scene, sector, w, w.picnum, w.xpanning, w.ypanning, ex.u,
                              upper_anchor(sec, w, ns), d)
                  .colour(hz),
              d};
    }
    if (hz > plane_height_at(sector_plane_equation(ns, scene.walls, ns.floor), hx, hy)) {
      return {lower_wall_piece(scene, sector, sec, w, ns, ex.u, d).colour(hz), d};
    }
    if (++crossings >= MAX_TRACE_CROSSINGS) return {};
    e = ex.t;
    sector = next;
  }
  return {};
}

namespace {

[[gnu::always_inline]] inline void draw_linked_impl(const PlaneDesc& desc, const RenderScene& scene,
                                                    const Camera& camera, const ViewParams& view,
                                                    double dx, double dy, RowRange rows,
                                                    bool by_row, std::span<std::uint32_t> colour,
                                                    std::span<float> depth) {
  const RorLink& link = *desc.link;
  const double x = camera.x + link.dx;
  const double y = camera.y + link.dy;
  const double z = camera.z + link.dz;
  const auto& c = desc.coeffs;
  const double rel = c[0] + c[1] * camera.x + c[2] * camera.y - camera.z;
  const double rise = c[1] * dx + c[2] * dy;
  const double* slope = view.row_slope.data();
  auto distance_at = [&](std::size_t row) {
    const double den = slope[row] - rise;
    return std::abs(den) > 1e-12 ? rel / den : -1.0;
  };

  // The nearest positive distance of the span lies on its first or last row: the slope
  // grows down the rows, and the rows in front of the eye are those on one side of the
  // horizon of the plane, where |slope - rise| is greatest at the span's end on that side.
  double tmin = std::numeric_limits<double>::infinity();
  for (const std::size_t row : {rows.begin, rows.end - 1}) {
    const double t = distance_at(row);
    if (t > 0 && t < tmin) tmin = t;
  }
  std::int32_t start = -1;
  if (std::isfinite(tmin)) {
    const double px = x + dx * tmin;
    const double py = y + dy * tmin;
    if (valid_sector(scene.sectors, link.sector) &&
        point_in_sector(scene.sectors, scene.walls, link.sector, px, py)) {
      start = link.sector;
    } else {
      start = find_sector(scene.sectors, scene.walls, px, py, link.sector);
    }
  }

  TraceFrames frames(scene, x, y, z, dx, dy, start, tmin);
  std::size_t hint = 0;
  auto put = [&](std::size_t row, const TraceHit& hit) {
    colour[row] = hit.colour;
    depth[row] = static_cast<float>(hit.distance);
  };

  // Rows are traced in blocks: the two ends of a block, and where they took the same safe
  // path (see `TracePath`) the rows between follow it without their decisions. Where the
  // ends differ, the block is split at its middle row, traced too.
  auto trace = [&](std::size_t row, TracePath& path) {
    const double den = slope[row] - rise;
    path.den_positive = den > 0;
    const double t = distance_at(row);
    TraceHit hit;
    path.facing = t > 0;
    if (path.facing)
      hit = trace_row<true>(scene, frames, x, y, z, dx, dy, slope[row], t, hint, &path);
    put(row, hit);
  };
  auto trace_one = [&](std::size_t row) {
    const double t = distance_at(row);
    TraceHit hit;
    if (t > 0) hit = trace_row<false>(scene, frames, x, y, z, dx, dy, slope[row], t, hint, nullptr);
    put(row, hit);
  };
  if (by_row) {
    for (std::size_t row = rows.begin; row < rows.end; ++row) trace_one(row);
    return;
  }

  // Rows a + 1 .. b - 1, rows a and b traced with paths pa and pb.
  auto between = [&](auto& self, std::size_t a, const TracePath& pa, std::size_t b,
                     const TracePath& pb) -> void {
    if (b - a < 2) return;
    if (pa.same(pb)) {
      if (pa.safe) {
        trace_along(scene, frames, pa, slope, a, b, x, y, z, dx, dy, put, distance_at, trace_one);
      } else {
        for (std::size_t row = a + 1; row < b; ++row) trace_one(row);
      }
      return;
    }
    const std::size_t mid = a + (b - a) / 2;
    TracePath pm;
    trace(mid, pm);
    self(self, a, pa, mid, pm);
    self(self, mid, pm, b, pb);
  };
  constexpr std::size_t BLOCK = 64;
  TracePath first;
  trace(rows.begin, first);
  for (std::size_t a = rows.begin; a + 1 < rows.end;) {
    const std::size_t b = std::min(a + BLOCK, rows.end - 1);
    TracePath last;
    trace(b, last);
    between(between, a, first, b, last);
    first = last;
    a = b;
  }
}

}  // namespace

void draw_linked_plane(const PlaneDesc& desc, const RenderScene& scene, const Camera& camera,
                       const ViewParams& view, double dx, double dy, RowRange rows,
                       std::span<std::uint32_t> colour, std::span<float> depth) {
  draw_linked_impl(desc, scene, camera, view, dx, dy, rows, false, colour, depth);
}

void draw_linked_plane_by_row(const PlaneDesc& desc, const RenderScene& scene, const Camera& camera,
                              const ViewParams& view, double dx, double dy, RowRange rows,
                              std::span<std::uint32_t> colour, std::span<float> depth) {
  draw_linked_impl(desc, scene, camera, view, dx, dy, rows, true, colour, depth);
}

}  // namespace gw
