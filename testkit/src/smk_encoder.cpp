/*
 * Builds a whole Smacker file in memory in two passes, because the Huffman trees stand before the
 * frames and depend on the values of every frame. The first pass compares each frame with the
 * picture before it, turns its 4 x 4 blocks into tokens and counts the symbols per tree. The
 * second pass codes the kept tokens with the finished trees. Palette and previous picture carry
 * over between frames; the cache of recent values starts again with each.
 */
#include "testkit/smk_encoder.h"

#include <algorithm>
#include <map>
#include <memory>
#include <queue>
#include <stdexcept>
#include <utility>

namespace gw::testkit {

namespace {

// Run lengths that a TYPE value names by index. They must ascend from 1, since video_tokens
// searches down from index 63: indices 0 to 58 give 1 to 59, index 59 gives 128.
constexpr std::uint32_t RUNS[64] = {
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,  17,  18,  19,   20,  21, 22,
    23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38,  39,  40,  41,   42,  43, 44,
    45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 128, 256, 512, 1024, 2048};

enum Tree { MMAP = 0, MCLR = 1, FULL = 2, TYPE = 3 };

// LSB-first bit writer.
class BitWriter {
 public:
  // The first bit written lands in bit 0, and unused bits of the last byte stay 0.
  void bit(bool b) {
    if (n_ % 8 == 0) out_.push_back(0);
    if (b) out_.back() |= static_cast<std::uint8_t>(1u << (n_ % 8));
    ++n_;
  }
  void bits(std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bit((v >> i) & 1);
  }
  void code(const std::vector<bool>& c) {
    for (bool b : c) bit(b);
  }
  Bytes take() { return std::move(out_); }

 private:
  Bytes out_;
  std::uint64_t n_ = 0;
};

// A Huffman code over symbols (32-bit keys) with the tree kept for writing out.
struct HuffNode {
  bool leaf = false;
  std::uint32_t symbol = 0;
  int zero = -1, one = -1;
};

struct Huffman {
  std::vector<HuffNode> nodes;  // root last
  std::map<std::uint32_t, std::vector<bool>> codes;
  int root = -1;

  const HuffNode& node(int n) const { return nodes[static_cast<std::size_t>(n)]; }

