// The byte rules of every saved record, with one field description per record driving its
// encoding, its encoded size and its decoding.
//
//   record        its fields in declared order, back to back (no names, counts, padding)
//   integer       its own width, little-endian, two's complement when signed
//   f64           the 8 bytes of its bit pattern, as they are
//   bool          1 byte, 0 or 1
//   text          u64 byte length, then the UTF-8 bytes
//   list          u64 element count, then the elements
//   array         the elements alone
//   pair, tuple   the elements back to back
//   optional      tag byte 0 (absent) or 1 followed by the value
//   enumeration   u32 variant index, then the variant's payload
//   map           u64 entry count, then key and value of each entry, keys ascending
//
// A record describes its fields once, as a static member
//   template <class Self, class V> static constexpr void visit(Self& self, V& v) {
//     v(self.a, self.b, ...);
//   }
// (Self is the record, const or not), or, for records declared outside the game layer, as a
// free function `visit_fields(Self&, V&)` found by argument lookup. A payload-free
// enumeration declares `constexpr std::uint32_t variant_count(E)`; an enumeration with
// payloads is a std::variant of described (or empty) structs.
//
// Decoding stops at the first failure; the whole decode then fails with that error, kind
// invalid data. Counts are never trusted: a list reserves room for at most 1 MiB of
// elements and grows as it reads, except that a list of fixed-size elements whose bytes are
// all there is sized once and read with one bounds check (RawReader), copied whole where the
// element's memory form is proven at compile time to be its encoding (`memory_is_encoding`).
//
// A list is decoded into the vector it replaces, keeping its memory: a program that loads
// into the same state again and again touches no fresh memory. A list whose memory is its
// encoding may have been read there straight from the file (`PlacedBytes`); it is then taken
// as it lies. Maps, texts and records are
// decoded whole; on failure the value being decoded is left unspecified (but valid).
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "engine/bytes.h"
#include "engine/error.h"
#include "engine/text.h"
#include "game/save/saved_record.h"

namespace gw::save {

// A list or map reader reserves room for at most this many bytes of elements up front.
inline constexpr std::uint64_t RESERVE_LIMIT_BYTES = 1048576;

namespace detail {

struct AnyVisitor {
  template <class... A>
  constexpr void operator()(A&...) {}
};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
struct IsArray : std::false_type {};
template <class T, std::size_t N>
struct IsArray<std::array<T, N>> : std::true_type {};

template <class T>
struct IsTuple : std::false_type {};
template <class A, class B>
struct IsTuple<std::pair<A, B>> : std::true_type {};
template <class... A>
struct IsTuple<std::tuple<A...>> : std::true_type {};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVariant : std::false_type {};
template <class... A>
struct IsVariant<std::variant<A...>> : std::true_type {};

template <class T>
struct IsSortedMap : std::false_type {};
template <class K, class V, class C, class A>
struct IsSortedMap<std::map<K, V, C, A>> : std::true_type {};

template <class T>
struct IsHashMap : std::false_type {};
template <class K, class V, class H, class E, class A>
struct IsHashMap<std::unordered_map<K, V, H, E, A>> : std::true_type {};

}  // namespace detail

template <class T>
concept MemberDescribed = requires(T& t, detail::AnyVisitor& v) {
  T::visit(t, v);
};
template <class T>
concept FreeDescribed = requires(T& t, detail::AnyVisitor& v) {
  visit_fields(t, v);
};
template <class T>
concept SavedEnum = std::is_enum_v<T> && requires(T e) {
  { variant_count(e) } -> std::convertible_to<std::uint32_t>;
};
template <class T>
concept SavedInt = std::integral<T> && !std::same_as<T, bool>;
template <class T>
concept MapLike = detail::IsSortedMap<T>::value || detail::IsHashMap<T>::value;

namespace detail {
template <class T>
struct PlainFixed : std::bool_constant<std::is_arithmetic_v<T> || SavedEnum<T> || fixed_layout<T>> {
};
template <class T, std::size_t N>
struct PlainFixed<std::array<T, N>> : PlainFixed<T> {};
template <class A, class B>
struct PlainFixed<std::pair<A, B>>
    : std::bool_constant<PlainFixed<A>::value && PlainFixed<B>::value> {};
template <class... A>
struct PlainFixed<std::tuple<A...>> : std::bool_constant<(PlainFixed<A>::value && ...)> {};
}  // namespace detail

// Numbers, enumerations, records of fixed layout and arrays or tuples of them: one constant
// encoded size per type.
template <class T>
concept PlainFixed = detail::PlainFixed<T>::value;

// Calls the record's field description with visitor v (self may be const).
template <class Self, class V>
constexpr void describe(Self& self, V& v) {
  using T = std::remove_const_t<Self>;
  if constexpr (MemberDescribed<T>) {
    T::visit(self, v);
  } else if constexpr (FreeDescribed<T>) {
    visit_fields(self, v);
  } else {
    static_assert(std::is_empty_v<T>, "a saved record needs a field description");
  }
}

template <class T>
constexpr std::uint32_t variant_count_of() {
  return static_cast<std::uint32_t>(variant_count(T{}));
}

// Adds up the encoded size; usable at compile time for records of fixed layout.
class SizeCounter {
 public:
  constexpr std::uint64_t total() const { return total_; }

