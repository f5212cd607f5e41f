/*
 * Builds a CD image in layers. iso_volume lays out a file system in 2048-byte sectors,
 * raw_data_sector wraps each of those into 2352 bytes, and CdImageBuilder appends tracks to a
 * single BIN buffer. Sector addresses are derived from the length of that buffer, so tracks must
 * be added in disc order and the buffer must hold whole raw sectors between calls. The CUE text is
 * produced from the recorded tracks on demand.
 */
#include "testkit/cd_writer.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include "engine/fileio.h"

namespace gw::testkit {
namespace {

constexpr std::size_t SECTOR = 2048;
constexpr std::size_t RAW = 2352;

// Stores the value little-endian and then big-endian: 0x01020304 becomes 04 03 02 01 01 02 03 04.
void put_both32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) {
    b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    b[at + 7 - i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
}
void put_both16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
  b[at + 2] = static_cast<std::uint8_t>(v >> 8);
  b[at + 3] = static_cast<std::uint8_t>(v);
}

// Rounds up: 2049 bytes need 2 sectors, and 0 bytes need none.
std::uint32_t sectors_for(std::size_t bytes) {
  return static_cast<std::uint32_t>((bytes + SECTOR - 1) / SECTOR);
}

// Two decimal digits, one per nibble: 42 becomes 0x42.
std::uint8_t bcd(std::uint64_t v) {
  return static_cast<std::uint8_t>(((v / 10) << 4) | (v % 10));
}

// Packs records into whole sectors; a record that does not fit starts the next sector.
Bytes pack_directory(const std::vector<Bytes>& records) {
  Bytes out;
  std::size_t used = 0;
  for (const Bytes& r : records) {
    // `used` counts the bytes in the current sector. When that sector is exactly full, the padding
    // is empty and only the counter restarts.
    if (used + r.size() > SECTOR) {
      out.resize(out.size() + (SECTOR - used), 0);
      used = 0;
    }
    out.insert(out.end(), r.begin(), r.end());
    used += r.size();
  }
  out.resize(sectors_for(out.size()) * SECTOR, 0);
  return out;
}

// Where one directory and its files go. `folder` points into the caller's volume, so the volume
// must outlive this, and `file_lba` runs parallel to that directory's list of files.
struct PlacedDir {
  const IsoFolder* folder = nullptr;  // null for the root
  std::uint32_t lba = 0;
  std::uint32_t size = 0;
  std::vector<std::uint32_t> file_lba;
};

}  // namespace

Bytes iso_dir_record(std::string_view identifier, std::uint32_t lba, std::uint32_t size,
                     bool is_dir) {
  const std::size_t n = identifier.size();
  if (n > 222) throw std::invalid_argument("ISO identifier too long");
  // A record has an even length: a 4-byte identifier gives 37, rounded up to 38.
  const std::size_t length = 33 + n + ((33 + n) % 2);
  Bytes r(length, 0);
  r[0] = static_cast<std::uint8_t>(length);
  put_both32(r, 2, lba);
  put_both32(r, 10, size);
  // 18-24: 1999-12-31 23:59:00, GMT offset 0
  r[18] = 99, r[19] = 12, r[20] = 31, r[21] = 23, r[22] = 59;
  r[25] = is_dir ? 0x02 : 0x00;
  put_both16(r, 28, 1);
  r[32] = static_cast<std::uint8_t>(n);
  std::copy(identifier.begin(), identifier.end(), r.begin() + 33);
  return r;
}

