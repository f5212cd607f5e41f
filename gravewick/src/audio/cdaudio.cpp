/*
 * Turns a CUE sheet and its raw image into ordinary files, either WAV tracks or movie and sound
 * files copied from the data track. Both jobs begin with `parse_cue`, whose track list gives the
 * sector ranges, then open a `DiscImage` whose `size` and `base` bound and shift the reads made
 * through it. Disc files go through `read_sector`, which strips a raw sector to its 2048 user
 * bytes, while audio tracks are copied raw through `read_at`. Output is written to an `AtomicFile`
 * and takes its final name at `commit`, so a job that fails midway keeps the files it had already
 * committed.
 */
#include "gravewick/audio/cdaudio.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <limits>
#include <system_error>

#include "engine/fileio.h"
#include "engine/text.h"

namespace gw {
namespace fs = std::filesystem;
namespace {

// The words are views into `s`, so they must not outlive it. Runs of spaces count as one
// separator.
std::vector<std::string_view> split_words(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_ascii_space(s[i])) ++i;
    const std::size_t start = i;
    while (i < s.size() && !is_ascii_space(s[i])) ++i;
    // Trailing space ends the inner loops with an empty range, which must not become a word.
    if (i > start) words.push_back(s.substr(start, i - start));
  }
  return words;
}

std::unexpected<Error> unexpected_eof() {
  return fail(ErrorKind::Other, "unexpected end of file");
}

// Reads exactly `length` bytes at `offset`; a short read is an unexpected end of file.
Result<void> read_at(DiscImage& disc, std::uint64_t offset, std::uint8_t* out,
                     std::uint64_t length) {
  // The range is checked against the size taken at opening, so a bad sector number from the sheet
  // or the disc fails here, before any seek.
  if (!range_fits(offset, length, disc.size)) return unexpected_eof();
  // `fseek` takes a long, which has 32 bits on some platforms, so a larger offset has to be
  // refused before the cast.
  if (offset > static_cast<std::uint64_t>(LONG_MAX)) return unexpected_eof();
  // Cleared so that an error code left by an earlier call is not reported for this one; EIO stands
  // in when the library sets none.
  errno = 0;
  if (std::fseek(disc.file.get(), static_cast<long>(offset), SEEK_SET) != 0)
    return os_error(errno ? errno : EIO);
  const auto n = static_cast<std::size_t>(length);
  if (std::fread(out, 1, n, disc.file.get()) != n) {
    if (std::ferror(disc.file.get())) return os_error(errno ? errno : EIO);
    return unexpected_eof();
  }
  return {};
}

// The raw offset of file-system sector n, or none when it cannot be in any image.
std::optional<std::uint64_t> raw_offset(std::uint64_t lba, std::uint64_t base) {
  // The sum of both numbers is held to the largest value that can still be multiplied by 2352. The
  // second test subtracts instead of adding, so the check itself cannot wrap.
  constexpr std::uint64_t max_lba = std::numeric_limits<std::uint64_t>::max() / RAW_SECTOR_SIZE;
  if (base > max_lba || lba > max_lba - base) return std::nullopt;
  return (lba + base) * RAW_SECTOR_SIZE;
}

// A name taken from the disc that is safe to join to the target folder: no separators,
// no NUL, not a dot entry.
bool plain_file_name(std::string_view name) {
  // The set is built with an explicit length of 3 because its last character is the NUL, which
  // would otherwise end the literal early.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool ends_with_media_ext(std::string_view name) {
  const std::string up = ascii_upper(name);
  return up.ends_with(".SMK") || up.ends_with(".WAV");
}

// Every file written here goes through a temporary file, so a failure part-way leaves no
// cut-off track or movie where the game looks for it, only the file that was there before.
Result<AtomicFile> create_file(const fs::path& path) {
  GW_TRY(AtomicFile f, AtomicFile::create(path));
  // A stream's buffer may only be set before its first read or write, so this has to happen here
  // and not in the callers.
  if (std::setvbuf(f.stream(), nullptr, _IOFBF, 8192) != 0) return os_error(errno ? errno : EIO);
  return f;
}

// The 44-byte header of a WAV file of `length` data bytes (checked to fit its fields).
Result<Bytes> wav_header(std::uint64_t length) {
  // The RIFF size field holds the data length plus 36, so the limit is 36 below the largest 32-bit
  // value. Past it the sum would wrap.
  if (length > std::numeric_limits<std::uint32_t>::max() - 36u)
    return invalid_data("WAV data longer than 4 GiB");
  const auto length32 = static_cast<std::uint32_t>(length);
  ByteWriter h;
  h.append(ByteSpan(reinterpret_cast<const std::uint8_t*>("RIFF"), 4));
  h.u32(length32 + 36);
  h.append(ByteSpan(reinterpret_cast<const std::uint8_t*>("WAVEfmt "), 8));
  h.u32(16);
  h.u16(1);
  h.u16(2);
  h.u32(44100);
  // Bytes per second: 44100 frames of 4 bytes, each frame being two 16-bit samples.
  h.u32(176400);
  h.u16(4);
  h.u16(16);
  h.append(ByteSpan(reinterpret_cast<const std::uint8_t*>("data"), 4));
  h.u32(length32);
  return h.bytes();
}