  template <class... A>
  constexpr void operator()(const A&... a) {
    (one(a), ...);
  }

 private:
  template <class T>
  constexpr void one(const T& v) {
    if constexpr (std::same_as<T, bool>) {
      total_ += 1;
    } else if constexpr (SavedInt<T>) {
      total_ += sizeof(T);
    } else if constexpr (std::same_as<T, double>) {
      total_ += 8;
    } else if constexpr (SavedEnum<T>) {
      total_ += 4;
    } else if constexpr (std::same_as<T, std::string> || std::same_as<T, std::string_view>) {
      total_ += 8 + v.size();
    } else if constexpr (detail::IsVector<T>::value) {
      total_ += 8;
      if constexpr (std::same_as<T, std::vector<bool>>) {
        total_ += v.size();
      } else if constexpr (PlainFixed<typename T::value_type>) {
        constexpr std::uint64_t each = SizeCounter::plain_size<typename T::value_type>();
        total_ += v.size() * each;
      } else {
        for (const auto& e : v) one(e);
      }
    } else if constexpr (detail::IsArray<T>::value) {
      for (const auto& e : v) one(e);
    } else if constexpr (detail::IsTuple<T>::value) {
      std::apply([this](const auto&... e) { (one(e), ...); }, v);
    } else if constexpr (detail::IsOptional<T>::value) {
      total_ += 1;
      if (v) one(*v);
    } else if constexpr (detail::IsVariant<T>::value) {
      total_ += 4;
      std::visit([this](const auto& alt) { one(alt); }, v);
    } else if constexpr (MapLike<T>) {
      total_ += 8;
      for (const auto& [key, value] : v) {
        one(key);
        one(value);
      }
    } else {
      describe(v, *this);
    }
  }

  template <class E>
  static constexpr std::uint64_t plain_size() {
    SizeCounter c;
    c(E{});
    return c.total();
  }

  std::uint64_t total_ = 0;
};

// The encoded size of one value of a type of fixed encoded size.
template <class T>
requires PlainFixed<T>
inline constexpr std::uint64_t plain_size_v = [] {
  SizeCounter c;
  c(T{});
  return c.total();
}();

namespace detail {

// The unsigned U whose little-endian bytes are next, next + 1, ... (each taken modulo 256);
// `next` moves past them.
template <class U>
constexpr U byte_sequence(std::size_t& next) {
  U u = 0;
  for (std::size_t k = 0; k < sizeof(U); ++k)
    u = static_cast<U>(u | (static_cast<U>(next++ & 0xFF) << (8 * k)));
  return u;
}

// Gives the fields of a record, in saved order, the bytes 1, 2, 3, ... of their encoding
// (each integer little-endian). `plain` turns false at a field whose memory form is never
// its encoding: a bool (its byte must be checked), an enumeration, a double inside a record.
struct SequenceFiller {
  std::size_t next = 1;
  bool plain = true;

  template <class... A>
  constexpr void operator()(A&... a) {
    (one(a), ...);
  }

  template <class T>
  constexpr void one(T& v) {
    if constexpr (SavedInt<T>) {
      v = static_cast<T>(byte_sequence<std::make_unsigned_t<T>>(next));
    } else if constexpr (IsArray<T>::value) {
      for (auto& e : v) one(e);
    } else if constexpr (std::is_class_v<T> && !IsTuple<T>::value) {
      describe(v, *this);
    } else {
      plain = false;
    }
  }
};

// True when an element's bytes in memory are its encoding, so a list of it is copied whole:
// a number other than bool on a little-endian host, or a record of integers without padding
// whose memory image, filled by SequenceFiller, reads 1, 2, 3, ... (which also proves the
// field order and the host's byte order).
template <class E>
constexpr bool memory_is_encoding() {
  if constexpr (std::same_as<E, bool> || SavedEnum<E>) {
    return false;
  } else if constexpr (std::is_arithmetic_v<E>) {
    return std::endian::native == std::endian::little;
  } else if constexpr (fixed_layout<E> && std::is_trivially_copyable_v<E> &&
                       std::has_unique_object_representations_v<E> && sizeof(E) < 256) {
    if (plain_size_v<E> != sizeof(E)) return false;
    E e{};
    SequenceFiller f;
    describe(e, f);
    if (!f.plain || f.next != sizeof(E) + 1) return false;
    const auto image = std::bit_cast<std::array<std::uint8_t, sizeof(E)>>(e);
    for (std::size_t k = 0; k < sizeof(E); ++k)
      if (image[k] != k + 1) return false;
    return true;
  } else {
    return false;
  }
}

// Adds up the largest encoded size of a value; `bounded` turns false at a text, list, map or
// variant, whose size grows with its content.
struct MaxSizeCounter {
  std::uint64_t total = 0;
  bool bounded = true;

  template <class... A>
  constexpr void operator()(const A&... a) {
    (one(a), ...);
  }

