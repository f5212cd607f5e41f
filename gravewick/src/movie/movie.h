// Movie playback: the intro movies and the episodes' cutscenes, shown full-window and
// letterboxed, with an optional WAV soundtrack played while the level music is suspended.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/bytes.h"
#include "engine/error.h"
#include "engine/smk.h"

namespace gw {

struct AudioEngine;
struct Resources;

using MovieClock = std::chrono::steady_clock;

struct QueuedMovie {
  std::filesystem::path movie_path;                 // found on disk
  std::optional<std::filesystem::path> sound_path;  // found on disk

  bool operator==(const QueuedMovie&) const = default;
};

struct MoviePlayer {
  SmackerDecoder decoder;
  std::vector<std::uint32_t> pixels;  // the frame on show, width x height, row-major
  MovieClock::time_point started;     // when its clock started, on its player's clock
};

// A soundtrack ready for the mixer: 8-bit unsigned mono samples.
struct MovieWav {
  Bytes samples;
  std::uint32_t rate = 0;

  bool operator==(const MovieWav&) const = default;
};

// Finds a movie or soundtrack file by the last component of `name`, ignoring ASCII case, in
// the data folder's "movie" subfolders and then in the data folder itself. The subfolders are
// those whose name is "movie" ignoring ASCII case, "movie" itself first, then the others in
// name order ("MOVIE" before "Movie").
std::optional<std::filesystem::path> find_movie_file(const std::filesystem::path& data_dir,
                                                     std::string_view name);

// What the movie step reads: its clock, and the files of the movies it opens.
class MovieSource {
 public:
  virtual ~MovieSource() = default;
  virtual MovieClock::time_point now() = 0;
  // The whole file, of at most `max_bytes`; the disk's by default (`read_file`).
  virtual Result<Bytes> read(const std::filesystem::path& path, std::uint64_t max_bytes);
};

// Reads the file (at most SMK_FILE_LIMIT bytes, as the movie tool does), opens the decoder,
// decodes frame 0 and starts the movie's clock at `now`, the caller's instant.
Result<MoviePlayer> open_movie(const std::filesystem::path& path, MovieClock::time_point now);
// The same on a movie file's bytes.
Result<MoviePlayer> open_movie_data(Bytes file, MovieClock::time_point now);

// Brings the player to the frame due at `now`; false when the movie has ended or cannot be
// decoded further.
bool advance_movie(MoviePlayer& player, MovieClock::time_point now);

// The soundtrack of a WAV file; none when it cannot be read or is of a kind the mixer cannot
// play (not RIFF/WAVE, no data chunk, a width other than 8 or 16 bits, a rate of 0). A data
// chunk that runs past the end of the file gives the samples the file holds.
std::optional<MovieWav> load_movie_wav(const std::filesystem::path& path);
// The same on a WAV file's bytes.
std::optional<MovieWav> movie_wav_from_data(std::span<const std::uint8_t> file);
Bytes wav8_first_channel(std::span<const std::uint8_t> data, std::size_t channels);
Bytes wav16_to_u8(std::span<const std::uint8_t> data, std::size_t frame_bytes);

// The episode cutscene due for `map_name`: cutscene A before its level (at_level), cutscene B
// at the episode's end; none when none is due or its file is not found.
std::optional<QueuedMovie> cutscene_for(const Resources& resources, std::string_view map_name,
                                        bool at_level);

// Where a w x h movie is drawn in a window_w x window_h window: movie pixels are 1.2 times
// as tall as wide, the rest stays black.
struct MovieRect {
  std::uint64_t x = 0;
  std::uint64_t y = 0;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  bool operator==(const MovieRect&) const = default;
};
MovieRect letterbox_movie(std::uint64_t w, std::uint64_t h, std::uint64_t window_w,
                          std::uint64_t window_h);

// The part of the movie step that needs no window: advances the current movie, or opens the
// next queued one (starting its soundtrack on `audio` when given), until one shows a frame.
// True when `current` holds a frame to display. Its files and its time come from `source`: a
// movie is timed from when its soundtrack starts, or, silent, from when its first frame is
// ready, whatever reading them took, and `frame_clock` is set to the instant of every movie
// end.
bool step_movie_queue(std::deque<QueuedMovie>& queue, std::optional<MoviePlayer>& current,
                      AudioEngine* audio, MovieClock::time_point& frame_clock, MovieSource& source);

// Ends the current movie at once (a skip), setting `frame_clock` to `now`; the queue is left
// alone.
void end_movie(std::optional<MoviePlayer>& current, AudioEngine* audio,
               MovieClock::time_point& frame_clock, MovieClock::time_point now);

// Clears `buffer` (window_w x window_h) to black and scales the movie's frame into its
// letterbox rectangle.
void present_movie_frame(const MoviePlayer& player, std::span<std::uint32_t> buffer,
                         std::size_t window_w, std::size_t window_h);

}  // namespace gw
