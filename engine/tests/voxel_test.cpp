#include "engine/voxel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/bytes.h"
#include "testkit/kvx_writer.h"
#include "testkit/mutate.h"

namespace gw::voxel_test {
namespace {

using testkit::KvxLayout;
using testkit::KvxModel;
using testkit::KvxSlab;
using testkit::KvxVoxel;
using testkit::write_kvx;

void put_u32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// 1 x 1 x 4 model, pivot (0.5, 0.25, -1), one slab: ztop 1, zlen 2, colours 7 and 9.
const Bytes GOLDEN_KVX = {
    0x29, 0x00, 0x00, 0x00,                          // numbytes 41
    0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  // xsize 1, ysize 1
    0x04, 0x00, 0x00, 0x00,                          // zsize 4
    0x80, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00,  // xpivot 128, ypivot 64
    0x00, 0xFF, 0xFF, 0xFF,                          // zpivot -256
    0x0C, 0x00, 0x00, 0x00, 0x11, 0x00, 0x00, 0x00,  // xoffset 12, 17
    0x00, 0x00, 0x05, 0x00,                          // xyoffset 0, 5
    0x01, 0x02, 0x00, 0x07, 0x09,                    // slab
};

TEST(ParseKvx, ReadsHandTypedFileAndWriterMatchesIt) {
  auto m = parse_kvx(GOLDEN_KVX);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->xsize, 1u);
  EXPECT_EQ(m->ysize, 1u);
  EXPECT_EQ(m->zsize, 4u);
  EXPECT_EQ(m->xpivot, 0.5);
  EXPECT_EQ(m->ypivot, 0.25);
  EXPECT_EQ(m->zpivot, -1.0);
  EXPECT_EQ(m->voxels, (std::vector<std::uint8_t>{255, 7, 9, 255}));

  KvxModel km{.xsize = 1, .ysize = 1, .zsize = 4, .xpivot = 0.5, .ypivot = 0.25, .zpivot = -1};
  km.voxels = {{0, 0, 2, 9}, {0, 0, 1, 7}};
  EXPECT_EQ(write_kvx(km), GOLDEN_KVX);
}

TEST(ParseKvx, RandomSparseGridsRoundTrip) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 60; ++round) {
    std::uniform_int_distribution<std::uint32_t> dim(1, round < 50 ? 12 : 64);
    KvxModel km{.xsize = dim(rng), .ysize = dim(rng), .zsize = dim(rng)};
    if (round == 59) km.zsize = 256;  // a full-height run needs two slabs
    km.xpivot = std::uniform_int_distribution<int>(-4096, 4096)(rng) / 256.0;
    km.ypivot = std::uniform_int_distribution<int>(-4096, 4096)(rng) / 256.0;
    km.zpivot = std::uniform_int_distribution<int>(-4096, 4096)(rng) / 256.0;
    std::vector<std::uint8_t> expect(std::size_t{km.xsize} * km.ysize * km.zsize, 255);
    const double density = std::uniform_real_distribution<double>(0.0, 0.4)(rng);
    for (std::uint32_t x = 0; x < km.xsize; ++x)
      for (std::uint32_t y = 0; y < km.ysize; ++y)
        for (std::uint32_t z = 0; z < km.zsize; ++z) {
          const bool full_column = round == 59 && x == 0 && y == 0;
          if (!full_column && std::uniform_real_distribution<double>(0, 1)(rng) >= density)
            continue;
          const auto c = static_cast<std::uint8_t>(rng() % 255);
          km.voxels.push_back({static_cast<int>(x), static_cast<int>(y), static_cast<int>(z), c});
          expect[(std::size_t{x} * km.ysize + y) * km.zsize + z] = c;
        }
    km.trailer.assign(rng() % 800, 0xAB);  // lower levels and palette are ignored
    auto m = parse_kvx(write_kvx(km));
    ASSERT_TRUE(m.has_value()) << "round " << round;
    EXPECT_EQ(m->xsize, km.xsize);
    EXPECT_EQ(m->ysize, km.ysize);
    EXPECT_EQ(m->zsize, km.zsize);
    EXPECT_EQ(m->xpivot, km.xpivot);
    EXPECT_EQ(m->ypivot, km.ypivot);
    EXPECT_EQ(m->zpivot, km.zpivot);
    EXPECT_EQ(m->voxels, expect) << "round " << round;
  }
}

