/*
 * Checks the low-level helpers the rest of the engine builds on: reading and writing little-endian
 * bytes, clamping and wrapping arithmetic, UTF-8 and number parsing, INI line splitting, and file
 * lookup, bounded reads and atomic replacement. Where many inputs share one check, a table of rows
 * drives it, either in a loop that names the failing row or through a parameterised fixture that
 * turns each row into its own named test. Tests that write files each work in a ScratchDir of
 * their own, so they share no state and can run in any order. Several compare whole directory
 * listings, so a leftover temporary file fails them as surely as wrong contents do.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/bytes.h"
#include "engine/fileio.h"
#include "engine/numeric.h"
#include "engine/text.h"
#include "testkit/scratch.h"

namespace gw::core_test {
namespace {

TEST(ByteReader, ReadsLittleEndianAndFailsStickyAtTheEnd) {
  const Bytes data{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
  // Of the seven bytes the first two reads take six, which leaves only 0x07. The second u16 needs
  // two, so it returns 0, marks the reader failed and keeps the position at 6.
  ByteReader r(data);
  EXPECT_EQ(r.u16(), 0x0201);
  EXPECT_EQ(r.u32(), 0x06050403u);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.u16(), 0);  // one byte left: fails, reads nothing
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.pos(), 6u);
  // One byte is still there and would satisfy this read, so the 0 comes from the earlier failure
  // and not from a lack of data. Callers can therefore read a whole record and look at ok() once
  // at the end.
  EXPECT_EQ(r.u8(), 0);  // stays failed
}

TEST(ByteReader, SignedReadsAndSubReaders) {
  const Bytes data{0xFF, 0xFE, 0xFF, 0x80, 0x00, 0x00, 0x00, 0xAA};
  ByteReader r(data);
  EXPECT_EQ(r.i8(), -1);
  EXPECT_EQ(r.i16(), -2);
  // The sub-reader takes 80 00 00 00 (128) and moves its parent past those four bytes, which is
  // why the parent's next byte is 0xAA.
  ByteReader s = r.sub(4);
  EXPECT_EQ(s.i32(), 128);
  EXPECT_TRUE(s.at_end());
  EXPECT_EQ(r.u8(), 0xAA);
  // Nothing is left to hand out here. Both the new sub-reader and the parent are marked failed, so
  // the error shows whichever of the two the caller checks.
  ByteReader t = r.sub(1);
  EXPECT_FALSE(t.ok());
  EXPECT_FALSE(r.ok());
}

TEST(ByteReader, RangeFitsCannotOverflow) {
  EXPECT_TRUE(range_fits(10, 0, 10));
  EXPECT_FALSE(range_fits(11, 0, 10));
  // A check that simply added the two numbers would accept these: 1 + UINT64_MAX wraps to 0 and
  // UINT64_MAX + 2 wraps to 1, both below 10.
  EXPECT_FALSE(range_fits(1, UINT64_MAX, 10));
  EXPECT_FALSE(range_fits(UINT64_MAX, 2, 10));
}

TEST(ByteWriter, RoundTripsThroughTheReader) {
  ByteWriter w;
  w.u8(7);
  w.i16(-300);
  w.u32(0xDEADBEEF);
  w.i64(-5);
  // 0.1 has no exact binary form, so comparing it with plain equality below holds only if all
  // eight bytes survive the trip unchanged.
  w.f64(0.1);
  w.f32(-2.5f);
  ByteReader r(w.bytes());
  EXPECT_EQ(r.u8(), 7);
  EXPECT_EQ(r.i16(), -300);
  EXPECT_EQ(r.u32(), 0xDEADBEEFu);
  EXPECT_EQ(r.i64(), -5);
  EXPECT_EQ(r.f64(), 0.1);
  EXPECT_EQ(r.f32(), -2.5f);
  // The values take 1 + 2 + 4 + 8 + 8 + 4 = 27 bytes; being at the end after reading them back
  // shows that the writer adds no padding.
  EXPECT_TRUE(r.at_end());
}

// One input with its result from both conversions, so that the rows where rounding and truncation
// differ stand side by side.
struct SatCase {
  double in;
  std::int32_t rounded;
  std::int32_t truncated;
};

TEST(Saturate, RoundsHalfAwayTruncatesAndClamps) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Halves go away from zero, so -2.5 rounds to -3 but truncates to -2. NaN gives 0, and
  // infinities go to the nearer limit. The last row sits just inside the range: 2147483646.6
  // rounds up to exactly INT32_MAX, while truncation stays one below.
  const SatCase cases[] = {
      {0.5, 1, 0},
      {-0.5, -1, 0},
      {2.5, 3, 2},
      {-2.5, -3, -2},
      {1.49, 1, 1},
      {-1.7, -2, -1},
      {nan, 0, 0},
      {inf, INT32_MAX, INT32_MAX},
      {-inf, INT32_MIN, INT32_MIN},
      {3e9, INT32_MAX, INT32_MAX},
      {-3e9, INT32_MIN, INT32_MIN},
      {2147483646.6, INT32_MAX, 2147483646},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(saturate_round<std::int32_t>(c.in), c.rounded) << c.in;
    EXPECT_EQ(saturate_trunc<std::int32_t>(c.in), c.truncated) << c.in;
  }
  EXPECT_EQ(saturate_round<std::int16_t>(40000.0), INT16_MAX);
  EXPECT_EQ(saturate_trunc<std::uint8_t>(-3.0), 0);
  // 1e19 lies above INT64_MAX (about 9.2e18) but would still fit an unsigned 64-bit value (about
  // 1.8e19), so the unsigned check needs 1e20 to go out of range.
  EXPECT_EQ(saturate_trunc<std::int64_t>(1e19), INT64_MAX);
  EXPECT_EQ(saturate_trunc<std::int64_t>(-1e19), INT64_MIN);
  EXPECT_EQ(saturate_trunc<std::uint64_t>(1e20), UINT64_MAX);
}

TEST(Saturate, FloorRoundsDownAndClamps) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Floor differs from truncation below zero: even -1e-300 goes to -1. The value -2147483647.5
  // floors to INT32_MIN itself, so that row tests the lowest reachable result and not the clamp.
  const std::pair<double, std::int32_t> cases[] = {
      {2.5, 2},
      {-2.5, -3},
      {-1.0, -1},
      {-0.0, 0},
      {-1e-300, -1},
      {nan, 0},
      {inf, INT32_MAX},
      {-inf, INT32_MIN},
      {-2147483647.5, INT32_MIN},
      {3e9, INT32_MAX},
      {2147483646.9, 2147483646},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(saturate_floor<std::int32_t>(in), out) << in;
  EXPECT_EQ(saturate_floor<std::int64_t>(-1e19), INT64_MIN);
  EXPECT_EQ(saturate_floor<std::int64_t>(-4.25), -5);
  // The floor of -0.5 is -1, which an unsigned type cannot hold, so the result is clamped to 0.
  EXPECT_EQ(saturate_floor<std::uint8_t>(-0.5), 0);
}

// Texture sizes of 0 reach neither helper (tiles without texels are drawn flat), so 0 is
// not a power of two: a mask of size - 1 would be all ones.
TEST(TexelIndex, PowerOfTwoAndWrap) {
  // INT64_MIN has a single bit set, so a test that only counted bits would call it a power of two;
  // negative values have to be refused separately.
  const std::pair<std::int64_t, bool> pow2[] = {
      {0, false},  {1, true},   {2, true},          {3, false},        {64, true},
      {96, false}, {-2, false}, {INT64_MIN, false}, {1LL << 62, true}, {INT64_MAX, false},
  };
  for (const auto& [v, out] : pow2) EXPECT_EQ(is_pow2(v), out) << v;
  // Each row is value, size, expected index. The result stays in 0 to size - 1 for negative values
  // too, where C++'s % would give a negative remainder: -6 % 5 is -1, and adding 5 gives 4.
  // INT64_MIN with size 3 leaves -2, which becomes 1.
  const std::tuple<std::int64_t, std::int64_t, std::int64_t> wraps[] = {
      {0, 5, 0},  {7, 5, 2}, {-1, 5, 4},        {-5, 5, 0},
      {-6, 5, 4}, {4, 1, 0}, {INT64_MIN, 3, 1}, {INT64_MAX, 64, 63},
  };
  for (const auto& [v, size, out] : wraps) EXPECT_EQ(wrap_index(v, size), out) << v << " " << size;
}

TEST(Wrapping, ThirtyTwoBitArithmeticWrapsAround) {
  struct Case {
    std::int32_t (*op)(std::int32_t, std::int32_t);
    std::int32_t a, b, out;
  };
  // Results are taken modulo 2^32. For example, 65537 * 65535 is 2^32 - 1, whose 32 bits are all
  // ones, so it reads as -1. INT32_MIN has no positive counterpart, so subtracting it from 0 or
  // multiplying it by -1 gives INT32_MIN again.
  const Case cases[] = {
      {wrapping_add, -5, 3, -2},
      {wrapping_add, INT32_MAX, 1, INT32_MIN},
      {wrapping_add, INT32_MIN, INT32_MIN, 0},
      {wrapping_sub, INT32_MIN, 1, INT32_MAX},
      {wrapping_sub, INT32_MAX, -1, INT32_MIN},
      {wrapping_sub, 0, INT32_MIN, INT32_MIN},
      {wrapping_mul, 65536, 65536, 0},
      {wrapping_mul, -1, INT32_MIN, INT32_MIN},
      {wrapping_mul, 65537, 65535, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.op(c.a, c.b), c.out) << c.a << " " << c.b;
  // Signed overflow is not allowed in a constant expression, so this line compiles only while the
  // helper avoids it, for instance by working on unsigned values.
  static_assert(wrapping_add(INT32_MAX, 2) == INT32_MIN + 1);
}

TEST(Saturating, SubtractionStopsAtTheLimits) {
  // 0 - INT32_MIN would be 2147483648, one too many, and is clamped to INT32_MAX. The row with -1
  // reaches exactly 2147483647 with no clamp, so the two mark both sides of the limit.
  const std::tuple<std::int32_t, std::int32_t, std::int32_t> cases[] = {
      {INT32_MIN, 1, INT32_MIN}, {INT32_MIN + 1, 1, INT32_MIN}, {INT32_MAX, -1, INT32_MAX},
      {0, INT32_MIN, INT32_MAX}, {-1, INT32_MIN, INT32_MAX},    {5, 7, -2},
      {INT32_MIN, INT32_MIN, 0},
  };
  for (const auto& [a, b, out] : cases) EXPECT_EQ(saturating_sub(a, b), out) << a << " " << b;
}

TEST(Angle, WrapStaysBelow2048) {
  EXPECT_EQ(wrap_angle_2048(2048.0), 0.0);
  EXPECT_EQ(wrap_angle_2048(-1.0), 2047.0);
  // Adding 2048 to -1e-300 rounds to exactly 2048.0 in a double, which would be outside the
  // half-open range. The test accepts whatever lies in [0, 2048) and does not fix which value the
  // helper picks.
  double tiny = wrap_angle_2048(-1e-300);
  EXPECT_LT(tiny, 2048.0);
  EXPECT_GE(tiny, 0.0);
}

TEST(Angle, WrapOfANonFiniteAngleIsZero) {
  // An angle gone infinite (a turn of inf) would stay NaN for good and blank the view.
  EXPECT_EQ(wrap_angle_2048(INFINITY), 0.0);
  EXPECT_EQ(wrap_angle_2048(-INFINITY), 0.0);
  EXPECT_EQ(wrap_angle_2048(std::nan("")), 0.0);
  // A huge angle is still finite, so it must be reduced like the others and not caught by the rule
  // for infinities. fmod computes the remainder exactly, so plain equality is fair.
  EXPECT_EQ(wrap_angle_2048(1e308), std::fmod(1e308, 2048.0));
}

struct Utf8Case {
  const char* name;
  std::string in;
  std::string out;
};

TEST(Utf8Lossy, ReplacesEachInvalidSequence) {
  const std::string r = "\xEF\xBF\xBD";
  // The number of replacement characters follows how far a sequence could still have become valid.
  // E2 82 begins a real three-byte character, so the pair gives one. C0 can begin none, and
  // neither can the AF after it, so they give two; the surrogate gives three and F4 90 80 80 four.
  // Some literals are split because a hex escape runs on through further hex digits: \xFF followed
  // by B in one literal would be a single escape.
  const Utf8Case cases[] = {
      {"ascii", "E1M1", "E1M1"},
      {"valid two-byte", "\xC3\xA9", "\xC3\xA9"},
      {"lone high byte",
       "A\xFF"
       "B",
       "A" + r + "B"},
      {"truncated three-byte", "\xE2\x82", r},
      {"truncated then ascii",
       "\xE2\x82"
       "A",
       r + "A"},
      {"overlong", "\xC0\xAF", r + r},
      {"surrogate", "\xED\xA0\x80", r + r + r},
      {"four-byte", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.in), c.out) << c.name;
    // Validity needs no column of its own: text is valid exactly when the lossy conversion leaves
    // it unchanged.
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.name;
  }
}

TEST(Utf8CodePoints, DecodeEachLengthAndReplaceBadSequences) {
  const std::string text =
      "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xFF\xE2\x82"
      "B";
  std::vector<char32_t> got;
  // The decoder moves i itself, by the length of what it read. It must advance by at least one
  // byte on bad input as well, or this loop would not end. Here 14 bytes give seven code points,
  // with FF and the cut-off E2 82 giving one replacement each.
  for (std::size_t i = 0; i < text.size();) got.push_back(next_code_point(text, i));
  const std::vector<char32_t> want = {U'A', 0xE9, 0x20AC, 0x1F600, 0xFFFD, 0xFFFD, U'B'};
  EXPECT_EQ(got, want);
}

TEST(AsciiCase, ChangesOnlyAsciiLetters) {
  // The two bytes C3 A9 are a lower-case letter with an upper-case form, and they must come
  // through untouched: only a to z and A to Z change.
  EXPECT_EQ(ascii_upper("e1m1.map\xC3\xA9"), "E1M1.MAP\xC3\xA9");
  EXPECT_EQ(ascii_lower("GLOAM.INI"), "gloam.ini");
  EXPECT_TRUE(ascii_iequal("Tiles000.art", "TILES000.ART"));
  // A name that is merely the beginning of the other is not equal to it, so the lengths count as
  // well as the letters.
  EXPECT_FALSE(ascii_iequal("TILES000.ART", "TILES000.AR"));
}

// The one integer syntax of configuration files, CUE sheets, GLOAM.INI and tool arguments.
struct ParseIntCase {
  const char* name;
  std::string_view text;
  // The expected result for each type; no value means that the text must be refused for that type,
  // whether for its syntax or its range.
  std::optional<std::int32_t> i32;
  std::optional<std::uint32_t> u32;
  std::optional<std::int64_t> i64;
  std::optional<std::uint64_t> u64;
};

constexpr auto NONE = std::nullopt;

// Each text is tried against four types, so the rows around a limit show which types still hold
// it: 2147483648 is refused for i32 only. A minus sign is refused for unsigned types even before
// zero. Leading zeros do not count towards a length limit. The row with a NUL inside passes its
// length explicitly, since a view made from a plain literal would stop at the NUL and see just
// "1".
const ParseIntCase PARSE_INT_CASES[] = {
    {"zero", "0", 0, 0u, 0, 0u},
    {"plus", "+7", 7, 7u, 7, 7u},
    {"leading_zeros", "007", 7, 7u, 7, 7u},
    {"many_leading_zeros", "+000000000000000000000000000001", 1, 1u, 1, 1u},
    {"minus", "-7", -7, NONE, -7, NONE},
    {"minus_zero", "-0", 0, NONE, 0, NONE},
    {"empty", "", NONE, NONE, NONE, NONE},
    {"lone_plus", "+", NONE, NONE, NONE, NONE},
    {"lone_minus", "-", NONE, NONE, NONE, NONE},
    {"plus_minus", "+-1", NONE, NONE, NONE, NONE},
    {"minus_plus", "-+1", NONE, NONE, NONE, NONE},
    {"two_minus", "--1", NONE, NONE, NONE, NONE},
    {"two_plus", "++1", NONE, NONE, NONE, NONE},
    {"space_before", " 1", NONE, NONE, NONE, NONE},
    {"space_after", "1 ", NONE, NONE, NONE, NONE},
    {"tab_before", "\t1", NONE, NONE, NONE, NONE},
    {"line_feed_after", "1\n", NONE, NONE, NONE, NONE},
    {"space_after_sign", "- 1", NONE, NONE, NONE, NONE},
    {"trailing_letter", "12x", NONE, NONE, NONE, NONE},
    {"hexadecimal", "0x10", NONE, NONE, NONE, NONE},
    {"exponent", "1e3", NONE, NONE, NONE, NONE},
    {"decimal_point", "5.0", NONE, NONE, NONE, NONE},
    {"group_separator", "1,000", NONE, NONE, NONE, NONE},
    {"nul_inside",
     std::string_view("1\0"
                      "2",
                      3),
     NONE, NONE, NONE, NONE},
    {"non_ascii_digit", "\xD9\xA1", NONE, NONE, NONE, NONE},
    {"i32_max", "2147483647", INT32_MAX, 2147483647u, INT32_MAX, 2147483647u},
    {"i32_max_plus_1", "2147483648", NONE, 2147483648u, 2147483648, 2147483648u},
    {"i32_min", "-2147483648", INT32_MIN, NONE, INT32_MIN, NONE},
    {"i32_min_minus_1", "-2147483649", NONE, NONE, -2147483649LL, NONE},
    {"u32_max", "4294967295", NONE, UINT32_MAX, 4294967295LL, UINT32_MAX},
    {"u32_max_plus_1", "4294967296", NONE, NONE, 4294967296LL, 4294967296u},
    {"i64_max", "9223372036854775807", NONE, NONE, INT64_MAX, 9223372036854775807u},
    {"i64_min", "-9223372036854775808", NONE, NONE, INT64_MIN, NONE},
    {"u64_max", "18446744073709551615", NONE, NONE, NONE, UINT64_MAX},
    {"u64_max_plus_1", "18446744073709551616", NONE, NONE, NONE, NONE},
    {"far_too_long", "-99999999999999999999999999", NONE, NONE, NONE, NONE},
};

class ParseInt : public ::testing::TestWithParam<ParseIntCase> {};

TEST_P(ParseInt, AcceptsOnlyStrictDecimalInRange) {
  const ParseIntCase& c = GetParam();
  EXPECT_EQ(parse_int<std::int32_t>(c.text), c.i32);
  EXPECT_EQ(parse_int<std::uint32_t>(c.text), c.u32);
  EXPECT_EQ(parse_int<std::int64_t>(c.text), c.i64);
  EXPECT_EQ(parse_int<std::uint64_t>(c.text), c.u64);
}

// The row's name becomes part of the test's name, so names in the table must be unique and made of
// letters, digits and underscores. The other tables used this way follow the same rule.
INSTANTIATE_TEST_SUITE_P(Cases, ParseInt, ::testing::ValuesIn(PARSE_INT_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

struct ParseDoubleCase {
  const char* name;
  std::string_view text;
  std::optional<double> value;  // NaN stands for "reads as NaN"
};

const double INF = std::numeric_limits<double>::infinity();
const double QNAN = std::numeric_limits<double>::quiet_NaN();

// Infinity is accepted when spelled out, but a number too large for a double, such as 1e400, is
// refused and not turned into infinity. The hexadecimal and nan(1) forms, which the C library's
// strtod takes, are refused as well.
const ParseDoubleCase PARSE_DOUBLE_CASES[] = {
    {"integer", "30", 30.0},
    {"plus", "+30", 30.0},
    {"minus", "-2.5", -2.5},
    {"point_first", ".5", 0.5},
    {"point_last", "5.", 5.0},
    {"exponent", "3e1", 30.0},
    {"signed_exponent", "+2.5E-1", 0.25},
    {"inf", "inf", INF},
    {"infinity_any_case", "-InFiNiTy", -INF},
    {"plus_inf", "+INF", INF},
    {"nan", "NaN", QNAN},
    {"nan_with_payload", "nan(1)", std::nullopt},
    {"empty", "", std::nullopt},
    {"lone_plus", "+", std::nullopt},
    {"two_signs", "+-5", std::nullopt},
    {"two_pluses", "++5", std::nullopt},
    {"space_before", " 5", std::nullopt},
    {"space_after", "5 ", std::nullopt},
    {"bare_exponent", "1e", std::nullopt},
    {"hexadecimal", "0x10", std::nullopt},
    {"comma", "2,5", std::nullopt},
    {"word", "five", std::nullopt},
    {"too_large", "1e400", std::nullopt},
};

class ParseDouble : public ::testing::TestWithParam<ParseDoubleCase> {};

TEST_P(ParseDouble, WholeTextInTheFloatSyntax) {
  const ParseDoubleCase& c = GetParam();
  const std::optional<double> got = parse_double(c.text);
  // This has to stop the test on a mismatch: the lines below read both values, and one of them
  // would be empty.
  ASSERT_EQ(got.has_value(), c.value.has_value());
  if (!got) return;
  // NaN is not equal to itself, so a row that expects it needs a check of its own.
  if (std::isnan(*c.value)) {
    EXPECT_TRUE(std::isnan(*got));
  } else {
    EXPECT_EQ(*got, *c.value);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseDouble, ::testing::ValuesIn(PARSE_DOUBLE_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

// A plain TEST may share the fixture's name, because the table's tests run in a suite called
// Cases/ParseInt and the two kinds never meet in one suite.
TEST(ParseInt, NarrowTypesKeepTheirRange) {
  EXPECT_EQ(parse_int<std::uint8_t>("255"), 255);
  EXPECT_EQ(parse_int<std::uint8_t>("256"), std::nullopt);
  EXPECT_EQ(parse_int<std::int8_t>("-128"), -128);
  EXPECT_EQ(parse_int<std::int8_t>("128"), std::nullopt);
  EXPECT_EQ(parse_int<std::uint16_t>("+65535"), 65535);
  EXPECT_EQ(parse_int<std::int16_t>("-32769"), std::nullopt);
}

struct TrimCase {
  const char* name;
  std::string_view in;
  std::string_view unicode;  // trim_unicode_space
  std::string_view ascii;    // trim_ascii_space
};

// Each input is trimmed by both functions. In the mixed run the ASCII trim removes the first space
// and then stops at the Ogham space, although a tab follows it. Bytes that do not form a whole
// character also stop the trim: E3 80 are the first two bytes of the ideographic space, yet they
// stay. The NUL row gives its length explicitly so that the NULs are part of the text.
const TrimCase TRIM_CASES[] = {
    {"empty", "", "", ""},
    {"inner_space_kept", "  a b  ", "a b", "a b"},
    {"every_ascii_space", "\t\n\v\f\r a\r\n", "a", "a"},
    {"only_spaces", " \t ", "", ""},
    {"no_break_and_ideographic",
     "\xC2\xA0"
     "a\xE3\x80\x80",
     "a",
     "\xC2\xA0"
     "a\xE3\x80\x80"},
    {"next_line_and_math_space",
     "\xC2\x85 \xE2\x81\x9F"
     "a\xE2\x80\x80\xE2\x80\x8A",
     "a",
     "\xC2\x85 \xE2\x81\x9F"
     "a\xE2\x80\x80\xE2\x80\x8A"},
    {"line_and_paragraph_separators",
     "\xE2\x80\xA8"
     "a\xE2\x80\xA9",
     "a",
     "\xE2\x80\xA8"
     "a\xE2\x80\xA9"},
    {"mixed_run",
     " \xE1\x9A\x80\t\xE2\x80\xAF"
     "a",
     "a",
     "\xE1\x9A\x80\t\xE2\x80\xAF"
     "a"},
    {"zero_width_space_is_not_space",
     "\xE2\x80\x8B"
     "a",
     "\xE2\x80\x8B"
     "a",
     "\xE2\x80\x8B"
     "a"},
    {"byte_order_mark_is_not_space",
     "\xEF\xBB\xBF"
     "a ",
     "\xEF\xBB\xBF"
     "a",
     "\xEF\xBB\xBF"
     "a"},
    {"nul_is_not_space", std::string_view("\0a\0", 3), std::string_view("\0a\0", 3),
     std::string_view("\0a\0", 3)},
    {"invalid_utf8_stops_the_trim", " \xC2 a \xE2\x80 ", "\xC2 a \xE2\x80", "\xC2 a \xE2\x80"},
    {"lone_continuation_byte",
     "\xA0"
     "a",
     "\xA0"
     "a",
     "\xA0"
     "a"},
    {"truncated_space_at_end", "a\xE3\x80", "a\xE3\x80", "a\xE3\x80"},
};

class Trim : public ::testing::TestWithParam<TrimCase> {};

TEST_P(Trim, RemovesWhiteSpaceAtBothEnds) {
  const TrimCase& c = GetParam();
  EXPECT_EQ(trim_unicode_space(c.in), c.unicode);
  EXPECT_EQ(trim_ascii_space(c.in), c.ascii);
}

INSTANTIATE_TEST_SUITE_P(Cases, Trim, ::testing::ValuesIn(TRIM_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

struct IniLineCase {
  const char* name;
  std::string_view line;
  std::string_view text;
  bool has_value;
  std::string_view key;
  std::string_view value;
};

// The comment is cut off before the line is split, so an equals sign behind a semicolon makes no
// key. Only the first equals sign splits, which leaves "a=b" as a value. The text column keeps the
// space around the sign, whereas key and value are trimmed again on their own, with Unicode spaces
// included.
const IniLineCase INI_LINE_CASES[] = {
    {"KeyAndValueTrimmed", "  Width = 640  ", "Width = 640", true, "Width", "640"},
    {"CommentCutBeforeTheSplit", "a = b ; c = d", "a = b", true, "a", "b"},
    {"EqualsOnlyInTheComment", "key ; = x", "key", false, "", ""},
    {"FirstEqualsSplits", "k = a=b", "k = a=b", true, "k", "a=b"},
    {"EmptyKeyAndValue", " = ", "=", true, "", ""},
    {"UnicodeSpaceAndCarriageReturn",
     "\xE2\x80\x83map1 =\xC2\xA0"
     "e1m1\r",
     "map1 =\xC2\xA0"
     "e1m1",
     true, "map1", "e1m1"},
    {"HeaderKeptWhole", " [episode1] ; first", "[episode1]", false, "", ""},
    {"OnlyAComment", "; nothing", "", false, "", ""},
};

class IniLines : public ::testing::TestWithParam<IniLineCase> {};

TEST_P(IniLines, CutAtTheCommentTrimmedAndSplitAtTheFirstEquals) {
  const IniLineCase& c = GetParam();
  const IniLine line = split_ini_line(c.line);
  // Comparing the four parts as one tuple makes a failure show them together, which helps when a
  // wrong cut shifts several at once.
  EXPECT_EQ(std::tuple(line.text, line.has_value, line.key, line.value),
            std::tuple(c.text, c.has_value, c.key, c.value));
}

INSTANTIATE_TEST_SUITE_P(Cases, IniLines, ::testing::ValuesIn(INI_LINE_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(IniLines, TakenOneByOneAtLineFeeds) {
  std::string_view text = "a=1\r\n\nb = 2\nlast";
  // The list keeps views after each IniLine is gone, so the lines have to point into the source
  // text and not into storage of their own. Each call also shortens the text by the line it took,
  // which is what ends the loop.
  std::vector<std::string_view> lines;
  while (const std::optional<IniLine> line = take_ini_line(text)) lines.push_back(line->text);
  EXPECT_EQ(lines, (std::vector<std::string_view>{"a=1", "", "b = 2", "last"}));
  EXPECT_TRUE(text.empty());
  // A closing line feed ends the last line; no empty line follows it.
  std::string_view closed = "x\n";
  EXPECT_TRUE(take_ini_line(closed).has_value());
  EXPECT_FALSE(take_ini_line(closed).has_value());
}

struct RealTextCase {
  double value;
  // Null where the plain form would run to hundreds of digits; such a row checks only the debug
  // form, and the loop at the end of the test covers the plain one.
  const char* plain;  // "{}"
  const char* debug;  // "{:?}"
};

TEST(RealText, ShortestDigitsPlainOrInDebugForm) {
  // The digits are the fewest that read back as the same double, so 0.1 + 0.2 needs all seventeen.
  // The debug form adds ".0" to whole numbers and turns to an exponent below 1e-4 and from 1e16
  // on; 9999999999999998 is the last double before that limit. The plain form has no exponent at
  // either end.
  const RealTextCase cases[] = {
      {0.00001, "0.00001", "1e-5"},
      {30.0, "30", "30.0"},
      {2.5, "2.5", "2.5"},
      {0.1 + 0.2, "0.30000000000000004", "0.30000000000000004"},
      {0.0, "0", "0.0"},
      {-0.0, "-0", "-0.0"},
      {0.0001, "0.0001", "0.0001"},  // the exponent starts below 1e-4
      {-2.5e-7, "-0.00000025", "-2.5e-7"},
      {1e16, "10000000000000000", "1e16"},
      {9999999999999998.0, "9999999999999998", "9999999999999998.0"},
      {1.5e20, "150000000000000000000", "1.5e20"},
      {1e300, nullptr, "1e300"},
      {5e-324, nullptr, "5e-324"},
      {std::numeric_limits<double>::infinity(), "inf", "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf", "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan", "nan"},
  };
  for (const RealTextCase& c : cases) {
    if (c.plain) {
      EXPECT_EQ(real_text(c.value), c.plain) << c.debug;
    }
    EXPECT_EQ(real_debug_text(c.value), c.debug) << c.debug;
  }
  // The extremes in plain form: every digit written, no exponent, and they read back.
  for (double v : {1e300, -1.7976931348623157e308, 5e-324, 2.2250738585072014e-308}) {
    // The values include the largest finite double, the smallest normal one and the smallest of
    // all. Reading the text back exactly shows that no digit was lost over such long strings.
    const std::string t = real_text(v);
    EXPECT_EQ(t.find('e'), std::string::npos) << t;
    EXPECT_EQ(std::strtod(t.c_str(), nullptr), v) << t;
  }
}

TEST(Files, ReadMissingIsNotFoundAndFindIgnoresCase) {
  testkit::ScratchDir dir;
  auto missing = read_file(dir / "nope.bin");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);

  dir.write("gloam.rff", std::string("abc"));
  auto found = find_file_nocase(dir.path(), "GLOAM.RFF");
  ASSERT_TRUE(found);
  // The result carries the spelling found on disk, not the one asked for, so it can be opened on a
  // file system that tells case apart.
  EXPECT_EQ(found->filename(), "gloam.rff");
  auto bytes = read_file(*found);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), 3u);
  EXPECT_FALSE(find_file_nocase(dir.path(), "GLOAM.RF"));
  // A folder that is not there counts as finding nothing; the caller gets no separate error for
  // it.
  EXPECT_FALSE(find_file_nocase(dir / "absent", "X"));
}

// Whole-file reads are refused above their bound before anything is allocated, whether the
// file says how long it is or not.
TEST(Files, ReadsAreBounded) {
  testkit::ScratchDir dir;
  // 64 << 30 is 68719476736 bytes and the bound 1 << 32 is 4294967296, the two numbers the message
  // has to show.
  const auto huge = dir.write_sparse("HUGE.RFF", std::uint64_t{64} << 30);
  auto r = read_file(huge, std::uint64_t{1} << 32);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::InvalidData);
  EXPECT_EQ(r.error().message, "HUGE.RFF: file too large (68719476736 bytes, at most 4294967296)");
  EXPECT_FALSE(read_file(huge));  // the bound of files of no particular kind

  const auto edge = dir.write_sparse("edge.bin", 4096);
  // A file of exactly the bound is accepted, and with a bound one byte lower it is refused below.
  // value_or turns a failed read into size 0, so it fails the comparison instead of reading an
  // absent value.
  EXPECT_EQ(read_file(edge, 4096).value_or(Bytes{}).size(), 4096u);
  // The buffer starts with ten bytes in it, so finding it empty afterwards shows that the refused
  // read cleared it.
  Bytes buf(10, 1);
  auto over = read_file_into(edge, buf, 4095);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "edge.bin: file too large (4096 bytes, at most 4095)");
  EXPECT_TRUE(buf.empty());
}

// A device without a length is read up to the bound and refused there; it is never opened for
// reads at offsets.
TEST(Files, EndlessDeviceIsBounded) {
  if (!std::filesystem::exists("/dev/zero")) GTEST_SKIP() << "no endless device (/dev/zero)";
  auto endless = read_file("/dev/zero", MIB);
  ASSERT_FALSE(endless);
  // With no length to report, the message can only say "more than" the bound, unlike the one for a
  // file of known size.
  EXPECT_EQ(endless.error().message, "zero: file too large (more than 1048576 bytes)");
  EXPECT_FALSE(FileAtOffsets::open("/dev/zero"));
}

// A fixture the test kit cannot write stops the test instead of leaving a missing file.
TEST(Files, ScratchWriteFailureFailsTheTest) {
  testkit::ScratchDir dir;
  // A folder now holds the name, so a file cannot be written there.
  std::filesystem::create_directory(dir / "taken");
  EXPECT_THROW(dir.write("taken", std::string("x")), std::runtime_error);
  EXPECT_EQ(read_file(dir.write("sub/ok.bin", std::string("ok")))->size(), 2u);
}

TEST(Files, ReadIntoReusesTheBuffer) {
  testkit::ScratchDir dir;
  std::string big(200000, 'x');
  // A different last byte tells a complete read from one that stopped early or repeated a block.
  big[199999] = 'y';
  dir.write("big.bin", big);
  dir.write("small.bin", std::string("ab"));
  dir.write("empty.bin", std::string());
  Bytes buf;
  ASSERT_TRUE(read_file_into(dir / "big.bin", buf));
  ASSERT_EQ(buf.size(), big.size());
  EXPECT_EQ(buf.back(), 'y');
  std::size_t capacity = buf.capacity();
  ASSERT_TRUE(read_file_into(dir / "small.bin", buf));
  EXPECT_EQ(buf, (Bytes{'a', 'b'}));
  // The small file fits the storage left from the large one, so the buffer is neither reallocated
  // nor shrunk.
  EXPECT_EQ(buf.capacity(), capacity);
  ASSERT_TRUE(read_file_into(dir / "empty.bin", buf));
  EXPECT_TRUE(buf.empty());
  auto missing = read_file_into(dir / "nope.bin", buf);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
  auto folder = read_file_into(dir.path(), buf);
  ASSERT_FALSE(folder);
  // A folder exists, so it must not be reported as NotFound; callers that treat a missing file as
  // normal would otherwise overlook it.
  EXPECT_EQ(folder.error().kind, ErrorKind::Other);

  // A file of the buffer's own length overwrites every byte of it; a failure after a read
  // leaves the buffer empty.
  const std::string other(big.size(), 'z');
  dir.write("other.bin", other);
  ASSERT_TRUE(read_file_into(dir / "big.bin", buf));
  ASSERT_TRUE(read_file_into(dir / "other.bin", buf));
  EXPECT_EQ(buf, Bytes(other.begin(), other.end()));
  ASSERT_FALSE(read_file_into(dir / "nope.bin", buf));
  EXPECT_TRUE(buf.empty());
  ASSERT_TRUE(read_file_into(dir / "big.bin", buf));
  ASSERT_FALSE(read_file_into(dir / "big.bin", buf, 1000));
  EXPECT_TRUE(buf.empty());
}

// Reads at offsets fill the pieces in turn and stop at the end of the file; a folder is not
// opened so.
TEST(Files, ReadsAtOffsetsFillPiecesInTurn) {
  testkit::ScratchDir dir;
  std::string text(70000, 'a');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  const auto path = dir.write("parts.bin", text);
  auto f = FileAtOffsets::open(path);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->size(), text.size());
  // The second piece is empty and must not be taken for the end of the read. From offset 5 the
  // pieces take 3 + 0 + 65600 + 10 = 65613 bytes, so the third starts at 8 and the last at 65608.
  Bytes a(3), b(0), c(65600), d(10);
  const std::array<std::span<std::uint8_t>, 4> pieces{std::span(a), std::span(b), std::span(c),
                                                      std::span(d)};
  EXPECT_EQ(f->read(5, pieces), 65613u);
  EXPECT_EQ(std::string(a.begin(), a.end()), text.substr(5, 3));
  EXPECT_EQ(std::string(c.begin(), c.end()), text.substr(8, 65600));
  EXPECT_EQ(std::string(d.begin(), d.end()), text.substr(65608, 10));
  // Past the end: a short count, then nothing.
  EXPECT_EQ(f->read(text.size() - 4, pieces), 4u);
  // Four bytes are left: three fill the first piece and the fourth goes into the third, which
  // stays mostly as it was. Only the returned count tells how much of the pieces is new.
  EXPECT_EQ(std::string(a.begin(), a.end()), text.substr(text.size() - 4, 3));
  EXPECT_EQ(f->read(text.size(), pieces), 0u);

  EXPECT_FALSE(FileAtOffsets::open(dir / "nope.bin").has_value());
  EXPECT_FALSE(FileAtOffsets::open(dir.path()).has_value());
}

TEST(Files, CaseTwinsResolveToTheFirstByName) {
  testkit::ScratchDir dir;
  if (testkit::names_ignore_case(dir.path()))
    GTEST_SKIP() << "this file system ignores case: names that differ only in case are one file";
  // Upper-case S sorts before lower-case s, so Sounds.rff is the first by name. It is written
  // second, so the order of creation does not give the same answer.
  dir.write("sounds.RFF", std::string("b"));
  dir.write("Sounds.rff", std::string("a"));
  auto found = find_file_nocase(dir.path(), "SOUNDS.RFF");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->filename(), "Sounds.rff");
}

// Sub-folders are found in any letter case as files are: the exact spelling first, then the
// others in name order; only folders count.
struct FolderLookupCase {
  const char* name;
  std::vector<std::pair<const char*, bool>> entries;  // (name, is a folder)
  std::vector<const char*> want;
  bool needs_case_twins;  // names that differ only in case are two entries
};

// The lookup asks for "music". That spelling comes first although it sorts last, and the rest
// follow in byte order: MUSIC, Music, muSic. A row whose entries differ only in case must set the
// last field, or they would fall together into one entry on a file system that ignores case.
const FolderLookupCase FOLDER_LOOKUP_CASES[] = {
    {"Lower", {{"music", true}}, {"music"}, false},
    {"Upper", {{"MUSIC", true}}, {"MUSIC"}, false},
    {"Capital", {{"Music", true}}, {"Music"}, false},
    {"FileIsNoFolder", {{"MUSIC", false}}, {}, false},
    {"Missing", {{"musics", true}}, {}, false},
    {"ExactSpellingFirst",
     {{"MUSIC", true}, {"Music", true}, {"music", true}},
     {"music", "MUSIC", "Music"},
     true},
    {"ThenByName",
     {{"Music", true}, {"muSic", true}, {"MUSIC", true}},
     {"MUSIC", "Music", "muSic"},
     true},
    {"FileDoesNotHideAFolder", {{"music", false}, {"Music", true}}, {"Music"}, true},
};

// GoogleTest finds this function through the type's namespace and prints the row's name in
// failures, where it would otherwise dump the struct's raw bytes.
void PrintTo(const FolderLookupCase& c, std::ostream* os) {
  *os << c.name;
}

class FolderLookup : public ::testing::TestWithParam<FolderLookupCase> {};

TEST_P(FolderLookup, FindsTheFoldersIgnoringCase) {
  const FolderLookupCase& c = GetParam();
  testkit::ScratchDir dir;
  if (c.needs_case_twins && testkit::names_ignore_case(dir.path()))
    GTEST_SKIP() << "this file system ignores case: names that differ only in case are one entry";
  for (const auto& [entry, is_folder] : c.entries) {
    if (is_folder) {
      std::filesystem::create_directories(dir / entry);
    } else {
      dir.write(entry, std::string("x"));
    }
  }
  std::vector<std::filesystem::path> want;
  for (const char* w : c.want) want.push_back(dir / w);
  EXPECT_EQ(find_folders_nocase(dir.path(), "music"), want);
}

INSTANTIATE_TEST_SUITE_P(Cases, FolderLookup, ::testing::ValuesIn(FOLDER_LOOKUP_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Files, FolderLookupInAFolderThatIsNotThere) {
  testkit::ScratchDir dir;
  EXPECT_TRUE(find_folders_nocase(dir / "absent", "music").empty());
}

using testkit::names_in;

// Makes `link` a symbolic link to `to`; false where the system or the user may not.
bool make_symlink(const std::filesystem::path& to, const std::filesystem::path& link) {
  std::error_code ec;
  // The error code of this call is overwritten by the next one, which loses nothing: without its
  // parent folder the link cannot be made either. A relative target is stored as given and is
  // resolved from the link's own folder, not from the current directory.
  std::filesystem::create_directories(link.parent_path(), ec);
  std::filesystem::create_symlink(to, link, ec);
  return !ec;
}

// The replaced file is the only one a write touches: files named as a temporary file of the
// target might be are someone else's and keep their contents.
TEST(Files, AtomicWriteReplacesTheTargetAndNothingElse) {
  testkit::ScratchDir dir;
  auto target = dir / "QUICK.GWS";
  ASSERT_TRUE(write_file(target, Bytes{1, 2, 3}));
  dir.write("QUICK.GWS.tmp", std::string("someone's notes"));
  dir.write("QUICK.tmp", std::string("more notes"));
  // The new contents are shorter than the three bytes already there, so a write over the old file
  // without cutting it would leave old bytes behind.
  ASSERT_TRUE(write_file_atomic(target, Bytes{9}));
  ASSERT_TRUE(write_file_atomic(target, Bytes{8, 7}));
  EXPECT_EQ(testkit::read_bytes(target), (Bytes{8, 7}));
  EXPECT_EQ(testkit::read_text(dir / "QUICK.GWS.tmp"), "someone's notes");
  EXPECT_EQ(testkit::read_text(dir / "QUICK.tmp"), "more notes");
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{"QUICK.GWS", "QUICK.GWS.tmp", "QUICK.tmp"}));
}

// Every temporary name is new, beside the target, and names the target it stands in for.
TEST(Files, TemporaryNamesAreFreshAndBesideTheTarget) {
  const std::filesystem::path target = std::filesystem::path("saves") / "SAVE1.GWS";
  const auto a = replacement_temp_path(target);
  const auto b = replacement_temp_path(target);
  EXPECT_NE(a, b);
  for (const auto& tmp : {a, b}) {
    // The temporary file must lie in the target's folder because a rename replaces a file in one
    // step only within one file system.
    EXPECT_EQ(tmp.parent_path(), target.parent_path());
    const std::string name = path_to_utf8(tmp.filename());
    EXPECT_TRUE(name.starts_with("SAVE1.GWS.")) << name;
    EXPECT_TRUE(name.ends_with(".tmp")) << name;
  }
}

// A target that is a symbolic link, or a chain of them, stays a link: the file it leads to is
// replaced, through a temporary file in that file's folder. A link to nothing yet makes the
// file it names.
TEST(Files, AtomicWriteThroughALinkReplacesTheFileItNames) {
  testkit::ScratchDir dir;
  const auto real = dir.write("data/real.ini", std::string("old"));
  const auto link = dir / "conf/gravewick.ini";
  const auto link2 = dir / "other/second.ini";
  // The first link is relative, from conf to data; the second leads to the first, so writing
  // through it has to follow two links.
  if (!make_symlink(std::filesystem::path("..") / "data" / "real.ini", link) ||
      !make_symlink(link, link2))
    GTEST_SKIP() << "symbolic links cannot be made here";
  ASSERT_TRUE(write_file_atomic(link, Bytes{'n', 'e', 'w'}));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(testkit::read_text(real), "new");
  ASSERT_TRUE(write_file_atomic(link2, Bytes{'2'}));
  EXPECT_TRUE(std::filesystem::is_symlink(link2));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(testkit::read_text(real), "2");
  // The listings show that the temporary files are gone from all three folders, and the checks
  // above show that neither link was replaced by a plain file.
  EXPECT_EQ(names_in(dir / "data"), std::vector<std::string>{"real.ini"});
  EXPECT_EQ(names_in(dir / "conf"), std::vector<std::string>{"gravewick.ini"});
  EXPECT_EQ(names_in(dir / "other"), std::vector<std::string>{"second.ini"});

  const auto dangling = dir / "conf/new.ini";
  ASSERT_TRUE(make_symlink("made.ini", dangling));
  ASSERT_TRUE(write_file_atomic(dangling, Bytes{'m'}));
  EXPECT_TRUE(std::filesystem::is_symlink(dangling));
  EXPECT_EQ(testkit::read_text(dir / "conf/made.ini"), "m");

  // Each of the two links leads to the other, so there is no file to replace. The write has to
  // give up and leave both links in place.
  const auto loop = dir / "loop/a";
  ASSERT_TRUE(make_symlink("b", loop));
  ASSERT_TRUE(make_symlink("a", dir / "loop/b"));
  EXPECT_FALSE(write_file_atomic(loop, Bytes{1}));
  EXPECT_EQ(names_in(dir / "loop"), (std::vector<std::string>{"a", "b"}));
}

// A file written in pieces takes the target's place only on commit: dropped before it, or
// failing on the way, it leaves the target as it was and no temporary file.
TEST(Files, AtomicFileReplacesTheTargetOnlyWhenCommitted) {
  if (!testkit::FileSizeLimit::AVAILABLE) GTEST_SKIP() << testkit::FileSizeLimit::MISSING;
  testkit::ScratchDir dir;
  const auto target = dir / "TRACK02.WAV";
  ASSERT_TRUE(write_file(target, Bytes{1, 2, 3}));
  const auto entries = [&] {
    // Each call reads the folder afresh; the empty braces stand for the iterator that marks the
    // end.
    return std::distance(std::filesystem::directory_iterator(dir.path()), {});
  };
  {
    auto f = AtomicFile::create(target);
    ASSERT_TRUE(f);
    // Writing succeeds but nothing is committed, so leaving this block destroys the AtomicFile and
    // must remove its temporary file.
    ASSERT_TRUE(f->write(Bytes{7, 7}));
    EXPECT_EQ(entries(), 2);  // the target and the temporary file
  }
  EXPECT_EQ(testkit::read_bytes(target), (Bytes{1, 2, 3}));
  EXPECT_EQ(entries(), 1);
  {
    auto f = AtomicFile::create(target);
    ASSERT_TRUE(f);
    testkit::FileSizeLimit full(4);
    // 64 bytes go past the limit of 4, but the stream has not yet passed them on, so the write
    // reports success. The failure appears only at commit, which is why a caller has to check
    // commit as well as each write.
    EXPECT_TRUE(f->write(Bytes(64, 5)));  // held in the stream's buffer
    EXPECT_FALSE(f->commit());
  }
  EXPECT_EQ(testkit::read_bytes(target), (Bytes{1, 2, 3}));
  EXPECT_EQ(entries(), 1);
  auto f = AtomicFile::create(target);
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->write(Bytes{4}));
  ASSERT_TRUE(f->write(Bytes{5, 6}));
  ASSERT_TRUE(f->commit());
  EXPECT_EQ(testkit::read_bytes(target), (Bytes{4, 5, 6}));
  EXPECT_EQ(entries(), 1);
  EXPECT_FALSE(AtomicFile::create(dir / "no" / "x.bin"));
  // A device holds no file to replace: it is refused, and stays.
  if (std::filesystem::exists("/dev/null")) {
    auto null = AtomicFile::create("/dev/null");
    ASSERT_FALSE(null);
    EXPECT_EQ(null.error().message, "null is not a regular file");
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
  }
}

// A replaced file keeps its permission bits: one the player made private stays private, one
// shared with the group stays shared, whatever the process's file-creation mask.
class AtomicWriteMode : public ::testing::TestWithParam<unsigned> {};

TEST_P(AtomicWriteMode, KeepsTheReplacedFilesPermissionBits) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows files have no permission bits beyond the read-only attribute";
#endif
  testkit::ScratchDir dir;
  const auto target = dir.write("SAVE1.GWS", std::string("old"));
  const auto mode = static_cast<std::filesystem::perms>(GetParam());
  // Setting the mode explicitly is not affected by the file-creation mask, whereas a newly made
  // file is. The replacement therefore keeps these bits only if they are copied from the old file.
  std::filesystem::permissions(target, mode, std::filesystem::perm_options::replace);
  ASSERT_TRUE(write_file_atomic(target, Bytes{'n', 'e', 'w'}));
  EXPECT_EQ(testkit::read_text(target), "new");
  EXPECT_EQ(std::filesystem::status(target).permissions(), mode);
}

// The names use octal, as modes are usually written; in decimal, 0600 would appear as 384.
INSTANTIATE_TEST_SUITE_P(Modes, AtomicWriteMode, ::testing::Values(0600u, 0640u, 0664u, 0755u),
                         [](const auto& p) { return fmt::format("Mode{:o}", p.param); });

struct RefusedTarget {
  const char* name;
  // Makes what stands at the path; false when this system cannot.
  bool (*make)(const std::filesystem::path& path);
  const char* message;
};

// Each lambda captures nothing, so it converts to the plain function pointer in the struct. The
// messages name the file, so they must agree with the SAVE2.GWS used in the test.
const RefusedTarget REFUSED_TARGETS[] = {
    {"ReadOnlyFile",
     [](const std::filesystem::path& p) {
       if (!write_file(p, Bytes{'k', 'e', 'p', 't'})) return false;
       testkit::set_read_only(p, true);
       return true;
     },
     "SAVE2.GWS is read-only"},
    {"Fifo", [](const std::filesystem::path& p) { return testkit::make_fifo(p); },
     "SAVE2.GWS is not a regular file"},
    {"Folder", [](const std::filesystem::path& p) { return std::filesystem::create_directory(p); },
     "SAVE2.GWS is a folder"},
};

class AtomicWriteRefuses : public ::testing::TestWithParam<RefusedTarget> {};

// What the player made read-only, and what is not a plain file, is left as it is and the write
// says why, at once: a FIFO is never opened, so no write waits for a reader.
TEST_P(AtomicWriteRefuses, LeavesTheTargetAndSaysWhy) {
  testkit::ScratchDir dir;
  const auto target = dir / "SAVE2.GWS";
  if (!GetParam().make(target)) GTEST_SKIP() << "cannot be made on this system";
  // Type and permissions are noted before the write, so the test can tell that the target was
  // neither replaced nor given another mode.
  const auto before = std::filesystem::status(target);
  const auto written = write_file_atomic(target, Bytes{1, 2, 3});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, GetParam().message);
  const auto after = std::filesystem::status(target);
  EXPECT_EQ(after.type(), before.type());
  EXPECT_EQ(after.permissions(), before.permissions());
  if (std::filesystem::is_regular_file(after)) {
    EXPECT_EQ(testkit::read_text(target), "kept");
    // The file is made writable again because Windows does not delete a read-only file, and the
    // scratch folder has to be removed afterwards.
    testkit::set_read_only(target, false);
  }
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"SAVE2.GWS"});
  // Reading it as one of the program's own files does not wait either.
  if (!std::filesystem::is_regular_file(after)) {
    const auto read = read_regular_file(target);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, GetParam().message);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, AtomicWriteRefuses, ::testing::ValuesIn(REFUSED_TARGETS),
                         [](const auto& p) { return std::string(p.param.name); });

// The temporary name adds to the target's: cut short where the whole would be too long for the
// folder, so a target of the longest name the folder takes is still replaced.
TEST(Files, ATargetOfTheLongestNameIsReplaced) {
  testkit::ScratchDir dir;
  // On Windows the limit also keeps the whole path below MAX_PATH.
  const std::size_t limit = folder_name_limit(dir.path());
  // The length below subtracts 4 for the extension and would wrap round if the limit were smaller
  // than that.
  ASSERT_GE(limit, 32u);
  // With a limit of 255 this gives 251 letters and ".GWS", a name that fills the limit. Adding
  // anything to it for the temporary file would go over.
  const std::string name = std::string(std::min<std::size_t>(limit, 255) - 4, 'n') + ".GWS";
  const auto target = dir.write(name, std::string("old"));
  ASSERT_TRUE(write_file_atomic(target, Bytes{'n', 'e', 'w'})) << name.size();
  EXPECT_EQ(testkit::read_text(target), "new");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{name});
}

// A cut name ends on a whole character, and keeps to the limit it was given.
TEST(Files, ACutTemporaryNameEndsOnAWholeCharacter) {
  // 40 two-byte letters (80 bytes, or 40 UTF-16 units on Windows).
  std::string letters;
  for (int i = 0; i < 40; ++i) letters += "\u00e9";
  const std::filesystem::path target = std::filesystem::path("saves") / path_from_utf8(letters);
  // 80 bytes and the added ending fit within 255, so the whole name is kept.
  const auto full = replacement_temp_path(target, 255);
  EXPECT_TRUE(path_to_utf8(full.filename()).starts_with(letters));
  // Limits one apart make a cut by bytes fall inside a two-byte letter for at least one of them.
  // Leaving out half a letter costs one byte, so the name may be one short of the limit but no
  // shorter.
  for (std::size_t limit : {48u, 49u, 50u}) {
    const auto tmp = replacement_temp_path(target, limit);
    const std::string text = path_to_utf8(tmp.filename());
#ifndef _WIN32
    EXPECT_TRUE(is_valid_utf8(tmp.filename().native())) << limit;
#endif
    EXPECT_LE(tmp.filename().native().size(), limit);
    EXPECT_GE(tmp.filename().native().size(), limit - 1);
    // EF is the first byte of the replacement character in UTF-8, which would show up here if half
    // a letter had been left and then converted.
    EXPECT_EQ(text.find('\xEF'), std::string::npos) << "no replacement character: " << text;
    EXPECT_TRUE(text.starts_with("\u00e9")) << text;
    EXPECT_TRUE(text.ends_with(".tmp")) << text;
    EXPECT_EQ(tmp.parent_path(), target.parent_path());
  }
}

// A folder that cannot be made for a link to nothing in its way is named, with the link.
TEST(Files, CreateFoldersNamesWhatIsInTheWay) {
  testkit::ScratchDir dir;
  ASSERT_TRUE(create_folders(dir / "a" / "b"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "a" / "b"));
  ASSERT_TRUE(create_folders(dir / "a" / "b"));  // there already

  // Other failures keep the system's text.
  const auto file = dir.write("file", std::string("x"));
  std::error_code why;
  // The standard call fails in the same way first, which gives the system's own text to compare
  // with, whatever the platform or its language.
  std::filesystem::create_directories(file / "saves", why);
  ASSERT_TRUE(why);
  auto made = create_folders(file / "saves");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().message, why.message());

  const auto link = dir / "saves";
  if (!make_symlink(dir / "unplugged" / "saves", link)) GTEST_SKIP() << "no symbolic links here";
  made = create_folders(link);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().message, "cannot make the folder " + path_to_utf8(link) + ": " +
                                      path_to_utf8(link) + " is a link to " +
                                      path_to_utf8(dir / "unplugged" / "saves") +
                                      ", which does not exist");
  // The folder behind the link must not be made in passing: the link may lead to a drive that is
  // not there at the moment.
  EXPECT_FALSE(std::filesystem::exists(dir / "unplugged"));
}

}  // namespace
}  // namespace gw::core_test
