/*
 * Checks how a World is built from a Map and how later calls change and read it: base lists,
 * paired marker links, sprite slots, player starts, state records, plane heights and the saved
 * form of SpriteRt. Most tests build a level with LevelBuilder, pass it through MAP bytes with
 * parsed(), create the World and compare its lists with hand-worked values. Sprites are addressed
 * by index, so the order of the add_sprite and marker calls decides which index, match or fallback
 * is expected. The sprites, sprite_rt and base_sprite_pos lists run in parallel, and the insertion
 * tests hold them to equal lengths.
 */
#include "game/world.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

#include "game/save/encoding.h"
#include "testkit/level_builder.h"
#include "testkit/map_writer.h"

namespace gw::world_test {
namespace {

using testkit::LevelBuilder;

// The map as the game gets it: written to MAP bytes and read back.
Map parsed(const Map& map) {
  // A failed parse marks the test as failed but does not stop it, because a fatal assertion cannot
  // be used in a function that returns a value. The caller then goes on with an empty Map, so
  // further failures may follow from this first one.
  auto m = parse_map(testkit::write_map(map));
  EXPECT_TRUE(m.has_value()) << m.error().message;
  return m.value_or(Map{});
}

// Two joined rooms with shaded planes and walls, a sprite with an XSprite and one without.
Map two_room_map() {
  LevelBuilder b;
  const int a = b.add_room(0, 0, 1024, 1024, 8192, -8192);
  const int c = b.add_room(1024, 0, 2048, 1024, 4096, -12288);
  b.join(a, c);
  b.sector(a).floor.shade = 5;
  b.sector(a).ceiling.shade = -3;
  b.sector(c).floor.shade = 12;
  b.sector(c).ceiling.shade = 7;
  b.wall(b.first_wall(c)).shade = 9;
  const int s0 = b.add_sprite(a, 512, 512, 8192);
  b.add_sprite(c, 1500, 600, 4096);
  XSprite xs;
  xs.health = 60;
  b.set_xsprite(s0, xs);
  Map m = b.build();
  m.sky_bits = -2;
  m.visibility = 300;
  // The map's song is unsigned and the world's is signed: 0xFFFFFFFE has the bits of -2, which is
  // what the creation test expects back.
  m.song = 0xFFFFFFFE;
  m.sky_offsets = {3};
  return parsed(m);
}

TEST(WorldCreate, KeepsTheRecordsAndFillsTheBaseLists) {
  const Map map = two_room_map();
  const World w = World::create("E1M1", map);
  EXPECT_EQ(w.name, "E1M1");
  EXPECT_EQ(w.sectors, map.sectors);
  EXPECT_EQ(w.walls, map.walls);
  EXPECT_EQ(w.sprites, map.sprites);
  EXPECT_EQ(w.xsectors, map.xsectors);
  EXPECT_EQ(w.xwalls, map.xwalls);
  EXPECT_EQ(w.xsprites, map.xsprites);
  EXPECT_EQ(w.sky_offsets, (std::vector<std::int16_t>{3}));
  EXPECT_EQ(w.sky_bits, -2);
  EXPECT_EQ(w.visibility, 300);
  EXPECT_EQ(w.song, -2);

  // The base lists hold one entry per sector in sector order, so the first number belongs to the
  // first room and the second to the room joined to it.
  EXPECT_EQ(w.base_floor_z, (std::vector<std::int32_t>{8192, 4096}));
  EXPECT_EQ(w.base_ceiling_z, (std::vector<std::int32_t>{-8192, -12288}));
  EXPECT_EQ(w.base_floor_shade, (std::vector<std::int8_t>{5, 12}));
  EXPECT_EQ(w.base_ceiling_shade, (std::vector<std::int8_t>{-3, 7}));
  // These two are fatal because the loop below indexes both lists by wall number.
  ASSERT_EQ(w.base_wall_points.size(), map.walls.size());
  ASSERT_EQ(w.base_wall_shade.size(), map.walls.size());
  for (std::size_t i = 0; i < map.walls.size(); ++i) {
    EXPECT_EQ(w.base_wall_points[i], std::make_pair(map.walls[i].x, map.walls[i].y));
    EXPECT_EQ(w.base_wall_shade[i], map.walls[i].shade);
  }
  // One wall was given shade 9, the first of the second room. Looking it up through wallptr shows
  // that a real value was carried over, which the loop would not tell if both sides held defaults.
  EXPECT_EQ(w.base_wall_shade[static_cast<std::size_t>(map.sectors[1].wallptr)], 9);
  EXPECT_EQ(w.base_sprite_pos, (std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t>>{
                                   {512, 512, 8192}, {1500, 600, 4096}}));

  ASSERT_EQ(w.sprite_rt.size(), 2u);
  // Health comes from the sprite's XSprite; the other runtime fields must still hold their
  // defaults, so the whole record is compared.
  SpriteRt with_health;
  with_health.health = 60;
  EXPECT_EQ(w.sprite_rt[0], with_health);
  EXPECT_EQ(w.sprite_rt[1], SpriteRt{});
  // -1 is the default for both fields and differs from 0, which is a usable index.
  EXPECT_EQ(w.sprite_rt[1].seq, -1);
  EXPECT_EQ(w.sprite_rt[1].target, -1);

  // No markers: one entry per sector, no links.
  EXPECT_EQ(w.ror, std::vector<Ror>(2));
  EXPECT_EQ(w.ror_render, std::vector<Ror>(2));
}

// Eight separate rooms; marker sprites of every pair kind.
class RorFixture : public testing::Test {
 protected:
  // Without data the sprite gets no XSprite at all, which pairing must treat like data 0. The
  // position need not lie inside the given sector: the tests place markers freely, and links are
  // expected under the sector passed here.
  int marker(int sector, std::int16_t type, std::int32_t x, std::int32_t y, std::int32_t z,
             std::optional<std::int32_t> data) {
    const int s = b_.add_sprite(sector, x, y, z);
    b_.sprite(s).lotag = type;
    if (data) {
      XSprite xs;
      xs.data1 = *data;
      b_.set_xsprite(s, xs);
    }
    return s;
  }

