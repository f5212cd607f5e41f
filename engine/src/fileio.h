// Whole-file reading and writing, and finding a file in a folder ignoring case.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "engine/bytes.h"
#include "engine/error.h"

namespace gw {

// The error for an operating-system error number: kind NotFound for ENOENT, else Other,
// with the system's text for the number.
std::unexpected<Error> os_error(int err);

// Reads a whole file. A missing file gives kind NotFound; other failures kind Other. The
// message is the operating system's text for the failure.
Result<Bytes> read_file(const std::filesystem::path& path);

// The same into `out`, which is resized to the file's length; its capacity is kept, so a
// caller reading many files can reuse one buffer. On failure `out` is left empty.
Result<void> read_file_into(const std::filesystem::path& path, Bytes& out);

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