struct RejectCase {
  const char* name;
  void (*damage)(Bytes&);
};

const RejectCase REJECT_CASES[] = {
    {"Only27Bytes", [](Bytes& b) { b.resize(27); }},
    {"Only15Bytes", [](Bytes& b) { b.resize(15); }},
    {"Xsize257", [](Bytes& b) { put_u32(b, 4, 257); }},
    {"Ysize0", [](Bytes& b) { put_u32(b, 8, 0); }},
    {"Zsize0", [](Bytes& b) { put_u32(b, 12, 0); }},
    {"NumbytesPastEnd", [](Bytes& b) { put_u32(b, 0, static_cast<std::uint32_t>(b.size() - 3)); }},
    // 0x7FFFFFFF + 4 must not wrap to a small number.
    {"NumbytesMaximum", [](Bytes& b) { put_u32(b, 0, 0x7FFFFFFF); }},
    // The xyoffset table (2 x 200 x 3 bytes) cannot fit in the file.
    {"XyoffsetTableTooLong",
     [](Bytes& b) {
       put_u32(b, 4, 200);
       put_u32(b, 8, 2);
     }},
    {"XoffsetTableCut",
     [](Bytes& b) {
       b.resize(30);
       put_u32(b, 0, 0);
     }},
};

void PrintTo(const RejectCase& c, std::ostream* os) {
  *os << c.name;
}

class ParseKvxRejects : public ::testing::TestWithParam<RejectCase> {};

TEST_P(ParseKvxRejects, GivesNone) {
  Bytes b = GOLDEN_KVX;
  GetParam().damage(b);
  EXPECT_FALSE(parse_kvx(b).has_value());
}

