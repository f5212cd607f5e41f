// Renderer frame times on generated scenes (a 32 x 32 grid of rooms, an open sky yard, a
// sloped room) at 640x400 and 1920x1080, on one thread and on all threads, beside the time
// to fill the colour and depth buffers of that size once (the memory-bandwidth floor), and
// the time to write a row-major frame of that size once (the row-major copy's floor).
//
// Arguments: scene (0 grid, 1 sky, 2 sloped, 3 the sprite scene below), width, height,
// threads (0 = all), row-major copy.
//
// BM_DemoGrilleView renders the demo's E1M1 through the hall's grille at 1920x1080 on 1, 2
// and 4 threads, with and without its sprites, beside BM_DemoGrilleFloor: a banded copy of
// one frame of that size on the same threads, by the fastest way of the copy floor.
// A voxel model close to the eye (BM_CloseVoxel) at 1920x1080 on 1, 2 and 4 threads, beside
// the fill of its colour and depth buffers on the same threads (BM_CloseVoxelFloor).
#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "copy_floor.h"
#include "engine/geom.h"
#include "engine/map.h"
#include "engine/render.h"
#include "engine/rff.h"
#include "game/resources.h"
#include "gravewick/tools/render_tools.h"
#include "testkit/demo_folder.h"
#include "testkit/render_fixtures.h"

