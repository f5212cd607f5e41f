// The renderer's scene for a game state: the world's geometry, a sprite list, the tiles, a
// set of colour shade tables, the sky, the voxel models and the room-over-room links.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "engine/render.h"
#include "game/game.h"
#include "game/resources.h"

namespace gw {

inline RenderScene make_game_scene(const GameState& game, const Resources& resources,
                                   std::span<const RenderSprite> sprites,
                                   std::span<const std::optional<ShadeTable>> shade_tables,
                                   std::int32_t clock) {
  return RenderScene{
      .sectors = game.world.sectors,
      .walls = game.world.walls,
      .sprites = sprites,
      .tiles = resources.tiles,
      .shade_tables = shade_tables,
      .sky_offsets = game.world.sky_offsets,
      .voxels = resources.voxels,
      .rors = game.world.ror_render,
      .sky_bits = game.world.sky_bits,
      .visibility = game.world.visibility,
      .clock = clock,
  };
}

}  // namespace gw
