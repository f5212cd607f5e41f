// One frame of the program: movie, input, simulation, game events, audio, view, render,
// scaling, HUD and menu, screenshot, letterbox bars, present, pacing, profile, automatic
// level switch and the frame rate in the title.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <new>
#include <string>
#include <thread>

#include "engine/numeric.h"
#include "engine/text.h"
#include "game/play/view.h"
#include "gravewick/app/app.h"
#include "gravewick/app/scene.h"
#include "gravewick/app/window.h"
#include "gravewick/audio/audio.h"
#include "gravewick/hud/hud.h"
#include "gravewick/platform.h"
#include "gravewick/scale.h"
#include "gravewick/screenshot.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#endif

namespace gw {

namespace {

constexpr double MESSAGE_SECONDS = 3.0;
constexpr double PROFILE_MIN_MS = 12.0;
constexpr std::size_t PROFILE_BATCH = 300;

double seconds_between(Instant a, Instant b) {
  if (b <= a) return 0.0;
  return std::chrono::duration<double>(b - a).count();
}

// The sets of `App.shade_sets`, by the palette they are made for.
constexpr std::size_t NORMAL_SHADES = 0;
constexpr std::size_t UNDERWATER_SHADES = 1;
constexpr std::size_t NIGHT_SIGHT_SHADES = 2;

// The profile sections of one frame: when profiling, each mark records under its name the
// milliseconds since the previous mark (the first since the frame's start).
class SectionMarks {
 public:
  SectionMarks(AppTimer& timer, std::vector<ProfileSection>& sections, Instant start, bool on)
      : timer_(timer), sections_(sections), at_(start), on_(on) {
    sections_.clear();
  }
  void mark(const char* name) {
    if (!on_) return;
    const Instant t = timer_.now();
    sections_.push_back({name, std::chrono::duration<double, std::milli>(t - at_).count()});
    at_ = t;
  }

