// Encoding a save allocates its one buffer and nothing else, hash maps and a long title
// included.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "alloc_count.h"
#include "game/game.h"
#include "game/save/save_game.h"
#include "testkit/level_builder.h"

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

}  // namespace
}  // namespace gw::save_alloc_test
