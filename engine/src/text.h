// Text helpers: lossy UTF-8 decoding, ASCII-only case changes and the text forms of real
// numbers.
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

// A real number as "{}" prints it in tool output and gravewick.ini: the shortest digits that
// read back to the same value, in plain decimal notation, never an exponent ("0.00001", "30",
// "2.5", "-0"). Infinities are "inf" and "-inf", NaN is "nan".
std::string real_text(double v);

// A real number in a debug form ("{:?}"): the shortest digits that read back, with ".0" on
// whole numbers ("30.0"), and in exponent form when its magnitude is below 1e-4 or at least
// 1e16 ("1e-5", "1.5e16", "-2.5e-7"); zero is "0.0". Infinities and NaN as `real_text`.
std::string real_debug_text(double v);

}  // namespace gw
