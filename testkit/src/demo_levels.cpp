#include <cstdint>
#include <iterator>
#include <tuple>
#include <utility>

#include "engine/map_flags.h"
#include "testkit/demo_content.h"
#include "testkit/demo_folder.h"
#include "testkit/level_builder.h"

namespace gw::testkit::demo {

namespace {

// The sky in four panels of a quarter turn each (TILE_DEMO_SKY to TILE_DEMO_SKY + 3).
void set_sky_panels(Map& map) {
  map.sky_bits = 2;
  map.sky_offsets = {0, 1, 2, 3};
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

// A short corridor off `room` along the rectangle (x0, y0)..(x1, y1), for the level's exit
// switch on its far wall: whoever walks in stands within reach of the switch. Its floor is
// marked (`mark_exit_corridor`, after the common surfaces).
int add_exit_corridor(LevelBuilder& b, int room, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                      std::int32_t y1, std::int32_t floor) {
  const int corridor = b.add_room(x0, y0, x1, y1, floor, floor - 16384);
  b.join(room, corridor);
  return corridor;
}

void mark_exit_corridor(LevelBuilder& b, int corridor) {
  b.sector(corridor).floor.picnum = TILE_SWITCH;
}

// E1M1's annex north of the hall (DemoE1m1): the walkway, the pool, the flooded room under it
// and the teleporter out of that room.
struct Annex {
  int walk, pool, under, portal;
};

Annex add_annex_rooms(LevelBuilder& b, int hall) {
  using L = DemoE1m1;
  constexpr std::int32_t top = L::POOL_FLOOR;
  constexpr std::int32_t bottom = L::POOL_FLOOR + L::UNDER_DEPTH;
  // The walkway has a corner at (2048, 0), so that the doorway and the grille beside it are
  // walls of their own.
  const int walk =
      b.add_polygon({{1024, -1024}, {3072, -1024}, {3072, 0}, {2048, 0}, {1024, 0}}, top, -24576);
  const int pool = b.add_room(1024, -3072, 3072, -1024, top, -32768);
  const int under = b.add_room(1024 + L::UNDER_DX, -3072 + L::UNDER_DY, 3072 + L::UNDER_DX,
                               -1024 + L::UNDER_DY, bottom, top);
  const int portal = b.add_room(1024 + L::UNDER_DX, -3584 + L::UNDER_DY, 3072 + L::UNDER_DX,
                                -3072 + L::UNDER_DY, bottom, bottom - 16384);
  b.join(hall, walk);
  b.join(walk, pool);
  b.join(under, portal);
  return {walk, pool, under, portal};
}

// Surfaces and sector records of the annex (after the level's common surfaces).
void dress_annex(LevelBuilder& b, int hall, const Annex& a) {
  using L = DemoE1m1;
  // The walkway: a ramp from the hall's floor down to the pool, under a ceiling that slopes
  // down the other way (both planes equal their `z` along the pool side).
  b.set_floor_slope(a.walk, -512);
  b.set_ceiling_slope(a.walk, -2048);
  const int grille = b.wall_at(a.walk, {3072, 0});
  for (const int w : {grille, b.wall_at(hall, {2048, 0})}) {
    b.wall(w).cstat |= WallCstat::BLOCKING | WallCstat::MASKED;
    b.wall(w).overpicnum = TILE_GRILLE;
    b.wall(w).yrepeat = 4;
  }

  // The pool's walls glow and fade (a sine wave of the sector's light).
  XSector glow;
  glow.amplitude = 20;
  glow.freq = 8;
  glow.wave = 5;
  glow.shade_always = true;
  glow.shade_walls = true;
  glow.shade_ceiling = true;
  b.set_xsector(a.pool, glow);

  // The flooded room and the teleporter, whose floor and ceiling swirl.
  for (const int s : {a.under, a.portal})
    for (int w = b.first_wall(s); w < b.first_wall(s) + b.walls_of(s); ++w)
      b.wall(w).picnum = TILE_POOL_WALL;
  b.sector(a.under).floor.picnum = TILE_SAND;
  b.sector(a.under).ceiling.picnum = TILE_POOL_WALL;
  b.sector(a.portal).floor.picnum = TILE_PORTAL;
  b.sector(a.portal).ceiling.picnum = TILE_PORTAL;
  XSector water;
  water.underwater = true;
  b.set_xsector(a.under, water);
  b.sector(a.portal).lotag = 603;
  // A shimmering curtain in the teleporter's opening (a translucent masked wall one can pass).
  for (const int w : {b.wall_at(a.under, {1024 + L::UNDER_DX, -3072 + L::UNDER_DY}),
                      b.wall_at(a.portal, {3072 + L::UNDER_DX, -3072 + L::UNDER_DY})}) {
    b.wall(w).cstat |= WallCstat::MASKED | WallCstat::TRANSLUCENT;
    b.wall(w).overpicnum = TILE_PORTAL;
  }

  // The walkway tells of the pool when first entered (level message 1, on channel 3).
  XSector note;
  note.enter = true;
  note.trigger_on = true;
  note.trigger_once = true;
  note.tx_id = 3;
  note.command = 1;
  b.set_xsector(a.walk, note);
}

// The annex's sprites: the room-over-room markers, the teleporter's landing place, the items and
// power-ups, the decorations. The teleporter's record names the landing sprite.
void add_annex_sprites(LevelBuilder& b, int hall, const Annex& a) {
  using L = DemoE1m1;
  const std::int32_t cx = 2048, cy = -2048;
  const int upper = b.add_sprite(data_sprite(a.pool, cx, cy, L::POOL_FLOOR, 7, 0));
  const int lower =
      b.add_sprite(data_sprite(a.under, cx + L::UNDER_DX, cy + L::UNDER_DY, L::POOL_FLOOR, 6, 0));
  for (const int m : {upper, lower}) {
    XSprite x;
    x.data1 = 1;
    b.set_xsprite(m, x);
  }

  const int landing = b.add_sprite(data_sprite(a.walk, 1536, -300, 0, 0, 0));
  b.sprite(landing).cstat = SpriteCstat::HIDDEN;
  b.sprite(landing).ang = 512;
  XSector teleporter;
  teleporter.underwater = true;
  teleporter.marker0 = static_cast<std::uint32_t>(landing);
  b.set_xsector(a.portal, teleporter);

  // Every inventory item but the Surgeon's Kit (the hall has it) and every power-up but the
  // Twin Guns (E1M2 has them), along the walkway; their floor heights follow its slope.
  const std::pair<std::int16_t, int> pickups[] = {
      {121, TILE_ORB},   {125, TILE_NIGHT_SIGHT}, {115, TILE_BOOTS},  {112, TILE_FEATHER},
      {113, TILE_CLOAK}, {114, TILE_MASK},        {124, TILE_MIRROR}, {127, TILE_FURY_CAP}};
  const std::int32_t z = L::POOL_FLOOR - 2 * (L::ITEMS_Y + 1024);
  for (std::size_t i = 0; i < std::size(pickups); ++i)
    b.add_sprite(data_sprite(a.walk, L::ITEMS_X + 160 * static_cast<std::int32_t>(i), L::ITEMS_Y, z,
                             pickups[i].first, pickups[i].second, 32));

  // Down in the flooded room: the Deep Suit, a secret, and the Jade key (the Ivory key's tile in
  // the palette that turns grey into green).
  const std::int32_t floor = L::POOL_FLOOR + L::UNDER_DEPTH;
  const int suit = b.add_sprite(
      data_sprite(a.under, cx + L::UNDER_DX, -2560 + L::UNDER_DY, floor, 118, TILE_DEEP_SUIT, 48));
  XSprite secret;  // taking it is the level's secret (channel 2)
  secret.trigger_on = true;
  secret.tx_id = 2;
  secret.command = 1;
  b.set_xsprite(suit, secret);
  const int jade = b.add_sprite(
      data_sprite(a.under, cx - 512 + L::UNDER_DX, -1536 + L::UNDER_DY, floor, 101, TILE_KEY, 32));
  b.sprite(jade).pal = 4;

  // A translucent wisp over the pool and a circle of runes on the hall's floor.
  const int w = b.add_sprite(data_sprite(a.pool, cx, cy, -12288, 0, TILE_WISP, 48));
  b.sprite(w).cstat = SpriteCstat::TRANSLUCENT;
  const int r = b.add_sprite(data_sprite(hall, 2048, 640, -8, 0, TILE_RUNES, 24));
  b.sprite(r).cstat = SpriteCstat::KIND_FLOOR;
}

// Barrels in the hall's south-east corner, off the walk: one shot sets them off in a chain.
void add_barrels(LevelBuilder& b, int hall) {
  for (const auto& [x, y] : DemoE1m1::BARRELS) {
    const int s = b.add_sprite(data_sprite(hall, x, y, 0, 400, TILE_BARREL));
    b.sprite(s).cstat = SpriteCstat::BLOCKING | SpriteCstat::HITSCAN;
    XSprite xs;
    xs.health = 5;
    b.set_xsprite(s, xs);
  }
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
  const Annex annex = add_annex_rooms(b, hall);
  const int exit = add_exit_corridor(b, ledge, L::SOUTH_X - 256, 17664, L::SOUTH_X + 256,
                                     L::EXIT_END_Y, L::LEDGE_FLOOR);
  b.sector(range).ceiling.stat |= PlaneStat::PARALLAX;
  b.sector(range).ceiling.picnum = TILE_DEMO_SKY;
  finish_surfaces(b);
  b.sector(lift).floor.picnum = TILE_SWITCH;
  mark_exit_corridor(b, exit);
  b.sector(hurt).floor.picnum = TILE_HOT_FLOOR;  // the damaging floor glows
  dress_annex(b, hall, annex);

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

  // The yard: a pouch of herbs behind the gate, two monsters lying in wait; a third waits on
  // the ledge.
  b.add_sprite(data_sprite(yard, L::SOUTH_X, 8800, 256, 108, TILE_PICKUP, 48));
  b.add_sprite(data_sprite(yard, 4800, 13600, 256, 68, TILE_AMMO, 32));
  add_waiting_monster(b, yard, L::SOUTH_X, L::AHEAD_Y, 256, 202, TILE_GUNNER, 1536, true);
  add_waiting_monster(b, yard, L::SOUTH_X - L::SIDE_DX, L::YARD_STAND_Y, 256, 203, TILE_BRUTE, 0,
                      true);
  add_waiting_monster(b, ledge, L::FLYER_X, L::FLYER_Y, L::LEDGE_FLOOR, 207, TILE_FLYER, 1536,
                      true);

  add_exit_switch_sprite(b, exit, L::SOUTH_X, L::EXIT_Y, L::LEDGE_FLOOR - 6144, 1536);
  add_annex_sprites(b, hall, annex);
  add_barrels(b, hall);
  b.set_start(L::START_X, L::MID_Y, 0, 0, static_cast<std::int16_t>(hall));
  Map map = b.build();
  map.visibility = 600;
  set_sky_panels(map);
  return map;
}

Map demo_e1m2() {
  using M = DemoE1m2;
  LevelBuilder b;
  const int a = b.add_room(0, 0, 4096, 4096, 0, -32768);
  const int c = b.add_room(4096, 1024, 8192, 3072, 0, -40960);
  b.join(a, c);
  // The dais, in a hole of the first room (an inner loop, run the other way).
  const std::int32_t d0 = M::DAIS_X0, d1 = M::DAIS_X1;
  b.add_inner_loop(a, {{d0, d0}, {d0, d1}, {d1, d1}, {d1, d0}});
  const int dais = b.add_polygon({{d0, d0}, {d1, d0}, {d1, d1}, {d0, d1}}, M::DAIS_FLOOR, -32768);
  b.join(a, dais);
  const int exit = add_exit_corridor(b, c, 8192, 1792, M::EXIT_END_X, 2304, 0);
  b.sector(c).ceiling.stat |= PlaneStat::PARALLAX;
  b.sector(c).ceiling.picnum = TILE_DEMO_SKY;
  finish_surfaces(b);
  b.sector(dais).floor.picnum = TILE_PORTAL;
  mark_exit_corridor(b, exit);
  // It turns about a marker at its centre by the marker's angle, a quarter turn. The marker
  // stands in the room, not on the dais, so that the dais does not turn it too.
  const int pivot = b.add_sprite(data_sprite(a, (d0 + d1) / 2, (d0 + d1) / 2, 0, 0, 0));
  b.sprite(pivot).cstat = SpriteCstat::HIDDEN;
  b.sprite(pivot).ang = 512;
  b.sector(dais).lotag = 613;
  XSector turn;
  turn.rx_id = 7;  // the level's start, at the player's first move
  turn.command = 1;
  turn.busy_time_a = M::TURN_TICKS / 6;
  turn.wait_time_a = 20;
  turn.wait_time_b = 20;
  turn.marker0 = static_cast<std::uint32_t>(pivot);
  b.set_xsector(dais, turn);
  b.add_sprite(data_sprite(a, 1024, 2048, 0, 1, TILE_PLAYER));
  b.add_sprite(data_sprite(a, 2048, 2048, 0, 117, TILE_PICKUP, 48));  // Twin Guns
  b.add_sprite(data_sprite(a, 2048, 1024, 0, 72, TILE_AMMO, 32));
  // A gunner before the exit, lying in wait side-on to the way in: it sees the player only
  // close by, or wakes to a shot or a wound.
  add_waiting_monster(b, c, M::GUNNER_X, M::GUNNER_Y, 0, 201, TILE_GUNNER, 512, true);
  add_exit_switch_sprite(b, exit, M::EXIT_END_X - 2, 2048, -6144, 1024);
  b.set_start(1024, 2048, 0, 0, static_cast<std::int16_t>(a));
  Map map = b.build();
  set_sky_panels(map);
  return map;
}

Map demo_e2m1() {
  LevelBuilder b;
  const int yard = b.add_room(0, 0, 6144, 4096, 0, -40960);
  const int exit = add_exit_corridor(b, yard, 6144, 1792, 6784, 2304, 0);
  b.sector(yard).ceiling.stat |= PlaneStat::PARALLAX;
  b.sector(yard).ceiling.picnum = TILE_DEMO_SKY;
  finish_surfaces(b);
  mark_exit_corridor(b, exit);
  b.add_sprite(data_sprite(yard, 1024, 2048, 0, 1, TILE_PLAYER));
  b.add_sprite(data_sprite(yard, 3072, 2048, 0, 108, TILE_PICKUP, 48));
  add_exit_switch_sprite(b, exit, 6782, 2048, -6144, 1024);
  b.set_start(1024, 2048, 0, 0, static_cast<std::int16_t>(yard));
  Map map = b.build();
  set_sky_panels(map);
  return map;
}

}  // namespace gw::testkit::demo
