// Geometry and collision queries per call on a generated level of 1024 rooms (a 32 x 32 grid
// of 1024-unit cells with floor steps and sloped floors).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "engine/collide.h"
#include "engine/geom.h"
#include "testkit/level_builder.h"

namespace {

constexpr int COLS = 32;
constexpr int ROWS = 32;
constexpr double CELL = 1024;
constexpr std::size_t SAMPLES = 4096;  // a power of two: indices wrap with a mask

const gw::Map& level() {
  static const gw::Map map =
      gw::testkit::grid_level(COLS, ROWS, {.cell = 1024, .floor_step = 256, .floor_heinum = 64});
  return map;
}

struct Sample {
  double x, y;
  std::int32_t sector;  // the room containing (x, y)
  double ang;
};

const std::vector<Sample>& samples() {
  static const std::vector<Sample> list = [] {
    std::mt19937_64 rng(12345);
    std::uniform_real_distribution<double> pos(0.0, 1.0);
    std::vector<Sample> out;
    for (std::size_t i = 0; i < SAMPLES; ++i) {
      const int c = static_cast<int>(rng() % COLS), r = static_cast<int>(rng() % ROWS);
      // Keep clear of the walls so a short move starts inside its room.
      const double x = (c + 0.1 + 0.8 * pos(rng)) * CELL;
      const double y = (r + 0.1 + 0.8 * pos(rng)) * CELL;
      out.push_back({x, y, r * COLS + c, pos(rng) * 2 * std::numbers::pi});
    }
    return out;
  }();
  return list;
}

void BM_FindSectorWithHint(benchmark::State& state) {
  const gw::Map& m = level();
  const auto& s = samples();
  std::size_t i = 0;
  for (auto _ : state) {
    const Sample& p = s[i++ & (SAMPLES - 1)];
    benchmark::DoNotOptimize(gw::find_sector(m.sectors, m.walls, p.x, p.y, p.sector));
  }
}
BENCHMARK(BM_FindSectorWithHint);

// The hint is a neighbour of the room that holds the point (the camera just crossed a portal).
void BM_FindSectorNeighbourHint(benchmark::State& state) {
  const gw::Map& m = level();
  const auto& s = samples();
  std::size_t i = 0;
  for (auto _ : state) {
    const Sample& p = s[i++ & (SAMPLES - 1)];
    const std::int32_t hint = p.sector % COLS == 0 ? p.sector + 1 : p.sector - 1;
    benchmark::DoNotOptimize(gw::find_sector(m.sectors, m.walls, p.x, p.y, hint));
  }
}
BENCHMARK(BM_FindSectorNeighbourHint);

void BM_FindSectorNoHint(benchmark::State& state) {
  const gw::Map& m = level();
  const auto& s = samples();
  std::size_t i = 0;
  for (auto _ : state) {
    const Sample& p = s[i++ & (SAMPLES - 1)];
    benchmark::DoNotOptimize(gw::find_sector(m.sectors, m.walls, p.x, p.y, -1));
  }
}
BENCHMARK(BM_FindSectorNoHint);

void BM_FindSectorNearNeighbourHint(benchmark::State& state) {
  const gw::Map& m = level();
  const auto& s = samples();
  gw::GeomScratch scratch;  // as the game state keeps it
  std::size_t i = 0;
  for (auto _ : state) {
    const Sample& p = s[i++ & (SAMPLES - 1)];
    const std::int32_t hint = p.sector % COLS == 0 ? p.sector + 1 : p.sector - 1;
    benchmark::DoNotOptimize(gw::find_sector_near(m.sectors, m.walls, p.x, p.y, hint, scratch));
  }
}
BENCHMARK(BM_FindSectorNearNeighbourHint);

// A level shot at eye height in a random direction, up to 30000 units (the weapons' range):
// it crosses tens of portals before it meets the outer wall or a floor step.
void BM_Hitscan(benchmark::State& state) {
  const gw::Map& m = level();
  const auto& s = samples();
  std::size_t i = 0;
  std::int64_t crossed = 0;
  for (auto _ : state) {
    const Sample& p = s[i++ & (SAMPLES - 1)];
    const gw::HitResult h = gw::hitscan(m.sectors, m.walls, {}, p.x, p.y, -8000, p.sector,
                                        std::cos(p.ang), std::sin(p.ang), 0.01, 30000);
    crossed += static_cast<std::int64_t>(h.distance);
    benchmark::DoNotOptimize(h);
  }
  state.counters["mean_distance"] =
      benchmark::Counter(static_cast<double>(crossed) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_Hitscan);

// The player's move of one tick (about 8 units: one sub-step) and a long move of 400 units
// (13 sub-steps), with the player's cylinder and a few blocking sprites around.
void clip_move_bench(benchmark::State& state, double length) {
  const gw::Map& m = level();
  const auto& s = samples();
  const gw::ClipShape player{64, 13312, 6656};
  std::vector<gw::Blocker> blockers;
  for (int k = 0; k < 8; ++k)
    blockers.push_back({.x = (4 * k + 0.5) * CELL,
                        .y = (4 * k + 0.5) * CELL,
                        .radius = 40,
                        .bottom_z = 0,
                        .top_z = -8192,
                        .sprite = static_cast<std::uint64_t>(k)});
  gw::GeomScratch scratch;
  std::size_t i = 0;
  for (auto _ : state) {
    const Sample& p = s[i++ & (SAMPLES - 1)];
    benchmark::DoNotOptimize(gw::clip_move(m.sectors, m.walls, blockers, p.x, p.y, 0, p.sector,
                                           length * std::cos(p.ang), length * std::sin(p.ang),
                                           player, scratch));
  }
}
void BM_ClipMoveTick(benchmark::State& state) {
  clip_move_bench(state, 8);
}
void BM_ClipMoveLong(benchmark::State& state) {
  clip_move_bench(state, 400);
}
BENCHMARK(BM_ClipMoveTick);
BENCHMARK(BM_ClipMoveLong);

}  // namespace
