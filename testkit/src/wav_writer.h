// WAV files for the movie soundtrack and music track tests, typed from the RIFF layout:
//   "RIFF", u32 file size - 8, "WAVE", then chunks: 4-byte id, u32 size, data, a pad byte
//   after odd-sized data. "fmt " data: u16 format, u16 channels, u32 rate, u32 byte rate,
//   u16 block align, u16 bits per sample; the extensible format (0xFFFE) goes on with u16 22,
//   u16 valid bits, u32 channel mask, a 16-byte subformat: u16 format code, then
//   00 00 00 00 10 00 80 00 00 AA 00 38 9B 71.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/bytes.h"

namespace gw::testkit {

struct WavChunk {
  std::string id;  // four characters
  Bytes data;
  std::optional<std::uint32_t> declared_size;  // the size field when it is to lie
};

struct WavSpec {
  std::uint16_t format = 1;  // PCM
  std::uint16_t channels = 1;
  std::uint32_t rate = 22050;
  std::uint16_t bits = 8;
  std::uint32_t fmt_size = 16;  // bytes of the "fmt " chunk written (at least 16 are typed)
  std::optional<std::uint16_t> block_align;  // when it is to lie; else channels x bytes
  // With one, the extension is written and the chunk holds at least 40 bytes.
  std::optional<std::uint16_t> subformat;
  // The 14 bytes after the subformat's code when they are not the usual ones (another
  // family of subformats whose code reads the same).
  std::optional<std::array<std::uint8_t, 14>> subformat_tail;
  bool with_fmt = true;
  std::vector<WavChunk> before;  // chunks between "fmt " and "data"
  std::optional<Bytes> data;     // the "data" chunk, none for a file without one
  std::optional<std::uint32_t> data_declared_size;
};

Bytes wav_bytes(const WavSpec& spec);

// `frames` frames of a sine tone of `hz` at `rate`, `level` of full scale, as a data chunk of
// `channels` interleaved samples of `bits`: unsigned 8-bit, or signed little-endian 16 or
// 24-bit. The second channel is the first negated.
Bytes tone_pcm(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits, double hz,
               std::size_t frames, double level);

}  // namespace gw::testkit
