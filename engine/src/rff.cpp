/*
 * Opens RFF containers from a byte buffer and hands out copies of the data of their entries.
 * Opening checks the header and the directory's range, descrambles a separate copy of the
 * directory, and fills the entry list together with two indexes that map a full name, or a type
 * and id, to a position in that list. The read helpers chain a look-up with an entry read, and
 * only that read checks the entry's own offset and size against the file. Directory fields and
 * query strings go through the same ASCII upper-casing, so both sides meet in one form.
 */
#include "engine/rff.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "engine/fileio.h"
#include "engine/text.h"

// File layout (little-endian):
//
//   header, 32 bytes
//     0   4  "RFF" 0x1A
//     4  u16 version: 0x0200 plain directory, 0x0300 / 0x0301 scrambled directory
//     6   2  (not read)
//     8  u32 directory offset
//    12  u32 entry count
//    16  16  (not read)
//
//   directory: count records of 48 bytes at the directory offset
//     0  16  (not read)
//    16  u32 data offset
//    20  u32 data size
//    24  u32 (not read)
//    28  u32 time stamp
//    32  u8  flags (0x10: data starts scrambled)
//    33   3  type, NUL-padded
//    36   8  name, NUL-padded
//    44  u32 id
//
// Directory scrambling: byte i ^= ((K + i) >> 1) & 0xFF, K = directory offset (0x0300) or
// twice the directory offset (0x0301). Entry scrambling: byte i < min(size, 256) ^=
// (i >> 1) & 0xFF.

namespace gw {
namespace {

constexpr std::size_t HEADER_SIZE = 32;
constexpr std::size_t RECORD_SIZE = 48;
constexpr std::size_t SCRAMBLED_PREFIX = 256;

// Works in place. Each mask value covers two neighbouring bytes when the key is even: with key
// 0x20, bytes 0 and 1 are XORed with 0x10 and bytes 2 and 3 with 0x11.
void descramble_directory(Bytes& dir, std::uint64_t key) {
  for (std::size_t i = 0; i < dir.size(); ++i) {
    dir[i] ^= static_cast<std::uint8_t>(((key + i) >> 1) & 0xFF);
  }
}

}  // namespace

std::string RffEntry::full_name() const {
  std::string out;
  out.reserve(name.size() + 1 + ext.size());
  out.append(name).append(1, '.').append(ext);
  return out;
}

// Mixes both fields, so entries that share a type but differ in id spread over the buckets. Keys
// that compare equal hash equally, as the map requires.
std::size_t RffTypeIdHash::operator()(const RffTypeId& k) const noexcept {
  std::size_t h = std::hash<std::string>{}(k.ext);
  return h ^ (std::hash<std::uint32_t>{}(k.id) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2));
}

// A field without a NUL is used at its full length.
std::string rff_entry_name(ByteSpan field) {
  const auto nul = std::find(field.begin(), field.end(), std::uint8_t{0});
  const ByteSpan used = field.first(static_cast<std::size_t>(nul - field.begin()));
  if (std::any_of(used.begin(), used.end(), [](std::uint8_t b) { return b >= 0x80; })) {
    return ascii_upper(utf8_lossy(used));
  }
  // Plain ASCII, the usual case, is valid UTF-8 as it stands.
  return ascii_upper(std::string_view(reinterpret_cast<const char*>(used.data()), used.size()));
}

