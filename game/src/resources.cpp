/*
 * Gathers the game's data folder into one Resources value and answers two lookups on it: shade
 * tables in colour form and the voxel model of a tile. The main archive is opened first, because
 * the palettes, shade tables, TRANS.TLU and voxel models are all read out of it. A failure in that
 * archive, the tile sheets or the palettes ends the load with an error, while the other parts fall
 * back to empty values. The tile-to-voxel map and the models load independently, so they are
 * checked against each other only at lookup.
 */
#include "game/resources.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <utility>

#include "engine/fileio.h"
#include "engine/text.h"

namespace gw {

Resources::Resources() = default;
Resources::Resources(const Resources&) = default;
Resources::Resources(Resources&&) noexcept = default;
Resources& Resources::operator=(const Resources&) = default;
Resources& Resources::operator=(Resources&&) noexcept = default;
Resources::~Resources() = default;

namespace {

constexpr int MAX_TILE_SHEETS = 100;
// Bounds the list load_voxel_models grows by id: a single entry with id 4095 already makes 4096
// slots.
constexpr std::uint32_t MAX_VOXEL_ID = 4095;

// An optional file of the data folder read whole; empty when absent or unreadable (too large
// included).
Bytes read_optional_file(const std::filesystem::path& data_dir, std::string_view name) {
  auto path = find_file_nocase(data_dir, name);
  if (!path) return {};
  auto bytes = read_file(*path, DATA_FILE_LIMIT);
  return bytes ? std::move(*bytes) : Bytes{};
}

std::optional<RffArchive> load_sounds(const std::filesystem::path& data_dir) {
  auto path = find_file_nocase(data_dir, "SOUNDS.RFF");
  if (!path) return std::nullopt;
  auto bytes = read_file(*path, RFF_FILE_LIMIT);
  if (!bytes) return std::nullopt;
  // An archive that does not open gives the same result as an absent one, so sounds can never fail
  // load_resources.
  auto rff = open_rff(std::move(*bytes));
  if (!rff) return std::nullopt;
  return std::move(*rff);
}

std::vector<std::optional<Bytes>> load_shade_tables(const RffArchive& rff) {
  std::vector<std::optional<Bytes>> tables(SHADE_TABLE_SLOTS);
  for (std::size_t i = 0; i < SHADE_TABLE_NAMES.size(); ++i) {
    auto bytes = rff_read_by_name(rff, fmt::format("{}.PLU", SHADE_TABLE_NAMES[i]));
    if (bytes && bytes->size() >= SHADE_TABLE_BYTES) tables[i] = std::move(*bytes);
  }
  return tables;
}

std::vector<std::int16_t> decode_voxel_dat(const Bytes& bytes) {
  // The division drops an odd last byte: 7 bytes give 3 entries. The signed cast below turns a
  // stored 0xFFFF into -1, which voxel_for_tile takes as no model.
  std::vector<std::int16_t> out(bytes.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<std::int16_t>(load_u16(bytes, 2 * i));
  return out;
}

}  // namespace

std::vector<VoxelSlot> load_voxel_models(const RffArchive& rff, std::uint64_t budget) {
  std::vector<VoxelSlot> voxels;
  // Entries with the same offset, size and flags hold the same bytes: each such stored model
  // is read and decoded once, and a failure is remembered the same way.
  std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint8_t>, VoxelSlot> stored;
  std::uint64_t used = 0;
  for (const RffEntry& entry : rff.entries) {
    if (entry.ext != "KVX" || entry.id > MAX_VOXEL_ID) continue;
    if (voxels.size() <= entry.id) voxels.resize(std::size_t{entry.id} + 1);
    const auto key = std::tuple{entry.offset, entry.size, entry.flags};
    auto it = stored.find(key);
    if (it == stored.end()) {
      VoxelSlot slot;
      if (auto bytes = rff_read_entry(rff, entry)) {
        // The budget is checked from the header, before the grid is allocated.
        const auto need = kvx_voxel_count(*bytes);
        // `used` grows only by amounts that passed this test, so it stays within `budget` and the
        // subtraction cannot wrap. With a budget of 100 and 70 used, a model of 30 is taken and
        // one of 31 refused.
        if (need && *need <= budget - used) {
          if (auto model = parse_kvx(*bytes)) {
            // Charged only after a successful parse, so a broken model takes nothing from the
            // budget.
            used += *need;
            slot = VoxelSlot(std::move(*model));
          }
        }
      }
      // Empty slots are stored too. For a model refused by the budget this loses nothing, since
      // `used` never falls and a second try would be refused as well.
      it = stored.emplace(key, std::move(slot)).first;
    }
    // Runs for failed entries as well, so a later one that failed clears the model an earlier
    // entry left under the same id.
    voxels[entry.id] = it->second;
  }
  return voxels;
}

Result<TileSet> load_tiles(const std::filesystem::path& data_dir) {
  TileSet tiles;
  Bytes sheet;  // one buffer for every sheet: the tiles take copies of their pixels
  int loaded = 0;
  for (int n = 0; n < MAX_TILE_SHEETS; ++n) {
    auto path = find_file_nocase(data_dir, fmt::format("TILES{:03}.ART", n));
    if (!path) break;
    if (auto read = read_file_into(*path, sheet, ART_FILE_LIMIT); !read) {
      // A sheet that vanished between the search and the read ends the sequence like a gap; other
      // read errors fail the whole load.
      if (read.error().kind == ErrorKind::NotFound) break;
      return std::unexpected(std::move(read.error()));
    }
    GW_CHECK(load_art(tiles, sheet));
    ++loaded;
  }
  if (loaded == 0) return not_found("no TILES000.ART found");
  return tiles;
}

Result<std::vector<Palette>> load_palettes(const RffArchive& rff) {
  std::vector<Palette> palettes;
  palettes.reserve(PALETTE_NAMES.size());
  for (auto stem : PALETTE_NAMES) {
    auto bytes = rff_read_by_name(rff, fmt::format("{}.PAL", stem));
    // One missing palette fails the load instead of being skipped, since a skip would shift the
    // later palettes away from their index in PALETTE_NAMES.
    if (!bytes) return invalid_data("palette missing from GLOAM.RFF");
    palettes.push_back(convert_palette(*bytes));
  }
  return palettes;
}

std::string read_game_ini_text(const std::filesystem::path& data_dir) {
  const Bytes bytes = read_optional_file(data_dir, "GLOAM.INI");
  return std::string(bytes.begin(), bytes.end());
}

Result<Resources> load_resources(const std::filesystem::path& data_dir) {
  Resources res;
  res.data_dir = data_dir;

  auto rff_path = find_file_nocase(data_dir, "GLOAM.RFF");
  if (!rff_path)
    return not_found(
        fmt::format("GLOAM.RFF not found in {} - point Gravewick at your original Gloam directory",
                    path_to_utf8(data_dir)));
  GW_TRY(Bytes rff_bytes, read_file(*rff_path, RFF_FILE_LIMIT));
  GW_TRY(res.rff, open_rff(std::move(rff_bytes)));

  res.sounds = load_sounds(data_dir);
  GW_TRY(res.tiles, load_tiles(data_dir));
  GW_TRY(res.palettes, load_palettes(res.rff));
  res.shade_tables = load_shade_tables(res.rff);
  res.trans_tlu = rff_read_by_name(res.rff, "TRANS.TLU").value_or(Bytes{});
  res.surface_dat = read_optional_file(data_dir, "SURFACE.DAT");
  res.voxel_dat = decode_voxel_dat(read_optional_file(data_dir, "VOXEL.DAT"));
  res.ini_text = read_game_ini_text(data_dir);
  res.ini = parse_game_ini(utf8_lossy(res.ini_text));
  res.voxels = load_voxel_models(res.rff);
  return res;
}

ShadeTables Resources::shade_tables_rgba(std::size_t palette) const {
  ShadeTables out(std::min(shade_tables.size(), SHADE_TABLE_NAMES.size()));
  // Without palettes the slots are returned empty; going on would wrap `palettes.size() - 1` below
  // zero.
  if (palettes.empty()) return out;
  const Palette& pal = palettes[std::min(palette, palettes.size() - 1)];
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto& table = shade_tables[i];
    if (!table || table->size() < SHADE_TABLE_BYTES) continue;
    ShadeTable& rgba = out[i].emplace();
    // Positions are kept, so level 2 of colour 10 stays at 2 * 256 + 10 = 522; only the palette
    // index there becomes its colour.
    for (std::size_t k = 0; k < SHADE_TABLE_BYTES; ++k) rgba[k] = pal[(*table)[k]];
  }
  return out;
}

std::optional<std::int32_t> Resources::voxel_for_tile(std::int32_t tile) const {
  // Clamped before use as an index: a plain cast would turn -1 into a huge number.
  std::size_t t = static_cast<std::size_t>(std::max(tile, 0));
  if (t >= voxel_dat.size()) return std::nullopt;
  std::int32_t index = voxel_dat[t];
  // The map may name a model past the list: with 200 slots, 199 goes on to the next test and 200
  // is refused.
  if (index < 0 || static_cast<std::size_t>(index) >= voxels.size()) return std::nullopt;
  // Ids without a usable model leave empty slots inside the list, so being in range is not enough.
  if (!voxels[static_cast<std::size_t>(index)]) return std::nullopt;
  return index;
}

}  // namespace gw
