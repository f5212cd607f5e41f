// KVX voxel models.
//
// File layout read here (little-endian, offsets from the start of the file):
//   0   i32  numbytes: byte count of the first level (after this field)
//   4   u32  xsize, ysize, zsize (12 bytes), each 1 to 256
//   16  i32  xpivot, ypivot, zpivot (12 bytes), 8 fraction bits
//   28  (xsize + 1) x i32  xoffset: column x's slab data starts at 28 + xoffset[x]
//   32 + 4 xsize  xsize x (ysize + 1) x u16  xyoffset, x-major; the slabs of column (x, y)
//                 run from 28 + xoffset[x] + xyoffset(x, y) to 28 + xoffset[x] + xyoffset(x, y + 1)
//   slab: ztop u8, zlen u8, one unread byte (visible faces), zlen colour bytes
// The lower levels and the palette that follow the first level are not read.
#include "engine/voxel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/numeric.h"

namespace gw {

namespace {

constexpr std::uint32_t KVX_MAX_SIZE = 256;
constexpr std::uint64_t KVX_XOFFSET_AT = 28;

// Where a cell walk starts on one axis at parameter t along the ray o + d t: the cell the point
// lies in, and the parameter at which the walk leaves that cell on this axis.
struct AxisStart {
  std::int64_t cell = 0;
  double next = 0.0;
};

AxisStart axis_start(double o, double d, double t) {
  const double p = o + d * t;
  const std::int64_t cell = saturate_floor<std::int32_t>(p);
  const auto c = static_cast<double>(cell);
  if (d > 0.0) return {cell, (c + 1.0 - p) / d + t};
  if (d < 0.0) return {cell, (c - p) / d + t};
  return {cell, std::numeric_limits<double>::infinity()};
}

// The walk's step on one axis and the parameter between two of its cell boundaries.
struct AxisStep {
  std::int64_t step = 0;
  double delta = 0.0;
};

AxisStep axis_step(double d) {
  if (d > 0.0) return {1, 1.0 / d};
  if (d < 0.0) return {-1, -1.0 / d};
  return {0, std::numeric_limits<double>::infinity()};
}

}  // namespace

std::optional<std::uint64_t> kvx_voxel_count(ByteSpan bytes) {
  if (bytes.size() < 28) return std::nullopt;
  std::uint64_t count = 1;
  for (std::size_t at : {std::size_t{4}, std::size_t{8}, std::size_t{12}}) {
    const std::uint32_t s = load_u32(bytes, at);
    if (s == 0 || s > KVX_MAX_SIZE) return std::nullopt;
    count *= s;
  }
  return count;
}

std::optional<VoxelModel> parse_kvx(ByteSpan bytes) {
  const std::uint64_t length = bytes.size();
  if (length < 16) return std::nullopt;
  const std::uint32_t xsize = load_u32(bytes, 4);
  const std::uint32_t ysize = load_u32(bytes, 8);
  const std::uint32_t zsize = load_u32(bytes, 12);
  for (std::uint32_t s : {xsize, ysize, zsize}) {
    if (s == 0 || s > KVX_MAX_SIZE) return std::nullopt;
  }
  if (length < 28) return std::nullopt;

  ByteReader r(bytes);
  const std::int64_t numbytes = r.i32();
  r.skip(12);
  VoxelModel model;
  model.xsize = xsize;
  model.ysize = ysize;
  model.zsize = zsize;
  model.xpivot = r.i32() / 256.0;
  model.ypivot = r.i32() / 256.0;
  model.zpivot = r.i32() / 256.0;
  if (numbytes + 4 > static_cast<std::int64_t>(length)) return std::nullopt;

  // Both offset tables must lie in the file before the grid is allocated.
  const std::uint64_t xyoffset_at = KVX_XOFFSET_AT + 4 * (std::uint64_t{xsize} + 1);
  const std::uint64_t xyoffset_len = 2 * std::uint64_t{xsize} * (std::uint64_t{ysize} + 1);
  if (!range_fits(xyoffset_at, xyoffset_len, length)) return std::nullopt;

  model.voxels.assign(std::size_t{xsize} * ysize * zsize, VOXEL_EMPTY);
  for (std::uint32_t x = 0; x < xsize; ++x) {
    const std::int64_t column_at =
        static_cast<std::int64_t>(KVX_XOFFSET_AT) +
        static_cast<std::int32_t>(load_u32(bytes, KVX_XOFFSET_AT + 4 * std::size_t{x}));
    for (std::uint32_t y = 0; y < ysize; ++y) {
      const std::size_t entry = xyoffset_at + 2 * ((std::size_t{ysize} + 1) * x + y);
      const std::int64_t start = column_at + load_u16(bytes, entry);
      const std::int64_t end = column_at + load_u16(bytes, entry + 2);
      if (start < 0 || start > end || end > static_cast<std::int64_t>(length)) continue;
      std::uint8_t* column = &model.voxels[(std::size_t{x} * ysize + y) * zsize];
      auto pos = static_cast<std::uint64_t>(start);
      const auto stop = static_cast<std::uint64_t>(end);
      while (pos + 3 <= stop) {
        const std::uint32_t ztop = bytes[pos];
        const std::uint32_t zlen = bytes[pos + 1];
        const std::uint64_t colours = pos + 3;
        for (std::uint32_t i = 0; i < zlen; ++i) {
          if (ztop + i < zsize && colours + i < length) column[ztop + i] = bytes[colours + i];
        }
        pos = colours + zlen;
      }
    }
  }
  return model;
}

std::optional<VoxelHit> cast_voxel_ray(const VoxelModel& model, const std::array<double, 3>& origin,
                                       const std::array<double, 3>& direction) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const std::array<std::int64_t, 3> size{model.xsize, model.ysize, model.zsize};

