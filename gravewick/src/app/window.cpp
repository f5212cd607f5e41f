/*
 * Puts frames on the screen and turns SDL's events into calls on the `App`. `Window::create`
 * starts SDL's video if nothing has yet. `Surface::create` then settles on a renderer with a
 * streaming texture or on the window's framebuffer, and `renderer_`, null in the second case,
 * steers `buffer` and `present` from then on. A frame goes `resize`, `buffer`, writing the pixels,
 * `present`; between the last steps `locked_` and `in_framebuffer_` remember where the pixels were
 * written. `run_event_loop` feeds the events in and takes the redraw requests that `Window`
 * collects.
 */
#include "gravewick/app/window.h"

#include <SDL.h>

#include <algorithm>
#include <limits>
#include <string_view>

#include "engine/text.h"
#include "gravewick/app/app.h"
#include "gravewick/audio/audio.h"
#include "gravewick/platform.h"

namespace gw {

namespace {

// Call it straight after the failing SDL call: SDL keeps a single current error text, and a later
// call may replace it.
std::unexpected<Error> sdl_error(std::string_view what) {
  return std::unexpected(Error{ErrorKind::Other, std::string(what) + ": " + SDL_GetError()});
}

// Caps a side before it becomes SDL's signed int: 800 stays 800, 20000 becomes 16384. The paths
// that write in place test for the same limit, because a capped texture has fewer pixels than
// width x height.
int clamp_int(std::uint32_t v) {
  return v > 16384 ? 16384 : static_cast<int>(v);
}

}  // namespace

Result<void> init_video() {
  // The program's own `main` starts SDL (no SDL_main), which SDL must be told on Windows.
  SDL_SetMainReady();
  // SDL reads this hint when it creates a renderer, so it has to be set before `Surface::create`.
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  // The click that brings the window back to the front reaches the game, which takes the mouse
  // back with it. SDL would drop it, and a second click would be needed before one fires.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return sdl_error("SDL video");
  return {};
}

// With driver "dummy" and a request of "x11,Dummy", the piece "x11" does not match, four
// characters are dropped, and "Dummy" matches, so the answer is false: the driver was asked for. A
// request of just "x11" gives true.
bool is_fallback_video_driver(std::string_view driver, std::optional<std::string_view> requested) {
  if (!ascii_iequal(driver, "offscreen") && !ascii_iequal(driver, "dummy")) return false;
  if (!requested) return true;
  // SDL tries the listed drivers in turn, each name compared ignoring case.
  std::string_view list = *requested;
  for (;;) {
    const std::size_t comma = list.find(',');
    // Without a comma, `substr` takes the whole rest, so the last name is compared before the loop
    // gives up.
    if (ascii_iequal(list.substr(0, comma), driver)) return false;
    if (comma == std::string_view::npos) return true;
    list.remove_prefix(comma + 1);
  }
}

Result<void> require_display() {
  const char* name = SDL_GetCurrentVideoDriver();
  const std::optional<std::string> requested = environment_value("SDL_VIDEODRIVER");
  // The name is null while no video driver runs, and the check then passes. That is why it says
  // something only after `init_video`.
  if (name != nullptr && is_fallback_video_driver(name, requested)) {
    return std::unexpected(Error{ErrorKind::Other, std::string(NO_DISPLAY_MESSAGE)});
  }
  return {};
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> display_size() {
  // Asking for the size can start the video subsystem and leaves it running. A failed start is
  // reported as no size, without its error text.
  if (!SDL_WasInit(SDL_INIT_VIDEO) && !init_video()) return std::nullopt;
  SDL_Rect bounds{};
  // Bounds of zero or less count as unknown, which also keeps the unsigned casts below from
  // wrapping.
  if (SDL_GetDisplayBounds(0, &bounds) != 0 || bounds.w <= 0 || bounds.h <= 0) return std::nullopt;
  return std::pair{static_cast<std::uint32_t>(bounds.w), static_cast<std::uint32_t>(bounds.h)};
}

Result<std::shared_ptr<Window>> Window::create(const std::string& title, std::uint32_t width,
                                               std::uint32_t height, bool fullscreen) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) {
    auto ok = init_video();
    if (!ok) return std::unexpected(ok.error());
  }
  Uint32 flags = SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  // The size as asked for: SDL refuses one it cannot make.
  const auto side = [](std::uint32_t v) {
    // Guards only the conversion to int: 0 becomes 1, and 4294967295 becomes 2147483647 instead of
    // a negative number.
    return static_cast<int>(std::clamp<std::uint32_t>(v, 1, std::numeric_limits<int>::max()));
  };
  const int w = side(width);
  const int h = side(height);
  SDL_Window* sdl =
      SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
  if (!sdl) return sdl_error("create window");
  // The constructor is private, so `std::make_shared` cannot reach it. Ownership is shared because
  // a `Surface` holds its window too.
  return std::shared_ptr<Window>(new Window(sdl));
}

