/*
 * Checks parse_midi against MIDI files held in memory, comparing events, absolute ticks, end ticks
 * and exact error texts. One hand-typed file anchors the suite: the parser must read it and the
 * testkit writer must reproduce it byte for byte, so the later tests can build their input with
 * that writer. Header, chunk and event tests then pin single rules, while the damage tests
 * truncate and mutate a sample song. Damaged input has no fixed expected result, so there a failed
 * parse must give a message from a closed list, and a successful one must satisfy the invariants
 * in check_song.
 */
#include "gravewick/audio/midi.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "testkit/midi_writer.h"

namespace gw::midi_test {
namespace {

using testkit::MidiFileBuilder;
using testkit::MidiTrackBuilder;
using K = MidiEventKind;

// The tick is absolute, counted from the start of the track, whereas the bytes hold deltas. The
// tempo field keeps its default, which matters because the tests compare whole events.
MidiEvent ev(std::uint64_t tick, K kind, std::uint8_t ch, std::uint8_t d1, std::uint8_t d2) {
  return MidiEvent{.tick = tick, .kind = kind, .channel = ch, .data1 = d1, .data2 = d2};
}
MidiEvent tempo_ev(std::uint64_t tick, std::uint32_t tempo) {
  return MidiEvent{.tick = tick, .kind = K::Tempo, .tempo = tempo};
}

// A file with one MTrk chunk holding `track` as given.
Bytes one_track(std::initializer_list<std::uint8_t> track) {
  MidiTrackBuilder t;
  // Raw bytes bring no End of Track with them, so a case that wants one spells out FF 2F 00
  // itself. This is what lets the event table cut a track off at any byte.
  t.raw(track);
  return MidiFileBuilder(96).track(t).build();
}

// --- Golden bytes, typed by hand -------------------------------------------------------

// Format 0, one track, 480 ticks per quarter: tempo 500000, program 5 on channel 2, a note
// 60 on and (by running status, velocity 0) off 480 ticks later, a bend to the centre, and
// End of Track 0x81 0x00 = 128 ticks later.
// clang-format off
const Bytes GOLDEN = {
    0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x01, 0x01, 0xE0,
    0x4D, 0x54, 0x72, 0x6B, 0x00, 0x00, 0x00, 0x1B,
    0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,
    0x00, 0xC2, 0x05,
    0x00, 0x92, 0x3C, 0x64,
    0x83, 0x60, 0x3C, 0x00,
    0x00, 0xE2, 0x00, 0x40,
    0x81, 0x00, 0xFF, 0x2F, 0x00,
};
// clang-format on

TEST(MidiGolden, ParsesHandTypedFile) {
  auto song = parse_midi(GOLDEN);
  // The streamed error() is evaluated only when the assertion fails, which is also the only time
  // there is an error to read.
  ASSERT_TRUE(song) << song.error();
  EXPECT_EQ(song->division, 480);
  ASSERT_EQ(song->tracks.size(), 1u);
  // The note-off comes from 3C 00 under running status 0x92: velocity 0 turns a note-on into a
  // NoteOff. Its delta 83 60 is 3 * 128 + 96 = 480. The bend bytes 00 40 combine to 0x40 << 7 =
  // 8192, and subtracting the centre 8192 leaves 0 in both data bytes.
  const std::vector<MidiEvent> want = {tempo_ev(0, 500000), ev(0, K::Program, 2, 5, 0),
                                       ev(0, K::NoteOn, 2, 60, 100), ev(480, K::NoteOff, 2, 60, 0),
                                       ev(480, K::PitchBend, 2, 0, 0)};
  EXPECT_EQ(song->tracks[0].events, want);
  // The end tick is where End of Track falls, not the last event: 480 + 128 = 608.
  EXPECT_EQ(song->tracks[0].end_tick, 608u);
}

TEST(MidiGolden, WriterProducesTheSameBytes) {
  MidiTrackBuilder t;
  // The note-off goes in as a bare event without a status byte, because the golden bytes rely on
  // running status at that point.
  t.tempo(0, 500000).program(0, 2, 5).note_on(0, 2, 60, 100).event(480, {0x3C, 0x00});
  // The writer takes the bend as the unsigned 14-bit value, so the centre is 8192 here but 0 in a
  // parsed event.
  t.pitch_bend(0, 2, 8192).end(128);
  EXPECT_EQ(MidiFileBuilder(480, 0).track(t).build(), GOLDEN);
  // 0x0FFFFFFF fills all 28 bits that four 7-bit groups can carry, and 0x80 is the smallest value
  // that needs a second byte. Together they test the continuation bit at both ends.
  EXPECT_EQ(testkit::midi_vlq(0x0FFFFFFF), (Bytes{0xFF, 0xFF, 0xFF, 0x7F}));
  EXPECT_EQ(testkit::midi_vlq(0x80), (Bytes{0x81, 0x00}));
}

// --- Header ----------------------------------------------------------------------------

struct HeaderFault {
  const char* name;
  Bytes file;
  const char* message;
};

TEST(MidiHeader, FaultsGiveTheirMessages) {
  // The cases also fix the order of the checks: the magic is judged before the length, so three
  // bytes are "not a MIDI file" while a correct magic alone is a "short header". 13 bytes is one
  // less than the 8-byte chunk header plus 6 bytes of fields.
  const HeaderFault cases[] = {
      {"empty", {}, "not a MIDI file"},
      {"three bytes", {'M', 'T', 'h'}, "not a MIDI file"},
      {"wrong magic", {'M', 'T', 'h', 'D', 0, 0, 0, 6, 0, 0, 0, 0, 0, 96}, "not a MIDI file"},
      {"magic alone", {'M', 'T', 'h', 'd'}, "short header"},
      {"13 bytes", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 0, 0}, "short header"},
      {"zero division", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 0, 0, 0}, "zero time division"},
      // 25 frames per second with 0 ticks per frame: just as unusable.
      {"zero SMPTE ticks",
       {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 0, 0xE7, 0},
       "zero time division"},
  };
  for (const auto& c : cases) {
    auto song = parse_midi(c.file);
    ASSERT_FALSE(song) << c.name;
    EXPECT_EQ(song.error(), c.message) << c.name;
  }
}

