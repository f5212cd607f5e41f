// The program's settings and gravewick.ini, the file they are read from and written to.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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
// The largest antialias index (4x).
inline constexpr std::uint64_t MAX_ANTIALIAS = 2;

// The ranges the settings are held to, wherever a value comes from: the file, the command
// line or the menu (`Config::clamp_ranges`). A window side beyond what any display shows
// would only cost memory; the render scale is the range the frame uses, the mouse speed the
// menu's, and a volume is a share of full level.
inline constexpr std::uint32_t MAX_WINDOW_SIDE = 8192;
inline constexpr double MIN_RENDER_SCALE = 0.1;
inline constexpr double MAX_RENDER_SCALE = 1.0;
inline constexpr double MIN_MOUSE_SENSITIVITY = 0.05;
inline constexpr double MAX_MOUSE_SENSITIVITY = 3.0;
inline constexpr double MAX_VOLUME = 1.0;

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

  // Reads the file at `path`; never fails. A missing file is created with
  // DEFAULT_CONFIG_TEXT (a failed write is ignored); a file that cannot be read or is not
  // UTF-8 gives the defaults; bad values fall back key by key, and the result goes through
  // `clamp_ranges`.
  static Config load(const std::filesystem::path& path);

  // Holds every setting that has a range to it: the window sides to MAX_WINDOW_SIDE, the
  // sides of a custom resolution to MAX_RESOLUTION_SIDE, the antialias index to
  // MAX_ANTIALIAS, and the render scale, the mouse speed and the volumes to their ranges
  // above. Values within their ranges are left as they are. Every path that sets a value
  // (the file, the command line, the menu) ends here.
  void clamp_ranges();

  // Writes every setting to `config_path`, replacing the file.
  Result<void> save() const;

  // The whole text that `save` writes.
  std::string to_text() const;

  bool operator==(const Config&) const = default;
};

}  // namespace gw
