#include "gravewick/audio/sequencer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testkit/midi_writer.h"
#include "testkit/timbre_writer.h"
#include "testkit/wait.h"

namespace gw::sequencer_test {
namespace {

MidiEvent note_on(std::uint64_t tick, std::uint8_t ch, std::uint8_t key, std::uint8_t vel = 100) {
  return {.tick = tick, .kind = MidiEventKind::NoteOn, .channel = ch, .data1 = key, .data2 = vel};
}
MidiEvent note_off(std::uint64_t tick, std::uint8_t ch, std::uint8_t key) {
  return {.tick = tick, .kind = MidiEventKind::NoteOff, .channel = ch, .data1 = key};
}
MidiEvent cc(std::uint64_t tick, std::uint8_t ch, std::uint8_t number, std::uint8_t value) {
  return {.tick = tick,
          .kind = MidiEventKind::Controller,
          .channel = ch,
          .data1 = number,
          .data2 = value};
}
MidiEvent program(std::uint64_t tick, std::uint8_t ch, std::uint8_t p) {
  return {.tick = tick, .kind = MidiEventKind::Program, .channel = ch, .data1 = p};
}
MidiEvent tempo(std::uint64_t tick, std::uint32_t micros) {
  return {.tick = tick, .kind = MidiEventKind::Tempo, .tempo = micros};
}

// Tracks that end at `end_tick` (by default long after their events).
MidiSong song_of(std::vector<std::vector<MidiEvent>> tracks, std::int32_t division = 96,
                 std::uint64_t end_tick = 100000) {
  MidiSong song;
  song.division = division;
  for (auto& events : tracks) {
    MidiTrack t;
    t.end_tick = end_tick;
    t.events = std::move(events);
    song.tracks.push_back(std::move(t));
  }
  return song;
}

// Records 0-127 a steady tone that never releases on its own (release rate 0), program 5 an
// octave up, percussion key 38 sounding note 50.
TimbreBank test_bank(std::uint8_t release = 0) {
  std::vector<testkit::TimbreSpec> specs(256);
  for (auto& s : specs) {
    s.modulator.level = 63;
    s.carrier.sustaining = true;
    s.carrier.release = release;
    s.modulator.release = release;
  }
  specs[5].note = 12;
  specs[128 + 38].note = 50;
  return *parse_timbres(testkit::timbre_bank(specs));
}

// Renders one piece (64 frames) at a time until a voice exists; returns its start sample.
std::uint64_t first_note_start(MidiPlayer& p) {
  std::vector<std::int16_t> piece(RENDER_PIECE);
  for (int i = 0; i < 10000 && p.voices.empty(); ++i) p.render(piece);
  EXPECT_FALSE(p.voices.empty());
  return p.voices.empty() ? 0 : p.voices[0].start_sample;
}

struct TimingCase {
  const char* name;
  std::vector<MidiEvent> events;
  std::int32_t division;
  std::uint64_t
      start;  // hand-computed: 64 * the first piece whose floor(tick_pos) reaches the note
};

TEST(MidiPlayerTiming, NotesStartAtTheFirstPieceTheirTickIsDue) {
  // 96 ticks per quarter at 500000 us: 96 / 22050 ticks per frame, 0.278639 per piece.
  const TimingCase cases[] = {
      {"tick 0", {note_on(0, 0, 60)}, 96, 0},
      {"tick 1", {note_on(1, 0, 60)}, 96, 256},     // 1 / 0.278639 = 3.59 -> piece 4
      {"tick 10", {note_on(10, 0, 60)}, 96, 2304},  // 35.9 -> piece 36
      {"fast tempo", {tempo(0, 250000), note_on(10, 0, 60)}, 96, 1152},  // 17.9 -> 18
      // Tempo halves at tick 2 (due at piece 8, tick_pos 2.229), then 0.557279 per piece:
      // 2.229 + 4 * 0.557 = 4.458 -> piece 12.
      {"tempo change", {tempo(0, 500000), tempo(2, 250000), note_on(4, 0, 60)}, 96, 768},
      {"division 192", {note_on(10, 0, 60)}, 192, 1152},
      // SMPTE, 1000 ticks per second: 1.4512 per piece, 10 / 1.4512 = 6.89 -> piece 7.
      {"smpte", {tempo(0, 250000), note_on(10, 0, 60)}, -1000, 448},
  };
  const TimbreBank bank = test_bank();
  for (const auto& c : cases) {
    MidiPlayer p(song_of({c.events}, c.division), bank, 44100.0);
    EXPECT_EQ(first_note_start(p), c.start) << c.name;
  }
}

TEST(MidiPlayerTiming, ABufferIsRenderedInPiecesOf128Values) {
  MidiPlayer p(song_of({{note_on(0, 0, 60)}}), test_bank(), 44100.0);
  std::vector<std::int16_t> out(44100, 7);
  p.render(out);
  EXPECT_EQ(p.sample_clock, 22050u);
  EXPECT_NEAR(p.tick_pos, 96.0, 1e-9);
  EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](std::int16_t v) { return v != 0; }));
  EXPECT_TRUE(std::none_of(out.begin(), out.end(), [](std::int16_t v) { return v == -32768; }));
}

