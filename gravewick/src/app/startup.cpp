/*
 * Turns the command line and the settings file into a running game. The run loads the settings,
 * lays the options over them, looks for the data folder, loads the resources and a level, and then
 * brings up video and the event loop. Each step uses what the earlier ones produced, so the order
 * matters: an option can change the data folder that is searched, and the level list comes out of
 * the loaded resources. The helpers work on plain values such as spans and text, and `run_game`
 * joins them and picks the exit status.
 */
#include "gravewick/app/startup.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "engine/fileio.h"
#include "engine/text.h"
#include "game/play/level_start.h"
#include "game/resources.h"
#include "gravewick/app/app.h"
#include "gravewick/app/window.h"
#include "gravewick/movie/movie.h"
#include "gravewick/platform.h"

namespace gw {

namespace {

// The size is tested first because `substr` throws when its start lies past the end, and the
// unsigned subtraction would wrap for a short `s`.
bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The file name of the running executable, for the messages that name it.
std::string executable_name(std::span<const std::string> args) {
  // Three sources in order: the path of the executable itself, then the first argument, then a
  // fixed name, so the messages have a name to show even with no arguments.
  const std::filesystem::path self = executable_path();
  if (self.has_filename()) return path_to_utf8(self.filename());
  if (!args.empty()) {
    const std::filesystem::path p = path_from_utf8(args.front());
    if (p.has_filename()) return path_to_utf8(p.filename());
  }
  return "gravewick";
}

}  // namespace

// Standard output is flushed first so that earlier text comes out before the error. `std::exit`
// does not unwind the stack, so destructors of the callers' locals do not run. Status 2 sets these
// failures apart from the 1 that `run_game` returns.
[[noreturn]] void fatal(std::string_view what, std::string_view error) {
  std::fflush(stdout);
  std::fputs(fmt::format("{}: {}\n", what, error).c_str(), stderr);
  std::exit(2);
}

// Repeated suffixes go too, lower case first: "E1M1.MAP.map" becomes "E1M1.MAP" in the first loop
// and "E1M1" in the second.
std::string strip_map_suffix(std::string_view name) {
  while (ends_with(name, ".map")) name.remove_suffix(4);
  while (ends_with(name, ".MAP")) name.remove_suffix(4);
  return std::string(name);
}

namespace {

// A folder given on the command line is meant from the working folder. It is made absolute
// here because the settings file, which keeps it once a setting is saved, reads a relative
// folder from its own folder.
std::filesystem::path command_line_folder(const std::string& arg) {
  const std::filesystem::path p = path_from_utf8(arg);
  std::error_code ec;
  std::filesystem::path full = p.empty() ? p : std::filesystem::absolute(p, ec);
  // When the working folder cannot be resolved, the path is kept as it was typed; an empty
  // argument stays empty.
  return ec || full.empty() ? p : full;
}

// The scan of `apply_options`, values as they read.
bool scan_options(std::span<const std::string> args, Config& config) {
  // Starts at 1 because the first argument is the program's name. Unknown arguments are passed
  // over without a message.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // The shortest option, "-h", has 2 characters and the longest, "--windowed", has 10, so other
    // lengths cannot match.
    if (a.size() < 2 || a.size() > 10) continue;
    const bool has_value = i + 1 < args.size();
    // Help ends the scan at once: options before it have been applied, those after it are not
    // looked at.
    if (a == "-h" || a == "--help") return true;
    if (a == "--data" || a == "-data") {
      // `++i` consumes the value, so it is not scanned as an option itself. An option that comes
      // last, with no value after it, changes nothing.
      if (has_value) config.data_dir = command_line_folder(args[++i]);
    } else if (a == "--map" || a == "-map") {
      if (has_value) config.start_map = strip_map_suffix(args[++i]);
    } else if (a == "--scale") {
      // Text that does not parse gives full scale here, and 0 for the frame limit below, in place
      // of the value from the settings file.
      if (has_value) config.render_scale = parse_config_float(args[++i]).value_or(1.0);
    } else if (a == "--maxfps") {
      if (has_value) config.max_fps = parse_int<std::uint32_t>(args[++i]).value_or(0);
    } else if (a == "--nosound") {
      config.sound = false;
    } else if (a == "--windowed") {
      config.fullscreen = false;
    }
  }
  return false;
}

}  // namespace

