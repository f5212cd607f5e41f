#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdint>
#include <vector>

#include "rff.h"
#include "rff_writer.h"

// ===== RFF archives ========================================================================
// Opening an archive of 10,000 entries and reading every entry, against a plain copy of the
// same bytes: the whole file once (open_rff takes its own copy) and each entry's range once.
namespace rff_bench {

constexpr int ENTRY_COUNT = 10000;

struct Fixture {
  gw::Bytes file;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;  // offset, size per entry
};

const Fixture& fixture() {
  static const Fixture f = [] {
    gw::testkit::RffBuilder b;
    for (int k = 0; k < ENTRY_COUNT; ++k) {
      gw::Bytes data(64 + (k * 37) % 1024);
      for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(k + i);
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
    auto a = gw::open_rff(gw::Bytes(f.file));
    std::size_t total = 0;
    for (const auto& e : a->entries) {
      auto bytes = gw::rff_read_entry(*a, e);
      total += bytes->size();
      benchmark::DoNotOptimize(bytes->data());
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.file.size()));
  state.counters["entries"] = ENTRY_COUNT;
}
BENCHMARK(BM_RffOpenAndReadAll)->Unit(benchmark::kMillisecond);

void BM_RffOpenOnly(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    auto a = gw::open_rff(gw::Bytes(f.file));
    benchmark::DoNotOptimize(a->entries.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.file.size()));
}
BENCHMARK(BM_RffOpenOnly)->Unit(benchmark::kMillisecond);

void BM_RffPlainCopyBaseline(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    gw::Bytes whole(f.file);
    benchmark::DoNotOptimize(whole.data());
    std::size_t total = 0;
    for (const auto& [offset, size] : f.ranges) {
      gw::Bytes bytes(whole.begin() + offset, whole.begin() + offset + size);
      total += bytes.size();
      benchmark::DoNotOptimize(bytes.data());
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.file.size()));
  state.counters["entries"] = ENTRY_COUNT;
}
BENCHMARK(BM_RffPlainCopyBaseline)->Unit(benchmark::kMillisecond);

}  // namespace rff_bench
// ===== end of RFF archives ==================================================================

BENCHMARK_MAIN();
