#include "engine/fileio.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/text.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#endif

namespace gw {
namespace {

// Asks the system to put a written file's data on the disk.
bool sync_file(std::FILE* f) {
#ifdef _WIN32
  return _commit(_fileno(f)) == 0;
#else
  return fsync(fileno(f)) == 0;
#endif
}

// Puts a folder's entries (a rename into it) on the disk; where the system cannot, nothing.
void sync_folder(const std::filesystem::path& folder) {
#ifndef _WIN32
  int fd = ::open(folder.empty() ? "." : folder.string().c_str(), O_RDONLY);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
#else
  (void)folder;
#endif
}

}  // namespace

std::unexpected<Error> os_error(int err) {
  std::string msg = std::generic_category().message(err);
  return fail(err == ENOENT ? ErrorKind::NotFound : ErrorKind::Other, msg);
}

std::unexpected<Error> os_error(const std::error_code& ec) {
  bool missing = ec == std::errc::no_such_file_or_directory;
#ifdef _WIN32
  // The system's own numbers for a missing file or folder, however the library maps them.
  if (ec.category() == std::system_category())
    missing = missing || ec.value() == ERROR_FILE_NOT_FOUND || ec.value() == ERROR_PATH_NOT_FOUND;
#endif
  return fail(missing ? ErrorKind::NotFound : ErrorKind::Other, ec.message());
}

std::filesystem::path path_from_utf8(std::string_view text) {
#ifdef _WIN32
  return std::filesystem::path(utf8_to_wide(text));
#else
  return std::filesystem::path(std::string(text));
#endif
}

std::string path_to_utf8(const std::filesystem::path& path) {
#ifdef _WIN32
  return wide_to_utf8(path.native());
#else
  return utf8_lossy(path.native());
#endif
}

std::string generic_path_to_utf8(const std::filesystem::path& path) {
#ifdef _WIN32
  return wide_to_utf8(path.generic_wstring());
#else
  return path_to_utf8(path);  // '/' already
#endif
}

FilePtr open_file(const std::filesystem::path& path, const char* mode) {
#ifdef _WIN32
  return FilePtr(_wfopen(path.c_str(), utf8_to_wide(mode).c_str()));
#else
  return FilePtr(std::fopen(path.c_str(), mode));
#endif
}

namespace {

std::unexpected<Error> too_large(const std::filesystem::path& path, std::uint64_t size,
                                 std::uint64_t max_bytes) {
  const std::string name = path_to_utf8(path.filename());
  if (size == UINTMAX_MAX)  // a file without a length, read up to the bound
    return invalid_data(name + ": file too large (more than " + std::to_string(max_bytes) +
                        " bytes)");
  return invalid_data(name + ": file too large (" + std::to_string(size) + " bytes, at most " +
                      std::to_string(max_bytes) + ")");
}

std::unexpected<Error> out_of_memory(const std::filesystem::path& path) {
  return fail(ErrorKind::Other,
              path_to_utf8(path.filename()) + ": not enough memory to read the file");
}

// The body of `read_file_into`, which empties `out` when this fails. `out` keeps its length
// until the read: a buffer that already has the file's length is not filled before the read
// overwrites it.
Result<void> read_whole_file(const std::filesystem::path& path, Bytes& out, std::uint64_t max_bytes,
                             bool regular_only) {
  std::error_code ec;
  FilePtr f;
  if (regular_only) {
    GW_TRY(f, open_regular_file(path));
  } else {
    if (std::filesystem::is_directory(path, ec)) return os_error(EISDIR);
    errno = 0;
    f = open_file(path, "rb");
    if (!f) return os_error(errno ? errno : EIO);
  }
  // The length the file has now is checked before anything is allocated for it; a file that
  // has no length (a pipe, a device) is read in pieces up to the same bound.
  const std::uintmax_t expected = std::filesystem::file_size(path, ec);
  if (!ec && expected > max_bytes) return too_large(path, expected, max_bytes);
  try {
    if (!ec && expected > 0) {
      out.resize(static_cast<std::size_t>(expected));
      out.resize(std::fread(out.data(), 1, out.size(), f.get()));
    } else {
      out.clear();
    }
    // Then whatever the file may have grown by, never past the bound.
    if (!std::ferror(f.get())) {
      std::uint8_t buf[65536];
      for (;;) {
        const std::size_t n = std::fread(buf, 1, sizeof buf, f.get());
        if (n > max_bytes - out.size()) return too_large(path, UINTMAX_MAX, max_bytes);
        out.insert(out.end(), buf, buf + n);
        if (n < sizeof buf) break;
      }
    }
  } catch (const std::bad_alloc&) {
    out.clear();
    out.shrink_to_fit();
    return out_of_memory(path);
  }
  if (std::ferror(f.get())) return os_error(errno ? errno : EIO);
  return {};
}

std::unexpected<Error> not_regular(const std::filesystem::path& path, bool folder) {
  return fail(ErrorKind::Other,
              path_to_utf8(path.filename()) + (folder ? " is a folder" : " is not a regular file"));
}

}  // namespace

Result<FilePtr> open_regular_file(const std::filesystem::path& path) {
#ifdef _WIN32
  // No file of the disk makes an open wait; what is not one is refused by its kind first.
  std::error_code ec;
  const auto st = std::filesystem::status(path, ec);
  if (!ec && std::filesystem::exists(st) && !std::filesystem::is_regular_file(st))
    return not_regular(path, std::filesystem::is_directory(st));
  errno = 0;
  FilePtr f = open_file(path, "rb");
  if (!f) return os_error(errno ? errno : EIO);
  if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f.get())))) != FILE_TYPE_DISK)
    return not_regular(path, false);
  return f;