TEST(MidiPlayer, NoTracksIsSilentForEver) {
  MidiPlayer p(song_of({}), test_bank(), 44100.0);
  std::vector<std::int16_t> out(1000, 5);
  for (int i = 0; i < 3; ++i) p.render(out);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::int16_t v) { return v == 0; }));
}

TEST(MidiPlayer, NoteOffReleasesUnlessTheSustainPedalIsDown) {
  const TimbreBank bank = test_bank();
  MidiPlayer p(song_of({{note_on(0, 0, 60), note_on(0, 1, 60), cc(0, 1, 64, 127),
                         note_off(1, 0, 60), note_off(1, 1, 60), cc(2, 1, 64, 63)}}),
               bank, 44100.0);
  std::vector<std::int16_t> piece(RENDER_PIECE);
  p.render(piece);
  ASSERT_EQ(p.voices.size(), 2u);
  for (int i = 0; i < 4; ++i) p.render(piece);  // tick 1
  EXPECT_EQ(p.voices[0].carrier.env_state, EnvState::Release);
  EXPECT_NE(p.voices[1].carrier.env_state, EnvState::Release);
  EXPECT_TRUE(p.voices[1].sustained);
  for (int i = 0; i < 4; ++i) p.render(piece);  // tick 2: pedal up
  EXPECT_EQ(p.voices[1].carrier.env_state, EnvState::Release);
  EXPECT_FALSE(p.voices[1].sustained);
}

TEST(MidiPlayer, ProgramsAndPercussionChooseTimbres) {
  const TimbreBank bank = test_bank();
  MidiPlayer p(song_of({{note_on(0, 0, 60), program(0, 1, 5), note_on(0, 1, 60), cc(0, 2, 112, 5),
                         note_on(0, 2, 48), note_on(0, 9, 38)}}),
               bank, 44100.0);
  std::vector<std::int16_t> piece(RENDER_PIECE);
  p.render(piece);
  ASSERT_EQ(p.voices.size(), 4u);
  auto expect = [&](const Timbre& t, double pitch, std::optional<double> bend) {
    return FmVoice::create(t, pitch, bend, 100, 100, 127, 64, 0, 0, 0, 44100.0).frequency;
  };
  EXPECT_DOUBLE_EQ(p.voices[0].frequency, expect(bank.timbres[0], 60, 0.0));
  EXPECT_DOUBLE_EQ(p.voices[1].frequency, expect(bank.timbres[5], 72, 0.0));
  EXPECT_DOUBLE_EQ(p.voices[2].frequency, expect(bank.timbres[5], 60, 0.0));
  EXPECT_DOUBLE_EQ(p.voices[3].frequency, expect(bank.timbres[166], 50, std::nullopt));
  EXPECT_DOUBLE_EQ(p.voices[1].frequency, 2.0 * p.voices[0].frequency);
}

