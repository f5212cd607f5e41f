/*
 * Loads generated data folders through load_resources and compares the result with the generator's
 * own values, then repeats the load with parts missing, damaged or oversized. A DataFolder is
 * built in memory, may be edited there, is written to a ScratchDir, may be damaged on disk, and is
 * then loaded. Loads that must succeed go through load_ok, while the failure tests call
 * load_resources directly and compare the exact error. Optional parts that are absent must come
 * back empty. The voxel model and palette tests at the end skip the disk and open archives built
 * in memory.
 */
#include "game/resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/map.h"
#include "testkit/data_folder.h"
#include "testkit/kvx_writer.h"
#include "testkit/mutate.h"
#include "testkit/rff_writer.h"
#include "testkit/scratch.h"

namespace gw::resources_test {
namespace {

namespace fs = std::filesystem;
using testkit::DataFolder;
using testkit::ScratchDir;

// A 6-bit palette component widened to 8 bits.
std::uint32_t widen(std::uint8_t v) {
  // Repeats the top two bits at the bottom, so 0 stays 0 and 63 becomes 252 | 3 = 255 instead of
  // stopping at 252.
  return static_cast<std::uint32_t>((v << 2) | (v >> 4));
}

std::uint32_t expected_colour(const Bytes& pal, std::size_t k) {
  return widen(pal[3 * k]) << 16 | widen(pal[3 * k + 1]) << 8 | widen(pal[3 * k + 2]);
}

Resources load_ok(const fs::path& dir) {
  auto res = load_resources(dir);
  // ASSERT macros need a void function, so this helper records the failure with its message first
  // and then stops the process, as it has no Resources to return.
  EXPECT_TRUE(res.has_value()) << res.error().message;
  if (!res) std::abort();
  return std::move(*res);
}

Resources load_edited(const ScratchDir& dir, const std::function<void(DataFolder&)>& edit) {
  DataFolder folder = testkit::make_data_folder();
  edit(folder);
  EXPECT_TRUE(testkit::write_data_folder(folder, dir.path()).has_value());
  return load_ok(dir.path());
}

// The parameter asks for lower-case file names on disk; the loader must find those as well as the
// upper-case ones.
class GeneratedFolder : public testing::TestWithParam<bool> {};

TEST_P(GeneratedFolder, LoadsEverything) {
  ScratchDir dir;
  ASSERT_TRUE(testkit::write_data_folder(testkit::make_data_folder(), dir.path(), GetParam()));
  if (GetParam()) {
    ASSERT_TRUE(fs::exists(dir / "gloam.rff"));
  }
  Resources res = load_ok(dir.path());

  EXPECT_EQ(res.data_dir, dir.path());
  EXPECT_EQ(res.rff.entries.size(), testkit::make_data_folder().gloam.size());

  // The levels read back to the maps they were built from.
  for (const char* level : testkit::DATA_LEVELS) {
    auto bytes = rff_read_by_name(res.rff, std::string(level) + ".map");
    ASSERT_TRUE(bytes) << level;
    auto map = parse_map(*bytes);
    ASSERT_TRUE(map) << level << ": " << map.error().message;
    EXPECT_EQ(*map, testkit::data_level(level)) << level;
  }

  // Tiles from all three sheets; everything else stays empty.
  auto tiles = testkit::data_tiles();
  for (const auto& dt : tiles) EXPECT_EQ(res.tiles.get(dt.number), dt.tile) << dt.number;
  // 4576 follows 4575, the tile whose data ends TILES002.ART, and 6143 is the last number that the
  // 6144-entry tables cover.
  for (int n : {5, 19, 255, 256, 1024, 4095, 4576, 6143}) {
    EXPECT_TRUE(res.tiles.get(n).pixels.empty()) << n;
    EXPECT_EQ(res.tiles.get(n).width, 0) << n;
  }

  ASSERT_EQ(res.palettes.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    Bytes pal = testkit::data_palette(i);
    const Palette& got = res.palettes[static_cast<std::size_t>(i)];
    for (std::size_t k = 0; k < 256; ++k) ASSERT_EQ(got[k], expected_colour(pal, k)) << i;
  }
  // A literal that does not go through widen: 40 gives 160 | 2 = 0xA2, 52 gives 208 | 3 = 0xD3 and
  // 63 gives 0xFF.
  EXPECT_EQ(res.palettes[0][255], 0xA2D3FFu);  // sky family, brightest step: (40, 52, 63)

  // Absent tables stay as empty slots, so the position in the list is also the table number.
  ASSERT_EQ(res.shade_tables.size(), 256u);
  for (int i = 0; i < 15; ++i) {
    const std::optional<Bytes>& table = res.shade_tables[static_cast<std::size_t>(i)];
    ASSERT_EQ(table.has_value(), testkit::DATA_SHADE_PRESENT[i]) << i;
    if (table) {
      EXPECT_EQ(*table, testkit::data_shade_table(i)) << i;
    }
  }
  EXPECT_EQ(res.shade_tables[10]->size(), 16384u + 100u);  // a longer table is kept whole
  for (std::size_t i = 15; i < 256; ++i) EXPECT_FALSE(res.shade_tables[i]);

  EXPECT_EQ(res.trans_tlu.size(), 65536u);
  EXPECT_EQ(res.surface_dat.size(), 6144u);
  ASSERT_EQ(res.voxel_dat.size(), 6144u);
  EXPECT_EQ(res.voxel_dat[testkit::TILE_VOXEL_A], 0);
  EXPECT_EQ(res.voxel_dat[testkit::TILE_VOXEL_FAR], 9);
  EXPECT_EQ(res.voxel_dat[0], -1);

  // KVX ids 0, 1 and the damaged 3; id 2 was never stored.
  ASSERT_EQ(res.voxels.size(), 4u);
  // The list length is the highest id plus one, 3 + 1 = 4. Ids that are damaged or were not stored
  // still take a slot, and both read as empty.
  for (int id : {0, 1}) {
    const auto& model = res.voxels[static_cast<std::size_t>(id)];
    ASSERT_TRUE(model) << id;
    auto spec = testkit::data_voxel(id);
    const VoxelModel& m = *model;
    EXPECT_EQ(m.xsize, spec.xsize);
    EXPECT_EQ(m.ysize, spec.ysize);
    EXPECT_EQ(m.zsize, spec.zsize);
    EXPECT_EQ(m.zpivot, spec.zpivot);
    for (const auto& v : spec.voxels) {
      ASSERT_EQ(m.at(static_cast<std::uint32_t>(v.x), static_cast<std::uint32_t>(v.y),
                     static_cast<std::uint32_t>(v.z)),
                v.colour);
    }
    // The listed voxels were checked one by one; counting the non-empty cells now shows that
    // nothing else was filled in. This needs the listed positions to be distinct.
    auto solid = std::count_if(m.voxels.begin(), m.voxels.end(),
                               [](std::uint8_t c) { return c != VOXEL_EMPTY; });
    EXPECT_EQ(static_cast<std::size_t>(solid), spec.voxels.size());
  }
  EXPECT_FALSE(res.voxels[2]);
  EXPECT_FALSE(res.voxels[3]);

  ASSERT_EQ(res.ini.episodes.size(), 2u);
  EXPECT_EQ(res.ini.episodes[0].title, "Generated Halls");
  EXPECT_EQ(res.ini.episodes[0].maps, (std::vector<std::string>{"E1M1", "E1M2"}));
  EXPECT_EQ(res.ini.episodes[1].maps, (std::vector<std::string>{"E2M1"}));
  // Lower case must find the map too. The lines below use the pointer, so a null has to stop the
  // test here.
  ASSERT_NE(res.ini.map_info("e1m1"), nullptr);
  EXPECT_EQ(res.ini.map_info("E1M1")->song, "TEST1");
  EXPECT_EQ(res.ini.map_info("E1M1")->messages.at(1), "The door is opening");
  EXPECT_EQ(res.ini.next_map("E1M1", false), "E1M2");
  EXPECT_EQ(res.ini.next_map("E1M1", true), "E1M2");
  EXPECT_EQ(res.ini.next_map("E1M2", false), std::nullopt);

  // An archive without entries is still an archive: sounds is set but empty, unlike the none that
  // a missing file gives.
  ASSERT_TRUE(res.sounds);
  EXPECT_TRUE(res.sounds->entries.empty());
}

INSTANTIATE_TEST_SUITE_P(NameCase, GeneratedFolder, testing::Bool(),
                         [](const auto& tc) { return tc.param ? "LowerCase" : "UpperCase"; });

// Other tests build the folder a second time to get their expected values, which works only if two
// builds agree.
TEST(GeneratedFolderContent, IsTheSameEveryTime) {
  DataFolder a = testkit::make_data_folder();
  DataFolder b = testkit::make_data_folder();
  ASSERT_EQ(a.gloam.size(), b.gloam.size());
  for (std::size_t i = 0; i < a.gloam.size(); ++i) {
    EXPECT_EQ(a.gloam[i].full_name, b.gloam[i].full_name);
    EXPECT_EQ(a.gloam[i].data, b.gloam[i].data) << a.gloam[i].full_name;
  }
  ASSERT_EQ(a.files.size(), b.files.size());
  for (std::size_t i = 0; i < a.files.size(); ++i) EXPECT_EQ(a.files[i].data, b.files[i].data);
}

TEST(ShadeTablesRgba, MapsThroughTheChosenPalette) {
  ScratchDir dir;
  ASSERT_TRUE(testkit::write_data_folder(dir.path()));
  Resources res = load_ok(dir.path());
  for (std::size_t pal : {0u, 2u, 4u, 7u}) {
    ShadeTables rgba = res.shade_tables_rgba(pal);
    const Palette& p = res.palettes[std::min<std::size_t>(pal, 4)];
    ASSERT_EQ(rgba.size(), 15u);
    for (int i = 0; i < 15; ++i) {
      const auto at = static_cast<std::size_t>(i);
      ASSERT_EQ(rgba[at].has_value(), testkit::DATA_SHADE_PRESENT[i]) << i;
      if (!rgba[at]) continue;
      const Bytes& table = *res.shade_tables[at];
      // Checks one entry in 97. The stride can step over the end, so the last entry gets a check
      // of its own.
      for (std::size_t k = 0; k < SHADE_TABLE_SIZE; k += 97) ASSERT_EQ((*rgba[at])[k], p[table[k]]);
      ASSERT_EQ((*rgba[at])[SHADE_TABLE_SIZE - 1], p[table[SHADE_TABLE_SIZE - 1]]);
    }
  }
  // Palette 7 does not exist: palette 4 is used.
  EXPECT_EQ(res.shade_tables_rgba(7), res.shade_tables_rgba(4));
  // Shows that different palettes do give different tables; without this, 7 matching 4 would not
  // tell which palette was used.
  EXPECT_NE(res.shade_tables_rgba(3), res.shade_tables_rgba(4));
}

TEST(VoxelForTile, FollowsVoxelDatIntoTheModelList) {
  ScratchDir dir;
  ASSERT_TRUE(testkit::write_data_folder(dir.path()));
  Resources res = load_ok(dir.path());
  // Two lookups in turn: tile number to VOXEL.DAT entry, then entry to model slot. A number out of
  // range, a -1 or an empty slot ends the search with nullopt.
  EXPECT_EQ(res.voxel_for_tile(testkit::TILE_VOXEL_A), 0);
  EXPECT_EQ(res.voxel_for_tile(testkit::TILE_VOXEL_B), 1);
  EXPECT_EQ(res.voxel_for_tile(testkit::TILE_VOXEL_NONE), std::nullopt);  // empty slot 2
  EXPECT_EQ(res.voxel_for_tile(testkit::TILE_VOXEL_FAR), std::nullopt);   // slot 9 beyond
  EXPECT_EQ(res.voxel_for_tile(0), std::nullopt);                         // -1 in VOXEL.DAT
  EXPECT_EQ(res.voxel_for_tile(6144), std::nullopt);                      // beyond the table
  EXPECT_EQ(res.voxel_for_tile(INT32_MAX), std::nullopt);

  // A 5-byte VOXEL.DAT holds two entries; a negative tile looks up tile 0.
  ScratchDir odd;
  Resources small = load_edited(odd, [](DataFolder& f) {
    // Entries are 16-bit and little-endian: 01 00 is 1, 00 00 is 0, and the odd fifth byte is
    // dropped.
    f.find_file("VOXEL.DAT")->data = {0x01, 0x00, 0x00, 0x00, 0x07};
  });
  EXPECT_EQ(small.voxel_dat, (std::vector<std::int16_t>{1, 0}));
  EXPECT_EQ(small.voxel_for_tile(-3), 1);
  // INT32_MIN has no positive counterpart in 32 bits, so flipping its sign would overflow; it must
  // end at tile 0 just as -3 does.
  EXPECT_EQ(small.voxel_for_tile(INT32_MIN), 1);
  EXPECT_EQ(small.voxel_for_tile(1), 0);
  EXPECT_EQ(small.voxel_for_tile(2), std::nullopt);
}

TEST(LoadResources, VoxelIdsAboveTheLimitAreSkippedAndLaterIdsWin) {
  ScratchDir dir;
  Resources res = load_edited(dir, [](DataFolder& f) {
    // Ids run from 0 to 4095; had 4096 been accepted, the list would have 4097 slots. Two entries
    // share id 12, and xsize is compared to see which of them was kept.
    f.gloam.push_back({"HUGE.KVX", 4096, testkit::write_kvx(testkit::data_voxel(0))});
    f.gloam.push_back({"FIRST.KVX", 12, testkit::write_kvx(testkit::data_voxel(0))});
    f.gloam.push_back({"SECOND.KVX", 12, testkit::write_kvx(testkit::data_voxel(1))});
    f.gloam.push_back({"LAST.KVX", 4095, Bytes{1, 2, 3}});
  });
  ASSERT_EQ(res.voxels.size(), 4096u);  // id 4095 grows the list though its model is bad
  ASSERT_TRUE(res.voxels[12]);
  EXPECT_EQ(res.voxels[12]->xsize, testkit::data_voxel(1).xsize);
  EXPECT_FALSE(res.voxels[4095]);
  EXPECT_FALSE(res.voxels[11]);

  // A later bad model replaces an earlier good one.
  ScratchDir dir2;
  Resources res2 = load_edited(dir2, [](DataFolder& f) {
    // Ten zero bytes do not parse as a model, and the slot ends up empty instead of falling back
    // to the model stored earlier.
    f.gloam.push_back({"AGAIN.KVX", 0, Bytes(10, 0)});
  });
  EXPECT_FALSE(res2.voxels[0]);
  EXPECT_TRUE(res2.voxels[1]);
}

// Optional parts: each may be missing or damaged, and the set still loads.
struct OptionalCase {
  // check can assume a complete Resources, because load_ok stops the process before it when
  // loading fails.
  const char* name;
  std::function<void(DataFolder&)> edit;
  std::function<void(const Resources&)> check;
};

const OptionalCase OPTIONAL_CASES[] = {
    {"NoIni", [](DataFolder& f) { f.remove_file("GLOAM.INI"); },
     [](const Resources& r) {
       EXPECT_TRUE(r.ini.episodes.empty());
       EXPECT_TRUE(r.ini.map_infos.empty());
       EXPECT_EQ(r.ini.map_info("E1M1"), nullptr);
       EXPECT_FALSE(r.ini.find_map("E1M1"));
       EXPECT_FALSE(r.ini.next_map("E1M1", false));
     }},
    {"IniWithByteOrderMarkAndBadUtf8",
     [](DataFolder& f) {
       // The bytes EF BB BF must be dropped, or the first line would not begin with its section
       // bracket. 0xFF can never occur in UTF-8 and becomes U+FFFD, the bytes EF BF BD. The
       // literal is split before B because B is a hex digit and would be taken into the \xFF
       // escape.
       f.find_file("GLOAM.INI")->data = testkit::text_bytes(
           "\xEF\xBB\xBF[EPISODE1]\nTitle=A\xFF"
           "B\nMap1=E1M1\n");
     },
     [](const Resources& r) {
       ASSERT_EQ(r.ini.episodes.size(), 1u);
       EXPECT_EQ(r.ini.episodes[0].title,
                 "A\xEF\xBF\xBD"
                 "B");
       EXPECT_EQ(r.ini.episodes[0].maps, (std::vector<std::string>{"E1M1"}));
     }},
    {"NoTablesAtAll",
     [](DataFolder& f) {
       std::erase_if(f.gloam, [](const testkit::DataEntry& e) {
         return e.full_name.ends_with(".PLU") || e.full_name == "TRANS.TLU";
       });
     },
     [](const Resources& r) {
       for (const auto& t : r.shade_tables) EXPECT_FALSE(t);
       EXPECT_TRUE(r.trans_tlu.empty());
       // The result keeps its 15 slots with nothing in them, so indexing it stays valid.
       EXPECT_EQ(r.shade_tables_rgba(0).size(), 15u);
       EXPECT_FALSE(r.shade_tables_rgba(0)[0]);
     }},
    {"ShadeTableLengths",
     [](DataFolder& f) {
       // 16384 bytes is the shortest length accepted; one byte less makes the table absent, not
       // padded.
       f.find_entry("NORMAL.PLU")->data.resize(16384);
       f.find_entry("SATURATE.PLU")->data.resize(16383);
     },
     [](const Resources& r) {
       EXPECT_TRUE(r.shade_tables[0]);
       EXPECT_FALSE(r.shade_tables[1]);
     }},
    {"NoDatFiles",
     [](DataFolder& f) {
       f.remove_file("SURFACE.DAT");
       f.remove_file("VOXEL.DAT");
     },
     [](const Resources& r) {
       EXPECT_TRUE(r.surface_dat.empty());
       EXPECT_TRUE(r.voxel_dat.empty());
       EXPECT_FALSE(r.voxel_for_tile(testkit::TILE_VOXEL_A));
     }},
    {"TileSheetGap",
     [](DataFolder& f) {
       // Sheets are read in number order up to the first gap, so removing sheet 1 also hides
       // sheets 2 and 3 although both are on disk. Tiles of sheet 0 stay.
       f.remove_file("TILES001.ART");
       f.files.push_back({"TILES003.ART", f.find_file("TILES002.ART")->data});
     },
     [](const Resources& r) {
       EXPECT_FALSE(r.tiles.get(testkit::TILE_WALL).pixels.empty());
       EXPECT_TRUE(r.tiles.get(testkit::TILE_ENEMY).pixels.empty());
       EXPECT_TRUE(r.tiles.get(testkit::TILE_FONT_BASE + 33).pixels.empty());
     }},
};

class OptionalParts : public testing::TestWithParam<OptionalCase> {};

TEST_P(OptionalParts, LoadWithoutThem) {
  ScratchDir dir;
  Resources res = load_edited(dir, GetParam().edit);
  GetParam().check(res);
}

INSTANTIATE_TEST_SUITE_P(Cases, OptionalParts, testing::ValuesIn(OPTIONAL_CASES),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST(LoadResources, SoundArchiveMissingOrDamagedGivesNone) {
  for (bool damaged : {false, true}) {
    ScratchDir dir;
    ASSERT_TRUE(testkit::write_data_folder(dir.path()));
    // The intact upper-case file goes first, so that where file names are case-sensitive the
    // damaged sounds.rff is the one found.
    fs::remove(dir / "SOUNDS.RFF");
    if (damaged) dir.write("sounds.rff", std::string("RFF\x1A short"));
    Resources res = load_ok(dir.path());
    EXPECT_FALSE(res.sounds) << damaged;
  }
}

// Failures: each message of the loader, on a folder damaged after writing.
struct FailureCase {
  // edit changes the folder in memory before it is written, and damage changes the files
  // afterwards, for states such as a directory standing where a file is expected.
  const char* name;
  std::function<void(DataFolder&)> edit;
  std::function<void(const ScratchDir&)> damage;
  ErrorKind kind;
  std::string message;  // "{}" stands for the folder
};

const FailureCase FAILURE_CASES[] = {
    {"NoArchive", [](DataFolder&) {}, [](const ScratchDir& d) { fs::remove(d / "GLOAM.RFF"); },
     ErrorKind::NotFound,
     "GLOAM.RFF not found in {} - point Gravewick at your original Gloam directory"},
    {"ArchiveNotRff", [](DataFolder&) {},
     [](const ScratchDir& d) { d.write("GLOAM.RFF", std::string("RFF-not-really")); },
     ErrorKind::InvalidData, "not an RFF archive"},
    {"ArchiveUnreadable", [](DataFolder&) {},
     [](const ScratchDir& d) {
       // The path still exists, so it does not count as not found, but a directory cannot be read
       // as a file. The expected text is the system's own message.
       fs::remove(d / "GLOAM.RFF");
       fs::create_directory(d / "GLOAM.RFF");
     },
     ErrorKind::Other, "Is a directory"},
    {"NoFirstSheet", [](DataFolder& f) { f.remove_file("TILES000.ART"); }, [](const ScratchDir&) {},
     ErrorKind::NotFound, "no TILES000.ART found"},
    {"NoSheetsAtAll",
     [](DataFolder& f) {
       for (auto n : {"TILES000.ART", "TILES001.ART", "TILES002.ART"}) f.remove_file(n);
     },
     [](const ScratchDir&) {}, ErrorKind::NotFound, "no TILES000.ART found"},
    {"SheetRejected", [](DataFolder& f) { f.find_file("TILES001.ART")->data.resize(10); },
     [](const ScratchDir&) {}, ErrorKind::InvalidData, "ART file too short"},
    {"SheetTruncated", [](DataFolder& f) { f.find_file("TILES002.ART")->data.pop_back(); },
     [](const ScratchDir&) {}, ErrorKind::InvalidData, "tile 4575 data truncated"},
    {"SheetUnreadable", [](DataFolder&) {},
     [](const ScratchDir& d) {
       fs::remove(d / "TILES001.ART");
       fs::create_directory(d / "TILES001.ART");
     },
     ErrorKind::Other, "Is a directory"},
    {"PaletteMissing", [](DataFolder& f) { f.remove_entry("SEWER.PAL"); }, [](const ScratchDir&) {},
     ErrorKind::InvalidData, "palette missing from GLOAM.RFF"},
    // The tiles are loaded before the palettes.
    {"TilesBeforePalettes",
     [](DataFolder& f) {
       f.remove_entry("GLOAM.PAL");
       f.remove_file("TILES000.ART");
     },
     [](const ScratchDir&) {}, ErrorKind::NotFound, "no TILES000.ART found"},
};

// Files larger than any real file of their kind are refused before anything is read.
const FailureCase TOO_LARGE_CASES[] = {
    {"ArchiveOf64GiB", [](DataFolder&) {},
     [](const ScratchDir& d) { d.write_sparse("GLOAM.RFF", std::uint64_t{64} << 30); },
     ErrorKind::InvalidData, "GLOAM.RFF: file too large (68719476736 bytes, at most 4294967296)"},
    {"ArchiveOneByteOver4GiB", [](DataFolder&) {},
     [](const ScratchDir& d) { d.write_sparse("GLOAM.RFF", (std::uint64_t{1} << 32) + 1); },
     ErrorKind::InvalidData, "GLOAM.RFF: file too large (4294967297 bytes, at most 4294967296)"},
    {"SheetOf64GiB", [](DataFolder&) {},
     [](const ScratchDir& d) { d.write_sparse("TILES001.ART", std::uint64_t{64} << 30); },
     ErrorKind::InvalidData, "TILES001.ART: file too large (68719476736 bytes, at most 67108864)"},
    {"SheetOneByteOver64MiB", [](DataFolder&) {},
     [](const ScratchDir& d) { d.write_sparse("TILES000.ART", (std::uint64_t{64} << 20) + 1); },
     ErrorKind::InvalidData, "TILES000.ART: file too large (67108865 bytes, at most 67108864)"},
};

class LoadFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(LoadFailure, GivesTheMessage) {
  ScratchDir dir;
  DataFolder folder = testkit::make_data_folder();
  GetParam().edit(folder);
  ASSERT_TRUE(testkit::write_data_folder(folder, dir.path()));
  GetParam().damage(dir);
  // Called directly, since load_ok would abort on the error that is expected here.
  auto res = load_resources(dir.path());
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().kind, GetParam().kind);
  std::string expected = GetParam().message;
  // The scratch path is known only at run time, so it replaces the two characters {} here;
  // messages without them are compared unchanged.
  if (auto at = expected.find("{}"); at != std::string::npos)
    expected.replace(at, 2, dir.path().string());
  EXPECT_EQ(res.error().message, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, LoadFailure, testing::ValuesIn(FAILURE_CASES),
                         [](const auto& tc) { return std::string(tc.param.name); });
// Sizes one byte past the bounds, 2^32 + 1 = 4294967297 and 2^26 + 1 = 67108865, catch an
// off-by-one. 64 GiB is 2^36 = 68719476736, which needs the shift to start from a 64-bit value.
INSTANTIATE_TEST_SUITE_P(TooLarge, LoadFailure, testing::ValuesIn(TOO_LARGE_CASES),
                         [](const auto& tc) { return std::string(tc.param.name); });

// An optional file above its bound counts as unreadable, so as absent; one at the bound is
// read.
struct LargeOptionalCase {
  const char* name;
  const char* file;
  std::uint64_t size;
  std::function<void(const Resources&)> check;
};

// For SURFACE.DAT a file of exactly the limit is paired with one a byte longer, which fixes the
// bound as inclusive. A VOXEL.DAT at the limit gives half as many entries as bytes, since an entry
// takes two.
const LargeOptionalCase LARGE_OPTIONAL_CASES[] = {
    {"SoundArchiveOf64GiB", "SOUNDS.RFF", std::uint64_t{64} << 30,
     [](const Resources& r) { EXPECT_FALSE(r.sounds); }},
    {"SurfaceOf64GiB", "SURFACE.DAT", std::uint64_t{64} << 30,
     [](const Resources& r) { EXPECT_TRUE(r.surface_dat.empty()); }},
    {"SurfaceOneByteOver4MiB", "SURFACE.DAT", DATA_FILE_LIMIT + 1,
     [](const Resources& r) { EXPECT_TRUE(r.surface_dat.empty()); }},
    {"SurfaceOf4MiB", "SURFACE.DAT", DATA_FILE_LIMIT,
     [](const Resources& r) { EXPECT_EQ(r.surface_dat.size(), DATA_FILE_LIMIT); }},
    {"VoxelTableOf64GiB", "VOXEL.DAT", std::uint64_t{64} << 30,
     [](const Resources& r) { EXPECT_TRUE(r.voxel_dat.empty()); }},
    {"VoxelTableOf4MiB", "VOXEL.DAT", DATA_FILE_LIMIT,
     [](const Resources& r) { EXPECT_EQ(r.voxel_dat.size(), DATA_FILE_LIMIT / 2); }},
    {"IniOf64GiB", "GLOAM.INI", std::uint64_t{64} << 30,
     [](const Resources& r) { EXPECT_TRUE(r.ini.episodes.empty()); }},
};

class LargeOptionalFiles : public testing::TestWithParam<LargeOptionalCase> {};

TEST_P(LargeOptionalFiles, CountAsAbsentAboveTheirBound) {
  ScratchDir dir;
  ASSERT_TRUE(testkit::write_data_folder(dir.path()));
  dir.write_sparse(GetParam().file, GetParam().size);
  GetParam().check(load_ok(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(Cases, LargeOptionalFiles, testing::ValuesIn(LARGE_OPTIONAL_CASES),
                         [](const auto& tc) { return std::string(tc.param.name); });

// --- Voxel models: shared decoding and the memory budget ---

testkit::KvxModel cube_model(std::uint32_t size, std::uint8_t colour) {
  // The grid has size cubed voxels, though just the two ends of one edge are filled. size must be
  // at least 1; at 1 both ends are the same voxel with the same colour.
  testkit::KvxModel m;
  m.xsize = m.ysize = m.zsize = size;
  m.voxels = {{0, 0, 0, colour}, {static_cast<int>(size) - 1, 0, 0, colour}};
  return m;
}

// The archive header is 32 bytes; the first stored entry's data starts there.
constexpr std::uint32_t FIRST_ENTRY_OFFSET = 32;

// 4096 model slots that all name one stored 256 x 256 x 256 model (132 KB stored, 16 MiB
// decoded): decoded once and shared, not 4096 times (64 GiB).
TEST(VoxelModels, SlotsNamingOneStoredModelShareIt) {
  const Bytes kvx = testkit::write_kvx(cube_model(256, 7));
  ASSERT_LT(kvx.size(), 140'000u);
  testkit::RffBuilder b;
  b.add("BIG", "KVX", 0, kvx);
  // These entries store no bytes of their own: each repeats the offset and size of the first entry
  // under a new id.
  for (std::uint32_t id = 1; id < 4096; ++id)
    b.add_placed("BIG", "KVX", id, FIRST_ENTRY_OFFSET, static_cast<std::uint32_t>(kvx.size()));
  auto rff = open_rff(b.build(0x0200));
  ASSERT_TRUE(rff) << rff.error().message;
  const std::vector<VoxelSlot> voxels = load_voxel_models(*rff);
  ASSERT_EQ(voxels.size(), 4096u);
  ASSERT_TRUE(voxels[0]);
  EXPECT_EQ(voxels[0]->xsize, 256u);
  EXPECT_EQ(voxels[0]->at(255, 0, 0), 7);
  // Compares pointers and not contents, since separate copies would have equal voxels and still
  // take up the memory.
  for (const VoxelSlot& v : voxels) ASSERT_EQ(v.get(), voxels[0].get());
}

TEST(VoxelModels, ModelsPastTheBudgetAreLeftNone) {
  // Grids of 64, 64, 64 and 8 voxels against a budget of 136: the third is left none, the
  // fourth still fits exactly, and a slot naming the first again costs nothing.
  const Bytes a = testkit::write_kvx(cube_model(4, 1)), b4 = testkit::write_kvx(cube_model(4, 2)),
              c = testkit::write_kvx(cube_model(4, 3)), d = testkit::write_kvx(cube_model(2, 4));
  testkit::RffBuilder b;
  // The running total is 64, then 128. The third model would make it 192 and is skipped without
  // being counted, so the fourth brings it to exactly 136.
  b.add("A", "KVX", 0, a).add("B", "KVX", 1, b4).add("C", "KVX", 2, c).add("D", "KVX", 3, d);
  b.add_placed("A2", "KVX", 4, FIRST_ENTRY_OFFSET, static_cast<std::uint32_t>(a.size()));
  auto rff = open_rff(b.build(0x0200));
  ASSERT_TRUE(rff) << rff.error().message;
  const std::vector<VoxelSlot> voxels = load_voxel_models(*rff, 136);
  ASSERT_EQ(voxels.size(), 5u);
  EXPECT_TRUE(voxels[0]);
  EXPECT_TRUE(voxels[1]);
  EXPECT_FALSE(voxels[2]);
  ASSERT_TRUE(voxels[3]);
  // Colour 4 was given to model D alone, so slot 3 still holds its own model after the skip.
  EXPECT_EQ(voxels[3]->at(0, 0, 0), 4);
  EXPECT_EQ(voxels[4].get(), voxels[0].get());
  // With the whole budget every model loads, as load_resources loads them.
  for (const VoxelSlot& v : load_voxel_models(*rff)) EXPECT_TRUE(v);
}

// Seeded archives of damaged models, aliased slots and small budgets: never more decoded
// than the budget, and a slot holds a model only when its bytes parse.
TEST(VoxelModels, SeededDamageStaysInsideTheBudget) {
  std::mt19937 rng(13);
  for (int iter = 0; iter < 150; ++iter) {
    testkit::RffBuilder b;
    std::vector<Bytes> stored;
    const int models = 1 + static_cast<int>(rng() % 5);
    for (int m = 0; m < models; ++m) {
      // Edges of 1 to 12 give grids of 1 to 1728 voxels, while the budget runs from 0 to 2999, so
      // an archive may fit whole, in part or not at all.
      Bytes kvx = testkit::write_kvx(cube_model(static_cast<std::uint32_t>(1 + rng() % 12), 9));
      if (rng() % 2) testkit::mutate_bytes(kvx, rng, {.max_edits = 3, .focus = 16});
      stored.push_back(kvx);
      b.add("M", "KVX", static_cast<std::uint32_t>(m), kvx);
    }
    // Works out where the builder puts the entries, back to back from byte 32, using the stored
    // lengths as they are after any damage.
    std::uint32_t offset = FIRST_ENTRY_OFFSET;
    std::vector<std::uint32_t> offsets;
    for (const Bytes& s : stored) {
      offsets.push_back(offset);
      offset += static_cast<std::uint32_t>(s.size());
    }
    // Adds eight slots that each name the bytes of a randomly picked stored model, so several may
    // share one.
    for (int k = 0; k < 8; ++k) {
      const std::size_t m = rng() % stored.size();
      b.add_placed("M", "KVX", static_cast<std::uint32_t>(models + k), offsets[m],
                   static_cast<std::uint32_t>(stored[m].size()));
    }
    auto rff = open_rff(b.build(0x0200));
    ASSERT_TRUE(rff);
    const std::uint64_t budget = rng() % 3000;
    const std::vector<VoxelSlot> voxels = load_voxel_models(*rff, budget);
    std::set<const VoxelModel*> distinct;
    std::uint64_t used = 0;
    for (const VoxelSlot& v : voxels) {
      // Counts a shared model once, by its pointer, as its grid is held in memory once.
      if (!v || !distinct.insert(v.get()).second) continue;
      // The first factor is 64-bit, so the product is not cut to 32 bits even if damage left large
      // sizes in a model.
      used += std::uint64_t{v->xsize} * v->ysize * v->zsize;
      ASSERT_EQ(v->voxels.size(), std::uint64_t{v->xsize} * v->ysize * v->zsize);
    }
    ASSERT_LE(used, budget) << iter;
    for (std::size_t m = 0; m < stored.size(); ++m) {
      // The check runs one way: an empty slot can mean either bytes that do not parse or a spent
      // budget, so nothing is asserted about it. Ids were given in storage order, so slot m
      // belongs to stored[m].
      if (voxels[m]) {
        ASSERT_TRUE(parse_kvx(stored[m])) << iter;
      }
    }
  }
}

TEST(LoadPalettes, StopsAtTheFirstMissingStem) {
  testkit::RffBuilder rff;
  rff.add_file("GLOAM.PAL", testkit::data_palette(0));
  rff.add_file("WATER.PAL", Bytes(3, 63));  // short palettes are still palettes
  auto archive = open_rff(rff.build());
  ASSERT_TRUE(archive);
  // Two of the five stems are present, so loading must fail at the third and not return a shorter
  // list.
  auto pals = load_palettes(*archive);
  ASSERT_FALSE(pals);
  EXPECT_EQ(pals.error().message, "palette missing from GLOAM.RFF");

  // The builder keeps its earlier entries, so adding stems 2 to 4 and building again gives the
  // complete set.
  for (int i = 2; i < 5; ++i)
    rff.add_file(std::string(PALETTE_NAMES[static_cast<std::size_t>(i)]) + ".PAL",
                 testkit::data_palette(i));
  archive = open_rff(rff.build());
  pals = load_palettes(*archive);
  ASSERT_TRUE(pals);
  // The three bytes of 63 widen to 255 and give one white colour; positions past the end of the
  // data read as 0.
  EXPECT_EQ((*pals)[1][0], 0xFFFFFFu);
  EXPECT_EQ((*pals)[1][1], 0u);
}

}  // namespace
}  // namespace gw::resources_test
