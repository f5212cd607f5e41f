// What a player feels: the App played on the generated demo folder at 1920 x 1080 on the real
// clock, with sound, the frame cap off, under SDL's dummy video and audio drivers. A seeded
// script drives it through the App's own input entry points (`handle_key`, `mouse_input`,
// `mouse_motion`): walking, turning and firing; the next level (Ctrl+]) every 480 frames,
// through every level of the demo; a quick save (F6) every 400 frames and its quick load (F9)
// 200 frames later. While E1M1 is current, the player is put, in turn, where its frames are
// dearest: crouched before a voxel pillar, before the hall's grille, over the pool and before
// the other pillar, and walks on from there.
//
// One iteration is the whole walk; each frame is timed from the start of its input to the end
// of its present, as the player sees frames follow each other. Counters: the frame times'
// p50_ms, p90_ms, p99_ms and max_ms, the frames over 8.3 and 16.7 ms, the longest frame with a
// save, a load or a level change in it, and the share of the 1% slowest frames' time spent in
// each section of the App's profile (slow_share_update, ..._render, ..._present, ...), in the
// scripted input (slow_share_input, where a save, a load or a level change is done) and in the
// renderer's phases (slow_share_walls, ..._sprites_prep, ..._masked_sprites, ..._copy, parts of
// render). Beside them the floor of the same run: one 1920 x 1080 frame copied in bands on the
// same threads, the least of several copies by the fastest of the floor's ways (floor_copy_ms;
// each way's own in floor_sse2_copy_ms, floor_avx2_copy_ms and floor_library_copy_ms), and
// p50_over_floor. The label names the path of the transpositions' squares that ran (the
// widest the processor has, or the one GW_BENCH_SQUARES asks for) and the maps played.
// steady_allocs counts the allocations of the frames that follow no
// level change, save, load or placement for 60 frames (steady_frames of them).
//
// The one argument is the number of worker threads (0: as many as the machine offers).
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "copy_floor.h"
#include "counting_new.h"
#include "engine/geom.h"
#include "game/play/level_start.h"
#include "game/play/player.h"
#include "game/resources.h"
#include "game/save/save_game.h"
#include "gravewick/app/app.h"
#include "gravewick/app/startup.h"
#include "gravewick/app/window.h"
#include "testkit/demo_folder.h"
#include "testkit/scratch.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::uint32_t WIDTH = 1920;
constexpr std::uint32_t HEIGHT = 1080;
constexpr int WARM_UP_FRAMES = 5;  // caches and buffers at their size, untimed
constexpr int WALK_FRAMES = 3000;
constexpr int LEVEL_FRAMES = 480;  // the next level every so many frames
constexpr int SAVE_FRAMES = 400;   // a quick save every so many frames
constexpr int LOAD_AFTER = 200;    // its load so many frames later
constexpr int PLACE_FRAMES = 120;  // E1M1: a new place every so many frames
constexpr int ACTION_FRAMES = 15;  // a new turn, fire or weapon every so many frames
constexpr int SETTLE_FRAMES = 60;  // frames after a scripted change that are not steady
constexpr double OVER_8_MS = 1000.0 / 120.0;
constexpr double OVER_16_MS = 1000.0 / 60.0;
constexpr int FLOOR_COPIES = 20;  // of each way of the floor, before and after the walks
constexpr std::uint32_t WALK_SEED = 37;

// Where E1M1's frames are dearest, as the player stands there (angle 1536 faces north; the
// horizon 10 looks level). The last entry of the cycle is a free walk from where the player is.
struct Place {
  double x, y, angle, horizon;
  bool crouch;
};
constexpr Place E1M1_PLACES[] = {
    {1024, 1200, 1536, 10, true},    // crouched, 560 units before the pillar at (1024, 640)
    {2560, 400, 1536, 10, false},    // before the hall's grille, the walkway and pool behind it
    {2048, -850, 1536, -40, false},  // at the walkway's foot, looking down over the pool
    {3072, 1000, 1536, 10, false},   // before the pillar at (3072, 640)
};
constexpr std::size_t PLACE_CYCLE = std::size(E1M1_PLACES) + 1;

constexpr SDL_Scancode WEAPON_KEYS[] = {
    SDL_SCANCODE_1, SDL_SCANCODE_2, SDL_SCANCODE_3, SDL_SCANCODE_4, SDL_SCANCODE_5,
    SDL_SCANCODE_6, SDL_SCANCODE_7, SDL_SCANCODE_8, SDL_SCANCODE_9, SDL_SCANCODE_0};

// The sections a frame is split into: the scripted input, the App's profile sections in the
// order they first appear, and the renderer's phases.
constexpr std::size_t MAX_PARTS = 16;
constexpr std::size_t INPUT_PART = 0;
constexpr const char* RENDER_PHASES[] = {"walls", "sprites_prep", "masked_sprites", "copy"};