INSTANTIATE_TEST_SUITE_P(Kvx, ParseKvxRejects, ::testing::ValuesIn(REJECT_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(ParseKvx, NegativeNumbytesIsAccepted) {
  Bytes b = GOLDEN_KVX;
  put_u32(b, 0, 0xFFFFFFF0);
  EXPECT_TRUE(parse_kvx(b).has_value());
}

// Two columns in x (one y each) of zsize 8: column 0 at z 0..1, column 1 at z 3.
KvxLayout two_columns() {
  KvxLayout l{.xsize = 2, .ysize = 1, .zsize = 8};
  l.columns = {{KvxSlab{0, {1, 2}}}, {KvxSlab{3, {5}}}};
  return l;
}

TEST(ParseKvx, ColumnsWithBadRangesAreSkippedAlone) {
  const std::size_t xy = testkit::kvx_xyoffset_at(2);
  struct Case {
    const char* name;
    void (*damage)(Bytes&, std::size_t xy);
  } cases[] = {
      // Column 1's end moved past the end of the file.
      {"EndPastFile", [](Bytes& b, std::size_t at) { b[at + 2 * 3] = 0xF0; }},
      // Column 1's start after its end.
      {"StartAfterEnd", [](Bytes& b, std::size_t at) { b[at + 2 * 2] = 0x30; }},
      // Column 1's xoffset negative: the range starts before the file.
      {"StartBeforeFile",
       [](Bytes& b, std::size_t) { put_u32(b, testkit::KVX_XOFFSET_AT + 4, 0xFFFFFF00); }},
  };
  for (const Case& c : cases) {
    Bytes b = write_kvx(two_columns());
    c.damage(b, xy);
    auto m = parse_kvx(b);
    ASSERT_TRUE(m.has_value()) << c.name;
    EXPECT_EQ(m->voxels, (std::vector<std::uint8_t>{1, 2, 255, 255, 255, 255, 255, 255,  //
                                                    255, 255, 255, 255, 255, 255, 255, 255}))
        << c.name;
  }
}

TEST(ParseKvx, SlabRules) {
  KvxLayout l{.xsize = 1, .ysize = 2, .zsize = 256};
  std::vector<std::uint8_t> ten(10);
  for (std::size_t i = 0; i < 10; ++i) ten[i] = static_cast<std::uint8_t>(100 + i);
  l.columns = {
      // Past the top of the grid: z 250..255 stored, the last four dropped.
      {KvxSlab{250, ten}},
      // An empty slab, then two overlapping slabs: the later one wins.
      {KvxSlab{0, {}}, KvxSlab{10, {1, 1, 1}}, KvxSlab{11, {2}}},
  };
  auto m = parse_kvx(write_kvx(l));
  ASSERT_TRUE(m.has_value());
  int stored = 0;
  for (std::uint32_t z = 0; z < 256; ++z) stored += m->at(0, 0, z) != 255;
  EXPECT_EQ(stored, 6);
  for (std::uint32_t z = 250; z < 256; ++z) EXPECT_EQ(m->at(0, 0, z), 100 + z - 250);
  EXPECT_EQ(m->at(0, 1, 9), 255);
  EXPECT_EQ(m->at(0, 1, 10), 1);
  EXPECT_EQ(m->at(0, 1, 11), 2);
  EXPECT_EQ(m->at(0, 1, 12), 1);
  EXPECT_EQ(m->at(0, 1, 13), 255);
}

TEST(ParseKvx, ColourBytesPastTheFileAreDropped) {
  // The last slab announces 5 colours but the file stops after 2 of them; its column's range
  // (recorded before the cut) still fits because the range ends at the slab header's end.
  KvxLayout l{.xsize = 1, .ysize = 1, .zsize = 8};
  l.columns = {{KvxSlab{2, {4, 5, 6, 7, 8}}}};
  Bytes b = write_kvx(l);
  const std::size_t xy = testkit::kvx_xyoffset_at(1);
  b[xy + 2] = 3;  // the range holds the slab header only
  b.resize(b.size() - 3);
  put_u32(b, 0, 0);  // keep numbytes inside the shortened file
  auto m = parse_kvx(b);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->voxels, (std::vector<std::uint8_t>{255, 255, 4, 5, 255, 255, 255, 255}));
}

TEST(ParseKvx, FuzzedFilesNeverCrash) {
  std::mt19937 rng(77);
  KvxModel km{.xsize = 5, .ysize = 4, .zsize = 9, .xpivot = 2.5, .ypivot = 2, .zpivot = 9};
  for (int i = 0; i < 40; ++i)
    km.voxels.push_back({static_cast<int>(rng() % 5), static_cast<int>(rng() % 4),
                         static_cast<int>(rng() % 9), static_cast<std::uint8_t>(rng() % 255)});
  const Bytes base = write_kvx(km);
  int parsed = 0;
  for (int iter = 0; iter < 3000; ++iter) {
    Bytes b = base;
    testkit::mutate_bytes(b, rng, {.max_edits = 6, .focus = 100});
    auto m = parse_kvx(b);
    if (!m) continue;
    ++parsed;
    ASSERT_EQ(m->voxels.size(), std::size_t{m->xsize} * m->ysize * m->zsize);
  }
  EXPECT_GT(parsed, 0);
}

// ---- ray cast ----

VoxelModel grid(std::uint32_t xs, std::uint32_t ys, std::uint32_t zs) {
  VoxelModel m;
  m.xsize = xs;
  m.ysize = ys;
  m.zsize = zs;
  m.voxels.assign(std::size_t{xs} * ys * zs, 255);
  return m;
}

void set(VoxelModel& m, std::uint32_t x, std::uint32_t y, std::uint32_t z, std::uint8_t c) {
  m.voxels[(std::size_t{x} * m.ysize + y) * m.zsize + z] = c;
}

TEST(CastVoxelRay, EdgeCases) {
  VoxelModel m = grid(4, 4, 4);
  set(m, 1, 1, 1, 42);
  set(m, 3, 2, 0, 43);

  // No motion in x and x outside the box: no hit, even though the ray passes beside it.
  EXPECT_FALSE(cast_voxel_ray(m, {5, 1.5, 1.5}, {0, 0, 1}));
  EXPECT_FALSE(cast_voxel_ray(m, {-0.5, 1.5, -10}, {0, 0, 1}));
  // No motion in z and z outside.
  EXPECT_FALSE(cast_voxel_ray(m, {1.5, 1.5, 4.5}, {1, 0, 0}));

  // Starting inside a solid voxel: hit just after the start.
  auto inside = cast_voxel_ray(m, {1.5, 1.5, 1.5}, {0.3, -0.2, 1});
  ASSERT_TRUE(inside);
  EXPECT_DOUBLE_EQ(inside->t, 1e-6);
  EXPECT_EQ(inside->colour, 42);

  // From outside along +x: enters voxel (1, 1, 1) at x = 1, t = 3.
  auto along = cast_voxel_ray(m, {-2, 1.5, 1.5}, {1, 0, 0});
  ASSERT_TRUE(along);
  EXPECT_NEAR(along->t, 3.0, 1e-9);
  EXPECT_EQ(along->colour, 42);

  // Backwards along -x: (3, 2, 0) is the first cell inside the box, hit just after entry.
  auto back = cast_voxel_ray(m, {10, 2.5, 0.5}, {-2, 0, 0});
  ASSERT_TRUE(back);
  EXPECT_NEAR(back->t, 3.0 + 1e-6, 1e-12);
  EXPECT_EQ(back->colour, 43);

  // Pointing away from the box.
  EXPECT_FALSE(cast_voxel_ray(m, {-2, 1.5, 1.5}, {-1, 0, 0}));
  // A zero direction outside the box.
  EXPECT_FALSE(cast_voxel_ray(m, {-2, 1.5, 1.5}, {0, 0, 0}));

  // An all-empty grid: the walk crosses it and gives up.
  VoxelModel empty = grid(3, 5, 7);
  EXPECT_FALSE(cast_voxel_ray(empty, {-1, -1, -1}, {3, 5, 7}));
  EXPECT_FALSE(cast_voxel_ray(empty, {1.5, 2.5, 3.5}, {0, 0, -1}));

  // Non-finite input neither crashes nor loops.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  (void)cast_voxel_ray(m, {nan, 1, 1}, {1, nan, 0});
  (void)cast_voxel_ray(m, {-inf, 1.5, 1.5}, {1, 0, 0});
  (void)cast_voxel_ray(m, {1e300, -1e300, 1}, {-1e-300, 1e300, 0});
}

// A ray through an edge or corner of its cell crosses two or three boundaries at once; the walk
// steps y before x and z before both, so it enters the neighbour on the winning axis. The
// brute-force check below counts such grazes as either, so the order is pinned here.
TEST(CastVoxelRay, BoundaryTiesStepYBeforeXAndZBeforeBoth) {
  VoxelModel m = grid(2, 2, 2);
  set(m, 1, 0, 0, 10);  // the x neighbour of (0, 0, 0)
  set(m, 0, 1, 0, 20);  // the y neighbour
  set(m, 0, 0, 1, 30);  // the z neighbour
  const struct {
    const char* name;
    std::array<double, 3> direction;
    std::uint8_t colour;
  } cases[] = {
      {"XAndY", {1, 1, 0}, 20},
      {"XAndZ", {1, 0, 1}, 30},
      {"YAndZ", {0, 1, 1}, 30},
      {"AllThree", {1, 1, 1}, 30},
  };
  for (const auto& c : cases) {
    const auto hit = cast_voxel_ray(m, {0.5, 0.5, 0.5}, c.direction);
    ASSERT_TRUE(hit) << c.name;
    EXPECT_EQ(hit->colour, c.colour) << c.name;
    EXPECT_DOUBLE_EQ(hit->t, 0.5) << c.name;
  }
}

// Brute force: the ray's overlap [t0, t1] with every solid voxel's cube, on the part of the ray
// the walk covers (from just inside the box). A voxel the ray only grazes (overlap shorter than
// `graze`) may be hit or missed; every other voxel must be found.
struct Reference {
  std::optional<double> first;  // nearest entry over the clearly crossed voxels
  struct Entry {
    double t;
    std::uint8_t colour;
  };
  std::vector<Entry> entries;  // every voxel touched, grazed ones included
};

bool slab(double o, double d, double lo, double hi, double& t0, double& t1) {
  if (d == 0.0) return o >= lo && o <= hi;
  double a = (lo - o) / d, b = (hi - o) / d;
  if (a > b) std::swap(a, b);
  t0 = std::max(t0, a);
  t1 = std::min(t1, b);
  return true;
}

Reference reference_cast(const VoxelModel& m, const std::array<double, 3>& o,
                         const std::array<double, 3>& d) {
  Reference ref;
  const double graze = 1e-7;
  double b0 = 0, b1 = std::numeric_limits<double>::infinity();
  const double sizes[3] = {double(m.xsize), double(m.ysize), double(m.zsize)};
  for (std::size_t a = 0; a < 3; ++a)
    if (!slab(o[a], d[a], 0, sizes[a], b0, b1)) return ref;
  if (b0 > b1) return ref;
  const double start = b0 + 1e-6;
  for (std::uint32_t x = 0; x < m.xsize; ++x)
    for (std::uint32_t y = 0; y < m.ysize; ++y)
      for (std::uint32_t z = 0; z < m.zsize; ++z) {
        if (m.at(x, y, z) == 255) continue;
        double t0 = start, t1 = std::numeric_limits<double>::infinity();
        if (!slab(o[0], d[0], x, x + 1.0, t0, t1) || !slab(o[1], d[1], y, y + 1.0, t0, t1) ||
            !slab(o[2], d[2], z, z + 1.0, t0, t1))
          continue;
        if (t1 < t0 - graze) continue;
        ref.entries.push_back({t0, m.at(x, y, z)});
        if (t1 - t0 > graze && (!ref.first || t0 < *ref.first)) ref.first = t0;
      }
  return ref;
}

TEST(CastVoxelRay, AgreesWithBruteForceOnRandomRays) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  int hits = 0;
  for (int model_round = 0; model_round < 40; ++model_round) {
    std::uniform_int_distribution<std::uint32_t> dim(1, 10);
    VoxelModel m = grid(dim(rng), dim(rng), dim(rng));
    const double density = 0.02 + 0.1 * (model_round % 4);
    for (auto& v : m.voxels)
      if (std::uniform_real_distribution<double>(0, 1)(rng) < density)
        v = static_cast<std::uint8_t>(rng() % 255);
    const double sizes[3] = {double(m.xsize), double(m.ysize), double(m.zsize)};
    for (int ray = 0; ray < 250; ++ray) {
      std::array<double, 3> o, d;
      for (std::size_t a = 0; a < 3; ++a) {
        o[a] = std::uniform_real_distribution<double>(-4.0, sizes[a] + 4.0)(rng);
        d[a] = rng() % 8 == 0 ? 0.0 : unit(rng) * 3.0;
      }
      if (ray % 2 == 0) {  // aim at a point in the box, keeping any zero components
        for (std::size_t a = 0; a < 3; ++a) {
          const double target = std::uniform_real_distribution<double>(0.0, sizes[a])(rng);
          if (d[a] != 0.0) d[a] = (target - o[a]) * (0.2 + std::fabs(unit(rng)));
        }
      }
      const auto hit = cast_voxel_ray(m, o, d);
      const Reference ref = reference_cast(m, o, d);
      if (!hit) {
        EXPECT_FALSE(ref.first.has_value()) << "missed a voxel at t " << *ref.first;
        continue;
      }
      ++hits;
      const double tol = 1e-6 * (1.0 + std::fabs(hit->t));
      if (ref.first) {
        EXPECT_LE(hit->t, *ref.first + tol);
      }
      const bool matches = std::any_of(ref.entries.begin(), ref.entries.end(), [&](auto& e) {
        return std::fabs(e.t - hit->t) <= tol && e.colour == hit->colour;
      });
      EXPECT_TRUE(matches) << "hit t " << hit->t << " colour " << int(hit->colour)
                           << " is no voxel's entry";
    }
  }
  EXPECT_GT(hits, 1500);
}

