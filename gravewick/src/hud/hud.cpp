#include "gravewick/hud/hud.h"

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "engine/numeric.h"
#include "engine/render.h"
#include "engine/text.h"
#include "game/game.h"
#include "game/inventory.h"
#include "game/play/view.h"
#include "game/resources.h"
#include "game/weapon_defs.h"
#include "game/weapons.h"
#include "gravewick/hud/bitmap_font.h"

namespace gw {
namespace {

// Tile fonts the HUD writes in.
constexpr std::uint32_t MESSAGE_FONT = 1;
constexpr std::uint32_t SMALL_FONT = 3;

// The virtual space the tile-drawn parts are placed in.
constexpr double VIRTUAL_WIDTH = 320.0;
constexpr double VIRTUAL_HEIGHT = 200.0;

// A point in virtual units.
struct VirtualPoint {
  double x = 0.0;
  double y = 0.0;
};

// A bitmap-font text of the minimal HUD: `x` marks from the left edge (or the right edge, for
// text that ends there), its top `above_bottom` marks above the bottom edge, each font pixel
// `size` marks.
struct MarkText {
  std::int32_t x = 0;
  std::int32_t above_bottom = 0;
  std::int32_t size = 1;
};

// Where the HUD draws. The parts drawn with tiles are in virtual units (320 x 200); the
// crosshair and the bitmap-font parts in marks, the pixel size `hud_scale` gives.
struct HudLayout {
  struct Crosshair {
    std::int32_t arm = 0;  // marks either side of the centre
  } crosshair;
  struct StatusBar {
    double digits_below_top = 0.0;  // the digits' top, below the bar's
    double health_right = 0.0;      // where the health digits end
    double ammo_right = 0.0;
    double key_icon_y = 0.0;
    double key_icon_step = 0.0;  // key k's icon sits (7 - k) steps left of the panel's gap
    double key_panel_gap = 0.0;
    VirtualPoint armour;
  } status_bar;
  struct Item {
    VirtualPoint icon_centre;
    double icon_box = 0.0;  // the icon fits a square this wide and is never enlarged
    double text_right = 0.0;
    double text_y = 0.0;
  } item;
  struct Powerups {
    double right = 0.0;  // where each line ends
    double top = 0.0;
    double line = 0.0;
    double below_debug = 0.0;  // the gap under the debug lines where they would meet
  } powerups;
  double centre_x = 0.0;  // the line the air gauge and the message are centred on
  double air_y = 0.0;
  double message_y = 0.0;
  // Over an open menu the message's top lies this far below the menu's lowest line of text,
  // where it fits above the bottom of the screen.
  double message_below_menu = 0.0;
  // Marks kept clear at either side of the message: a message wider than the rest of the
  // frame is drawn smaller, down to one pixel per font pixel, and below that wrapped at its
  // blanks onto lines `message_line_gap` font pixels apart.
  std::int32_t message_margin = 0;
  std::int32_t message_line_gap = 0;
  struct Minimal {
    MarkText health;
    MarkText armour;
    MarkText ammo;  // `x` from the right edge, where the number ends
    // Key k's mark: columns from `keys_left` marks left of the middle plus (k - 1) steps,
    // `key_width` wide; rows from `key_top` to `key_bottom` marks above the bottom edge.
    std::int32_t keys_left = 0;
    std::int32_t key_step = 0;
    std::int32_t key_width = 0;
    std::int32_t key_top = 0;
    std::int32_t key_bottom = 0;
  } minimal;
  std::int32_t glyph_advance = 0;  // marks a bitmap-font character takes per font pixel
  std::int32_t debug_margin = 0;   // marks around the debug lines, which are `debug_line` apart
  std::int32_t debug_line = 0;
  std::int32_t bitmap_message_y = 0;
  std::int32_t death_notice_size = 0;
};

constexpr HudLayout HUD_LAYOUT{
    .crosshair = {.arm = 2},
    .status_bar = {.digits_below_top = 3,
                   .health_right = 33,
                   .ammo_right = 66,
                   .key_icon_y = 189,
                   .key_icon_step = 10,
                   .key_panel_gap = 2,
                   .armour = {72, 190}},
    .item = {.icon_centre = {288, 188}, .icon_box = 18, .text_right = 318, .text_y = 166},
    .powerups = {.right = 316, .top = 4, .line = 8, .below_debug = 2},
    .centre_x = 160,
    .air_y = 150,
    .message_y = 14,
    .message_below_menu = 4,
    .message_margin = 1,
    .message_line_gap = 2,
    .minimal = {.health = {.x = 4, .above_bottom = 14, .size = 2},
                .armour = {.x = 40, .above_bottom = 10, .size = 1},
                .ammo = {.x = 4, .above_bottom = 14, .size = 2},
                .keys_left = 28,
                .key_step = 8,
                .key_width = 6,
                .key_top = 8,
                .key_bottom = 3},
    .glyph_advance = 6,
    .debug_margin = 2,
    .debug_line = 9,
    .bitmap_message_y = 20,
    .death_notice_size = 2,
};

// A screen tint: how far (per unit of the flash that causes it) and towards which colour.
struct Tint {
  double strength = 0.0;
  std::uint32_t colour = 0;
};
constexpr Tint DAMAGE_TINT{.strength = 0.6, .colour = 0xFF0000};
constexpr Tint PICKUP_TINT{.strength = 0.12, .colour = 0xFFE678};

constexpr std::uint32_t HEALTH_COLOUR = 0xD02020;
constexpr std::uint32_t ARMOR_COLOUR = 0x4080FF;
constexpr std::uint32_t AMMO_COLOUR = 0x4060FF;
constexpr std::uint32_t DEBUG_COLOUR = 0xFFFF60;
constexpr std::uint32_t MESSAGE_COLOUR = 0xFFFFFF;
constexpr std::uint32_t DEATH_COLOUR = 0xFF3030;
constexpr std::string_view DEATH_NOTICE = "YOU ARE DEAD - PRESS E";

std::size_t code_points(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();) {
    next_code_point(text, i);
    ++n;
  }
  return n;
}

std::int32_t to_i32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

std::int32_t to_i32(std::size_t v) {
  return v > static_cast<std::size_t>(INT32_MAX) ? INT32_MAX : static_cast<std::int32_t>(v);
}

// The frame the HUD draws into (w x h pixels, row-major) with the tiles and shade tables it
// draws with, and the size of a mark in pixels. Tiles and tile-font texts are drawn at scale
// 1 (unless given), shade 0 and palette 0.
struct HudFrame {
  std::span<std::uint32_t> px;
  std::size_t w;
  std::size_t h;
  const TileSet& tiles;
  ShadeTableList tables;
  std::int32_t u;

