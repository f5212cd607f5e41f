#include "gravewick/audio/music.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <expected>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/bytes.h"
#include "engine/fileio.h"
#include "engine/text.h"
#include "gravewick/audio/midi.h"
#include "gravewick/audio/sequencer.h"

namespace gw {

namespace {

bool read_exact(std::ifstream& file, char* out, std::size_t n) {
  file.read(out, static_cast<std::streamsize>(n));
  return file.good() && static_cast<std::size_t>(file.gcount()) == n;
}

// Output frames of a second of music.
constexpr auto TRACK_OUTPUT_RATE = static_cast<std::uint64_t>(MUSIC_SAMPLE_RATE);

// One sample as signed 16 bits: 8-bit samples are unsigned, 16 and 24-bit ones signed
// little-endian, the latter cut to their upper 16 bits.
std::int16_t pcm_sample(const std::uint8_t* p, std::uint32_t sample_bytes) {
  if (sample_bytes == 1) return static_cast<std::int16_t>((p[0] - 128) * 256);
  if (sample_bytes == 2) return static_cast<std::int16_t>(p[0] | (p[1] << 8));
  return static_cast<std::int16_t>(p[1] | (p[2] << 8));
}

void install_music(SharedMixer& mixer, PcmReceiver receiver) {
  std::lock_guard lock(mixer.mutex);
  mixer.mixer.retire_music();
  mixer.mixer.music.emplace(std::move(receiver));
}

}  // namespace

std::string track_file_name(std::uint32_t track) {
  return fmt::format("TRACK{:02}.WAV", track);
}

std::optional<PcmReceiver> open_wav_stream(const std::filesystem::path& path,
                                           ProducerThread& thread) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::array<char, 12> head{};
  if (!read_exact(file, head.data(), head.size())) return std::nullopt;
  if (std::memcmp(head.data(), "RIFF", 4) != 0 || std::memcmp(head.data() + 8, "WAVE", 4) != 0)
    return std::nullopt;
  // The first "fmt " chunk's bytes, as many as its fields take.
  std::optional<Bytes> fmt_bytes;
  for (;;) {
    std::array<char, 8> chunk{};
    if (!read_exact(file, chunk.data(), chunk.size())) return std::nullopt;
    const std::uint32_t size =
        load_u32(ByteSpan(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()), 4);
    if (std::memcmp(chunk.data(), "data", 4) == 0) {
      PcmLayout layout;
      if (fmt_bytes) {
        const std::optional<WavFormat> format = decode_wav_fmt(*fmt_bytes);
        std::expected<PcmLayout, std::string> played =
            format ? pcm_layout(*format)
                   : std::unexpected(std::string("damaged \"fmt \" chunk (under 16 bytes)"));
        if (!played) {
          std::fputs(
              fmt::format("{}: music track not played: {}\n", path_to_utf8(path), played.error())
                  .c_str(),
              stderr);
          return std::nullopt;
        }
        layout = *played;
      }
      const std::streamoff at = file.tellg();
      if (at < 0 || size < layout.frame_bytes()) return std::nullopt;
      auto [sender, receiver] = make_pcm_channel();
      WavStream stream{std::move(sender), std::move(file), static_cast<std::uint64_t>(at), size,
                       layout};
      try {
        thread.start(wav_stream_thread_main, std::move(stream));
      } catch (const std::system_error& e) {
        fmt::print(stderr, "cannot start the music thread: {}\n", e.what());
        return std::nullopt;
      }
      return std::move(receiver);
    }
    std::uint64_t skip = std::uint64_t{size} + (size & 1u);
    if (std::memcmp(chunk.data(), "fmt ", 4) == 0 && !fmt_bytes) {
      Bytes bytes(std::min<std::size_t>(size, WAV_FMT_EXTENSIBLE_BYTES));
      if (!read_exact(file, reinterpret_cast<char*>(bytes.data()), bytes.size()))
        return std::nullopt;
      skip -= bytes.size();
      fmt_bytes = std::move(bytes);
    }
    if (!file.seekg(static_cast<std::streamoff>(skip), std::ios::cur)) return std::nullopt;
  }
}