 private:
  AppTimer& timer_;
  std::vector<ProfileSection>& sections_;
  Instant at_;
  bool on_;
};

// GW_AUTOSWITCH as a number of seconds: the whole text must read as a float, untrimmed.
std::optional<double> autoswitch_seconds() {
  const std::optional<std::string> v = environment_value("GW_AUTOSWITCH");
  if (!v) return std::nullopt;
  const std::string_view text(*v);
  if (!is_valid_utf8(text)) return std::nullopt;
  return parse_double(text);
}

}  // namespace

Instant AppTimer::now() {
  return Clock::now();
}

void AppTimer::sleep_for(Clock::duration d) {
  sleep_precisely(d);
}

void AppTimer::spin_hint() {
#if defined(__x86_64__) || defined(_M_X64)
  _mm_pause();
#endif
}

ViewLayout compute_view_layout(std::uint64_t ww, std::uint64_t wh, const Config& config,
                               std::uint64_t max_render_pixels) {
  ww = std::max<std::uint64_t>(ww, 1);
  wh = std::max<std::uint64_t>(wh, 1);
  const std::uint64_t tw = config.resolution.is_native() ? ww : config.resolution.width();
  const std::uint64_t th = config.resolution.is_native() ? wh : config.resolution.height();
  ViewLayout l;
  if (tw * wh > th * ww) {
    l.viewport_w = ww;
    l.viewport_h = std::max<std::uint64_t>(1, (ww * th) / tw);
    l.x0 = 0;
    l.y0 = (wh - l.viewport_h) / 2;
  } else {
    l.viewport_h = wh;
    l.viewport_w = std::max<std::uint64_t>(1, (tw * wh) / th);
    l.x0 = (ww - l.viewport_w) / 2;
    l.y0 = 0;
  }
  const double scale = std::clamp(config.render_scale, MIN_RENDER_SCALE, MAX_RENDER_SCALE);
  const double s = scale * ANTIALIAS_MODES[std::min<std::uint64_t>(config.antialias, 2)].factor;
  l.render_w =
      std::max<std::uint64_t>(64, saturate_trunc<std::uint64_t>(static_cast<double>(tw) * s));
  l.render_h =
      std::max<std::uint64_t>(48, saturate_trunc<std::uint64_t>(static_cast<double>(th) * s));
  const double pixels = static_cast<double>(l.render_w) * static_cast<double>(l.render_h);
  const std::uint64_t limit = std::max<std::uint64_t>(max_render_pixels, 64 * 48);
  if (pixels > static_cast<double>(limit)) {
    const double f = std::sqrt(static_cast<double>(limit) / pixels);
    // Each side at its minimum or above, and their product within the limit.
    l.render_w = std::clamp<std::uint64_t>(
        saturate_trunc<std::uint64_t>(static_cast<double>(l.render_w) * f), 64, limit / 48);
    l.render_h = std::clamp<std::uint64_t>(
        saturate_trunc<std::uint64_t>(static_cast<double>(l.render_h) * f), 48, limit / l.render_w);
  }
  return l;
}

void App::fit_renderer(std::uint64_t ww, std::uint64_t wh) {
  try {
    renderer.resize(frame.layout.render_w, frame.layout.render_h);
    return;
  } catch (const std::bad_alloc&) {
  }
  const ViewLayout failed = frame.layout;
  frame.render_pixel_limit = FALLBACK_RENDER_PIXELS;
  frame.layout = compute_view_layout(ww, wh, config, frame.render_pixel_limit);
  fmt::print(stderr, "cannot render at {}x{}: out of memory; rendering at {}x{}\n", failed.render_w,
             failed.render_h, frame.layout.render_w, frame.layout.render_h);
  renderer.resize(frame.layout.render_w, frame.layout.render_h);
}

bool profile_enabled() {
  static const bool enabled = environment_value("GW_PROFILE").has_value();
  return enabled;
}

std::vector<std::string> format_profile_sections(const std::vector<ProfileSection>& sections) {
  std::vector<std::string> out;
  out.reserve(sections.size());
  for (const ProfileSection& s : sections) out.push_back(fmt::format("{} {:.1f}", s.name, s.ms));
  return out;
}

void flush_profile_log(std::vector<std::string>& lines) {
  if (lines.empty()) return;
  if (std::FILE* f = std::fopen("gravewick-profile.log", "ab")) {
    for (const std::string& line : lines) {
      if (std::fwrite(line.data(), 1, line.size(), f) != line.size()) break;
    }
    std::fclose(f);
  }
  lines.clear();
}

void App::drain_game_events() {
  // The queue is swapped with the App's emptied one: the game state gets an empty queue
  // and both keep their storage from frame to frame.
  std::vector<GameEvent>& events = frame.drained_events;
  events.clear();
  std::swap(events, game.events);
  // Once a level end or a restart has replaced the level, the old level's positioned and
  // sector events no longer belong to anything and are not played.
  const std::uint64_t generation = levels.level_generation;
  for (const GameEvent& event : events) {
    if (const auto* m = std::get_if<GameEvent::Message>(&event.event)) {
      set_message(m->text);
    } else if (const auto* end = std::get_if<GameEvent::LevelEnd>(&event.event)) {
      end_level(end->secret);
    } else if (event.is<GameEvent::Restart>()) {
      cycle_level(0);
    }
    const bool placed =
        event.is<GameEvent::PositionalSound>() || event.is<GameEvent::SectorNotice>();
    if (sound.audio && !(placed && generation != levels.level_generation)) {
      sound.audio->play_game_event(resources, game, event);
    }
  }
  events.clear();
}

void App::end_level(bool secret) {
  const std::string name = game.world.name;
  const GameIni& ini = resources.ini;
  if (!secret && !ini.next_map(name, false)) queue_cutscene(name, false);
  std::optional<std::string> next = ini.next_map(name, secret);
  if (!next) {
    // The episode's last map: on to the first map of the next episode.
    if (auto at = ini.find_map(name)) {
      const std::size_t e = at->first + 1;
      if (e < ini.episodes.size() && !ini.episodes[e].maps.empty()) {
        next = ini.episodes[e].maps.front();
      }
    }
  }
  if (next) {
    load_level(*next, true);
  } else {
    set_message("The End. Thanks for playing!");
  }
}

Instant frame_limit_base(Instant now, std::optional<Instant> deadline, Clock::duration period) {
  if (deadline && now < *deadline + period) return *deadline;
  return now;
}

std::string format_profile_line(double seconds, std::string_view map, std::int32_t clock,
                                double work_ms, double dt_ms,
                                const std::vector<ProfileSection>& sections) {
  std::string joined;
  for (const std::string& s : format_profile_sections(sections)) {
    if (!joined.empty()) joined += ", ";
    joined += s;
  }
  return fmt::format("{:7.2f}s {} tick {}: frame {:.1f} ms (dt {:.1f} ms) | {}\n", seconds, map,
                     clock, work_ms, dt_ms, joined);
}

void App::limit_frame_rate() {
  if (config.max_fps == 0) return;
  const auto period = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(1.0 / static_cast<double>(config.max_fps)));
  const Instant now = timer->now();
  const Instant base = frame_limit_base(now, frame.frame_deadline, period);
  frame.frame_deadline = base + period;
  if (now < base) {
    const auto remaining = base - now;
    const auto margin = std::chrono::microseconds(1500);
    if (remaining > margin) timer->sleep_for(remaining - margin);
    while (timer->now() < base) timer->spin_hint();
  }
}

