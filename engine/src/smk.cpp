// Smacker movies, video only.
//
// File layout read here (little-endian):
//   0    4 bytes  signature "SMK2" or "SMK4"
//   4    u32      width, 1 to 4096
//   8    u32      height, 1 to 4096
//   12   u32      frame count, 1 to 100000
//   16   i32      frame rate: > 0 ms per frame, < 0 units of 10 us per frame, 0 = 100 ms
//   20   u32      flags; bit 0: a ring frame is stored after the frames
//   52   u32      byte size of the Huffman tree section
//   104  N x u32  frame sizes (low two bits are flags), N = frame count + (flags & 1)
//   104 + 4N      N frame-type bytes: bit 0 palette chunk, bits 1-7 audio tracks 0-6
//   104 + 5N      tree section: mmap, mclr, full and type trees in one LSB-first bit stream
//   then the frames end to end: [palette chunk] [audio chunks] video bit stream
#include "engine/smk.h"

#include <cstring>
#include <utility>

namespace gw {

namespace {

constexpr std::size_t SMK_HEADER_SIZE = 104;
constexpr std::uint32_t SMK_MAX_SIDE = 4096;
constexpr std::uint32_t SMK_MAX_FRAMES = 100000;
constexpr std::uint32_t SMK_MAX_TREE_DEPTH = 32;
// Marks a cache position that no leaf has claimed yet; `read_big_tree` replaces it before the tree
// is returned.
constexpr std::uint32_t NO_CACHE = 0xFFFFFFFF;

// Blocks per type code, by the code's 6-bit run index.
constexpr std::array<std::uint32_t, 64> SMK_RUN_LENGTHS = [] {
  // Indexes 0 to 58 give runs of 1 to 59 blocks; the last five jump from 128 to 2048 in powers of
  // two.
  std::array<std::uint32_t, 64> run{};
  for (std::uint32_t i = 0; i < 59; ++i) run[i] = i + 1;
  run[59] = 128;
  run[60] = 256;
  run[61] = 512;
  run[62] = 1024;
  run[63] = 2048;
  return run;
}();

// The values are the low two bits of a type code, so they cannot be renumbered.
enum BlockKind : std::uint32_t { TWO_COLOUR = 0, FULL = 1, SKIP = 2, SOLID = 3 };

// Least significant bit first; bits past the end read as 0.
class SmackerBits {
 public:
  explicit SmackerBits(ByteSpan data) : data_(data), nbits_(std::uint64_t{data.size()} * 8) {}

  // The position advances even beyond the data, which is how `past_end` learns that too much was
  // read.
  bool bit() {
    const std::uint64_t p = pos_++;
    if (p >= nbits_) return false;
    return (data_[static_cast<std::size_t>(p >> 3)] >> (p & 7)) & 1;
  }
  // n bits (at most 16), the first one the least significant; never sign-extended.
  std::uint32_t bits(int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= static_cast<std::uint32_t>(bit()) << i;
    return v;
  }
  // Strictly greater: a stream used up to its very last bit is not yet past its end.
  bool past_end() const { return pos_ > nbits_; }

