// CD images: CUE sheets with one raw BIN file of 2352-byte sectors, the ISO 9660 data track,
// ripping audio tracks to TRACKnn.WAV files, copying movie and sound files off the disc, and
// the WAV writer.
//
// Raw sector (2352 bytes): byte 15 is the mode; the 2048 bytes of user data start at 24 for
// mode 2 (form 1, after an 8-byte subheader) and at 16 otherwise.
//
// ISO 9660, as read (little-endian halves of the both-endian fields):
//   primary volume descriptor, file-system sector 16:  1  "CD001"
//                                                     156  root directory record
//   directory record:   0  u8 record length (0: no more records in this sector)
//                       2  u32 extent LBA        10  u32 data length
//                      25  u8 flags (bit 1 directory)
//                      32  u8 identifier length n, 33  identifier
//
// WAV written: "RIFF", u32 data length + 36, "WAVE", "fmt ", u32 16, u16 1 (PCM),
// u16 2 channels, u32 44100, u32 176400, u16 4, u16 16, "data", u32 data length, samples.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/bytes.h"
#include "engine/error.h"
#include "engine/fileio.h"

namespace gw {

inline constexpr std::uint64_t RAW_SECTOR_SIZE = 2352;
inline constexpr std::uint64_t ISO_SECTOR_SIZE = 2048;

struct CueTrack {
  std::optional<std::uint64_t> index0;  // LBA of INDEX 00 (the pregap), when given
  std::uint64_t index1 = 0;             // LBA of INDEX 01
  std::uint32_t number = 0;
  bool audio = false;

  bool operator==(const CueTrack&) const = default;
};

struct CueSheet {
  std::filesystem::path image;  // the CUE file's folder joined with the last FILE name
  std::vector<CueTrack> tracks;
};

// The largest CUE sheet read: a sheet is a few lines per track.
inline constexpr std::uint64_t CUE_FILE_LIMIT = std::uint64_t{1} << 20;

// Reads a CUE sheet: FILE, TRACK and INDEX lines; everything else is ignored.
Result<CueSheet> parse_cue(const std::filesystem::path& cue_path);

// One ':'-separated piece of a CUE time: white space at both ends removed, an optional '+',
// then an unsigned 64-bit decimal number. None for anything else.
std::optional<std::uint64_t> next_cue_number(std::string_view piece);
// The pieces of a CUE time as numbers, up to the first piece that is not one.
std::vector<std::uint64_t> split_cue_numbers(std::string_view text);
// The sector of a time mm:ss:ff, mm * 4500 + ss * 75 + ff; none when the text is not three
// numbers or the sector does not fit in 64 bits (a bad time).
std::optional<std::uint64_t> cue_time_lba(std::string_view text);

// The open BIN file; file-system sector numbers count from `base`.
struct DiscImage {
  FilePtr file;
  std::uint64_t size = 0;  // bytes
  std::uint64_t base = 0;  // LBA of the data track's INDEX 01

  static Result<DiscImage> open(const std::filesystem::path& path, std::uint64_t base);
};

using IsoSector = std::array<std::uint8_t, ISO_SECTOR_SIZE>;

// The user data of file-system sector n (raw sector n + base).
Result<IsoSector> read_sector(DiscImage& disc, std::uint64_t n);

struct IsoDirEntry {
  std::string name;  // identifier up to its first ';'; "\x00" and "\x01" for . and ..
  std::uint64_t lba = 0;
  std::uint64_t size = 0;
  bool is_dir = false;

  bool operator==(const IsoDirEntry&) const = default;
};

// The records of a directory extent, in on-disc order. A record that would run past the end
// of its sector, or whose length is too short for its own fields, ends the walk of that
// sector.
Result<std::vector<IsoDirEntry>> read_iso_dir(DiscImage& disc, std::uint64_t lba,
                                              std::uint64_t size);

// Copies the .SMK and .WAV files of the root folder `folder` (any case) of the data track
// into `target` (created with its parents); returns their names in directory order.
Result<std::vector<std::string>> extract_disc_dir(const std::filesystem::path& cue_path,
                                                  std::string_view folder,
                                                  const std::filesystem::path& target);

// Raw bytes copied at a time when a track or a disc file is written: neither is held whole.
inline constexpr std::size_t COPY_PIECE_BYTES = 256 * RAW_SECTOR_SIZE;

// Writes every audio track as out_dir/TRACKnn.WAV; returns how many files were written.
Result<std::size_t> rip_cd_tracks(const std::filesystem::path& cue_path,
                                  const std::filesystem::path& out_dir);

// Writes a 16-bit stereo 44100 Hz WAV file holding `pcm` as its data.
Result<void> write_wav(const std::filesystem::path& path, ByteSpan pcm);

}  // namespace gw
