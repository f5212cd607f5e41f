/*
 * Plays a parsed MIDI song into interleaved stereo, one short piece at a time. Each piece applies
 * the events that are due, starts the song over if all tracks have run out, mixes the voices and
 * then moves the sample and tick clocks on. Tracks keep their own place and tick offset, and loops
 * raise the offsets instead of turning the tick clock back. The thread functions run one player
 * and pass on its blocks until a send fails.
 */
#include "gravewick/audio/sequencer.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "engine/numeric.h"

namespace gw {
namespace {

bool is_enabling_value(std::uint8_t v) {
  return v == 4 || v == 7 || v == 127;
}

bool is_controller(const MidiEvent& e, std::uint8_t number) {
  return e.kind == MidiEventKind::Controller && e.data1 == number;
}

}  // namespace

// An enabling 111 turns the track off whatever else is there; where 110 occurs, at least one must
// be enabling. At the first tick, 110 with values 5 and 7 leaves the track on, 110 with 5 alone
// turns it off.
std::vector<bool> track_enabled_flags(std::span<const MidiTrack> tracks) {
  std::vector<bool> flags;
  flags.reserve(tracks.size());
  for (const MidiTrack& track : tracks) {
    if (track.events.empty()) {
      flags.push_back(true);
      continue;
    }
    const std::uint64_t first = track.events.front().tick;
    bool disabled = false;
    bool any_110 = false;
    bool enabling_110 = false;
    for (const MidiEvent& e : track.events) {
      if (e.tick > first) break;
      if (is_controller(e, 111) && is_enabling_value(e.data2)) disabled = true;
      if (is_controller(e, 110)) {
        any_110 = true;
        if (is_enabling_value(e.data2)) enabling_110 = true;
      }
    }
    flags.push_back(!disabled && (!any_110 || enabling_110));
  }
  return flags;
}

// Members are initialised in declaration order, so song is filled before the flags and cursors are
// made from it.
MidiPlayer::MidiPlayer(MidiSong song_in, const TimbreBank& bank, double rate)
    : song(std::move(song_in)),
      track_enabled(track_enabled_flags(song.tracks)),
      timbres(bank),
      cursors(song.tracks.size()),
      sample_rate(rate) {
  voices.reserve(MAX_FM_VOICES);
}

// A positive division counts ticks per quarter note: 480 at tempo 500000 and 44100 Hz gives about
// 0.0218 ticks a frame. Otherwise its negative is ticks per second and tempo plays no part.
double MidiPlayer::ticks_per_frame() const {
  if (song.division > 0) {
    return static_cast<double>(song.division) * 1000000.0 / (tempo * sample_rate);
  }
  return -static_cast<double>(song.division) / sample_rate;
}

void MidiPlayer::render(std::span<std::int16_t> out) {
  for (std::size_t start = 0; start < out.size(); start += RENDER_PIECE) {
    const std::span<std::int16_t> piece =
        out.subspan(start, std::min(RENDER_PIECE, out.size() - start));
    // Fixed before dispatch, so a tempo event in this piece changes how far tick_pos moves
    // afterwards, not which events are due now.
    const auto now = saturate_trunc<std::uint64_t>(std::floor(tick_pos));
    dispatch(now);
    restart_if_ended(now);
    mix(piece);
    const std::uint64_t frames = piece.size() / 2;
    sample_clock += frames;
    tick_pos += static_cast<double>(frames) * ticks_per_frame();
    std::erase_if(voices, [](const FmVoice& v) { return v.finished(); });
  }
}

bool MidiPlayer::loop_too_short(std::uint64_t span) const {
  return loop_jumps_ >= MAX_LOOP_JUMPS_PER_PIECE || static_cast<double>(span) < ticks_per_frame();
}

void MidiPlayer::dispatch(std::uint64_t now) {
  loop_jumps_ = 0;
  std::size_t track = 0;
  while (track < song.tracks.size()) {
    const std::vector<MidiEvent>& events = song.tracks[track].events;
    TrackCursor& cursor = cursors[track];
    bool restart = false;
    while (cursor.next < events.size() && events[cursor.next].tick + cursor.offset <= now) {
      const MidiEvent event = events[cursor.next];
      // Stepped on before apply, since 118 stores this index as its loop start and a jump
      // overwrites it.
      ++cursor.next;
      if (apply(track, event)) {
        restart = true;
        break;
      }
    }
    // A song loop moves the cursors of tracks already passed too, so the walk begins again at
    // track 0.
    track = restart ? 0 : track + 1;
  }
}

bool MidiPlayer::apply(std::size_t track, const MidiEvent& event) {
  // Comes before the enabled check, so a disabled track still sets the tempo.
  if (event.kind == MidiEventKind::Tempo) {
    tempo = static_cast<double>(event.tempo);
    return false;
  }
  if (!track_enabled[track]) return false;
  const std::uint8_t ch = event.channel & 0x0F;
  switch (event.kind) {
    case MidiEventKind::NoteOn:
      note_on(ch, event.data1 & 0x7F, event.data2);
      return false;
    case MidiEventKind::NoteOff:
      note_off(ch, event.data1);
      return false;
    case MidiEventKind::Program:
      channels[ch].program = event.data1 & 0x7F;
      return false;
    case MidiEventKind::PitchBend: {
      // The two bytes form a signed 16-bit value, low byte first: 0 and 16 give 4096, half of
      // 8192, so a range of 2 bends by 1 semitone.
      const auto raw = static_cast<std::int16_t>(
          static_cast<std::uint16_t>(event.data1 | (static_cast<unsigned>(event.data2) << 8)));
      MidiChannel& c = channels[ch];
      c.bend = static_cast<double>(raw) / 8192.0 * c.bend_range;
      const double ratio = std::exp2(c.bend / 12.0);
      for (FmVoice& v : voices) {
        if (v.channel == ch) v.bend_ratio = ratio;
      }
      return false;
    }
    case MidiEventKind::Controller:
      return controller(track, event);
    case MidiEventKind::Tempo:
      break;
  }
  return false;
}

bool MidiPlayer::controller(std::size_t track, const MidiEvent& event) {
  const std::uint8_t ch = event.channel & 0x0F;
  const std::uint8_t value = event.data2;
  MidiChannel& c = channels[ch];
  TrackCursor& cursor = cursors[track];
  switch (event.data1) {
    case 6:
      // Both RPN halves start at 127, so data entry is ignored until 100 and 101 have selected 0.
      if (c.rpn_lsb == 0 && c.rpn_msb == 0) c.bend_range = value;
      break;
    case 7:
    case 113:
      c.volume = value;
      update_channel_levels(ch);
      break;
    case 10:
      c.pan = value;
      update_channel_levels(ch);
      break;
    case 11:
      c.expression = value;
      update_channel_levels(ch);
      break;
    case 64:
      c.sustain = value >= 64;
      // Lifting the pedal releases just the voices whose note-off came while it was down; keys
      // still held play on.
      if (!c.sustain) {
        for (FmVoice& v : voices) {
          if (v.channel == ch && v.sustained) {
            v.sustained = false;
            v.release();
          }
        }
      }
      break;
    case 100:
      c.rpn_lsb = value;
      break;
    case 101:
      c.rpn_msb = value;
      break;
    case 112:
      c.program = value & 0x7F;
      break;
    case 116:
      song_loop = event.tick + cursor.offset;
      break;
    case 117: {
      if (!song_loop) break;
      const std::uint64_t at = event.tick + cursor.offset;
      if (loop_too_short(at > *song_loop ? at - *song_loop : 0)) break;
      ++loop_jumps_;
      // The song jumps by shifting its tracks later. With the start at 100 and the end at 500, d
      // is 400: a track at offset 0 goes back to its first event at or after tick 100, which now
      // falls due at 500 or later, and the loop start moves to 500 for the next pass.
      const std::uint64_t d = at > *song_loop ? at - *song_loop : 1;
      for (std::size_t t = 0; t < song.tracks.size(); ++t) {
        TrackCursor& tc = cursors[t];
        // Taken from the old offset, so it must come before the offset is raised.
        const std::uint64_t target = *song_loop > tc.offset ? *song_loop - tc.offset : 0;
        tc.offset += d;
        const std::vector<MidiEvent>& events = song.tracks[t].events;
        const auto it = std::partition_point(events.begin(), events.end(),
                                             [&](const MidiEvent& e) { return e.tick < target; });
        tc.next = static_cast<std::uint64_t>(it - events.begin());
      }
      *song_loop += d;
      return true;
    }
    case 118:
      cursor.loop_point = TrackLoopPoint{.index = cursor.next, .tick = event.tick};
      break;
    case 119: {
      if (!cursor.loop_point) break;
      const TrackLoopPoint lp = *cursor.loop_point;
      if (loop_too_short(event.tick > lp.tick ? event.tick - lp.tick : 0)) break;
      ++loop_jumps_;
      // Only this track shifts: going from 300 back to 100 adds 200 to a zero offset, so its event
      // at 150 plays next at 350.
      cursor.offset += event.tick > lp.tick ? event.tick - lp.tick : 1;
      cursor.next = lp.index;
      return true;
    }
    case 120:
    case 123:
      for (FmVoice& v : voices) {
        if (v.channel == ch) v.release();
      }
      break;
    case 121:
      c = MidiChannel{};
      break;
    default:
      break;
  }
  return false;
}

void MidiPlayer::update_channel_levels(std::uint8_t ch) {
  const MidiChannel& c = channels[ch];
  for (FmVoice& v : voices) {
    if (v.channel != ch) continue;
    const VoiceLevel level = FmVoice::level_and_pan(v.velocity, c.volume, c.expression, c.pan);
    v.level_db = level.level_db;
    v.pan = level.pan;
  }
}

void MidiPlayer::note_on(std::uint8_t ch, std::uint8_t key, std::uint8_t velocity) {
  const MidiChannel& c = channels[ch];
  const bool percussion = ch == PERCUSSION_CHANNEL;
  // Melodic programs use 0 to 127 and drums 128 plus the key, which apply has masked to 7 bits, so
  // key 36 picks 164 and the index stays below 256.
  const Timbre& timbre = timbres.timbres[percussion ? 128u + key : c.program & 0x7Fu];
  const double offset = static_cast<double>(static_cast<std::int8_t>(timbre.bytes[11]));
  const double pitch = percussion ? offset : static_cast<double>(key) + offset;

  for (FmVoice& v : voices) {
    if (v.channel == ch && v.note == key) {
      v.release();
      v.sustained = false;
    }
  }

  // Makes room so the count stays at MAX_FM_VOICES: a voice in Release or Off goes first, and
  // failing that the one that started earliest.
  if (voices.size() >= MAX_FM_VOICES) {
    std::optional<std::size_t> victim;
    for (std::size_t i = 0; i < voices.size(); ++i) {
      const EnvState s = voices[i].carrier.env_state;
      if (s != EnvState::Release && s != EnvState::Off) continue;
      // The quietest releasing voice; the later one on equal levels.
      if (!victim ||
          std::strong_order(voices[i].carrier.env_db, voices[*victim].carrier.env_db) >= 0) {
        victim = i;
      }
    }
    if (!victim) {
      victim = 0;
      for (std::size_t i = 1; i < voices.size(); ++i) {
        if (voices[i].start_sample < voices[*victim].start_sample) victim = i;
      }
    }
    if (*victim != voices.size() - 1) voices[*victim] = std::move(voices.back());
    voices.pop_back();
  }

  voices.push_back(
      FmVoice::create(timbre, pitch, percussion ? std::nullopt : std::optional<double>(c.bend),
                      velocity, c.volume, c.expression, c.pan, ch, key, sample_clock, sample_rate));
}

void MidiPlayer::note_off(std::uint8_t ch, std::uint8_t key) {
  const bool sustain = channels[ch].sustain;
  for (FmVoice& v : voices) {
    if (v.channel != ch || v.note != key) continue;
    const EnvState s = v.carrier.env_state;
    // A voice already fading is left alone, so the pedal cannot mark it.
    if (s != EnvState::Attack && s != EnvState::Decay && s != EnvState::Sustain) continue;
    if (sustain) {
      v.sustained = true;
    } else {
      v.release();
    }
  }
}

void MidiPlayer::restart_if_ended(std::uint64_t now) {
  // With no tracks the loop below would find nothing to wait for and restart every piece.
  if (song.tracks.empty()) return;
  for (std::size_t t = 0; t < song.tracks.size(); ++t) {
    const TrackCursor& c = cursors[t];
    if (c.next < song.tracks[t].events.size()) return;
    if (now < c.offset + song.tracks[t].end_tick) return;
  }
  for (FmVoice& v : voices) v.release();
  channels.fill(MidiChannel{});
  // The tick clock runs on, so offsets carry the restart: with now at 1000, an event at tick 0
  // falls due at 1001, in a later piece.
  for (TrackCursor& c : cursors)
    c = TrackCursor{.loop_point = std::nullopt, .next = 0, .offset = now + 1};
  song_loop.reset();
}

void MidiPlayer::mix(std::span<std::int16_t> piece) {
  const std::size_t frames = (piece.size() + 1) / 2;
  const double base = static_cast<double>(sample_clock) / sample_rate;
  for (std::size_t k = 0; k < frames; ++k) {
    const double t = static_cast<double>(k) / sample_rate + base;
    double left = 0.0;
    double right = 0.0;
    for (FmVoice& v : voices) {
      const double s = v.sample(sample_rate, t);
      left += s * v.pan[0];
      right += s * v.pan[1];
    }
    // Voice outputs that add up to 5 on one side reach the limit, 5 x 0.2 = 1; anything above is
    // clipped, which keeps the cast within 16 bits.
    left = std::clamp(left * 0.2, -1.0, 1.0);
    right = std::clamp(right * 0.2, -1.0, 1.0);
    piece[2 * k] = static_cast<std::int16_t>(left * 32767.0);
    if (2 * k + 1 < piece.size()) piece[2 * k + 1] = static_cast<std::int16_t>(right * 32767.0);
  }
}

void music_thread_main(PcmSender sender, MidiSong song, TimbreBank bank) {
  MidiPlayer player(std::move(song), bank, MUSIC_SAMPLE_RATE);
  // Each send hands back a block the mixer has played (empty at first): its storage is
  // refilled, so blocks are allocated only until the channel's ring is full of them.
  PcmBlock block;
  for (;;) {
    block.assign(MUSIC_BLOCK_VALUES, 0);
    player.render(block);
    if (!sender.exchange(block)) return;
  }
}

Result<PcmReceiver> spawn_music_thread(MidiSong song, TimbreBank bank, ProducerThread& thread) {
  auto [sender, receiver] = make_pcm_channel();
  try {
    thread.start(music_thread_main, std::move(sender), std::move(song), std::move(bank));
  } catch (const std::system_error& e) {
    return fail(ErrorKind::Other, fmt::format("cannot start the music thread: {}", e.what()));
  }
  // A structured binding is not moved implicitly on return, so the move is spelled out.
  return std::move(receiver);
}

}  // namespace gw
