/*
 * Makes animation entries and small levels for tests of monsters and fights. The SEQ functions
 * write two-frame animations into an RffBuilder under consecutive or given ids. The level
 * functions lay out rooms in a LevelBuilder, add the requested sprites in order and add the player
 * start last, so a test can count on the sprite order. make_sprite gives all these sprites a
 * common look and size.
 */
#include "testkit/monster_fixtures.h"

#include <string>
#include <tuple>

#include "engine/map_flags.h"
#include "testkit/anim_writer.h"
#include "testkit/level_builder.h"

namespace gw::testkit {

namespace {

// Both frames show the same tile, so only timing, looping and the trigger tell one fixture
// animation from another.
SeqFile two_frames(bool loop) {
  SeqFile seq{.ticks_per_frame = FIXTURE_SEQ_TICKS, .flags = loop ? 1u : 0u};
  seq.frames = {{.tile = 300, .xrepeat = 64, .yrepeat = 64},
                {.tile = 300, .xrepeat = 64, .yrepeat = 64}};
  return seq;
}

// The type is stored in lotag. Callers overwrite cstat where a sprite shouldn't keep the default
// bits 0 and 8, as for start sprites and markers.
Sprite make_sprite(int sector, const FixtureSprite& f) {
  Sprite s;
  s.sectnum = static_cast<std::int16_t>(sector);
  s.x = f.x;
  s.y = f.y;
  s.z = f.z;
  s.lotag = f.type;
  s.ang = f.ang;
  s.picnum = 300;
  s.xrepeat = 64;
  s.yrepeat = 64;
  s.clipdist = 32;
  s.cstat = 0x0101;
  return s;
}

// The sprites in order, then the player start sprite (type 1) at the start.
void add_sprites(LevelBuilder& b, const std::vector<FixtureSprite>& sprites, std::int32_t size,
                 std::int32_t start_x, std::int32_t start_y) {
  for (const FixtureSprite& f : sprites) {
    // With one room everything goes to sector 0, even beyond its edge. With two, a sprite exactly
    // at x == size belongs to room 1.
    const int sector = f.x >= size && b.sector_count() > 1 ? 1 : 0;
    const int index = b.add_sprite(make_sprite(sector, f));
    // The extension record is attached by index, so the sprite has to be added first.
    if (f.with_xsprite) b.set_xsprite(index, f.xsprite);
  }
  Sprite start = make_sprite(0, {.x = start_x, .y = start_y, .type = 1});
  start.cstat = 0;
  b.add_sprite(start);
  b.set_start(start_x, start_y, 0, 0, 0);
}

}  // namespace

void add_monster_seqs(RffBuilder& rff, std::uint32_t base, std::string_view prefix,
                      const std::vector<std::string_view>& suffixes) {
  std::uint32_t id = base;
  for (const std::string_view suffix : suffixes) {
    // Only the first letter decides looping, while the trigger below needs exactly "A1". Ids
    // follow list order: base 100 with "I" and "A1" gives 100 and 101.
    const bool loop = suffix.starts_with("I") || suffix.starts_with("M");
    SeqFile seq = two_frames(loop);
    if (suffix == "A1") seq.frames[1].trigger = true;
    rff.add(std::string(prefix) + std::string(suffix), "SEQ", id++, write_seq(seq));
  }
}

void add_effect_seqs(RffBuilder& rff, const std::vector<std::uint32_t>& ids) {
  for (const std::uint32_t id : ids)
    rff.add("FX" + std::to_string(id), "SEQ", id, write_seq(two_frames(false)));
}

Map open_room(std::int32_t size, std::int32_t start_x, std::int32_t start_y,
              const std::vector<FixtureSprite>& sprites) {
  LevelBuilder b;
  b.add_room(0, 0, size, size, 0, -32768);
  add_sprites(b, sprites, size, start_x, start_y);
  return b.build();
}

Map walled_rooms(std::int32_t size, std::int32_t start_x, std::int32_t start_y,
                 const std::vector<FixtureSprite>& sprites) {
  LevelBuilder b;
  b.add_room(0, 0, size, size, 0, -32768);
  // The rooms touch along x == size but are never joined, unlike those of pool_between_rooms; that
  // keeps the shared side solid.
  b.add_room(size, 0, 2 * size, size, 0, -32768);
  add_sprites(b, sprites, size, start_x, start_y);
  return b.build();
}

Map pool_between_rooms(std::int32_t size, std::int32_t depth, std::int32_t start_x,
                       std::int32_t start_y, const std::vector<FixtureSprite>& sprites) {
  LevelBuilder b;
  const int west = b.add_room(0, 0, size, size, 0, -32768);
  const int pool = b.add_room(size, 0, 2 * size, size, 0, -32768);
  const int east = b.add_room(2 * size, 0, 3 * size, size, 0, -32768);
  // z grows downward, so a positive `depth` puts this floor below its ceiling at 0, the level of
  // the pool's floor. `size` must not exceed POOL_UNDER_DY, or the row would reach into this room.
  const int under = b.add_room(size, POOL_UNDER_DY, 2 * size, POOL_UNDER_DY + size, depth, 0);
  b.join(west, pool);
  b.join(pool, east);
  XSector water;
  water.underwater = true;
  b.set_xsector(under, water);
  // y is tested first because the flooded room spans the same x range as the pool. In the row with
  // size 8192, x 8191 is west, 8192 pool and 16384 east.
  auto room_of = [&](std::int32_t x, std::int32_t y) {
    if (y >= POOL_UNDER_DY) return under;
    return x < size ? west : x < 2 * size ? pool : east;
  };
  for (const FixtureSprite& f : sprites) {
    const int index = b.add_sprite(make_sprite(room_of(f.x, f.y), f));
    if (f.with_xsprite) b.set_xsprite(index, f.xsprite);
  }
  // The link: the pool's marker (type 7) over the flooded room's (type 6), paired by data1.
  const std::int32_t mx = size + size / 2;
  const std::int32_t my = size / 2;
  // Both markers sit mid-room, exactly POOL_UNDER_DY apart: for size 8192 at (12288, 4096) and
  // (12288, 69632). The shared data1 of 1 pairs them.
  for (const auto& [sector, type, y] : {std::tuple{pool, std::int16_t{7}, my},
                                        std::tuple{under, std::int16_t{6}, my + POOL_UNDER_DY}}) {
    Sprite marker = make_sprite(sector, {.x = mx, .y = y, .type = type});
    marker.cstat = SpriteCstat::HIDDEN;
    const int index = b.add_sprite(marker);
    XSprite link;
    link.data1 = 1;
    b.set_xsprite(index, link);
  }
  const int start_room = room_of(start_x, start_y);
  Sprite start = make_sprite(start_room, {.x = start_x, .y = start_y, .type = 1});
  start.cstat = 0;
  b.add_sprite(start);
  b.set_start(start_x, start_y, 0, 0, static_cast<std::int16_t>(start_room));
  return b.build();
}

Map battle_level(int cols, int rows, std::int32_t cell, int monsters,
                 const std::vector<std::int16_t>& types, int others) {
  LevelBuilder b = grid_builder(cols, rows, {.cell = cell, .ceiling_z = -32768});
  const int rooms = cols * rows;
  const int total = monsters + others;
  for (int k = 0; k < total; ++k) {
    // Steps of 7 visit each room once per pass, provided the room count is not a multiple of 7. In
    // a 4 x 4 grid the order begins 1, 8, 15, 6.
    const int room = (k * 7 + 1) % rooms;
    const int c = room % cols;
    const int r = room / cols;
    const int slot = k / rooms;
    FixtureSprite f;
    // `slot` is the pass number, and it shifts later sprites so that they don't pile up in a room.
    // The offset stays 128 or more from the walls, which needs a cell above 256. With cell 1024,
    // slot 4 gives 128 + 844 % 768 = 204 in x.
    f.x = c * cell + 128 + (slot * 211) % (cell - 256);
    f.y = r * cell + 128 + (slot * 157) % (cell - 256);
    // Monsters come first and cycle through `types`; with an empty list they become type 0, like
    // the others.
    f.type = k < monsters && !types.empty() ? types[static_cast<std::size_t>(k) % types.size()]
                                            : std::int16_t{0};
    f.ang = static_cast<std::int16_t>((k * 173) % 2048);
    Sprite s = make_sprite(room, f);
    if (f.type == 0) s.cstat = 0;
    b.add_sprite(s);
  }
  Sprite start = make_sprite(0, {.x = cell / 2, .y = cell / 2, .type = 1});
  start.cstat = 0;
  b.add_sprite(start);
  b.set_start(cell / 2, cell / 2, 0, 0, 0);
  return b.build();
}

}  // namespace gw::testkit