  // Writes the node tree depth first; `leaf` writes a leaf's value.
  template <class F>
  void write(BitWriter& w, int n, F&& leaf) const {
    if (node(n).leaf) {
      w.bit(false);
      leaf(node(n).symbol);
      return;
    }
    w.bit(true);
    write(w, node(n).zero, leaf);
    write(w, node(n).one, leaf);
  }
};

// Joins the two lightest nodes until one is left, then walks down from it to collect the leaves'
// codes. counts must not be empty, as the root is read from the queue. A lone symbol gets an empty
// code, which costs no bits per use.
Huffman build_huffman(const std::map<std::uint32_t, std::uint64_t>& counts) {
  std::map<std::uint32_t, std::uint64_t> weights = counts;
  for (;;) {
    Huffman h;
    using Item = std::pair<std::uint64_t, int>;  // weight, node (ties by creation order)
    std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
    for (auto [sym, w] : weights) {
      h.nodes.push_back({true, sym});
      queue.push({w, static_cast<int>(h.nodes.size()) - 1});
    }
    while (queue.size() > 1) {
      auto [wa, a] = queue.top();
      queue.pop();
      auto [wb, b] = queue.top();
      queue.pop();
      h.nodes.push_back({false, 0, a, b});
      queue.push({wa + wb, static_cast<int>(h.nodes.size()) - 1});
    }
    h.root = queue.top().second;
    std::size_t deepest = 0;
    std::vector<std::pair<int, std::vector<bool>>> stack{{h.root, {}}};
    while (!stack.empty()) {
      auto [n, code] = stack.back();
      stack.pop_back();
      if (h.node(n).leaf) {
        deepest = std::max(deepest, code.size());
        h.codes[h.node(n).symbol] = code;
        continue;
      }
      auto c0 = code, c1 = code;
      c0.push_back(false);
      c1.push_back(true);
      stack.push_back({h.node(n).zero, c0});
      stack.push_back({h.node(n).one, c1});
    }
    // Longer codes start the build again with weights drawn closer together: 1000 and 10 become
    // 501 and 6. The + 1 keeps every weight above zero.
    if (deepest <= 32) return h;
    for (auto& [sym, w] : weights) w = w / 2 + 1;  // flatten until the depth fits
  }
}

// A coded value: a tree symbol or raw bits (the full-block mode).
struct Token {
  int tree;  // MMAP..TYPE, or -1 for raw bits
  std::uint32_t value;
  int nbits = 0;
};

// Symbols of a big tree: a 16-bit value, or 0x10000 + k for the escape of cache position k.
constexpr std::uint32_t ESCAPE = 0x10000;

struct BigTreePlan {
  std::map<std::uint32_t, std::uint64_t> counts;
  std::array<std::uint32_t, 3> escapes{};
  Huffman code, low, high;
  bool empty_low = false, empty_high = false;
};

void write_small_tree(BitWriter& w, const Huffman& h, bool empty) {
  if (empty) {
    w.bit(false);
    return;
  }
  w.bit(true);
  h.write(w, h.root, [&](std::uint32_t v) { w.bits(v, 8); });
  w.bit(false);
}

// Writes a presence bit, the low-byte and high-byte trees, three 16-bit escape codes, the node
// tree and a closing 0 bit. With no symbols counted, a lone 0 bit stands for the whole tree.
void plan_and_write_big_tree(BitWriter& w, BigTreePlan& plan) {
  if (plan.counts.empty()) {
    w.bit(false);
    return;
  }
  // Escape codes: three values no leaf carries directly.
  std::uint32_t next = 0xFFFF;
  // The search goes down from 0xFFFF: if that value alone is taken, the escapes become 0xFFFE,
  // 0xFFFD and 0xFFFC.
  for (auto& e : plan.escapes) {
    while (plan.counts.count(next)) --next;
    e = next--;
  }
  auto leaf_value = [&](std::uint32_t sym) {
    return sym >= ESCAPE ? plan.escapes[sym - ESCAPE] : sym;
  };
  std::map<std::uint32_t, std::uint64_t> lows, highs;
  for (auto [sym, n] : plan.counts) {
    // Each leaf counts once, whatever its frequency, because its two bytes are written once, in
    // the tree.
    ++lows[leaf_value(sym) & 0xFF];
    ++highs[leaf_value(sym) >> 8];
  }
  // A half that is zero in every leaf needs no tree, and the leaves then write no bits for it.
  plan.empty_low = lows.size() == 1 && lows.begin()->first == 0;
  plan.empty_high = highs.size() == 1 && highs.begin()->first == 0;
  plan.low = build_huffman(lows);
  plan.high = build_huffman(highs);
  plan.code = build_huffman(plan.counts);

  w.bit(true);
  write_small_tree(w, plan.low, plan.empty_low);
  write_small_tree(w, plan.high, plan.empty_high);
  for (std::uint32_t e : plan.escapes) w.bits(e, 16);
  plan.code.write(w, plan.code.root, [&](std::uint32_t sym) {
    const std::uint32_t v = leaf_value(sym);
    if (!plan.empty_low) w.code(plan.low.codes.at(v & 0xFF));
    if (!plan.empty_high) w.code(plan.high.codes.at(v >> 8));
  });
  w.bit(false);
}

// Turns values into symbols through the three-value cache, as a decoder tracks it.
struct CacheModel {
  std::array<std::array<std::uint32_t, 3>, 4> recent{};
  bool enabled = true;

