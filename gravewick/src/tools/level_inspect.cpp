// Data-inspection tools over the loaded resource set: per-level survey, trigger channels,
// one sector in full, sprites near a point, voxel sprites and large tiles.
#include "gravewick/tools/level_inspect.h"

#include <fmt/format.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/map.h"
#include "engine/map_flags.h"
#include "engine/rff.h"
#include "game/resources.h"
#include "game/types.h"
#include "gravewick/tools/common.h"
#include "gravewick/tools/text_forms.h"

namespace gw {
namespace {

// The first step of every tool below. A set that does not load stops the tool here, so the callers
// use the result without a check.
Resources load_data(const ToolArgs& args) {
  return expect_load(load_resources(args.path("DATA")));
}

// The level MAP of the game archive: the entry "{MAP}.MAP", parsed.
Map load_level(const Resources& res, const ToolArgs& args) {
  // MAP is given without its extension and is looked up as typed: the name ABC asks for the entry
  // ABC.MAP.
  const std::string& name = args.text("MAP");
  auto bytes = rff_read_by_name(res.rff, name + ".MAP");
  // stop_tool does not return, which is what makes the dereference on the next line valid.
  if (!bytes) stop_tool(fmt::format("level {}.MAP not found", name));
  return expect_ok(parse_map(*bytes));
}

// Looks only at the view number in the tile's own record, not at whether a model exists for the
// tile. tool_survey counts by this test alone, while tool_find_vox also asks for a model, so the
// survey's count can be higher than the number of sprites find-vox lists.
bool is_voxel_view(const Tile& tile) {
  return tile.picanm.view == 6 || tile.picanm.view == 7;
}

// The sector types of 600 and above, in sector order.
std::vector<std::int16_t> collect_effect_sector_types(const std::vector<Sector>& sectors) {
  // Repeats are kept here; tool_survey puts the result into a set to drop them.
  std::vector<std::int16_t> types;
  for (const Sector& s : sectors)
    if (s.lotag >= FIRST_EFFECT_SECTOR_TYPE) types.push_back(s.lotag);
  return types;
}

// An object that both receives and sends on the channel matches once and so is printed once.
// Channel 0 is not special: it matches whatever has a 0 in either id.
bool on_channel(std::uint32_t rx_id, std::uint32_t tx_id, std::uint32_t channel) {
  return rx_id == channel || tx_id == channel;
}

}  // namespace

// survey: per level, room-over-room markers, path sectors and markers, voxel sprites
// and effect sector types.
void tool_survey(const ToolArgs& args) {
  const Resources res = load_data(args);
  for (const RffEntry& e : res.rff.entries) {
    if (e.ext != "MAP") continue;
    // An entry that cannot be read or parsed ends the survey at this level, with the earlier lines
    // already printed.
    const Bytes bytes = expect_ok(rff_read_entry(res.rff, e));
    const Map map = expect_ok(parse_map(bytes));

    // Builds "type:count" pairs parted by spaces, in the order of ROR_MARKER_TYPES. Each
    // comparison adds 0 or 1, and a type with no sprites still appears with a count of 0, so the
    // lines of different levels have the same fields.
    std::string links;
    for (std::int16_t type : ROR_MARKER_TYPES) {
      std::size_t n = 0;
      for (const Sprite& s : map.sprites) n += s.lotag == type;
      links += fmt::format("{}{}:{}", links.empty() ? "" : " ", type, n);
    }
    std::size_t path_sectors = 0;
    for (const Sector& s : map.sectors) path_sectors += s.lotag == SECTOR_PATH;
    std::size_t path_markers = 0, voxel_sprites = 0;
    for (const Sprite& s : map.sprites) {
      path_markers += s.lotag == PATH_MARKER_TYPE;
      voxel_sprites += is_voxel_view(res.tiles.get(s.picnum));
    }
    const auto types = collect_effect_sector_types(map.sectors);
    // The set sorts the types and merges repeats: sectors of type 604, 600 and 604 print as 600
    // and 604.
    const std::set<std::int16_t> type_set(types.begin(), types.end());
    fmt::print(
        "{:10} links={:3} path_sectors={:2} path_markers={:3} voxel_sprites={:3} "
        "sector_types={}\n",
        e.full_name(), links, path_sectors, path_markers, voxel_sprites, debug_form(type_set));
  }
}

// chan: the sectors, walls and sprites that receive or send on a channel.
void tool_chan(const ToolArgs& args) {
  const Resources res = load_data(args);
  const Map map = load_level(res, args);
  const auto channel = args.number<std::uint32_t>("CHANNEL");

  // In all three loops the lookup takes the number of the sector, wall or sprite itself, and the
  // printed number is that same index. One without extended data gives an empty result and is
  // passed over, since it has no channel ids to compare.
  for (std::size_t i = 0; i < map.sectors.size(); ++i) {
    const auto x = map.xsector(static_cast<std::int64_t>(i));
    if (!x || !on_channel(x->rx_id, x->tx_id, channel)) continue;
    fmt::print("sector {} type={} rx={} tx={} cmd={} push={} enter={} on={} off={} state={}\n", i,
               map.sectors[i].lotag, x->rx_id, x->tx_id, x->command, x->push, x->enter,
               x->trigger_on, x->trigger_off, x->state);
  }
  for (std::size_t i = 0; i < map.walls.size(); ++i) {
    const auto x = map.xwall(static_cast<std::int64_t>(i));
    if (!x || !on_channel(x->rx_id, x->tx_id, channel)) continue;
    fmt::print("wall {} type={} rx={} tx={} cmd={} push={} state={} sector-of?\n", i,
               map.walls[i].lotag, x->rx_id, x->tx_id, x->command, x->trigger_push, x->state);
  }
  for (std::size_t i = 0; i < map.sprites.size(); ++i) {
    const auto x = map.xsprite(static_cast<std::int64_t>(i));
    if (!x || !on_channel(x->rx_id, x->tx_id, channel)) continue;
    const Sprite& s = map.sprites[i];
    fmt::print(
        "sprite {} type={} sect={} pos=({},{},{}) rx={} tx={} cmd={} push={} prox={} pickup={} "
        "touch={} state={} busy={} wait={} data={}\n",
        i, s.lotag, s.sectnum, s.x, s.y, s.z, x->rx_id, x->tx_id, x->command, x->push, x->proximity,
        x->pickup, x->touch, x->state, x->busy_time, x->wait_time,
        debug_form(std::tuple{x->data1, x->data2, x->data3, x->data4}));
  }
}

// walls: one sector in full, its walls and the sprites in it (and every
// player start).
void tool_walls(const ToolArgs& args) {
  const Resources res = load_data(args);
  const Map map = load_level(res, args);
  const auto index = args.number<std::uint64_t>("SECTOR");
  // Checked before the level's list is indexed. The number is read as unsigned, so this one
  // comparison covers the whole range; with 10 sectors, 9 is the last one accepted.
  if (index >= map.sectors.size())
    stop_tool(fmt::format("sector {} out of range ({} sectors)", index, map.sectors.size()));
  const Sector& sector = map.sectors[index];

  fmt::print("sector {}: {}\n", index, debug_form(sector));
  if (const auto x = map.xsector(static_cast<std::int64_t>(index)))
    fmt::print("xsector: {}\n", debug_form(*x));

  // The end is summed in 64 bits so that the two fields cannot overflow their own narrower types.
  const std::int64_t end = std::int64_t{sector.wallptr} + sector.wallnum;
  for (std::int64_t w = sector.wallptr; w < end; ++w) {
    // The sector's wall range comes from the level data and may not fit the wall list. A range
    // running past the end prints the walls that exist and stops; a negative wallptr prints none.
    if (w < 0 || static_cast<std::uint64_t>(w) >= map.walls.size()) break;
    const Wall& wall = map.walls[static_cast<std::size_t>(w)];
    // Left empty for a wall without extended data, so the line shows that nothing is there rather
    // than a row of zeros that could be real values.
    std::optional<std::tuple<std::uint32_t, std::uint32_t, std::uint8_t>> ext;
    if (const auto x = map.xwall(w)) ext = std::tuple{x->rx_id, x->tx_id, x->state};
    fmt::print(
        "wall {}: ({},{}) next={} ns={} cstat={:#06x} pic={} over={} rep={}x{} pan={},{} "
        "shade={} pal={} lotag={} x={}\n",
        w, wall.x, wall.y, wall.nextwall, wall.nextsector, wall.cstat, wall.picnum, wall.overpicnum,
        wall.xrepeat, wall.yrepeat, wall.xpanning, wall.ypanning, wall.shade, wall.pal, wall.lotag,
        debug_form(ext));
  }

  for (std::size_t i = 0; i < map.sprites.size(); ++i) {
    const Sprite& s = map.sprites[i];
    // Player starts pass whatever sector they are in; the others must lie in the chosen one. The
    // sign is tested before the conversion to unsigned, so a sprite with a negative sector is
    // never compared as a huge number.
    if (s.lotag != PLAYER_START_TYPE &&
        (s.sectnum < 0 || static_cast<std::uint64_t>(s.sectnum) != index))
      continue;
    std::optional<std::tuple<std::int32_t, std::int32_t>> ext;
    if (const auto x = map.xsprite(static_cast<std::int64_t>(i)))
      ext = std::tuple{x->data1, x->data2};
    fmt::print("sprite {}: type={} pos=({},{},{}) sect={} pic={} cstat={:#x} rep={}x{} x={}\n", i,
               s.lotag, s.x, s.y, s.z, s.sectnum, s.picnum, s.cstat, s.xrepeat, s.yrepeat,
               debug_form(ext));
  }

  // These last two figures describe the whole level, not the chosen sector.
  std::size_t masked = 0;
  for (const Wall& w : map.walls) masked += (w.cstat & WallCstat::MASKED) != 0;
  fmt::print("visibility {}\n", map.visibility);
  fmt::print("masked walls total {}\n", masked);
}

// sprites: the sprites in the square of half-side R around (X, Y).
void tool_sprites(const ToolArgs& args) {
  const Resources res = load_data(args);
  const Map map = load_level(res, args);
  const auto cx = args.number<std::int32_t>("X");
  const auto cy = args.number<std::int32_t>("Y");
  // Both distance tests below are strict: with X 0 and R 100, a sprite at x 99 can be listed and
  // one at x 100 cannot. An R of 0 or less lists nothing.
  const auto r = args.number<std::int32_t>("R");

  for (std::size_t i = 0; i < map.sprites.size(); ++i) {
    const Sprite& s = map.sprites[i];
    // Differences taken exactly, so far-apart points never wrap into the square.
    if (std::llabs(std::int64_t{s.x} - cx) >= r || std::llabs(std::int64_t{s.y} - cy) >= r)
      continue;
    // Picks the sector whose ceiling and floor heights are shown as c and f. A negative sectnum
    // shows the heights of sector 0, and one past the list shows 0 and 0; the sect field still
    // prints the sprite's own number, so the two cases can be told apart.
    const std::size_t sect = s.sectnum < 0 ? 0 : static_cast<std::size_t>(s.sectnum);
    std::int32_t c = 0, f = 0;
    if (sect < map.sectors.size()) {
      c = map.sectors[sect].ceiling.z;
      f = map.sectors[sect].floor.z;
    }
    const Tile& tile = res.tiles.get(s.picnum);
    std::optional<std::tuple<std::uint32_t, std::uint32_t, std::int32_t, std::int32_t, std::int32_t,
                             std::uint8_t>>
        ext;
    if (const auto x = map.xsprite(static_cast<std::int64_t>(i)))
      ext = std::tuple{x->rx_id, x->tx_id, x->data1, x->data2, x->data3, x->state};
    fmt::print(
        "{}: sect={} [c={} f={}] type={} stat={} pos=({},{},{}) pic={} {}x{} view={} frames={} "
        "cstat={:#x} rep={}x{} pal={} shade={} x={}\n",
        i, s.sectnum, c, f, s.lotag, s.statnum, s.x, s.y, s.z, s.picnum, tile.width, tile.height,
        tile.picanm.view, tile.picanm.frames, s.cstat, s.xrepeat, s.yrepeat, s.pal, s.shade,
        debug_form(ext));
  }
}

// find-vox: the sprites drawn as voxel models.
void tool_find_vox(const ToolArgs& args) {
  const Resources res = load_data(args);
  const Map map = load_level(res, args);
  for (std::size_t i = 0; i < map.sprites.size(); ++i) {
    const Sprite& s = map.sprites[i];
    const Tile& tile = res.tiles.get(s.picnum);
    // Two conditions must hold: the tile's view asks for a voxel, and the resource set has a model
    // for the tile. A sprite that meets only the first is left out.
    if (!is_voxel_view(tile)) continue;
    const auto model = res.voxel_for_tile(s.picnum);
    if (!model) continue;
    fmt::print("{}: type={} pic={} vox={} view={} pos=({},{},{}) rep={}x{} cstat={:#x} ang={}\n", i,
               s.lotag, s.picnum, debug_form(model), tile.picanm.view, s.x, s.y, s.z, s.xrepeat,
               s.yrepeat, s.cstat, s.ang);
  }
}

// tiles-scan: the tiles with pixels at least MIN_W wide and MIN_H high.
void tool_tiles_scan(const ToolArgs& args) {
  const Resources res = load_data(args);
  const auto min_w = args.number<std::uint16_t>("MIN_W");
  const auto min_h = args.number<std::uint16_t>("MIN_H");
  const auto tiles = res.tiles.tiles();
  // The position in the list is the tile number that is printed. Both minimums are inclusive, and
  // a tile that has a size but no pixel data is skipped.
  for (std::size_t n = 0; n < tiles.size(); ++n) {
    const Tile& t = tiles[n];
    if (t.width >= min_w && t.height >= min_h && !t.pixels.empty())
      fmt::print("{}: {}x{}\n", n, t.width, t.height);
  }
}

}  // namespace gw