struct FrameRecord {
  double ms = 0.0;
  std::array<double, MAX_PARTS> parts{};
  std::uint64_t allocations = 0;
  bool save = false;
  bool load = false;
  bool level = false;
  bool steady = false;
};

class PartNames {
 public:
  PartNames() { add("input"); }
  // The index of the name, added when new; none when the table is full.
  std::optional<std::size_t> index(const char* name) {
    for (std::size_t i = 0; i < count_; ++i)
      if (std::strcmp(names_[i], name) == 0) return i;
    if (count_ == MAX_PARTS) return std::nullopt;
    return add(name);
  }
  std::span<const char* const> names() const { return {names_.data(), count_}; }

 private:
  std::size_t add(const char* name) {
    names_[count_] = name;
    return count_++;
  }
  std::array<const char*, MAX_PARTS> names_{};
  std::size_t count_ = 0;
};

double ms_between(SteadyClock::time_point a, SteadyClock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// The player's keys and buttons as the script holds them, pressed and released through the
// App's entry points.
class Controls {
 public:
  explicit Controls(gw::App& app) : app_(app) {}
  void key(SDL_Scancode k, bool down) {
    const auto i = static_cast<std::size_t>(k);
    if (held_.test(i) == down) return;
    held_.set(i, down);
    app_.handle_key(loop_, {static_cast<gw::KeyCode>(k), down, false});
  }
  void tap(SDL_Scancode k) {
    key(k, true);
    key(k, false);
  }
  void chord(SDL_Scancode modifier, SDL_Scancode k) {
    key(modifier, true);
    tap(k);
    key(modifier, false);
  }
  void fire(bool down) {
    if (firing_ == down) return;
    firing_ = down;
    app_.mouse_input(SDL_BUTTON_LEFT, down);
  }

 private:
  gw::App& app_;
  gw::EventLoop loop_;
  std::bitset<256> held_;
  bool firing_ = false;
};

// Puts E1M1's player at a place, standing on the floor there, at rest.
void place_player(gw::GameState& g, const Place& at) {
  gw::Player& p = g.player;
  const std::int32_t sector = gw::find_sector(g.world.sectors, g.world.walls, at.x, at.y, p.sector);
  if (sector < 0) return;
  p.x = at.x;
  p.y = at.y;
  p.sector = sector;
  p.z = gw::plane_heights_at(g.world.sectors, g.world.walls, sector, at.x, at.y).floor_z;
  p.vx = p.vy = p.vz = 0.0;
  p.on_ground = true;
  p.angle = at.angle;
  p.horizon = at.horizon;
  g.prev_view = {p.x, p.y, gw::player_eye_z(p)};
}

// The script: what the player does before frame `f` of the walk; `r` is marked with the save,
// load or level change done and whether the frame is steady.
class Walk {
 public:
  explicit Walk(gw::App& app) : app_(app), player_(app), rng_(WALK_SEED) {}

  void before_frame(int f, FrameRecord& r) {
    gw::GameState& g = app_.game;
    g.powerups.invulnerable = 1e9;  // the walk goes on through monsters and hurting floors
    // A new level or a loaded game: every weapon again, and a moment to settle.
    if (app_.levels.level_generation != generation_) {
      generation_ = app_.levels.level_generation;
      player_.tap(SDL_SCANCODE_F10);
      changed_at_ = f;
    }
    if (f > 0 && f % LEVEL_FRAMES == 0) {
      player_.chord(SDL_SCANCODE_LCTRL, SDL_SCANCODE_RIGHTBRACKET);
      r.level = true;
    }
    if (f > 0 && f % SAVE_FRAMES == 0) {
      player_.tap(SDL_SCANCODE_F6);
      r.save = true;
    }
    if (f >= SAVE_FRAMES + LOAD_AFTER && f % SAVE_FRAMES == LOAD_AFTER) {
      player_.tap(SDL_SCANCODE_F9);
      r.load = true;
    }
    if (r.level || r.save || r.load) changed_at_ = f;

    const int in_place = f % PLACE_FRAMES;
    if (in_place == 0) {
      const std::size_t slot = static_cast<std::size_t>(f / PLACE_FRAMES) % PLACE_CYCLE;
      placed_ = slot < std::size(E1M1_PLACES) && app_.game.world.name == "E1M1";
      if (placed_) {
        place_player(app_.game, E1M1_PLACES[slot]);
        player_.key(SDL_SCANCODE_C, E1M1_PLACES[slot].crouch);
        changed_at_ = f;
      } else {
        player_.key(SDL_SCANCODE_C, false);
      }
    }
    // At a place: a look about for half the time, then a walk on with fire. Else a walk with
    // turns.
    player_.key(SDL_SCANCODE_W, !placed_ || in_place >= PLACE_FRAMES / 2);
    if (f % ACTION_FRAMES == 0) {
      const auto pick = rng_();
      player_.fire(pick % 3 == 0);
      if (weapon_) player_.key(*weapon_, false);
      weapon_.reset();
      if (pick % 10 == 1) {
        weapon_ = WEAPON_KEYS[(pick / 10) % std::size(WEAPON_KEYS)];
        player_.key(*weapon_, true);
      }
      turn_ = static_cast<int>((pick / 100) % 3) - 1;
      player_.key(SDL_SCANCODE_LEFT, !placed_ && turn_ < 0);
      player_.key(SDL_SCANCODE_RIGHT, !placed_ && turn_ > 0);
    }
    if (placed_) app_.mouse_motion(2.0 * turn_, 0.0);
    r.steady = f - changed_at_ >= SETTLE_FRAMES;
  }

 private:
  gw::App& app_;
  Controls player_;
  std::mt19937 rng_;
  std::uint64_t generation_ = std::numeric_limits<std::uint64_t>::max();
  int changed_at_ = 0;
  bool placed_ = false;
  int turn_ = 0;
  std::optional<SDL_Scancode> weapon_;
};

// Nearest-rank percentile of sorted values.
double percentile(std::span<const double> sorted, double p) {
  if (sorted.empty()) return 0.0;
  const auto rank =
      static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(sorted.size())));
  return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

