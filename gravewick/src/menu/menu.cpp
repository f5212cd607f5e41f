/*
 * Runs the menus: a stack of screens with one selected row each, changed by key presses, and the
 * text that shows them. A key goes through menu_key_action to menu_select or menu_adjust, which
 * move within MenuState or return a MenuAction; App::menu_key then carries that action out on the
 * config, the level or the window. Drawing takes one path too: menu_text_lines places each line in
 * virtual units, 200 to the frame's height, and both draw_menu and draw_menu_message use its
 * result, so a message lands below the text actually shown. MenuContext is a snapshot of the
 * settings and save titles, so the menu logic itself needs no App.
 */
#include "gravewick/menu/menu.h"

#include <SDL_scancode.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/fileio.h"
#include "engine/numeric.h"
#include "engine/text.h"
#include "game/ini.h"
#include "game/resources.h"
#include "game/save/save_game.h"
#include "gravewick/app/app.h"
#include "gravewick/audio/audio.h"
#include "gravewick/hud/hud.h"

namespace gw {
namespace {

constexpr std::int32_t MAIN_LOGO_TILE = 2046;
constexpr std::int32_t MENU_BACKDROP_TILE = 2049;
constexpr std::uint32_t TEXT_FONT = 0;
constexpr std::uint32_t ITEM_FONT = 2;
constexpr std::uint8_t TITLE_PAL = 2;
// Shade of the rows that are not selected. The selected row pulses between 0 and 16 instead, so
// the two never share a shade.
constexpr std::int32_t ITEM_SHADE = 24;
// The virtual units kept clear below a screen's lowest line of text.
constexpr double MENU_BOTTOM_MARGIN = 4.0;
// Menu positions count in these units: a frame 480 pixels high has 480 / 200 = 2.4 pixels to the
// unit.
constexpr double VIRTUAL_HEIGHT = 200.0;

// How far below its top a line of `text` in tile font `font` reaches at scale 1: the bottom
// of its lowest glyph, 0 when none of it is drawn.
double text_depth(const TileSet& tiles, std::uint32_t font, std::string_view text) {
  double depth = 0.0;
  // The loop has no increment of its own: next_code_point moves i past the character it reads,
  // which may take several bytes.
  for (std::size_t i = 0; i < text.size();) {
    const char32_t code = next_code_point(text, i);
    if (code == U' ') continue;  // a space draws nothing
    // A character the font has no glyph for adds no depth, so a text made only of such characters
    // counts as not drawn.
    if (const auto g = font_glyph(tiles, font, code))
      depth = std::max(depth, g->offset + tiles.get(g->tile).height);
  }
  return depth;
}

std::string_view on_off(bool on) {
  return on ? "On" : "Off";
}

std::optional<std::string_view> screen_title(MenuScreen screen) {
  switch (screen) {
    case MenuScreen::Episode:
      return "Episode";
    case MenuScreen::Difficulty:
      return "Difficulty";
    case MenuScreen::Paused:
      return "Paused";
    case MenuScreen::Options:
      return "Options";
    case MenuScreen::Save:
      return "Save Game";
    case MenuScreen::Load:
      return "Load Game";
    default:
      return std::nullopt;
  }
}

// The labels of the Main and Paused screens.
std::span<const std::string_view> fixed_items(MenuScreen screen) {
  // Screens without fixed labels get an empty span, which menu_select's range check turns into no
  // action.
  if (screen == MenuScreen::Main) return MAIN_MENU_ITEMS;
  if (screen == MenuScreen::Paused) return PAUSED_MENU_ITEMS;
  return {};
}

// The order of these lines is a contract: options_select and menu_adjust switch on the row number,
// so a line added or moved here must be matched in both, and in OPTION_LINES.
std::vector<std::string> option_lines(const MenuContext& c) {
  std::vector<std::string> lines;
  lines.reserve(OPTION_LINES);
  lines.push_back(fmt::format("Fullscreen: {}", on_off(c.fullscreen)));
  lines.push_back(c.resolution.is_native() ? std::string("Resolution: Native")
                                           : fmt::format("Resolution: {}x{}", c.resolution.width(),
                                                         c.resolution.height()));
  lines.push_back(fmt::format("Render Scale: {:.0f}%", c.render_scale * 100.0));
  lines.push_back(fmt::format("Upscale: {}", upscale_label(c.upscale)));
  // The index is held to 2, so a larger configured value shows the last label instead of reading
  // past the table.
  lines.push_back(
      fmt::format("Anti-aliasing: {}", ANTIALIAS_LABELS[std::min<std::uint64_t>(c.antialias, 2)]));
  lines.push_back(c.max_fps == 0 ? std::string("Max FPS: Unlimited")
                                 : fmt::format("Max FPS: {}", c.max_fps));
  lines.push_back(fmt::format("Mouse Speed: {:.2f}", c.mouse_sensitivity));
  lines.push_back(fmt::format("Always Run: {}", on_off(c.always_run)));
  lines.push_back(fmt::format("Music: {}", on_off(c.music)));
  return lines;
}

// A cap that is not among the choices counts as entry 0, so the next step from it leads to entry 1
// rather than to the nearest listed cap.
std::size_t max_fps_index(std::uint32_t cap) {
  const auto it = std::find(MAX_FPS_CHOICES.begin(), MAX_FPS_CHOICES.end(), cap);
  return it == MAX_FPS_CHOICES.end() ? 0 : static_cast<std::size_t>(it - MAX_FPS_CHOICES.begin());
}

// Steps through the three modes and round the ends, which relies on the enumerators being numbered
// 0 to 2 without gaps.
UpscaleMode upscale_step(UpscaleMode mode, std::int64_t delta) {
  return static_cast<UpscaleMode>(wrap_index(static_cast<std::int64_t>(mode) + delta, 3));
}

std::uint32_t max_fps_step(std::uint32_t cap, std::int64_t delta) {
  return MAX_FPS_CHOICES[static_cast<std::size_t>(
      wrap_index(static_cast<std::int64_t>(max_fps_index(cap)) + delta,
                 static_cast<std::int64_t>(MAX_FPS_CHOICES.size())))];
}

// One step from `value` along a grid of `per_unit` points to the unit, in the direction of
// `delta`, held to [least, most]: a value on the grid moves to its neighbour, one between two
// points to the nearer of them that way, so a step never moves the other way. A grid point is
// the double nearest n / per_unit, which the settings file writes as it reads ("0.45").
double grid_step(double value, std::int32_t delta, double per_unit, double least, double most) {
  // A value a rounding away from a grid point counts as on it.
  constexpr double SLACK = 1e-9;
  // With 20 points to the unit, 0.47 lies at 9.4: a step up gives floor(9.4) + 1 = 10, so 0.50,
  // and a step down gives ceil(9.4) - 1 = 9, so 0.45. From 0.45 itself, at 9, the steps lead to
  // 0.50 and 0.40. Without the slack, a product that came out just under 9 would step up to 9
  // again and the value would not move.
  const double at = value * per_unit;
  // Only the sign of delta counts, not its size, and zero would step down; menu_key_action passes
  // -1 or 1.
  const double n = delta > 0 ? std::floor(at + SLACK) + 1.0 : std::ceil(at - SLACK) - 1.0;
  return std::clamp(n / per_unit, least, most);
}

// The render scale moves in quarters, down to the least scale; the mouse speed in twentieths.
constexpr double RENDER_SCALE_STEPS = 4.0;
constexpr double MOUSE_SPEED_STEPS = 20.0;

// What selecting an options row does, as opposed to stepping it left or right in menu_adjust. Rows
// with several values go on to the next one. Row 6, the mouse speed, has no case, so it changes
// only through menu_adjust.
MenuAction options_select(std::uint64_t line, const MenuContext& c) {
  switch (line) {
    case 0:
      return MenuAction::ToggleFullscreen{};
    case 1:
      return MenuAction::SetResolution{resolution_choices(c.resolution, 1)};
    case 2:
      // Selecting flips between full and half scale: 0.75 goes to 1.0, and 1.0 or more goes to
      // 0.5. The quarters between are reached with the left and right keys.
      return MenuAction::SetRenderScale{c.render_scale < 1.0 ? 1.0 : 0.5};
    case 3:
      return MenuAction::SetUpscale{upscale_step(c.upscale, 1)};
    case 4:
      // Wraps from 2 back to 0, unlike menu_adjust, which stops at either end.
      return MenuAction::SetAntialias{(c.antialias + 1) % 3};
    case 5:
      return MenuAction::SetMaxFps{max_fps_step(c.max_fps, 1)};
    case 7:
      return MenuAction::ToggleAlwaysRun{};
    case 8:
      return MenuAction::ToggleMusic{};
    default:
      return MenuAction::None{};
  }
}

}  // namespace

// The numbers are the tops of the lines in virtual units. Lines follow 11 units apart, and the
// step of 22 from 82 to 104 leaves one line blank between the two groups.
const std::array<CreditsLine, 6> CREDITS_LINES{{
    {"GRAVEWICK", 60},
    {"AN OPEN-SOURCE ENGINE FOR THE GAME GLOAM", 71},
    {"WRITTEN IN C++ FROM SCRATCH", 82},
    {"GLOAM AND ITS DATA BELONG TO THEIR RIGHTS HOLDERS", 104},
    {"GAME DATA IS LOADED FROM YOUR OWN COPY", 115},
    {"NO ORIGINAL GAME CONTENT IS INCLUDED", 126},
}};

// Starts afresh at the pause screen. With the stack emptied, back() returns false here, and
// in_game makes draw_menu darken the game's picture instead of painting over it.
void MenuState::open_paused() {
  stack.clear();
  selected = 0;
  in_game = true;
  screen = MenuScreen::Paused;
}

// Returns to the screen below with the row that was selected there. On the lowest screen it
// changes nothing and returns false, which leaves the caller to decide what leaving the menu
// means.
bool MenuState::back() {
  if (stack.empty()) return false;
  screen = stack.back().first;
  selected = stack.back().second;
  stack.pop_back();
  return true;
}

// The current screen and row must be stored before they are overwritten, since back() restores
// exactly this pair. The new screen starts at row 0; a caller that wants another row sets it after
// the push.
void MenuState::push(MenuScreen next) {
  stack.emplace_back(screen, selected);
  screen = next;
  selected = 0;
}

// Reads the header of every save slot from the disk, so each call costs file access, while the
// settings are plain copies. The fullscreen flag is passed in, so that the menu shows the window's
// real state and not the configured one.
MenuContext MenuContext::from_config(const Config& config, bool fullscreen,
                                     const std::filesystem::path& saves_dir) {
  MenuContext c;
  const auto titles = collect_slot_titles(saves_dir, 1, SAVE_SLOT_COUNT);
  // Entry i holds the title of slot i + 1: slots count from 1, array entries and menu rows from 0.
  for (std::size_t i = 0; i < c.slot_titles.size() && i < titles.size(); ++i)
    c.slot_titles[i] = titles[i];
  c.antialias = config.antialias;
  c.render_scale = config.render_scale;
  c.mouse_sensitivity = config.mouse_sensitivity;
  c.resolution = config.resolution;
  c.max_fps = config.max_fps;
  c.fullscreen = fullscreen;
  c.always_run = config.always_run;
  c.music = config.music;
  c.upscale = config.upscale;
  return c;
}

std::vector<std::string> str_labels(std::span<const std::string_view> labels) {
  return {labels.begin(), labels.end()};
}

// Leaves out the episodes marked gloambathonly, so an index into this list is not an index into
// ini.episodes. The episode number chosen in the menu refers to this list. The pointers lead into
// `ini` and hold only while its episodes stay unchanged.
std::vector<const Episode*> enabled_episodes(const GameIni& ini) {
  std::vector<const Episode*> out;
  for (const Episode& e : ini.episodes)
    if (!e.gloambathonly) out.push_back(&e);
  return out;
}

std::vector<std::string> episode_titles(const GameIni& ini) {
  std::vector<std::string> out;
  for (const Episode* e : enabled_episodes(ini)) out.push_back(e->title);
  // Data without a usable episode still gets one row to select; App::menu_key then finds no
  // episode for it and starts its default map.
  if (out.empty()) out.emplace_back("Episode 1");
  return out;
}

// Native comes first, at index 0, and resolution_choices relies on that for sizes it cannot find.
// Choices that Resolution::custom refuses are skipped.
std::vector<Resolution> collect_resolutions() {
  std::vector<Resolution> out{Resolution::native()};
  for (const auto& [w, h] : RESOLUTION_CHOICES)
    if (const auto r = Resolution::custom(w, h)) out.push_back(*r);
  return out;
}

Resolution resolution_choices(Resolution current, std::int32_t delta) {
  const std::vector<Resolution> list = collect_resolutions();
  const auto it = std::find(list.begin(), list.end(), current);
  // A resolution that is not in the list, such as one typed into the settings file, counts as
  // native, so a step up from it gives the first listed size.
  const std::int64_t index = it == list.end() ? 0 : it - list.begin();
  return list[static_cast<std::size_t>(
      wrap_index(index + delta, static_cast<std::int64_t>(list.size())))];
}

// Slot 3 reads "3. Empty" without a title. An absent title stands for an empty slot, and
// menu_select will not load it.
std::string format_slot_label(std::uint64_t slot, const std::optional<std::string>& title) {
  return title ? fmt::format("{}. {}", slot, *title) : fmt::format("{}. Empty", slot);
}

std::vector<std::string> slot_label_list(const MenuContext& context) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < SAVE_SLOT_COUNT; ++i)
    out.push_back(format_slot_label(i + 1, context.slot_titles[i]));
  return out;
}

