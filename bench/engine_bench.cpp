/*
 * Measures how fast the engine opens and reads an RFF archive and how fast it parses a MAP file,
 * both generated in memory. The archive benchmarks share one fixture and report their rates over
 * the same file size, so their figures compare directly. The map benchmark builds its own file
 * before its timed loop.
 */
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdint>
#include <vector>

#include "engine/rff.h"
#include "testkit/rff_writer.h"

// ===== RFF archives ========================================================================
// Opening an archive of 10,000 entries and reading every entry, against a plain copy of the
// same bytes: the whole file once (open_rff takes its own copy) and each entry's range once.
namespace rff_bench {

constexpr int ENTRY_COUNT = 10000;

struct Fixture {
  gw::Bytes file;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;  // offset, size per entry
};

// Built once, on the first call; each RFF benchmark calls this before its loop, so the building is
// not timed.
const Fixture& fixture() {
  static const Fixture f = [] {
    gw::testkit::RffBuilder b;
    for (int k = 0; k < ENTRY_COUNT; ++k) {
      // Sizes run from 64 to 1087 bytes: entry 1 has 64 + 37 = 101, and entry 28 has 64 + 1036 %
      // 1024 = 76.
      gw::Bytes data(static_cast<std::size_t>(64 + (k * 37) % 1024));
      for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(static_cast<std::size_t>(k) + i);
      b.add(fmt::format("E{:05}", k), "RAW", static_cast<std::uint32_t>(k), data,
            (k & 1) ? gw::testkit::RFF_SCRAMBLED : 0);
    }
    Fixture out;
    out.file = b.build(0x0301);
    auto a = gw::open_rff(out.file);
    for (const auto& e : a->entries) out.ranges.emplace_back(e.offset, e.size);
    return out;
  }();
  return f;
}

void BM_RffOpenAndReadAll(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    // The copy of the file is part of the timed work and leaves the shared fixture unchanged; the
    // baseline pays for the same copy in `whole`.
    auto a = gw::open_rff(gw::Bytes(f.file));
    std::size_t total = 0;
    for (const auto& e : a->entries) {
      auto bytes = gw::rff_read_entry(*a, e);
      total += bytes->size();
      benchmark::DoNotOptimize(bytes->data());
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.file.size()));
  state.counters["entries"] = ENTRY_COUNT;
}
BENCHMARK(BM_RffOpenAndReadAll)->Unit(benchmark::kMillisecond);

// Set against BM_RffOpenAndReadAll, this shows how much of the time goes into reading the entries.
void BM_RffOpenOnly(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    auto a = gw::open_rff(gw::Bytes(f.file));
    benchmark::DoNotOptimize(a->entries.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.file.size()));
}
BENCHMARK(BM_RffOpenOnly)->Unit(benchmark::kMillisecond);

void BM_RffPlainCopyBaseline(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    gw::Bytes whole(f.file);
    benchmark::DoNotOptimize(whole.data());
    std::size_t total = 0;
    for (const auto& [offset, size] : f.ranges) {
      // Scrambled entries are copied here as they are stored.
      gw::Bytes bytes(whole.begin() + offset, whole.begin() + offset + size);
      total += bytes.size();
      benchmark::DoNotOptimize(bytes.data());
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.file.size()));
  state.counters["entries"] = ENTRY_COUNT;
}
BENCHMARK(BM_RffPlainCopyBaseline)->Unit(benchmark::kMillisecond);

}  // namespace rff_bench
// ===== end of RFF archives ==================================================================

// ---- MAP parsing ------------------------------------------------------------------------
#include "engine/map.h"
#include "testkit/map_writer.h"

namespace {

// 4000 square sectors of 4 walls each (16000 walls) and 4000 sprites; every fourth sector,
// every eighth wall and every other sprite carry extension records.
gw::Bytes large_map_file() {
  gw::Map m;
  m.sky_bits = 4;
  m.sky_offsets.assign(16, 0);
  m.revision = 11;
  for (int s = 0; s < 4000; ++s) {
    gw::Sector sec;
    // Walls are stored sector by sector, four each; the largest wall index, 15999, fits the 16-bit
    // fields.
    sec.wallptr = static_cast<std::int16_t>(4 * s);
    sec.wallnum = 4;
    sec.floor.z = 8192;
    if (s % 4 == 0) {
      // The list's size before the push is the index the new record will get, so this line must
      // come before the push.
      sec.extra = static_cast<std::int16_t>(m.xsectors.size());
      gw::XSector x;
      x.rx_id = static_cast<std::uint32_t>(s % 1000);
      x.off_floor_z = -s;
      m.xsectors.push_back(x);
    }
    m.sectors.push_back(sec);
    for (int k = 0; k < 4; ++k) {
      gw::Wall w;
      // From the cell's origin, the corners for k = 0 to 3 are (0, 0), (1024, 0), (1024, 1024) and
      // (0, 1024). Cells lie 64 to a row, so sector 65 starts at (1024, 1024).
      w.x = 1024 * (s % 64) + ((k == 1 || k == 2) ? 1024 : 0);
      w.y = 1024 * (s / 64) + (k >= 2 ? 1024 : 0);
      // Closes each sector's loop: in sector 2, walls 8, 9, 10 and 11 lead to 9, 10, 11 and 8.
      w.point2 = static_cast<std::int16_t>(4 * s + (k + 1) % 4);
      w.picnum = static_cast<std::int16_t>(k);
      // True only for k = 0 in even sectors, which gives 2000 records.
      if ((4 * s + k) % 8 == 0) {
        w.extra = static_cast<std::int16_t>(m.xwalls.size());
        gw::XWall x;
        x.tx_id = static_cast<std::uint32_t>(k);
        m.xwalls.push_back(x);
      }
      m.walls.push_back(w);
    }
  }
  for (int i = 0; i < 4000; ++i) {
    gw::Sprite sp;
    // The centre of square i, in agreement with `sectnum` below.
    sp.x = 512 + 1024 * (i % 64);
    sp.y = 512 + 1024 * (i / 64);
    sp.sectnum = static_cast<std::int16_t>(i);
    sp.lotag = 200;
    if (i % 2 == 0) {
      sp.extra = static_cast<std::int16_t>(m.xsprites.size());
      gw::XSprite x;
      x.health = 100;
      x.data1 = i;
      m.xsprites.push_back(x);
    }
    m.sprites.push_back(sp);
  }
  return gw::testkit::write_map(m);
}

void BM_ParseMap_4000_16000_4000(benchmark::State& state) {
  const gw::Bytes file = large_map_file();
  for (auto _ : state) {
    auto map = gw::parse_map(file);
    // A failed parse marks the run as an error; what follows in the iteration does not read the
    // map's contents.
    if (!map) state.SkipWithError(map.error().message.c_str());
    benchmark::DoNotOptimize(map);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size()));
}
BENCHMARK(BM_ParseMap_4000_16000_4000)->Unit(benchmark::kMillisecond);

}  // namespace
// ---- end of MAP parsing -----------------------------------------------------------------
