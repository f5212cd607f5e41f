/*
 * Turns a map name or a queue of file paths into movie frames on screen, with sound. Cutscene
 * lookup resolves names to paths on disk; step_movie_queue then reads, opens and times each movie,
 * and present_movie_frame paints the pixels the last step left in the player. Playback follows the
 * clock, not the number of calls: a late step decodes several frames to catch up. The caller owns
 * the queue, the current player and the frame clock, and passes them to each step. Files that
 * cannot be read or decoded are passed over, so one bad movie does not hold up the queue.
 */
#include "gravewick/movie/movie.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <system_error>
#include <vector>

#include "engine/bytes.h"
#include "engine/fileio.h"
#include "engine/numeric.h"
#include "engine/text.h"
#include "game/ini.h"
#include "game/resources.h"
#include "gravewick/audio/audio.h"
#include "gravewick/audio/wav_format.h"
#include "gravewick/scale.h"

namespace gw {
namespace {

// WAV layout read here (all little-endian):
//   0 "RIFF"  4 u32 size  8 "WAVE"  12 chunks: 4-byte id, u32 size, data (+1 pad byte when odd);
//   the "fmt " chunk's data as `decode_wav_fmt` reads it

bool tag_is(std::span<const std::uint8_t> b, std::size_t at, std::string_view tag) {
  // No bounds check here: the caller must know that `at` plus the tag's length lies within `b`.
  return std::equal(tag.begin(), tag.end(), b.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char c, std::uint8_t v) { return static_cast<std::uint8_t>(c) == v; });
}

// The file-name part of a movie name as the game INI gives it: what follows the last '\' or
// '/', white space trimmed; none for a name without one.
std::optional<std::string> movie_file_name(std::string_view name) {
  name = trim_ascii_space(name);
  const std::size_t slash = name.find_last_of("\\/");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  // A name ending in a slash leaves nothing, and "." or ".." would name a folder, so all three
  // give none. "movie\a.smk" gives "a.smk".
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return std::string(name);
}

}  // namespace

std::optional<std::filesystem::path> find_movie_file(const std::filesystem::path& data_dir,
                                                     std::string_view name) {
  const auto file = movie_file_name(name);
  if (!file) return std::nullopt;
  // The movie folders of any letter case: "movie" itself first, then the others by name, which
  // puts "MOVIE" next; then the data folder itself.
  std::vector<std::filesystem::path> folders = find_folders_nocase(data_dir, "movie");
  // Last in the list, so a copy in a movie folder wins over one in the data folder.
  folders.push_back(data_dir);
  for (const std::filesystem::path& folder : folders) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) continue;
    if (auto found = find_file_nocase(folder, *file)) {
      // A folder that happens to bear the movie's name is passed over and the search goes on to
      // the next place.
      if (!std::filesystem::is_directory(*found, ec)) return found;
    }
  }
  return std::nullopt;
}

Result<Bytes> MovieSource::read(const std::filesystem::path& path, std::uint64_t max_bytes) {
  return read_file(path, max_bytes);
}

Result<MoviePlayer> open_movie(const std::filesystem::path& path, MovieClock::time_point now) {
  auto bytes = read_file(path, SMK_FILE_LIMIT);
  if (!bytes) return std::unexpected(bytes.error());
  return open_movie_data(std::move(*bytes), now);
}

Result<MoviePlayer> open_movie_data(Bytes file, MovieClock::time_point now) {
  auto decoder = open_smacker(std::move(file));
  if (!decoder) return std::unexpected(decoder.error());
  auto first = decode_smacker_frame(*decoder);
  if (!first) return std::unexpected(first.error());
  // The decoder gives false, not an error, when no frame is left; on the very first frame that
  // means an empty movie.
  if (!*first) return fail(ErrorKind::InvalidData, "movie has no frames");
  MoviePlayer player;
  player.decoder = std::move(*decoder);
  // Taken from the player's decoder, since the local one has just been moved from.
  player.pixels = smacker_frame_pixels(player.decoder);
  player.started = now;
  return player;
}

bool advance_movie(MoviePlayer& player, MovieClock::time_point now) {
  const std::chrono::duration<double> elapsed = now - player.started;
  // The frame number due is the elapsed milliseconds over the frame length, truncated: 250 ms at
  // 100 ms a frame gives 2.5, so frame 2. A `now` before the start counts as frame 0.
  const double due_f = elapsed.count() * 1000.0 / player.decoder.frame_ms;
  const std::uint64_t due = due_f > 0.0 ? saturate_trunc<std::uint64_t>(due_f) : 0;
  SmackerDecoder& d = player.decoder;
  if (due < d.next_frame) return true;
  // Every frame on the way is decoded, in order, because a Smacker frame builds on the one before
  // it. Only the last is turned into pixels. Running out of frames here is how a movie ends, so
  // the last frame stays up for its full time first.
  while (d.next_frame <= due) {
    const auto decoded = decode_smacker_frame(d);
    if (!decoded || !*decoded) return false;
  }
  smacker_frame_pixels(d).swap(player.pixels);
  return true;
}

