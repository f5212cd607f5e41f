// Writes MAP files (versions 6 and 7) from map records, for tests and benchmarks. The layout
// and the scrambling are written out here on their own, not taken from the reader.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/bytes.h"
#include "engine/map.h"

namespace gw::testkit {

struct MapWriteOptions {
  // High byte 6 writes a plain file, 7 a scrambled one; anything else is written as given.
  std::uint16_t version = 0x0700;
  // Scrambles the 37-byte header. A plain header must store a song of 0 or one of the two
  // tags, or the reader descrambles it all the same.
  bool scramble_header = true;
  // Version 7: the sizes stored in the extension-size block. When `xsprite_size` is 0 the
  // records are written with the default sizes (60, 24, 56), whatever the other two say.
  std::uint32_t xsector_size = 60;
  std::uint32_t xwall_size = 24;
  std::uint32_t xsprite_size = 56;
  // Version 7: the value of the block's 116 bytes that are not sizes.
  std::uint8_t block_filler = 0;
  std::optional<std::uint32_t> trailer;
};

// The header fields, sky offsets and records of `map` as a MAP file (its `version` and
// `trailer` are not used: the options say what to write). The counts are the list
// sizes (taken as u16); the sky offsets are written as given (the reader expects
// 1 << clamp(sky_bits, 0, 12) of them). A record whose `extra` is positive is written with
// that stored value and followed by the extension record at that index of its list (a zeroed
// one when the index is outside the list), packed and cut or zero-padded to the stored size.
Bytes write_map(const Map& map, const MapWriteOptions& options = {});

// The bit-packed extension records at their full layout sizes (60, 24 and 56 bytes).
Bytes pack_xsector(const XSector& x);
Bytes pack_xwall(const XWall& x);
Bytes pack_xsprite(const XSprite& x);

}  // namespace gw::testkit