  template <class T>
  constexpr void one(const T& v) {
    if constexpr (save::PlainFixed<T>) {
      total += plain_size_v<T>;
    } else if constexpr (std::same_as<T, std::string> || IsVector<T>::value || MapLike<T> ||
                         IsVariant<T>::value) {
      bounded = false;
    } else if constexpr (IsOptional<T>::value) {
      total += 1;
      one(typename T::value_type{});
    } else if constexpr (IsArray<T>::value) {
      for (const auto& e : v) one(e);
    } else if constexpr (IsTuple<T>::value) {
      std::apply([this](const auto&... e) { (one(e), ...); }, v);
    } else {
      describe(v, *this);
    }
  }
};

template <class T>
constexpr std::uint64_t max_encoded_size() {
  if constexpr (std::same_as<T, std::string> || IsVector<T>::value || MapLike<T> ||
                IsVariant<T>::value) {
    return 0;
  } else {
    MaxSizeCounter c;
    c(T{});
    return c.bounded ? c.total : 0;
  }
}

// Converts to any type, for counting the members of an aggregate by initialising it. Never
// called; defined because a member's own converting constructor (an optional's) names it.
struct AnyMember {
  template <class T>
  constexpr operator T() const noexcept {
    return T{};
  }
};

template <class T, std::size_t... I>
constexpr bool initialises_with(std::index_sequence<I...>) {
  return requires {
    T{(void(I), AnyMember{})...};
  };
}

// The number of members of an aggregate.
template <class T, std::size_t N = 0>
constexpr std::size_t member_count() {
  if constexpr (initialises_with<T>(std::make_index_sequence<N + 1>{}))
    return member_count<T, N + 1>();
  else
    return N;
}

template <class T>
constexpr bool every_member_described();

// Counts a record's described fields and checks each field's own members.
struct DescribedCounter {
  std::size_t fields = 0;
  bool whole = true;

  template <class... A>
  constexpr void operator()(A&...) {
    fields += sizeof...(A);
    whole = whole && (every_member_described<A>() && ...);
  }
};

// True when reading a value's described fields writes every member it has: numbers,
// enumerations, optionals (reset, or given a value read whole), arrays and tuples of such
// values, and aggregates of bounded size whose every member is a described field of this kind.
// Such a value is read where it lies with nothing reset first.
template <class T>
constexpr bool every_member_described() {
  if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T> || IsOptional<T>::value) {
    return true;
  } else if constexpr (IsArray<T>::value) {
    return every_member_described<typename T::value_type>();
  } else if constexpr (IsTuple<T>::value) {
    return []<std::size_t... I>(std::index_sequence<I...>) {
      return (every_member_described<std::tuple_element_t<I, T>>() && ...);
    }
    (std::make_index_sequence<std::tuple_size_v<T>>{});
  } else if constexpr (std::is_aggregate_v<T> && (fixed_layout<T> || max_encoded_size<T>() > 0)) {
    T value{};
    DescribedCounter c;
    describe(value, c);
    return c.whole && c.fields == member_count<T>();
  } else {
    return false;
  }
}

}  // namespace detail

template <class E>
inline constexpr bool memory_is_encoding_v = detail::memory_is_encoding<E>();

// Reading the described fields of an E writes all of its members.
template <class E>
inline constexpr bool every_member_described_v = detail::every_member_described<E>();

// The largest encoded size of a T, 0 when it has no bound (texts, lists, maps, variants and
// records holding them).
template <class T>
inline constexpr std::uint64_t max_encoded_size_v = detail::max_encoded_size<T>();

namespace detail {

// Gives the fields of a record, in saved order, the bytes 1, 2, 3, ... of their encoding (an
// integer little-endian, a double the bit pattern of its eight bytes), and a bool true, noting
// where the bools stand; `fits` turns false at a field no memory run can hold (an enumeration).
struct RunFiller {
  std::size_t next = 1;
  std::array<bool, 256> bool_at{};
  bool fits = true;

  template <class... A>
  constexpr void operator()(A&... a) {
    (one(a), ...);
  }

