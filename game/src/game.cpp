#include "game/game.h"

#include <type_traits>

namespace gw {

// The application replaces its state whole when a level starts or a game is loaded.
static_assert(std::is_nothrow_move_assignable_v<GameState>);
static_assert(std::is_default_constructible_v<GameState>);

}  // namespace gw
