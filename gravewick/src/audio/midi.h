// Standard MIDI File reader: the channel events the FM sequencer plays, with absolute ticks.
//
// Layout read (all numbers big-endian):
//   header   0  "MThd"
//            4  u32 header length (the first chunk starts at 8 + this)
//            8  u16 format (not looked at)
//           10  u16 track count
//           12  u16 division: ticks per quarter note, or with the top bit set a negative
//               frames-per-second byte and a ticks-per-frame byte
//   chunk    0  4-byte id ("MTrk" is read, anything else skipped)
//            4  u32 length, then the data
//   event    delta time (variable-length, at most 4 bytes), then a status byte or a data
//            byte continuing the running status; 0xF0/0xF7 sysex and 0xFF meta events carry
//            a variable-length length.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "engine/bytes.h"

namespace gw {

enum class MidiEventKind : std::uint8_t {
  NoteOn = 0,
  NoteOff = 1,
  Controller = 2,
  Program = 3,
  PitchBend = 4,
  Tempo = 5,
};

// One channel event. For a `PitchBend` the pair data1 + 256 * data2, read as a signed 16-bit
// number, is the bend's offset from the centre (-8192..8191).
struct MidiEvent {
  std::uint64_t tick = 0;  // absolute, from the start of the track
  MidiEventKind kind = MidiEventKind::NoteOn;
  std::uint8_t channel = 0;  // 0-15; 0 for `Tempo`
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;
  std::uint32_t tempo = 0;  // microseconds per quarter note; `Tempo` only

  bool operator==(const MidiEvent&) const = default;
};

struct MidiTrack {
  std::vector<MidiEvent> events;  // in file order; ticks never decrease
  std::uint64_t end_tick = 0;     // the tick at which the track's reading stopped
};

struct MidiSong {
  std::vector<MidiTrack> tracks;  // one per MTrk chunk read
  // Positive: ticks per quarter note; negative: minus the ticks per second. Never 0.
  std::int32_t division = 0;
};

// Parses a whole MIDI file. A failure is one short message text ("not a MIDI file",
// "bad delta time", "unexpected status byte 0xf4", ...) and no partial song.
std::expected<MidiSong, std::string> parse_midi(ByteSpan file);

}  // namespace gw
