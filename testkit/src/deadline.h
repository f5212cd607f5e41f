// A deadline for each test of a test program: a test that runs past it ends the program with
// a line that names it, so that a hang shows where it is instead of stalling the whole run.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace gw::testkit {

// Each test's deadline in seconds where GW_TEST_DEADLINE gives none: many times the slowest
// test's time on a loaded two-core machine, under ThreadSanitizer and Wine too.
inline constexpr double TEST_DEADLINE_SECONDS = 900;
// The longest deadline taken; a longer one is cut to it (a year, beyond any run).
inline constexpr double LONGEST_TEST_DEADLINE_SECONDS = 365.0 * 24 * 3600;
// The exit status of a program ended by a test's deadline.
inline constexpr int DEADLINE_EXIT_STATUS = 3;

// The deadline that the text of GW_TEST_DEADLINE gives: a decimal number of seconds above 0
// ("0.5", "120", "1e3"). None for anything else: empty text, 0, negative numbers, inf, nan,
// white space or other characters.
std::optional<double> parse_test_deadline(std::string_view text);

// Watches each test from its start to its end on a thread of its own. When one runs past
// `seconds`, writes "[ DEADLINE ] Suite.Name ran past its deadline of 0.5 s" to the standard
// error the program had when the watch began, with the name as its "[ RUN      ]" line shows
// it, and ends the process at once with DEADLINE_EXIT_STATUS: no destructor runs, since the
// test's threads may hold any lock. The line gets there while a test has the standard error
// redirected or captured, as GoogleTest has it while a death test runs.
class TestDeadline final : public testing::EmptyTestEventListener {
 public:
  explicit TestDeadline(double seconds);
  ~TestDeadline() override;  // stops and joins the watching thread
  TestDeadline(const TestDeadline&) = delete;
  TestDeadline& operator=(const TestDeadline&) = delete;

  void OnTestStart(const testing::TestInfo& test) override;
  void OnTestEnd(const testing::TestInfo& test) override;

 private:
  void watch();

  const double seconds_;
  const std::chrono::steady_clock::duration span_;
  // A duplicate of the standard error as it was made: a file descriptor, or on Windows a
  // handle; -1 when none could be made, and the standard error of the moment is written.
  const std::intptr_t own_error_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool armed_ = false;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point due_;
  std::string line_;  // what is written when the armed test runs past its deadline
  std::thread thread_;
};

// The test programs' main: reads GoogleTest's options from the command line, the deadline
// from GW_TEST_DEADLINE (a value that is no deadline is named on stderr and the default
// kept), and runs the tests under it. Returns the program's exit status.
int run_tests(int argc, char** argv);

}  // namespace gw::testkit
