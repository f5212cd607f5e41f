// The counting global allocation functions of a benchmark program that links counting_new.cpp:
// every `operator new` of the program is counted, and the bytes its blocks hold are kept, so
// that a benchmark can report allocations per iteration or the memory its subject holds.
#pragma once

#include <cstdint>

namespace gw::bench {

// Calls of `operator new` (every form) since the program started.
std::uint64_t allocations();
// The bytes held by blocks from `operator new` that are not yet deleted (their usable sizes).
std::uint64_t live_bytes();

}  // namespace gw::bench
