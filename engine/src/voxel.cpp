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
    const double d = direction[a];
    const double p = origin[a] + d * t;
    cell[a] = saturate_trunc<std::int32_t>(std::floor(p));
    const auto c = static_cast<double>(cell[a]);
    if (d > 0.0) {
      step[a] = 1;
      next[a] = (c + 1.0 - p) / d + t;
      delta[a] = 1.0 / d;
    } else if (d < 0.0) {
      step[a] = -1;
      next[a] = (c - p) / d + t;
      delta[a] = -1.0 / d;
    } else {
      step[a] = 0;
      next[a] = inf;
      delta[a] = inf;
    }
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

}  // namespace gw