std::vector<std::string> menu_items(MenuScreen screen, const GameIni& ini,
                                    const MenuContext& context) {
  switch (screen) {
    case MenuScreen::Main:
    case MenuScreen::Paused:
      return str_labels(fixed_items(screen));
    case MenuScreen::Episode:
      return episode_titles(ini);
    case MenuScreen::Difficulty:
      return str_labels(DIFFICULTY_NAMES);
    case MenuScreen::Options:
      return option_lines(context);
    case MenuScreen::Save:
    case MenuScreen::Load:
      return slot_label_list(context);
    // Help and Credits have no rows; menu_text_lines draws them itself and menu_key_action allows
    // for the empty list.
    default:
      return {};
  }
}

// Carries out the selected row. Moving between screens happens here, on `state`, and returns None;
// whatever needs the application comes back as an action for the caller.
MenuAction menu_select(MenuState& state, const MenuContext& context) {
  switch (state.screen) {
    case MenuScreen::Main:
    case MenuScreen::Paused: {
      const auto items = fixed_items(state.screen);
      if (state.selected >= items.size()) return MenuAction::None{};
      // Rows are told apart by their label and not by number, so one chain serves both the Main
      // and Paused lists in whatever order they stand. A label renamed in those lists must be
      // renamed here as well, or its row does nothing.
      const std::string_view label = items[state.selected];
      if (label == "New Game")
        state.push(MenuScreen::Episode);
      else if (label == "Load Game")
        state.push(MenuScreen::Load);
      else if (label == "Save Game")
        state.push(MenuScreen::Save);
      else if (label == "Options")
        state.push(MenuScreen::Options);
      else if (label == "Help")
        state.push(MenuScreen::Help);
      else if (label == "Credits")
        state.push(MenuScreen::Credits);
      else if (label == "Resume")
        return MenuAction::Resume{};
      else if (label == "Quit")
        return MenuAction::Quit{};
      return MenuAction::None{};
    }
    case MenuScreen::Episode:
      // The episode must be taken before the push, which sets the selected row to 0. For the same
      // reason the preselected difficulty, the third row, is set after it.
      state.episode = state.selected;
      state.push(MenuScreen::Difficulty);
      state.selected = 2;
      return MenuAction::None{};
    case MenuScreen::Difficulty:
      if (state.selected >= DIFFICULTY_NAMES.size()) return MenuAction::None{};
      return MenuAction::StartGame{static_cast<std::uint32_t>(state.selected), state.episode};
    case MenuScreen::Options:
      return options_select(state.selected, context);
    case MenuScreen::Help:
    case MenuScreen::Credits:
      // These screens have nothing to select, so the select keys close them.
      state.back();
      return MenuAction::None{};
    case MenuScreen::Save:
      if (state.selected >= SAVE_SLOT_COUNT) return MenuAction::None{};
      // Any slot can be saved to, filled or empty, without a question before overwriting. The
      // action carries the slot number from 1, so row 0 gives slot 1.
      return MenuAction::SaveGame{state.selected + 1};
    case MenuScreen::Load:
      // An empty slot is ignored here, so a load is never asked for where the snapshot shows no
      // title.
      if (state.selected >= SAVE_SLOT_COUNT || !context.slot_titles[state.selected])
        return MenuAction::None{};
      return MenuAction::LoadGame{state.selected + 1};
  }
  return MenuAction::None{};
}

