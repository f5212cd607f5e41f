// The demo folder's tile fonts: every text the program draws with them has its glyphs, and
// every menu screen fits the 320 x 200 screen.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "game/inventory.h"
#include "game/play/trigger_effects.h"
#include "game/records.h"
#include "game/resources.h"
#include "gravewick/app/app.h"
#include "gravewick/hud/draw.h"
#include "gravewick/menu/menu.h"
#include "gravewick/screenshot.h"
#include "testkit/demo_folder.h"
#include "testkit/scratch.h"

namespace gw::demo_text_test {
namespace {

// The function-local static loads the folder on the first call and hands the same object to each
// later one, so the references the tests take into it stay valid between calls.
const Resources& demo() {
  static const Resources r = [] {
    auto loaded = load_resources(testkit::shared_demo_folder());
    EXPECT_TRUE(loaded.has_value());
    return std::move(*loaded);
  }();
  return r;
}

// Looks only in the font asked for, unlike font_glyph, which can borrow a glyph from another font.
// Fonts lie FONT_GLYPHS tiles apart and start at the space, so 'A' (65) of font 1 is
// FONT_BASE_TILE + FONT_GLYPHS + 33. A code below 32 would land before the font's own tiles.
bool has_own_glyph(const TileSet& tiles, std::uint32_t font, char c) {
  const auto tile = FONT_BASE_TILE + FONT_GLYPHS * static_cast<std::int32_t>(font) + (c - 32);
  return !tiles.get(tile).pixels.empty();
}

TEST(DemoFonts, EveryFontHasEveryPrintableCharacter) {
  for (std::uint32_t font = 0; font < 5; ++font)
    for (char c = 33; c < 127; ++c)
      EXPECT_TRUE(has_own_glyph(demo().tiles, font, c)) << font << " '" << c << "'";
}

// The fonts the program draws its texts in (tile font numbers).
constexpr std::uint32_t MESSAGE_FONT = 1;  // HUD messages and the air gauge
constexpr std::uint32_t HUD_FONT = 3;      // armour, the selected item, power-ups

struct Texts {
  std::uint32_t font;
  std::vector<std::string> lines;
};

// Groups the texts by the font they are drawn in, since has_own_glyph must be asked about that
// very font.
std::vector<Texts> program_texts() {
  Texts messages{MESSAGE_FONT, {std::string(SECRET_MESSAGE), "AIR 19", "DROWNING"}};
  for (std::uint32_t type = 0; type < 1024; ++type)
    if (const auto info = pickup_info(static_cast<std::uint16_t>(type)); !info.message.empty())
      messages.lines.emplace_back(info.message);
  const testkit::ScratchDir dir;
  // The scratch folder's path becomes part of the message, so its characters are checked as well.
  messages.lines.push_back("Saved " + screenshot_path(dir.path()));
  for (const auto& [name, info] : demo().ini.map_infos) {
    messages.lines.push_back(name + ": " + info.title);
    for (const auto& [n, text] : info.messages) messages.lines.push_back(text);
  }
  Texts hud{HUD_FONT, {"ARMOR 200"}};
  // The suffix puts digits, the percent sign and "ON" behind each name.
  for (const auto name : ITEM_NAMES) hud.lines.push_back(std::string(name) + " 100% ON");
  for (const auto name : POWERUP_NAMES) hud.lines.push_back(std::string(name) + " 30");
  return {messages, hud};
}

TEST(DemoFonts, ProgramTextsHaveTheirGlyphsInTheFontTheyAreDrawnIn) {
  for (const Texts& t : program_texts())
    for (const std::string& line : t.lines)
      for (const char c : line)
        EXPECT_TRUE(c == ' ' || has_own_glyph(demo().tiles, t.font, c))
            << line << ": '" << c << "'";
}

// --- The menu screens ---

struct ScreenCase {
  const char* name;
  MenuScreen screen;
  bool in_game = false;
  bool long_values = false;  // the longest option values and saved slots
};

const ScreenCase SCREENS[] = {
    {"Main", MenuScreen::Main},
    {"Episode", MenuScreen::Episode},
    {"Difficulty", MenuScreen::Difficulty},
    {"Paused", MenuScreen::Paused, true},
    {"Options", MenuScreen::Options},
    {"OptionsLongValues", MenuScreen::Options, false, true},
    {"Help", MenuScreen::Help},
    {"Credits", MenuScreen::Credits},
    {"SaveEmpty", MenuScreen::Save, true},
    {"SaveFull", MenuScreen::Save, true, true},
    {"LoadEmpty", MenuScreen::Load},
    {"LoadFull", MenuScreen::Load, false, true},
};

// Without long_values the context keeps its defaults, which is what the Empty cases draw.
MenuContext context_for(const ScreenCase& c) {
  MenuContext ctx;
  if (!c.long_values) return ctx;
  ctx.resolution = *Resolution::custom(3840, 2160);
  ctx.antialias = 1;
  ctx.render_scale = 0.75;
  ctx.mouse_sensitivity = 2.95;
  ctx.max_fps = 0;
  ctx.upscale = UpscaleMode::Nearest;
  std::size_t slot = 0;
  // Stops filling when the slots run out; with fewer maps than slots, the remaining titles keep
  // their defaults.
  for (const auto& [name, info] : demo().ini.map_infos)
    if (slot < ctx.slot_titles.size())
      ctx.slot_titles[slot++] = App::slot_description(name, info.title, 7200 * 59 + 120 * 59);
  return ctx;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ScreenCase.
void PrintTo(const ScreenCase& c, std::ostream* os) {
  *os << c.name;
}

class DemoMenu : public testing::TestWithParam<ScreenCase> {};

// Every glyph of every line of the screen lies inside the 320 x 200 screen.
TEST_P(DemoMenu, EveryGlyphLiesOnTheScreen) {
  const ScreenCase& c = GetParam();
  MenuState state;
  state.screen = c.screen;
  state.in_game = c.in_game;
  const TileSet& tiles = demo().tiles;
  const auto lines = menu_text_lines(state, demo(), 0.0, context_for(c), 320, 200);
  // With no lines the loops below would check nothing and the test would pass.
  ASSERT_FALSE(lines.empty());
  for (const MenuTextLine& line : lines) {
    double pen = line.x;
    for (const char ch : line.text) {
      // The cast keeps a byte above 127 from turning negative where char is signed, and then into
      // a huge code.
      const auto glyph =
          ch == ' ' ? std::nullopt : font_glyph(tiles, line.font, static_cast<unsigned char>(ch));
      EXPECT_TRUE(ch == ' ' || glyph.has_value()) << line.text << ": '" << ch << "'";
      // A space or missing glyph still moves the pen, so the rest of the line is measured in its
      // place.
      if (!glyph) {
        pen += FONT_BLANK_ADVANCE * line.scale;
        continue;
      }
      const Tile& t = tiles.get(glyph->tile);
      // A borrowed glyph may sit lower: an offset of 3 at scale 2 moves its top down by 6.
      const double top = line.y + glyph->offset * line.scale;
      EXPECT_GE(pen, 0.0) << line.text;
      // The gap after a glyph is not counted: at scale 1, a glyph 4 wide at 316 ends at 320 and
      // passes, though the pen moves on to 321.
      EXPECT_LE(pen + t.width * line.scale, 320.0) << line.text;
      EXPECT_GE(top, 0.0) << line.text;
      EXPECT_LE(top + t.height * line.scale, 200.0) << line.text << ": '" << ch << "'";
      pen += (t.width + 1) * line.scale;
    }
  }
}
// GoogleTest needs these names to be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Demo, DemoMenu, testing::ValuesIn(SCREENS),
                         [](const testing::TestParamInfo<ScreenCase>& i) { return i.param.name; });

}  // namespace
}  // namespace gw::demo_text_test