  HudFrame(std::span<std::uint32_t> frame, std::size_t width, std::size_t height,
           const Resources& resources, ShadeTableList shade_tables)
      : px(frame),
        w(width),
        h(height),
        tiles(resources.tiles),
        tables(shade_tables),
        u(hud_scale(height)) {}

  std::int64_t width() const { return static_cast<std::int64_t>(w); }
  std::int64_t height() const { return static_cast<std::int64_t>(h); }
  // A number of marks in pixels.
  std::int64_t marks(std::int64_t n) const { return n * u; }

  void set(std::int64_t x, std::int64_t y, std::uint32_t colour) const {
    if (x < 0 || y < 0) return;
    const auto ux = static_cast<std::size_t>(x);
    const auto uy = static_cast<std::size_t>(y);
    if (ux >= w || uy >= h) return;
    const std::size_t i = uy * w + ux;
    if (i < px.size()) px[i] = colour;
  }
  void fill_rect(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                 std::uint32_t colour) const {
    for (std::int64_t y = y0; y < y1; ++y)
      for (std::int64_t x = x0; x < x1; ++x) set(x, y, colour);
  }

  bool has_tile(std::int32_t n) const { return !tiles.get(n).pixels.empty(); }
  void tile(std::int32_t n, double x, double y, Anchor anchor, double scale = 1.0) const {
    draw_tile(px, w, h, tiles, tables, n, x, y, anchor, scale, 0, 0);
  }
  void number(std::int32_t base_tile, std::int32_t value, double right, double y) const {
    draw_number(px, w, h, tiles, tables, base_tile, value, right, y);
  }
  double text_width_of(std::uint32_t font, std::string_view text) const {
    return text_width(tiles, font, text, 1.0);
  }
  void text(std::uint32_t font, std::string_view text, double x, double y, Anchor anchor,
            double scale = 1.0) const {
    draw_text(px, w, h, tiles, tables, font, text, x, y, anchor, scale, 0, 0);
  }
  // A text pinned right that ends at virtual x `right`.
  void text_ending_at(std::uint32_t font, std::string_view text, double right, double y) const {
    this->text(font, text, right - text_width_of(font, text), y, Anchor::Right);
  }
  // A text centred on virtual x `centre`, pinned to the middle.
  void text_centred_on(std::uint32_t font, std::string_view text, double centre, double y) const {
    this->text(font, text, centre - text_width_of(font, text) / 2.0, y, Anchor::Centre);
  }
  void bitmap_text(std::int64_t x, std::int64_t y, std::int64_t size, std::uint32_t colour,
                   std::string_view text) const {
    draw_bitmap_text(px, w, h, to_i32(x), to_i32(y), to_i32(size), colour, text);
  }
  // The pixels a bitmap-font text of `characters` takes at a font pixel of `size` marks.
  std::int64_t bitmap_width(std::size_t characters, std::int32_t size) const {
    return marks(HUD_LAYOUT.glyph_advance) * size * static_cast<std::int64_t>(characters);
  }
  // Pixels per virtual unit.
  double unit() const { return static_cast<double>(h) / VIRTUAL_HEIGHT; }
};

// The end of the line of `text` that starts at byte `begin`: the most pieces (the parts
// between separators `gap`) whose run from `begin` `fits`, and always at least one.
template <class Fits>
std::size_t line_end(std::string_view text, std::size_t begin, std::string_view gap,
                     const Fits& fits) {
  std::size_t end = text.find(gap, begin);
  if (end == std::string_view::npos) end = text.size();
  while (end != text.size()) {
    std::size_t next = text.find(gap, end + gap.size());
    if (next == std::string_view::npos) next = text.size();
    if (!fits(text.substr(begin, next - begin))) break;
    end = next;
  }
  return end;
}

// A HUD text formatted into a buffer on the stack (the heap only past 500 bytes), so the
// texts of a frame allocate nothing.
struct HudText {
  fmt::memory_buffer buf;
  template <class... Args>
  std::string_view operator()(fmt::format_string<Args...> format, Args&&... args) {
    buf.clear();
    fmt::format_to(fmt::appender(buf), format, std::forward<Args>(args)...);
    return {buf.data(), buf.size()};
  }
};

// The signed floor shade of the player's sector halved toward zero; 0 outside the sectors.
std::int32_t player_floor_shade(const GameState& game) {
  const std::int32_t s = game.player.sector;
  if (s < 0 || static_cast<std::size_t>(s) >= game.world.sectors.size()) return 0;
  return game.world.sectors[static_cast<std::size_t>(s)].floor.shade / 2;
}

// The ammunition of the current weapon, or none for the Hay Hook and row 0 (and rows outside
// the table).
std::optional<std::int32_t> current_ammo(const Arsenal& arsenal) {
  if (arsenal.current <= HAY_HOOK_ROW || arsenal.current >= WEAPON_DEFS.size()) return std::nullopt;
  const std::uint64_t type = WEAPON_DEFS[arsenal.current].ammo_type;
  if (type >= arsenal.ammo.size()) return std::nullopt;
  return arsenal.ammo[type];
}

std::int32_t armor_total(const Player& p, bool& any) {
  std::int64_t total = 0;
  any = false;
  for (std::int32_t a : p.armor) {
    total += a;
    if (a > 0) any = true;
  }
  return to_i32(total);
}

std::int32_t ceil_i32(double v) {
  return saturate_trunc<std::int32_t>(std::ceil(v));
}

// 1. The weapon, bobbing with the player's steps.
void draw_weapon(const HudFrame& f, const GameState& game, const Qav* weapon) {
  const Player& player = game.player;
  if (!weapon || player.dead) return;
  const double dx = std::sin(player.bob_phase / 2.0) * player.bob_amplitude / 64.0;
  const double dy = std::abs(std::sin(player.bob_phase)) * player.bob_amplitude / 64.0;
  draw_qav_frame(f.px, f.w, f.h, f.tiles, f.tables, *weapon, game.arsenal.anim_time, dx, dy,
                 std::max(0, player_floor_shade(game)));
}

// 2, 3. Moves every pixel a fraction c (capped at 0.8) of the way to the tint's colour, with c
// the flash times the tint's strength. Each channel's result depends only on its own byte, so
// the three 256-entry tables hold every result there is.
void tint(const HudFrame& f, double flash, const Tint& tint) {
  double c = flash * tint.strength;
  if (!(c > 0.01)) return;
  c = std::min(c, 0.8);
  std::array<std::array<std::uint32_t, 256>, 3> to{};
  for (std::size_t k = 0; k < 3; ++k) {
    const double t = (tint.colour >> (16 - 8 * k)) & 0xFF;
    for (std::size_t v = 0; v < 256; ++v) {
      const double x = static_cast<double>(v);
      to[k][v] = saturate_trunc<std::uint32_t>(x + (t - x) * c) << (16 - 8 * k);
    }
  }
  const std::size_t n = std::min(f.px.size(), f.w * f.h);
  std::uint32_t* const px = f.px.data();
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 16384),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t i = range.begin(); i != range.end(); ++i) {
                        const std::uint32_t p = px[i];
                        px[i] = to[0][(p >> 16) & 0xFF] | to[1][(p >> 8) & 0xFF] | to[2][p & 0xFF];
                      }
                    });
}

