// Sprite pass: projection, the strict depth test, far-to-near order with masked walls,
// translucency, face, wall, floor and voxel sprites, linked-plane copies and the frame's
// sprite lists. Pixels are read back through the test kit's coding shade tables: the tag
// tells which surface (by pal) drew a pixel, the index which texel.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/render.h"
#include "engine/render/sprites.h"
#include "engine/voxel.h"
#include "testkit/level_builder.h"
#include "testkit/render_fixtures.h"
#include "testkit/scratch.h"

namespace gw::render_sprites_test {
namespace {

using testkit::CodedTexel;
using testkit::decode_colour;
using testkit::LevelBuilder;

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr std::size_t W = 64;
constexpr std::size_t H = 100;
constexpr std::size_t MID = 32;  // its centre x + 0.5 lies right of the middle by half a column

constexpr std::uint8_t WALL_PAL = 1;
constexpr std::uint8_t FLOOR_PAL = 2;
constexpr std::uint8_t CEIL_PAL = 3;
constexpr std::uint8_t SPRITE_PAL = 5;
constexpr std::uint8_t OTHER_PAL = 6;
constexpr std::int16_t TILE_A = 1;               // 8 x 16 coordinate tile
constexpr std::int16_t FLAT = 3;                 // 16 x 16 coordinate tile
constexpr std::int16_t PICTURE = 10;             // 16 x 15 coordinate tile with a hole
constexpr std::int16_t MASK = 11;                // 16 x 16, all index 77
constexpr std::uint32_t HOLE_COLS[2] = {6, 10};  // texel columns [6, 10) and rows [5, 10)
constexpr std::uint32_t HOLE_ROWS[2] = {5, 10};

struct Level {
  LevelBuilder b;
  testkit::RenderFixture f;
  Camera cam{1024, 0, -4096, 0, 0, 0};

  Level() {
    for (std::uint32_t i = 0; i < 8; ++i)
      f.shade_tables.emplace_back(testkit::coding_shade_table(i));
    testkit::set_tile(f.tiles, TILE_A, testkit::coord_tile(8, 16, 0));
    testkit::set_tile(f.tiles, FLAT, testkit::coord_tile(16, 16, 0));
    Tile pic = testkit::coord_tile(16, 15, 0);
    for (std::uint32_t c = HOLE_COLS[0]; c < HOLE_COLS[1]; ++c) {
      for (std::uint32_t r = HOLE_ROWS[0]; r < HOLE_ROWS[1]; ++r) pic.pixels[c * 15 + r] = 255;
    }
    testkit::set_tile(f.tiles, PICTURE, std::move(pic));
    testkit::set_tile(f.tiles, MASK, testkit::solid_tile(16, 16, 77));
  }

  int room(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
           std::int32_t floor_z = 0, std::int32_t ceiling_z = -16384) {
    const int s = b.add_room(x0, y0, x1, y1, floor_z, ceiling_z);
    Sector& sec = b.sector(s);
    sec.floor.picnum = FLAT;
    sec.floor.pal = FLOOR_PAL;
    sec.ceiling.picnum = FLAT;
    sec.ceiling.pal = CEIL_PAL;
    return s;
  }

  void dress_walls() {
    for (int i = 0; i < b.wall_count(); ++i) {
      Wall& w = b.wall(i);
      w.picnum = TILE_A;
      w.pal = WALL_PAL;
      w.xrepeat = 8;
      w.yrepeat = 8;
    }
  }

  void build() { f.map = b.build(); }

