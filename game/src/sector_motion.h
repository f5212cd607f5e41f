// Sector motion: a sector with an XSector is put at a busy fraction t (0 off, 1 on) by its
// type (the sector's lotag), always from the loaded geometry, so a second call with the same
// t changes nothing.
//
//   lotag     motion                                walls that move          sprites carried
//   600, 602  floor and ceiling heights             none                     near the floor
//   614       slide, plus heights when they differ  marked only; none while  near the floor
//                                                   the sector is frozen
//   616       slide, plus heights when they differ  marked, else all         by height and
//                                                                            by the slide
//   613, 617  rotation about marker0                marked, else all         by the rotation
//   615       rotation about marker0                marked only              none
//
// A wall is marked by cstat bit 14 (moves in the sector's direction) or bit 15 (the opposite
// direction); bit 14 wins when both are set. A slide moves the walls along marker1 - marker0
// of the markers' loaded positions, a full travel being one such vector; a rotation turns
// them about marker0's loaded position by marker0's current angle per full travel. Both are
// measured from `slide_ref`, the fraction at which the sector was first positioned. Every
// wall that shares a moved wall's loaded point (`point_walls`) moves with it.
//
// A sprite that lay in its own sector before a slide or turn moved the walls and lies outside
// it after is found in the sector that holds it now (swept under a dais, or left behind by a
// wall sliding away); there it rests on the floor when it rested on the floor it left, and is
// lifted onto the floor when it would lie under it. What flies keeps its height. Sprites of
// statnum 10 are left where they are, as they are not carried either.
//
// The slide check (run by Triggers::build) freezes a type-614 sector whose slide to either
// end position would make a neighbouring sector's outline cross itself.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "engine/map.h"
#include "engine/map_flags.h"
#include "game/triggers.h"
#include "game/world.h"

namespace gw {

// Puts a sector at busy fraction t by its type; nothing for a sector without an XSector or of
// a type that does not move. May add to `xforms`, `slide_ref` and `carries`.
void move_sector(Triggers& triggers, World& world, std::uint64_t sector, double t);

// Lists the sprites by sector for the moves of one trigger step (`move_sector` then visits
// only the sprites of the moving sector), and drops the list afterwards (its storage stays
// for the next step). A sprite a slide or turn sweeps into another sector drops the list at
// once, and the moves after it visit every sprite.
void index_sprites_by_sector(Triggers& triggers, const World& world);
void drop_sprite_index(Triggers& triggers);

// True when putting a sector whose floor and ceiling move at busy fraction t would close
// them on one of `bodies`: a body that stands in the sector, or reaches into it over a portal
// wall, and lies between its floor and ceiling would have less head room under the ceiling
// than it has now, and too little for its height. A body on the floor (within 256 of it, or
// sunk into it) rides the floor; one that the floor comes up to is lifted onto it. False for
// a sector whose heights do not move.
bool heights_meet_body(const World& world, std::uint64_t sector, double t,
                       std::span<const Body> bodies);

// Records a sliding or rotating sector's new transform and carries its sprites (all but
// statnum 10, what flies (projectiles and effects) and free slots) from the old transform to
// the new, adding a `Carry`; nothing moves when the transform did not change.
void set_sector_xform(Triggers& triggers, std::vector<Sprite>& sprites, std::uint64_t sector,
                      const Xform& xform);

// The sector's walls that move, in ascending order. In marked mode (asked for, or when any
// wall of the sector is marked) only the marked walls; otherwise all of them, forward.
std::vector<MovingWall> sector_moving_walls(const World& world, std::uint64_t sector,
                                            bool marked_only);
// The same into `out`, whose storage is kept (the per-tick motion uses the triggers' scratch).
void sector_moving_walls(const World& world, std::uint64_t sector, bool marked_only,
                         std::vector<MovingWall>& out);

// Rebuilds `rx_map`: per channel the receiving sectors, then walls, then sprites (free slots
// left out), each in ascending index order; lists that `lists` marks as without extension
// records are not searched.
void build_rx_map(Triggers& triggers, const World& world, ExtendedLists lists = {});

// The sectors the slide check froze, ascending.
std::vector<std::uint64_t> frozen_slide_sectors(const Triggers& triggers);

// True when segment a1-a2 crosses b1-b2 properly: touching, collinear overlap and shared
// end points do not count.
bool segments_cross(std::pair<double, double> a1, std::pair<double, double> a2,
                    std::pair<double, double> b1, std::pair<double, double> b2);

}  // namespace gw
