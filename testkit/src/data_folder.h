// A whole, small game data folder made by project code alone: for the tests that need data,
// for the tools' tests and for anyone without a copy of the game (the `gw_make_data`
// program writes it). The content is fixed and deterministic.
//
//   GLOAM.RFF (version 0x0301, levels and models stored with scrambled starts)
//     E1M1.MAP E1M2.MAP E2M1.MAP E2M2.MAP   levels from the level builder (see below)
//     GLOAM WATER BEAST SEWER INVULN1 .PAL   6-bit palettes
//     14 of the 15 shade tables (.PLU): GRAY is missing, P4 is one byte short (absent)
//     TRANS.TLU                       256 x 256 blend table
//     KVX ids 0, 1, 3                 models 0 and 1 are valid, 3 is damaged; id 2 is missing
//     ACOLYTI1 M1 A1 D1 .SEQ          the enemy's idle, move, attack and death SEQs (4096..)
//     HOOKUP HOOKHIT .QAV             weapon animations, QAV ids 0 and 2
//     RIFLEUP RIFLE RIFLEHIT RIFLEDN .QAV  the Drum Rifle's, QAV ids 64, 65, 66 and 68
//   SOUNDS.RFF                        a valid archive without entries (no sounds yet)
//   TILES000.ART  tiles 0..255        walls, floors, a masked grille, sky panels
//   TILES001.ART  tiles 256..511      sprites, voxel-view tiles, an animated pickup
//   TILES002.ART  tiles 4096..4575    five tile fonts of 96 glyphs
//   TILES003.ART ...                  bulk sheets, only when `bulk_bytes` asks for them
//   SURFACE.DAT   one byte per tile;  VOXEL.DAT  one i16 per tile (tile -> model)
//   GLOAM.INI     two episodes (E1M1, E1M2; E2M1) and a section per level
//
// Levels:
//   E1M1  11 sectors: hall 0, door 1 (type 600, rx 100), east room 2 (sky ceiling), path
//         room 3 (type 612), hurt room 4 (type 618), and rooms 5 and 6 far away linked by
//         marker pairs 7/6 and 9/10. A switch sprite sends on channel 100; a wall and the
//         door receive it. Voxel sprites with and without a model, an animated pickup, the
//         Ivory key. South of the hurt room, to play through: gate 7 locked by that key,
//         yard 8 with a pickup of each kind and monsters 202, 203 and 207, lift 9 up to
//         ledge 10 and the exit switch there (channel 4, the level end).
//   E1M2  2 rooms, a player start, no extension records.
//   E2M1  a 4 x 4 grid of rooms with steps and slopes, one sprite per room, a player start;
//         for the noise check three monsters facing away from the start: one in earshot, a
//         deaf one beside it, one in a far room of its own out of earshot.
//   E2M2  (in no episode) the whole-game checks' level: a hall with two pillars, monsters and
//         voxel sprites around the start on and past the checks' limits, a deaf ambusher,
//         and four slide sectors of which two are frozen by the slide check.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/art.h"
#include "engine/bytes.h"
#include "engine/error.h"
#include "engine/map.h"
#include "testkit/kvx_writer.h"
#include "testkit/scratch.h"

namespace gw::testkit {

class LevelBuilder;

// Palette layout: 16 colour families of 16 brightness steps; index = family * 16 + step.
namespace hue {
enum Family : int {
  GREY,
  RED,
  ORANGE,
  YELLOW,
  GREEN,
  TEAL,
  BLUE,
  PURPLE,
  BROWN,
  FLESH,
  DARK_GREEN,
  STEEL,
  PINK,
  OLIVE,
  NAVY,
  SKY
};
}  // namespace hue
constexpr std::uint8_t data_colour(int family, int step) {
  return static_cast<std::uint8_t>((family & 15) * 16 + (step < 0 ? 0 : step > 15 ? 15 : step));
}
inline constexpr std::uint8_t DATA_TRANSPARENT = 255;

// One archive entry of the folder.
struct DataEntry {
  std::string full_name;  // NAME.EXT
  std::uint32_t id = 0;
  Bytes data;
  std::uint8_t flags = 0;
};

// One file of the folder besides the two archives.
struct DataFile {
  std::string name;  // as the game names it (upper case), with its subfolder ("music/...")
  Bytes data;
};

// Everything the folder holds, before it is written; tests may change it first (drop a
// palette, add a model, damage a sheet).
struct DataFolder {
  // Defined out of line, so that the files using it do not each compile the operations
  // of every list it holds again.
  DataFolder();
  DataFolder(const DataFolder&);
  DataFolder(DataFolder&&) noexcept;
  DataFolder& operator=(const DataFolder&);
  DataFolder& operator=(DataFolder&&) noexcept;
  ~DataFolder();

  std::vector<DataEntry> gloam;   // GLOAM.RFF in directory order
  std::vector<DataEntry> sounds;  // SOUNDS.RFF in directory order
  std::vector<DataFile> files;    // TILESnnn.ART, SURFACE.DAT, VOXEL.DAT, GLOAM.INI

