/*
 * Decodes SEQ and QAV animations from archive bytes, caches them by id and puts SEQ frames onto
 * sprites. Anims::create records only names; the data is read when an id is first asked for, and a
 * failed load is remembered too. set_sprite_seq starts an animation and apply_seq_frame copies one
 * frame into the sprite, both reaching the data through find_seq. That function keeps raw pointers
 * beside the cache that owns the objects, so cached entries must not be dropped while the index
 * still points at them.
 */
#include "game/anim.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "engine/map.h"
#include "engine/map_flags.h"
#include "game/types.h"
#include "game/world.h"

namespace gw {
namespace {

constexpr std::uint8_t SEQ_SIGNATURE[4] = {'S', 'E', 'Q', 0x1A};
constexpr std::uint8_t QAV_SIGNATURE[4] = {'Q', 'A', 'V', 0x1A};

constexpr std::size_t SEQ_HEADER_BYTES = 16;
constexpr std::size_t SEQ_FRAME_BYTES = 8;
constexpr std::size_t QAV_HEADER_BYTES = 36;
constexpr std::size_t QAV_FRAME_BYTES = 204;
constexpr std::size_t QAV_LAYER_BYTES = 24;
constexpr std::size_t QAV_FIRST_LAYER_AT = 12;

// A name search covers the ids base to base + 255.
constexpr std::int64_t SEQ_NAME_SPAN = 256;

bool has_signature(ByteSpan bytes, const std::uint8_t (&sig)[4]) {
  return bytes.size() >= 4 && std::equal(sig, sig + 4, bytes.begin());
}

// A frame is 8 bytes of packed bits. The tile number is split: 12 low bits at the start and 4 high
// bits at 53, so 0x123 and 2 make 0x2123.
SeqFrame decode_seq_frame(ByteSpan f) {
  auto bits = [&](unsigned at, unsigned n) { return extract_bits(f, at, n); };
  auto flag = [&](unsigned at) { return bits(at, 1) != 0; };
  SeqFrame s;
  s.tile = static_cast<std::int32_t>(bits(0, 12) | (bits(53, 4) << 12));
  s.cstat_bit1 = flag(12);
  s.bit13 = flag(13);
  s.bit14 = flag(14);
  s.bit15 = flag(15);
  s.xrepeat = static_cast<std::uint8_t>(bits(16, 8));
  s.yrepeat = static_cast<std::uint8_t>(bits(24, 8));
  // The byte is reread as signed, so 0xF8 becomes -8.
  s.shade = static_cast<std::int8_t>(static_cast<std::uint8_t>(bits(32, 8)));
  s.pal = static_cast<std::uint8_t>(bits(40, 5));
  s.trigger = flag(45);
  s.bit46 = flag(46);
  s.bit47 = flag(47);
  s.bit48 = flag(48);
  s.play_sound = flag(49);
  s.cstat_bit15 = flag(50);
  s.cstat_bit2 = flag(51);
  s.cstat_bit3 = flag(52);
  s.value = static_cast<std::uint8_t>(bits(57, 4));
  s.bit61 = flag(61);
  return s;
}

QavLayer decode_qav_layer(ByteReader r) {
  QavLayer l;
  l.tile = r.i32();
  l.x = r.i32();
  l.y = r.i32();
  l.zoom = r.i32();
  l.flags = r.i32();
  l.shade = r.i8();
  l.pal = r.u8();
  l.angle = r.i16();
  return l;
}

QavFrame decode_qav_frame(ByteSpan f) {
  ByteReader r(f);
  QavFrame q;
  q.callback = r.i32();
  q.sound = r.i32();
  q.carried_i16 = r.i16();
  q.carried_u8 = r.u8();
  // The fields above take 11 bytes, but layers start at byte 12. Each layer gets a reader of its
  // own at a computed offset, so the gap needs no skipping.
  for (std::size_t j = 0; j < QAV_LAYERS; ++j)
    q.layers[j] = decode_qav_layer(
        ByteReader(f.subspan(QAV_FIRST_LAYER_AT + QAV_LAYER_BYTES * j, QAV_LAYER_BYTES)));
  return q;
}

// Looks the id up in one of the caches, loading and remembering it on a miss.
// The entry stays where it is as the cache grows.
template <class T, class Parse>
const std::shared_ptr<const T>& cached(
    std::unordered_map<std::int32_t, std::shared_ptr<const T>>& cache, const RffArchive& archive,
    std::string_view ext, std::int32_t id, Parse parse) {
  // A stored null is a hit as well, so a missing or unreadable id is not looked up in the archive
  // again.
  if (auto it = cache.find(id); it != cache.end()) return it->second;
  std::shared_ptr<const T> loaded;
  if (id >= 0) {
    if (auto bytes = rff_read_by_id(archive, ext, static_cast<std::uint32_t>(id))) {
      if (auto parsed = parse(*bytes)) loaded = std::make_shared<const T>(std::move(*parsed));
    }
  }
  // Negative ids arrive here with null and are stored like other failures. The reference refers to
  // the map's own entry, which growth of an unordered_map does not move.
  return cache.emplace(id, std::move(loaded)).first->second;
}

}  // namespace

std::optional<Seq> parse_seq(ByteSpan bytes) {
  if (bytes.size() < SEQ_HEADER_BYTES || !has_signature(bytes, SEQ_SIGNATURE)) return std::nullopt;
  ByteReader r(bytes, 6);
  const std::uint16_t count = r.u16();
  Seq seq;
  seq.ticks_per_frame = r.u16();
  seq.sound = r.u16();
  seq.flags = r.u32();
  const std::size_t present = (bytes.size() - SEQ_HEADER_BYTES) / SEQ_FRAME_BYTES;
  // Trusts the data present over the count in the header. With 36 bytes and a count of 5, only (36
  // - 16) / 8 = 2 frames are read, and a trailing part of a frame is ignored.
  const std::size_t n = std::min<std::size_t>(count, present);
  seq.frames.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    seq.frames.push_back(
        decode_seq_frame(bytes.subspan(SEQ_HEADER_BYTES + SEQ_FRAME_BYTES * i, SEQ_FRAME_BYTES)));
  return seq;
}

std::optional<Qav> parse_qav(ByteSpan bytes) {
  if (bytes.size() < QAV_HEADER_BYTES || !has_signature(bytes, QAV_SIGNATURE)) return std::nullopt;
  ByteReader r(bytes, 8);
  const std::int32_t count = r.i32();
  const std::int32_t ticks = r.i32();
  Qav qav;
  // Zero and negative values become 1, so the tick count can be divided by.
  qav.ticks_per_frame = ticks >= 2 ? ticks : 1;
  qav.duration = r.i32();
  qav.origin_x = r.i32();
  qav.origin_y = r.i32();
  const std::size_t present = (bytes.size() - QAV_HEADER_BYTES) / QAV_FRAME_BYTES;
  // The count is signed. A negative one is turned into 0 before the cast, which would otherwise
  // make it huge and let every frame present through.
  const std::size_t n =
      count > 0 ? std::min<std::size_t>(static_cast<std::size_t>(count), present) : 0;
  qav.frames.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    qav.frames.push_back(
        decode_qav_frame(bytes.subspan(QAV_HEADER_BYTES + QAV_FRAME_BYTES * i, QAV_FRAME_BYTES)));
  return qav;
}

Anims Anims::create(const RffArchive& archive) {
  Anims a;
  // If two SEQ entries share an id, the name of the later one stays.
  for (const RffEntry& e : archive.entries)
    if (e.ext == "SEQ") a.seq_names.insert_or_assign(e.id, e.name);
  return a;
}

namespace {

const std::shared_ptr<const Seq>& seq_entry(Anims& anims, const RffArchive& archive,
                                            std::int32_t id) {
  return cached(anims.seqs, archive, "SEQ", id, [id](ByteSpan b) {
    auto seq = parse_seq(b);
    // The bytes passed to parse_seq do not tell it the id, so it is set here, before the object
    // becomes const in the cache.
    if (seq) seq->id = id;
    return seq;
  });
}

}  // namespace

std::shared_ptr<const Seq> seq_cache(Anims& anims, const RffArchive& archive, std::int32_t id) {
  return seq_entry(anims, archive, id);
}

// A fast path for calls made in every tick: a small id costs one array read after its first load.
// Ids outside the index range go to the map each time, and failures are not indexed but still end
// in the cached null.
const Seq* find_seq(Anims& anims, const RffArchive& archive, std::int32_t id) {
  const bool indexed = id >= 0 && id < Anims::SEQ_INDEX_LIMIT;
  const auto slot = static_cast<std::size_t>(id);
  if (indexed && slot < anims.seq_index.size() && anims.seq_index[slot] != nullptr)
    return anims.seq_index[slot];
  const Seq* seq = seq_entry(anims, archive, id).get();
  if (indexed && seq != nullptr) {
    // Grows just far enough for this id, with null for the ids not asked for yet.
    if (slot >= anims.seq_index.size()) anims.seq_index.resize(slot + 1, nullptr);
    anims.seq_index[slot] = seq;
  }
  return seq;
}

std::shared_ptr<const Qav> qav_cache(Anims& anims, const RffArchive& archive, std::int32_t id) {
  return cached(anims.qavs, archive, "QAV", id, [](ByteSpan b) { return parse_qav(b); });
}

std::optional<std::int32_t> find_seq_by_suffix(const Anims& anims, std::int32_t base,
                                               std::string_view suffix) {
  // The lowest matching id wins. Base 4096 covers 4096 to 4351, so a table whose bases lie 256
  // apart has no overlap. The 64-bit counter keeps a base near the int limit from overflowing.
  for (std::int64_t id = base; id < std::int64_t{base} + SEQ_NAME_SPAN; ++id) {
    if (id < 0 || id > INT32_MAX) continue;
    auto it = anims.seq_names.find(static_cast<std::uint32_t>(id));
    if (it != anims.seq_names.end() && it->second.ends_with(suffix))
      return static_cast<std::int32_t>(id);
  }
  return std::nullopt;
}

// Returns the frame's trigger flag. A bad sprite, animation or frame number also gives false and
// leaves the sprite untouched, so false does not prove that the frame was applied.
bool apply_seq_frame(const SeqTarget& t, std::size_t sprite, std::int32_t frame) {
  World& w = t.world;
  if (sprite >= w.sprites.size() || sprite >= w.sprite_rt.size()) return false;
  SpriteRt& rt = w.sprite_rt[sprite];
  const Seq* seq = find_seq(t.anims, t.archive, rt.seq);
  if (!seq || frame < 0 || static_cast<std::size_t>(frame) >= seq->frames.size()) return false;
  const SeqFrame& f = seq->frames[static_cast<std::size_t>(frame)];

  rt.seq_frame = frame;
  Sprite& s = w.sprites[sprite];
  // Tile numbers use 16 bits, so those above 32767 are stored as negative: 40000 becomes -25536.
  s.picnum = static_cast<std::int16_t>(static_cast<std::uint16_t>(f.tile));
  s.shade = f.shade;
  // A size of 0 in the frame means no change, and the sprite keeps its own.
  if (f.xrepeat != 0) s.xrepeat = f.xrepeat;
  if (f.yrepeat != 0) s.yrepeat = f.yrepeat;

  // Marker sprites stay hidden whatever a SEQ frame says.
  const bool hidden =
      f.cstat_bit15 || (s.lotag >= FIRST_MARKER_TYPE && s.lotag <= LAST_MARKER_TYPE);
  // Bits outside the mask are cleared first, so a flip or translucency from the previous frame
  // does not linger.
  std::uint16_t cstat = s.cstat & SpriteCstat::SEQ_KEPT_BITS;
  if (f.cstat_bit1) cstat |= SpriteCstat::TRANSLUCENT;
  if (f.cstat_bit2) cstat |= SpriteCstat::FLIP_X;
  if (f.cstat_bit3) cstat |= SpriteCstat::FLIP_Y;
  if (hidden) cstat |= SpriteCstat::HIDDEN;
  s.cstat = cstat;

  if (f.play_sound && seq->sound > 0)
    t.events.push_back(GameEvent{GameEvent::PositionalSound{
        static_cast<double>(s.x), static_cast<double>(s.y), static_cast<double>(s.z),
        static_cast<std::int32_t>(seq->sound)}});
  return f.trigger;
}

void set_sprite_seq(const SeqTarget& t, std::size_t sprite, std::int32_t id) {
  World& w = t.world;
  if (sprite >= w.sprites.size() || sprite >= w.sprite_rt.size()) return;
  SpriteRt& rt = w.sprite_rt[sprite];
  // Asking for the running animation does not restart it, so callers may repeat the request every
  // tick.
  if (rt.seq == id) return;
  // Checked before anything changes: an id that cannot be loaded leaves the old animation running.
  if (!find_seq(t.anims, t.archive, id)) return;
  rt.seq = id;
  // Stays -1 if the animation has no frames, since applying frame 0 then fails.
  rt.seq_frame = -1;
  rt.seq_time = 0;
  apply_seq_frame(t, sprite, 0);
}

// Holds the last frame after the end. With 5 ticks per frame and 3 frames, time 12 gives frame 2,
// tick 2, and time 40 still gives frame 2. Negative times count as 0.
QavFrameTime qav_frame_at(const Qav& qav, std::int32_t t) {
  const std::int32_t ticks = std::max(qav.ticks_per_frame, 1);
  const std::int32_t tt = std::max(t, 0);
  QavFrameTime at;
  if (!qav.frames.empty())
    at.frame = std::min(static_cast<std::size_t>(tt / ticks), qav.frames.size() - 1);
  at.tick = tt % ticks;
  return at;
}

}  // namespace gw
