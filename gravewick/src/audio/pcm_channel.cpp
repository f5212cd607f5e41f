#include "gravewick/audio/pcm_channel.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace gw::detail {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
              std::atomic<std::uint32_t>::is_always_lock_free);

void wait_while_equal(const std::atomic<std::uint32_t>& word, std::uint32_t seen) {
#ifdef _WIN32
  // Returns at once when the word no longer holds `seen`; no wake-up between that test and
  // the sleep is lost.
  WaitOnAddress(const_cast<std::atomic<std::uint32_t>*>(&word), &seen, sizeof seen, INFINITE);
#else
  word.wait(seen);
#endif
}

void wake_all_waiters(std::atomic<std::uint32_t>& word) {
#ifdef _WIN32
  WakeByAddressAll(&word);
#else
  word.notify_all();
#endif
}

}  // namespace gw::detail
