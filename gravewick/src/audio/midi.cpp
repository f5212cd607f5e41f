/*
 * Turns the bytes of a MIDI file into per-track event lists with absolute ticks. The header gives
 * the time division and the number of tracks wanted; the chunks are then walked by their stored
 * lengths, and each track chunk is decoded event by event with a cursor that the variable-length
 * reader also moves. The byte loaders check no bounds, so callers test the size first. Any error
 * inside a track fails the whole parse, while missing tracks or a chunk cut short between events
 * do not.
 */
#include "gravewick/audio/midi.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

namespace gw {
namespace {

using Fail = std::unexpected<std::string>;

std::uint32_t load_be16(ByteSpan d, std::size_t at) {
  return (std::uint32_t{d[at]} << 8) | d[at + 1];
}
std::uint32_t load_be32(ByteSpan d, std::size_t at) {
  return (std::uint32_t{d[at]} << 24) | (std::uint32_t{d[at + 1]} << 16) |
         (std::uint32_t{d[at + 2]} << 8) | d[at + 3];
}

// A variable-length quantity of at most 4 bytes starting at `pos`, which it moves past.
// None when it runs past `end` or its fourth byte still says another follows.
std::optional<std::uint32_t> read_vlq(ByteSpan d, std::size_t& pos, std::size_t end) {
  // Seven bits per byte, high group first: 0x81 0x48 gives 1 * 128 + 72 = 200. Four bytes hold at
  // most 28 bits, so the shift cannot overflow.
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    if (pos >= end) return std::nullopt;
    const std::uint8_t b = d[pos++];
    v = (v << 7) | (b & 0x7Fu);
    if ((b & 0x80) == 0) return v;
  }
  return std::nullopt;
}

std::string unexpected_status(std::uint8_t status) {
  return fmt::format("unexpected status byte {:#04x}", status);
}

std::expected<MidiTrack, std::string> parse_track(ByteSpan d, std::size_t pos, std::size_t end) {
  MidiTrack track;
  std::uint64_t tick = 0;
  std::uint8_t running = 0;  // 0: no channel message yet
  while (pos < end) {
    const auto delta = read_vlq(d, pos, end);
    if (!delta) return Fail("bad delta time");
    tick += *delta;
    if (pos >= end) return Fail("truncated event");

    std::uint8_t status = d[pos];
    if (status & 0x80) {
      ++pos;
    } else {
      if (running == 0) return Fail(unexpected_status(0));
      // `pos` stays put, since the byte just looked at is already the first data byte.
      status = running;
    }

    // Sysex and meta events leave `running` alone, so a channel message after them may still omit
    // its status byte.
    if (status == 0xF0 || status == 0xF7) {
      const auto len = read_vlq(d, pos, end);
      if (!len) return Fail("bad sysex length");
      // A length past the chunk's end simply ends the track.
      if (*len >= end - pos) {
        pos = end;
        break;
      }
      pos += *len;
      continue;
    }
    if (status == 0xFF) {
      if (pos >= end) return Fail("truncated meta");
      const std::uint8_t type = d[pos++];
      const auto len = read_vlq(d, pos, end);
      if (!len) return Fail("bad meta length");
      if (*len > end - pos) return Fail("truncated meta");
      // End of track: its own delta is already in `tick` and so counts in `end_tick`; bytes left
      // in the chunk are ignored.
      if (type == 0x2F) break;
      if (type == 0x51 && *len == 3) {
        const std::uint32_t tempo =
            (std::uint32_t{d[pos]} << 16) | (std::uint32_t{d[pos + 1]} << 8) | d[pos + 2];
        // A tempo of 0 is raised to 1, so no event carries a zero quarter-note length.
        track.events.push_back(
            MidiEvent{.tick = tick, .kind = MidiEventKind::Tempo, .tempo = std::max(tempo, 1u)});
      }
      pos += *len;
      continue;
    }
    if (status < 0x80 || status > 0xEF) return Fail(unexpected_status(status));

    // Channel message.
    running = status;
    const std::uint8_t high = status >> 4;
    const auto channel = static_cast<std::uint8_t>(status & 0x0F);
    if (pos >= end) return Fail("truncated event");
    const auto a = static_cast<std::uint8_t>(d[pos++] & 0x7F);
    std::uint8_t b = 0;
    if (high != 0xC && high != 0xD) {
      if (pos >= end) return Fail("truncated event");
      b = static_cast<std::uint8_t>(d[pos++] & 0x7F);
    }
    MidiEvent ev{.tick = tick, .channel = channel, .data1 = a, .data2 = b};
    switch (high) {
      case 0x8:
        ev.kind = MidiEventKind::NoteOff;
        break;
      case 0x9:
        // A note-on with velocity 0 is a note-off by MIDI convention.
        ev.kind = b == 0 ? MidiEventKind::NoteOff : MidiEventKind::NoteOn;
        break;
      case 0xB:
        ev.kind = MidiEventKind::Controller;
        break;
      case 0xC:
        ev.kind = MidiEventKind::Program;
        break;
      case 0xE: {
        // The 14-bit value is centred on 8192: bytes 0 and 64 give offset 0, bytes 0 and 0 give
        // -8192, stored as 0x00 and 0xE0. Because 8192 is a multiple of 256, the low byte of `v`
        // is also that of the offset.
        const int v = a + 128 * b;
        const auto offset = static_cast<std::uint16_t>(v - 8192);
        ev.kind = MidiEventKind::PitchBend;
        ev.data1 = static_cast<std::uint8_t>(v & 0xFF);
        ev.data2 = static_cast<std::uint8_t>(offset >> 8);
        break;
      }
      default:  // polyphonic aftertouch and channel pressure are dropped
        // The data bytes are already consumed and `tick` advanced, so later events keep their
        // timing.
        continue;
    }
    track.events.push_back(ev);
  }
  track.end_tick = tick;
  return track;
}

}  // namespace

