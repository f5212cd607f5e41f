#include "testkit/scratch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "engine/fileio.h"
#include "engine/text.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#endif
#ifdef _WIN32
#include <tlhelp32.h>  // after windows.h, whose types they use
#include <winioctl.h>
#endif

namespace gw::testkit {
namespace {

// What became of a run: the program's exit status (-1 when it did not exit normally or could
// not be started), or that it was ended at its deadline.
struct Outcome {
  int status = -1;
  bool ended = false;
};

// The command line of a run as a reader takes it in: the program, then the arguments, each one
// that is empty or holds white space or a quote in double quotes.
std::string command_text(const std::filesystem::path& program,
                         const std::vector<std::string>& args) {
  std::string text = path_to_utf8(program);
  for (const std::string& a : args) {
    text += ' ';
    if (!a.empty() && a.find_first_of(" \t\n\"'") == std::string::npos) {
      text += a;
      continue;
    }
    text += '"';
    for (const char c : a) {
      if (c == '"' || c == '\\') text += '\\';
      text += c;
    }
    text += '"';
  }
  return text;
}

#ifdef _WIN32
// One argument of a command line as the C runtime splits it again (CommandLineToArgvW's rules):
// quoted when it holds a space, a tab or a quote, with the backslashes before a quote doubled.
std::wstring command_line_quote(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

// The process's environment block with the assignments ("NAME=value") put in place of the
// variables of those names (compared ignoring case, as Windows does).
std::wstring environment_block(const std::vector<std::string>& assignments) {
  std::vector<std::wstring> vars;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* p = block; *p != L'\0'; p += std::wcslen(p) + 1) vars.emplace_back(p);
    FreeEnvironmentStringsW(block);
  }
  // The name of "NAME=value"; a leading '=' belongs to the name ("=C:=C:\\work").
  const auto name_of = [](const std::wstring& var) {
    return ascii_upper(wide_to_utf8(var.substr(0, var.find(L'=', 1))));
  };
  for (const std::string& a : assignments) {
    const std::wstring wide = utf8_to_wide(a);
    const std::string name = name_of(wide);
    std::erase_if(vars, [&](const std::wstring& v) { return name_of(v) == name; });
    // A name without a value removes the variable.
    if (wide.find(L'=', 1) != std::wstring::npos) vars.push_back(wide);
  }
  std::wstring out;
  for (const std::wstring& v : vars) {
    out += v;
    out.push_back(L'\0');
  }
  out.push_back(L'\0');
  return out;
}

// A file handle the child inherits: standard input from NUL, output into a file.
HANDLE inheritable_file(const std::filesystem::path& path, bool write) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Starts the program with its standard streams: false, with the system's error code, when it
// could not be started.
bool start_process(const std::filesystem::path& program, std::wstring& command, std::wstring& block,
                   const std::filesystem::path& cwd, const std::filesystem::path& out,
                   const std::filesystem::path& err, PROCESS_INFORMATION& pi, DWORD& error) {
  HANDLE in_h = inheritable_file(L"NUL", false);
  HANDLE out_h = inheritable_file(out, true);
  HANDLE err_h = inheritable_file(err, true);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in_h;
  si.hStdOutput = out_h;
  si.hStdError = err_h;
  const bool started = in_h != INVALID_HANDLE_VALUE && out_h != INVALID_HANDLE_VALUE &&
                       err_h != INVALID_HANDLE_VALUE &&
                       CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                                      CREATE_UNICODE_ENVIRONMENT, block.data(),
                                      cwd.empty() ? nullptr : cwd.c_str(), &si, &pi);
  if (!started) error = GetLastError();
  for (HANDLE h : {in_h, out_h, err_h})
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  return started;
}