  template <class T>
  constexpr void one(T& v) {
    if constexpr (std::same_as<T, bool>) {
      if (next - 1 < bool_at.size()) bool_at[next - 1] = true;
      v = true;
      ++next;
    } else if constexpr (SavedInt<T>) {
      v = std::bit_cast<T>(byte_sequence<std::make_unsigned_t<T>>(next));
    } else if constexpr (std::same_as<T, double>) {
      v = std::bit_cast<double>(byte_sequence<std::uint64_t>(next));
    } else if constexpr (IsArray<T>::value) {
      for (auto& e : v) one(e);
    } else if constexpr (std::is_class_v<T> && !IsTuple<T>::value) {
      describe(v, *this);
    } else {
      fits = false;
    }
  }
};

// True when a record's `memory_runs` hold: in encoding order they cover its whole encoding, a
// bool run is a bool, every member is a described field, and the record made from a memory
// image holding each run's encoded bytes at its memory offset equals the record filled by
// RunFiller (on this host, at compile time). Below 120 bytes no filled double is a NaN.
template <class E>
constexpr bool memory_runs_hold() {
  constexpr auto runs = memory_runs<E>;
  if constexpr (runs.size() == 0) {
    return false;
  } else if constexpr (!fixed_layout<E> || !std::is_trivially_copyable_v<E> ||
                       !every_member_described_v<E> || plain_size_v<E> >= 120) {
    return false;
  } else {
    E e{};
    RunFiller f;
    describe(e, f);
    if (!f.fits || f.next != plain_size_v<E> + 1) return false;
    std::array<std::uint8_t, sizeof(E)> image{};
    std::size_t encoded = 0;
    for (const MemoryRun& r : runs) {
      if (r.encoded != encoded || r.bytes == 0 || r.memory + r.bytes > sizeof(E)) return false;
      if (r.is_bool != f.bool_at[r.encoded] || (r.is_bool && r.bytes != 1)) return false;
      for (std::size_t k = 0; k < r.bytes; ++k) {
        if (k > 0 && f.bool_at[r.encoded + k]) return false;
        image[r.memory + k] = r.is_bool ? 1 : static_cast<std::uint8_t>(r.encoded + k + 1);
      }
      encoded += r.bytes;
    }
    return encoded == plain_size_v<E> && std::bit_cast<E>(image) == e;
  }
}

}  // namespace detail

// Lists of E are read a memory run at a time.
template <class E>
inline constexpr bool memory_runs_hold_v = detail::memory_runs_hold<E>();

namespace detail {

template <class U>
U load_le(const std::uint8_t* p) {
  U v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
  return v;
}

template <class U>
void store_le(std::uint8_t* p, U v) {
  if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
  std::memcpy(p, &v, sizeof v);
}

}  // namespace detail

// Reads values of bounded encoded size from bytes the caller has checked are all there (the
// largest size the values can have), through the same field descriptions as `Decoder`: no
// bounds check per field. A bool byte other than 0 or 1, an optional value's tag other than 0
// or 1 or a variant index out of range clears `valid()` (the value is then left as it was, or
// taken as absent), and the caller reads the same bytes again through `Decoder`, which
// reports the first fault.
class RawReader {
 public:
  explicit RawReader(const std::uint8_t* p) : p_(p) {}

  bool valid() const { return valid_; }
  // The byte after the last one read.
  const std::uint8_t* position() const { return p_; }

  // The cursor and the fault flag are locals of each call, not members: a store of a byte
  // field may alias anything, and members would be stored and loaded again around every field.
  template <class... A>
  void operator()(A&... a) {
    const std::uint8_t* p = p_;
    bool ok = true;
    ((p = one(a, p, ok)), ...);
    p_ = p;
    valid_ = valid_ && ok;
  }

 private:
  template <class T>
  const std::uint8_t* one(T& v, const std::uint8_t* p, bool& ok) {
    if constexpr (std::same_as<T, bool>) {
      const std::uint8_t b = *p;
      ok &= b <= 1;
      v = b == 1;
      return p + 1;
    } else if constexpr (SavedInt<T>) {
      using U = std::make_unsigned_t<T>;
      v = static_cast<T>(detail::load_le<U>(p));
      return p + sizeof(U);
    } else if constexpr (std::same_as<T, double>) {
      v = std::bit_cast<double>(detail::load_le<std::uint64_t>(p));
      return p + 8;
    } else if constexpr (SavedEnum<T>) {
      const std::uint32_t index = detail::load_le<std::uint32_t>(p);
      const bool in_range = index < variant_count_of<T>();
      ok &= in_range;
      if (in_range) v = static_cast<T>(index);
      return p + 4;
    } else if constexpr (detail::IsArray<T>::value) {
      for (auto& e : v) p = one(e, p, ok);
      return p;
    } else if constexpr (detail::IsTuple<T>::value) {
      std::apply([&](auto&... e) { ((p = one(e, p, ok)), ...); }, v);
      return p;
    } else if constexpr (detail::IsOptional<T>::value) {
      const std::uint8_t tag = *p++;
      ok &= tag <= 1;
      if (tag == 1) {
        typename T::value_type inner{};
        p = one(inner, p, ok);
        v = inner;
      } else {
        v.reset();
      }
      return p;
    } else {
      static_assert(max_encoded_size_v<T> > 0, "only values of bounded encoded size are read raw");
      p_ = p;
      describe(v, *this);
      return p_;
    }
  }

  const std::uint8_t* p_;
  bool valid_ = true;
};

// Writes values of fixed encoded size into room the caller has made, through the same field
// descriptions as `Encoder`.
class RawWriter {
 public:
  explicit RawWriter(std::uint8_t* p) : p_(p) {}

  template <class... A>
  void operator()(const A&... a) {
    (one(a), ...);
  }

