// A music producer's thread: owned and joined like any `std::jthread`, and telling its owner
// when its work is over, so that a replaced producer can be joined where nobody waits for it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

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
    auto ended = std::make_shared<std::atomic<bool>>(false);
    thread_ = std::jthread(
        [ended, f = std::forward<F>(f), ... args = std::forward<Args>(args)]() mutable {
          std::invoke(std::move(f), std::move(args)...);
          ended->store(true, std::memory_order_release);
          ended->notify_all();
        });
    ended_ = std::move(ended);
  }

  bool joinable() const { return thread_.joinable(); }
  void join() { thread_.join(); }

  // Its work is over: joining it waits for nothing but the thread's own exit.
  bool ended() const { return !ended_ || ended_->load(std::memory_order_acquire); }
  // Waits until it has ended.
  void wait_ended() const {
    if (ended_) ended_->wait(false, std::memory_order_acquire);
  }

 private:
  std::shared_ptr<std::atomic<bool>> ended_;
  std::jthread thread_;  // declared last: joined before the flag goes
};

}  // namespace gw
