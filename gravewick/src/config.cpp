#include "gravewick/config.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <type_traits>

#include "engine/fileio.h"
#include "engine/text.h"

// gravewick.ini: UTF-8 lines of "key = value". Keys ignore ASCII case; ';' starts a comment
// anywhere in a line. Unknown keys and lines without '=' are skipped; a bad value falls back
// by a fixed rule per key; the last line of a key decides.

namespace gw {

namespace {
constexpr std::string_view DEFAULT_TEXT =
    "; Gravewick configuration\n"
    "; Path to your ORIGINAL Gloam installation (folder with GLOAM.RFF, SOUNDS.RFF, "
    "TILES*.ART)\n"
    "data_dir = .\n"
    "fullscreen = 1\n"
    "window_width = 1600\n"
    "window_height = 900\n"
    "; native, or a size like 1920x1080 (the image is fitted to the window)\n"
    "resolution = native\n"
    "; 1.0 renders at the full resolution; lower values trade sharpness for speed\n"
    "render_scale = 1.0\n"
    "; nearest, smooth or sharp: how the image is scaled to the window\n"
    "upscale = sharp\n"
    "; anti-aliasing (supersampling): 0 = off, 1 = 2x, 2 = 4x\n"
    "antialias = 0\n"
    "; frame-rate cap: 0 = unlimited, or e.g. 60 / 120 / 144\n"
    "max_fps = 0\n"
    "mouse_sensitivity = 0.35\n"
    "invert_mouse = 0\n"
    "always_run = 1\n"
    "sound = 1\n"
    "music = 1\n"
    "volume = 0.8\n"
    "music_volume = 0.6\n"
    "skill = 2\n"
    "; start_map = E1M1\n";
static_assert(DEFAULT_TEXT.size() == 731);
}  // namespace

const std::string_view DEFAULT_CONFIG_TEXT = DEFAULT_TEXT;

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

// The Unicode White_Space characters.
bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  return 4;
}

// The code point of the sequence at `s[i]`, for text already known to be valid UTF-8.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t len) {
  const auto b = [&](std::size_t k) {
    return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]));
  };
  switch (len) {
    case 1:
      return b(0);
    case 2:
      return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3:
      return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default:
      return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

// Trims Unicode white space from both ends of valid UTF-8 text.
std::string_view trim(std::string_view s) {
  while (!s.empty()) {
    const std::size_t len = std::min(utf8_length(static_cast<unsigned char>(s[0])), s.size());
    if (!is_unicode_space(decode_at(s, 0, len))) break;
    s.remove_prefix(len);
  }
  while (!s.empty()) {
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    if (!is_unicode_space(decode_at(s, start, s.size() - start))) break;
    s.remove_suffix(s.size() - start);
  }
  return s;
}

// Decimal digits with one optional leading '+' (and '-' for signed types); nothing else.
template <class Int>
std::optional<Int> parse_int(std::string_view s) {
  std::string_view digits = s;
  bool negative = false;
  if (!digits.empty() && digits[0] == '+') {
    digits.remove_prefix(1);
  } else if (std::is_signed_v<Int> && !digits.empty() && digits[0] == '-') {
    digits.remove_prefix(1);
    negative = true;
  }
  if (digits.empty()) return std::nullopt;
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // from_chars reads the sign itself for signed types, so hand it the '-' back.
  const char* first = negative ? digits.data() - 1 : digits.data();
  const char* last = digits.data() + digits.size();
  Int value{};
  const auto [ptr, ec] = std::from_chars(first, last, value);
  if (ec != std::errc{} || ptr != last) return std::nullopt;
  return value;
}

// A decimal number with optional sign, point and exponent, or inf, infinity, nan in any case.
std::optional<double> parse_float(std::string_view s) {
  if (!s.empty() && s[0] == '+') {
    s.remove_prefix(1);
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) return std::nullopt;
  }
  if (s.empty() || s.find('(') != std::string_view::npos) return std::nullopt;
  double value = 0.0;
  const char* last = s.data() + s.size();
  const auto [ptr, ec] = std::from_chars(s.data(), last, value, std::chars_format::general);
  if (ec != std::errc{} || ptr != last) return std::nullopt;
  // nan and inf keep the key's default.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

Resolution parse_resolution(std::string_view value) {
  const std::string lower = ascii_lower(value);
  const std::string_view text = lower;
  const std::size_t x = text.find('x');
  if (x == std::string_view::npos) return Resolution::native();
  const auto w = parse_int<std::uint32_t>(trim(text.substr(0, x)));
  const auto h = parse_int<std::uint32_t>(trim(text.substr(x + 1)));
  if (!w || !h) return Resolution::native();
  return Resolution::custom(std::min(*w, MAX_RESOLUTION_SIDE), std::min(*h, MAX_RESOLUTION_SIDE))
      .value_or(Resolution::native());
}

void apply_line(Config& c, const std::filesystem::path& base, std::string_view key,
                std::string_view value) {
  if (key == "data_dir") {
    const std::filesystem::path p{std::string(value)};
    c.data_dir = p.is_absolute() ? p : base / p;
  } else if (key == "start_map") {
    c.start_map = std::string(value);
  } else if (key == "fullscreen") {
    c.fullscreen = parse_config_bool(value);
  } else if (key == "invert_mouse") {
    c.invert_mouse = parse_config_bool(value);
  } else if (key == "always_run") {
    c.always_run = parse_config_bool(value);
  } else if (key == "sound") {
    c.sound = parse_config_bool(value);
  } else if (key == "music") {
    c.music = parse_config_bool(value);
  } else if (key == "window_width") {
    c.window_width = parse_int<std::uint32_t>(value).value_or(c.window_width);
  } else if (key == "window_height") {
    c.window_height = parse_int<std::uint32_t>(value).value_or(c.window_height);
  } else if (key == "max_fps") {
    c.max_fps = parse_int<std::uint32_t>(value).value_or(0);
  } else if (key == "skill") {
    c.skill = parse_int<std::int32_t>(value).value_or(c.skill);
  } else if (key == "render_scale") {
    c.render_scale = parse_float(value).value_or(c.render_scale);
  } else if (key == "mouse_sensitivity") {
    c.mouse_sensitivity = parse_float(value).value_or(c.mouse_sensitivity);
  } else if (key == "volume") {
    c.volume = parse_float(value).value_or(c.volume);
  } else if (key == "music_volume") {
    c.music_volume = parse_float(value).value_or(c.music_volume);
  } else if (key == "antialias") {
    c.antialias = std::min<std::uint64_t>(parse_int<std::uint64_t>(value).value_or(0), 2);
  } else if (key == "upscale") {
    const std::string word = ascii_lower(value);
    if (word == "nearest") c.upscale = UpscaleMode::Nearest;
    if (word == "smooth") c.upscale = UpscaleMode::Smooth;
    if (word == "sharp") c.upscale = UpscaleMode::Sharp;
  } else if (key == "resolution") {
    c.resolution = parse_resolution(value);
  }
}

}  // namespace

