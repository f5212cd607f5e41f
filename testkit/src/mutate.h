// Seeded damage for the fuzz loops of the readers' tests.
//
//   std::mt19937 rng(1234);
//   for (int iter = 0; iter < 3000; ++iter) {
//     Bytes b = valid_file;
//     mutate_bytes(b, rng, {.max_edits = 6, .focus = 104});  // half of them in the header
//     ... the reader gives its own errors only ...
//   }
#pragma once

#include <cstddef>
#include <random>

#include "engine/bytes.h"

namespace gw::testkit {

struct MutateOptions {
  int max_edits = 4;      // each call makes 1 to max_edits edits
  std::size_t focus = 0;  // when nonzero, each edit lands in the first `focus` bytes at even odds
};

// Edits `bytes` in place, each edit one of: a byte set to a random value, one bit flipped, a
// byte set to 0x00 or 0xFF, the data cut short at a random place, a run of up to 7 equal bytes
// inserted, or two bytes (a 16-bit count, index or link) set to 0, 1, 0x7FFF, 0x8000 or 0xFFFF.
// Stops early once the data is empty. The same generator state gives the same edits.
void mutate_bytes(Bytes& bytes, std::mt19937& rng, const MutateOptions& options = {});

}  // namespace gw::testkit
