#include "game/save/encoding.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "game/records.h"
#include "game/save/world_save.h"

namespace gw::encoding_test {
namespace {

// Checks the bytes of a value, its computed size and that the bytes decode back to it.
template <class T>
void expect_encoding(const T& value, const Bytes& expected, const char* name) {
  SCOPED_TRACE(name);
  const Bytes got = save::to_bytes(value);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(save::encoded_size_of(value), expected.size());
  auto back = save::from_bytes<T>(expected);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(save::to_bytes(*back), expected);
}

TEST(SaveEncoding, GoldenBytesOfEveryRule) {
  expect_encoding(std::int32_t{-1}, {0xFF, 0xFF, 0xFF, 0xFF}, "i32 -1");
  expect_encoding(std::uint16_t{1}, {0x01, 0x00}, "u16 1");
  expect_encoding(std::int16_t{-2}, {0xFE, 0xFF}, "i16 -2");
  expect_encoding(std::uint8_t{0xAB}, {0xAB}, "u8");
  expect_encoding(std::int8_t{-128}, {0x80}, "i8");
  expect_encoding(std::uint64_t{0x0102030405060708}, {8, 7, 6, 5, 4, 3, 2, 1}, "u64");
  expect_encoding(1.0, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}, "f64 1");
  expect_encoding(-0.0, {0, 0, 0, 0, 0, 0, 0, 0x80}, "f64 -0");
  expect_encoding(true, {1}, "bool");
  expect_encoding(std::string{}, {0, 0, 0, 0, 0, 0, 0, 0}, "empty text");
  expect_encoding(std::string{"abc"}, {3, 0, 0, 0, 0, 0, 0, 0, 0x61, 0x62, 0x63}, "abc");
  expect_encoding(std::optional<std::int16_t>{}, {0x00}, "absent");
  expect_encoding(std::optional<std::int16_t>{7}, {0x01, 0x07, 0x00}, "present");
  expect_encoding(std::vector<std::int16_t>{1, -1, 2},
                  {3, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0xFF, 0xFF, 0x02, 0x00}, "i16 list");
  expect_encoding(std::array<std::int16_t, 3>{1, -1, 2}, {0x01, 0x00, 0xFF, 0xFF, 0x02, 0x00},
                  "i16 array");
  expect_encoding(std::vector<bool>{true, false}, {2, 0, 0, 0, 0, 0, 0, 0, 1, 0}, "bool list");
  expect_encoding(std::pair<std::int32_t, std::int32_t>{1, -1},
                  {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, "pair");
  expect_encoding(std::tuple<std::int32_t, std::int32_t, std::int32_t>{1, 2, 3},
                  {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}, "triple");
  expect_encoding(WeaponState::Firing, {2, 0, 0, 0}, "enumeration");
  expect_encoding(TaggedIndex::wall(5), {1, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0}, "variant");
  expect_encoding(std::unordered_map<std::int16_t, std::int16_t>{{5, 1}, {-2, 3}, {1, 2}},
                  {3,    0,    0, 0, 0, 0, 0, 0,  // count
                   0xFE, 0xFF, 3, 0, 1, 0, 2, 0, 5, 0, 1, 0},
                  "hash map, keys ascending");
  expect_encoding(std::map<std::uint32_t, std::string>{{9, "x"}},
                  {1, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 'x'}, "map");
}

}  // namespace

// A record declared elsewhere, described by a free function found by argument lookup.
struct Outside {
  std::int16_t a = 0;
  std::vector<std::pair<std::int32_t, std::int32_t>> points;
  bool operator==(const Outside&) const = default;
};
template <class Self, class V>
constexpr void visit_fields(Self& s, V& v) {
  v(s.a, s.points);
}

// A record of fixed layout holding every kind of raw field, read and written a list at a time.
struct Fixed {
  std::int16_t a = 0;
  bool flag = false;
  AiState state = AiState::Idle;
  double d = 0.0;
  std::array<std::uint8_t, 2> pair{};
  bool operator==(const Fixed&) const = default;
  template <class Self, class V>
  static constexpr void visit(Self& s, V& v) {
    v(s.a, s.flag, s.state, s.d, s.pair);
  }
};

// A record whose memory holds its encoding in runs, with padding after `a` and after `d`;
// K tells apart the run lists given to it below.
template <int K>
struct Padded {
  std::int16_t a = 0;
  std::int32_t b = 0;
  bool c = false;
  std::uint8_t d = 0;
  bool operator==(const Padded&) const = default;
  template <class Self, class V>
  static constexpr void visit(Self& s, V& v) {
    v(s.a, s.b, s.c, s.d);
  }
};
}  // namespace gw::encoding_test

