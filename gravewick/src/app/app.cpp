/*
 * Ties the game to its desktop window: it opens the window, turns window events into input state,
 * switches levels, and loads and saves games. resumed() must have made the window before the mouse
 * can be captured, while losing focus clears the held input and frees the cursor. A new level or a
 * loaded save is prepared beside the running game and replaces it once it is complete, so a
 * failure costs no more than a message. Saves are encoded here and handed to save_writer, and
 * finish_saves() is the point where loading and further saving wait for it.
 */
#include "gravewick/app/app.h"

#include <SDL.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

#include "engine/fileio.h"
#include "game/play/level_start.h"
#include "game/save/save_game.h"
#include "game/weapon_defs.h"
#include "gravewick/app/startup.h"
#include "gravewick/app/window.h"
#include "gravewick/audio/audio.h"

namespace gw {

std::filesystem::path executable_dir() {
  char* base = SDL_GetBasePath();
  // Without a base path the result is empty, and saves_dir() then uses a folder relative to the
  // working directory.
  if (!base) return {};
  std::filesystem::path dir = path_from_utf8(base);  // SDL gives the folder as UTF-8
  // SDL hands the string over to the caller, so it is released here, after the path has taken its
  // own copy.
  SDL_free(base);
  // SDL ends the folder with a separator; drop it so that the folder compares as a folder.
  if (!dir.has_filename() && dir.has_parent_path()) dir = dir.parent_path();
  return dir;
}

std::filesystem::path saves_dir() {
  const auto dir = executable_dir();
  return dir.empty() ? std::filesystem::path("saves") : dir / "saves";
}

App::App(Config config_in, Resources resources_in, GameState game_in,
         std::vector<std::string> level_list_in, std::uint64_t level_index_in,
         std::unique_ptr<AppTimer> timer_in)
    : timer(timer_in ? std::move(timer_in) : std::make_unique<AppTimer>()),
      config(std::move(config_in)),
      resources(std::move(resources_in)),
      game(std::move(game_in)),
      renderer(640, 400),
      levels{.level_list = std::move(level_list_in), .level_index = level_index_in} {
  for (std::size_t p = 0; p < shade_sets.size(); ++p)
    shade_sets[p] = resources.shade_tables_rgba(p);
  // Sound is optional: if the engine cannot be created, sound.audio stays empty and the game goes
  // on without it. Music that is switched off gets volume 0 instead of a separate flag.
  if (config.sound) {
    auto engine = AudioEngine::create(resources);
    if (engine) {
      sound.audio = std::move(*engine);
      sound.audio->set_volumes(static_cast<float>(config.volume),
                               config.music ? static_cast<float>(config.music_volume) : 0.0f);
    }
  }
  renderer.transpose = false;
  // The other clocks copy this one reading, so they start from the same moment.
  frame.frame_clock = timer->now();
  frame.fps_clock = frame.frame_clock;
  frame.start_time = frame.frame_clock;
  frame.autoswitch_clock = frame.frame_clock;
  frame.sections.reserve(8);
  frame.profile_lines.reserve(300);
}

App::~App() {
  flush_profile_log(frame.profile_lines);
  // The members are released by hand to fix the order. The surface was created from the window and
  // goes before it.
  sound.audio.reset();
  menu_movies.current_movie.reset();
  io.surface.reset();
  io.window.reset();
}

// Each side is limited on its own, so the shape may change: 1920x600 on a 1366x768 display becomes
// 1366x600. An unknown display leaves the size as it is, and a display side of 0 counts as 1.
std::pair<std::uint32_t, std::uint32_t> fit_window_to_display(
    std::uint32_t width, std::uint32_t height,
    std::optional<std::pair<std::uint32_t, std::uint32_t>> display) {
  if (!display) return {width, height};
  return {std::min(width, std::max(display->first, 1u)),
          std::min(height, std::max(display->second, 1u))};
}

// A failed first try is followed by one more in a plain window of the fallback size, even if
// fullscreen was asked for. If that fails too, its error goes to the caller.
Result<std::shared_ptr<Window>> open_game_window(std::uint32_t width, std::uint32_t height,
                                                 bool fullscreen) {
  auto created = Window::create("Gravewick", width, height, fullscreen);
  if (created) return created;
  const auto [w, h] =
      fit_window_to_display(FALLBACK_WINDOW_WIDTH, FALLBACK_WINDOW_HEIGHT, display_size());
  fmt::print(stderr, "cannot open a {}x{} window: {}; opening {}x{}\n", width, height,
             created.error().message, w, h);
  return Window::create("Gravewick", w, h, false);
}

void App::resumed(EventLoop&) {
  // The event can come again while the window exists; the window and its surface are then kept.
  if (io.window) return;
  const auto display = display_size();
  const auto [w, h] = fit_window_to_display(config.window_width, config.window_height, display);
  // The size can shrink only if the display is known, so display holds a value in this branch.
  if (w < config.window_width || h < config.window_height) {
    fmt::print(stderr, "a {}x{} window is larger than the {}x{} display; opening {}x{}\n",
               config.window_width, config.window_height, display->first, display->second, w, h);
  }
  auto created = open_game_window(w, h, config.fullscreen);
  if (!created) fatal("create window", created.error().message);
  auto presenter = Surface::create(*created);
  if (!presenter) fatal("create presentation surface", presenter.error().message);
  // The window is moved into io after the surface has been made from it, and before
  // set_mouse_capture(), which does nothing while io.window is empty.
  io.window = std::move(*created);
  io.surface = std::move(*presenter);
  set_mouse_capture(true);
  frame.frame_clock = timer->now();
}

void App::about_to_wait(EventLoop&) {
  // Asking for a redraw before each wait keeps frames coming without input.
  if (io.window) io.window->request_redraw();
}

void App::close_requested(EventLoop& loop) {
  loop.exit();
}

void App::focus_changed(bool gained) {
  if (gained) return;
  // The releases of keys and buttons held now may go to another window, so they are cleared here;
  // otherwise they would seem held on return.
  io.held_keys.reset();
  io.held_buttons.reset();
  io.pressed_keys.reset();
  io.pressed_buttons.reset();
  if (io.window) {
    io.window->release_cursor();
    io.mouse_captured = false;
  }
}

void App::mouse_input(MouseButton button, bool pressed) {
  // Releases are handled before the capture check, so a button let go while the mouse is free does
  // not stay held.
  if (!pressed) {
    io.held_buttons.reset(button);
    return;
  }
  if (!io.mouse_captured) {
    // The click that takes the mouse back (the one that brings the window back to the front)
    // neither fires nor skips a movie.
    set_mouse_capture(true);
  } else if (menu_movies.current_movie) {
    end_movie();
  } else {
    io.held_buttons.set(button);
    io.pressed_buttons.set(button);
  }
}

void App::mouse_motion(double dx, double dy) {
  // Motion while a movie plays would all land on the player when the game comes back.
  if (!io.mouse_captured || menu_movies.current_movie) return;
  io.mouse_delta[0] += dx;
  io.mouse_delta[1] += dy;
}

void App::set_mouse_capture(bool capture) {
  if (!io.window) return;
  if (capture) {
    io.window->grab_cursor();
  } else {
    io.window->release_cursor();
  }
  io.mouse_captured = capture;
}

void App::resume() {
  menu_movies.menu_open = false;
  io.held_keys.reset();
  io.pressed_keys.reset();
  // The clock starts afresh so that the time spent in the menu does not count as one long frame.
  frame.frame_clock = timer->now();
  set_mouse_capture(true);
}

void App::set_message(std::string text) {
  // The old layout goes first: with no viewport size yet, the new text must not be shown with the
  // layout of the old. The new layout is made before text is moved away below.
  message_layout.reset();
  const std::size_t vw = frame.layout.viewport_w;
  const std::size_t vh = frame.layout.viewport_h;
  if (vw > 0 && vh > 0) message_layout = layout_message(vw, vh, resources, text);
  message = std::make_pair(std::move(text), timer->now());
}

bool App::window_is_fullscreen() const {
  return io.window && io.window->is_fullscreen();
}

void App::toggle_fullscreen() {
  if (!io.window) return;
  const bool to_window = io.window->is_fullscreen();
  io.window->set_fullscreen(!to_window);
  config.fullscreen = !to_window;
}

void App::load_level(const std::string& name, bool carry) {
  // The level is built in next, so on failure the current game goes on unchanged.
  auto next = start_level(resources, name, config.skill);
  if (!next) {
    set_message(fmt::format("Cannot load {}: {}", name, next.error().message));
    return;
  }
  if (carry) {
    next->arsenal = game.arsenal;
    Arsenal& a = next->arsenal;
    // Only a damaged save can hold a row beyond the table; such a weapon becomes the hook.
    if (a.current >= WEAPON_DEFS.size()) a.current = HAY_HOOK_ROW;
    // This check follows the one on current, because it falls back to current and needs a valid
    // row there.
    if (a.pending >= WEAPON_DEFS.size()) a.pending = a.current;
    a.state = WeaponState::Raising;
    a.anim = WEAPON_DEFS[a.current].qav_raise;
    a.anim_time = 0;
    // At least 1, so that a player with no health left does not enter the new level dead.
    next->player.health = std::max(game.player.health, 1);
    next->player.armor = game.player.armor;
  }
  // A level outside the list still loads; level_index then keeps its place for cycle_level().
  if (auto index = find_level_index(levels.level_list, name)) levels.level_index = *index;
  game = std::move(*next);
  ++levels.level_generation;
  sound.audio_map.clear();
  queue_cutscene(name, true);
  const MapInfo* info = resources.ini.map_info(name);
  if (info && !info->title.empty()) {
    set_message(fmt::format("{}: {}", name, info->title));
  } else {
    set_message(name);
  }
}

void App::cycle_level(std::int64_t delta) {
  if (levels.level_list.empty()) return;
  const auto len = static_cast<std::int64_t>(levels.level_list.size());
  const auto at = static_cast<std::int64_t>(levels.level_index % levels.level_list.size());
  // Reducing delta first keeps the sum small. The remainder can be negative, hence the correction
  // below: with 5 levels, from 1 by -3 gives -2, and adding 5 gives 3.
  std::int64_t next = (at + delta % len) % len;
  if (next < 0) next += len;
  // The index is stored before loading and stays there if the load fails, so the next call steps
  // past a level that cannot be loaded.
  levels.level_index = static_cast<std::uint64_t>(next);
  const std::string name = levels.level_list[levels.level_index];
  load_level(name, false);
}

std::string App::slot_description(const std::string& map, const std::string& title,
                                  std::int32_t clock) {
  // The clock runs at 120 ticks a second, 7200 a minute: 10000 ticks give 1:23. Minutes are not
  // split into hours.
  const std::int32_t minutes = clock / 7200;
  const std::int32_t seconds = (clock / 120) % 60;
  return fmt::format("{} {} {}:{:02}", map, title, minutes, seconds);
}

void App::load_from_slot(std::uint64_t slot) {
  // A save of this slot (or any other) still being written is the file to load.
  finish_saves();
  // The save is read into load_spare, so game is untouched until the whole load has succeeded.
  auto loaded = load_game_into(resources, save_slot_path(saves_dir(), slot), load_spare, load_file);
  if (!loaded) {
    set_message(fmt::format("Load failed: {}", loaded.error().message));
    return;
  }
  if (auto index = find_level_index(levels.level_list, load_spare.world.name))
    levels.level_index = *index;
  // The swap leaves the previous game in load_spare, where the next load writes over it.
  std::swap(game, load_spare);
  // Later levels are played at the loaded game's skill, as after New Game (the settings file
  // keeps its own until the menu writes it).
  config.skill = std::clamp(game.skill, MIN_SKILL, MAX_SKILL);
  ++levels.level_generation;
  sound.audio_map.clear();
  frame.frame_clock = timer->now();
  set_message("Game loaded");
}

void App::save_to_slot(std::uint64_t slot) {
  const std::string map = game.world.name;
  const MapInfo* info = resources.ini.map_info(map);
  const std::string title = info ? info->title : std::string();
  const std::string description = slot_description(map, title, game.clock);
  // The game is encoded before the writer gets it, so play can go on without changing what is
  // written.
  auto bytes = encode_game_save(game, description);
  if (!bytes) {
    set_message(fmt::format("Save failed: {}", bytes.error().message));
    return;
  }
  // A save still under way lands first: saves reach the disk in the order they were asked for.
  finish_saves();
  save_writer.submit(save_slot_path(saves_dir(), slot), std::move(*bytes), slot);
}

void App::show_save_outcome() {
  // An outcome is taken once, so each finished save gives one message. Slot 0 is the quick save.
  auto done = save_writer.take_outcome();
  if (!done) return;
  if (!done->result) {
    set_message(fmt::format("Save failed: {}", done->result.error().message));
  } else if (done->slot == 0) {
    set_message("Quick saved");
  } else {
    set_message(fmt::format("Saved to slot {}", done->slot));
  }
}

void App::finish_saves() {
  // After the wait the outcome is shown at once, before the caller can submit another save.
  save_writer.wait_idle();
  show_save_outcome();
}

}  // namespace gw