void wav_stream_thread_main(WavStream stream) {
  const PcmLayout layout = stream.layout;
  const std::uint32_t frame_bytes = layout.frame_bytes();
  if (frame_bytes == 0 || frame_bytes > WAV_STREAM_BLOCK_BYTES || layout.rate == 0) return;
  // Whole frames per read: every layout played divides the buffer evenly.
  const std::size_t piece_frames = WAV_STREAM_BLOCK_BYTES / frame_bytes;
  const std::uint64_t pass_frames = stream.data_len / frame_bytes;
  if (pass_frames == 0) return;
  Bytes buffer(piece_frames * frame_bytes);
  // Each send hands back a block the mixer has played (empty at first) to be refilled.
  PcmBlock block;
  std::size_t filled = 0;         // values in `block`
  std::uint64_t out_frame = 0;    // output frames of this pass so far
  std::uint64_t read_frames = 0;  // input frames of this pass read so far
  std::uint64_t piece_first = 0;  // the first input frame in `buffer`
  std::size_t piece_len = 0;      // input frames in `buffer`
  for (;;) {
    const std::uint64_t in = out_frame * layout.rate / TRACK_OUTPUT_RATE;
    if (in >= pass_frames) {
      // End of the pass (a tail under a frame is skipped): what is made goes, then back to the
      // data start.
      if (filled != 0) {
        block.resize(filled);
        if (!stream.sender.exchange(block)) return;
        filled = 0;
      }
      stream.file.clear();
      if (!stream.file.seekg(static_cast<std::streamoff>(stream.data_start), std::ios::beg)) return;
      out_frame = read_frames = piece_first = 0;
      piece_len = 0;
      continue;
    }
    while (in >= piece_first + piece_len) {
      const auto n = static_cast<std::size_t>(
          std::min<std::uint64_t>(pass_frames - read_frames, piece_frames));
      if (!read_exact(stream.file, reinterpret_cast<char*>(buffer.data()), n * frame_bytes)) return;
      piece_first = read_frames;
      piece_len = n;
      read_frames += n;
    }
    if (filled == 0) block.resize(MUSIC_BLOCK_VALUES);
    const std::uint8_t* p =
        buffer.data() + static_cast<std::size_t>(in - piece_first) * frame_bytes;
    const std::int16_t left = pcm_sample(p, layout.sample_bytes);
    block[filled] = left;
    block[filled + 1] =
        layout.channels == 2 ? pcm_sample(p + layout.sample_bytes, layout.sample_bytes) : left;
    filled += 2;
    ++out_frame;
    if (filled == MUSIC_BLOCK_VALUES) {
      if (!stream.sender.exchange(block)) return;
      filled = 0;
    }
  }
}

std::optional<PcmReceiver> open_track_stream(const std::filesystem::path& data_dir,
                                             std::uint32_t track, ProducerThread& thread) {
  const std::string name = track_file_name(track);
  // The music folder in any letter case, then the data folder itself.
  std::vector<std::filesystem::path> folders = find_folders_nocase(data_dir, "music");
  folders.push_back(data_dir);
  for (const std::filesystem::path& folder : folders) {
    std::optional<std::filesystem::path> path = find_file_nocase(folder, name);
    if (!path) continue;
    if (std::optional<PcmReceiver> r = open_wav_stream(*path, thread)) return r;
  }
  return std::nullopt;
}

void enter_level_music(AudioEngine& engine, const Resources& resources, const World& world) {
  std::uint32_t track = 0;
  std::string song;
  if (const MapInfo* info = resources.ini.map_info(world.name)) {
    track = info->track;
    song = ascii_upper(info->song);
  }
  if (track == engine.music_track && song == engine.music_song) return;
  engine.music_track = track;
  engine.music_song = song;
  {
    // The old music fades out from what it has played; its receiving end goes now.
    std::lock_guard lock(engine.mixer->mutex);
    engine.mixer->mixer.retire_music();
  }
  // Dropping the music's receiving end ends its producer at its next send, which may be
  // after the block it is rendering or the disk read it waits for: it is not waited for here.
  engine.join_ended_producers();
  if (track != 0) {
    ProducerThread producer;
    if (std::optional<PcmReceiver> r = open_track_stream(resources.data_dir, track, producer)) {
      install_music(*engine.mixer, std::move(*r));
      engine.producers.push_back(std::move(producer));
      return;
    }
  }
  if (song.empty() || !engine.timbres || !resources.sounds) return;
  std::optional<Bytes> bytes = rff_read_by_name(*resources.sounds, fmt::format("{}.MID", song));
  if (!bytes) return;
  std::expected<MidiSong, std::string> parsed = parse_midi(*bytes);
  if (!parsed) {
    std::fputs(fmt::format("{}.MID: {}\n", song, parsed.error()).c_str(), stderr);
    return;
  }
  ProducerThread producer;
  Result<PcmReceiver> receiver = spawn_music_thread(std::move(*parsed), *engine.timbres, producer);
  if (!receiver) {
    // The level plays on without music.
    std::fputs(fmt::format("{}\n", receiver.error().message).c_str(), stderr);
    return;
  }
  install_music(*engine.mixer, std::move(*receiver));
  engine.producers.push_back(std::move(producer));
}

}  // namespace gw
