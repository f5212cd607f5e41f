// Program entry: the developer tools claim the command line first; otherwise the game starts.
#include <string>
#include <vector>

#include "gravewick/app/startup.h"
#include "gravewick/platform.h"
#include "gravewick/tools.h"

int main(int argc, char** argv) {
  gw::use_binary_standard_streams();
  const std::vector<std::string> args = gw::program_arguments(argc, argv);
  // A first argument that names a developer tool runs that tool and gives the exit status.
  if (const auto status = gw::run_tool_command(args)) return *status;
  return gw::run_game(args);
}
