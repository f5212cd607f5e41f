// RFF archives: the game's container files (GLOAM.RFF, SOUNDS.RFF).
//
// An archive is opened from bytes already in memory and never changes afterwards, so it can
// be shared read-only. Entries are found by full name (NAME.EXT) or by type and id; names and
// queries are compared after upper-casing ASCII letters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/bytes.h"
#include "engine/error.h"

namespace gw {

struct RffEntry {
  std::string ext;   // type field, normalised ("MAP", "SFX", ...)
  std::string name;  // name field, normalised ("E1M1")
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  std::uint32_t time = 0;
  std::uint32_t id = 0;
  std::uint8_t flags = 0;  // 0x10: the first 256 bytes of the data are scrambled

  // NAME.EXT; an empty type gives a trailing dot, an empty name a leading one.
  std::string full_name() const;

  bool operator==(const RffEntry&) const = default;
};

// Flag bit of an entry whose data starts scrambled.
inline constexpr std::uint8_t RFF_FLAG_SCRAMBLED = 0x10;

// Key of the type-and-id index.
struct RffTypeId {
  std::string ext;
  std::uint32_t id = 0;
  bool operator==(const RffTypeId&) const = default;
};

struct RffTypeIdHash {
  std::size_t operator()(const RffTypeId& k) const noexcept;
};

struct RffArchive {
  Bytes data;                                            // the whole file, unchanged
  std::vector<RffEntry> entries;                         // directory order, duplicates included
  std::unordered_map<std::string, std::size_t> by_name;  // NAME.EXT -> entry
  std::unordered_map<RffTypeId, std::size_t, RffTypeIdHash> by_type_id;  // (EXT, id) -> entry
  std::uint16_t version = 0;
};

// Normalises a raw name or type field: cut at the first NUL, decode as UTF-8 (invalid
// sequences become U+FFFD), upper-case ASCII letters.
std::string rff_entry_name(ByteSpan field);

// Opens an archive from the complete file contents. Errors (kind invalid data):
// "not an RFF archive", "RFF dictionary out of range", "unsupported RFF version {:#x}".
Result<RffArchive> open_rff(Bytes bytes);

// The largest archive file read: its offsets and sizes are 32-bit, so no archive of the game
// reaches 4 GiB.
inline constexpr std::uint64_t RFF_FILE_LIMIT = std::uint64_t{1} << 32;

// Reads the whole file (at most RFF_FILE_LIMIT bytes) and opens it; a read failure is
// returned unchanged.
Result<RffArchive> open_rff_file(const std::filesystem::path& path);

// Looks up a full NAME.EXT (ASCII case ignored); nullptr when absent. The pointer stays
// valid as long as the archive.
const RffEntry* rff_find(const RffArchive& archive, std::string_view full_name);

// Looks up a type and id (ASCII case of the type ignored); nullptr when absent.
const RffEntry* rff_find_typed(const RffArchive& archive, std::string_view ext, std::uint32_t id);

// A copy of the entry's data with its scrambled start undone.
// Error (kind invalid data): "entry {} out of range" with the full name.
Result<Bytes> rff_read_entry(const RffArchive& archive, const RffEntry& entry);

// Find and read in one; absence and a failed read both give none.
std::optional<Bytes> rff_read_by_name(const RffArchive& archive, std::string_view full_name);
// A caller holding a signed id that is negative has no entry and should not call this.
std::optional<Bytes> rff_read_by_id(const RffArchive& archive, std::string_view ext,
                                    std::uint32_t id);

}  // namespace gw
