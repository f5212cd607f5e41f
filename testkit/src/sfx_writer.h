// Writes SFX records of the sound archive for tests.
//
//   offset 0  volume (i32, 80 = normal)   4  pitch (i32, 16.16)   8  pitch range (i32)
//   offset 12 rate code (i32)             16 loop start (i32, negative: none)
//   offset 20 sample name: raw bytes, at most 9 used by readers, normally NUL-ended
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/bytes.h"

namespace gw::testkit {

struct SfxFields {
  std::int32_t volume = 80;
  std::int32_t pitch = 0x10000;
  std::int32_t pitch_range = 0;
  std::int32_t rate_code = 1;
  std::int32_t loop_start = -1;
};

// The record: the five fields, then `name` as given, then a 0 byte when `terminate` is set.
Bytes sfx_record(const SfxFields& f, std::string_view name, bool terminate = true);

}  // namespace gw::testkit
