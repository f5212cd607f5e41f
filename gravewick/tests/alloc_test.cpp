// Steady-state allocation checks for the hot paths: a counting global operator new, switched
// on per thread around the call under test. This program is separate from the other test
// programs because the replacement operators apply to the whole program.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "alloc_count.h"
#include "app_fixture.h"
#include "engine/collide.h"
#include "engine/geom.h"
#include "engine/map.h"
#include "engine/render.h"
#include "game/play/level_start.h"
#include "game/play/tick.h"
#include "game/resources.h"
#include "game/sector_motion.h"
#include "game/triggers.h"
#include "game/types.h"
#include "game/world.h"
#include "gravewick/app/app.h"
#include "gravewick/app/startup.h"
#include "gravewick/app/window.h"
#include "gravewick/audio/fm.h"
#include "gravewick/audio/midi.h"
#include "gravewick/audio/mixer.h"
#include "gravewick/audio/music.h"
#include "gravewick/audio/pcm_channel.h"
#include "gravewick/audio/sequencer.h"
#include "manual_timer.h"
#include "testkit/data_folder.h"
#include "testkit/demo_folder.h"
#include "testkit/level_builder.h"
#include "testkit/midi_writer.h"
#include "testkit/render_fixtures.h"
#include "testkit/scratch.h"
#include "testkit/timbre_writer.h"
#include "testkit/wait.h"
#include "testkit/wav_writer.h"