TEST(MidiHeader, Divisions) {
  const struct {
    std::uint16_t word;
    // Positive is ticks per quarter note; negative is SMPTE ticks per second. For 0xE728 the high
    // byte is -25 as a signed byte and the low byte is 40, giving -(25 * 40) = -1000. 0x8001 has
    // the lowest possible high byte, -128, times 1.
    std::int32_t division;
  } cases[] = {{96, 96}, {0x7FFF, 32767}, {0xE728, -1000}, {0xE250, -2400}, {0x8001, -128}};
  for (const auto& c : cases) {
    auto song = parse_midi(MidiFileBuilder(c.word).build());
    ASSERT_TRUE(song) << c.word;
    EXPECT_EQ(song->division, c.division) << c.word;
    EXPECT_TRUE(song->tracks.empty());
  }
}

TEST(MidiChunks, WalkFollowsTheHeader) {
  // Each track plays on its own channel, so the channel of its first event tells which tracks were
  // read and in what order.
  MidiTrackBuilder a, b, c;
  a.note_on(0, 0, 60, 1).end();
  b.note_on(0, 1, 61, 1).end();
  c.note_on(0, 2, 62, 1).end();
  auto first_channels = [](const MidiSong& s) {
    std::vector<int> out;
    // A track without events shows up as -1, so it cannot be mistaken for channel 0.
    for (const auto& t : s.tracks) out.push_back(t.events.empty() ? -1 : t.events[0].channel);
    return out;
  };

  // Track count 0: nothing is read.
  auto none = parse_midi(MidiFileBuilder().track(a).track_count(0).build());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->tracks.empty());

  // Other chunks are skipped and do not count; chunks past the count are not read.
  const Bytes junk = {0xF4, 0xF4, 0xF4};
  // The junk would fail if it were read as a track: F4 F4 F4 is a delta time that never ends. MTrX
  // differs from MTrk only in its last letter, so all four letters have to be compared.
  auto mixed = parse_midi(MidiFileBuilder()
                              .chunk("XFIH", junk)
                              .track(a)
                              .chunk("MTrX", junk)
                              .track(b)
                              .track(c)
                              .track_count(2)
                              .build());
  ASSERT_TRUE(mixed) << mixed.error();
  EXPECT_EQ(first_channels(*mixed), (std::vector<int>{0, 1}));

  // Fewer chunks than announced, and a cut-off chunk header, give the tracks read so far.
  Bytes cut = MidiFileBuilder().track(a).track(b).track_count(5).build();
  EXPECT_EQ(first_channels(*parse_midi(cut)), (std::vector<int>{0, 1}));
  // Seven bytes, one short of the eight that a chunk header takes.
  cut.insert(cut.end(), {'M', 'T', 'r', 'k', 0, 0, 0});
  EXPECT_EQ(first_channels(*parse_midi(cut)), (std::vector<int>{0, 1}));

  // A longer header moves the first chunk.
  Bytes longer = MidiFileBuilder().header_length(10).track(a).build();
  ASSERT_EQ(longer.size(), 18u + 8 + a.data().size());
  EXPECT_EQ(longer[18], 'M');
  EXPECT_EQ(first_channels(*parse_midi(longer)), (std::vector<int>{0}));

  // A header length pointing past the file gives no tracks, not a fault.
  Bytes far = MidiFileBuilder().track(a).build();
  // Changes the top byte of the big-endian header length, turning 6 into 0xFF000006.
  far[4] = 0xFF;
  auto far_song = parse_midi(far);
  ASSERT_TRUE(far_song);
  EXPECT_TRUE(far_song->tracks.empty());

  // A chunk that claims more than the file holds is read to the end of the file; its track
  // has no End of Track and ends at its last event.
  MidiTrackBuilder open_end;
  open_end.note_on(5, 3, 60, 1).note_off(7, 3, 60);
  // The chunk's data starts at offset 22, and 22 + 0xFFFFFFF0 does not fit in 32 bits. An end
  // position computed in that width would wrap round to 6, so this case also guards the bounds
  // arithmetic.
  auto claimed = parse_midi(
      MidiFileBuilder().chunk("MTrk", open_end.data(), 0xFFFFFFF0u).track_count(1).build());
  ASSERT_TRUE(claimed) << claimed.error();
  ASSERT_EQ(claimed->tracks.size(), 1u);
  EXPECT_EQ(claimed->tracks[0].events.size(), 2u);
  // The deltas add up: 5 + 7 = 12.
  EXPECT_EQ(claimed->tracks[0].end_tick, 12u);

  // An empty chunk is an empty track ending at 0.
  auto empty = parse_midi(MidiFileBuilder().chunk("MTrk", {}).track_count(1).build());
  ASSERT_TRUE(empty);
  ASSERT_EQ(empty->tracks.size(), 1u);
  EXPECT_TRUE(empty->tracks[0].events.empty());
  EXPECT_EQ(empty->tracks[0].end_tick, 0u);
}

