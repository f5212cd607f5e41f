// What every developer tool shares: its arguments by position (integers in the syntax of
// `parse_int`), the real-number syntax of the arguments, and the stop-on-failure helpers
// (message on stderr, exit status 101).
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

// The program's arguments as a tool sees them: position 2 is the first after the tool name.
// A missing or malformed argument stops the tool when it is asked for.
class ToolArgs {
 public:
  explicit ToolArgs(std::span<const std::string> all) : all_(all) {}

  bool has(std::size_t pos) const { return pos < all_.size(); }
  const std::string& text(std::size_t pos, std::string_view what) const;
  std::filesystem::path path(std::size_t pos, std::string_view what) const;
  double real(std::size_t pos, std::string_view what) const;
  template <std::integral T>
  T number(std::size_t pos, std::string_view what) const {
    const std::string& t = text(pos, what);
    auto v = parse_int<T>(t);
    if (!v) stop_bad_number(what, t);
    return *v;
  }
  // The arguments from `pos` on (empty when there are none).
  std::span<const std::string> from(std::size_t pos) const {
    return pos < all_.size() ? all_.subspan(pos) : std::span<const std::string>{};
  }

 private:
  [[noreturn]] static void stop_bad_number(std::string_view what, std::string_view text);
  std::span<const std::string> all_;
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
