/*
 * Builds Standard MIDI Files in two stages. A MidiTrackBuilder gathers the bytes of one track,
 * with the named events reduced to event() and raw(); a MidiFileBuilder then wraps tracks in
 * chunks, and build() puts the header in front. Little is checked, so tests can also produce
 * malformed files.
 */
#include "testkit/midi_writer.h"

#include <algorithm>

namespace gw::testkit {
namespace {

// Writes the low `bytes` bytes of v, highest first: 96 in two bytes is 00 60. `bytes` may be at
// most 4, or the shift would exceed the 32-bit value.
void put_be(Bytes& out, std::uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

// Splits off 7-bit groups from the low end, then reverses them: 200 gives 48 and 01, and comes out
// as 81 48. The loop body runs once even for 0, which still needs a byte.
Bytes midi_vlq(std::uint32_t value) {
  Bytes groups;
  do {
    groups.push_back(static_cast<std::uint8_t>(value & 0x7F));
    value >>= 7;
  } while (value != 0);
  std::reverse(groups.begin(), groups.end());
  for (std::size_t i = 0; i + 1 < groups.size(); ++i) groups[i] |= 0x80;
  return groups;
}

MidiTrackBuilder& MidiTrackBuilder::event(std::uint32_t delta,
                                          std::initializer_list<std::uint8_t> bytes) {
  raw(midi_vlq(delta));
  return raw(bytes);
}
MidiTrackBuilder& MidiTrackBuilder::raw(std::initializer_list<std::uint8_t> bytes) {
  data_.insert(data_.end(), bytes.begin(), bytes.end());
  return *this;
}
MidiTrackBuilder& MidiTrackBuilder::raw(ByteSpan bytes) {
  data_.insert(data_.end(), bytes.begin(), bytes.end());
  return *this;
}

// The channel is ORed into the status byte unmasked, so it must be 0 to 15; higher bits would
// change the kind of event.
MidiTrackBuilder& MidiTrackBuilder::note_on(std::uint32_t delta, std::uint8_t channel,
                                            std::uint8_t note, std::uint8_t velocity) {
  return event(delta, {static_cast<std::uint8_t>(0x90 | channel), note, velocity});
}
MidiTrackBuilder& MidiTrackBuilder::note_off(std::uint32_t delta, std::uint8_t channel,
                                             std::uint8_t note, std::uint8_t velocity) {
  return event(delta, {static_cast<std::uint8_t>(0x80 | channel), note, velocity});
}
MidiTrackBuilder& MidiTrackBuilder::controller(std::uint32_t delta, std::uint8_t channel,
                                               std::uint8_t number, std::uint8_t value) {
  return event(delta, {static_cast<std::uint8_t>(0xB0 | channel), number, value});
}
MidiTrackBuilder& MidiTrackBuilder::program(std::uint32_t delta, std::uint8_t channel,
                                            std::uint8_t program) {
  return event(delta, {static_cast<std::uint8_t>(0xC0 | channel), program});
}
// The low 7 bits go first: 8192 is sent as 00 40. Bits above the 14th are dropped.
MidiTrackBuilder& MidiTrackBuilder::pitch_bend(std::uint32_t delta, std::uint8_t channel,
                                               std::uint16_t value) {
  return event(delta,
               {static_cast<std::uint8_t>(0xE0 | channel), static_cast<std::uint8_t>(value & 0x7F),
                static_cast<std::uint8_t>((value >> 7) & 0x7F)});
}
MidiTrackBuilder& MidiTrackBuilder::meta(std::uint32_t delta, std::uint8_t type, ByteSpan data) {
  event(delta, {0xFF, type});
  raw(midi_vlq(static_cast<std::uint32_t>(data.size())));
  return raw(data);
}
// Keeps the low 24 bits: 500000 becomes 07 A1 20.
MidiTrackBuilder& MidiTrackBuilder::tempo(std::uint32_t delta, std::uint32_t micros) {
  const std::uint8_t d[3] = {static_cast<std::uint8_t>(micros >> 16),
                             static_cast<std::uint8_t>(micros >> 8),
                             static_cast<std::uint8_t>(micros)};
  return meta(delta, 0x51, d);
}
MidiTrackBuilder& MidiTrackBuilder::sysex(std::uint32_t delta, ByteSpan data, std::uint8_t status) {
  event(delta, {status});
  raw(midi_vlq(static_cast<std::uint32_t>(data.size())));
  return raw(data);
}
// Writes FF 2F 00 after the delta. Nothing adds it automatically, so call it last on each track.
MidiTrackBuilder& MidiTrackBuilder::end(std::uint32_t delta) {
  return meta(delta, 0x2F, {});
}

// The bytes are copied now, so events added to the builder later don't reach the file.
MidiFileBuilder& MidiFileBuilder::track(const MidiTrackBuilder& track) {
  ++tracks_;
  return chunk("MTrk", track.data());
}

MidiFileBuilder& MidiFileBuilder::chunk(std::string_view id, ByteSpan data,
                                        std::optional<std::uint32_t> claimed_length) {
  // An id shorter than four characters is padded with spaces, a longer one cut.
  for (std::size_t i = 0; i < 4; ++i)
    chunks_.push_back(i < id.size() ? static_cast<std::uint8_t>(id[i]) : 0x20);
  put_be(chunks_, claimed_length.value_or(static_cast<std::uint32_t>(data.size())), 4);
  chunks_.insert(chunks_.end(), data.begin(), data.end());
  return *this;
}

MidiFileBuilder& MidiFileBuilder::track_count(std::uint16_t count) {
  track_count_ = count;
  return *this;
}

MidiFileBuilder& MidiFileBuilder::header_length(std::uint32_t length) {
  header_length_ = length;
  return *this;
}

Bytes MidiFileBuilder::build() const {
  Bytes out = {'M', 'T', 'h', 'd'};
  put_be(out, header_length_, 4);
  put_be(out, format_, 2);
  put_be(out, track_count_.value_or(tracks_), 2);
  put_be(out, division_, 2);
  // The fixed fields take 6 bytes whatever length is claimed, so a length below 6 changes only the
  // number written.
  if (header_length_ > 6) out.resize(out.size() + (header_length_ - 6), 0);
  out.insert(out.end(), chunks_.begin(), chunks_.end());
  return out;
}

// Every delta is 0, so both controllers share tick 0. The size adds up as 14 header, 8 chunk head,
// 7 tempo, 8 controllers and 4 end bytes.
Bytes zero_span_loop_song(std::uint8_t loop_start, std::uint8_t loop_end) {
  MidiTrackBuilder t;
  t.tempo(0, 1).controller(0, 0, loop_start, 0).controller(0, 0, loop_end, 0).end();
  return MidiFileBuilder(32767, 0).track(t).build();
}

}  // namespace gw::testkit
