// Weapon animation inspection: a QAV's header and, per frame, its callback, sound and the
// layers that show a tile.
#include "gravewick/tools/anim_tools.h"

#include <fmt/format.h>

#include <cstdint>
#include <string>

#include "engine/rff.h"
#include "game/anim.h"
#include "game/resources.h"
#include "gravewick/tools/common.h"

namespace gw {
namespace {

// One text per layer with a tile, in layer order, joined by " | ".
std::string format_qav_layers(const QavFrame& frame, const TileSet& tiles) {
  std::string out;
  for (const QavLayer& l : frame.layers) {
    if (l.tile <= 0) continue;
    const Tile& t = tiles.get(l.tile);
    if (!out.empty()) out += " | ";
    out += fmt::format("pic{}({}x{} off {},{}) @({},{}) z={:#x} stat={:#x} sh={} pal={}", l.tile,
                       t.width, t.height, t.picanm.xoffset, t.picanm.yoffset, l.x, l.y,
                       static_cast<std::uint32_t>(l.zoom), static_cast<std::uint32_t>(l.flags),
                       l.shade, l.pal);
  }
  return out;
}

}  // namespace

// qav: the animation NAME.QAV of the game archive.
void tool_qav(const ToolArgs& args) {
  const Resources res = expect_load(load_resources(args.path("DATA")));
  const std::string entry = args.text("NAME") + ".QAV";
  const auto bytes = rff_read_by_name(res.rff, entry);
  if (!bytes) stop_tool(fmt::format("{} not found", entry));
  const auto qav = parse_qav(*bytes);
  if (!qav) stop_tool(fmt::format("{} is not a QAV animation", entry));

  fmt::print("ticks={} dur={} origin=({},{}) frames={}\n", qav->ticks_per_frame, qav->duration,
             qav->origin_x, qav->origin_y, qav->frames.size());
  for (std::size_t i = 0; i < qav->frames.size(); ++i) {
    const QavFrame& f = qav->frames[i];
    fmt::print("{}: cb={} snd={} | {}\n", i, f.callback, f.sound, format_qav_layers(f, res.tiles));
  }
}

}  // namespace gw
