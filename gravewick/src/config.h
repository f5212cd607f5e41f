// The program's settings and gravewick.ini, the file they are read from and written to.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/error.h"

namespace gw {

// How an image is resampled into the window: by its nearest pixel, bilinear, or sharp
// bilinear (source pixels stay flat, blended only across a one-pixel band at their edges).
enum class UpscaleMode : std::uint8_t { Nearest = 0, Smooth = 1, Sharp = 2 };

// The file words "nearest", "smooth", "sharp".
std::string_view upscale_word(UpscaleMode mode);
// The labels "Nearest", "Smooth", "Sharp".
std::string_view upscale_label(UpscaleMode mode);

// The fixed output size: `Native` (the frame fills the window) or a custom size of at least
// 320 x 200.
class Resolution {
 public:
  static constexpr std::uint32_t MIN_WIDTH = 320;
  static constexpr std::uint32_t MIN_HEIGHT = 200;

  constexpr Resolution() = default;  // Native
  static constexpr Resolution native() { return {}; }
  // None when the size is below 320 x 200.
  static constexpr std::optional<Resolution> custom(std::uint32_t width, std::uint32_t height) {
    if (width < MIN_WIDTH || height < MIN_HEIGHT) return std::nullopt;
    Resolution r;
    r.width_ = width;
    r.height_ = height;
    return r;
  }

  constexpr bool is_native() const { return width_ == 0; }
  // 0 for Native.
  constexpr std::uint32_t width() const { return width_; }
  constexpr std::uint32_t height() const { return height_; }

  bool operator==(const Resolution&) const = default;

 private:
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
};

// The text written when no gravewick.ini exists.
extern const std::string_view DEFAULT_CONFIG_TEXT;

// A switch value: true only for "1", "on", "yes" and "true" (ASCII case ignored, white
// space around it trimmed).
bool parse_config_bool(std::string_view text);

// A number in the file's float syntax (optional sign, point, exponent); none for anything
// else and for values that are not finite (nan, inf).
std::optional<double> parse_config_float(std::string_view text);

// The largest side of a custom resolution; larger sides are capped to it.
inline constexpr std::uint32_t MAX_RESOLUTION_SIDE = 16384;
// The most pixels a custom resolution holds: an 8K display's, the most a frame is rendered at.
// A larger resolution shrinks to it, keeping its shape.
inline constexpr std::uint32_t LARGEST_DISPLAY_WIDTH = 7680;
inline constexpr std::uint32_t LARGEST_DISPLAY_HEIGHT = 4320;
inline constexpr std::uint64_t MAX_RESOLUTION_PIXELS =
    std::uint64_t{LARGEST_DISPLAY_WIDTH} * LARGEST_DISPLAY_HEIGHT;

struct Config;

// Why the settings file at `Config::config_path` was not read though it is there.
struct ConfigNotRead {
  std::uint64_t line = 0;  // the first line that is not UTF-8 text; 0: the file cannot be read
  std::string error;       // the system's text when it cannot be read

  // "line 3 is not UTF-8 text", or "it cannot be read (Permission denied)".
  std::string describe() const;
  bool operator==(const ConfigNotRead&) const = default;
};
struct Config {
  std::filesystem::path data_dir = ".";
  std::optional<std::string> start_map;
  std::filesystem::path config_path;
  bool fullscreen = true;
  std::uint32_t window_width = 1600;
  std::uint32_t window_height = 900;
  Resolution resolution;
  double render_scale = 1.0;
  UpscaleMode upscale = UpscaleMode::Sharp;
  std::uint64_t antialias = 0;  // 0 off, 1 2x, 2 4x
  std::uint32_t max_fps = 0;    // 0 unlimited
  double mouse_sensitivity = 0.35;
  bool invert_mouse = false;
  bool always_run = true;
  bool sound = true;
  bool music = true;
  double volume = 0.8;
  double music_volume = 0.6;
  std::int32_t skill = 2;
  // Set when the file at `config_path` is there but was not read: a line of it is not UTF-8
  // text (a file saved by an editor in another encoding), or it cannot be read. Its settings
  // were not used, and while this is set `save` writes nothing, so the file is never replaced
  // by settings it did not give.
  std::optional<ConfigNotRead> not_read;

