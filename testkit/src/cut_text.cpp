/*
 * Formats and compares long texts and byte strings for test failure messages. Each comparison
 * returns success at once when the inputs are equal, and otherwise finds the first difference with
 * a shared helper and builds a message around it. Texts pass through cut_text, which limits and
 * escapes them, so the messages stay short and printable.
 */
#include "testkit/cut_text.h"

#include <algorithm>
#include <cstdio>

namespace gw::testkit {
namespace {

// How many bytes before the first difference `same_text` shows.
constexpr std::size_t LEAD_BYTES = 16;

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u >= 0x20 && u < 0x7F) {
      out += c;
    } else {
      // Holds the backslash, the x, two hex digits and the terminating zero.
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", u);
      out += escape;
    }
  }
  return out + "\"";
}

// Compares only the common length. When one list is a prefix of the other, the result is the
// length of the shorter one, which callers must check for before they index.
template <class List>
std::size_t first_difference(const List& a, const List& b) {
  const std::size_t n = std::min(a.size(), b.size());
  return static_cast<std::size_t>(
      std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n), b.begin()).first -
      a.begin());
}

}  // namespace

std::string cut_text(std::string_view text, std::size_t most) {
  if (text.size() <= most) return quoted(text);
  // A quarter of the limit goes to the tail and the rest to the head: with 64 that is 48 and 16
  // bytes. The limit counts bytes of the text, not the longer escaped form.
  const std::size_t head = most - most / 4;
  const std::size_t tail = most / 4;
  return quoted(text.substr(0, head)) + " ... " + quoted(text.substr(text.size() - tail)) + " (" +
         std::to_string(text.size()) + " bytes)";
}

testing::AssertionResult same_text(std::string_view actual, std::string_view expected) {
  if (actual == expected) return testing::AssertionSuccess();
  const std::size_t at = first_difference(actual, expected);
  // A difference at byte 100 is shown from byte 84, one at byte 10 from the start. `from` is at
  // most the length of the shorter text, so both substr calls are in range.
  const std::size_t from = at > LEAD_BYTES ? at - LEAD_BYTES : 0;
  return testing::AssertionFailure()
         << "the texts differ from byte " << at << " on\n  actual:   " << cut_text(actual)
         << "\n  expected: " << cut_text(expected) << "\n  from byte " << from
         << ", actual:   " << cut_text(actual.substr(from)) << "\n  from byte " << from
         << ", expected: " << cut_text(expected.substr(from));
}

testing::AssertionResult same_texts(std::span<const std::string> actual,
                                    std::span<const std::string> expected) {
  if (std::ranges::equal(actual, expected)) return testing::AssertionSuccess();
  const std::size_t at = first_difference(actual, expected);
  testing::AssertionResult failure = testing::AssertionFailure();
  failure << actual.size() << " texts against " << expected.size() << " expected; ";
  // One list ended first. These two checks guard the indexing in the line after them.
  if (at == actual.size()) return failure << "expected " << at << ": " << cut_text(expected[at]);
  if (at == expected.size()) return failure << "actual " << at << ": " << cut_text(actual[at]);
  return failure << "text " << at << ": " << same_text(actual[at], expected[at]).message();
}

testing::AssertionResult same_bytes(ByteSpan actual, ByteSpan expected) {
  if (std::ranges::equal(actual, expected)) return testing::AssertionSuccess();
  const std::size_t at = first_difference(actual, expected);
  testing::AssertionResult failure = testing::AssertionFailure();
  failure << actual.size() << " bytes against " << expected.size() << " expected; ";
  const auto hex = [](std::uint8_t b) {
    char text[5];
    std::snprintf(text, sizeof text, "0x%02X", b);
    return std::string(text);
  };
  // As in same_texts, the end of either span is handled before its byte is read.
  if (at == actual.size()) return failure << "byte " << at << " missing";
  if (at == expected.size()) return failure << "byte " << at << " and on extra";
  return failure << "byte " << at << " is " << hex(actual[at]) << ", expected "
                 << hex(expected[at]);
}

}  // namespace gw::testkit
