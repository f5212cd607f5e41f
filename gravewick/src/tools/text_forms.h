// Text forms shared by every developer tool.
//
// The output templates use fmt's own syntax, which gives the tools' forms directly:
//   "{}"      plain text: numbers in decimal, text as it is, a bool as true / false
//   "{:N}"    at least N characters: numbers padded on the left (text: see below)
//   "{:#x}"   lower-case hexadecimal after 0x; "{:#06x}" / "{:#04x}" zero-padded to 6 / 4
// Three forms need care:
//   text in "{:N}" is padded with `pad_text(text, N)` and printed with "{}": fmt pads to a
//   display width, in which a wide character counts 2, not to a number of characters;
//   a real number rounded to N decimals is "{:.Nf}" in fmt ("{:.N}" would count significant
//   digits);
//   a debug form is `debug_form(value)` passed to "{}" (fmt has no "{:?}" for these types);
//   a real number in "{}" is `real_text(value)` (engine/text.h) passed to "{}": fmt's own "{}"
//   of a double switches to exponent form ("1e-05"), which the tools never print there.
//
// Debug forms: a record is `Type { field: value, field: value }`; an absent optional value
// None, a present one Some(value); a tuple (a, b); a list [a, b]; a set {a, b} in ascending
// order; numbers in decimal and bools as true / false; a real number in its shortest digits
// with ".0" on whole numbers and exponent form below 1e-4 and from 1e16 on (`real_debug_text`).
#pragma once

#include <fmt/format.h>

#include <chrono>
#include <concepts>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/map.h"
#include "engine/text.h"

namespace gw {

// `text` followed by spaces up to `width` characters (Unicode code points); longer text is
// kept whole.
std::string pad_text(std::string_view text, std::size_t width);

// A duration in the short form 1.234567s, 850.5ms, 12µs or 800ns (exact, no trailing zeros).
std::string duration_text(std::chrono::nanoseconds d);

// Every overload is declared first, so that the templates below find each other whatever
// the nesting (an optional tuple, a list of optionals, ...).
inline std::string debug_form(bool v);
template <std::integral T>
requires(!std::same_as<T, bool>) std::string debug_form(T v);
inline std::string debug_form(double v);
std::string debug_form(const Plane& p);
std::string debug_form(const Sector& s);
std::string debug_form(const Wall& w);
std::string debug_form(const Sprite& s);
std::string debug_form(const XSector& x);
std::string debug_form(const XWall& x);
std::string debug_form(const XSprite& x);
template <class T>
std::string debug_form(const std::optional<T>& v);
template <class T>
std::string debug_form(const std::vector<T>& list);
template <class T>
std::string debug_form(std::span<const T> list);
template <class T>
std::string debug_form(const std::set<T>& set);
template <class... T>
std::string debug_form(const std::tuple<T...>& t);

inline std::string debug_form(bool v) {
  return v ? "true" : "false";
}

template <std::integral T>
requires(!std::same_as<T, bool>) std::string debug_form(T v) {
  return fmt::format("{}", v);
}

inline std::string debug_form(double v) {
  return real_debug_text(v);
}

// A record's debug form, built field by field in declared order.
class DebugRecord {
 public:
  explicit DebugRecord(std::string_view type_name) : text_(type_name) { text_ += " {"; }

  template <class T>
  DebugRecord& field(std::string_view name, const T& value);

  std::string str() const { return text_ + (empty_ ? "}" : " }"); }

 private:
  std::string text_;
  bool empty_ = true;
};

template <class T>
std::string debug_form(const std::optional<T>& v) {
  return v ? "Some(" + debug_form(*v) + ")" : std::string("None");
}

// Values joined by ", " between `open` and `close`.
template <class Range>
std::string debug_join(const Range& values, std::string_view open, std::string_view close) {
  std::string out(open);
  bool first = true;
  for (const auto& v : values) {
    if (!first) out += ", ";
    first = false;
    out += debug_form(v);
  }
  out += close;
  return out;
}

template <class T>
std::string debug_form(const std::vector<T>& list) {
  return debug_join(list, "[", "]");
}
template <class T>
std::string debug_form(std::span<const T> list) {
  return debug_join(list, "[", "]");
}
template <class T>
std::string debug_form(const std::set<T>& set) {
  return debug_join(set, "{", "}");
}

template <class... T>
std::string debug_form(const std::tuple<T...>& t) {
  std::string out = "(";
  bool first = true;
  std::apply(
      [&](const auto&... v) { ((out += (first ? "" : ", ") + debug_form(v), first = false), ...); },
      t);
  return out + ")";
}

template <class T>
DebugRecord& DebugRecord::field(std::string_view name, const T& value) {
  text_ += empty_ ? " " : ", ";
  empty_ = false;
  text_ += name;
  text_ += ": ";
  text_ += debug_form(value);
  return *this;
}

}  // namespace gw