TEST(MidiPlayer, ControllersReachChannelState) {
  MidiPlayer p(song_of({{cc(0, 0, 6, 12), cc(0, 1, 100, 0), cc(0, 1, 101, 0), cc(0, 1, 6, 12),
                         cc(0, 2, 113, 40), cc(0, 3, 7, 40), cc(0, 4, 7, 40), cc(0, 4, 121, 0),
                         note_on(0, 2, 60)}}),
               test_bank(), 44100.0);
  std::vector<std::int16_t> piece(RENDER_PIECE);
  p.render(piece);
  EXPECT_EQ(p.channels[0].bend_range, 2.0);
  EXPECT_EQ(p.channels[1].bend_range, 12.0);
  EXPECT_EQ(p.channels[2].volume, 40);
  EXPECT_EQ(p.channels[3].volume, 40);
  EXPECT_EQ(p.channels[4].volume, 100);
  EXPECT_DOUBLE_EQ(p.voices[0].level_db, FmVoice::level_and_pan(100, 40, 127, 64).level_db);
}

TEST(MidiPlayer, PitchBendReachesEveryVoiceOfTheChannel) {
  const auto bend = [](std::uint64_t tick, std::uint8_t ch, std::uint16_t value) {
    return MidiEvent{.tick = tick,
                     .kind = MidiEventKind::PitchBend,
                     .channel = ch,
                     .data1 = static_cast<std::uint8_t>(value & 0xFF),
                     .data2 = static_cast<std::uint8_t>(value >> 8)};
  };
  MidiPlayer p(song_of({{note_on(0, 0, 60), note_on(0, 9, 38), note_on(0, 1, 60), cc(0, 1, 100, 0),
                         cc(0, 1, 101, 0), cc(0, 1, 6, 12), bend(1, 0, 4096),
                         bend(1, 9, static_cast<std::uint16_t>(-8192)), bend(1, 1, 4096)}}),
               test_bank(), 44100.0);
  std::vector<std::int16_t> piece(RENDER_PIECE);
  for (int i = 0; i < 5; ++i) p.render(piece);  // tick 1 is due at piece 4
  ASSERT_EQ(p.voices.size(), 3u);
  EXPECT_DOUBLE_EQ(p.channels[0].bend, 1.0);  // half of the default 2 semitones
  EXPECT_DOUBLE_EQ(p.voices[0].bend_ratio, std::exp2(1.0 / 12.0));
  EXPECT_DOUBLE_EQ(p.voices[1].bend_ratio, std::exp2(-2.0 / 12.0));  // percussion too
  EXPECT_DOUBLE_EQ(p.voices[2].bend_ratio, std::exp2(6.0 / 12.0));   // 12-semitone range
}

TEST(MidiPlayer, FullScaleSumsClipSymmetrically) {
  std::vector<MidiEvent> events{cc(0, 0, 7, 127)};
  for (std::uint8_t k = 0; k < 18; ++k) events.push_back(note_on(0, 0, 60, 127));
  for (std::uint8_t k = 0; k < 17; ++k) events.push_back(note_on(0, 0, 61 + k, 127));
  MidiPlayer p(song_of({events}), test_bank(), 44100.0);
  std::vector<std::int16_t> out(8820);
  p.render(out);
  EXPECT_EQ(*std::max_element(out.begin(), out.end()), 32767);
  EXPECT_EQ(*std::min_element(out.begin(), out.end()), -32767);
}

