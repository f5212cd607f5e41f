#include <cstdint>
#include <tuple>

#include "engine/map_flags.h"
#include "testkit/demo_content.h"
#include "testkit/demo_folder.h"
#include "testkit/level_builder.h"

namespace gw::testkit::demo {

namespace {

// Walls, floors and (where none is set, as the sky is) ceilings get the common tiles.
void finish_surfaces(LevelBuilder& b) {
  for (int w = 0; w < b.wall_count(); ++w) b.wall(w).picnum = TILE_WALL;
  for (int s = 0; s < b.sector_count(); ++s) {
    b.sector(s).floor.picnum = TILE_FLOOR;
    if (b.sector(s).ceiling.picnum == 0) b.sector(s).ceiling.picnum = TILE_CEILING;
  }
}

// A sector whose ceiling or floor moves between its off and on heights when it is used
// (with the key, when one is given) and then stays.
void make_mover(LevelBuilder& b, int sector, std::int32_t floor_off, std::int32_t floor_on,
                std::int32_t ceil_off, std::int32_t ceil_on, std::uint8_t key, std::uint8_t busy) {
  b.sector(sector).lotag = 600;
  XSector x;
  x.push = true;
  x.key = key;
  x.command = 1;
  x.busy_time_a = busy;
  x.off_floor_z = floor_off;
  x.on_floor_z = floor_on;
  x.off_ceil_z = ceil_off;
  x.on_ceil_z = ceil_on;
  b.set_xsector(sector, x);
}

// A hidden sprite that plays `start` when its sector starts moving and `stop` when it arrives.
void add_sector_sound(LevelBuilder& b, int sector, std::int32_t x, std::int32_t y, std::int32_t z) {
  const int s = b.add_sprite(data_sprite(sector, x, y, z, 709, 0));
  b.sprite(s).cstat = SpriteCstat::HIDDEN;
  XSprite xs;
  xs.data1 = 250;
  xs.data2 = 251;
  xs.data3 = 250;
  xs.data4 = 251;
  b.set_xsprite(s, xs);
}

// A monster lying in wait: it holds its place until it is hurt, and one hit kills it.
void add_waiting_monster(LevelBuilder& b, int sector, std::int32_t x, std::int32_t y,
                         std::int32_t z, std::int16_t type, int tile, std::int16_t ang,
                         bool ambush) {
  const int m = b.add_sprite(data_sprite(sector, x, y, z, type, tile));
  b.sprite(m).ang = ang;
  b.sprite(m).cstat = SpriteCstat::BLOCKING | SpriteCstat::HITSCAN;
  XSprite xs;
  xs.health = 5;
  xs.dude_ambush = ambush;
  b.set_xsprite(m, xs);
}

}  // namespace

Map demo_e1m1() {
  using L = DemoE1m1;
  LevelBuilder b;
  const int hall = b.add_room(0, 0, 4096, 4096, 0, -32768);
  const int door = b.add_room(4096, 1536, 4352, 2560, 0, 0);
  const int gallery = b.add_room(4352, 0, 8448, 4096, 0, -32768);
  const int range = b.add_room(8448, 1024, 20480, 3072, 0, -40960);
  const int crawl = b.add_room(5888, 4096, 6912, 6144, 0, L::CRAWL_CEILING);
  const int hurt = b.add_room(4352, 6144, 8448, 8192, 256, -24576);
  const int gate = b.add_room(5888, 8192, 6912, 8448, 256, 256);
  const int yard = b.add_room(4352, 8448, 8448, 14592, 256, -32768);
  const int lift = b.add_room(5888, 14592, 6912, 15616, 256, -40960);
  const int ledge = b.add_room(4352, 15616, 8448, 17664, L::LEDGE_FLOOR, -40960);
  b.join(hall, door);
  b.join(door, gallery);
  b.join(gallery, range);
  b.join(gallery, crawl);
  b.join(crawl, hurt);
  b.join(hurt, gate);
  b.join(gate, yard);
  b.join(yard, lift);
  b.join(lift, ledge);
  b.sector(range).ceiling.stat |= PlaneStat::PARALLAX;
  b.sector(range).ceiling.picnum = TILE_SKY;
  finish_surfaces(b);
  b.sector(lift).floor.picnum = TILE_SWITCH;
  b.sector(hurt).floor.shade = 12;

  make_mover(b, door, 0, 0, 0, -24576, 0, 24);
  make_mover(b, gate, 256, 256, 256, -24576, 1, 32);
  make_mover(b, lift, 256, L::LEDGE_FLOOR, -40960, -40960, 0, 48);
  b.sector(hurt).lotag = 618;
  XSector hurt_x;
  hurt_x.state = 1;
  hurt_x.data = 2;
  b.set_xsector(hurt, hurt_x);

  b.add_sprite(data_sprite(hall, L::START_X, L::MID_Y, 0, 1, TILE_PLAYER));
  b.add_sprite(data_sprite(hall, L::KEY_X, L::MID_Y, 0, 100, TILE_KEY, 32));
  b.add_sprite(data_sprite(hall, 3200, L::MID_Y, 0, 140, TILE_ARMOUR, 32));
  b.add_sprite(data_sprite(hall, 3700, L::MID_Y, 0, 107, TILE_KIT, 32));
  for (const auto& [x, y, pic] :
       {std::tuple{1024, 640, TILE_VOXEL_A}, std::tuple{1024, 3456, TILE_VOXEL_A},
        std::tuple{3072, 640, TILE_VOXEL_B}})
    b.add_sprite(data_sprite(hall, x, y, 0, 0, pic));
  const int hum = b.add_sprite(data_sprite(hall, 2048, 1024, -8192, 710, 0));
  b.sprite(hum).cstat = SpriteCstat::HIDDEN;
  XSprite hum_x;
  hum_x.data1 = 1024;
  hum_x.data2 = 6000;
  hum_x.data3 = 260;
  b.set_xsprite(hum, hum_x);

  // The gallery: every weapon on the middle line, then shells and bullets.
  const std::int16_t weapons[] = {43, 41, 42, 46, 49, 48, 45, 50, 44};
  for (int i = 0; i < 9; ++i)
    b.add_sprite(
        data_sprite(gallery, 4500 + 170 * i, L::MID_Y, 0, weapons[i], TILE_WEAPON + 2 + i, 12));
  b.add_sprite(data_sprite(gallery, 6030, L::MID_Y, 0, 67, TILE_AMMO, 32));
  b.add_sprite(data_sprite(gallery, 6200, L::MID_Y, 0, 69, TILE_AMMO, 32));
  add_sector_sound(b, door, 4224, L::MID_Y, -4096);
  add_sector_sound(b, gate, L::SOUTH_X, 8320, -4096);
  add_sector_sound(b, lift, L::SOUTH_X, 15104, -4096);

  // The yard: a pouch of herbs behind the gate, three monsters lying in wait.
  b.add_sprite(data_sprite(yard, L::SOUTH_X, 8800, 256, 108, TILE_PICKUP, 48));
  b.add_sprite(data_sprite(yard, 4800, 13600, 256, 68, TILE_AMMO, 32));
  add_waiting_monster(b, yard, L::SOUTH_X, L::AHEAD_Y, 256, 202, TILE_GUNNER, 1536, true);
  add_waiting_monster(b, yard, L::SOUTH_X - L::SIDE_DX, L::YARD_STAND_Y, 256, 203, TILE_BRUTE, 0,
                      true);
  add_waiting_monster(b, yard, L::SOUTH_X + L::SIDE_DX, L::YARD_STAND_Y, 256, 207, TILE_FLYER, 1024,
                      true);

  add_exit_switch_sprite(b, ledge, L::SOUTH_X, L::EXIT_Y, L::LEDGE_FLOOR - 6144, 1536);
  b.set_start(L::START_X, L::MID_Y, 0, 0, static_cast<std::int16_t>(hall));
  Map map = b.build();
  map.visibility = 600;
  return map;
}

Map demo_e1m2() {
  LevelBuilder b;
  const int a = b.add_room(0, 0, 4096, 4096, 0, -32768);
  const int c = b.add_room(4096, 1024, 8192, 3072, 0, -40960);
  b.join(a, c);
  b.sector(c).ceiling.stat |= PlaneStat::PARALLAX;
  b.sector(c).ceiling.picnum = TILE_SKY;
  finish_surfaces(b);
  b.add_sprite(data_sprite(a, 1024, 2048, 0, 1, TILE_PLAYER));
  b.add_sprite(data_sprite(a, 2048, 2048, 0, 117, TILE_PICKUP, 48));  // Twin Guns
  b.add_sprite(data_sprite(a, 2048, 1024, 0, 72, TILE_AMMO, 32));
  add_waiting_monster(b, c, 7000, 2048, 0, 201, TILE_GUNNER, 1024, false);
  add_exit_switch_sprite(b, c, 8150, 2048, -6144, 1024);
  b.set_start(1024, 2048, 0, 0, static_cast<std::int16_t>(a));
  return b.build();
}

}  // namespace gw::testkit::demo
