// The "fmt " chunk of a RIFF/WAVE file, which the movie soundtracks and the music tracks both
// read, and the uncompressed PCM layouts the music streamer plays. Chunk layout (all
// little-endian):
//   0 u16 format  2 u16 channels  4 u32 rate  8 u32 byte rate  12 u16 block align
//   14 u16 bits per sample; with the extensible format also 16 u16 extension size
//   18 u16 valid bits  20 u32 channel mask  24 16-byte subformat: u16 format, then the fixed
//   14 bytes 00 00 00 00 10 00 80 00 00 AA 00 38 9B 71
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "engine/bytes.h"

namespace gw {

inline constexpr std::uint16_t WAVE_FORMAT_PCM = 1;
inline constexpr std::uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;
// Bytes of a "fmt " chunk that hold the basic fields, and those that hold the subformat too.
inline constexpr std::size_t WAV_FMT_BYTES = 16;
inline constexpr std::size_t WAV_FMT_EXTENSIBLE_BYTES = 40;

struct WavFormat {
  std::uint16_t format = 0;
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  std::uint16_t block_align = 0;
  std::uint16_t bits = 0;
  bool extended = false;         // the chunk is long enough for the extensible format's extension
  std::uint16_t subformat = 0;   // the extension's format code
  bool subformat_known = false;  // the subformat's fixed 14 bytes are the usual ones
};

// The fields of a "fmt " chunk's data; none when it is shorter than WAV_FMT_BYTES.
std::optional<WavFormat> decode_wav_fmt(ByteSpan chunk);

// Uncompressed PCM as the music streamer reads it: `channels` of `sample_bytes` each per frame
// (1: unsigned 8-bit, 2 or 3: signed little-endian 16 or 24-bit).
struct PcmLayout {
  std::uint16_t channels = 2;
  std::uint16_t sample_bytes = 2;
  std::uint32_t rate = 44100;

  std::uint32_t frame_bytes() const { return std::uint32_t{channels} * sample_bytes; }
  bool operator==(const PcmLayout&) const = default;
};

// The layout of a format the music streamer plays: PCM (plain, or extensible with the PCM
// subformat) of 8, 16 or 24 bits, mono or stereo, at a rate above 0, its block align that of
// one frame. Otherwise the reason, as a short text for the player.
std::expected<PcmLayout, std::string> pcm_layout(const WavFormat& f);

}  // namespace gw