 private:
  ByteSpan data_;
  std::uint64_t nbits_;
  std::uint64_t pos_ = 0;
};

// A tree whose root is a leaf yields its value without reading a bit. The walk ends even on
// exhausted input, because children have higher indexes than their parent.
std::uint8_t decode_small(const SmackerSmallTree& tree, SmackerBits& bits) {
  if (tree.nodes.empty()) return 0;
  std::uint32_t n = 0;
  while (!tree.nodes[n].leaf) n = bits.bit() ? tree.nodes[n].one : tree.nodes[n].zero;
  return tree.values[tree.nodes[n].zero];
}

// Decodes one value and updates the three recent values. Leaves may point at those cache slots, so
// the same code can give different results over time.
std::uint16_t decode_big(SmackerBigTree& tree, SmackerBits& bits) {
  if (tree.nodes.empty()) return 0;
  std::uint32_t n = 0;
  while (!tree.nodes[n].leaf) n = bits.bit() ? tree.nodes[n].one : tree.nodes[n].zero;
  // Copied before the shift below, since the leaf may refer to one of the slots about to be
  // overwritten.
  const std::uint16_t v = tree.values[tree.nodes[n].zero];
  auto& vals = tree.values;
  // The shift runs from oldest to newest so nothing is lost too early. With slots 5, 7, 9,
  // decoding 9 leaves 9, 5, 7, while decoding 7 leaves 7, 5, 7. A repeat of the newest value
  // changes nothing.
  if (v != vals[tree.cache[0]]) {
    vals[tree.cache[2]] = vals[tree.cache[1]];
    vals[tree.cache[1]] = vals[tree.cache[0]];
    vals[tree.cache[0]] = v;
  }
  return v;
}

// Node trees, written depth first: a 1 bit is a branch (its 0-subtree, then its 1-subtree), a
// 0 bit a leaf followed by its value. Every node takes at least one bit and reading stops once
// the section is used up, so the node count is bounded by the section's size.
Result<void> read_small_node(SmackerSmallTree& tree, SmackerBits& bits, std::uint32_t depth) {
  // The depth limit bounds the recursion, and the end check stops a stream that has run dry.
  if (bits.past_end() || depth > SMK_MAX_TREE_DEPTH) return invalid_data("smacker: bad small tree");
  // An index is kept rather than a reference, because the recursive calls grow the vector and may
  // move its nodes.
  const auto index = static_cast<std::uint32_t>(tree.nodes.size());
  tree.nodes.emplace_back();
  if (bits.bit()) {
    tree.nodes[index].zero = index + 1;
    GW_CHECK(read_small_node(tree, bits, depth + 1));
    // The 1-subtree starts after the whole 0-subtree, so its index is known only now. A root with
    // two leaves gets `zero` = 1 and `one` = 2.
    tree.nodes[index].one = static_cast<std::uint32_t>(tree.nodes.size());
    GW_CHECK(read_small_node(tree, bits, depth + 1));
  } else {
    tree.nodes[index].leaf = true;
    tree.nodes[index].zero = static_cast<std::uint32_t>(tree.values.size());
    tree.values.push_back(static_cast<std::uint8_t>(bits.bits(8)));
  }
  return {};
}

Result<SmackerSmallTree> read_small_tree(SmackerBits& bits) {
  SmackerSmallTree tree;
  // A leading 0 bit means the tree is absent, and the empty result decodes as 0.
  if (!bits.bit()) return tree;
  GW_CHECK(read_small_node(tree, bits, 0));
  // One closing bit follows the nodes; it must be consumed or the next tree would start one bit
  // early.
  bits.bit();
  return tree;
}

// Carries the state shared by the recursion that builds a 16-bit tree. The members are references,
// so a reader must not outlive the objects it was built from.
struct BigTreeReader {
  SmackerBigTree& tree;
  SmackerBits& bits;
  const SmackerSmallTree& low;
  const SmackerSmallTree& high;
  std::array<std::uint32_t, 3> escapes;

