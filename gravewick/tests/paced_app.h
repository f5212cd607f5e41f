// The App on a clock of the test's own, one frame a period: the pending events, then the
// redraw, so that a test's frames take the same times however fast the machine is.
#pragma once

#include <SDL.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "app_fixture.h"
#include "gravewick/app/app.h"
#include "gravewick/app/window.h"
#include "manual_timer.h"

namespace gw::test {

struct PacedApp {
  PacedApp(const std::filesystem::path& folder, const std::string& map, int fps) {
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    auto [timer, manual] = manual_timer();
    clock = manual;
    period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
    app = app_on(folder, headless_config(), map, std::move(timer));
    app->resumed(loop);
    // The yard's monsters may wake; this is about the input.
    app->game.powerups.invulnerable = 1000.0;
  }
  ~PacedApp() { SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT); }
  PacedApp(const PacedApp&) = delete;
  PacedApp& operator=(const PacedApp&) = delete;

  void frame() {
    clock->advance(period);
    SDL_Event e;
    while (SDL_PollEvent(&e)) dispatch_app_event(*app, loop, e);
    app->redraw();
  }
  void frames_for(Clock::duration d) {
    for (Clock::duration t{}; t < d; t += period) frame();
  }

  std::unique_ptr<App> app;
  ManualTimer* clock = nullptr;
  Clock::duration period{};
  EventLoop loop;
};

}  // namespace gw::test
