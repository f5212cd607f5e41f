// Scratch folders and running the built program, for tests that work on real files.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/bytes.h"

namespace gw::testkit {

// A fresh, empty folder under the system temporary folder, removed with everything in it
// when the object goes away.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Names are UTF-8 text, as the program's own are.
  std::filesystem::path operator/(const std::string& name) const;
  // Writes a file below the folder (creating sub-folders) and returns its path. A failed
  // write throws, which fails the test.
  std::filesystem::path write(const std::string& name, std::span<const std::uint8_t> data) const;
  std::filesystem::path write(const std::string& name, const std::string& text) const;
  // A file of `size` zero bytes that takes no disk space (a sparse file, its length set
  // without writing): for the bounds of whole-file reads. Replaces a file of that name.
  std::filesystem::path write_sparse(const std::string& name, std::uint64_t size) const;

 private:
  std::filesystem::path path_;
};

// While it lives, no file this process writes can grow past `bytes`: a write beyond that fails
// (EFBIG) as a write to a full disk does, instead of ending the process. The limit before it
// comes back when it goes. Windows has no such limit: there `AVAILABLE` is false and making
// one throws.
class FileSizeLimit {
 public:
#ifdef _WIN32
  static constexpr bool AVAILABLE = false;
#else
  static constexpr bool AVAILABLE = true;
#endif
  // The reason a test gives when it skips for want of the limit.
  static constexpr const char* MISSING =
      "needs a limit on the size of the files a process "
      "writes (setrlimit): Windows has none";
  explicit FileSizeLimit(std::uint64_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  std::uint64_t old_soft_ = 0;
  void (*old_handler_)(int) = nullptr;
};

// Folder names as players have them, for the tests that a data, saves or screenshot folder
// may be named with any letters: plain ASCII, accented Latin letters with a space, CJK letters.
// `name` is the test case's name, `folder` the folder's name as UTF-8.
struct FolderName {
  const char* name;
  const char* folder;
};
inline constexpr FolderName FOLDER_NAMES[] = {
    {"Ascii", "gloam"},
    {"AccentsAndSpace", "Mes Donn\u00e9es"},
    {"Cjk", "\u30b2\u30fc\u30e0\u30c7\u30fc\u30bf"},
};

// Whether the file system of `folder` takes names that differ only in case for one name (as
// Windows' does), tried with a file of its own that is removed again.
bool names_ignore_case(const std::filesystem::path& folder);

// Makes a FIFO (a named pipe) at `path`: false where the system has none (Windows) or the
// call fails. Opening one blocks until the other end is opened, which a program's own files
// must never wait for.
bool make_fifo(const std::filesystem::path& path);

// Takes every write permission from a file (on Windows: sets its read-only attribute), as a
// player does to protect it; or gives the owner's back.
void set_read_only(const std::filesystem::path& path, bool read_only);

// The names of the entries of `folder` as UTF-8 text, sorted.
std::vector<std::string> names_in(const std::filesystem::path& folder);

struct RunResult {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Where a run's standard output and error go instead of being captured, such as "/dev/full"
// for a stream whose every write fails; empty means captured.
struct RunStreams {
  std::filesystem::path out;
  std::filesystem::path err;
};

// How long a program run by `run_program` may take unless the caller gives another deadline:
// many times the slowest run on a loaded machine, under the sanitizers and Wine too, and well
// within a test's own deadline (TEST_DEADLINE_SECONDS), so that a hung program is named.
inline constexpr std::chrono::duration<double> PROGRAM_DEADLINE{300};

// Runs `program` with `args` in `cwd` (the current folder when empty), with extra
// environment assignments ("NAME=value") and removals (a "NAME" alone), and captures stdout,
// stderr and the exit status (a stream sent elsewhere by `streams` reads back empty). A program
// still running at `deadline` is ended, and a std::runtime_error that names it, its arguments
// and the deadline is thrown, which fails the test.
RunResult run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& cwd = {},
                      const std::vector<std::string>& env = {}, const RunStreams& streams = {},
                      std::chrono::duration<double> deadline = PROGRAM_DEADLINE);

// This process's id, as the system numbers its processes.
std::int64_t current_process_id();
// Whether the process of that id is still there: running, or (on Linux) ended but not yet
// waited for by its parent.
bool process_running(std::int64_t id);
// Waits until the process that started this one has ended, `longest` at most: a child that a
// test leaves hanging on purpose goes when the program that waits for it goes.
void wait_for_parent_end(std::chrono::duration<double> longest);

// Sets or removes an environment variable of this process, where the program's own reading of
// the environment sees it. A variable set to the empty text exists with that value, on Windows
// too (where the C runtime's own copy of the environment cannot hold one).
void set_env(const std::string& name, const std::string& value);
void unset_env(const std::string& name);
// Sets it only where the environment has no variable of that name, so that one given by the
// caller (SDL's drivers, say) wins.
void set_env_default(const std::string& name, const std::string& value);

// An environment variable set for the object's lifetime, then put back as it was.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

std::string read_text(const std::filesystem::path& path);
Bytes read_bytes(const std::filesystem::path& path);

}  // namespace gw::testkit