// --- Events ----------------------------------------------------------------------------

struct EventCase {
  // Becomes part of the googletest name, so it must be unique in the table and use only letters,
  // digits and underscores.
  const char* name;
  Bytes file;
  // Bends are stored as a signed 16-bit value, low byte in data1: 7F 7F gives 16383 - 8192 = 8191
  // = 0x1FFF, hence 0xFF and 0x1F, and the bottom, -8192 = 0xE000, gives 0x00 and 0xE0. Aftertouch
  // leaves no event, yet its delta still counts and its status still serves as running status.
  std::vector<MidiEvent> events;
  // Time advances even when nothing is stored: the ignored four-byte tempo leaves no events but an
  // end tick of 2. A sysex longer than the chunk also ends the track quietly, at its own tick 9,
  // whereas meta data running past the chunk is an error.
  std::uint64_t end_tick;
  // When set, events and end_tick are not looked at. A data byte with no running status is
  // reported as 0x00, the empty running status, and not as the byte found: 3C gives "unexpected
  // status byte 0x00".
  const char* error;  // nullptr: parses
};

class MidiEvents : public testing::TestWithParam<EventCase> {};

TEST_P(MidiEvents, Parse) {
  const EventCase& c = GetParam();
  auto song = parse_midi(c.file);
  if (c.error) {
    ASSERT_FALSE(song);
    EXPECT_EQ(song.error(), c.error);
    return;
  }
  ASSERT_TRUE(song) << song.error();
  ASSERT_EQ(song->tracks.size(), 1u);
  EXPECT_EQ(song->tracks[0].events, c.events);
  EXPECT_EQ(song->tracks[0].end_tick, c.end_tick);
}

