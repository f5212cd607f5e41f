#include "gravewick/app/save_writer.h"

#include <SDL.h>
#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <system_error>
#include <utility>

#include "game/save/save_game.h"

namespace gw {

SaveWriter::~SaveWriter() {
  if (thread_.joinable()) {
    {
      std::scoped_lock lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  // Nobody is left to show a failure that was not taken (a save finished as the program
  // quits): it goes to standard error.
  if (outcome_ && !outcome_->result) {
    const std::string line = fmt::format("{}\n", failure_line(*outcome_));
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
  }
}

std::string SaveWriter::failure_line(const Outcome& outcome) {
  const std::string why = outcome.result ? std::string() : outcome.result.error().message;
  if (outcome.slot == 0) return fmt::format("Quick save failed: {}", why);
  return fmt::format("Save to slot {} failed: {}", outcome.slot, why);
}

void SaveWriter::submit(std::filesystem::path path, Bytes bytes, std::uint64_t slot) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return idle_locked(); });
  outcome_.reset();
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      lock.unlock();
      Result<void> written = write_save_file(path, bytes);
      lock.lock();
      outcome_ = Outcome{slot, std::move(written)};
      return;
    }
  }
  job_ = Job{std::move(path), std::move(bytes), slot};
  lock.unlock();
  changed_.notify_all();
}

void SaveWriter::wait_idle() const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return idle_locked(); });
}

bool SaveWriter::busy() const {
  std::scoped_lock lock(mutex_);
  return !idle_locked();
}

std::optional<SaveWriter::Outcome> SaveWriter::take_outcome() {
  std::scoped_lock lock(mutex_);
  if (!idle_locked()) return std::nullopt;
  return std::exchange(outcome_, std::nullopt);
}

void SaveWriter::hold(bool held) {
  std::scoped_lock lock(mutex_);
  held_ = held;
  changed_.notify_all();
}

void SaveWriter::run() {
  // Below the frame's threads, so that a save woken by the frame does not take its core.
  SDL_SetThreadPriority(SDL_THREAD_PRIORITY_LOW);
  std::unique_lock lock(mutex_);
  for (;;) {
    // Going ends the wait; a save handed over is written before the thread ends, held or not.
    changed_.wait(lock, [&] { return (job_ && !held_) || stopping_; });
    if (!job_) return;
    Job job = std::move(*job_);
    job_.reset();
    writing_ = true;
    lock.unlock();
    Result<void> written = write_save_file(job.path, job.bytes);
    const std::uint64_t slot = job.slot;
    job = Job{};  // the buffer is freed here, not on the frame
    lock.lock();
    writing_ = false;
    outcome_ = Outcome{slot, std::move(written)};
    changed_.notify_all();
  }
}

}  // namespace gw
