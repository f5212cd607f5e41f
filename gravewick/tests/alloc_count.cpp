/*
 * Replaces the global `new` and `delete` with versions over `malloc` and `free` that add to shared
 * totals while counting is on. The totals are never reset: a begin call notes their values and the
 * matching end call returns the difference. A separate size limit can make the throwing forms fail
 * on demand.
 */
#include "alloc_count.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

thread_local bool counting_here = false;
// Constant initialisers matter here, since `operator new` can run before other statics are
// constructed.
std::atomic<bool> counting_everywhere{false};
std::atomic<std::uint64_t> allocations{0};
std::atomic<std::uint64_t> frees{0};
std::atomic<std::size_t> refused_above{0};

bool counting() {
  return counting_here || counting_everywhere.load(std::memory_order_relaxed);
}

void* allocate(std::size_t n) {
  const std::size_t limit = refused_above.load(std::memory_order_relaxed);
  // A request of exactly `limit` bytes still passes, and a refused one is not counted.
  if (limit != 0 && n > limit) throw std::bad_alloc();
  if (counting()) allocations.fetch_add(1, std::memory_order_relaxed);
  // `malloc(0)` may return null, which would look like exhausted memory, so one byte is asked for.
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}

void release(void* p) {
  // Deleting null releases nothing and is not counted.
  if (counting() && p != nullptr) frees.fetch_add(1, std::memory_order_relaxed);
  std::free(p);
}

// Kept per thread, so begin and end must run on the same thread, and a nested begin overwrites the
// outer one's start.
thread_local std::uint64_t start_allocations = 0;
thread_local std::uint64_t start_frees = 0;

}  // namespace

void* operator new(std::size_t n) {
  return allocate(n);
}
void* operator new[](std::size_t n) {
  return allocate(n);
}
// Bypasses `allocate`, whose exception would end the program in a `noexcept` function; failure is
// returned as null.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (counting()) allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n == 0 ? 1 : n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  if (counting()) allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n == 0 ? 1 : n);
}
void operator delete(void* p) noexcept {
  release(p);
}
void operator delete[](void* p) noexcept {
  release(p);
}
void operator delete(void* p, std::size_t) noexcept {
  release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  release(p);
}

namespace gw::testalloc {

namespace {

// Starts a count by setting `flag` (this thread's or every thread's); `stop` clears it and
// gives the counts since.
template <class Flag>
void start(Flag& flag) {
  start_allocations = allocations.load();
  start_frees = frees.load();
  flag = true;
}
template <class Flag>
Counts stop(Flag& flag) {
  flag = false;
  return {allocations.load() - start_allocations, frees.load() - start_frees};
}

}  // namespace

void begin_counting() {
  start(counting_here);
}

Counts end_counting() {
  return stop(counting_here);
}

void begin_counting_all_threads() {
  start(counting_everywhere);
}

Counts end_counting_all_threads() {
  return stop(counting_everywhere);
}

void refuse_allocations_above(std::size_t bytes) {
  refused_above.store(bytes, std::memory_order_relaxed);
}

}  // namespace gw::testalloc
