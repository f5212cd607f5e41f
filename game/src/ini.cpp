/*
 * Reads the text of a game INI line by line into episodes and map sections, then answers which map
 * follows which. A header picks the target that the key lines after it fill: a fresh episode
 * draft, or a map section found or created by name. Once the text ends, each draft's numbered maps
 * are flattened into a list. The queries upper-case the name they are given, because the parser
 * stores map names upper-cased.
 */
#include "game/ini.h"

#include <array>
#include <limits>
#include <map>

#include "engine/text.h"

namespace gw {
namespace {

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
    e.cutscenealevel = parse_int<std::uint64_t>(value).value_or(1);
  } else if (key == "gloambathonly") {
    // Set by anything but "0", even an empty value, while `fog` below is set only by "1".
    e.gloambathonly = value != "0";
  } else if (key.starts_with("map")) {
    std::string_view n = key.substr(3);
    if (n.starts_with('+')) return;  // digits only: no sign allowed here
    auto number = parse_int<std::uint64_t>(n);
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
    m.track = parse_int<std::uint32_t>(value).value_or(0);
  } else if (key == "endinga") {
    m.endinga = parse_int<std::uint64_t>(value).value_or(0);
  } else if (key == "endingb") {
    m.endingb = parse_int<std::uint64_t>(value).value_or(0);
  } else if (key.starts_with("message")) {
    if (auto n = parse_int<std::uint32_t>(key.substr(7))) m.messages[*n] = value;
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

  while (const std::optional<IniLine> ini_line = take_ini_line(text)) {
    const std::string_view line = ini_line->text;
    if (line.empty()) continue;

    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      std::string name = ascii_upper(trim_unicode_space(line.substr(1, line.size() - 2)));
      current_map = nullptr;
      if (name.starts_with("EPISODE")) {
        section = Section::Episode;
        drafts.emplace_back();
      } else if (name == "INSTALL") {
        section = Section::Install;
      } else {
        section = Section::Map;
        // A repeated header continues the section it opened before. References to unordered_map
        // elements survive rehashing, so `current_map` stays valid while later sections are added.
        auto [it, inserted] = ini.map_infos.try_emplace(name);
        if (inserted) it->second.name = name;
        current_map = &it->second;
      }
      continue;
    }

    if (!ini_line->has_value) continue;
    const std::string key = ascii_lower(ini_line->key);
    const std::string_view value = ini_line->value;
    // Episode is entered only together with a new draft and Map only with `current_map` set, so
    // both targets exist here. Keys before the first header or under INSTALL match neither branch.
    if (section == Section::Episode)
      apply_episode_key(drafts.back(), key, value);
    else if (section == Section::Map)
      apply_map_key(*current_map, key, value);
  }

  ini.episodes.reserve(drafts.size());
  for (auto& d : drafts) {
    // Numbers give the order only, and gaps close: map1=A, map3=C and map7=G end up at indexes 0,
    // 1 and 2. An empty value drops its map, so the positions after it move down.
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
  // Targets are 1-based and 0 means unset, so 3 gives index 2, and an unset exit at index 4 gives
  // 5. Testing for 0 first keeps `target - 1` from wrapping.
  std::uint64_t candidate = target == 0 ? std::uint64_t{i} + 1 : target - 1;
  // Exit A pointing at its own map leads nowhere, while exit B may return to it.
  if (target != 0 && !secret && candidate == i) return std::nullopt;
  const auto& maps = episodes[e].maps;
  if (candidate >= maps.size()) return std::nullopt;
  return maps[static_cast<std::size_t>(candidate)];
}

}  // namespace gw
