// Whole-game checks: each starts every level of the game archive as the game does and
// reports one property of it (monsters and voxel sprites in view from the start, sprites of
// chosen types near the start, slide sectors the trigger system froze); the noise check runs
// the levels it is given and reports how the player's health drops after a burst of fire.
#include "gravewick/tools/game_checks.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/collide.h"
#include "engine/map_flags.h"
#include "engine/numeric.h"
#include "engine/rff.h"
#include "game/ai/dude_info.h"
#include "game/game.h"
#include "game/play/level_start.h"
#include "game/play/view.h"
#include "game/resources.h"
#include "game/sector_motion.h"
#include "game/types.h"
#include "game/weapon_defs.h"
#include "gravewick/tools/common.h"
#include "gravewick/tools/text_forms.h"

namespace gw {
namespace {

// The tools' names of the AI states, by variant index.
constexpr std::string_view AI_STATE_NAMES[] = {"Dormant", "Rise",   "Flee",  "Idle", "Chase",
                                               "Attack",  "Recoil", "Dying", "Dead"};

// The view tests: eye above the feet, distance range [near, far), largest relative angle,
// aim point above the sprite's z, ray slack.
struct ViewTest {
  double eye = 14336.0;
  double near = 0.0;
  double far = 0.0;
  double max_angle = 0.0;
  double aim = 0.0;
  double slack = 16.0;
};
constexpr ViewTest DUDE_VIEW{14336.0, 300.0, 12000.0, 340.0, 6144.0, 16.0};
constexpr ViewTest VOXEL_VIEW{14336.0, 400.0, 3000.0, 180.0, 1024.0, 16.0};

constexpr double RADIANS_TO_DEGREES = 57.29577951308232;

Resources load_data(const ToolArgs& args) {
  return expect_load(load_resources(args.path("DATA")));
}

// Starts every level of the game archive (entries of type MAP in directory order) and hands
// each to `visit` with its map name; a level that does not start is skipped. Each state is
// released before the next level starts.
void for_each_level(const Resources& res,
                    const std::function<void(const std::string&, const GameState&)>& visit) {
  for (const RffEntry& e : res.rff.entries) {
    if (e.ext != "MAP") continue;
    Result<GameState> game = start_level_default_skill(res, e.name);
    if (!game) continue;
    visit(e.name, *game);
  }
}

// Where a sprite lies seen from the player start.
struct Bearing {
  double dx = 0.0;
  double dy = 0.0;
  double dist = 0.0;
  double rel = 0.0;  // -1024 .. 1024, 0 straight ahead
};

Bearing bearing(const Player& player, const Sprite& s) {
  Bearing b;
  b.dx = static_cast<double>(s.x) - player.x;
  b.dy = static_cast<double>(s.y) - player.y;
  b.dist = std::hypot(b.dx, b.dy);
  const double a = std::atan2(b.dy, b.dx) * RADIANS_TO_DEGREES / 360.0 * 2048.0;
  double r = std::fmod(a - player.angle + 1024.0, 2048.0);
  if (r < 0) r += 2048.0;
  b.rel = r - 1024.0;
  return b;
}

// True when a ray from the player's eye toward the aim point above the sprite gets within the
// slack of it, over the level's walls and planes alone.
bool ray_reaches(const GameState& game, const Sprite& s, const Bearing& b, const ViewTest& v) {
  const Player& p = game.player;
  const double eye_z = p.z - v.eye;
  const double aim_z = static_cast<double>(s.z) - v.aim;
  const HitResult hit = hitscan(game.world.sectors, game.world.walls, {}, p.x, p.y, eye_z, p.sector,
                                b.dx / b.dist, b.dy / b.dist, (aim_z - eye_z) / b.dist, b.dist);
  return hit.distance >= b.dist - v.slack;
}

// Distance range, then angle, then the ray, in that order.
bool in_view(const GameState& game, const Sprite& s, const Bearing& b, const ViewTest& v) {
  if (!(b.dist >= v.near && b.dist < v.far)) return false;
  if (std::abs(b.rel) > v.max_angle) return false;
  return ray_reaches(game, s, b, v);
}

std::string ai_text(const GameState& game, std::size_t sprite) {
  if (sprite >= game.ai.size()) return "None";
  const auto index = static_cast<std::size_t>(game.ai[sprite]);
  if (index >= std::size(AI_STATE_NAMES)) return "None";
  return fmt::format("Some({})", AI_STATE_NAMES[index]);
}

bool is_voxel_view(const Tile& tile) {
  return tile.picanm.view == TileView::VOXEL || tile.picanm.view == TileView::VOXEL_SPIN;
}

// The TYPE arguments, each a signed 16-bit decimal number.
std::vector<std::int16_t> parse_type_list(const ToolArgs& args) {
  std::vector<std::int16_t> types;
  for (const std::string& text : args.rest("TYPE")) {
    const std::optional<std::int16_t> t = parse_int<std::int16_t>(text);
    if (!t) stop_tool(fmt::format("type: \"{}\" is not a signed 16-bit number", text));
    types.push_back(*t);
  }
  return types;
}

bool is_slide_sector(const Sector& s) {
  return s.lotag == SECTOR_SLIDE_MARKED || s.lotag == SECTOR_SLIDE;
}

}  // namespace

// dude-visible: the monsters in view from each level's start.
void tool_dude_visible(const ToolArgs& args) {
  const Resources res = load_data(args);
  for_each_level(res, [](const std::string& name, const GameState& game) {
    const std::vector<Sprite>& sprites = game.world.sprites;
    for (std::size_t i = 0; i < sprites.size(); ++i) {
      const Sprite& s = sprites[i];
      if (s.statnum == FREE_STATNUM || !is_enemy_type(s.lotag)) continue;
      const Bearing b = bearing(game.player, s);
      if (!in_view(game, s, b, DUDE_VIEW)) continue;
      fmt::print("{} sprite {} type={} dist={:.0f} rel_ang={:.0f} ai={}\n", name, i, s.lotag,
                 b.dist, b.rel, ai_text(game, i));
    }
  });
}

// vox-visible: the voxel-drawn sprites in view from each level's start.
void tool_vox_visible(const ToolArgs& args) {
  const Resources res = load_data(args);
  for_each_level(res, [&res](const std::string& name, const GameState& game) {
    const std::vector<Sprite>& sprites = game.world.sprites;
    for (std::size_t i = 0; i < sprites.size(); ++i) {
      const Sprite& s = sprites[i];
      const Tile& tile = res.tiles.get(s.picnum);
      if (!is_voxel_view(tile) || !res.voxel_for_tile(s.picnum)) continue;
      if (s.statnum == FREE_STATNUM) continue;
      const Bearing b = bearing(game.player, s);
      if (!in_view(game, s, b, VOXEL_VIEW)) continue;
      fmt::print("{} sprite {} type={} pic={} rep={}x{} dist={:.0f} rel_ang={:.0f} view={}\n", name,
                 i, s.lotag, s.picnum, s.xrepeat, s.yrepeat, b.dist, b.rel, tile.picanm.view);
    }
  });
}

// dude-near: the sprites of the given types within RADIUS of each
// level's start.
void tool_dude_near(const ToolArgs& args) {
  const Resources res = load_data(args);
  const std::string& radius_text = args.text("RADIUS");
  const std::optional<double> radius = parse_real(radius_text);
  if (!radius) stop_tool(fmt::format("radius: \"{}\" is not a number", radius_text));
  const std::vector<std::int16_t> types = parse_type_list(args);

  for_each_level(res, [&](const std::string& name, const GameState& game) {
    const std::vector<Sprite>& sprites = game.world.sprites;
    const std::int32_t player_z = saturate_trunc<std::int32_t>(game.player.z);
    for (std::size_t i = 0; i < sprites.size(); ++i) {
      const Sprite& s = sprites[i];
      if (s.statnum == FREE_STATNUM) continue;
      if (std::find(types.begin(), types.end(), s.lotag) == types.end()) continue;
      const Bearing b = bearing(game.player, s);
      if (!(b.dist < *radius)) continue;
      const std::int32_t dz = wrapping_sub(s.z, player_z);
      const XSprite* x = game.world.xsprite_of(static_cast<std::int64_t>(i));
      fmt::print("{} sprite {} type={} dist={:.0f} rel_ang={:.0f} dz={} ambush={} deaf={}\n", name,
                 i, s.lotag, b.dist, b.rel, dz, x != nullptr && x->dude_ambush,
                 x != nullptr && x->dude_deaf);
    }
  });
}

// frozen-slides: per level, the slide sectors the slide check froze.
void tool_frozen_slides(const ToolArgs& args) {
  const Resources res = load_data(args);
  for_each_level(res, [](const std::string& name, const GameState& game) {
    std::size_t slides = 0;
    for (const Sector& s : game.world.sectors) slides += is_slide_sector(s) ? 1u : 0u;
    const std::vector<std::uint64_t> frozen = frozen_slide_sectors(game.triggers);
    if (frozen.empty()) return;
    fmt::print("{}: frozen {} of {} slide sectors\n", name, debug_form(frozen), slides);
  });
}

// noise-test: for each level named, the player takes the Drum Rifle (weapon 4)
// with 500 rounds and fires for one second from 0.5 s on, and the tool lists every drop of
// the player's health over 13 seconds, with its time: the monsters the shots woke coming to
// fight.
void tool_noise_test(const ToolArgs& args) {
  constexpr std::uint64_t WEAPON = weapon_row("Drum Rifle");
  constexpr std::int32_t ROUNDS = 500;
  constexpr int STEPS = 780;  // 13 s of frames of 1/60 s
  constexpr int FIRE_FROM = 30;
  constexpr int FIRE_UNTIL = 90;
  constexpr double FRAME = 1.0 / 60.0;
  const Resources res = load_data(args);
  for (const std::string& map : args.rest("MAP")) {
    GameState game = expect_with(start_level_default_skill(res, map), "map");
    game.arsenal.give_weapon(WEAPON, ROUNDS);
    game.arsenal.select_weapon(WEAPON);
    TickInput fire;
    fire.fire = true;
    const TickInput idle;
    std::int32_t last = game.player.health;
    std::vector<std::string> drops;
    for (int t = 0; t < STEPS; ++t) {
      run_fixed_steps(game, res, t >= FIRE_FROM && t < FIRE_UNTIL ? fire : idle, FRAME);
      game.events.clear();
      if (game.player.health < last) {
        drops.push_back(fmt::format("{:.1f}s:{}", t / 60.0, last - game.player.health));
        last = game.player.health;
      }
    }
    fmt::print("{}: {}\n", map, fmt::join(drops, " "));
  }
}

}  // namespace gw
