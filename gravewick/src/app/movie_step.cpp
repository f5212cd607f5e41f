// The App's side of movie playback: the movie step with its presentation in the window, the
// skip, and the episodes' cutscenes queued around level loads.
#include <algorithm>

#include "gravewick/app/app.h"
#include "gravewick/app/window.h"
#include "gravewick/movie/movie.h"

namespace gw {
namespace {

// The movie step on the App's clock, reading the disk.
class AppMovieSource final : public MovieSource {
 public:
  explicit AppMovieSource(AppTimer& timer) : timer_(timer) {}
  MovieClock::time_point now() override { return timer_.now(); }

 private:
  AppTimer& timer_;
};

}  // namespace

void App::queue_cutscene(const std::string& map_name, bool at_level) {
  if (auto movie = cutscene_for(resources, map_name, at_level)) {
    menu_movies.movie_queue.push_back(std::move(*movie));
  }
}

bool App::step_movie() {
  const Instant now = timer->now();
  AppMovieSource source(*timer);
  if (!step_movie_queue(menu_movies.movie_queue, menu_movies.current_movie, sound.audio.get(),
                        frame.frame_clock, source)) {
    if (menu_movies.movies_since) {
      // The game comes back: the message has the time it had left when the movies began (or
      // its whole time, when it was set while they played).
      if (message) message->second += now - std::max(*menu_movies.movies_since, message->second);
      menu_movies.movies_since.reset();
    }
    return false;
  }
  if (!menu_movies.movies_since) menu_movies.movies_since = now;
  drop_game_input();
  if (io.window && io.surface) {
    const auto [ww, wh] = io.window->client_size();
    io.surface->resize(ww, wh);
    present_movie_frame(*menu_movies.current_movie, io.surface->buffer(), ww, wh);
    (void)io.surface->present();
  }
  limit_frame_rate();
  return true;
}

void App::drop_game_input() {
  io.mouse_delta = {0.0, 0.0};
  io.pressed_keys.reset();
  io.pressed_buttons.reset();
}

void App::end_movie() {
  gw::end_movie(menu_movies.current_movie, sound.audio.get(), frame.frame_clock, timer->now());
}

}  // namespace gw
