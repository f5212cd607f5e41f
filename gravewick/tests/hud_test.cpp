#include "gravewick/hud/hud.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <numbers>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/render.h"
#include "engine/text.h"
#include "game/anim.h"
#include "game/game.h"
#include "game/play/spawn.h"
#include "game/play/view.h"
#include "game/resources.h"
#include "game/weapons.h"
#include "gravewick/menu/menu.h"
#include "testkit/cut_text.h"
#include "testkit/level_builder.h"
#include "testkit/overlay_fixtures.h"
#include "testkit/render_fixtures.h"

namespace gw::hud_test {
namespace {

using testkit::coded_colour;

// Frames start in this colour; the coded shade table never gives it.
constexpr std::uint32_t BACKGROUND = 0x000000;

constexpr std::uint32_t RED = 0xD02020;

// The character a pixel of a coded glyph (shade 0) stands for; 0 for anything else.
std::uint32_t glyph_code(std::uint32_t c) {
  const auto t = testkit::decode_colour(c);
  return t.coded && t.tag == 0 && t.row == 0 && t.index >= 33 && t.index <= 126 ? t.index : 0;
}
// '0'..'9' for pixels of the health digit tiles.
std::uint32_t health_digit(std::uint32_t c) {
  const auto t = testkit::decode_colour(c);
  const std::uint32_t base = testkit::HUD_HEALTH_DIGIT_BASE;
  return t.coded && t.index >= base && t.index < base + 10 ? '0' + (t.index - base) : 0;
}
std::uint32_t ammo_digit(std::uint32_t c) {
  const auto t = testkit::decode_colour(c);
  const std::uint32_t base = testkit::HUD_AMMO_DIGIT_BASE;
  return t.coded && t.index >= base && t.index < base + 10 ? '0' + (t.index - base) : 0;
}

struct Hud {
  Resources resources;
  ShadeTables tables;
  GameState game;

  explicit Hud(bool status_bar, std::uint16_t message_glyph_width = 4) {
    tables.emplace_back(testkit::coding_shade_table());
    testkit::add_coded_font(resources.tiles, 1, message_glyph_width, 5);
    testkit::add_coded_font(resources.tiles, 3, 4, 5);
    if (status_bar) testkit::add_status_bar_tiles(resources.tiles);
  }

  // Takes the message font away, so that the message is drawn in the bitmap font.
  void drop_message_font() {
    for (int code = 33; code <= 126; ++code)
      testkit::set_tile(resources.tiles, 4096 + 96 + code - 32, Tile{});
  }

