// Program entry: the developer tools claim the command line first; otherwise the game starts.
#include <string>
#include <vector>

#include "gravewick/app/startup.h"
#include "gravewick/tools.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  // A first argument that names a developer tool runs that tool and gives the exit status.
  if (const auto status = gw::run_tool_command(args)) return *status;
  return gw::run_game(args);
}