// 4. The crosshair, on the row that the player's shot passes before any auto-aim. The view
// scales with its height, so the row in this frame is that of a view rendered at its height,
// whatever size the view was rendered at.
void draw_crosshair(const HudFrame& f, const Player& player, double y_stretch) {
  const std::int64_t cx = f.width() / 2;
  const VerticalView view = vertical_view(static_cast<double>(f.h), y_stretch, view_horiz(player));
  const std::int64_t cy = saturate_floor<std::int32_t>(view.row_of_slope(view_aim_slope(player)));
  const std::int64_t arm = f.marks(HUD_LAYOUT.crosshair.arm);
  const std::int32_t t = std::max(1, f.u / 2);
  for (std::int64_t i = -arm; i <= arm; ++i)
    for (std::int64_t k = 0; k < t; ++k) {
      f.set(cx + i, cy + k, CROSSHAIR_COLOUR);
      f.set(cx + k, cy + i, CROSSHAIR_COLOUR);
    }
}

// 5. The status bar with health, ammunition and the key panel, when the tiles have it.
bool draw_status_bar(const HudFrame& f, const GameState& game) {
  if (!f.has_tile(HUD_STATUS_BAR_TILE) || !f.has_tile(HUD_HEALTH_DIGIT_TILE)) return false;
  const HudLayout::StatusBar& at = HUD_LAYOUT.status_bar;
  const double top = VIRTUAL_HEIGHT - f.tiles.get(HUD_STATUS_BAR_TILE).height;
  f.tile(HUD_STATUS_BAR_TILE, 0.0, top, Anchor::Left);
  const double digits_y = top + at.digits_below_top;
  f.number(HUD_HEALTH_DIGIT_TILE, game.player.health, at.health_right, digits_y);
  if (const auto ammo = current_ammo(game.arsenal)) {
    f.number(HUD_AMMO_DIGIT_TILE, *ammo, at.ammo_right, digits_y);
  }
  if (!f.has_tile(HUD_KEY_PANEL_TILE)) return true;
  const Tile& panel = f.tiles.get(HUD_KEY_PANEL_TILE);
  f.tile(HUD_KEY_PANEL_TILE, VIRTUAL_WIDTH - panel.width, VIRTUAL_HEIGHT - panel.height,
         Anchor::Right);
  const double px = VIRTUAL_WIDTH - panel.width - at.key_panel_gap;
  for (std::int32_t k = 1; k <= 6; ++k)
    if (game.player.keys[static_cast<std::size_t>(k - 1)])
      f.tile(HUD_KEY_ICON_TILE - 1 + k, px - at.key_icon_step * (7 - k), at.key_icon_y,
             Anchor::Right);
  return true;
}

