// What start-up uses: the command-line options, the data-folder probe, the level list (from
// the game INI's episode sections, else the archive's maps), the intro movies, and `fatal`,
// which the App's opening of its window shares.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/rff.h"
#include "gravewick/config.h"

namespace gw {

struct QueuedMovie;
struct Resources;

// The intro movies in play order: (movie file, soundtrack file).
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 2> INTRO_MOVIES{{
    {"LOGO.SMK", "LOGO811M.WAV"},
    {"PUB.SMK", "PUB.WAV"},
}};

inline constexpr std::string_view USAGE_LINE =
    "gravewick [--data DIR] [--map E1M1] [--windowed] [--scale 0.5] [--maxfps 60] [--nosound]";
inline constexpr std::string_view USAGE_TOOLS_LINE =
    "tools: gravewick rff-list FILE | rff-extract RFF NAME OUT | map-info RFF | shot DATA MAP "
    "OUT.png [W H]";

// Applies the options of `args` (argument 0 is the program) to `config`, left to right, and
// holds the result to the settings' ranges (`Config::clamp_ranges`). Returns true when "-h"
// or "--help" was met (the scan stops there).
bool apply_options(std::span<const std::string> args, Config& config);

// The "--map" value without its trailing ".map" and then ".MAP" suffixes.
std::string strip_map_suffix(std::string_view name);

// The data-folder candidates: the configured folder, ".", then the executable's folder and
// its subfolder "gloam" when that folder is known.
std::vector<std::filesystem::path> data_dir_candidates(const Config& config,
                                                       const std::filesystem::path& exe_dir);

// The first candidate holding the main archive as a file (its name matched ignoring case).
std::optional<std::filesystem::path> find_data_dir(
    std::span<const std::filesystem::path> candidates);

// The names of the entries whose extension is exactly "MAP", in directory order.
std::vector<std::string> list_rff_maps(std::span<const RffEntry> entries);

// The "mapN = NAME" values of the [episode...] sections of a game INI text, in file order,
// upper-cased; entries with an empty name are left out.
std::vector<std::string> level_list_from_ini_text(std::string_view text);

// The level list of start-up: the list of the game INI's text (none when the text is not
// UTF-8), else the archive's maps sorted by bytes.
std::vector<std::string> build_level_list(std::string_view ini_text,
                                          std::span<const RffEntry> entries);
// The same from the resource set's GLOAM.INI and main archive.
std::vector<std::string> build_level_list(const Resources& resources);

// Ends the program on an error it cannot go on from (no window, no event loop): what stdout
// holds first, then "{what}: {error}" on stderr, and exit status 2.
[[noreturn]] void fatal(std::string_view what, std::string_view error);

// The position of the first entry equal to `name` ignoring ASCII case; none when none is.
std::optional<std::uint64_t> find_level_index(std::span<const std::string> list,
                                              std::string_view name);

// The intro movies that exist in the data folder, each with its soundtrack when that exists.
std::vector<QueuedMovie> resolve_intro_movies(
    const std::filesystem::path& data_dir,
    std::span<const std::pair<std::string_view, std::string_view>> movies);

// The two lines printed when no candidate holds the main archive, naming the running
// executable's file and the configuration file.
std::string missing_data_message(std::string_view exe_name, const std::filesystem::path& ini);
// The same when the configuration file was there but not read: its data_dir was not used, and
// the second line says so instead of pointing to it.
std::string missing_data_message(std::string_view exe_name, const std::filesystem::path& ini,
                                 const ConfigNotRead& not_read);

// The line printed at start-up when the configuration file was there but not read: the file,
// why (the first line that is not UTF-8 text), and that its settings were not used.
std::string config_not_read_message(const std::filesystem::path& ini,
                                    const ConfigNotRead& not_read);

// The whole program after the tools: returns the exit status (0, or 1 after a start-up
// failure; a failure of the window system ends the process with its own status).
int run_game(std::span<const std::string> args);

}  // namespace gw
