#include "testkit/save_layouts.h"

#include <cstdint>

namespace gw::testkit {

namespace {

constexpr std::size_t VERSION_AT = 22;  // after the magic text and its u64 length
constexpr std::uint32_t CURRENT = 3;
constexpr std::uint32_t EARLIER = 2;

}  // namespace

Bytes earlier_layout_save(ByteSpan current) {
  if (current.size() < VERSION_AT + 4 + 1 || load_u32(current, VERSION_AT) != CURRENT) return {};
  Bytes out(current.begin(), current.end() - 1);
  out[VERSION_AT] = static_cast<std::uint8_t>(EARLIER);
  return out;
}

}  // namespace gw::testkit
