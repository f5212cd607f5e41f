// Writes RFF archives for tests and generated data folders.
//
// Layout written: the 32-byte header, then either every entry's data in the order added
// followed by the directory (the default), or the directory right after the header followed
// by the data (`directory_first`). Entry data is stored end to end with no gaps.
//
//   RffBuilder rff;
//   rff.add("E1M1", "MAP", 0, map_bytes).add("GLOAM", "PAL", 0, pal, 0x10);
//   Bytes file = rff.build(0x0301);
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/bytes.h"

namespace gw::testkit {

inline constexpr std::uint8_t RFF_SCRAMBLED = 0x10;

// The bytes of a text, for entries made from strings.
Bytes text_bytes(std::string_view text);

class RffBuilder {
 public:
  // An entry whose data is stored in the file. `name` (at most 8 bytes) and `ext` (at most 3)
  // are written as raw bytes, NUL-padded: a full-width field has no NUL, and any byte value
  // may be used. `data` is the plain content; with flag 0x10 the writer scrambles its first
  // 256 bytes as the game does. Duplicate names and ids are written as given. A longer
  // name or type throws std::invalid_argument.
  RffBuilder& add(std::string_view name, std::string_view ext, std::uint32_t id, ByteSpan data,
                  std::uint8_t flags = 0, std::uint32_t time = 0);

  // The same by full name, split at the last dot: "E1M1.MAP", "GMTIMBRE.TMB".
  RffBuilder& add_file(std::string_view full_name, ByteSpan data, std::uint32_t id = 0,
                       std::uint8_t flags = 0);

  // A directory record whose data is not stored: it claims `size` bytes at `offset`, which
  // may lie anywhere, past the end of the file included.
  RffBuilder& add_placed(std::string_view name, std::string_view ext, std::uint32_t id,
                         std::uint32_t offset, std::uint32_t size, std::uint8_t flags = 0);

  // Zero bytes written just before the directory, to move its offset.
  RffBuilder& directory_padding(std::size_t n);
  // Puts the directory right after the header (then the last stored entry ends the file).
  RffBuilder& directory_first();

  std::size_t entry_count() const { return records_.size(); }

  // The archive file. 0x0300 and 0x0301 scramble the directory; any other version value is
  // written with a plain directory (for the reader's error paths).
  Bytes build(std::uint16_t version = 0x0301) const;

 private:
  struct Record {
    std::string name;
    std::string ext;
    std::uint32_t id = 0;
    std::uint8_t flags = 0;
    std::uint32_t time = 0;
    bool stored = true;  // data lives in `data`; otherwise offset and size are given
    Bytes data;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
  };
  // A record with its name fields checked (a longer field throws std::invalid_argument).
  static Record record(std::string_view name, std::string_view ext, std::uint32_t id,
                       std::uint8_t flags);

  std::vector<Record> records_;
  std::size_t padding_ = 0;
  bool directory_first_ = false;
};

}  // namespace gw::testkit