Window::~Window() {
  if (window_) SDL_DestroyWindow(window_);
}

std::uint32_t Window::id() const {
  return SDL_GetWindowID(window_);
}

std::pair<std::uint32_t, std::uint32_t> Window::client_size() const {
  int w = 0;
  int h = 0;
  // Pixels differ from the logical units of `create` on a high-DPI display: a window made as 800 x
  // 600 may report 1600 x 1200 at double scale. The buffer is to be sized from these numbers.
  SDL_GetWindowSizeInPixels(window_, &w, &h);
  return {w > 0 ? static_cast<std::uint32_t>(w) : 1u, h > 0 ? static_cast<std::uint32_t>(h) : 1u};
}

bool Window::is_fullscreen() const {
  // The desktop fullscreen flag contains this bit, so the test holds for the mode that
  // `set_fullscreen` sets.
  return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
}

void Window::set_fullscreen(bool fullscreen) {
  SDL_SetWindowFullscreen(window_,
                          fullscreen ? static_cast<Uint32>(SDL_WINDOW_FULLSCREEN_DESKTOP) : 0u);
}

void Window::set_title(const std::string& title) {
  SDL_SetWindowTitle(window_, title.c_str());
}

std::string Window::title() const {
  const char* t = SDL_GetWindowTitle(window_);
  return t ? std::string(t) : std::string();
}

// Relative mode comes first because it delivers motion without the pointer stopping at an edge.
// The confining grab is read back, since setting it returns no status. The cursor is hidden even
// when neither worked.
bool Window::grab_cursor() {
  bool grabbed = SDL_SetRelativeMouseMode(SDL_TRUE) == 0;
  if (!grabbed) {
    SDL_SetWindowGrab(window_, SDL_TRUE);
    grabbed = SDL_GetWindowGrab(window_) == SDL_TRUE;
  }
  SDL_ShowCursor(SDL_DISABLE);
  return grabbed;
}

// Which grab took was not recorded, so both are undone.
void Window::release_cursor() {
  SDL_SetRelativeMouseMode(SDL_FALSE);
  SDL_SetWindowGrab(window_, SDL_FALSE);
  SDL_ShowCursor(SDL_ENABLE);
}

Result<std::unique_ptr<Surface>> Surface::create(std::shared_ptr<Window> window) {
  // The windows of SDL's dummy and offscreen video drivers are no windows of the system: they
  // are shown only through their framebuffer. A renderer made for one would draw nowhere, yet
  // Direct3D makes one for a missing window where it has a display.
  const char* name = SDL_GetCurrentVideoDriver();
  const std::string_view driver = name != nullptr ? name : "";
  // Asking for the framebuffer is also the test whether there is one; without it the renderer
  // below is tried.
  if ((driver == "dummy" || driver == "offscreen") &&
      SDL_GetWindowSurface(window->sdl()) != nullptr) {
    return std::unique_ptr<Surface>(new Surface(std::move(window), nullptr));
  }
  SDL_Renderer* renderer = SDL_CreateRenderer(window->sdl(), -1, 0);
  if (!renderer) return sdl_error("presentation surface");
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0) {
    // The software renderer would only copy a texture into the window's framebuffer: the
    // frames go there directly instead.
    SDL_DestroyRenderer(renderer);
    // The renderer had to be destroyed first: SDL does not let a window's framebuffer be used
    // together with a renderer. If there is no framebuffer, a renderer is made again and frames
    // take the texture path after all.
    if (SDL_GetWindowSurface(window->sdl()) != nullptr) {
      return std::unique_ptr<Surface>(new Surface(std::move(window), nullptr));
    }
    renderer = SDL_CreateRenderer(window->sdl(), -1, 0);
    if (!renderer) return sdl_error("presentation surface");
  }
  return std::unique_ptr<Surface>(new Surface(std::move(window), renderer));
}

