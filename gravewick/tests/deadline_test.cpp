// Deadlines that end a hang: a program run by a test that outlives its deadline is ended and
// named, seen in this test program run again with a test that never ends.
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

// The test that the run below chooses; disabled, so that it runs only when asked for.
TEST(DeadlineChild, DISABLED_NeverEnds) {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// A program that outlives the deadline it is run with is ended, and the test fails naming the
// program with its arguments and the deadline.
TEST(ProgramDeadline, EndsAHungProgramAndNamesIt) {
  const std::filesystem::path self = executable_path();
  const std::vector<std::string> args = {"--gtest_filter=DeadlineChild.DISABLED_NeverEnds",
                                         "--gtest_also_run_disabled_tests", "two words", ""};
  try {
    testkit::run_program(self, args, {}, {}, {}, std::chrono::milliseconds(500));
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
