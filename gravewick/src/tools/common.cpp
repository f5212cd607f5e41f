/*
 * Turns a tool's usage text into names with positions, and answers each request for a name from
 * the program's arguments at that position. The usage is parsed once, when a ToolArgs is built; an
 * accessor then finds the name before it looks at the argument itself. Failures leave as a thrown
 * ToolStop.
 */
#include "gravewick/tools/common.h"

#include <fmt/format.h>

#include "engine/fileio.h"

namespace gw {

void stop_tool(std::string_view message) {
  throw ToolStop{std::string(message)};
}

std::optional<double> parse_real(std::string_view text) {
  const std::size_t digits_at =
      (!text.empty() && (text.front() == '+' || text.front() == '-')) ? 1 : 0;
  // Digits or a point must follow the sign: no "inf", "nan" or a second sign.
  if (text.size() <= digits_at ||
      !((text[digits_at] >= '0' && text[digits_at] <= '9') || text[digits_at] == '.'))
    return std::nullopt;
  // One character was checked above; parse_double judges the whole text, sign included.
  return parse_double(text);
}

// The names are views into `usage`, which must outlive them. "OUT [W [H]]" gives OUT at 2, W at 3
// and H at 4.
std::vector<ToolArgName> parse_tool_usage(std::string_view usage) {
  std::vector<ToolArgName> names;
  std::size_t position = 2;
  while (!usage.empty()) {
    const std::size_t space = usage.find(' ');
    std::string_view word = usage.substr(0, space);
    usage = space == std::string_view::npos ? std::string_view{} : usage.substr(space + 1);
    while (word.starts_with('[')) word.remove_prefix(1);
    while (word.ends_with(']')) word.remove_suffix(1);
    // Tested after the brackets are gone, since "[TYPE...]" ends in "]" and not in dots.
    const bool repeats = word.ends_with("...");
    if (repeats) word.remove_suffix(3);
    // A doubled space gives an empty word, which must not use up a position.
    if (word.empty()) continue;
    names.push_back({.name = word, .position = position++, .repeats = repeats});
  }
  return names;
}

const ToolArgName& ToolArgs::find(std::string_view name, bool repeats) const {
  for (const ToolArgName& n : names_)
    if (n.name == name && n.repeats == repeats) return n;
  stop_tool(fmt::format("{}{}{}", UNKNOWN_ARGUMENT_MESSAGE, name, repeats ? "..." : ""));
}

std::size_t ToolArgs::at(std::string_view name) const {
  return find(name, false).position;
}

const std::string& ToolArgs::text(std::string_view name) const {
  const std::size_t pos = at(name);
  if (pos >= all_.size()) stop_tool(fmt::format("missing argument {}", name));
  return all_[pos];
}

std::filesystem::path ToolArgs::path(std::string_view name) const {
  return path_from_utf8(text(name));
}

double ToolArgs::real(std::string_view name) const {
  const std::string& t = text(name);
  auto v = parse_real(t);
  if (!v) stop_bad_number(name, t);
  return *v;
}

std::span<const std::string> ToolArgs::rest(std::string_view name) const {
  const std::size_t pos = find(name, true).position;
  // With earlier arguments missing, `pos` can lie past the end, where subspan is undefined.
  return pos < all_.size() ? all_.subspan(pos) : std::span<const std::string>{};
}

void ToolArgs::stop_bad_number(std::string_view what, std::string_view text) {
  stop_tool(fmt::format("invalid {}: \"{}\"", what, text));
}

}  // namespace gw