 private:
  template <class T>
  void one(const T& v) {
    if constexpr (std::same_as<T, bool>) {
      *p_++ = v ? 1 : 0;
    } else if constexpr (SavedInt<T>) {
      using U = std::make_unsigned_t<T>;
      detail::store_le(p_, static_cast<U>(v));
      p_ += sizeof(U);
    } else if constexpr (std::same_as<T, double>) {
      detail::store_le(p_, std::bit_cast<std::uint64_t>(v));
      p_ += 8;
    } else if constexpr (SavedEnum<T>) {
      detail::store_le(p_, static_cast<std::uint32_t>(v));
      p_ += 4;
    } else if constexpr (detail::IsArray<T>::value) {
      for (const auto& e : v) one(e);
    } else if constexpr (detail::IsTuple<T>::value) {
      std::apply([this](const auto&... e) { (one(e), ...); }, v);
    } else {
      static_assert(fixed_layout<T>, "only values of fixed encoded size are written raw");
      describe(v, *this);
    }
  }

  std::uint8_t* p_;
};

// Appends encodings to a byte buffer.
class Encoder {
 public:
  explicit Encoder(ByteWriter& out) : out_(out) {}

  template <class... A>
  void operator()(const A&... a) {
    (one(a), ...);
  }

 private:
  template <class T>
  void one(const T& v) {
    if constexpr (std::same_as<T, bool>) {
      out_.u8(v ? 1 : 0);
    } else if constexpr (SavedInt<T>) {
      using U = std::make_unsigned_t<T>;
      const auto u = static_cast<U>(v);
      if constexpr (sizeof(T) == 1) {
        out_.u8(static_cast<std::uint8_t>(u));
      } else if constexpr (sizeof(T) == 2) {
        out_.u16(static_cast<std::uint16_t>(u));
      } else if constexpr (sizeof(T) == 4) {
        out_.u32(static_cast<std::uint32_t>(u));
      } else {
        static_assert(sizeof(T) == 8);
        out_.u64(static_cast<std::uint64_t>(u));
      }
    } else if constexpr (std::same_as<T, double>) {
      out_.f64(v);
    } else if constexpr (SavedEnum<T>) {
      out_.u32(static_cast<std::uint32_t>(v));
    } else if constexpr (std::same_as<T, std::string> || std::same_as<T, std::string_view>) {
      out_.u64(v.size());
      const auto* text = reinterpret_cast<const std::uint8_t*>(v.data());
      out_.append(ByteSpan(text, v.size()));
    } else if constexpr (detail::IsVector<T>::value) {
      using E = typename T::value_type;
      out_.u64(v.size());
      if constexpr (PlainFixed<E> && !std::same_as<E, bool>) {
        // Elements of fixed size go into room made for the whole list at once.
        Bytes& b = out_.bytes();
        const std::size_t at = b.size();
        b.resize(at + v.size() * static_cast<std::size_t>(plain_size_v<E>));
        RawWriter w(b.data() + at);
        for (const E& e : v) w(e);
      } else {
        for (const auto& e : v) one(static_cast<const E&>(e));
      }
    } else if constexpr (detail::IsArray<T>::value) {
      for (const auto& e : v) one(e);
    } else if constexpr (detail::IsTuple<T>::value) {
      std::apply([this](const auto&... e) { (one(e), ...); }, v);
    } else if constexpr (detail::IsOptional<T>::value) {
      out_.u8(v ? 1 : 0);
      if (v) one(*v);
    } else if constexpr (detail::IsVariant<T>::value) {
      out_.u32(static_cast<std::uint32_t>(v.index()));
      std::visit([this](const auto& alt) { one(alt); }, v);
    } else if constexpr (MapLike<T>) {
      out_.u64(v.size());
      write_entries_by_key(v);
    } else {
      describe(v, *this);
    }
  }

  // The entries of a map in ascending key order, so that equal states save to equal bytes,
  // without allocating: entries of fixed size are written in the map's order and then sorted
  // where they lie; others through an index on the stack (on the heap only past 256 entries).
  template <class M>
  void write_entries_by_key(const M& m) {
    using K = typename M::key_type;
    using V = typename M::mapped_type;
    if constexpr (detail::IsSortedMap<M>::value) {
      for (const auto& [key, value] : m) {
        one(key);
        one(value);
      }
    } else if constexpr (PlainFixed<K> && PlainFixed<V>) {
      const std::size_t at = out_.bytes().size();
      for (const auto& [key, value] : m) {
        one(key);
        one(value);
      }
      sort_entries<K>(out_.bytes().data() + at, m.size(),
                      static_cast<std::size_t>(plain_size_v<K> + plain_size_v<V>));
    } else {
      using Entry = const typename M::value_type*;
      constexpr std::size_t ON_STACK = 256;
      std::array<Entry, ON_STACK> small;
      std::vector<Entry> large;
      Entry* index = small.data();
      if (m.size() > ON_STACK) {
        large.resize(m.size());
        index = large.data();
      }
      std::size_t n = 0;
      for (const auto& e : m) index[n++] = &e;
      std::sort(index, index + n, [](Entry a, Entry b) { return a->first < b->first; });
      for (std::size_t i = 0; i < n; ++i) {
        one(index[i]->first);
        one(index[i]->second);
      }
    }
  }