namespace gw::alloc_test {
namespace {

using testalloc::count_during;
using testalloc::count_on_all_threads_during;
using testalloc::Counts;
using testkit::LevelBuilder;

TEST(CountingNew, SeesAnAllocation) {
  std::unique_ptr<std::vector<int>> v;
  const Counts c = count_during([&] { v = std::make_unique<std::vector<int>>(100); });
  EXPECT_EQ(c.allocations, 2u);
  EXPECT_EQ(count_during([&] { v.reset(); }).frees, 2u);
}

// A move through a portal between two rooms, along a wall: sub-steps, pushes, the radius
// search and the sector search all run.
TEST(SteadyState, ClipMoveAllocatesNothing) {
  LevelBuilder b;
  const int a = b.add_room(0, 0, 1024, 1024, 0, -16384);
  const int c = b.add_room(1024, 0, 2048, 1024, 0, -16384);
  b.join(a, c);
  const Map m = b.build();
  const Blocker blockers[] = {{1500.0, 500.0, 64.0, 0.0, -8192.0, 0}};
  GeomScratch scratch;  // the caller's working lists, as the game state keeps them
  auto move = [&] {
    return clip_move(m.sectors, m.walls, blockers, 900, 40, 0, 0, 900, 10,
                     ClipShape{64.0, 8192.0, 1024.0}, scratch);
  };
  const ClipResult warm = move();
  ASSERT_EQ(warm.sector, 1);
  ClipResult r;
  const Counts n = count_during([&] { r = move(); });
  EXPECT_EQ(n.allocations, 0u);
  EXPECT_EQ(r.x, warm.x);
}

// A door opening over its busy time while a lift carries a sprite: the events, the busy list
// and sector motion all run in the measured tick.
TEST(SteadyState, TriggerTickAllocatesNothing) {
  LevelBuilder b;
  const int room = b.add_room(0, 0, 1024, 1024, 8192, -16384);
  const int door = b.add_room(1024, 0, 2048, 1024, 8192, 8192);
  b.join(room, door);
  b.sector(room).lotag = SECTOR_HEIGHTS;
  b.sector(door).lotag = SECTOR_HEIGHTS;
  XSector lift;
  lift.rx_id = 50;
  lift.busy_time_a = 100;
  lift.off_floor_z = 8192;
  lift.on_floor_z = 0;
  lift.off_ceil_z = lift.on_ceil_z = -16384;
  lift.wait_time_a = 1;
  b.set_xsector(room, lift);
  XSector d;
  d.rx_id = 50;
  d.busy_time_a = 100;
  d.off_ceil_z = 8192;
  d.on_ceil_z = -8192;
  d.off_floor_z = d.on_floor_z = 8192;
  b.set_xsector(door, d);
  b.add_sprite(room, 512, 512, 8192);
  World w = World::create("T", b.build());
  Triggers t = Triggers::create(w);
  t.send(w, 50, CMD_ON);
  for (int i = 0; i < 10; ++i) t.tick(w);
  t.effects.clear();
  t.carries.clear();
  ASSERT_EQ(t.busy.size(), 2u);
  // Two events come due in the measured tick (on an object without an X-record, which
  // leaves the busy list alone); one stays queued.
  t.events.push_back(Event{.time = t.now + 2, .obj = ObjRef::sprite(0), .cmd = CMD_ON});
  t.events.push_back(Event{.time = t.now + 1, .obj = ObjRef::sprite(0), .cmd = CMD_OFF});
  t.events.push_back(Event{.time = t.now + 1, .obj = ObjRef::sprite(0), .cmd = CMD_ON});
  t.tick(w);
  t.events.push_back(Event{.time = t.now + 1, .obj = ObjRef::sprite(0), .cmd = CMD_ON});
  const Counts n = count_during([&] { t.tick(w); });
  EXPECT_EQ(n.allocations, 0u);
  EXPECT_EQ(t.busy.size(), 2u);
  EXPECT_TRUE(t.events.empty());
}

// Voices (one looping, one running out in the measured call) mixed into a float buffer.
TEST(SteadyState, MixerCallbackAllocatesAndFreesNothing) {
  auto shared = std::make_shared<SharedMixer>(44100.0);
  auto sound = std::make_shared<Sound>();
  sound->samples.assign(4096, 200);
  sound->rate = 44100;
  auto brief = std::make_shared<Sound>();
  brief->samples.assign(600, 60);
  brief->rate = 44100;
  start_sound_voice(*shared, sound, EmitterPos{}, true, 1.0, 2.0, 1, 1.0);
  start_sound_voice(*shared, brief, EmitterPos{}, false, 1.0, 2.0, 2, 1.0);
  std::vector<float> out(2 * 512);
  audio_callback_f32(*shared, out, 2);
  ASSERT_EQ(shared->mixer.voices.size(), 2u);
  const Counts n = count_during([&] { audio_callback_f32(*shared, out, 2); });
  EXPECT_EQ(n.allocations, 0u);
  EXPECT_EQ(n.frees, 0u);  // the finished voice's sound is still held here
  EXPECT_EQ(shared->mixer.voices.size(), 1u);

  AudioCallbackI16 i16{shared, 2, {}};
  std::vector<std::int16_t> pcm(2 * 512);
  i16(pcm);
  EXPECT_EQ(count_during([&] { i16(pcm); }).allocations, 0u);
}

// The audio thread frees nothing of what a cut takes out: the voices and the music fading out,
// the effects and music volumes fading, and a soundtrack that runs out while its movie plays;
// the main thread drops them afterwards.
TEST(SteadyState, MixerCallbackFreesNothingThroughCutsAndFades) {
  auto shared = std::make_shared<SharedMixer>(44100.0);
  auto loop = std::make_shared<Sound>();
  loop->samples.assign(4096, 200);
  loop->rate = 44100;
  start_sound_voice(*shared, loop, EmitterPos{}, true, 1.0, 2.0, 1, 1.0);
  loop.reset();  // held by its voice alone, as a soundtrack is
  auto [tx, rx] = make_pcm_channel();
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(tx.send(PcmBlock(44100, 900)));
  shared->mixer.music.emplace(std::move(rx));
  start_movie_voice(*shared, Bytes(300, 60), 44100);
  std::vector<float> out(2 * 512);
  const Counts ran_out = count_during([&] { audio_callback_f32(*shared, out, 2); });
  EXPECT_EQ(ran_out.frees, 0u);
  ASSERT_EQ(shared->mixer.voices.size(), 1u);  // the soundtrack ran out

  const auto cut_and_play = [&](auto&& cut) {
    {
      std::lock_guard lock(shared->mutex);
      cut(shared->mixer);
    }
    const Counts n = count_during([&] {
      for (int i = 0; i < 3; ++i) audio_callback_f32(*shared, out, 2);
    });
    EXPECT_EQ(n.allocations, 0u);
    EXPECT_EQ(n.frees, 0u);
  };
  cut_and_play([](Mixer& m) { m.fade_music_suspension(false); });
  cut_and_play([](Mixer& m) { m.fade_to_volumes(0.3f, 0.9f); });
  cut_and_play([](Mixer& m) { m.retire_music(); });
  cut_and_play([](Mixer& m) { m.fade_out_voices(false); });
  EXPECT_FALSE(shared->mixer.fading_voices.empty());
  stop_movie_voice(*shared);
  EXPECT_TRUE(shared->mixer.fading_voices.empty());
}

// Plays the installed music through the float callback, one buffer at a time, until the mixer
// has taken `handovers` more blocks from the channel (or the producer hangs). Returns the number
// taken.
int play_music_blocks(SharedMixer& shared, std::vector<float>& out, int handovers) {
  int taken = 0;
  testkit::wait_until(
      [&] {
        const std::int16_t* before = shared.mixer.music->block.data();
        audio_callback_f32(shared, out, 2);
        if (shared.mixer.music->block.data() != before) ++taken;
        return taken >= handovers;
      },
      std::chrono::microseconds(50));
  return taken;
}

// A producer thread feeding the mixer: after warm-up (every block of the channel's ring has
// gone round), neither the mixer nor the producer allocates or frees while blocks are handed
// over, the short last block of each pass of the file included.
void expect_steady_music(SharedMixer& shared) {
  std::vector<float> out(2 * 4096);
  constexpr int ROUND_TRIP = static_cast<int>(PCM_CHANNEL_CAPACITY) + 2;
  ASSERT_EQ(play_music_blocks(shared, out, 3 * ROUND_TRIP), 3 * ROUND_TRIP);
  int taken = 0;
  const Counts n =
      count_on_all_threads_during([&] { taken = play_music_blocks(shared, out, 3 * ROUND_TRIP); });
  EXPECT_EQ(taken, 3 * ROUND_TRIP);
  EXPECT_EQ(n.allocations, 0u);
  EXPECT_EQ(n.frees, 0u);
  EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](float v) { return v != 0.0f; }));
}

