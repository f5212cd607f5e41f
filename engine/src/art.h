// Picture data: the 6144-tile table filled from ART tile sheets, palettes and shade tables.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/bytes.h"
#include "engine/error.h"

namespace gw {

// A tile's animation word, decoded.
struct PicAnm {
  std::uint8_t frames = 0;     // bits 0-5: animation frame count
  std::uint8_t anim_type = 0;  // bits 6-7
  std::int8_t xoffset = 0;     // bits 8-15, signed: horizontal draw offset
  std::int8_t yoffset = 0;     // bits 16-23, signed: vertical draw offset
  std::uint8_t speed = 0;      // bits 24-27: the animation clock is shifted right by it
  std::uint8_t view = 0;       // bits 28-30: view kind (bit 31 unused)

  static PicAnm from_word(std::uint32_t w);
  bool operator==(const PicAnm&) const = default;
};

struct Tile {
  Bytes pixels;  // palette indices, column-major: (x, y) at x * height + y; width * height bytes
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  PicAnm picanm;

  bool operator==(const Tile&) const = default;
};

class TileSet {
 public:
  static constexpr std::size_t COUNT = 6144;

  // 6144 empty tiles.
  TileSet() : tiles_(COUNT) {}

  // Tile n, or a shared empty tile for any n outside 0..6143 (tile numbers come unchecked
  // from maps and sprites).
  const Tile& get(std::int64_t n) const;

  std::span<const Tile> tiles() const { return tiles_; }
  std::span<Tile> tiles() { return tiles_; }
  std::size_t size() const { return tiles_.size(); }

 private:
  std::vector<Tile> tiles_;
};

// Decodes one ART file into tiles first..last of the set; other tiles are left as they are.
// Errors (kind invalid data): "ART file too short", "unsupported ART version",
// "ART tile range invalid", "ART header truncated", "tile {} data truncated". After a failure
// the tiles before the failing one are already replaced.
Result<void> load_art(TileSet& tiles, ByteSpan file);

// The largest tile sheet read: the game's sheets hold a few hundred kilobytes to a few
// megabytes of pixels.
inline constexpr std::uint64_t ART_FILE_LIMIT = std::uint64_t{64} << 20;

// 256 colours 0x00RRGGBB.
using Palette = std::array<std::uint32_t, 256>;

// A palette from up to 768 bytes of RGB triples. 6-bit when each of the first 768 bytes is
// below 64 (each component widened to 8 bits), 8-bit otherwise; missing colours are black.
Palette convert_palette(ByteSpan bytes);

// A shade table in colour form: 64 shade levels of 256 colours, index c at level s at
// s * 256 + c.
inline constexpr std::size_t SHADE_LEVELS = 64;
inline constexpr std::size_t SHADE_TABLE_SIZE = SHADE_LEVELS * 256;
using ShadeTable = std::array<std::uint32_t, SHADE_TABLE_SIZE>;
// Shade tables by `pal`; an absent one falls back to table 0.
using ShadeTables = std::vector<std::optional<ShadeTable>>;

// Table 0 of the list. Error (kind not found): "palookup 0 missing".
Result<const ShadeTable*> base_palookup(std::span<const std::optional<ShadeTable>> tables);

}  // namespace gw
