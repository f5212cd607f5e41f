// Program entry: the developer tools claim the command line first; otherwise the game starts.
#include <string>
#include <vector>

#include "gravewick/app/startup.h"
#include "gravewick/tools.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  if (gw::run_tool_command(args)) return 0;
  return gw::run_game(args);
}