TEST(SteadyState, WavMusicStreamAllocatesAndFreesNothing) {
  testkit::ScratchDir dir;
  testkit::WavSpec spec;
  spec.channels = 2;
  spec.rate = 44100;
  spec.bits = 16;
  // Two whole blocks and a short one per pass.
  Bytes data(2 * WAV_STREAM_BLOCK_BYTES + 400);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 1);
  spec.data = data;
  const auto path = dir.write("TRACK02.WAV", testkit::wav_bytes(spec));
  auto shared = std::make_shared<SharedMixer>(44100.0);
  shared->mixer.music_volume = 1.0f;
  ProducerThread producer;
  std::optional<PcmReceiver> r = open_wav_stream(path, producer);
  ASSERT_TRUE(r.has_value());
  shared->mixer.music.emplace(std::move(*r));
  expect_steady_music(*shared);
  shared->mixer.music.reset();  // ends the producer, which `producer` then joins
}

TEST(SteadyState, MidiMusicStreamAllocatesAndFreesNothing) {
  std::vector<testkit::TimbreSpec> specs(256);
  for (auto& t : specs) {
    t.modulator.level = 63;
    t.carrier.sustaining = true;
  }
  const std::optional<TimbreBank> bank = parse_timbres(testkit::timbre_bank(specs));
  ASSERT_TRUE(bank.has_value());
  testkit::MidiTrackBuilder t;
  t.tempo(0, 400000)
      .program(0, 0, 5)
      .note_on(0, 0, 60, 100)
      .note_on(0, 9, 38, 90)
      .note_off(96, 0, 60)
      .note_off(0, 9, 38)
      .end(24);
  auto song = parse_midi(testkit::MidiFileBuilder(96).track(t).build());
  ASSERT_TRUE(song.has_value());
  auto shared = std::make_shared<SharedMixer>(44100.0);
  shared->mixer.music_volume = 1.0f;
  ProducerThread producer;
  Result<PcmReceiver> r = spawn_music_thread(std::move(*song), *bank, producer);
  ASSERT_TRUE(r.has_value());
  shared->mixer.music.emplace(std::move(*r));
  expect_steady_music(*shared);
  shared->mixer.music.reset();
}