TEST(MidiPlayer, TheNineteenthNoteStealsTheOldestVoice) {
  std::vector<MidiEvent> events;
  for (std::uint8_t k = 0; k < 19; ++k) events.push_back(note_on(0, 0, 40 + k));
  MidiPlayer p(song_of({events}), test_bank(), 44100.0);
  std::vector<std::int16_t> piece(RENDER_PIECE);
  p.render(piece);
  ASSERT_EQ(p.voices.size(), 18u);
  EXPECT_EQ(p.voices[0].note, 40 + 17);  // the last voice moved into the victim's place
  EXPECT_EQ(p.voices[17].note, 40 + 18);
}

TEST(MidiPlayer, StealingPrefersAReleasingVoice) {
  std::vector<MidiEvent> events;
  for (std::uint8_t k = 0; k < 18; ++k) events.push_back(note_on(0, 0, 40 + k));
  events.push_back(note_off(1, 0, 45));
  events.push_back(note_on(2, 0, 90));
  MidiPlayer p(song_of({events}), test_bank(), 44100.0);
  std::vector<std::int16_t> piece(RENDER_PIECE);
  for (int i = 0; i < 9; ++i) p.render(piece);  // tick 2 is due at piece 8
  ASSERT_EQ(p.voices.size(), 18u);
  EXPECT_EQ(p.voices[0].note, 40);
  EXPECT_EQ(p.voices[5].note, 40 + 17);
  EXPECT_EQ(p.voices[17].note, 90);
}

TEST(MidiPlayer, StealingTakesTheQuietestReleasingVoiceThenTheLaterOne) {
  TimbreBank bank = test_bank();
  bank.timbres[1].bytes[7] = 0x01;  // program 1: the carrier fades slowly after release
  std::vector<MidiEvent> events{program(0, 1, 1)};
  for (std::uint8_t k = 0; k < 15; ++k) events.push_back(note_on(0, 0, 40 + k));
  // Voices 15-17: a fading one between two that hold their level once released.
  for (std::uint8_t ch : std::initializer_list<std::uint8_t>{2, 1, 3})
    events.push_back(note_on(0, ch, 70));
  for (std::uint8_t ch : std::initializer_list<std::uint8_t>{1, 2, 3})
    events.push_back(note_off(1, ch, 70));
  events.push_back(note_on(2, 0, 90));  // steals the fading voice
  events.push_back(note_on(3, 0, 91));  // then the later of the two equal ones
  MidiPlayer p(song_of({events}), bank, 44100.0);
  std::vector<std::int16_t> piece(RENDER_PIECE);
  for (int i = 0; i < 8; ++i) p.render(piece);
  ASSERT_EQ(p.voices.size(), 18u);
  ASSERT_EQ(p.voices[16].channel, 1);
  ASSERT_EQ(p.voices[16].carrier.env_state, EnvState::Release);
  EXPECT_GT(p.voices[16].carrier.env_db, 0.0);
  EXPECT_EQ(p.voices[15].carrier.env_db, 0.0);
  p.render(piece);  // tick 2 is due at piece 8
  ASSERT_EQ(p.voices.size(), 18u);
  EXPECT_EQ(p.voices[15].channel, 2);
  EXPECT_EQ(p.voices[16].channel, 3);
  EXPECT_EQ(p.voices[17].note, 90);
  for (int i = 0; i < 3; ++i) p.render(piece);  // tick 3 at piece 11
  ASSERT_EQ(p.voices.size(), 18u);
  EXPECT_EQ(p.voices[15].channel, 2);
  EXPECT_EQ(p.voices[16].note, 90);
  EXPECT_EQ(p.voices[17].note, 91);
}

TEST(MidiPlayer, OneNoteSongRestartsEveryTickAndKeepsItsTempo) {
  MidiPlayer p(song_of({{tempo(0, 250000), note_on(0, 0, 60)}}, 96, 0), test_bank(), 44100.0);
  std::vector<std::int16_t> piece(RENDER_PIECE);
  p.render(piece);
  EXPECT_EQ(p.cursors[0].offset, 1u);
  for (int i = 0; i < 2; ++i) p.render(piece);  // 0.557 ticks per piece: tick 1 at piece 2
  EXPECT_EQ(p.cursors[0].offset, 2u);
  EXPECT_EQ(p.tempo, 250000.0);
  EXPECT_EQ(p.cursors[0].next, 0u);
  EXPECT_TRUE(p.voices.empty());  // each note is released in its own piece, before it sounds
}

