// Text helpers: lossy UTF-8 decoding, ASCII-only case changes, trimming white space, the
// lines of INI files, strict decimal integers and the text forms of real numbers.
#pragma once

#include <concepts>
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
// The longest start of `text` of at most `max_bytes` bytes that does not end inside a UTF-8
// sequence: valid text stays valid.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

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

#ifdef _WIN32
// UTF-8 text and Windows' UTF-16 text, for the system's wide-character calls: an invalid
// sequence, or an unpaired surrogate, becomes U+FFFD.
std::wstring utf8_to_wide(std::string_view utf8);
std::string wide_to_utf8(std::wstring_view wide);
#endif

// Changes the letters a-z / A-Z only; every other byte is kept.
std::string ascii_upper(std::string_view s);
std::string ascii_lower(std::string_view s);
bool ascii_iequal(std::string_view a, std::string_view b);

// Space, tab, line feed, vertical tab, form feed and carriage return.
constexpr bool is_ascii_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// `text` without the ASCII white space (`is_ascii_space`) at both ends.
std::string_view trim_ascii_space(std::string_view text);

// `text` without the Unicode White_Space characters at both ends (the ASCII ones, U+0085,
// U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000), matched by
// their UTF-8 bytes, so text that is not valid UTF-8 is trimmed as far as it is.
std::string_view trim_unicode_space(std::string_view text);

// One line of an INI file as the program's INI readers take it: `text` is the line cut at its
// first ';' and trimmed of Unicode white space. When that text holds a '=', `key` is what
// stands before the first '=' and `value` what follows it, each trimmed; a line without one
// has neither. What a section header is ('[' ... ']') each reader decides for itself.
struct IniLine {
  std::string_view text;
  bool has_value = false;  // `text` holds a '='
  std::string_view key;
  std::string_view value;
};
IniLine split_ini_line(std::string_view line);

// The next line of INI text, taken off its front: up to the next "\n" (a "\r" before it goes
// with the trimmed white space), or the rest of the text. None once the text is used up.
std::optional<IniLine> take_ini_line(std::string_view& text);

// Decimal text of an integer type: one optional '+' (or '-' for signed types), then one or
// more ASCII digits, the value inside the type. None for anything else: empty text, a lone
// sign, two signs, white space anywhere, any other character, a value out of range. Defined
// for the standard signed and unsigned integer types (not bool or the character types).
template <std::integral Int>
std::optional<Int> parse_int(std::string_view text);

// The whole text as a 64-bit float: an optional sign ('+' or '-'), then a decimal number with
// an optional point and exponent, or one of the words inf, infinity and nan in any case. None
// for anything else: empty text, white space anywhere, two signs, a value beyond the range of
// a double.
std::optional<double> parse_double(std::string_view text);

// A real number as "{}" prints it in tool output and gravewick.ini: the shortest digits that
// read back to the same value, in plain decimal notation, never an exponent ("0.00001", "30",
// "2.5", "-0"). Infinities are "inf" and "-inf", NaN is "nan".
std::string real_text(double v);

// A real number in a debug form ("{:?}"): the shortest digits that read back, with ".0" on
// whole numbers ("30.0"), and in exponent form when its magnitude is below 1e-4 or at least
// 1e16 ("1e-5", "1.5e16", "-2.5e-7"); zero is "0.0". Infinities and NaN as `real_text`.
std::string real_debug_text(double v);

}  // namespace gw