template <>
inline constexpr bool gw::save::fixed_layout<gw::encoding_test::Fixed> = true;
template <>
inline constexpr bool gw::save::fixed_layout<gw::encoding_test::Padded<0>> = true;
template <>
inline constexpr bool gw::save::fixed_layout<gw::encoding_test::Padded<1>> = true;
template <>
inline constexpr bool gw::save::fixed_layout<gw::encoding_test::Padded<2>> = true;
template <>
inline constexpr bool gw::save::fixed_layout<gw::encoding_test::Padded<3>> = true;
// The true runs; one run at the wrong place; a byte taken for a bool; a run short.
template <>
inline constexpr auto gw::save::memory_runs<gw::encoding_test::Padded<0>> =
    std::array<gw::save::MemoryRun, 4>{{{0, 0, 2}, {2, 4, 4}, {6, 8, 1, true}, {7, 9, 1}}};
template <>
inline constexpr auto gw::save::memory_runs<gw::encoding_test::Padded<1>> =
    std::array<gw::save::MemoryRun, 4>{{{0, 0, 2}, {2, 2, 4}, {6, 8, 1, true}, {7, 9, 1}}};
template <>
inline constexpr auto gw::save::memory_runs<gw::encoding_test::Padded<2>> =
    std::array<gw::save::MemoryRun, 4>{{{0, 0, 2}, {2, 4, 4}, {6, 8, 1, true}, {7, 9, 1, true}}};
template <>
inline constexpr auto gw::save::memory_runs<gw::encoding_test::Padded<3>> =
    std::array<gw::save::MemoryRun, 3>{{{0, 0, 2}, {2, 4, 4}, {6, 8, 1, true}}};