// clang-format off
const EventCase EVENT_CASES[] = {
    {"NoteOnZeroVelocityIsNoteOff", one_track({0x00, 0x90, 0x3C, 0x00}),
     {ev(0, K::NoteOff, 0, 60, 0)}, 0, nullptr},
    {"NoteOnAndOff", one_track({0x00, 0x9F, 0x3C, 0x64, 0x10, 0x8F, 0x3C, 0x40}),
     {ev(0, K::NoteOn, 15, 60, 100), ev(16, K::NoteOff, 15, 60, 64)}, 16, nullptr},
    {"ControllerAndProgram", one_track({0x00, 0xB3, 0x07, 0x64, 0x00, 0xC4, 0x7F}),
     {ev(0, K::Controller, 3, 7, 100), ev(0, K::Program, 4, 127, 0)}, 0, nullptr},
    {"BendCentreTopBottom",
     one_track({0x00, 0xE0, 0x00, 0x40, 0x00, 0xE1, 0x7F, 0x7F, 0x00, 0xE2, 0x00, 0x00}),
     {ev(0, K::PitchBend, 0, 0x00, 0x00), ev(0, K::PitchBend, 1, 0xFF, 0x1F),
      ev(0, K::PitchBend, 2, 0x00, 0xE0)}, 0, nullptr},
    {"BendBytesMaskedBeforeCombining", one_track({0x00, 0xE0, 0x81, 0xC0}),
     {ev(0, K::PitchBend, 0, 0x01, 0x00)}, 0, nullptr},
    {"DataBytesMasked", one_track({0x00, 0x90, 0xBC, 0xE4}),
     {ev(0, K::NoteOn, 0, 60, 100)}, 0, nullptr},
    {"AftertouchDroppedButSetRunningStatus",
     one_track({0x00, 0xA0, 0x3C, 0x40, 0x00, 0xD1, 0x40, 0x05, 0x41, 0x00, 0x91, 0x3C, 0x40,
                0x01, 0x3E, 0x40}),
     {ev(5, K::NoteOn, 1, 60, 64), ev(6, K::NoteOn, 1, 62, 64)}, 6, nullptr},
    {"RunningStatusSurvivesMetaAndSysex",
     one_track({0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x01, 0x01, 0x41, 0x00, 0x3E, 0x40,
                0x00, 0xF0, 0x02, 0x7E, 0xF7, 0x00, 0x40, 0x00}),
     {ev(0, K::NoteOn, 0, 60, 64), ev(0, K::NoteOn, 0, 62, 64), ev(0, K::NoteOff, 0, 64, 0)},
     0, nullptr},
    {"TempoZeroStoresOne", one_track({0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00}),
     {tempo_ev(0, 1)}, 0, nullptr},
    {"TempoOfLengthFourIgnored", one_track({0x02, 0xFF, 0x51, 0x04, 0x07, 0xA1, 0x20, 0x00}),
     {}, 2, nullptr},
    {"EndOfTrackStopsReading",
     one_track({0x03, 0x90, 0x3C, 0x40, 0x04, 0xFF, 0x2F, 0x00, 0x00, 0x90, 0x3E, 0x40, 0xF4}),
     {ev(3, K::NoteOn, 0, 60, 64)}, 7, nullptr},
    {"NoEndOfTrackEndsAtLastEvent", one_track({0x81, 0x00, 0x90, 0x3C, 0x40, 0x7F, 0x3C, 0x00}),
     {ev(128, K::NoteOn, 0, 60, 64), ev(255, K::NoteOff, 0, 60, 0)}, 255, nullptr},
    {"LongestDeltaTime", one_track({0xFF, 0xFF, 0xFF, 0x7F, 0x90, 0x3C, 0x40}),
     {ev(0x0FFFFFFF, K::NoteOn, 0, 60, 64)}, 0x0FFFFFFF, nullptr},
    {"SysexPastTheChunkEndsTheTrack",
     one_track({0x00, 0x90, 0x3C, 0x40, 0x09, 0xF0, 0x7F, 0x01}),
     {ev(0, K::NoteOn, 0, 60, 64)}, 9, nullptr},
    {"EscapeSysexSkipped", one_track({0x00, 0xF7, 0x01, 0xF4, 0x00, 0xC0, 0x01}),
     {ev(0, K::Program, 0, 1, 0)}, 0, nullptr},
    {"OtherMetaSkipped", one_track({0x00, 0xFF, 0x03, 0x02, 'h', 'i', 0x00, 0xC0, 0x01}),
     {ev(0, K::Program, 0, 1, 0)}, 0, nullptr},

    {"DeltaOfFiveBytes", one_track({0x80, 0x80, 0x80, 0x80, 0x00}), {}, 0, "bad delta time"},
    {"DeltaCutOff", one_track({0x00, 0xC0, 0x01, 0x81}), {}, 0, "bad delta time"},
    {"NothingAfterDelta", one_track({0x00, 0xC0, 0x01, 0x00}), {}, 0, "truncated event"},
    {"MissingSecondDataByte", one_track({0x00, 0x90, 0x3C}), {}, 0, "truncated event"},
    {"MissingProgramByte", one_track({0x00, 0xC0}), {}, 0, "truncated event"},
    {"SysexLengthTooLong", one_track({0x00, 0xF0, 0x80, 0x80, 0x80, 0x80, 0x00}), {}, 0,
     "bad sysex length"},
    {"SysexLengthCutOff", one_track({0x00, 0xF0, 0x81}), {}, 0, "bad sysex length"},
    {"MetaWithoutType", one_track({0x00, 0xFF}), {}, 0, "truncated meta"},
    {"MetaLengthTooLong", one_track({0x00, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}), {}, 0,
     "bad meta length"},
    {"MetaLengthCutOff", one_track({0x00, 0xFF, 0x01}), {}, 0, "bad meta length"},
    {"MetaDataPastTheChunk", one_track({0x00, 0xFF, 0x01, 0x05, 0x00}), {}, 0,
     "truncated meta"},
    {"EndOfTrackDataPastTheChunk", one_track({0x00, 0xFF, 0x2F, 0x01}), {}, 0,
     "truncated meta"},
    {"SystemCommonStatus", one_track({0x00, 0xF4}), {}, 0, "unexpected status byte 0xf4"},
    {"RealTimeStatus", one_track({0x00, 0xF8}), {}, 0, "unexpected status byte 0xf8"},
    {"DataByteWithoutRunningStatus", one_track({0x00, 0xFF, 0x01, 0x00, 0x00, 0x3C, 0x40}), {},
     0, "unexpected status byte 0x00"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, MidiEvents, testing::ValuesIn(EVENT_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

// A plain TEST, so it runs once and not per table row; the table's tests are registered under the
// Cases/ prefix. The intact first track must not come back as a partial result.
TEST(MidiEvents, FaultInALaterTrackGivesNoSong) {
  MidiTrackBuilder good, bad;
  good.note_on(0, 0, 60, 1).end();
  bad.event(0, {0xF5});
  auto song = parse_midi(MidiFileBuilder().track(good).track(bad).build());
  ASSERT_FALSE(song);
  EXPECT_EQ(song.error(), "unexpected status byte 0xf5");
}

// --- Damaged files ---------------------------------------------------------------------

bool is_known_message(const std::string& m) {
  static const char* const known[] = {"not a MIDI file", "short header",    "zero time division",
                                      "bad delta time",  "truncated event", "bad sysex length",
                                      "bad meta length", "truncated meta"};
  for (const char* k : known)
    if (m == k) return true;
  // The prefix is 25 characters and two hex digits make 27. Cutting at 23 keeps the "0x", so the
  // rest is compared as text like "0xf5"; with equal lengths and lowercase digits, text order is
  // numeric order.
  if (m.size() == 27 && m.starts_with("unexpected status byte 0x")) {
    const std::string hex = m.substr(23);
    // 0x00 stands for missing running status. F0, F7 and FF are excluded since they begin sysex
    // and meta events, which the parser handles, and statuses below F0 are channel messages.
    return hex == "0x00" || (hex >= "0xf1" && hex <= "0xfe" && hex != "0xf7" && hex != "0xff");
  }
  return false;
}

// Holds what must be true of any parsed song, whatever the input. A failing ASSERT leaves only
// this function, so the caller's loop carries on with its next input.
void check_song(const MidiSong& s) {
  ASSERT_NE(s.division, 0);
  for (const auto& t : s.tracks) {
    std::uint64_t last = 0;
    for (const auto& e : t.events) {
      // Equal ticks are allowed, since a delta of 0 is normal; going backwards is not.
      ASSERT_GE(e.tick, last);
      last = e.tick;
      ASSERT_LE(static_cast<int>(e.kind), 5);
      ASSERT_LT(e.channel, 16);
      if (e.kind == K::Tempo) {
        ASSERT_GE(e.tempo, 1u);
        // A tempo comes from three bytes, so it stays below 2^24, and a stored 0 is raised to 1.
        ASSERT_LT(e.tempo, 1u << 24);
      } else if (e.kind != K::PitchBend) {
        // Pitch bends are exempt because their two bytes hold a signed 16-bit value, so either
        // byte can exceed 127.
        ASSERT_LT(e.data1, 128);
        ASSERT_LT(e.data2, 128);
      }
    }
    ASSERT_LE(last, t.end_tick);
  }
}

// Packs many parser paths into one small file so that cuts and edits can hit them: meta, sysex,
// running status, a foreign chunk between the tracks, and deltas of one, two (200 and 0x80) and
// three bytes (0x4000).
Bytes sample_song() {
  MidiTrackBuilder a, b;
  const std::uint8_t text[] = {'s', 'o', 'n', 'g'};
  const std::uint8_t sx[] = {0x7E, 0x7F, 0x09, 0x01, 0xF7};
  a.tempo(0, 400000).meta(0, 0x03, text).sysex(0, sx).program(0, 0, 3).controller(0, 0, 7, 90);
  for (std::uint32_t i = 0; i < 8; ++i)
    a.note_on(i * 10, 0, static_cast<std::uint8_t>(60 + i), 100)
        .event(5, {static_cast<std::uint8_t>(60 + i), 0});
  a.pitch_bend(3, 0, 9000).end(200);
  b.program(0, 9, 0).note_on(0x4000, 9, 36, 127).note_off(0x80, 9, 36).end();
  return MidiFileBuilder(0x1E0).track(a).chunk("JUNK", text).track(b).build();
}

TEST(MidiDamaged, EveryTruncationGivesAResultOrAKnownMessage) {
  const Bytes full = sample_song();
  ASSERT_TRUE(parse_midi(full));
  // The upper bound is included, so the last round parses the complete file.
  for (std::size_t n = 0; n <= full.size(); ++n) {
    const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    auto song = parse_midi(cut);
    if (!song) {
      ASSERT_TRUE(is_known_message(song.error())) << n << ": " << song.error();
      continue;
    }
    // No file shorter than the 14-byte header may parse.
    ASSERT_GE(n, 14u);
    check_song(*song);
  }
}

TEST(MidiDamaged, SeededMutationsNeverEscapeTheMessages) {
  // The fixed seed, together with plain remainders in place of the library's distributions, whose
  // results differ between implementations, makes a failing iteration number reproducible.
  std::mt19937 rng(20261216);
  const Bytes base = sample_song();
  int parsed = 0;
  for (int iter = 0; iter < 4000; ++iter) {
    Bytes f = base;
    const int edits = 1 + static_cast<int>(rng() % 5);
    // Erasing shrinks the file, and the empty check keeps the remainder by f.size() from dividing
    // by zero.
    for (int k = 0; k < edits && !f.empty(); ++k) {
      const std::size_t at = rng() % f.size();
      switch (rng() % 4) {
        case 0:
          f[at] = static_cast<std::uint8_t>(rng());
          break;
        case 1:
          f[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
          break;
        case 2:
          f.erase(f.begin() + static_cast<std::ptrdiff_t>(at));
          break;
        default:
          // Both values have the top bit set, so inside a delta or length they prolong the number,
          // and where a data byte was expected they can look like a status.
          f[at] = (rng() & 1) ? 0xFF : 0x80;
          break;
      }
    }
    auto song = parse_midi(f);
    if (!song) {
      ASSERT_TRUE(is_known_message(song.error())) << iter << ": " << song.error();
      continue;
    }
    ++parsed;
    check_song(*song);
  }
  // Makes sure check_song really ran on a fair share of the inputs; if nearly every mutation were
  // rejected, the loop would pass while testing little beyond the messages.
  EXPECT_GT(parsed, 100);
}

}  // namespace
}  // namespace gw::midi_test
