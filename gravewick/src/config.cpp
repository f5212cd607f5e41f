#include "gravewick/config.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <system_error>
#include <type_traits>

#include "engine/fileio.h"
#include "engine/numeric.h"
#include "engine/text.h"

// gravewick.ini: UTF-8 lines of "key = value". Keys ignore ASCII case; ';' starts a comment
// anywhere in a line. Unknown keys and lines without '=' are skipped; a bad value falls back
// by a fixed rule per key; the last line of a key decides.

namespace gw {

std::string_view upscale_word(UpscaleMode mode) {
  switch (mode) {
    case UpscaleMode::Nearest:
      return "nearest";
    case UpscaleMode::Smooth:
      return "smooth";
    case UpscaleMode::Sharp:
      return "sharp";
  }
  return "sharp";
}

std::string_view upscale_label(UpscaleMode mode) {
  switch (mode) {
    case UpscaleMode::Nearest:
      return "Nearest";
    case UpscaleMode::Smooth:
      return "Smooth";
    case UpscaleMode::Sharp:
      return "Sharp";
  }
  return "Sharp";
}

namespace {

// A float value; a bad one keeps `previous`.
double read_float(std::string_view value, double previous) {
  return parse_config_float(value).value_or(previous);
}

// A window side; a bad one keeps `previous`.
std::uint32_t read_window_side(std::string_view value, std::uint32_t previous) {
  return parse_int<std::uint32_t>(value).value_or(previous);
}

Resolution parse_resolution(std::string_view value) {
  const std::string lower = ascii_lower(value);
  const std::string_view text = lower;
  const std::size_t x = text.find('x');
  if (x == std::string_view::npos) return Resolution::native();
  const auto w = parse_int<std::uint32_t>(trim_unicode_space(text.substr(0, x)));
  const auto h = parse_int<std::uint32_t>(trim_unicode_space(text.substr(x + 1)));
  if (!w || !h) return Resolution::native();
  return Resolution::custom(*w, *h).value_or(Resolution::native());
}

// One key of gravewick.ini: the comment lines written above it, its value in the text a
// missing file is created with, how a line sets it and how a save writes it. A key whose
// `write` gives none (no start map) is written commented out with its default value.
struct ConfigKey {
  std::string_view name;
  std::string_view comment;  // whole lines, each ended by "\n"; empty for none
  std::string_view default_value;
  bool commented_by_default = false;
  void (*read)(Config& c, const std::filesystem::path& base, std::string_view value);
  std::optional<std::string> (*write)(const Config& c);
};

std::string switch_text(bool b) {
  return b ? "1" : "0";
}

// The keys in the order of the file. Each row's default value is what a `Config` starts with.
constexpr ConfigKey CONFIG_KEYS[] = {
    {"data_dir",
     "; Gravewick configuration\n"
     "; Path to your ORIGINAL Gloam installation (folder with GLOAM.RFF, SOUNDS.RFF, "
     "TILES*.ART)\n",
     ".", false,
     [](Config& c, const std::filesystem::path& base, std::string_view v) {
       // A path with a root ("D:\Games", and on Windows also "\Games" on the current drive)
       // names a folder of its own; any other is taken from the configuration file's folder.
       const std::filesystem::path p = path_from_utf8(v);
       c.data_dir = p.has_root_path() ? p : base / p;
     },
     [](const Config& c) -> std::optional<std::string> { return path_to_utf8(c.data_dir); }},
    {"fullscreen", "", "1", false,
     [](Config& c, const std::filesystem::path&, std::string_view v) {
       c.fullscreen = parse_config_bool(v);
     },
     [](const Config& c) -> std::optional<std::string> { return switch_text(c.fullscreen); }},
    {"window_width", "", "1600", false,
     [](Config& c, const std::filesystem::path&, std::string_view v) {
       c.window_width = read_window_side(v, c.window_width);
     },
     [](const Config& c) -> std::optional<std::string> {
       return fmt::format("{}", c.window_width);
     }},
    {"window_height", "", "900", false,
     [](Config& c, const std::filesystem::path&, std::string_view v) {
       c.window_height = read_window_side(v, c.window_height);
     },
     [](const Config& c) -> std::optional<std::string> {
       return fmt::format("{}", c.window_height);
     }},
    {"resolution", "; native, or a size like 1920x1080 (the image is fitted to the window)\n",
     "native", false,
     [](Config& c, const std::filesystem::path&, std::string_view v) {
       c.resolution = parse_resolution(v);
     },
     [](const Config& c) -> std::optional<std::string> {
       const Resolution r = c.resolution;
       return r.is_native() ? std::string("native") : fmt::format("{}x{}", r.width(), r.height());
     }},
    {"render_scale",
     "; 1.0 renders at the full resolution; lower values trade sharpness for speed\n", "1.0", false,
     [](Config& c, const std::filesystem::path&, std::string_view v) {
       c.render_scale = read_float(v, c.render_scale);
     },
     [](const Config& c) -> std::optional<std::string> { return real_text(c.render_scale); }},
    {"upscale", "; nearest, smooth or sharp: how the image is scaled to the window\n", "sharp",
     false,
     [](Config& c, const std::filesystem::path&, std::string_view v) {
       const std::string word = ascii_lower(v);
       if (word == "nearest") c.upscale = UpscaleMode::Nearest;
       if (word == "smooth") c.upscale = UpscaleMode::Smooth;
       if (word == "sharp") c.upscale = UpscaleMode::Sharp;
     },
     [](const Config& c) -> std::optional<std::string> {
       return std::string(upscale_word(c.upscale));
     }},
    {"antialias", "; anti-aliasing (supersampling): 0 = off, 1 = 2x, 2 = 4x\n", "0", false,
     [](Config& c, const std::filesystem::path&, std::string_view v) {
       c.antialias = parse_int<std::uint64_t>(v).value_or(0);
     },
     [](const Config& c) -> std::optional<std::string> { return fmt::format("{}", c.antialias); }},
    {"max_fps", "; frame-rate cap: 0 = unlimited, or e.g. 60 / 120 / 144\n", "0", false,
     [](Config& c, const std::filesystem::path&, std::string_view v) {
       c.max_fps = parse_int<std::uint32_t>(v).value_or(0);
     },
     [](const Config& c) -> std::optional<std::string> { return fmt::format("{}", c.max_fps); }},
    {"mouse_sensitivity", "", "0.35", false,
     [](Config& c, const std::filesystem::path&, std::string_view v) {
       c.mouse_sensitivity = read_float(v, c.mouse_sensitivity);
     },
     [](const Config& c) -> std::optional<std::string> { return real_text(c.mouse_sensitivity); }},
    {"invert_mouse", "", "0", false,
     [](Config& c, const std::filesystem::path&, std::string_view v) {
       c.invert_mouse = parse_config_bool(v);
     },
     [](const Config& c) -> std::optional<std::string> { return switch_text(c.invert_mouse); }},
    {"always_run", "", "1", false,
     [](Config& c, const std::filesystem::path&, std::string_view v) {
       c.always_run = parse_config_bool(v);
     },
     [](const Config& c) -> std::optional<std::string> { return switch_text(c.always_run); }},
    {"sound", "", "1", false,
     [](Config& c, const std::filesystem::path&, std::string_view v) {
       c.sound = parse_config_bool(v);
     },
     [](const Config& c) -> std::optional<std::string> { return switch_text(c.sound); }},
    {"music", "", "1", false,
     [](Config& c, const std::filesystem::path&, std::string_view v) {
       c.music = parse_config_bool(v);
     },
     [](const Config& c) -> std::optional<std::string> { return switch_text(c.music); }},
    {"volume", "", "0.8", false,
     [](Config& c, const std::filesystem::path&, std::string_view v) {
       c.volume = read_float(v, c.volume);
     },
     [](const Config& c) -> std::optional<std::string> { return real_text(c.volume); }},
    {"music_volume", "", "0.6", false,
     [](Config& c, const std::filesystem::path&, std::string_view v) {
       c.music_volume = read_float(v, c.music_volume);
     },
     [](const Config& c) -> std::optional<std::string> { return real_text(c.music_volume); }},
    {"skill", "", "2", false,
     [](Config& c, const std::filesystem::path&, std::string_view v) {
       c.skill = parse_int<std::int32_t>(v).value_or(c.skill);
     },
     [](const Config& c) -> std::optional<std::string> { return fmt::format("{}", c.skill); }},
    {"start_map", "", "E1M1", true,
     [](Config& c, const std::filesystem::path&, std::string_view v) {
       c.start_map = std::string(v);
     },
     [](const Config& c) { return c.start_map; }},
};

// The text a missing file is created with, built from the table at compile time.
constexpr std::size_t default_text_size() {
  std::size_t n = 0;
  for (const ConfigKey& k : CONFIG_KEYS) {
    n += k.comment.size() + (k.commented_by_default ? 2 : 0) + k.name.size() + 3 +
         k.default_value.size() + 1;
  }
  return n;
}

constexpr auto DEFAULT_TEXT_CHARS = [] {
  std::array<char, default_text_size()> out{};
  std::size_t at = 0;
  const auto put = [&](std::string_view piece) {
    for (char ch : piece) out[at++] = ch;
  };
  for (const ConfigKey& k : CONFIG_KEYS) {
    put(k.comment);
    if (k.commented_by_default) put("; ");
    put(k.name);
    put(" = ");
    put(k.default_value);
    put("\n");
  }
  return out;
}();

constexpr std::string_view DEFAULT_TEXT(DEFAULT_TEXT_CHARS.data(), DEFAULT_TEXT_CHARS.size());
static_assert(DEFAULT_TEXT.size() == 731);

const ConfigKey* find_config_key(std::string_view name) {
  for (const ConfigKey& k : CONFIG_KEYS)
    if (k.name == name) return &k;
  return nullptr;
}

}  // namespace

const std::string_view DEFAULT_CONFIG_TEXT = DEFAULT_TEXT;

// The float syntax of `parse_double`; nan and inf keep the key's default.
std::optional<double> parse_config_float(std::string_view text) {
  const std::optional<double> value = parse_double(text);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

bool parse_config_bool(std::string_view text) {
  const std::string_view t = trim_unicode_space(text);
  return ascii_iequal(t, "1") || ascii_iequal(t, "on") || ascii_iequal(t, "yes") ||
         ascii_iequal(t, "true");
}

Config Config::load(const std::filesystem::path& path) {
  Config c;
  c.config_path = path;

  // Something other than a plain file (a FIFO) is refused, never waited on.
  auto bytes = read_regular_file(path);
  if (!bytes) {
    if (bytes.error().kind == ErrorKind::NotFound) {
      const std::string_view text = DEFAULT_CONFIG_TEXT;
      (void)write_file(path,
                       std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    } else {
      c.not_read = ConfigNotRead{.error = bytes.error().message};
    }
    return c;
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (const std::optional<Utf8Fault> fault = find_utf8_fault(text)) {
    const std::string_view before = text.substr(0, fault->index);
    c.not_read = ConfigNotRead{
        .line = 1 + static_cast<std::uint64_t>(std::count(before.begin(), before.end(), '\n'))};
    return c;
  }

  const std::filesystem::path base =
      path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");

  std::string_view rest = text;
  while (const std::optional<IniLine> line = take_ini_line(rest)) {
    if (!line->has_value) continue;
    if (const ConfigKey* k = find_config_key(ascii_lower(line->key))) k->read(c, base, line->value);
  }
  c.clamp_ranges();
  return c;
}

namespace {

// A custom resolution within MAX_RESOLUTION_SIDE on a side and MAX_RESOLUTION_PIXELS in all; a
// larger one shrinks by one factor on both sides, so that its shape stays.
Resolution held_resolution(Resolution r) {
  if (r.is_native()) return r;
  std::uint64_t w = std::min(r.width(), MAX_RESOLUTION_SIDE);
  std::uint64_t h = std::min(r.height(), MAX_RESOLUTION_SIDE);
  if (w * h > MAX_RESOLUTION_PIXELS) {
    const double f =
        std::sqrt(static_cast<double>(MAX_RESOLUTION_PIXELS) / static_cast<double>(w * h));
    w = saturate_trunc<std::uint64_t>(static_cast<double>(w) * f);
    h = saturate_trunc<std::uint64_t>(static_cast<double>(h) * f);
    while (w * h > MAX_RESOLUTION_PIXELS) (w > h ? w : h) -= 1;
  }
  return Resolution::custom(static_cast<std::uint32_t>(std::max<std::uint64_t>(w, 1)),
                            static_cast<std::uint32_t>(std::max<std::uint64_t>(h, 1)))
      .value_or(Resolution::native());
}

}  // namespace

void Config::clamp_ranges() {
  // No reader gives a value that is not a number; should one be set all the same, it takes
  // the setting's default.
  const Config defaults;
  for (const SettingRange& r : SETTING_RANGES) {
    std::visit(
        [&](auto field) {
          auto& v = this->*field;
          using T = std::remove_reference_t<decltype(v)>;
          if constexpr (std::is_floating_point_v<T>) {
            v = std::isnan(v) ? defaults.*field : std::clamp(v, r.least, r.most);
          } else {
            v = std::clamp(v, static_cast<T>(r.least), static_cast<T>(r.most));
          }
        },
        r.field);
  }
  resolution = held_resolution(resolution);
}

std::string ConfigNotRead::describe() const {
  if (line > 0) return fmt::format("line {} is not UTF-8 text", line);
  return fmt::format("it cannot be read ({})", error);
}

std::vector<std::pair<std::string, std::string>> setting_range_texts() {
  std::vector<std::pair<std::string, std::string>> rows;
  for (const SettingRange& r : SETTING_RANGES)
    rows.emplace_back(r.key, fmt::format("{} to {}", real_text(r.least), real_text(r.most)));
  rows.emplace_back("resolution",
                    fmt::format("native, or {}x{} to {} on a side, with no more pixels than {}x{}",
                                Resolution::MIN_WIDTH, Resolution::MIN_HEIGHT, MAX_RESOLUTION_SIDE,
                                LARGEST_DISPLAY_WIDTH, LARGEST_DISPLAY_HEIGHT));
  return rows;
}

std::string Config::to_text() const {
  std::string text;
  for (const ConfigKey& k : CONFIG_KEYS) {
    text += k.comment;
    if (std::optional<std::string> v = k.write(*this)) {
      text += fmt::format("{} = {}\n", k.name, *v);
    } else {
      text += fmt::format("; {} = {}\n", k.name, k.default_value);
    }
  }
  return text;
}

namespace {
// A value that a line of the file can hold and give back: no line break, no ';'.
bool fits_one_line(std::string_view v) {
  return v.find_first_of("\r\n;") == std::string_view::npos;
}
}  // namespace

Result<void> Config::save() const {
  if (not_read) {
    return fail(ErrorKind::Other,
                fmt::format("{} was not read ({}), so it is not written over",
                            path_to_utf8(config_path.filename()), not_read->describe()));
  }
  const bool dir_ok = fits_one_line(path_to_utf8(data_dir));
  const bool map_ok = !start_map || fits_one_line(*start_map);
  std::string text;
  if (dir_ok && map_ok) {
    text = to_text();
  } else {
    // Such a value would not read back: the file keeps its old value of that key.
    const Config old = Config::load(config_path);
    Config out = *this;
    if (!dir_ok) out.data_dir = old.data_dir;
    if (!map_ok) out.start_map = old.start_map;
    text = out.to_text();
  }
  return write_file_atomic(
      config_path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace gw
