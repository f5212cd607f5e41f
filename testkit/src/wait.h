// Waiting for another thread in a test. How soon a thread runs depends on the machine and its
// load, so a test waits for what the thread hands over, never for a span of time; the bound
// only ends a test that hangs.
#pragma once

#include <chrono>
#include <thread>

namespace gw::testkit {

// Longer than any wait of a working test on a loaded machine.
inline constexpr std::chrono::seconds HANG_TIMEOUT{120};

// Calls `ready` until it returns true, pausing `pause` between calls (a yield when zero), for at
// most HANG_TIMEOUT; returns its last result. Allocates nothing, so it serves inside the
// allocation counts.
template <class Ready>
bool wait_until(Ready&& ready, std::chrono::microseconds pause = std::chrono::microseconds(1000)) {
  const auto give_up = std::chrono::steady_clock::now() + HANG_TIMEOUT;
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= give_up) return false;
    if (pause.count() > 0) {
      std::this_thread::sleep_for(pause);
    } else {
      std::this_thread::yield();
    }
  }
}

}  // namespace gw::testkit