// The column caster must give what the plain cast gives, to the bit: it shares the column's
// clip and start between rows and gives up once its walk has passed the voxels' box, and the
// sprite pass skips the rays (`may_hit` false) and columns (`misses`) it rules out.
struct ColumnModel {
  const char* name;
  std::uint32_t xs, ys, zs;
  // Voxels set in the box [lo, hi) (cells), at `density`; 0 leaves the grid empty.
  std::array<std::uint32_t, 3> lo, hi;
  double density;
};

const ColumnModel COLUMN_MODELS[] = {
    {"Full", 6, 5, 7, {0, 0, 0}, {6, 5, 7}, 1.0},
    {"Sparse", 9, 7, 11, {0, 0, 0}, {9, 7, 11}, 0.03},
    {"CornerCluster", 12, 10, 16, {8, 6, 11}, {11, 9, 15}, 0.5},
    {"ThinSlab", 8, 8, 20, {0, 0, 9}, {8, 8, 10}, 0.7},
    {"OneColumn", 10, 10, 10, {4, 6, 0}, {5, 7, 10}, 1.0},
    {"OneVoxel", 5, 9, 4, {2, 8, 3}, {3, 9, 4}, 1.0},
    {"Empty", 4, 4, 4, {0, 0, 0}, {0, 0, 0}, 0.0},
    {"Tall", 3, 3, 256, {1, 0, 100}, {3, 2, 180}, 0.4},
};