  std::vector<std::uint32_t> draw(std::size_t w, std::size_t h, const Qav* weapon = nullptr,
                                  std::optional<std::string_view> message = std::nullopt,
                                  bool debug = false,
                                  std::optional<RenderSize> render_size = std::nullopt) const {
    std::vector<std::uint32_t> frame(w * h, BACKGROUND);
    draw_hud(frame, w, h, resources, tables, game, weapon, debug, 59.6, message, render_size);
    return frame;
  }
};

// The lit columns of row y in [x0, x1): first and last, or -1, -1.
std::pair<long, long> lit_span(const std::vector<std::uint32_t>& f, std::size_t w, std::size_t y,
                               std::size_t x0, std::size_t x1,
                               std::uint32_t (*decode)(std::uint32_t)) {
  long first = -1;
  long last = -1;
  for (std::size_t x = x0; x < x1; ++x)
    if (decode(f[y * w + x]) != 0) {
      if (first < 0) first = static_cast<long>(x);
      last = static_cast<long>(x);
    }
  return {first, last};
}

// A blank frame with the crosshair drawn by hand.
std::vector<std::uint32_t> crosshair_only(std::size_t w, std::size_t h, int u) {
  std::vector<std::uint32_t> f(w * h, BACKGROUND);
  const long cx = static_cast<long>(w / 2);
  const long cy = static_cast<long>(h / 2 - h / 20);
  const int t = std::max(1, u / 2);
  for (long i = -2 * u; i <= 2 * u; ++i)
    for (long k = 0; k < t; ++k) {
      f[static_cast<std::size_t>(cy + k) * w + static_cast<std::size_t>(cx + i)] = 0xC0C0C0;
      f[static_cast<std::size_t>(cy + i) * w + static_cast<std::size_t>(cx + k)] = 0xC0C0C0;
    }
  return f;
}

TEST(HudScale, RoundsFrameHeightOverTwoHundred) {
  const std::pair<std::size_t, std::int32_t> cases[] = {
      {1, 1}, {200, 1}, {240, 1}, {299, 1}, {300, 2}, {400, 2}, {499, 2}, {500, 3}, {1080, 5}};
  for (auto [h, u] : cases) EXPECT_EQ(hud_scale(h), u) << h;
}

// The crosshair against the line of a shot fired without anything to aim at: the flare's
// slope, found where the renderer's own rows give it in a view of the render size, and that
// view scaled over the whole frame.
struct AimCase {
  const char* name;
  double horizon;
  double y_stretch;
  std::size_t w, h;                // the frame
  std::size_t render_w, render_h;  // the view before it is scaled
};
void PrintTo(const AimCase& c, std::ostream* os) {
  *os << c.name << " (horizon " << real_text(c.horizon) << ", y_stretch " << real_text(c.y_stretch)
      << ", frame " << c.w << "x" << c.h << ", rendered at " << c.render_w << "x" << c.render_h
      << ")";
}

class CrosshairAim : public testing::TestWithParam<AimCase> {};

TEST_P(CrosshairAim, LiesOnTheRowTheShotPasses) {
  const AimCase& c = GetParam();
  Hud hud(false);
  GameState& g = hud.game;
  testkit::LevelBuilder b;
  b.add_room(-16384, -16384, 16384, 16384, 0, -65536);
  g.world = World::create("AIM", b.build());
  sync_sprite_state(g);
  g.player.sector = 0;
  g.player.horizon = c.horizon;
  g.arsenal.owned[2] = true;
  g.arsenal.current = 2;
  g.arsenal.ammo[WEAPON_DEFS[2].ammo_type] = 1;
  g.arsenal.state = WeaponState::Firing;
  const std::size_t first = g.world.sprites.size();
  fire_weapon(g, hud.resources);
  ASSERT_EQ(g.world.sprites.size(), first + 1);
  const SpriteRt& flare = g.world.sprite_rt[first];
  const double slope = flare.vz / std::hypot(flare.vx, flare.vy);

  const ViewParams view =
      make_view_params(c.render_w, c.render_h, c.y_stretch, interpolated_view(g));
  // Row y's rays have row_slope[y] through its middle, y + 0.5, and the slopes grow evenly.
  const double step = view.row_slope[1] - view.row_slope[0];
  const double render_row = 0.5 + (slope - view.row_slope[0]) / step;
  const double line_row = render_row * static_cast<double>(c.h) / static_cast<double>(c.render_h);

  const auto f = hud.draw(c.w, c.h, nullptr, std::nullopt, false,
                          RenderSize{c.render_w, c.render_h, c.y_stretch});
  // The horizontal bar: the rows lit across the whole arm left of the vertical bar.
  const std::size_t arm = 2 * static_cast<std::size_t>(hud_scale(c.h));
  long top = -1;
  for (std::size_t y = 0; y < c.h && top < 0; ++y) {
    const std::uint32_t* row = &f[y * c.w];
    if (std::all_of(row + c.w / 2 - arm, row + c.w / 2,
                    [](std::uint32_t p) { return p == CROSSHAIR_COLOUR; })) {
      top = static_cast<long>(y);
    }
  }
  ASSERT_GE(top, 0);
  EXPECT_NEAR(static_cast<double>(top) + 0.5, line_row, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Hud, CrosshairAim,
                         testing::ValuesIn(std::vector<AimCase>{
                             {"Level", 0, 1.0, 640, 400, 640, 400},
                             {"LookingDown", -68, 1.0, 640, 400, 640, 400},
                             {"LookingFarDownAtHalfRenderSize", -100, 1.0, 1920, 1080, 960, 540},
                             {"LookingUpAtAThirdRenderSize", 45, 1.0, 1280, 720, 426, 240},
                             // Not 1.2: at that stretch the line passes H / 2 - H / 20 at
                             // every look, where a crosshair that ignores the look stays.
                             {"StretchedLookingDown", -68, 1.5, 640, 400, 640, 400},
                             {"StretchedTwiceLookingDown", -40, 2.0, 800, 600, 400, 300},
                             {"SquashedLookingUp", 30, 0.75, 320, 200, 320, 200},
                         }),
                         [](const auto& p) { return std::string(p.param.name); });

struct HealthCase {
  std::int32_t health;
  const char* digits;
};
class StatusBarHealth : public testing::TestWithParam<HealthCase> {};

// Status-bar digits end at virtual x 33 (the last digit's spacing column included), at any
// frame size.
TEST_P(StatusBarHealth, DigitsRightAlignedAt33) {
  Hud hud(true);
  hud.game.player.health = GetParam().health;
  for (const auto& [w, h] : {std::pair<std::size_t, std::size_t>{320, 200}, {640, 400}}) {
    const auto f = hud.draw(w, h);
    const std::size_t s = h / 200;
    const std::size_t row = (200 - testkit::HUD_BAR_HEIGHT + 3) * s;
    EXPECT_EQ(testkit::read_text_row(f, w, row, 0, w, health_digit), GetParam().digits);
    EXPECT_EQ(lit_span(f, w, row, 0, w, health_digit).second, static_cast<long>(32 * s - 1));
    // The bar itself under the digits, from the frame's left edge.
    EXPECT_EQ(f[(h - 1) * w], coded_colour(0, testkit::HUD_BAR_INDEX));
  }
}
INSTANTIATE_TEST_SUITE_P(Hud, StatusBarHealth,
                         testing::Values(HealthCase{100, "100"}, HealthCase{5, "5"},
                                         HealthCase{0, "0"}, HealthCase{-20, "0"}));

TEST(HudStatusBar, AmmoOnlyForRowsFromTwo) {
  Hud hud(true);
  hud.game.arsenal.ammo[2] = 42;  // the Scattergun's shells
  hud.game.arsenal.ammo[0] = 9;
  const std::size_t row = 200 - testkit::HUD_BAR_HEIGHT + 3;
  hud.game.arsenal.current = 3;
  auto f = hud.draw(320, 200);
  EXPECT_EQ(testkit::read_text_row(f, 320, row, 0, 320, ammo_digit), "42");
  EXPECT_EQ(lit_span(f, 320, row, 0, 320, ammo_digit).second, 64);
  for (const std::uint64_t current : {0u, 1u}) {
    hud.game.arsenal.current = current;
    f = hud.draw(320, 200);
    EXPECT_EQ(testkit::read_text_row(f, 320, row, 0, 320, ammo_digit), "") << current;
  }
}

// Key icons 1..6 sit right of the panel's left edge minus 10 x (7 - k), pinned to the right
// edge of a wide frame, over the bar; key 7 has no icon.
TEST(HudStatusBar, KeyIconsPinnedRight) {
  Hud hud(true);
  hud.game.player.keys = {true, false, true, false, false, true, true, false};
  const std::size_t w = 1280;
  const std::size_t h = 720;
  const double s = 3.6;
  const double offset = 1280.0 - 320.0 * s;
  const auto f = hud.draw(w, h);
  const double px = 320.0 - testkit::HUD_PANEL_WIDTH - 2.0;
  for (int k = 1; k <= 6; ++k) {
    const double cx = offset + (px - 10.0 * (7 - k) + 3.0) * s;
    const double cy = (189.0 + 3.0) * s;
    const auto at = f[static_cast<std::size_t>(cy) * w + static_cast<std::size_t>(cx)];
    const bool held = hud.game.player.keys[static_cast<std::size_t>(k - 1)];
    EXPECT_EQ(at,
              held ? coded_colour(0, static_cast<std::uint32_t>(testkit::HUD_KEY_ICON_BASE - 1 + k))
                   : coded_colour(0, testkit::HUD_BAR_INDEX))
        << k;
  }
}

TEST(HudStatusBar, ArmourTextOnlyWhenAnyIsAboveZero) {
  Hud hud(true);
  hud.game.player.armor = {0, 0, 0};
  EXPECT_EQ(testkit::read_text_row(hud.draw(320, 200), 320, 190, 0, 160, glyph_code), "");
  hud.game.player.armor = {0, 50, 0};
  const auto f = hud.draw(320, 200);
  EXPECT_EQ(testkit::read_text_row(f, 320, 190, 0, 160, glyph_code), "ARMOR50");
  EXPECT_EQ(lit_span(f, 320, 190, 0, 160, glyph_code).first, 72);
}

// Without tile 2201 (or 2190) the bitmap-font HUD is drawn: compared whole with a frame
// painted at the hand-computed places.
class MinimalHud : public testing::TestWithParam<std::pair<std::size_t, std::size_t>> {};
TEST_P(MinimalHud, WholeFrameAtComputedPlaces) {
  const auto [w, h] = GetParam();
  const int u = hud_scale(h);
  const int W = static_cast<int>(w);
  const int H = static_cast<int>(h);
  for (const bool only_digits_missing : {false, true}) {
    Hud hud(only_digits_missing);
    if (only_digits_missing) testkit::set_tile(hud.resources.tiles, 2190, Tile{});
    hud.game.player.health = 100;
    hud.game.player.armor = {10, 0, 5};
    hud.game.arsenal.current = 4;
    hud.game.arsenal.ammo[3] = 250;
    hud.game.player.keys = {true, false, false, false, false, false, true, false};
    const auto got = hud.draw(w, h);

    auto want = crosshair_only(w, h, u);
    if (only_digits_missing) {
      // The status bar tile is present but not used: nothing of it is drawn.
    }
    draw_bitmap_text(want, w, h, 4 * u, H - 14 * u, 2 * u, RED, "100");
    draw_bitmap_text(want, w, h, 40 * u, H - 10 * u, u, 0x4080FF, "ARMOR 15");
    draw_bitmap_text(want, w, h, W - 4 * u - 36 * u, H - 14 * u, 2 * u, 0x4060FF, "250");
    for (const int k : {1, 7}) {
      const int x0 = W / 2 - 28 * u + 8 * u * (k - 1);
      for (int y = H - 8 * u; y < H - 3 * u; ++y)
        for (int x = x0; x < x0 + 6 * u; ++x)
          want[static_cast<std::size_t>(y * W + x)] =
              KEY_SWATCH_COLOURS[static_cast<std::size_t>(k - 1)];
    }
    EXPECT_EQ(got, want) << w << "x" << h;
  }
}
// Health and ammunition stand high enough that every row of their glyphs is on the frame.
TEST_P(MinimalHud, NumbersShowEveryGlyphRow) {
  const auto [w, h] = GetParam();
  const int u = hud_scale(h);
  Hud hud(false);
  hud.game.player.health = 100;
  hud.game.arsenal.current = 4;
  hud.game.arsenal.ammo[3] = 250;  // every digit here has a lit bottom row
  const auto f = hud.draw(w, h);
  for (const std::uint32_t colour : {RED, std::uint32_t{0x4060FF}}) {
    int rows = 0;
    for (std::size_t y = 0; y < h; ++y)
      rows += std::ranges::any_of(std::span(f).subspan(y * w, w),
                                  [&](std::uint32_t p) { return p == colour; });
    EXPECT_EQ(rows, 7 * 2 * u) << std::hex << colour;
  }
}
INSTANTIATE_TEST_SUITE_P(Hud, MinimalHud,
                         testing::Values(std::pair<std::size_t, std::size_t>{320, 200},
                                         std::pair<std::size_t, std::size_t>{640, 400},
                                         std::pair<std::size_t, std::size_t>{1920, 1080}));

TEST(MinimalHud, HealthBelowZeroShowsZero) {
  Hud hud(false);
  hud.game.player.health = -30;
  const auto got = hud.draw(320, 200);
  auto want = crosshair_only(320, 200, 1);
  draw_bitmap_text(want, 320, 200, 4, 186, 2, RED, "0");
  EXPECT_EQ(got, want);
}

struct TintCase {
  double damage;
  double pickup;
  std::uint32_t from;
  std::uint32_t to;
};
class HudTint : public testing::TestWithParam<TintCase> {};
TEST_P(HudTint, MovesTowardTargetWithCap) {
  Hud hud(false);
  hud.game.player.health = 0;
  hud.game.damage_flash = GetParam().damage;
  hud.game.pickup_flash = GetParam().pickup;
  std::vector<std::uint32_t> f(320 * 200, GetParam().from);
  draw_hud(f, 320, 200, hud.resources, hud.tables, hud.game, nullptr, false, 0.0, std::nullopt);
  EXPECT_EQ(f[0], GetParam().to);
  EXPECT_EQ(f[320 * 90 + 160], 0xC0C0C0u);  // the crosshair is drawn after the tint
}
INSTANTIATE_TEST_SUITE_P(Hud, HudTint,
                         testing::Values(TintCase{2.0, 0.0, 0x000000, 0xCC0000},
                                         TintCase{0.5, 0.0, 0x00FFFF, 0x4CB2B2},
                                         TintCase{0.016, 0.0, 0x102030, 0x102030},
                                         TintCase{0.0, 1.0, 0x000000, 0x1E1B0E},
                                         TintCase{0.0, 50.0, 0xFFFFFF, 0xFFEB93},
                                         // The top byte is cleared by a tint.
                                         TintCase{1.0, 0.0, 0xFF000000, 0x990000}));

TEST(HudItem, IconFitsBoxAndTextEndsAt318) {
  Hud hud(false);
  testkit::set_tile(hud.resources.tiles, 2500, testkit::solid_tile(36, 18, 90));
  hud.game.pic_for_type[118] = 2500;
  hud.game.inventory.selected = 1;
  hud.game.inventory.amounts[1] = 30.0;
  auto f = hud.draw(320, 200);
  EXPECT_EQ(testkit::read_text_row(f, 320, 166, 160, 320, glyph_code), "DeepSuit50%");
  EXPECT_EQ(lit_span(f, 320, 166, 160, 320, glyph_code).second, 316);
  // Scale 0.5: 18 x 9 pixels centred on (288, 188).
  EXPECT_EQ(f[188 * 320 + 288], coded_colour(0, 90));
  EXPECT_EQ(f[183 * 320 + 279], coded_colour(0, 90));
  EXPECT_EQ(f[191 * 320 + 296], coded_colour(0, 90));
  EXPECT_NE(f[188 * 320 + 297], coded_colour(0, 90));
  EXPECT_NE(f[192 * 320 + 288], coded_colour(0, 90));

  hud.game.inventory.active[1] = true;
  f = hud.draw(320, 200);
  EXPECT_EQ(testkit::read_text_row(f, 320, 166, 160, 320, glyph_code), "DeepSuit50%ON");
  // The kit never shows ON.
  hud.game.inventory.selected = 0;
  hud.game.inventory.amounts[0] = 100.0;
  hud.game.inventory.active[0] = true;
  f = hud.draw(320, 200);
  EXPECT_EQ(testkit::read_text_row(f, 320, 166, 100, 320, glyph_code), "Surgeon'sKit100%");
  // Nothing for an empty item.
  hud.game.inventory.amounts[0] = 0.0;
  f = hud.draw(320, 200);
  EXPECT_EQ(testkit::read_text_row(f, 320, 166, 0, 320, glyph_code), "");
}

TEST(HudPowerups, LinesEveryEightUnitsEndingAt316) {
  Hud hud(false);
  hud.game.powerups.invisible = 3.2;
  hud.game.powerups.fury = 10.0;
  const auto f = hud.draw(320, 200);
  EXPECT_EQ(testkit::read_text_row(f, 320, 4, 100, 320, glyph_code), "Invisible4");
  EXPECT_EQ(testkit::read_text_row(f, 320, 12, 100, 320, glyph_code), "Fury10");
  EXPECT_EQ(lit_span(f, 320, 4, 100, 320, glyph_code).second, 314);
  EXPECT_EQ(lit_span(f, 320, 12, 100, 320, glyph_code).second, 314);
  EXPECT_EQ(testkit::read_text_row(f, 320, 20, 100, 320, glyph_code), "");
}

struct AirCase {
  bool underwater;
  double air;
  const char* text;
};
class HudAir : public testing::TestWithParam<AirCase> {};
TEST_P(HudAir, GaugeCentredAt150) {
  Hud hud(false);
  hud.game.player.underwater = GetParam().underwater;
  hud.game.air = GetParam().air;
  const auto f = hud.draw(320, 200);
  const std::string text = GetParam().text;
  EXPECT_EQ(testkit::read_text_row(f, 320, 150, 0, 320, glyph_code), text);
  if (!text.empty()) {
    const auto [first, last] = lit_span(f, 320, 150, 0, 320, glyph_code);
    EXPECT_NEAR(static_cast<double>(first + last + 2) / 2.0, 160.0,
                1.0);  // the width counts a spacing column
  }
}
INSTANTIATE_TEST_SUITE_P(Hud, HudAir,
                         testing::Values(AirCase{true, 0.0, "DROWNING"},
                                         AirCase{true, -3.0, "DROWNING"},
                                         AirCase{true, 19.5, "AIR20"}, AirCase{true, 0.2, "AIR1"},
                                         AirCase{true, 20.0, ""}, AirCase{false, 5.0, ""}));

TEST(HudDeath, NoticeCentredOnMiddleRowAndNoWeapon) {
  for (const auto& [w, h] : {std::pair<int, int>{320, 200}, {640, 400}, {1920, 1080}}) {
    Hud hud(false);
    testkit::set_tile(hud.resources.tiles, 2300, testkit::solid_tile(10, 10, 77));
    Qav qav;
    qav.frames.resize(1);
    qav.frames[0].layers[0] = QavLayer{.tile = 2300, .x = 150, .y = 150, .flags = 0x10};
    hud.game.player.dead = true;
    hud.game.player.health = 0;
    const int u = hud_scale(static_cast<std::size_t>(h));
    const auto got = hud.draw(static_cast<std::size_t>(w), static_cast<std::size_t>(h), &qav);
    auto want = crosshair_only(static_cast<std::size_t>(w), static_cast<std::size_t>(h), u);
    draw_bitmap_text(want, static_cast<std::size_t>(w), static_cast<std::size_t>(h), 4 * u,
                     h - 14 * u, 2 * u, RED, "0");
    draw_bitmap_text(want, static_cast<std::size_t>(w), static_cast<std::size_t>(h),
                     (w - 22 * 12 * u) / 2, h / 2, 2 * u, 0xFF3030, "YOU ARE DEAD - PRESS E");
    EXPECT_EQ(got, want) << w << "x" << h;
  }
}

TEST(HudWeapon, BobsAndTakesHalfTheFloorShade) {
  Hud hud(false);
  testkit::set_tile(hud.resources.tiles, 2300, testkit::solid_tile(10, 10, 77));
  Qav qav;
  qav.frames.resize(1);
  qav.frames[0].layers[0] = QavLayer{.tile = 2300, .x = 100, .y = 20, .flags = 0x10};
  hud.game.world.sectors.resize(2);
  hud.game.world.sectors[1].floor.shade = 21;
  hud.game.player.sector = 1;
  hud.game.player.bob_phase = std::numbers::pi;
  hud.game.player.bob_amplitude = 128.0;  // sideways sin(pi / 2) x 2 = 2 units
  auto f = hud.draw(320, 200, &qav);
  EXPECT_EQ(f[25 * 320 + 102], coded_colour(10, 77));
  EXPECT_EQ(f[25 * 320 + 111], coded_colour(10, 77));
  EXPECT_EQ(f[25 * 320 + 101], BACKGROUND);
  // A sector index past the list: shade 0; a negative floor shade never lightens.
  hud.game.player.sector = 7;
  hud.game.player.bob_amplitude = 0.0;
  f = hud.draw(320, 200, &qav);
  EXPECT_EQ(f[25 * 320 + 100], coded_colour(0, 77));
  hud.game.player.sector = 1;
  hud.game.world.sectors[1].floor.shade = -40;
  f = hud.draw(320, 200, &qav);
  EXPECT_EQ(f[25 * 320 + 100], coded_colour(0, 77));
}

TEST(HudMessage, TileFontWhenPresentElseBitmapFont) {
  Hud hud(false);
  auto f = hud.draw(320, 200, nullptr, "KEY FOUND");
  EXPECT_EQ(testkit::read_text_row(f, 320, 14, 0, 320, glyph_code), "KEYFOUND");
  const auto [first, last] = lit_span(f, 320, 14, 0, 320, glyph_code);
  EXPECT_NEAR(static_cast<double>(first + last + 2) / 2.0, 160.0, 1.0);

  Hud plain(false);
  for (int c = 33; c <= 126; ++c)
    testkit::set_tile(plain.resources.tiles, 4096 + 96 + c - 32, Tile{});
  const auto got = plain.draw(640, 400, nullptr, "KEY FOUND");
  auto want = crosshair_only(640, 400, 2);
  draw_bitmap_text(want, 640, 400, 4 * 2, 400 - 28, 4, RED, "100");
  draw_bitmap_text(want, 640, 400, (640 - 9 * 12) / 2, 40, 2, 0xFFFFFF, "KEY FOUND");
  EXPECT_EQ(got, want);
}

// The debug line at the top left, with the size the view was rendered at; where it is wider
// than the frame it goes on in the next line, broken at a double blank, so that nothing of it
// is cut off at the right edge, and below the message's place.
TEST(HudDebug, LineAtTopLeft) {
  Hud hud(false);
  hud.game.world.name = "E1M1";
  hud.game.kills = 2;
  hud.game.total_kills = 9;
  hud.game.player.x = 1000.4;
  hud.game.player.y = -20.6;
  hud.game.player.z = 0.0;
  hud.game.player.sector = -1;
  struct Case {
    std::size_t w, h;
    std::optional<RenderSize> render_size;
    std::vector<const char*> lines;
  };
  const Case cases[] = {
      {1920, 1080, std::nullopt, {"60 FPS  1920X1080  E1M1  KILLS 2/9  X 1000 Y -21 Z 0 S -1"}},
      {640,
       400,
       RenderSize{320, 200},
       {"60 FPS  320X200  E1M1  KILLS 2/9", "X 1000 Y -21 Z 0 S -1"}},
      {160, 100, std::nullopt, {"60 FPS  160X100  E1M1", "KILLS 2/9", "X 1000 Y -21 Z 0 S -1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    const int u = hud_scale(c.h);
    const auto got = hud.draw(c.w, c.h, nullptr, std::nullopt, true, c.render_size);
    auto want = crosshair_only(c.w, c.h, u);
    draw_bitmap_text(want, c.w, c.h, 4 * u, static_cast<int>(c.h) - 14 * u, 2 * u, RED, "100");
    // The message font's glyphs are 5 units high from y 14: the second line starts 2 marks
    // below them, where that is lower than 9 marks under the first.
    const int below_message = static_cast<int>(std::ceil(19.0 * static_cast<double>(c.h) / 200.0));
    int y = 2 * u;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      const std::string_view line = c.lines[i];
      ASSERT_LE(2 * u + 6 * u * static_cast<int>(line.size()), static_cast<int>(c.w) - 2 * u);
      draw_bitmap_text(want, c.w, c.h, 2 * u, y, u, 0xFFFF60, line);
      y += 9 * u;
      if (i == 0) y = std::max(y, below_message + 2 * u);
    }
    EXPECT_EQ(got, want);
  }
}

// With the debug line shown, the power-up lines keep clear of it: where they would meet they
// go below the debug lines, every pixel of both drawn; where the debug line ends short of
// them (a wide frame) they stay at their own place.
struct DebugPowerupCase {
  const char* name;
  std::size_t w, h;
  const char* level;
  std::int32_t kills, total_kills;
  bool moved;  // the power-up lines go below the debug lines
};
// The debug line's first line ends under the power-up lines in all but the wide frame.
const DebugPowerupCase DEBUG_POWERUP_CASES[] = {
    {"Least", 320, 200, "MAPNAME8", 123, 456, true},
    {"FourByThree", 640, 480, "MAPNAME8", 123, 456, true},
    {"SixteenByNine", 1920, 1080, "E1M1", 2, 9, true},
    {"Wide", 3000, 1000, "E1M1", 2, 9, false},
};

void PrintTo(const DebugPowerupCase& c, std::ostream* os) {
  *os << c.name;
}

class HudDebugAndPowerups : public testing::TestWithParam<DebugPowerupCase> {};

TEST_P(HudDebugAndPowerups, KeepApart) {
  const DebugPowerupCase& c = GetParam();
  Hud hud(false);
  hud.game.world.name = c.level;
  hud.game.kills = c.kills;
  hud.game.total_kills = c.total_kills;
  hud.game.player.x = 1000.4;
  hud.game.player.y = -20.6;
  hud.game.player.sector = -1;
  // The smallest rectangle [x0, x1) x [y0, y1) holding every pixel `in` picks.
  struct Box {
    std::size_t x0 = SIZE_MAX, y0 = SIZE_MAX, x1 = 0, y1 = 0;
  };
  const auto box_of = [&](const auto& in) {
    Box b;
    for (std::size_t i = 0; i < c.w * c.h; ++i)
      if (in(i)) {
        b.x0 = std::min(b.x0, i % c.w);
        b.y0 = std::min(b.y0, i / c.w);
        b.x1 = std::max(b.x1, i % c.w + 1);
        b.y1 = std::max(b.y1, i / c.w + 1);
      }
    return b;
  };
  const std::vector<std::uint32_t> debug_alone = hud.draw(c.w, c.h, nullptr, std::nullopt, true);
  const std::vector<std::uint32_t> neither = hud.draw(c.w, c.h);
  hud.game.powerups.invulnerable = 29.5;
  hud.game.powerups.akimbo = 26.2;
  const std::vector<std::uint32_t> powerups_alone = hud.draw(c.w, c.h);
  const std::vector<std::uint32_t> both = hud.draw(c.w, c.h, nullptr, std::nullopt, true);

  // Every pixel of the debug lines (lit or shadow) is as the debug lines alone draw it, and
  // the power-up lines lie outside the rectangle those pixels take.
  for (std::size_t i = 0; i < both.size(); ++i)
    if (debug_alone[i] != neither[i]) {
      ASSERT_EQ(both[i], debug_alone[i]) << "pixel " << i;
    }
  const Box debug = box_of([&](std::size_t i) { return debug_alone[i] != neither[i]; });
  const Box powerups = box_of([&](std::size_t i) { return glyph_code(both[i]) != 0; });
  ASSERT_LT(powerups.x0, powerups.x1);
  EXPECT_TRUE(powerups.x0 >= debug.x1 || powerups.y0 >= debug.y1)
      << "power-ups from " << powerups.x0 << "," << powerups.y0 << ", debug lines to " << debug.x1
      << "," << debug.y1;
  std::vector<std::string> lines;
  for (std::size_t y = 0; y < c.h; ++y) {
    const std::string text = testkit::read_text_row(both, c.w, y, 0, c.w, glyph_code);
    if (!text.empty() && (lines.empty() || lines.back() != text)) lines.push_back(text);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"Invulnerable30", "TwinGuns27"}));
  const auto first_row = [&](const std::vector<std::uint32_t>& f) {
    std::size_t i = 0;
    while (i < f.size() && glyph_code(f[i]) == 0) ++i;
    return i / c.w;
  };
  EXPECT_EQ(first_row(both) != first_row(powerups_alone), c.moved);
}
INSTANTIATE_TEST_SUITE_P(Hud, HudDebugAndPowerups, testing::ValuesIn(DEBUG_POWERUP_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

// Over an open menu the message goes 4 units below the menu's lowest line where all of it
// (its tallest glyph, or the bitmap font's rows and shadow) ends above the bottom of the
// screen, else at its own place at the top.
struct OverMenuCase {
  const char* name;
  bool tile_font = true;
  std::size_t h = 200;
  double menu_bottom = 0.0;  // virtual y
  std::size_t top_row = 0;   // the message's first row
};
const OverMenuCase OVER_MENU_CASES[] = {
    {"TileFontEndsOnTheLastRow", true, 200, 191.0, 195},
    {"TileFontOneRowShort", true, 200, 191.5, 14},
    {"TileFontTwiceTheSize", true, 400, 191.0, 390},
    {"BitmapFontEndsOnTheLastRow", false, 200, 188.0, 192},
    {"BitmapFontRowRoundedUpHasNoRoom", false, 200, 188.5, 20},
    {"BitmapFontTwiceTheSize", false, 400, 188.0, 384},
    {"BitmapFontTwiceTheSizeNoRoom", false, 400, 188.25, 40},
    {"BelowAShortMenu", false, 400, 100.0, 208},
};

class HudMessageOverMenu : public testing::TestWithParam<OverMenuCase> {};

TEST_P(HudMessageOverMenu, BelowTheMenuWhereItFits) {
  const OverMenuCase& c = GetParam();
  Hud hud(false);
  if (!c.tile_font)
    for (int code = 33; code <= 126; ++code)
      testkit::set_tile(hud.resources.tiles, 4096 + 96 + code - 32, Tile{});
  const std::size_t w = c.h * 8 / 5;
  std::vector<std::uint32_t> f(w * c.h, BACKGROUND);
  draw_message_over_menu(f, w, c.h, hud.resources, hud.tables, "NOT SAVED", c.menu_bottom);
  std::size_t top = 0;
  while (top < c.h && std::all_of(f.begin() + static_cast<std::ptrdiff_t>(top * w),
                                  f.begin() + static_cast<std::ptrdiff_t>((top + 1) * w),
                                  [](std::uint32_t p) { return p == BACKGROUND; }))
    ++top;
  EXPECT_EQ(top, c.top_row);
  ASSERT_LT(top, c.h);
  if (c.tile_font) {
    EXPECT_EQ(testkit::read_text_row(f, w, top, 0, w, glyph_code), "NOTSAVED");
  } else {
    const auto row = f.begin() + static_cast<std::ptrdiff_t>(top * w);
    EXPECT_NE(std::find(row, row + static_cast<std::ptrdiff_t>(w), 0xFFFFFFu),
              row + static_cast<std::ptrdiff_t>(w));
  }
}
INSTANTIATE_TEST_SUITE_P(Hud, HudMessageOverMenu, testing::ValuesIn(OVER_MENU_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

// The rows of a frame's top half in which `over` differs from `under`.
std::vector<bool> rows_drawn(const std::vector<std::uint32_t>& over,
                             const std::vector<std::uint32_t>& under, std::size_t w,
                             std::size_t h) {
  std::vector<bool> rows(h / 2, false);
  for (std::size_t y = 0; y < rows.size(); ++y)
    rows[y] = !std::equal(over.begin() + static_cast<std::ptrdiff_t>(y * w),
                          over.begin() + static_cast<std::ptrdiff_t>((y + 1) * w),
                          under.begin() + static_cast<std::ptrdiff_t>(y * w));
  return rows;
}

class HudDebugAndMessage : public testing::TestWithParam<std::pair<std::uint32_t, std::uint32_t>> {
};

// At every window size the menu offers, the debug lines (broken where the frame is narrow)
// and the timed messages take rows of their own, the message in the tile font and in the
// bitmap font: no row the message changes is a row the debug text changes.
TEST_P(HudDebugAndMessage, KeepApartAtEveryMenuSize) {
  const auto [w, h] = GetParam();
  for (const bool tile_font : {true, false}) {
    SCOPED_TRACE(tile_font ? "tile font" : "bitmap font");
    Hud hud(false);
    if (!tile_font)
      for (int code = 33; code <= 126; ++code)
        testkit::set_tile(hud.resources.tiles, 4096 + 96 + code - 32, Tile{});
    hud.game.world.name = "E1M1";
    hud.game.kills = 12;
    hud.game.total_kills = 34;
    hud.game.player.x = -12345.0;
    hud.game.player.y = 23456.0;
    hud.game.player.z = -81920.0;
    hud.game.player.sector = 123;
    const auto plain = hud.draw(w, h);
    const auto debug = rows_drawn(hud.draw(w, h, nullptr, std::nullopt, true), plain, w, h);
    for (const char* text : {"Render scale 50%", "Saved to slot 1"}) {
      SCOPED_TRACE(text);
      const auto message = rows_drawn(hud.draw(w, h, nullptr, text), plain, w, h);
      ASSERT_NE(std::find(message.begin(), message.end(), true), message.end());
      for (std::size_t y = 0; y < message.size(); ++y)
        EXPECT_FALSE(message[y] && debug[y]) << "the message and a debug line on row " << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Hud, HudDebugAndMessage, testing::ValuesIn(RESOLUTION_CHOICES),
                         [](const auto& p) {
                           return std::to_string(p.param.first) + "x" +
                                  std::to_string(p.param.second);
                         });

// --- A message wider than the frame ---

// 301 units wide in a message font whose glyphs are 6 units wide (37 glyphs of 7 units and 7
// blanks of 6), 227 units in the fixture's own font and 264 pixels in the bitmap font at one
// pixel per font pixel.
constexpr std::string_view LONG_MESSAGE = "Not saved: gravewick.ini line 3 is not UTF-8";
constexpr std::uint16_t WIDE_GLYPH = 6;

bool coded_glyph(std::uint32_t c) {
  return glyph_code(c) != 0;
}
bool message_white(std::uint32_t c) {
  return c == 0xFFFFFF;
}

// `text` without its blanks, as `read_text_row` gives it back.
std::string without_blanks(std::string_view text) {
  std::string out;
  for (const char c : text)
    if (c != ' ') out.push_back(c);
  return out;
}

// The runs of lit columns of `text` drawn alone at one pixel per font pixel, in a frame wide
// enough for all of it: what a frame shows of it when every glyph is drawn whole.
std::size_t runs_drawn_whole(const Hud& hud, bool tile_font, std::string_view text) {
  const std::size_t w = 8 * text.size() + 8;
  std::vector<std::uint32_t> f(w * 200, BACKGROUND);
  if (tile_font) {
    draw_text(f, w, 200, hud.resources.tiles, hud.tables, 1, text, 0.0, 0.0, Anchor::Left, 1.0, 0,
              0);
  } else {
    draw_bitmap_text(f, w, 200, 0, 0, 1, 0xFFFFFF, text);
  }
  const testkit::LitPixel lit = tile_font ? coded_glyph : message_white;
  return testkit::runs_of(testkit::lit_columns(f, w, 0, 200, lit)).size();
}

// A long message lies whole within the frame at every shape of frame, in the message font
// and in the bitmap font, in play and over the menu: no lit pixel in the frame's edge
// columns, every glyph drawn (as many runs of lit columns as it has drawn whole, and in the
// message font every character read back in order), on the lines expected from its own top
// row; in play above the status bar and on no row of the debug lines, over the menu above the
// bottom of the screen (at the top where a wrapped message has no room below the menu).
struct FitCase {
  const char* name;
  std::size_t w = 0;
  std::size_t h = 0;
  bool tile_font = true;
  std::size_t lines = 1;
  std::size_t top_row = 0;
  std::optional<double> menu_bottom = std::nullopt;  // over a menu whose lines end there
};
const FitCase FIT_CASES[] = {
    {"TileFont4x3", 640, 480, true, 1, 33},
    {"TileFont5x4", 1280, 1024, true, 1, 71},
    {"TileFont16x9", 1920, 1080, true, 1, 75},
    {"TileFontTall", 1080, 1920, true, 1, 134},
    {"TileFontNarrowWraps", 240, 400, true, 2, 28},
    {"TileFont5x4OverMenu", 1280, 1024, true, 1, 634, 120.0},
    {"TileFontNarrowOverMenu", 240, 400, true, 2, 248, 120.0},
    {"TileFontWrappedHasNoRoomBelowTheMenu", 240, 400, true, 2, 28, 191.0},
    {"BitmapFont4x3", 1024, 768, false, 1, 80},
    {"BitmapFont5x4", 1280, 1024, false, 1, 100},
    {"BitmapFont16x9", 1920, 1080, false, 1, 100},
    {"BitmapFontTall", 480, 640, false, 1, 60},
    {"BitmapFontNarrowWraps", 200, 400, false, 2, 40},
    {"BitmapFont4x3OverMenu", 1024, 768, false, 1, 477, 120.0},
    {"BitmapFontNarrowOverMenu", 200, 400, false, 2, 248, 120.0},
    {"BitmapFontWrappedHasNoRoomBelowTheMenu", 200, 400, false, 2, 40, 188.0},
};

class HudMessageFits : public testing::TestWithParam<FitCase> {};

TEST_P(HudMessageFits, WholeWithinTheFrame) {
  const FitCase& c = GetParam();
  Hud hud(true, WIDE_GLYPH);
  if (!c.tile_font) hud.drop_message_font();
  const testkit::LitPixel lit = c.tile_font ? coded_glyph : message_white;
  std::vector<std::uint32_t> f(c.w * c.h, BACKGROUND);
  std::vector<bool> debug_rows(c.h, false);
  if (c.menu_bottom) {
    draw_message_over_menu(f, c.w, c.h, hud.resources, hud.tables, LONG_MESSAGE, *c.menu_bottom);
  } else {
    f = hud.draw(c.w, c.h, nullptr, LONG_MESSAGE, true);
    debug_rows = testkit::rows_that_differ(hud.draw(c.w, c.h, nullptr, std::nullopt, true),
                                           hud.draw(c.w, c.h), c.w);
  }
  const std::vector<bool> columns = testkit::lit_columns(f, c.w, 0, c.h, lit);
  EXPECT_FALSE(columns.front());
  EXPECT_FALSE(columns.back());
  const auto lines = testkit::runs_of(testkit::lit_rows(f, c.w, lit));
  ASSERT_EQ(lines.size(), c.lines);
  EXPECT_EQ(lines.front().first, c.top_row);
  std::size_t runs = 0;
  std::string text;
  for (const auto& [top, end] : lines) {
    runs += testkit::runs_of(testkit::lit_columns(f, c.w, top, end, lit)).size();
    text += testkit::read_text_row(f, c.w, top, 0, c.w, glyph_code);
  }
  EXPECT_EQ(runs, runs_drawn_whole(hud, c.tile_font, LONG_MESSAGE));
  if (c.tile_font) {
    EXPECT_EQ(text, without_blanks(LONG_MESSAGE));
  }
  if (c.menu_bottom) {
    EXPECT_LT(lines.back().second, c.h);
  } else {
    EXPECT_LE(lines.back().second, 180 * c.h / 200) << "on the status bar";
    for (std::size_t y = lines.front().first; y < lines.back().second; ++y)
      EXPECT_FALSE(debug_rows[y]) << "the message and a debug line on row " << y;
  }
}
INSTANTIATE_TEST_SUITE_P(Hud, HudMessageFits, testing::ValuesIn(FIT_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

// A message that fits the frame with a mark to spare at either side is drawn as it always
// was, pixel for pixel: at its own size, centred at its own place. So is one that fills that
// room exactly, which a frame one pixel narrower draws otherwise.
struct OwnSizeCase {
  const char* name;
  std::size_t w = 0;
  std::size_t h = 0;
  bool tile_font = true;
  std::string_view text;
  std::optional<double> menu_bottom = std::nullopt;
  bool fills_the_room = false;
};
const OwnSizeCase OWN_SIZE_CASES[] = {
    {"ShortTileFont4x3", 640, 480, true, "Game loaded"},
    {"ShortTileFont5x4", 1280, 1024, true, "Quick saved"},
    {"ShortTileFont16x9", 1920, 1080, true, "Saved to slot 1"},
    {"ShortTileFontTall", 480, 640, true, "Saved to slot 1"},
    {"ShortTileFontOverMenu", 1280, 1024, true, "Quick saved", 120.0},
    {"TileFontFillsTheRoom", 229, 200, true, LONG_MESSAGE, std::nullopt, true},
    {"TileFontFillsTheRoomOverMenu", 229, 200, true, LONG_MESSAGE, 100.0, true},
    {"ShortBitmapFont4x3", 640, 480, false, "Game loaded"},
    {"ShortBitmapFont5x4", 1280, 1024, false, "Quick saved"},
    {"ShortBitmapFont16x9", 1920, 1080, false, "Saved to slot 1"},
    {"ShortBitmapFontTall", 480, 640, false, "Saved to slot 1"},
    {"ShortBitmapFontOverMenu", 1280, 1024, false, "Quick saved", 120.0},
    {"BitmapFontFillsTheRoom", 266, 200, false, LONG_MESSAGE, std::nullopt, true},
    {"BitmapFontFillsTheRoomTwiceTheSize", 532, 400, false, LONG_MESSAGE, std::nullopt, true},
    {"BitmapFontFillsTheRoomOverMenu", 532, 400, false, LONG_MESSAGE, 100.0, true},
};

class HudMessageOwnSize : public testing::TestWithParam<OwnSizeCase> {
 protected:
  Hud hud{false};
  void SetUp() override {
    if (!GetParam().tile_font) hud.drop_message_font();
  }
  // The frame with the message, `w` pixels wide.
  std::vector<std::uint32_t> drawn(std::size_t w) const {
    const OwnSizeCase& c = GetParam();
    if (!c.menu_bottom) return hud.draw(w, c.h, nullptr, c.text);
    std::vector<std::uint32_t> f(w * c.h, BACKGROUND);
    draw_message_over_menu(f, w, c.h, hud.resources, hud.tables, c.text, *c.menu_bottom);
    return f;
  }
  // The same frame with the message drawn at its own size, centred at its own place.
  std::vector<std::uint32_t> own_size(std::size_t w) const {
    const OwnSizeCase& c = GetParam();
    std::vector<std::uint32_t> f =
        c.menu_bottom ? std::vector<std::uint32_t>(w * c.h, BACKGROUND) : hud.draw(w, c.h);
    const double y = c.menu_bottom ? *c.menu_bottom + 4.0 : 14.0;
    if (c.tile_font) {
      const double x = 160.0 - text_width(hud.resources.tiles, 1, c.text, 1.0) / 2.0;
      draw_text(f, w, c.h, hud.resources.tiles, hud.tables, 1, c.text, x, y, Anchor::Centre, 1.0, 0,
                0);
    } else {
      const int u = hud_scale(c.h);
      const int row = c.menu_bottom
                          ? static_cast<int>(std::ceil(y * static_cast<double>(c.h) / 200.0))
                          : 20 * u;
      const int x = (static_cast<int>(w) - 6 * u * static_cast<int>(c.text.size())) / 2;
      draw_bitmap_text(f, w, c.h, x, row, u, 0xFFFFFF, c.text);
    }
    return f;
  }
};

TEST_P(HudMessageOwnSize, DrawnAsItAlwaysWas) {
  const OwnSizeCase& c = GetParam();
  EXPECT_TRUE(drawn(c.w) == own_size(c.w));
  if (c.fills_the_room) {
    EXPECT_FALSE(drawn(c.w - 1) == own_size(c.w - 1));
  }
}
INSTANTIATE_TEST_SUITE_P(Hud, HudMessageOwnSize, testing::ValuesIn(OWN_SIZE_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

// --- A message of a million characters ---

// A message far longer than any frame shows is laid out once, in one pass: what the layout
// keeps is bounded by the frame (no more than a character per 5 x 5 pixels), it is what a
// message cut after 20,000 characters keeps, and the HUD and the menu draw it as they draw
// that one. An algorithm that measures the message again for every line or word never gets
// through it.
struct HugeCase {
  const char* name;
  bool tile_font;
  std::string_view word;  // repeated to a million characters after "E1M1: "
};
const HugeCase HUGE_CASES[] = {
    {"TileFontOneWord", true, "x"},
    {"TileFontWords", true, "xxxxxxx "},
    {"BitmapFontOneWord", false, "x"},
    {"BitmapFontWords", false, "xxxxxxx "},
};

void PrintTo(const HugeCase& c, std::ostream* os) {
  *os << c.name;
}

class HudMessageOfAMillionCharacters : public testing::TestWithParam<HugeCase> {};

TEST_P(HudMessageOfAMillionCharacters, KeepsWhatTheFrameShows) {
  const HugeCase& c = GetParam();
  Hud hud(false);
  if (!c.tile_font) hud.drop_message_font();
  std::string huge = "E1M1: ";
  while (huge.size() < 1'000'000) huge += c.word;
  const std::string cut = huge.substr(0, 20'000);
  constexpr std::size_t W = 640;
  constexpr std::size_t H = 400;

  const MessageLayout layout = layout_message(W, H, hud.resources, huge);
  std::size_t kept = 0;
  for (const std::string& line : layout.lines) kept += line.size();
  EXPECT_TRUE(layout.fit.wrapped);
  EXPECT_GT(kept, 0u);
  EXPECT_LE(kept, W * H / 25);
  const MessageLayout short_layout = layout_message(W, H, hud.resources, cut);
  EXPECT_TRUE(testkit::same_texts(layout.lines, short_layout.lines));
  EXPECT_EQ(layout.fit.lines, short_layout.fit.lines);

  std::vector<std::uint32_t> f(W * H, BACKGROUND);
  draw_hud(f, W, H, hud.resources, hud.tables, hud.game, nullptr, true, 60.0, &layout);
  EXPECT_TRUE(f == hud.draw(W, H, nullptr, cut, true));
  EXPECT_FALSE(f == hud.draw(W, H, nullptr, std::nullopt, true)) << "no message drawn";
  std::vector<std::uint32_t> over_menu(W * H, BACKGROUND);
  draw_message_over_menu(over_menu, W, H, hud.resources, hud.tables, layout, 120.0);
  std::vector<std::uint32_t> cut_over_menu(W * H, BACKGROUND);
  draw_message_over_menu(cut_over_menu, W, H, hud.resources, hud.tables, cut, 120.0);
  EXPECT_TRUE(over_menu == cut_over_menu);
}
INSTANTIATE_TEST_SUITE_P(Hud, HudMessageOfAMillionCharacters, testing::ValuesIn(HUGE_CASES),
                         [](const auto& p) { return std::string(p.param.name); });
}  // namespace
}  // namespace gw::hud_test
