// The in-game overlay painted over the scaled view every frame: the weapon, the damage and
// pickup tints, the crosshair, the status bar (or the minimal bitmap-font HUD when the data
// have no status-bar tiles), the selected item, power-up timers, the air gauge, the debug
// line, the on-screen message and the death notice. It only reads the game state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "game/records.h"
#include "gravewick/hud/draw.h"

namespace gw {

struct GameState;
struct Resources;
struct Qav;

// Tiles of the status-bar layout.
inline constexpr std::int32_t HUD_STATUS_BAR_TILE = 2201;
inline constexpr std::int32_t HUD_HEALTH_DIGIT_TILE = 2190;  // digits 0..9 at 2190..2199
inline constexpr std::int32_t HUD_AMMO_DIGIT_TILE = 2240;    // digits 0..9 at 2240..2249
inline constexpr std::int32_t HUD_KEY_PANEL_TILE = 2173;
inline constexpr std::int32_t HUD_KEY_ICON_TILE = 2220;  // keys 1..6 at 2220..2225
// The capital A of tile font 1: when present the message is drawn in tile font 1.
inline constexpr std::int32_t HUD_MESSAGE_FONT_TILE = 4225;

// The sprite type whose tile is the icon of inventory item i.
inline constexpr std::array<std::int16_t, ITEM_COUNT> HUD_ITEM_TYPES{107, 118, 121, 125, 115};

// The marks of keys 1 to 7 in the minimal HUD.
inline constexpr std::array<std::uint32_t, 7> KEY_SWATCH_COLOURS{
    0xE0E0E0, 0x40C040, 0xFF4020, 0xC0C0FF, 0xA040FF, 0xFFFF60, 0xFF80FF};

inline constexpr std::uint32_t CROSSHAIR_COLOUR = 0xC0C0C0;

// The size in pixels of one HUD mark pixel: max(1, round(h / 200)).
std::int32_t hud_scale(std::size_t h);

// The on-screen message alone, over an open menu whose lowest line of text ends at virtual y
// `menu_bottom`: a little below that line where it fits above the bottom of the screen, else
// at the HUD's own place; in the game's message font when the tiles have it, else in the
// bitmap font; fitted to the frame's width as `draw_hud` fits it.
void draw_message_over_menu(std::span<std::uint32_t> frame, std::size_t w, std::size_t h,
                            const Resources& resources, ShadeTableList tables,
                            std::string_view message, double menu_bottom);

// The size the view was rendered at, for the debug line.
struct RenderSize {
  std::size_t width = 0;
  std::size_t height = 0;
};

// Paints the overlay into `frame` (w x h, row-major). `weapon` is the current weapon
// animation or null; `message` is drawn when given, whole within the frame: at its own size
// where that leaves a mark clear at either side, else smaller (the bitmap font by whole
// pixels), and wrapped at its blanks onto more lines where one line would need less than a
// pixel per font pixel. The debug line shows `render_size`, the frame's own size when it is
// not given (a view rendered at the frame's size), and goes on in further lines where it is
// wider than the frame.
void draw_hud(std::span<std::uint32_t> frame, std::size_t w, std::size_t h,
              const Resources& resources, ShadeTableList tables, const GameState& game,
              const Qav* weapon, bool show_debug, double fps,
              std::optional<std::string_view> message,
              std::optional<RenderSize> render_size = std::nullopt);

}  // namespace gw
