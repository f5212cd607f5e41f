// The demo data folder: the generated folder of data_folder.h grown into something to play,
// made by project code alone (`gw_make_data --demo OUTDIR` writes it; `scripts/run.sh` plays
// it when no game data are found). It keeps that folder's palettes, shade tables, wall and
// sky tiles and voxels, and replaces or adds:
//
//   GLOAM.RFF  E1M1.MAP E1M2.MAP E2M1.MAP   two episodes sized for a standing player
//              QAVs of all ten weapons       raise, idle, fire, lower and the special ones,
//                                            Twin Guns sets, callbacks on the fire frames
//              monster and effect SEQs       for types 201, 202, 203 and 207, shots, puffs,
//                                            blood, flames and explosions
//   SOUNDS.RFF SFX records and RAW samples   synthesised; ids in DEMO_SOUND_IDS
//              DEMO1.MID DEMO2.MID           a song per level
//              GMTIMBRE.TMB                  the FM instrument bank
//   TILES002.ART                             five legible tile fonts (5 x 7 glyphs, all of ASCII)
//   TILES003.ART                             menu pictures, weapons, pickups, monsters, effects,
//                                            the status bar, item and power-up icons, the pool
//   music/TRACK02.WAV                        E1M1's CD-audio track (16-bit stereo 44100 Hz)
//   movie/LOGO.SMK LOGO811M.WAV PUB.SMK PUB.WAV  the two intro movies and their soundtracks
//   movie/EP2.SMK EP2.WAV                    the second episode's opening cutscene
//   GLOAM.INI                                the episodes (the first closes with PUB.SMK, the
//                                            second opens with EP2.SMK), titles, songs, track
//
// E1M1, in play order (x grows east, y grows south; the player starts facing east):
//   hall 0 (the Ivory key, armour, the Surgeon's Kit, three voxel pillars, a humming ambient
//   sound, a circle of runes on the floor, barrels that blow up when shot) -> door 1
//   (used to open) -> gallery 2 (a pickup of every weapon along the middle line, up to the
//   crawlway's line) with the firing range 3 east of it (sky) -> crawlway 4 south of the gallery
//   (crouch) -> hurt room 5 (damaging floor, glowing cracks) -> gate 6 (opened by the Ivory key)
//   -> yard 7 (three monsters lying in wait) -> lift 8 (used from inside, rises to the ledge) ->
//   ledge 9 -> the short exit corridor 14 straight ahead, with a marked floor and the exit
//   switch at its end. Off that path, north of the hall: the walkway 10 (a ramp under a sloped
//   ceiling, reached through a doorway beside a grille, with an inventory item and a power-up of
//   every kind), sloping down to the pool 11, whose floor opens onto the flooded room 12 far away
//   (a room-over-room pair: the pool's floor shows the room, the room's ceiling the pool); that
//   room holds the Deep Suit and the Jade key, and the teleporter 13 along its north side sends
//   the player back to the walkway.
// E1M2: two rooms, a monster lying in wait and the exit corridor east of the second, with the
// switch that ends the episode at its end; a dais in the first room
// (DemoE1m2) turns a quarter turn and back, over and over, from the player's first move.
// E2M1, the second episode: one yard under the sky and the exit corridor east of it, with the
// switch that ends the game at its end.
#pragma once

#include <cstdint>
#include <filesystem>

#include "engine/error.h"
#include "testkit/data_folder.h"

namespace gw::testkit {

DataFolder make_demo_folder();
Result<void> write_demo_folder(const std::filesystem::path& dir);
// The demo folder, written once per test process into a scratch folder.
const std::filesystem::path& shared_demo_folder();

// E1M1's sectors and the points of its walk-through (map units).
struct DemoE1m1 {
  static constexpr int HALL = 0;
  static constexpr int DOOR = 1;
  static constexpr int GALLERY = 2;
  static constexpr int RANGE = 3;
  static constexpr int CRAWL = 4;
  static constexpr int HURT = 5;
  static constexpr int GATE = 6;
  static constexpr int YARD = 7;
  static constexpr int LIFT = 8;
  static constexpr int LEDGE = 9;
  static constexpr int WALK = 10;
  static constexpr int POOL = 11;
  static constexpr int UNDER = 12;
  static constexpr int PORTAL = 13;