  DataEntry* find_entry(std::string_view full_name);
  DataFile* find_file(std::string_view name);
  // Removes the entry or file of that name; false when there is none.
  bool remove_entry(std::string_view full_name);
  bool remove_file(std::string_view name);
};

struct DataFolderOptions {
  // Extra tile sheets (TILES003.ART on) of 256 x 256 tiles from tile 1024 up, about this
  // many pixel bytes in all (at most 5120 tiles), for benchmarks.
  std::uint64_t bulk_bytes = 0;
};

DataFolder make_data_folder(const DataFolderOptions& options = {});

// The archive file of a list of entries, as the folder writes GLOAM.RFF and SOUNDS.RFF.
Bytes data_archive(const std::vector<DataEntry>& entries);

// Writes the folder into `dir` (created when missing): GLOAM.RFF, SOUNDS.RFF and the files. With
// `lower_case` every file name is written in lower case.
Result<void> write_data_folder(const DataFolder& folder, const std::filesystem::path& dir,
                               bool lower_case = false);
Result<void> write_data_folder(const std::filesystem::path& dir,
                               const DataFolderOptions& options = {});

// A sprite of the folder's levels: in `sector` at (x, y, z), of type `type` (its `lotag`) and
// tile `picnum`, both repeats `repeat`, clipdist 32.
Sprite data_sprite(int sector, std::int32_t x, std::int32_t y, std::int32_t z, std::int16_t type,
                   int picnum, std::uint8_t repeat = 64);

// Walls, floors and (where none is set, as the sky is) ceilings get the common tiles.
void finish_surfaces(LevelBuilder& b);

// The levels' exit: a wall switch sprite (tile TILE_SWITCH) that sends the level end when used.
void add_exit_switch_sprite(LevelBuilder& b, int sector, std::int32_t x, std::int32_t y,
                            std::int32_t z, std::int16_t ang);

// What tests compare the loaded folder against.

// The levels of GLOAM.RFF in directory order, and their maps as built (the written files
// read back to these).
inline constexpr const char* DATA_LEVELS[] = {"E1M1", "E1M2", "E2M1", "E2M2"};
Map data_level(std::string_view name);

// Tiles: every tile of sheets 0..2 with its number; the other tile numbers are empty.
struct DataTile {
  int number = 0;
  Tile tile;
};
std::vector<DataTile> data_tiles();

// Tile numbers the levels and tests use.
inline constexpr int TILE_WALL = 0;
inline constexpr int TILE_FLOOR = 1;
inline constexpr int TILE_CEILING = 2;
inline constexpr int TILE_GRILLE = 3;  // masked wall tile with transparent (255) holes
inline constexpr int TILE_SWITCH = 4;
inline constexpr int TILE_SKY = 20;  // 20..23, 128 x 128 each
inline constexpr int TILE_ENEMY = 300;
inline constexpr int TILE_VOXEL_A = 301;     // view 6, model 0
inline constexpr int TILE_VOXEL_B = 302;     // view 7, model 1
inline constexpr int TILE_VOXEL_NONE = 303;  // view 6, VOXEL.DAT points at the empty slot 2
inline constexpr int TILE_VOXEL_FAR = 308;   // view 6, VOXEL.DAT points beyond the models
inline constexpr int TILE_PICKUP = 304;      // 3 animation frames, 304..307 have pixels
inline constexpr int TILE_PLAYER = 310;
inline constexpr int TILE_BANNER = 320;      // 256 x 128, the widest of sheets 0..2
inline constexpr int TILE_FONT_BASE = 4096;  // font f glyph c at 4096 + 96 f + (c - 32)

// Animations: the enemy's SEQs are ids DATA_SEQ_BASE to DATA_SEQ_BASE + 3; the QAVs are the
// Hay Hook's raise (2 frames) and swing (3 frames: a sound, a callback, no tile).
inline constexpr std::uint32_t DATA_SEQ_BASE = 4096;
inline constexpr std::uint32_t DATA_QAV_HOOK_RAISE = 0;
inline constexpr std::uint32_t DATA_QAV_HOOK_SWING = 2;

// The palettes as written (768 bytes, 6-bit) and the shade-table slots present.
Bytes data_palette(int index);
inline constexpr bool DATA_SHADE_PRESENT[15] = {true, true, true, true, true, false, true, true,
                                                true, true, true, true, true, true,  false};
Bytes data_shade_table(int slot);  // the stored bytes of a present table (P4: 16383 bytes)

// Voxel models: KVX id -> model as written (ids 0 and 1). VOXEL.DAT maps the voxel-view
// tiles above to slots 0, 1, 2 and 9, every other tile to -1.
inline constexpr int DATA_VOXEL_SLOTS = 4;
KvxModel data_voxel(int id);

// The default generated folder, written once per test process into a scratch folder.
const std::filesystem::path& shared_data_folder();

// Runs `program` with `args`, each argument "DATA" standing for `data` (the shared generated
// folder when empty).
RunResult run_with_data(const std::filesystem::path& program, std::vector<std::string> args,
                        const std::filesystem::path& data = {});

}  // namespace gw::testkit
