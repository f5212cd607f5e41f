// Rendering and simulation: shot, shotg, perf, scale-test, and the pieces of them that the
// tests check on their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/art.h"
#include "engine/map.h"
#include "engine/render.h"

namespace gw {

class ToolArgs;
struct GameState;
struct Resources;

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

}  // namespace gw