// A frame on one thread (so that every allocation happens where it is counted), after one
// warm-up frame: view tables, frame sprite lists, linked-plane copies, the visible-sprite
// list, plane-id lists and the row-major copy all reuse the renderer's storage.
// The generated E1M1 walked in a circle with its lights, monsters and timers running: once
// warmed up, a tick allocates nothing.
// A turning room and a sliding one moved on through their busy range, as a dais turns every
// tick: the walls they move are listed in storage the triggers keep.
TEST(SteadyState, TurningAndSlidingSectorsAllocateNothing) {
  LevelBuilder b;
  const int turning = b.add_room(0, 0, 1024, 1024, 0, -8192);
  const int sliding = b.add_room(2048, 0, 3072, 1024, 0, -8192);
  b.sector(turning).lotag = SECTOR_ROTATE;
  b.sector(sliding).lotag = SECTOR_SLIDE;
  const int pivot = b.add_sprite(turning, 512, 512, 0);
  b.sprite(pivot).ang = 512;
  b.sprite(pivot).statnum = 10;
  b.add_sprite(turning, 768, 512, 0);
  const int from = b.add_sprite(sliding, 2048, 0, 0);
  const int to = b.add_sprite(sliding, 2304, 0, 0);
  b.sprite(from).statnum = 10;
  b.sprite(to).statnum = 10;
  XSector turn;
  turn.marker0 = static_cast<std::uint32_t>(pivot);
  b.set_xsector(turning, turn);
  XSector slide;
  slide.marker0 = static_cast<std::uint32_t>(from);
  slide.marker1 = static_cast<std::uint32_t>(to);
  b.set_xsector(sliding, slide);
  World w = World::create("T", b.build());
  Triggers t = Triggers::create(w);
  const auto step = [&](int k) {
    const double f = (k % 64) / 64.0;
    move_sector(t, w, static_cast<std::uint64_t>(turning), f);
    move_sector(t, w, static_cast<std::uint64_t>(sliding), f);
    t.carries.clear();
  };
  for (int k = 0; k < 8; ++k) step(k);
  const Counts n = count_during([&] {
    for (int k = 8; k < 72; ++k) step(k);
  });
  EXPECT_EQ(n.allocations, 0u);
  EXPECT_FALSE(t.xforms.empty());
}

TEST(SteadyState, GameTickAllocatesNothing) {
  auto resources = gw::load_resources(gw::testkit::shared_data_folder());
  ASSERT_TRUE(resources.has_value()) << resources.error().message;
  auto game = gw::start_level(*resources, "E1M1", 2);
  ASSERT_TRUE(game.has_value()) << game.error().message;
  game->powerups.invulnerable = 1e9;
  gw::TickInput in;
  in.forward = 0.3;
  in.turn = 2.0;
  auto run = [&](int ticks) {
    for (int t = 0; t < ticks; ++t) {
      gw::game_tick(*game, *resources, in);
      game->events.clear();
    }
  };
  run(600);
  const Counts n = count_during([&] { run(240); });
  EXPECT_EQ(n.allocations, 0u);
}

