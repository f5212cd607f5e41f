/*
 * Packs two-operator instrument settings into 13-byte records and lays them out as a bank of 256.
 * The two operators' bytes are interleaved pair by pair, modulator first.
 */
#include "testkit/timbre_writer.h"

#include <stdexcept>

namespace gw::testkit {
namespace {

std::uint8_t flag_byte(const TimbreOperator& op) {
  return static_cast<std::uint8_t>((op.am ? 0x80 : 0) | (op.vibrato ? 0x40 : 0) |
                                   (op.sustaining ? 0x20 : 0) | (op.ksr ? 0x10 : 0) |
                                   (op.mult & 0x0F));
}

}  // namespace

std::array<std::uint8_t, 13> encode_timbre(const TimbreSpec& spec) {
  std::array<std::uint8_t, 13> r{};
  const TimbreOperator* ops[2] = {&spec.modulator, &spec.carrier};
  for (std::size_t i = 0; i < 2; ++i) {
    const TimbreOperator& op = *ops[i];
    r[0 + i] = flag_byte(op);
    // Values too large for their bit field lose their upper bits instead of spilling into the
    // neighbouring field: a level of 70 is stored as 6.
    r[2 + i] = static_cast<std::uint8_t>((op.ksl << 6) | (op.level & 0x3F));
    r[4 + i] = static_cast<std::uint8_t>((op.attack << 4) | (op.decay & 0x0F));
    r[6 + i] = static_cast<std::uint8_t>((op.sustain << 4) | (op.release & 0x0F));
    r[8 + i] = op.waveform;
  }
  r[10] = static_cast<std::uint8_t>(((spec.feedback & 7) << 1) | (spec.additive ? 1 : 0));
  // Negative notes are stored in two's complement: -12 becomes 0xF4.
  r[11] = static_cast<std::uint8_t>(spec.note);
  return r;
}

Bytes timbre_bank(std::span<const TimbreSpec> records, std::size_t extra) {
  // With no extra bytes, a 257th record would be copied past the end of out.
  if (records.size() > 256) throw std::invalid_argument("more than 256 timbres");
  Bytes out(256 * 13 + extra, 0);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto r = encode_timbre(records[i]);
    std::copy(r.begin(), r.end(), out.begin() + static_cast<std::ptrdiff_t>(i * 13));
  }
  return out;
}

}  // namespace gw::testkit
