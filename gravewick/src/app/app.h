// The application object: every piece of run-time state of the program, the handler the
// window shell's event loop drives, and the operations the frame, the input mapping, the
// menu and the movie playback call on it.
//
// Where the members are defined:
//   app/app.cpp     construction, handler operations, levels, fullscreen, mouse, messages,
//                   save slots
//   app/frame.cpp   redraw, game events, frame limiter and the real AppTimer, profile
//   app/input.cpp   handle_key, sample_input, held_input
//   app/movie_step.cpp  queue_cutscene, step_movie, end_movie, drop_game_input
//   app/save_writer.cpp  the thread that writes saves
//   menu/menu.cpp   menu_key
#pragma once

#include <array>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/art.h"
#include "engine/bytes.h"
#include "engine/render.h"
#include "game/game.h"
#include "game/resources.h"
#include "game/weapon_defs.h"
#include "gravewick/app/save_writer.h"
#include "gravewick/config.h"
#include "gravewick/hud/hud.h"
#include "gravewick/menu/menu.h"
#include "gravewick/movie/movie.h"
#include "gravewick/scale.h"

namespace gw {

struct AudioEngine;
class Window;
class Surface;

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

// A physical key position: the SDL scancode (SDL_SCANCODE_W, SDL_SCANCODE_ESCAPE, ...).
// Scancodes of 256 and above have no code here and are ignored.
using KeyCode = std::uint8_t;

// One keyboard event as the window shell delivers it.
struct KeyEvent {
  KeyCode key = 0;
  bool pressed = false;
  bool repeat = false;
};

// A mouse button: SDL's button number (1 left, 2 middle, 3 right, 4 back, 5 forward, ...).
using MouseButton = std::uint8_t;

// The App's clock and waits: the monotonic clock, sleeping and the processor's spin-wait hint.
// The frame time, the frame limiter, messages, the menu's animation, the movies, the profile,
// the automatic level switch and the frame rate all read this clock, so that a test can run the
// App's frames on a clock of its own.
class AppTimer {
 public:
  virtual ~AppTimer() = default;
  virtual Instant now();
  virtual void sleep_for(Clock::duration d);
  virtual void spin_hint();
};

// The event loop as the handler sees it: it can be asked to exit after the current iteration.
struct EventLoop {
  bool exit_requested = false;
  void exit() { exit_requested = true; }
};

// The ammunition amounts, by ammunition type, that F10 sets: every type at its maximum.
inline constexpr std::array<std::int32_t, AMMO_TYPES> GIVE_ALL_AMMO = MAX_AMMO;

// One timed step of a frame: the milliseconds from the previous mark to the end of this step.
struct ProfileSection {
  const char* name = "";
  double ms = 0.0;
};

// Supersampling of the render size: label and factor per axis, indexed by min(antialias, 2).
struct AntialiasMode {
  const char* label;
  double factor;
};
inline constexpr std::array<AntialiasMode, 3> ANTIALIAS_MODES{{
    {"Off", 1.0},
    {"2x", 1.4142135623730951},
    {"4x", 2.0},
}};

// The part of the window that shows the picture, and the size the renderer draws at.
struct ViewLayout {
  std::uint64_t viewport_w = 1;
  std::uint64_t viewport_h = 1;
  std::uint64_t x0 = 0;
  std::uint64_t y0 = 0;
  std::uint64_t render_w = 64;
  std::uint64_t render_h = 48;
  bool operator==(const ViewLayout&) const = default;
};

// The most pixels a frame is rendered at: an 8K display's, which a 4K display with 4x
// supersampling reaches too. Beyond it the buffers alone would take gigabytes. A custom
// resolution is held to as many, so that one is drawn at the size it names.
inline constexpr std::uint64_t MAX_RENDER_PIXELS = MAX_RESOLUTION_PIXELS;
// What the render size is held to once the buffers of a larger one could not be allocated.
inline constexpr std::uint64_t FALLBACK_RENDER_PIXELS = 640 * 400;
// The window opened when the configured one cannot be had.
inline constexpr std::uint32_t FALLBACK_WINDOW_WIDTH = 1600;
inline constexpr std::uint32_t FALLBACK_WINDOW_HEIGHT = 900;

// The viewport (the largest rectangle of the target's aspect ratio, centred in a window of
// ww x wh, each side raised to 1) and the render size for the configuration's resolution,
// render scale and antialiasing. A render size of more than `max_render_pixels` pixels
// shrinks to that many, keeping its aspect ratio as far as the minimum of 64 x 48 allows.
ViewLayout compute_view_layout(std::uint64_t ww, std::uint64_t wh, const Config& config,
                               std::uint64_t max_render_pixels = MAX_RENDER_PIXELS);

// True when GW_PROFILE is present (any value); read once per run.
bool profile_enabled();
// "{name} {ms:.1}" per section, in order.
std::vector<std::string> format_profile_sections(const std::vector<ProfileSection>& sections);
// One line of the profile log: "{seconds:7.2}s {map} tick {clock}: frame {work:.1} ms (dt
// {dt:.1} ms) | {sections}\n".
std::string format_profile_line(double seconds, std::string_view map, std::int32_t clock,
                                double work_ms, double dt_ms,
                                const std::vector<ProfileSection>& sections);
// The frame limiter's target for a frame ending at `now`: the previous target while the frame
// is less than a period late, else `now` (a new cadence).
Instant frame_limit_base(Instant now, std::optional<Instant> deadline, Clock::duration period);
// Appends the lines to gravewick-profile.log in the working folder and empties `lines`
// (also when the file cannot be opened or written).
void flush_profile_log(std::vector<std::string>& lines);

// The folder "saves" next to the executable ("saves" under the working folder when the
// executable's folder is unknown).
std::filesystem::path saves_dir();

// The folder of the running executable; empty when it cannot be determined.
std::filesystem::path executable_dir();

// The window size for a request of width x height on a display of `display` pixels: each side
// held to the display's, since a larger window cannot be seen whole and only costs memory. The
// request as it is when the display's size is unknown.
std::pair<std::uint32_t, std::uint32_t> fit_window_to_display(
    std::uint32_t width, std::uint32_t height,
    std::optional<std::pair<std::uint32_t, std::uint32_t>> display);

// Opens the game's window ("Gravewick") of width x height. When the display refuses it, a line
// on stderr and a window of FALLBACK_WINDOW_WIDTH x FALLBACK_WINDOW_HEIGHT, windowed and held
// to the display, instead; the error when that fails too.
Result<std::shared_ptr<Window>> open_game_window(std::uint32_t width, std::uint32_t height,
                                                 bool fullscreen);

// The window, its presentation surface and the input the window delivers.
struct AppWindowInput {
  std::shared_ptr<Window> window;
  std::unique_ptr<Surface> surface;
  std::bitset<256> held_keys;     // physical keys held down
  std::bitset<256> held_buttons;  // mouse buttons held down
  // Keys and buttons pressed since the last game tick that ran (a key that made a command with
  // a modifier aside). They count as held for the next tick that runs, so that a press
  // released again before the next frame is not lost, and for that tick only.
  std::bitset<256> pressed_keys;
  std::bitset<256> pressed_buttons;
  // Raw mouse motion summed since the last frame, counted only while the mouse is captured.
  std::array<double, 2> mouse_delta{};
  bool mouse_captured = false;  // the cursor is grabbed and hidden
};

// The menu and the movies: what is shown over the game or in its place.
struct AppMenuMovies {
  MenuState menu;
  bool menu_open = false;  // the menu is shown and gets the keys; no game ticks run
  std::optional<MoviePlayer> current_movie;
  std::deque<QueuedMovie> movie_queue;  // movies waiting to play
  // When the movies now playing began: the on-screen message's time stands still from then
  // until the game's frames come back.
  std::optional<Instant> movies_since;
};

// The audio engine (none when sound is off or failed to start) and the map it last entered.
struct AppAudio {
  std::unique_ptr<AudioEngine> audio;
  std::string audio_map;
};

// The maps in play order and where the current one stands in it.
struct AppLevels {
  std::vector<std::string> level_list;
  std::uint64_t level_index = 0;
  // Counts the replacements of the game state (level and slot loads).
  std::uint64_t level_generation = 0;
};

// What the frame keeps from one frame to the next: its clocks and measurements, its requests,
// and its buffers, kept so that no frame allocates.
struct AppFrame {
  Instant frame_clock;                    // end of the previous frame's time measurement
  Instant fps_clock;                      // start of the frame-rate window
  Instant start_time;                     // creation of the App
  Instant autoswitch_clock;               // last automatic level switch
  std::optional<Instant> frame_deadline;  // the frame limiter's target
  double fps = 0.0;                       // the last measured frame rate
  std::uint32_t fps_frames = 0;           // frames in the current frame-rate window
  bool show_fps = false;
  bool screenshot_requested = false;
  // The frame draws the HUD and, when open, the menu over the view. For benchmarks and
  // measurements only: clearing it times the frame without them (nothing sets or shows it).
  bool hud_and_menu = true;
  std::vector<std::string> profile_lines;  // profile lines not yet written
  // The last frame's layout and section list.
  ViewLayout layout;
  // The most pixels the renderer is asked for; lowered when a render size cannot be had.
  std::uint64_t render_pixel_limit = MAX_RENDER_PIXELS;
  std::vector<ProfileSection> sections;
  std::vector<RenderSprite> frame_sprites;
  std::vector<std::uint32_t> viewport_frame;  // the viewport when it does not fill the window
  // The frame scaler with its sampling tables, the game events being handled and the
  // window title.
  FrameScaler scaler;
  std::vector<GameEvent> drained_events;
  std::string window_title;
};

class App {
 public:
  App(Config config, Resources resources, GameState game, std::vector<std::string> level_list,
      std::uint64_t level_index, std::unique_ptr<AppTimer> timer = std::make_unique<AppTimer>());
  // Writes the buffered profile lines, then releases the audio engine, the surface and the
  // window.
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Handler operations of the event loop.
  void resumed(EventLoop& loop);
  void about_to_wait(EventLoop& loop);
  void close_requested(EventLoop& loop);
  void focus_changed(bool gained);
  void mouse_input(MouseButton button, bool pressed);
  void mouse_motion(double dx, double dy);

