/*
 * Floating-point values pass bit for bit through the integer methods, which handle byte order and
 * bounds.
 */
#include "engine/bytes.h"

#include <bit>

namespace gw {

// Past the end, u32 returns 0, whose bits read as 0.0.
float ByteReader::f32() {
  return std::bit_cast<float>(u32());
}
double ByteReader::f64() {
  return std::bit_cast<double>(u64());
}

void ByteWriter::f32(float v) {
  u32(std::bit_cast<std::uint32_t>(v));
}
void ByteWriter::f64(double v) {
  u64(std::bit_cast<std::uint64_t>(v));
}

}  // namespace gw
