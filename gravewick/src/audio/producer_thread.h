// A music producer's thread: owned and joined like any `std::jthread`, and telling its owner
// when its work is over, so that a replaced producer can be joined where nobody waits for it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "gravewick/audio/pcm_channel.h"

namespace gw {

class ProducerThread {
 public:
  ProducerThread() = default;
  ProducerThread(ProducerThread&&) noexcept = default;
  ProducerThread& operator=(ProducerThread&&) noexcept = default;
  ~ProducerThread() = default;

  // Runs `f(args...)` on a new thread; throws `std::system_error` when the system cannot
  // start one. The thread's arguments are destroyed before it counts as ended.
  template <class F, class... Args>
  void start(F&& f, Args&&... args) {
    auto ended = std::make_shared<std::atomic<std::uint32_t>>(0);
    thread_ = std::jthread(
        [ended, f = std::forward<F>(f), ... args = std::forward<Args>(args)]() mutable {
          std::invoke(std::move(f), std::move(args)...);
          ended->store(1, std::memory_order_release);
          detail::wake_all_waiters(*ended);
        });
    ended_ = std::move(ended);
  }

  bool joinable() const { return thread_.joinable(); }
  void join() { thread_.join(); }

  // Its work is over: joining it waits for nothing but the thread's own exit.
  bool ended() const { return !ended_ || ended_->load(std::memory_order_acquire) != 0; }
  // Waits until it has ended (on the system's wait on an address, as the music channel does).
  void wait_ended() const {
    if (!ended_) return;
    while (ended_->load(std::memory_order_acquire) == 0) detail::wait_while_equal(*ended_, 0);
  }

 private:
  std::shared_ptr<std::atomic<std::uint32_t>> ended_;
  std::jthread thread_;  // declared last: joined before the flag goes
};

}  // namespace gw
