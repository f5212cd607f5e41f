// The counting global allocation functions of the allocation test program: counting is
// switched on per thread around the call under test. They replace the library's for the whole
// program, which is why the hot-path allocation tests have a program of their own.
#pragma once

#include <cstdint>

namespace gw::testalloc {

struct Counts {
  std::uint64_t allocations = 0;
  std::uint64_t frees = 0;
};

void begin_counting();
Counts end_counting();

// The allocations and frees made on this thread while `f` runs.
template <class F>
Counts count_during(F&& f) {
  begin_counting();
  f();
  return end_counting();
}

}  // namespace gw::testalloc