// Fire held with a weapon of projectiles while turning in the demo's hall: once the first
// volleys have flown, launching, flying and bursting projectiles, and keeping their exact
// positions between ticks, allocate nothing, also when more fly at once than before.
TEST(SteadyState, ProjectilesInFlightAllocateNothing) {
  auto resources = gw::load_resources(gw::testkit::shared_demo_folder());
  ASSERT_TRUE(resources.has_value()) << resources.error().message;
  // The Signal Pistol, the Fire Lobber, the Blasting Sticks and the Soul Siphon.
  for (const std::uint8_t weapon : std::to_array<std::uint8_t>({2, 5, 6, 9})) {
    SCOPED_TRACE(testing::Message() << "weapon " << int{weapon});
    auto game = gw::start_level(*resources, "E1M1", 2);
    ASSERT_TRUE(game.has_value()) << game.error().message;
    game->powerups.invulnerable = 1e9;
    game->arsenal.owned.fill(true);
    std::size_t most_in_flight = 0;
    auto run = [&](int ticks) {
      for (int t = 0; t < ticks; ++t) {
        game->arsenal.ammo.fill(100);
        gw::TickInput in;
        in.fire = true;
        in.turn = 1.0;
        in.weapon_request = t == 0;
        in.weapon = weapon;
        gw::game_tick(*game, *resources, in);
        game->events.clear();
        most_in_flight = std::max(most_in_flight, game->flights.size());
      }
    };
    run(1200);
    most_in_flight = 0;
    const Counts n = count_during([&] { run(600); });
    EXPECT_GT(most_in_flight, 0u) << "nothing was in flight";
    EXPECT_EQ(n.allocations, 0u);
  }
}

// Fire pressed and let go by turns, so that the weapon goes from one animation to another
// again and again: once every animation is in the cache, a change of animation allocates
// nothing for the current animation's length either.
TEST(SteadyState, ChangesOfWeaponAnimationAllocateNothing) {
  auto resources = gw::load_resources(gw::testkit::shared_data_folder());
  ASSERT_TRUE(resources.has_value()) << resources.error().message;
  auto game = gw::start_level(*resources, "E1M1", 2);
  ASSERT_TRUE(game.has_value()) << game.error().message;
  game->powerups.invulnerable = 1e9;
  gw::TickInput in;
  std::int32_t changes = 0;
  auto run = [&](int from, int to) {
    for (int t = from; t < to; ++t) {
      in.fire = t % 40 < 20;
      const std::int32_t anim = game->arsenal.anim;
      gw::game_tick(*game, *resources, in);
      game->events.clear();
      if (game->arsenal.anim != anim) ++changes;
    }
  };
  run(0, 600);
  changes = 0;
  const Counts n = count_during([&] { run(600, 840); });
  EXPECT_GT(changes, 2);
  EXPECT_EQ(n.allocations, 0u);
}

TEST(SteadyState, RenderFrameAllocatesNothing) {
  const tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
  const struct {
    const char* name;
    gw::testkit::RenderFixture (*make)();
  } scenes[] = {
      {"grid", [] { return gw::testkit::grid_scene(8); }},
      {"sky", gw::testkit::sky_scene},
      {"sloped", gw::testkit::sloped_room_scene},
      {"sprites", [] { return gw::testkit::sprite_scene(true); }},
      {"linked floor", gw::testkit::linked_floor_scene},
  };
  for (const auto& sc : scenes) {
    SCOPED_TRACE(sc.name);
    const gw::testkit::RenderFixture f = sc.make();
    const gw::RenderScene scene = f.scene();
    gw::Renderer r(160, 100);
    r.transpose = true;
    gw::render_frame(r, scene, f.camera);
    const Counts n = count_during([&] { gw::render_frame(r, scene, f.camera); });
    EXPECT_EQ(n.allocations, 0u);
    EXPECT_EQ(n.frees, 0u);
  }
}

