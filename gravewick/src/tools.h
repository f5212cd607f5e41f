// The developer tools dispatcher: the first program argument names one of the tools of
// `tool_table`.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace gw {

class ToolArgs;
// A tool's handler takes the program's arguments, which it asks for by the names of its row's
// `arguments` (tools/common.h), prints as it goes and returns when done; a failing step stops
// the tool and the dispatcher returns its status. Each tool file declares its own.
using ToolHandler = void (*)(const ToolArgs& args);

// One tool: its name (the program's first argument, byte for byte), its handler, and the
// arguments that follow the name, as the tool's usage writes them. The handler's arguments are
// written here and nowhere else: it asks for each by its name in this list.
struct ToolEntry {
  std::string_view name;
  ToolHandler handler;
  std::string_view arguments;
};

// Every tool, one row each; the number of tools is the table's size.
std::span<const ToolEntry> tool_table();

// The row and the handler of the tool of that exact name; nullptr for anything else.
const ToolEntry* find_tool_entry(std::string_view name);
ToolHandler find_tool(std::string_view name);

// Looks at the program's arguments (argument 0 the program path). When argument 1 names a
// tool, runs it and returns the exit status the program ends with: 0 when the tool
// ran to its end, 101 (`TOOL_FAILURE_STATUS`) when a step failed, a write to standard
// output or error failed, or memory ran out. Otherwise returns none and does nothing.
// Nothing is thrown: every failure of the tool becomes its status.
std::optional<int> run_tool_command(std::span<const std::string> args) noexcept;

}  // namespace gw
