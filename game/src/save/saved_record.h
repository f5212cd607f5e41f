// The declarations of a saved record's codec and its fixed-layout flag, kept apart from the
// byte rules (save/encoding.h) so that a record header needs nothing but its own fields.
//
// Inside the record, `GW_SAVED_RECORD(T)` declares `T::encode`, `T::encoded_size` and
// `T::decode`; one .cpp of the save folder defines them with `GW_SAVED_RECORD_CODEC(T)`,
// after including save/encoding.h, over the record's field description.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/bytes.h"
#include "engine/error.h"

namespace gw::save {

class Decoder;

// A record whose encoding always has the same length (no texts, lists, optional values,
// variants or fields written only in some states) may say so by specialising this to true
// before its first use; lists of it are then sized by multiplication instead of a walk.
template <class T>
inline constexpr bool fixed_layout = false;

// A stretch of a record's encoding that lies in the record's memory as it is: `bytes` bytes
// from `encoded` on in the encoding, at `memory` in the record. A bool run is the one byte of
// a bool, which is checked as a bool is.
struct MemoryRun {
  std::size_t encoded = 0;
  std::size_t memory = 0;
  std::size_t bytes = 0;
  bool is_bool = false;
};

// A record of fixed layout whose encoding lies in its memory in such runs, with padding
// between them, may list them in encoding order (save/encoding.h proves the list at compile
// time against the field description); lists of it are then read a run at a time. Empty for
// every other type.
template <class T>
inline constexpr auto memory_runs = std::array<MemoryRun, 0>{};

}  // namespace gw::save

#define GW_SAVED_RECORD(T)                            \
  static void encode(const T& rec, ::gw::Bytes& out); \
  static std::uint64_t encoded_size(const T& rec);    \
  static ::gw::Result<T> decode(::gw::save::Decoder& in);

#define GW_SAVED_RECORD_CODEC(T)                       \
  void T::encode(const T& rec, ::gw::Bytes& out) {     \
    ::gw::save::encode_into(rec, out);                 \
  }                                                    \
  std::uint64_t T::encoded_size(const T& rec) {        \
    return ::gw::save::encoded_size_of(rec);           \
  }                                                    \
  ::gw::Result<T> T::decode(::gw::save::Decoder& in) { \
    return ::gw::save::decode_from<T>(in);             \
  }