bool apply_options(std::span<const std::string> args, Config& config) {
  const bool help = scan_options(args, config);
  // The scan stores numbers as typed, so the clamp has to follow it; it also runs when help was
  // asked for.
  config.clamp_ranges();
  return help;
}

std::vector<std::filesystem::path> data_dir_candidates(const Config& config,
                                                       const std::filesystem::path& exe_dir) {
  // The order is the priority, since `find_data_dir` takes the first match. An unknown executable
  // folder adds nothing; joined with "gloam" it would name a folder relative to the working one.
  std::vector<std::filesystem::path> c{config.data_dir, "."};
  if (!exe_dir.empty()) {
    c.push_back(exe_dir);
    c.push_back(exe_dir / "gloam");
  }
  return c;
}

std::optional<std::filesystem::path> find_data_dir(
    std::span<const std::filesystem::path> candidates) {
  for (const auto& dir : candidates) {
    const auto archive = find_file_nocase(dir, "GLOAM.RFF");
    if (!archive) continue;
    std::error_code ec;
    // A folder that happens to carry the archive's name is not the archive.
    if (std::filesystem::is_regular_file(*archive, ec)) return dir;
  }
  return std::nullopt;
}

std::vector<std::string> list_rff_maps(std::span<const RffEntry> entries) {
  std::vector<std::string> maps;
  for (const RffEntry& e : entries)
    if (e.ext == "MAP") maps.push_back(e.name);
  return maps;
}