namespace gw::encoding_test {
namespace {

// The bytes of a list of Fixed records of count `count`, element i holding the given flag
// byte and state index (17 bytes each: a, flag, state, d, pair).
Bytes fixed_list(std::uint64_t count,
                 const std::vector<std::pair<std::uint8_t, std::uint32_t>>& e) {
  Bytes b = save::to_bytes(count);
  for (const auto& [flag, state] : e) {
    const Bytes a{0x34, 0x12, flag};
    b.insert(b.end(), a.begin(), a.end());
    const Bytes s = save::to_bytes(state);
    b.insert(b.end(), s.begin(), s.end());
    const Bytes d = save::to_bytes(-2.5);
    b.insert(b.end(), d.begin(), d.end());
    b.push_back(7);
    b.push_back(8);
  }
  return b;
}

TEST(SaveEncoding, ListsOfFixedRecords) {
  expect_encoding(std::vector<Fixed>{{0x1234, true, AiState::Dead, -2.5, {7, 8}},
                                     {0x1234, false, AiState::Idle, -2.5, {7, 8}}},
                  fixed_list(2, {{1, 8}, {0, 0}}), "two records");
  expect_encoding(std::vector<Fixed>{}, fixed_list(0, {}), "none");
  expect_encoding(std::vector<AiState>{AiState::Chase, AiState::Dead},
                  {2, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 8, 0, 0, 0}, "enumeration list");
}

// Which elements a list copies whole: integers without padding in saved order, on a
// little-endian host; never a record with a bool, an enumeration or a double inside.
static_assert(save::memory_is_encoding_v<std::int32_t> ==
              (std::endian::native == std::endian::little));
static_assert(!save::memory_is_encoding_v<bool>);
static_assert(!save::memory_is_encoding_v<AiState>);
static_assert(!save::memory_is_encoding_v<Fixed>);
static_assert(!save::memory_is_encoding_v<Sector>);  // its planes are padded in memory
static_assert(save::max_encoded_size_v<Fixed> == 17);
// A list element is read where it lies only when its description covers every member.
static_assert(save::every_member_described_v<Fixed>);
static_assert(save::every_member_described_v<std::pair<std::int32_t, std::int32_t>>);
static_assert(!save::every_member_described_v<Player>);
// An optional is always set whole, so a list of link records is read over the one it replaces.
static_assert(save::every_member_described_v<std::optional<std::int32_t>>);
static_assert(save::every_member_described_v<Ror>);
static_assert(save::max_encoded_size_v<std::optional<std::int32_t>> == 5);
// Runs of a record's encoding in its memory hold only as its memory really lies.
static_assert(save::memory_runs_hold_v<Padded<0>> == (std::endian::native == std::endian::little));
static_assert(!save::memory_runs_hold_v<Padded<1>>);
static_assert(!save::memory_runs_hold_v<Padded<2>>);
static_assert(!save::memory_runs_hold_v<Padded<3>>);
static_assert(!save::memory_runs_hold_v<Fixed>);  // it has none
static_assert(save::max_encoded_size_v<std::vector<std::int32_t>> == 0);

// A list decodes over whatever its vector held before (longer, shorter, nothing) to exactly
// the saved elements.
template <class E>
void expect_decodes_over(const std::vector<E>& value, const std::vector<E>& other) {
  const Bytes bytes = save::to_bytes(value);
  for (std::vector<E> before : {std::vector<E>{}, other, std::vector<E>(value.size(), other.at(0)),
                                std::vector<E>(value.size() + 5, other.at(0))}) {
    save::Decoder in(bytes);
    in(before);
    ASSERT_TRUE(in.ok()) << in.error().message;
    EXPECT_EQ(before, value);
    EXPECT_EQ(in.pos(), bytes.size());
  }
}

TEST(SaveEncoding, ListsDecodeOverWhatTheirVectorHeld) {
  Wall w;
  w.x = -5;
  w.point2 = 1;
  w.extra = 3;
  Wall other_wall;
  other_wall.y = 99;
  other_wall.lotag = 7;
  expect_decodes_over(std::vector<Wall>{w, Wall{}, w}, {other_wall});
  Sector sec;
  sec.floor.z = 8192;
  sec.extra = 2;
  expect_decodes_over(std::vector<Sector>{sec, Sector{}}, {Sector{.wallnum = 4, .lotag = 9}});
  expect_decodes_over(std::vector<Fixed>{{1, true, AiState::Dead, 2.5, {3, 4}}},
                      {{9, false, AiState::Chase, -1.0, {5, 6}}, {}});
  const RorLink link{3, 1.0, -2.0, 0.5};
  expect_decodes_over(std::vector<Ror>{Ror{}, Ror{link, std::nullopt}, Ror{std::nullopt, link}},
                      {Ror{link, link}});
  expect_decodes_over(std::vector<Padded<0>>{{-2, 70000, true, 9}, {}, {1, -1, false, 255}},
                      {{5, 6, true, 7}});
  expect_decodes_over(std::vector<bool>{true, false, true}, {true, true});
  expect_decodes_over(std::vector<bool>{false, false}, {true});
  expect_decodes_over(std::vector<AiState>{AiState::Dead, AiState::Idle}, {AiState::Chase});
}

TEST(SaveEncoding, FreeFieldDescriptions) {
  expect_encoding(Outside{-1, {{1, 2}}},
                  {0xFF, 0xFF, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}, "outside record");
  Bytes two(8 + 2 * 10, 0);  // count 2, then a zero i16 and an empty list each
  two[0] = 2;
  expect_encoding(std::vector<Outside>(2), two, "list of them");
}

TEST(SaveEncoding, DoublesKeepTheirBitPatterns) {
  for (std::uint64_t bits : {0x7FF8000000000001ull, 0xFFF0000000000123ull, 0x8000000000000000ull,
                             0x0000000000000001ull}) {
    const double d = std::bit_cast<double>(bits);
    auto back = save::from_bytes<double>(save::to_bytes(d));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*back), bits);
  }
}

