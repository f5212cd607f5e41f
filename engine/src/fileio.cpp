#include "engine/fileio.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/text.h"

#ifdef _WIN32
#include <io.h>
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

// Creates or truncates a file for writing, by its wide-character name where the system has one.
FilePtr open_for_writing(const std::filesystem::path& path) {
#ifdef _WIN32
  return FilePtr(_wfopen(path.c_str(), L"wb"));
#else
  return FilePtr(std::fopen(path.c_str(), "wb"));
#endif
}

}  // namespace

std::unexpected<Error> os_error(int err) {
  std::string msg = std::generic_category().message(err);
  return fail(err == ENOENT ? ErrorKind::NotFound : ErrorKind::Other, msg);
}

namespace {

std::unexpected<Error> too_large(const std::filesystem::path& path, std::uint64_t size,
                                 std::uint64_t max_bytes) {
  const std::string name = utf8_lossy(path.filename().string());
  if (size == UINTMAX_MAX)  // a file without a length, read up to the bound
    return invalid_data(name + ": file too large (more than " + std::to_string(max_bytes) +
                        " bytes)");
  return invalid_data(name + ": file too large (" + std::to_string(size) + " bytes, at most " +
                      std::to_string(max_bytes) + ")");
}

std::unexpected<Error> out_of_memory(const std::filesystem::path& path) {
  return fail(ErrorKind::Other,
              utf8_lossy(path.filename().string()) + ": not enough memory to read the file");
}

// The body of `read_file_into`, which empties `out` when this fails. `out` keeps its length
// until the read: a buffer that already has the file's length is not filled before the read
// overwrites it.
Result<void> read_whole_file(const std::filesystem::path& path, Bytes& out,
                             std::uint64_t max_bytes) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return os_error(EISDIR);
  errno = 0;
  FilePtr f(std::fopen(path.string().c_str(), "rb"));
  if (!f) return os_error(errno ? errno : EIO);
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

}  // namespace

Result<void> read_file_into(const std::filesystem::path& path, Bytes& out,
                            std::uint64_t max_bytes) {
  auto read = read_whole_file(path, out, max_bytes);
  if (!read) out.clear();
  return read;
}

Result<Bytes> read_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  Bytes out;
  GW_CHECK(read_file_into(path, out, max_bytes));
  return out;
}

#ifdef _WIN32
std::optional<FileAtOffsets> FileAtOffsets::open(const std::filesystem::path&) {
  return std::nullopt;
}
FileAtOffsets::FileAtOffsets(FileAtOffsets&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}
FileAtOffsets::~FileAtOffsets() = default;
std::optional<std::uint64_t> FileAtOffsets::read(std::uint64_t,
                                                 std::span<const std::span<std::uint8_t>>) {
  return std::nullopt;
}
#else
std::optional<FileAtOffsets> FileAtOffsets::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    ::close(fd);
    return std::nullopt;
  }
  return FileAtOffsets(fd, static_cast<std::uint64_t>(st.st_size));
}

FileAtOffsets::FileAtOffsets(FileAtOffsets&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

FileAtOffsets::~FileAtOffsets() {
  if (fd_ >= 0) ::close(fd_);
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
    const ssize_t got = ::preadv(fd_, v.data(), count, static_cast<off_t>(offset + total));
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
  FilePtr f(std::fopen(path.string().c_str(), "wb"));
  if (!f) return os_error(errno ? errno : EIO);
  if (!data.empty() && std::fwrite(data.data(), 1, data.size(), f.get()) != data.size())
    return os_error(errno ? errno : EIO);
  if (std::fflush(f.get()) != 0) return os_error(errno ? errno : EIO);
  std::FILE* raw = f.release();
  if (std::fclose(raw) != 0) return os_error(errno ? errno : EIO);
  return {};
}

Result<AtomicFile> AtomicFile::create(const std::filesystem::path& path,
                                      const std::filesystem::path& tmp) {
  std::error_code ec;
  const auto st = std::filesystem::status(path, ec);
  const bool in_place = !ec && std::filesystem::exists(st) &&
                        !std::filesystem::is_regular_file(st) && !std::filesystem::is_directory(st);
  errno = 0;
  FilePtr f = open_for_writing(in_place ? path : tmp);
  if (!f) return os_error(errno ? errno : EIO);
  return AtomicFile(path, in_place ? std::filesystem::path() : tmp, std::move(f));
}

Result<AtomicFile> AtomicFile::create(const std::filesystem::path& path) {
  std::filesystem::path tmp = path;
  tmp += ".tmp";
  return create(path, tmp);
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
  if (tmp_.empty()) return;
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
  if (tmp_.empty()) {
    if (std::fclose(file_.release()) != 0) return os_error(errno ? errno : EIO);
    return {};
  }
  if (!sync_file(file_.get())) return fail_and_discard(errno);
  if (std::fclose(file_.release()) != 0) return fail_and_discard(errno);
  std::error_code ec;
  std::filesystem::rename(tmp_, path_, ec);
  if (ec) {
    discard();
    return fail(ec.value() == ENOENT ? ErrorKind::NotFound : ErrorKind::Other, ec.message());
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

Result<void> write_file_atomic(const std::filesystem::path& path, const std::filesystem::path& tmp,
                               std::span<const std::uint8_t> data) {
  GW_TRY(AtomicFile f, AtomicFile::create(path, tmp));
  GW_CHECK(f.write(data));
  return f.commit();
}

std::optional<std::filesystem::path> find_file_nocase(const std::filesystem::path& folder,
                                                      std::string_view name) {
  std::error_code ec;
  std::filesystem::path direct = folder / std::filesystem::path(std::string(name));
  if (std::filesystem::exists(direct, ec)) return direct;
  std::vector<std::string> names;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  for (std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::nullopt;
    std::string entry = it->path().filename().string();
    if (is_valid_utf8(entry)) names.push_back(std::move(entry));
  }
  std::sort(names.begin(), names.end());
  for (const auto& entry : names)
    if (ascii_iequal(entry, name)) return folder / entry;
  return std::nullopt;
}

}  // namespace gw
