// Shared by the level-start, tick and trigger-effect tests: a resource set whose archive holds
// levels made by the level builder, and the game state started from one of them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/map.h"
#include "engine/rff.h"
#include "game/game.h"
#include "game/play/level_start.h"
#include "game/play/tick.h"
#include "game/resources.h"
#include "testkit/map_writer.h"
#include "testkit/rff_writer.h"

namespace gw::test {

// An archive entry besides the maps.
struct ExtraEntry {
  std::string full_name;
  Bytes data;
  std::uint32_t id = 0;
};

// A resource set whose GLOAM.RFF holds each map as NAME.MAP, plus `extra` entries.
inline Resources resources_with_maps(const std::vector<std::pair<std::string, Map>>& maps,
                                     const std::vector<ExtraEntry>& extra = {}) {
  testkit::RffBuilder rff;
  for (const auto& [name, map] : maps) rff.add_file(name + ".MAP", testkit::write_map(map));
  for (const ExtraEntry& e : extra) rff.add_file(e.full_name, e.data, e.id);
  Resources r;
  auto archive = open_rff(rff.build());
  EXPECT_TRUE(archive.has_value());
  if (archive) r.rff = std::move(*archive);
  return r;
}

inline Resources resources_with_map(const Map& map, const std::vector<ExtraEntry>& extra = {}) {
  return resources_with_maps({{"E1M1", map}}, extra);
}

// The level E1M1 of `resources`, started at skill 2; fails the test when it does not start.
inline GameState started(const Resources& resources) {
  Result<GameState> g = start_level_default_skill(resources, "E1M1");
  EXPECT_TRUE(g.has_value()) << (g ? "" : g.error().message);
  return g ? std::move(*g) : GameState{};
}

// Runs `n` ticks with the same input.
inline void run_ticks(GameState& game, const Resources& resources, const TickInput& input, int n) {
  for (int i = 0; i < n; ++i) game_tick(game, resources, input);
}

inline TickInput forward_input(double amount = 1.0) {
  TickInput in;
  in.forward = amount;
  return in;
}

inline TickInput use_input() {
  TickInput in;
  in.use = true;
  return in;
}

// How many events of kind Sound with that id the game queued.
inline int sound_count(const GameState& game, std::int32_t sound) {
  int n = 0;
  for (const GameEvent& e : game.events)
    if (const auto* s = std::get_if<GameEvent::Sound>(&e.event); s && s->sound == sound) ++n;
  return n;
}

template <class Kind>
int event_count(const GameState& game) {
  int n = 0;
  for (const GameEvent& e : game.events)
    if (std::holds_alternative<Kind>(e.event)) ++n;
  return n;
}

}  // namespace gw::test
