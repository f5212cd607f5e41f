// Plan, tile, voxel and menu pictures: topdown, sheet, tile, vox-test, menu-shot, and the
// pieces they draw with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/art.h"
#include "engine/map.h"
#include "engine/voxel.h"

namespace gw {

class ToolArgs;

void tool_topdown(const ToolArgs& args);
void tool_sheet(const ToolArgs& args);
void tool_tile(const ToolArgs& args);
void tool_vox_test(const ToolArgs& args);
void tool_menu_shot(const ToolArgs& args);

// The largest side of a picture a tool writes.
inline constexpr std::size_t MAX_PICTURE_SIDE = 16384;
// `PicAnm { frames: 3, anim_type: 2, xoffset: 0, yoffset: -4, speed: 4, view: 0 }`.
std::string debug_form(const PicAnm& picanm);
// Plots a line from (x0, y0) to (x1, y1) into a size x size picture in 0x40FF40, point by
// point, points outside the picture skipped.
void draw_line(std::span<std::uint32_t> pixels, std::size_t size, double x0, double y0, double x1,
               double y1);
// A tile as width x height row-major pixels through shade row 0 of `table` (index 255
// included); `tile_to_rgb_step` is pixel i of it.
std::vector<std::uint32_t> tile_to_rgb(const Tile& tile, const ShadeTable& table);
std::uint32_t tile_to_rgb_step(const Tile& tile, const ShadeTable& table, std::size_t i);
// The walls of the vox-test room from its corners, in order.
std::vector<Wall> build_vox_test_items(
    std::span<const std::pair<std::int32_t, std::int32_t>> corners);
// A voxel model's x, y, z sizes and pivots; none for an empty slot. An index past the list
// stops the tool.
using VoxelDescription =
    std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::tuple<double, double, double>>;
std::optional<VoxelDescription> table_entry_at(std::span<const VoxelSlot> voxels,
                                               std::size_t index);

}  // namespace gw