  // Clip the ray to the grid box.
  double tmin = 0.0;
  double tmax = inf;
  for (std::size_t a = 0; a < 3; ++a) {
    const double o = origin[a];
    const double d = direction[a];
    const auto s = static_cast<double>(size[a]);
    if (std::fabs(d) < 1e-12) {
      if (o < 0.0 || o > s) return std::nullopt;
      if (a == 2 && tmax < tmin) return std::nullopt;
    } else {
      const double t0 = (0.0 - o) / d;
      const double t1 = (s - o) / d;
      tmin = std::max(tmin, std::min(t0, t1));
      tmax = std::min(tmax, std::max(t0, t1));
      if (a == 2 && tmin > tmax) return std::nullopt;
    }
  }

  // Step just inside and walk the cells.
  double t = tmin + 1e-6;
  std::array<std::int64_t, 3> cell{};
  std::array<std::int64_t, 3> step{};
  std::array<double, 3> next{};
  std::array<double, 3> delta{};
  for (std::size_t a = 0; a < 3; ++a) {
    const AxisStart start = axis_start(origin[a], direction[a], t);
    const AxisStep walk = axis_step(direction[a]);
    cell[a] = start.cell;
    next[a] = start.next;
    step[a] = walk.step;
    delta[a] = walk.delta;
  }

  const std::int64_t steps = size[0] + size[1] + size[2] + 3;
  for (std::int64_t i = 0; i < steps; ++i) {
    if (cell[0] >= 0 && cell[0] < size[0] && cell[1] >= 0 && cell[1] < size[1] && cell[2] >= 0 &&
        cell[2] < size[2]) {
      const std::uint8_t v =
          model.at(static_cast<std::uint32_t>(cell[0]), static_cast<std::uint32_t>(cell[1]),
                   static_cast<std::uint32_t>(cell[2]));
      if (v != VOXEL_EMPTY) return VoxelHit{t, v};
    }
    t = std::min({next[0], next[1], next[2]});
    if (t > tmax) return std::nullopt;
    std::size_t a = 2;
    if (next[0] < next[1] && std::min(next[0], next[1]) < next[2]) {
      a = 0;
    } else if (next[1] <= next[0] && std::min(next[0], next[1]) < next[2]) {
      a = 1;
    }
    cell[a] += step[a];
    next[a] += delta[a];
  }
  return std::nullopt;
}