namespace {

using gw::bench::fastest;

using gw::testkit::RenderFixture;

const RenderFixture& sprite_fixture(std::int64_t which);

const RenderFixture& scene_fixture(std::int64_t which) {
  if (which >= 3) return sprite_fixture(which);
  static const RenderFixture grid = gw::testkit::grid_scene(32);
  static const RenderFixture sky = gw::testkit::sky_scene();
  static const RenderFixture sloped = gw::testkit::sloped_room_scene();
  return which == 0 ? grid : which == 1 ? sky : sloped;
}

std::size_t thread_count(std::int64_t arg) {
  if (arg > 0) return static_cast<std::size_t>(arg);
  return std::max(1u, std::thread::hardware_concurrency());
}

void set_pixel_counter(benchmark::State& state, std::size_t pixels) {
  // Seconds per pixel, printed with an SI prefix ("5.8n" is 5.8 ns).
  state.counters["per_px"] = benchmark::Counter(
      static_cast<double>(pixels),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_RenderFrame(benchmark::State& state) {
  const RenderFixture& f = scene_fixture(state.range(0));
  const auto w = static_cast<std::size_t>(state.range(1));
  const auto h = static_cast<std::size_t>(state.range(2));
  const std::size_t threads = thread_count(state.range(3));
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
  gw::Renderer r(w, h);
  r.transpose = state.range(4) != 0;
  const gw::RenderScene scene = f.scene();
  double walls = 0;
  double copy = 0;
  for (auto _ : state) {
    gw::render_frame(r, scene, f.camera);
    walls += r.stats.walls_ms;
    copy += r.stats.copy_ms;
    benchmark::DoNotOptimize(r.colour.data());
    benchmark::ClobberMemory();
  }
  const auto n = static_cast<double>(state.iterations());
  set_pixel_counter(state, w * h);
  state.counters["threads"] = static_cast<double>(threads);
  state.counters["sectors"] = static_cast<double>(r.stats.sectors_visible);
  state.counters["walls_ms"] = walls / n;
  state.counters["copy_ms"] = copy / n;
}

// Sprite and linked-plane scenes: 3 the grid with 1000 face, 50 wall, 50 floor and 50 voxel
// sprites and grates on its portals, 4 the same grid with its grates but no sprites, 5 a hall
// whose floor is a window onto a lower grid of rooms. The phase times of the last frame
// (from `RenderStats`) are reported beside the frame time.
const RenderFixture& sprite_fixture(std::int64_t which) {
  static const RenderFixture sprites = gw::testkit::sprite_scene(true);
  static const RenderFixture bare = gw::testkit::sprite_scene(false);
  static const RenderFixture linked = gw::testkit::linked_floor_scene();
  return which == 3 ? sprites : which == 4 ? bare : linked;
}

void BM_RenderSpritesAndLinks(benchmark::State& state) {
  const RenderFixture& f = sprite_fixture(state.range(0));
  const auto w = static_cast<std::size_t>(state.range(1));
  const auto h = static_cast<std::size_t>(state.range(2));
  const std::size_t threads = thread_count(state.range(3));
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
  gw::Renderer r(w, h);
  r.transpose = false;
  const gw::RenderScene scene = f.scene();
  double walls = 0;
  double prep = 0;
  double sprites = 0;
  for (auto _ : state) {
    gw::render_frame(r, scene, f.camera);
    walls += r.stats.walls_ms;
    prep += r.stats.sprites_prep_ms;
    sprites += r.stats.masked_sprites_ms;
    benchmark::DoNotOptimize(r.colour.data());
    benchmark::ClobberMemory();
  }
  const auto n = static_cast<double>(state.iterations());
  set_pixel_counter(state, w * h);
  state.counters["threads"] = static_cast<double>(threads);
  state.counters["walls_ms"] = walls / n;
  state.counters["prep_ms"] = prep / n;
  state.counters["sprites_ms"] = sprites / n;
  std::uint64_t visible = 0;
  for (const auto c : r.stats.sprite_counts) visible += c;
  state.counters["visible"] = static_cast<double>(visible);
}

void sprite_args(benchmark::internal::Benchmark* b) {
  for (std::int64_t scene = 3; scene < 6; ++scene) {
    for (const auto& [w, h] : {std::pair{640, 400}, std::pair{1920, 1080}}) {
      for (const std::int64_t threads : {1, 0}) b->Args({scene, w, h, threads});
    }
  }
}

BENCHMARK(BM_RenderSpritesAndLinks)
    ->Apply(sprite_args)
    ->ComputeStatistics("min", fastest)
    ->ArgNames({"scene", "w", "h", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The floor: filling the colour and depth buffers once, on one thread.
void BM_FillFloor(benchmark::State& state) {
  const auto w = static_cast<std::size_t>(state.range(0));
  const auto h = static_cast<std::size_t>(state.range(1));
  std::vector<std::uint32_t> colour(w * h);
  std::vector<float> depth(w * h);
  std::uint32_t c = 1;
  for (auto _ : state) {
    std::fill(colour.begin(), colour.end(), c++);
    std::fill(depth.begin(), depth.end(), static_cast<float>(c));
    benchmark::DoNotOptimize(colour.data());
    benchmark::DoNotOptimize(depth.data());
    benchmark::ClobberMemory();
  }
  set_pixel_counter(state, w * h);
}

// Fills the colour and depth buffers of a w x h frame once per iteration, split over the thread
// pool in column ranges, as the column pass writes them.
void fill_in_column_ranges(benchmark::State& state, std::vector<std::uint32_t>& colour,
                           std::vector<float>& depth, std::size_t w, std::size_t h) {
  std::uint32_t c = 1;
  for (auto _ : state) {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, w),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                        const auto b = static_cast<std::ptrdiff_t>(range.begin() * h);
                        const auto e = static_cast<std::ptrdiff_t>(range.end() * h);
                        std::fill(colour.begin() + b, colour.begin() + e, c);
                        std::fill(depth.begin() + b, depth.begin() + e, static_cast<float>(c));
                      });
    ++c;
    benchmark::DoNotOptimize(colour.data());
    benchmark::DoNotOptimize(depth.data());
    benchmark::ClobberMemory();
  }
}

// The same fill split over the thread pool in column ranges, as the column pass writes.
void BM_FillFloorAllThreads(benchmark::State& state) {
  const auto w = static_cast<std::size_t>(state.range(0));
  const auto h = static_cast<std::size_t>(state.range(1));
  std::vector<std::uint32_t> colour(w * h);
  std::vector<float> depth(w * h);
  fill_in_column_ranges(state, colour, depth, w, h);
  set_pixel_counter(state, w * h);
}

// The row-major copy's floor: writing the frame's w x h pixels once, split over the pool in
// row ranges, beside the frames of the same thread count with and without the copy. A copy
// that adds less than this to a frame hides its stores behind the drawing.
void BM_FrameWriteFloor(benchmark::State& state) {
  const auto w = static_cast<std::size_t>(state.range(0));
  const auto h = static_cast<std::size_t>(state.range(1));
  const std::size_t threads = thread_count(state.range(2));
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
  std::vector<std::uint32_t> frame(w * h);
  std::uint32_t c = 1;
  for (auto _ : state) {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, h),
                      [&](const tbb::blocked_range<std::size_t>& rows) {
                        const auto b = static_cast<std::ptrdiff_t>(rows.begin() * w);
                        const auto e = static_cast<std::ptrdiff_t>(rows.end() * w);
                        std::fill(frame.begin() + b, frame.begin() + e, c);
                      });
    ++c;
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
  set_pixel_counter(state, w * h);
  state.counters["threads"] = static_cast<double>(threads);
}

void frame_args(benchmark::internal::Benchmark* b) {
  for (std::int64_t scene = 0; scene < 3; ++scene) {
    for (const auto& [w, h] : {std::pair{640, 400}, std::pair{1920, 1080}}) {
      for (const std::int64_t threads : {1, 0}) b->Args({scene, w, h, threads, 0});
    }
  }
  // Scaling between one and all threads.
  b->Args({0, 1920, 1080, 2, 0});
  b->Args({0, 1920, 1080, 4, 0});
  // The developer tools' path, with the row-major copy.
  b->Args({0, 1920, 1080, 1, 1});
  b->Args({0, 1920, 1080, 0, 1});
  // The copy beside the frames above it: 4 threads, and the small size.
  b->Args({0, 1920, 1080, 4, 1});
  b->Args({0, 640, 400, 1, 1});
  b->Args({0, 640, 400, 0, 1});
  // The copy of a frame with sprites (scene 3, see below), beside the same frame without it.
  for (const std::int64_t threads : {1, 0}) {
    b->Args({3, 1920, 1080, threads, 0});
    b->Args({3, 1920, 1080, threads, 1});
  }
}

BENCHMARK(BM_RenderFrame)
    ->Apply(frame_args)
    ->ComputeStatistics("min", fastest)
    ->ArgNames({"scene", "w", "h", "threads", "transpose"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FrameWriteFloor)
    ->ComputeStatistics("min", fastest)
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 4})
    ->Args({1920, 1080, 0})
    ->Args({640, 400, 1})
    ->Args({640, 400, 0})
    ->ArgNames({"w", "h", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FillFloor)
    ->ComputeStatistics("min", fastest)
    ->Args({640, 400})
    ->Args({1920, 1080})
    ->ArgNames({"w", "h"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FillFloorAllThreads)
    ->ComputeStatistics("min", fastest)
    ->Args({640, 400})
    ->Args({1920, 1080})
    ->ArgNames({"w", "h"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Renders `scene` from `camera` once per iteration; counters: the thread count and the mean
// times of the column pass (walls_ms) and of the masked walls and sprites (sprites_ms).
void time_frames(benchmark::State& state, gw::Renderer& r, const gw::RenderScene& scene,
                 const gw::Camera& camera, std::size_t threads) {
  double walls = 0;
  double sprites = 0;
  for (auto _ : state) {
    gw::render_frame(r, scene, camera);
    walls += r.stats.walls_ms;
    sprites += r.stats.masked_sprites_ms;
    benchmark::DoNotOptimize(r.colour.data());
    benchmark::ClobberMemory();
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["threads"] = static_cast<double>(threads);
  state.counters["walls_ms"] = walls / n;
  state.counters["sprites_ms"] = sprites / n;
}

// The demo's E1M1 as the `shot` tool renders it: the map's sprites unanimated, no links.
struct DemoLevel {
  gw::Resources resources;
  gw::Map map;
  std::vector<gw::RenderSprite> sprites;
  gw::ShadeTables tables;
};

const DemoLevel& demo_e1m1() {
  static const DemoLevel level = [] {
    DemoLevel d;
    d.resources = std::move(*gw::load_resources(gw::testkit::shared_demo_folder()));
    d.map = std::move(*gw::parse_map(*gw::rff_read_by_name(d.resources.rff, "E1M1.MAP")));
    d.sprites = gw::to_render_sprites(d.map.sprites, d.resources);
    d.tables = d.resources.shade_tables_rgba(0);
    return d;
  }();
  return level;
}

// From the hall, a few steps south of the grille, looking north through it.
constexpr double GRILLE_X = 2560, GRILLE_Y = 600, GRILLE_Z = -6000, GRILLE_ANG = 1536;

// Arguments: threads, sprites (0: the level's architecture and its masked walls alone).
void BM_DemoGrilleView(benchmark::State& state) {
  const DemoLevel& d = demo_e1m1();
  const std::size_t threads = thread_count(state.range(0));
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
  const std::vector<gw::RenderSprite> none;
  const gw::RenderScene scene{
      .sectors = d.map.sectors,
      .walls = d.map.walls,
      .sprites = state.range(1) != 0 ? std::span(d.sprites) : std::span(none),
      .tiles = d.resources.tiles,
      .shade_tables = d.tables,
      .sky_offsets = d.map.sky_offsets,
      .voxels = d.resources.voxels,
      .rors = {},
      .sky_bits = d.map.sky_bits,
      .visibility = d.map.visibility,
      .clock = 0,
  };
  gw::Camera cam;
  cam.x = GRILLE_X;
  cam.y = GRILLE_Y;
  cam.z = GRILLE_Z;
  cam.ang = GRILLE_ANG;
  cam.sector = gw::find_sector(d.map.sectors, d.map.walls, cam.x, cam.y, 0);
  gw::Renderer r(1920, 1080);
  r.transpose = false;
  time_frames(state, r, scene, cam, threads);
  state.counters["masked_walls"] = static_cast<double>(r.stats.masked_walls);
}

// The floor beside it: one 1920x1080 frame copied in bands on the same threads, by the way of
// the floor found fastest just before (the label names it).
void BM_DemoGrilleFloor(benchmark::State& state) {
  const std::size_t threads = thread_count(state.range(0));
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
  const gw::bench::CopyWay way = gw::bench::time_frame_copies(1920, 1080, 10).fastest();
  std::vector<std::uint32_t> src(1920 * 1080, 1);
  std::vector<std::uint32_t> dst(1920 * 1080);
  for (auto _ : state) {
    gw::bench::banded_frame_copy(src.data(), dst.data(), 1920, 1080, way);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.counters["threads"] = static_cast<double>(threads);
  state.SetLabel(gw::bench::copy_way_name(way));
}

void grille_args(benchmark::internal::Benchmark* b) {
  for (const std::int64_t threads : {1, 2, 4}) {
    for (const std::int64_t sprites : {0, 1}) b->Args({threads, sprites});
  }
}

BENCHMARK(BM_DemoGrilleView)
    ->Apply(grille_args)
    ->ComputeStatistics("min", fastest)
    ->ArgNames({"threads", "sprites"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_DemoGrilleFloor)
    ->ComputeStatistics("min", fastest)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->ArgName("threads")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A voxel pillar close to the eye: the frame and its sprite pass, beside the fill of the
// frame's colour and depth buffers on the same number of threads (BM_CloseVoxelFloor).
// Compare the "_min" rows: sprites_ms / floor, frame / floor. View 0 looks at the pillar from
// a little over 500 units, filling a broad band of the view; view 1 stands beside it, so that
// its box straddles the eye's plane and its projected bounds are the whole screen.
void BM_CloseVoxel(benchmark::State& state) {
  static const RenderFixture f = gw::testkit::close_voxel_scene();
  const auto w = static_cast<std::size_t>(state.range(0));
  const auto h = static_cast<std::size_t>(state.range(1));
  const std::size_t threads = thread_count(state.range(2));
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
  gw::Renderer r(w, h);
  r.transpose = false;
  const gw::RenderScene scene = f.scene();
  gw::Camera camera = f.camera;
  if (state.range(3) == 1) {
    camera.x = 1150;
    camera.y = 640;
  }
  time_frames(state, r, scene, camera, threads);
  set_pixel_counter(state, w * h);
  state.counters["voxels"] = static_cast<double>(r.stats.sprite_counts[3]);
}

void BM_CloseVoxelFloor(benchmark::State& state) {
  const auto w = static_cast<std::size_t>(state.range(0));
  const auto h = static_cast<std::size_t>(state.range(1));
  const std::size_t threads = thread_count(state.range(2));
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
  std::vector<std::uint32_t> colour(w * h);
  std::vector<float> depth(w * h);
  fill_in_column_ranges(state, colour, depth, w, h);
  set_pixel_counter(state, w * h);
  state.counters["threads"] = static_cast<double>(threads);
}

void close_voxel_args(benchmark::internal::Benchmark* b) {
  for (const std::int64_t view : {0, 1}) {
    for (const std::int64_t threads : {1, 2, 4}) b->Args({1920, 1080, threads, view});
  }
}

void close_voxel_floor_args(benchmark::internal::Benchmark* b) {
  for (const std::int64_t threads : {1, 2, 4}) b->Args({1920, 1080, threads});
}

BENCHMARK(BM_CloseVoxel)
    ->Apply(close_voxel_args)
    ->ComputeStatistics("min", fastest)
    ->ArgNames({"w", "h", "threads", "view"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CloseVoxelFloor)
    ->Apply(close_voxel_floor_args)
    ->ComputeStatistics("min", fastest)
    ->ArgNames({"w", "h", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
