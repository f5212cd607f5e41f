// A clock for the App that moves only when told: a sleep of the App moves it by the time asked
// for, a spin-wait hint by `spin_step`, and the test moves it with `advance`. The waits are
// counted. Frames run on it take the same times however fast or loaded the machine is.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>

#include "gravewick/app/app.h"

namespace gw::test {

class ManualTimer : public AppTimer {
 public:
  Instant now() override { return at; }
  void sleep_for(Clock::duration d) override {
    ++sleeps;
    slept += d;
    at += d;
  }
  void spin_hint() override {
    ++spins;
    at += spin_step;
  }
  void advance(Clock::duration d) { at += d; }

  // Starts at the monotonic clock's reading, so that instants a test takes from that clock
  // compare sensibly with this one's.
  Instant at = Clock::now();
  Clock::duration spin_step = std::chrono::microseconds(10);
  std::uint64_t sleeps = 0;
  Clock::duration slept{};
  std::uint64_t spins = 0;
};

// A manual timer to hand to an App, and the test's pointer to it.
inline std::pair<std::unique_ptr<AppTimer>, ManualTimer*> manual_timer() {
  auto timer = std::make_unique<ManualTimer>();
  ManualTimer* view = timer.get();
  return {std::move(timer), view};
}

}  // namespace gw::test
