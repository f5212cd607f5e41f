// What the program asks of the operating system besides files and windows: its arguments as
// UTF-8 text, standard streams written byte for byte, environment variables, sleeps shorter
// than a millisecond and its own file. Linux and Windows differ in each.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace gw {

// The program's arguments as UTF-8 text. On Windows they come from the system's wide-character
// command line: `argv` holds them in the ANSI code page, which loses every letter outside it.
// Elsewhere `argv` as it is.
std::vector<std::string> program_arguments(int argc, char** argv);

// Standard output and error written byte for byte: on Windows the C runtime would otherwise
// write every line feed as CR LF.
void use_binary_standard_streams();

// An environment variable's value, or none when it is not set; a variable set to the empty
// text has the empty value. On Windows it is read from the process's environment block (where
// a variable can be set to nothing), as UTF-8.
std::optional<std::string> environment_value(const char* name);

// Sleeps for `duration`, also when that is less than a millisecond; returns at once for none.
// On Windows the standard sleep returns at once for less than a millisecond and rounds longer
// ones up to the system timer's tick; a high-resolution waitable timer is used there instead.
void sleep_precisely(std::chrono::nanoseconds duration);

// The running executable's own file, or an empty path when the system does not tell.
std::filesystem::path executable_path();

}  // namespace gw
