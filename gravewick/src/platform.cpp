#include "gravewick/platform.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "engine/text.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif
#ifdef _WIN32
#include <shellapi.h>  // after windows.h, whose types it uses
#endif

namespace gw {

std::vector<std::string> program_arguments(int argc, char** argv) {
#ifdef _WIN32
  int n = 0;
  if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n)) {
    std::vector<std::string> args;
    args.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) args.push_back(wide_to_utf8(wide[i]));
    LocalFree(wide);
    return args;
  }
#endif
  return std::vector<std::string>(argv, argv + argc);
}

void use_binary_standard_streams() {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
}

std::optional<std::string> environment_value(const char* name) {
#ifdef _WIN32
  // The program's variables have short ASCII names, kept on the stack: reading one that is not
  // set, as every frame does, allocates nothing.
  std::array<wchar_t, 64> short_name{};
  std::wstring long_name;
  const wchar_t* wide_name = short_name.data();
  const std::size_t length = std::strlen(name);
  if (length < short_name.size() &&
      std::all_of(name, name + length, [](unsigned char c) { return c < 0x80; })) {
    std::copy(name, name + length, short_name.begin());
  } else {
    long_name = utf8_to_wide(name);
    wide_name = long_name.c_str();
  }
  SetLastError(ERROR_SUCCESS);
  // The size the value needs, its terminating zero included; 0 when it is not set.
  DWORD size = GetEnvironmentVariableW(wide_name, nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(size, L'\0');
  for (;;) {
    const DWORD n = GetEnvironmentVariableW(wide_name, value.data(), size);
    if (n < size) {
      value.resize(n);
      return wide_to_utf8(value);
    }
    // Changed in between: a longer value.
    size = n;
    value.resize(size);
  }
#else
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
#endif
}

void sleep_precisely(std::chrono::nanoseconds duration) {
  if (duration <= std::chrono::nanoseconds::zero()) return;
#ifdef _WIN32
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif
  // Without the high-resolution kind (before Windows 10, version 1803) a timer of the system's
  // tick.
  HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                        TIMER_ALL_ACCESS);
  if (timer == nullptr) timer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
  if (timer != nullptr) {
    // A relative due time, in units of 100 ns, rounded up.
    LARGE_INTEGER due{};
    due.QuadPart = -static_cast<LONGLONG>((duration.count() + 99) / 100);
    const bool waited = SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE) &&
                        WaitForSingleObject(timer, INFINITE) == WAIT_OBJECT_0;
    CloseHandle(timer);
    if (waited) return;
  }
#endif
  std::this_thread::sleep_for(duration);
}

std::filesystem::path executable_path() {
#ifdef _WIN32
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (n == 0) return {};
    // A name that does not fit is cut short and fills the buffer.
    if (n < name.size()) {
      name.resize(n);
      return std::filesystem::path(name);
    }
    if (name.size() >= 32768) return {};
    name.resize(name.size() * 2);
  }
#else
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return self;
#endif
}

}  // namespace gw