// A disc file written as its sectors are read, never held whole.
Result<void> copy_disc_file(DiscImage& disc, const IsoDirEntry& e, const fs::path& path) {
  GW_TRY(AtomicFile f, create_file(path));
  std::uint64_t left = e.size;
  for (std::uint64_t i = 0; left > 0; ++i) {
    GW_TRY(const IsoSector s, read_sector(disc, e.lba + i));
    // The last sector is usually used in part: a file of 5000 bytes takes 2048, 2048 and then 904.
    // An empty file reads no sector and is still committed.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, s.size()));
    GW_CHECK(f.write(ByteSpan(s.data(), n)));
    left -= n;
  }
  return f.commit();
}

}  // namespace

std::optional<std::uint64_t> next_cue_number(std::string_view piece) {
  return parse_int<std::uint64_t>(trim_ascii_space(piece));
}

std::optional<std::uint64_t> cue_time_lba(std::string_view text) {
  const auto t = split_cue_numbers(text);
  if (t.size() != 3) return std::nullopt;
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // Each product and sum is tested before it is computed, so a huge number gives none instead of a
  // wrapped sector. For example, 02:30:10 is 9000 + 2250 + 10 = 11260.
  if (t[0] > max / 4500 || t[1] > max / 75) return std::nullopt;
  const std::uint64_t minutes = t[0] * 4500, seconds = t[1] * 75;
  if (seconds > max - minutes || t[2] > max - minutes - seconds) return std::nullopt;
  return minutes + seconds + t[2];
}

std::vector<std::uint64_t> split_cue_numbers(std::string_view text) {
  std::vector<std::uint64_t> out;
  for (;;) {
    const std::size_t colon = text.find(':');
    // When no colon is left, `colon` is npos and the piece is the whole remaining text. An empty
    // piece is not a number, so it ends the list.
    const auto n = next_cue_number(text.substr(0, colon));
    if (!n) break;
    out.push_back(*n);
    if (colon == std::string_view::npos) break;
    text.remove_prefix(colon + 1);
  }
  return out;
}

Result<CueSheet> parse_cue(const fs::path& cue_path) {
  GW_TRY(const Bytes raw, read_file(cue_path, CUE_FILE_LIMIT));
  const std::string_view text(reinterpret_cast<const char*>(raw.data()), raw.size());
  // Checked once for the whole sheet, because the image name is later turned into a path as UTF-8.
  if (!is_valid_utf8(text)) return invalid_data("CUE file is not valid UTF-8");

  fs::path folder = cue_path.parent_path();
  if (folder.empty()) folder = ".";
  CueSheet sheet;
  bool have_file = false;
  std::size_t start = 0;
  // A last line without a newline sets `nl` to the text size, so `start` ends one past it and the
  // loop stops.
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    const std::string_view line = trim_ascii_space(text.substr(start, nl - start));
    start = nl + 1;
    if (line.empty()) continue;
    const std::string up = ascii_upper(line);
    if (up.starts_with("FILE")) {
      std::string_view name;
      const std::size_t open = line.find('"');
      if (open != std::string_view::npos) {
        const std::size_t close = line.find('"', open + 1);
        // A name with no closing quote runs to the end of the line. Quotes are used instead of
        // words because a file name may hold spaces.
        name = close == std::string_view::npos ? line.substr(open + 1)
                                               : line.substr(open + 1, close - open - 1);
      }
      // A later FILE line replaces the image while the tracks already collected stay, so all of
      // them are read from the last image named.
      sheet.image = folder / path_from_utf8(name);
      have_file = true;
    } else if (up.starts_with("TRACK")) {
      const auto words = split_words(line);
      CueTrack track;
      // An unreadable number becomes 0 and the track is kept, since the tracks after it rely on
      // their place in the list.
      if (words.size() > 1) track.number = parse_int<std::uint32_t>(words[1]).value_or(0);
      // Any type other than AUDIO counts as data, and so does a missing type.
      track.audio = words.size() > 2 && words[2].size() == 5 && ascii_iequal(words[2], "AUDIO");
      sheet.tracks.push_back(track);
    } else if (up.starts_with("INDEX")) {
      const auto words = split_words(line);
      const std::uint32_t index =
          words.size() > 1 ? parse_int<std::uint32_t>(words[1]).value_or(1) : 1;
      const std::uint64_t lba = words.size() > 2 ? cue_time_lba(words[2]).value_or(0) : 0;
      // An INDEX belongs to the TRACK line above it, so one that comes before the first track is
      // dropped. Index numbers above 1 are ignored.
      if (!sheet.tracks.empty()) {
        if (index == 0) sheet.tracks.back().index0 = lba;
        if (index == 1) sheet.tracks.back().index1 = lba;
      }
    }
  }
  if (!have_file) return invalid_data("CUE has no FILE line");
  return sheet;
}