  // Input mapping.
  void handle_key(EventLoop& loop, const KeyEvent& event);
  // The record of the frame's first tick that runs: the keys and buttons held, and those
  // pressed since the last tick ran, also when they are up again.
  TickInput sample_input(double dt);
  // The record of the frame's other ticks: `first` with only the keys and buttons held now, so
  // that a tap counts for one tick at any frame rate.
  TickInput held_input(const TickInput& first) const;

  // The frame.
  void redraw();
  // Resizes the renderer to the layout's render size for a window of ww x wh pixels. When its
  // buffers cannot be allocated, the render size is held to FALLBACK_RENDER_PIXELS from then
  // on, with a line on stderr.
  void fit_renderer(std::uint64_t ww, std::uint64_t wh);
  void drain_game_events();
  void limit_frame_rate();

  // Levels, window, mouse, messages, slots.
  void load_level(const std::string& name, bool carry);
  void cycle_level(std::int64_t delta);
  void resume();
  void toggle_fullscreen();
  void set_mouse_capture(bool capture);
  void set_message(std::string text);
  void load_from_slot(std::uint64_t slot);
  // Encodes the game here and hands the bytes to `save_writer`, which puts them on the disk;
  // the message that the save is done (or failed) comes with the first frame after that.
  void save_to_slot(std::uint64_t slot);
  // The message of a save that has finished since the last call: "Quick saved", "Saved to slot
  // {}" or "Save failed: {}". Called at the start of every frame.
  void show_save_outcome();
  // Waits for every save handed to the writer, then shows its message.
  void finish_saves();
  // The title stored with a save: "{map} {title} {minutes}:{seconds:02}".
  static std::string slot_description(const std::string& map, const std::string& title,
                                      std::int32_t clock);

