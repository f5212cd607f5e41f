// Renderer fixtures: tiles whose palette indices encode their texel coordinates, a shade
// table whose colours encode palette index and shade row, a shade table that looks like
// something, generated scenes, and writing a rendered frame to a PNG file.
//
// With `coord_tile` and `coding_shade_table` a test reads back, from one pixel, which texel
// of which tile and which shade row produced it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "engine/art.h"
#include "engine/error.h"
#include "engine/map.h"
#include "engine/render.h"
#include "engine/voxel.h"

namespace gw::testkit {

// A w x h tile whose texel at column c, row r has palette index (base + c * h + r) mod 256,
// `base` plus its offset in the column-major pixels: unique while w * h <= 256.
Tile coord_tile(std::uint16_t w, std::uint16_t h, std::uint8_t base = 0);
// Puts `tile` at number n (0..6143) of the set.
void set_tile(TileSet& tiles, int n, Tile tile);
// A tile whose palette indices are all `index`.
Tile solid_tile(std::uint16_t w, std::uint16_t h, std::uint8_t index);

// The colour that `coding_shade_table(tag)` gives palette index `index` in shade row `row`:
// (0x80 | tag) << 16 | row << 8 | index, tag 0..127. The marker bit keeps every coded colour
// apart from 0; the tag tells tables (and so the surfaces that use them by `pal`) apart.
constexpr std::uint32_t coded_colour(std::uint32_t row, std::uint32_t index,
                                     std::uint32_t tag = 0) {
  return ((0x80u | tag) << 16) | (row << 8) | index;
}
ShadeTable coding_shade_table(std::uint32_t tag = 0);

struct CodedTexel {
  bool coded = false;  // false for colours the table cannot give (black fills)
  std::uint32_t tag = 0;
  std::uint32_t row = 0;
  std::uint32_t index = 0;
  bool operator==(const CodedTexel&) const = default;
};
CodedTexel decode_colour(std::uint32_t colour);

// A shade table over a palette of four ramps (browns 0..63, greens 64..127, sky blues
// 128..191, greys 192..255), row s darkening each colour to (64 - s) / 64.
ShadeTable viewable_shade_table();

// Tiles in the palette ramps of `viewable_shade_table`, for pictures and benchmarks.
Tile brick_tile(std::uint16_t w, std::uint16_t h, std::uint8_t base);
Tile checker_tile(std::uint16_t w, std::uint16_t h, std::uint8_t base);
Tile sky_tile(std::uint16_t w, std::uint16_t h);

// Writes a row-major 0x00RRGGBB frame as an 8-bit RGB PNG file.
Result<void> write_png(const std::filesystem::path& path, std::size_t width, std::size_t height,
                       std::span<const std::uint32_t> pixels);
// The pixels of an 8-bit RGB or RGBA PNG file, row-major 0x00RRGGBB, with its size.
struct PngImage {
  std::size_t width = 0;
  std::size_t height = 0;
  std::vector<std::uint32_t> pixels;
};
Result<PngImage> read_png(const std::filesystem::path& path);

// A scene with everything it borrows: the level, tiles, shade tables, links and a camera.
struct RenderFixture {
  Map map;
  TileSet tiles;
  std::vector<std::optional<ShadeTable>> shade_tables;
  std::vector<Ror> rors;
  std::vector<RenderSprite> sprites;
  std::vector<VoxelSlot> voxels;
  Camera camera;
  std::int32_t clock = 0;

  RenderScene scene() const;
};

// A copy of what one frame left in the renderer's buffers.
struct FrameCopy {
  std::vector<std::uint32_t> colour;
  std::vector<float> depth;
  std::vector<std::uint32_t> plane_ids;
  RenderStats stats;
};

// Renders the fixture at w x h (no transposition) from `camera` and copies the buffers. With
// `threads` above 0 the thread pool is limited to that many threads for the frame.
FrameCopy render_copy(const RenderFixture& f, const Camera& camera, std::size_t w, std::size_t h,
                      std::size_t threads = 0);

// True when two frames match bit for bit: colour, depth (compared as bits) and plane ids.
bool same_frame_bits(const FrameCopy& a, const FrameCopy& b);

// Tile numbers the scenes use.
inline constexpr std::int16_t WALL_TILE = 1;
inline constexpr std::int16_t FLOOR_TILE = 2;
inline constexpr std::int16_t CEILING_TILE = 3;
inline constexpr std::int16_t SKY_TILE = 4;  // and 5..7: the other sky panels

// An n x n grid of 1024-unit rooms with floors and ceilings of varied heights, some rooms
// closed (floor at ceiling height) as pillars, textured walls, an open block of rooms under
// the parallax sky, viewable tiles and shade table; the camera stands in room (1, 1) looking
// across the grid towards the open block.
RenderFixture grid_scene(int n = 32);
// A large open yard under a four-panel parallax sky with a few low blocks in it.
RenderFixture sky_scene();
// A room with a sloped floor and a sloped ceiling, joined to a flat side room.
RenderFixture sloped_room_scene();

// The grid scene with grates on every fourth portal and, unless `with_sprites` is false,
// 1000 face sprites, 50 wall, 50 floor and 50 voxel sprites in the rooms ahead of the camera.
RenderFixture sprite_scene(bool with_sprites = true);
// A hall whose floor is a window onto a lower grid of rooms with stepped floors and figures
// standing in them; the camera looks down so that the window fills most of the view.
RenderFixture linked_floor_scene();
// A straight corridor of `rooms` rooms along +x whose every portal is a grate, the camera at
// its start looking down it: the middle columns see a masked wall per portal.
RenderFixture grate_corridor_scene(int rooms);
// A hall with one voxel pillar (8 x 8 x 16 voxels, 16 map units a voxel across and 256 z
// units up) a little over 500 units ahead of the eye, which looks at it from above its top:
// the pillar fills a broad band of the view.
RenderFixture close_voxel_scene();

}  // namespace gw::testkit