  ViewParams view(std::size_t w = W, std::size_t h = H) const {
    return make_view_params(w, h, 1.0, cam);
  }
};

// One plain room, 8192 x 8192, the camera 1024 in from its -x wall looking along +x.
Level open_room() {
  Level l;
  l.room(0, -4096, 8192, 4096);
  l.dress_walls();
  l.build();
  return l;
}

RenderSprite face_sprite(double x, double y, double z, std::int32_t sector = 0) {
  RenderSprite s;
  s.x = x;
  s.y = y;
  s.z = z;
  s.picnum = PICTURE;
  s.sector = sector;
  s.pal = SPRITE_PAL;
  s.xrepeat = 64;
  s.yrepeat = 64;
  return s;
}

struct Shot {
  std::vector<std::uint32_t> colour;
  std::vector<float> depth;
  RenderStats stats;
  CodedTexel at(std::size_t x, std::size_t y) const { return decode_colour(colour[x * H + y]); }
  bool sprite_at(std::size_t x, std::size_t y) const {
    const CodedTexel t = at(x, y);
    return t.coded && t.tag == SPRITE_PAL;
  }
};

Shot shoot(const Level& l, std::size_t w = W, std::size_t h = H) {
  Renderer r(w, h);
  r.transpose = false;
  render_frame(r, l.f.scene(), l.cam);
  return {r.colour, r.depth, r.stats};
}

// ---- Face sprites and the depth test ----

TEST(FaceSprite, WithAHoleAtDepth1000CoversExactlyItsPredictedRectangle) {
  Level l = open_room();
  const Shot background = shoot(l);
  l.f.sprites = {face_sprite(1024 + 1000, 0, -512)};  // floating above the floor
  const Shot s = shoot(l);
  const ViewParams v = l.view();
  // Picture 16 x 15, xrepeat and yrepeat 64: 256 map units wide, 4 * 64 * 15 z units tall.
  const double d = 1000;
  const double left = W / 2.0 - 8 * 16 * v.focal_x / d;
  const double right = left + 256 * v.focal_x / d;
  const double top = v.horizon_row + (-512 - 3840 - l.cam.z) * 0.0625 / d * v.focal_y;
  const double bottom = v.horizon_row + (-512 - l.cam.z) * 0.0625 / d * v.focal_y;
  std::size_t drawn = 0;
  std::size_t holes = 0;
  for (std::size_t x = 0; x < W; ++x) {
    for (std::size_t y = 0; y < H; ++y) {
      const double cx = static_cast<double>(x) + 0.5;
      const auto row = static_cast<double>(y);
      const bool inside = left <= cx && cx < right && top <= row && row < bottom;
      bool hole = false;
      std::uint32_t index = 0;
      if (inside) {
        const auto c = static_cast<std::uint32_t>(std::floor(16 * (cx - left) / (right - left)));
        const auto r = static_cast<std::uint32_t>(
            std::clamp(std::floor((row + 0.5 - top) * 15 / (bottom - top)), 0.0, 14.0));
        hole = c >= HOLE_COLS[0] && c < HOLE_COLS[1] && r >= HOLE_ROWS[0] && r < HOLE_ROWS[1];
        index = c * 15 + r;
      }
      ASSERT_EQ(s.sprite_at(x, y), inside && !hole) << x << ", " << y;
      if (!inside || hole) {
        ASSERT_EQ(s.colour[x * H + y], background.colour[x * H + y]) << x << ", " << y;
      }
      if (inside && !hole) {
        EXPECT_EQ(s.at(x, y).index, index) << x << ", " << y;
        ++drawn;
      }
      if (hole) ++holes;
    }
  }
  EXPECT_EQ(drawn + holes, 18u * 16u);  // columns 23..40, rows 49..64
  EXPECT_GT(holes, 10u);
  EXPECT_EQ(s.stats.sprite_counts, (std::array<std::uint64_t, 4>{1, 0, 0, 0}));
}

TEST(FaceSprite, NearLimitIsFourUnits) {
  Level l = open_room();
  const ViewParams v = l.view();
  const RenderScene scene = l.f.scene();
  EXPECT_FALSE(project_sprite(scene, l.cam, v, 0, face_sprite(l.cam.x + 3.9, 0, 0)));
  const auto at4 = project_sprite(scene, l.cam, v, 0, face_sprite(l.cam.x + 4, 0, 0));
  ASSERT_TRUE(at4);
  EXPECT_EQ(at4->kind, SpriteKind::Face);
  EXPECT_EQ(at4->depth, 4.0f);
  EXPECT_EQ(at4->key, 4.0f);

  // Standing across the eye's height, a plain picture fills the screen at depth 4.
  RenderSprite s = face_sprite(l.cam.x + 3.9, 0, l.cam.z + 1920);
  s.picnum = FLAT;
  l.f.sprites = {s};
  EXPECT_FALSE(shoot(l).sprite_at(MID, 80));
  l.f.sprites[0].x = l.cam.x + 4;
  EXPECT_TRUE(shoot(l).sprite_at(MID, 80));
}

TEST(FaceSprite, HiddenUnseenAndUnprojectableSpritesAreLeftOut) {
  Level l = open_room();
  RenderSprite hidden = face_sprite(2024, 0, 0);
  hidden.cstat = static_cast<std::int16_t>(0x8000);
  RenderSprite no_sector = face_sprite(2024, 0, 0, -1);
  RenderSprite unseen = face_sprite(2024, 0, 0, 7);  // a sector no column entered
  RenderSprite no_tile = face_sprite(2024, 0, 0);
  no_tile.picnum = 4000;
  RenderSprite flat = face_sprite(2024, 0, 0);
  flat.yrepeat = 0;
  l.f.sprites = {hidden, no_sector, unseen, no_tile, flat};
  const Shot s = shoot(l);
  EXPECT_EQ(s.stats.sprite_counts, (std::array<std::uint64_t, 4>{0, 0, 0, 0}));
  for (std::size_t i = 0; i < W * H; ++i) ASSERT_NE(decode_colour(s.colour[i]).tag, SPRITE_PAL);
}

TEST(FaceSprite, OffsetsCentringAndMirroring) {
  Level l = open_room();
  const ViewParams v = l.view();
  RenderSprite s = face_sprite(2024, 0, 0);
  s.cstat = 0x80;  // centred on z
  s.yoffset = 2;
  const auto p = project_sprite(l.f.scene(), l.cam, v, 3, s);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->source, 3u);
  EXPECT_DOUBLE_EQ(p->bottom_z, 4.0 * 64 * 15 / 2 - 4.0 * 64 * 2);
  EXPECT_DOUBLE_EQ(p->top_z, p->bottom_z - 4.0 * 64 * 15);