MenuAction menu_adjust(MenuState& state, std::int32_t delta, const MenuContext& context) {
  if (state.screen != MenuScreen::Options) return MenuAction::None{};
  const MenuContext& c = context;
  switch (state.selected) {
    case 1:
      return MenuAction::SetResolution{resolution_choices(c.resolution, delta)};
    case 2:
      return MenuAction::SetRenderScale{
          grid_step(c.render_scale, delta, RENDER_SCALE_STEPS, MIN_RENDER_SCALE, MAX_RENDER_SCALE)};
    case 3:
      return MenuAction::SetUpscale{upscale_step(c.upscale, delta)};
    case 4:
      // Stops at 0 and 2 instead of wrapping. The value is first cut to INT32_MAX so that a huge
      // unsigned setting cannot turn negative in the conversion; a stored 7 stepped down becomes 6
      // and is then held to 2.
      return MenuAction::SetAntialias{static_cast<std::uint64_t>(std::clamp<std::int64_t>(
          static_cast<std::int64_t>(std::min<std::uint64_t>(c.antialias, INT32_MAX)) + delta, 0,
          2))};
    case 5:
      return MenuAction::SetMaxFps{max_fps_step(c.max_fps, delta)};
    case 6:
      return MenuAction::SetMouseSpeed{grid_step(c.mouse_sensitivity, delta, MOUSE_SPEED_STEPS,
                                                 MIN_MOUSE_SENSITIVITY, MAX_MOUSE_SENSITIVITY)};
    // An on/off row has no direction, so left and right both do what selecting it does.
    case 0:
    case 7:
    case 8:
      return menu_select(state, context);
    default:
      return MenuAction::None{};
  }
}