VoxelBounds voxel_bounds(const VoxelModel& model) {
  VoxelBounds b;
  const std::size_t count = std::size_t{model.xsize} * model.ysize * model.zsize;
  if (model.voxels.size() < count) return b;
  std::size_t at = 0;
  for (std::int64_t x = 0; x < model.xsize; ++x) {
    for (std::int64_t y = 0; y < model.ysize; ++y) {
      for (std::int64_t z = 0; z < model.zsize; ++z, ++at) {
        if (model.voxels[at] == VOXEL_EMPTY) continue;
        const std::array<std::int64_t, 3> c{x, y, z};
        if (b.empty) {
          b.empty = false;
          b.lo = c;
          b.hi = c;
          continue;
        }
        for (std::size_t a = 0; a < 3; ++a) {
          b.lo[a] = std::min(b.lo[a], c[a]);
          b.hi[a] = std::max(b.hi[a], c[a]);
        }
      }
    }
  }
  return b;
}

namespace {

// Coordinates beyond this (in cells) make the row bounds of a column too coarse to trust.
constexpr double CULL_LIMIT = 1e7;

}  // namespace

VoxelColumnCaster::VoxelColumnCaster(const VoxelModel& model, const VoxelBounds& bounds,
                                     const std::array<double, 3>& origin, double dir_x,
                                     double dir_y)
    : model_(&model), bounds_(&bounds), origin_(origin), dir_{dir_x, dir_y} {
  constexpr double inf = std::numeric_limits<double>::infinity();
  if (bounds.empty) {
    misses_ = true;
    return;
  }
  // The x and y clip, as the ray cast takes it.
  const std::array<std::int64_t, 2> size{model.xsize, model.ysize};
  double tmin = 0.0;
  double tmax = inf;
  for (std::size_t a = 0; a < 2; ++a) {
    const double o = origin[a];
    const double d = dir_[a];
    const auto s = static_cast<double>(size[a]);
    if (std::fabs(d) < 1e-12) {
      if (o < 0.0 || o > s) {
        misses_ = true;
        return;
      }
    } else {
      const double t0 = (0.0 - o) / d;
      const double t1 = (s - o) / d;
      tmin = std::max(tmin, std::min(t0, t1));
      tmax = std::min(tmax, std::max(t0, t1));
    }
  }
  tmin_ = tmin;
  tmax_ = tmax;
  // Steps, increments and the start at entry `tmin`.
  const double t = tmin + 1e-6;
  for (std::size_t a = 0; a < 2; ++a) {
    const AxisStart start = axis_start(origin[a], dir_[a], t);
    const AxisStep walk = axis_step(dir_[a]);
    cell_[a] = start.cell;
    next_[a] = start.next;
    step_[a] = walk.step;
    delta_[a] = walk.delta;
  }

  // The stretch of the line over the voxels' footprint, widened by one cell each way: the
  // walk's cells follow the line to far less than a cell, so a ray that hits enters its
  // voxel inside that stretch, at a height inside the widened z range.
  bool finite = true;
  for (const double v : {origin[0], origin[1], origin[2], dir_x, dir_y}) {
    finite = finite && std::isfinite(v) && std::fabs(v) <= CULL_LIMIT;
  }
  if (!finite) return;
  double ta = 0.0;
  double tb = inf;
  for (std::size_t a = 0; a < 2; ++a) {
    const double lo = static_cast<double>(bounds.lo[a]) - 1.0;
    const double hi = static_cast<double>(bounds.hi[a]) + 2.0;
    const double o = origin[a];
    const double d = dir_[a];
    if (d == 0.0) {
      if (o < lo || o > hi) {
        misses_ = true;
        return;
      }
    } else {
      const double t0 = (lo - o) / d;
      const double t1 = (hi - o) / d;
      ta = std::max(ta, std::min(t0, t1));
      tb = std::min(tb, std::max(t0, t1));
    }
  }
  if (ta > tb) {
    misses_ = true;
    return;
  }
  // The ray slopes that reach the widened z range somewhere on that stretch: at each point
  // t of it the slopes (zlo - oz) / t to (zhi - oz) / t, which shift monotonically along the
  // stretch, so their union runs between the values at its two ends. An eye inside the z
  // range (or a stretch that is one point) leaves every slope possible.
  if (!(tb > 0.0) || !(tb <= CULL_LIMIT * CULL_LIMIT)) return;
  const double oz = origin[2];
  const double zlo = static_cast<double>(bounds.lo[2]) - 1.0;
  const double zhi = static_cast<double>(bounds.hi[2]) + 2.0;
  if (zlo <= oz && oz <= zhi) return;
  // The numerators are not 0, so a stretch starting at the eye (ta 0) gives an infinite end.
  const double lo = std::min((zlo - oz) / ta, (zlo - oz) / tb);
  const double hi = std::max((zhi - oz) / ta, (zhi - oz) / tb);
  if (std::isnan(lo) || std::isnan(hi)) return;
  dir_z_lo_ = lo;
  dir_z_hi_ = hi;
}

