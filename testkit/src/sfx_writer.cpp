/*
 * Serialises one sound record for tests: the five fields go out as little-endian 32-bit values,
 * negative ones in two's complement, and the name's bytes follow with no length check.
 */
#include "testkit/sfx_writer.h"

namespace gw::testkit {

Bytes sfx_record(const SfxFields& f, std::string_view name, bool terminate) {
  Bytes out;
  auto put = [&out](std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int shift = 0; shift < 32; shift += 8) {
      out.push_back(static_cast<std::uint8_t>(u >> shift));
    }
  };
  put(f.volume);
  put(f.pitch);
  put(f.pitch_range);
  put(f.rate_code);
  put(f.loop_start);
  for (char c : name) out.push_back(static_cast<std::uint8_t>(c));
  if (terminate) out.push_back(0);
  return out;
}

}  // namespace gw::testkit