// Turns one key, given as an SDL scancode, into a change of `state` or an action. Keys not listed
// here leave the state alone and give None.
MenuAction menu_key_action(MenuState& state, std::uint8_t key, const GameIni& ini,
                           const MenuContext& context) {
  const auto move = [&](bool down) {
    // The count is at least 1 because Help and Credits have no rows, and the remainders below
    // would otherwise divide by zero.
    const std::uint64_t n = std::max<std::size_t>(1, menu_items(state.screen, ini, context).size());
    // Moving up adds n - 1 instead of subtracting 1, as the row is unsigned: with 9 rows, row 0
    // goes to (0 + 8) % 9 = 8, the last one.
    state.selected = down ? (state.selected + 1) % n : (state.selected + n - 1) % n;
    return MenuAction::None{};
  };
  switch (key) {
    case SDL_SCANCODE_A:
    case SDL_SCANCODE_LEFT:
      return menu_adjust(state, -1, context);
    case SDL_SCANCODE_D:
    case SDL_SCANCODE_RIGHT:
      return menu_adjust(state, 1, context);
    case SDL_SCANCODE_E:
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_SPACE:
      return menu_select(state, context);
    case SDL_SCANCODE_S:
    case SDL_SCANCODE_DOWN:
      return move(true);
    case SDL_SCANCODE_W:
    case SDL_SCANCODE_UP:
      return move(false);
    default:
      return MenuAction::None{};
  }
}

