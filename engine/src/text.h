// Text helpers: lossy UTF-8 decoding and ASCII-only case changes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace gw {

// Decodes bytes as UTF-8, replacing each invalid sequence (its maximal invalid prefix)
// by U+FFFD. The result is valid UTF-8.
std::string utf8_lossy(std::span<const std::uint8_t> bytes);
std::string utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// Changes the letters a-z / A-Z only; every other byte is kept.
std::string ascii_upper(std::string_view s);
std::string ascii_lower(std::string_view s);
bool ascii_iequal(std::string_view a, std::string_view b);

}  // namespace gw