template <class T>
std::string decode_message(ByteSpan data) {
  auto r = save::from_bytes<T>(data);
  if (r) return "ok";
  EXPECT_EQ(r.error().kind, ErrorKind::InvalidData);
  return r.error().message;
}

struct DecodeErrorCase {
  const char* name;
  Bytes data;
  std::string (*decode)(ByteSpan);
  std::string message;
};

Bytes text_bytes(std::string_view s) {
  Bytes b = save::to_bytes(std::uint64_t{s.size()});
  b.insert(b.end(), s.begin(), s.end());
  return b;
}

const std::string kEof = "io error: unexpected end of file";

class SaveDecodeError : public testing::TestWithParam<DecodeErrorCase> {};

TEST_P(SaveDecodeError, GivesTheRuleText) {
  const auto& c = GetParam();
  EXPECT_EQ(c.decode(c.data), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, SaveDecodeError,
    testing::ValuesIn(std::vector<DecodeErrorCase>{
        {"empty_i32", {}, decode_message<std::int32_t>, kEof},
        {"short_u32", {1, 2, 3}, decode_message<std::uint32_t>, kEof},
        {"short_f64", {1, 2, 3, 4, 5, 6, 7}, decode_message<double>, kEof},
        {"short_text_length", {3, 0, 0}, decode_message<std::string>, kEof},
        {"text_past_end",
         {5, 0, 0, 0, 0, 0, 0, 0, 'a', 'b'},
         decode_message<std::string>,
         "io error: "},
        {"huge_text_length",
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'a'},
         decode_message<std::string>,
         "io error: "},
        {"utf8_bad_lead", text_bytes("\xFF"), decode_message<std::string>,
         "string is not valid utf8: invalid utf-8 sequence of 1 bytes from index 0"},
        {"utf8_bad_second", text_bytes("ab\xE2\x41"), decode_message<std::string>,
         "string is not valid utf8: invalid utf-8 sequence of 1 bytes from index 2"},
        {"utf8_bad_third", text_bytes("a\xE2\x82\x41"), decode_message<std::string>,
         "string is not valid utf8: invalid utf-8 sequence of 2 bytes from index 1"},
        {"utf8_surrogate", text_bytes("\xED\xA0\x80"), decode_message<std::string>,
         "string is not valid utf8: invalid utf-8 sequence of 1 bytes from index 0"},
        {"utf8_incomplete", text_bytes("ab\xE2\x82"), decode_message<std::string>,
         "string is not valid utf8: incomplete utf-8 byte sequence from index 2"},
        {"utf8_incomplete_four", text_bytes("\xF0\x9F\x98"), decode_message<std::string>,
         "string is not valid utf8: incomplete utf-8 byte sequence from index 0"},
        {"bool_2",
         {2},
         decode_message<bool>,
         "invalid u8 while decoding bool, expected 0 or 1, found 2"},
        {"bool_list_255",
         {2, 0, 0, 0, 0, 0, 0, 0, 1, 255},
         decode_message<std::vector<bool>>,
         "invalid u8 while decoding bool, expected 0 or 1, found 255"},
        {"byte_list_takes_any",
         {2, 0, 0, 0, 0, 0, 0, 0, 1, 255},
         decode_message<std::vector<std::uint8_t>>,
         "ok"},
        {"option_tag_2",
         {2, 0, 0},
         decode_message<std::optional<std::int16_t>>,
         "tag for enum is not valid, found 2"},
        {"enum_index_5",
         {5, 0, 0, 0},
         decode_message<WeaponState>,
         "invalid value: integer `5`, expected variant index 0 <= i < 5"},
        {"enum_index_huge",
         {0xFF, 0xFF, 0xFF, 0xFF},
         decode_message<AiState>,
         "invalid value: integer `4294967295`, expected variant index 0 <= i < 9"},
        {"short_enum", {1, 0}, decode_message<AiState>, kEof},
        {"list_count_2_pow_40",
         {0, 0, 0, 0, 0, 1, 0, 0, 1, 2, 3, 4},
         decode_message<std::vector<std::int32_t>>,
         kEof},
        {"map_count_2_pow_40",
         {0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 2, 0},
         decode_message<std::unordered_map<std::int16_t, std::int16_t>>,
         kEof},
        // Lists of fixed records report the first fault in byte order, whether the list's
        // bytes are all there or not.
        {"fixed_list_first_of_two_bad_bools",
         fixed_list(3, {{1, 0}, {3, 0}, {4, 0}}),
         decode_message<std::vector<Fixed>>,
         "invalid u8 while decoding bool, expected 0 or 1, found 3"},
        {"fixed_list_bad_index_before_bad_bool",
         fixed_list(2, {{0, 9}, {2, 0}}),
         decode_message<std::vector<Fixed>>,
         "invalid value: integer `9`, expected variant index 0 <= i < 9"},
        {"fixed_list_bad_bool_in_short_data",
         fixed_list(5, {{1, 0}, {2, 0}}),
         decode_message<std::vector<Fixed>>,
         "invalid u8 while decoding bool, expected 0 or 1, found 2"},
        {"fixed_list_short_by_one_byte",
         [] {
           Bytes b = fixed_list(2, {{1, 0}, {0, 0}});
           b.pop_back();
           return b;
         }(),
         decode_message<std::vector<Fixed>>,
         kEof},
        {"bool_list_bad_byte_in_short_data",
         {9, 0, 0, 0, 0, 0, 0, 0, 1, 0, 5},
         decode_message<std::vector<bool>>,
         "invalid u8 while decoding bool, expected 0 or 1, found 5"},
        {"bool_list_short", {3, 0, 0, 0, 0, 0, 0, 0, 1, 0}, decode_message<std::vector<bool>>, kEof},
        {"enum_list_bad_index",
         {2, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 9, 0, 0, 0},
         decode_message<std::vector<AiState>>,
         "invalid value: integer `9`, expected variant index 0 <= i < 9"},
        {"list_of_texts_stops_at_first_error",
         {2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xC0, 9},
         decode_message<std::vector<std::string>>,
         "string is not valid utf8: invalid utf-8 sequence of 1 bytes from index 0"},
    }),
    [](const testing::TestParamInfo<DecodeErrorCase>& p) { return p.param.name; });

