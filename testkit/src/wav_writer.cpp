#include "testkit/wav_writer.h"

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
    const std::uint32_t align = spec.channels * ((spec.bits + 7u) / 8u);
    put32(fmt, spec.rate * align);
    put16(fmt, align);
    put16(fmt, spec.bits);
    fmt.resize(spec.fmt_size, 0);
    put_chunk(b, "fmt ", fmt, std::nullopt);
  }
  for (const WavChunk& c : spec.before) put_chunk(b, c.id, c.data, c.declared_size);
  if (spec.data) put_chunk(b, "data", *spec.data, spec.data_declared_size);
  const auto riff = static_cast<std::uint32_t>(b.size() - 8);
  for (std::size_t i = 0; i < 4; ++i) b[4 + i] = static_cast<std::uint8_t>(riff >> (8 * i));
  return b;
}

}  // namespace gw::testkit
