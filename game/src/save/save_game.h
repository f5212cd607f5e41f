// Saved games: one file holding everything of a game state that is not rebuilt from the game
// data. The file is the encoding of one `SaveGame` by the rules of save/encoding.h, from its
// first byte; nothing precedes or follows it.
//
//   offset  width  content
//   0       8      u64 14, the byte length of the magic text
//   8       14     "GRAVEWICK-SAVE"
//   22      4      u32 version, 4 (3 and 2 are read too)
//   26      8      u64 L, the byte length of the title
//   34      L      the title, UTF-8
//   34 + L  ...    world, player, triggers, arsenal, inventory, powerups, air, clock, kills,
//                  total_kills, skill, last_sector, rng, ai, attack_cd, provoked, sees,
//                  pic_for_type, level_messages, started (one byte, 0 or 1), flights (u64
//                  count, then per projectile in flight its sprite index (u64) and its exact
//                  x, y and z (f64))
//
// A save of version 3 has the same layout without `flights`: its projectiles fly on from the
// whole units of their sprite records. One of version 2 has neither `flights` nor `started`;
// its game counts as started.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/bytes.h"
#include "engine/error.h"
#include "game/game.h"

namespace gw {

struct Resources;

inline constexpr std::string_view SAVE_MAGIC = "GRAVEWICK-SAVE";
// The version the writer writes.
inline constexpr std::uint32_t SAVE_VERSION = 4;
// The earlier layouts, still read: the same without the projectiles' exact positions, and
// without the started flag too.
inline constexpr std::uint32_t SAVE_VERSION_WITHOUT_FLIGHTS = 3;
inline constexpr std::uint32_t SAVE_VERSION_WITHOUT_STARTED = 2;
// The longest title a save holds: a longer one is cut to it where the save is written, at the
// start of a character, and `read_save_header` gives none for a longer one. Real titles are a
// map name, a map title and a time.
inline constexpr std::uint64_t SAVE_TITLE_LIMIT = 4096;
// The folder next to the executable that holds the save slots.
inline constexpr std::string_view SAVE_FOLDER = "saves";

// The fixed start of every save file.
struct SaveHeader {
  std::string magic;
  std::uint32_t version = 0;
  std::string title;

  static Result<SaveHeader> decode(ByteSpan data);
};

// A decoded save: the fixed start, then the saved parts of a game state in file order.
struct SaveGame {
  std::string magic;
  std::uint32_t version = 0;
  std::string title;
  World world;
  Player player;
  Triggers triggers;
  Arsenal arsenal;
  Inventory inventory;
  Powerups powerups;
  double air = 0.0;
  std::int32_t clock = 0;
  std::int32_t kills = 0;
  std::int32_t total_kills = 0;
  std::int32_t skill = 0;
  std::int32_t last_sector = -1;
  std::uint32_t rng = 0;
  std::vector<AiState> ai;
  std::vector<double> attack_cd;
  std::vector<bool> provoked;
  std::vector<bool> sees;
  std::unordered_map<std::int16_t, std::int16_t> pic_for_type;
  std::unordered_map<std::uint32_t, std::string> level_messages;
  std::uint8_t started = 1;  // the level's first input has come (always so in version 2)
  std::vector<ProjectileFlight> flights;  // none before version 4

  // Decodes a whole save. The fixed start is decoded and tested first, so a file of another
  // kind or version gets that message rather than a decoding error from deep inside.
  static Result<SaveGame> decode(ByteSpan data);
};

// The encoded size of the save of `state` with `title`.
std::uint64_t encoded_game_save_size(const GameState& state, std::string_view title);
// The save of `state` with `title` in one buffer of exactly its size, encoded straight from
// the state. A title that is not valid UTF-8 is refused (the save could not be loaded); one
// longer than SAVE_TITLE_LIMIT bytes is cut to it, before a character.
Result<Bytes> encode_game_save(const GameState& state, std::string_view title);

// Writes the save of `state` to `path`: `encode_game_save`, then `write_save_file`.
Result<void> save_game(const GameState& state, const std::filesystem::path& path,
                       std::string_view title);
// Puts an encoded save at `path`, creating the folders above it: through a temporary file of a
// name no other file has, beside the file replaced (the file a linked path leads to), flushed
// to disk before it is renamed over it. A failure leaves an existing save untouched and
// removes the temporary file.
Result<void> write_save_file(const std::filesystem::path& path, ByteSpan bytes);

// The checks a decoded save passes before it is used: the world's own checks, then the player's
// sector, the weapon and item selections, every object the trigger queues name, the started
// flag and the projectiles' exact positions (each for a sprite of the world, finite, one per
// sprite). A position that no longer counts for its sprite (play/projectiles.h) is no fault:
// the load drops it, as the game would.
Result<void> validate_game_save(const SaveGame& save);

// A new game state from the bytes of a save file: decoded, tested, validated, with what is not
// saved rebuilt or reset. The resource set gives the animation archive.
Result<GameState> decode_game_save(const Resources& resources, ByteSpan data);
Result<GameState> load_game(const Resources& resources, const std::filesystem::path& path);

// The same into `into`, a spare state kept for loading, reusing the memory its lists hold
// (and `file`'s for the file's bytes), so that a load touches no fresh memory when the spare
// has held a level as large. On success `into` holds exactly what `decode_game_save` gives,
// and the caller swaps it with its live state; on failure it holds an unspecified but valid
// state, with the same message as `load_game`, and the live state is untouched. From a file,
// the wall and sprite lists are read straight into `into`'s lists, not through `file`.
Result<void> decode_game_save_into(const Resources& resources, ByteSpan data, GameState& into);
Result<void> load_game_into(const Resources& resources, const std::filesystem::path& path,
                            GameState& into, Bytes& file);

// The title of the save at `path`, reading only the fixed start; none when the file cannot be
// read, is not a save of a version read, or has a title longer than SAVE_TITLE_LIMIT (which
// no save written here has).
std::optional<std::string> read_save_header(const std::filesystem::path& path);

// QUICK.GWS for slot 0, SAVE{n}.GWS for every other slot, in `folder`.
std::filesystem::path save_slot_path(const std::filesystem::path& folder, std::uint64_t slot);

// "{map} {title} {minutes}:{seconds:02}" for the save command.
std::string save_title(std::string_view map_name, std::string_view map_title, std::int32_t clock);

}  // namespace gw
