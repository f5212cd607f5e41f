// The music channel: a bounded queue of PCM blocks between one producer thread and the mixer.
// The producer's send waits while the queue is full; the mixer's receive never waits and takes
// no lock. Dropping the receiving end makes the producer's next (or current) send fail, which
// ends the producer; dropping the sending end leaves the queued blocks to be taken, then the
// channel reads empty.
//
// The queue is a ring of `capacity` slots written only by the sender and read only by the
// receiver, with atomic positions. Blocks can go round without being allocated or freed: the
// receiver's `try_exchange` leaves its spent block in the slot it takes from, and the sender's
// `exchange` hands that block back for the next fill. So the audio callback never frees a
// block, and a producer in steady state allocates none.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace gw {

// Signed 16-bit samples, interleaved stereo (left, right, ...), at 44100 frames per second.
using PcmBlock = std::vector<std::int16_t>;

// Blocks queued ahead of the mixer: 3 seconds of music in half-second blocks.
inline constexpr std::size_t PCM_CHANNEL_CAPACITY = 6;

namespace detail {

// Sleeps while `word` holds `seen` (it may also return early), and wakes every thread sleeping
// so on `word`: the system's wait on an address (a futex on Linux). Not the standard atomic
// wait: on Windows the C++ library's own can miss a wake-up, its notify not taking the lock its
// wait sleeps under, which left a full sender asleep for ever.
void wait_while_equal(const std::atomic<std::uint32_t>& word, std::uint32_t seen);
void wake_all_waiters(std::atomic<std::uint32_t>& word);

template <class T>
struct ChannelState {
  explicit ChannelState(std::size_t capacity) : slots(capacity) {}

  std::vector<T> slots;                // the ring; a taken slot holds what the receiver left
  std::atomic<std::uint64_t> head{0};  // values taken so far; written by the receiver only
  std::atomic<std::uint64_t> tail{0};  // values queued so far; written by the sender only
  // Counts every slot the receiver frees and its going; a full sender waits on it.
  std::atomic<std::uint32_t> wake{0};
  std::atomic<bool> receiver_alive{true};
};

}  // namespace detail

template <class T>
class ChannelSender {
 public:
  explicit ChannelSender(std::shared_ptr<detail::ChannelState<T>> state)
      : state_(std::move(state)) {}
  ChannelSender(ChannelSender&&) noexcept = default;
  ChannelSender& operator=(ChannelSender&&) noexcept = default;
  ChannelSender(const ChannelSender&) = delete;
  ChannelSender& operator=(const ChannelSender&) = delete;
  ~ChannelSender() = default;

  // Queues `value`, waiting while the channel is full. False when the receiver is gone (the
  // value is then dropped).
  bool send(T value) { return exchange(value); }

  // Queues `value` as `send` does and leaves in `value` what the slot held before: a value the
  // receiver has finished with (its storage ready for reuse), or an empty one. On failure
  // `value` is kept.
  bool exchange(T& value) {
    if (!state_) return false;
    detail::ChannelState<T>& s = *state_;
    const std::uint64_t t = s.tail.load();
    for (;;) {
      const std::uint32_t seen = s.wake.load();
      if (!s.receiver_alive.load()) return false;
      if (t - s.head.load() < s.slots.size()) break;
      detail::wait_while_equal(s.wake, seen);
    }
    std::swap(s.slots[t % s.slots.size()], value);
    s.tail.store(t + 1);
    return true;
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class ChannelReceiver {
 public:
  explicit ChannelReceiver(std::shared_ptr<detail::ChannelState<T>> state)
      : state_(std::move(state)) {}
  ChannelReceiver(ChannelReceiver&&) noexcept = default;
  ChannelReceiver& operator=(ChannelReceiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ChannelReceiver(const ChannelReceiver&) = delete;
  ChannelReceiver& operator=(const ChannelReceiver&) = delete;
  ~ChannelReceiver() { close(); }

  // The oldest queued value, without waiting; none when nothing is queued (whether or not the
  // sender still exists).
  std::optional<T> try_receive() {
    T out{};
    if (!try_exchange(out)) return std::nullopt;
    return out;
  }

  // How many values are queued now: a snapshot, which the sender may raise at any moment.
  std::size_t queued() const {
    if (!state_) return 0;
    return static_cast<std::size_t>(state_->tail.load() - state_->head.load());
  }

  // Swaps the oldest queued value into `value`, without waiting or allocating; what `value`
  // held stays in the slot for the sender to reuse. False, `value` untouched, when nothing is
  // queued.
  bool try_exchange(T& value) {
    if (!state_) return false;
    detail::ChannelState<T>& s = *state_;
    const std::uint64_t h = s.head.load();
    if (h == s.tail.load()) return false;
    std::swap(s.slots[h % s.slots.size()], value);
    s.head.store(h + 1);
    wake_sender();
    return true;
  }

 private:
  void wake_sender() {
    state_->wake.fetch_add(1);
    detail::wake_all_waiters(state_->wake);
  }

  void close() {
    if (!state_) return;
    state_->receiver_alive.store(false);
    wake_sender();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

// A new channel holding at most `capacity` values (at least 1).
template <class T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> make_bounded_channel(std::size_t capacity) {
  auto state = std::make_shared<detail::ChannelState<T>>(capacity == 0 ? 1 : capacity);
  return {ChannelSender<T>(state), ChannelReceiver<T>(state)};
}

using PcmSender = ChannelSender<PcmBlock>;
using PcmReceiver = ChannelReceiver<PcmBlock>;

// The music channel of capacity `PCM_CHANNEL_CAPACITY`.
inline std::pair<PcmSender, PcmReceiver> make_pcm_channel() {
  return make_bounded_channel<PcmBlock>(PCM_CHANNEL_CAPACITY);
}

}  // namespace gw
