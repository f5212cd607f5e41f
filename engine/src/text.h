// Text helpers: lossy UTF-8 decoding and ASCII-only case changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace gw {

// Decodes bytes as UTF-8, replacing each invalid sequence (its maximal invalid prefix)
// by U+FFFD. The result is valid UTF-8.
std::string utf8_lossy(std::span<const std::uint8_t> bytes);
std::string utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// The first place where a text stops being valid UTF-8: the offset of the bad sequence and
// the length of its maximal invalid prefix (1 to 3), or length 0 when the text ends inside
// a sequence that was valid so far. None for valid text.
struct Utf8Fault {
  std::size_t index = 0;
  std::size_t length = 0;
  bool operator==(const Utf8Fault&) const = default;
};
std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes);

// The code point at byte `i` of `text`, moving `i` past it; an invalid sequence (its maximal
// invalid prefix, as in `utf8_lossy`) gives U+FFFD. `i` must be below the text's size.
char32_t next_code_point(std::string_view text, std::size_t& i);

// Changes the letters a-z / A-Z only; every other byte is kept.
std::string ascii_upper(std::string_view s);
std::string ascii_lower(std::string_view s);
bool ascii_iequal(std::string_view a, std::string_view b);

}  // namespace gw
