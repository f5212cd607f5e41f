// SEQ and QAV animation files for tests and generated data folders.
//
//   SeqFile seq{.ticks_per_frame = 8, .sound = 1003, .flags = 1};
//   seq.frames.push_back({.tile = 300, .xrepeat = 64, .yrepeat = 64});
//   Bytes file = write_seq(seq);
//
// SEQ layout written: "SEQ" 0x1A, 2 unread bytes, u16 frame count, u16 ticks per frame,
// u16 sound, u32 flags, then 8 bytes per frame: a 64-bit little-endian field with
//   bits 0-11 tile low, 12 cstat_bit1, 13-15 bit13..bit15, 16-23 xrepeat, 24-31 yrepeat,
//   32-39 shade, 40-44 pal, 45 trigger, 46-48 bit46..bit48, 49 play_sound, 50 cstat_bit15,
//   51 cstat_bit2, 52 cstat_bit3, 53-56 tile high, 57-60 value, 61 bit61, 62-63 unread.
// QAV layout written: "QAV" 0x1A, 4 unread bytes, i32 frame count, ticks per frame,
// duration, origin x, origin y, 8 unread bytes, then 204 bytes per frame: i32 callback,
// i32 sound, i16 and u8 carried values, 1 unread byte, eight 24-byte layers (i32 tile, x, y,
// zoom, flags, i8 shade, u8 pal, i16 angle).
//
// Counts are written as given (or as the number of frames when not given), so tests can
// write counts that disagree with the data.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/bytes.h"

namespace gw::testkit {

struct SeqFileFrame {
  std::uint16_t tile = 0;  // low 12 bits and high 4 bits stored apart
  bool cstat_bit1 = false;
  bool bit13 = false;
  bool bit14 = false;
  bool bit15 = false;
  std::uint8_t xrepeat = 0;
  std::uint8_t yrepeat = 0;
  std::int8_t shade = 0;
  std::uint8_t pal = 0;  // 5 bits kept
  bool trigger = false;
  bool bit46 = false;
  bool bit47 = false;
  bool bit48 = false;
  bool play_sound = false;
  bool cstat_bit15 = false;
  bool cstat_bit2 = false;
  bool cstat_bit3 = false;
  std::uint8_t value = 0;  // 4 bits kept
  bool bit61 = false;
  std::uint8_t unread = 0;  // bits 62-63, 2 bits kept
};

struct SeqFile {
  std::optional<std::uint16_t> frame_count;  // default: the number of frames
  std::uint16_t ticks_per_frame = 0;
  std::uint16_t sound = 0;
  std::uint32_t flags = 0;
  std::uint16_t unread = 0;  // bytes 4-5
  std::vector<SeqFileFrame> frames;
};

// The 8 bytes of one frame.
std::array<std::uint8_t, 8> seq_frame_bytes(const SeqFileFrame& frame);
Bytes write_seq(const SeqFile& seq);

struct QavFileLayer {
  std::int32_t tile = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t zoom = 0;
  std::int32_t flags = 0;
  std::int8_t shade = 0;
  std::uint8_t pal = 0;
  std::int16_t angle = 0;
};

struct QavFileFrame {
  std::int32_t callback = 0;
  std::int32_t sound = 0;
  std::int16_t carried_i16 = 0;
  std::uint8_t carried_u8 = 0;
  std::uint8_t unread = 0;
  std::array<QavFileLayer, 8> layers{};
};

struct QavFile {
  std::optional<std::int32_t> frame_count;  // default: the number of frames
  std::int32_t ticks_per_frame = 0;
  std::int32_t duration = 0;
  std::int32_t origin_x = 0;
  std::int32_t origin_y = 0;
  std::vector<QavFileFrame> frames;
};

Bytes write_qav(const QavFile& qav);

// Byte sizes of the layouts above.
inline constexpr std::size_t SEQ_FILE_HEADER = 16;
inline constexpr std::size_t SEQ_FILE_FRAME = 8;
inline constexpr std::size_t QAV_FILE_HEADER = 36;
inline constexpr std::size_t QAV_FILE_FRAME = 204;

}  // namespace gw::testkit
