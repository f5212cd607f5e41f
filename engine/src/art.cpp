#include "engine/art.h"

#include <fmt/format.h>

#include <algorithm>

// ART file layout (little-endian), n = last - first + 1:
//
//    0       u32      version, must be 1
//    4       u32      tile count (not read)
//    8       u32      first tile number
//   12       u32      last tile number, inclusive
//   16       n x u16  widths
//   16 + 2n  n x u16  heights
//   16 + 4n  n x u32  animation words
//   16 + 8n  ...      pixels: per tile width x height bytes, column by column

namespace gw {

PicAnm PicAnm::from_word(std::uint32_t w) {
  PicAnm a;
  a.frames = static_cast<std::uint8_t>(w & 0x3F);
  a.anim_type = static_cast<std::uint8_t>((w >> 6) & 3);
  a.xoffset = static_cast<std::int8_t>(static_cast<std::uint8_t>(w >> 8));
  a.yoffset = static_cast<std::int8_t>(static_cast<std::uint8_t>(w >> 16));
  a.speed = static_cast<std::uint8_t>((w >> 24) & 0x0F);
  a.view = static_cast<std::uint8_t>((w >> 28) & 7);
  return a;
}

const Tile& TileSet::get(std::int64_t n) const {
  static const Tile empty;
  if (n < 0 || static_cast<std::uint64_t>(n) >= tiles_.size()) return empty;
  return tiles_[static_cast<std::size_t>(n)];
}

Result<void> load_art(TileSet& set, ByteSpan file) {
  if (file.size() < 16) return invalid_data("ART file too short");
  if (load_u32(file, 0) != 1) return invalid_data("unsupported ART version");
  const std::uint32_t first = load_u32(file, 8);
  const std::uint32_t last = load_u32(file, 12);
  if (last >= TileSet::COUNT || last < first) return invalid_data("ART tile range invalid");

  const std::size_t n = last - first + 1;
  if (file.size() < 16 + 8 * n) return invalid_data("ART header truncated");

  std::span<Tile> tiles = set.tiles();
  std::uint64_t p = 16 + 8 * n;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint16_t width = load_u16(file, 16 + 2 * i);
    const std::uint16_t height = load_u16(file, 16 + 2 * n + 2 * i);
    const std::uint32_t word = load_u32(file, 16 + 4 * n + 4 * i);
    const std::uint64_t area = std::uint64_t{width} * height;
    // A tile whose pixels run short is left untouched, so every tile keeps exactly
    // width x height pixels.
    if (!range_fits(p, area, file.size())) {
      return invalid_data(fmt::format("tile {} data truncated", first + i));
    }
    Tile& tile = tiles[first + i];
    tile.width = width;
    tile.height = height;
    tile.picanm = PicAnm::from_word(word);
    const auto from = file.begin() + static_cast<std::ptrdiff_t>(p);
    tile.pixels.assign(from, from + static_cast<std::ptrdiff_t>(area));
    p += area;
  }
  return {};
}

Palette convert_palette(ByteSpan bytes) {
  const ByteSpan used = bytes.first(std::min<std::size_t>(bytes.size(), 768));
  bool six_bit = true;
  for (std::uint8_t b : used) {
    if (b >= 64) {
      six_bit = false;
      break;
    }
  }
  auto widen = [six_bit](std::uint8_t v) -> std::uint32_t {
    return six_bit ? static_cast<std::uint32_t>((v << 2) | (v >> 4)) : v;
  };
  Palette pal{};
  for (std::size_t k = 0; k < 256 && 3 * k + 2 < used.size(); ++k) {
    pal[k] = (widen(used[3 * k]) << 16) | (widen(used[3 * k + 1]) << 8) | widen(used[3 * k + 2]);
  }
  return pal;
}

Result<const ShadeTable*> base_palookup(std::span<const std::optional<ShadeTable>> tables) {
  if (tables.empty() || !tables[0]) return not_found("palookup 0 missing");
  return &*tables[0];
}

}  // namespace gw
