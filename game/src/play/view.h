// Between the fixed 120 Hz simulation and the frame: the fixed-step driver, the
// interpolated camera and the frame's sprite list.
#pragma once

#include <vector>

#include "engine/render.h"
#include "game/records.h"

namespace gw {

struct GameState;
struct Resources;

// The longest frame time one call simulates, in seconds (30 ticks).
inline constexpr double MAX_FRAME_STEP = 0.25;
inline constexpr double TICK_SECONDS = 1.0 / 120.0;

// Adds the frame time to the step accumulator and runs one game tick per whole 1/120 s,
// recording before each tick the positions the next frame interpolates from; then decays the
// screen flashes. A negative or not-a-number frame time counts as 0. Turning and looking of
// frames that run no tick are kept for the next tick that runs.
void run_fixed_steps(GameState& game, const Resources& resources, const TickInput& input,
                     double frame_seconds);
// The same with `first` for the first tick that runs and `rest` for the frame's other ticks,
// so that a press already over when the frame began counts for one tick only. Only `first`'s
// turning and looking count.
void run_fixed_steps(GameState& game, const Resources& resources, const TickInput& first,
                     const TickInput& rest, double frame_seconds);

// The camera's `horiz` for where the player looks.
double view_horiz(const Player& player);

// The player's eye for this frame, between the view before the last tick and now.
Camera interpolated_view(const GameState& game);

// The frame's sprites in index order, animated, rotated to the camera and interpolated.
std::vector<RenderSprite> collect_render_sprites(const GameState& game, const Resources& resources,
                                                 const Camera& camera);
// The same into `out` (emptied first), keeping its storage.
void collect_render_sprites(const GameState& game, const Resources& resources, const Camera& camera,
                            std::vector<RenderSprite>& out);

}  // namespace gw