  // Sorts n entries of `each` bytes at p by their leading key, in place (heap sort; the keys
  // of a map are distinct, so order among equals does not arise).
  template <class K>
  static void sort_entries(std::uint8_t* p, std::size_t n, std::size_t each) {
    auto key = [&](std::size_t i) {
      K k{};
      RawReader r(p + i * each);
      r(k);
      return k;
    };
    auto swap = [&](std::size_t i, std::size_t j) {
      std::swap_ranges(p + i * each, p + (i + 1) * each, p + j * each);
    };
    auto sift = [&](std::size_t root, std::size_t end) {
      for (;;) {
        std::size_t child = 2 * root + 1;
        if (child >= end) return;
        if (child + 1 < end && key(child) < key(child + 1)) ++child;
        if (!(key(root) < key(child))) return;
        swap(root, child);
        root = child;
      }
    };
    for (std::size_t i = n / 2; i-- > 0;) sift(i, n);
    for (std::size_t end = n; end > 1; --end) {
      swap(0, end - 1);
      sift(0, end - 1);
    }
  }

  ByteWriter& out_;
};

// Bytes of the data that a list's own memory holds already, read there straight from the
// file they came from: `bytes` bytes from `offset` on, at `memory`. The data's own bytes there
// are not used (they may be stale).
struct PlacedBytes {
  std::uint64_t offset = 0;
  const void* memory = nullptr;
  std::uint64_t bytes = 0;
};

// Reads encodings from a byte cursor. The first failure is kept and every later read does
// nothing, so a caller checks `ok()` once after a whole record.
class Decoder {
 public:
  explicit Decoder(ByteSpan data) : in_(data) {}
  // A list whose memory is its encoding and whose elements start at one of `placed`, decoded
  // into the memory named there with the count it holds, takes those bytes as they lie.
  Decoder(ByteSpan data, std::span<const PlacedBytes> placed) : in_(data), placed_(placed) {}

  bool ok() const { return !error_.has_value(); }
  const Error& error() const { return *error_; }
  std::size_t pos() const { return in_.pos(); }
  std::size_t remaining() const { return in_.remaining(); }

  // Records `message` as the failure unless one is recorded already.
  void fail(std::string message) {
    if (!error_) error_ = Error{ErrorKind::InvalidData, std::move(message)};
  }

  template <class... A>
  void operator()(A&... a) {
    (one(a), ...);
  }

 private:
  template <class U>
  U fixed() {
    if (!ok()) return 0;
    if (!in_.can_read(sizeof(U))) {
      fail("io error: unexpected end of file");
      return 0;
    }
    if constexpr (sizeof(U) == 1) {
      return in_.u8();
    } else if constexpr (sizeof(U) == 2) {
      return in_.u16();
    } else if constexpr (sizeof(U) == 4) {
      return in_.u32();
    } else {
      static_assert(sizeof(U) == 8);
      return in_.u64();
    }
  }