  // Looks v up before updating the cache, so the escape names a position as it stood before this
  // value. The cache starts as zeros, so a leading 0 already codes as position 0.
  std::uint32_t symbol(int tree, std::uint32_t v) {
    auto& c = recent[static_cast<std::size_t>(tree)];
    std::uint32_t sym = v;
    if (enabled) {
      for (std::uint32_t k = 0; k < 3; ++k) {
        if (c[k] == v) {
          sym = ESCAPE + k;
          break;
        }
      }
    }
    // A hit further down is pushed to the front, not moved: with A, B, C held, B leaves B, A, B.
    if (v != c[0]) {
      c[2] = c[1];
      c[1] = c[0];
      c[0] = v;
    }
    return sym;
  }
};

struct FramePlan {
  Bytes head;  // palette and audio chunks
  std::vector<Token> tokens;
};

// Codes the new palette as changes to the old one: keep up to 128 entries in place (bit 7 set),
// copy up to 64 from anywhere in the old palette (bit 6), or store one colour as three bytes.
Bytes palette_chunk(const SmkPalette& old, const SmkPalette& now) {
  Bytes cmd;
  auto same = [&](int a, int b) {
    const auto i = static_cast<std::size_t>(3 * a), j = static_cast<std::size_t>(3 * b);
    return old[i] == now[j] && old[i + 1] == now[j + 1] && old[i + 2] == now[j + 2];
  };
  int p = 0;
  while (p < 256) {
    int keep = 0;
    while (p + keep < 256 && keep < 128 && same(p + keep, p + keep)) ++keep;
    if (keep > 0) {
      cmd.push_back(static_cast<std::uint8_t>(0x80 | (keep - 1)));
      p += keep;
      continue;
    }
    int best = 0, best_src = 0;
    for (int s = 0; s < 256; ++s) {
      int r = 0;
      while (p + r < 256 && s + r < 256 && r < 64 && same(s + r, p + r)) ++r;
      if (r > best) best = r, best_src = s;
    }
    if (best >= 2) {
      cmd.push_back(static_cast<std::uint8_t>(0x40 | (best - 1)));
      cmd.push_back(static_cast<std::uint8_t>(best_src));
      p += best;
      continue;
    }
    for (std::size_t k = 0; k < 3; ++k)
      cmd.push_back(now[static_cast<std::size_t>(3 * p) + k] & 0x3F);
    ++p;
  }
  // The first byte is the chunk's length in units of four bytes, itself included: an unchanged
  // palette gives two keeps of 128 and the chunk 01 FF FF 00. At worst, 768 colour bytes give 193.
  const std::size_t n = (cmd.size() + 1 + 3) / 4;
  Bytes chunk{static_cast<std::uint8_t>(n)};
  chunk.insert(chunk.end(), cmd.begin(), cmd.end());
  chunk.resize(4 * n, 0);
  return chunk;
}

struct BlockCode {
  std::uint32_t kind;  // 0 two-colour, 1 full, 2 skip, 3 solid
  std::uint32_t data;  // solid colour
  int mode;            // full-block mode (SMK4)
  std::array<std::uint8_t, 16> px;
  // px is not compared: equal blocks here can share one TYPE value and mode, while their pixels
  // are still coded block by block.
  bool operator==(const BlockCode& o) const {
    return kind == o.kind && data == o.data && mode == o.mode;
  }
};

// Picks the first kind that fits: unchanged, solid, two-colour, then full. prev has to be the
// picture a decoder holds at this point, or skipped blocks would show something else.
BlockCode classify(const std::array<std::uint8_t, 16>& px, const std::array<std::uint8_t, 16>& prev,
                   bool smk4) {
  BlockCode b{0, 0, 0, px};
  if (px == prev) {
    b.kind = 2;
    return b;
  }
  std::vector<std::uint8_t> colours(px.begin(), px.end());
  std::sort(colours.begin(), colours.end());
  colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
  if (colours.size() == 1) {
    b.kind = 3;
    b.data = px[0];
    return b;
  }
  if (colours.size() == 2) return b;
  b.kind = 1;
  if (!smk4) return b;
  auto row_pairs_equal = [&] {
    for (std::size_t c = 0; c < 4; ++c)
      if (px[c] != px[4 + c] || px[8 + c] != px[12 + c]) return false;
    return true;
  };
  // Mode 2 needs rows 0 and 1 alike and rows 2 and 3 alike; mode 1 also needs equal neighbours
  // across, making four 2 x 2 squares.
  if (row_pairs_equal()) {
    b.mode = 2;
    if (px[0] == px[1] && px[2] == px[3] && px[8] == px[9] && px[10] == px[11]) b.mode = 1;
  }
  return b;
}

// Skip and solid blocks add nothing here, since their TYPE value already says it all.
void block_tokens(const BlockCode& b, std::vector<Token>& out) {
  const auto& p = b.px;
  auto pair = [](std::uint8_t lo, std::uint8_t hi) { return lo | (std::uint32_t{hi} << 8); };
  if (b.kind == 0) {
    // The first pixel's colour is the low one, so mask bit 0 is always 0. With pixel 0 as 5 and
    // only pixel 1 as 9, the pair is 0x0905 and the mask 0x0002.
    const std::uint8_t lo = p[0];
    std::uint8_t hi = lo;
    std::uint32_t mask = 0;
    for (std::size_t k = 0; k < 16; ++k) {
      if (p[k] != lo) {
        hi = p[k];
        mask |= 1u << k;
      }
    }
    out.push_back({MCLR, pair(lo, hi)});
    out.push_back({MMAP, mask});
  } else if (b.kind == 1) {
    if (b.mode == 0) {
      for (std::size_t r = 0; r < 4; ++r) {
        out.push_back({FULL, pair(p[4 * r + 2], p[4 * r + 3])});
        out.push_back({FULL, pair(p[4 * r], p[4 * r + 1])});
      }
    } else {
      for (std::size_t r = 0; r < 4; r += 2) {
        if (b.mode == 1) {
          out.push_back({FULL, pair(p[4 * r], p[4 * r + 2])});
        } else {
          out.push_back({FULL, pair(p[4 * r + 2], p[4 * r + 3])});
          out.push_back({FULL, pair(p[4 * r], p[4 * r + 1])});
        }
      }
    }
  }
}

std::vector<Token> video_tokens(const SmkMovie& m, const std::vector<std::uint8_t>& now,
                                const std::vector<std::uint8_t>& prev) {
  const std::size_t cols = m.width / 4, rows = m.height / 4;
  std::vector<BlockCode> blocks;
  for (std::size_t by = 0; by < rows; ++by)
    for (std::size_t bx = 0; bx < cols; ++bx) {
      std::array<std::uint8_t, 16> a{}, b{};
      for (std::size_t k = 0; k < 16; ++k) {
        const std::size_t at = (by * 4 + k / 4) * m.width + bx * 4 + k % 4;
        a[k] = now[at];
        b[k] = prev[at];
      }
      blocks.push_back(classify(a, b, m.smk4));
    }
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < blocks.size()) {
    std::size_t same = 1;
    while (i + same < blocks.size() && blocks[i + same] == blocks[i]) ++same;
    while (same > 0) {
      // Takes the longest run length that fits and repeats for the rest: 100 equal blocks become
      // runs of 59 and 41. RUNS[0] is 1, so the search ends.
      int run = 63;
      while (RUNS[run] > same) --run;
      const BlockCode& b = blocks[i];
      // Kind is in bits 0 and 1, run index in bits 2 to 7, colour above: 128 solid blocks of
      // colour 5 give 3 | 59 << 2 | 0x500, or 0x5EF.
      out.push_back({TYPE, b.kind | (static_cast<std::uint32_t>(run) << 2) | (b.data << 8)});
      if (m.smk4 && b.kind == 1) {
        if (b.mode == 1) out.push_back({-1, 1, 1});
        if (b.mode == 2) out.push_back({-1, 2, 2});  // bits 0, then 1
        if (b.mode == 0) out.push_back({-1, 0, 2});
      }
      for (std::uint32_t r = 0; r < RUNS[run]; ++r) block_tokens(blocks[i + r], out);
      i += RUNS[run];
      same -= RUNS[run];
    }
  }
  return out;
}

}  // namespace