#else
  // Without O_NONBLOCK, opening a FIFO waits for a writer, for good when none comes.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return os_error(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const bool folder = S_ISDIR(st.st_mode);
    ::close(fd);
    return not_regular(path, folder);
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FilePtr f(::fdopen(fd, "rb"));
  if (!f) {
    const int err = errno;
    ::close(fd);
    return os_error(err ? err : EIO);
  }
  return f;
#endif
}

Result<void> read_file_into(const std::filesystem::path& path, Bytes& out,
                            std::uint64_t max_bytes) {
  auto read = read_whole_file(path, out, max_bytes, false);
  if (!read) out.clear();
  return read;
}

Result<Bytes> read_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  Bytes out;
  GW_CHECK(read_file_into(path, out, max_bytes));
  return out;
}

Result<void> read_regular_file_into(const std::filesystem::path& path, Bytes& out,
                                    std::uint64_t max_bytes) {
  auto read = read_whole_file(path, out, max_bytes, true);
  if (!read) out.clear();
  return read;
}

Result<Bytes> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  Bytes out;
  GW_CHECK(read_regular_file_into(path, out, max_bytes));
  return out;
}

Result<void> create_folders(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (!ec) return {};
  const std::error_code failure = ec;
  // A link to a folder that is not there (a drive not plugged in) makes the system say "File
  // exists": the link is named instead, with where it leads.
  std::filesystem::path at;
  for (const std::filesystem::path& part : folder) {
    at /= part;
    const auto own = std::filesystem::symlink_status(at, ec);
    if (ec || !std::filesystem::exists(own)) break;
    if (!std::filesystem::is_symlink(own) || std::filesystem::exists(at, ec)) continue;
    const std::filesystem::path to = std::filesystem::read_symlink(at, ec);
    return fail(ErrorKind::Other,
                fmt::format("cannot make the folder {}: {} is a link to {}, which does not exist",
                            path_to_utf8(folder), path_to_utf8(at),
                            ec ? std::string("nothing") : path_to_utf8(to)));
  }
  return os_error(failure);
}

#ifdef _WIN32
std::optional<FileAtOffsets> FileAtOffsets::open(const std::filesystem::path& path) {
  // A folder does not open without FILE_FLAG_BACKUP_SEMANTICS; a pipe or a device is no disk
  // file.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  LARGE_INTEGER size{};
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &size) || size.QuadPart < 0) {
    CloseHandle(h);
    return std::nullopt;
  }
  return FileAtOffsets(reinterpret_cast<std::intptr_t>(h),
                       static_cast<std::uint64_t>(size.QuadPart));
}

FileAtOffsets::FileAtOffsets(FileAtOffsets&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), size_(other.size_) {}

