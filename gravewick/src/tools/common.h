// What every developer tool shares: its arguments by the names of its usage (integers in the
// syntax of `parse_int`), the real-number syntax of the arguments, and the stop-on-failure
// helpers (message on stderr, exit status 101).
//
// A stop unwinds the handler to the dispatcher (`run_tool_command`), which prints the
// message and returns the failure status to `main`; no tool code ends the process.
#pragma once

#include <concepts>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/error.h"
#include "engine/text.h"

namespace gw {

inline constexpr int TOOL_FAILURE_STATUS = 101;

// What a stop carries to the dispatcher. Not a `std::exception`, so that no handler's own
// catch of a library exception can swallow a stop.
struct ToolStop {
  std::string message;
};

// Ends the tool: the dispatcher flushes what was printed, writes `message` and a line end to
// stderr and returns exit status 101.
[[noreturn]] void stop_tool(std::string_view message);

// A real number in decimal or exponent notation, with an optional sign.
std::optional<double> parse_real(std::string_view text);

// One name of a tool's usage: where its argument stands in the program's arguments, and
// whether it takes the rest of them ("TYPE...").
struct ToolArgName {
  std::string_view name;
  std::size_t position = 0;
  bool repeats = false;
};

// The names of a usage such as "DATA MAP OUT [W [H [X Y Z ANG HORIZ]]]" in order, the first at
// position 2 (the first argument after the tool name). Brackets only mark what may be left
// out; a trailing "..." marks a name that takes every argument from its position on.
std::vector<ToolArgName> parse_tool_usage(std::string_view usage);

// What a tool's asking for a name its usage does not hold stops it with: such a handler is
// wrong, and the tests run every tool to catch it.
inline constexpr std::string_view UNKNOWN_ARGUMENT_MESSAGE = "the tool's usage lists no argument ";

// The program's arguments as a tool sees them, asked for by the names of the tool's usage
// (its row of the tool table). A missing or malformed argument stops the tool when it is asked
// for, and so does a name the usage does not hold.
class ToolArgs {
 public:
  ToolArgs(std::span<const std::string> all, std::string_view usage)
      : all_(all), names_(parse_tool_usage(usage)) {}

  bool has(std::string_view name) const { return at(name) < all_.size(); }
  const std::string& text(std::string_view name) const;
  std::filesystem::path path(std::string_view name) const;
  double real(std::string_view name) const;
  template <std::integral T>
  T number(std::string_view name) const {
    const std::string& t = text(name);
    auto v = parse_int<T>(t);
    if (!v) stop_bad_number(name, t);
    return *v;
  }
  // The arguments a repeating name ("TYPE...", asked for as "TYPE") takes; empty when there
  // are none.
  std::span<const std::string> rest(std::string_view name) const;

 private:
  // The position of a single name; stops the tool for a name the usage does not hold.
  std::size_t at(std::string_view name) const;
  const ToolArgName& find(std::string_view name, bool repeats) const;
  [[noreturn]] static void stop_bad_number(std::string_view what, std::string_view text);
  std::span<const std::string> all_;
  std::vector<ToolArgName> names_;
};

// Hands on the value of a step's result, or stops the tool with "message: error".
template <class T>
T expect_with(Result<T> r, std::string_view message) {
  if (!r) stop_tool(std::string(message) + ": " + r.error().message);
  if constexpr (!std::is_void_v<T>) return std::move(*r);
}
// The same for steps whose error is a text.
template <class T>
T expect_with(std::expected<T, std::string> r, std::string_view message) {
  if (!r) stop_tool(std::string(message) + ": " + r.error());
  if constexpr (!std::is_void_v<T>) return std::move(*r);
}
// A step without a message of its own: stops with the error's description alone.
template <class T>
T expect_ok(Result<T> r) {
  if (!r) stop_tool(r.error().message);
  if constexpr (!std::is_void_v<T>) return std::move(*r);
}
// An absent value stops the tool with the message alone.
template <class T>
T expect_some(std::optional<T> v, std::string_view message) {
  if (!v) stop_tool(message);
  return std::move(*v);
}

template <class R>
auto expect_read(R r) {
  return expect_with(std::move(r), "read");
}
template <class R>
auto expect_write(R r) {
  return expect_with(std::move(r), "write");
}
template <class R>
auto expect_load(R r) {
  return expect_with(std::move(r), "load");
}
template <class R>
auto expect_parse(R r) {
  return expect_with(std::move(r), "parse");
}
template <class R>
auto expect_smacker(R r) {
  return expect_with(std::move(r), "smacker");
}

}  // namespace gw
