// SEQ and QAV animations from GLOAM.RFF, and the level's animation caches.
//
// SEQ file (a sprite animation in the level), little-endian:
//   0   4      "SEQ" 0x1A
//   4   2      not read
//   6   u16    frame count
//   8   u16    ticks per frame
//   10  u16    sound id (0: none)
//   12  u32    flags (bit 0 loop, bit 1 remove the sprite at the end)
//   16  8 x n  frames
// A SEQ frame is a 64-bit field, bit k at bit (k mod 8) of byte k / 8:
//   0-11 tile low bits   12 cstat_bit1   13 bit13   14 bit14   15 bit15
//   16-23 xrepeat   24-31 yrepeat   32-39 shade (signed)   40-44 pal   45 trigger
//   46 bit46   47 bit47   48 bit48   49 play_sound   50 cstat_bit15   51 cstat_bit2
//   52 cstat_bit3   53-56 tile bits 12-15   57-60 value   61 bit61   62-63 not read
//
// QAV file (a first-person weapon animation), little-endian:
//   0   4        "QAV" 0x1A
//   4   4        not read
//   8   i32      frame count
//   12  i32      ticks per frame
//   16  i32      duration
//   20  i32      origin x
//   24  i32      origin y
//   28  8        not read
//   36  204 x n  frames
// QAV frame (204 bytes): 0 callback (i32), 4 sound (i32), 8 carried i16, 10 carried u8,
//   11 not read, 12 + 24 j layer j (j = 0..7).
// QAV layer (24 bytes): 0 tile (i32, 0 or less: empty), 4 x, 8 y, 12 zoom (16.16, 0 or
//   less: 1.0), 16 flags (i32 each), 20 shade (i8), 21 pal (u8), 22 angle (i16).
//
// Parsed animations are immutable and shared by reference count; the caches load each id
// on first use and remember a failed load as a null entry.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/bytes.h"
#include "engine/rff.h"
#include "game/records.h"

namespace gw {

struct World;

struct SeqFrame {
  std::int32_t tile = 0;  // 0 to 65535
  std::uint8_t xrepeat = 0;
  std::uint8_t yrepeat = 0;
  std::int8_t shade = 0;
  std::uint8_t pal = 0;    // 0 to 31
  std::uint8_t value = 0;  // 0 to 15
  bool cstat_bit1 = false;
  bool bit13 = false;
  bool bit14 = false;
  bool bit15 = false;
  bool trigger = false;
  bool bit46 = false;
  bool bit47 = false;
  bool bit48 = false;
  bool play_sound = false;
  bool cstat_bit15 = false;
  bool cstat_bit2 = false;
  bool cstat_bit3 = false;
  bool bit61 = false;

  bool operator==(const SeqFrame&) const = default;
};

// Header flag bits of a SEQ.
inline constexpr std::uint32_t SEQ_FLAG_LOOP = 0x1;
inline constexpr std::uint32_t SEQ_FLAG_REMOVE = 0x2;

struct Seq {
  std::vector<SeqFrame> frames;
  std::int32_t id = 0;                // the id it was cached under; 0 as parsed
  std::uint32_t ticks_per_frame = 0;  // may be 0; playback treats values below 1 as 1
  std::uint32_t sound = 0;            // 0: none
  std::uint32_t flags = 0;

  bool operator==(const Seq&) const = default;
};

struct QavLayer {
  std::int32_t tile = 0;  // 0 or less: empty layer
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t zoom = 0;  // 16.16 scale, 0 or less meaning 1.0
  std::int32_t flags = 0;
  std::int16_t angle = 0;
  std::int8_t shade = 0;
  std::uint8_t pal = 0;

  bool operator==(const QavLayer&) const = default;
};

inline constexpr std::size_t QAV_LAYERS = 8;

struct QavFrame {
  std::array<QavLayer, QAV_LAYERS> layers{};
  std::int32_t sound = 0;  // 0: none
  std::int16_t carried_i16 = 0;
  std::uint8_t carried_u8 = 0;
  std::int32_t callback = 0;  // 0: none