  template <class T>
  static std::size_t reserve_count(std::uint64_t count) {
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(count, RESERVE_LIMIT_BYTES / sizeof(T)));
  }

  void read_bool(bool& v) {
    const std::uint8_t b = fixed<std::uint8_t>();
    if (!ok()) return;
    if (b > 1) {
      fail(fmt::format("invalid u8 while decoding bool, expected 0 or 1, found {}", b));
      return;
    }
    v = b == 1;
  }

  void read_text(std::string& v) {
    const std::uint64_t len = fixed<std::uint64_t>();
    if (!ok()) return;
    if (len > in_.remaining()) {
      fail("io error: ");
      return;
    }
    const ByteSpan bytes = in_.bytes(len);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (const auto fault = find_utf8_fault(text)) {
      fail(fmt::format(
          "string is not valid utf8: {}",
          fault->length == 0
              ? fmt::format("incomplete utf-8 byte sequence from index {}", fault->index)
              : fmt::format("invalid utf-8 sequence of {} bytes from index {}", fault->length,
                            fault->index)));
      return;
    }
    v.assign(text);
  }

  // Reads a u32 variant index; false (with the failure recorded) when it is not below n.
  bool read_variant_index(std::uint32_t n, std::uint32_t& index) {
    index = fixed<std::uint32_t>();
    if (!ok()) return false;
    if (index >= n) {
      fail(
          fmt::format("invalid value: integer `{}`, expected variant index 0 <= i < {}", index, n));
      return false;
    }
    return true;
  }

  template <class T>
  void one(T& v) {
    if (!ok()) return;
    if constexpr (std::same_as<T, bool>) {
      read_bool(v);
    } else if constexpr (SavedInt<T>) {
      v = static_cast<T>(fixed<std::make_unsigned_t<T>>());
    } else if constexpr (std::same_as<T, double>) {
      v = std::bit_cast<double>(fixed<std::uint64_t>());
    } else if constexpr (SavedEnum<T>) {
      std::uint32_t index = 0;
      if (read_variant_index(variant_count_of<T>(), index)) v = static_cast<T>(index);
    } else if constexpr (std::same_as<T, std::string>) {
      read_text(v);
    } else if constexpr (detail::IsVector<T>::value) {
      const std::uint64_t count = fixed<std::uint64_t>();
      if (!ok()) return;
      read_list(count, v);
    } else if constexpr (detail::IsArray<T>::value) {
      for (auto& e : v) one(e);
    } else if constexpr (detail::IsTuple<T>::value) {
      std::apply([this](auto&... e) { (one(e), ...); }, v);
    } else if constexpr (detail::IsOptional<T>::value) {
      const std::uint8_t tag = fixed<std::uint8_t>();
      if (!ok()) return;
      if (tag > 1) {
        fail(fmt::format("tag for enum is not valid, found {}", tag));
        return;
      }
      if (tag == 0) {
        v.reset();
        return;
      }
      typename T::value_type inner{};
      one(inner);
      if (ok()) v = std::move(inner);
    } else if constexpr (detail::IsVariant<T>::value) {
      std::uint32_t index = 0;
      if (!read_variant_index(static_cast<std::uint32_t>(std::variant_size_v<T>), index)) return;
      [&]<std::size_t... I>(std::index_sequence<I...>) {
        ((index == I ? (void)v.template emplace<I>() : void()), ...);
      }
      (std::make_index_sequence<std::variant_size_v<T>>{});
      std::visit([this](auto& alt) { one(alt); }, v);
    } else if constexpr (MapLike<T>) {
      using K = typename T::key_type;
      using M = typename T::mapped_type;
      const std::uint64_t count = fixed<std::uint64_t>();
      T map;
      if constexpr (detail::IsHashMap<T>::value) {
        map.reserve(reserve_count<typename T::value_type>(count));
      }
      for (std::uint64_t i = 0; i < count && ok(); ++i) {
        K key{};
        M value{};
        one(key);
        one(value);
        if (ok()) map.insert_or_assign(std::move(key), std::move(value));
      }
      if (ok()) v = std::move(map);
    } else {
      describe(v, *this);
    }
  }

  // The `count` elements of a list into `v`, whose memory is kept. Each element is decoded
  // whole (from a fresh value, or over an element `v` held when decoding writes every member),
  // so `v` ends as a new list would.
  template <class E>
  void read_list(std::uint64_t count, std::vector<E>& v) {
    std::uint64_t done = 0;
    if constexpr (PlainFixed<E>) {
      if (read_fixed_list(count, v)) return;
      // Short data, or a fault inside: read element by element, reserving only what the
      // bytes left can hold.
      v.clear();
      v.reserve(static_cast<std::size_t>(
          std::min<std::uint64_t>(count, in_.remaining() / plain_size_v<E>)));
    } else if constexpr (max_encoded_size_v < E >> 0) {
      // While the bytes left would hold the largest element, one is read without a bounds
      // check per field; an element with a fault is read again below, which reports it. An
      // element whose decoding writes every member is read over one `v` holds, so that memory
      // whose value stays the same (a link that stays absent) is not written.
      std::size_t kept = 0;
      if constexpr (every_member_described_v<E>)
        kept = static_cast<std::size_t>(std::min<std::uint64_t>(v.size(), count));
      v.resize(kept);
      v.reserve(reserve_count<E>(count));
      const std::uint8_t* const from = in_.data().data() + in_.pos();
      const std::uint8_t* const end = in_.data().data() + in_.size();
      const std::uint8_t* at = from;
      while (done < count && static_cast<std::uint64_t>(end - at) >= max_encoded_size_v<E>) {
        RawReader r(at);
        r(done < kept ? v[static_cast<std::size_t>(done)] : v.emplace_back());
        if (!r.valid()) break;
        at = r.position();
        ++done;
      }
      v.resize(static_cast<std::size_t>(done));
      in_.skip(static_cast<std::uint64_t>(at - from));
    } else {
      v.clear();
      v.reserve(reserve_count<E>(count));
    }
    for (std::uint64_t i = done; i < count && ok(); ++i) {
      E e{};
      one(e);
      if (ok()) v.push_back(std::move(e));
    }
  }

  // A list of fixed-size elements whose bytes are all there is read with one bounds check
  // for the whole list, copied whole when its memory form is its encoding. False when the
  // bytes are short or an element holds a bad bool or variant index: the caller then reads
  // element by element, which finds the same first fault and reports it. The elements `v`
  // has already are overwritten and the rest appended, so none is value-initialised first.
  template <class E>
  bool read_fixed_list(std::uint64_t count, std::vector<E>& v) {
    constexpr std::uint64_t each = plain_size_v<E>;
    static_assert(each > 0);
    if (count > in_.remaining() / each) return false;
    const auto n = static_cast<std::size_t>(count);
    const std::uint8_t* p = in_.data().data() + in_.pos();
    const std::size_t kept = std::min(v.size(), n);
    v.resize(kept);
    v.reserve(n);
    if constexpr (memory_is_encoding_v<E>) {
      static_assert(sizeof(E) == each);
      if (kept == n && placed_here(v.data(), count * each)) {
        in_.skip(count * each);
        return true;
      }
      if (kept > 0) std::memcpy(v.data(), p, kept * sizeof(E));
      for (std::size_t i = kept; i < n; ++i) {
        E e;
        std::memcpy(&e, p + i * sizeof(E), sizeof(E));
        v.push_back(e);
      }
    } else if constexpr (memory_runs_hold_v<E>) {
      static_assert(std::is_trivially_destructible_v<E>);
      bool ok = true;
      for (std::size_t i = 0; i < kept; ++i) read_runs(v[i], p + i * each, ok);
      for (std::size_t i = kept; i < n; ++i) read_runs(v.emplace_back(), p + i * each, ok);
      if (!ok) return false;
    } else {
      // Each element is read where it lies (a copy from a value made on the stack would stall
      // on the stores just made), made afresh first unless every member is read.
      static_assert(std::is_trivially_destructible_v<E>);
      RawReader r(p);
      for (std::size_t i = 0; i < kept; ++i) {
        if constexpr (every_member_described_v<E>)
          r(v[i]);
        else
          r(*std::construct_at(&v[i]));
      }
      for (std::size_t i = kept; i < n; ++i) r(v.emplace_back());
      if (!r.valid()) return false;
    }
    in_.skip(count * each);
    return true;
  }

  // The memory runs of one element from its encoding at `from`; `ok` turns false at a bool
  // byte other than 0 or 1.
  template <class E>
  static void read_runs(E& e, const std::uint8_t* from, bool& ok) {
    auto* to = reinterpret_cast<std::uint8_t*>(&e);
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (read_run<memory_runs<E>[I]>(to, from, ok), ...);
    }
    (std::make_index_sequence<memory_runs<E>.size()>{});
  }

  template <MemoryRun R>
  static void read_run(std::uint8_t* to, const std::uint8_t* from, bool& ok) {
    if constexpr (R.is_bool) {
      const std::uint8_t b = from[R.encoded];
      ok &= b <= 1;
      const bool value = b == 1;
      std::memcpy(to + R.memory, &value, 1);
    } else {
      std::memcpy(to + R.memory, from + R.encoded, R.bytes);
    }
  }

  // std::vector<bool> hands out proxies; its elements go through read_bool one by one
  // unless the bytes are all there and all 0 or 1.
  void one(std::vector<bool>& v) {
    if (!ok()) return;
    const std::uint64_t count = fixed<std::uint64_t>();
    if (!ok()) return;
    if (count <= in_.remaining()) {
      const std::uint8_t* p = in_.data().data() + in_.pos();
      const auto n = static_cast<std::size_t>(count);
      // Eight bytes at a time: any bit but the lowest of a byte set, and any byte set.
      std::uint64_t high = 0;
      std::uint64_t any = 0;
      std::size_t i = 0;
      for (; i + 8 <= n; i += 8) {
        std::uint64_t eight = 0;
        std::memcpy(&eight, p + i, 8);
        high |= eight & 0xFEFEFEFEFEFEFEFEull;
        any |= eight;
      }
      for (; i < n; ++i) {
        high |= p[i] & 0xFEu;
        any |= p[i];
      }
      if (high == 0) {
        v.assign(n, false);
        if (any != 0)
          for (std::size_t k = 0; k < n; ++k)
            if (p[k] != 0) v[k] = true;
        in_.skip(count);
        return;
      }
    }
    v.clear();
    v.reserve(reserve_count<bool>(count));
    for (std::uint64_t i = 0; i < count && ok(); ++i) {
      bool b = false;
      read_bool(b);
      if (ok()) v.push_back(b);
    }
  }

  // Whether the `bytes` bytes at the cursor are placed at `memory` already.
  bool placed_here(const void* memory, std::uint64_t bytes) const {
    for (const PlacedBytes& p : placed_)
      if (p.offset == in_.pos() && p.memory == memory && p.bytes == bytes) return true;
    return false;
  }

  ByteReader in_;
  std::span<const PlacedBytes> placed_;
  std::optional<Error> error_;
};

