/*
 * Builds WAV files in memory from a spec that can also ask for wrong sizes or missing chunks, and
 * makes sine samples to put in them. Bytes are appended in file order through helpers that write
 * little-endian on any host; the RIFF size is filled in last, once the length is known. A declared
 * size changes only the field written, not the data after it.
 */
#include "testkit/wav_writer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace gw::testkit {
namespace {

void put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v & 0xFF));
  b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}
void put32(Bytes& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
void put_tag(Bytes& b, const std::string& tag) {
  for (std::size_t i = 0; i < 4; ++i)
    b.push_back(static_cast<std::uint8_t>(i < tag.size() ? tag[i] : ' '));
}
void put_chunk(Bytes& b, const std::string& id, const Bytes& data,
               std::optional<std::uint32_t> declared) {
  put_tag(b, id);
  // The pad below goes by the real length: 3 bytes declared as 100 still get one pad byte, so the
  // next chunk starts at an even offset.
  put32(b, declared.value_or(static_cast<std::uint32_t>(data.size())));
  b.insert(b.end(), data.begin(), data.end());
  if (data.size() % 2 == 1) b.push_back(0);
}

}  // namespace

Bytes wav_bytes(const WavSpec& spec) {
  Bytes b;
  put_tag(b, "RIFF");
  put32(b, 0);
  put_tag(b, "WAVE");
  if (spec.with_fmt) {
    Bytes fmt;
    put16(fmt, spec.format);
    put16(fmt, spec.channels);
    put32(fmt, spec.rate);
    // Bits round up to whole bytes: 12-bit stereo gives 2 * 2 = 4. The byte rate uses this even
    // when block_align overrides the field.
    const std::uint32_t align = spec.channels * ((spec.bits + 7u) / 8u);
    put32(fmt, spec.rate * align);
    put16(fmt, spec.block_align.value_or(static_cast<std::uint16_t>(align)));
    put16(fmt, spec.bits);
    std::uint32_t size = spec.fmt_size;
    if (spec.subformat) {
      put16(fmt, 22);
      put16(fmt, spec.bits);
      put32(fmt, 0);
      put16(fmt, *spec.subformat);
      constexpr std::array<std::uint8_t, 14> USUAL_TAIL = {
          0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
      const std::array<std::uint8_t, 14> tail = spec.subformat_tail.value_or(USUAL_TAIL);
      fmt.insert(fmt.end(), tail.begin(), tail.end());
      size = std::max<std::uint32_t>(size, 40);
    }
    // Cuts as well as zero-fills: without a subformat, 14 drops the bits field and 18 adds two
    // zeros.
    fmt.resize(size, 0);
    put_chunk(b, "fmt ", fmt, std::nullopt);
  }
  for (const WavChunk& c : spec.before) put_chunk(b, c.id, c.data, c.declared_size);
  if (spec.data) put_chunk(b, "data", *spec.data, spec.data_declared_size);
  const auto riff = static_cast<std::uint32_t>(b.size() - 8);
  for (std::size_t i = 0; i < 4; ++i) b[4 + i] = static_cast<std::uint8_t>(riff >> (8 * i));
  return b;
}

Bytes tone_pcm(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits, double hz,
               std::size_t frames, double level) {
  // The peak is symmetric, 127 for 8 bits and 32767 for 16, so up to level 1 the negated second
  // channel fits too.
  const double full = std::ldexp(1.0, bits - 1) - 1.0;
  Bytes b;
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    const auto v = static_cast<std::int32_t>(
        std::lround(level * full * std::sin(2.0 * std::numbers::pi * hz * t)));
    for (std::uint16_t c = 0; c < channels; ++c) {
      const std::int32_t s = c == 1 ? -v : v;
      if (bits == 8) {
        b.push_back(static_cast<std::uint8_t>(128 + s));
      } else {
        const auto u = static_cast<std::uint32_t>(s);
        for (std::uint16_t k = 0; k < bits / 8; ++k)
          b.push_back(static_cast<std::uint8_t>(u >> (8 * k)));
      }
    }
  }
  return b;
}

}  // namespace gw::testkit