// Hash maps save in ascending key order, the same bytes as a sorted map of the same entries,
// whether their entries have a fixed size or hold texts, few or many.
// Lists whose elements vary in size are read a whole element at a time while the bytes left
// would hold the largest one; a fault anywhere is still the first fault the rules name.
TEST(SaveEncoding, BoundedListFaultsAnywhere) {
  const RorLink link{3, 1.0, -2.0, 0.5};
  std::vector<Ror> rors(40, Ror{link, std::nullopt});
  const Bytes good = save::to_bytes(rors);
  const std::size_t each = 1 + 28 + 1;
  for (std::size_t k : {std::size_t{0}, std::size_t{20}, std::size_t{38}, std::size_t{39}}) {
    SCOPED_TRACE(k);
    Bytes bad_tag = good;
    bad_tag[8 + k * each + 29] = 2;  // the ceiling's tag
    EXPECT_EQ(decode_message<std::vector<Ror>>(bad_tag), "tag for enum is not valid, found 2");
    Bytes no_floor = good;
    no_floor[8 + k * each] = 0;  // the floor's link is then read as the ceiling's tag (3)
    EXPECT_EQ(decode_message<std::vector<Ror>>(no_floor), "tag for enum is not valid, found 3");
    EXPECT_EQ(decode_message<std::vector<Ror>>(ByteSpan(good).first(8 + k * each + 10)), kEof);
    // The same over a list that held other links, longer than the saved one.
    std::vector<Ror> held(60, Ror{std::nullopt, link});
    save::Decoder in(bad_tag);
    in(held);
    ASSERT_FALSE(in.ok());
    EXPECT_EQ(in.error().message, "tag for enum is not valid, found 2");
  }
  EXPECT_EQ(decode_message<std::vector<Ror>>(good), "ok");
}

