// A Smacker movie encoder for tests, benchmarks and generated data folders.
//
// It codes 8-bit frames losslessly: each 4 x 4 block becomes a skip block (unchanged from the
// previous frame), a solid block, a two-colour block or a full block (in "SMK4" movies also the
// two reduced full-block modes), with the four Huffman trees built from the values the movie
// uses. Pixels right of or below the last whole block are not coded (decoders leave them 0).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/bytes.h"

namespace gw::testkit {

// 256 colours as red, green, blue triples of 6-bit components (0 to 63).
using SmkPalette = std::array<std::uint8_t, 768>;

struct SmkFrame {
  std::vector<std::uint8_t> pixels;           // width x height palette indices, row-major
  std::optional<SmkPalette> palette;          // written as a palette chunk when set
  std::array<std::optional<Bytes>, 7> audio;  // audio chunk payloads for tracks 0 to 6
};

struct SmkMovie {
  bool smk4 = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t rate = 100;  // the header's frame-rate field as stored
  std::vector<SmkFrame> frames;
  bool ring_frame = false;      // sets flags bit 0 and stores frame 0 again after the last frame
  bool use_cache = true;        // code a repeat of one of the three recent values by its escape
  std::uint8_t size_flags = 0;  // OR'ed into the low two bits of every stored frame size
};

// Throws std::invalid_argument when a frame's pixel count is not width x height.
Bytes encode_smk(const SmkMovie& movie);

// A 16 x 8 movie of two frames of a minute each, which plays on until it is skipped.
Bytes minute_frames_movie();

// The 0x00RRGGBB colour a decoder makes of palette entry `index`.
std::uint32_t smk_colour(const SmkPalette& palette, int index);

// Offsets in a file from encode_smk, for tests that damage it.
inline constexpr std::size_t SMK_HEADER_SIZE = 104;

}  // namespace gw::testkit