// Writes an action's value into the config and returns true when a setting was changed. StartGame
// stores the chosen skill yet returns false, and actions that are not settings fall to the last
// branch and change nothing. ToggleFullscreen is among those, as App::menu_key handles it through
// the window.
bool apply_menu_setting(Config& config, const MenuAction& action) {
  return std::visit(
      [&config](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, MenuAction::StartGame>) {
          config.skill = static_cast<std::int32_t>(a.skill);
          return false;
        } else if constexpr (std::is_same_v<A, MenuAction::SetRenderScale>) {
          config.render_scale = a.value;
        } else if constexpr (std::is_same_v<A, MenuAction::SetMouseSpeed>) {
          config.mouse_sensitivity = a.value;
        } else if constexpr (std::is_same_v<A, MenuAction::SetResolution>) {
          config.resolution = a.value;
        } else if constexpr (std::is_same_v<A, MenuAction::SetUpscale>) {
          config.upscale = a.value;
        } else if constexpr (std::is_same_v<A, MenuAction::SetAntialias>) {
          config.antialias = a.value;
        } else if constexpr (std::is_same_v<A, MenuAction::SetMaxFps>) {
          config.max_fps = a.value;
        } else if constexpr (std::is_same_v<A, MenuAction::ToggleAlwaysRun>) {
          config.always_run = !config.always_run;
        } else if constexpr (std::is_same_v<A, MenuAction::ToggleMusic>) {
          config.music = !config.music;
        } else {
          return false;
        }
        // Runs after every change, so a value from an action is held to the config's ranges before
        // anyone reads it.
        config.clamp_ranges();
        return true;
      },
      action.kind);
}

std::string settings_not_saved_message(const Config& config) {
  const std::string name = path_to_utf8(config.config_path.filename());
  // A line number above 0 points at the line that could not be read; otherwise the message only
  // names the file.
  if (config.not_read && config.not_read->line > 0)
    return fmt::format("Not saved: {} line {} is not UTF-8", name, config.not_read->line);
  return fmt::format("Not saved: {} cannot be read", name);
}

std::optional<std::string> read_slot_title(const std::filesystem::path& saves_dir,
                                           std::uint64_t slot) {
  // Reads the save's fixed start and title only, never the whole file.
  return read_save_header(save_slot_path(saves_dir, slot));
}