std::vector<std::string> level_list_from_ini_text(std::string_view text) {
  std::vector<std::string> list;
  bool in_episode = false;
  while (const std::optional<IniLine> line = take_ini_line(text)) {
    if (line->text.starts_with('[')) {
      const std::string header = ascii_lower(line->text);
      // Any other header ends the episode, so map keys under it are ignored until the next episode
      // header.
      in_episode = header.size() >= 8 && header.starts_with("[episode");
      continue;
    }
    if (!in_episode || !line->has_value) continue;
    const std::string key = ascii_lower(line->key);
    if (!key.starts_with("map")) continue;
    // Past the "map" prefix just digits may follow: "Map3" passes, "mapname" does not. The list
    // keeps the order of the lines, not that of the numbers.
    if (!std::all_of(key.begin() + 3, key.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    std::string value = ascii_upper(line->value);
    // An empty entry names no level.
    if (value.empty()) continue;
    list.push_back(std::move(value));
  }
  return list;
}

// Text that is not valid UTF-8 counts as having no levels, and the archive's maps stand in. They
// are sorted as text, so "E1M10" comes before "E1M2".
std::vector<std::string> build_level_list(std::string_view ini_text,
                                          std::span<const RffEntry> entries) {
  std::vector<std::string> list;
  if (is_valid_utf8(ini_text)) list = level_list_from_ini_text(ini_text);
  if (list.empty()) {
    list = list_rff_maps(entries);
    std::sort(list.begin(), list.end());
  }
  return list;
}

std::vector<std::string> build_level_list(const Resources& resources) {
  return build_level_list(resources.ini_text, resources.rff.entries);
}

std::optional<std::uint64_t> find_level_index(std::span<const std::string> list,
                                              std::string_view name) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (ascii_iequal(list[i], name)) return i;
  return std::nullopt;
}

std::vector<QueuedMovie> resolve_intro_movies(
    const std::filesystem::path& data_dir,
    std::span<const std::pair<std::string_view, std::string_view>> movies) {
  std::vector<QueuedMovie> queued;
  // A movie that is not found is left out, while one whose sound is not found is still queued.
  for (const auto& [movie, sound] : movies) {
    auto movie_path = find_movie_file(data_dir, movie);
    if (!movie_path) continue;
    QueuedMovie q;
    q.movie_path = std::move(*movie_path);
    q.sound_path = find_movie_file(data_dir, sound);
    queued.push_back(std::move(q));
  }
  return queued;
}

std::string missing_data_message(std::string_view exe_name, const std::filesystem::path& ini) {
  return fmt::format(
      "Gravewick needs the files from your original Gloam installation (GLOAM.RFF, "
      "SOUNDS.RFF, TILES*.ART...).\n"
      "Copy them next to {}, or set data_dir in {} or pass --data DIR.\n",
      exe_name, path_to_utf8(ini));
}

std::string missing_data_message(std::string_view exe_name, const std::filesystem::path& ini,
                                 const ConfigNotRead& not_read) {
  return fmt::format(
      "Gravewick needs the files from your original Gloam installation (GLOAM.RFF, "
      "SOUNDS.RFF, TILES*.ART...).\n"
      "Copy them next to {}, or pass --data DIR: {} was not read ({}), so its data_dir was not "
      "used.\n",
      exe_name, path_to_utf8(ini), not_read.describe());
}

std::string config_not_read_message(const std::filesystem::path& ini,
                                    const ConfigNotRead& not_read) {
  // A line number above 0 points at text that could not be read as UTF-8; otherwise the file
  // itself could not be read, and the closing advice changes to match.
  return fmt::format(
      "{}: {}; its settings were not used, and settings changed in the menu will not be saved "
      "until {}\n",
      path_to_utf8(ini), not_read.describe(),
      not_read.line > 0 ? "it is saved as UTF-8 text" : "it can be read");
}

int run_game(std::span<const std::string> args) {
  // Configuration first, before any option is looked at.
  const std::filesystem::path exe_dir = executable_dir();
  const std::filesystem::path ini =
      exe_dir.empty() ? std::filesystem::path("gravewick.ini") : exe_dir / "gravewick.ini";
  Config config = Config::load(ini);
  if (config.not_read) std::fputs(config_not_read_message(ini, *config.not_read).c_str(), stderr);

  if (apply_options(args, config)) {
    std::fputs((std::string(USAGE_LINE) + "\n").c_str(), stdout);
    std::fputs((std::string(USAGE_TOOLS_LINE) + "\n").c_str(), stdout);
    // A failed flush, such as on a full disk, makes the status 1 although the help was asked for
    // correctly.
    return std::fflush(stdout) == 0 ? 0 : 1;
  }

  const auto candidates = data_dir_candidates(config, executable_dir());
  const auto data_dir = find_data_dir(candidates);
  if (!data_dir) {
    const std::string message =
        config.not_read ? missing_data_message(executable_name(args), ini, *config.not_read)
                        : missing_data_message(executable_name(args), ini);
    std::fputs(message.c_str(), stderr);
    return 1;
  }

  auto resources = load_resources(*data_dir);
  if (!resources) {
    std::fputs(fmt::format("Failed to load game data from {}: {}\n", path_to_utf8(*data_dir),
                           resources.error().message)
                   .c_str(),
               stderr);
    return 1;
  }

  std::vector<std::string> levels = build_level_list(*resources);
  std::string name = config.start_map ? *config.start_map
                                      : (levels.empty() ? std::string("E1M1") : levels.front());
  // A start map outside the list is still loaded by its name; just its position falls back to 0.
  const std::uint64_t index = find_level_index(levels, name).value_or(0);

  auto game = start_level_default_skill(*resources, name);
  if (!game) {
    std::fputs(fmt::format("Failed to load map {}: {}\n", name, game.error().message).c_str(),
               stderr);
    return 1;
  }

  if (auto video = init_video(); !video) fatal("event loop", video.error().message);
  // A game that nobody can see would run until it is killed: no display is a window failure.
  if (auto display = require_display(); !display) fatal("gravewick", display.error().message);

  // Taken before `config` is moved into the App below; `resources` is moved as well, which is why
  // the movie search reads the App's copy.
  const bool no_start_map = !config.start_map.has_value();
  auto app = std::make_unique<App>(std::move(config), std::move(*resources), std::move(*game),
                                   std::move(levels), index);
  // With a start map the game begins in the level, with no menu and no intro movies.
  app->menu_movies.menu_open = no_start_map;
  if (no_start_map) {
    for (QueuedMovie& m : resolve_intro_movies(app->resources.data_dir, INTRO_MOVIES))
      app->menu_movies.movie_queue.push_back(std::move(m));
  }

  EventLoop loop;
  run_event_loop(*app, loop);
  // Locals are destroyed in reverse order, which would end `loop` first; the reset destroys the
  // App while the loop still exists.
  app.reset();
  return 0;
}

}  // namespace gw