  // Whether the window is fullscreen now (false without a window).
  bool window_is_fullscreen() const;

  // Menu (menu/menu.cpp): one key press while the menu is open.
  void menu_key(EventLoop& loop, KeyCode key);
  // Movies (movie/movie.cpp).
  void queue_cutscene(const std::string& map_name, bool at_level);
  bool step_movie();
  void end_movie();

  std::unique_ptr<AppTimer> timer;
  Config config;
  Resources resources;
  GameState game;
  // What a load decodes into: on success the spare changes places with `game`, so the next
  // load reuses the memory of the state it replaced instead of touching fresh pages.
  GameState load_spare;
  Bytes load_file;
  std::array<ShadeTables, 3> shade_sets;  // palettes 0 normal, 1 underwater, 2 Night Sight
  Renderer renderer;
  // The on-screen message and the instant it was set, and the message laid out for the size
  // of the viewport it was last drawn in (or of the last frame's, when it was set).
  std::optional<std::pair<std::string, Instant>> message;
  std::optional<MessageLayout> message_layout;

  AppWindowInput io;
  AppMenuMovies menu_movies;
  AppAudio sound;
  AppLevels levels;
  AppFrame frame;
  // Declared last, so that it goes first: a save still being written is finished before the
  // rest of the App is released.
  SaveWriter save_writer;

 private:
  // The steps of `redraw` (app/frame.cpp), in frame order.
  struct OverlayInputs;
  struct ViewportTarget;
  // Step 2: the seconds since the previous frame's measurement.
  double measure_frame_time();
  // Steps 3 and 4: the fixed-step ticks of the frame's input, unless the menu is open: `first`
  // for the first tick that runs, `rest` for the others.
  void run_ticks(const TickInput& first, const TickInput& rest, double dt);
  // Forgets the presses and the mouse motion gathered for the game (a movie is shown).
  void drop_game_input();
  // Step 5, a level end: the next map of the episode (or of the next episode), else the end.
  void end_level(bool secret);
  // Step 6: level music on a change of map, and the listener.
  void update_audio();
  // The level's ambient loops and music on a change of map, once no movie is current or
  // queued; true when the current level's sounds are the ones playing. Needs the audio engine.
  bool enter_level_sounds();
  // Step 9: the frame's sprite list and scene, with the shade tables of the view.
  RenderScene prepare_scene(const Camera& camera);
  std::size_t view_shade_set() const;
  // Step 10: false for the menu shown before any game.
  bool renders_game_view() const;
  // Steps 11 to 16.
  OverlayInputs overlay_inputs();
  ViewportTarget viewport_target(std::uint32_t ww, std::uint32_t wh);
  void scale_view(std::span<std::uint32_t> viewport);
  void draw_overlays(std::span<std::uint32_t> viewport, const OverlayInputs& in);
  void take_requested_screenshot(std::span<const std::uint32_t> viewport);
  void draw_letterbox(std::uint32_t ww);
  // Steps 19 to 21.
  void record_profile_line(Instant frame_start, double dt);
  void autoswitch_level();
  void show_frame_rate();
};

}  // namespace gw