// 6. The selected inventory item: its icon and its charge.
void draw_item(const HudFrame& f, const GameState& game) {
  const HudLayout::Item& at = HUD_LAYOUT.item;
  const std::uint64_t sel = game.inventory.selected;
  if (sel >= ITEM_COUNT || !(game.inventory.amounts[sel] > 0.0)) return;
  const double amount = game.inventory.amounts[sel];
  if (const auto pic = picnum_for_type(game, HUD_ITEM_TYPES[sel]); pic && f.has_tile(*pic)) {
    const Tile& icon = f.tiles.get(*pic);
    const double iw = icon.width;
    const double ih = icon.height;
    const double t = std::min(at.icon_box / std::max(iw, ih), 1.0);
    f.tile(*pic, at.icon_centre.x - iw * t / 2.0, at.icon_centre.y - ih * t / 2.0, Anchor::Right,
           t);
  }
  HudText out;
  const std::string_view text =
      out("{} {}%{}", ITEM_NAMES[sel],
          saturate_round<std::int32_t>(amount / ITEM_FULL_AMOUNTS[sel] * 100.0),
          game.inventory.active[sel] && sel != ITEM_SURGEONS_KIT ? " ON" : "");
  f.text_ending_at(SMALL_FONT, text, at.text_right, at.text_y);
}

