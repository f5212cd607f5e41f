// The demo maker's command line, run from the built gw_make_data: help and usage errors write
// nothing, and a folder is written only when one is named.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "testkit/scratch.h"

namespace gw::make_data_test {
namespace {

// Expected on stdout when help is asked for, and on stderr after the error line when the arguments
// are wrong.
constexpr const char* USAGE =
    "usage: gw_make_data [--demo] OUTDIR\n"
    "Writes the generated data folder into OUTDIR, or with --demo the demo grown from it.\n";

// `status` has no default here, so each row states it: 0 for help, 2 for a usage error.
struct ArgsCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
};

// Help wins even when it comes last, after a folder that could have been written. An option is
// also refused after a valid folder name, so the whole line is checked before any writing.
const ArgsCase ARGS_CASES[] = {
    {"Help", {"--help"}, 0, USAGE, ""},
    {"ShortHelp", {"-h"}, 0, USAGE, ""},
    {"HelpAfterAFolder", {"--demo", "made", "--help"}, 0, USAGE, ""},
    {"UnknownOption",
     {"--bogus"},
     2,
     "",
     std::string("gw_make_data: unknown option --bogus\n") + USAGE},
    {"UnknownOptionWithAFolder",
     {"made", "-x"},
     2,
     "",
     std::string("gw_make_data: unknown option -x\n") + USAGE},
    {"DemoWithoutAFolder",
     {"--demo"},
     2,
     "",
     std::string("gw_make_data: no OUTDIR given\n") + USAGE},
    {"NoArguments", {}, 2, "", std::string("gw_make_data: no OUTDIR given\n") + USAGE},
    {"TwoFolders",
     {"made", "other"},
     2,
     "",
     std::string("gw_make_data: one OUTDIR only\n") + USAGE},
};

// gtest finds this by the argument's namespace and shows the row's name in its messages instead of
// the raw bytes of the struct.
void PrintTo(const ArgsCase& c, std::ostream* os) {
  *os << c.name;
}

class MakeDataArgs : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(MakeDataArgs, UsageWritesNothing) {
  const ArgsCase& c = GetParam();
  testkit::ScratchDir dir;
  // The program runs with the scratch folder as its working directory, so a relative name such as
  // "made" would land there and be seen by the check for emptiness below.
  const testkit::RunResult r = testkit::run_program(GW_MAKE_DATA, c.args, dir.path());
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "a folder was made";
}

INSTANTIATE_TEST_SUITE_P(Cases, MakeDataArgs, ::testing::ValuesIn(ARGS_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

// The counterpart of the rows above: the same relative name alone does write, and a successful run
// prints nothing on stdout.
TEST(MakeData, WritesTheNamedFolder) {
  testkit::ScratchDir dir;
  const testkit::RunResult r = testkit::run_program(GW_MAKE_DATA, {"made"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "made" / "GLOAM.RFF"));
}

}  // namespace
}  // namespace gw::make_data_test