struct App::OverlayInputs {
  std::shared_ptr<const Qav> weapon;  // the current weapon animation, or none
  std::optional<std::string_view> message;
  double menu_time = 0.0;  // seconds since the App's creation
};

struct App::ViewportTarget {
  std::span<std::uint32_t> pixels;  // viewport width x viewport height
  bool is_window = false;           // the surface's own buffer: no bars to draw
};

void App::redraw() {
  // A save written since the last frame says so.
  show_save_outcome();
  // 1. Movie step: a frame that shows a movie frame does nothing else.
  if (step_movie()) return;
  // A level loaded before this frame, or one that waited for its cutscenes, is heard before
  // its first tick, so that the sounds of that tick are not cut by the entry.
  if (sound.audio) (void)enter_level_sounds();
  // 2. Frame time.
  const double dt = measure_frame_time();
  const Instant frame_start = timer->now();
  SectionMarks marks(*timer, frame.sections, frame_start, profile_enabled());
  // 3, 4. Input, and the fixed-step simulation unless the menu is open.
  const TickInput input = sample_input(dt);
  run_ticks(input, held_input(input), dt);
  marks.mark("update");
  // 5, 6. Game events and audio.
  drain_game_events();
  update_audio();
  marks.mark("audio");
  // 7, 8. Without a window the frame ends here; else the viewport and the render size.
  if (!io.window) return;
  const auto [ww, wh] = io.window->client_size();
  frame.layout = compute_view_layout(ww, wh, config, frame.render_pixel_limit);
  fit_renderer(ww, wh);
  // 9, 10. View and scene; render them, except under the menu before any game.
  const Camera camera = interpolated_view(game);
  const RenderScene scene = prepare_scene(camera);
  marks.mark("prepare");
  if (renders_game_view()) render_frame(renderer, scene, camera);
  marks.mark("render");
  // 11, 12. Overlay inputs; without a surface the frame ends here, else its destination.
  const OverlayInputs overlay = overlay_inputs();
  if (!io.surface) return;
  const ViewportTarget target = viewport_target(ww, wh);
  // 13. Scale.
  scale_view(target.pixels);
  marks.mark("scale");
  // 14-16. HUD and menu, screenshot, letterbox bars.
  draw_overlays(target.pixels, overlay);
  take_requested_screenshot(target.pixels);
  if (!target.is_window) draw_letterbox(ww);
  marks.mark("hud");
  // 17, 18. Present and pace.
  (void)io.surface->present();
  marks.mark("present");
  limit_frame_rate();
  // 19-21. Profile line, automatic level switch, frame rate in the title.
  record_profile_line(frame_start, dt);
  autoswitch_level();
  show_frame_rate();
}

