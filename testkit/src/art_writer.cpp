/*
 * Encodes tile sheets, palettes and shade tables as raw bytes. ArtBuilder collects tiles in an
 * ordered map, so they may be added in any order, and lays them out only in build(), which changes
 * nothing and can be called again after more tiles are added. The palette and table functions do
 * not depend on the builder and simply fill a byte vector in order.
 */
#include "testkit/art_writer.h"

namespace gw::testkit {

// Example: frames 3, type 2 and speed 3 give 0x03000083. The offsets go through uint8_t so that a
// negative one fills only its own byte: yoffset -4 becomes 0xFC in bits 16-23.
std::uint32_t picanm_word(const PicAnmFields& f) {
  return (std::uint32_t{f.frames} & 0x3Fu) | ((std::uint32_t{f.anim_type} & 3u) << 6) |
         (std::uint32_t{static_cast<std::uint8_t>(f.xoffset)} << 8) |
         (std::uint32_t{static_cast<std::uint8_t>(f.yoffset)} << 16) |
         ((std::uint32_t{f.speed} & 0xFu) << 24) | ((std::uint32_t{f.view} & 7u) << 28);
}

ArtBuilder& ArtBuilder::tile(std::uint32_t number, std::uint16_t width, std::uint16_t height,
                             Bytes pixels, std::uint32_t picanm) {
  // Adding the same number again replaces the earlier tile.
  tiles_[number] = TileData{width, height, picanm, std::move(pixels)};
  return *this;
}

ArtBuilder& ArtBuilder::tile_fn(std::uint32_t number, std::uint16_t width, std::uint16_t height,
                                const std::function<std::uint8_t(int x, int y)>& f,
                                std::uint32_t picanm) {
  Bytes px;
  px.reserve(std::size_t{width} * height);
  for (int x = 0; x < width; ++x) {
    for (int y = 0; y < height; ++y) px.push_back(f(x, y));
  }
  return tile(number, width, height, std::move(px), picanm);
}

ArtBuilder& ArtBuilder::range(std::uint32_t first, std::uint32_t last) {
  range_ = std::pair{first, last};
  return *this;
}

ArtBuilder& ArtBuilder::version(std::uint32_t v) {
  version_ = v;
  return *this;
}

Bytes ArtBuilder::build() const {
  std::uint32_t first = 0, last = 0;
  if (range_) {
    first = range_->first;
    last = range_->second;
  } else if (!tiles_.empty()) {
    first = tiles_.begin()->first;
    last = tiles_.rbegin()->first;
  }
  // Checking the order first keeps the subtraction from wrapping. The range 0..65535 has
  // difference 65535 and is still written in full, as 65536 tiles.
  const bool arrays = last >= first && std::uint64_t{last} - first < 65536;
  const std::uint32_t n = arrays ? last - first + 1 : 0;

  ByteWriter w;
  w.u32(version_);
  w.u32(n);
  w.u32(first);
  w.u32(last);
  if (!arrays) return w.take();

  static const TileData none;
  auto at = [&](std::uint32_t k) -> const TileData& {
    auto it = tiles_.find(first + k);
    return it == tiles_.end() ? none : it->second;
  };
  // One pass per array: the widths of the whole range come first, then heights, words and pixels.
  // A gap adds no pixel bytes.
  for (std::uint32_t k = 0; k < n; ++k) w.u16(at(k).width);
  for (std::uint32_t k = 0; k < n; ++k) w.u16(at(k).height);
  for (std::uint32_t k = 0; k < n; ++k) w.u32(at(k).picanm);
  for (std::uint32_t k = 0; k < n; ++k) w.append(at(k).pixels);
  return w.take();
}

Bytes pal_bytes(std::span<const Rgb> colours) {
  Bytes out;
  out.reserve(colours.size() * 3);
  for (const Rgb& c : colours) {
    out.push_back(c.r);
    out.push_back(c.g);
    out.push_back(c.b);
  }
  return out;
}

Bytes test_pal6() {
  std::array<Rgb, 256> c{};
  // Red holds the low six bits of k and green the high six, so together they fix k and no two
  // colours match.
  for (std::size_t k = 0; k < 256; ++k) {
    c[k] = Rgb{static_cast<std::uint8_t>(k & 63), static_cast<std::uint8_t>((k >> 2) & 63),
               static_cast<std::uint8_t>(63 - (k & 63))};
  }
  return pal_bytes(c);
}

Bytes plu_bytes(const std::function<std::uint8_t(int shade, int index)>& f, int levels) {
  Bytes out;
  out.reserve(static_cast<std::size_t>(levels) * 256);
  for (int s = 0; s < levels; ++s) {
    for (int c = 0; c < 256; ++c) out.push_back(f(s, c));
  }
  return out;
}

Bytes identity_plu() {
  return plu_bytes([](int, int c) { return static_cast<std::uint8_t>(c); });
}

}  // namespace gw::testkit