Result<DiscImage> DiscImage::open(const fs::path& path, std::uint64_t base) {
  std::error_code ec;
  // This size is the bound for later reads, so the image must not shrink while it is open.
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return os_error(ec);
  errno = 0;
  DiscImage disc;
  disc.file = open_file(path, "rb");
  if (!disc.file) return os_error(errno ? errno : EIO);
  disc.size = size;
  disc.base = base;
  return disc;
}

Result<IsoSector> read_sector(DiscImage& disc, std::uint64_t n) {
  const auto offset = raw_offset(n, disc.base);
  if (!offset) return unexpected_eof();
  std::array<std::uint8_t, RAW_SECTOR_SIZE> raw;
  GW_CHECK(read_at(disc, *offset, raw.data(), raw.size()));
  // The mode byte is read from each sector, so an image may mix modes. With base 0, sector 16
  // starts at byte 37632, and its user data at 37648 or, in mode 2, 37656.
  const std::size_t user = raw[15] == 2 ? 24 : 16;
  IsoSector out;
  std::copy_n(raw.begin() + static_cast<std::ptrdiff_t>(user), out.size(), out.begin());
  return out;
}

Result<std::vector<IsoDirEntry>> read_iso_dir(DiscImage& disc, std::uint64_t lba,
                                              std::uint64_t size) {
  std::vector<IsoDirEntry> entries;
  // Rounds up without adding to `size` first, which could overflow: 2048 bytes take one sector,
  // 2049 take two.
  const std::uint64_t sectors = size / ISO_SECTOR_SIZE + (size % ISO_SECTOR_SIZE != 0);
  for (std::uint64_t i = 0; i < sectors; ++i) {
    if (lba > std::numeric_limits<std::uint64_t>::max() - i) return unexpected_eof();
    GW_TRY(const IsoSector sector, read_sector(disc, lba + i));
    std::size_t at = 0;
    while (at < ISO_SECTOR_SIZE) {
      const std::uint8_t length = sector[at];
      // Records do not cross sectors, so a zero length means the rest of this one is padding. Only
      // the inner loop ends, and the next sector is still read.
      if (length == 0) break;
      // The 33 fixed bytes must fit before the identifier length at byte 32 is read.
      if (!range_fits(at, 33, ISO_SECTOR_SIZE)) break;
      const std::size_t id_len = sector[at + 32];
      // A record shorter than its own fields, or running past the sector, ends the walk of
      // this sector: a well-formed directory holds neither.
      if (length < 33 + id_len || !range_fits(at + 33, id_len, ISO_SECTOR_SIZE)) break;
      std::string_view id(reinterpret_cast<const char*>(sector.data() + at + 33), id_len);
      // Drops the version suffix: "INTRO.SMK;1" becomes "INTRO.SMK". Without a ';' the whole
      // identifier is kept.
      id = id.substr(0, id.find(';'));
      entries.push_back(IsoDirEntry{.name = utf8_lossy(id),
                                    .lba = load_u32(sector, at + 2),
                                    .size = load_u32(sector, at + 10),
                                    .is_dir = (sector[at + 25] & 0x02) != 0});
      // The checks above ensure that `length` is at least 33, so the walk moves forward with each
      // record.
      at += length;
    }
  }
  return entries;
}

