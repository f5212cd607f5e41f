/*
 * Turns SEQ and QAV structures into file bytes by pushing each field through a ByteWriter in file
 * order. A SEQ frame is first packed into one 64-bit number, while a QAV frame is written as plain
 * fields. Nothing is validated, so the output reflects whatever the caller filled in.
 */
#include "testkit/anim_writer.h"

#include <cstddef>

namespace gw::testkit {
namespace {

// Places `width` bits of `value` at bit `at` of a 64-bit field.
std::uint64_t field(std::uint64_t value, unsigned at, unsigned width) {
  // The mask drops bits above `width`, so a value that is too large loses its top bits and cannot
  // spill into its neighbour. `width` must stay below 64, where the shift would be undefined.
  return (value & ((std::uint64_t{1} << width) - 1)) << at;
}

void signature(ByteWriter& w, char first, char second, char third) {
  w.u8(static_cast<std::uint8_t>(first));
  w.u8(static_cast<std::uint8_t>(second));
  w.u8(static_cast<std::uint8_t>(third));
  w.u8(0x1A);
}

}  // namespace

std::array<std::uint8_t, 8> seq_frame_bytes(const SeqFileFrame& f) {
  // The tile number is split: 0x1234 puts 0x234 in bits 0-11 and 1 in bits 53-56.
  const std::uint64_t bits =
      field(f.tile, 0, 12) | field(f.cstat_bit1, 12, 1) | field(f.bit13, 13, 1) |
      field(f.bit14, 14, 1) | field(f.bit15, 15, 1) | field(f.xrepeat, 16, 8) |
      field(f.yrepeat, 24, 8) | field(static_cast<std::uint8_t>(f.shade), 32, 8) |
      field(f.pal, 40, 5) | field(f.trigger, 45, 1) | field(f.bit46, 46, 1) |
      field(f.bit47, 47, 1) | field(f.bit48, 48, 1) | field(f.play_sound, 49, 1) |
      field(f.cstat_bit15, 50, 1) | field(f.cstat_bit2, 51, 1) | field(f.cstat_bit3, 52, 1) |
      field(f.tile >> 12, 53, 4) | field(f.value, 57, 4) | field(f.bit61, 61, 1) |
      field(f.unread, 62, 2);
  std::array<std::uint8_t, 8> out{};
  for (std::size_t i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  return out;
}

Bytes write_seq(const SeqFile& seq) {
  ByteWriter w;
  signature(w, 'S', 'E', 'Q');
  w.u16(seq.unread);
  // The 16-bit cast wraps, so 65536 frames without a given count write 0.
  w.u16(seq.frame_count.value_or(static_cast<std::uint16_t>(seq.frames.size())));
  w.u16(seq.ticks_per_frame);
  w.u16(seq.sound);
  w.u32(seq.flags);
  for (const SeqFileFrame& f : seq.frames) w.append(seq_frame_bytes(f));
  return w.take();
}

Bytes write_qav(const QavFile& qav) {
  ByteWriter w;
  signature(w, 'Q', 'A', 'V');
  w.zeros(4);
  w.i32(qav.frame_count.value_or(static_cast<std::int32_t>(qav.frames.size())));
  w.i32(qav.ticks_per_frame);
  w.i32(qav.duration);
  w.i32(qav.origin_x);
  w.i32(qav.origin_y);
  w.zeros(8);
  for (const QavFileFrame& f : qav.frames) {
    w.i32(f.callback);
    w.i32(f.sound);
    w.i16(f.carried_i16);
    w.u8(f.carried_u8);
    w.u8(f.unread);
    // Unused layers are written too, which keeps a frame at 12 + 8 * 24 = 204 bytes.
    for (const QavFileLayer& l : f.layers) {
      w.i32(l.tile);
      w.i32(l.x);
      w.i32(l.y);
      w.i32(l.zoom);
      w.i32(l.flags);
      w.i8(l.shade);
      w.u8(l.pal);
      w.i16(l.angle);
    }
  }
  return w.take();
}

}  // namespace gw::testkit