// A list read a memory run at a time gives the first fault the rules name: a bool byte other
// than 0 or 1 in any element, or the end of the data.
TEST(SaveEncoding, RunListFaultsAnywhere) {
  expect_encoding(std::vector<Padded<0>>{{-2, 0x01020304, true, 9}},
                  {1, 0, 0, 0, 0, 0, 0, 0, 0xFE, 0xFF, 4, 3, 2, 1, 1, 9}, "one record");
  const Bytes good = save::to_bytes(std::vector<Padded<0>>(30, {1, 2, false, 3}));
  for (std::size_t k : {std::size_t{0}, std::size_t{17}, std::size_t{29}}) {
    SCOPED_TRACE(k);
    Bytes bad_bool = good;
    bad_bool[8 + k * 8 + 6] = 2;
    EXPECT_EQ(decode_message<std::vector<Padded<0>>>(bad_bool),
              "invalid u8 while decoding bool, expected 0 or 1, found 2");
    EXPECT_EQ(decode_message<std::vector<Padded<0>>>(ByteSpan(good).first(8 + k * 8 + 5)), kEof);
  }
  EXPECT_EQ(decode_message<std::vector<Padded<0>>>(good), "ok");
}

TEST(SaveEncoding, HashMapsSaveAsTheirSortedEntries) {
  for (const std::size_t count : std::initializer_list<std::size_t>{0, 1, 2, 7, 256, 257, 1000}) {
    SCOPED_TRACE(count);
    std::unordered_map<std::uint64_t, double> fixed;
    std::unordered_map<std::uint32_t, std::string> texts;
    std::uint64_t r = 99;
    while (fixed.size() < count) {
      r = r * 6364136223846793005ull + 1442695040888963407ull;
      fixed[r >> 20] = static_cast<double>(r & 0xFF);
      texts[static_cast<std::uint32_t>(r >> 40)] = std::string(r % 5, 'x');
    }
    EXPECT_EQ(save::to_bytes(fixed), save::to_bytes(std::map(fixed.begin(), fixed.end())));
    EXPECT_EQ(save::to_bytes(texts), save::to_bytes(std::map(texts.begin(), texts.end())));
  }
}

TEST(SaveEncoding, MapKeepsTheLastOfARepeatedKey) {
  const Bytes data{2, 0, 0, 0, 0, 0, 0, 0,  // count
                   5, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 'a',
                   5, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 'b'};
  auto m = save::from_bytes<std::unordered_map<std::uint32_t, std::string>>(data);
  ASSERT_TRUE(m.has_value());
  ASSERT_EQ(m->size(), 1u);
  EXPECT_EQ(m->at(5), "b");
}

TEST(SaveEncoding, TrailingBytesAreIgnoredAndTheCursorAdvances) {
  const Bytes data{1, 0, 2, 0, 0xEE};
  save::Decoder in(data);
  auto a = save::decode_from<std::int16_t>(in);
  auto b = save::decode_from<std::int16_t>(in);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, 1);
  EXPECT_EQ(*b, 2);
  EXPECT_EQ(in.pos(), 4u);
  EXPECT_EQ(save::from_bytes<std::int16_t>(data).value(), 1);
}

TEST(SaveEncoding, FirstFailureEndsTheWholeDecode) {
  // The bool error comes first; the later short read does not replace it.
  const Bytes data{7};
  save::Decoder in(data);
  bool b = false;
  std::int32_t i = 0;
  in(b, i);
  ASSERT_FALSE(in.ok());
  EXPECT_EQ(in.error().message, "invalid u8 while decoding bool, expected 0 or 1, found 7");
  EXPECT_FALSE(save::decode_bool(in).has_value());
  auto s = save::decode_string(in);
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().message, "invalid u8 while decoding bool, expected 0 or 1, found 7");
}

TEST(SaveEncoding, EncodeAppendsToTheBuffer) {
  Bytes out{0xAA};
  save::encode_into(std::uint16_t{0x0102}, out);
  EXPECT_EQ(out, (Bytes{0xAA, 0x02, 0x01}));
}

}  // namespace
}  // namespace gw::encoding_test