  Result<void> node(std::uint32_t depth) {
    if (bits.past_end() || depth > SMK_MAX_TREE_DEPTH) return invalid_data("smacker: bad big tree");
    const auto index = static_cast<std::uint32_t>(tree.nodes.size());
    tree.nodes.emplace_back();
    if (bits.bit()) {
      tree.nodes[index].zero = index + 1;
      GW_CHECK(node(depth + 1));
      tree.nodes[index].one = static_cast<std::uint32_t>(tree.nodes.size());
      GW_CHECK(node(depth + 1));
      return {};
    }
    // The low byte comes first in the stream, each half coded by its own small tree.
    const std::uint32_t lo = decode_small(low, bits);
    const std::uint32_t hi = decode_small(high, bits);
    std::uint32_t v = lo | (hi << 8);
    const auto slot = static_cast<std::uint32_t>(tree.values.size());
    for (std::size_t k = 0; k < 3; ++k) {
      // A leaf whose value equals an escape becomes a cache slot that starts at 0. Should several
      // leaves carry the same escape, the last one read holds the slot.
      if (v == escapes[k]) {
        tree.cache[k] = slot;
        v = 0;
        break;
      }
    }
    tree.nodes[index].leaf = true;
    tree.nodes[index].zero = slot;
    tree.values.push_back(static_cast<std::uint16_t>(v));
    return {};
  }
};

Result<SmackerBigTree> read_big_tree(SmackerBits& bits) {
  SmackerBigTree tree;
  if (!bits.bit()) {
    // An absent tree has no nodes, but it still needs three real slots because every frame start
    // writes through `cache`.
    tree.values = {0, 0, 0};
    tree.cache = {0, 1, 2};
    return tree;
  }
  GW_TRY(SmackerSmallTree low, read_small_tree(bits));
  GW_TRY(SmackerSmallTree high, read_small_tree(bits));
  std::array<std::uint32_t, 3> escapes{};
  // The three escape values stand between the small trees and the nodes, and must be read before
  // any leaf can be compared with them.
  for (auto& e : escapes) e = bits.bits(16);
  tree.cache = {NO_CACHE, NO_CACHE, NO_CACHE};
  BigTreeReader reader{tree, bits, low, high, escapes};
  GW_CHECK(reader.node(0));
  bits.bit();
  // An escape that no leaf carries still gets a cache slot of its own.
  for (auto& c : tree.cache) {
    // After this loop the three cache indexes are valid, which `decode_big` and the reset in
    // `decode_smacker_frame` rely on without checking.
    if (c == NO_CACHE) {
      c = static_cast<std::uint32_t>(tree.values.size());
      tree.values.push_back(0);
    }
  }
  return tree;
}

// Scales 0..63 to 0..255, rounded to nearest: 0 gives 0, 32 gives (8160 + 31) / 63 = 130, and 63
// gives 255.
std::uint32_t colour6(std::uint32_t c) {
  return (c * 255 + 31) / 63;
}

void apply_palette_chunk(SmackerDecoder& d, std::uint64_t at, std::uint64_t end) {
  // Copy commands refer to the palette as it stood before this chunk, so entries already rewritten
  // must not be used as sources.
  const std::array<std::uint32_t, 256> old = d.palette;
  auto byte = [&](std::uint64_t i) -> std::uint32_t {
    return i < d.data.size() ? d.data[static_cast<std::size_t>(i)] : 0;
  };
  std::uint32_t p = 0;
  while (at < end && p <= 255) {
    const std::uint32_t b = byte(at);
    // Keeps a stretch of entries unchanged: 0x80 skips one, 0xFF skips 128.
    if (b & 0x80) {
      p += (b & 0x7F) + 1;
      at += 1;
    } else if (b & 0x40) {
      // Copies a stretch from the old palette: 0x43 followed by 10 takes four entries starting at
      // old entry 10. The loop stops where either side would pass entry 255.
      const std::uint32_t count = (b & 0x3F) + 1;
      const std::uint32_t src = byte(at + 1);
      for (std::uint32_t j = 0; j < count && src + j <= 255 && p + j <= 255; ++j)
        d.palette[p + j] = old[src + j];
      p += count;
      at += 2;
    } else {
      const std::uint32_t r = colour6(b & 0x3F);
      const std::uint32_t g = colour6(byte(at + 1) & 0x3F);
      const std::uint32_t bl = colour6(byte(at + 2) & 0x3F);
      // `p` is at most 255 here by the loop condition; a skip or copy that overshoots ends the
      // loop instead.
      d.palette[p] = (r << 16) | (g << 8) | bl;
      p += 1;
      at += 3;
    }
  }
}

// Walks the picture in 4x4 blocks, row by row, drawing over the previous frame. If the bits run
// out, the remaining blocks keep their old pixels.
void decode_video(SmackerDecoder& d, SmackerBits& bits) {
  const std::size_t width = d.width;
  const std::size_t block_cols = width / 4;
  // A picture narrower than 4 pixels has no blocks, so the divisions by `block_cols` below are
  // never reached.
  const std::size_t blocks = block_cols * (d.height / 4);
  std::uint8_t* const frame = d.frame.data();

  std::size_t b = 0;
  while (b < blocks && !bits.past_end()) {
    const std::uint32_t t = decode_big(d.type_tree, bits);
    // A type code packs the kind in bits 0-1, the run index in bits 2-7 and a colour in bits 8-15.
    // For example, 0x2A07 is SOLID, run index 1 (two blocks), colour 0x2A.
    const std::uint32_t kind = t & 3;
    const std::uint32_t run = SMK_RUN_LENGTHS[(t >> 2) & 63];
    const auto solid = static_cast<std::uint8_t>(t >> 8);
    int mode = 0;
    // The mode is read once per run, ahead of its blocks: bit 1 gives mode 1, bits 0 1 give mode
    // 2, and bits 0 0 give mode 0.
    if (kind == FULL && d.is_smk4) {
      if (bits.bit()) {
        mode = 1;
      } else if (bits.bit()) {
        mode = 2;
      }
    }
    // A run may continue onto the next row of blocks, and is cut at the end of the picture.
    for (std::uint32_t r = 0; r < run && b < blocks; ++r, ++b) {
      // At width 320 there are 80 blocks per row, so block 81 starts at 4 * 320 + 4 = 1284.
      std::uint8_t* px = frame + (b / block_cols) * 4 * width + (b % block_cols) * 4;
      switch (kind) {
        case TWO_COLOUR: {
          const std::uint32_t c = decode_big(d.mclr_tree, bits);
          const std::uint32_t m = decode_big(d.mmap_tree, bits);
          const auto lo = static_cast<std::uint8_t>(c), hi = static_cast<std::uint8_t>(c >> 8);
          // Mask bit k covers row k / 4 and column k % 4; a set bit picks the colour in the high
          // byte.
          for (std::size_t k = 0; k < 16; ++k) px[(k / 4) * width + k % 4] = (m >> k) & 1 ? hi : lo;
          break;
        }
        case FULL:
          if (mode == 0) {
            for (std::size_t row = 0; row < 4; ++row) {
              // The right-hand pair of pixels is stored before the left-hand pair, so the order of
              // these two reads matters.
              const std::uint32_t a = decode_big(d.full_tree, bits);
              const std::uint32_t c = decode_big(d.full_tree, bits);
              std::uint8_t* line = px + row * width;
              line[0] = static_cast<std::uint8_t>(c);
              line[1] = static_cast<std::uint8_t>(c >> 8);
              line[2] = static_cast<std::uint8_t>(a);
              line[3] = static_cast<std::uint8_t>(a >> 8);
            }
          } else {
            // Both modes write each decoded line twice. Mode 1 also doubles pixels sideways, so
            // one code fills a 4x2 area; mode 2 spends two codes on it.
            for (std::size_t pair = 0; pair < 2; ++pair) {
              const std::uint32_t a = decode_big(d.full_tree, bits);
              std::uint8_t line[4];
              if (mode == 1) {
                line[0] = line[1] = static_cast<std::uint8_t>(a);
                line[2] = line[3] = static_cast<std::uint8_t>(a >> 8);
              } else {
                const std::uint32_t c = decode_big(d.full_tree, bits);
                line[0] = static_cast<std::uint8_t>(c);
                line[1] = static_cast<std::uint8_t>(c >> 8);
                line[2] = static_cast<std::uint8_t>(a);
                line[3] = static_cast<std::uint8_t>(a >> 8);
              }
              std::memcpy(px + (2 * pair) * width, line, 4);
              std::memcpy(px + (2 * pair + 1) * width, line, 4);
            }
          }
          break;
        case SKIP:
          // Consumes no further bits; the block shows what earlier frames left in it.
          break;
        default:  // SOLID
          for (std::size_t row = 0; row < 4; ++row) std::memset(px + row * width, solid, 4);
          break;
      }
    }
  }
}

}  // namespace

Result<SmackerDecoder> open_smacker(Bytes bytes) {
  if (bytes.size() < SMK_HEADER_SIZE ||
      (std::memcmp(bytes.data(), "SMK2", 4) != 0 && std::memcmp(bytes.data(), "SMK4", 4) != 0))
    return invalid_data("not a Smacker file");

  SmackerDecoder d;
  d.is_smk4 = bytes[3] == '4';
  const std::uint32_t width = load_u32(bytes, 4);
  const std::uint32_t height = load_u32(bytes, 8);
  const std::uint32_t frames = load_u32(bytes, 12);
  const auto rate = static_cast<std::int32_t>(load_u32(bytes, 16));
  d.flags = load_u32(bytes, 20);
  const std::uint64_t tree_size = load_u32(bytes, 52);
  if (width == 0 || width > SMK_MAX_SIDE || height == 0 || height > SMK_MAX_SIDE || frames == 0 ||
      frames > SMK_MAX_FRAMES)
    return invalid_data("smacker: bad header");
  d.width = width;
  d.height = height;
  d.frame_count = frames;

  // The ring frame has entries in both tables, so it counts towards the position of the tree
  // section.
  const std::uint64_t n = std::uint64_t{frames} + (d.flags & 1);
  // Each frame takes four size bytes and one type byte: 10 frames plus a ring frame put the trees
  // at 104 + 55 = 159. This range check also covers the tables, so the loop below reads within the
  // file.
  const std::uint64_t tree_at = SMK_HEADER_SIZE + 5 * n;
  if (!range_fits(tree_at, tree_size, bytes.size())) return invalid_data("smacker: truncated");

  d.frame_sizes.resize(n);
  d.frame_types.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    d.frame_sizes[i] = load_u32(bytes, SMK_HEADER_SIZE + 4 * i);
    d.frame_types[i] = bytes[SMK_HEADER_SIZE + 4 * n + i];
  }
  if (rate > 0) {
    d.frame_ms = rate;
  } else if (rate < 0) {
    // Converted to double before negating, as the lowest 32-bit value has no positive counterpart.
    // A rate of -6667 gives 66.67 ms.
    d.frame_ms = -static_cast<double>(rate) / 100.0;
  } else {
    d.frame_ms = 100.0;
  }