// A rectangle of pixels, [x0, x1) x [y0, y1).
struct PixelRect {
  std::int64_t x0 = 0;
  std::int64_t y0 = 0;
  std::int64_t x1 = 0;
  std::int64_t y1 = 0;
  bool meets(const PixelRect& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

// The debug lines (step 10): where each lies and what the frame shows of it.
struct DebugLines {
  std::string_view text;
  std::int64_t band_bottom = 0;  // the first row below the message's band
};

// Calls `line(text, y)` for each line of the debug text at the top left, broken at its double
// blanks into as many lines as the frame's width needs (a margin on both sides), with the
// pixel row of its top. The first line stays above the message; the lines after it go below
// the message's band, so that neither runs into the other.
template <class Line>
void for_each_debug_line(const HudFrame& f, const DebugLines& debug, const Line& line) {
  constexpr std::string_view GAP = "  ";
  const std::string_view text = debug.text;
  const std::int64_t margin = f.marks(HUD_LAYOUT.debug_margin);
  const std::int64_t room = f.width() - 2 * margin;
  const auto fit =
      static_cast<std::size_t>(std::max<std::int64_t>(room / f.marks(HUD_LAYOUT.glyph_advance), 1));
  std::int64_t y = margin;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t end =
        line_end(text, begin, GAP, [&](std::string_view t) { return code_points(t) <= fit; });
    line(text.substr(begin, end - begin), y);
    y += f.marks(HUD_LAYOUT.debug_line);
    if (begin == 0) y = std::max(y, debug.band_bottom + margin);
    begin = end == text.size() ? end : end + GAP.size();
  }
}

// The pixels a debug line takes with its shadow.
PixelRect debug_line_rect(const HudFrame& f, std::string_view line, std::int64_t y) {
  const std::int64_t x = f.marks(HUD_LAYOUT.debug_margin);
  const std::int64_t shadow = bitmap_text_shadow(f.u);
  return {x, y, x + f.bitmap_width(code_points(line), 1) + shadow,
          y + f.marks(BITMAP_GLYPH_HEIGHT) + shadow};
}

// The height of a tile font's band in virtual units: its tallest glyph.
double font_height(const HudFrame& f, std::uint32_t font) {
  double tallest = 0.0;
  for (std::uint32_t code = 32; code < 128; ++code)
    if (const auto g = font_glyph(f.tiles, font, code))
      tallest = std::max(tallest, g->offset + f.tiles.get(g->tile).height);
  return tallest;
}

// 7. The power-up timers, one line each; below the debug lines, when they are shown, where
// the two would meet.
void draw_powerups(const HudFrame& f, const Powerups& powerups,
                   const std::optional<DebugLines>& debug) {
  const HudLayout::Powerups& at = HUD_LAYOUT.powerups;
  const auto list = powerups.active();
  const auto line_text = [&](HudText& out, std::size_t i) {
    const auto& [name, seconds] = list.items[i];
    return out("{} {}", name, ceil_i32(seconds));
  };
  double top = at.top;
  if (debug && list.count > 0) {
    const double s = f.unit();
    const double left_edge = static_cast<double>(f.width()) - 320.0 * s;  // `Anchor::Right`
    double widest = 0.0;
    for (std::size_t i = 0; i < list.count; ++i) {
      HudText out;
      widest = std::max(widest, f.text_width_of(SMALL_FONT, line_text(out, i)));
    }
    const double depth = at.line * static_cast<double>(list.count - 1) + font_height(f, SMALL_FONT);
    const PixelRect block{saturate_floor<std::int64_t>(left_edge + (at.right - widest) * s),
                          saturate_floor<std::int64_t>(at.top * s),
                          saturate_floor<std::int64_t>(std::ceil(left_edge + at.right * s)),
                          saturate_floor<std::int64_t>(std::ceil((at.top + depth) * s))};
    bool meets = false;
    std::int64_t debug_bottom = 0;
    for_each_debug_line(f, *debug, [&](std::string_view line, std::int64_t y) {
      const PixelRect r = debug_line_rect(f, line, y);
      meets = meets || r.meets(block);
      debug_bottom = std::max(debug_bottom, r.y1);
    });
    if (meets) top = std::max(top, static_cast<double>(debug_bottom) / s + at.below_debug);
  }
  for (std::size_t i = 0; i < list.count; ++i) {
    HudText out;
    f.text_ending_at(SMALL_FONT, line_text(out, i), at.right,
                     top + at.line * static_cast<double>(i));
  }
}

// 8. The air gauge under water.
void draw_air(const HudFrame& f, const GameState& game) {
  if (!game.player.underwater || !(game.air < 20.0)) return;
  HudText out;
  const std::string_view text =
      game.air > 0.0 ? out("AIR {}", ceil_i32(game.air)) : std::string_view("DROWNING");
  f.text_centred_on(MESSAGE_FONT, text, HUD_LAYOUT.centre_x, HUD_LAYOUT.air_y);
}

// 9a. The armour beside the status bar.
void draw_status_armour(const HudFrame& f, const Player& player) {
  bool any_armor = false;
  const std::int32_t armor = armor_total(player, any_armor);
  if (!any_armor) return;
  HudText out;
  const VirtualPoint at = HUD_LAYOUT.status_bar.armour;
  f.text(SMALL_FONT, out("ARMOR {}", armor), at.x, at.y, Anchor::Left);
}

// 9b. The minimal HUD in the bitmap font: health, armour, ammunition and a mark per key.
void draw_minimal_hud(const HudFrame& f, const GameState& game) {
  const HudLayout::Minimal& at = HUD_LAYOUT.minimal;
  const Player& player = game.player;
  const auto place = [&](const MarkText& t, std::uint32_t colour, std::string_view text) {
    f.bitmap_text(f.marks(t.x), f.height() - f.marks(t.above_bottom), f.marks(t.size), colour,
                  text);
  };
  HudText out;
  place(at.health, HEALTH_COLOUR, out("{}", std::max(player.health, 0)));
  bool any_armor = false;
  const std::int32_t armor = armor_total(player, any_armor);
  if (any_armor) place(at.armour, ARMOR_COLOUR, out("ARMOR {}", armor));
  if (const auto ammo = current_ammo(game.arsenal)) {
    const std::string_view text = out("{}", *ammo);
    const std::int64_t x =
        f.width() - f.marks(at.ammo.x) - f.bitmap_width(code_points(text), at.ammo.size);
    f.bitmap_text(std::max<std::int64_t>(x, INT32_MIN), f.height() - f.marks(at.ammo.above_bottom),
                  f.marks(at.ammo.size), AMMO_COLOUR, text);
  }
  for (std::int64_t k = 1; k <= 7; ++k) {
    if (!player.keys[static_cast<std::size_t>(k - 1)]) continue;
    const std::int64_t x0 = f.width() / 2 - f.marks(at.keys_left) + f.marks(at.key_step) * (k - 1);
    f.fill_rect(x0, f.height() - f.marks(at.key_top), x0 + f.marks(at.key_width),
                f.height() - f.marks(at.key_bottom),
                KEY_SWATCH_COLOURS[static_cast<std::size_t>(k - 1)]);
  }
}

// The height of the message font's band in virtual units: its tallest glyph.
double message_font_height(const HudFrame& f) {
  return font_height(f, MESSAGE_FONT);
}

// The message at its own size (scale 1, or font pixels of one mark) on one line.
MessageFit own_message_size(const HudFrame& f) {
  return {.tile_font = f.has_tile(HUD_MESSAGE_FONT_TILE), .size = f.u};
}

// The pixels of the frame's width the message may take: all but a margin at either side.
double message_room(const HudFrame& f) {
  return static_cast<double>(f.width() - 2 * f.marks(HUD_LAYOUT.message_margin));
}

// The pixels a bitmap-font text of `characters` takes at font pixels `size` pixels wide.
std::int64_t bitmap_text_width(std::size_t characters, std::int32_t size) {
  return std::int64_t{HUD_LAYOUT.glyph_advance} * size * static_cast<std::int64_t>(characters);
}

// The advance of each character in the message font in virtual units (as `text_width` counts
// it), looked up once per message instead of once per character.
class MessageAdvances {
 public:
  explicit MessageAdvances(const TileSet& tiles) {
    for (std::uint32_t slot = 0; slot < FONT_GLYPHS; ++slot) {
      const auto glyph = font_glyph(tiles, MESSAGE_FONT, slot + 32);
      by_slot_[slot] = glyph ? tiles.get(glyph->tile).width + 1.0 : FONT_BLANK_ADVANCE;
    }
    below_space_ = by_slot_[0];  // codes below the space are drawn with its slot
  }
  double operator()(char32_t code) const {
    if (code == U' ') return FONT_BLANK_ADVANCE;
    if (code < U' ') return below_space_;
    return by_slot_[std::min<std::size_t>(code - U' ', FONT_GLYPHS - 1)];
  }