// Scales 0 to 63 onto 0 to 255, rounded to nearest: 63 gives 255 and 32 gives 130.
std::uint32_t smk_colour(const SmkPalette& palette, int index) {
  const auto at = static_cast<std::size_t>(3 * index);
  auto c = [&](std::size_t k) { return (std::uint32_t{palette[at + k]} * 255 + 31) / 63; };
  return (c(0) << 16) | (c(1) << 8) | c(2);
}

Bytes encode_smk(const SmkMovie& m) {
  for (const SmkFrame& f : m.frames) {
    if (f.pixels.size() != std::size_t{m.width} * m.height)
      throw std::invalid_argument("SmkFrame.pixels must hold width x height indices");
  }
  // Frames to store: the movie's, then the ring frame (frame 0 again).
  std::vector<const SmkFrame*> stored;
  for (const SmkFrame& f : m.frames) stored.push_back(&f);
  // The ring frame is coded against the last frame, and repeats frame 0's palette and audio.
  if (m.ring_frame && !m.frames.empty()) stored.push_back(&m.frames[0]);

  std::vector<FramePlan> plans;
  std::array<BigTreePlan, 4> trees;
  SmkPalette palette{};
  std::vector<std::uint8_t> prev(std::size_t{m.width} * m.height, 0);
  for (const SmkFrame* f : stored) {
    FramePlan plan;
    if (f->palette) {
      plan.head = palette_chunk(palette, *f->palette);
      palette = *f->palette;
    }
    for (const auto& a : f->audio) {
      if (!a) continue;
      ByteWriter w;
      w.u32(static_cast<std::uint32_t>(a->size() + 4));
      w.append(*a);
      plan.head.insert(plan.head.end(), w.bytes().begin(), w.bytes().end());
    }
    CacheModel cache;
    cache.enabled = m.use_cache;
    for (Token t : video_tokens(m, f->pixels, prev)) {
      if (t.tree >= 0) {
        t.value = cache.symbol(t.tree, t.value);
        ++trees[static_cast<std::size_t>(t.tree)].counts[t.value];
      }
      plan.tokens.push_back(t);
    }
    // Pixels outside whole blocks are never drawn, so the decoder's picture keeps them.
    for (std::size_t y = 0; y < m.height / 4 * 4; ++y)
      for (std::size_t x = 0; x < m.width / 4 * 4; ++x)
        prev[y * m.width + x] = f->pixels[y * m.width + x];
    plans.push_back(std::move(plan));
  }

  BitWriter tw;
  for (BigTreePlan& t : trees) plan_and_write_big_tree(tw, t);
  Bytes tree_section = tw.take();

  std::vector<Bytes> frames;
  std::vector<std::uint8_t> types;
  for (std::size_t i = 0; i < plans.size(); ++i) {
    const SmkFrame* f = stored[i];
    std::uint8_t type = f->palette ? 1 : 0;
    for (std::size_t k = 0; k < 7; ++k)
      if (f->audio[k]) type |= static_cast<std::uint8_t>(2 << k);
    BitWriter vw;
    for (const Token& t : plans[i].tokens) {
      if (t.tree < 0) {
        vw.bits(t.value, t.nbits);
      } else if (const auto& tree = trees[static_cast<std::size_t>(t.tree)].code;
                 !tree.nodes.empty()) {
        vw.code(tree.codes.at(t.value));
      }
    }
    Bytes data = plans[i].head;
    Bytes video = vw.take();
    data.insert(data.end(), video.begin(), video.end());
    // Padding to four bytes leaves the low two bits of the size free for size_flags.
    data.resize((data.size() + 3) / 4 * 4, 0);
    frames.push_back(std::move(data));
    types.push_back(type);
  }

  ByteWriter w;
  w.append(ByteSpan(reinterpret_cast<const std::uint8_t*>(m.smk4 ? "SMK4" : "SMK2"), 4));
  w.u32(m.width);
  w.u32(m.height);
  // The count leaves out the ring frame, though the size and type tables below include it.
  w.u32(static_cast<std::uint32_t>(m.frames.size()));
  w.i32(m.rate);
  w.u32(m.ring_frame ? 1 : 0);
  w.zeros(28);  // audio sizes (not read)
  w.u32(static_cast<std::uint32_t>(tree_section.size()));
  w.zeros(48);  // tree allocation sizes, audio rates (not read)
  for (const Bytes& f : frames) w.u32(static_cast<std::uint32_t>(f.size()) | (m.size_flags & 3));
  for (std::uint8_t t : types) w.u8(t);
  w.append(tree_section);
  for (const Bytes& f : frames) w.append(f);
  return w.take();
}

Bytes minute_frames_movie() {
  SmkMovie m{.width = 16, .height = 8, .rate = 60000};
  for (int k = 0; k < 2; ++k) {
    SmkFrame f;
    // Colours 1 and 2 differ from the zero-filled starting picture and from each other, so each
    // frame is coded as one run of eight solid blocks, not skipped.
    f.pixels.assign(std::size_t{m.width} * m.height, static_cast<std::uint8_t>(k + 1));
    if (k == 0) f.palette = SmkPalette{};
    m.frames.push_back(std::move(f));
  }
  return encode_smk(m);
}

}  // namespace gw::testkit