std::vector<std::optional<std::string>> collect_slot_titles(const std::filesystem::path& saves_dir,
                                                            std::uint64_t first,
                                                            std::uint64_t last) {
  std::vector<std::optional<std::string>> out;
  // The second condition limits the result to SAVE_SLOT_COUNT entries whatever `last` is, and also
  // ends the loop when `last` is the largest 64-bit value, which slot could never exceed. A
  // `first` above `last` gives an empty list.
  for (std::uint64_t slot = first; slot <= last && slot - first < SAVE_SLOT_COUNT; ++slot)
    out.push_back(read_slot_title(saves_dir, slot));
  return out;
}

namespace {

// Draws each of `lines` wider than the room between a HUD mark at each side of a frame
// `frame_width` x `frame_height` pixels smaller, centred where it was and with its top where
// it was: at the largest scale that fits, down to the least that gives each texel a pixel.
void fit_menu_lines(std::span<MenuTextLine> lines, const TileSet& tiles, std::size_t frame_width,
                    std::size_t frame_height) {
  const double s = static_cast<double>(frame_height) / VIRTUAL_HEIGHT;
  const double margin = static_cast<double>(hud_scale(frame_height));
  const double room = std::max(0.0, static_cast<double>(frame_width) - 2.0 * margin);
  const double least = whole_texel_scale(frame_height);
  for (MenuTextLine& line : lines) {
    const double units = text_width(tiles, line.font, line.text, 1.0);
    // A line without width never passes this test, since room is not negative, so the division
    // below cannot be by zero.
    if (!(units * line.scale * s > room)) continue;
    const double scale = std::max(least, room / (units * s));
    // Lines are only ever made smaller. One already at or below the least scale stays as it is,
    // even if it is wider than the room.
    if (!(scale < line.scale)) continue;
    // Half of the width lost goes to the left side, which keeps the centre in place: 200 units
    // shrunk from scale 1.0 to 0.8 lose 40, so x moves right by 20.
    line.x += units * (line.scale - scale) / 2.0;
    line.scale = scale;
  }
}

}  // namespace

// The single source of where menu text stands, in virtual units with the centre at x = 160. Order
// matters: the items' scale is settled first, then lines too wide are shrunk, and last the whole
// block is raised if it still reaches too low. Only the selected row's shade depends on `time`.
std::vector<MenuTextLine> menu_text_lines(const MenuState& state, const Resources& resources,
                                          double time, const MenuContext& context,
                                          std::size_t frame_width, std::size_t frame_height) {
  const TileSet& tiles = resources.tiles;
  std::vector<MenuTextLine> lines;
  const auto centred_line = [&](std::string_view text, double y) {
    lines.push_back({.font = TEXT_FONT,
                     .text = std::string(text),
                     .x = 160.0 - text_width(tiles, TEXT_FONT, text, 1.0) / 2.0,
                     .y = y});
  };
  // 2, 3. Help and credits.
  if (state.screen == MenuScreen::Help) {
    for (std::size_t i = 0; i < HELP_LINES.size(); ++i)
      centred_line(HELP_LINES[i], 50.0 + 10.0 * static_cast<double>(i));
    fit_menu_lines(lines, tiles, frame_width, frame_height);
    return lines;
  }
  if (state.screen == MenuScreen::Credits) {
    for (const CreditsLine& line : CREDITS_LINES) centred_line(line.text, line.y);
    fit_menu_lines(lines, tiles, frame_width, frame_height);
    return lines;
  }
  // 4. A screen of items.
  const std::vector<std::string> items = menu_items(state.screen, resources.ini, context);
  const std::size_t n = items.size();
  // Longer lists start higher and stand closer. Nine option rows begin at 43 and go 11.5 apart,
  // which puts the last at 43 + 8 * 11.5 = 135, while five rows begin at 55 and end at 127. The
  // title stands 30 units above the first row.
  const double top = state.screen == MenuScreen::Main ? 110.0
                     : n <= 6                         ? 55.0
                     : n <= 8                         ? 46.0
                                                      : 43.0;
  if (const auto title = screen_title(state.screen))
    lines.push_back({.font = ITEM_FONT,
                     .text = std::string(*title),
                     .x = 160.0 - text_width(tiles, ITEM_FONT, *title, 1.0) / 2.0,
                     .y = top - 30.0,
                     .pal = TITLE_PAL});
  double scale = n <= 6 ? 1.0 : n <= 8 ? 0.78 : 0.7;
  double spacing = n <= 5 ? 18.0 : n == 6 ? 16.0 : n <= 8 ? 13.0 : 11.5;
  // In a frame too small to give every texel of the items a pixel at that scale, they are
  // drawn at the least scale that does, at the same places: further apart only where their
  // glyphs would otherwise come closer than a unit.
  if (const double whole = whole_texel_scale(frame_height); scale < whole) {
    scale = whole;
    double tallest = 0.0;
    for (const std::string& item : items)
      tallest = std::max(tallest, text_depth(tiles, ITEM_FONT, item));
    // Glyphs 12 units deep at scale 1.5 need 12 * 1.5 + 1 = 19 units, so a spacing of 11.5 would
    // grow to 19 and one already wider stays.
    spacing = std::max(spacing, tallest * scale + 1.0);
  }
  // The sine swings this between 0 and 16, about once every 0.79 units of time (2 * pi / 8).
  const std::int32_t pulse = saturate_trunc<std::int32_t>(std::sin(time * 8.0) * 8.0 + 8.0);
  for (std::size_t i = 0; i < n; ++i)
    lines.push_back({.font = ITEM_FONT,
                     .text = items[i],
                     .x = 160.0 - text_width(tiles, ITEM_FONT, items[i], scale) / 2.0,
                     .y = top + static_cast<double>(i) * spacing,
                     .scale = scale,
                     .shade = i == state.selected ? pulse : ITEM_SHADE});
  fit_menu_lines(lines, tiles, frame_width, frame_height);
  // Lines that would end in the margin at the bottom of the screen move up out of it, as far
  // as the first line's top allows.
  double highest = VIRTUAL_HEIGHT;
  for (const MenuTextLine& line : lines) highest = std::min(highest, line.y);
  // Measured after the lines were fitted, because a line made smaller also ends higher and may
  // need no raise.
  const double overrun = menu_text_bottom(lines, tiles) - (VIRTUAL_HEIGHT - MENU_BOTTOM_MARGIN);
  // All lines move by the same amount, so their spacing holds. Text ending at 203 overruns the
  // limit of 196 by 7 and moves up 7, but only 3 if its highest line starts at 3, so nothing
  // leaves the top. A negative value means the text already fits.
  if (const double raise = std::min(overrun, highest); raise > 0.0)
    for (MenuTextLine& line : lines) line.y -= raise;
  return lines;
}