double App::measure_frame_time() {
  const Instant now = timer->now();
  const double dt = seconds_between(frame.frame_clock, now);
  frame.frame_clock = now;
  return dt;
}

void App::run_ticks(const TickInput& first, const TickInput& rest, double dt) {
  if (menu_movies.menu_open) return;
  const std::int32_t clock = game.clock;
  run_fixed_steps(game, resources, first, rest, dt);
  // The presses since the last tick have counted once a tick has run.
  if (game.clock != clock) {
    io.pressed_keys.reset();
    io.pressed_buttons.reset();
  }
}

bool App::enter_level_sounds() {
  if (sound.audio_map == game.world.name) return true;
  // A level is heard from when its play begins, after the cutscenes queued for it.
  if (menu_movies.current_movie || !menu_movies.movie_queue.empty()) return false;
  sound.audio_map = game.world.name;
  sound.audio->enter_level(resources, game);
  // The new loops are placed for the player at once, not after the frame's ticks.
  sound.audio->update_listener(game);
  return true;
}

void App::update_audio() {
  if (!sound.audio) return;
  // Until the level is entered, the voices still playing keep the gains of the place the
  // player left.
  if (!enter_level_sounds()) return;
  sound.audio->update_listener(game);
}

std::size_t App::view_shade_set() const {
  const Inventory& items = game.inventory;
  if (items.active[ITEM_NIGHT_SIGHT] && items.amounts[ITEM_NIGHT_SIGHT] > 0.0) {
    return NIGHT_SIGHT_SHADES;
  }
  return game.player.underwater ? UNDERWATER_SHADES : NORMAL_SHADES;
}

RenderScene App::prepare_scene(const Camera& camera) {
  collect_render_sprites(game, resources, camera, frame.frame_sprites);
  return make_game_scene(game, resources, frame.frame_sprites, shade_sets[view_shade_set()],
                         game.clock);
}

bool App::renders_game_view() const {
  return !menu_movies.menu_open || menu_movies.menu.in_game;
}

App::OverlayInputs App::overlay_inputs() {
  OverlayInputs in;
  in.weapon = qav_cache(game.anims, resources.rff, game.arsenal.anim);
  if (message && seconds_between(message->second, timer->now()) < MESSAGE_SECONDS) {
    in.message = message->first;
  }
  in.menu_time = seconds_between(frame.start_time, timer->now());
  return in;
}

App::ViewportTarget App::viewport_target(std::uint32_t ww, std::uint32_t wh) {
  if (!io.surface->sized() || io.surface->width() != ww || io.surface->height() != wh) {
    io.surface->resize(ww, wh);
  }
  if (frame.layout.viewport_w == ww && frame.layout.viewport_h == wh)
    return {io.surface->buffer(), true};
  frame.viewport_frame.resize(frame.layout.viewport_w * frame.layout.viewport_h);
  return {frame.viewport_frame, false};
}

void App::scale_view(std::span<std::uint32_t> viewport) {
  const std::size_t vw = frame.layout.viewport_w;
  const std::size_t vh = frame.layout.viewport_h;
  frame.scaler.scale(renderer.colour, renderer.width, renderer.height, viewport, vw, 0, 0, vw, vh,
                     config.upscale);
}

