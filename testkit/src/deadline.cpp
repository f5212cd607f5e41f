#include "testkit/deadline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "engine/text.h"

namespace gw::testkit {

std::optional<double> parse_test_deadline(std::string_view text) {
  const std::optional<double> seconds = parse_double(text);
  if (!seconds || !std::isfinite(*seconds) || *seconds <= 0) return std::nullopt;
  return *seconds;
}

TestDeadline::TestDeadline(double seconds)
    : seconds_(std::min(seconds, LONGEST_TEST_DEADLINE_SECONDS)),
      span_(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(seconds_))),
      thread_([this] { watch(); }) {}

TestDeadline::~TestDeadline() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_one();
  thread_.join();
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
      // The lock stays held: the test cannot end now and race the exit.
      std::fflush(stdout);
      std::fputs(line_.c_str(), stderr);
      std::fflush(stderr);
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