 private:
  std::array<double, FONT_GLYPHS> by_slot_{};
  double below_space_ = 0.0;
};

// The width of a text as the message measures it: the sum of its characters' advances, in
// virtual units in the message font, in characters in the bitmap font; `fits` tells whether
// that many take no more than the room at `fit`.
struct MessageMeasure {
  const MessageAdvances& advances;
  MessageFit fit;
  double unit = 1.0;  // pixels per virtual unit
  double room = 0.0;

  double advance(char32_t code) const { return fit.tile_font ? advances(code) : 1.0; }
  double sum(std::string_view text) const {
    double total = 0.0;
    for (std::size_t i = 0; i < text.size();) total += advance(next_code_point(text, i));
    return total;
  }
  bool fits(double width) const {
    if (fit.tile_font) return width * fit.scale * unit <= room;
    return static_cast<double>(bitmap_text_width(saturate_trunc<std::size_t>(width), fit.size)) <=
           room;
  }
};

// The lines of `message` wrapped at `m`, at most `max_lines` of them: on each line the most
// words that fit the room (a word wider than the room cut where it fills it), without the
// blanks at the breaks. Each line is found in one pass over it and the blanks after it.
std::vector<std::string> wrap_message(std::string_view message, const MessageMeasure& m,
                                      std::size_t max_lines) {
  std::vector<std::string> lines;
  const auto skip_blanks = [&](std::size_t i) {
    while (i < message.size() && message[i] == ' ') ++i;
    return i;
  };
  for (std::size_t begin = skip_blanks(0); begin < message.size() && lines.size() < max_lines;) {
    // The furthest blank (or the end) before which the line fits, and the furthest character
    // boundary: widths only grow, so the scan stops where the line first overflows.
    std::optional<std::size_t> word_end;
    std::size_t char_end = begin;
    double width = 0.0;
    std::size_t i = begin;
    while (true) {
      if (i == message.size() || message[i] == ' ') word_end = i;
      if (i == message.size()) break;
      std::size_t next = i;
      const double w = width + m.advance(next_code_point(message, next));
      if (!m.fits(w)) break;
      width = w;
      i = next;
      char_end = i;
    }
    std::size_t end = 0;
    if (word_end) {
      end = *word_end;
    } else {  // the first word alone is wider than the room: at least one character
      end = char_end;
      if (end == begin) next_code_point(message, end);
    }
    std::size_t last = end;
    while (last > begin && message[last - 1] == ' ') --last;
    lines.emplace_back(message.substr(begin, last - begin));
    begin = skip_blanks(end);
  }
  return lines;
}

// The message font's band height in pixels at `fit`, or the bitmap font's line step.
double message_line_pixels(const HudFrame& f, const MessageFit& fit);

// Lays `message` out for the frame: its own size where it fits the room; else the largest
// size at which it fits on one line, down to one pixel per font pixel (its own size when that
// is smaller); and below that, wrapped at that least size, keeping the lines the frame has
// rows for (and one more, so that a message taller than the frame is known to be).
MessageLayout lay_out(const HudFrame& f, std::string_view message) {
  const MessageAdvances advances(f.tiles);
  MessageLayout out{.w = f.w, .h = f.h, .fit = own_message_size(f)};
  MessageFit& fit = out.fit;
  MessageMeasure m{.advances = advances, .fit = fit, .unit = f.unit(), .room = message_room(f)};
  const double full = m.sum(message);
  const auto one_line = [&] {
    out.lines.emplace_back(message);
    return out;
  };
  if (fit.tile_font) {
    if (full * f.unit() <= m.room) return one_line();
    const double least = whole_texel_scale(f.h);
    fit.scale = m.room / (full * f.unit());
    if (fit.scale >= least) return one_line();
    fit.scale = least;
  } else {
    m.fit.size = fit.size;
    while (fit.size > 1 && !m.fits(full)) m.fit.size = --fit.size;
    if (m.fits(full)) return one_line();
  }
  fit.wrapped = true;
  m.fit = fit;
  const double step = message_line_pixels(f, fit);
  const std::size_t max_lines =
      step > 0.0 ? saturate_trunc<std::size_t>(static_cast<double>(f.h) / step) + 2 : 2;
  out.lines = wrap_message(message, m, max_lines);
  fit.lines = std::max<std::size_t>(1, out.lines.size());
  return out;
}

// The distance between the tops of two lines of the message and the height of all of it: in
// virtual units in the message font, in pixel rows (its shadow included) in the bitmap font.
double tile_message_line_step(const HudFrame& f, const MessageFit& fit) {
  return (message_font_height(f) + HUD_LAYOUT.message_line_gap) * fit.scale;
}
double tile_message_height(const HudFrame& f, const MessageFit& fit) {
  return static_cast<double>(fit.lines - 1) * tile_message_line_step(f, fit) +
         message_font_height(f) * fit.scale;
}
std::int64_t bitmap_message_line_step(const MessageFit& fit) {
  return std::int64_t{BITMAP_GLYPH_HEIGHT + HUD_LAYOUT.message_line_gap} * fit.size;
}
std::int64_t bitmap_message_height(const MessageFit& fit) {
  return static_cast<std::int64_t>(fit.lines - 1) * bitmap_message_line_step(fit) +
         std::int64_t{BITMAP_GLYPH_HEIGHT} * fit.size + bitmap_text_shadow(fit.size);
}

double message_line_pixels(const HudFrame& f, const MessageFit& fit) {
  if (fit.tile_font) return tile_message_line_step(f, fit) * f.unit();
  return static_cast<double>(bitmap_message_line_step(fit));
}

// Where the message is drawn: its top at virtual y `y` in the message font, or at pixel row
// `bitmap_row` in the bitmap font.
struct MessagePlace {
  double y = 0.0;
  std::int64_t bitmap_row = 0;
};

// The message's own place at the top of the screen (step 11).
MessagePlace hud_message_place(const HudFrame& f) {
  return {HUD_LAYOUT.message_y, f.marks(HUD_LAYOUT.bitmap_message_y)};
}

// The first pixel row below the message drawn at `fit` from `at`.
std::int64_t message_bottom(const HudFrame& f, const MessagePlace& at, const MessageFit& fit) {
  if (!fit.tile_font) return at.bitmap_row + bitmap_message_height(fit);
  return saturate_trunc<std::int64_t>(std::ceil((at.y + tile_message_height(f, fit)) * f.unit()));
}

// The first pixel row below the band the message is drawn in (step 11), whether or not a
// message shows: one line of the message font's tallest glyph, or of the bitmap font with its
// shadow; lower while a message shows wrapped onto more lines.
std::int64_t message_band_bottom(const HudFrame& f, const std::optional<MessageFit>& message) {
  const MessagePlace at = hud_message_place(f);
  const std::int64_t band = message_bottom(f, at, own_message_size(f));
  return message ? std::max(band, message_bottom(f, at, *message)) : band;
}

// 10. The debug line.
std::string_view debug_text(HudText& out, const GameState& game, double fps, RenderSize size) {
  const Player& player = game.player;
  return out("{:.0f} FPS  {}X{}  {}  KILLS {}/{}  X {:.0f} Y {:.0f} Z {:.0f} S {}", fps, size.width,
             size.height, game.world.name, game.kills, game.total_kills, player.x, player.y,
             player.z, player.sector);
}

void draw_debug_lines(const HudFrame& f, const DebugLines& debug) {
  for_each_debug_line(f, debug, [&](std::string_view line, std::int64_t y) {
    f.bitmap_text(f.marks(HUD_LAYOUT.debug_margin), y, f.u, DEBUG_COLOUR, line);
  });
}

// 11. The message at `fit`, from `at`, each line centred: in the game's message font when the
// tiles have it, else in the bitmap font.
void draw_message(const HudFrame& f, const MessageLayout& message, const MessagePlace& at) {
  const MessageFit& fit = message.fit;
  for (std::size_t i = 0; i < message.lines.size(); ++i) {
    const std::string_view line = message.lines[i];
    if (fit.tile_font) {
      const double x = HUD_LAYOUT.centre_x - f.text_width_of(MESSAGE_FONT, line) * fit.scale / 2.0;
      const double y = at.y + static_cast<double>(i) * tile_message_line_step(f, fit);
      f.text(MESSAGE_FONT, line, x, y, Anchor::Centre, fit.scale);
      continue;
    }
    const std::int64_t x = (f.width() - bitmap_text_width(code_points(line), fit.size)) / 2;
    const std::int64_t row =
        at.bitmap_row + static_cast<std::int64_t>(i) * bitmap_message_line_step(fit);
    f.bitmap_text(x, row, fit.size, MESSAGE_COLOUR, line);
  }
}

// The place below virtual y `above` where the message at `fit` ends above the bottom of the
// screen; none where it does not fit.
std::optional<MessagePlace> message_place_below(const HudFrame& f, double above,
                                                const MessageFit& fit) {
  const double y = above + HUD_LAYOUT.message_below_menu;
  if (fit.tile_font) {
    if (!(y + tile_message_height(f, fit) <= VIRTUAL_HEIGHT)) return std::nullopt;
    return MessagePlace{.y = y};
  }
  const auto row = saturate_trunc<std::int64_t>(std::ceil(y * f.unit()));
  if (row + bitmap_message_height(fit) > f.height()) return std::nullopt;
  return MessagePlace{.bitmap_row = row};
}

// 12. The death notice, centred, its top on the middle row.
void draw_death_notice(const HudFrame& f) {
  const std::int32_t size = HUD_LAYOUT.death_notice_size;
  const std::int64_t x = (f.width() - f.bitmap_width(code_points(DEATH_NOTICE), size)) / 2;
  f.bitmap_text(x, to_i32(f.h / 2), f.marks(size), DEATH_COLOUR, DEATH_NOTICE);
}

}  // namespace