std::expected<MidiSong, std::string> parse_midi(ByteSpan file) {
  const std::size_t size = file.size();
  if (size < 4 || file[0] != 'M' || file[1] != 'T' || file[2] != 'h' || file[3] != 'd')
    return Fail("not a MIDI file");
  if (size < 14) return Fail("short header");

  MidiSong song;
  const std::uint32_t division = load_be16(file, 12);
  if (division & 0x8000) {
    // The high byte is a negative frame rate: 0xE728 gives 25 frames of 40 ticks, stored as -1000.
    const int fps = -static_cast<int>(static_cast<std::int8_t>(division >> 8));
    song.division = -(fps * static_cast<int>(division & 0xFF));
  } else {
    song.division = static_cast<std::int32_t>(division);
  }
  // An SMPTE division with 0 ticks per frame is as unusable as a zero word.
  if (song.division == 0) return Fail("zero time division");
  const std::uint32_t track_count = load_be16(file, 10);

  std::uint64_t pos = 8 + std::uint64_t{load_be32(file, 4)};
  // 64-bit positions keep large chunk lengths from wrapping, and `pos <= size` must come before
  // the subtraction, which would otherwise underflow. Skipped chunks do not count towards
  // `track_count`.
  while (song.tracks.size() < track_count && pos <= size && size - pos >= 8) {
    const auto at = static_cast<std::size_t>(pos);
    const std::uint64_t next = pos + 8 + load_be32(file, at + 4);
    const bool is_track =
        file[at] == 'M' && file[at + 1] == 'T' && file[at + 2] == 'r' && file[at + 3] == 'k';
    if (is_track) {
      // A chunk claiming more bytes than the file has is read up to the file's end.
      const auto end = static_cast<std::size_t>(std::min<std::uint64_t>(next, size));
      auto track = parse_track(file, at + 8, end);
      if (!track) return Fail(std::move(track.error()));
      song.tracks.push_back(std::move(*track));
    }
    pos = next;
  }
  return song;
}

}  // namespace gw
