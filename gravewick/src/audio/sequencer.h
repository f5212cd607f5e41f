// The MIDI sequencer: plays a parsed song through the FM voices, 16 channels and at most 18
// voices, following the song's loop controllers (116/117 song loop, 118/119 track loop) and
// starting again when every track has ended; and the music thread that renders a song in
// half-second blocks into the mixer's music channel.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "engine/error.h"
#include "gravewick/audio/fm.h"
#include "gravewick/audio/midi.h"
#include "gravewick/audio/pcm_channel.h"
#include "gravewick/audio/producer_thread.h"

namespace gw {

inline constexpr std::size_t MIDI_CHANNELS = 16;
inline constexpr std::size_t MAX_FM_VOICES = 18;
inline constexpr std::uint8_t PERCUSSION_CHANNEL = 9;
inline constexpr std::size_t RENDER_PIECE = 128;  // values (64 frames) between dispatches
inline constexpr double MUSIC_SAMPLE_RATE = 44100.0;
inline constexpr std::size_t MUSIC_BLOCK_VALUES = 44100;  // 22050 frames, half a second
// Loop jumps one dispatch (one piece) may make, over all tracks. A loop that lasts at least one
// frame (see `MidiPlayer::loop_too_short`) jumps at most 65 times per 64-frame piece at a
// steady tempo; tempo changes inside a loop cannot make more of it.
inline constexpr std::size_t MAX_LOOP_JUMPS_PER_PIECE = 128;

struct MidiChannel {
  double bend = 0.0;  // semitones
  double bend_range = 2.0;
  std::uint8_t rpn_lsb = 127;
  std::uint8_t rpn_msb = 127;
  std::uint8_t program = 0;
  std::uint8_t volume = 100;
  std::uint8_t expression = 127;
  std::uint8_t pan = 64;
  bool sustain = false;
};

struct TrackLoopPoint {
  std::uint64_t index = 0;  // the event after the loop-start controller
  std::uint64_t tick = 0;   // the controller's own tick
};

struct TrackCursor {
  std::optional<TrackLoopPoint> loop_point;
  std::uint64_t next = 0;    // index of the next event
  std::uint64_t offset = 0;  // added to every event tick of the track
};

// Per track: whether its events other than tempo are played, from controllers 110 and 111
// among the events at the track's first tick.
std::vector<bool> track_enabled_flags(std::span<const MidiTrack> tracks);

// Renders a song to interleaved 16-bit stereo. Owned by one thread.
struct MidiPlayer {
  MidiPlayer(MidiSong song, const TimbreBank& timbres, double sample_rate);

  // Fills all of `out` with left/right samples, advancing the song. Events are applied every
  // 64 frames.
  void render(std::span<std::int16_t> out);

  std::optional<std::uint64_t> song_loop;
  MidiSong song;
  std::vector<bool> track_enabled;
  TimbreBank timbres;
  std::vector<TrackCursor> cursors;
  std::vector<FmVoice> voices;
  std::array<MidiChannel, MIDI_CHANNELS> channels{};
  double sample_rate = MUSIC_SAMPLE_RATE;
  double tick_pos = 0.0;
  double tempo = 500000.0;  // microseconds per quarter note
  std::uint64_t sample_clock = 0;

 private:
  void dispatch(std::uint64_t now);
  // A loop pass of `span` ticks that is shorter than one output frame ends its loop: playback
  // goes on past the loop end. So does any loop end once this piece has made
  // `MAX_LOOP_JUMPS_PER_PIECE` jumps. Either keeps a pass from advancing the song by less than
  // it plays, which would otherwise run for ever at a fast tempo.
  bool loop_too_short(std::uint64_t span) const;
  // Acts on one event of track `track`; true when cursors moved and the pass must restart.
  bool apply(std::size_t track, const MidiEvent& event);
  bool controller(std::size_t track, const MidiEvent& event);
  void note_on(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity);
  void note_off(std::uint8_t channel, std::uint8_t key);
  void update_channel_levels(std::uint8_t channel);
  void restart_if_ended(std::uint64_t now);
  void mix(std::span<std::int16_t> piece);
  double ticks_per_frame() const;

  std::size_t loop_jumps_ = 0;  // loop jumps made by the current dispatch
};

// The music thread's body: renders half-second blocks at 44100 Hz and sends them until the
// receiving end is dropped.
void music_thread_main(PcmSender sender, MidiSong song, TimbreBank bank);

// Starts the music thread for `song` in `thread`, which joins it when destroyed or replaced:
// drop the returned receiving end first, which ends the thread. An error when the system
// cannot start a thread ("cannot start the music thread: ...").
Result<PcmReceiver> spawn_music_thread(MidiSong song, TimbreBank bank, ProducerThread& thread);

}  // namespace gw
