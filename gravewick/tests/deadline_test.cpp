// Deadlines that end a hang: a test that runs past its deadline ends its program with a line
// naming it, and a program run by a test that outlives its deadline is ended and named. Both
// are seen from outside, in this test program run again with a test that never ends.
#include "testkit/deadline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/fileio.h"
#include "engine/text.h"
#include "gravewick/platform.h"
#include "testkit/scratch.h"
#include "testkit/wait.h"

namespace gw::deadline_test {
namespace {

// The tests that the runs below choose; disabled, so that they run only when asked for. The
// runs give them two variables: where to write the process's id, and a mark to write on the
// standard error, by which the files that GoogleTest captures it in are found again.
constexpr const char* PID_FILE_VARIABLE = "GW_DEADLINE_CHILD_PID_FILE";
constexpr const char* MARK_VARIABLE = "GW_DEADLINE_CHILD_MARK";

// Written whole under another name and renamed, so that a process ended while it writes
// leaves no part of a number.
void write_pid_file() {
  const char* path = std::getenv(PID_FILE_VARIABLE);
  if (!path) return;
  const std::filesystem::path done = path_from_utf8(path);
  std::filesystem::path part = done;
  part += ".part";
  std::ofstream(part) << testkit::current_process_id();
  std::error_code ec;
  std::filesystem::rename(part, done, ec);
}

void mark_standard_error() {
  if (const char* mark = std::getenv(MARK_VARIABLE)) {
    std::fputs(mark, stderr);
    std::fflush(stderr);
  }
}

[[noreturn]] void hang() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

TEST(DeadlineChild, DISABLED_EndsAtOnce) {}

TEST(DeadlineChild, DISABLED_NeverEnds) {
  write_pid_file();
  hang();
}

TEST(DeadlineChild, DISABLED_NeverEndsWhileItsStandardErrorIsCaptured) {
  testing::internal::CaptureStderr();
  mark_standard_error();
  hang();
}

// GoogleTest captures the standard error of the whole program while it waits for the child;
// the child hangs until the program has ended.
TEST(DeadlineChildDeathTest, DISABLED_NeverEnds) {
  EXPECT_EXIT(
      {
        mark_standard_error();
        testkit::wait_for_parent_end(std::chrono::minutes(1));
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
}

class DeadlineChildCase : public testing::TestWithParam<int> {};

TEST_P(DeadlineChildCase, NeverEnds) {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

INSTANTIATE_TEST_SUITE_P(DISABLED_Each, DeadlineChildCase, testing::Values(0),
                         [](const auto&) { return std::string("Forever"); });

// This program run with the tests of `filter`, disabled ones too, and `deadline` as
// GW_TEST_DEADLINE; with the mark for its standard error when one is given.
testkit::RunResult run_self(const std::string& filter, const std::string& deadline,
                            const std::string& mark = "") {
  std::vector<std::string> env = {"GW_TEST_DEADLINE=" + deadline};
  if (!mark.empty()) env.push_back(std::string(MARK_VARIABLE) + "=" + mark);
  return testkit::run_program(
      executable_path(), {"--gtest_filter=" + filter, "--gtest_also_run_disabled_tests"}, {}, env);
}

// Removes the files that hold `mark`, which GoogleTest made in a temporary folder to capture a
// standard error in and a program ended at its deadline left behind. False when one of them
// stays (a child still holds it open, on Windows).
bool remove_captures_marked(const std::string& mark) {
  bool removed = true;
  std::error_code ec;
  std::vector<std::filesystem::path> folders = {std::filesystem::temp_directory_path(ec)};
#ifndef _WIN32
  folders.emplace_back("/tmp");  // where GoogleTest captures, whatever TMPDIR says
#endif
  for (const auto& folder : folders) {
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      const std::string name = path_to_utf8(entry.path().filename());
      if (!name.starts_with("gtest_") || !entry.is_regular_file(ec) ||
          entry.file_size(ec) > 1'000'000 ||
          testkit::read_text(entry.path()).find(mark) == std::string::npos) {
        continue;
      }
      removed = testkit::wait_until([&] {
                  std::error_code gone;
                  std::filesystem::remove(entry.path(), gone);
                  return !std::filesystem::exists(entry.path(), gone);
                }) &&
                removed;
    }
  }
  return removed;
}

struct HangCase {
  const char* name;
  const char* filter;
  const char* deadline;
  std::string line;  // the line on stderr that names the test, less its end ("\r\n" on Windows)
  bool captured = false;  // the line comes while the test's standard error is captured
};

void PrintTo(const HangCase& c, std::ostream* os) {
  *os << c.name << " (" << c.filter << " with GW_TEST_DEADLINE=" << c.deadline << ")";
}

const HangCase HANG_CASES[] = {
    {"Plain", "DeadlineChild.DISABLED_NeverEnds", "0.25",
     "[ DEADLINE ] DeadlineChild.DISABLED_NeverEnds ran past its deadline of 0.25 s"},
    {"WithItsParameter", "DISABLED_Each/DeadlineChildCase.*", "0.25",
     "[ DEADLINE ] DISABLED_Each/DeadlineChildCase.NeverEnds/Forever ran past its deadline of "
     "0.25 s"},
    // A test that ended in time leaves the next one watched, under its own name.
    {"AfterOneThatEnded", "DeadlineChild.DISABLED_EndsAtOnce:DeadlineChild.DISABLED_NeverEnds",
     "1e-1", "[ DEADLINE ] DeadlineChild.DISABLED_NeverEnds ran past its deadline of 0.1 s"},
    // The line reaches the program's own standard error, not the capture.
    {"WhileItsStandardErrorIsCaptured",
     "DeadlineChild.DISABLED_NeverEndsWhileItsStandardErrorIsCaptured", "0.25",
     "[ DEADLINE ] DeadlineChild.DISABLED_NeverEndsWhileItsStandardErrorIsCaptured ran past its "
     "deadline of 0.25 s",
     true},
    {"InADeathTest", "DeadlineChildDeathTest.DISABLED_NeverEnds", "0.25",
     "[ DEADLINE ] DeadlineChildDeathTest.DISABLED_NeverEnds ran past its deadline of 0.25 s",
     true},
};

class TestDeadline : public testing::TestWithParam<HangCase> {};

// The deadline given is taken quietly, and the test past it named once.
TEST_P(TestDeadline, EndsTheProgramNamingTheTest) {
  const HangCase& c = GetParam();
  const std::string mark =
      c.captured
          ? "gw-deadline-test-" + std::to_string(testkit::current_process_id()) + "-" + c.name
          : "";
  const testkit::RunResult r = run_self(c.filter, c.deadline, mark);
  if (c.captured) {
    EXPECT_TRUE(remove_captures_marked(mark));
  }
  EXPECT_EQ(r.status, testkit::DEADLINE_EXIT_STATUS) << r.err;
  EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
  // The line comes once, for the test that hung.
  EXPECT_EQ(r.err.find("[ DEADLINE ]"), r.err.rfind("[ DEADLINE ]")) << r.err;
  EXPECT_EQ(r.err.find("GW_TEST_DEADLINE"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Hangs, TestDeadline, testing::ValuesIn(HANG_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

struct ValueCase {
  const char* name;
  const char* value;
};

void PrintTo(const ValueCase& c, std::ostream* os) {
  *os << c.name << " (GW_TEST_DEADLINE=" << c.value << ")";
}

// Values that are no deadline: the program names the value and runs under the default.
const ValueCase BAD_VALUES[] = {
    {"Word", "soon"}, {"Zero", "0"},        {"Negative", "-1"}, {"Infinite", "inf"},
    {"NaN", "nan"},   {"WithUnit", "0.5s"}, {"Spaced", " 2"},
};

class TestDeadlineValue : public testing::TestWithParam<ValueCase> {};

TEST_P(TestDeadlineValue, IsNamedAndTheDefaultKept) {
  const ValueCase& c = GetParam();
  const testkit::RunResult r = run_self("DeadlineChild.DISABLED_EndsAtOnce", c.value);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find(std::string("GW_TEST_DEADLINE=") + c.value +
                       " is not a number of seconds above 0: each test's deadline stays 900 s"),
            std::string::npos)
      << r.err;
}

INSTANTIATE_TEST_SUITE_P(Values, TestDeadlineValue, testing::ValuesIn(BAD_VALUES),
                         [](const auto& p) { return std::string(p.param.name); });

// A program that outlives the deadline it is run with is ended, before the test goes on, and
// the test fails naming the program with its arguments and the deadline.
TEST(ProgramDeadline, EndsAHungProgramAndNamesIt) {
  const std::filesystem::path self = executable_path();
  const std::vector<std::string> args = {"--gtest_filter=DeadlineChild.DISABLED_NeverEnds",
                                         "--gtest_also_run_disabled_tests", "two words", ""};
  testkit::ScratchDir dir;
  const std::filesystem::path pid_file = dir / "pid";
  try {
    // The program's own deadline for its tests lies far beyond the one it is run with (and
    // ends one left running within a minute); the one it is run with leaves it time to start
    // and write its id.
    testkit::run_program(
        self, args, {},
        {"GW_TEST_DEADLINE=60", std::string(PID_FILE_VARIABLE) + "=" + path_to_utf8(pid_file)}, {},
        std::chrono::seconds(2));
    ADD_FAILURE() << "the hung program was waited for until it ended";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              path_to_utf8(self) +
                  " --gtest_filter=DeadlineChild.DISABLED_NeverEnds "
                  "--gtest_also_run_disabled_tests \"two words\" \"\" ran past its deadline of "
                  "2 s and was ended");
  }
  // It is gone, not left running. (One ended before it could write its id leaves nothing to
  // look for.)
  if (const std::optional<std::int64_t> pid =
          parse_int<std::int64_t>(testkit::read_text(pid_file))) {
    EXPECT_FALSE(testkit::process_running(*pid)) << "process " << *pid;
  }
}

}  // namespace
}  // namespace gw::deadline_test
