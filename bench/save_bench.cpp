// Saving and loading a large level's game state beside writing and reading the same number of
// bytes as a plain file, and what a save costs the application's frame now that a thread of
// its own writes the file. A 32 x 32 grid of 1,024 rooms with two sprites in each but the last
// 24 (2,000 sprites). The machine may be shared: run with --benchmark_repetitions=N and read
// the "_min" rows.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "counting_new.h"
#include "engine/fileio.h"
#include "game/game.h"
#include "game/resources.h"
#include "game/save/save_game.h"
#include "gravewick/app/save_writer.h"
#include "testkit/level_builder.h"

namespace {

std::uint64_t minor_faults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<std::uint64_t>(u.ru_minflt);
}

// Counters per iteration: allocations, and minor page faults (fresh memory touched; the
// allocator hands memory back to the system between iterations of the larger loops).
class PerIteration {
 public:
  explicit PerIteration(benchmark::State& state)
      : state_(state), allocs_(gw::bench::allocations()), faults_(minor_faults()) {}
  ~PerIteration() {
    const auto n = static_cast<double>(state_.iterations());
    state_.counters["allocs"] = static_cast<double>(gw::bench::allocations() - allocs_) / n;
    state_.counters["faults"] = static_cast<double>(minor_faults() - faults_) / n;
  }

 private:
  benchmark::State& state_;
  std::uint64_t allocs_;
  std::uint64_t faults_;
};

const gw::GameState& big_game() {
  static const gw::GameState g = [] {
    gw::GameState s;
    gw::Map map = gw::testkit::grid_level(32, 32, {.floor_step = 256, .sprites_per_room = 2});
    map.sprites.resize(2000);
    s.world = gw::World::create("E1M1", std::move(map));
    s.triggers = gw::Triggers::create(s.world);
    s.player.sector = 0;
    const std::size_t n = s.world.sprites.size();
    s.ai.assign(n, gw::AiState::Waiting);
    s.attack_cd.assign(n, 0.0);
    s.provoked.assign(n, false);
    s.sees.assign(n, false);
    return s;
  }();
  return g;
}

std::filesystem::path bench_dir() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / "gw_save_bench";
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

const gw::Bytes& save_bytes() {
  static const gw::Bytes b = *gw::encode_game_save(big_game(), "E1M1 Bench 0:00");
  return b;
}

void BM_EncodeGameSave(benchmark::State& state) {
  (void)save_bytes();
  PerIteration counts(state);
  for (auto _ : state)
    benchmark::DoNotOptimize(gw::encode_game_save(big_game(), "E1M1 Bench 0:00"));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(save_bytes().size()));
}
BENCHMARK(BM_EncodeGameSave)->Unit(benchmark::kMicrosecond);

// Floor for the save: the same bytes through the same synced temporary file and rename.
void BM_PlainWriteSynced(benchmark::State& state) {
  const auto path = bench_dir() / "PLAIN.GWS";
  (void)save_bytes();
  PerIteration counts(state);
  for (auto _ : state) benchmark::DoNotOptimize(gw::write_file_atomic(path, save_bytes()));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(save_bytes().size()));
}
BENCHMARK(BM_PlainWriteSynced)->Unit(benchmark::kMicrosecond);

void BM_SaveGame(benchmark::State& state) {
  const auto path = gw::save_slot_path(bench_dir(), 1);
  (void)save_bytes();
  PerIteration counts(state);
  for (auto _ : state) benchmark::DoNotOptimize(gw::save_game(big_game(), path, "E1M1 Bench 0:00"));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(save_bytes().size()));
}
BENCHMARK(BM_SaveGame)->Unit(benchmark::kMicrosecond);

// What a save costs the frame that asks for it in the application: the encoding, then the
// hand-over of the bytes to the writer thread, which puts them on the disk as BM_SaveGame
// does. Timed per save; the wait for the disk between saves is outside the time, as it is
// outside the frame (a save follows the one before it by seconds). Compare with BM_SaveGame,
// the frame's cost when the frame wrote the file itself, and with BM_EncodeGameSave. The
// counters split the time: the encoding (slower than BM_EncodeGameSave's, the state's memory
// having left the caches during the write before) and the hand-over.
void BM_SaveFrameHandOver(benchmark::State& state) {
  const auto path = gw::save_slot_path(bench_dir(), 4);
  (void)save_bytes();
  gw::SaveWriter writer;
  double encode_s = 0.0;
  double hand_over_s = 0.0;
  PerIteration counts(state);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto bytes = gw::encode_game_save(big_game(), "E1M1 Bench 0:00");
    if (!bytes) {
      state.SkipWithError(bytes.error().message.c_str());
      break;
    }
    const auto mid = std::chrono::steady_clock::now();
    writer.submit(path, std::move(*bytes), 4);
    const auto end = std::chrono::steady_clock::now();
    encode_s += std::chrono::duration<double>(mid - start).count();
    hand_over_s += std::chrono::duration<double>(end - mid).count();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    writer.wait_idle();
    auto done = writer.take_outcome();
    if (!done || !done->result) state.SkipWithError("the writer's save failed");
  }
  state.counters["encode_us"] = encode_s * 1e6 / static_cast<double>(state.iterations());
  state.counters["hand_over_us"] = hand_over_s * 1e6 / static_cast<double>(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(save_bytes().size()));
}
BENCHMARK(BM_SaveFrameHandOver)->Unit(benchmark::kMicrosecond)->UseManualTime();

