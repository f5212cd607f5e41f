// A game state over a test kit level for the monster, damage and projectile tests: the
// world, its triggers, the per-sprite lists and each monster's health, home angle, idle
// animation and first AI state, as level start sets them up, over an archive that holds the
// animations the tests name.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/numeric.h"
#include "engine/rff.h"
#include "game/ai/dude_info.h"
#include "game/anim.h"
#include "game/game.h"
#include "game/play/level_start.h"
#include "game/play/spawn.h"
#include "game/play/tick.h"
#include "game/resources.h"
#include "testkit/map_writer.h"
#include "testkit/monster_fixtures.h"

namespace gw::test {

// The SEQ ids of the fixture effects: explosions, ricochet, impact, flames, blood and the
// projectiles' own.
inline const std::vector<std::uint32_t> FIXTURE_EFFECT_SEQS{3,  5,  22, 23, 24, 41,
                                                            44, 54, 55, 59, 68};

// Resources whose archive holds the effect SEQs and, for each type listed, the SEQs named by
// `suffixes` from its table row's SEQ base.
// With `level`, the archive also holds it as "TEST.MAP" for `level_state`.
inline Resources fixture_resources(const std::vector<std::int16_t>& types,
                                   const std::vector<std::string_view>& suffixes,
                                   const std::optional<Map>& level = std::nullopt) {
  testkit::RffBuilder rff;
  if (level) rff.add("TEST", "MAP", 0, testkit::write_map(*level));
  testkit::add_effect_seqs(rff, FIXTURE_EFFECT_SEQS);
  std::vector<std::uint16_t> bases;
  for (const std::int16_t t : types) {
    const auto info = dude_info(t);
    if (!info || std::find(bases.begin(), bases.end(), info->seq_base) != bases.end()) continue;
    bases.push_back(info->seq_base);
    testkit::add_monster_seqs(rff, info->seq_base, "T" + std::to_string(info->seq_base), suffixes);
  }
  Resources r;
  r.rff = open_rff(rff.build()).value();
  return r;
}

inline GameState fixture_state(const Resources& resources, Map map) {
  GameState g;
  g.skill = DEFAULT_SKILL;
  const auto start = std::make_tuple(map.start_x, map.start_y, map.start_z);
  const std::int16_t start_sector = map.start_sector;
  g.world = World::create("TEST", std::move(map));
  g.triggers = Triggers::create(g.world);
  g.anims = Anims::create(resources.rff);
  sync_sprite_state(g);
  g.player.x = std::get<0>(start);
  g.player.y = std::get<1>(start);
  g.player.z = std::get<2>(start);
  g.player.sector = start_sector;
  g.last_sector = start_sector;
  for (std::size_t i = 0; i < g.world.sprites.size(); ++i) {
    const Sprite& s = g.world.sprites[i];
    if (s.statnum == FREE_STATNUM || !is_enemy_type(s.lotag)) continue;
    const auto info = dude_info(s.lotag);
    if (!info) continue;
    SpriteRt& rt = g.world.sprite_rt[i];
    if (rt.health <= 0) rt.health = info->health;
    rt.home_ang = s.ang;
    if (const auto id = find_seq_by_suffix(g.anims, info->seq_base, "I1"))
      set_sprite_seq({g.world, g.anims, g.events, resources.rff}, i, *id);
    g.ai[i] = initial_ai_state(s.lotag);
  }
  return g;
}

// An open room of side 20000 with the player at (px, py) and one monster of `type` `distance`
// away from him along `bearing` (radians), at whole units.
inline GameState monster_at_bearing(const Resources& resources, std::int16_t type, std::int32_t px,
                                    std::int32_t py, double distance, double bearing) {
  return fixture_state(
      resources,
      testkit::open_room(20000, px, py,
                         {{.x = px + saturate_round<std::int32_t>(distance * std::cos(bearing)),
                           .y = py + saturate_round<std::int32_t>(distance * std::sin(bearing)),
                           .type = type}}));
}

// The level of `fixture_resources` started as the game starts a level.
inline GameState level_state(const Resources& resources) {
  return start_level(resources, "TEST", DEFAULT_SKILL).value();
}

// Runs `ticks` game ticks with no input.
inline void run_ticks(GameState& g, const Resources& resources, int ticks) {
  for (int t = 0; t < ticks; ++t) game_tick(g, resources, TickInput{});
}

// The positional sounds queued so far, in order.
inline std::vector<std::int32_t> positional_sounds(const GameState& g) {
  std::vector<std::int32_t> out;
  for (const GameEvent& e : g.events)
    if (const auto* p = std::get_if<GameEvent::PositionalSound>(&e.event)) out.push_back(p->sound);
  return out;
}

// Indexes of the sprites in use with this statnum.
inline std::vector<std::size_t> sprites_with_statnum(const GameState& g, std::int16_t statnum) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < g.world.sprites.size(); ++i)
    if (g.world.sprites[i].statnum == statnum) out.push_back(i);
  return out;
}

// Every named animation a monster of the fixture archive can play.
inline const std::vector<std::string_view> ALL_ANIMS{"I1", "M1", "A1", "R1",
                                                     "D1", "D2", "D3", "UP"};

// The id of the named SEQ of a type in the fixture archive (-100 when it has none).
inline std::int32_t seq_id(const GameState& g, std::int16_t type, std::string_view suffix) {
  return find_seq_by_suffix(g.anims, dude_info(type)->seq_base, suffix).value_or(-100);
}

// How many positional sounds with `id` the event queue holds.
inline std::size_t count_sound(const GameState& g, std::int32_t id) {
  const auto s = positional_sounds(g);
  return static_cast<std::size_t>(std::count(s.begin(), s.end(), id));
}

}  // namespace gw::test