TEST(MidiPlayer, SongLoopJumpsBackWithoutAGap) {
  // Loop from tick 2 to tick 10 on track 0; track 1 plays a note at tick 4.
  MidiPlayer p(song_of({{cc(2, 0, 116, 0), cc(10, 0, 117, 0)}, {note_on(4, 1, 60)}}), test_bank(),
               44100.0);
  std::vector<std::int16_t> piece(RENDER_PIECE);
  while (p.tick_pos < 13.0) p.render(piece);  // past the loop end
  EXPECT_EQ(p.song_loop, 10u);
  EXPECT_EQ(p.cursors[0].offset, 8u);
  EXPECT_EQ(p.cursors[1].offset, 8u);
  ASSERT_EQ(p.voices.size(), 2u);  // the note again, at tick 12
  while (p.tick_pos < 21.0) p.render(piece);
  EXPECT_EQ(p.song_loop, 18u);
  EXPECT_EQ(p.voices.size(), 3u);
  EXPECT_EQ(p.cursors[0].offset, 16u);
}

TEST(MidiPlayer, TrackLoopRepeatsAndLoopEndsWithoutStartsDoNothing) {
  MidiPlayer p(song_of({{cc(0, 0, 117, 0), cc(0, 0, 119, 0), cc(1, 0, 118, 0), note_on(2, 0, 60),
                         cc(5, 0, 119, 0)}}),
               test_bank(), 44100.0);
  std::vector<std::int16_t> piece(RENDER_PIECE);
  p.render(piece);
  EXPECT_EQ(p.cursors[0].offset, 0u);
  EXPECT_FALSE(p.song_loop);
  // The loop end at tick 5 moves the note to 6 and itself to 9, which moves the note to 10.
  while (p.tick_pos < 10.0) p.render(piece);
  EXPECT_EQ(p.cursors[0].offset, 8u);
  EXPECT_EQ(p.cursors[0].next, 3u);
  EXPECT_EQ(p.voices.size(), 2u);
  while (p.tick_pos < 11.0) p.render(piece);
  EXPECT_EQ(p.voices.size(), 3u);
}

// At 1 microsecond per quarter note and division 32767 the song moves 743015.87 ticks per
// frame, 47.5 million per piece.
constexpr std::int32_t FAST_DIVISION = 32767;
constexpr double FAST_TICKS_PER_FRAME = 32767.0 * 1000000.0 / 44100.0;
// Tracks that end long after the few pieces rendered, so the song does not restart.
constexpr std::uint64_t FAR_END = 1'000'000'000'000;

struct ShortLoopCase {
  const char* name;
  std::vector<MidiEvent> events;
};

class MidiPlayerShortLoops : public ::testing::TestWithParam<ShortLoopCase> {};

// A loop pass shorter than one frame would advance the song by less than it plays: the loop
// ends and playback goes on past the loop end.
TEST_P(MidiPlayerShortLoops, EndAndPlaybackGoesOn) {
  const std::vector<MidiEvent>& events = GetParam().events;
  MidiPlayer p(song_of({events}, FAST_DIVISION, FAR_END), test_bank(), 44100.0);
  std::vector<std::int16_t> piece(RENDER_PIECE);
  for (int i = 0; i < 4; ++i) p.render(piece);
  EXPECT_EQ(p.cursors[0].offset, 0u);
  EXPECT_EQ(p.cursors[0].next, events.size());
  EXPECT_EQ(p.tempo, 1.0);
}

