// Program entry.
#include <cstdio>
#include <string>
#include <vector>

#include "gravewick/tools.h"

int main(int argc, char** argv) {
  // 1. The arguments as texts, in order.
  const std::vector<std::string> args(argv, argv + argc);
  // 2. A first argument that names a developer tool runs that tool, and the program ends.
  //    It returns its exit status: 0, or 101 when it failed (nothing is thrown).
  if (const auto status = gw::run_tool_command(args)) return *status;
  // The game itself does not start yet: show how the program is used.
  std::fputs(
      "gravewick [--data DIR] [--map E1M1] [--windowed] [--scale 0.5] [--maxfps 60] "
      "[--nosound]\n",
      stderr);
  std::fputs(
      "tools: gravewick rff-list FILE | rff-extract RFF NAME OUT | map-info RFF | shot DATA "
      "MAP OUT.png [W H]\n",
      stderr);
  return 2;
}
