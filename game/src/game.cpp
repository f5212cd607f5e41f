#include "game/game.h"

#include <type_traits>

namespace gw {

GameState::GameState() = default;
GameState::GameState(const GameState&) = default;
GameState::GameState(GameState&&) noexcept = default;
GameState& GameState::operator=(const GameState&) = default;
GameState& GameState::operator=(GameState&&) noexcept = default;
GameState::~GameState() = default;

// The application replaces its state whole when a level starts or a game is loaded.
static_assert(std::is_nothrow_move_assignable_v<GameState>);
static_assert(std::is_default_constructible_v<GameState>);

}  // namespace gw
