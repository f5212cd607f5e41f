// Data-inspection tools: archives and levels.
#include "gravewick/tools/inspect.h"

#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <vector>

#include "engine/fileio.h"
#include "engine/map.h"
#include "engine/rff.h"
#include "gravewick/tools/common.h"
#include "gravewick/tools/text_forms.h"

namespace gw {

// rff-list: the archive's version and its directory.
void tool_rff_list(const ToolArgs& args) {
  const RffArchive rff = expect_with(open_rff_file(args.path("FILE")), "open rff");
  fmt::print("version {:#x}, {} entries\n", rff.version, rff.entries.size());
  for (const RffEntry& e : rff.entries)
    fmt::print("{} id={:5} size={:8} flags={:#04x}\n", pad_text(e.full_name(), 12), e.id, e.size,
               e.flags);
}

// rff-extract: one entry, decoded, written to a file.
void tool_rff_extract(const ToolArgs& args) {
  // An archive that cannot be opened, a NAME that is not in it and an entry that cannot be read
  // all stop the tool before OUT is written, so a failed run leaves an existing OUT file as it
  // was.
  const RffArchive rff = expect_with(open_rff_file(args.path("RFF")), "open rff");
  const Bytes data = expect_some(rff_read_by_name(rff, args.text("NAME")), "entry not found");
  expect_write(write_file(args.path("OUT"), data));
}

// map-info: one line of header facts per level of the archive, in directory order.
void tool_map_info(const ToolArgs& args) {
  const RffArchive rff = expect_with(open_rff_file(args.path("RFF")), "open rff");
  for (const RffEntry& e : rff.entries) {
    // The extension is compared exactly, in capitals.
    if (e.ext != "MAP") continue;
    const Bytes bytes = expect_ok(rff_read_entry(rff, e));
    // A level that does not parse stops the whole tool: the lines of the levels before it stay
    // printed and the ones after it are not reached.
    const Map map = expect_with(parse_map(bytes), "parse");
    // At most four offsets are shown. The minimum is needed because first() must not be asked for
    // more elements than the span has: a level with one offset prints one.
    const std::span<const std::int16_t> first_sky =
        std::span(map.sky_offsets).first(std::min<std::size_t>(map.sky_offsets.size(), 4));
    const std::vector<std::int16_t> sky(first_sky.begin(), first_sky.end());
    // Each x count leaves out one element of its list, so a list of 5 prints 4. The subtraction is
    // unsigned and relies on every list holding at least one element.
    fmt::print(
        "{} v{:#06x} sectors={:4} walls={:5} sprites={:4} x={} {} {} start=({}, {}, {}) "
        "ang={} sect={} song={} sky={}\n",
        pad_text(e.full_name(), 10), map.version, map.sectors.size(), map.walls.size(),
        map.sprites.size(), map.xsectors.size() - 1, map.xwalls.size() - 1, map.xsprites.size() - 1,
        map.start_x, map.start_y, map.start_z, map.start_angle, map.start_sector,
        static_cast<std::int32_t>(map.song), debug_form(sky));
  }
}

}  // namespace gw