  // Mirrored pictures: texel column c shows as 15 - c, row r as 14 - r.
  l.f.sprites = {face_sprite(2024, 0, 0)};
  const Shot plain = shoot(l);
  l.f.sprites[0].cstat = 0x04;
  const Shot mx = shoot(l);
  l.f.sprites[0].cstat = 0x08;
  const Shot my = shoot(l);
  std::size_t compared = 0;
  for (std::size_t x = 0; x < W; ++x) {
    for (std::size_t y = 0; y < H; ++y) {
      if (!plain.sprite_at(x, y)) continue;
      const std::uint32_t c = plain.at(x, y).index / 15;
      const std::uint32_t r = plain.at(x, y).index % 15;
      ASSERT_TRUE(mx.sprite_at(x, y) && my.sprite_at(x, y));
      EXPECT_EQ(mx.at(x, y).index, (15 - c) * 15 + r);
      EXPECT_EQ(my.at(x, y).index, c * 15 + (14 - r));
      ++compared;
    }
  }
  EXPECT_GT(compared, 100u);
}

// ---- Order: sprites and masked walls, far to near ----

struct OrderLevel {
  Level l;
  int a = 0;
  int bsec = 0;
  OrderLevel() {
    a = l.room(0, -4096, 2224, 4096);
    bsec = l.room(2224, -4096, 8192, 4096);
    l.b.join(a, bsec);
    l.dress_walls();
    Wall& portal = l.b.wall(l.b.wall_at(a, {2224, -4096}));
    portal.cstat = 0x10;  // masked, 1200 in front of the camera
    portal.overpicnum = MASK;
    l.build();
  }
};

TEST(SpriteOrder, NearestOnTopInAnyListOrder) {
  OrderLevel o;
  RenderSprite near_one = face_sprite(2024, 0, 0);
  near_one.xrepeat = 16;  // about four columns wide
  RenderSprite far_one = face_sprite(2724, 0, 0, o.bsec);
  far_one.xrepeat = 255;
  far_one.pal = OTHER_PAL;
  for (int order = 0; order < 2; ++order) {
    o.l.f.sprites = order == 0 ? std::vector{near_one, far_one} : std::vector{far_one, near_one};
    const Shot s = shoot(o.l);
    EXPECT_EQ(s.at(MID, 53).tag, SPRITE_PAL) << order;
    // Row 53 misses the pictures' holes. Beside the near sprite, the masked wall (1200) lies
    // over the far sprite (1700).
    EXPECT_EQ(s.at(20, 53).tag, WALL_PAL) << order;
    EXPECT_EQ(s.at(20, 53).index, 77u) << order;
    EXPECT_EQ(s.stats.masked_walls, W);
  }
  // Without the masked wall the far sprite shows there.
  o.l.f.map.walls[static_cast<std::size_t>(o.l.b.wall_at(o.a, {2224, -4096}))].cstat = 0;
  EXPECT_EQ(shoot(o.l).at(20, 53).tag, OTHER_PAL);
}

TEST(SpriteOrder, EqualKeysDrawTheSpriteFirst) {
  OrderLevel o;
  o.l.f.sprites = {face_sprite(2224, 0, 0)};  // key 1200, the masked wall's depth
  EXPECT_EQ(shoot(o.l).at(MID, 53).tag, WALL_PAL);
  o.l.f.sprites = {face_sprite(2223, 0, 0)};
  EXPECT_EQ(shoot(o.l).at(MID, 53).tag, SPRITE_PAL);
}

TEST(SpriteOrder, SortMakesKeysFiniteAndKeepsEqualKeysInOrder) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float keys[] = {1, nan, 3, 2, nan, INF, 2};
  std::vector<VisibleSprite> list;
  for (std::size_t i = 0; i < std::size(keys); ++i) {
    VisibleSprite v;
    v.source = i;
    v.key = keys[i];
    list.push_back(v);
  }
  sort_visible_sprites(list);
  std::vector<std::uint64_t> order;
  for (const auto& v : list) {
    order.push_back(v.source);
    EXPECT_TRUE(std::isfinite(v.key));
  }
  EXPECT_EQ(order, (std::vector<std::uint64_t>{1, 4, 5, 2, 3, 6, 0}));
}

TEST(SpriteOrder, MaskedSpansSortFarthestFirstStably) {
  for (const std::size_t n : {7u, 20u, 21u, 45u}) {
    std::vector<MaskedSpan> spans;
    for (std::size_t i = 0; i < n; ++i) {
      MaskedSpan m;
      m.depth = static_cast<float>((i * 7) % 5);
      m.wall = static_cast<std::int32_t>(i);
      spans.push_back(m);
    }
    std::vector<MaskedSpan> expected = spans;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const MaskedSpan& x, const MaskedSpan& y) { return x.depth > y.depth; });
    sort_masked_spans(spans);
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(spans[i].wall, expected[i].wall) << n << " " << i;

    // A NaN depth compares as equal to everything: the sort still ends with every span.
    spans[n / 2].depth = std::numeric_limits<float>::quiet_NaN();
    sort_masked_spans(spans);
    std::vector<std::int32_t> walls;
    for (const auto& m : spans) walls.push_back(m.wall);
    std::sort(walls.begin(), walls.end());
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(walls[i], static_cast<std::int32_t>(i));
  }
}

// ---- Masked walls ----

TEST(MaskedWall, TexelsAnchorAndTranslucency) {
  OrderLevel o;
  const auto portal = static_cast<std::size_t>(o.l.b.wall_at(o.a, {2224, -4096}));
  Wall& w = o.l.f.map.walls[portal];
  w.overpicnum = TILE_A;  // 8 x 16 coordinate tile: index = column * 16 + row
  o.l.f.map.sectors[static_cast<std::size_t>(o.bsec)].floor.z = -1024;     // the higher floor
  o.l.f.map.sectors[static_cast<std::size_t>(o.bsec)].ceiling.z = -12288;  // the lower ceiling
  const ViewParams v = o.l.view();
  const double d = 1200;
  // The centre column meets the wall at y = 9: u = 4105 / 8192, texel column 32 mod 8 = 0.
  for (const std::uint16_t flags : std::initializer_list<std::uint16_t>{0x10, 0x14}) {
    w.cstat = flags;
    const double anchor = (flags & 0x04) != 0 ? -1024 : -12288;
    const Shot s = shoot(o.l);
    std::size_t checked = 0;
    for (std::size_t y = 0; y < H; ++y) {
      const CodedTexel t = s.at(MID, y);
      if (t.tag != WALL_PAL || s.depth[MID * H + y] < 1300) continue;  // the wall at 1200 only
      const double z =
          o.l.cam.z + (static_cast<double>(y) + 0.5 - v.horizon_row) * d * 16 / v.focal_y;
      const double r = (z - anchor) * 8 / 1024;
      EXPECT_EQ(t.index / 16, 0u) << y;
      const auto lo = static_cast<std::int64_t>(std::floor(r - 1e-6));
      const auto hi = static_cast<std::int64_t>(std::floor(r + 1e-6));
      EXPECT_TRUE(t.index % 16 == static_cast<std::uint32_t>(((lo % 16) + 16) % 16) ||
                  t.index % 16 == static_cast<std::uint32_t>(((hi % 16) + 16) % 16))
          << y << " row " << t.index % 16 << " expected " << r;
      ++checked;
    }
    EXPECT_GT(checked, 10u) << flags;
  }
  // Translucent (0x80), and two thirds (0x280), over what lies behind.
  w.cstat = 0x10;
  const Shot opaque = shoot(o.l);
  w.cstat = 0;
  const Shot behind = shoot(o.l);
  for (const bool reverse : {false, true}) {
    w.cstat = static_cast<std::uint16_t>(0x90 | (reverse ? 0x200 : 0));
    const Shot s = shoot(o.l);
    const std::size_t i = MID * H + 45;
    EXPECT_EQ(s.colour[i], blend_translucent(opaque.colour[i], behind.colour[i], reverse));
  }
}