// Keeps the first byte of each sample frame: stereo bytes L0 R0 L1 R1 become L0 L1. A channel
// count of 0 is taken as 1, or the loop would never advance.
Bytes wav8_first_channel(std::span<const std::uint8_t> data, std::size_t channels) {
  const std::size_t step = std::max<std::size_t>(channels, 1);
  Bytes out;
  out.reserve(data.size() / step + 1);
  for (std::size_t i = 0; i < data.size(); i += step) out.push_back(data[i]);
  return out;
}

// Keeps the high byte of the first channel's little-endian sample and flips its top bit, which
// turns signed into unsigned: 0x0000 (silence) becomes 0x80, 0x8000 becomes 0x00 and 0x7FFF
// becomes 0xFF.
Bytes wav16_to_u8(std::span<const std::uint8_t> data, std::size_t frame_bytes) {
  const std::size_t step = std::max<std::size_t>(frame_bytes, 2);
  Bytes out;
  out.reserve(data.size() / step + 1);
  // An odd byte at the end is dropped, as it is half a sample.
  for (std::size_t i = 0; i + 2 <= data.size(); i += step)
    out.push_back(static_cast<std::uint8_t>(data[i + 1] ^ 0x80));
  return out;
}

std::optional<MovieWav> load_movie_wav(const std::filesystem::path& path) {
  const auto file = read_file(path);
  if (!file) return std::nullopt;
  return movie_wav_from_data(*file);
}

std::optional<MovieWav> movie_wav_from_data(std::span<const std::uint8_t> b) {
  const std::uint64_t size = b.size();
  // 44 bytes are the 12-byte RIFF header, a 24-byte "fmt " chunk and the 8-byte header of the data
  // chunk. The test also keeps both tag reads in bounds.
  if (size < 44 || !tag_is(b, 0, "RIFF") || !tag_is(b, 8, "WAVE")) return std::nullopt;
  // These values stand when the data chunk comes before any "fmt " chunk that can be decoded.
  std::uint16_t format = WAVE_FORMAT_PCM;
  std::uint64_t channels = 1;
  std::uint32_t rate = 22050;
  std::uint16_t bits = 8;
  std::uint64_t pos = 12;
  // `pos` is compared first because `size - pos` is unsigned and would wrap once a chunk's
  // declared size leads past the end.
  while (pos <= size && size - pos >= 8) {
    const std::size_t at = static_cast<std::size_t>(pos);
    const std::uint64_t declared = load_u32(b, at + 4);
    const std::uint64_t start = pos + 8;
    const std::uint64_t taken = std::min(declared, size - start);
    const auto data = b.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(taken));
    const std::optional<WavFormat> decoded =
        tag_is(b, at, "fmt ") ? decode_wav_fmt(data) : std::nullopt;
    if (decoded) {
      format = decoded->format;
      channels = std::max<std::uint64_t>(decoded->channels, 1);
      rate = decoded->rate;
      bits = decoded->bits;
    } else if (tag_is(b, at, "data")) {
      // Only plain PCM at a real rate can be played; a chunk cut short by the file's end
      // plays what is there.
      if (rate == 0) return std::nullopt;
      if (format != WAVE_FORMAT_PCM && format != WAVE_FORMAT_EXTENSIBLE) return std::nullopt;
      if (bits == 8)
        return MovieWav{wav8_first_channel(data, static_cast<std::size_t>(channels)), rate};
      if (bits == 16)
        return MovieWav{wav16_to_u8(data, static_cast<std::size_t>(2 * channels)), rate};
      return std::nullopt;
    }
    // Steps by the declared size, not the clipped one, so an overlong chunk ends the loop. Odd
    // sizes have a pad byte: a 5-byte chunk at 12 has its data at 20 and the next chunk at 26. In
    // 64 bits the sum cannot overflow.
    pos = start + declared + (declared & 1);
  }
  return std::nullopt;
}

std::optional<QueuedMovie> cutscene_for(const Resources& resources, std::string_view map_name,
                                        bool at_level) {
  const auto where = resources.ini.find_map(map_name);
  if (!where || where->first >= resources.ini.episodes.size()) return std::nullopt;
  const Episode& e = resources.ini.episodes[where->first];
  const std::optional<std::string>* movie = &e.cutsceneb;
  const std::optional<std::string>* sound = &e.cutwavb;
  // Cutscene B is not tied to a level here: any map of the episode yields it, so the caller
  // decides when the episode is over.
  if (at_level) {
    // The map index counts from 0 and `cutscenealevel` from 1: a value of 3 matches index 2. A
    // value of 0 is taken as 1, the first level.
    if (where->second + 1 != std::max<std::uint64_t>(e.cutscenealevel, 1)) return std::nullopt;
    movie = &e.cutscenea;
    sound = &e.cutwava;
  }
  if (!*movie) return std::nullopt;
  auto movie_path = find_movie_file(resources.data_dir, **movie);
  if (!movie_path) return std::nullopt;
  QueuedMovie q{std::move(*movie_path), std::nullopt};
  // A soundtrack that is not found leaves the path empty, and the movie plays silent.
  if (*sound) q.sound_path = find_movie_file(resources.data_dir, **sound);
  return q;
}

