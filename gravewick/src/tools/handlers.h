// One handler per developer tool, each taking the whole argument list (position 2 is the
// first argument after the tool name). Handlers print as they go and return when done; a
// failing step stops the tool (tools/common.h) and the dispatcher returns its status.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/art.h"
#include "engine/bytes.h"
#include "engine/map.h"
#include "engine/render.h"
#include "engine/voxel.h"
#include "game/game.h"
#include "game/resources.h"
#include "gravewick/tools/common.h"

namespace gw {

// Archive and level inspection (tools/inspect.cpp).
void tool_rff_list(const ToolArgs& args);
void tool_rff_extract(const ToolArgs& args);
void tool_map_info(const ToolArgs& args);

// Resource-set and level inspection (tools/level_inspect.cpp).
void tool_survey(const ToolArgs& args);
void tool_chan(const ToolArgs& args);
void tool_walls(const ToolArgs& args);
void tool_sprites(const ToolArgs& args);
void tool_find_vox(const ToolArgs& args);
void tool_tiles_scan(const ToolArgs& args);

// Weapon animations (tools/anim_tools.cpp).
void tool_qav(const ToolArgs& args);

// Music and movies (tools/media_tools.cpp).
void tool_midi_info(const ToolArgs& args);
void tool_midi_render(const ToolArgs& args);
void tool_smk_frames(const ToolArgs& args);
void tool_extract_cd(const ToolArgs& args);
void tool_extract_movies(const ToolArgs& args);
// The samples as little-endian byte pairs, in order: the PCM data of a WAV file.
Bytes concat_samples(std::span<const std::int16_t> samples);
// A duration in the short form 1.234567s, 850.5ms, 12µs or 800ns (exact, no trailing zeros).
std::string duration_text(std::chrono::nanoseconds d);

// Rendering and simulation (tools/render_tools.cpp).
void tool_shot(const ToolArgs& args);
void tool_shotg(const ToolArgs& args);
void tool_perf(const ToolArgs& args);
void tool_scale_test(const ToolArgs& args);
// `Camera { x: 1024.0, y: 512.5, z: 0.0, ang: 512.0, horiz: 0.0, sector: 3 }`.
std::string debug_form(const Camera& camera);
// The numbers of a comma-separated list, up to the first piece that is not a number.
std::vector<double> parse_f64_list(std::string_view text);
// The next number of such a list; none (and `ended` set) at its end.
std::optional<double> next_f64_field(std::string_view& rest, bool& ended);
// The render sprites of a map's sprites, one each, unanimated.
std::vector<RenderSprite> to_render_sprites(std::span<const Sprite> sprites,
                                            const Resources& resources);
// One render of the game state's view from `camera`, row-major.
std::vector<std::uint32_t> render_to_pixels(const GameState& game, const Resources& resources,
                                            const Camera& camera,
                                            std::span<const std::optional<ShadeTable>> tables,
                                            std::size_t width, std::size_t height);
// The first of eight directions from (x, y, z), an eighth of a turn apart from `base`, with
// a clear view of dist + 32 units; (false, the last direction) when none has one.
std::pair<bool, double> lookat_clear_angle(std::span<const Sector> sectors,
                                           std::span<const Wall> walls, double x, double y,
                                           double z, std::int32_t sector, double dist, double base);

// Whole-game checks (tools/game_checks.cpp).
void tool_dude_visible(const ToolArgs& args);
void tool_vox_visible(const ToolArgs& args);
void tool_dude_near(const ToolArgs& args);
void tool_frozen_slides(const ToolArgs& args);

// Plan, tile, voxel and menu pictures (tools/picture_tools.cpp).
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

// Whole-game checks: the noise check (tools/game_checks.cpp).
void tool_noise_test(const ToolArgs& args);

}  // namespace gw
