// The music channel: a bounded queue of PCM blocks between one producer thread and the mixer.
// The producer's send waits while the queue is full; the mixer's receive never waits. Dropping
// the receiving end makes the producer's next (or current) send fail, which ends the producer;
// dropping the sending end leaves the queued blocks to be taken, then the channel reads empty.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace gw {

// Signed 16-bit samples, interleaved stereo (left, right, ...), at 44100 frames per second.
using PcmBlock = std::vector<std::int16_t>;

// Blocks queued ahead of the mixer: 3 seconds of music in half-second blocks.
inline constexpr std::size_t PCM_CHANNEL_CAPACITY = 6;

namespace detail {

template <class T>
struct ChannelState {
  explicit ChannelState(std::size_t capacity) : slots(capacity) {}

  std::mutex mutex;
  std::condition_variable space;  // signalled when a slot frees or the receiver goes
  std::vector<T> slots;           // ring of `capacity` slots: no allocation per message
  std::size_t head = 0;
  std::size_t count = 0;
  bool sender_alive = true;
  bool receiver_alive = true;
};

}  // namespace detail

template <class T>
class ChannelSender {
 public:
  explicit ChannelSender(std::shared_ptr<detail::ChannelState<T>> state)
      : state_(std::move(state)) {}
  ChannelSender(ChannelSender&&) noexcept = default;
  ChannelSender& operator=(ChannelSender&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ChannelSender(const ChannelSender&) = delete;
  ChannelSender& operator=(const ChannelSender&) = delete;
  ~ChannelSender() { close(); }

  // Queues `value`, waiting while the channel is full. False when the receiver is gone (the
  // value is then dropped).
  bool send(T value) {
    if (!state_) return false;
    std::unique_lock lock(state_->mutex);
    state_->space.wait(
        lock, [&] { return !state_->receiver_alive || state_->count < state_->slots.size(); });
    if (!state_->receiver_alive) return false;
    const std::size_t tail = (state_->head + state_->count) % state_->slots.size();
    state_->slots[tail] = std::move(value);
    ++state_->count;
    return true;
  }

 private:
  void close() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->sender_alive = false;
  }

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
    if (!state_) return std::nullopt;
    std::optional<T> out;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->count == 0) return std::nullopt;
      out.emplace(std::move(state_->slots[state_->head]));
      state_->head = (state_->head + 1) % state_->slots.size();
      --state_->count;
    }
    state_->space.notify_one();
    return out;
  }

 private:
  void close() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
    }
    state_->space.notify_all();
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