// Works in two passes: the first sizes and places the directories and files, the second writes
// records that contain the resulting addresses.
Bytes iso_volume(const IsoVolume& volume) {
  // Directory sizes depend only on the records' lengths, so place everything first.
  auto dir_records = [](const std::vector<IsoFolder>& folders, const std::vector<IsoFile>& files) {
    // The explicit length of 1 is needed, since a view made from the plain literal would stop at
    // the zero byte and be empty. Addresses and sizes are 0 here because only the record lengths
    // matter.
    std::vector<Bytes> recs = {iso_dir_record(std::string_view("\0", 1), 0, 0, true),
                               iso_dir_record("\x01", 0, 0, true)};
    for (const auto& f : folders) recs.push_back(iso_dir_record(f.identifier, 0, 0, true));
    for (const auto& f : files) recs.push_back(iso_dir_record(f.identifier, 0, 0, false));
    return recs;
  };
  std::vector<PlacedDir> dirs;
  dirs.push_back({nullptr});
  for (const auto& f : volume.folders) dirs.push_back({&f});
  // Sectors 0-17 are taken by the blank area and the two descriptors. With one folder holding one
  // file, and directories that fit a sector each, the root lands at 18, the folder at 19 and the
  // file at 20.
  std::uint32_t next = 18;
  for (auto& d : dirs) {
    const auto recs = d.folder ? dir_records(d.folder->subfolders, d.folder->files)
                               : dir_records(volume.folders, volume.root_files);
    d.size = static_cast<std::uint32_t>(pack_directory(recs).size());
    d.lba = next;
    next += static_cast<std::uint32_t>(d.size / SECTOR);
  }
  for (auto& d : dirs) {
    const auto& files = d.folder ? d.folder->files : volume.root_files;
    for (const auto& f : files) {
      d.file_lba.push_back(next);
      // An empty file takes no sector, so it shares its address with whatever is placed next.
      next += sectors_for(f.data.size());
    }
  }

  // `next` has passed the last extent and is now the total sector count, which also goes into the
  // descriptor below.
  Bytes out(std::size_t{next} * SECTOR, 0);
  // Primary volume descriptor and set terminator.
  Bytes pvd(SECTOR, 0);
  pvd[0] = 1;
  std::copy_n("CD001", 5, pvd.begin() + 1);
  pvd[6] = 1;
  std::fill(pvd.begin() + 8, pvd.begin() + 72, ' ');
  std::copy_n("GWTEST", 6, pvd.begin() + 40);
  put_both32(pvd, 80, next);
  put_both16(pvd, 120, 1);
  put_both16(pvd, 124, 1);
  put_both16(pvd, 128, SECTOR);
  const Bytes root = iso_dir_record(std::string_view("\0", 1), dirs[0].lba, dirs[0].size, true);
  std::copy(root.begin(), root.end(), pvd.begin() + 156);
  pvd[881] = 1;
  std::copy(pvd.begin(), pvd.end(), out.begin() + 16 * SECTOR);
  out[17 * SECTOR] = 255;
  std::copy_n("CD001", 5, out.begin() + 17 * SECTOR + 1);
  out[17 * SECTOR + 6] = 1;

  // The records must match those of dir_records in order and length. Otherwise the packed
  // directory would no longer fit the d.size bytes reserved for it and would run into the next
  // extent.
  auto write_dir = [&](const PlacedDir& d, const PlacedDir& parent) {
    const auto& files = d.folder ? d.folder->files : volume.root_files;
    std::vector<Bytes> recs = {iso_dir_record(std::string_view("\0", 1), d.lba, d.size, true),
                               iso_dir_record("\x01", parent.lba, parent.size, true)};
    // The root lists its placed folders from dirs[1] on. Subfolders were given no place, so their
    // records carry address 0 and size 0.
    if (!d.folder)
      for (std::size_t i = 1; i < dirs.size(); ++i)
        recs.push_back(iso_dir_record(dirs[i].folder->identifier, dirs[i].lba, dirs[i].size, true));
    else
      for (const auto& sub : d.folder->subfolders)
        recs.push_back(iso_dir_record(sub.identifier, 0, 0, true));
    for (std::size_t i = 0; i < files.size(); ++i)
      recs.push_back(iso_dir_record(files[i].identifier, d.file_lba[i],
                                    static_cast<std::uint32_t>(files[i].data.size()), false));
    const Bytes packed = pack_directory(recs);
    std::copy(packed.begin(), packed.end(), out.begin() + std::size_t{d.lba} * SECTOR);
    for (std::size_t i = 0; i < files.size(); ++i)
      std::copy(files[i].data.begin(), files[i].data.end(),
                out.begin() + std::size_t{d.file_lba[i]} * SECTOR);
  };
  // The placed folders are direct children of the root, which is also its own parent, so dirs[0]
  // serves as the parent in each call.
  for (const auto& d : dirs) write_dir(d, dirs[0]);
  return out;
}