// One masked wall drawn straight into a column, against the rule worked out row by row:
// for a tile height that is a power of two or not, with and without the flipped rows, far
// (several texels a row) and near (see-through runs many rows long, one wrapping round the
// tile's top); rows behind nearer depth and transparent texels keep what the column held.
struct MaskedRowCase {
  const char* name;
  std::uint16_t height;
  std::uint16_t cstat;
  float depth;
};

class MaskedRows : public ::testing::TestWithParam<MaskedRowCase> {};

TEST_P(MaskedRows, EveryRowFollowsTheRule) {
  const MaskedRowCase& c = GetParam();
  testkit::RenderFixture f;
  f.shade_tables.emplace_back(testkit::coding_shade_table(0));
  Tile tile = testkit::coord_tile(4, c.height, 0);
  for (std::size_t i = 0; i < tile.pixels.size(); ++i) {
    const std::size_t r = i % c.height;
    if (r % 8 < 3 || r + 1 == c.height) tile.pixels[i] = 255;  // 0-2, 8-10 and the last row
  }
  const std::vector<std::uint8_t> texels = tile.pixels;
  testkit::set_tile(f.tiles, 1, std::move(tile));
  f.map.sectors.resize(2);
  f.map.sectors[0].ceiling.z = -9000;
  f.map.sectors[1].ceiling.z = -8000;  // the lower ceiling anchors the texture
  Wall wall;
  wall.overpicnum = 1;
  wall.xrepeat = 8;
  wall.yrepeat = 40;
  wall.ypanning = 3;
  wall.cstat = static_cast<std::uint16_t>(0x10 | c.cstat);
  f.map.walls = {wall};
  const RenderScene scene = f.scene();
  const Camera cam{1024, 0, -4096, 0, 0, 0};
  const ViewParams v = make_view_params(W, H, 1.0, cam);
  const SpriteContext ctx{{}, scene, cam, v};
  const MaskedSpan span{c.depth, 0, 0.3f, 10.25f, 90.5f, 0, 1};

  constexpr std::uint32_t BEFORE = 0x123456;
  std::vector<std::uint32_t> colour(H, BEFORE);
  std::vector<float> depth(H, INF);
  for (std::size_t y = 40; y < 50; ++y) depth[y] = c.depth - 1;  // something nearer
  depth[60] = c.depth;                                           // equal depth: not drawn
  draw_masked_column(ctx, span, colour, depth);

  // The texel column: floor(8 * 0.3 * 8) = 19, 19 mod 4 = 3.
  const double per_row = static_cast<double>(c.depth) * 16.0 / v.focal_y;
  const double yscale = 40.0 / 1024.0;
  const double start = (cam.z + (11.0 + 0.5 - v.horizon_row) * per_row - -8000.0) * yscale +
                       static_cast<double>(c.height) * 3 / 256.0;
  const auto step =
      static_cast<std::uint64_t>(static_cast<std::int64_t>(yscale * per_row * 0x1p32));
  auto value = static_cast<std::uint64_t>(static_cast<std::int64_t>(start * 0x1p32));
  std::size_t drawn = 0;
  for (std::size_t y = 0; y < H; ++y) {
    std::uint32_t expected = BEFORE;
    if (y >= 11 && y < 91) {
      std::int64_t r = static_cast<std::int64_t>(value) >> 32;
      if ((c.cstat & 0x100) != 0) r = ~r;
      r = ((r % c.height) + c.height) % c.height;
      const std::uint8_t index = texels[3 * c.height + static_cast<std::size_t>(r)];
      if (index != 255 && c.depth < depth[y]) expected = testkit::coded_colour(0, index);
      value += step;
    }
    drawn += expected != BEFORE ? 1 : 0;
    EXPECT_EQ(colour[y], expected) << c.name << " row " << y;
  }
  EXPECT_GT(drawn, 20u) << c.name;
}

const MaskedRowCase MASKED_ROW_CASES[] = {
    {"PowerOfTwo", 16, 0, 700},     {"PowerOfTwoFlipped", 16, 0x100, 700},
    {"OtherHeight", 15, 0, 700},    {"OtherHeightFlipped", 15, 0x100, 700},
    {"PowerOfTwoNear", 16, 0, 12},  {"PowerOfTwoNearFlipped", 16, 0x100, 12},
    {"OtherHeightNear", 15, 0, 12}, {"PowerOfTwoNearest", 16, 0, 6},
};