std::optional<double> parse_config_float(std::string_view text) {
  return parse_float(text);
}

std::string_view trim_unicode_space(std::string_view text) {
  return trim(text);
}

bool parse_config_bool(std::string_view text) {
  const std::string_view t = trim(text);
  return ascii_iequal(t, "1") || ascii_iequal(t, "on") || ascii_iequal(t, "yes") ||
         ascii_iequal(t, "true");
}

Config Config::load(const std::filesystem::path& path) {
  Config c;
  c.config_path = path;

  auto bytes = read_file(path);
  if (!bytes) {
    if (bytes.error().kind == ErrorKind::NotFound) {
      const std::string_view text = DEFAULT_CONFIG_TEXT;
      (void)write_file(path,
                       std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    return c;
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (!is_valid_utf8(text)) return c;

  const std::filesystem::path base =
      path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");

  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    line = trim(line.substr(0, line.find(';')));
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string key = ascii_lower(trim(line.substr(0, eq)));
    if (key.empty()) continue;
    apply_line(c, base, key, trim(line.substr(eq + 1)));
  }
  return c;
}

std::string Config::to_text() const {
  const std::string res = resolution.is_native()
                              ? std::string("native")
                              : fmt::format("{}x{}", resolution.width(), resolution.height());
  const auto sw = [](bool b) { return b ? 1 : 0; };
  std::string text = fmt::format(
      "; Gravewick configuration\n"
      "; Path to your ORIGINAL Gloam installation (folder with GLOAM.RFF, SOUNDS.RFF, "
      "TILES*.ART)\n"
      "data_dir = {}\n"
      "fullscreen = {}\n"
      "window_width = {}\n"
      "window_height = {}\n"
      "; native, or a size like 1920x1080 (the image is fitted to the window)\n"
      "resolution = {}\n"
      "; 1.0 renders at the full resolution; lower values trade sharpness for speed\n"
      "render_scale = {}\n"
      "; nearest, smooth or sharp: how the image is scaled to the window\n"
      "upscale = {}\n"
      "; anti-aliasing (supersampling): 0 = off, 1 = 2x, 2 = 4x\n"
      "antialias = {}\n"
      "; frame-rate cap: 0 = unlimited, or e.g. 60 / 120 / 144\n"
      "max_fps = {}\n"
      "mouse_sensitivity = {}\n"
      "invert_mouse = {}\n"
      "always_run = {}\n"
      "sound = {}\n"
      "music = {}\n"
      "volume = {}\n"
      "music_volume = {}\n"
      "skill = {}\n",
      utf8_lossy(data_dir.string()), sw(fullscreen), window_width, window_height, res,
      real_text(render_scale), upscale_word(upscale), antialias, max_fps,
      real_text(mouse_sensitivity), sw(invert_mouse), sw(always_run), sw(sound), sw(music),
      real_text(volume), real_text(music_volume), skill);
  if (start_map) {
    text += fmt::format("start_map = {}\n", *start_map);
  } else {
    text += "; start_map = E1M1\n";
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
  const bool dir_ok = fits_one_line(data_dir.string());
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
