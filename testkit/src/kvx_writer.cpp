/*
 * Turns a voxel model into the bytes of a KVX file in two stages. First the voxels go into a dense
 * grid, and each vertical column is cut into slabs of consecutive solid cells. Then the slabs are
 * serialised per x column, and the offset tables are computed from the sizes of that data. A
 * caller with hand-made slabs enters at the second stage.
 */
#include "testkit/kvx_writer.h"

#include <cmath>
#include <stdexcept>

namespace gw::testkit {

KvxLayout kvx_layout(const KvxModel& model) {
  KvxLayout out;
  out.xsize = model.xsize;
  out.ysize = model.ysize;
  out.zsize = model.zsize;
  out.xpivot = static_cast<std::int32_t>(std::lround(model.xpivot * 256.0));
  out.ypivot = static_cast<std::int32_t>(std::lround(model.ypivot * 256.0));
  out.zpivot = static_cast<std::int32_t>(std::lround(model.zpivot * 256.0));
  out.trailer = model.trailer;

  const std::size_t xs = model.xsize, ys = model.ysize, zs = model.zsize;
  // The cells are 16-bit so that -1 can mark empty while all colours 0 to 255 stay usable.
  std::vector<std::int16_t> grid(xs * ys * zs, -1);
  for (const KvxVoxel& v : model.voxels) {
    if (v.x < 0 || v.y < 0 || v.z < 0) continue;
    const auto x = static_cast<std::size_t>(v.x), y = static_cast<std::size_t>(v.y),
               z = static_cast<std::size_t>(v.z);
    if (x >= xs || y >= ys || z >= zs) continue;
    // z varies fastest, so a column's cells are contiguous and column c starts at c * zs.
    grid[(x * ys + y) * zs + z] = v.colour;
  }

  out.columns.resize(xs * ys);
  for (std::size_t c = 0; c < xs * ys; ++c) {
    const std::int16_t* column = &grid[c * zs];
    std::size_t z = 0;
    while (z < zs) {
      if (column[z] < 0) {
        ++z;
        continue;
      }
      KvxSlab slab;
      slab.ztop = static_cast<std::uint8_t>(z);
      // The count is stored in one byte, so a run of 256 from z = 0 becomes 255 colours at ztop 0
      // and one at ztop 255.
      while (z < zs && column[z] >= 0 && slab.colours.size() < 255) {
        slab.colours.push_back(static_cast<std::uint8_t>(column[z]));
        ++z;
      }
      out.columns[c].push_back(std::move(slab));
    }
  }
  return out;
}

Bytes write_kvx(const KvxLayout& layout) {
  const std::size_t xs = layout.xsize, ys = layout.ysize;
  static const std::vector<KvxSlab> no_slabs;
  auto column = [&](std::size_t x, std::size_t y) -> const std::vector<KvxSlab>& {
    const std::size_t c = x * ys + y;
    return c < layout.columns.size() ? layout.columns[c] : no_slabs;
  };

  // Slab bytes per x column, and each (x, y) column's offset inside it.
  std::vector<Bytes> slab_data(xs);
  // The extra entry per x holds the end of the last column's data.
  std::vector<std::uint16_t> xyoffset(xs * (ys + 1));
  for (std::size_t x = 0; x < xs; ++x) {
    Bytes& data = slab_data[x];
    for (std::size_t y = 0; y <= ys; ++y) {
      if (data.size() > 0xFFFF) throw std::length_error("KVX column data exceeds 64 KiB");
      xyoffset[x * (ys + 1) + y] = static_cast<std::uint16_t>(data.size());
      if (y == ys) break;
      for (const KvxSlab& slab : column(x, y)) {
        const std::size_t n = std::min<std::size_t>(slab.colours.size(), 255);
        data.push_back(slab.ztop);
        data.push_back(static_cast<std::uint8_t>(n));
        data.push_back(slab.faces);
        const auto shown = std::span(slab.colours).first(n);
        data.insert(data.end(), shown.begin(), shown.end());
      }
    }
  }

  ByteWriter w;
  w.u32(0);  // numbytes, patched below
  w.u32(layout.xsize);
  w.u32(layout.ysize);
  w.u32(layout.zsize);
  w.i32(layout.xpivot);
  w.i32(layout.ypivot);
  w.i32(layout.zpivot);
  // xoffset values count from byte 28, the start of the xoffset table.
  std::uint32_t at = static_cast<std::uint32_t>(4 * (xs + 1) + 2 * xs * (ys + 1));
  // With xs = ys = 4 the tables take 4 * 5 + 2 * 4 * 5 = 60 bytes, so the first entry is 60.
  for (std::size_t x = 0; x <= xs; ++x) {
    w.u32(at);
    if (x < xs) at += static_cast<std::uint32_t>(slab_data[x].size());
  }
  for (std::uint16_t v : xyoffset) w.u16(v);
  for (const Bytes& data : slab_data) w.append(data);
  // Patched before the trailer is appended, so numbytes covers neither itself nor the trailer.
  w.patch_u32(0, static_cast<std::uint32_t>(w.size() - 4));
  w.append(layout.trailer);
  return w.take();
}

Bytes write_kvx(const KvxModel& model) {
  return write_kvx(kvx_layout(model));
}

}  // namespace gw::testkit
