/*
 * Turns map records and durations into the text that the developer tools print. The record
 * overloads chain `field` calls on a temporary `DebugRecord`, and each value goes back through
 * `debug_form`, so nested records and optionals print by the same rules. The three extension
 * records share one template that walks a field table instead of naming fields by hand. Nothing
 * here keeps state between calls.
 */
#include "gravewick/tools/text_forms.h"

#include <variant>

#include "engine/map_fields.h"

namespace gw {
namespace {

// The extension records print every field of their bit layout table, in declared order.
template <class X, std::size_t N>
std::string extension_debug_form(std::string_view type_name, const X& x,
                                 const std::array<XField<X>, N>& fields) {
  DebugRecord r(type_name);
  // Each table entry holds a member pointer in a variant; the visit recovers its exact type, so
  // the matching `debug_form` overload is chosen for the field.
  for (const auto& f : fields)
    std::visit([&](auto member) { r.field(f.name, x.*member); }, f.member);
  return r.str();
}

// Digits of `frac` (`width` digits in all) without trailing zeros, after a point; empty for 0.
std::string fraction_digits(std::uint64_t frac, int width) {
  if (frac == 0) return {};
  // The leading zeros carry place value: 1050 ns leaves 50 of width 3, which becomes "050" and
  // then ".05", giving 1.05µs; without padding it would read 1.5µs.
  std::string digits = fmt::format("{:0{}}", frac, width);
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  return "." + digits;
}

}  // namespace

// A duration the short way: 1.234567s, 850.5ms, 12µs, 800ns.
std::string duration_text(std::chrono::nanoseconds d) {
  // A negative duration counts as 0 and prints "0ns"; cast directly, it would wrap to a huge
  // unsigned value.
  const auto ns = static_cast<std::uint64_t>(d.count() < 0 ? 0 : d.count());
  // Units are tried from the largest down, and the remainder is printed exactly, never rounded up:
  // 999,999 ns stays 999.999µs. For 850,500,000 ns the ms branch gives 850 and 500000, trimmed to
  // 850.5ms.
  if (ns >= 1'000'000'000)
    return fmt::format("{}{}s", ns / 1'000'000'000, fraction_digits(ns % 1'000'000'000, 9));
  if (ns >= 1'000'000)
    return fmt::format("{}{}ms", ns / 1'000'000, fraction_digits(ns % 1'000'000, 6));
  if (ns >= 1'000) return fmt::format("{}{}µs", ns / 1'000, fraction_digits(ns % 1'000, 3));
  return fmt::format("{}ns", ns);
}

std::string pad_text(std::string_view text, std::size_t width) {
  std::size_t chars = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so "µs", three bytes long,
  // counts as 2 characters.
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
  std::string out(text);
  // The test also guards the unsigned subtraction, which would wrap for text longer than `width`.
  if (chars < width) out.append(width - chars, ' ');
  return out;
}

// Names and order are spelled out by hand here and in the next three overloads, so a new member
// prints only once a line is added for it.
std::string debug_form(const Plane& p) {
  return DebugRecord("Plane")
      .field("z", p.z)
      .field("stat", p.stat)
      .field("picnum", p.picnum)
      .field("heinum", p.heinum)
      .field("shade", p.shade)
      .field("pal", p.pal)
      .field("xpan", p.xpan)
      .field("ypan", p.ypan)
      .str();
}

// `ceiling` and `floor` are planes and print as nested `Plane { ... }` records.
std::string debug_form(const Sector& s) {
  return DebugRecord("Sector")
      .field("wallptr", s.wallptr)
      .field("wallnum", s.wallnum)
      .field("ceiling", s.ceiling)
      .field("floor", s.floor)
      .field("visibility", s.visibility)
      .field("filler", s.filler)
      .field("lotag", s.lotag)
      .field("hitag", s.hitag)
      .field("extra", s.extra)
      .str();
}

std::string debug_form(const Wall& w) {
  return DebugRecord("Wall")
      .field("x", w.x)
      .field("y", w.y)
      .field("point2", w.point2)
      .field("nextwall", w.nextwall)
      .field("nextsector", w.nextsector)
      .field("cstat", w.cstat)
      .field("picnum", w.picnum)
      .field("overpicnum", w.overpicnum)
      .field("shade", w.shade)
      .field("pal", w.pal)
      .field("xrepeat", w.xrepeat)
      .field("yrepeat", w.yrepeat)
      .field("xpanning", w.xpanning)
      .field("ypanning", w.ypanning)
      .field("lotag", w.lotag)
      .field("hitag", w.hitag)
      .field("extra", w.extra)
      .str();
}

std::string debug_form(const Sprite& s) {
  return DebugRecord("Sprite")
      .field("x", s.x)
      .field("y", s.y)
      .field("z", s.z)
      .field("cstat", s.cstat)
      .field("picnum", s.picnum)
      .field("shade", s.shade)
      .field("pal", s.pal)
      .field("clipdist", s.clipdist)
      .field("flags", s.flags)
      .field("xrepeat", s.xrepeat)
      .field("yrepeat", s.yrepeat)
      .field("xoffset", s.xoffset)
      .field("yoffset", s.yoffset)
      .field("sectnum", s.sectnum)
      .field("statnum", s.statnum)
      .field("ang", s.ang)
      .field("owner", s.owner)
      .field("xvel", s.xvel)
      .field("yvel", s.yvel)
      .field("zvel", s.zvel)
      .field("lotag", s.lotag)
      .field("hitag", s.hitag)
      .field("extra", s.extra)
      .str();
}

// The output follows the table, so its entries alone decide which fields appear and in what order.
std::string debug_form(const XSector& x) {
  return extension_debug_form("XSector", x, XSECTOR_FIELDS);
}
std::string debug_form(const XWall& x) {
  return extension_debug_form("XWall", x, XWALL_FIELDS);
}
std::string debug_form(const XSprite& x) {
  return extension_debug_form("XSprite", x, XSPRITE_FIELDS);
}

}  // namespace gw
