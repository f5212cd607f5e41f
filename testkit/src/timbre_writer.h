// Writes GMTIMBRE.TMB instrument banks for tests: 256 records of 13 bytes, no header.
//
// Record layout (operator 0 the modulator, 1 the carrier; byte 2k + i belongs to operator i):
//   0, 1  bit 7 AM, 6 VIB, 5 EGT, 4 KSR, 0-3 MULT      2, 3  bits 6-7 KSL, 0-5 TL
//   4, 5  bits 4-7 AR, 0-3 DR                         6, 7  bits 4-7 SL, 0-3 RR
//   8, 9  bits 0-2 waveform                           10    bits 1-3 feedback, bit 0 additive
//   11    signed note offset / percussion note        12    unused (0)
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "engine/bytes.h"

namespace gw::testkit {

struct TimbreOperator {
  bool am = false;
  bool vibrato = false;
  bool sustaining = false;  // EGT
  bool ksr = false;
  std::uint8_t mult = 1;      // 0-15
  std::uint8_t ksl = 0;       // 0-3
  std::uint8_t level = 0;     // TL 0-63
  std::uint8_t attack = 15;   // 0-15
  std::uint8_t decay = 0;     // 0-15
  std::uint8_t sustain = 0;   // 0-15
  std::uint8_t release = 15;  // 0-15
  std::uint8_t waveform = 0;  // 0-7 (higher bits are written as given)
};

struct TimbreSpec {
  TimbreOperator modulator;
  TimbreOperator carrier;
  std::uint8_t feedback = 0;  // 0-7
  bool additive = false;
  std::int8_t note = 0;
};

// One 13-byte record.
std::array<std::uint8_t, 13> encode_timbre(const TimbreSpec& spec);

// A bank file: `records` in order from record 0, the rest of the 256 records zero-filled,
// then `extra` zero bytes after byte 3328.
Bytes timbre_bank(std::span<const TimbreSpec> records, std::size_t extra = 0);

}  // namespace gw::testkit
