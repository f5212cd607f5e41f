#include "gravewick/movie/movie.h"

namespace gw {

std::optional<std::filesystem::path> find_movie_file(const std::filesystem::path&,
                                                     std::string_view) {
  return std::nullopt;
}
Result<MoviePlayer> open_movie(const std::filesystem::path&) {
  return std::unexpected(Error{ErrorKind::Other, "not built"});
}
bool advance_movie(MoviePlayer&, MovieClock::time_point) {
  return false;
}
bool advance_movie(MoviePlayer& player) {
  return advance_movie(player, MovieClock::now());
}
std::optional<MovieWav> load_movie_wav(const std::filesystem::path&) {
  return std::nullopt;
}
Bytes wav8_first_channel(std::span<const std::uint8_t>, std::size_t) {
  return {};
}
Bytes wav16_to_u8(std::span<const std::uint8_t>, std::size_t) {
  return {};
}
std::optional<QueuedMovie> cutscene_for(const Resources&, std::string_view, bool) {
  return std::nullopt;
}
MovieRect letterbox_movie(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t) {
  return {};
}
bool step_movie_queue(std::deque<QueuedMovie>&, std::optional<MoviePlayer>&, AudioEngine*,
                      MovieClock::time_point&) {
  return false;
}
void end_movie(std::optional<MoviePlayer>&, AudioEngine*, MovieClock::time_point&) {}
void present_movie_frame(const MoviePlayer&, std::span<std::uint32_t>, std::size_t, std::size_t) {}

}  // namespace gw
