// The App's side of movie playback: the movie step with its presentation in the window, the
// skip, and the episodes' cutscenes queued around level loads.
#include "gravewick/app/app.h"
#include "gravewick/app/window.h"
#include "gravewick/movie/movie.h"

namespace gw {

void App::queue_cutscene(const std::string& map_name, bool at_level) {
  if (auto movie = cutscene_for(resources, map_name, at_level)) {
    movie_queue.push_back(std::move(*movie));
  }
}

bool App::step_movie() {
  if (!step_movie_queue(movie_queue, current_movie, audio.get(), frame_clock)) return false;
  if (window && surface) {
    const auto [ww, wh] = window->client_size();
    surface->resize(ww, wh);
    present_movie_frame(*current_movie, surface->buffer(), ww, wh);
    (void)surface->present();
  }
  limit_frame_rate();
  return true;
}

void App::end_movie() {
  gw::end_movie(current_movie, audio.get(), frame_clock);
}

}  // namespace gw