// Runs the program and waits for it until the deadline, when it is ended. When it could not be
// started, the reason is written to `err`.
Outcome run_and_wait(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const std::filesystem::path& cwd, const std::vector<std::string>& env,
                     const std::filesystem::path& out, const std::filesystem::path& err,
                     std::chrono::duration<double> deadline) {
  std::wstring command = command_line_quote(program.native());
  for (const auto& a : args) command += L" " + command_line_quote(utf8_to_wide(a));
  std::wstring block = environment_block(env);
  PROCESS_INFORMATION pi{};
  DWORD error = 0;
  // Under Wine on a busy machine a start can fail for a moment; a few tries ride that out.
  constexpr int START_TRIES = 3;
  bool started = false;
  for (int attempt = 0; attempt < START_TRIES && !started; ++attempt) {
    if (attempt > 0) Sleep(250);
    started = start_process(program, command, block, cwd, out, err, pi, error);
  }
  if (!started) {
    std::ofstream(err, std::ios::binary | std::ios::app)
        << "could not start " << path_to_utf8(program) << ": system error " << error << "\n";
    return {};
  }
  // Whole milliseconds, below INFINITE.
  const double ms = std::clamp(std::ceil(deadline.count() * 1000.0), 0.0, 4e9);
  Outcome outcome;
  if (WaitForSingleObject(pi.hProcess, static_cast<DWORD>(ms)) == WAIT_TIMEOUT) {
    TerminateProcess(pi.hProcess, 1);
    // It holds its output files open until it has gone; the end is not put off for long.
    constexpr DWORD GONE_WAIT_MS = 30000;
    WaitForSingleObject(pi.hProcess, GONE_WAIT_MS);
    outcome.ended = true;
  } else {
    DWORD code = 0;
    if (GetExitCodeProcess(pi.hProcess, &code)) outcome.status = static_cast<int>(code);
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return outcome;
}
#else
std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// Runs the program through the shell and waits for it until the deadline, when it is ended.
// The shell replaces itself with env and env with the program, so that the process started is
// the program's own and ending it leaves nothing running.
Outcome run_and_wait(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const std::filesystem::path& cwd, const std::vector<std::string>& env,
                     const std::filesystem::path& out, const std::filesystem::path& err,
                     std::chrono::duration<double> deadline) {
  std::string cmd;
  if (!cwd.empty()) cmd += "cd " + shell_quote(cwd.string()) + " && ";
  cmd += "exec env";
  // Removals first: env takes its options before the assignments.
  for (const auto& e : env)
    if (e.find('=') == std::string::npos) cmd += " -u " + shell_quote(e);
  for (const auto& e : env)
    if (e.find('=') != std::string::npos) cmd += " " + shell_quote(e);
  cmd += " " + shell_quote(program.string());
  for (const auto& a : args) cmd += " " + shell_quote(a);
  cmd += " </dev/null >" + shell_quote(out.string()) + " 2>" + shell_quote(err.string());
  const auto give_up = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(deadline);
  std::string shell = "/bin/sh";
  std::string option = "-c";
  char* argv[] = {shell.data(), option.data(), cmd.data(), nullptr};
  pid_t pid = 0;
  if (const int e = posix_spawn(&pid, shell.c_str(), nullptr, nullptr, argv, environ); e != 0) {
    std::ofstream(err, std::ios::binary | std::ios::app)
        << "could not start " << shell << ": " << std::generic_category().message(e) << "\n";
    return {};
  }
  // Checked at first often, since most runs are short, then every few milliseconds.
  std::chrono::microseconds pause{200};
  constexpr std::chrono::microseconds LONGEST_PAUSE{20000};
  int raw = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &raw, WNOHANG);
    if (done == pid) break;
    if (done == -1 && errno != EINTR) return {};
    if (std::chrono::steady_clock::now() >= give_up) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &raw, 0) == -1 && errno == EINTR) {
      }
      return {.ended = true};
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, LONGEST_PAUSE);
  }
  return {.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1};
}
#endif

}  // namespace

#ifdef _WIN32
FileSizeLimit::FileSizeLimit(std::uint64_t) {
  throw std::runtime_error(MISSING);
}

FileSizeLimit::~FileSizeLimit() = default;
#else
FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
  old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  rlimit r{};
  if (getrlimit(RLIMIT_FSIZE, &r) != 0) throw std::runtime_error("getrlimit failed");
  old_soft_ = r.rlim_cur;
  r.rlim_cur = static_cast<rlim_t>(bytes);
  if (setrlimit(RLIMIT_FSIZE, &r) != 0) throw std::runtime_error("setrlimit failed");
}

FileSizeLimit::~FileSizeLimit() {
  rlimit r{};
  getrlimit(RLIMIT_FSIZE, &r);
  r.rlim_cur = static_cast<rlim_t>(old_soft_);
  setrlimit(RLIMIT_FSIZE, &r);
  std::signal(SIGXFSZ, old_handler_);
}
#endif

