// Writes CD images for tests: a CUE sheet and one BIN file of raw 2352-byte sectors, with
// audio tracks and ISO 9660 data tracks.
//
// Raw data sector: 12 sync bytes (00, ten FF, 00), the address of the sector + 150 as BCD
// minute, second, frame, the mode byte, then for mode 1 the 2048 user bytes at 16, for mode 2
// (form 1) an 8-byte subheader and the user bytes at 24; the error-check bytes are left zero.
// Audio sectors are 2352 bytes of 16-bit stereo samples.
//
// ISO 9660 volume written (2048-byte file-system sectors): 0-15 zero, 16 the primary volume
// descriptor (root directory record at 156), 17 the set terminator, 18 on the root directory,
// then each folder's directory, then the files' extents one after another. Every directory
// starts with its own (identifier 00) and parent (01) records; records never cross a sector.
//
//   IsoVolume vol{.folders = {{"MOVIE", {{"INTRO.SMK;1", movie_bytes}}}}};
//   CdImageBuilder cd;
//   cd.data_track(vol).audio_track(pcm, 150);
//   auto cue = cd.write(dir.path(), "disc");   // disc.cue and disc.bin
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/bytes.h"

namespace gw::testkit {

struct IsoFile {
  std::string identifier;  // as stored, version suffix included: "INTRO.SMK;1"
  Bytes data;
};

struct IsoFolder {
  std::string identifier;  // as stored: "MOVIE"
  std::vector<IsoFile> files;
  std::vector<IsoFolder> subfolders;  // directories listed inside this one (kept empty)
};

struct IsoVolume {
  std::vector<IsoFolder> folders;   // listed first in the root
  std::vector<IsoFile> root_files;  // listed after the folders
};

// One directory record: length (33 + n, rounded up to even), extent LBA and data length
// both-endian, a fixed date, flags (0x02 for a directory), volume sequence 1, identifier.
Bytes iso_dir_record(std::string_view identifier, std::uint32_t lba, std::uint32_t size,
                     bool is_dir);

// The file-system sectors of a volume, 2048 bytes each, end to end.
Bytes iso_volume(const IsoVolume& volume);

// One raw 2352-byte data sector holding `user` (2048 bytes) at absolute sector `lba`.
Bytes raw_data_sector(ByteSpan user, std::uint64_t lba, std::uint8_t mode);

// "mm:ss:ff" of a sector address.
std::string cue_time(std::uint64_t lba);

class CdImageBuilder {
 public:
  // An audio track: `pcm` padded with zeros to whole sectors, after `pregap` silent sectors
  // (INDEX 00 is written when the pregap is not 0).
  CdImageBuilder& audio_track(ByteSpan pcm, std::uint64_t pregap = 0);
  // A data track holding the volume in raw sectors of `mode` (1 or 2).
  CdImageBuilder& data_track(const IsoVolume& volume, std::uint8_t mode = 1,
                             std::uint64_t pregap = 0);
  // A data track of the given file-system sectors (2048 bytes each, padded to whole ones).
  CdImageBuilder& data_track_sectors(ByteSpan user_data, std::uint8_t mode = 1,
                                     std::uint64_t pregap = 0);

  std::size_t track_count() const { return tracks_.size(); }
  std::uint64_t index1(std::size_t track) const;  // LBA of a track's INDEX 01
  std::uint64_t sector_count() const { return bin_.size() / 2352; }

  const Bytes& bin() const { return bin_; }
  // The CUE sheet: FILE "bin_name" BINARY, then TRACK nn AUDIO / MODEm/2352 with its INDEX
  // lines, numbered from 1.
  std::string cue(std::string_view bin_name) const;
  // Writes dir/name.cue and dir/name.bin and returns the CUE file's path.
  std::filesystem::path write(const std::filesystem::path& dir, std::string_view name) const;

 private:
  struct Track {
    bool audio = false;
    std::uint8_t mode = 1;
    std::uint64_t pregap = 0;
    std::uint64_t index1 = 0;
  };
  void pregap_sectors(std::uint64_t n);

  std::vector<Track> tracks_;
  Bytes bin_;
};

}  // namespace gw::testkit
