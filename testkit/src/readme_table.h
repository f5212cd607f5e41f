// Reading a table of the project's README back, for the tests that keep it true to the code.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gw::testkit {

// The rows of the Markdown table that starts at the line `header` (its heading row and the
// rule below it, each ending in "\n"): the first two cells of each row, trimmed, with the
// backticks of a cell written as code taken off. The table ends at the first line that is not
// a table row; no such header gives no rows.
std::vector<std::pair<std::string, std::string>> readme_table_rows(std::string_view text,
                                                                   std::string_view header);

}  // namespace gw::testkit
