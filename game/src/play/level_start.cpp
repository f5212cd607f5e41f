#include "game/play/level_start.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/geom.h"
#include "engine/map_flags.h"
#include "engine/numeric.h"
#include "engine/rff.h"
#include "engine/text.h"
#include "game/ai/dude_info.h"
#include "game/anim.h"
#include "game/inventory.h"
#include "game/play/player.h"
#include "game/play/projectiles.h"
#include "game/play/spawn.h"
#include "game/resources.h"
#include "game/sector_motion.h"
#include "game/types.h"

namespace gw {

namespace {

// A sprite stands within its sector's planes when it lies at most this far outside them.
constexpr double STRAY_PLANE_SLACK = 256.0;
// The type that hides at level start unless the skill filter removed it (an exploding object).
constexpr std::int16_t HIDDEN_EXPLODER_TYPE = 459;
// The monster type that does not count towards the level's kills.
constexpr std::int16_t UNCOUNTED_DUDE_TYPE = 245;
// A face monster's eye lies at this fraction of its drawn height.
constexpr double DUDE_EYE_FRACTION = 0.85;
// Shown when neither a start sprite nor the map header puts the player inside a sector.
constexpr std::string_view NO_START_MESSAGE = "This level has no usable player start";

bool is_marker_type(std::int16_t type) {
  return type >= FIRST_MARKER_TYPE && type <= LAST_MARKER_TYPE;
}

bool hidden_at_start(std::int16_t statnum) {
  return std::ranges::find(STATS_HIDDEN_AT_START, statnum) != std::end(STATS_HIDDEN_AT_START);
}

// Step one of the sprite pass: the picture for each type, hidden markers, the skill and mode
// filter.
void sprite_pass(World& world, std::unordered_map<std::int16_t, std::int16_t>& pic_for_type,
                 std::int32_t skill) {
  const std::uint32_t skill_bit = 1u << std::clamp(skill, 0, 4);
  for (std::size_t i = 0; i < world.sprites.size(); ++i) {
    Sprite& s = world.sprites[i];
    pic_for_type.try_emplace(s.lotag, s.picnum);
    if (is_marker_type(s.lotag) || hidden_at_start(s.statnum)) s.cstat |= SpriteCstat::HIDDEN;
    if (s.extra > 0) {
      const XSprite* xs = world.xsprite_of(static_cast<std::int64_t>(i));
      if (xs != nullptr && ((xs->launch_skill & skill_bit) != 0 || xs->launch_single)) {
        free_sprite(s);
        continue;
      }
    }
    if (s.lotag == HIDDEN_EXPLODER_TYPE) s.cstat |= SpriteCstat::HIDDEN;
  }
}

// Where the player begins: a position, an angle in 2048 units and a sector.
struct StartPoint {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  double angle = 0.0;
  std::int32_t sector = 0;
};

StartPoint start_of(const Sprite& s) {
  return {static_cast<double>(s.x), static_cast<double>(s.y), static_cast<double>(s.z),
          static_cast<double>(s.ang), s.sectnum};
}

StartPoint header_start(const Map& map) {
  return {static_cast<double>(map.start_x), static_cast<double>(map.start_y),
          static_cast<double>(map.start_z), static_cast<double>(map.start_angle), map.start_sector};
}

bool within_planes(const World& world, std::int32_t sector, double x, double y, double z) {
  const PlaneHeights h = world.plane_heights_at(sector, x, y);
  return h.ceiling_z - STRAY_PLANE_SLACK <= z && z <= h.floor_z + STRAY_PLANE_SLACK;
}

// The sector that holds the point: its own sector when that contains (x, y); else, of the
// sectors that contain (x, y), the first whose planes hold z, or the first of all (one of
// several stacked rooms). None when no sector contains (x, y).
std::optional<StartPoint> settled(const World& world, StartPoint p) {
  if (world.has_sector(p.sector) && point_in_sector(world.sectors, world.walls, p.sector, p.x, p.y))
    return p;
  const auto count = static_cast<std::int32_t>(world.sectors.size());
  const std::vector<std::int32_t> holding = sectors_containing_point(world, 0, count, p.x, p.y);
  if (holding.empty()) return std::nullopt;
  const auto fit = std::ranges::find_if(
      holding, [&](std::int32_t s) { return within_planes(world, s, p.x, p.y, p.z); });
  p.sector = fit != holding.end() ? *fit : holding.front();
  return p;
}

// The player at the first start sprite left in play, else at the map header's start; a
// start whose point lies in no sector gives way to the header's. When neither lies in a
// sector the player stands at the start sprite (or the origin) as it is, and a message says
// the level has no usable start. The player stands on the floor of the sector found.
void place_player(GameState& game, const StartPoint& header) {
  const World& world = game.world;
  const std::optional<Sprite> sprite = find_player_start_in_use(world, 0);
  std::optional<StartPoint> chosen;
  if (sprite) chosen = settled(world, start_of(*sprite));
  if (!chosen) chosen = settled(world, header);
  StartPoint p;
  if (chosen) {
    p = *chosen;
  } else {
    if (sprite) p = start_of(*sprite);
    // A start outside the sector list is looked up by position, so that no later step
    // indexes a sector that does not exist.
    if (!world.has_sector(p.sector))
      p.sector = find_sector(world.sectors, world.walls, p.x, p.y, -1);
    push_message(game, NO_START_MESSAGE);
  }
  if (world.has_sector(p.sector)) p.z = world.plane_heights_at(p.sector, p.x, p.y).floor_z;
  Player& player = game.player;
  player.x = p.x;
  player.y = p.y;
  player.z = p.z;
  player.angle = wrap_angle_2048(p.angle);
  player.sector = p.sector;
}

// Every sector with an extension record at the end its state names.
void sectors_to_start_positions(GameState& game) {
  World& world = game.world;
  for (std::size_t s = 0; s < world.sectors.size(); ++s) {
    if (world.sectors[s].extra <= 0) continue;
    XSector* xs = world.xsector_of(static_cast<std::int64_t>(s));
    if (xs == nullptr) continue;
    const std::uint32_t t = xs->state != 0 ? 65536u : 0u;
    xs->busy = t;
    move_sector(game.triggers, world, s, t / 65536.0);
  }
}

void set_up_monsters(GameState& game, const Resources& resources) {
  World& world = game.world;
  const SeqTarget seq_target{world, game.anims, game.events, resources.rff};
  for (std::size_t i = 0; i < world.sprites.size(); ++i) {
    if (world.sprites[i].statnum == FREE_STATNUM) continue;
    const std::int16_t type = world.sprites[i].lotag;
    if (!is_enemy_type(type)) continue;
    const std::optional<DudeInfo> info = dude_info(type);
    if (!info) continue;
    SpriteRt& rt = world.sprite_rt[i];
    if (rt.health <= 0) rt.health = info->health;
    if (type != UNCOUNTED_DUDE_TYPE) game.total_kills += 1;
    Sprite& s = world.sprites[i];
    if ((s.cstat & SpriteCstat::KIND_MASK) == SpriteCstat::KIND_FACE) {
      const Tile& tile = resources.tiles.get(s.picnum);
      const double scale = s.yrepeat * 4.0;
      const double size = tile.height * scale;
      const double centre = (s.cstat & SpriteCstat::CENTRED) != 0 ? size / 2 : 0.0;
      const double offset = (tile.picanm.yoffset + s.yoffset) * scale;
      s.z = saturate_round<std::int32_t>(s.z + centre - offset);
      rt.eye = saturate_trunc<std::int32_t>(size * DUDE_EYE_FRACTION);
    }
    rt.home_ang = s.ang;
    if (auto id = find_seq_by_suffix(game.anims, info->seq_base, "I1")) {
      set_sprite_seq(seq_target, i, *id);
    }
    game.ai[i] = initial_ai_state(type);
  }
}

// Pickups, blocking sprites and monsters that lie outside their sector move into the sector
// that holds them.
void settle_stray_sprites(World& world) {
  const auto count = static_cast<std::int32_t>(world.sectors.size());
  std::vector<std::pair<std::size_t, std::int16_t>> moves;
  for (std::size_t i = 0; i < world.sprites.size(); ++i) {
    const Sprite& s = world.sprites[i];
    if (s.statnum == FREE_STATNUM || !world.has_sector(s.sectnum)) continue;
    if ((s.cstat & SpriteCstat::KIND_MASK) != SpriteCstat::KIND_FACE) continue;
    const bool pickup = pickup_info(static_cast<std::uint16_t>(s.lotag)).kind != PickupKind::None;
    if (!pickup && (s.cstat & SpriteCstat::BLOCKING) == 0 && !is_enemy_type(s.lotag)) continue;
    const double x = s.x;
    const double y = s.y;
    const double z = s.z;
    const bool inside = point_in_sector(world.sectors, world.walls, s.sectnum, x, y);
    if (inside && within_planes(world, s.sectnum, x, y, z)) continue;
    const std::vector<std::int32_t> candidates = sectors_containing_point(world, 0, count, x, y);
    std::int32_t target = s.sectnum;
    const auto fit = std::ranges::find_if(
        candidates, [&](std::int32_t c) { return within_planes(world, c, x, y, z); });
    if (fit != candidates.end()) {
      target = *fit;
    } else if (!candidates.empty() && !inside) {
      target = candidates.front();
    }
    if (target != s.sectnum) moves.emplace_back(i, static_cast<std::int16_t>(target));
  }
  for (const auto& [i, sector] : moves) world.sprites[i].sectnum = sector;
}

}  // namespace

Result<GameState> start_level(const Resources& resources, std::string_view name,
                              std::int32_t skill) {
  const std::string upper = ascii_upper(name);
  std::optional<Bytes> bytes = rff_read_by_name(resources.rff, upper + ".MAP");
  if (!bytes) return not_found("map " + std::string(name) + " not found");
  GW_TRY(Map map, parse_map(*bytes));

  GameState game;
  game.skill = skill;
  const StartPoint header = header_start(map);
  game.world = World::create(upper, std::move(map));
  World& world = game.world;
  sprite_pass(world, game.pic_for_type, skill);
  place_player(game, header);
  game.triggers = Triggers::create(world);
  sectors_to_start_positions(game);

  game.anims = Anims::create(resources.rff);
  const std::size_t n = world.sprites.size();
  game.ai.assign(n, AiState::Waiting);
  game.attack_cd.assign(n, 0.0);
  game.provoked.assign(n, false);
  game.sees.assign(n, false);
  if (const MapInfo* info = resources.ini.map_info(name)) game.level_messages = info->messages;

  game.last_sector = game.player.sector;
  // The view starts where the player looks from, so the first frame does not sweep in from
  // the origin.
  game.prev_view = {game.player.x, game.player.y, player_eye_z(game.player)};

  set_up_monsters(game, resources);
  settle_stray_sprites(world);
  reserve_flights(game);
  return game;
}

Result<GameState> start_level_default_skill(const Resources& resources, std::string_view name) {
  return start_level(resources, name, DEFAULT_SKILL);
}

std::vector<std::int32_t> sectors_containing_point(const World& world, std::int32_t first,
                                                   std::int32_t end, double x, double y) {
  std::vector<std::int32_t> out;
  const auto count = static_cast<std::int32_t>(
      std::min<std::size_t>(world.sectors.size(), static_cast<std::size_t>(INT32_MAX)));
  for (std::int32_t s = std::max(first, 0); s < std::min(end, count); ++s) {
    if (point_in_sector(world.sectors, world.walls, s, x, y)) out.push_back(s);
  }
  return out;
}

}  // namespace gw
