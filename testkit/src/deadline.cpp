#include "testkit/deadline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "engine/text.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace gw::testkit {
namespace {

// A duplicate of the standard error that the program's children do not inherit, so that it
// stays what it is however a test redirects the standard error; -1 when none can be made.
std::intptr_t duplicate_standard_error() {
#ifdef _WIN32
  HANDLE copy = nullptr;
  HANDLE self = GetCurrentProcess();
  if (!DuplicateHandle(self, GetStdHandle(STD_ERROR_HANDLE), self, &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return -1;
  }
  return reinterpret_cast<std::intptr_t>(copy);
#else
  return ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
#endif
}

void close_standard_error(std::intptr_t stream) {
  if (stream == -1) return;
#ifdef _WIN32
  CloseHandle(reinterpret_cast<HANDLE>(stream));
#else
  ::close(static_cast<int>(stream));
#endif
}

// Writes all of `text` to the duplicate, or to the standard error of the moment without one.
void write_all(std::intptr_t stream, std::string_view text) {
  if (stream == -1) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    return;
  }
#ifdef _WIN32
  DWORD written = 0;
  for (std::size_t at = 0; at < text.size(); at += written) {
    const auto n = static_cast<DWORD>(std::min<std::size_t>(text.size() - at, 1 << 20));
    if (!WriteFile(reinterpret_cast<HANDLE>(stream), text.data() + at, n, &written, nullptr) ||
        written == 0) {
      return;
    }
  }
#else
  for (std::size_t at = 0; at < text.size();) {
    const ssize_t n = ::write(static_cast<int>(stream), text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    at += static_cast<std::size_t>(n);
  }
#endif
}

}  // namespace

std::optional<double> parse_test_deadline(std::string_view text) {
  const std::optional<double> seconds = parse_double(text);
  if (!seconds || !std::isfinite(*seconds) || *seconds <= 0) return std::nullopt;
  return *seconds;
}

TestDeadline::TestDeadline(double seconds)
    : seconds_(std::min(seconds, LONGEST_TEST_DEADLINE_SECONDS)),
      span_(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(seconds_))),
      own_error_(duplicate_standard_error()),
      thread_([this] { watch(); }) {}

TestDeadline::~TestDeadline() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_one();
  thread_.join();
  close_standard_error(own_error_);
}

void TestDeadline::OnTestStart(const testing::TestInfo& test) {
  // Made here, on the test's own thread before it runs, so that the watch allocates nothing.
  std::string line = std::string("[ DEADLINE ] ") + test.test_suite_name() + "." + test.name() +
                     " ran past its deadline of " + real_text(seconds_) + " s\n";
  {
    const std::lock_guard lock(mutex_);
    line_ = std::move(line);
    due_ = std::chrono::steady_clock::now() + span_;
    armed_ = true;
  }
  changed_.notify_one();
}

void TestDeadline::OnTestEnd(const testing::TestInfo&) {
  {
    const std::lock_guard lock(mutex_);
    armed_ = false;
  }
  changed_.notify_one();
}

void TestDeadline::watch() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (!armed_) {
      changed_.wait(lock);
    } else if (changed_.wait_until(lock, due_) == std::cv_status::timeout && armed_ &&
               std::chrono::steady_clock::now() >= due_) {
      // The lock stays held: the test cannot end now and race the exit. What the test wrote
      // goes first, wherever its streams lead now.
      std::fflush(stdout);
      std::fflush(stderr);
      write_all(own_error_, line_);
      std::_Exit(DEADLINE_EXIT_STATUS);
    }
  }
}

int run_tests(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  double seconds = TEST_DEADLINE_SECONDS;
  if (const char* text = std::getenv("GW_TEST_DEADLINE")) {
    if (const auto given = parse_test_deadline(text)) {
      seconds = *given;
    } else {
      std::fprintf(stderr,
                   "GW_TEST_DEADLINE=%s is not a number of seconds above 0: each test's "
                   "deadline stays %s s\n",
                   text, real_text(seconds).c_str());
      std::fflush(stderr);
    }
  }
  testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
  const auto deadline = std::make_unique<TestDeadline>(seconds);
  listeners.Append(deadline.get());
  const int status = RUN_ALL_TESTS();
  listeners.Release(deadline.get());
  return status;
}

}  // namespace gw::testkit
