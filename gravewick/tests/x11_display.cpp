// Compiled on its own (no unity batch): the X11 headers define macros such as None and Bool.
#include "x11_display.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "testkit/scratch.h"
#include "testkit/wait.h"

extern char** environ;

namespace gw::test {
namespace {

Display* as_display(void* d) {
  return static_cast<Display*>(d);
}

// The X window of an SDL window of the X11 driver, and SDL's own connection.
struct SdlX11 {
  Display* display = nullptr;
  ::Window window = 0;
};

SdlX11 sdl_x11(SDL_Window* game) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(game, &info) || info.subsystem != SDL_SYSWM_X11)
    throw std::runtime_error("the game's window is no X11 window");
  return {info.info.x11.display, info.info.x11.window};
}

}  // namespace

VirtualDisplay::VirtualDisplay() {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  // Xvfb writes its display number to the pipe's end it is given once it takes connections;
  // what it says on stderr goes to a file, for the error when it does not start.
  const testkit::ScratchDir dir;
  const std::string said = (dir / "xvfb.err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> args = {"Xvfb",      "-displayfd", std::to_string(fds[1]),
                                   "-screen",   "0",          "640x480x24",
                                   "-nolisten", "tcp",        "-noreset"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int e = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (e != 0) {
    ::close(fds[0]);
    throw std::runtime_error("cannot start Xvfb: " + std::generic_category().message(e));
  }
  pid_ = pid;
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  const int hang_ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(testkit::HANG_TIMEOUT).count());
  for (;;) {
    const int ready = ::poll(&p, 1, hang_ms);
    if (ready < 0 && errno == EINTR) continue;
    char c = 0;
    if (ready <= 0 || ::read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  ::close(fds[0]);
  if (number.empty()) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    throw std::runtime_error("Xvfb did not start: " + testkit::read_text(said));
  }
  name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  while (::waitpid(pid_, nullptr, 0) == -1 && errno == EINTR) {
  }
}

OtherProgram::OtherProgram() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) throw std::runtime_error("cannot open the X display");
  display_ = d;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(d, &event_base, &error_base, &major, &minor)) {
    XCloseDisplay(d);
    throw std::runtime_error("the X server has no XTest extension");
  }
  const int screen = DefaultScreen(d);
  own_ = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, 64, 64, 0, BlackPixel(d, screen),
                             WhitePixel(d, screen));
  XSelectInput(d, own_, StructureNotifyMask);
  XMapWindow(d, own_);
  // Mapped before it is given the focus, which an unmapped window cannot take.
  for (XEvent e; XWindowEvent(d, own_, StructureNotifyMask, &e), e.type != MapNotify;) {
  }
}

OtherProgram::~OtherProgram() {
  Display* d = as_display(display_);
  XDestroyWindow(d, own_);
  XCloseDisplay(d);
}

bool OtherProgram::viewable(SDL_Window* game) const {
  Display* d = as_display(display_);
  XWindowAttributes a{};
  return XGetWindowAttributes(d, sdl_x11(game).window, &a) != 0 && a.map_state == IsViewable;
}

void OtherProgram::focus_game(SDL_Window* game) {
  Display* d = as_display(display_);
  XSetInputFocus(d, sdl_x11(game).window, RevertToParent, CurrentTime);
  XSync(d, False);
}

void OtherProgram::focus_own() {
  Display* d = as_display(display_);
  XSetInputFocus(d, own_, RevertToParent, CurrentTime);
  XSync(d, False);
}

void OtherProgram::click_game(SDL_Window* game) {
  Display* d = as_display(display_);
  const ::Window window = sdl_x11(game).window;
  XWindowAttributes a{};
  XGetWindowAttributes(d, window, &a);
  int x = 0, y = 0;
  ::Window child = 0;
  XTranslateCoordinates(d, window, DefaultRootWindow(d), a.width / 2, a.height / 2, &x, &y, &child);
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(d, Button1, True, CurrentTime);
  XTestFakeButtonEvent(d, Button1, False, CurrentTime);
  XSync(d, False);
}

void OtherProgram::hand_over(SDL_Window* game) {
  // This connection's requests are done, so the server has made their events; SDL's
  // connection takes in what came before the answer to its own round trip.
  XSync(as_display(display_), False);
  XSync(sdl_x11(game).display, False);
}

}  // namespace gw::test
