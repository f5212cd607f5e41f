// The window shell on SDL2: one window, a presentation surface (an SDL renderer with vsync
// off and a streaming texture the frame is written into, or the window's framebuffer where SDL
// has only its software renderer), the mouse grab, and the event loop that feeds SDL's events
// to the `App`.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/error.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;
union SDL_Event;

namespace gw {

class App;
struct EventLoop;

class Window {
 public:
  // Creates a visible, resizable window of the given client size in logical units;
  // borderless fullscreen on the current monitor when `fullscreen` is set.
  static Result<std::shared_ptr<Window>> create(const std::string& title, std::uint32_t width,
                                                std::uint32_t height, bool fullscreen);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  SDL_Window* sdl() const { return window_; }
  std::uint32_t id() const;
  // The client area in pixels, each side at least 1.
  std::pair<std::uint32_t, std::uint32_t> client_size() const;
  bool is_fullscreen() const;
  // Borderless fullscreen on the current monitor, or back to a window.
  void set_fullscreen(bool fullscreen);
  void set_title(const std::string& title);
  std::string title() const;
  // Grabs the cursor (relative mouse mode, else a confined grab) and hides it; false when
  // neither grab took.
  bool grab_cursor();
  void release_cursor();

  void request_redraw() { redraw_requested_ = true; }
  // Takes the pending redraw request.
  bool take_redraw_request() { return std::exchange(redraw_requested_, false); }

 private:
  explicit Window(SDL_Window* window) : window_(window) {}
  SDL_Window* window_ = nullptr;
  bool redraw_requested_ = false;
};

// The window's presentation surface: a buffer of 0x00RRGGBB pixels of the client-area size,
// shown without copies where SDL allows. With an accelerated SDL renderer the buffer is the
// memory of a streaming texture, locked from the first `buffer` call of a frame to `present`.
// Where SDL offers only its software renderer, which would copy the texture into the window's
// framebuffer, the buffer is that framebuffer itself. When neither fits (another pixel
// format, rows of another length, a size that differs from the window's for a moment), it is a
// buffer of the surface's own that `present` converts. Every pixel of it is written before
// each present.
class Surface {
 public:
  static Result<std::unique_ptr<Surface>> create(std::shared_ptr<Window> window);
  ~Surface();
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  // Sets the buffer's size (the texture follows at the next `buffer` or `present`); nothing when
  // unchanged.
  void resize(std::uint32_t width, std::uint32_t height);
  bool sized() const { return width_ > 0; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  // The frame's buffer, width x height pixels (empty before the first `resize`). Its
  // contents are the caller's to write in full; they are undefined until then.
  std::span<std::uint32_t> buffer();
  // Shows the buffer (uploading or converting it when it is not the texture's memory or the
  // framebuffer); false when SDL reports a failure.
  bool present();
  // True when frames go straight into the window's framebuffer (no SDL renderer).
  bool uses_framebuffer() const { return renderer_ == nullptr; }

 private:
  Surface(std::shared_ptr<Window> window, SDL_Renderer* renderer)
      : window_(std::move(window)), renderer_(renderer) {}
  std::shared_ptr<Window> window_;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  std::uint32_t texture_w_ = 0;
  std::uint32_t texture_h_ = 0;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::span<std::uint32_t> locked_;  // the texture's memory while locked
  bool in_framebuffer_ = false;      // this frame's buffer is the window's framebuffer
  std::vector<std::uint32_t> pixels_;
  SDL_Surface* own_surface_ = nullptr;  // `pixels_` as the source of the framebuffer's blit

  // The texture at the buffer's size; false when it cannot be created.
  bool ensure_texture();
  void unlock();
  // `pixels_` at the buffer's size (new pixels 0).
  std::span<std::uint32_t> own_pixels();
  std::span<std::uint32_t> framebuffer_buffer();
  bool present_framebuffer();
};

// Starts SDL's video and event subsystems; the error text when that fails.
Result<void> init_video();

// SDL's video drivers that show nothing: where no display can be reached (no DISPLAY nor
// WAYLAND_DISPLAY), SDL falls back to one of them, and a game would run unseen.
// True when `driver` is one of them and `requested` (the SDL_VIDEODRIVER variable: a
// comma-separated list of driver names, compared ignoring ASCII case) does not name it.
bool is_fallback_video_driver(std::string_view driver, std::optional<std::string_view> requested);

inline constexpr std::string_view NO_DISPLAY_MESSAGE =
    "no display found: run it on a desktop, or set SDL_VIDEODRIVER=dummy to run without a display";

// After `init_video`: an error with NO_DISPLAY_MESSAGE when SDL has fallen back to a driver
// that shows nothing without SDL_VIDEODRIVER asking for it (on Windows SDL always has the
// system's own driver).
Result<void> require_display();

// The size in pixels of the display that windows open on (the first); none when SDL cannot
// tell.
std::optional<std::pair<std::uint32_t, std::uint32_t>> display_size();

// Routes one SDL event to the `App`'s handler operations.
void dispatch_app_event(App& app, EventLoop& loop, const SDL_Event& event);

// Runs the polling event loop until the window is asked to close: the resume notification
// first, then per iteration every pending event, the requested redraw and about-to-wait.
// `max_iterations` 0 runs until the close request (tests give a bound).
void run_event_loop(App& app, EventLoop& loop, std::uint64_t max_iterations = 0);

}  // namespace gw