  // The middle line: start, key, door and weapons lie on y = MID_Y.
  static constexpr std::int32_t MID_Y = 2048;
  static constexpr std::int32_t START_X = 1024;
  static constexpr std::int32_t KEY_X = 2560;
  // The crawlway, gate and lift lie on x = SOUTH_X.
  static constexpr std::int32_t SOUTH_X = 6400;
  static constexpr std::int32_t CRAWL_CEILING = -10240;  // too low to stand, high enough to crouch
  static constexpr std::int32_t LEDGE_FLOOR = -12288;    // the lift's top
  // The yard's monsters, seen from (SOUTH_X, YARD_STAND_Y): straight ahead and west.
  static constexpr std::int32_t YARD_STAND_Y = 9472;
  static constexpr std::int32_t AHEAD_Y = 11520;
  static constexpr std::int32_t SIDE_DX = 1600;
  static constexpr int EXIT = 14;
  // The exit corridor runs south from the ledge's south wall (y 17664) to EXIT_END_Y, 512 wide
  // about SOUTH_X; the exit switch stands on its end wall.
  static constexpr std::int32_t EXIT_END_Y = 18304;
  static constexpr std::int32_t EXIT_Y = EXIT_END_Y - 2;
  // The flyer waits on the ledge's far west, out of sight from the yard (the yard's wall and
  // the ledge's edge hide it), so the yard's fight is with two monsters and the ledge's with
  // one. From the lift's top it stands 45 degrees to the right of facing south.
  static constexpr std::int32_t FLYER_X = 4608;
  static constexpr std::int32_t FLYER_Y = 17344;
  // The annex: the walkway spans x 1024..3072 and y -1024..0 (its doorway from the hall is
  // x 1024..2048, the grille beside it 2048..3072), the pool y -3072..-1024. The walkway's floor
  // falls from 0 at the hall to POOL_FLOOR at the pool, the height of the pool's surface and of
  // the flooded room's ceiling; the flooded room lies at the pool's place moved by (UNDER_DX,
  // UNDER_DY) and is UNDER_DEPTH deep.
  static constexpr std::int32_t ITEMS_Y = -600;  // the items and power-ups lie along this line
  static constexpr std::int32_t ITEMS_X = 1536;  // from here, 160 apart, eastwards
  static constexpr std::int32_t POOL_FLOOR = 2048;
  static constexpr std::int32_t UNDER_DX = 21504;
  static constexpr std::int32_t UNDER_DY = -3072;
  static constexpr std::int32_t UNDER_DEPTH = 24576;
  // Barrels in the hall's south-east corner, within each other's blast.
  static constexpr std::int32_t BARRELS[3][2] = {{3500, 3700}, {3750, 3450}, {3800, 3800}};
};

// E1M2's turning dais: a square sector about its centre, raised above the room's floor.
struct DemoE1m2 {
  static constexpr int ROOM = 0;
  static constexpr int DAIS = 2;
  static constexpr std::int32_t DAIS_X0 = 2560;  // its corners: x and y from 2560 to 3584
  static constexpr std::int32_t DAIS_X1 = 3584;
  static constexpr std::int32_t DAIS_FLOOR = -1024;
  static constexpr int TURN_TICKS = 240;  // a quarter turn takes this long, then it rests a second
  // The exit corridor runs east from the second room's east wall (x 8192) to EXIT_END_X, 512
  // wide about the middle line (y 2048). The gunner waits before it, north of that line, facing
  // across the room.
  static constexpr int EXIT = 3;
  static constexpr std::int32_t GUNNER_X = 7000;
  static constexpr std::int32_t GUNNER_Y = 1400;
  static constexpr std::int32_t EXIT_END_X = 8832;
};

// Sound ids the demo's SOUNDS.RFF holds an SFX record for (each record names its sample).
inline constexpr std::int32_t DEMO_SOUND_IDS[] = {
    // weapons (QAV frame sounds), hits, the area attack, explosions
    400, 401, 402, 403, 404, 405, 406, 407, 408, 409, 411, 463, 500, 304, 307,
    // doors, gate and lift (sector sound sprites), the hall's ambient hum, the teleporter
    250, 251, 260, 350,
    // the player: key missing, landing, water, pain, death
    206, 701, 720, 721, 722, 724, 710, 711, 712, 713, 714, 715, 716, 717, 718,
    // pickups and the menu
    776, 777, 778, 779, 780, 781, 782,
    // monsters: alert, pain, death, attack, rising
    1003, 1004, 1005, 1013, 1014, 1015, 1018, 1019, 1020, 1031, 1100, 1101, 1103, 1104, 1105, 1106,
    1107, 1108, 1109, 1450, 1451, 1452, 1453, 1454, 1455, 1457};

}  // namespace gw::testkit
