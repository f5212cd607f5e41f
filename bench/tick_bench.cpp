// One game tick on a large busy level beside a floor measured in the same run: a plain copy of
// the level's sector, wall and sprite records. The level is a 32 x 32 grid of 1,024 rooms with
// 2,000 sprites; every fifth room is a lift that its own trigger keeps moving up and down,
// every fourth has a light wave on its floor and walls, and the player walks a slow circle.
// The machine may be shared: run with --benchmark_repetitions=N and read the "_min" rows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "engine/rff.h"
#include "game/ai/dude_info.h"
#include "game/game.h"
#include "game/play/level_start.h"
#include "game/play/tick.h"
#include "game/resources.h"
#include "game/types.h"
#include "game/weapons.h"
#include "testkit/level_builder.h"
#include "testkit/map_writer.h"
#include "testkit/monster_fixtures.h"
#include "testkit/rff_writer.h"
#include "testkit/weapon_fixtures.h"

namespace {

using gw::bench::fastest;

// The floor beside each tick: copying a level's sector, wall and sprite records once.
void copy_level_records(benchmark::State& state, const gw::World& w) {
  std::vector<gw::Sector> sectors;
  std::vector<gw::Wall> walls;
  std::vector<gw::Sprite> sprites;
  for (auto _ : state) {
    sectors = w.sectors;
    walls = w.walls;
    sprites = w.sprites;
    benchmark::DoNotOptimize(sectors.data());
    benchmark::DoNotOptimize(walls.data());
    benchmark::DoNotOptimize(sprites.data());
    benchmark::ClobberMemory();
  }
}

gw::Map busy_grid() {
  gw::testkit::GridOptions o;
  o.floor_step = 256;
  o.sprites_per_room = 2;
  o.ceiling_z = -24576;
  gw::testkit::LevelBuilder b = gw::testkit::grid_builder(32, 32, o);
  for (int s = 0; s < b.sector_count(); ++s) {
    gw::XSector x;
    bool extended = false;
    if (s % 5 == 1) {
      b.sector(s).lotag = gw::SECTOR_HEIGHTS;
      x.busy_time_a = 2;
      x.wait_time_a = 1;
      x.off_floor_z = b.sector(s).floor.z;
      x.on_floor_z = b.sector(s).floor.z - 2048;
      x.off_ceil_z = b.sector(s).ceiling.z;
      x.on_ceil_z = b.sector(s).ceiling.z;
      // Each lift's own channel: on reaching a state it toggles itself back.
      x.rx_id = static_cast<std::uint32_t>(100 + s);
      x.tx_id = x.rx_id;
      x.command = gw::CMD_TOGGLE;
      x.trigger_on = true;
      x.trigger_off = true;
      x.state = static_cast<std::uint8_t>(s % 2);
      extended = true;
    }
    if (s % 4 == 2) {
      x.amplitude = 16;
      x.freq = static_cast<std::uint32_t>(40 + s % 50);
      x.wave = static_cast<std::uint8_t>(s % 12);
      x.shade_always = true;
      x.shade_floor = true;
      x.shade_walls = true;
      extended = true;
    }
    if (extended) b.set_xsector(s, x);
  }
  gw::Map map = b.build();
  map.sprites.resize(2000);
  map.sprites[0].lotag = gw::PLAYER_START_TYPE;
  for (std::size_t i = 1; i < map.sprites.size(); i += 7) map.sprites[i].cstat = 1;  // blockers
  return map;
}

// A level started from its own archive, kept for a benchmark's repetitions.
struct StartedLevel {
  gw::Resources resources;
  gw::GameState game;
};

StartedLevel& busy_level() {
  static StartedLevel level = [] {
    StartedLevel l;
    gw::testkit::RffBuilder rff;
    rff.add_file("E1M1.MAP", gw::testkit::write_map(busy_grid()));
    l.resources.rff = *gw::open_rff(rff.build());
    l.game = *gw::start_level_default_skill(l.resources, "E1M1");
    // Set every lift moving.
    for (std::size_t s = 1; s < l.game.world.sectors.size(); s += 5)
      l.game.triggers.operate(l.game.world, gw::ObjRef::sector(s), gw::CMD_TOGGLE);
    return l;
  }();
  return level;
}

void BM_GameTick(benchmark::State& state) {
  StartedLevel& l = busy_level();
  gw::TickInput in;
  in.forward = 1.0;
  in.turn = 0.02;
  for (int i = 0; i < 240; ++i) gw::game_tick(l.game, l.resources, in);  // warm the scratch
  for (auto _ : state) {
    gw::game_tick(l.game, l.resources, in);
    l.game.events.clear();
    benchmark::ClobberMemory();
  }
  state.counters["busy"] = static_cast<double>(l.game.triggers.busy.size());
  state.counters["sprites"] = static_cast<double>(l.game.world.sprites.size());
  state.counters["sectors"] = static_cast<double>(l.game.world.sectors.size());
}
BENCHMARK(BM_GameTick)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", fastest);

// Floor: copying the level's sector, wall and sprite records once.
void BM_CopyLevelRecords(benchmark::State& state) {
  copy_level_records(state, busy_level().game.world);
}
BENCHMARK(BM_CopyLevelRecords)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", fastest);

// The battle: the same kind of grid (32 x 32 rooms) with 2,000 sprites, 500 of them monsters
// of every moving melee and hitscan type, all awake and chasing the player, who walks a slow
// circle and cannot be hurt. (Missile throwers would soon kill each other off in the crossfire
// and leave fewer than 500 awake.) Its floor is the same plain copy of its own level's records.

constexpr int MONSTERS = 500;
constexpr int OTHERS = 1499;  // with the player start: 2,000 sprites

std::vector<std::int16_t> chasing_types() {
  std::vector<std::int16_t> types;
  for (const gw::DudeRow& row : gw::DUDE_INFO)
    if ((row.info.attack == gw::AttackKind::Melee || row.info.attack == gw::AttackKind::Hitscan) &&
        row.info.speed > 0)
      types.push_back(row.type);
  return types;
}

StartedLevel& battle() {
  static StartedLevel b = [] {
    StartedLevel l;
    const std::vector<std::int16_t> types = chasing_types();
    gw::testkit::RffBuilder rff;
    rff.add(
        "E1M1", "MAP", 0,
        gw::testkit::write_map(gw::testkit::battle_level(32, 32, 1024, MONSTERS, types, OTHERS)));
    gw::testkit::add_effect_seqs(rff, {3, 5, 22, 23, 24, 41, 44, 54, 55, 59, 68});
    std::vector<std::uint16_t> bases;
    for (const std::int16_t t : types) {
      const std::uint16_t base = gw::dude_info(t)->seq_base;
      if (std::find(bases.begin(), bases.end(), base) != bases.end()) continue;
      bases.push_back(base);
      gw::testkit::add_monster_seqs(rff, base, "T" + std::to_string(base),
                                    {"I1", "M1", "A1", "R1", "D1", "D2", "D3"});
    }
    l.resources.rff = *gw::open_rff(rff.build());
    l.game = *gw::start_level_default_skill(l.resources, "E1M1");
    l.game.powerups.invulnerable = 1e12;
    for (std::size_t i = 0; i < l.game.ai.size(); ++i)
      if (gw::dude_info(l.game.world.sprites[i].lotag)) l.game.ai[i] = gw::AiState::Chase;
    return l;
  }();
  return b;
}

// Each repetition starts again from the same state and plays the same 1,200 ticks, so that
// repetitions and builds compare: the monsters close in as the battle goes on and a tick
// costs more, so a run of its own length would weigh later, dearer ticks the faster it is.
constexpr int BATTLE_TICKS = 1200;

void BM_BattleTick(benchmark::State& state) {
  const StartedLevel& b = battle();
  gw::GameState game = b.game;
  gw::TickInput in;
  in.forward = 0.5;
  in.turn = 0.02;
  for (int i = 0; i < 240; ++i) {  // the monsters close in; scratch lists and caches warm up
    gw::game_tick(game, b.resources, in);
    game.events.clear();
  }
  for (auto _ : state) {
    gw::game_tick(game, b.resources, in);
    game.events.clear();
    benchmark::ClobberMemory();
  }
  std::size_t awake = 0;
  for (const gw::AiState s : game.ai)
    awake += s != gw::AiState::Waiting && s != gw::AiState::Idle && s != gw::AiState::Dead;
  state.counters["awake"] = static_cast<double>(awake);
  state.counters["sprites"] = static_cast<double>(game.world.sprites.size());
}
BENCHMARK(BM_BattleTick)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(BATTLE_TICKS)
    ->ComputeStatistics("min", fastest);

// Floor: copying the level's sector, wall and sprite records once.
void BM_BattleCopyLevelRecords(benchmark::State& state) {
  copy_level_records(state, battle().game.world);
}
BENCHMARK(BM_BattleCopyLevelRecords)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", fastest);

// Continuous fire: the Drum Rifle under Twin Guns, fire held, into a gallery of 200 standing
// targets (breakable objects that cannot break) and 20 awake monsters that cannot die. Its
// fire animation is four one-tick frames, so both barrels fire every fourth tick: a bullet
// pair with its target list, puffs, damage and the noise that wakes the room. Beside it the
// same gallery with the trigger released, and the plain copy of the level's records.

constexpr int GALLERY_OBJECTS = 200;
constexpr int GALLERY_MONSTERS = 20;
constexpr std::int16_t GALLERY_OBJECT_TYPE = 420;

struct Gallery {
  gw::Resources resources;
  gw::GameState game;
};

Gallery make_gallery() {
  Gallery l;
  const std::vector<std::int16_t> types = chasing_types();
  gw::Map map = gw::testkit::gallery(16384, GALLERY_OBJECTS + GALLERY_MONSTERS,
                                     {GALLERY_OBJECT_TYPE}, 0, {}, true);
  // Every eleventh target is a monster.
  for (std::size_t i = 0, m = 0; i + 1 < map.sprites.size(); ++i) {
    if (i % 11 == 5 && m < GALLERY_MONSTERS) map.sprites[i].lotag = types[m++ % types.size()];
  }
  gw::testkit::RffBuilder rff;
  rff.add("E1M1", "MAP", 0, gw::testkit::write_map(map));
  gw::testkit::add_effect_seqs(rff, {3, 5, 22, 23, 24, 41, 44, 45, 46, 54, 55, 59, 68});
  std::vector<std::uint16_t> bases;
  for (const std::int16_t t : types) {
    const std::uint16_t base = gw::dude_info(t)->seq_base;
    if (std::find(bases.begin(), bases.end(), base) != bases.end()) continue;
    bases.push_back(base);
    gw::testkit::add_monster_seqs(rff, base, "T" + std::to_string(base),
                                  {"I1", "M1", "A1", "R1", "D1", "D2", "D3"});
  }
  const gw::WeaponDef& rifle = gw::WEAPON_DEFS[4];
  gw::testkit::add_weapon_qavs(rff, {rifle.primary.fire_qav, rifle.qav_akimbo_fire}, true, 1);
  gw::testkit::add_weapon_qavs(rff, {rifle.qav_akimbo_idle, rifle.qav_idle}, false, 1);
  l.resources.rff = *gw::open_rff(rff.build());
  l.game = *gw::start_level_default_skill(l.resources, "E1M1");
  l.game.powerups.invulnerable = 1e12;
  l.game.powerups.akimbo = 1e12;
  gw::Arsenal& a = l.game.arsenal;
  a.owned[4] = true;
  a.current = a.pending = 4;
  a.state = gw::WeaponState::Ready;
  a.anim = rifle.qav_akimbo_idle;
  for (std::size_t i = 0; i < l.game.ai.size(); ++i) {
    l.game.world.sprite_rt[i].health = 1'000'000'000;
    if (gw::dude_info(l.game.world.sprites[i].lotag)) l.game.ai[i] = gw::AiState::Chase;
  }
  return l;
}

void gallery_ticks(benchmark::State& state, bool fire) {
  Gallery g = make_gallery();
  gw::TickInput in;
  in.fire = fire;
  std::int64_t shots = 0;
  auto tick = [&] {
    g.game.arsenal.ammo[3] = gw::MAX_AMMO[3];
    gw::game_tick(g.game, g.resources, in);
    shots += g.game.arsenal.ammo[3] < gw::MAX_AMMO[3] ? 1 : 0;
    g.game.events.clear();
  };
  for (int i = 0; i < 240; ++i) tick();  // warm the scratch lists and the animation caches
  shots = 0;
  for (auto _ : state) {
    tick();
    benchmark::ClobberMemory();
  }
  std::size_t targets = 0;
  for (std::size_t i = 0; i < g.game.world.sprites.size(); ++i)
    targets +=
        g.game.world.sprites[i].lotag == GALLERY_OBJECT_TYPE ? std::size_t{1} : std::size_t{0};
  state.counters["objects"] = static_cast<double>(targets);
  state.counters["sprites"] = static_cast<double>(g.game.world.sprites.size());
  state.counters["shots_per_tick"] =
      static_cast<double>(shots) / static_cast<double>(state.iterations());
}

void BM_ContinuousFireTick(benchmark::State& state) {
  gallery_ticks(state, true);
}
BENCHMARK(BM_ContinuousFireTick)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", fastest);

// The same gallery without firing.
void BM_GalleryIdleTick(benchmark::State& state) {
  gallery_ticks(state, false);
}
BENCHMARK(BM_GalleryIdleTick)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", fastest);

// Floor: copying the level's sector, wall and sprite records once.
void BM_GalleryCopyLevelRecords(benchmark::State& state) {
  static const Gallery g = make_gallery();
  copy_level_records(state, g.game.world);
}
BENCHMARK(BM_GalleryCopyLevelRecords)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", fastest);

}  // namespace