Bytes raw_data_sector(ByteSpan user, std::uint64_t lba, std::uint8_t mode) {
  if (user.size() != SECTOR) throw std::invalid_argument("user data must be 2048 bytes");
  Bytes s(RAW, 0);
  std::fill(s.begin() + 1, s.begin() + 11, 0xFF);
  // The header address is offset by 150 sectors, or two seconds at 75 per second: sector 0 is
  // stamped 00:02:00.
  const std::uint64_t a = lba + 150;
  s[12] = bcd(a / 4500);
  s[13] = bcd(a / 75 % 60);
  s[14] = bcd(a % 75);
  s[15] = mode;
  const std::size_t at = mode == 2 ? 24 : 16;
  if (mode == 2) s[18] = s[22] = 0x08;  // subheader: submode data, twice
  std::copy(user.begin(), user.end(), s.begin() + static_cast<std::ptrdiff_t>(at));
  return s;
}

std::string cue_time(std::uint64_t lba) {
  return fmt::format("{:02}:{:02}:{:02}", lba / 4500, lba / 75 % 60, lba % 75);
}

void CdImageBuilder::pregap_sectors(std::uint64_t n) {
  bin_.resize(bin_.size() + n * RAW, 0);
}

CdImageBuilder& CdImageBuilder::audio_track(ByteSpan pcm, std::uint64_t pregap) {
  // The pregap goes in first so that sector_count() then gives the sector of INDEX 01.
  pregap_sectors(pregap);
  tracks_.push_back({.audio = true, .pregap = pregap, .index1 = sector_count()});
  bin_.insert(bin_.end(), pcm.begin(), pcm.end());
  // Rounding up to a whole raw sector keeps the start of the next track on a sector boundary.
  bin_.resize((bin_.size() + RAW - 1) / RAW * RAW, 0);
  return *this;
}

CdImageBuilder& CdImageBuilder::data_track(const IsoVolume& volume, std::uint8_t mode,
                                           std::uint64_t pregap) {
  return data_track_sectors(iso_volume(volume), mode, pregap);
}

CdImageBuilder& CdImageBuilder::data_track_sectors(ByteSpan user_data, std::uint8_t mode,
                                                   std::uint64_t pregap) {
  pregap_sectors(pregap);
  tracks_.push_back({.audio = false, .mode = mode, .pregap = pregap, .index1 = sector_count()});
  for (std::size_t at = 0; at < user_data.size(); at += SECTOR) {
    Bytes user(SECTOR, 0);
    const std::size_t n = std::min(SECTOR, user_data.size() - at);
    std::copy_n(user_data.begin() + static_cast<std::ptrdiff_t>(at), n, user.begin());
    // sector_count() grows with each appended sector, so it is the address of the one being built.
    const Bytes raw = raw_data_sector(user, sector_count(), mode);
    bin_.insert(bin_.end(), raw.begin(), raw.end());
  }
  return *this;
}

std::uint64_t CdImageBuilder::index1(std::size_t track) const {
  return tracks_.at(track).index1;
}

std::string CdImageBuilder::cue(std::string_view bin_name) const {
  std::string out = fmt::format("FILE \"{}\" BINARY\n", bin_name);
  for (std::size_t i = 0; i < tracks_.size(); ++i) {
    const Track& t = tracks_[i];
    out += fmt::format("  TRACK {:02} {}\n", i + 1,
                       t.audio ? std::string("AUDIO") : fmt::format("MODE{}/2352", t.mode));
    // Times count from the start of the BIN file, without the 150 of the sector headers. With
    // index1 171 and a pregap of 150, INDEX 00 is 00:00:21 and INDEX 01 is 00:02:21.
    if (t.pregap != 0) out += fmt::format("    INDEX 00 {}\n", cue_time(t.index1 - t.pregap));
    out += fmt::format("    INDEX 01 {}\n", cue_time(t.index1));
  }
  return out;
}

std::filesystem::path CdImageBuilder::write(const std::filesystem::path& dir,
                                            std::string_view name) const {
  const std::string bin_name = fmt::format("{}.bin", name);
  const std::string text = cue(bin_name);
  const auto cue_path = dir / fmt::format("{}.cue", name);
  // The BIN goes first, and if it fails the CUE sheet is not attempted.
  if (!write_file(dir / bin_name, bin_) ||
      !write_file(cue_path,
                  ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())))
    throw std::runtime_error("cannot write the CD image");
  return cue_path;
}

}  // namespace gw::testkit
