#include "engine/map.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/map_fields.h"
#include "testkit/level_builder.h"
#include "testkit/map_writer.h"
#include "testkit/mutate.h"

namespace gw::map_test {
namespace {

using testkit::MapWriteOptions;
using testkit::write_map;

std::string error_of(const Result<Map>& r) {
  return r ? std::string("ok") : r.error().message;
}

// Two square rooms joined by a portal pair, three sprites; the first sector, one wall and two
// sprites carry extension records.
Map sample_map() {
  Map m;
  m.start_x = 1024;
  m.start_y = -2048;
  m.start_z = 8192;
  m.start_angle = 512;
  m.start_sector = 1;
  m.sky_bits = 2;
  m.sky_offsets = {0, 1, -2, 3};
  m.visibility = 300;
  m.song = 0x12345678;
  m.parallax_type = 2;
  m.revision = 7;
  const std::int32_t xs[2][4] = {{0, 1024, 1024, 0}, {1024, 2048, 2048, 1024}};
  for (int s = 0; s < 2; ++s) {
    Sector sec;
    sec.wallptr = static_cast<std::int16_t>(4 * s);
    sec.wallnum = 4;
    sec.ceiling = Plane{-8192, 0x2, 100, -300, -5, 3, 7, 9};
    sec.floor = Plane{8192 * (s + 1), 0x1, 101, 200, 12, 0, 250, 1};
    sec.visibility = 17;
    sec.filler = 0xAB;
    sec.lotag = static_cast<std::int16_t>(s == 0 ? 600 : 0);
    sec.hitag = -4;
    sec.extra = static_cast<std::int16_t>(s == 0 ? 1 : -1);
    m.sectors.push_back(sec);
    for (int k = 0; k < 4; ++k) {
      Wall w;
      w.x = xs[s][k];
      w.y = (k < 2) ? 0 : 1024;
      w.point2 = static_cast<std::int16_t>(4 * s + (k + 1) % 4);
      w.cstat = 0x8011;
      w.picnum = static_cast<std::int16_t>(k);
      w.overpicnum = -1;
      w.shade = -20;
      w.pal = 4;
      w.xrepeat = 8;
      w.yrepeat = 16;
      w.xpanning = 1;
      w.ypanning = 255;
      w.lotag = static_cast<std::int16_t>(k);
      w.hitag = -32768;
      m.walls.push_back(w);
    }
  }
  // Wall 1 (x = 1024 edge of room 0) and wall 7 (x = 1024 edge of room 1) form the portal.
  m.walls[1].nextwall = 7;
  m.walls[1].nextsector = 1;
  m.walls[7].nextwall = 1;
  m.walls[7].nextsector = 0;
  m.walls[7].extra = 1;

  for (int i = 0; i < 3; ++i) {
    Sprite sp;
    sp.x = 100 * i - 50;
    sp.y = 200;
    sp.z = -300000;
    sp.cstat = 0x8001;
    sp.picnum = 2000;
    sp.shade = -128;
    sp.pal = 255;
    sp.clipdist = 200;
    sp.flags = 0x81;
    sp.xrepeat = 64;
    sp.yrepeat = 32;
    sp.xoffset = -3;
    sp.yoffset = 4;
    sp.sectnum = static_cast<std::int16_t>(i % 2);
    sp.statnum = static_cast<std::int16_t>(i == 2 ? 1024 : 0);
    sp.ang = 1536;
    sp.owner = -1;
    sp.xvel = -7;
    sp.yvel = 8;
    sp.zvel = -9;
    sp.lotag = static_cast<std::int16_t>(200 + i);
    sp.hitag = 0x7FFF;
    sp.extra = static_cast<std::int16_t>(i == 1 ? -1 : (i == 0 ? 1 : 2));
    m.sprites.push_back(sp);
  }

  XSector xsec;
  xsec.reference = -5;
  xsec.state = 1;
  xsec.busy = 65536;
  xsec.tx_id = 1023;
  xsec.rx_id = 7;
  xsec.command = 200;
  xsec.trigger_on = true;
  xsec.amplitude = -100;
  xsec.off_ceil_z = -123456789;
  xsec.on_floor_z = 987654321;
  xsec.bob_speed = -2048;
  xsec.bob_rotate = true;
  m.xsectors.push_back(xsec);

  XWall xw;
  xw.data = -2;
  xw.rx_id = 33;
  xw.pan_xvel = -128;
  xw.trigger_push = true;
  xw.dude_lockout = true;
  m.xwalls.push_back(xw);

  XSprite xa;
  xa.rx_id = 5;
  xa.data1 = -32768;
  xa.data4 = 65535;
  xa.dodge_dir = -2;
  xa.target_z = -1;
  xa.state_timer = 65535;
  XSprite xb;
  xb.tx_id = 9;
  xb.proximity = true;
  xb.health = 4095;
  m.xsprites.push_back(xa);
  m.xsprites.push_back(xb);
  return m;
}

// --- Bit fields ---

TEST(ExtractBits, LeastSignificantBitFirstAcrossBytesAndZeroPastTheEnd) {
  const Bytes data{0xA5, 0x3C, 0x01};
  EXPECT_EQ(extract_bits(data, 0, 1), 1u);
  EXPECT_EQ(extract_bits(data, 1, 1), 0u);
  EXPECT_EQ(extract_bits(data, 2, 3), 1u);    // bits 2..4: 1, 0, 0
  EXPECT_EQ(extract_bits(data, 5, 8), 229u);  // bits 5..12: 1,0,1, 0,0,1,1,1
  EXPECT_EQ(extract_bits(data, 13, 11), 9u);  // bits 13..23: 1,0,0, 1,0,0,0,0,0,0,0
  EXPECT_EQ(extract_bits(data, 16, 12), 1u);  // bits 24 on lie past the end
  EXPECT_EQ(extract_bits(data, 24, 8), 0u);
  EXPECT_EQ(extract_bits(data, 3, 0), 0u);
  const Bytes ones{0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(extract_bits(ones, 4, 32), 0xFFFFFFFFu);
  EXPECT_EQ(extract_bits(ones, 32, 12), 0xFFu);  // 8 ones, then 4 zero bits past the end
}

// --- Golden files ---

// A version-7 file (version 0x0701, revision 3): one sector with one wall, one sprite, a sky
// of one offset, every block scrambled with its own key.
const Bytes GOLDEN_V7 = {
    0x47, 0x4D, 0x50, 0x1A, 0x01, 0x07, 0x49, 0x4D, 0x4D, 0x51, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56,
    0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66,
    0x67, 0x6B, 0x69, 0x6A, 0x6B, 0x6D, 0x6D, 0x6F, 0x6F, 0x71, 0x71, 0x01, 0x02, 0x03, 0x04, 0x05,
    0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15,
    0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25,
    0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35,
    0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45,
    0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55,
    0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x61, 0x62, 0x63, 0x64, 0x65,
    0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75,
    0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F, 0x80, 0x36, 0x11, 0x78, 0x79, 0x7B,
    0x7B, 0x7C, 0x82, 0x81, 0x80, 0x80, 0xA1, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A,
    0x8B, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9D,
    0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0x86, 0x81, 0x80, 0x7F, 0x86, 0x82, 0x83, 0x84, 0x85, 0x86, 0x78,
    0x77, 0x76, 0x75, 0x8B, 0x8C, 0x8E, 0x8E, 0x8F, 0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
    0x98, 0x99, 0x9A, 0x9B, 0x9C, 0xA9, 0xCE, 0xCF, 0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7,
    0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7,
    0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF2, 0xF2, 0xF4, 0xF5, 0xF6, 0xF7,
    0xF8,
};

TEST(ParseMap, GoldenVersion7File) {
  auto r = parse_map(GOLDEN_V7);
  ASSERT_TRUE(r) << error_of(r);
  const Map& m = *r;
  EXPECT_EQ(m.version, 0x0701);
  EXPECT_EQ(m.start_x, 0x01020304);
  EXPECT_EQ(m.revision, 3u);
  EXPECT_EQ(m.song, 0u);
  EXPECT_EQ(m.sky_offsets, std::vector<std::int16_t>{0x1234});
  ASSERT_EQ(m.sectors.size(), 1u);
  EXPECT_EQ(m.sectors[0].wallnum, 1);
  EXPECT_EQ(m.sectors[0].ceiling.z, -256);
  EXPECT_EQ(m.sectors[0].floor.z, 8192);
  EXPECT_EQ(m.sectors[0].lotag, 7);
  EXPECT_EQ(m.sectors[0].extra, -1);
  ASSERT_EQ(m.walls.size(), 1u);
  EXPECT_EQ(m.walls[0].x, -5);
  EXPECT_EQ(m.walls[0].y, 7);
  EXPECT_EQ(m.walls[0].nextwall, -1);
  EXPECT_EQ(m.walls[0].nextsector, -1);
  EXPECT_EQ(m.walls[0].picnum, 3);
  ASSERT_EQ(m.sprites.size(), 1u);
  EXPECT_EQ(m.sprites[0].x, 100);
  EXPECT_EQ(m.sprites[0].lotag, 1);
  EXPECT_EQ(m.sprites[0].extra, -1);
  EXPECT_EQ(m.xsectors.size(), 1u);
  EXPECT_EQ(m.xwalls.size(), 1u);
  EXPECT_EQ(m.xsprites.size(), 1u);
  EXPECT_EQ(m.trailer, 0u);
}

// A version-6 file with a plain header (song 0), one sector with an XSector whose `state` is 1
// and `tx_id` 3, and a trailer.
TEST(ParseMap, GoldenVersion6File) {
  Bytes f = {'G', 'M', 'P', 0x1A, 0x00, 0x06, 0x10, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0x01,
             0,                                                  // start x, y, z
             0x00, 0x02, 0x00, 0x00, 0x00, 0x00,                 // angle 512, sector, sky bits
             0x2C, 0x01, 0, 0, 0, 0, 0, 0, 0x01, 0x09, 0, 0, 0,  // vis 300, song 0,
                                                                 // parallax 1, rev 9
             0x01, 0x00, 0x00, 0x00, 0x00, 0x00,                 // 1 sector, 0 walls, 0 sprites
             0x05, 0x00};                                        // sky offset 5
  Bytes sector(40, 0);
  sector[34] = 0x58;  // lotag 600
  sector[35] = 0x02;
  sector[38] = 0x01;  // extra 1
  f.insert(f.end(), sector.begin(), sector.end());
  Bytes xsector(60, 0);
  xsector[1] = 0x40;  // bit 14: state
  xsector[6] = 0x03;  // bits 48..57: tx_id
  f.insert(f.end(), xsector.begin(), xsector.end());
  f.insert(f.end(), {0xEF, 0xBE, 0xAD, 0xDE});

  auto r = parse_map(f);
  ASSERT_TRUE(r) << error_of(r);
  EXPECT_EQ(r->start_x, 16);
  EXPECT_EQ(r->start_y, -1);
  EXPECT_EQ(r->start_z, 65536);
  EXPECT_EQ(r->start_angle, 512);
  EXPECT_EQ(r->visibility, 300);
  EXPECT_EQ(r->parallax_type, 1);
  EXPECT_EQ(r->revision, 9u);
  EXPECT_EQ(r->sky_offsets, std::vector<std::int16_t>{5});
  ASSERT_EQ(r->sectors.size(), 1u);
  EXPECT_EQ(r->sectors[0].lotag, 600);
  EXPECT_EQ(r->sectors[0].extra, 1);
  XSector expect;
  expect.state = 1;
  expect.tx_id = 3;
  EXPECT_EQ(r->xsector(0), expect);
  EXPECT_EQ(r->trailer, 0xDEADBEEFu);
}

// One record of the given kind carrying the raw extension bytes, in a plain version-6 file.
enum class Kind { Sector, Wall, Sprite };

Bytes file_with_raw_extension(Kind kind, const Bytes& ext) {
  const bool wall = kind == Kind::Wall;
  ByteWriter w;
  w.append(Bytes{'G', 'M', 'P', 0x1A, 0x00, 0x06});
  w.zeros(31);
  w.u16(kind == Kind::Sprite ? 0 : 1);  // sectors
  w.u16(wall ? 1 : 0);                  // walls
  w.u16(kind == Kind::Sprite ? 1 : 0);  // sprites
  w.zeros(2);                           // sky
  if (kind != Kind::Sprite) {
    w.i16(0);
    w.i16(wall ? 1 : 0);
    w.zeros(34);
    w.i16(kind == Kind::Sector ? 1 : 0);
    if (kind == Kind::Sector) w.append(ext);
  }
  if (wall) {
    w.zeros(8);
    w.i16(0);   // point2
    w.i16(-1);  // nextwall
    w.i16(-1);  // nextsector
    w.zeros(16);
    w.i16(1);
    w.append(ext);
  }
  if (kind == Kind::Sprite) {
    w.zeros(42);
    w.i16(1);
    w.append(ext);
  }
  return w.take();
}

struct ExtensionGolden {
  const char* name;
  Kind kind;
  std::vector<std::pair<std::size_t, std::uint8_t>> set_bytes;
  void (*check)(const Map&);
};

const ExtensionGolden EXTENSION_GOLDENS[] = {
    {"XSpriteRxIdAlone",
     Kind::Sprite,
     {{5, 0x14}},
     [](const Map& m) {
       XSprite e;
       e.rx_id = 5;
       EXPECT_EQ(m.xsprite(0), e);
     }},
    {"XSectorStateIsMaskedToOneBit",
     Kind::Sector,
     {{1, 0x40}},
     [](const Map& m) {
       XSector e;
       e.state = 1;
       EXPECT_EQ(m.xsector(0), e);
     }},
    {"XSectorReferenceIsSigned",
     Kind::Sector,
     {{0, 0xFF}, {1, 0x3F}},
     [](const Map& m) {
       XSector e;
       e.reference = -1;
       EXPECT_EQ(m.xsector(0), e);
     }},
    {"XSectorDataIsUnsigned",
     Kind::Sector,
     {{4, 0xFF}, {5, 0xFF}},
     [](const Map& m) {
       XSector e;
       e.data = 65535;
       EXPECT_EQ(m.xsector(0), e);
     }},
    {"XWallDataIsSigned",
     Kind::Wall,
     {{4, 0xFF}, {5, 0xFF}},
     [](const Map& m) {
       XWall e;
       e.data = -1;
       EXPECT_EQ(m.xwall(0), e);
     }},
    {"XSectorPanAngleStopsBeforeTheUnreadBit",
     Kind::Sector,
     {{21, 0xFF}, {22, 0x0F}},
     [](const Map& m) {
       XSector e;
       e.pan_angle = 2047;
       EXPECT_EQ(m.xsector(0), e);
     }},
    {"XSectorOffCeilZIsWhole",
     Kind::Sector,
     {{31, 0x80}},
     [](const Map& m) {
       XSector e;
       e.off_ceil_z = INT32_MIN;
       EXPECT_EQ(m.xsector(0), e);
     }},
    {"XSectorLastBitIsBobRotate",
     Kind::Sector,
     {{59, 0x80}},
     [](const Map& m) {
       XSector e;
       e.bob_rotate = true;
       EXPECT_EQ(m.xsector(0), e);
     }},
    {"XSectorBobSpeedIsSigned",
     Kind::Sector,
     {{58, 0xFF}, {59, 0x0F}},
     [](const Map& m) {
       XSector e;
       e.bob_speed = -1;
       EXPECT_EQ(m.xsector(0), e);
     }},
    {"XWallDudeLockout",
     Kind::Wall,
     {{19, 0x08}},
     [](const Map& m) {
       XWall e;
       e.dude_lockout = true;
       EXPECT_EQ(m.xwall(0), e);
     }},
    {"XWallPanXvelIsSigned",
     Kind::Wall,
     {{13, 0x80}, {14, 0x7F}},
     [](const Map& m) {
       XWall e;
       e.pan_xvel = -1;
       EXPECT_EQ(m.xwall(0), e);
     }},
    {"XSpriteDodgeDirIsSigned",
     Kind::Sprite,
     {{23, 0x18}},
     [](const Map& m) {
       XSprite e;
       e.dodge_dir = -1;
       EXPECT_EQ(m.xsprite(0), e);
     }},
    {"XSpriteHealthTwelveBits",
     Kind::Sprite,
     {{28, 0xFF}, {29, 0x0F}},
     [](const Map& m) {
       XSprite e;
       e.health = 4095;
       EXPECT_EQ(m.xsprite(0), e);
     }},
    {"XSpriteStateTimerIsTheLastField",
     Kind::Sprite,
     {{50, 0x01}, {51, 0x80}, {55, 0xFF}},
     [](const Map& m) {
       XSprite e;
       e.state_timer = 0x8001;
       EXPECT_EQ(m.xsprite(0), e);
     }},
};

class ExtensionGoldenTest : public ::testing::TestWithParam<ExtensionGolden> {};

TEST_P(ExtensionGoldenTest, UnpacksTheTypedBits) {
  const auto& c = GetParam();
  Bytes ext(c.kind == Kind::Sector ? 60 : c.kind == Kind::Wall ? 24 : 56, 0);
  for (auto [at, v] : c.set_bytes) ext[at] = v;
  auto r = parse_map(file_with_raw_extension(c.kind, ext));
  ASSERT_TRUE(r) << error_of(r);
  c.check(*r);
}

INSTANTIATE_TEST_SUITE_P(Fields, ExtensionGoldenTest, ::testing::ValuesIn(EXTENSION_GOLDENS),
                         [](const auto& p) { return std::string(p.param.name); });

// --- Round trips through the test kit's writer ---

struct RoundTrip {
  const char* name;
  std::uint16_t version;
  bool scramble_header;
  std::uint32_t song;
  std::optional<std::uint32_t> trailer;
};

const RoundTrip ROUND_TRIPS[] = {
    {"V6ScrambledHeader", 0x0600, true, 0x12345678, std::nullopt},
    {"V6PlainHeaderSongZero", 0x0600, false, 0, std::nullopt},
    {"V6PlainHeaderTagA", 0x06FF, false, 0x7474614D, 0xCAFEF00D},
    {"V7", 0x0700, true, 0x12345678, std::nullopt},
    {"V7PlainHeaderTagB", 0x0701, false, 0x4D617474, 0},
    {"V7WithTrailer", 0x07FF, true, 0xFFFFFFFF, 0x01020304},
};

class RoundTripTest : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(RoundTripTest, ParsesBackToTheRecords) {
  const auto& c = GetParam();
  Map m = sample_map();
  m.song = c.song;
  MapWriteOptions opt;
  opt.version = c.version;
  opt.scramble_header = c.scramble_header;
  opt.trailer = c.trailer;
  opt.block_filler = 0x5A;
  auto r = parse_map(write_map(m, opt));
  ASSERT_TRUE(r) << error_of(r);
  m.version = c.version;
  m.trailer = c.trailer.value_or(0);
  EXPECT_EQ(*r, m);
}

INSTANTIATE_TEST_SUITE_P(Versions, RoundTripTest, ::testing::ValuesIn(ROUND_TRIPS),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(ParseMap, BuiltLevelsRoundTrip) {
  testkit::GridOptions grid;
  grid.floor_step = 512;
  grid.floor_heinum = 256;
  grid.sprites_per_room = 2;
  testkit::LevelBuilder b = testkit::grid_builder(4, 3, grid);
  XSector xs;
  xs.rx_id = 10;
  xs.on_floor_z = -4096;
  b.set_xsector(5, xs);
  XWall xw;
  xw.tx_id = 10;
  xw.trigger_push = true;
  b.set_xwall(b.first_wall(2), xw);
  XSprite xp;
  xp.health = 60;
  xp.data1 = -1;
  b.set_xsprite(3, xp);
  const Map m = b.build();
  for (std::uint16_t version : std::initializer_list<std::uint16_t>{0x0600, 0x0700}) {
    MapWriteOptions opt;
    opt.version = version;
    auto r = parse_map(write_map(m, opt));
    ASSERT_TRUE(r) << error_of(r);
    Map want = m;
    want.version = version;
    EXPECT_EQ(*r, want);
  }
}

// Random values within each field's width, through the writer's own bit positions.
template <class X, std::size_t N>
X random_extension(std::mt19937& rng, const std::array<XField<X>, N>& fields) {
  X x{};
  for (const auto& f : fields) {
    auto raw = static_cast<std::uint32_t>(rng());
    if (f.width < 32) raw &= (1u << f.width) - 1;
    std::int64_t v = raw;
    if (f.kind == XFieldKind::Signed && (raw >> (f.width - 1)) & 1)
      v = static_cast<std::int64_t>(raw) - (std::int64_t{1} << f.width);
    if (f.kind == XFieldKind::Whole32) v = static_cast<std::int32_t>(raw);
    xfield_set(x, f, v);
  }
  return x;
}

TEST(ParseMap, EveryExtensionFieldRoundTrips) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 20; ++round) {
    Map m = sample_map();
    m.xsectors[1] = random_extension(rng, XSECTOR_FIELDS);
    m.xwalls[1] = random_extension(rng, XWALL_FIELDS);
    m.xsprites[1] = random_extension(rng, XSPRITE_FIELDS);
    m.xsprites[2] = random_extension(rng, XSPRITE_FIELDS);
    auto r = parse_map(write_map(m));
    ASSERT_TRUE(r) << error_of(r);
    EXPECT_EQ(r->xsectors, m.xsectors);
    EXPECT_EQ(r->xwalls, m.xwalls);
    EXPECT_EQ(r->xsprites, m.xsprites);
  }
}

TEST(ParseMap, SizeBlockWithZeroSpriteSizeGivesTheDefaults) {
  Map m = sample_map();
  MapWriteOptions opt;
  opt.xsprite_size = 0;
  opt.xwall_size = 5;
  opt.xsector_size = 7;
  opt.block_filler = 0xFF;
  auto r = parse_map(write_map(m, opt));
  ASSERT_TRUE(r) << error_of(r);
  m.version = opt.version;
  EXPECT_EQ(*r, m);
}

TEST(ParseMap, ShortStoredExtensionLeavesLaterFieldsZero) {
  Map m = sample_map();
  m.xwalls[1].busy_time = 4095;  // bits 84..95: inside 12 bytes
  m.xwalls[1].wait_time = 7;     // bits 96..107: cut off
  MapWriteOptions opt;
  opt.xwall_size = 12;
  auto r = parse_map(write_map(m, opt));
  ASSERT_TRUE(r) << error_of(r);
  XWall e;
  e.data = -2;
  e.rx_id = 33;
  e.busy_time = 4095;
  EXPECT_EQ(r->xwall(7), e);
  EXPECT_EQ(r->sprites, m.sprites);  // the walls after it were read at the right place
}

TEST(ParseMap, LongAndEmptyStoredExtensionsAreSkippedWhole) {
  Map m = sample_map();
  MapWriteOptions opt;
  opt.xsprite_size = 100;
  opt.xwall_size = 0;
  opt.xsector_size = 61;
  auto r = parse_map(write_map(m, opt));
  ASSERT_TRUE(r) << error_of(r);
  EXPECT_EQ(r->xsectors, m.xsectors);
  EXPECT_EQ(r->xsprites, m.xsprites);
  EXPECT_EQ(r->xwall(7), XWall{});
  EXPECT_EQ(r->sprites, m.sprites);
}

TEST(ParseMap, RecordWithStoredExtraZeroHasNoExtension) {
  Map m = sample_map();
  m.sprites[1].extra = 0;
  m.sectors[1].extra = -7;
  auto r = parse_map(write_map(m));
  ASSERT_TRUE(r) << error_of(r);
  EXPECT_EQ(r->sprites[1].extra, -1);
  EXPECT_EQ(r->sectors[1].extra, -1);
  EXPECT_EQ(r->sprites[2], m.sprites[2]);
}

TEST(ParseMap, SkyLengthFollowsClampedSkyBits) {
  const struct {
    std::int16_t bits;
    std::size_t count;
  } cases[] = {{-3, 1}, {0, 1}, {1, 2}, {12, 4096}, {20, 4096}};
  for (const auto& c : cases) {
    Map m = sample_map();
    m.sky_bits = c.bits;
    m.sky_offsets.assign(c.count, 0);
    for (std::size_t i = 0; i < c.count; ++i) m.sky_offsets[i] = static_cast<std::int16_t>(i * 3);
    for (std::uint16_t version : std::initializer_list<std::uint16_t>{0x0600, 0x0700}) {
      MapWriteOptions opt;
      opt.version = version;
      auto r = parse_map(write_map(m, opt));
      ASSERT_TRUE(r) << c.bits << ": " << error_of(r);
      EXPECT_EQ(r->sky_offsets, m.sky_offsets) << c.bits;
      EXPECT_EQ(r->sky_bits, c.bits);
    }
  }
}

// --- Errors ---

TEST(ParseMap, SignatureAndVersion) {
  const std::string sig = "not a Gloam map (missing GMP signature)";
  EXPECT_EQ(error_of(parse_map(Bytes{'G', 'M', 'P', 0x1A, 0x00})), sig);
  EXPECT_EQ(error_of(parse_map(Bytes{'G', 'M', 'Q', 0x1A, 0x00, 0x06})), sig);
  EXPECT_EQ(error_of(parse_map(Bytes{})), sig);

  Bytes f = write_map(sample_map());
  const struct {
    std::uint16_t version;
    const char* error;
  } cases[] = {{0x0500, "unsupported map version 0x500"},
               {0x0800, "unsupported map version 0x800"},
               {0xFF06, "unsupported map version 0xff06"},
               {0x0006, "unsupported map version 0x6"}};
  for (const auto& c : cases) {
    f[4] = static_cast<std::uint8_t>(c.version);
    f[5] = static_cast<std::uint8_t>(c.version >> 8);
    EXPECT_EQ(error_of(parse_map(f)), c.error);
  }

  Bytes short_v6 = {'G', 'M', 'P', 0x1A, 0x00, 0x06};
  short_v6.resize(42, 0);
  EXPECT_EQ(error_of(parse_map(short_v6)), "unexpected end of map file");
  short_v6[5] = 0x09;  // the version is checked before the length
  EXPECT_EQ(error_of(parse_map(short_v6)), "unsupported map version 0x900");
}

TEST(ParseMap, EveryTruncationIsAnEndOfFile) {
  for (std::uint16_t version : std::initializer_list<std::uint16_t>{0x0600, 0x0700}) {
    MapWriteOptions opt;
    opt.version = version;
    const Bytes full = write_map(sample_map(), opt);
    ASSERT_TRUE(parse_map(full));
    for (std::size_t n = 0; n < full.size(); ++n) {
      const std::string expect =
          n < 6 ? "not a Gloam map (missing GMP signature)" : "unexpected end of map file";
      ASSERT_EQ(error_of(parse_map(ByteSpan(full).first(n))), expect) << version << " " << n;
    }
  }
}

TEST(ParseMap, HugeStoredExtensionSizeIsAnEndOfFile) {
  MapWriteOptions opt;
  opt.xsector_size = 0xFFFFFFFF;
  Map m = sample_map();
  m.sectors[0].extra = -1;  // the writer cannot write that much; the reader must not try
  Bytes f = write_map(m, opt);
  ASSERT_TRUE(parse_map(f));
  m.sectors[0].extra = 1;
  opt.xsector_size = 60;
  f = write_map(m, opt);
  // Patch the stored XSector size (block offset 72, scrambled with the wall count 8).
  for (std::size_t i = 0; i < 4; ++i)
    f[43 + 72 + i] = static_cast<std::uint8_t>(0xFF ^ ((8 + 72 + i) & 0xFF));
  EXPECT_EQ(error_of(parse_map(f)), "unexpected end of map file");
}

TEST(ParseMap, BytesAfterTheRecords) {
  const Bytes base = write_map(sample_map());
  const std::size_t n = base.size();
  Bytes f = base;
  f.insert(f.end(), {1, 2, 3, 4});
  auto r = parse_map(f);
  ASSERT_TRUE(r) << error_of(r);
  EXPECT_EQ(r->trailer, 0x04030201u);

  f = base;
  f.insert(f.end(), {1, 2, 3});
  EXPECT_EQ(error_of(parse_map(f)), "map parse ended at " + std::to_string(n) + " of " +
                                        std::to_string(n + 3) + " bytes (layout mismatch)");
  f = base;
  f.insert(f.end(), {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(error_of(parse_map(f)), "map parse ended at " + std::to_string(n + 4) + " of " +
                                        std::to_string(n + 6) + " bytes (layout mismatch)");
}

TEST(ParseMap, TooManyExtensionRecordsOfOneKind) {
  for (std::size_t count : {std::size_t{32767}, std::size_t{32768}}) {
    Map m;
    m.sky_offsets = {0};
    m.sectors.assign(count, Sector{});
    for (auto& s : m.sectors) s.extra = 1;
    m.xsectors.push_back(XSector{});
    MapWriteOptions opt;
    opt.xsector_size = 0;
    auto r = parse_map(write_map(m, opt));
    if (count == 32767) {
      ASSERT_TRUE(r) << error_of(r);
      EXPECT_EQ(r->sectors.back().extra, 32767);
      EXPECT_EQ(r->xsectors.size(), 32768u);
    } else {
      EXPECT_EQ(error_of(r), "map has too many extension records");
    }
  }
}

// --- Validation ---

struct Broken {
  const char* name;
  void (*mutate)(Map&);
  const char* error;  // nullptr: passes
};

const Broken BROKEN[] = {
    {"NegativeWallptr", [](Map& m) { m.sectors[1].wallptr = -1; }, "sector 1 walls out of range"},
    {"RangePastTheWalls", [](Map& m) { m.sectors[1].wallnum = 5; }, "sector 1 walls out of range"},
    {"NegativeWallnum", [](Map& m) { m.sectors[0].wallnum = -1; }, "sector 0 walls out of range"},
    {"NegativeWallnumStartPastTheEnd",
     [](Map& m) {
       m.sectors[1].wallptr = 9;
       m.sectors[1].wallnum = -1;
     },
     "sector 1 walls out of range"},
    {"EmptyRangeAtTheEnd",
     [](Map& m) {
       m.sectors[1].wallptr = 8;
       m.sectors[1].wallnum = 0;
     },
     nullptr},
    {"NegativePoint2", [](Map& m) { m.walls[3].point2 = -1; }, "wall 3 point2 out of range"},
    {"Point2AtWallCount", [](Map& m) { m.walls[3].point2 = 8; }, "wall 3 point2 out of range"},
    {"NextsectorAtSectorCount", [](Map& m) { m.walls[2].nextsector = 2; },
     "wall 2 portal out of range"},
    {"NextwallAtWallCount", [](Map& m) { m.walls[5].nextwall = 8; }, "wall 5 portal out of range"},
    {"NegativeLinksPass",
     [](Map& m) {
       m.walls[2].nextsector = -5;
       m.walls[2].nextwall = -32768;
     },
     nullptr},
    {"SectorsBeforeWalls",
     [](Map& m) {
       m.walls[0].point2 = 99;
       m.sectors[1].wallnum = 9;
     },
     "sector 1 walls out of range"},
};

class ValidateTest : public ::testing::TestWithParam<Broken> {};

TEST_P(ValidateTest, ReportsTheFirstFailure) {
  const auto& c = GetParam();
  Map m = sample_map();
  c.mutate(m);
  auto v = validate_map(m);
  EXPECT_EQ(v ? std::string("ok") : v.error().message, c.error ? c.error : "ok");
  // parse_map runs the same checks as its last step.
  EXPECT_EQ(error_of(parse_map(write_map(m))), c.error ? c.error : "ok");
}

INSTANTIATE_TEST_SUITE_P(Cases, ValidateTest, ::testing::ValuesIn(BROKEN),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(ValidateMap, CountsAbove32767FailThePortalTest) {
  // More than 32767 sectors, or more than 32767 walls (the point2 test still takes the real
  // count): wall 0, whose point2 is valid and whose links are -1, fails the portal test.
  for (bool many_walls : {false, true}) {
    Map m = sample_map();
    if (many_walls)
      m.walls.resize(32768, Wall{});
    else
      m.sectors.resize(32768, Sector{});
    auto v = validate_map(m);
    ASSERT_FALSE(v) << many_walls;
    EXPECT_EQ(v.error().message, "wall 0 portal out of range") << many_walls;
    EXPECT_EQ(v.error().kind, ErrorKind::InvalidData);
  }
}

// --- Extension accessors ---

TEST(MapAccessors, FollowTheExtensionIndex) {
  auto r = parse_map(write_map(sample_map()));
  ASSERT_TRUE(r) << error_of(r);
  const Map want = sample_map();
  EXPECT_EQ(r->xsector(0), want.xsectors[1]);
  EXPECT_EQ(r->xsector(1), std::nullopt);
  EXPECT_EQ(r->xsector(2), std::nullopt);
  EXPECT_EQ(r->xsector(-1), std::nullopt);
  EXPECT_EQ(r->xwall(7), want.xwalls[1]);
  EXPECT_EQ(r->xwall(0), std::nullopt);
  EXPECT_EQ(r->xsprite(0), want.xsprites[1]);
  EXPECT_EQ(r->xsprite(1), std::nullopt);
  EXPECT_EQ(r->xsprite(2), want.xsprites[2]);
  EXPECT_EQ(r->xsprite(3), std::nullopt);

  Map plain = sample_map();
  plain.sectors[0].extra = plain.walls[7].extra = -1;
  plain.sprites[0].extra = plain.sprites[2].extra = 0;
  auto p = parse_map(write_map(plain));
  ASSERT_TRUE(p) << error_of(p);
  EXPECT_EQ(p->xsectors.size(), 1u);
  EXPECT_EQ(p->xwalls.size(), 1u);
  EXPECT_EQ(p->xsprites.size(), 1u);
  EXPECT_EQ(p->xsprites[0], XSprite{});
}

// --- Fuzzing ---

// True when `msg` is `tmpl` with each "{}" standing for one or more hex digits.
bool fits_template(std::string_view msg, std::string_view tmpl) {
  while (!tmpl.empty()) {
    if (tmpl.starts_with("{}")) {
      std::size_t n = 0;
      while (n < msg.size() && std::isxdigit(static_cast<unsigned char>(msg[n]))) ++n;
      if (n == 0) return false;
      msg.remove_prefix(n);
      tmpl.remove_prefix(2);
    } else {
      if (msg.empty() || msg.front() != tmpl.front()) return false;
      msg.remove_prefix(1);
      tmpl.remove_prefix(1);
    }
  }
  return msg.empty();
}

bool known_error(const std::string& msg) {
  for (const char* t :
       {"not a Gloam map (missing GMP signature)", "unsupported map version 0x{}",
        "unexpected end of map file", "map parse ended at {} of {} bytes (layout mismatch)",
        "sector {} walls out of range", "wall {} point2 out of range",
        "wall {} portal out of range", "map has too many extension records"})
    if (fits_template(msg, t)) return true;
  return false;
}

TEST(ParseMapFuzz, MutatedMapsParseOrFailWithAKnownMessage) {
  std::mt19937 rng(20261216);
  std::vector<Bytes> seeds;
  for (std::uint16_t version : std::initializer_list<std::uint16_t>{0x0600, 0x0700}) {
    MapWriteOptions opt;
    opt.version = version;
    seeds.push_back(write_map(sample_map(), opt));
    opt.trailer = 7;
    opt.xwall_size = 30;
    seeds.push_back(write_map(sample_map(), opt));
  }
  seeds.push_back(GOLDEN_V7);
  int parsed = 0;
  for (int iter = 0; iter < 12000; ++iter) {
    Bytes f = seeds[rng() % seeds.size()];
    testkit::mutate_bytes(f, rng, {.max_edits = 4});
    auto r = parse_map(f);
    if (!r) {
      ASSERT_TRUE(known_error(r.error().message)) << r.error().message;
      ASSERT_EQ(r.error().kind, ErrorKind::InvalidData);
      continue;
    }
    ++parsed;
    ASSERT_TRUE(validate_map(*r));
    auto extra_ok = [](std::int16_t extra, std::size_t n) {
      return extra == -1 || (extra > 0 && static_cast<std::size_t>(extra) < n);
    };
    for (const auto& s : r->sectors) ASSERT_TRUE(extra_ok(s.extra, r->xsectors.size()));
    for (const auto& w : r->walls) ASSERT_TRUE(extra_ok(w.extra, r->xwalls.size()));
    for (const auto& s : r->sprites) ASSERT_TRUE(extra_ok(s.extra, r->xsprites.size()));
  }
  EXPECT_GT(parsed, 100);  // both outcomes are exercised
}

}  // namespace
}  // namespace gw::map_test
