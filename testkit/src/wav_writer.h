// WAV files for the movie soundtrack tests, typed from the RIFF layout:
//   "RIFF", u32 file size - 8, "WAVE", then chunks: 4-byte id, u32 size, data, a pad byte
//   after odd-sized data. "fmt " data: u16 format, u16 channels, u32 rate, u32 byte rate,
//   u16 block align, u16 bits per sample.
#pragma once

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
  bool with_fmt = true;
  std::vector<WavChunk> before;  // chunks between "fmt " and "data"
  std::optional<Bytes> data;     // the "data" chunk, none for a file without one
  std::optional<std::uint32_t> data_declared_size;
};

Bytes wav_bytes(const WavSpec& spec);

}  // namespace gw::testkit
