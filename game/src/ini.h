// The game INI (GLOAM.INI): episodes with their map lists and cutscenes, and per-map
// titles, music, exits and trigger messages.
//
// Text form: lines of "key = value" under "[section]" headers; ';' starts a comment.
//   [EPISODE...]  an episode (every such header starts another one)
//   [INSTALL]     ignored with its keys
//   [anything]    a map section, keyed by the upper-cased name
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace gw {

struct Episode {
  std::string title;
  std::vector<std::string> maps;  // upper-cased map names in play order, none empty
  std::optional<std::string> cutscenea;
  std::optional<std::string> cutwava;
  std::optional<std::string> cutsceneb;
  std::optional<std::string> cutwavb;
  std::uint64_t cutscenealevel = 1;  // 1-based position in `maps` before which cutscene A plays
  bool gloambathonly = false;

  bool operator==(const Episode&) const = default;
};

struct MapInfo {
  std::string name;  // the upper-cased section name
  std::string title;
  std::string author;
  std::string song;  // upper-cased stem of a MIDI song in the sound archive
  std::unordered_map<std::uint32_t, std::string> messages;
  std::uint64_t endinga = 0;  // 1-based position of exit A's map in the episode; 0: next map
  std::uint64_t endingb = 0;  // the same for the secret exit B
  std::uint32_t track = 0;    // CD-audio track, 0: none
  bool fog = false;

  bool operator==(const MapInfo&) const = default;
};

struct GameIni {
  std::vector<Episode> episodes;
  std::unordered_map<std::string, MapInfo> map_infos;  // keyed by upper-cased section name

  // The map's section, matched ignoring ASCII case; null when there is none.
  const MapInfo* map_info(std::string_view map_name) const;
  // (episode index, position in its map list), both 0-based, of the first episode entry
  // equal to the upper-cased name.
  std::optional<std::pair<std::size_t, std::size_t>> find_map(std::string_view map_name) const;
  // The map that exit A (secret false) or exit B (secret true) of the named map leads to.
  std::optional<std::string> next_map(std::string_view map_name, bool secret) const;

  bool operator==(const GameIni&) const = default;
};

// Parses the whole text of a game INI. Never fails: malformed lines and values are skipped
// or replaced by defaults. A leading byte-order mark is ignored.
GameIni parse_game_ini(std::string_view text);

}  // namespace gw