INSTANTIATE_TEST_SUITE_P(MaskedWall, MaskedRows, ::testing::ValuesIn(MASKED_ROW_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- Translucency ----

TEST(Translucency, ThirdsOfEachChannel) {
  EXPECT_EQ(blend_translucent(0xFF0000, 0x0000FF, false), 0x5500AAu);  // (85, 0, 170)
  EXPECT_EQ(blend_translucent(0xFF0000, 0x0000FF, true), 0xAA0055u);   // (170, 0, 85)
  EXPECT_EQ(blend_translucent(0x102030, 0x102030, false), 0x102030u);
}

TEST(Translucency, SpriteOverTheFrame) {
  Level l = open_room();
  const std::uint32_t background = shoot(l).colour[MID * H + 64];
  l.f.sprites = {face_sprite(2024, 0, 0)};
  const std::uint32_t opaque = shoot(l).colour[MID * H + 64];
  ASSERT_EQ(decode_colour(opaque).tag, SPRITE_PAL);
  for (const bool reverse : {false, true}) {
    l.f.sprites[0].cstat = static_cast<std::int16_t>(0x02 | (reverse ? 0x200 : 0));
    EXPECT_EQ(shoot(l).colour[MID * H + 64], blend_translucent(opaque, background, reverse));
  }
}

// ---- Wall sprites ----

RenderSprite wall_sprite(double x, double y, double ang, std::uint16_t cstat) {
  RenderSprite s = face_sprite(x, y, 0);
  s.cstat = static_cast<std::int16_t>(0x10 | cstat);
  s.ang = ang;
  return s;
}

TEST(WallSprite, OneSidedIsSeenFromItsFrontOnly) {
  Level l = open_room();
  const ViewParams v = l.view();
  const RenderScene scene = l.f.scene();
  // Angle 0 faces +x, away from the camera; 1024 faces the camera.
  EXPECT_FALSE(project_sprite(scene, l.cam, v, 0, wall_sprite(2024, 0, 0, 0x40)));
  EXPECT_TRUE(project_sprite(scene, l.cam, v, 0, wall_sprite(2024, 0, 1024, 0x40)));
  EXPECT_TRUE(project_sprite(scene, l.cam, v, 0, wall_sprite(2024, 0, 0, 0)));

  l.f.sprites = {wall_sprite(2024, 0, 0, 0x40)};
  EXPECT_FALSE(shoot(l).sprite_at(MID, 64));
  l.f.sprites = {wall_sprite(2024, 0, 0, 0)};
  const Shot s = shoot(l);
  EXPECT_TRUE(s.sprite_at(MID, 64));
  EXPECT_FLOAT_EQ(s.depth[MID * H + 64], shoot(open_room()).depth[MID * H + 64])
      << "the depth buffer keeps the walls and planes";
  EXPECT_EQ(s.stats.sprite_counts, (std::array<std::uint64_t, 4>{0, 1, 0, 0}));
}

TEST(WallSprite, EndBehindTheViewerIsTestedAcrossTheScreen) {
  Level l = open_room();
  // Along the view direction at y = 50: from 410 behind the eye to 610 in front of it.
  RenderSprite s = wall_sprite(l.cam.x + 100, 50, 512, 0);
  s.xrepeat = 255;
  const ViewParams v = l.view();
  const auto p = project_sprite(l.f.scene(), l.cam, v, 0, s);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->left, 0.0f);
  EXPECT_EQ(p->right, static_cast<float>(W));
  EXPECT_NEAR(p->x1, l.cam.x + 100 - 510, 1e-9);
  EXPECT_NEAR(p->x2, l.cam.x + 100 + 510, 1e-9);
  l.f.sprites = {s};
  const Shot shot = shoot(l);
  for (std::size_t x = 0; x < W; ++x) {
    const double t = (static_cast<double>(x) + 0.5 - static_cast<double>(W) / 2.0) / v.focal_x;
    const double d = t > 0 ? 50 / t : -1;  // where the column's ray meets y = 50
    bool any = false;
    for (std::size_t y = 0; y < H; ++y) any = any || shot.sprite_at(x, y);
    if (d > 0 && d < 600) {
      EXPECT_TRUE(any) << x;
    }
    if (d < 0 || d > 620) {
      EXPECT_FALSE(any) << x;
    }
  }
}

// ---- Floor sprites ----

RenderSprite floor_sprite(double x, double y, double z) {
  RenderSprite s = face_sprite(x, y, z);
  s.cstat = 0x20;
  s.picnum = FLAT;  // 16 x 16, no hole
  return s;
}

TEST(FloorSprite, CoversItsRectangleOnTheFloor) {
  Level l = open_room();
  // 256 x 256 map units centred 500 ahead, 16 above the floor.
  l.f.sprites = {floor_sprite(l.cam.x + 500, 0, -16)};
  const Shot s = shoot(l);
  const ViewParams v = l.view();
  const double t = (MID + 0.5 - W / 2.0) / v.focal_x;
  std::size_t drawn = 0;
  for (std::size_t y = 51; y < H; ++y) {
    const double d = (-16 - l.cam.z) / v.row_slope[y];
    const double a = d - 500;  // along the sprite's angle (+x)
    const double b = d * t;    // across
    if (std::abs(std::abs(a) - 128) < 2) continue;
    const bool inside = std::abs(a) < 128 && std::abs(b) < 128;
    ASSERT_EQ(s.sprite_at(MID, y), inside) << y;
    if (inside) {
      const auto col = static_cast<std::uint32_t>((a + 128) / 256 * 16);
      const auto row = static_cast<std::uint32_t>((b + 128) / 256 * 16);
      EXPECT_EQ(s.at(MID, y).index, col * 16 + row) << y;
      ++drawn;
    }
  }
  EXPECT_GT(drawn, 5u);
  EXPECT_EQ(s.stats.sprite_counts, (std::array<std::uint64_t, 4>{0, 0, 1, 0}));
}

TEST(FloorSprite, AtEyeHeightOrWhollyBehindIsNotDrawn) {
  Level l = open_room();
  const ViewParams v = l.view();
  EXPECT_FALSE(project_sprite(l.f.scene(), l.cam, v, 0, floor_sprite(l.cam.x - 600, 0, -16)));
  // One corner behind the eye: bounded by the whole width, rows below the horizon.
  const auto straddling = project_sprite(l.f.scene(), l.cam, v, 0, floor_sprite(l.cam.x, 0, -16));
  ASSERT_TRUE(straddling);
  EXPECT_EQ(straddling->left, 0.0f);
  EXPECT_EQ(straddling->right, static_cast<float>(W));
  EXPECT_EQ(straddling->bottom_row, static_cast<float>(H + 1));

  l.f.sprites = {floor_sprite(l.cam.x + 500, 0, l.cam.z + 0.5)};
  const Shot s = shoot(l);
  for (std::size_t i = 0; i < W * H; ++i) ASSERT_NE(decode_colour(s.colour[i]).tag, SPRITE_PAL);
}

// ---- Voxels ----

VoxelModel marked_cube() {
  // 4 x 4 x 4: the x = 0 side index 10, the y = 3 side index 20, the rest 30.
  VoxelModel m;
  m.xsize = m.ysize = m.zsize = 4;
  m.xpivot = m.ypivot = 2;
  m.zpivot = 2;
  m.voxels.resize(64);
  for (std::uint32_t x = 0; x < 4; ++x) {
    for (std::uint32_t y = 0; y < 4; ++y) {
      for (std::uint32_t z = 0; z < 4; ++z) {
        m.voxels[(x * 4 + y) * 4 + z] = x == 0 ? 10 : (y == 3 ? 20 : 30);
      }
    }
  }
  return m;
}

RenderSprite voxel_sprite(double x, double y, double ang) {
  RenderSprite s = face_sprite(x, y, 0);
  s.voxel = 1;
  s.voxel_index = 0;
  s.ang = ang;
  return s;  // xrepeat 64: 16 map units per voxel; yrepeat 64: 256 z units per voxel
}

Level voxel_room() {
  Level l = open_room();
  l.f.voxels = {marked_cube()};
  l.cam.z = -512;  // halfway up the model
  return l;
}

TEST(VoxelSprite, ShowsTheFaceTurnedToTheCamera) {
  Level l = voxel_room();
  struct Case {
    double ang;
    std::uint32_t index;
  };
  for (const Case c : {Case{0, 10}, Case{512, 20}, Case{1024, 30}}) {
    l.f.sprites = {voxel_sprite(l.cam.x + 500, 0, c.ang)};
    const Shot s = shoot(l);
    ASSERT_TRUE(s.sprite_at(MID, 50)) << c.ang;
    EXPECT_EQ(s.at(MID, 50).index, c.index) << c.ang;
    EXPECT_EQ(s.stats.sprite_counts, (std::array<std::uint64_t, 4>{0, 0, 0, 1}));
    // Nearest face 32 units in front of the centre: the model covers a few columns only.
    EXPECT_FALSE(s.sprite_at(5, 50));
    EXPECT_FALSE(s.sprite_at(MID, 95));
  }
}

TEST(VoxelSprite, HiddenBehindAWall) {
  Level l = voxel_room();
  l.f.sprites = {voxel_sprite(9000, 0, 0)};  // beyond the room's far wall
  const Shot s = shoot(l);
  EXPECT_EQ(s.stats.sprite_counts[3], 1u);
  for (std::size_t i = 0; i < W * H; ++i) ASSERT_NE(decode_colour(s.colour[i]).tag, SPRITE_PAL);
}

TEST(VoxelSprite, NearLimitAndMissingModel) {
  Level l = voxel_room();
  const ViewParams v = l.view();
  const RenderScene scene = l.f.scene();
  EXPECT_FALSE(project_sprite(scene, l.cam, v, 0, voxel_sprite(l.cam.x - 100, 0, 0)));
  const auto around = project_sprite(scene, l.cam, v, 0, voxel_sprite(l.cam.x, 0, 0));
  ASSERT_TRUE(around);
  EXPECT_EQ(around->kind, SpriteKind::Voxel);
  EXPECT_EQ(around->left, 0.0f);
  EXPECT_EQ(around->right, static_cast<float>(W));
  EXPECT_EQ(around->top_row, 0.0f);
  EXPECT_EQ(around->bottom_row, static_cast<float>(H));
  EXPECT_EQ(around->nearest, 1.0f);
  // An empty slot falls through to the tile kinds.
  RenderSprite s = voxel_sprite(l.cam.x + 500, 0, 0);
  s.voxel_index = 3;
  const auto tile = project_sprite(scene, l.cam, v, 0, s);
  ASSERT_TRUE(tile);
  EXPECT_EQ(tile->kind, SpriteKind::Face);
}

// ---- Linked-plane copies ----

TEST(LinkedCopies, DrawOnlyOnTheirPlaneId) {
  Level l = open_room();
  RenderSprite s = face_sprite(2024, 0, 0);
  s.picnum = FLAT;  // 16 x 16, 4096 z units tall: rows 50 to 67
  s.link_plane = 5;
  l.f.sprites = {s};
  const RenderScene scene = l.f.scene();
  const ViewParams v = l.view();
  std::vector<VisibleSprite> list = {*project_sprite(scene, l.cam, v, 0, s)};
  std::vector<std::uint32_t> colour(H, 0);
  std::vector<float> depth(H, INF);
  std::vector<std::uint32_t> ids(H, 0);
  for (std::size_t y = 0; y < 60; ++y) ids[y] = 5;
  ids[55] = 7;
  std::vector<MaskedSpan> spans;
  const SpriteContext ctx{list, scene, l.cam, v};
  render_sprite_column(ctx, MID, colour, depth, ids, spans);
  for (std::size_t y = 0; y < H; ++y) {
    const bool drawn = decode_colour(colour[y]).tag == SPRITE_PAL;
    EXPECT_EQ(drawn, y >= 50 && y < 60 && y != 55) << y;
  }
}

// A corridor of 120 sectors from x = 0 along +x, each 64 long.
int sprite_corridor(Level& l, std::int32_t y0) {
  int first = -1;
  for (int i = 0; i < 120; ++i) {
    const int s = l.room(64 * i, y0 - 256, 64 * (i + 1), y0 + 256);
    if (first < 0) first = s;
    if (i > 0) l.b.join(s - 1, s);
  }
  return first;
}

TEST(LinkedCopies, AreaStopsGrowingPast95Sectors) {
  Level l;
  const int up = l.room(0, -4096, 8192, 4096);
  const int first = sprite_corridor(l, 50000);
  l.dress_walls();
  l.build();
  const RenderScene scene = l.f.scene();
  const std::vector<std::int32_t> area = link_area(scene, first);
  ASSERT_EQ(area.size(), 96u);
  for (std::size_t i = 0; i < area.size(); ++i) EXPECT_EQ(area[i], first + static_cast<int>(i));
  EXPECT_TRUE(link_area(scene, -1).empty());
  EXPECT_TRUE(link_area(scene, 100000).empty());

  l.f.rors.resize(static_cast<std::size_t>(up) + 1);
  l.f.rors[static_cast<std::size_t>(up)].floor = RorLink{first, 0, 50000, 512};
  RenderSprite in_reach = face_sprite(64 * 95 + 32, 50000, 0, first + 95);
  RenderSprite beyond = face_sprite(64 * 96 + 32, 50000, 0, first + 96);
  RenderSprite linked_already = in_reach;
  linked_already.link_plane = 9;
  l.f.sprites = {beyond, in_reach, linked_already};
  const std::uint32_t id = 2 * static_cast<std::uint32_t>(up) + 2;
  const std::uint32_t ids[] = {id, 2 * static_cast<std::uint32_t>(up) + 1, 999};
  const std::vector<RenderSprite> copies = linked_plane_sprites(l.f.scene(), ids);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].x, in_reach.x);
  EXPECT_EQ(copies[0].y, 0.0);
  EXPECT_EQ(copies[0].z, -512.0);
  EXPECT_EQ(copies[0].link_plane, static_cast<std::int32_t>(id));
  EXPECT_EQ(copies[0].sector, in_reach.sector);
}

