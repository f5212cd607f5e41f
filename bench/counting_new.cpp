/*
 * Replaces the global `operator new` and `operator delete` with ones over malloc and free that
 * keep two atomic counters, read by the functions at the end.
 */
#include "counting_new.h"

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::uint64_t> allocated{0};
std::atomic<std::uint64_t> live{0};

}  // namespace

// The array, nothrow and sized forms of the library call these two.
void* operator new(std::size_t n) {
  // malloc(0) may return null, which the next line would take for failure.
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  allocated.fetch_add(1, std::memory_order_relaxed);
  live.fetch_add(malloc_usable_size(p), std::memory_order_relaxed);
  return p;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  // The size must be read before the block is freed.
  live.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  operator delete(p);
}

namespace gw::bench {

std::uint64_t allocations() {
  return allocated.load(std::memory_order_relaxed);
}

std::uint64_t live_bytes() {
  return live.load(std::memory_order_relaxed);
}

}  // namespace gw::bench
