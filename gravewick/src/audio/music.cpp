#include "gravewick/audio/music.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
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
  for (;;) {
    std::array<char, 8> chunk{};
    if (!read_exact(file, chunk.data(), chunk.size())) return std::nullopt;
    const std::uint32_t size =
        load_u32(ByteSpan(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()), 4);
    if (std::memcmp(chunk.data(), "data", 4) == 0) {
      const std::streamoff at = file.tellg();
      if (at < 0 || size < 4) return std::nullopt;
      auto [sender, receiver] = make_pcm_channel();
      WavStream stream{std::move(sender), std::move(file), static_cast<std::uint64_t>(at), size};
      try {
        thread.start(wav_stream_thread_main, std::move(stream));
      } catch (const std::system_error& e) {
        fmt::print(stderr, "cannot start the music thread: {}\n", e.what());
        return std::nullopt;
      }
      return std::move(receiver);
    }
    const std::streamoff skip = static_cast<std::streamoff>(size) + (size & 1u);
    if (!file.seekg(skip, std::ios::cur)) return std::nullopt;
  }
}

void wav_stream_thread_main(WavStream stream) {
  Bytes buffer(WAV_STREAM_BLOCK_BYTES);
  // Each send hands back a block the mixer has played (empty at first) to be refilled.
  PcmBlock block;
  std::uint32_t remaining = stream.data_len;
  for (;;) {
    const std::size_t n =
        std::min<std::size_t>(remaining, WAV_STREAM_BLOCK_BYTES) & ~std::size_t{3};
    if (n != 0) {
      if (!read_exact(stream.file, reinterpret_cast<char*>(buffer.data()), n)) return;
      block.resize(n / 2);
      for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::int16_t>(load_u16(buffer, 2 * i));
      if (!stream.sender.exchange(block)) return;
      remaining -= static_cast<std::uint32_t>(n);
      if (remaining != 0) continue;
    }
    // End of the pass (a tail of fewer than 4 bytes is skipped): back to the data start.
    stream.file.clear();
    if (!stream.file.seekg(static_cast<std::streamoff>(stream.data_start), std::ios::beg)) return;
    remaining = stream.data_len;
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
