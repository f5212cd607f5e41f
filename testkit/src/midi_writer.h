// Writes Standard MIDI Files for tests.
//
// Layout written (big-endian): "MThd", u32 header length (6 unless padded), u16 format,
// u16 track count, u16 division, then the chunks in the order added: 4-byte id, u32 length,
// data. Delta times and sysex and meta lengths are variable-length quantities: 7 bits per
// byte, most significant first, the top bit set on every byte but the last.
//
//   MidiTrackBuilder t;
//   t.tempo(0, 500000).program(0, 0, 5).note_on(0, 0, 60, 100).note_off(96, 0, 60).end();
//   Bytes file = MidiFileBuilder(96).track(t).build();
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/bytes.h"

namespace gw::testkit {

// The variable-length form of a value (up to 5 bytes for 32-bit values; readers accept 4).
Bytes midi_vlq(std::uint32_t value);

class MidiTrackBuilder {
 public:
  // A delta time followed by the given bytes, as they are (for running status and faults).
  MidiTrackBuilder& event(std::uint32_t delta, std::initializer_list<std::uint8_t> bytes);
  // Bytes appended with no delta time in front.
  MidiTrackBuilder& raw(std::initializer_list<std::uint8_t> bytes);
  MidiTrackBuilder& raw(ByteSpan bytes);

  MidiTrackBuilder& note_on(std::uint32_t delta, std::uint8_t channel, std::uint8_t note,
                            std::uint8_t velocity);
  MidiTrackBuilder& note_off(std::uint32_t delta, std::uint8_t channel, std::uint8_t note,
                             std::uint8_t velocity = 64);
  MidiTrackBuilder& controller(std::uint32_t delta, std::uint8_t channel, std::uint8_t number,
                               std::uint8_t value);
  MidiTrackBuilder& program(std::uint32_t delta, std::uint8_t channel, std::uint8_t program);
  // A 14-bit bend value, 8192 the centre.
  MidiTrackBuilder& pitch_bend(std::uint32_t delta, std::uint8_t channel, std::uint16_t value);
  MidiTrackBuilder& meta(std::uint32_t delta, std::uint8_t type, ByteSpan data);
  MidiTrackBuilder& tempo(std::uint32_t delta, std::uint32_t micros_per_quarter);
  MidiTrackBuilder& sysex(std::uint32_t delta, ByteSpan data, std::uint8_t status = 0xF0);
  MidiTrackBuilder& end(std::uint32_t delta = 0);  // End of Track

  const Bytes& data() const { return data_; }

 private:
  Bytes data_;
};

class MidiFileBuilder {
 public:
  explicit MidiFileBuilder(std::uint16_t division = 96, std::uint16_t format = 1)
      : division_(division), format_(format) {}

  MidiFileBuilder& track(const MidiTrackBuilder& track);
  // Any chunk; `claimed_length` overrides the length field (the data is written as given).
  MidiFileBuilder& chunk(std::string_view id, ByteSpan data,
                         std::optional<std::uint32_t> claimed_length = std::nullopt);
  // The header's track count; by default the number of MTrk chunks added.
  MidiFileBuilder& track_count(std::uint16_t count);
  // A header length above 6: the extra bytes are zeros.
  MidiFileBuilder& header_length(std::uint32_t length);

  Bytes build() const;

 private:
  std::uint16_t division_;
  std::uint16_t format_;
  std::optional<std::uint16_t> track_count_;
  std::uint32_t header_length_ = 6;
  std::uint16_t tracks_ = 0;
  Bytes chunks_;
};

// A song that loops without moving: one track at the fastest tempo (1 microsecond per
// quarter note) and division 32767, whose loop start and loop end controllers (116 and 117
// for the song loop, 118 and 119 for a track loop) sit at the same tick; 41 bytes.
Bytes zero_span_loop_song(std::uint8_t loop_start, std::uint8_t loop_end);

}  // namespace gw::testkit
