// Whole-file reading and writing, and finding a file in a folder ignoring case.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "engine/bytes.h"
#include "engine/error.h"

namespace gw {

// The error for an operating-system error number: kind NotFound for ENOENT, else Other,
// with the system's text for the number.
std::unexpected<Error> os_error(int err);

// An open C stream that is closed when its owner goes. The close's own result is lost there:
// a writer that must know it closes with `std::fclose(f.release())` itself.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

inline constexpr std::uint64_t MIB = std::uint64_t{1} << 20;

// Every whole-file read has a bound that no real file of its kind comes near; the readers'
// headers name theirs (RFF_FILE_LIMIT, ART_FILE_LIMIT, ...). This one is for files of no
// particular kind: saved games, configuration, anything a tool is pointed at.
inline constexpr std::uint64_t READ_LIMIT_DEFAULT = 256 * MIB;

// Reads a whole file of at most `max_bytes` bytes. A missing file gives kind NotFound, with
// the operating system's text; a larger file gives kind InvalidData, "NAME: file too large
// (N bytes, at most M)", before anything is allocated for it; memory that cannot be had and
// other failures kind Other.
Result<Bytes> read_file(const std::filesystem::path& path,
                        std::uint64_t max_bytes = READ_LIMIT_DEFAULT);

// The same into `out`, which is resized to the file's length; its capacity is kept, so a
// caller reading many files can reuse one buffer. On failure `out` is left empty.
Result<void> read_file_into(const std::filesystem::path& path, Bytes& out,
                            std::uint64_t max_bytes = READ_LIMIT_DEFAULT);

// A file open for reads at given offsets, for a reader that puts parts of a file straight into
// its own memory instead of a buffer. Where the system has no such reads (or the file has no
// fixed length: a pipe, a device), `open` gives none and the caller reads the file whole with
// `read_file_into`, which also reports every failure.
class FileAtOffsets {
 public:
  static std::optional<FileAtOffsets> open(const std::filesystem::path& path);
  FileAtOffsets(FileAtOffsets&& other) noexcept;
  FileAtOffsets& operator=(FileAtOffsets&&) = delete;
  ~FileAtOffsets();

  // The file's length when it was opened.
  std::uint64_t size() const { return size_; }
  // Reads from `offset` on into each piece in turn; the number of bytes read, fewer than the
  // pieces hold only at the end of the file, or none on a read failure.
  std::optional<std::uint64_t> read(std::uint64_t offset,
                                    std::span<const std::span<std::uint8_t>> pieces);

 private:
  FileAtOffsets(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// Writes a whole file (created or truncated).
Result<void> write_file(const std::filesystem::path& path, std::span<const std::uint8_t> data);

// Writes to a temporary file beside `path` (its name with ".tmp" appended), then as below.
Result<void> write_file_atomic(const std::filesystem::path& path,
                               std::span<const std::uint8_t> data);
// Writes `data` to `tmp`, puts it on the disk, renames it over `path` and puts the folder's
// entry on the disk, so that a crash at any moment leaves the old file or the new one. A
// failure keeps the system's text, leaves `path` untouched and removes `tmp`.
Result<void> write_file_atomic(const std::filesystem::path& path, const std::filesystem::path& tmp,
                               std::span<const std::uint8_t> data);

// `folder / name` when that path exists; otherwise the folder's entry whose name equals
// `name` ignoring ASCII case (entries tried in name order, names that are not valid UTF-8
// skipped). None when nothing matches or the folder cannot be listed.
std::optional<std::filesystem::path> find_file_nocase(const std::filesystem::path& folder,
                                                      std::string_view name);

}  // namespace gw