ScratchDir::ScratchDir() {
  static std::atomic<unsigned> counter{0};
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  for (;;) {
    auto name = "gw-test-" + std::to_string(stamp) + "-" + std::to_string(counter++);
    path_ = std::filesystem::temp_directory_path() / name;
    if (std::filesystem::create_directory(path_)) break;
  }
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path ScratchDir::operator/(const std::string& name) const {
  return path_ / path_from_utf8(name);
}

std::filesystem::path ScratchDir::write(const std::string& name,
                                        std::span<const std::uint8_t> data) const {
  auto p = *this / name;
  std::filesystem::create_directories(p.parent_path());
  // A fixture that could not be written fails the test that asked for it (GoogleTest reports
  // the exception and its text), rather than letting it run on a missing file.
  if (auto written = write_file(p, data); !written)
    throw std::runtime_error("cannot write " + path_to_utf8(p) + ": " + written.error().message);
  return p;
}

std::filesystem::path ScratchDir::write(const std::string& name, const std::string& text) const {
  return write(name, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::filesystem::path ScratchDir::write_sparse(const std::string& name, std::uint64_t size) const {
  const auto p = write(name, std::span<const std::uint8_t>{});
#ifdef _WIN32
  // Windows reserves the disk space of a file whose length is set, unless the file is marked
  // sparse; its last byte is then written (Wine, too, reserves the space otherwise).
  HANDLE h = CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  bool done = h != INVALID_HANDLE_VALUE;
  if (done) {
    DWORD unused = 0;
    DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &unused, nullptr);
    if (size > 0) {
      LARGE_INTEGER last{};
      last.QuadPart = static_cast<LONGLONG>(size - 1);
      const char zero = 0;
      DWORD written = 0;
      done = SetFilePointerEx(h, last, nullptr, FILE_BEGIN) &&
             WriteFile(h, &zero, 1, &written, nullptr) && written == 1;
    }
    CloseHandle(h);
  }
  if (!done) throw std::runtime_error("cannot make the sparse file " + path_to_utf8(p));
#else
  std::filesystem::resize_file(p, size);  // throws when it cannot be done
#endif
  return p;
}

bool make_fifo(const std::filesystem::path& path) {
#ifdef _WIN32
  (void)path;
  return false;
#else
  return ::mkfifo(path.c_str(), 0600) == 0;
#endif
}

void set_read_only(const std::filesystem::path& path, bool read_only) {
  using std::filesystem::perms;
  // On Windows the library sets or clears the read-only attribute when every write bit goes
  // or comes back.
  std::filesystem::permissions(path, perms::owner_write | perms::group_write | perms::others_write,
                               std::filesystem::perm_options::remove);
  if (!read_only)
    std::filesystem::permissions(path, perms::owner_write, std::filesystem::perm_options::add);
}

bool names_ignore_case(const std::filesystem::path& folder) {
  const auto probe = folder / "gw-case-probe";
  if (auto written = write_file(probe, {}); !written)
    throw std::runtime_error("cannot write " + path_to_utf8(probe) + ": " +
                             written.error().message);
  std::error_code ec;
  const bool same = std::filesystem::exists(folder / "GW-CASE-PROBE", ec);
  std::filesystem::remove(probe, ec);
  return same;
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.push_back(path_to_utf8(e.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

RunResult run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& cwd, const std::vector<std::string>& env,
                      const RunStreams& streams, std::chrono::duration<double> deadline) {
  ScratchDir io;
  const auto out = streams.out.empty() ? io / "out" : streams.out;
  const auto err = streams.err.empty() ? io / "err" : streams.err;
  const Outcome outcome = run_and_wait(program, args, cwd, env, out, err, deadline);
  if (outcome.ended)
    throw std::runtime_error(command_text(program, args) + " ran past its deadline of " +
                             real_text(deadline.count()) + " s and was ended");
  RunResult r;
  r.status = outcome.status;
  r.out = read_text(io / "out");
  r.err = read_text(io / "err");
  return r;
}

std::int64_t current_process_id() {
#ifdef _WIN32
  return static_cast<std::int64_t>(GetCurrentProcessId());
#else
  return static_cast<std::int64_t>(::getpid());
#endif
}

bool process_running(std::int64_t id) {
#ifdef _WIN32
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(id));
  if (h == nullptr) return false;
  const bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  CloseHandle(h);
  return running;
#else
  return ::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
#endif
}

void wait_for_parent_end(std::chrono::duration<double> longest) {
#ifdef _WIN32
  DWORD parent = 0;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot != INVALID_HANDLE_VALUE) {
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
      if (entry.th32ProcessID == GetCurrentProcessId()) parent = entry.th32ParentProcessID;
    }
    CloseHandle(snapshot);
  }
  const double ms = std::clamp(std::ceil(longest.count() * 1000.0), 0.0, 4e9);
  HANDLE h = parent != 0 ? OpenProcess(SYNCHRONIZE, FALSE, parent) : nullptr;
  if (h == nullptr) {
    Sleep(static_cast<DWORD>(ms));
    return;
  }
  WaitForSingleObject(h, static_cast<DWORD>(ms));
  CloseHandle(h);
#else
  // A child whose parent has ended is handed to another process.
  const pid_t parent = ::getppid();
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(longest);
  while (::getppid() == parent && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
#endif
}

void set_env(const std::string& name, const std::string& value) {
#ifdef _WIN32
  const std::wstring wide_name = utf8_to_wide(name);
  const std::wstring wide_value = utf8_to_wide(value);
  // The C runtime's copy first (for getenv); the process's block last, which putting an empty
  // value into the runtime's copy would remove.
  _wputenv_s(wide_name.c_str(), wide_value.c_str());
  SetEnvironmentVariableW(wide_name.c_str(), wide_value.c_str());
#else
  ::setenv(name.c_str(), value.c_str(), 1);
#endif
}

void unset_env(const std::string& name) {
#ifdef _WIN32
  const std::wstring wide_name = utf8_to_wide(name);
  _wputenv_s(wide_name.c_str(), L"");
  SetEnvironmentVariableW(wide_name.c_str(), nullptr);
#else
  ::unsetenv(name.c_str());
#endif
}

void set_env_default(const std::string& name, const std::string& value) {
  if (std::getenv(name.c_str()) == nullptr) set_env(name, value);
}

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  set_env(name_, value);
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    set_env(name_, *old_);
  } else {
    unset_env(name_);
  }
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

Bytes read_bytes(const std::filesystem::path& path) {
  auto r = read_file(path);
  return r ? *r : Bytes{};
}

}  // namespace gw::testkit
