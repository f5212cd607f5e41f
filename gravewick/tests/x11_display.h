// The window system itself, for the tests that need what SDL does with it (Linux, X11): an X
// server of the test's own (Xvfb), and a connection to it through which the test does what the
// player's other programs and mouse do. No X11 header is included here: the X11 names would
// clash with the game's.
#pragma once

#include <SDL.h>

#include <string>

namespace gw::test {

// Xvfb, started on a display number it picks and ended with the object.
class VirtualDisplay {
 public:
  // Throws std::runtime_error, with what Xvfb said, when it cannot be started.
  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // ":N", for DISPLAY.
  const std::string& name() const { return name_; }

 private:
  int pid_ = -1;
  std::string name_;
};

// A connection to the X server that DISPLAY names, as another program on the same desktop
// has one, with a window of its own that can take the keyboard focus from the game's.
class OtherProgram {
 public:
  // Throws std::runtime_error when the display cannot be opened or has no XTest extension,
  // through which the server is given pointer events as from its device.
  OtherProgram();
  ~OtherProgram();
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;

  // Whether the game's window is mapped and on the screen, so that it can take the focus.
  bool viewable(SDL_Window* game) const;
  // The keyboard focus to the game's window, or to this program's own.
  void focus_game(SDL_Window* game);
  void focus_own();
  // The pointer moved over the middle of the game's window and its left button pressed and
  // released there, by the pointer device as the server knows it.
  void click_game(SDL_Window* game);
  // Waits until SDL's own connection to the server holds every event the server has made for
  // it so far: SDL's next pump of events then handles them all at once, as it does the events
  // of a moment of play.
  void hand_over(SDL_Window* game);

 private:
  void* display_ = nullptr;  // the Xlib Display
  unsigned long own_ = 0;    // this program's window
};

}  // namespace gw::test