std::optional<VoxelHit> VoxelColumnCaster::cast(double dir_z, double limit) const {
  if (misses_) return std::nullopt;
  const VoxelModel& model = *model_;
  const VoxelBounds& box = *bounds_;

  // The z clip, after the column's x and y clip.
  double tmin = tmin_;
  double tmax = tmax_;
  const double oz = origin_[2];
  {
    const auto s = static_cast<double>(model.zsize);
    if (std::fabs(dir_z) < 1e-12) {
      if (oz < 0.0 || oz > s) return std::nullopt;
      if (tmax < tmin) return std::nullopt;
    } else {
      const double t0 = (0.0 - oz) / dir_z;
      const double t1 = (s - oz) / dir_z;
      tmin = std::max(tmin, std::min(t0, t1));
      tmax = std::min(tmax, std::max(t0, t1));
      if (tmin > tmax) return std::nullopt;
    }
  }

  const double t0 = tmin + 1e-6;
  if (t0 >= limit) return std::nullopt;
  double t = t0;
  std::array<std::int64_t, 3> cell{};
  std::array<std::int64_t, 3> step{step_[0], step_[1], 0};
  std::array<double, 3> next{};
  const std::array<double, 3> dir{dir_[0], dir_[1], dir_z};
  std::array<double, 3> delta{delta_[0], delta_[1], 0.0};
  // Equal entries give the same start (a zero of either sign plus the nudge is the nudge).
  const std::size_t own = tmin == tmin_ ? 2 : 0;
  for (std::size_t a = 0; a < own; ++a) {
    cell[a] = cell_[a];
    next[a] = next_[a];
  }
  for (std::size_t a = own; a < 3; ++a) {
    const AxisStart start = axis_start(origin_[a], dir[a], t);
    cell[a] = start.cell;
    next[a] = start.next;
  }
  const AxisStep walk_z = axis_step(dir_z);
  step[2] = walk_z.step;
  delta[2] = walk_z.delta;

  // A cell index only ever moves in its axis's step direction: once it lies past the box of
  // the voxels that way (or outside it on an axis that does not move), no later cell holds one.
  for (std::size_t a = 0; a < 3; ++a) {
    if (step[a] >= 0 && cell[a] > box.hi[a]) return std::nullopt;
    if (step[a] <= 0 && cell[a] < box.lo[a]) return std::nullopt;
  }

  const std::int64_t steps = std::int64_t{model.xsize} + model.ysize + model.zsize + 3;
  const std::uint8_t* voxels = model.voxels.data();
  const std::int64_t ysize = model.ysize;
  const std::int64_t zsize = model.zsize;
  for (std::int64_t i = 0; i < steps; ++i) {
    if (cell[0] >= box.lo[0] && cell[0] <= box.hi[0] && cell[1] >= box.lo[1] &&
        cell[1] <= box.hi[1] && cell[2] >= box.lo[2] && cell[2] <= box.hi[2]) {
      const std::uint8_t v = voxels[(cell[0] * ysize + cell[1]) * zsize + cell[2]];
      if (v != VOXEL_EMPTY) return VoxelHit{t, v};
    }
    t = std::min({next[0], next[1], next[2]});
    if (t > tmax || t >= limit) return std::nullopt;
    std::size_t a = 2;
    if (next[0] < next[1] && std::min(next[0], next[1]) < next[2]) {
      a = 0;
    } else if (next[1] <= next[0] && std::min(next[0], next[1]) < next[2]) {
      a = 1;
    }
    cell[a] += step[a];
    next[a] += delta[a];
    if (step[a] > 0 ? cell[a] > box.hi[a] : cell[a] < box.lo[a]) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace gw
