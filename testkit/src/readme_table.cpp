/*
 * Finds a table by its exact heading text and walks the lines after it, cutting the first two
 * cells out of each.
 */
#include "testkit/readme_table.h"

#include <algorithm>

namespace gw::testkit {
namespace {

std::string cell_text(std::string_view cell) {
  while (cell.starts_with(' ')) cell.remove_prefix(1);
  while (cell.ends_with(' ')) cell.remove_suffix(1);
  // The size check keeps a lone backtick from counting as both ends.
  if (cell.size() >= 2 && cell.front() == '`' && cell.back() == '`')
    cell = cell.substr(1, cell.size() - 2);
  return std::string(cell);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> readme_table_rows(std::string_view text,
                                                                   std::string_view header) {
  std::vector<std::pair<std::string, std::string>> rows;
  const std::size_t at = text.find(header);
  if (at == std::string_view::npos) return rows;
  text.remove_prefix(at + header.size());
  while (text.starts_with("|")) {
    const std::string_view line = text.substr(0, text.find('\n'));
    // The extra 1 skips the newline; `min` covers a last line without one.
    text.remove_prefix(std::min(text.size(), line.size() + 1));
    const std::size_t second = line.find('|', 1);
    // Both cells need a closing bar: "| a | b |" gives "a" and "b", while "| a | b" ends the
    // table.
    const std::size_t third =
        second == std::string_view::npos ? second : line.find('|', second + 1);
    if (third == std::string_view::npos) break;
    rows.emplace_back(cell_text(line.substr(1, second - 1)),
                      cell_text(line.substr(second + 1, third - second - 1)));
  }
  return rows;
}

}  // namespace gw::testkit
