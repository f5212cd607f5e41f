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

#include "bytes.h"

namespace gw::testkit {

struct MutateOptions {
  int max_edits = 4;      // each call makes 1 to max_edits edits
  std::size_t focus = 0;  // when nonzero, each edit lands in the first `focus` bytes at even odds
};

// Edits `bytes` in place: a byte set to a random value, a bit flipped, a byte set to 0x00 or
// 0xFF, the data cut at a random length, or a random byte inserted (shifting what follows).
// Stops early once the data is empty. The same seed gives the same edits.
void mutate_bytes(Bytes& bytes, std::mt19937& rng, const MutateOptions& options = {});

}  // namespace gw::testkit
