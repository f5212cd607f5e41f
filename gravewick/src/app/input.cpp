// The keyboard and mouse: held keys, the immediate commands, the menu's Escape, and the
// per-frame input record.
#include <SDL.h>
#include <fmt/format.h>

#include <algorithm>
#include <bitset>
#include <cstddef>

#include "gravewick/app/app.h"

namespace gw {

namespace {

constexpr KeyCode code(SDL_Scancode s) {
  return static_cast<KeyCode>(s);
}

// The weapon keys: Digit1 to Digit9, then Digit0 (SDL numbers them in this order); key k asks
// for weapon row k + 1. A weapon beyond the ten digits has no key.
constexpr std::size_t DIGIT_KEYS = SDL_SCANCODE_0 - SDL_SCANCODE_1 + 1;
constexpr std::size_t WEAPON_KEYS = std::min(WEAPON_COUNT, DIGIT_KEYS);

// Shift, Ctrl, Alt and the system keys, left and right: pressed alone they do not skip a
// movie (the Alt of Alt+Tab, a Shift touched by chance).
constexpr bool is_modifier(KeyCode key) {
  return key >= code(SDL_SCANCODE_LCTRL) && key <= code(SDL_SCANCODE_RGUI);
}

}  // namespace

void App::handle_key(EventLoop& loop, const KeyEvent& event) {
  const KeyCode key = event.key;
  if (key == 0) return;
  if (!event.pressed) {
    io.held_keys.reset(key);
    return;
  }
  if (menu_movies.current_movie) {
    if (!event.repeat && !is_modifier(key)) end_movie();
    return;
  }
  if (event.repeat) {
    io.held_keys.set(key);
    return;
  }
  if (key == code(SDL_SCANCODE_ESCAPE)) {
    if (!menu_movies.menu_open) {
      menu_movies.menu.open_paused();
      menu_movies.menu_open = true;
      io.held_keys.reset();
      io.pressed_keys.reset();
      set_mouse_capture(false);
    } else if (!menu_movies.menu.back() && menu_movies.menu.in_game) {
      resume();
    }
    return;
  }
  if (menu_movies.menu_open) {
    menu_key(loop, key);
    return;
  }
  const auto held = [&](SDL_Scancode s) { return io.held_keys.test(code(s)); };
  const bool ctrl = held(SDL_SCANCODE_LCTRL) || held(SDL_SCANCODE_RCTRL);
  // A key that made a command with the modifier held does not count as a press of its own.
  bool command = false;
  switch (key) {
    case code(SDL_SCANCODE_F2):
      frame.show_fps = !frame.show_fps;
      break;
    case code(SDL_SCANCODE_F5):
      config.render_scale = config.render_scale >= 1.0 ? 0.5 : 1.0;
      set_message(fmt::format("Render scale {:.0f}%", config.render_scale * 100.0));
      break;
    case code(SDL_SCANCODE_F6):
      save_to_slot(0);
      break;
    case code(SDL_SCANCODE_F9):
      load_from_slot(0);
      break;
    case code(SDL_SCANCODE_F10):
      for (std::size_t w = 1; w <= WEAPON_COUNT; ++w) game.arsenal.owned[w] = true;
      game.arsenal.ammo = GIVE_ALL_AMMO;
      game.player.keys.fill(true);
      game.player.health = 200;
      set_message("All weapons, ammo and keys");
      break;
    case code(SDL_SCANCODE_F11):
      toggle_fullscreen();
      break;
    case code(SDL_SCANCODE_F12):
      frame.screenshot_requested = true;
      break;
    case code(SDL_SCANCODE_LEFTBRACKET):
      command = ctrl;
      if (ctrl) cycle_level(-1);
      break;
    case code(SDL_SCANCODE_RIGHTBRACKET):
      command = ctrl;
      if (ctrl) cycle_level(+1);
      break;
    case code(SDL_SCANCODE_RETURN):
      command = held(SDL_SCANCODE_LALT);
      if (command) toggle_fullscreen();
      break;
    default:
      break;
  }
  io.held_keys.set(key);
  if (!command) io.pressed_keys.set(key);
}

namespace {

// The fields of a record that come from keys and buttons: those of `keys` and `buttons`, and
// the modifiers of `down`, the keys held now.
void set_key_fields(TickInput& in, const std::bitset<256>& keys, const std::bitset<256>& buttons,
                    const std::bitset<256>& down, bool always_run) {
  const auto held = [&](SDL_Scancode s) { return keys.test(code(s)); };
  const auto one = [](bool b) { return b ? 1.0 : 0.0; };
  in.forward = one(held(SDL_SCANCODE_W) || held(SDL_SCANCODE_UP)) -
               one(held(SDL_SCANCODE_S) || held(SDL_SCANCODE_DOWN));
  in.strafe = one(held(SDL_SCANCODE_D)) - one(held(SDL_SCANCODE_A));
  in.run = held(SDL_SCANCODE_LSHIFT) || held(SDL_SCANCODE_RSHIFT) || always_run;

  // The item keys count unless they make a command with a modifier held now (a modifier
  // tapped before them made none).
  const auto is_down = [&](SDL_Scancode s) { return down.test(code(s)); };
  const bool ctrl = is_down(SDL_SCANCODE_LCTRL) || is_down(SDL_SCANCODE_RCTRL);
  // The last weapon key held, in key order, asks for its row; none held leaves row 1.
  in.weapon = 1;
  in.weapon_request = false;
  for (std::size_t k = WEAPON_KEYS; k-- > 0;) {
    if (!held(static_cast<SDL_Scancode>(SDL_SCANCODE_1 + k))) continue;
    in.weapon_request = true;
    in.weapon = static_cast<std::uint8_t>(k + 1);
    break;
  }
  in.jump = held(SDL_SCANCODE_SPACE);
  in.crouch = held(SDL_SCANCODE_C) || held(SDL_SCANCODE_LCTRL);
  in.use = held(SDL_SCANCODE_E);
  in.fire = buttons.test(SDL_BUTTON_LEFT) || held(SDL_SCANCODE_F) || held(SDL_SCANCODE_RCTRL);
  in.alt_fire = buttons.test(SDL_BUTTON_RIGHT);
  in.centre_view = held(SDL_SCANCODE_END);
  in.prev_item = held(SDL_SCANCODE_LEFTBRACKET) && !ctrl;
  in.next_item = held(SDL_SCANCODE_RIGHTBRACKET) && !ctrl;
  in.use_item = held(SDL_SCANCODE_RETURN) && !is_down(SDL_SCANCODE_LALT);
}

}  // namespace

TickInput App::sample_input(double dt) {
  // A key pressed since the last tick counts as held, also when it is up again.
  const std::bitset<256> keys = io.held_keys | io.pressed_keys;
  const std::bitset<256> buttons = io.held_buttons | io.pressed_buttons;
  const auto held = [&](SDL_Scancode s) { return keys.test(code(s)); };
  TickInput in;
  set_key_fields(in, keys, buttons, io.held_keys, config.always_run);

  double key_turn = 0.0;
  if (held(SDL_SCANCODE_RIGHT) && !held(SDL_SCANCODE_LEFT)) key_turn = 1024.0;
  if (held(SDL_SCANCODE_LEFT) && !held(SDL_SCANCODE_RIGHT)) key_turn = -1024.0;
  key_turn *= dt;
  if (in.run) key_turn *= 1.5;
  in.turn = io.mouse_delta[0] * config.mouse_sensitivity + key_turn;

  double look = config.mouse_sensitivity * io.mouse_delta[1] * -0.5;
  if (config.invert_mouse) look = -look;
  if (held(SDL_SCANCODE_PAGEUP)) look += 120.0 * dt;
  if (held(SDL_SCANCODE_PAGEDOWN)) look -= 120.0 * dt;
  in.look = look;
  io.mouse_delta = {0.0, 0.0};
  return in;
}

TickInput App::held_input(const TickInput& first) const {
  TickInput in = first;
  set_key_fields(in, io.held_keys, io.held_buttons, io.held_keys, config.always_run);
  return in;
}

}  // namespace gw
