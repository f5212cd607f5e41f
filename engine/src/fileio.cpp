#include "engine/fileio.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "engine/text.h"

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace gw {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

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

Result<void> read_file_into(const std::filesystem::path& path, Bytes& out) {
  out.clear();
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return os_error(EISDIR);
  errno = 0;
  FilePtr f(std::fopen(path.string().c_str(), "rb"));
  if (!f) return os_error(errno ? errno : EIO);
  // Read the length the file has now in one call, then whatever it may have grown by.
  std::uintmax_t expected = std::filesystem::file_size(path, ec);
  std::size_t have = 0;
  if (!ec && expected > 0 && expected < (std::uintmax_t{1} << 40)) {
    out.resize(static_cast<std::size_t>(expected));
    have = std::fread(out.data(), 1, out.size(), f.get());
    out.resize(have);
  }
  if (!std::ferror(f.get())) {
    std::uint8_t buf[65536];
    for (;;) {
      std::size_t n = std::fread(buf, 1, sizeof buf, f.get());
      out.insert(out.end(), buf, buf + n);
      if (n < sizeof buf) break;
    }
  }
  if (std::ferror(f.get())) {
    out.clear();
    return os_error(errno ? errno : EIO);
  }
  return {};
}

Result<Bytes> read_file(const std::filesystem::path& path) {
  Bytes out;
  GW_CHECK(read_file_into(path, out));
  return out;
}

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

Result<void> write_file_atomic(const std::filesystem::path& path,
                               std::span<const std::uint8_t> data) {
  std::filesystem::path tmp = path;
  tmp += ".tmp";
  return write_file_atomic(path, tmp, data);
}

Result<void> write_file_atomic(const std::filesystem::path& path, const std::filesystem::path& tmp,
                               std::span<const std::uint8_t> data) {
  auto fail_and_remove = [&](int err) {
    std::error_code ignored;
    std::filesystem::remove(tmp, ignored);
    return os_error(err ? err : EIO);
  };
  errno = 0;
  FilePtr f(std::fopen(tmp.string().c_str(), "wb"));
  if (!f) return os_error(errno ? errno : EIO);
  if (!data.empty() && std::fwrite(data.data(), 1, data.size(), f.get()) != data.size())
    return fail_and_remove(errno);
  if (std::fflush(f.get()) != 0 || !sync_file(f.get())) return fail_and_remove(errno);
  if (std::fclose(f.release()) != 0) return fail_and_remove(errno);
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(tmp, ignored);
    return fail(ec.value() == ENOENT ? ErrorKind::NotFound : ErrorKind::Other, ec.message());
  }
  sync_folder(path.parent_path());
  return {};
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