TEST(LinkedCopies, FramePlaneIdsAreDistinctAndAscending) {
  const std::vector<std::vector<std::uint32_t>> lists = {{8, 3}, {}, {3, 1, 8}};
  EXPECT_EQ(frame_plane_ids(lists), (std::vector<std::uint32_t>{1, 3, 8}));
}

// A sprite standing in the lower room shows through the upper room's linked floor, only
// where the floor is drawn.
TEST(LinkedCopies, SpriteSeenThroughALinkedFloor) {
  Level l;
  const int up = l.room(0, -4096, 8192, 4096, 0, -16384);
  const int low = l.room(0, 16000 - 4096, 8192, 16000 + 4096, 8192, -16384);
  l.dress_walls();
  l.build();
  l.f.rors.resize(2);
  l.f.rors[static_cast<std::size_t>(up)].floor = RorLink{low, 0, 16000, 0};
  l.cam.horiz = 60;  // looking down at the floor
  RenderSprite s = face_sprite(l.cam.x + 1500, 16000, 8192, low);
  s.xrepeat = 255;
  s.yrepeat = 255;
  l.f.sprites = {s};
  Renderer r(W, H);
  render_frame(r, l.f.scene(), l.cam);
  std::size_t shown = 0;
  for (std::size_t i = 0; i < W * H; ++i) {
    if (decode_colour(r.colour[i]).tag != SPRITE_PAL) continue;
    ASSERT_EQ(r.plane_ids[i], static_cast<std::uint32_t>(2 * up + 2)) << i;
    ++shown;
  }
  EXPECT_GT(shown, 20u);
  EXPECT_EQ(r.stats.sprite_counts[0], 1u);  // the copy; the original's sector is not visited
}