std::int32_t hud_scale(std::size_t h) {
  return std::max(1, saturate_round<std::int32_t>(static_cast<double>(h) / 200.0));
}

namespace {
std::atomic<std::uint64_t> messages_laid_out_count{0};
}  // namespace

std::uint64_t messages_laid_out() {
  return messages_laid_out_count.load(std::memory_order_relaxed);
}

MessageLayout layout_message(std::size_t w, std::size_t h, const Resources& resources,
                             std::string_view message) {
  messages_laid_out_count.fetch_add(1, std::memory_order_relaxed);
  return lay_out(HudFrame(std::span<std::uint32_t>(), w, h, resources, {}), message);
}

void draw_message_over_menu(std::span<std::uint32_t> frame, std::size_t w, std::size_t h,
                            const Resources& resources, ShadeTableList tables,
                            const MessageLayout& message, double menu_bottom) {
  const HudFrame f(frame, w, h, resources, tables);
  draw_message(f, message,
               message_place_below(f, menu_bottom, message.fit).value_or(hud_message_place(f)));
}

void draw_message_over_menu(std::span<std::uint32_t> frame, std::size_t w, std::size_t h,
                            const Resources& resources, ShadeTableList tables,
                            std::string_view message, double menu_bottom) {
  draw_message_over_menu(frame, w, h, resources, tables, layout_message(w, h, resources, message),
                         menu_bottom);
}