// The order matters: the texture is unlocked while it still exists and destroyed before the
// renderer, which would otherwise free it first. `own_surface_` only borrows the memory of
// `pixels_`, and both `pixels_` and the window outlive this body as members.
Surface::~Surface() {
  unlock();
  if (own_surface_) SDL_FreeSurface(own_surface_);
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
}

void Surface::resize(std::uint32_t width, std::uint32_t height) {
  if (width == width_ && height == height_) return;
  // Whatever was tied to the old size goes: the lock, the pixels and the SDL surface that points
  // into them. The texture stays until `ensure_texture` sees that the size differs.
  unlock();
  width_ = width;
  height_ = height;
  pixels_.clear();
  if (own_surface_) SDL_FreeSurface(own_surface_);
  own_surface_ = nullptr;
}

// A non-null `locked_` is the sole mark of a held lock, so calling this without one does nothing.
// It must run before `texture_` is replaced or destroyed.
void Surface::unlock() {
  if (locked_.data() != nullptr) SDL_UnlockTexture(texture_);
  locked_ = {};
}

bool Surface::ensure_texture() {
  // The size compared is the one asked for, not the capped one; otherwise a side above 16384 would
  // never match and the texture would be rebuilt at each call.
  if (texture_ && texture_w_ == width_ && texture_h_ == height_) return true;
  unlock();
  if (texture_) SDL_DestroyTexture(texture_);
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                               clamp_int(width_), clamp_int(height_));
  texture_w_ = texture_ ? width_ : 0;
  texture_h_ = texture_ ? height_ : 0;
  return texture_ != nullptr;
}

std::span<std::uint32_t> Surface::own_pixels() {
  // Widened before multiplying: 70000 x 70000 is 4.9 billion, more than 32 bits hold.
  const std::size_t n = static_cast<std::size_t>(width_) * height_;
  if (pixels_.size() != n) pixels_.assign(n, 0u);
  return pixels_;
}

std::span<std::uint32_t> Surface::framebuffer_buffer() {
  // Fetched anew for each frame, since SDL replaces the window's surface when the window changes
  // size and an older pointer would dangle.
  SDL_Surface* fb = SDL_GetWindowSurface(window_->sdl());
  // The framebuffer is written in place when it holds exactly this buffer's pixels.
  if (fb != nullptr && fb->pixels != nullptr && !SDL_MUSTLOCK(fb) &&
      fb->format->format == SDL_PIXELFORMAT_RGB888 && fb->w == clamp_int(width_) &&
      fb->h == clamp_int(height_) && width_ <= 16384 && height_ <= 16384 &&
      fb->pitch == static_cast<int>(width_) * 4) {
    in_framebuffer_ = true;
    return {static_cast<std::uint32_t*>(fb->pixels), static_cast<std::size_t>(width_) * height_};
  }
  in_framebuffer_ = false;
  return own_pixels();
}

std::span<std::uint32_t> Surface::buffer() {
  if (width_ == 0 || height_ == 0) return {};
  if (!renderer_) return framebuffer_buffer();
  // Repeated calls within a frame get the same memory; locking again would be an error.
  if (locked_.data() != nullptr) return locked_;
  // A texture as large as the buffer whose rows are exactly the width is written in place.
  if (width_ <= 16384 && height_ <= 16384 && ensure_texture()) {
    void* memory = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture_, nullptr, &memory, &pitch) == 0) {
      // A row of 640 pixels must take exactly 2560 bytes. With padded rows the caller's y * width
      // + x would drift, so the texture is unlocked and the surface's own pixels are used, which
      // `present` uploads.
      if (memory != nullptr && pitch == static_cast<int>(width_) * 4) {
        locked_ = {static_cast<std::uint32_t*>(memory), static_cast<std::size_t>(width_) * height_};
        return locked_;
      }
      SDL_UnlockTexture(texture_);
    }
  }
  return own_pixels();
}