  void SetUp() override {
    // Room i covers x from i * 2048 to i * 2048 + 1024. The gap of 1024 keeps the rooms from
    // sharing walls, so a link between them can come from markers alone.
    for (int i = 0; i < 8; ++i) b_.add_room(i * 2048, 0, i * 2048 + 1024, 1024, 8192, -8192);
  }

  LevelBuilder b_;
};

TEST_F(RorFixture, PairsMarkersIntoBothTables) {
  marker(7, 8, 14500, 300, 0, std::nullopt);  // type 8 is no marker
  marker(3, 7, 100, 200, 0, std::nullopt);    // 7/6 without XSprites: data 0
  marker(0, 9, 10, 20, 30, 2);                // 9/10, data 2
  marker(2, 10, 4200, 100, 0, 3);             // data 3: no partner of the 9
  marker(1, 10, 2100, 50, 1000, 2);           // the 9's partner
  marker(5, 6, 1100, 200, 8192, std::nullopt);
  marker(4, 11, 8300, 500, -100, 5);  // 11/12, data 5
  marker(6, 12, 12400, 400, 900, 5);
  marker(6, 13, 12500, 500, 8000, 1);  // 13/14, data 1
  marker(7, 14, 14400, 600, 9000, 1);
  marker(0, 7, 100, 100, 0, 9);  // unpaired
  World w = World::create("ROR", parsed(b_.build()));

  // A link holds the partner's sector, then the partner's position minus the marker's own. For
  // sectors 3 and 5 that is (1100, 200, 8192) - (100, 200, 0) = (1000, 0, 8192), and the way back
  // is the same offset negated.
  const RorLink l35{5, 1000, 0, 8192};
  const RorLink l53{3, -1000, 0, -8192};
  const RorLink l01{1, 2090, 30, 970};
  const RorLink l10{0, -2090, -30, -970};
  const RorLink l46{6, 4100, -100, 1000};
  const RorLink l64{4, -4100, 100, -1000};
  const RorLink l67{7, 1900, 100, 1000};
  const RorLink l76{6, -1900, -100, -1000};

  // The odd types 7, 9, 11 and 13 fill the floor link of their sector, and their partners 6, 10,
  // 12 and 14 fill the ceiling link of theirs.
  std::vector<Ror> ror(8), render(8);
  ror[3].floor = l35;
  ror[5].ceil = l53;
  ror[0].floor = l01;
  ror[1].ceil = l10;
  ror[4].floor = l46;
  ror[6].ceil = l64;
  ror[6].floor = l67;
  ror[7].ceil = l76;
  // The render table takes the 7/6 and 11/12 pairs and leaves out 9/10 and 13/14. Sector 6 shows
  // the split: its ceiling link comes from a 12 and is drawn from both tables, while its floor
  // link comes from a 13 and stays in ror alone.
  render[3] = ror[3];
  render[5] = ror[5];
  render[4] = ror[4];
  render[6].ceil = l64;
  EXPECT_EQ(w.ror, ror);
  EXPECT_EQ(w.ror_render, render);
}

TEST_F(RorFixture, CollectsMarkersInIndexOrder) {
  marker(1, 7, 0, 0, 0, 4);
  marker(1, 5, 0, 0, 0, 4);  // not a marker type
  marker(2, 14, 0, 0, 0, std::nullopt);
  const int off_map = marker(2, 6, 0, 0, 0, 1);
  const int far = marker(2, 6, 0, 0, 0, 4);
  // The map is changed after build() and goes straight to World::create, without the trip through
  // MAP bytes, so the odd sector numbers reach the collector as set here.
  Map m = b_.build();
  m.sprites[static_cast<std::size_t>(off_map)].sectnum = -1;
  m.sprites[static_cast<std::size_t>(far)].sectnum = 99;
  m.sprites[0].statnum = FREE_STATNUM;  // markers are taken whatever their statnum
  World w = World::create("ROR", std::move(m));
  // Each entry is sprite index, type and data. Index 1 has a wrong type and index 3 has sector -1,
  // so both drop out; index 4 stays although its sector 99 does not exist, which means linking has
  // to check the range itself.
  EXPECT_EQ(collect_ror_markers(w), (std::vector<RorMarker>{{0, 7, 4}, {2, 14, 0}, {4, 6, 4}}));
  // The 7's partner lies in a sector outside the list: no link anywhere.
  EXPECT_EQ(w.ror, std::vector<Ror>(8));
}

TEST_F(RorFixture, LaterPairsOverwriteOnTheSharedPartner) {
  marker(0, 7, 0, 0, 0, std::nullopt);
  marker(1, 7, 2048, 0, 0, std::nullopt);
  marker(2, 6, 4096, 0, 100, std::nullopt);
  marker(3, 6, 6144, 0, 200, std::nullopt);  // never found: the first 6 matches first
  World w = World::create("ROR", parsed(b_.build()));
  // Both 7s find the 6 in sector 2, the lowest index that matches. Sector 2 has one ceiling link,
  // first set towards sector 0 and then replaced by the later pair with sector 1, so the link from
  // sector 0 has no way back.
  EXPECT_EQ(w.ror[0].floor, (RorLink{2, 4096, 0, 100}));
  EXPECT_EQ(w.ror[1].floor, (RorLink{2, 2048, 0, 100}));
  EXPECT_EQ(w.ror[2].ceil, (RorLink{1, -2048, 0, -100}));
  EXPECT_EQ(w.ror[3], Ror{});
  EXPECT_EQ(w.ror_render, w.ror);
}

class InsertSprite : public testing::Test {
 protected:
  void SetUp() override {
    LevelBuilder b;
    const int room = b.add_room(0, 0, 1024, 1024, 8192, -8192);
    for (int i = 0; i < 5; ++i) b.add_sprite(room, 100 * i, 100, 8192);
    world_ = World::create("E1M1", parsed(b.build()));
  }

