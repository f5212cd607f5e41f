// Generated renderer scenes, built with the level builder.
#include <cstdint>

#include "testkit/level_builder.h"
#include "testkit/render_fixtures.h"

namespace gw::testkit {

namespace {

// z grows downwards, so the eye is placed by subtracting this from a floor's z.
constexpr std::int32_t EYE_HEIGHT = 6144;

void add_viewable_tiles(RenderFixture& f) {
  set_tile(f.tiles, WALL_TILE, brick_tile(64, 64, 0));
  set_tile(f.tiles, FLOOR_TILE, checker_tile(64, 64, 64));
  set_tile(f.tiles, CEILING_TILE, checker_tile(64, 64, 192));
  // Pixels are column-major, so the first 128 are column 0. Every second one gets a brown, index
  // 0, 16, 32 or 48 by panel.
  for (int p = 0; p < 4; ++p) {
    Tile sky = sky_tile(256, 128);
    // Mark each panel's left edge so that the panels can be told apart in a picture.
    for (std::size_t r = 0; r < 128; r += 2) sky.pixels[r] = static_cast<std::uint8_t>(p * 16);
    set_tile(f.tiles, SKY_TILE + p, std::move(sky));
  }
  f.shade_tables = {viewable_shade_table()};
}

// Reaches the walls that exist at the call, so it comes after the last room is added.
void texture_walls(LevelBuilder& b) {
  for (int i = 0; i < b.wall_count(); ++i) {
    Wall& w = b.wall(i);
    w.picnum = WALL_TILE;
    w.xrepeat = 8;
    w.yrepeat = 8;
  }
}

void texture_planes(Sector& s) {
  s.floor.picnum = FLOOR_TILE;
  s.ceiling.picnum = CEILING_TILE;
}

void make_sky(Sector& s) {
  s.ceiling.stat |= 0x1;
  s.ceiling.picnum = SKY_TILE;
}

// Two bits number four panels, whose offsets match the four tiles stored from SKY_TILE on.
void use_four_panel_sky(Map& map) {
  map.sky_bits = 2;
  map.sky_offsets = {0, 1, 2, 3};
}

}  // namespace

RenderFixture grid_scene(int n) {
  LevelBuilder b = grid_builder(n, n, GridOptions{.cell = 1024, .floor_step = 1024});
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      Sector& s = b.sector(r * n + c);
      texture_planes(s);
      // Four heights in steps of 2048, from -16384 up to -22528.
      s.ceiling.z = -16384 - ((c * 7 + r * 3) % 4) * 2048;
      // For n = 32 the open block is columns 7..14 and rows 3..10.
      const bool open = c >= 3 + n / 8 && c < 3 + n / 8 + n / 4 && r >= 3 && r < 3 + n / 4;
      if (open) make_sky(s);
      const bool near_camera = c <= 2 && r <= 2;
      // Closing a room overwrites the ceiling height set above. The rooms around the camera and
      // the open block are left out, so the view is not shut off at its start.
      if (!near_camera && !open && (c * 5 + r * 3) % 11 == 0) s.ceiling.z = s.floor.z;
      s.floor.shade = static_cast<std::int8_t>((c + r) % 5);
    }
  }
  texture_walls(b);
  RenderFixture f;
  f.map = b.build();
  use_four_panel_sky(f.map);
  f.map.visibility = 200;
  add_viewable_tiles(f);
  // Sectors are numbered r * n + c, so n + 1 is room (1, 1) and 1.5 cells is its centre; `n` must
  // be at least 2.
  const Sector& start = f.map.sectors[static_cast<std::size_t>(n + 1)];
  f.camera = Camera{1.5 * 1024, 1.5 * 1024, static_cast<double>(start.floor.z - EYE_HEIGHT),
                    230.0,      0.0,        n + 1};
  return f;
}

RenderFixture sky_scene() {
  LevelBuilder b = grid_builder(5, 5, GridOptions{.cell = 4096, .ceiling_z = -24576});
  for (int i = 0; i < 25; ++i) {
    Sector& s = b.sector(i);
    texture_planes(s);
    make_sky(s);
    // Low blocks: raised floors in a ring around the middle yard.
    if (i == 1 || i == 8 || i == 16 || i == 23) s.floor.z = -6144;
  }
  texture_walls(b);
  RenderFixture f;
  f.map = b.build();
  use_four_panel_sky(f.map);
  f.map.visibility = 60;
  add_viewable_tiles(f);
  // Sector 12 is row 2, column 2 of the 5 x 5 grid, with its centre at 2.5 cells.
  f.camera = Camera{2.5 * 4096, 2.5 * 4096, -EYE_HEIGHT, 0.0, 0.0, 12};
  return f;
}

RenderFixture sloped_room_scene() {
  LevelBuilder b;
  const int room = b.add_room(0, 0, 4096, 4096, 0, -16384);
  const int side = b.add_room(4096, 0, 8192, 4096, 4096, -20480);
  b.set_floor_slope(room, 512);
  b.set_ceiling_slope(room, -256);
  // The rooms share the edge x = 4096; the side room's floor lies 4096 deeper than the sloped
  // floor's base height.
  b.join(room, side);
  texture_planes(b.sector(room));
  texture_planes(b.sector(side));
  texture_walls(b);
  RenderFixture f;
  f.map = b.build();
  f.map.visibility = 100;
  add_viewable_tiles(f);
  // The floor at y = 1024 lies at 512 / 256 * 1024 = 2048.
  f.camera = Camera{512, 1024, 2048 - EYE_HEIGHT, 100.0, 0.0, room};
  return f;
}

}  // namespace gw::testkit
