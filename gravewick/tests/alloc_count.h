// The counting global allocation functions of the allocation test program: counting is
// switched on per thread around the call under test. They replace the library's for the whole
// program, which is why the hot-path allocation tests have a program of their own.
#pragma once

#include <cstddef>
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

// The same on every thread of the program, for a call under test that works with threads of
// its own (a music producer feeding the mixer).
void begin_counting_all_threads();
Counts end_counting_all_threads();

template <class F>
Counts count_on_all_threads_during(F&& f) {
  begin_counting_all_threads();
  f();
  return end_counting_all_threads();
}

// While set above 0, every `operator new` of more than `bytes` bytes throws `std::bad_alloc`,
// as an allocation does when memory runs out; 0 switches it off.
void refuse_allocations_above(std::size_t bytes);

}  // namespace gw::testalloc