const ShortLoopCase SHORT_LOOPS[] = {
    {"SongLoopAtOneTick", {tempo(0, 1), cc(0, 0, 116, 0), cc(0, 0, 117, 0)}},
    {"TrackLoopAtOneTick", {tempo(0, 1), cc(0, 0, 118, 0), cc(0, 0, 119, 0)}},
    {"SongLoopShorterThanAFrame", {tempo(0, 1), cc(0, 0, 116, 0), cc(743015, 0, 117, 0)}},
    {"TrackLoopShorterThanAFrame", {tempo(0, 1), cc(0, 0, 118, 0), cc(743015, 0, 119, 0)}},
};

INSTANTIATE_TEST_SUITE_P(Cases, MidiPlayerShortLoops, ::testing::ValuesIn(SHORT_LOOPS),
                         [](const auto& p) { return std::string(p.param.name); });

// The test kit's 41-byte songs as midi-render plays them: a quarter of a second in one call,
// which finishes at once.
TEST(MidiPlayer, ZeroSpanLoopSongsEndTheirLoops) {
  for (const auto& [start, end] : {std::pair<std::uint8_t, std::uint8_t>{116, 117}, {118, 119}}) {
    const Bytes file = testkit::zero_span_loop_song(start, end);
    EXPECT_EQ(file.size(), 41u);
    auto song = parse_midi(file);
    ASSERT_TRUE(song) << song.error();
    ASSERT_EQ(song->tracks.size(), 1u);
    ASSERT_EQ(song->tracks[0].events.size(), 3u);
    MidiPlayer p(std::move(*song), test_bank(), 44100.0);
    std::vector<std::int16_t> quarter_second(22050);
    p.render(quarter_second);
    EXPECT_EQ(p.sample_clock, 11025u);
    // The loop end is passed over and the song restarts after its end, in every piece; a
    // loop pass per tick would take the 47.5 million ticks of each piece one by one.
    EXPECT_EQ(p.cursors[0].next, 0u) << int{start};
    EXPECT_FALSE(p.song_loop) << int{start};
  }
}

TEST(MidiPlayer, ALoopOfOneFrameStillRepeats) {
  const auto span = static_cast<std::uint64_t>(std::ceil(FAST_TICKS_PER_FRAME));  // 743016
  MidiPlayer p(
      song_of({{tempo(0, 1), cc(0, 0, 118, 0), cc(span, 0, 119, 0)}}, FAST_DIVISION, FAR_END),
      test_bank(), 44100.0);
  std::vector<std::int16_t> piece(RENDER_PIECE);
  p.render(piece);
  p.render(piece);
  // The second dispatch is at tick 47553015 (64 frames): 63 whole passes fit before it.
  EXPECT_EQ(p.cursors[0].offset, 63 * span);
  EXPECT_EQ(p.cursors[0].next, 2u);
}

// A loop whose own tempo is slow where it ends while the song advances at a fast one: each
// pass moves one tick of 47.5 million. Loop ends past the jump budget of a piece end their loop.
TEST(MidiPlayer, APieceMakesAtMost128LoopJumps) {
  MidiPlayer p(song_of({{cc(0, 0, 118, 0), tempo(0, 1), tempo(1, 0xFFFFFF), cc(1, 0, 119, 0)},
                        {tempo(2, 1)}},
                       FAST_DIVISION, FAR_END),
               test_bank(), 44100.0);
  std::vector<std::int16_t> piece(RENDER_PIECE);
  for (int i = 0; i < 3; ++i) p.render(piece);
  EXPECT_EQ(p.cursors[0].offset, MAX_LOOP_JUMPS_PER_PIECE);
  EXPECT_EQ(p.cursors[0].next, 4u);
  EXPECT_EQ(p.tempo, 1.0);
}

struct EnableCase {
  std::vector<MidiEvent> events;
  bool enabled;
};