  // The type and position differ from those of the sprites made in SetUp, so a slot that was not
  // overwritten shows up in the comparison.
  static Sprite spawned() {
    Sprite s;
    s.x = 700;
    s.y = 800;
    s.z = 900;
    s.sectnum = 0;
    s.lotag = 201;
    return s;
  }

  World world_;
};

TEST_F(InsertSprite, ReusesTheFirstFreeSlot) {
  // Slot 4 is freed before slot 2, yet 2 must be handed out first: the lowest free index wins, not
  // the order of release.
  world_.sprites[4].statnum = FREE_STATNUM;
  world_.sprites[2].statnum = FREE_STATNUM;
  // Leftovers of the sprite that had the slot before. They must not pass to the new one, so the
  // runtime record has to come back as a default.
  world_.sprite_rt[2].health = 40;
  world_.sprite_rt[2].seq = 7;
  EXPECT_EQ(world_.insert_sprite(spawned()), 2u);
  EXPECT_EQ(world_.sprites.size(), 5u);
  EXPECT_EQ(world_.sprite_rt.size(), 5u);
  EXPECT_EQ(world_.base_sprite_pos.size(), 5u);
  EXPECT_EQ(world_.sprites[2], spawned());
  EXPECT_EQ(world_.sprite_rt[2], SpriteRt{});
  EXPECT_EQ(world_.base_sprite_pos[2], std::make_tuple(700, 800, 900));
  EXPECT_EQ(world_.base_sprite_pos[4], std::make_tuple(400, 100, 8192));
  // The sprite just inserted no longer counts as free, so the next call moves on to slot 4 and
  // still does not grow the lists.
  EXPECT_EQ(world_.insert_sprite(spawned()), 4u);
}

TEST_F(InsertSprite, AppendsToEveryPerSpriteListWhenNoneIsFree) {
  Sprite s = spawned();
  s.extra = 1;  // a fresh SpriteRt keeps health 0 whatever the XSprite says
  world_.xsprites.emplace_back().health = 99;
  EXPECT_EQ(world_.insert_sprite(s), 5u);
  // A list that failed to grow would put index 5 out of range below, hence the fatal checks.
  ASSERT_EQ(world_.sprites.size(), 6u);
  ASSERT_EQ(world_.sprite_rt.size(), 6u);
  ASSERT_EQ(world_.base_sprite_pos.size(), 6u);
  EXPECT_EQ(world_.sprites[5], s);
  EXPECT_EQ(world_.sprite_rt[5], SpriteRt{});
  EXPECT_EQ(world_.base_sprite_pos[5], std::make_tuple(700, 800, 900));
}

struct StartCase {
  const char* name;
  std::vector<std::optional<std::int32_t>> starts;  // data1 of each start sprite, none = no XSprite
  std::int32_t n;
  int expected;  // index among the start sprites, -1 none
};

class PlayerStart : public testing::TestWithParam<StartCase> {};

// Each row becomes one level with a decoy sprite at index 0 and the row's start sprites after it,
// so start k is sprite k + 1.
TEST_P(PlayerStart, ChoosesTheNumberedStart) {
  const auto& c = GetParam();
  LevelBuilder b;
  const int room = b.add_room(0, 0, 1024, 1024, 8192, -8192);
  b.sprite(b.add_sprite(room, 5, 5, 0)).lotag = 2;  // not a start sprite
  for (std::size_t i = 0; i < c.starts.size(); ++i) {
    const int s = b.add_sprite(room, 10 * static_cast<int>(i), 0, 0);
    b.sprite(s).lotag = 1;
    if (i == 0) b.sprite(s).statnum = FREE_STATNUM;  // the statnum is not looked at
    if (c.starts[i]) {
      XSprite xs;
      xs.data1 = *c.starts[i];
      b.set_xsprite(s, xs);
    }
  }
  const World w = World::create("E1M1", parsed(b.build()));
  const auto got = find_player_start(w, c.n);
  if (c.expected < 0) {
    EXPECT_FALSE(got.has_value());
  } else {
    ASSERT_TRUE(got.has_value());
    // The extra 1 skips the decoy sprite at index 0.
    EXPECT_EQ(*got, w.sprites[static_cast<std::size_t>(c.expected + 1)]);
  }
}

// Number 0 matches a start without XSprite as well as one with data1 0, and the lower index wins:
// the first two such rows swap the kinds and both expect index 1. With duplicates the first is
// taken as well, and a number nobody has falls back to the first start, whatever its data1. The
// last argument names each case, so the names must stay unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, PlayerStart,
                         testing::ValuesIn(std::vector<StartCase>{
                             {"no_start_sprite", {}, 0, -1},
                             {"zero_prefers_no_xsprite", {3, std::nullopt, 0}, 0, 1},
                             {"zero_takes_data1_zero", {3, 0, std::nullopt}, 0, 1},
                             {"numbered", {0, 3, 3}, 3, 1},
                             {"missing_number_takes_first", {2, std::nullopt}, 3, 0},
                             {"zero_without_match_takes_first", {2, 4}, 0, 0},
                         }),
                         [](const testing::TestParamInfo<StartCase>& p) { return p.param.name; });

// Among the sprites in use only: a free slot is passed over, for the number and for the
// fallback to the first start alike.
TEST(PlayerStartInUse, PassesOverFreeSlots) {
  LevelBuilder b;
  const int room = b.add_room(0, 0, 1024, 1024, 8192, -8192);
  const auto add_start = [&](std::int32_t x, std::optional<std::int16_t> data1, bool free) {
    const int s = b.add_sprite(room, x, 0, 0);
    b.sprite(s).lotag = 1;
    if (free) b.sprite(s).statnum = FREE_STATNUM;
    if (data1) {
      XSprite xs;
      xs.data1 = *data1;
      b.set_xsprite(s, xs);
    }
    return static_cast<std::size_t>(s);
  };
  const std::size_t freed = add_start(10, std::nullopt, true);
  const std::size_t numbered = add_start(20, 2, false);
  const std::size_t zero = add_start(30, 0, false);
  const World w = World::create("E1M1", parsed(b.build()));
  // The freed start has no XSprite, so it answers to number 0 and is also the first start. The
  // search among sprites in use takes the data1 0 start for number 0, and for the unknown 5 it
  // falls back to the first start still in use, the one numbered 2.
  EXPECT_EQ(find_player_start(w, 0), w.sprites[freed]);
  EXPECT_EQ(find_player_start_in_use(w, 0), w.sprites[zero]);
  EXPECT_EQ(find_player_start(w, 5), w.sprites[freed]);
  EXPECT_EQ(find_player_start_in_use(w, 5), w.sprites[numbered]);

  // When the one start is free there is nothing to fall back to, and the result is empty.
  LevelBuilder only_free;
  only_free.add_room(0, 0, 1024, 1024, 8192, -8192);
  const int s = only_free.add_sprite(0, 10, 0, 0);
  only_free.sprite(s).lotag = 1;
  only_free.sprite(s).statnum = FREE_STATNUM;
  const World w2 = World::create("E1M1", parsed(only_free.build()));
  EXPECT_FALSE(find_player_start_in_use(w2, 0).has_value());
}

TEST(XObject, AccessorsActOnlyOnObjectsWithAnXRecord) {
  LevelBuilder b;
  const int room = b.add_room(0, 0, 1024, 1024, 8192, -8192);
  const int plain = b.add_sprite(room, 1, 1, 0);
  const int xs_sprite = b.add_sprite(room, 2, 2, 0);
  XSprite xs;
  xs.state = 1;
  b.set_xsprite(xs_sprite, xs);
  XWall xw;
  xw.locked = true;
  xw.state = 0;
  // The third wall of the room gets the record, so wall 0 is left as an existing wall without one.
  const int wall = b.first_wall(room) + 2;
  b.set_xwall(wall, xw);
  XSector xsec;
  xsec.state = 1;
  b.set_xsector(room, xsec);
  World w = World::create("E1M1", parsed(b.build()));

  // Three ways to have no state: a sprite without an XSprite, an index past the sprite list, and a
  // wall without an XWall.
  EXPECT_FALSE(xobject_state(w, ObjRef::sprite(static_cast<std::uint64_t>(plain))).has_value());
  EXPECT_FALSE(xobject_state(w, ObjRef::sprite(99)).has_value());
  EXPECT_FALSE(xobject_state(w, ObjRef::wall(0)).has_value());
  EXPECT_EQ(xobject_state(w, ObjRef::sector(0)), (XObjectState{1, false}));
  EXPECT_EQ(xobject_state(w, ObjRef::sprite(static_cast<std::uint64_t>(xs_sprite))),
            (XObjectState{1, false}));

  const ObjRef wref = ObjRef::wall(static_cast<std::uint64_t>(wall));
  EXPECT_EQ(xobject_state(w, wref), (XObjectState{0, true}));
  // The last argument is 0 to unlock, 1 to lock and 2 to flip. The wall starts locked, so the
  // first flip opens it and the second locks it again.
  set_xobject_locked(w, wref, 2);
  EXPECT_EQ(xobject_state(w, wref), (XObjectState{0, false}));
  set_xobject_locked(w, wref, 2);
  EXPECT_TRUE(xobject_state(w, wref)->locked);
  set_xobject_locked(w, wref, 0);
  EXPECT_FALSE(xobject_state(w, wref)->locked);
  set_xobject_locked(w, ObjRef::sector(0), 1);
  EXPECT_TRUE(w.xsectors[1].locked);

  set_xobject_busy(w, ObjRef::sector(0), 65536);
  EXPECT_EQ(w.xsectors[1].busy, 65536u);
  // Comparing with a full copy catches a write to any record, including one that belongs to
  // another object.
  const World before = w;
  set_xobject_busy(w, ObjRef::sprite(static_cast<std::uint64_t>(plain)), 5);
  set_xobject_locked(w, ObjRef::sprite(static_cast<std::uint64_t>(plain)), 1);
  set_xobject_busy(w, ObjRef::wall(1u << 20), 5);
  EXPECT_EQ(w, before);
}

TEST(WorldPlaneHeights, MeasuresTheWorldsOwnPlanes) {
  LevelBuilder b;
  const int flat = b.add_room(0, 0, 1024, 1024, 8192, -8192);
  const int sloped = b.add_room(1024, 0, 2048, 1024, 4096, -4096);
  b.join(flat, sloped);
  // At this slope the floor z grows by 1 for each unit of y in this room, so at y 100 it is 4096 +
  // 100.
  b.set_floor_slope(sloped, 256);
  World w = World::create("E1M1", parsed(b.build()));
  // The ceiling comes first in the pair. Larger z is lower, so an open room has a ceiling value
  // below its floor value.
  EXPECT_EQ(w.plane_heights_at(flat, 500, 500), (PlaneHeights{-8192, 8192}));
  EXPECT_DOUBLE_EQ(w.plane_heights_at(sloped, 1500, 100).floor_z, 4096 + 100);
  // The heights follow the live sectors, not the base lists.
  w.sectors[0].floor.z = 1000;
  EXPECT_EQ(w.plane_heights_at(flat, 500, 500).floor_z, 1000);
  const std::int32_t found = find_sector(w.sectors, w.walls, 1500, 900, 0);
  EXPECT_EQ(found, sloped);
}

TEST(SpriteRtSave, RoundTripsInSixtyThreeBytes) {
  // The order of these values is also the order in the save. The numbers are little-endian and
  // negative ones are in two's complement: -512 is 0xFE00 and is stored as 00 FE.
  SpriteRt rt{1.5, -2, 3, 7, 2, 11, 90, true, -1, 120, -2, 30, -512, 9000};
  Bytes bytes;
  SpriteRt::encode(rt, bytes);
  const Bytes expected = {
      0,    0,    0,    0,    0,   0, 0xF8, 0x3F,  // vx 1.5
      0,    0,    0,    0,    0,   0, 0,    0xC0,  // vy -2
      0,    0,    0,    0,    0,   0, 0x08, 0x40,  // vz 3
      7,    0,    0,    0,    2,   0, 0,    0,
      11,   0,    0,    0,    90,  0, 0,    0,  // 24 seq, seq_frame, seq_time, health
      1,                                        // 40 on_ground
      0xFF, 0xFF, 0xFF, 0xFF, 120, 0, 0,    0,  // 41 ai_state, ai_timer
      0xFE, 0xFF, 0xFF, 0xFF, 30,  0, 0,    0,  // 49 target, burn_time
      0x00, 0xFE,                               // 57 home_ang -512
      0x28, 0x23, 0,    0,                      // 59 eye 9000
  };
  EXPECT_EQ(bytes, expected);
  ASSERT_EQ(bytes.size(), 63u);
  save::Decoder in(bytes);
  EXPECT_EQ(SpriteRt::decode(in).value(), rt);
  // Byte 40 is on_ground, after three doubles (24 bytes) and four 32-bit values (16 bytes).
  // Decoding must reject 3 rather than take it as true, since a bool is written as 0 or 1.
  bytes[40] = 3;
  save::Decoder bad(bytes);
  EXPECT_EQ(SpriteRt::decode(bad).error().message,
            "invalid u8 while decoding bool, expected 0 or 1, found 3");
}

}  // namespace
}  // namespace gw::world_test