// ---- Damaged input ----

// Sprites and links with wild fields degrade the picture, never the program: a seeded
// mutation loop over every field the sprite pass and the linked view read.
TEST(SpritePass, WildSpritesAndLinksNeverReadOutOfBounds) {
  OrderLevel o;
  o.l.f.voxels = {marked_cube(), std::nullopt};
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  auto pick = [&](std::initializer_list<double> values) {
    return *(values.begin() + static_cast<std::ptrdiff_t>(next() % values.size()));
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (int round = 0; round < 150; ++round) {
    o.l.f.sprites.clear();
    for (int i = 0; i < 12; ++i) {
      RenderSprite s =
          face_sprite(pick({2024, 1028, 1024, -5000, 1e9, nan, inf}), pick({0, 3, -2000, 1e7, nan}),
                      pick({0, -4096, -4095.5, 1e8, nan}));
      s.sector = static_cast<std::int32_t>(next() % 5) - 1;
      s.picnum = static_cast<std::int32_t>(pick({PICTURE, FLAT, MASK, -1, 6143, 6144, 99999}));
      s.cstat = static_cast<std::int16_t>(next());
      s.xrepeat = static_cast<std::uint8_t>(next());
      s.yrepeat = static_cast<std::uint8_t>(next());
      s.xoffset = static_cast<std::int8_t>(next());
      s.yoffset = static_cast<std::int8_t>(next());
      s.pal = static_cast<std::uint8_t>(next() % 12);
      s.ang = pick({0, 512, 77.7, -3000, nan});
      s.voxel = static_cast<std::int32_t>(next() % 3);
      s.voxel_index = static_cast<std::int32_t>(next() % 4) - 1;
      s.link_plane = static_cast<std::int32_t>(next() % 4 == 0 ? next() % 8 : 0);
      o.l.f.sprites.push_back(s);
    }
    o.l.f.rors.assign(next() % 4, Ror{});
    for (auto& r : o.l.f.rors) {
      if (next() % 2 == 0)
        r.floor = RorLink{static_cast<std::int32_t>(next() % 5) - 1, pick({0, 300, nan}), 0,
                          pick({0, -512, 1e9})};
      if (next() % 2 == 0)
        r.ceil = RorLink{static_cast<std::int32_t>(next() % 5) - 1, 0, pick({0, 50, inf}), 0};
    }
    o.l.cam.horiz = pick({0, 100, -150, 400});
    Renderer r(24, 18);
    render_frame(r, o.l.f.scene(), o.l.cam);
    for (const auto c : r.stats.sprite_counts) ASSERT_LE(c, 12u + 12u * 8u);
  }
}

// So far away that the texel row's step per screen row passes the 32.32 range: the rows are
// still stepped without overflow and read from the tile.
TEST(SpritePass, TexelStepsPastTheFixedPointRange) {
  Level l = open_room();
  l.f.sprites = {face_sprite(0, 0, 0)};
  l.f.map.walls[0].overpicnum = TILE_A;  // 8 x 16: index = column * 16 + row
  const RenderScene scene = l.f.scene();
  const ViewParams v = l.view();
  ASSERT_EQ(v.horizon_row, 50.0);
  std::vector<std::uint32_t> colour(H, 0);
  std::vector<float> depth(H, INF);
  const std::vector<std::uint32_t> ids(H, 0);

  // A face slice 2e6 high at depth 1e20 covers a sliver around the top of row 50, one of the
  // picture's 15 texel rows each 1e-14 of a screen row: row 50's centre lies below the picture,
  // so it shows the bottom texel row.
  VisibleSprite far_face;
  far_face.picnum = PICTURE;
  far_face.left = 0;
  far_face.right = static_cast<float>(W);
  far_face.depth = 1e20f;
  far_face.key = 1e20f;
  far_face.top_z = l.cam.z - 1e6;
  far_face.bottom_z = l.cam.z + 1e6;
  const std::vector<VisibleSprite> list{far_face};
  std::vector<MaskedSpan> spans;
  render_sprite_column({list, scene, l.cam, v}, MID, colour, depth, ids, spans);
  const std::uint32_t column = 16 * (MID * 2 + 1) / (2 * W);  // floor(16 u) with u at the centre
  for (std::size_t y = 0; y < H; ++y) {
    const CodedTexel t = decode_colour(colour[y]);
    if (y == 50) {
      EXPECT_EQ(t.tag, SPRITE_PAL);
      EXPECT_EQ(t.index, column * 15 + 14);
    } else {
      EXPECT_EQ(colour[y], 0u) << y;
    }
  }

  // A masked wall down the whole column at depth 1e30: every row from its texel column 0.
  MaskedSpan wall;
  wall.depth = 1e30f;
  wall.wall = 0;
  wall.u = 0;
  wall.top = 0;
  wall.bottom = static_cast<float>(H);
  wall.sector = 0;
  draw_masked_column({{}, scene, l.cam, v}, wall, colour, depth);
  for (std::size_t y = 0; y < H; ++y) {
    const CodedTexel t = decode_colour(colour[y]);
    EXPECT_EQ(t.tag, WALL_PAL) << y;
    EXPECT_LT(t.index, 16u) << y;
  }
}

// ---- Whole frames of the generated sprite scenes ----

using testkit::FrameCopy;

FrameCopy render_with_threads(const testkit::RenderFixture& f, std::size_t threads) {
  return testkit::render_copy(f, f.camera, 203, 128, threads);
}

TEST(SpriteScenes, ThreadCountDoesNotChangeTheFrame) {
  const testkit::RenderFixture scenes[] = {testkit::sprite_scene(), testkit::linked_floor_scene()};
  const std::size_t all =
      tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
  for (const auto& f : scenes) {
    const FrameCopy one = render_with_threads(f, 1);
    const FrameCopy many = render_with_threads(f, std::max<std::size_t>(all, 4));
    EXPECT_TRUE(testkit::same_frame_bits(one, many));
    EXPECT_EQ(one.stats.sprite_counts, many.stats.sprite_counts);
    EXPECT_EQ(one.stats.masked_walls, many.stats.masked_walls);
  }
  // The scenes hold what they are for: every sprite kind, masked walls, linked planes.
  const FrameCopy sprites = render_with_threads(scenes[0], 1);
  for (std::size_t k = 0; k < 4; ++k) EXPECT_GT(sprites.stats.sprite_counts[k], 0u) << k;
  EXPECT_GT(sprites.stats.masked_walls, 0u);
  const FrameCopy linked = render_with_threads(scenes[1], 1);
  const auto zeros = std::count(linked.plane_ids.begin(), linked.plane_ids.end(), 0u);
  EXPECT_LT(zeros, static_cast<std::ptrdiff_t>(linked.plane_ids.size() / 2));
  EXPECT_GT(linked.stats.sprite_counts[0], 0u);
}

// The row-major frame is the column buffer as it stands after the sprite pass (masked walls
// and sprites included), and copying it leaves the column buffers as a frame without the copy.
TEST(SpriteScenes, RowMajorFrameHoldsTheSpritePass) {
  const testkit::RenderFixture scenes[] = {testkit::sprite_scene(), testkit::linked_floor_scene()};
  constexpr std::size_t FRAME_W = 203;  // whole copy blocks and columns left over
  constexpr std::size_t FRAME_H = 129;
  for (const auto& f : scenes) {
    for (const std::size_t threads : {std::size_t{1}, std::size_t{4}}) {
      const FrameCopy plain = testkit::render_copy(f, f.camera, FRAME_W, FRAME_H, threads);
      ASSERT_GT(plain.stats.masked_walls + plain.stats.sprite_counts[0], 0u);
      tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
      Renderer r(FRAME_W, FRAME_H);
      render_frame(r, f.scene(), f.camera);
      ASSERT_EQ(r.colour, plain.colour) << threads;
      for (std::size_t y = 0; y < FRAME_H; ++y) {
        for (std::size_t x = 0; x < FRAME_W; ++x) {
          ASSERT_EQ(r.frame[y * FRAME_W + x], r.colour[x * FRAME_H + y])
              << x << "," << y << " " << threads;
        }
      }
    }
  }
}

TEST(SpriteScenes, PicturesAsPng) {
  struct Picture {
    const char* name;
    testkit::RenderFixture f;
  };
  Picture pictures[] = {{"sprites.png", testkit::sprite_scene()},
                        {"linked_floor.png", testkit::linked_floor_scene()}};
  testkit::ScratchDir dir;
  for (auto& p : pictures) {
    Renderer r(320, 200);
    render_frame(r, p.f.scene(), p.f.camera);
    const auto path = dir / p.name;
    ASSERT_TRUE(testkit::write_png(path, r.width, r.height, r.frame).has_value());
    if (const char* keep = std::getenv("GW_RENDER_PNG_DIR")) {
      ASSERT_TRUE(
          testkit::write_png(std::filesystem::path(keep) / p.name, r.width, r.height, r.frame)
              .has_value());
    }
    const auto png = testkit::read_png(path);
    ASSERT_TRUE(png.has_value()) << png.error().message;
    EXPECT_EQ(png->pixels, r.frame) << p.name;
  }
}

}  // namespace
}  // namespace gw::render_sprites_test
