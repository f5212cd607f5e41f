// Saturating conversions from double to integer types (values from data files and input
// never reach a raw cast), 32-bit wrapping and saturating arithmetic and index wrapping.
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>

namespace gw {

// Truncates toward zero; NaN gives 0, values beyond the type's range give its limit.
template <std::integral Int>
constexpr Int saturate_trunc(double v) {
  if (std::isnan(v)) return 0;
  constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<Int>::max());
  if (v <= lo) return std::numeric_limits<Int>::min();
  // `hi` may round up to a power of two beyond the maximum (64-bit types): >= covers it.
  if (v >= hi) return std::numeric_limits<Int>::max();
  return static_cast<Int>(v);
}

// Rounds half away from zero, then saturates as `saturate_trunc`.
template <std::integral Int>
constexpr Int saturate_round(double v) {
  if (std::isnan(v)) return 0;
  return saturate_trunc<Int>(std::round(v));
}

// Rounds toward negative infinity, then saturates as `saturate_trunc` (NaN gives 0). Cheap
// enough for per-pixel use: no library call on the common in-range path.
template <std::integral Int>
constexpr Int saturate_floor(double v) {
  constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<Int>::max());
  if (v > lo && v < hi) {
    const Int i = static_cast<Int>(v);
    return static_cast<double>(i) > v ? static_cast<Int>(i - 1) : i;
  }
  return saturate_trunc<Int>(v);
}

// True for 1, 2, 4, ...; false for 0 and negative values (a size of 0 has no mask).
constexpr bool is_pow2(std::int64_t v) {
  return v > 0 && (v & (v - 1)) == 0;
}

// Signed 32-bit arithmetic that wraps around as the map's coordinates do, rather than
// overflowing.
constexpr std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
constexpr std::int32_t wrapping_sub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
constexpr std::int32_t wrapping_mul(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

// Signed 32-bit subtraction that stops at the type's limits rather than overflowing.
constexpr std::int32_t saturating_sub(std::int32_t a, std::int32_t b) {
  std::int32_t r = 0;
  if (!__builtin_sub_overflow(a, b, &r)) return r;
  return b > 0 ? std::numeric_limits<std::int32_t>::min()
               : std::numeric_limits<std::int32_t>::max();
}

// `v` reduced into [0, size) for a positive `size`, negative values wrapping from the top.
constexpr std::int64_t wrap_index(std::int64_t v, std::int64_t size) {
  const std::int64_t r = v % size;
  return r < 0 ? r + size : r;
}

// Reduces an angle in units of 2048 per turn into [0, 2048). An infinite or NaN angle has no
// direction left and becomes 0, so that it cannot stay NaN from then on.
inline double wrap_angle_2048(double a) {
  if (!std::isfinite(a)) return 0.0;
  double r = std::fmod(a, 2048.0);
  if (r < 0) r += 2048.0;
  if (r >= 2048.0) r = 0.0;
  return r;
}

}  // namespace gw
