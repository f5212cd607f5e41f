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
  return parse_double(text);
}

const std::string& ToolArgs::text(std::size_t pos, std::string_view what) const {
  if (!has(pos)) stop_tool(fmt::format("missing argument {}", what));
  return all_[pos];
}

std::filesystem::path ToolArgs::path(std::size_t pos, std::string_view what) const {
  return path_from_utf8(text(pos, what));
}

double ToolArgs::real(std::size_t pos, std::string_view what) const {
  const std::string& t = text(pos, what);
  auto v = parse_real(t);
  if (!v) stop_bad_number(what, t);
  return *v;
}

void ToolArgs::stop_bad_number(std::string_view what, std::string_view text) {
  stop_tool(fmt::format("invalid {}: \"{}\"", what, text));
}

}  // namespace gw