const std::filesystem::path& demo_data() {
  static const std::filesystem::path data =
      gw::bench::profiled_data_folder("gw_play_bench", gw::testkit::write_demo_folder);
  return data;
}

void report(benchmark::State& state, const std::vector<FrameRecord>& frames, const PartNames& names,
            double floor_ms) {
  std::vector<double> ms;
  ms.reserve(frames.size());
  for (const FrameRecord& r : frames) ms.push_back(r.ms);
  std::ranges::sort(ms);
  const double p50 = percentile(ms, 50);
  state.counters["p50_ms"] = p50;
  state.counters["p90_ms"] = percentile(ms, 90);
  state.counters["p99_ms"] = percentile(ms, 99);
  state.counters["max_ms"] = ms.empty() ? 0.0 : ms.back();
  state.counters["over_8ms"] =
      static_cast<double>(std::ranges::count_if(ms, [](double v) { return v > OVER_8_MS; }));
  state.counters["over_16ms"] =
      static_cast<double>(std::ranges::count_if(ms, [](double v) { return v > OVER_16_MS; }));
  state.counters["frames"] = static_cast<double>(frames.size());

  double save = 0.0, load = 0.0, level = 0.0;
  std::uint64_t steady_allocs = 0, steady_frames = 0;
  for (const FrameRecord& r : frames) {
    if (r.save) save = std::max(save, r.ms);
    if (r.load) load = std::max(load, r.ms);
    if (r.level) level = std::max(level, r.ms);
    if (r.steady) {
      steady_allocs += r.allocations;
      ++steady_frames;
    }
  }
  state.counters["save_frame_max_ms"] = save;
  state.counters["load_frame_max_ms"] = load;
  state.counters["level_frame_max_ms"] = level;
  state.counters["steady_frames"] = static_cast<double>(steady_frames);
  state.counters["steady_allocs"] = static_cast<double>(steady_allocs);

  // The 1% slowest frames (at least one), and the share of their time in each part.
  std::vector<const FrameRecord*> slow;
  slow.reserve(frames.size());
  for (const FrameRecord& r : frames) slow.push_back(&r);
  const std::size_t n = std::max<std::size_t>(1, frames.size() / 100);
  std::ranges::partial_sort(
      slow, slow.begin() + static_cast<std::ptrdiff_t>(std::min(n, slow.size())),
      [](const FrameRecord* a, const FrameRecord* b) { return a->ms > b->ms; });
  slow.resize(std::min(n, slow.size()));
  double total = 0.0;
  std::array<double, MAX_PARTS> parts{};
  for (const FrameRecord* r : slow) {
    total += r->ms;
    for (std::size_t i = 0; i < MAX_PARTS; ++i) parts[i] += r->parts[i];
  }
  const auto share = [&](double v) { return total > 0.0 ? v / total : 0.0; };
  const auto part_names = names.names();
  for (std::size_t i = 0; i < part_names.size(); ++i)
    state.counters[std::string("slow_share_") + part_names[i]] = share(parts[i]);
  state.counters["slow_mean_ms"] = slow.empty() ? 0.0 : total / static_cast<double>(slow.size());

  state.counters["floor_copy_ms"] = floor_ms;
  state.counters["p50_over_floor"] = floor_ms > 0.0 ? p50 / floor_ms : 0.0;
}

