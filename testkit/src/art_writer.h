// Writes ART tile sheets, palette files (.PAL) and shade-table files (.PLU) for tests and
// generated data folders.
//
//   ArtBuilder art;
//   art.tile(0, 2, 3, {1, 2, 3, 4, 5, 6}).tile(5, 1, 1, {9}, picanm_word({.frames = 3}));
//   Bytes sheet = art.build();  // range 0..5, tiles 1..4 empty
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>

#include "engine/bytes.h"

namespace gw::testkit {

// The fields of an animation word, encoded by `picanm_word`.
struct PicAnmFields {
  std::uint8_t frames = 0;     // 0..63
  std::uint8_t anim_type = 0;  // 0..3
  std::int8_t xoffset = 0;
  std::int8_t yoffset = 0;
  std::uint8_t speed = 0;  // 0..15
  std::uint8_t view = 0;   // 0..7
};
std::uint32_t picanm_word(const PicAnmFields& f);

class ArtBuilder {
 public:
  // Tile `number` with `pixels` column-major (x * height + y). The pixel bytes are written as
  // given, even when their count is not width x height (to make broken sheets).
  ArtBuilder& tile(std::uint32_t number, std::uint16_t width, std::uint16_t height, Bytes pixels,
                   std::uint32_t picanm = 0);
  // Tile `number` of the given size, its pixels filled by f(x, y).
  ArtBuilder& tile_fn(std::uint32_t number, std::uint16_t width, std::uint16_t height,
                      const std::function<std::uint8_t(int x, int y)>& f, std::uint32_t picanm = 0);

  // The header's range; by default the lowest and highest tile added (0..0 when none). Any
  // values may be given: when last < first, or the range holds more than 65536 tiles, only
  // the 16-byte header is written.
  ArtBuilder& range(std::uint32_t first, std::uint32_t last);
  ArtBuilder& version(std::uint32_t v);

  // The sheet: tiles of the range that were not added are written as 0 x 0 with word 0.
  Bytes build() const;

 private:
  struct TileData {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint32_t picanm = 0;
    Bytes pixels;
  };
  std::map<std::uint32_t, TileData> tiles_;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> range_;
  std::uint32_t version_ = 1;
};

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
};

// A palette file: the components written as given (6-bit or 8-bit values, the caller's
// choice), three bytes per colour.
Bytes pal_bytes(std::span<const Rgb> colours);
// A full 768-byte 6-bit palette of distinct colours: colour k is
// (k & 63, (k >> 2) & 63, 63 - (k & 63)).
Bytes test_pal6();

// A shade-table file of `levels` rows of 256 palette indices, entry (s, c) = f(s, c).
Bytes plu_bytes(const std::function<std::uint8_t(int shade, int index)>& f, int levels = 64);
// A 64-level table that maps every index to itself at every shade.
Bytes identity_plu();

}  // namespace gw::testkit