bool Surface::present_framebuffer() {
  SDL_Window* const window = window_->sdl();
  // Taking the flag ends the frame: the next one must call `buffer` again to be counted as written
  // in place.
  if (!std::exchange(in_framebuffer_, false)) {
    SDL_Surface* fb = SDL_GetWindowSurface(window);
    if (fb == nullptr) return false;
    // The buffer's own pixels seen as an SDL surface, kept while they stay where they are.
    const std::span<std::uint32_t> px = own_pixels();
    // `resize` frees this surface, so an unchanged address here also means an unchanged size.
    if (own_surface_ == nullptr || own_surface_->pixels != px.data()) {
      if (own_surface_) SDL_FreeSurface(own_surface_);
      own_surface_ =
          SDL_CreateRGBSurfaceWithFormatFrom(px.data(), clamp_int(width_), clamp_int(height_), 32,
                                             clamp_int(width_) * 4, SDL_PIXELFORMAT_RGB888);
      if (own_surface_ == nullptr) return false;
    }
    // Scaled, so a buffer that does not yet match a resized window still fills it.
    if (SDL_BlitScaled(own_surface_, nullptr, fb, nullptr) != 0) return false;
  }
  return SDL_UpdateWindowSurface(window) == 0;
}

bool Surface::present() {
  if (width_ == 0 || height_ == 0) return false;
  if (!renderer_) return present_framebuffer();
  if (locked_.data() != nullptr) {
    // Unlocking is what hands the written pixels to the texture, so it has to come before the
    // copy.
    unlock();
  } else {
    if (!ensure_texture()) return false;
    const std::span<std::uint32_t> px = own_pixels();
    if (SDL_UpdateTexture(texture_, nullptr, px.data(), clamp_int(width_) * 4) != 0) return false;
  }
  // Null rectangles stretch the whole texture over the whole window.
  if (SDL_RenderCopy(renderer_, texture_, nullptr, nullptr) != 0) return false;
  SDL_RenderPresent(renderer_);
  return true;
}

void dispatch_app_event(App& app, EventLoop& loop, const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      app.close_requested(loop);
      break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          // SDL also sends SDL_QUIT once the last window is closed, so one click may bring the
          // `App` two close requests.
          app.close_requested(loop);
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          app.focus_changed(true);
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          app.focus_changed(false);
          break;
        case SDL_WINDOWEVENT_EXPOSED:
          // Only marks the redraw. The loop draws after the queue is empty, so several exposures
          // in one round cost one frame.
          if (app.io.window) app.io.window->request_redraw();
          break;
        default:
          break;
      }
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      // Scancodes name the place of a key on the keyboard, not its letter, so bindings do not move
      // with the layout.
      const auto code = static_cast<std::uint32_t>(event.key.keysym.scancode);
      // Scancodes beyond the 8-bit range and the unknown scancode have no code.
      if (code == 0 || code > 255) break;
      app.handle_key(loop, KeyEvent{.key = static_cast<KeyCode>(code),
                                    .pressed = event.type == SDL_KEYDOWN,
                                    .repeat = event.key.repeat != 0});
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      app.mouse_input(event.button.button, event.type == SDL_MOUSEBUTTONDOWN);
      break;
    case SDL_MOUSEMOTION:
      app.mouse_motion(static_cast<double>(event.motion.xrel),
                       static_cast<double>(event.motion.yrel));
      break;
    case SDL_AUDIODEVICEREMOVED:
      // Removed recording devices are skipped, and there may be no audio at all.
      if (app.sound.audio && event.adevice.iscapture == 0)
        app.sound.audio->device_removed(event.adevice.which);
      break;
    default:
      break;
  }
}

void run_event_loop(App& app, EventLoop& loop, std::uint64_t max_iterations) {
  app.resumed(loop);
  for (std::uint64_t i = 0; !loop.exit_requested; ++i) {
    // Counts started rounds: a bound of 3 runs rounds 0, 1 and 2. An exit request can end it
    // sooner.
    if (max_iterations != 0 && i >= max_iterations) break;
    SDL_Event event;
    while (SDL_PollEvent(&event)) dispatch_app_event(app, loop, event);
    // Tested after the events and again after the redraw, so that once the exit is asked for, no
    // further frame is drawn and `about_to_wait` is not called.
    if (loop.exit_requested) break;
    if (app.io.window && app.io.window->take_redraw_request()) app.redraw();
    if (loop.exit_requested) break;
    app.about_to_wait(loop);
  }
}

}  // namespace gw
