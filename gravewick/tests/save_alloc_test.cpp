// Encoding a save allocates its one buffer and nothing else, hash maps and a long title
// included; handing it to the writer thread allocates nothing; a load into a spare that held
// the level stays within a few allocations.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include "alloc_count.h"
#include "game/game.h"
#include "game/play/spawn.h"
#include "game/resources.h"
#include "game/save/save_game.h"
#include "gravewick/app/save_writer.h"
#include "testkit/level_builder.h"
#include "testkit/scratch.h"

namespace gw::save_alloc_test {
namespace {

using testalloc::count_during;
using testalloc::Counts;

TEST(SaveAllocation, EncodingAllocatesOnlyTheBuffer) {
  GameState g;
  g.world = World::create("E1M1", testkit::grid_level(4, 4, {.sprites_per_room = 2}));
  g.triggers = Triggers::create(g.world);
  const std::size_t n = g.world.sprites.size();
  g.ai.assign(n, AiState::Chase);
  g.attack_cd.assign(n, 0.5);
  g.provoked.assign(n, true);
  g.sees.assign(n, false);
  // Maps of fixed-size entries are sorted where they are written, whatever their size; maps
  // of texts up to 256 entries through an index on the stack.
  for (std::int16_t t = 0; t < 300; ++t) g.pic_for_type[static_cast<std::int16_t>(t * 7)] = t;
  for (std::uint32_t m = 0; m < 40; ++m) g.level_messages[m * 3] = "a message " + std::to_string(m);
  for (std::uint64_t s = 0; s < 16; ++s) {
    g.triggers.xforms[15 - s] = Xform{1.0, 2.0, 0.0, 0.0, 0.0};
    g.triggers.slide_ref[s] = 0.5;
  }
  const std::string title = "E1M1 A title longer than any short-string buffer 12:34";
  Result<Bytes> bytes;
  const Counts c = count_during([&] { bytes = encode_game_save(g, title); });
  ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
  EXPECT_EQ(c.allocations, 1u);
  EXPECT_EQ(bytes->size(), encoded_game_save_size(g, title));
}

// The application's quick load: into a spare state that then changes places with the live one.
// Once both have held the level, a load allocates no more than its few fresh parts, whatever
// it keeps for the trigger system's tables.
TEST(SaveAllocation, LoadsIntoASpareThatHeldTheLevelStayWithinTheirFewAllocations) {
  GameState g;
  g.world = World::create("E1M1", testkit::grid_level(4, 4, {.sprites_per_room = 2}));
  g.triggers = Triggers::create(g.world);
  g.player.sector = 0;
  sync_sprite_state(g);
  auto bytes = encode_game_save(g, "E1M1 0:00");
  ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
  const Resources resources;
  GameState live;
  GameState spare;
  for (int load = 0; load < 6; ++load) {
    Result<void> loaded;
    const Counts c =
        count_during([&] { loaded = decode_game_save_into(resources, *bytes, spare); });
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
    if (load >= 4) {
      EXPECT_LE(c.allocations, 4u) << "load " << load;
    }
    std::swap(live, spare);
  }
}

// The frame hands its encoded save to the writer thread as it is: neither the bytes nor the
// path are copied on the frame, and the buffer is freed on the writer's thread.
TEST(SaveAllocation, HandingASaveToTheWriterAllocatesNothing) {
  testkit::ScratchDir dir;
  SaveWriter writer;
  writer.submit(dir / "SAVE1.GWS", Bytes(4096, 1), 1);  // starts the thread
  writer.wait_idle();
  for (int save = 0; save < 3; ++save) {
    std::filesystem::path path = dir / "SAVE1.GWS";
    Bytes bytes(4096, static_cast<std::uint8_t>(save));
    const Counts c = count_during([&] { writer.submit(std::move(path), std::move(bytes), 1); });
    EXPECT_EQ(c.allocations, 0u) << "save " << save;
    EXPECT_EQ(c.frees, 0u) << "save " << save;
    writer.wait_idle();
    ASSERT_TRUE(writer.take_outcome()->result.has_value());
  }
}

}  // namespace
}  // namespace gw::save_alloc_test
