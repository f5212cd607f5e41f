// Puts encoded saves on the disk on a thread of its own, so that the frame that asks for a
// save does not wait for the disk: the write, its flush to the disk and the rename into place
// all happen there. One save is written at a time, in the order they were handed over.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "engine/bytes.h"
#include "engine/error.h"

namespace gw {

class SaveWriter {
 public:
  // What became of one save: the slot it was for and the result of its write.
  struct Outcome {
    std::uint64_t slot = 0;
    Result<void> result;
  };

  SaveWriter() = default;
  // Finishes the save handed over last (also one held back), then ends the thread: a save asked
  // for is on the disk before the program ends. A failed save whose outcome was never taken
  // is reported on standard error with `failure_line`.
  ~SaveWriter();
  SaveWriter(const SaveWriter&) = delete;
  SaveWriter& operator=(const SaveWriter&) = delete;

  // Hands `bytes`, an encoded save, over to be written at `path` by `write_save_file`. A save
  // still being written is waited for first, so saves land in the order they were asked for
  // and at most one waits. The outcome of an earlier save not yet taken is dropped. When no
  // thread can be started, the save is written here and now.
  void submit(std::filesystem::path path, Bytes bytes, std::uint64_t slot);
  // Waits until every save handed over is on the disk (or has failed).
  void wait_idle() const;
  // A save handed over is not yet on the disk.
  bool busy() const;
  // The outcome of the last finished save, once; none while it is still being written.
  std::optional<Outcome> take_outcome();
  // For tests: while held, no write starts. Destruction writes a held save all the same.
  void hold(bool held);

  // The line a failed save leaves on standard error: "Quick save failed: WHY" for slot 0,
  // "Save to slot N failed: WHY" for the others.
  static std::string failure_line(const Outcome& outcome);

 private:
  struct Job {
    std::filesystem::path path;
    Bytes bytes;
    std::uint64_t slot = 0;
  };
  void run();
  bool idle_locked() const { return !job_ && !writing_; }

  mutable std::mutex mutex_;
  // The thread is ended by a flag of its own, not by a stop token: a stop token's wait ends in
  // the C++ library's semaphore, which on Windows can miss its wake-up and hang the join.
  mutable std::condition_variable changed_;
  std::optional<Job> job_;  // handed over, not yet taken by the thread
  bool writing_ = false;    // the thread is writing a job
  bool held_ = false;
  bool stopping_ = false;  // the writer is going: the thread ends once no job is left
  std::optional<Outcome> outcome_;
  std::thread thread_;  // declared last; joined by the destructor
};

}  // namespace gw