TEST(TrackEnabledFlags, ControllersAtTheFirstTickDecide) {
  const EnableCase cases[] = {
      {{}, true},
      {{note_on(0, 0, 60)}, true},
      {{cc(0, 0, 110, 5)}, false},
      {{cc(0, 0, 110, 5), cc(0, 0, 110, 7)}, true},
      {{cc(0, 0, 110, 7), cc(0, 0, 111, 127)}, false},
      {{cc(0, 0, 111, 5)}, true},
      {{note_on(3, 0, 60), cc(3, 0, 110, 4)}, true},
      {{note_on(3, 0, 60), cc(4, 0, 110, 5)}, true},  // not at the first tick
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const MidiSong song = song_of({cases[i].events});
    EXPECT_EQ(track_enabled_flags(song.tracks), std::vector<bool>{cases[i].enabled}) << i;
  }
}

TEST(MidiPlayer, ADisabledTrackStillSetsTheTempo) {
  MidiPlayer p(song_of({{cc(0, 0, 111, 4), tempo(0, 250000), note_on(0, 0, 60)}}), test_bank(),
               44100.0);
  std::vector<std::int16_t> piece(RENDER_PIECE);
  p.render(piece);
  EXPECT_EQ(p.tempo, 250000.0);
  EXPECT_TRUE(p.voices.empty());
}

MidiSong parsed_song() {
  testkit::MidiTrackBuilder t;
  t.tempo(0, 400000)
      .program(0, 0, 5)
      .note_on(0, 0, 60, 100)
      .pitch_bend(48, 0, 12000)
      .note_on(0, 9, 38, 90)
      .note_off(96, 0, 60)
      .end(24);
  return *parse_midi(testkit::MidiFileBuilder(96).track(t).build());
}

TEST(MidiPlayer, RenderingIsDeterministicAndIndependentOfBufferSplits) {
  const TimbreBank bank = test_bank(8);
  MidiPlayer a(parsed_song(), bank, 44100.0);
  MidiPlayer b(parsed_song(), bank, 44100.0);
  std::vector<std::int16_t> whole(44100 * 4);
  a.render(whole);
  std::vector<std::int16_t> split(whole.size());
  for (std::size_t at = 0; at < split.size(); at += 1280) {
    b.render(std::span(split).subspan(at, std::min<std::size_t>(1280, split.size() - at)));
  }
  EXPECT_EQ(whole, split);
  EXPECT_TRUE(std::any_of(whole.begin(), whole.end(), [](std::int16_t v) { return v != 0; }));
}

TEST(MusicThread, SendsHalfSecondBlocksOfTheSong) {
  const TimbreBank bank = test_bank(8);
  ProducerThread producer;
  Result<PcmReceiver> spawned = spawn_music_thread(parsed_song(), bank, producer);
  ASSERT_TRUE(spawned.has_value());
  ASSERT_TRUE(producer.joinable());
  PcmReceiver& rx = *spawned;
  MidiPlayer reference(parsed_song(), bank, 44100.0);
  for (int i = 0; i < 3; ++i) {
    std::optional<PcmBlock> block;
    ASSERT_TRUE(testkit::wait_until([&] { return (block = rx.try_receive()).has_value(); }));
    PcmBlock expected(MUSIC_BLOCK_VALUES);
    reference.render(expected);
    EXPECT_EQ(*block, expected) << i;
  }
}

TEST(MusicThread, EndsWhenTheReceiverIsDropped) {
  auto [tx, rx] = make_pcm_channel();
  std::thread producer(music_thread_main, std::move(tx), parsed_song(), test_bank(8));
  // Once the queue is full the thread waits in its send (or is about to): drop the receiver.
  EXPECT_TRUE(testkit::wait_until([&] { return rx.queued() == PCM_CHANNEL_CAPACITY; }));
  { PcmReceiver gone = std::move(rx); }
  producer.join();  // returns only because the pending send failed
  SUCCEED();
}

}  // namespace
}  // namespace gw::sequencer_test