void App::draw_overlays(std::span<std::uint32_t> viewport, const OverlayInputs& in) {
  if (!frame.hud_and_menu) return;  // switched off by a measurement
  const std::size_t vw = frame.layout.viewport_w;
  const std::size_t vh = frame.layout.viewport_h;
  const ShadeTables& tables = shade_sets[NORMAL_SHADES];
  const bool menu_open = menu_movies.menu_open;
  // Under the menu the message would be darkened with the view and run into the menu's lines:
  // it is drawn after the menu instead, on rows of its own.
  // The message is laid out when it is set; again only when the viewport's size has changed.
  const MessageLayout* message_now = nullptr;
  if (in.message) {
    if (!message_layout || message_layout->w != vw || message_layout->h != vh)
      message_layout = layout_message(vw, vh, resources, *in.message);
    message_now = &*message_layout;
  }
  draw_hud(viewport, vw, vh, resources, tables, game, in.weapon.get(), frame.show_fps, frame.fps,
           menu_open ? nullptr : message_now,
           RenderSize{renderer.width, renderer.height, renderer.y_stretch});
  if (!menu_open) return;
  const MenuContext context = MenuContext::capture(*this);
  draw_menu(menu_movies.menu, viewport, vw, vh, resources, tables, in.menu_time, context);
  if (message_now) {
    draw_menu_message(menu_movies.menu, viewport, vw, vh, resources, tables, context, *message_now);
  }
}

void App::take_requested_screenshot(std::span<const std::uint32_t> viewport) {
  if (!std::exchange(frame.screenshot_requested, false)) return;
  const std::size_t vw = frame.layout.viewport_w;
  const std::size_t vh = frame.layout.viewport_h;
  const std::string path = screenshot_path();
  auto saved = save_png(path, static_cast<std::uint32_t>(vw), static_cast<std::uint32_t>(vh),
                        std::span<const std::uint32_t>(viewport.data(), vw * vh));
  if (saved) {
    set_message(fmt::format("Saved {}", path));
  } else {
    set_message(fmt::format("Screenshot failed: {}", saved.error().message));
  }
}

void App::draw_letterbox(std::uint32_t ww) {
  std::span<std::uint32_t> out = io.surface->buffer();
  std::fill(out.begin(), out.end(), 0u);
  const std::size_t vw = frame.layout.viewport_w;
  for (std::size_t r = 0; r < frame.layout.viewport_h; ++r) {
    std::copy_n(
        frame.viewport_frame.begin() + static_cast<std::ptrdiff_t>(r * vw), vw,
        out.begin() + static_cast<std::ptrdiff_t>((frame.layout.y0 + r) * ww + frame.layout.x0));
  }
}

void App::record_profile_line(Instant frame_start, double dt) {
  if (!profile_enabled()) return;
  const double work_ms =
      std::chrono::duration<double, std::milli>(timer->now() - frame_start).count();
  if (work_ms < PROFILE_MIN_MS) return;
  frame.profile_lines.push_back(format_profile_line(seconds_between(frame.start_time, timer->now()),
                                                    game.world.name, game.clock, work_ms,
                                                    dt * 1000.0, frame.sections));
  if (frame.profile_lines.size() >= PROFILE_BATCH) flush_profile_log(frame.profile_lines);
}

void App::autoswitch_level() {
  const std::optional<double> seconds = autoswitch_seconds();
  if (!seconds || !(seconds_between(frame.autoswitch_clock, timer->now()) > *seconds)) return;
  frame.autoswitch_clock = timer->now();
  cycle_level(+1);
}

void App::show_frame_rate() {
  ++frame.fps_frames;
  const double t = seconds_between(frame.fps_clock, timer->now());
  if (t < 0.5) return;
  frame.fps = static_cast<double>(frame.fps_frames) / t;
  frame.fps_frames = 0;
  frame.fps_clock = timer->now();
  frame.window_title.clear();
  fmt::format_to(std::back_inserter(frame.window_title), "Gravewick - {} - {}x{} - {:.0f} fps",
                 game.world.name, frame.layout.render_w, frame.layout.render_h, frame.fps);
  io.window->set_title(frame.window_title);
}

}  // namespace gw