class VoxelColumnCasterAgrees : public ::testing::TestWithParam<ColumnModel> {};

bool same_hit(const std::optional<VoxelHit>& a, const std::optional<VoxelHit>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  return std::bit_cast<std::uint64_t>(a->t) == std::bit_cast<std::uint64_t>(b->t) &&
         a->colour == b->colour;
}

TEST_P(VoxelColumnCasterAgrees, WithThePlainCastBitForBit) {
  const ColumnModel& c = GetParam();
  VoxelModel m = grid(c.xs, c.ys, c.zs);
  std::mt19937 rng(1234);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (std::uint32_t x = c.lo[0]; x < c.hi[0]; ++x)
    for (std::uint32_t y = c.lo[1]; y < c.hi[1]; ++y)
      for (std::uint32_t z = c.lo[2]; z < c.hi[2]; ++z)
        if (unit(rng) < c.density) set(m, x, y, z, static_cast<std::uint8_t>(rng() % 255));
  const VoxelBounds bounds = voxel_bounds(m);
  const std::array<double, 3> size{double(m.xsize), double(m.ysize), double(m.zsize)};

  int hits = 0;
  int culled = 0;
  for (int column = 0; column < 600; ++column) {
    // Origins outside, inside the grid and inside the voxels' box; some on cell boundaries.
    std::array<double, 3> o;
    for (std::size_t a = 0; a < 3; ++a) {
      const double r = unit(rng);
      o[a] = column % 3 == 0   ? (r * 3.0 - 1.0) * size[a]
             : column % 3 == 1 ? r * size[a]
                               : double(c.lo[a]) + r * (double(c.hi[a]) - double(c.lo[a]));
      if (column % 7 == 0) o[a] = std::floor(o[a]);
    }
    // Horizontal directions, some along an axis or barely off it.
    double dx = unit(rng) * 2.0 - 1.0;
    double dy = unit(rng) * 2.0 - 1.0;
    if (column % 11 == 0) dx = 0.0;
    if (column % 13 == 0) dy = 1e-13;
    if (column % 17 == 0) dx = -dx * 1e-9;
    if (column % 2 == 0) {  // aim the line at the voxels' box
      const double tx = double(c.lo[0]) + unit(rng) * (double(c.hi[0]) - double(c.lo[0]));
      const double ty = double(c.lo[1]) + unit(rng) * (double(c.hi[1]) - double(c.lo[1]));
      const double scale = 0.05 + unit(rng);
      if (dx != 0.0 && column % 17 != 0) dx = (tx - o[0]) * scale;
      if (column % 13 != 0) dy = (ty - o[1]) * scale;
    }
    const VoxelColumnCaster caster(m, bounds, o, dx, dy);
    // The rows: slopes through the whole range, zero and barely off zero, and steep ones.
    for (int row = 0; row < 80; ++row) {
      double dz = (row - 40) * 0.05 * (1.0 + unit(rng));
      if (row == 40) dz = 0.0;
      if (row == 41) dz = -1e-13;
      if (row == 42) dz = 1e-12;
      if (row >= 76) dz = (row % 2 == 0 ? 1 : -1) * 1e3 * unit(rng);
      const auto plain = cast_voxel_ray(m, o, {dx, dy, dz});
      const auto fast = caster.cast(dz);
      ASSERT_TRUE(same_hit(plain, fast))
          << c.name << " column " << column << " row " << row << ": plain "
          << (plain ? plain->t : -1.0) << " fast " << (fast ? fast->t : -1.0);
      // A limit at the hit or before it hides the hit; one past it keeps it.
      if (plain) {
        const double at = plain->t;
        ASSERT_FALSE(caster.cast(dz, at)) << c.name << " column " << column << " row " << row;
        ASSERT_FALSE(caster.cast(dz, std::nextafter(at, 0.0)));
        ASSERT_TRUE(same_hit(plain, caster.cast(dz, std::nextafter(at, 1e300))));
        ASSERT_TRUE(same_hit(plain, caster.cast(dz, at * 2.0 + 1.0)));
      }
      if (!caster.may_hit(dz)) {
        ++culled;
        ASSERT_FALSE(plain) << c.name << " column " << column << " row " << row
                            << " ruled out but hits at t " << plain->t;
      }
      if (plain) ++hits;
    }
  }
  if (c.density > 0.0) {
    EXPECT_GT(hits, 100);
  }
  EXPECT_GT(culled, 1000);
}