FileAtOffsets::~FileAtOffsets() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::optional<std::uint64_t> FileAtOffsets::read(std::uint64_t offset,
                                                 std::span<const std::span<std::uint8_t>> pieces) {
  // One positional read per piece, at most 1 GiB at a time; a short read goes on from where it
  // stopped, and one of nothing is the end of the file.
  std::uint64_t total = 0;
  for (const std::span<std::uint8_t> piece : pieces) {
    std::size_t done = 0;
    while (done < piece.size()) {
      const std::uint64_t at = offset + total;
      OVERLAPPED where{};
      where.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
      where.OffsetHigh = static_cast<DWORD>(at >> 32);
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(piece.size() - done, 1u << 30));
      DWORD got = 0;
      if (!ReadFile(reinterpret_cast<HANDLE>(handle_), piece.data() + done, want, &got, &where)) {
        if (GetLastError() == ERROR_HANDLE_EOF) return total;
        return std::nullopt;
      }
      if (got == 0) return total;
      done += got;
      total += got;
    }
  }
  return total;
}
#else
std::optional<FileAtOffsets> FileAtOffsets::open(const std::filesystem::path& path) {
  // O_NONBLOCK: a FIFO at the path is not waited on, and is then refused as no plain file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    ::close(fd);
    return std::nullopt;
  }
  return FileAtOffsets(fd, static_cast<std::uint64_t>(st.st_size));
}

FileAtOffsets::FileAtOffsets(FileAtOffsets&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), size_(other.size_) {}

FileAtOffsets::~FileAtOffsets() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

std::optional<std::uint64_t> FileAtOffsets::read(std::uint64_t offset,
                                                 std::span<const std::span<std::uint8_t>> pieces) {
  // One system read for up to this many pieces at a time; a short read (a signal, the end of
  // the file) goes on from where it stopped.
  constexpr std::size_t BATCH = 16;
  std::uint64_t total = 0;
  std::size_t next = 0;     // the first piece not yet read whole
  std::size_t done_in = 0;  // bytes of that piece already read
  while (next < pieces.size()) {
    std::array<iovec, BATCH> v{};
    int count = 0;
    for (std::size_t i = next; i < pieces.size() && count < static_cast<int>(BATCH); ++i) {
      const std::size_t skip = i == next ? done_in : 0;
      if (pieces[i].size() == skip) continue;
      v[static_cast<std::size_t>(count)] = {pieces[i].data() + skip, pieces[i].size() - skip};
      ++count;
    }
    if (count == 0) break;
    if (offset + total > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
      return std::nullopt;
    const ssize_t got =
        ::preadv(static_cast<int>(handle_), v.data(), count, static_cast<off_t>(offset + total));
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
    auto left = static_cast<std::size_t>(got);
    while (next < pieces.size() && left >= pieces[next].size() - done_in) {
      left -= pieces[next].size() - done_in;
      done_in = 0;
      ++next;
    }
    done_in += left;
  }
  return total;
}
#endif

Result<void> write_file(const std::filesystem::path& path, std::span<const std::uint8_t> data) {
  errno = 0;
  FilePtr f = open_file(path, "wb");
  if (!f) return os_error(errno ? errno : EIO);
  if (!data.empty() && std::fwrite(data.data(), 1, data.size(), f.get()) != data.size())
    return os_error(errno ? errno : EIO);
  if (std::fflush(f.get()) != 0) return os_error(errno ? errno : EIO);
  std::FILE* raw = f.release();
  if (std::fclose(raw) != 0) return os_error(errno ? errno : EIO);
  return {};
}

namespace {

// Drawn once per run, so that two runs writing into one folder choose different names.
std::string_view run_token() {
  static const std::string token = [] {
    std::uint64_t bits = 0;
    try {
      std::random_device rd;
      bits = (std::uint64_t{rd()} << 32) ^ rd();
    } catch (const std::exception&) {
      // No source of randomness: the clock still tells two runs apart.
    }
    bits ^= static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return fmt::format("{:016x}", bits);
  }();
  return token;
}

// What a replacing write finds at its target: nothing, or a plain file it may replace, with
// that file's permission bits.
struct ReplacedFile {
  bool exists = false;
  unsigned mode = 0;  // the permission bits (POSIX only)
};

// Refuses a target that exists and is no plain file this user may write, before anything is
// opened.
Result<ReplacedFile> check_replaceable(const std::filesystem::path& target) {
  const std::string name = path_to_utf8(target.filename());
#ifdef _WIN32
  const DWORD attrs = GetFileAttributesW(target.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return ReplacedFile{};  // the temporary file reports
  if ((attrs & FILE_ATTRIBUTE_DIRECTORY) != 0) return not_regular(target, true);
  std::error_code ec;
  const auto st = std::filesystem::status(target, ec);
  if (!ec && std::filesystem::exists(st) && !std::filesystem::is_regular_file(st))
    return not_regular(target, false);
  if ((attrs & FILE_ATTRIBUTE_READONLY) != 0) return fail(ErrorKind::Other, name + " is read-only");
  return ReplacedFile{.exists = true};
#else
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) return ReplacedFile{};  // the temporary file reports
  if (!S_ISREG(st.st_mode)) return not_regular(target, S_ISDIR(st.st_mode));
  // Bits that let nobody write mean the player write-protected the file, which holds for root
  // as well; otherwise the system says whether this user may write it.
  if ((st.st_mode & 0222) == 0 || (::access(target.c_str(), W_OK) != 0 && errno == EACCES))
    return fail(ErrorKind::Other, name + " is read-only");
  return ReplacedFile{.exists = true, .mode = static_cast<unsigned>(st.st_mode & 07777)};
#endif
}

// Creates `path` for writing only when no file of that name exists; none with errno set
// (EEXIST when one does). With `like` holding a file, the new one gets its permission bits.
FilePtr create_new_file(const std::filesystem::path& path, const ReplacedFile& like) {
#ifdef _WIN32
  (void)like;  // the attributes that count (read-only) were checked on the target
  const int fd =
      _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  FilePtr f(_wfdopen(fd, L"wb"));
#else
  // A new file gets the mode the process's file-creation mask allows; one replacing a file is
  // made private to the user first and then given that file's bits.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, like.exists ? 0600 : 0666);
  if (fd < 0) return nullptr;
  // A file system without permission bits refuses the change and keeps its own.
  if (like.exists) (void)::fchmod(fd, static_cast<mode_t>(like.mode));
  FilePtr f(::fdopen(fd, "wb"));
#endif
  if (!f) {
    const int err = errno;
#ifdef _WIN32
    _close(fd);
#else
    ::close(fd);
#endif
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    errno = err;
  }
  return f;
}

// More tries than names that could ever be taken by chance.
constexpr int TEMP_NAME_TRIES = 100;
// As many links as the system itself follows in one path.
constexpr int LINK_HOPS = 40;

}  // namespace

Result<std::filesystem::path> replaced_file(const std::filesystem::path& path) {
  std::filesystem::path at = path;
  for (int hop = 0; hop <= LINK_HOPS; ++hop) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(at, ec))) return at;
    std::filesystem::path next = std::filesystem::read_symlink(at, ec);
    if (ec) return os_error(ec);
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  return os_error(std::make_error_code(std::errc::too_many_symbolic_link_levels));
}