void draw_menu(const MenuState& state, std::span<std::uint32_t> frame, std::size_t w, std::size_t h,
               const Resources& resources, ShadeTableList tables, double time,
               const MenuContext& context) {
  const TileSet& tiles = resources.tiles;
  // The smaller of the two sizes, so the loops below stay inside the span even when it is shorter
  // than w * h.
  const std::size_t n_px = std::min(frame.size(), w * h);
  // 1. Background.
  if (state.in_game) {
    // Shifting the whole word quarters red, green and blue at once, and the mask removes the bits
    // that slid in from the neighbouring channel: 0xFF8040 becomes 0x3F2010. The frame must hold a
    // freshly drawn view, since a second pass would darken it again.
    for (std::size_t i = 0; i < n_px; ++i) frame[i] = (frame[i] >> 2) & 0x3F3F3F;
  } else {
    std::fill(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(n_px), 0u);
    // The logo is used only on the Main screen and only when its tile has pixels; otherwise the
    // backdrop serves there as on the other start-up screens.
    if (state.screen == MenuScreen::Main && !tiles.get(MAIN_LOGO_TILE).pixels.empty())
      draw_tile(frame, w, h, tiles, tables, MAIN_LOGO_TILE, 80.0, 2.0, Anchor::Centre, 0.5, 0, 0);
    else
      draw_tile(frame, w, h, tiles, tables, MENU_BACKDROP_TILE, 0.0, 0.0, Anchor::Centre, 1.0, 8,
                0);
  }
  for (const MenuTextLine& line : menu_text_lines(state, resources, time, context, w, h))
    draw_text(frame, w, h, tiles, tables, line.font, line.text, line.x, line.y, Anchor::Centre,
              line.scale, line.shade, line.pal);
}

// The lowest point the lines reach, in virtual units. Lines that draw nothing are passed over, so
// an empty row does not push a message down, and 0 means that nothing is drawn at all.
double menu_text_bottom(std::span<const MenuTextLine> lines, const TileSet& tiles) {
  double bottom = 0.0;
  for (const MenuTextLine& line : lines)
    if (const double depth = text_depth(tiles, line.font, line.text); depth > 0.0)
      bottom = std::max(bottom, line.y + depth * line.scale);
  return bottom;
}

