// Smacker movies ("SMK2" and "SMK4"), video only: frames decode one after another into an
// 8-bit picture with a 256-colour palette. Audio chunks are skipped.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/bytes.h"
#include "engine/error.h"

namespace gw {

// A node of a Huffman tree: a branch (children `zero` and `one`) or a leaf (`zero` is the index
// of its value). Node 0 is the root.
struct SmackerNode {
  bool leaf = false;
  std::uint32_t zero = 0;
  std::uint32_t one = 0;
};

// A tree of 8-bit values; without nodes every code decodes as 0 and reads no bits.
struct SmackerSmallTree {
  std::vector<SmackerNode> nodes;
  std::vector<std::uint8_t> values;
};

// A tree of 16-bit values with three cache positions in `values` (the recently decoded values,
// most recent first) that escape leaves point at.
struct SmackerBigTree {
  std::vector<SmackerNode> nodes;
  std::vector<std::uint16_t> values;
  std::array<std::uint32_t, 3> cache{};
};

struct SmackerDecoder {
  Bytes data;                              // the whole file
  std::vector<std::uint32_t> frame_sizes;  // as stored (low two bits are flags)
  std::vector<std::uint8_t> frame_types;   // bit 0: palette chunk; bits 1-7: audio tracks 0-6
  std::vector<std::uint64_t> frame_offsets;
  SmackerBigTree mmap_tree;
  SmackerBigTree mclr_tree;
  SmackerBigTree full_tree;
  SmackerBigTree type_tree;
  std::vector<std::uint8_t> frame;           // width x height palette indices, row-major
  std::array<std::uint32_t, 256> palette{};  // 0x00RRGGBB
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t frame_count = 0;  // without the ring frame
  std::uint32_t flags = 0;        // bit 0: a ring frame follows the frames
  double frame_ms = 100.0;        // milliseconds per frame
  std::uint64_t next_frame = 0;   // index of the next frame to decode
  bool is_smk4 = false;
};

// Takes the whole file. Errors have kind InvalidData.
Result<SmackerDecoder> open_smacker(Bytes bytes);

// The largest movie file read whole: the game's movies are a few to some tens of megabytes.
inline constexpr std::uint64_t SMK_FILE_LIMIT = std::uint64_t{1} << 30;

// Decodes the next frame into `frame` and `palette`: true, or false once every frame has been
// decoded (nothing changes then). A frame that fails is skipped: the next call decodes the
// one after it.
Result<bool> decode_smacker_frame(SmackerDecoder& decoder);

// The current frame through the current palette: width x height pixels, row-major.
std::vector<std::uint32_t> smacker_frame_pixels(const SmackerDecoder& decoder);

}  // namespace gw
