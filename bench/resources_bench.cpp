// Loading the resource set from a generated data folder of about 100 MB, against reading the
// same files whole (the floor any loader has to pay) in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "engine/fileio.h"
#include "game/resources.h"
#include "testkit/data_folder.h"
#include "testkit/scratch.h"

namespace {

namespace fs = std::filesystem;

// Both benchmarks share this one folder: the function-local statics create and fill it on the
// first call, and later calls only return it.
const gw::testkit::ScratchDir& big_folder() {
  // Removed with everything in it when the program ends.
  static const gw::testkit::ScratchDir dir;
  static const bool written = [] {
    auto done = gw::testkit::write_data_folder(dir.path(), {.bulk_bytes = 100'000'000});
    if (!done)
      std::fprintf(stderr, "cannot write the data folder: %s\n", done.error().message.c_str());
    return done.has_value();
  }();
  // std::exit still destroys static objects, so the scratch directory's destructor runs on this
  // path too.
  if (!written) std::exit(1);
  return dir;
}

// Walks the folder again on each call and counts only its direct entries, so the benchmarks call
// it after their timed loops.
std::uint64_t folder_bytes() {
  std::uint64_t total = 0;
  for (const auto& e : fs::directory_iterator(big_folder().path())) total += e.file_size();
  return total;
}

void BM_LoadResources(benchmark::State& state) {
  // Fetched before the loop, so that generating the files is not timed.
  const fs::path& dir = big_folder().path();
  for (auto _ : state) {
    auto res = gw::load_resources(dir);
    if (!res) state.SkipWithError(res.error().message.c_str());
    benchmark::DoNotOptimize(res);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(folder_bytes()));
  state.counters["folder_MB"] = static_cast<double>(folder_bytes()) / 1e6;
}
// Five fixed iterations of about 100 MB make some 500 MB loaded per run.
BENCHMARK(BM_LoadResources)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_ReadFolderFilesWhole(benchmark::State& state) {
  const fs::path& dir = big_folder().path();
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path());
  for (auto _ : state) {
    // Declared inside the loop, so every file's bytes are held together until the iteration ends,
    // and allocating and freeing them counts towards the time.
    std::vector<gw::Bytes> all;
    for (const auto& f : files) {
      auto bytes = gw::read_file(f);
      if (!bytes) state.SkipWithError(bytes.error().message.c_str());
      all.push_back(std::move(*bytes));
    }
    benchmark::DoNotOptimize(all);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(folder_bytes()));
}
BENCHMARK(BM_ReadFolderFilesWhole)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