  SmackerBits bits(ByteSpan(bytes).subspan(tree_at, tree_size));
  // The four trees share one bit reader and follow each other without alignment, so this order is
  // fixed by the format.
  GW_TRY(d.mmap_tree, read_big_tree(bits));
  GW_TRY(d.mclr_tree, read_big_tree(bits));
  GW_TRY(d.full_tree, read_big_tree(bits));
  GW_TRY(d.type_tree, read_big_tree(bits));

  d.frame_offsets.resize(n);
  std::uint64_t at = tree_at + tree_size;
  for (std::size_t i = 0; i < n; ++i) {
    d.frame_offsets[i] = at;
    // The two flag bits are masked off to get the byte length: a stored 0x1003 advances by 0x1000.
    at += d.frame_sizes[i] & ~std::uint32_t{3};
  }
  // From here on each frame's byte range is known to lie inside the file, which lets decoding
  // index `data` directly.
  if (at > bytes.size()) return invalid_data("smacker: frame data truncated");

  d.frame.assign(std::size_t{width} * height, 0);
  d.data = std::move(bytes);
  return d;
}

Result<bool> decode_smacker_frame(SmackerDecoder& d) {
  if (d.next_frame >= d.frame_count) return false;
  // Advanced before anything can fail, so an error never makes the next call retry the same frame.
  // The limit is `frame_count`, hence the ring frame is not decoded.
  const std::size_t i = d.next_frame++;
  std::uint64_t at = d.frame_offsets[i];
  const std::uint64_t end = at + (d.frame_sizes[i] & ~std::uint32_t{3});
  const std::uint8_t type = d.frame_types[i];

  if (type & 1) {
    // The first byte gives the chunk's length in units of 4 bytes and counts itself: 3 means 12
    // bytes, 11 of them commands. A length of 0 is rejected.
    const std::uint64_t length = at < end ? 4 * std::uint64_t{d.data[at]} : 0;
    if (length == 0 || length > end - at) return invalid_data("smacker: bad palette chunk");
    apply_palette_chunk(d, at + 1, at + length);
    at += length;
  }

  for (int track = 0; track < 7; ++track) {
    if (!(type & (2u << track))) continue;
    if (!range_fits(at, 4, d.data.size())) return invalid_data("smacker: bad audio chunk");
    const std::uint32_t length = load_u32(d.data, static_cast<std::size_t>(at));
    // The length includes its own 4-byte field, so smaller values still step over that field.
    at += length < 5 ? 4 : length;
  }
  // Must precede the subtraction `end - at` below, which is unsigned and would wrap.
  if (at > end) return invalid_data("smacker: bad audio chunk");

  for (SmackerBigTree* tree : {&d.mmap_tree, &d.mclr_tree, &d.full_tree, &d.type_tree}) {
    // Recent values do not carry over between frames, whereas the picture and palette do.
    for (std::uint32_t c : tree->cache) tree->values[c] = 0;
  }
  SmackerBits bits(
      ByteSpan(d.data).subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(end - at)));
  decode_video(d, bits);
  return true;
}

std::vector<std::uint32_t> smacker_frame_pixels(const SmackerDecoder& d) {
  std::vector<std::uint32_t> out(d.frame.size());
  // Needs no range check: an 8-bit index always falls within the 256 palette entries.
  for (std::size_t i = 0; i < d.frame.size(); ++i) out[i] = d.palette[d.frame[i]];
  return out;
}

}  // namespace gw
