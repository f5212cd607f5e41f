// The menu: a stack of screens drawn over the game (Main, Paused, New Game by episode and
// difficulty, Save and Load over five slots, Options, key help, credits). The model here
// knows nothing of the window: keys become `MenuAction`s, which `App::menu_key` carries out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "gravewick/config.h"
#include "gravewick/hud/draw.h"

namespace gw {

class App;
struct Config;
struct Episode;
struct GameIni;
struct MessageLayout;
struct Resources;

enum class MenuScreen : std::uint8_t {
  Main = 0,
  Episode = 1,
  Difficulty = 2,
  Paused = 3,
  Options = 4,
  Help = 5,
  Credits = 6,
  Save = 7,
  Load = 8,
};

struct MenuState {
  std::vector<std::pair<MenuScreen, std::uint64_t>> stack;  // screens to return to, last on top
  std::uint64_t selected = 0;
  std::uint64_t episode = 0;  // index into the enabled episodes
  bool in_game = false;       // opened over a running game
  MenuScreen screen = MenuScreen::Main;

  // Escape during play: the Paused screen over the game, "Resume" highlighted.
  void open_paused();
  // Escape on an open menu: returns to the screen below; false when the stack is empty.
  bool back();
  // Opens `next` above the current screen with its first item highlighted.
  void push(MenuScreen next);

  bool operator==(const MenuState&) const = default;
};

// What selecting or adjusting an item asks the application to do.
struct MenuAction {
  struct None {
    bool operator==(const None&) const = default;
  };
  struct StartGame {
    std::uint32_t skill = 0;    // 0..4
    std::uint64_t episode = 0;  // index into the enabled episodes
    bool operator==(const StartGame&) const = default;
  };
  struct Resume {
    bool operator==(const Resume&) const = default;
  };
  struct Quit {
    bool operator==(const Quit&) const = default;
  };
  struct ToggleFullscreen {
    bool operator==(const ToggleFullscreen&) const = default;
  };
  struct SetRenderScale {
    double value = 1.0;
    bool operator==(const SetRenderScale&) const = default;
  };
  struct SetMouseSpeed {
    double value = 0.0;
    bool operator==(const SetMouseSpeed&) const = default;
  };
  struct SetResolution {
    Resolution value;
    bool operator==(const SetResolution&) const = default;
  };
  struct SetUpscale {
    UpscaleMode value = UpscaleMode::Sharp;
    bool operator==(const SetUpscale&) const = default;
  };
  struct SetAntialias {
    std::uint64_t value = 0;  // 0..2
    bool operator==(const SetAntialias&) const = default;
  };
  struct SetMaxFps {
    std::uint32_t value = 0;  // 0: unlimited
    bool operator==(const SetMaxFps&) const = default;
  };
  struct ToggleAlwaysRun {
    bool operator==(const ToggleAlwaysRun&) const = default;
  };
  struct ToggleMusic {
    bool operator==(const ToggleMusic&) const = default;
  };
  struct SaveGame {
    std::uint64_t slot = 1;  // 1..5
    bool operator==(const SaveGame&) const = default;
  };
  struct LoadGame {
    std::uint64_t slot = 1;  // 1..5
    bool operator==(const LoadGame&) const = default;
  };

  using Kind = std::variant<None, StartGame, Resume, Quit, ToggleFullscreen, SetRenderScale,
                            SetMouseSpeed, SetResolution, SetUpscale, SetAntialias, SetMaxFps,
                            ToggleAlwaysRun, ToggleMusic, SaveGame, LoadGame>;
  Kind kind;

  MenuAction() = default;
  template <class A>
  requires(!std::is_same_v<std::remove_cvref_t<A>, MenuAction> && std::is_constructible_v<Kind, A>)
      MenuAction(A a)
      : kind(std::move(a)) {}  // any one action converts

