#include "testkit/save_layouts.h"

#include <cstdint>

namespace gw::testkit {

namespace {

constexpr std::size_t VERSION_AT = 22;  // after the magic text and its u64 length
constexpr std::uint32_t CURRENT = 4;
constexpr std::uint32_t WITHOUT_FLIGHTS = 3;
constexpr std::uint32_t EARLIER = 2;
constexpr std::uint64_t FLIGHT_BYTES = 8 + 3 * 8;

std::uint64_t load_u64(ByteSpan b, std::size_t at) {
  return load_u32(b, at) | (std::uint64_t{load_u32(b, at + 4)} << 32);
}

// `current` with its version set to `version` and its positions and the `more` bytes before
// them taken off; empty when it is no version 4 save ending in `flights` positions.
Bytes cut_save(ByteSpan current, std::uint64_t flights, std::uint32_t version, std::size_t more) {
  constexpr std::size_t least = VERSION_AT + 4 + 8;
  if (current.size() < least + more || load_u32(current, VERSION_AT) != CURRENT) return {};
  if (flights > (current.size() - least - more) / FLIGHT_BYTES) return {};
  const std::size_t list = 8 + static_cast<std::size_t>(flights * FLIGHT_BYTES);
  if (load_u64(current, current.size() - list) != flights) return {};
  Bytes out(current.begin(), current.end() - static_cast<std::ptrdiff_t>(list + more));
  out[VERSION_AT] = static_cast<std::uint8_t>(version);
  return out;
}

}  // namespace

Bytes save_without_flights(ByteSpan current, std::uint64_t flights) {
  return cut_save(current, flights, WITHOUT_FLIGHTS, 0);
}

Bytes earlier_layout_save(ByteSpan current, std::uint64_t flights) {
  return cut_save(current, flights, EARLIER, 1);
}

}  // namespace gw::testkit