// The encoded size of a value by the rules above.
template <class T>
constexpr std::uint64_t encoded_size_of(const T& value) {
  SizeCounter c;
  c(value);
  return c.total();
}

// The encoded size of a record of fixed layout (its default value's size).
template <class T>
constexpr std::uint64_t fixed_size_of() {
  return encoded_size_of(T{});
}

// Appends the encoding of a value to `out`.
template <class T>
void encode_into(const T& value, Bytes& out) {
  ByteWriter w;
  w.bytes().swap(out);
  Encoder e(w);
  e(value);
  out.swap(w.bytes());
}

// The encoding of a value in one buffer of exactly its size.
template <class T>
Bytes to_bytes(const T& value) {
  Bytes out;
  out.reserve(static_cast<std::size_t>(encoded_size_of(value)));
  encode_into(value, out);
  return out;
}

// Reads one value at the decoder's position, moving past it.
template <class T>
Result<T> decode_from(Decoder& in) {
  T value{};
  in(value);
  if (!in.ok()) return std::unexpected(in.error());
  return value;
}

// Reads one value from the start of `data`; bytes after it are ignored.
template <class T>
Result<T> from_bytes(ByteSpan data) {
  Decoder in(data);
  return decode_from<T>(in);
}

inline Result<std::string> decode_string(Decoder& in) {
  return decode_from<std::string>(in);
}
inline Result<bool> decode_bool(Decoder& in) {
  return decode_from<bool>(in);
}

}  // namespace gw::save