  template <class A>
  bool is() const {
    return std::holds_alternative<A>(kind);
  }
  bool operator==(const MenuAction&) const = default;
};

inline constexpr std::size_t SAVE_SLOT_COUNT = 5;

// What the menu functions read in place of the application: a snapshot of the settings and
// of the save slots' titles.
struct MenuContext {
  std::array<std::optional<std::string>, SAVE_SLOT_COUNT> slot_titles;  // index 0: slot 1
  std::uint64_t antialias = 0;
  double render_scale = 1.0;
  double mouse_sensitivity = 0.35;
  Resolution resolution;
  std::uint32_t max_fps = 0;
  bool fullscreen = false;  // the window's state now, not the configured one
  bool always_run = true;
  bool music = true;
  UpscaleMode upscale = UpscaleMode::Sharp;

  // The context of the settings in `config`, with the window's fullscreen state and the
  // titles of the slots in `saves_dir`.
  static MenuContext from_config(const Config& config, bool fullscreen,
                                 const std::filesystem::path& saves_dir);
  // The same from the application.
  static MenuContext capture(const App& app);
};

inline constexpr std::array<std::string_view, 6> MAIN_MENU_ITEMS{"New Game", "Load Game", "Options",
                                                                 "Help",     "Credits",   "Quit"};
inline constexpr std::array<std::string_view, 7> PAUSED_MENU_ITEMS{
    "Resume", "Save Game", "Load Game", "New Game", "Options", "Help", "Quit"};
inline constexpr std::array<std::string_view, 5> DIFFICULTY_NAMES{"Gentle", "Easy", "Normal",
                                                                  "Hard", "Brutal"};
inline constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 12> RESOLUTION_CHOICES{{
    {640, 480},
    {800, 600},
    {1024, 768},
    {1280, 720},
    {1280, 1024},
    {1600, 900},
    {1920, 1080},
    {1920, 1200},
    {2560, 1080},
    {2560, 1440},
    {3440, 1440},
    {3840, 2160},
}};
inline constexpr std::array<std::uint32_t, 5> MAX_FPS_CHOICES{0, 60, 120, 144, 240};
inline constexpr std::array<std::string_view, 3> ANTIALIAS_LABELS{"Off", "2x", "4x"};
inline constexpr std::size_t OPTION_LINES = 9;
inline constexpr std::array<std::string_view, 10> HELP_LINES{
    "W A S D / ARROWS - MOVE   MOUSE - LOOK",
    "LEFT MOUSE / F - FIRE   RIGHT MOUSE - ALT FIRE",
    "E - USE, OPEN DOORS   SPACE - JUMP",
    "C / CTRL - CROUCH   SHIFT - RUN",
    "1-0 - WEAPONS",
    "[ ] - SELECT ITEM   ENTER - USE ITEM",
    "F6 - QUICK SAVE   F9 - QUICK LOAD",
    "F11 / ALT+ENTER - FULLSCREEN",
    "F5 - RENDER SCALE   F12 - SCREENSHOT",
    "ESC - MENU",
};
// A credits line and the virtual y it is drawn at.
struct CreditsLine {
  std::string_view text;
  double y = 0.0;
};
extern const std::array<CreditsLine, 6> CREDITS_LINES;
inline constexpr std::int32_t MENU_SOUND = 778;

// The labels of a table as strings.
std::vector<std::string> str_labels(std::span<const std::string_view> labels);
// The episodes a new game can start: those not marked `gloambathonly`, in file order.
std::vector<const Episode*> enabled_episodes(const GameIni& ini);
// Their titles, or the single label "Episode 1" when there are none.
std::vector<std::string> episode_titles(const GameIni& ini);
// Native followed by RESOLUTION_CHOICES.
std::vector<Resolution> collect_resolutions();
// The Resolution `delta` steps from `current` in that list, wrapping around.
Resolution resolution_choices(Resolution current, std::int32_t delta);
// "{n}. {title}" or "{n}. Empty".
std::string format_slot_label(std::uint64_t slot, const std::optional<std::string>& title);
std::vector<std::string> slot_label_list(const MenuContext& context);

// The item labels of a screen; Help and Credits have none.
std::vector<std::string> menu_items(MenuScreen screen, const GameIni& ini,
                                    const MenuContext& context);
// Enter on the highlighted item.
MenuAction menu_select(MenuState& state, const MenuContext& context);
// Left (-1) or right (+1) on the highlighted item.
MenuAction menu_adjust(MenuState& state, std::int32_t delta, const MenuContext& context);
// One key press on the open menu (Escape excepted), `key` a physical key code (SDL scancode):
// moves the highlight or gives the action of the key.
MenuAction menu_key_action(MenuState& state, std::uint8_t key, const GameIni& ini,
                           const MenuContext& context);

// Applies a settings action to `config` and holds it to the settings' ranges
// (`Config::clamp_ranges`); true when the action was one (the file is then to be saved).
// StartGame sets the skill and gives false.
bool apply_menu_setting(Config& config, const MenuAction& action);

// The on-screen message of a setting changed while the settings file could not be read (it
// then holds for this run only): "Not saved: gravewick.ini line 3 is not UTF-8", or "Not
// saved: gravewick.ini cannot be read".
std::string settings_not_saved_message(const Config& config);

// The title of save slot `slot` in `saves_dir`, or none (missing, damaged, other version).
std::optional<std::string> read_slot_title(const std::filesystem::path& saves_dir,
                                           std::uint64_t slot);
// One title per slot of first..last inclusive.
std::vector<std::optional<std::string>> collect_slot_titles(const std::filesystem::path& saves_dir,
                                                            std::uint64_t first,
                                                            std::uint64_t last);

// A line of text of a menu screen as `draw_menu` draws it: in tile font `font`, its top-left
// at virtual (x, y) anchored `Anchor::Centre`, at that scale, shade and shade table.
struct MenuTextLine {
  std::uint32_t font = 0;
  std::string text;
  double x = 0.0;
  double y = 0.0;
  double scale = 1.0;
  std::int32_t shade = 0;
  std::uint8_t pal = 0;
};
// The lines of text of the current screen: its title, items, key help or credits, as drawn
// into a frame `frame_width` x `frame_height` pixels. Where that frame cannot give every
// texel of the items a pixel at the screen's item scale, the items are drawn larger (and
// further apart) so that no glyph loses a row or a column; a line wider than the frame less
// a HUD mark at each side is drawn smaller, centred, down to that least scale; a screen whose
// lines would end less than 4 units above the bottom of the screen is moved up.
std::vector<MenuTextLine> menu_text_lines(const MenuState& state, const Resources& resources,
                                          double time, const MenuContext& context,
                                          std::size_t frame_width, std::size_t frame_height);

// The virtual y where the lowest of `lines` ends: the bottom of its lowest glyph (0 when
// nothing of them is drawn).
double menu_text_bottom(std::span<const MenuTextLine> lines, const TileSet& tiles);

// Draws the current screen into `frame`; over a game the frame is darkened to a quarter,
// otherwise it is cleared and the menu's background is drawn. `time` is in seconds.
void draw_menu(const MenuState& state, std::span<std::uint32_t> frame, std::size_t w, std::size_t h,
               const Resources& resources, ShadeTableList tables, double time,
               const MenuContext& context);

// Draws a timed message over the current screen, as it is after `draw_menu`: below the
// screen's lowest line of text where the message fits above the bottom of the screen, else at
// the HUD's place (on the Main screen, whose lines reach the bottom, that place lies above
// them).
void draw_menu_message(const MenuState& state, std::span<std::uint32_t> frame, std::size_t w,
                       std::size_t h, const Resources& resources, ShadeTableList tables,
                       const MenuContext& context, const MessageLayout& message);
// The same, laying the message out first.
void draw_menu_message(const MenuState& state, std::span<std::uint32_t> frame, std::size_t w,
                       std::size_t h, const Resources& resources, ShadeTableList tables,
                       const MenuContext& context, std::string_view message);

}  // namespace gw
