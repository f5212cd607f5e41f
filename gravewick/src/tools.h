// The developer tools dispatcher: the first program argument names one of the 29 tools.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace gw {

class ToolArgs;
using ToolHandler = void (*)(const ToolArgs& args);

struct ToolEntry {
  std::string_view name;
  ToolHandler handler;  // nullptr while the tool is not built
};

// The 29 tool names in table order, each with its handler.
std::span<const ToolEntry> tool_table();

// The handler of a tool that is built, found by its exact name; nullptr for anything else.
ToolHandler find_tool(std::string_view name);

// Looks at the program's arguments (argument 0 the program path). When argument 1 names a
// built tool, runs it and returns true; the caller then ends with exit status 0. Otherwise
// returns false and does nothing. A tool that fails does not return: the process ends with
// exit status 101.
bool run_tool_command(std::span<const std::string> args);

}  // namespace gw
