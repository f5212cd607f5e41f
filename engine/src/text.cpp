/*
 * Checks, decodes and trims UTF-8 text, and converts numbers to and from text by rules that do not
 * depend on the locale. The functions that walk UTF-8 share one validator, which gives either a
 * sequence's length or the number of bytes to skip, so they agree on where a bad sequence ends.
 * The INI functions take a line off a view, cut its comment and split it at the '='. They and the
 * trimming functions return views into the caller's buffer, which must outlive the results. No
 * state is kept between calls.
 */
#include "engine/text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>
#include <type_traits>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace gw {
namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when none is valid there.
// On failure `bad_len` is the length of the maximal invalid prefix to replace, and
// `truncated` tells that the text ended inside an otherwise valid sequence.
std::size_t utf8_seq(std::string_view s, std::size_t i, std::size_t& bad_len,
                     bool* truncated = nullptr) {
  auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  std::uint8_t c = b(i);
  bad_len = 1;
  if (truncated) *truncated = false;
  if (c < 0x80) return 1;
  std::size_t need;
  // These bounds apply to the first continuation byte only; later ones take the full 0x80 to 0xBF.
  std::uint8_t lo = 0x80, hi = 0xBF;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII characters.
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    // A lower second byte would be an overlong form of a code point below U+0800.
    if (c == 0xE0) lo = 0xA0;
    // A higher second byte would encode a surrogate, U+D800 to U+DFFF.
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    // A lower second byte would be an overlong form of a code point below U+10000.
    if (c == 0xF0) lo = 0x90;
    // A higher second byte would pass U+10FFFF, the last code point.
    if (c == 0xF4) hi = 0x8F;
  } else {
    // A stray continuation byte or an impossible lead byte is replaced alone, with bad_len still
    // 1.
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) {
      bad_len = k;
      if (truncated) *truncated = true;
      return 0;
    }
    std::uint8_t x = b(i + k);
    std::uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (x < l || x > h) {
      // The offending byte is not counted, so the caller looks at it again as a possible start. In
      // E2 82 41 the check fails at k = 2: two bytes are replaced and the 'A' survives.
      bad_len = k;
      return 0;
    }
  }
  return need + 1;
}

}  // namespace

std::string utf8_lossy(std::string_view s) {
  std::string out;
  // Only a first guess: a single bad byte grows into the three bytes of U+FFFD.
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t bad = 0;
    std::size_t n = utf8_seq(s, i, bad);
    if (n) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      // `bad` is at least 1 after a failure, so the loop always advances.
      i += bad;
    }
  }
  return out;
}

std::string utf8_lossy(std::span<const std::uint8_t> bytes) {
  return utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

char32_t next_code_point(std::string_view s, std::size_t& i) {
  std::size_t bad = 0;
  const std::size_t n = utf8_seq(s, i, bad);
  if (!n) {
    i += bad;
    // A U+FFFD properly encoded in the text gives the same result, so the return value alone does
    // not prove an error.
    return U'\uFFFD';
  }
  auto b = [&](std::size_t k) {
    return static_cast<char32_t>(static_cast<std::uint8_t>(s[i + k]));
  };
  char32_t c = 0;
  switch (n) {
    case 1:
      c = b(0);
      break;
    case 2:
      // For example C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
      c = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
      break;
    case 3:
      c = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
      break;
    // The validator returns at most 4, so this is the four-byte case: F0 9F 98 80 gives 0x1F000 |
    // 0x600 = 0x1F600.
    default:
      c = ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
  i += n;
  return c;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // text[cut] is the first byte dropped, and exists because the text is longer than max_bytes. If
  // it is a continuation byte, its character would be split: C3 A9 cut at 1 backs up to 0 and
  // gives an empty view.
  std::size_t cut = max_bytes;
  // Back to the first byte of the character the cut falls in.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t bad = 0;
    std::size_t n = utf8_seq(s, i, bad);
    if (!n) return false;
    i += n;
  }
  return true;
}

std::optional<Utf8Fault> find_utf8_fault(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t bad = 0;
    bool truncated = false;
    std::size_t n = utf8_seq(s, i, bad, &truncated);
    // "a" followed by E2 82 gives {1, 0}, as more input could complete it; E2 82 followed by "A"
    // gives {0, 2}.
    if (!n) return Utf8Fault{i, truncated ? 0 : bad};
    i += n;
  }
  return std::nullopt;
}