std::size_t folder_name_limit(const std::filesystem::path& folder) {
  constexpr std::size_t USUAL = 255;
#ifdef _WIN32
  // NTFS, FAT32 and exFAT alike take 255 UTF-16 units a name; and a whole path, folder and
  // separator included, stays below MAX_PATH, which the C runtime's calls keep to.
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(folder, ec);
  const std::size_t used = (ec ? folder : full).native().size() + 1;
  return used + USUAL < MAX_PATH ? USUAL : (used + 1 < MAX_PATH ? MAX_PATH - 1 - used : 1);
#else
  errno = 0;
  const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<std::size_t>(limit) : USUAL;
#endif
}

std::filesystem::path replacement_temp_path(const std::filesystem::path& target,
                                            std::size_t name_limit) {
  static std::atomic<std::uint64_t> counter{0};
  const std::filesystem::path::string_type suffix =
      path_from_utf8(fmt::format(".{}.{}.tmp", run_token(), counter.fetch_add(1))).native();
  std::filesystem::path::string_type name = target.filename().native();
  const std::size_t room = name_limit > suffix.size() ? name_limit - suffix.size() : 0;
  if (name.size() > room) {
    std::size_t cut = room;
    // Back to the start of a character: never between the halves of a surrogate pair, nor
    // inside a UTF-8 sequence.
#ifdef _WIN32
    if (cut > 0 && name[cut] >= 0xDC00 && name[cut] <= 0xDFFF) --cut;
#else
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
#endif
    name.resize(cut);
  }
  return target.parent_path() / std::filesystem::path(name + suffix);
}

Result<AtomicFile> AtomicFile::create(const std::filesystem::path& path) {
  GW_TRY(std::filesystem::path target, replaced_file(path));
  GW_TRY(const ReplacedFile replaced, check_replaceable(target));
  const std::size_t name_limit = folder_name_limit(target.parent_path());
  for (int attempt = 0; attempt < TEMP_NAME_TRIES; ++attempt) {
    std::filesystem::path tmp = replacement_temp_path(target, name_limit);
    errno = 0;
    FilePtr f = create_new_file(tmp, replaced);
    if (f) return AtomicFile(std::move(target), std::move(tmp), std::move(f));
    if (errno != EEXIST) return os_error(errno ? errno : EIO);
  }
  return os_error(EEXIST);
}