INSTANTIATE_TEST_SUITE_P(Models, VoxelColumnCasterAgrees, ::testing::ValuesIn(COLUMN_MODELS),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(VoxelColumnCaster, NonFiniteInputAgreesWithThePlainCast) {
  VoxelModel m = grid(4, 4, 4);
  set(m, 1, 1, 1, 42);
  set(m, 0, 3, 2, 7);
  const VoxelBounds bounds = voxel_bounds(m);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::array<double, 3> origins[] = {
      {nan, 1, 1}, {-inf, 1.5, 1.5}, {1e300, -1e300, 1}, {1.5, 1.5, nan}, {2e7, 1.5, 1.5}};
  const std::array<double, 2> dirs[] = {{1, nan}, {1, 0}, {-1e-300, 1e300}, {0.5, -0.25}};
  for (const auto& o : origins) {
    for (const auto& d : dirs) {
      const VoxelColumnCaster caster(m, bounds, o, d[0], d[1]);
      for (const double dz : {0.0, nan, inf, -0.5, 1e9}) {
        const auto plain = cast_voxel_ray(m, o, {d[0], d[1], dz});
        EXPECT_TRUE(same_hit(plain, caster.cast(dz)));
        if (!caster.may_hit(dz)) {
          EXPECT_FALSE(plain);
        }
      }
    }
  }
}

TEST(VoxelBounds, BoxOfTheSolidVoxels) {
  VoxelModel m = grid(5, 6, 7);
  EXPECT_TRUE(voxel_bounds(m).empty);
  set(m, 3, 1, 6, 1);
  set(m, 1, 4, 2, 2);
  const VoxelBounds b = voxel_bounds(m);
  EXPECT_FALSE(b.empty);
  EXPECT_EQ(b.lo, (std::array<std::int64_t, 3>{1, 1, 2}));
  EXPECT_EQ(b.hi, (std::array<std::int64_t, 3>{3, 4, 6}));
  // A slot keeps the bounds of its model.
  const VoxelSlot slot(m);
  EXPECT_EQ(slot.bounds().lo, b.lo);
  EXPECT_EQ(slot.bounds().hi, b.hi);
}

}  // namespace
}  // namespace gw::voxel_test