// Floor for the load: reading the same number of bytes whole.
void BM_PlainRead(benchmark::State& state) {
  const auto path = bench_dir() / "PLAIN.GWS";
  (void)gw::write_file(path, save_bytes());
  PerIteration counts(state);
  for (auto _ : state) benchmark::DoNotOptimize(gw::read_file(path));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(save_bytes().size()));
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMicrosecond);

void BM_LoadGame(benchmark::State& state) {
  const auto path = gw::save_slot_path(bench_dir(), 2);
  (void)gw::write_file(path, save_bytes());
  const gw::Resources resources;
  PerIteration counts(state);
  for (auto _ : state) benchmark::DoNotOptimize(gw::load_game(resources, path));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(save_bytes().size()));
}
BENCHMARK(BM_LoadGame)->Unit(benchmark::kMicrosecond);

template <class T>
std::size_t list_bytes(const std::vector<T>& v) {
  return v.size() * sizeof(T);
}

// The bytes the lists of a loaded state hold in memory, the trigger system's point table
// included: what a load must write however it decodes.
std::size_t landed_bytes(const gw::GameState& g) {
  const gw::World& w = g.world;
  const gw::PointWalls& p = g.triggers.point_walls;
  return list_bytes(w.sectors) + list_bytes(w.walls) + list_bytes(w.sprites) +
         list_bytes(w.sprite_rt) + list_bytes(w.xsectors) + list_bytes(w.xwalls) +
         list_bytes(w.xsprites) + list_bytes(w.base_floor_z) + list_bytes(w.base_ceiling_z) +
         list_bytes(w.base_wall_points) + list_bytes(w.base_sprite_pos) +
         list_bytes(w.base_floor_shade) + list_bytes(w.base_ceiling_shade) +
         list_bytes(w.base_wall_shade) + list_bytes(w.ror) + list_bytes(w.ror_render) +
         list_bytes(g.ai) + list_bytes(g.attack_cd) + g.provoked.size() / 8 + g.sees.size() / 8 +
         list_bytes(p.group) + list_bytes(p.start) + list_bytes(p.walls);
}

// A second floor for the load: the same read into a kept buffer, then the bytes a loaded state
// holds written into one of two states in turn (the file's bytes copied, the rest filled) and
// read once. No decoding, checking or rebuilding: what memory traffic alone costs.
void BM_PlainReadAndLand(benchmark::State& state) {
  const auto path = bench_dir() / "PLAIN.GWS";
  (void)gw::write_file(path, save_bytes());
  const std::size_t landed = std::max(landed_bytes(big_game()), save_bytes().size());
  std::array<gw::Bytes, 2> states{gw::Bytes(landed), gw::Bytes(landed)};
  gw::Bytes file;
  std::size_t turn = 0;
  PerIteration counts(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(gw::read_file_into(path, file));
    gw::Bytes& to = states[turn++ & 1];
    std::memcpy(to.data(), file.data(), file.size());
    std::memset(to.data() + file.size(), 0, landed - file.size());
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < landed; i += 64) sum = static_cast<std::uint8_t>(sum + to[i]);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["landed_bytes"] = static_cast<double>(landed);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(save_bytes().size()));
}
BENCHMARK(BM_PlainReadAndLand)->Unit(benchmark::kMicrosecond);

// The load as the application makes it: into its spare state and file buffer, which then
// change places with the live state, so each load decodes into the memory of the state
// that the load before it replaced.
void BM_LoadGameIntoSpare(benchmark::State& state) {
  const auto path = gw::save_slot_path(bench_dir(), 3);
  (void)gw::write_file(path, save_bytes());
  const gw::Resources resources;
  gw::GameState live;
  gw::GameState spare;
  gw::Bytes file;
  PerIteration counts(state);
  for (auto _ : state) {
    auto loaded = gw::load_game_into(resources, path, spare, file);
    benchmark::DoNotOptimize(loaded);
    if (!loaded) state.SkipWithError(loaded.error().message.c_str());
    std::swap(live, spare);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(save_bytes().size()));
}
BENCHMARK(BM_LoadGameIntoSpare)->Unit(benchmark::kMicrosecond);

}  // namespace
