// Generated renderer scenes for the sprite pass and linked planes: the grid scene filled
// with face, wall, floor and voxel sprites and masked walls, a room whose floor is a window
// onto a lower area, and a hall with one voxel pillar close to the eye.
#include <cmath>
#include <cstdint>
#include <numbers>

#include "testkit/level_builder.h"
#include "testkit/render_fixtures.h"

namespace gw::testkit {

namespace {

// Deterministic positions: a small linear congruential generator.
struct Lcg {
  std::uint32_t state;
  std::uint32_t next() {
    state = state * 1103515245u + 12345u;
    // The low bits of a generator modulo 2^32 repeat after short cycles, so the result is taken
    // from bits 8..23.
    return (state >> 8) & 0xFFFF;
  }
  // In [0, n).
  std::int32_t below(std::int32_t n) {
    // `n` must be above 0. Values stay below 65536 even for a larger `n`.
    return static_cast<std::int32_t>(next() % static_cast<std::uint32_t>(n));
  }
};

// A figure: a grey body with a green band, transparent (255) around its outline.
Tile figure_tile(std::uint16_t w, std::uint16_t h) {
  Tile t = solid_tile(w, h, 255);
  for (std::size_t c = 0; c < w; ++c) {
    for (std::size_t r = 0; r < h; ++r) {
      const double dx = (static_cast<double>(c) + 0.5) / w - 0.5;
      const double dy = (static_cast<double>(r) + 0.5) / h - 0.5;
      // Texels outside an ellipse stay 255. With `dx` and `dy` running from -0.5 to 0.5, the limit
      // is passed at the left and right edges, while in the middle column 0.25 * 3 = 0.75 stays
      // under it, so the figure reaches the top and bottom.
      if (dx * dx * 4 + dy * dy * 3 > 0.9) continue;
      // For h = 64 the band is rows 22..31, in greens 100..107; the body uses greys 200..239.
      const bool band = r > h / 3 && r < h / 2;
      t.pixels[c * h + r] = static_cast<std::uint8_t>(band ? 100 + r % 8 : 200 + (c + r) % 40);
    }
  }
  return t;
}

// A grate for masked walls: bars with holes between them.
Tile grate_tile(std::uint16_t w, std::uint16_t h) {
  Tile t = solid_tile(w, h, 255);
  for (std::size_t c = 0; c < w; ++c) {
    for (std::size_t r = 0; r < h; ++r) {
      // Bars are 2 texels thick, every 8 columns and every 16 rows, which leaves holes of 6 x 14
      // at index 255.
      if (c % 8 < 2 || r % 16 < 2) t.pixels[c * h + r] = static_cast<std::uint8_t>(20 + c % 16);
    }
  }
  return t;
}

// A small crate: a box of brown voxels with a grey top.
VoxelModel crate_model() {
  VoxelModel m;
  m.xsize = 8;
  m.ysize = 8;
  m.zsize = 10;
  m.xpivot = 4;
  m.ypivot = 4;
  m.zpivot = 5;
  m.voxels.assign(static_cast<std::size_t>(m.xsize) * m.ysize * m.zsize, VOXEL_EMPTY);
  for (std::uint32_t x = 0; x < m.xsize; ++x) {
    for (std::uint32_t y = 0; y < m.ysize; ++y) {
      for (std::uint32_t z = 0; z < m.zsize; ++z) {
        const bool edge = x == 0 || y == 0 || x == m.xsize - 1 || y == m.ysize - 1;
        // z runs fastest, then y, then x, and z = 0 is the top layer. The top test comes first, so
        // the rim is grey too; below it the sides go from 11 to 19 and the inside is 40.
        m.voxels[(static_cast<std::size_t>(x) * m.ysize + y) * m.zsize + z] =
            static_cast<std::uint8_t>(z == 0 ? 220 : (edge ? 10 + z : 40));
      }
    }
  }
  return m;
}

// These numbers keep clear of 1..7, the wall, floor, ceiling and sky tiles that share the set.
constexpr std::int16_t FIGURE_TILE = 20;
constexpr std::int16_t PANEL_TILE = 21;
constexpr std::int16_t RUG_TILE = 22;
constexpr std::int16_t GRATE_TILE = 23;

void add_sprite_tiles(RenderFixture& f) {
  set_tile(f.tiles, FIGURE_TILE, figure_tile(32, 64));
  set_tile(f.tiles, PANEL_TILE, brick_tile(32, 32, 0));
  set_tile(f.tiles, RUG_TILE, checker_tile(32, 32, 128));
  set_tile(f.tiles, GRATE_TILE, grate_tile(64, 64));
  // The crate becomes voxel slot 0, the `voxel_index` that `sprite_scene` uses.
  f.voxels = {crate_model()};
}

// Sets place and size; the caller still chooses the tile or voxel, the flags and the angle.
RenderSprite base_sprite(double x, double y, double z, std::int32_t sector) {
  RenderSprite s;
  s.x = x;
  s.y = y;
  s.z = z;
  s.sector = sector;
  s.xrepeat = 32;
  s.yrepeat = 32;
  return s;
}

}  // namespace

RenderFixture sprite_scene(bool with_sprites) {
  // Must be the grid's own size, because sectors are found below as r * N + c.
  constexpr int N = 32;
  RenderFixture f = grid_scene(N);
  add_sprite_tiles(f);
  // Every fourth portal between open rooms gets a grate.
  for (std::size_t i = 0; i < f.map.walls.size(); i += 4) {
    Wall& w = f.map.walls[i];
    // Steps over walls with no room behind them; a grate needs a portal.
    if (w.nextsector < 0) continue;
    w.cstat |= 0x10;
    w.overpicnum = GRATE_TILE;
  }
  // Comes after the grates, so both variants have the same masked walls.
  if (!with_sprites) return f;

  // Sprites in the rooms ahead of the camera, in a cone around its view direction.
  const double view = f.camera.ang * 2 * std::numbers::pi / 2048;
  Lcg rng{12345};
  auto place = [&](RenderSprite s) { f.sprites.push_back(s); };
  // Draws rooms until one fits, then a spot inside it. Rejected draws also advance the generator,
  // so a change to any condition here moves all the sprites that follow.
  auto random_spot = [&](double& x, double& y, std::int32_t& sector, double& z) {
    for (;;) {
      // Gives 1..30, which leaves out the rooms along the grid's border.
      const std::int32_t c = 1 + rng.below(N - 2);
      const std::int32_t r = 1 + rng.below(N - 2);
      const double cx = (c + 0.5) * 1024;
      const double cy = (r + 0.5) * 1024;
      const double a = std::atan2(cy - f.camera.y, cx - f.camera.x);
      // Brings the difference into -pi..pi, so that directions on either side of the wrap still
      // compare as close. The cone reaches 0.7 radians, about 40 degrees, to each side.
      double off = std::remainder(a - view, 2 * std::numbers::pi);
      if (std::abs(off) > 0.7 || (c <= 1 && r <= 1)) continue;
      const Sector& sec = f.map.sectors[static_cast<std::size_t>(r * N + c)];
      if (sec.ceiling.z >= sec.floor.z) continue;  // a closed room
      // The offset is 64..959 in a room of 1024, so a sprite's centre stays at least 64 units from
      // the walls.
      x = c * 1024 + 64 + rng.below(896);
      y = r * 1024 + 64 + rng.below(896);
      sector = r * N + c;
      z = sec.floor.z;
      return;
    }
  };
  double x = 0;
  double y = 0;
  double z = 0;
  std::int32_t sector = 0;
  for (int i = 0; i < 1000; ++i) {
    random_spot(x, y, sector, z);
    RenderSprite s = base_sprite(x, y, z, sector);
    s.picnum = FIGURE_TILE;
    s.shade = rng.below(8);
    if (i % 10 == 0) s.cstat |= 0x02;   // translucent
    // Multiples of 20 are multiples of 10 as well, so 0x200 comes together with 0x02: 100 sprites
    // are translucent, and 50 of them have both bits.
    if (i % 20 == 0) s.cstat |= 0x200;  // two thirds
    if (i % 7 == 0) s.cstat |= 0x04;    // mirrored
    place(s);
  }
  for (int i = 0; i < 50; ++i) {
    random_spot(x, y, sector, z);
    RenderSprite s = base_sprite(x, y, z, sector);
    s.picnum = PANEL_TILE;
    s.cstat = static_cast<std::int16_t>(0x10 | (i % 3 == 0 ? 0x40 : 0));
    s.ang = rng.below(2048);
    s.xrepeat = 64;
    s.yrepeat = 64;
    place(s);
  }
  for (int i = 0; i < 50; ++i) {
    random_spot(x, y, sector, z);
    // Up is negative z: the rug lies 32 units above the floor, not in the same plane as it.
    RenderSprite s = base_sprite(x, y, z - 32, sector);
    s.picnum = RUG_TILE;
    s.cstat = static_cast<std::int16_t>(0x20 | (i % 4 == 0 ? 0x02 : 0));
    s.ang = rng.below(2048);
    s.xrepeat = 48;
    s.yrepeat = 48;
    place(s);
  }
  for (int i = 0; i < 50; ++i) {
    random_spot(x, y, sector, z);
    RenderSprite s = base_sprite(x, y, z, sector);
    s.voxel = 1;
    s.voxel_index = 0;
    s.ang = rng.below(2048);
    s.xrepeat = 48;
    s.yrepeat = 48;
    place(s);
  }
  return f;
}

RenderFixture linked_floor_scene() {
  // The lower area: a grid of rooms with stepped floors, far away in x.
  constexpr std::int32_t OFFSET = 200000;
  // The grid is built first, so its rooms are sectors 0..63 and can be found as r * 8 + c; the
  // hall comes after them.
  LevelBuilder b = grid_builder(
      8, 8, GridOptions{.cell = 2048, .floor_z = 4096, .ceiling_z = -32768, .floor_step = 1024});
  // The upper room: one hall over the same ground, its floor the window.
  const int hall = b.add_room(-OFFSET, 0, -OFFSET + 8 * 2048, 8 * 2048, 0, -32768);
  for (int i = 0; i < b.sector_count(); ++i) {
    Sector& s = b.sector(i);
    s.floor.picnum = FLOOR_TILE;
    s.ceiling.picnum = CEILING_TILE;
    s.floor.shade = static_cast<std::int8_t>(i % 6);
  }
  for (int i = 0; i < b.wall_count(); ++i) {
    Wall& w = b.wall(i);
    w.picnum = WALL_TILE;
    w.xrepeat = 8;
    w.yrepeat = 8;
  }
  RenderFixture f;
  f.map = b.build();
  f.map.visibility = 120;
  set_tile(f.tiles, WALL_TILE, brick_tile(64, 64, 0));
  set_tile(f.tiles, FLOOR_TILE, checker_tile(64, 64, 64));
  set_tile(f.tiles, CEILING_TILE, checker_tile(64, 64, 192));
  f.shade_tables = {viewable_shade_table()};
  add_sprite_tiles(f);
  // Sized from the built map, one entry per sector, before the hall's entry is filled in. Adding
  // OFFSET to an x in the hall gives the matching x in the grid: the camera at -OFFSET + 1024 is
  // above x = 1024, in room 0.
  f.rors.resize(static_cast<std::size_t>(f.map.sectors.size()));
  f.rors[static_cast<std::size_t>(hall)].floor = RorLink{0, OFFSET, 0, 0};

  // Figures standing in the lower rooms, seen through the window.
  Lcg rng{777};
  for (int i = 0; i < 60; ++i) {
    // Both numbers are 1..7, so the whole first row and first column stay empty, not just room 0.
    const std::int32_t c = 1 + rng.below(7);  // not in the room below the camera
    const std::int32_t r = 1 + rng.below(7);
    const std::int32_t s = r * 8 + c;
    const Sector& sec = f.map.sectors[static_cast<std::size_t>(s)];
    // Offsets of 256..1791 keep the figures away from the walls of a 2048-unit room.
    RenderSprite sp = base_sprite(c * 2048 + 256 + rng.below(1536),
                                  r * 2048 + 256 + rng.below(1536), sec.floor.z, s);
    sp.picnum = FIGURE_TILE;
    sp.xrepeat = 48;
    sp.yrepeat = 48;
    f.sprites.push_back(sp);
  }
  f.camera = Camera{-OFFSET + 1024, 1024, -8192, 230.0, 35.0, hall};
  return f;
}

RenderFixture grate_corridor_scene(int rooms) {
  LevelBuilder b;
  for (int i = 0; i < rooms; ++i) {
    const int s = b.add_room(512 * i, -1024, 512 * (i + 1), 1024, 0, -16384);
    // Each room starts at the x where the one before it ends, and that shared edge becomes the
    // portal. The first room has nothing to join.
    if (i > 0) b.join(s - 1, s);
  }
  RenderFixture f;
  f.map = b.build();
  f.map.visibility = 100;
  for (Wall& w : f.map.walls) {
    w.picnum = WALL_TILE;
    w.xrepeat = 8;
    w.yrepeat = 8;
    // Outer walls have no neighbour and stay solid. All the others get a grate, unlike in
    // `sprite_scene`, where a wall is considered at every fourth index.
    if (w.nextsector < 0) continue;
    w.cstat |= 0x10;
    w.overpicnum = GRATE_TILE;
  }
  for (Sector& s : f.map.sectors) {
    s.floor.picnum = FLOOR_TILE;
    s.ceiling.picnum = CEILING_TILE;
  }
  set_tile(f.tiles, WALL_TILE, brick_tile(64, 64, 0));
  set_tile(f.tiles, FLOOR_TILE, checker_tile(64, 64, 64));
  set_tile(f.tiles, CEILING_TILE, checker_tile(64, 64, 192));
  add_sprite_tiles(f);
  f.shade_tables = {viewable_shade_table()};
  // Stands 64 units into room 0 on the corridor's middle line, so `rooms` must be at least 1.
  f.camera = Camera{64.0, 0.0, -6144.0, 0.0, 0.0, 0};
  return f;
}

RenderFixture close_voxel_scene() {
  LevelBuilder b;
  const int hall = b.add_room(0, 0, 4096, 2048, 0, -16384);
  RenderFixture f;
  f.map = b.build();
  f.map.visibility = 100;
  for (Wall& w : f.map.walls) {
    w.picnum = WALL_TILE;
    w.xrepeat = 8;
    w.yrepeat = 8;
  }
  for (Sector& s : f.map.sectors) {
    s.floor.picnum = FLOOR_TILE;
    s.ceiling.picnum = CEILING_TILE;
  }
  set_tile(f.tiles, WALL_TILE, brick_tile(64, 64, 0));
  set_tile(f.tiles, FLOOR_TILE, checker_tile(64, 64, 64));
  set_tile(f.tiles, CEILING_TILE, checker_tile(64, 64, 192));
  f.shade_tables = {viewable_shade_table()};

  // A round pillar of 8 x 8 x 16 voxels, lighter towards its top.
  VoxelModel m;
  m.xsize = 8;
  m.ysize = 8;
  m.zsize = 16;
  m.xpivot = 4;
  m.ypivot = 4;
  // The pivot is at the foot, just past the last layer z = 15, where the crate has its pivot at
  // mid-height. The sprite's z of 0 below is the floor's height.
  m.zpivot = 16;
  m.voxels.assign(static_cast<std::size_t>(m.xsize) * m.ysize * m.zsize, VOXEL_EMPTY);
  for (std::uint32_t x = 0; x < m.xsize; ++x) {
    for (std::uint32_t y = 0; y < m.ysize; ++y) {
      // 3.5 is the middle of voxels 0..7. The limit of 12.5 rounds the corners: (0, 3) and (1, 1)
      // give exactly 12.5 and stay, while (0, 2) gives 14.5 and is left empty.
      const double dx = x - 3.5;
      const double dy = y - 3.5;
      if (dx * dx + dy * dy > 12.5) continue;
      for (std::uint32_t z = 0; z < m.zsize; ++z) {
        // Index 40 at the top layer falls to 25 at the foot, all within the browns.
        m.voxels[(static_cast<std::size_t>(x) * m.ysize + y) * m.zsize + z] =
            static_cast<std::uint8_t>(40 - z);
      }
    }
  }
  f.voxels = {std::move(m)};
  RenderSprite s = base_sprite(1024, 640, 0, hall);
  s.voxel = 1;
  s.voxel_index = 0;
  s.xrepeat = 64;
  s.yrepeat = 64;
  f.sprites.push_back(s);
  // Angle 1536 is three quarters of a turn, towards lower y: the pillar at y = 640 is 560 units
  // ahead of the eye at y = 1200.
  f.camera = Camera{1024, 1200, -6000, 1536, 0, hall};
  return f;
}

}  // namespace gw::testkit