std::string_view trim_ascii_space(std::string_view s) {
  while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
  return s;
}

namespace {

// UTF-8 forms of the Unicode white space characters other than the ASCII ones.
constexpr std::array<std::string_view, 19> WIDE_SPACES = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

std::size_t leading_space_len(std::string_view s) {
  if (s.empty()) return 0;
  if (is_ascii_space(s.front())) return 1;
  for (std::string_view w : WIDE_SPACES)
    if (s.starts_with(w)) return w.size();
  return 0;
}

// Matching from the end needs no search for a character's start: each listed form begins with a
// lead byte, so in valid text a match is a whole character.
std::size_t trailing_space_len(std::string_view s) {
  if (s.empty()) return 0;
  if (is_ascii_space(s.back())) return 1;
  for (std::string_view w : WIDE_SPACES)
    if (s.ends_with(w)) return w.size();
  return 0;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view s) {
  while (std::size_t n = leading_space_len(s)) s.remove_prefix(n);
  while (std::size_t n = trailing_space_len(s)) s.remove_suffix(n);
  return s;
}

IniLine split_ini_line(std::string_view line) {
  IniLine out;
  // The comment is cut before '=' is looked for, so a ';' cannot be quoted or escaped: "a=1;b=2"
  // has the value "1". Without a ';', npos makes substr take the whole line.
  out.text = trim_unicode_space(line.substr(0, line.find(';')));
  const std::size_t eq = out.text.find('=');
  if (eq == std::string_view::npos) return out;
  out.has_value = true;
  // The key may be empty, as in "=5", and later '=' signs stay in the value: "a=b=c" gives "a" and
  // "b=c".
  out.key = trim_unicode_space(out.text.substr(0, eq));
  out.value = trim_unicode_space(out.text.substr(eq + 1));
  return out;
}

std::optional<IniLine> take_ini_line(std::string_view& text) {
  // A final line feed does not produce an extra empty line, though blank lines in between are
  // returned with empty text.
  if (text.empty()) return std::nullopt;
  const std::size_t nl = text.find('\n');
  const std::string_view line = text.substr(0, nl);
  // Without the npos case, nl + 1 would wrap to 0, nothing would be removed and a caller's loop
  // would never end.
  text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
  return split_ini_line(line);
}

template <std::integral Int>
std::optional<Int> parse_int(std::string_view text) {
  std::size_t digits_at = 0;
  if (!text.empty() && (text.front() == '+' || (std::is_signed_v<Int> && text.front() == '-')))
    digits_at = 1;
  // Covers both empty text and a lone sign, and makes the later text.front() valid.
  if (text.size() <= digits_at) return std::nullopt;
  // Checked here because from_chars would accept the '-' of "+-5" once the '+' is skipped.
  for (std::size_t i = digits_at; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  // from_chars takes the '-' of a signed type itself, but never a '+'.
  const char* first = text.data() + (text.front() == '+' ? 1 : 0);
  const char* last = text.data() + text.size();
  Int value{};
  const auto [end, ec] = std::from_chars(first, last, value);
  // A value out of range sets ec: "300" fails for unsigned char, whose largest value is 255.
  if (ec != std::errc() || end != last) return std::nullopt;
  return value;
}

// The template's body is in this source file only, so other sources link to these instantiations;
// a further integer type needs its own line here.
template std::optional<signed char> parse_int(std::string_view);
template std::optional<short> parse_int(std::string_view);
template std::optional<int> parse_int(std::string_view);
template std::optional<long> parse_int(std::string_view);
template std::optional<long long> parse_int(std::string_view);
template std::optional<unsigned char> parse_int(std::string_view);
template std::optional<unsigned short> parse_int(std::string_view);
template std::optional<unsigned int> parse_int(std::string_view);
template std::optional<unsigned long> parse_int(std::string_view);
template std::optional<unsigned long long> parse_int(std::string_view);

std::optional<double> parse_double(std::string_view text) {
  // from_chars takes a '-' itself but never a '+', and reads "nan(...)" as well as "nan".
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // With the '+' gone, from_chars would read "+-1" as -1.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
  }
  if (text.empty() || text.find('(') != std::string_view::npos) return std::nullopt;
  double value = 0.0;
  const char* last = text.data() + text.size();
  const auto [end, ec] = std::from_chars(text.data(), last, value, std::chars_format::general);
  // Text left over, as in "1.5x", is caught by `end`, and a value out of range, as in "1e999", by
  // `ec`.
  if (ec != std::errc() || end != last) return std::nullopt;
  return value;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

namespace {

// Expects only NaN or an infinity; the sign of a NaN is dropped.
std::string special_real_text(double v) {
  if (std::isnan(v)) return "nan";
  return v < 0 ? "-inf" : "inf";
}

// The shortest digits of `v` that read back, in the given notation.
std::string shortest_chars(double v, std::chars_format format) {
  // A double has at most 309 integer digits and 767 significant decimals after the point;
  // the shortest form of a fixed-notation value is far shorter, but give it the room.
  char buf[1100];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, format);
  if (ec != std::errc{}) return {};
  // to_chars writes no terminating zero, so the string is built from the range.
  return std::string(buf, end);
}

}  // namespace

std::string real_text(double v) {
  if (!std::isfinite(v)) return special_real_text(v);
  return shortest_chars(v, std::chars_format::fixed);
}

std::string real_debug_text(double v) {
  if (!std::isfinite(v)) return special_real_text(v);
  const double mag = std::fabs(v);
  // Zero is below 1e-4 too, but must take the fixed form.
  if (mag != 0.0 && (mag < 1e-4 || mag >= 1e16)) {
    // "1.5e+20" and "1e-05" become "1.5e20" and "1e-5".
    std::string s = shortest_chars(v, std::chars_format::scientific);
    const std::size_t e = s.find('e');
    if (e == std::string::npos) return s;
    std::string exponent = s.substr(e + 1);
    const bool negative = !exponent.empty() && exponent.front() == '-';
    // The sign is removed so that the zeros behind it can be stripped, and a minus is put back at
    // the end.
    if (!exponent.empty() && (exponent.front() == '+' || exponent.front() == '-'))
      exponent.erase(0, 1);
    while (exponent.size() > 1 && exponent.front() == '0') exponent.erase(0, 1);
    return s.substr(0, e + 1) + (negative ? "-" : "") + exponent;
  }
  std::string s = shortest_chars(v, std::chars_format::fixed);
  // Fixed notation writes whole numbers without a point, so "30" becomes "30.0" and "-0" becomes
  // "-0.0".
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

#ifdef _WIN32
std::wstring utf8_to_wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  // Lossy UTF-8 first: the system's own conversion replaces some invalid sequences by one
  // U+FFFD and others by several.
  const std::string valid = utf8_lossy(utf8);
  // The first call only measures. The length is passed explicitly, so no terminator is counted; a
  // length of 0 is an error for this call, hence the early return for empty text.
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, valid.data(), static_cast<int>(valid.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, valid.data(), static_cast<int>(valid.size()), out.data(), n);
  return out;
}

std::string wide_to_utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  // With flags 0 an unpaired surrogate is replaced instead of failing the call, and CP_UTF8
  // requires the last two arguments to be null.
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}
#endif

}  // namespace gw