AtomicFile::AtomicFile(std::filesystem::path path, std::filesystem::path tmp, FilePtr file)
    : path_(std::move(path)), tmp_(std::move(tmp)), file_(std::move(file)) {}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : path_(std::move(other.path_)), tmp_(std::move(other.tmp_)), file_(std::move(other.file_)) {}

AtomicFile::~AtomicFile() {
  if (file_) discard();
}

void AtomicFile::discard() {
  file_.reset();
  std::error_code ignored;
  std::filesystem::remove(tmp_, ignored);
}

Result<void> AtomicFile::write(std::span<const std::uint8_t> data) {
  if (!file_) return os_error(EBADF);
  errno = 0;
  if (!data.empty() && std::fwrite(data.data(), 1, data.size(), file_.get()) != data.size())
    return os_error(errno ? errno : EIO);
  return {};
}

Result<void> AtomicFile::commit() {
  if (!file_) return os_error(EBADF);
  auto fail_and_discard = [&](int err) {
    discard();
    return os_error(err ? err : EIO);
  };
  errno = 0;
  if (std::fflush(file_.get()) != 0 || std::ferror(file_.get()) != 0)
    return fail_and_discard(errno);
  if (!sync_file(file_.get())) return fail_and_discard(errno);
  if (std::fclose(file_.release()) != 0) return fail_and_discard(errno);
  std::error_code ec;
  std::filesystem::rename(tmp_, path_, ec);
  if (ec) {
    discard();
    return os_error(ec);
  }
  sync_folder(path_.parent_path());
  return {};
}

Result<void> write_file_atomic(const std::filesystem::path& path,
                               std::span<const std::uint8_t> data) {
  GW_TRY(AtomicFile f, AtomicFile::create(path));
  GW_CHECK(f.write(data));
  return f.commit();
}

namespace {

// The name of a folder entry as text, or none when it is not valid Unicode text (bytes that are
// not UTF-8, or on Windows an unpaired surrogate).
std::optional<std::string> exact_name_text(const std::filesystem::path& name) {
#ifdef _WIN32
  const std::wstring& wide = name.native();
  const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(),
                                    static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0 && !wide.empty()) return std::nullopt;
  return wide_to_utf8(wide);
#else
  if (!is_valid_utf8(name.native())) return std::nullopt;
  return name.native();
#endif
}

// The folder's entries named `name` ignoring ASCII case, spelt as they are on disk: the entry of
// exactly that name first, then the others in name order (names that are not valid Unicode text
// skipped). With `folders_only` only folders (and links to one) count; with `first_only` the
// search ends at the first.
std::vector<std::filesystem::path> find_entries_nocase(const std::filesystem::path& folder,
                                                       std::string_view name, bool folders_only,
                                                       bool first_only) {
  const auto fits = [folders_only](const std::filesystem::path& path) {
    std::error_code ec;
    return !folders_only || std::filesystem::is_directory(path, ec);
  };
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) {
    // A folder whose entries cannot be listed may still let an entry of it be found by name.
    std::filesystem::path direct = folder / path_from_utf8(name);
    if (std::filesystem::exists(direct, ec) && fits(direct)) return {direct};
    return {};
  }
  // The name as it is on disk, also where the file system itself ignores case and a path of
  // any spelling would open the entry.
  std::optional<std::filesystem::path> exact;
  std::vector<std::pair<std::string, std::filesystem::path>> names;
  for (std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return {};
    std::optional<std::string> entry = exact_name_text(it->path().filename());
    if (!entry) continue;
    if (*entry == name && fits(it->path())) {
      if (first_only) return {it->path()};
      exact = it->path();
      continue;
    }
    names.emplace_back(std::move(*entry), it->path());
  }
  if (ec) return {};
  std::sort(names.begin(), names.end());
  std::vector<std::filesystem::path> found;
  if (exact) found.push_back(std::move(*exact));
  for (auto& [entry, path] : names) {
    if (!ascii_iequal(entry, name) || !fits(path)) continue;
    found.push_back(std::move(path));
    if (first_only) break;
  }
  return found;
}

}  // namespace

std::optional<std::filesystem::path> find_file_nocase(const std::filesystem::path& folder,
                                                      std::string_view name) {
  std::vector<std::filesystem::path> found = find_entries_nocase(folder, name, false, true);
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

std::vector<std::filesystem::path> find_folders_nocase(const std::filesystem::path& folder,
                                                       std::string_view name) {
  return find_entries_nocase(folder, name, true, false);
}

}  // namespace gw