void draw_hud(std::span<std::uint32_t> frame, std::size_t w, std::size_t h,
              const Resources& resources, ShadeTableList tables, const GameState& game,
              const Qav* weapon, bool show_debug, double fps, const MessageLayout* message,
              std::optional<RenderSize> render_size) {
  const HudFrame f(frame, w, h, resources, tables);
  draw_weapon(f, game, weapon);                                                  // 1
  tint(f, game.damage_flash, DAMAGE_TINT);                                       // 2
  tint(f, game.pickup_flash, PICKUP_TINT);                                       // 3
  draw_crosshair(f, game.player, render_size.value_or(RenderSize{}).y_stretch);  // 4
  const bool status_bar = draw_status_bar(f, game);                              // 5
  draw_item(f, game);                                                            // 6
  const std::optional<MessageFit> fit = message ? std::optional(message->fit) : std::nullopt;
  HudText debug_out;
  std::optional<DebugLines> debug;
  if (show_debug)
    debug = DebugLines{debug_text(debug_out, game, fps, render_size.value_or(RenderSize{w, h})),
                       message_band_bottom(f, fit)};
  draw_powerups(f, game.powerups, debug);  // 7
  draw_air(f, game);                       // 8
  if (status_bar) {                        // 9
    draw_status_armour(f, game.player);
  } else {
    draw_minimal_hud(f, game);
  }
  if (debug) draw_debug_lines(f, *debug);                        // 10
  if (message) draw_message(f, *message, hud_message_place(f));  // 11
  if (game.player.dead) draw_death_notice(f);                    // 12
}

void draw_hud(std::span<std::uint32_t> frame, std::size_t w, std::size_t h,
              const Resources& resources, ShadeTableList tables, const GameState& game,
              const Qav* weapon, bool show_debug, double fps,
              std::optional<std::string_view> message, std::optional<RenderSize> render_size) {
  const std::optional<MessageLayout> laid_out =
      message ? std::optional(layout_message(w, h, resources, *message)) : std::nullopt;
  draw_hud(frame, w, h, resources, tables, game, weapon, show_debug, fps,
           laid_out ? &*laid_out : nullptr, render_size);
}

}  // namespace gw
