// KVX voxel model files for tests and generated data folders.
//
// Typical use: list the solid voxels with their colours, give the grid size and pivot, and
// write the file:
//   KvxModel m{.xsize = 4, .ysize = 4, .zsize = 8, .xpivot = 2, .ypivot = 2, .zpivot = 8};
//   m.voxels = {{0, 0, 0, 17}, {1, 0, 0, 18}};
//   Bytes kvx = write_kvx(m);
// For files with hand-made slabs (overlaps, slabs past the grid) build a KvxLayout instead.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/bytes.h"

namespace gw::testkit {

// One solid voxel: grid position and palette index (255 is the empty marker, so avoid it).
struct KvxVoxel {
  int x = 0;
  int y = 0;
  int z = 0;
  std::uint8_t colour = 0;
};

// A model as a list of solid voxels. Voxels outside the grid are dropped; where a position
// appears twice, the later entry wins.
struct KvxModel {
  std::uint32_t xsize = 1;  // 1 to 256 each
  std::uint32_t ysize = 1;
  std::uint32_t zsize = 1;
  double xpivot = 0.0;  // in voxel units; stored with 8 fraction bits (rounded)
  double ypivot = 0.0;
  double zpivot = 0.0;
  std::vector<KvxVoxel> voxels;
  Bytes trailer;  // written after the first level (stands for lower levels and the palette)
};

// One slab as stored: colours for z = ztop, ztop + 1, ... (at most 255 of them).
struct KvxSlab {
  std::uint8_t ztop = 0;
  std::vector<std::uint8_t> colours;
  std::uint8_t faces = 0;  // the visible-face byte; readers of this project ignore it
};

// The file's layout: a slab list per column, column (x, y) at x * ysize + y. Sizes are written
// as given (no range check), so tests can build bad headers too.
struct KvxLayout {
  std::uint32_t xsize = 1;
  std::uint32_t ysize = 1;
  std::uint32_t zsize = 1;
  std::int32_t xpivot = 0;  // raw fixed point, 8 fraction bits
  std::int32_t ypivot = 0;
  std::int32_t zpivot = 0;
  std::vector<std::vector<KvxSlab>> columns;  // missing columns are empty
  Bytes trailer;
};

// Slabs from solid voxels: one slab per run of solid z in a column (split every 255).
KvxLayout kvx_layout(const KvxModel& model);

// Serialises the first level (numbytes, sizes, pivots, xoffset and xyoffset tables, slabs),
// then the trailer. Throws std::length_error when one x column's slab data exceeds the
// format's 16-bit offsets.
Bytes write_kvx(const KvxLayout& layout);
Bytes write_kvx(const KvxModel& model);

// Byte offsets inside a file written by write_kvx, for tests that damage tables.
inline constexpr std::size_t KVX_XOFFSET_AT = 28;
inline std::size_t kvx_xyoffset_at(std::uint32_t xsize) {
  return 32 + 4 * std::size_t{xsize};
}

}  // namespace gw::testkit