void BM_PlayFrames(benchmark::State& state) {
  const auto threads = static_cast<std::size_t>(state.range(0));
  std::optional<tbb::global_control> limit;
  if (threads > 0) limit.emplace(tbb::global_control::max_allowed_parallelism, threads);
  const std::filesystem::path& data = demo_data();
  std::filesystem::remove("gravewick-profile.log");

  auto resources = gw::load_resources(data);
  if (!resources) {
    state.SkipWithError("no data");
    return;
  }
  auto levels = gw::build_level_list(*resources);
  auto game = gw::start_level_default_skill(*resources, "E1M1");
  if (!game || levels.size() < 2) {
    state.SkipWithError("no level");
    return;
  }
  gw::Config config;
  config.sound = true;
  config.fullscreen = false;
  config.window_width = WIDTH;
  config.window_height = HEIGHT;
  config.max_fps = 0;
  config.config_path = "";
  const std::uint64_t index = gw::find_level_index(levels, "E1M1").value_or(0);
  auto app = std::make_unique<gw::App>(config, std::move(*resources), std::move(*game),
                                       std::move(levels), index);
  if (!app->sound.audio) {
    state.SkipWithError("no audio device");
    return;
  }
  // The window as `App::resumed` opens it, but at the size asked for: the dummy driver's
  // display is only 1024 x 768, which `resumed` would hold a window to.
  auto window = gw::Window::create("Gravewick", WIDTH, HEIGHT, false);
  auto surface = window ? gw::Surface::create(*window) : std::unexpected(window.error());
  if (!surface) {
    state.SkipWithError("no window");
    return;
  }
  app->io.window = std::move(*window);
  app->io.surface = std::move(*surface);
  app->set_mouse_capture(true);
  for (int i = 0; i < WARM_UP_FRAMES; ++i) app->redraw();

  const auto floor_before = gw::bench::time_frame_copies(WIDTH, HEIGHT, FLOOR_COPIES);
  PartNames names;
  std::vector<std::size_t> phase_index;
  for (const char* phase : RENDER_PHASES) phase_index.push_back(*names.index(phase));
  std::vector<FrameRecord> frames(WALK_FRAMES);
  std::vector<std::string> visited;  // the maps played, in order
  for (auto _ : state) {
    Walk walk(*app);
    for (int f = 0; f < WALK_FRAMES; ++f) {
      FrameRecord& r = frames[static_cast<std::size_t>(f)];
      r = {};
      const auto t0 = SteadyClock::now();
      walk.before_frame(f, r);
      const auto t1 = SteadyClock::now();
      const std::uint64_t allocs = gw::bench::allocations();
      app->redraw();
      const auto t2 = SteadyClock::now();
      r.allocations = gw::bench::allocations() - allocs;
      r.ms = ms_between(t0, t2);
      r.parts[INPUT_PART] = ms_between(t0, t1);
      for (const gw::ProfileSection& s : app->frame.sections)
        if (const auto i = names.index(s.name)) r.parts[*i] += s.ms;
      const gw::RenderStats& rs = app->renderer.stats;
      const double phases[] = {rs.walls_ms, rs.sprites_prep_ms, rs.masked_sprites_ms, rs.copy_ms};
      for (std::size_t i = 0; i < std::size(phases); ++i) r.parts[phase_index[i]] = phases[i];
      if (std::ranges::find(visited, app->game.world.name) == visited.end())
        visited.push_back(app->game.world.name);
    }
  }
  const auto floor = floor_before.least(gw::bench::time_frame_copies(WIDTH, HEIGHT, FLOOR_COPIES));
  report(state, frames, names, floor.floor_ms());
  for (const gw::bench::CopyWay way : gw::bench::COPY_WAYS) {
    if (!gw::bench::copy_way_available(way)) continue;
    state.counters[std::string("floor_") + gw::bench::copy_way_name(way) + "_copy_ms"] =
        floor.of(way);
  }
  std::string label = gw::bench::square_path_label();
  for (const std::string& map : visited) label += " " + map;
  state.SetLabel(label);
  state.counters["maps"] = static_cast<double>(visited.size());
  app.reset();  // after any save still being written
  std::filesystem::remove(gw::save_slot_path(gw::saves_dir(), 0));
}
// Run with --benchmark_repetitions=3 for the least of each counter over three walks
// (BM_PlayFrames/threads:N_min).
BENCHMARK(BM_PlayFrames)
    ->ArgName("threads")
    ->Arg(2)
    ->Arg(4)
    ->Arg(0)
    ->ComputeStatistics("min", gw::bench::fastest)
    ->Unit(benchmark::kSecond);

}  // namespace