// Compares the movie's shape, a : b = w : 1.2h, with the window's by cross-multiplying, which
// avoids fractions. For 320x200, a is 256000 and b 192000, or 4:3. In a 1920x1080 window the
// height is the limit: the width is 1440 and x is 240. In 1000x1000 the width is the limit: the
// height is 750 and y is 125.
MovieRect letterbox_movie(std::uint64_t w, std::uint64_t h, std::uint64_t window_w,
                          std::uint64_t window_h) {
  const std::uint64_t W = std::max<std::uint64_t>(window_w, 1);
  const std::uint64_t H = std::max<std::uint64_t>(window_h, 1);
  // Sizes of movies and windows stay far below 2^20, so the products fit in 64 bits.
  const std::uint64_t a = std::max<std::uint64_t>(w * 800, 1);
  const std::uint64_t b = std::max<std::uint64_t>(h * 960, 1);
  if (a * H > b * W) {
    const std::uint64_t height = std::max<std::uint64_t>(b * W / a, 1);
    return {0, (H - std::min(height, H)) / 2, W, height};
  }
  const std::uint64_t width = std::max<std::uint64_t>(a * H / b, 1);
  return {(W - std::min(width, W)) / 2, 0, width, H};
}

bool step_movie_queue(std::deque<QueuedMovie>& queue, std::optional<MoviePlayer>& current,
                      AudioEngine* audio, MovieClock::time_point& frame_clock,
                      MovieSource& source) {
  // Each pass either shows the current movie, or ends it and opens the next. A newly opened movie
  // goes round once more, so it too passes through advance_movie before true is returned.
  for (;;) {
    if (current) {
      const MovieClock::time_point now = source.now();
      if (advance_movie(*current, now)) return true;
      end_movie(current, audio, frame_clock, now);
    }
    if (queue.empty()) return false;
    QueuedMovie next = std::move(queue.front());
    queue.pop_front();
    auto file = source.read(next.movie_path, SMK_FILE_LIMIT);
    if (!file) continue;
    // The start time given here is a placeholder, replaced below once the soundtrack has been
    // dealt with.
    auto player = open_movie_data(std::move(*file), {});
    if (!player) continue;
    if (next.sound_path && audio) {
      if (auto wav_file = source.read(*next.sound_path, READ_LIMIT_DEFAULT)) {
        if (auto wav = movie_wav_from_data(*wav_file))
          audio->play_movie_sound(std::move(wav->samples), wav->rate);
      }
    }
    // The picture keeps step with its sound: its clock starts now that both are ready, after
    // however long the files took to read.
    player->started = source.now();
    current = std::move(*player);
  }
}

void end_movie(std::optional<MoviePlayer>& current, AudioEngine* audio,
               MovieClock::time_point& frame_clock, MovieClock::time_point now) {
  // With no movie showing, neither the sound nor `frame_clock` is touched, so a needless call
  // changes nothing.
  if (!current) return;
  current.reset();
  if (audio) audio->stop_movie_sound();
  // Leaves the movie's running time out of whatever is next measured from this clock.
  frame_clock = now;
}

void present_movie_frame(const MoviePlayer& player, std::span<std::uint32_t> buffer,
                         std::size_t window_w, std::size_t window_h) {
  // Cleared first, so the bars are black and nothing of the last picture remains; the early return
  // below then leaves a black window.
  std::fill(buffer.begin(), buffer.end(), 0u);
  const std::size_t w = static_cast<std::size_t>(player.decoder.width);
  const std::size_t h = static_cast<std::size_t>(player.decoder.height);
  if (w == 0 || h == 0 || player.pixels.size() < w * h) return;
  const MovieRect r = letterbox_movie(w, h, window_w, window_h);
  // The row length is held to at least 1, as letterbox_movie does with the window's width, so the
  // rectangle and the buffer agree.
  scale_movie_frame(player.pixels, w, h, buffer, std::max<std::size_t>(window_w, 1),
                    static_cast<std::size_t>(r.x), static_cast<std::size_t>(r.y),
                    static_cast<std::size_t>(r.width), static_cast<std::size_t>(r.height),
                    UpscaleMode::Smooth);
}

}  // namespace gw