Result<RffArchive> open_rff(Bytes bytes) {
  static constexpr std::uint8_t SIGNATURE[4] = {'R', 'F', 'F', 0x1A};
  if (bytes.size() < HEADER_SIZE || !std::equal(SIGNATURE, SIGNATURE + 4, bytes.begin())) {
    return invalid_data("not an RFF archive");
  }
  const std::uint16_t version = load_u16(bytes, 4);
  const std::uint32_t dir_offset = load_u32(bytes, 8);
  const std::uint32_t count = load_u32(bytes, 12);
  // Multiplied in 64 bits, because a count of 0x10000000 would give 0 in 32 bits and pass the
  // range check below.
  const std::uint64_t dir_size = std::uint64_t{count} * RECORD_SIZE;
  if (!range_fits(dir_offset, dir_size, bytes.size())) {
    return invalid_data("RFF dictionary out of range");
  }

  const ByteSpan dir_bytes = ByteSpan(bytes).subspan(dir_offset, dir_size);
  // The directory is copied before descrambling because the archive keeps the file bytes as they
  // were read.
  Bytes dir(dir_bytes.begin(), dir_bytes.end());
  switch (version) {
    case 0x0200:
      break;
    case 0x0300:
      descramble_directory(dir, dir_offset);
      break;
    case 0x0301:
      descramble_directory(dir, std::uint64_t{dir_offset} * 2);
      break;
    default:
      return invalid_data(fmt::format("unsupported RFF version {:#x}", version));
  }

  RffArchive archive;
  archive.version = version;
  // The range check above bounds these reservations: `count` records are really present in the
  // file.
  archive.entries.reserve(count);
  archive.by_name.reserve(count);
  archive.by_type_id.reserve(count);
  const ByteSpan d(dir);
  for (std::size_t p = 0; p < count; ++p) {
    const std::size_t at = p * RECORD_SIZE;
    RffEntry e;
    e.offset = load_u32(d, at + 16);
    e.size = load_u32(d, at + 20);
    e.time = load_u32(d, at + 28);
    e.flags = d[at + 32];
    e.ext = rff_entry_name(d.subspan(at + 33, 3));
    e.name = rff_entry_name(d.subspan(at + 36, 8));
    e.id = load_u32(d, at + 44);
    // For a repeated key the later record takes over the index, while the earlier one stays
    // reachable through `entries`. Both inserts must come before `e` is moved from.
    archive.by_name.insert_or_assign(e.full_name(), p);
    archive.by_type_id.insert_or_assign(RffTypeId{e.ext, e.id}, p);
    archive.entries.push_back(std::move(e));
  }
  archive.data = std::move(bytes);
  return archive;
}

Result<RffArchive> open_rff_file(const std::filesystem::path& path) {
  GW_TRY(Bytes bytes, read_file(path, RFF_FILE_LIMIT));
  return open_rff(std::move(bytes));
}

// The index stores positions, not pointers, so it stays right when the archive itself is moved.
const RffEntry* rff_find(const RffArchive& archive, std::string_view full_name) {
  auto it = archive.by_name.find(ascii_upper(full_name));
  return it == archive.by_name.end() ? nullptr : &archive.entries[it->second];
}

const RffEntry* rff_find_typed(const RffArchive& archive, std::string_view ext, std::uint32_t id) {
  auto it = archive.by_type_id.find(RffTypeId{ascii_upper(ext), id});
  return it == archive.by_type_id.end() ? nullptr : &archive.entries[it->second];
}

// Opening accepts entries whose data lies outside the file, so one bad record fails here without
// blocking the others.
Result<Bytes> rff_read_entry(const RffArchive& archive, const RffEntry& entry) {
  if (!range_fits(entry.offset, entry.size, archive.data.size())) {
    return invalid_data(fmt::format("entry {} out of range", entry.full_name()));
  }
  const auto first = archive.data.begin() + entry.offset;
  Bytes out(first, first + entry.size);
  if (entry.flags & RFF_FLAG_SCRAMBLED) {
    const std::size_t n = std::min<std::size_t>(out.size(), SCRAMBLED_PREFIX);
    // With i below 256 the mask is at most 127: bytes 0 and 1 stay as they are, bytes 2 and 3 are
    // XORed with 1.
    for (std::size_t i = 0; i < n; ++i) out[i] ^= static_cast<std::uint8_t>(i >> 1);
  }
  return out;
}

std::optional<Bytes> rff_read_by_name(const RffArchive& archive, std::string_view full_name) {
  const RffEntry* e = rff_find(archive, full_name);
  if (!e) return std::nullopt;
  auto r = rff_read_entry(archive, *e);
  if (!r) return std::nullopt;
  return std::move(*r);
}

std::optional<Bytes> rff_read_by_id(const RffArchive& archive, std::string_view ext,
                                    std::uint32_t id) {
  const RffEntry* e = rff_find_typed(archive, ext, id);
  if (!e) return std::nullopt;
  auto r = rff_read_entry(archive, *e);
  if (!r) return std::nullopt;
  return std::move(*r);
}

}  // namespace gw
