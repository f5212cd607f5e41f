// Level music: choosing a level's music (a CD track stored as TRACKnn.WAV, else the level's
// MIDI song) and the thread that streams a TRACKnn.WAV file to the mixer's music channel.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "game/resources.h"
#include "game/world.h"
#include "gravewick/audio/audio.h"
#include "gravewick/audio/pcm_channel.h"
#include "gravewick/audio/producer_thread.h"
#include "gravewick/audio/wav_format.h"

namespace gw {

// Bytes read from a track file at a time: half a second of 16-bit stereo at 44100 Hz, and a
// whole number of frames of every layout played.
inline constexpr std::size_t WAV_STREAM_BLOCK_BYTES = 88200;

// What a streaming thread owns.
struct WavStream {
  PcmSender sender;
  std::ifstream file;            // at the first data byte when the thread starts
  std::uint64_t data_start = 0;  // file offset of the data chunk's first byte
  std::uint32_t data_len = 0;    // byte length of the data chunk; at least one frame
  PcmLayout layout;              // the samples' layout and rate, from the "fmt " chunk
};

// "TRACK{:02}.WAV" for a CD track number.
std::string track_file_name(std::uint32_t track);

// Checks a RIFF/WAVE file, finds its first "data" chunk and starts a thread in `thread` that
// streams it, looping, into a new music channel; `thread` joins it when destroyed, so drop the
// returned receiving end first. The samples' layout is the first "fmt " chunk's before the
// data; without one, 16-bit stereo at 44100 Hz, as the track ripper writes. None when the file
// cannot be opened, is not RIFF/WAVE, has no data chunk or one under a frame, when its format
// is one the streamer does not play (compressed, a damaged "fmt " chunk: then reported on
// stderr as "{path}: music track not played: {reason}"), or when the system cannot start a
// thread (then reported on stderr as "cannot start the music thread: ...").
std::optional<PcmReceiver> open_wav_stream(const std::filesystem::path& path,
                                           ProducerThread& thread);

// Sends the data chunk as 16-bit stereo at 44100 Hz in blocks of 22050 frames (the last of each
// pass shorter), from its start again after its end, until the receiver is dropped or a read or
// seek fails. The file is read WAV_STREAM_BLOCK_BYTES at a time; a tail under a frame is
// skipped. Another rate is converted without interpolation: output frame j of a pass is input
// frame j x rate / 44100, rounded down, so 16-bit stereo at 44100 Hz is sent as the file holds
// it. 8-bit samples are widened, 24-bit ones keep their upper 16 bits, mono plays on both sides.
// Blocks the mixer hands back are refilled, so a steady stream allocates nothing.
void wav_stream_thread_main(WavStream stream);

// The stream of a CD track: TRACKnn.WAV in the data folder's "music" subfolder (its name in
// any letter case; "music" itself first where several spellings are apart), else in the data
// folder itself, each name matched ignoring ASCII case. None when none opens.
std::optional<PcmReceiver> open_track_stream(const std::filesystem::path& data_dir,
                                             std::uint32_t track, ProducerThread& thread);

// The music half of entering a level: when the map's (track, song) differs from the engine's
// music key, stops the old music (which fades out from where it was) and starts the level's.
// The old producer is not waited for: it ends on its own once its channel is gone, and is
// joined by a later change when it has ended, or when the engine goes.
void enter_level_music(AudioEngine& engine, const Resources& resources, const World& world);

}  // namespace gw
