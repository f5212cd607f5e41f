// Whole-file reading and writing, and finding a file or a folder in a folder ignoring case.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/bytes.h"
#include "engine/error.h"

namespace gw {

// The error for an operating-system error number: kind NotFound for ENOENT, else Other,
// with the system's text for the number.
std::unexpected<Error> os_error(int err);
// The same for an error the file-system library reports, whichever system's numbers it holds.
std::unexpected<Error> os_error(const std::error_code& ec);

// A path from UTF-8 text (a command-line argument, a configuration value, a name read from a
// file). On Windows the text becomes the system's UTF-16 names (an invalid sequence becomes
// U+FFFD); elsewhere its bytes are the path's.
std::filesystem::path path_from_utf8(std::string_view text);
// A path as UTF-8 text, for messages and output. On Windows its UTF-16 names are converted (an
// unpaired surrogate becomes U+FFFD); elsewhere its bytes are decoded as `utf8_lossy` does.
std::string path_to_utf8(const std::filesystem::path& path);
// The same with '/' between the parts on every system ("./movie", "C:/Games/movie"), for
// output that reads the same on each.
std::string generic_path_to_utf8(const std::filesystem::path& path);

// An open C stream that is closed when its owner goes. The close's own result is lost there:
// a writer that must know it closes with `std::fclose(f.release())` itself.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opens a C stream with fopen's `mode` ("rb", "wb", "ab"); on Windows through the wide-character
// name, so that a path of any letters opens. None on failure, with errno set.
FilePtr open_file(const std::filesystem::path& path, const char* mode);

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
// its own memory instead of a buffer. When the file cannot be opened so (or has no fixed
// length: a pipe, a device), `open` gives none and the caller reads the file whole with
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
  FileAtOffsets(std::intptr_t handle, std::uint64_t size) : handle_(handle), size_(size) {}
  std::intptr_t handle_ = -1;  // the file descriptor, or on Windows the file's HANDLE
  std::uint64_t size_ = 0;
};

// Opens a file for reading that must be a plain file, without ever waiting: a FIFO or a
// device at the path is refused ("NAME is not a regular file"), and so is a folder ("NAME is a
// folder"), kind Other; a missing file gives kind NotFound. For the program's own files
// (settings, saves), where something else put in place of one must not stop the program.
Result<FilePtr> open_regular_file(const std::filesystem::path& path);

// `read_file_into` and `read_file` for a file that must be a plain file (`open_regular_file`).
Result<void> read_regular_file_into(const std::filesystem::path& path, Bytes& out,
                                    std::uint64_t max_bytes = READ_LIMIT_DEFAULT);
Result<Bytes> read_regular_file(const std::filesystem::path& path,
                                std::uint64_t max_bytes = READ_LIMIT_DEFAULT);

// Creates a folder and every missing folder above it. A failure gives the system's text, except
// where a link to nothing is in the way: "cannot make the folder FOLDER: LINK is a link to
// TARGET, which does not exist".
Result<void> create_folders(const std::filesystem::path& folder);

// Writes a whole file (created or truncated).
Result<void> write_file(const std::filesystem::path& path, std::span<const std::uint8_t> data);

// A file written piece by piece under a temporary name and put in its target's place only
// once it is whole: `commit` puts it on the disk, renames it over the target and puts the
// folder's entry on the disk, so that a failure or a crash at any moment leaves the old file
// (or none) or the new one at the target's name, never a part. A writer dropped before it
// commits, and a commit that fails, remove the temporary file.
//
// A target that exists is replaced only when it is a plain file that may be written: one whose
// permission bits let nobody write it (on Windows, one with the read-only attribute) or that
// this user may not write is refused ("NAME is read-only"), and so is anything that is not a
// plain file ("NAME is not a regular file", "NAME is a folder"), before anything is opened, so
// that a FIFO never holds the writer. The new file gets the permission bits of the file it
// replaces.
//
// The temporary file is made in the target's folder under a name no file has yet (see
// `replacement_temp_path`), created so that it can never open a file that exists, so no
// unrelated file is ever truncated. A target that is a symbolic link is followed to the file
// it names (link after link), which is the one replaced: the link itself stays. (Where the
// file-system library sees no links, as in the Windows build, a link is replaced as a file.)
class AtomicFile {
 public:
  static Result<AtomicFile> create(const std::filesystem::path& path);
  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&&) = delete;
  ~AtomicFile();

  // The open temporary file, for a writer that needs a stream (a buffer of its own, an encoder).
  std::FILE* stream() const { return file_.get(); }
  Result<void> write(std::span<const std::uint8_t> data);
  // A failure keeps the system's text and leaves the target untouched.
  Result<void> commit();

 private:
  AtomicFile(std::filesystem::path path, std::filesystem::path tmp, FilePtr file);
  void discard();

  std::filesystem::path path_;
  std::filesystem::path tmp_;
  FilePtr file_;
};

// The file a replacing write of `path` replaces: `path` itself, or when it is a symbolic link
// the file its links lead to (a relative link read from the link's folder). A link that cannot
// be read, or a chain of more than 40 links, gives the system's error.
Result<std::filesystem::path> replaced_file(const std::filesystem::path& path);

// A fresh name for a temporary file beside `target`: "NAME.TOKEN.N.tmp", where TOKEN is drawn
// at random once per run and N counts every such name the process has handed out. NAME is the
// target's name, cut short where the whole would pass `name_limit` (in the system's units of a
// name: bytes, or on Windows UTF-16 units), never inside a character.
std::filesystem::path replacement_temp_path(const std::filesystem::path& target,
                                            std::size_t name_limit = 255);
// The longest name the folder `folder` takes (255 where the system cannot say); on Windows
// also no longer than keeps the whole path below MAX_PATH.
std::size_t folder_name_limit(const std::filesystem::path& folder);

// Writes `data` through an `AtomicFile`: the target is replaced whole or not at all.
Result<void> write_file_atomic(const std::filesystem::path& path,
                               std::span<const std::uint8_t> data);

// The folder's entry named `name`, spelt as it is on disk: the entry of exactly that name,
// else the first in name order whose name equals `name` ignoring ASCII case (names that are not
// valid Unicode text skipped). A folder that cannot be listed gives `folder / name` when that
// path exists. None when nothing matches.
std::optional<std::filesystem::path> find_file_nocase(const std::filesystem::path& folder,
                                                      std::string_view name);
// Every sub-folder named `name` ignoring ASCII case, in the order `find_file_nocase` prefers
// them: the exact spelling first, then the others in name order. Only folders (and links to
// one) count, so that a file of the name hides no folder of another spelling. Where the file
// system keeps names that differ only in case apart, a caller can look in each in turn.
std::vector<std::filesystem::path> find_folders_nocase(const std::filesystem::path& folder,
                                                       std::string_view name);

}  // namespace gw