  bool operator==(const QavFrame&) const = default;
};

struct Qav {
  std::vector<QavFrame> frames;
  std::int32_t ticks_per_frame = 1;  // at least 1 when parsed
  std::int32_t duration = 0;         // as in the file; lengths are frames x ticks_per_frame
  std::int32_t origin_x = 0;
  std::int32_t origin_y = 0;

  bool operator==(const Qav&) const = default;
};

// None when the data is shorter than 16 bytes or lacks the signature; a frame count beyond
// the data is cut to the whole frames present.
std::optional<Seq> parse_seq(ByteSpan bytes);

// None when the data is shorter than 36 bytes or lacks the signature; only frames that lie
// whole inside the data are read (a negative count reads none).
std::optional<Qav> parse_qav(ByteSpan bytes);

// The animation caches of one level (not saved; rebuilt for each level and loaded game).
struct Anims {
  std::unordered_map<std::int32_t, std::shared_ptr<const Seq>> seqs;  // null: failed load
  std::unordered_map<std::int32_t, std::shared_ptr<const Qav>> qavs;  // null: failed load
  std::unordered_map<std::uint32_t, std::string> seq_names;  // id -> name of every SEQ entry
  // The SEQs loaded so far by id, for ids below SEQ_INDEX_LIMIT (null: not loaded, or failed):
  // the animation step looks up every sprite's SEQ every tick. It points at what `seqs` holds,
  // which is only ever added to.
  std::vector<const Seq*> seq_index;
  static constexpr std::int32_t SEQ_INDEX_LIMIT = 16384;

  // Empty caches, and the names of the archive's "SEQ" entries in directory order (a later
  // entry with the same id replaces the earlier name).
  static Anims create(const RffArchive& archive);
};

// The SEQ of that id, loaded from the archive on first use; null when it is missing or does
// not parse (remembered, so the archive is read once per id).
std::shared_ptr<const Seq> seq_cache(Anims& anims, const RffArchive& archive, std::int32_t id);
// The same SEQ without taking a share of it, for a caller that uses it at once: it stays valid
// while `anims` keeps its caches (entries are only ever added).
const Seq* find_seq(Anims& anims, const RffArchive& archive, std::int32_t id);
// The same for QAVs.
std::shared_ptr<const Qav> qav_cache(Anims& anims, const RffArchive& archive, std::int32_t id);

// The lowest id in base .. base + 255 among the SEQ names whose name ends with `suffix`
// (byte-exact); none when no id qualifies.
std::optional<std::int32_t> find_seq_by_suffix(const Anims& anims, std::int32_t base,
                                               std::string_view suffix);

// What a SEQ frame reaches in a game state: its level, its caches and its event queue.
struct SeqTarget {
  World& world;
  Anims& anims;
  std::vector<GameEvent>& events;
  const RffArchive& archive;  // GLOAM.RFF of the resource set
};

// Shows frame `frame` of the sprite's current SEQ on the sprite and returns the frame's
// trigger flag. False, with nothing changed, when the sprite, its SEQ or the frame does not
// exist.
bool apply_seq_frame(const SeqTarget& target, std::size_t sprite, std::int32_t frame);

// Starts SEQ `id` on the sprite and shows its first frame; nothing when the sprite already
// plays it or the SEQ cannot be loaded.
void set_sprite_seq(const SeqTarget& target, std::size_t sprite, std::int32_t id);

struct QavFrameTime {
  std::size_t frame = 0;
  std::int32_t tick = 0;

  bool operator==(const QavFrameTime&) const = default;
};

// The frame due at time t (ticks, negative counting as 0) and the tick within it; the last
// frame holds once the animation has run out, frame 0 for a QAV without frames.
QavFrameTime qav_frame_at(const Qav& qav, std::int32_t t);

}  // namespace gw