Result<std::vector<std::string>> extract_disc_dir(const fs::path& cue_path, std::string_view folder,
                                                  const fs::path& target) {
  GW_TRY(const CueSheet sheet, parse_cue(cue_path));
  const auto data_track = std::find_if(sheet.tracks.begin(), sheet.tracks.end(),
                                       [](const CueTrack& t) { return !t.audio; });
  if (data_track == sheet.tracks.end()) return not_found("no data track");
  // Sector numbers in the file system count from the start of the data track, so its INDEX 01
  // becomes the base of every read below.
  GW_TRY(DiscImage disc, DiscImage::open(sheet.image, data_track->index1));

  GW_TRY(const IsoSector pvd, read_sector(disc, 16));
  if (pvd[1] != 'C' || pvd[2] != 'D' || pvd[3] != '0' || pvd[4] != '0' || pvd[5] != '1')
    return invalid_data("no ISO 9660 filesystem");
  // The root record starts at byte 156 of the descriptor, so its extent is at 156 + 2 and its
  // length at 156 + 10.
  GW_TRY(const auto root, read_iso_dir(disc, load_u32(pvd, 158), load_u32(pvd, 166)));
  const auto dir = std::find_if(root.begin(), root.end(), [&](const IsoDirEntry& e) {
    return e.is_dir && ascii_iequal(e.name, folder);
  });
  if (dir == root.end()) return not_found(fmt::format("no {} folder on the disc", folder));

  std::error_code ec;
  // Done only after the folder is found, so a wrong disc leaves no empty target folder behind.
  fs::create_directories(target, ec);
  if (ec) return os_error(ec);
  GW_TRY(const auto entries, read_iso_dir(disc, dir->lba, dir->size));

  std::vector<std::string> written;
  for (const IsoDirEntry& e : entries) {
    if (e.is_dir || !ends_with_media_ext(e.name)) continue;
    // Tested after the extension, so an odd name stops the copy only when it belongs to a file
    // that would be written.
    if (!plain_file_name(e.name))
      return invalid_data(fmt::format("bad file name on the disc: {}", e.name));
    const std::uint64_t sectors = e.size / ISO_SECTOR_SIZE + (e.size % ISO_SECTOR_SIZE != 0);
    // The whole extent must lie in the image before anything is written for it.
    const auto first = raw_offset(e.lba, disc.base);
    // The `min` makes a start beyond the image leave zero bytes instead of wrapping. In an image
    // of 100 sectors, a file at raw sector 98 may take 2 sectors; 4097 bytes need 3 and are
    // refused.
    if (!first || sectors > (disc.size - std::min(disc.size, *first)) / RAW_SECTOR_SIZE)
      return unexpected_eof();
    GW_CHECK(copy_disc_file(disc, e, target / path_from_utf8(e.name)));
    written.push_back(e.name);
  }
  return written;
}

Result<std::size_t> rip_cd_tracks(const fs::path& cue_path, const fs::path& out_dir) {
  GW_TRY(const CueSheet sheet, parse_cue(cue_path));
  std::error_code ec;
  const std::uintmax_t image_size = fs::file_size(sheet.image, ec);
  if (ec) return os_error(ec);
  const std::uint64_t image_sectors = image_size / RAW_SECTOR_SIZE;
  fs::create_directories(out_dir, ec);
  if (ec) return os_error(ec);
  // Base 0, because CUE times already count raw sectors from the start of the image.
  GW_TRY(DiscImage disc, DiscImage::open(sheet.image, 0));

  std::size_t count = 0;
  Bytes piece;  // one buffer for every piece of every track
  for (std::size_t i = 0; i < sheet.tracks.size(); ++i) {
    const CueTrack& track = sheet.tracks[i];
    if (!track.audio) continue;
    const std::uint64_t start = track.index1;
    std::uint64_t end = image_sectors;
    if (i + 1 < sheet.tracks.size()) {
      const CueTrack& next = sheet.tracks[i + 1];
      // A track ends where the next one's pregap begins, or at its INDEX 01 when no pregap is
      // given. The last track runs to the end of the image, and a data track can serve as the next
      // one.
      end = next.index0.value_or(next.index1);
    }
    std::uint64_t length = 0;
    if (end > start) {
      // A track that runs past the image's end cannot be read whole.
      if (end > image_sectors) return unexpected_eof();
      // A track from sector 1000 to 1750 has 750 sectors, or 1764000 bytes, which is 10 seconds.
      // When `end` is not past `start`, the length stays 0 and the file holds only a header.
      length = (end - start) * RAW_SECTOR_SIZE;
    }
    // The track is copied in pieces: the header first (which refuses a track too long for
    // a WAV file before the file is made), then the sectors as they are read.
    GW_TRY(const Bytes header, wav_header(length));
    GW_TRY(AtomicFile f, create_file(out_dir / fmt::format("TRACK{:02}.WAV", track.number)));
    GW_CHECK(f.write(header));
    // Sized to the track when that is shorter than a full piece. A length of 0 gives an empty
    // buffer, but then the loop below does not run.
    piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(length, COPY_PIECE_BYTES)));
    for (std::uint64_t done = 0; done < length;) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, piece.size()));
      GW_CHECK(read_at(disc, start * RAW_SECTOR_SIZE + done, piece.data(), n));
      GW_CHECK(f.write(ByteSpan(piece.data(), n)));
      done += n;
    }
    GW_CHECK(f.commit());
    ++count;
  }
  return count;
}

Result<void> write_wav(const fs::path& path, ByteSpan pcm) {
  // Built before the file is created, so data too long for a WAV leaves the disk untouched.
  GW_TRY(const Bytes header, wav_header(pcm.size()));
  GW_TRY(AtomicFile f, create_file(path));
  GW_CHECK(f.write(header));
  GW_CHECK(f.write(pcm));
  return f.commit();
}

}  // namespace gw
