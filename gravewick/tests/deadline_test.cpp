// Deadlines that end a hang: a test that runs past its deadline ends its program with a line
// naming it, and a program run by a test that outlives its deadline is ended and named. Both
// are seen from outside, in this test program run again with a test that never ends.
#include "testkit/deadline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/fileio.h"
#include "gravewick/platform.h"
#include "testkit/scratch.h"

namespace gw::deadline_test {
namespace {

// The tests that the runs below choose; disabled, so that they run only when asked for.
TEST(DeadlineChild, DISABLED_EndsAtOnce) {}

TEST(DeadlineChild, DISABLED_NeverEnds) {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

class DeadlineChildCase : public testing::TestWithParam<int> {};

TEST_P(DeadlineChildCase, NeverEnds) {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

INSTANTIATE_TEST_SUITE_P(DISABLED_Each, DeadlineChildCase, testing::Values(0),
                         [](const auto&) { return std::string("Forever"); });

// This program run with the tests of `filter`, disabled ones too, and `deadline` as
// GW_TEST_DEADLINE.
testkit::RunResult run_self(const std::string& filter, const std::string& deadline) {
  return testkit::run_program(executable_path(),
                              {"--gtest_filter=" + filter, "--gtest_also_run_disabled_tests"}, {},
                              {"GW_TEST_DEADLINE=" + deadline});
}

struct HangCase {
  const char* name;
  const char* filter;
  const char* deadline;
  std::string line;  // the line on stderr that names the test, less its end ("\r\n" on Windows)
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
};

class TestDeadline : public testing::TestWithParam<HangCase> {};

TEST_P(TestDeadline, EndsTheProgramNamingTheTest) {
  const HangCase& c = GetParam();
  const testkit::RunResult r = run_self(c.filter, c.deadline);
  EXPECT_EQ(r.status, testkit::DEADLINE_EXIT_STATUS) << r.err;
  EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
  // The line comes once, for the test that hung.
  EXPECT_EQ(r.err.find("[ DEADLINE ]"), r.err.rfind("[ DEADLINE ]")) << r.err;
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

TEST(TestDeadline, AValidValueIsTakenQuietly) {
  const testkit::RunResult r = run_self("DeadlineChild.DISABLED_EndsAtOnce", "3.5");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("GW_TEST_DEADLINE"), std::string::npos) << r.err;
}

// A program that outlives the deadline it is run with is ended, and the test fails naming the
// program with its arguments and the deadline.
TEST(ProgramDeadline, EndsAHungProgramAndNamesIt) {
  const std::filesystem::path self = executable_path();
  const std::vector<std::string> args = {"--gtest_filter=DeadlineChild.DISABLED_NeverEnds",
                                         "--gtest_also_run_disabled_tests", "two words", ""};
  try {
    // The program's own deadline for its tests lies far beyond the one it is run with.
    testkit::run_program(self, args, {}, {"GW_TEST_DEADLINE=900"}, {},
                         std::chrono::milliseconds(500));
    ADD_FAILURE() << "the hung program was waited for until it ended";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              path_to_utf8(self) +
                  " --gtest_filter=DeadlineChild.DISABLED_NeverEnds "
                  "--gtest_also_run_disabled_tests \"two words\" \"\" ran past its deadline of "
                  "0.5 s and was ended");
  }
}

}  // namespace
}  // namespace gw::deadline_test
