// The developer tools dispatcher: the first program argument names one of the 29 tools.
#pragma once

#include <optional>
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
// built tool, runs it and returns the exit status the program ends with: 0 when the tool
// ran to its end, 101 (`TOOL_FAILURE_STATUS`) when a step failed, a write to standard
// output or error failed, or memory ran out. Otherwise returns none and does nothing.
// Nothing is thrown: every failure of the tool becomes its status.
std::optional<int> run_tool_command(std::span<const std::string> args) noexcept;

}  // namespace gw
