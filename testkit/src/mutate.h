// Seeded damage for the fuzz loops: a few random edits of a file's bytes.
//
//   std::mt19937 rng(1234);
//   for (int iter = 0; iter < 3000; ++iter) {
//     Bytes f = base;
//     testkit::mutate(f, rng);
//     ... parse f: it must succeed or give one of the reader's errors ...
//   }
#pragma once

#include <random>

#include "bytes.h"

namespace gw::testkit {

// Applies 1 to `max_edits` edits, each one of: a byte set to a random value, one bit flipped,
// a byte set to 0x00 or 0xFF, the bytes cut short at a random place, a run of up to 7 equal
// bytes inserted, or two bytes (a 16-bit count, index or link) set to 0, 1, 0x7FFF, 0x8000 or
// 0xFFFF. Stops early when no bytes are left. The same generator state gives the same edits.
void mutate(Bytes& bytes, std::mt19937& rng, int max_edits = 4);

}  // namespace gw::testkit
