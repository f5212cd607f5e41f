// The bit layouts of the three extension records as the MAP file stores them: one table of
// fields (name, first bit, width, kind, member) per record, in declared order. The MAP
// reader unpacks from these tables; the saved-game encoding and the tools' debug forms walk
// the same tables.
//
// Bit k of a record is bit (k mod 8) of byte (k div 8). A field of width n at bit b takes
// bits b to b + n - 1, the first as its least significant bit. Bits not listed are not read.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <variant>

#include "engine/map.h"

namespace gw {

// Binds each packed bit range to a typed member pointer, so that one loop over a table can move a
// whole extension record whatever the types of its members. When unpacking, a row's kind decides
// how the raw bits become a number, and `xfield_set` then stores that number through the member
// pointer; `xfield_get` goes the other way and hands back every type as one 64-bit value. Neither
// accessor looks at the kind, position or width, so extension and masking belong before the store.
// The tables are compile-time constants with no shared mutable state, and the assertions at the
// end stop the build when a row breaks the layout rules.
enum class XFieldKind : std::uint8_t {
  // For the 14-bit `reference`, raw 0x1FFF is 8191, raw 0x2000 is -8192 and raw 0x3FFF is -1. The
  // 2-bit `dodge_dir` covers -2 to 1 in the same way.
  Signed,    // sign-extended from its top bit
  // Also used for single bits whose member is a number, such as `state`, which holds 0 or 1 in a
  // uint8_t and so cannot be a Flag.
  Unsigned,  // zero-extended (masked to its width)
  Flag,      // one bit, 1 meaning true
  // The field fills its int32_t member exactly, so bit 31 becomes the sign without a separate
  // extension step: raw 0xFFFFFF00 is -256.
  Whole32,   // 32 bits taken whole
};

// Where a field's value lives in its record; the alternative says the field's type.
template <class X>
using XMember = std::variant<std::int32_t X::*, std::uint32_t X::*, std::uint8_t X::*, bool X::*>;

// One table row. The tables fill it by position, so the order of these members is part of how
// every row is written. Row order matters as well: the saved form follows it, and moving, adding
// or removing a row changes that form along with the declared field order.
template <class X>
struct XField {
  // Views a string literal in the tables, which lives for the whole program, so the view can be
  // kept without copying the text.
  std::string_view name;
  // Counted from the start of the record, not from a byte or word. It needs more than 8 bits
  // because XSector positions run up to 479.
  std::uint16_t bit = 0;
  // Counted in bits, from 1 to 32. The default of 0 is refused by the consistency check, so a
  // table declared longer than its list of rows fails to build instead of ending in blank fields.
  std::uint8_t width = 0;
  XFieldKind kind = XFieldKind::Unsigned;
  // Left at its default this holds a null int32_t member pointer, which must not be applied to a
  // record; the tables set it in every row.
  XMember<X> member;
};

// Default stored sizes in bytes (version-6 files, and version-7 files whose size block gives 0
// for the sprite extension).
inline constexpr std::uint32_t XSECTOR_DEFAULT_SIZE = 60;
// 24 bytes are 192 bits, the limit given to the check of XWALL_FIELDS. The last field ends at bit
// 155, in byte 19, so bytes 20 to 23 of a record are covered by no row.
inline constexpr std::uint32_t XWALL_DEFAULT_SIZE = 24;
// 56 bytes are 448 bits. The rows end at bit 415, so the last four bytes, 52 to 55, are covered by
// no row. The assertion below repeats the 448 as a literal, so a change here has to be made there
// too.
inline constexpr std::uint32_t XSPRITE_DEFAULT_SIZE = 56;

// XSector: 480 bits, all 75 fields.
inline constexpr std::array<XField<XSector>, 75> XSECTOR_FIELDS{{
    {"reference", 0, 14, XFieldKind::Signed, &XSector::reference},
    {"state", 14, 1, XFieldKind::Unsigned, &XSector::state},
    {"busy", 15, 17, XFieldKind::Unsigned, &XSector::busy},
    {"data", 32, 16, XFieldKind::Unsigned, &XSector::data},
    {"tx_id", 48, 10, XFieldKind::Unsigned, &XSector::tx_id},
    {"busy_wave_a", 58, 3, XFieldKind::Unsigned, &XSector::busy_wave_a},
    {"busy_wave_b", 61, 3, XFieldKind::Unsigned, &XSector::busy_wave_b},
    {"rx_id", 64, 10, XFieldKind::Unsigned, &XSector::rx_id},
    {"command", 74, 8, XFieldKind::Unsigned, &XSector::command},
    {"trigger_on", 82, 1, XFieldKind::Flag, &XSector::trigger_on},
    {"trigger_off", 83, 1, XFieldKind::Flag, &XSector::trigger_off},
    {"busy_time_a", 84, 12, XFieldKind::Unsigned, &XSector::busy_time_a},
    {"wait_time_a", 96, 12, XFieldKind::Unsigned, &XSector::wait_time_a},
    {"rest_state", 108, 1, XFieldKind::Flag, &XSector::rest_state},
    {"interruptable", 109, 1, XFieldKind::Flag, &XSector::interruptable},
    {"amplitude", 110, 8, XFieldKind::Signed, &XSector::amplitude},
    {"freq", 118, 8, XFieldKind::Unsigned, &XSector::freq},
    {"retrigger_a", 126, 1, XFieldKind::Flag, &XSector::retrigger_a},
    {"retrigger_b", 127, 1, XFieldKind::Flag, &XSector::retrigger_b},
    {"phase", 128, 8, XFieldKind::Unsigned, &XSector::phase},
    {"wave", 136, 4, XFieldKind::Unsigned, &XSector::wave},
    {"shade_always", 140, 1, XFieldKind::Flag, &XSector::shade_always},
    {"shade_floor", 141, 1, XFieldKind::Flag, &XSector::shade_floor},
    {"shade_ceiling", 142, 1, XFieldKind::Flag, &XSector::shade_ceiling},
    {"shade_walls", 143, 1, XFieldKind::Flag, &XSector::shade_walls},
    {"shade", 144, 8, XFieldKind::Signed, &XSector::shade},
    {"pan_always", 152, 1, XFieldKind::Flag, &XSector::pan_always},
    {"pan_floor", 153, 1, XFieldKind::Flag, &XSector::pan_floor},
    {"pan_ceiling", 154, 1, XFieldKind::Flag, &XSector::pan_ceiling},
    {"drag", 155, 1, XFieldKind::Flag, &XSector::drag},
    {"underwater", 156, 1, XFieldKind::Flag, &XSector::underwater},
    {"depth", 157, 3, XFieldKind::Unsigned, &XSector::depth},
    {"pan_vel", 160, 8, XFieldKind::Unsigned, &XSector::pan_vel},
    {"pan_angle", 168, 11, XFieldKind::Unsigned, &XSector::pan_angle},
    {"decoupled", 180, 1, XFieldKind::Flag, &XSector::decoupled},
    {"trigger_once", 181, 1, XFieldKind::Flag, &XSector::trigger_once},
    {"is_triggered", 182, 1, XFieldKind::Flag, &XSector::is_triggered},
    {"key", 183, 3, XFieldKind::Unsigned, &XSector::key},
    {"push", 186, 1, XFieldKind::Flag, &XSector::push},
    {"vector", 187, 1, XFieldKind::Flag, &XSector::vector},
    {"reserved", 188, 1, XFieldKind::Flag, &XSector::reserved},
    {"enter", 189, 1, XFieldKind::Flag, &XSector::enter},
    {"exit", 190, 1, XFieldKind::Flag, &XSector::exit},
    {"wallpush", 191, 1, XFieldKind::Flag, &XSector::wallpush},
    {"color", 192, 1, XFieldKind::Flag, &XSector::color},
    {"busy_time_b", 194, 12, XFieldKind::Unsigned, &XSector::busy_time_b},
    {"wait_time_b", 206, 12, XFieldKind::Unsigned, &XSector::wait_time_b},
    {"stop_on", 218, 1, XFieldKind::Flag, &XSector::stop_on},
    {"stop_off", 219, 1, XFieldKind::Flag, &XSector::stop_off},
    {"ceil_pal", 220, 4, XFieldKind::Unsigned, &XSector::ceil_pal},
    {"off_ceil_z", 224, 32, XFieldKind::Whole32, &XSector::off_ceil_z},
    {"on_ceil_z", 256, 32, XFieldKind::Whole32, &XSector::on_ceil_z},
    {"off_floor_z", 288, 32, XFieldKind::Whole32, &XSector::off_floor_z},
    {"on_floor_z", 320, 32, XFieldKind::Whole32, &XSector::on_floor_z},
    {"marker0", 352, 16, XFieldKind::Unsigned, &XSector::marker0},
    {"marker1", 368, 16, XFieldKind::Unsigned, &XSector::marker1},
    {"crush", 384, 1, XFieldKind::Flag, &XSector::crush},
    {"ceil_xpan_frac", 385, 8, XFieldKind::Unsigned, &XSector::ceil_xpan_frac},
    {"ceil_ypan_frac", 393, 8, XFieldKind::Unsigned, &XSector::ceil_ypan_frac},
    {"floor_xpan_frac", 401, 8, XFieldKind::Unsigned, &XSector::floor_xpan_frac},
    {"damage_type", 409, 3, XFieldKind::Unsigned, &XSector::damage_type},
    {"floor_pal", 412, 4, XFieldKind::Unsigned, &XSector::floor_pal},
    {"floor_ypan_frac", 416, 8, XFieldKind::Unsigned, &XSector::floor_ypan_frac},
    {"locked", 424, 1, XFieldKind::Flag, &XSector::locked},
    {"wind_vel", 425, 10, XFieldKind::Unsigned, &XSector::wind_vel},
    {"wind_ang", 435, 11, XFieldKind::Unsigned, &XSector::wind_ang},
    {"wind_always", 446, 1, XFieldKind::Flag, &XSector::wind_always},
    {"dude_lockout", 447, 1, XFieldKind::Flag, &XSector::dude_lockout},
    {"bob_theta", 448, 11, XFieldKind::Unsigned, &XSector::bob_theta},
    {"bob_z_range", 459, 5, XFieldKind::Unsigned, &XSector::bob_z_range},
    {"bob_speed", 464, 12, XFieldKind::Signed, &XSector::bob_speed},
    {"bob_always", 476, 1, XFieldKind::Flag, &XSector::bob_always},
    {"bob_floor", 477, 1, XFieldKind::Flag, &XSector::bob_floor},
    {"bob_ceiling", 478, 1, XFieldKind::Flag, &XSector::bob_ceiling},
    {"bob_rotate", 479, 1, XFieldKind::Flag, &XSector::bob_rotate},
}};

// XWall: 156 bits used of 192.
inline constexpr std::array<XField<XWall>, 27> XWALL_FIELDS{{
    {"reference", 0, 14, XFieldKind::Signed, &XWall::reference},
    {"state", 14, 1, XFieldKind::Unsigned, &XWall::state},
    {"busy", 15, 17, XFieldKind::Unsigned, &XWall::busy},
    {"data", 32, 16, XFieldKind::Signed, &XWall::data},
    {"tx_id", 48, 10, XFieldKind::Unsigned, &XWall::tx_id},
    {"rx_id", 64, 10, XFieldKind::Unsigned, &XWall::rx_id},
    {"command", 74, 8, XFieldKind::Unsigned, &XWall::command},
    {"trigger_on", 82, 1, XFieldKind::Flag, &XWall::trigger_on},
    {"trigger_off", 83, 1, XFieldKind::Flag, &XWall::trigger_off},
    {"busy_time", 84, 12, XFieldKind::Unsigned, &XWall::busy_time},
    {"wait_time", 96, 12, XFieldKind::Unsigned, &XWall::wait_time},
    {"rest_state", 108, 1, XFieldKind::Flag, &XWall::rest_state},
    {"interruptable", 109, 1, XFieldKind::Flag, &XWall::interruptable},
    {"pan_always", 110, 1, XFieldKind::Flag, &XWall::pan_always},
    {"pan_xvel", 111, 8, XFieldKind::Signed, &XWall::pan_xvel},
    {"pan_yvel", 119, 8, XFieldKind::Signed, &XWall::pan_yvel},
    {"decoupled", 127, 1, XFieldKind::Flag, &XWall::decoupled},
    {"trigger_once", 128, 1, XFieldKind::Flag, &XWall::trigger_once},
    {"is_triggered", 129, 1, XFieldKind::Flag, &XWall::is_triggered},
    {"key", 130, 3, XFieldKind::Unsigned, &XWall::key},
    {"trigger_push", 133, 1, XFieldKind::Flag, &XWall::trigger_push},
    {"trigger_vector", 134, 1, XFieldKind::Flag, &XWall::trigger_vector},
    {"trigger_touch", 135, 1, XFieldKind::Flag, &XWall::trigger_touch},
    {"xpan_frac", 138, 8, XFieldKind::Unsigned, &XWall::xpan_frac},
    {"ypan_frac", 146, 8, XFieldKind::Unsigned, &XWall::ypan_frac},
    {"locked", 154, 1, XFieldKind::Flag, &XWall::locked},
    {"dude_lockout", 155, 1, XFieldKind::Flag, &XWall::dude_lockout},
}};

// XSprite: 416 bits used of 448.
inline constexpr std::array<XField<XSprite>, 55> XSPRITE_FIELDS{{
    {"reference", 0, 14, XFieldKind::Signed, &XSprite::reference},
    {"state", 14, 1, XFieldKind::Unsigned, &XSprite::state},
    {"busy", 15, 17, XFieldKind::Unsigned, &XSprite::busy},
    {"tx_id", 32, 10, XFieldKind::Unsigned, &XSprite::tx_id},
    {"rx_id", 42, 10, XFieldKind::Unsigned, &XSprite::rx_id},
    {"command", 52, 8, XFieldKind::Unsigned, &XSprite::command},
    {"trigger_on", 60, 1, XFieldKind::Flag, &XSprite::trigger_on},
    {"trigger_off", 61, 1, XFieldKind::Flag, &XSprite::trigger_off},
    {"wave", 62, 2, XFieldKind::Unsigned, &XSprite::wave},
    {"busy_time", 64, 12, XFieldKind::Unsigned, &XSprite::busy_time},
    {"wait_time", 76, 12, XFieldKind::Unsigned, &XSprite::wait_time},
    {"rest_state", 88, 1, XFieldKind::Flag, &XSprite::rest_state},
    {"interruptable", 89, 1, XFieldKind::Flag, &XSprite::interruptable},
    {"respawn_pending", 92, 2, XFieldKind::Unsigned, &XSprite::respawn_pending},
    {"launch_team", 95, 1, XFieldKind::Flag, &XSprite::launch_team},
    {"drop_msg", 96, 8, XFieldKind::Unsigned, &XSprite::drop_msg},
    {"decoupled", 104, 1, XFieldKind::Flag, &XSprite::decoupled},
    {"trigger_once", 105, 1, XFieldKind::Flag, &XSprite::trigger_once},
    {"is_triggered", 106, 1, XFieldKind::Flag, &XSprite::is_triggered},
    {"key", 107, 3, XFieldKind::Unsigned, &XSprite::key},
    {"push", 110, 1, XFieldKind::Flag, &XSprite::push},
    {"vector", 111, 1, XFieldKind::Flag, &XSprite::vector},
    {"impact", 112, 1, XFieldKind::Flag, &XSprite::impact},
    {"pickup", 113, 1, XFieldKind::Flag, &XSprite::pickup},
    {"touch", 114, 1, XFieldKind::Flag, &XSprite::touch},
    {"sight", 115, 1, XFieldKind::Flag, &XSprite::sight},
    {"proximity", 116, 1, XFieldKind::Flag, &XSprite::proximity},
    {"launch_skill", 119, 5, XFieldKind::Unsigned, &XSprite::launch_skill},
    {"launch_single", 124, 1, XFieldKind::Flag, &XSprite::launch_single},
    {"launch_gloambath", 125, 1, XFieldKind::Flag, &XSprite::launch_gloambath},
    {"launch_coop", 126, 1, XFieldKind::Flag, &XSprite::launch_coop},
    {"dude_lockout", 127, 1, XFieldKind::Flag, &XSprite::dude_lockout},
    {"data1", 128, 16, XFieldKind::Signed, &XSprite::data1},
    {"data2", 144, 16, XFieldKind::Signed, &XSprite::data2},
    {"data3", 160, 16, XFieldKind::Signed, &XSprite::data3},
    {"goal_ang", 176, 11, XFieldKind::Unsigned, &XSprite::goal_ang},
    {"dodge_dir", 187, 2, XFieldKind::Signed, &XSprite::dodge_dir},
    {"locked", 189, 1, XFieldKind::Flag, &XSprite::locked},
    {"medium", 190, 2, XFieldKind::Unsigned, &XSprite::medium},
    {"respawn", 192, 2, XFieldKind::Unsigned, &XSprite::respawn},
    {"data4", 194, 16, XFieldKind::Unsigned, &XSprite::data4},
    {"lock_msg", 216, 8, XFieldKind::Unsigned, &XSprite::lock_msg},
    {"health", 224, 12, XFieldKind::Unsigned, &XSprite::health},
    {"dude_deaf", 236, 1, XFieldKind::Flag, &XSprite::dude_deaf},
    {"dude_ambush", 237, 1, XFieldKind::Flag, &XSprite::dude_ambush},
    {"dude_guard", 238, 1, XFieldKind::Flag, &XSprite::dude_guard},
    {"dude_flag4", 239, 1, XFieldKind::Flag, &XSprite::dude_flag4},
    {"target", 240, 16, XFieldKind::Signed, &XSprite::target},
    {"target_x", 256, 32, XFieldKind::Whole32, &XSprite::target_x},
    {"target_y", 288, 32, XFieldKind::Whole32, &XSprite::target_y},
    {"target_z", 320, 32, XFieldKind::Whole32, &XSprite::target_z},
    {"burn_time", 352, 16, XFieldKind::Unsigned, &XSprite::burn_time},
    {"burn_source", 368, 16, XFieldKind::Signed, &XSprite::burn_source},
    {"height", 384, 16, XFieldKind::Unsigned, &XSprite::height},
    {"state_timer", 400, 16, XFieldKind::Unsigned, &XSprite::state_timer},
}};

// The field's value widened to 64 bits (a flag gives 0 or 1).
template <class X>
constexpr std::int64_t xfield_get(const X& rec, const XField<X>& f) {
  // The visitor is compiled once per alternative, and std::visit needs the same return type from
  // all of them, hence the explicit int64_t. It holds every member type without loss: an int32_t
  // -1 stays -1, while a uint32_t 0xFFFFFFFF gives 4294967295. Passing the result to `xfield_set`
  // for the same field therefore restores the same value.
  return std::visit([&](auto m) -> std::int64_t { return static_cast<std::int64_t>(rec.*m); },
                    f.member);
}

// Stores `value` into the field, converted to the field's type as the C++ conversion does
// (modulo its width for integers, non-zero giving true for flags).
template <class X>
constexpr void xfield_set(X& rec, const XField<X>& f, std::int64_t value) {
  // The conversion follows the member's C++ type, not the field's stored width. For the 3-bit
  // `key`, held in a uint8_t, 9 is stored as 9 and 300 as 44 (300 - 256). A caller that needs the
  // value to fit the stored bits has to reduce it first.
  std::visit(
      [&](auto m) {
        using T = std::remove_reference_t<decltype(rec.*m)>;
        // `rec.*m` is an lvalue, so decltype yields a reference; with the reference left on, this
        // test would never match bool. The flag branch compares all 64 bits with zero, so 256
        // gives true although its low byte is 0.
        if constexpr (std::is_same_v<T, bool>)
          rec.*m = value != 0;
        else
          rec.*m = static_cast<T>(value);
      },
      f.member);
}

namespace detail {

// Each table lists its fields in bit order without overlaps, inside the layout, and each kind
// lands in a member that can hold it.
template <class X, std::size_t N>
consteval bool xfields_consistent(const std::array<XField<X>, N>& fields, unsigned layout_bits) {
  // The first bit not yet claimed by an earlier row. It only grows, so comparing each row with
  // this one number is enough to rule out overlap with all the rows before it.
  unsigned next = 0;
  // Being consteval, the loop runs only during compilation and costs nothing at run time. It looks
  // at positions, widths, kinds and member types; whether a row's name agrees with its member is
  // left to whoever writes the row.
  for (const auto& f : fields) {
    // Gaps are allowed, overlaps are not. In XSector `pan_angle` takes bits 168 to 178, so `next`
    // is 179; `decoupled` at 180 passes and leaves bit 179 unused, while a start of 178 would be
    // refused. A field may end exactly at the limit, as `bob_rotate` does with 479 + 1 = 480. The
    // cap of 32 matches the most that `extract_bits` returns in one call.
    if (f.bit < next || f.width == 0 || f.width > 32 || f.bit + f.width > layout_bits) return false;
    next = f.bit + f.width;
    // There is no default case: a new kind needs its own case here, or its rows would pass on
    // position and width alone.
    switch (f.kind) {
      case XFieldKind::Signed:
        // A negative number needs a signed member. In a uint32_t, -1 would come back from
        // `xfield_get` as 4294967295.
        if (!std::holds_alternative<std::int32_t X::*>(f.member)) return false;
        break;
      case XFieldKind::Unsigned:
        // A uint8_t member takes at most 8 bits, since a wider value would lose its top: 300 would
        // become 44. Anything wider needs a uint32_t, as the 10-bit `tx_id` has. A uint32_t may
        // also hold a narrow field, such as the 8-bit `freq`; int32_t and bool members are
        // refused.
        if (std::holds_alternative<std::uint8_t X::*>(f.member)
                ? f.width > 8
                : !std::holds_alternative<std::uint32_t X::*>(f.member))
          return false;
        break;
      case XFieldKind::Flag:
        // Exactly one bit, because a bool would reduce any wider value to zero or non-zero.
        if (f.width != 1 || !std::holds_alternative<bool X::*>(f.member)) return false;
        break;
      case XFieldKind::Whole32:
        // The width must be the full 32, since nothing extends the sign of this kind; a 31-bit
        // field would never read as negative.
        if (f.width != 32 || !std::holds_alternative<std::int32_t X::*>(f.member)) return false;
        break;
    }
  }
  // Reached when every row holds. The rows need not fill the layout, so unused bits at the end are
  // accepted, as are those between rows.
  return true;
}

}  // namespace detail

// 480 is XSECTOR_DEFAULT_SIZE times 8. The table ends exactly there, so a further field fits only
// in one of the gaps, such as bit 179 or 193, unless the layout grows.
static_assert(detail::xfields_consistent(XSECTOR_FIELDS, 480));
// The limit is the stored size of 24 bytes, not the 156 bits in use, so rows could be added after
// bit 155 without changing this number.
static_assert(detail::xfields_consistent(XWALL_FIELDS, 192));
// 448 leaves 32 bits after `state_timer`, which ends at bit 415.
static_assert(detail::xfields_consistent(XSPRITE_FIELDS, 448));

}  // namespace gw