void draw_menu_message(const MenuState& state, std::span<std::uint32_t> frame, std::size_t w,
                       std::size_t h, const Resources& resources, ShadeTableList tables,
                       const MenuContext& context, const MessageLayout& message) {
  // Lays the menu out again as draw_menu does, so it needs the same state, context and frame size
  // to find the right bottom. The time can be 0 because it affects only a shade, not a position.
  const std::vector<MenuTextLine> lines = menu_text_lines(state, resources, 0.0, context, w, h);
  draw_message_over_menu(frame, w, h, resources, tables, message,
                         menu_text_bottom(lines, resources.tiles));
}

// Lays the message out on every call; for a message shown over many frames, the overload taking a
// MessageLayout avoids repeating that work.
void draw_menu_message(const MenuState& state, std::span<std::uint32_t> frame, std::size_t w,
                       std::size_t h, const Resources& resources, ShadeTableList tables,
                       const MenuContext& context, std::string_view message) {
  draw_menu_message(state, frame, w, h, resources, tables, context,
                    layout_message(w, h, resources, message));
}

// --- The application's side ---

MenuContext MenuContext::capture(const App& app) {
  // The slot list shows a save still being written as it will be on the disk.
  app.save_writer.wait_idle();
  return MenuContext::from_config(app.config, app.window_is_fullscreen(), saves_dir());
}

void App::menu_key(EventLoop& loop, KeyCode key) {
  // Taken afresh for each key press, so the action is worked out from the current settings and
  // slot titles. This may wait for a save being written and reads the slot headers.
  const MenuContext context = MenuContext::capture(*this);
  const MenuAction action = menu_key_action(menu_movies.menu, key, resources.ini, context);
  // Sounds for every key that arrives here, including those that lead to no action.
  if (sound.audio)
    sound.audio->play_sound(resources, MENU_SOUND, EmitterPos{}, false, 1.0, 2.0, -1);

  // To be called after the config has been changed. A failed write goes to stderr, and to the
  // player as well when the settings file could not be read.
  const auto save_config = [this] {
    if (auto saved = config.save(); !saved) {
      std::fprintf(stderr, "could not save gravewick.ini: %s\n", saved.error().message.c_str());
      // The change holds for this run; the player is told why it will not last.
      if (config.not_read) set_message(settings_not_saved_message(config));
    }
  };
  std::visit(
      [&](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, MenuAction::StartGame>) {
          // Stores the skill in the config before load_level runs. This branch does not write the
          // settings file.
          apply_menu_setting(config, action);
          const auto episodes = enabled_episodes(resources.ini);
          std::string map = "E1M1";
          // The episode number indexes the enabled episodes, the same list the menu showed. When
          // that list is empty or the episode has no maps, E1M1 stays.
          if (a.episode < episodes.size() && !episodes[a.episode]->maps.empty())
            map = episodes[a.episode]->maps.front();
          load_level(map, false);
          menu_movies.menu = MenuState{};
          resume();
        } else if constexpr (std::is_same_v<A, MenuAction::Resume>) {
          resume();
        } else if constexpr (std::is_same_v<A, MenuAction::Quit>) {
          loop.exit();
        } else if constexpr (std::is_same_v<A, MenuAction::ToggleFullscreen>) {
          toggle_fullscreen();
          save_config();
        } else if constexpr (std::is_same_v<A, MenuAction::SaveGame>) {
          save_to_slot(a.slot);
          resume();
        } else if constexpr (std::is_same_v<A, MenuAction::LoadGame>) {
          // The generation shows whether the load replaced the level: unchanged after
          // load_from_slot means it failed. After a failure from the pause menu the code still
          // runs on to resume(), back to the game in progress.
          const std::uint64_t generation = levels.level_generation;
          load_from_slot(a.slot);
          // A failed load from the start-up menu leaves the player on the menu with the
          // message: there is no game to go back to.
          if (levels.level_generation == generation && !menu_movies.menu.in_game) return;
          menu_movies.menu = MenuState{};
          resume();
        } else if constexpr (!std::is_same_v<A, MenuAction::None>) {
          // The actions left at this point are the settings, and each is applied before anything
          // below uses it: the volumes must see the toggled music flag, and the file must receive
          // the new value.
          apply_menu_setting(config, action);
          // The pending deadline was set under the old cap, so it is dropped when the cap changes.
          if constexpr (std::is_same_v<A, MenuAction::SetMaxFps>) frame.frame_deadline.reset();
          if constexpr (std::is_same_v<A, MenuAction::ToggleMusic>) {
            if (sound.audio)
              sound.audio->set_volumes(
                  static_cast<float>(config.volume),
                  config.music ? static_cast<float>(config.music_volume) : 0.0f);
          }
          save_config();
        }
      },
      action.kind);
}

}  // namespace gw