// A column that sees more than 20 masked walls sorts them with a merge sort, whose merge space
// is the column's own list: a steady frame allocates nothing for it either.
TEST(SteadyState, ManyMaskedWallsInAColumnAllocateNothing) {
  const tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
  const gw::testkit::RenderFixture f = gw::testkit::grate_corridor_scene(30);
  const gw::RenderScene scene = f.scene();
  gw::Renderer r(160, 100);
  gw::render_frame(r, scene, f.camera);
  std::size_t most = 0;
  for (const auto& spans : r.masked_spans) most = std::max(most, spans.size());
  ASSERT_GT(most, 20u);
  const Counts n = count_during([&] { gw::render_frame(r, scene, f.camera); });
  EXPECT_EQ(n.allocations, 0u);
  EXPECT_EQ(n.frees, 0u);
}

// An App on the generated E1M1 with its window of width x height open under SDL's dummy
// video driver, sound off, on a clock of the test's: with a frame-rate cap each frame takes
// one period of it, however long it takes here.
std::unique_ptr<gw::App> open_app(std::uint32_t width, std::uint32_t height,
                                  std::uint32_t max_fps = 0) {
  gw::testkit::set_env_default("SDL_VIDEODRIVER", "dummy");
  gw::Config config = test::headless_config();
  config.window_width = width;
  config.window_height = height;
  config.max_fps = max_fps;
  auto app = test::app_on(gw::testkit::shared_data_folder(), config, "E1M1",
                          std::make_unique<test::ManualTimer>());
  gw::EventLoop loop;
  app->resumed(loop);
  EXPECT_TRUE(app->io.window && app->io.surface);
  return app;
}

// Whole frames of the App on the generated E1M1 under SDL's dummy video driver: simulation,
// game events, view, render, scaling, HUD and the presentation (straight into the window's
// framebuffer under this driver), on one thread (so that every `new` is counted; SDL's own
// allocations are not), after warm-up frames that size every buffer. The player stands among
// the monsters, invulnerable, with sound off.
TEST(SteadyState, AppFrameAllocatesNothing) {
  const tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
  const auto app_ptr = open_app(320, 200, 60);
  ASSERT_TRUE(app_ptr && app_ptr->io.window);
  gw::App& app = *app_ptr;
  app.game.powerups.invulnerable = 1e9;
  // Two seconds of game time: the weapon's animations are in the cache, the title is set.
  const std::int32_t start = app.game.clock;
  while (app.game.clock < start + 240) app.redraw();
  // More than half a second of frames, so that the title is set again among them.
  const Counts n = count_during([&] {
    for (int i = 0; i < 40; ++i) app.redraw();
  });
  EXPECT_EQ(n.allocations, 0u);
  EXPECT_EQ(n.frees, 0u);
}

// A render size whose buffers cannot be allocated: the frame goes on at the fallback size with
// one line on stderr, and that size is kept (not tried again every frame).
TEST(OutOfMemory, ARenderSizeThatCannotBeHadFallsBack) {
  const auto app_ptr = open_app(960, 600);
  ASSERT_TRUE(app_ptr && app_ptr->io.window);
  gw::App& app = *app_ptr;
  ASSERT_EQ(app.io.window->client_size(), (std::pair<std::uint32_t, std::uint32_t>{960, 600}));
  // A 960 x 600 buffer is 2.3 MB; the fallback's 640 x 400 ones are 1 MB.
  ::testing::internal::CaptureStderr();
  testalloc::refuse_allocations_above(std::size_t{3} << 19);
  app.redraw();
  app.redraw();
  testalloc::refuse_allocations_above(0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "cannot render at 960x600: out of memory; rendering at 640x400\n");
  EXPECT_EQ(app.renderer.width, 640u);
  EXPECT_EQ(app.renderer.height, 400u);
  EXPECT_EQ(app.renderer.colour.size(), 640u * 400u);
  EXPECT_EQ(app.frame.layout.render_w, 640u);
  // The picture was rendered and scaled into the window.
  EXPECT_TRUE(std::any_of(app.renderer.colour.begin(), app.renderer.colour.end(),
                          [](std::uint32_t c) { return c != 0; }));
  app.redraw();
  EXPECT_EQ(app.renderer.width, 640u);
}

}  // namespace
}  // namespace gw::alloc_test
