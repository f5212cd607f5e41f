// Long texts and byte strings in failure messages: shown cut, with their length, and compared
// so that a failure names where they first differ instead of printing them whole.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "engine/bytes.h"

namespace gw::testkit {

// The most bytes of a text that `cut_text` shows.
inline constexpr std::size_t CUT_TEXT_BYTES = 64;

// `text` quoted, for a failure message: whole when it has at most `most` bytes, else its first
// and last bytes about "..." with its length ("\"aaaa\" ... \"aa\" (4096 bytes)"). Bytes
// outside printable ASCII, the quote and the backslash are written as escapes ("\xC3").
std::string cut_text(std::string_view text, std::size_t most = CUT_TEXT_BYTES);

// Whether the texts are equal; a failure shows both cut, and each from a little before the
// first byte where they differ.
testing::AssertionResult same_text(std::string_view actual, std::string_view expected);
// The same for lists of texts: a failure names their lengths and the first entry that differs.
testing::AssertionResult same_texts(std::span<const std::string> actual,
                                    std::span<const std::string> expected);
// The same for bytes: a failure names their lengths and the first byte that differs.
testing::AssertionResult same_bytes(ByteSpan actual, ByteSpan expected);

}  // namespace gw::testkit
