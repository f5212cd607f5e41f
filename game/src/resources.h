// The resource set: everything loaded once from the data folder before a level starts.
//
//   data folder                 GLOAM.RFF (entries)
//   GLOAM.RFF     required      GLOAM.PAL WATER.PAL BEAST.PAL SEWER.PAL INVULN1.PAL  required
//   SOUNDS.RFF    optional      NORMAL.PLU ... P4.PLU (15 shade tables)               optional
//   TILES000.ART  required      TRANS.TLU                                             optional
//   TILES001.ART.. until a gap  *.KVX voxel models by id (0..4095)                    optional
//   SURFACE.DAT, VOXEL.DAT, GLOAM.INI   optional
//
// Every file name is found ignoring case. Optional parts that are missing or unreadable are
// left empty without a message.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/art.h"
#include "engine/bytes.h"
#include "engine/error.h"
#include "engine/rff.h"
#include "engine/voxel.h"
#include "game/ini.h"

namespace gw {

inline constexpr std::array<std::string_view, 5> PALETTE_NAMES = {"GLOAM", "WATER", "BEAST",
                                                                  "SEWER", "INVULN1"};

inline constexpr std::array<std::string_view, 15> SHADE_TABLE_NAMES = {
    "NORMAL",  "SATURATE", "BEAST", "TOMMY", "SPIDER3", "GRAY", "GRAYISH", "SPIDER1",
    "SPIDER2", "FLAME",    "COLD",  "P1",    "P2",      "P3",   "P4"};

// A stored shade table: 64 shade levels of 256 palette indices, index c at level s at byte
// s * 256 + c. Shorter tables count as absent.
inline constexpr std::size_t SHADE_TABLE_BYTES = SHADE_TABLE_SIZE;
inline constexpr std::size_t SHADE_TABLE_SLOTS = 256;
// The largest SURFACE.DAT, VOXEL.DAT and GLOAM.INI read: the game's are a few kilobytes (one
// or two bytes per tile, a few hundred INI lines). A larger one counts as unreadable.
inline constexpr std::uint64_t DATA_FILE_LIMIT = std::uint64_t{4} << 20;
// The memory the decoded voxel models may take together (their grids, one byte per voxel).
// The game's models take a few megabytes in all; a model at most 16 MiB.
inline constexpr std::uint64_t VOXEL_MEMORY_BUDGET = std::uint64_t{1} << 30;

struct Resources {
  // Defined out of line, so that the files using it do not each compile the operations
  // of every list it holds again.
  Resources();
  Resources(const Resources&);
  Resources(Resources&&) noexcept;
  Resources& operator=(const Resources&);
  Resources& operator=(Resources&&) noexcept;
  ~Resources();

  std::filesystem::path data_dir;
  RffArchive rff;
  TileSet tiles;
  std::vector<Palette> palettes;  // exactly five, in the order of PALETTE_NAMES
  // Slot i < 15 holds the table SHADE_TABLE_NAMES[i] when its entry has at least
  // SHADE_TABLE_BYTES bytes (kept whole); slots 15..255 are always empty.
  std::vector<std::optional<Bytes>> shade_tables;
  Bytes trans_tlu;
  Bytes surface_dat;
  std::vector<std::int16_t> voxel_dat;  // tile -> voxel model index, negative for none
  GameIni ini;
  // GLOAM.INI as read (at most DATA_FILE_LIMIT bytes; empty when absent or unreadable), before
  // `ini` was parsed from it with its invalid UTF-8 replaced. Start-up's level list is a scan
  // of its own over this text.
  std::string ini_text;
  std::vector<VoxelSlot> voxels;  // by KVX entry id; slots naming one stored model share it
  std::optional<RffArchive> sounds;

  // The fifteen named shade tables in colour form for palette min(palette, count - 1), slot
  // for slot like `shade_tables` (the slots above 14 are always empty, so the list stops
  // there; a renderer treats a `pal` beyond the list like an absent table).
  ShadeTables shade_tables_rgba(std::size_t palette) const;
  // The voxel model index of a tile (a negative tile counts as 0) when VOXEL.DAT maps it to
  // a slot of `voxels` that holds a model.
  std::optional<std::int32_t> voxel_for_tile(std::int32_t tile) const;
};

Result<Resources> load_resources(const std::filesystem::path& data_dir);

// The folder's GLOAM.INI (its name matched ignoring case) as `load_resources` reads it: the
// bytes as they are, at most DATA_FILE_LIMIT of them; empty when absent or unreadable.
std::string read_game_ini_text(const std::filesystem::path& data_dir);

// The voxel models of the archive's "KVX" entries with an id up to 4095, by id: the list
// grows to the highest id; an entry that cannot be read or does not parse leaves its slot
// none, and a later entry with the same id replaces an earlier one. Entries that point at the
// same stored bytes share one decoded model. Once the distinct models decoded reach `budget`
// bytes of grid, a model that would pass it is left none, like one that does not parse.
std::vector<VoxelSlot> load_voxel_models(const RffArchive& rff,
                                         std::uint64_t budget = VOXEL_MEMORY_BUDGET);

// TILES000.ART, TILES001.ART, ... up to TILES099.ART, stopping at the first missing one.
Result<TileSet> load_tiles(const std::filesystem::path& data_dir);

// The five palettes of PALETTE_NAMES from the main archive.
Result<std::vector<Palette>> load_palettes(const RffArchive& rff);

}  // namespace gw
