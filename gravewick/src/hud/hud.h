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
#include <string>
#include <string_view>
#include <vector>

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

// How the on-screen message is drawn: in the message font at `scale`, or in the bitmap font
// with font pixels `size` pixels wide; on one line, or wrapped at its blanks onto `lines`
// lines.
struct MessageFit {
  bool tile_font = false;
  double scale = 1.0;
  std::int32_t size = 1;
  bool wrapped = false;
  std::size_t lines = 1;
};

// A message laid out for a frame w x h: whole within the frame's width, at its own size where
// that leaves a mark clear at either side, else smaller (the bitmap font by whole pixels), and
// wrapped at its blanks onto more lines where one line would need less than a pixel per font
// pixel. Only the lines the frame has rows for are kept (and one more, which tells a message
// taller than the frame), each no wider than the frame: what is kept, and the cost of drawing
// it, is bounded by the frame whatever the message's length.
struct MessageLayout {
  std::size_t w = 0;
  std::size_t h = 0;
  MessageFit fit;
  std::vector<std::string> lines;
};

// Lays `message` out for a frame w x h in the tiles of `resources`, in time linear in its
// length.
MessageLayout layout_message(std::size_t w, std::size_t h, const Resources& resources,
                             std::string_view message);
// How many times `layout_message` has run in this process, so that a test can see that a
// message shown for many frames is not laid out again in each.
std::uint64_t messages_laid_out();

// The on-screen message alone, over an open menu whose lowest line of text ends at virtual y
// `menu_bottom`: a little below that line where it fits above the bottom of the screen, else
// at the HUD's own place; in the game's message font when the tiles have it, else in the
// bitmap font; fitted to the frame's width as `draw_hud` fits it.
void draw_message_over_menu(std::span<std::uint32_t> frame, std::size_t w, std::size_t h,
                            const Resources& resources, ShadeTableList tables,
                            const MessageLayout& message, double menu_bottom);
// The same, laying the message out first.
void draw_message_over_menu(std::span<std::uint32_t> frame, std::size_t w, std::size_t h,
                            const Resources& resources, ShadeTableList tables,
                            std::string_view message, double menu_bottom);

// The view the HUD is drawn over: the size it was rendered at, for the debug line, and its
// vertical stretch, which with where the player looks places the crosshair.
struct RenderSize {
  std::size_t width = 0;
  std::size_t height = 0;
  double y_stretch = 1.0;
};

// Paints the overlay into `frame` (w x h, row-major). `weapon` is the current weapon
// animation or null; `message`, laid out for this frame's size, is drawn when given. The
// debug line shows `render_size`, the frame's own size when it is not given (a view rendered
// at the frame's size), and goes on in further lines where it is wider than the frame; the
// power-up lines go below it where the two would meet. The crosshair lies on the row of the
// view that the player's shot passes without auto-aim.
void draw_hud(std::span<std::uint32_t> frame, std::size_t w, std::size_t h,
              const Resources& resources, ShadeTableList tables, const GameState& game,
              const Qav* weapon, bool show_debug, double fps, const MessageLayout* message,
              std::optional<RenderSize> render_size = std::nullopt);
// The same, laying `message` out first (as `layout_message` does).
void draw_hud(std::span<std::uint32_t> frame, std::size_t w, std::size_t h,
              const Resources& resources, ShadeTableList tables, const GameState& game,
              const Qav* weapon, bool show_debug, double fps,
              std::optional<std::string_view> message,
              std::optional<RenderSize> render_size = std::nullopt);

}  // namespace gw
