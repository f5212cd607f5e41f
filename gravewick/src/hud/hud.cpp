#include "gravewick/hud/hud.h"

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "engine/numeric.h"
#include "engine/text.h"
#include "game/game.h"
#include "game/inventory.h"
#include "game/resources.h"
#include "game/weapon_defs.h"

namespace gw {
namespace {

// Tile fonts the HUD writes in.
constexpr std::uint32_t MESSAGE_FONT = 1;
constexpr std::uint32_t SMALL_FONT = 3;

constexpr std::uint32_t HEALTH_COLOUR = 0xD02020;
constexpr std::uint32_t ARMOR_COLOUR = 0x4080FF;
constexpr std::uint32_t AMMO_COLOUR = 0x4060FF;
constexpr std::uint32_t DEBUG_COLOUR = 0xFFFF60;
constexpr std::uint32_t MESSAGE_COLOUR = 0xFFFFFF;
constexpr std::uint32_t DEATH_COLOUR = 0xFF3030;
constexpr std::string_view DEATH_NOTICE = "YOU ARE DEAD - PRESS E";

struct Frame {
  std::span<std::uint32_t> px;
  std::size_t w;
  std::size_t h;

  void set(std::int64_t x, std::int64_t y, std::uint32_t colour) const {
    if (x < 0 || y < 0) return;
    const auto ux = static_cast<std::size_t>(x);
    const auto uy = static_cast<std::size_t>(y);
    if (ux >= w || uy >= h) return;
    const std::size_t i = uy * w + ux;
    if (i < px.size()) px[i] = colour;
  }
};

bool tile_present(const TileSet& tiles, std::int32_t n) {
  return !tiles.get(n).pixels.empty();
}

std::size_t code_points(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();) {
    next_code_point(text, i);
    ++n;
  }
  return n;
}

std::int32_t to_i32(std::size_t v) {
  return v > static_cast<std::size_t>(INT32_MAX) ? INT32_MAX : static_cast<std::int32_t>(v);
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

// Moves every pixel a fraction c (capped at 0.8) of the way to `target`. Each channel's result
// depends only on its own byte, so the three 256-entry tables hold every result there is.
void tint(const Frame& f, double c, std::uint32_t target) {
  if (!(c > 0.01)) return;
  c = std::min(c, 0.8);
  std::array<std::array<std::uint32_t, 256>, 3> to{};
  for (std::size_t k = 0; k < 3; ++k) {
    const double t = (target >> (16 - 8 * k)) & 0xFF;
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

void draw_crosshair(const Frame& f, std::int32_t u) {
  const auto cx = static_cast<std::int64_t>(f.w / 2);
  const auto cy = static_cast<std::int64_t>(f.h / 2) - static_cast<std::int64_t>(f.h / 20);
  const std::int32_t t = std::max(1, u / 2);
  for (std::int64_t i = -2 * u; i <= 2 * u; ++i)
    for (std::int64_t k = 0; k < t; ++k) {
      f.set(cx + i, cy + k, CROSSHAIR_COLOUR);
      f.set(cx + k, cy + i, CROSSHAIR_COLOUR);
    }
}

void fill_rect(const Frame& f, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
               std::uint32_t colour) {
  for (std::int64_t y = y0; y < y1; ++y)
    for (std::int64_t x = x0; x < x1; ++x) f.set(x, y, colour);
}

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
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(total, INT32_MIN, INT32_MAX));
}

std::int32_t ceil_i32(double v) {
  return saturate_trunc<std::int32_t>(std::ceil(v));
}

// The debug line at (2u, 2u), broken at its double blanks into as many lines as the frame's
// width needs (a 2u margin on both sides), each line 9u below the one before.
void draw_debug_lines(std::span<std::uint32_t> frame, std::size_t w, std::size_t h, std::int32_t u,
                      std::string_view text) {
  constexpr std::string_view GAP = "  ";
  const std::int64_t room = static_cast<std::int64_t>(w) - 4 * std::int64_t{u};
  const auto fit = static_cast<std::size_t>(std::max<std::int64_t>(room / (6 * u), 1));
  std::int32_t y = 2 * u;
  std::size_t begin = 0;
  while (begin < text.size()) {
    // Take pieces while the line still fits; always at least one.
    std::size_t end = text.find(GAP, begin);
    if (end == std::string_view::npos) end = text.size();
    for (;;) {
      if (end == text.size()) break;
      std::size_t next = text.find(GAP, end + GAP.size());
      if (next == std::string_view::npos) next = text.size();
      if (code_points(text.substr(begin, next - begin)) > fit) break;
      end = next;
    }
    draw_bitmap_text(frame, w, h, 2 * u, y, u, DEBUG_COLOUR, text.substr(begin, end - begin));
    y += 9 * u;
    begin = end == text.size() ? end : end + GAP.size();
  }
}

}  // namespace

std::int32_t hud_scale(std::size_t h) {
  return std::max(1, saturate_round<std::int32_t>(static_cast<double>(h) / 200.0));
}

void draw_hud_message(std::span<std::uint32_t> frame, std::size_t w, std::size_t h,
                      const Resources& resources, ShadeTableList tables, std::string_view message) {
  const TileSet& tiles = resources.tiles;
  if (tile_present(tiles, HUD_MESSAGE_FONT_TILE)) {
    draw_text(frame, w, h, tiles, tables, MESSAGE_FONT, message,
              160.0 - text_width(tiles, MESSAGE_FONT, message, 1.0) / 2.0, 14.0, Anchor::Centre,
              1.0, 0, 0);
    return;
  }
  const std::int32_t u = hud_scale(h);
  const std::int64_t x =
      (static_cast<std::int64_t>(w) - static_cast<std::int64_t>(code_points(message)) * 6 * u) / 2;
  draw_bitmap_text(frame, w, h,
                   static_cast<std::int32_t>(std::clamp<std::int64_t>(x, INT32_MIN, INT32_MAX)),
                   20 * u, u, MESSAGE_COLOUR, message);
}

void draw_hud(std::span<std::uint32_t> frame, std::size_t w, std::size_t h,
              const Resources& resources, ShadeTableList tables, const GameState& game,
              const Qav* weapon, bool show_debug, double fps,
              std::optional<std::string_view> message, std::optional<RenderSize> render_size) {
  const Frame f{frame, w, h};
  const TileSet& tiles = resources.tiles;
  const Player& player = game.player;
  const Arsenal& arsenal = game.arsenal;
  const std::int32_t u = hud_scale(h);
  const auto W = static_cast<std::int64_t>(w);
  const auto H = static_cast<std::int64_t>(h);

  // 1. The weapon, bobbing with the player's steps.
  if (weapon && !player.dead) {
    const double phase = player.bob_phase;
    const double amplitude = player.bob_amplitude;
    const double dx = std::sin(phase / 2.0) * amplitude / 64.0;
    const double dy = std::abs(std::sin(phase)) * amplitude / 64.0;
    draw_qav_frame(frame, w, h, tiles, tables, *weapon, arsenal.anim_time, dx, dy,
                   std::max(0, player_floor_shade(game)));
  }

  // 2, 3. Tints over the view and the weapon.
  tint(f, game.damage_flash * 0.6, 0xFF0000);
  tint(f, game.pickup_flash * 0.12, 0xFFE678);

  // 4. Crosshair.
  draw_crosshair(f, u);

  const auto ammo = current_ammo(arsenal);

  // 5. Status bar.
  const bool status_bar =
      tile_present(tiles, HUD_STATUS_BAR_TILE) && tile_present(tiles, HUD_HEALTH_DIGIT_TILE);
  if (status_bar) {
    const double top = 200.0 - tiles.get(HUD_STATUS_BAR_TILE).height;
    draw_tile(frame, w, h, tiles, tables, HUD_STATUS_BAR_TILE, 0.0, top, Anchor::Left, 1.0, 0, 0);
    draw_number(frame, w, h, tiles, tables, HUD_HEALTH_DIGIT_TILE, player.health, 33.0, top + 3);
    if (ammo) draw_number(frame, w, h, tiles, tables, HUD_AMMO_DIGIT_TILE, *ammo, 66.0, top + 3);
    if (tile_present(tiles, HUD_KEY_PANEL_TILE)) {
      const Tile& panel = tiles.get(HUD_KEY_PANEL_TILE);
      draw_tile(frame, w, h, tiles, tables, HUD_KEY_PANEL_TILE, 320.0 - panel.width,
                200.0 - panel.height, Anchor::Right, 1.0, 0, 0);
      const double px = 320.0 - panel.width - 2.0;
      for (std::int32_t k = 1; k <= 6; ++k)
        if (player.keys[static_cast<std::size_t>(k - 1)])
          draw_tile(frame, w, h, tiles, tables, HUD_KEY_ICON_TILE - 1 + k, px - 10.0 * (7 - k),
                    189.0, Anchor::Right, 1.0, 0, 0);
    }
  }

  // 6. The selected inventory item.
  const std::uint64_t sel = game.inventory.selected;
  if (sel < ITEM_COUNT && game.inventory.amounts[sel] > 0.0) {
    const double amount = game.inventory.amounts[sel];
    if (const auto pic = picnum_for_type(game, HUD_ITEM_TYPES[sel])) {
      const Tile& icon = tiles.get(*pic);
      if (!icon.pixels.empty()) {
        const double iw = icon.width;
        const double ih = icon.height;
        const double t = std::min(18.0 / std::max(iw, ih), 1.0);
        draw_tile(frame, w, h, tiles, tables, *pic, 288.0 - iw * t / 2.0, 188.0 - ih * t / 2.0,
                  Anchor::Right, t, 0, 0);
      }
    }
    HudText out;
    const std::string_view text =
        out("{} {}%{}", ITEM_NAMES[sel],
            saturate_round<std::int32_t>(amount / ITEM_FULL_AMOUNTS[sel] * 100.0),
            game.inventory.active[sel] && sel != 0 ? " ON" : "");
    draw_text(frame, w, h, tiles, tables, SMALL_FONT, text,
              318.0 - text_width(tiles, SMALL_FONT, text, 1.0), 166.0, Anchor::Right, 1.0, 0, 0);
  }

  // 7. Power-up timers.
  {
    double line_y = 4.0;
    for (const auto& [name, seconds] : game.powerups.active()) {
      HudText out;
      const std::string_view text = out("{} {}", name, ceil_i32(seconds));
      draw_text(frame, w, h, tiles, tables, SMALL_FONT, text,
                316.0 - text_width(tiles, SMALL_FONT, text, 1.0), line_y, Anchor::Right, 1.0, 0, 0);
      line_y += 8.0;
    }
  }

  // 8. Air gauge.
  if (player.underwater && game.air < 20.0) {
    HudText out;
    const std::string_view text =
        game.air > 0.0 ? out("AIR {}", ceil_i32(game.air)) : std::string_view("DROWNING");
    draw_text(frame, w, h, tiles, tables, MESSAGE_FONT, text,
              160.0 - text_width(tiles, MESSAGE_FONT, text, 1.0) / 2.0, 150.0, Anchor::Centre, 1.0,
              0, 0);
  }

  // 9. Armour, and the minimal HUD.
  bool any_armor = false;
  const std::int32_t armor = armor_total(player, any_armor);
  HudText out;
  if (status_bar) {
    if (any_armor)
      draw_text(frame, w, h, tiles, tables, SMALL_FONT, out("ARMOR {}", armor), 72.0, 190.0,
                Anchor::Left, 1.0, 0, 0);
  } else {
    draw_bitmap_text(frame, w, h, 4 * u, to_i32(h) - 12 * u, 2 * u, HEALTH_COLOUR,
                     out("{}", std::max(player.health, 0)));
    if (any_armor)
      draw_bitmap_text(frame, w, h, 40 * u, to_i32(h) - 10 * u, u, ARMOR_COLOUR,
                       out("ARMOR {}", armor));
    if (ammo) {
      const std::string_view text = out("{}", *ammo);
      const std::int64_t x = W - 4 * u - 12 * u * static_cast<std::int64_t>(code_points(text));
      draw_bitmap_text(frame, w, h, static_cast<std::int32_t>(std::max<std::int64_t>(x, INT32_MIN)),
                       to_i32(h) - 12 * u, 2 * u, AMMO_COLOUR, text);
    }
    for (std::int64_t k = 1; k <= 7; ++k) {
      if (!player.keys[static_cast<std::size_t>(k - 1)]) continue;
      const std::int64_t x0 = W / 2 - 28 * u + 8 * u * (k - 1);
      fill_rect(f, x0, H - 8 * u, x0 + 6 * u, H - 3 * u,
                KEY_SWATCH_COLOURS[static_cast<std::size_t>(k - 1)]);
    }
  }

  // 10. Debug line.
  if (show_debug) {
    const RenderSize size = render_size.value_or(RenderSize{w, h});
    const std::string_view text =
        out("{:.0f} FPS  {}X{}  {}  KILLS {}/{}  X {:.0f} Y {:.0f} Z {:.0f} S {}", fps, size.width,
            size.height, game.world.name, game.kills, game.total_kills, player.x, player.y,
            player.z, player.sector);
    draw_debug_lines(frame, w, h, u, text);
  }

  // 11. Message.
  if (message) draw_hud_message(frame, w, h, resources, tables, *message);

  // 12. Death notice.
  if (player.dead) {
    const std::int64_t x = (W - 22 * 12 * static_cast<std::int64_t>(u)) / 2;
    draw_bitmap_text(frame, w, h,
                     static_cast<std::int32_t>(std::clamp<std::int64_t>(x, INT32_MIN, INT32_MAX)),
                     to_i32(h / 2), 2 * u, DEATH_COLOUR, DEATH_NOTICE);
  }
}

}  // namespace gw
