#include "game/ini.h"

#include <array>
#include <charconv>
#include <limits>
#include <map>

#include "engine/text.h"

namespace gw {
namespace {

// UTF-8 forms of the Unicode white space characters other than the ASCII ones.
constexpr std::array<std::string_view, 18> WIDE_SPACES = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE3\x80\x80",
};
constexpr std::string_view MEDIUM_MATH_SPACE = "\xE2\x81\x9F";

bool is_ascii_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

std::size_t leading_space_len(std::string_view s) {
  if (s.empty()) return 0;
  if (is_ascii_space(s.front())) return 1;
  for (auto w : WIDE_SPACES)
    if (s.starts_with(w)) return w.size();
  return s.starts_with(MEDIUM_MATH_SPACE) ? MEDIUM_MATH_SPACE.size() : 0;
}

std::size_t trailing_space_len(std::string_view s) {
  if (s.empty()) return 0;
  if (is_ascii_space(s.back())) return 1;
  for (auto w : WIDE_SPACES)
    if (s.ends_with(w)) return w.size();
  return s.ends_with(MEDIUM_MATH_SPACE) ? MEDIUM_MATH_SPACE.size() : 0;
}

// Trims Unicode white space from both ends.
std::string_view trim(std::string_view s) {
  while (std::size_t n = leading_space_len(s)) s.remove_prefix(n);
  while (std::size_t n = trailing_space_len(s)) s.remove_suffix(n);
  return s;
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// An optional single '+' then one or more ASCII digits, fitting UInt.
template <class UInt>
std::optional<UInt> parse_unsigned(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (!all_digits(s)) return std::nullopt;
  UInt v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// An episode while the file is read: its map entries by number, later ones replacing
// earlier ones. Numbers may be as large as 64 bits allow, hence an ordered map.
struct EpisodeDraft {
  Episode episode;
  std::map<std::uint64_t, std::string> maps;
};

void apply_episode_key(EpisodeDraft& d, std::string_view key, std::string_view value) {
  Episode& e = d.episode;
  if (key == "title") {
    e.title = value;
  } else if (key == "cutscenea") {
    e.cutscenea = std::string(value);
  } else if (key == "cutwava") {
    e.cutwava = std::string(value);
  } else if (key == "cutsceneb") {
    e.cutsceneb = std::string(value);
  } else if (key == "cutwavb") {
    e.cutwavb = std::string(value);
  } else if (key == "cutscenealevel") {
    e.cutscenealevel = parse_unsigned<std::uint64_t>(value).value_or(1);
  } else if (key == "gloambathonly") {
    e.gloambathonly = value != "0";
  } else if (key.starts_with("map")) {
    std::string_view n = key.substr(3);
    if (!all_digits(n)) return;  // no sign allowed here
    auto number = parse_unsigned<std::uint64_t>(n);
    if (!number || *number == 0) return;
    d.maps[*number] = ascii_upper(value);
  }
}

void apply_map_key(MapInfo& m, std::string_view key, std::string_view value) {
  if (key == "fog") {
    m.fog = value == "1";
  } else if (key == "song") {
    m.song = ascii_upper(value);
  } else if (key == "title") {
    m.title = value;
  } else if (key == "author") {
    m.author = value;
  } else if (key == "track") {
    m.track = parse_unsigned<std::uint32_t>(value).value_or(0);
  } else if (key == "endinga") {
    m.endinga = parse_unsigned<std::uint64_t>(value).value_or(0);
  } else if (key == "endingb") {
    m.endingb = parse_unsigned<std::uint64_t>(value).value_or(0);
  } else if (key.starts_with("message")) {
    if (auto n = parse_unsigned<std::uint32_t>(key.substr(7))) m.messages[*n] = value;
  }
}

}  // namespace

GameIni parse_game_ini(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);

  enum class Section { None, Episode, Install, Map };
  Section section = Section::None;
  MapInfo* current_map = nullptr;
  std::vector<EpisodeDraft> drafts;
  GameIni ini;

  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);

    line = trim(line.substr(0, line.find(';')));
    if (line.empty()) continue;

    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      std::string name = ascii_upper(trim(line.substr(1, line.size() - 2)));
      current_map = nullptr;
      if (name.starts_with("EPISODE")) {
        section = Section::Episode;
        drafts.emplace_back();
      } else if (name == "INSTALL") {
        section = Section::Install;
      } else {
        section = Section::Map;
        auto [it, inserted] = ini.map_infos.try_emplace(name);
        if (inserted) it->second.name = name;
        current_map = &it->second;
      }
      continue;
    }

    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key = ascii_lower(trim(line.substr(0, eq)));
    std::string_view value = trim(line.substr(eq + 1));
    if (section == Section::Episode)
      apply_episode_key(drafts.back(), key, value);
    else if (section == Section::Map)
      apply_map_key(*current_map, key, value);
  }

  ini.episodes.reserve(drafts.size());
  for (auto& d : drafts) {
    for (auto& [n, name] : d.maps)
      if (!name.empty()) d.episode.maps.push_back(std::move(name));
    ini.episodes.push_back(std::move(d.episode));
  }
  return ini;
}

const MapInfo* GameIni::map_info(std::string_view map_name) const {
  auto it = map_infos.find(ascii_upper(map_name));
  return it == map_infos.end() ? nullptr : &it->second;
}

std::optional<std::pair<std::size_t, std::size_t>> GameIni::find_map(
    std::string_view map_name) const {
  std::string name = ascii_upper(map_name);
  for (std::size_t e = 0; e < episodes.size(); ++e) {
    const auto& maps = episodes[e].maps;
    for (std::size_t i = 0; i < maps.size(); ++i)
      if (maps[i] == name) return std::pair{e, i};
  }
  return std::nullopt;
}

std::optional<std::string> GameIni::next_map(std::string_view map_name, bool secret) const {
  auto found = find_map(map_name);
  if (!found) return std::nullopt;
  auto [e, i] = *found;
  std::uint64_t target = 0;
  if (const MapInfo* info = map_info(map_name)) target = secret ? info->endingb : info->endinga;
  std::uint64_t candidate = target == 0 ? std::uint64_t{i} + 1 : target - 1;
  if (target != 0 && !secret && candidate == i) return std::nullopt;
  const auto& maps = episodes[e].maps;
  if (candidate >= maps.size()) return std::nullopt;
  return maps[static_cast<std::size_t>(candidate)];
}

}  // namespace gw
