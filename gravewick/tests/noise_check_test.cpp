// End-to-end tests of the noise check on the generated data folder: E2M1 holds a monster in
// earshot of the start, a deaf one beside it and one out of earshot; nothing on E1M2 hurts the
// player.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/data_folder.h"
#include "testkit/scratch.h"

namespace gw::noise_check_test {
namespace {

struct NoiseCase {
  const char* name;
  std::vector<std::string> args;
  std::string out;
  int status = 0;
  std::string err;
};

// The monster in earshot wakes at the first shots (fired from 0.5 s on) and hits the player
// with single pellets of 4 until the end; the deaf one and the far one never join in.
const std::string E2M1_LINE =
    "E2M1: 0.8s:4 1.3s:4 2.0s:4 2.7s:4 3.1s:4 3.4s:4 3.9s:4 4.5s:4 5.6s:4 6.1s:4 6.2s:4 6.8s:4 "
    "7.5s:4 8.0s:4 8.5s:4 8.7s:4 9.2s:4 10.4s:4 11.2s:4 12.6s:4\n";

const NoiseCase NOISE_CASES[] = {
    {"EarshotAndQuietLevel", {"noise-test", "DATA", "E2M1", "E1M2"}, E2M1_LINE + "E1M2: \n"},
    {"NameKeptAsGiven", {"noise-test", "DATA", "e1m2"}, "e1m2: \n"},
    {"NoMapPrintsNothing", {"noise-test", "DATA"}, ""},
    {"MissingMapStopsThere",
     {"noise-test", "DATA", "E1M2", "NOPE"},
     "E1M2: \n",
     101,
     "map: map NOPE not found\n"},
    {"NoData", {"noise-test"}, "", 101, "missing argument DATA\n"},
};

class NoiseCheck : public testing::TestWithParam<NoiseCase> {};

TEST_P(NoiseCheck, PrintsTheHealthDrops) {
  const NoiseCase& c = GetParam();
  const testkit::RunResult r = testkit::run_with_data(GW_EXE, c.args);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(Cases, NoiseCheck, testing::ValuesIn(NOISE_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace gw::noise_check_test