  // Reads the file at `path`; never fails. A missing file is created with
  // DEFAULT_CONFIG_TEXT (a failed write is ignored); a file that cannot be read, is not a
  // plain file or is not UTF-8 gives the defaults and `not_read`; bad values fall back key by
  // key, and the result goes through `clamp_ranges`.
  static Config load(const std::filesystem::path& path);

  // Holds every setting that has a range to the range of its row of SETTING_RANGES, and a
  // custom resolution to MAX_RESOLUTION_SIDE on a side and MAX_RESOLUTION_PIXELS in all.
  // Values within their ranges are left as they are. Every path that sets a value (the file,
  // the command line, the menu) ends here.
  void clamp_ranges();

  // Writes every setting to `config_path`, replacing the file. Fails without writing when
  // `not_read` is set.
  Result<void> save() const;

  // The whole text that `save` writes.
  std::string to_text() const;

  bool operator==(const Config&) const = default;
};

// The range of one numeric setting: its key in the file, its field, and the least and the most
// it holds wherever its value comes from (the file, the command line, the menu).
struct SettingRange {
  std::string_view key;
  std::variant<std::uint32_t Config::*, std::uint64_t Config::*, std::int32_t Config::*,
               double Config::*>
      field;
  double least;
  double most;
};

// Every range the settings are held to. A window is never smaller than the 320 x 200 the HUD
// and the menu are laid out in, nor wider or taller than any display; the render scale is the
// range the frame uses, the mouse speed the menu's, a volume is a share of full level, and the
// skills are the five that level start knows.
inline constexpr SettingRange SETTING_RANGES[] = {
    {"window_width", &Config::window_width, Resolution::MIN_WIDTH, 8192},
    {"window_height", &Config::window_height, Resolution::MIN_HEIGHT, 8192},
    {"render_scale", &Config::render_scale, 0.1, 1.0},
    {"antialias", &Config::antialias, 0, 2},
    {"mouse_sensitivity", &Config::mouse_sensitivity, 0.05, 3.0},
    {"volume", &Config::volume, 0.0, 1.0},
    {"music_volume", &Config::music_volume, 0.0, 1.0},
    {"skill", &Config::skill, 0, 4},
};

// The row of SETTING_RANGES for `key` (a key without one does not compile where it is used
// as a constant).
constexpr const SettingRange& setting_range(std::string_view key) {
  for (const SettingRange& r : SETTING_RANGES)
    if (r.key == key) return r;
  throw "no such setting range";
}

inline constexpr std::uint32_t MIN_WINDOW_WIDTH =
    static_cast<std::uint32_t>(setting_range("window_width").least);
inline constexpr std::uint32_t MIN_WINDOW_HEIGHT =
    static_cast<std::uint32_t>(setting_range("window_height").least);
inline constexpr std::uint32_t MAX_WINDOW_SIDE =
    static_cast<std::uint32_t>(setting_range("window_width").most);
inline constexpr double MIN_RENDER_SCALE = setting_range("render_scale").least;
inline constexpr double MAX_RENDER_SCALE = setting_range("render_scale").most;
inline constexpr std::uint64_t MAX_ANTIALIAS =
    static_cast<std::uint64_t>(setting_range("antialias").most);
inline constexpr double MIN_MOUSE_SENSITIVITY = setting_range("mouse_sensitivity").least;
inline constexpr double MAX_MOUSE_SENSITIVITY = setting_range("mouse_sensitivity").most;
inline constexpr double MAX_VOLUME = setting_range("volume").most;
inline constexpr std::int32_t MIN_SKILL = static_cast<std::int32_t>(setting_range("skill").least);
inline constexpr std::int32_t MAX_SKILL = static_cast<std::int32_t>(setting_range("skill").most);

// The ranges as they read in the README: (key, "LEAST to MOST") for each row of
// SETTING_RANGES, then the custom resolution's.
std::vector<std::pair<std::string, std::string>> setting_range_texts();

}  // namespace gw
