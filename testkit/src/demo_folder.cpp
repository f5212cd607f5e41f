/*
 * Builds the demo's data folder in memory, computing its animations, sounds, songs, movies and
 * game INI in code and taking maps and tile sheets from the demo content functions.
 * make_demo_folder starts from the tests' folder, drops the entries the demo replaces, then adds
 * what the helpers above it return as finished bytes. The parts are tied together by numbers and
 * names: a weapon row's sound id leads to a sample name, a song's program numbers pick timbres,
 * and the INI names maps, songs and movies that must exist as entries or files. write_demo_folder
 * puts the result on disk, and shared_demo_folder does that once per process.
 */
#include "testkit/demo_folder.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testkit/anim_writer.h"
#include "testkit/demo_content.h"
#include "testkit/map_writer.h"
#include "testkit/midi_writer.h"
#include "testkit/rff_writer.h"
#include "testkit/scratch.h"
#include "testkit/sfx_writer.h"
#include "testkit/smk_encoder.h"
#include "testkit/timbre_writer.h"
#include "testkit/wav_writer.h"

namespace gw::testkit {

namespace {

using namespace hue;
using namespace demo;
constexpr auto colour = data_colour;

// ------------------------------------------------------------------- weapon animations

constexpr std::int32_t QAV_ORIGIN_X = 160;
// 200 - 22 gives 178, so layer offsets count from the bar's top edge and a negative y lies above
// it.
constexpr std::int32_t QAV_ORIGIN_Y = 200 - STATUS_BAR_H;  // on the status bar
constexpr std::int32_t WEAPON_W = 80;
constexpr std::int32_t WEAPON_H = 56;

// Selects the step list in weapon_qav. Fire alone takes its frame count and ticks from the table
// row; the other kinds have both fixed in the switch.
enum class QavKind { Raise, Idle, Lower, Fire, Reload };

// One animation of a weapon row: `akimbo` draws two weapons; fire animations show the flash
// on their first frame, which carries the callback that fires the shot.
struct WeaponQav {
  // Used twice by make_demo_folder, as the entry's number and in its name: id 2 becomes W002.QAV.
  std::int32_t id;
  // Added to TILE_WEAPON to get the picture, so row 3 draws tile 2403. Row 1 is also special in
  // weapon_qav: it swings sideways and has no flash.
  int row;
  QavKind kind;
  bool akimbo = false;
  // A fire row must give at least 1 here: with 0 there are no steps, hence no first frame to carry
  // the callback and the sound.
  int frames = 0;  // fire animations: the frame count (0 for the kind's own)
  int ticks = 0;   // fire animations: ticks per frame
  // Written to the first frame of fire animations and ignored for the other kinds. The id should
  // be one of DEMO_SOUND_IDS, since those are the ids that get a sound record.
  std::int32_t sound = 0;
};

// The weapon rows' animations (the ids the weapon table names).
const WeaponQav WEAPON_QAVS[] = {
    {.id = 0, .row = 1, .kind = QavKind::Raise},
    {.id = 1, .row = 1, .kind = QavKind::Idle},
    {.id = 2, .row = 1, .kind = QavKind::Fire, .frames = 3, .ticks = 6, .sound = 400},
    {.id = 3, .row = 1, .kind = QavKind::Lower},
    {.id = 41, .row = 2, .kind = QavKind::Raise},
    {.id = 42, .row = 2, .kind = QavKind::Idle},
    {.id = 43, .row = 2, .kind = QavKind::Fire, .frames = 3, .ticks = 8, .sound = 401},
    {.id = 44, .row = 2, .kind = QavKind::Lower},
    {.id = 45, .row = 2, .kind = QavKind::Raise, .akimbo = true},
    {.id = 46, .row = 2, .kind = QavKind::Idle, .akimbo = true},
    {.id = 47,
     .row = 2,
     .kind = QavKind::Fire,
     .akimbo = true,
     .frames = 3,
     .ticks = 8,
     .sound = 401},
    {.id = 49, .row = 2, .kind = QavKind::Lower, .akimbo = true},
    {.id = 50, .row = 3, .kind = QavKind::Raise},
    {.id = 51, .row = 3, .kind = QavKind::Idle},
    {.id = 52, .row = 3, .kind = QavKind::Idle},
    {.id = 53, .row = 3, .kind = QavKind::Idle},
    {.id = 54, .row = 3, .kind = QavKind::Fire, .frames = 4, .ticks = 6, .sound = 402},
    {.id = 55, .row = 3, .kind = QavKind::Fire, .frames = 4, .ticks = 6, .sound = 402},
    {.id = 56, .row = 3, .kind = QavKind::Fire, .frames = 4, .ticks = 8, .sound = 402},
    {.id = 57, .row = 3, .kind = QavKind::Reload},
    {.id = 58, .row = 3, .kind = QavKind::Lower},
    {.id = 59, .row = 3, .kind = QavKind::Raise, .akimbo = true},
    {.id = 60, .row = 3, .kind = QavKind::Idle, .akimbo = true},
    {.id = 62,
     .row = 3,
     .kind = QavKind::Fire,
     .akimbo = true,
     .frames = 4,
     .ticks = 6,
     .sound = 402},
    {.id = 63, .row = 3, .kind = QavKind::Lower, .akimbo = true},
    {.id = 64, .row = 4, .kind = QavKind::Raise},
    {.id = 65, .row = 4, .kind = QavKind::Idle},
    {.id = 66, .row = 4, .kind = QavKind::Fire, .frames = 2, .ticks = 4, .sound = 403},
    {.id = 67, .row = 4, .kind = QavKind::Fire, .frames = 3, .ticks = 6, .sound = 403},
    {.id = 68, .row = 4, .kind = QavKind::Lower},
    {.id = 69, .row = 4, .kind = QavKind::Raise, .akimbo = true},
    {.id = 70, .row = 4, .kind = QavKind::Idle, .akimbo = true},
    {.id = 71,
     .row = 4,
     .kind = QavKind::Fire,
     .akimbo = true,
     .frames = 2,
     .ticks = 4,
     .sound = 403},
    {.id = 72, .row = 4, .kind = QavKind::Lower, .akimbo = true},
    {.id = 89, .row = 5, .kind = QavKind::Raise},
    {.id = 90, .row = 5, .kind = QavKind::Idle},
    {.id = 91, .row = 5, .kind = QavKind::Fire, .frames = 3, .ticks = 10, .sound = 404},
    {.id = 92, .row = 5, .kind = QavKind::Lower},
    {.id = 120, .row = 5, .kind = QavKind::Raise, .akimbo = true},
    {.id = 121, .row = 5, .kind = QavKind::Idle, .akimbo = true},
    {.id = 122,
     .row = 5,
     .kind = QavKind::Fire,
     .akimbo = true,
     .frames = 3,
     .ticks = 10,
     .sound = 404},
    {.id = 124, .row = 5, .kind = QavKind::Lower, .akimbo = true},
    {.id = 16, .row = 6, .kind = QavKind::Raise},
    {.id = 20, .row = 6, .kind = QavKind::Idle},
    {.id = 23, .row = 6, .kind = QavKind::Fire, .frames = 4, .ticks = 8, .sound = 405},
    {.id = 22, .row = 6, .kind = QavKind::Fire, .frames = 4, .ticks = 8, .sound = 405},
    {.id = 17, .row = 6, .kind = QavKind::Lower},
    {.id = 8, .row = 7, .kind = QavKind::Raise},
    {.id = 9, .row = 7, .kind = QavKind::Idle},
    {.id = 10, .row = 7, .kind = QavKind::Fire, .frames = 2, .ticks = 5, .sound = 406},
    {.id = 14, .row = 7, .kind = QavKind::Fire, .frames = 3, .ticks = 8, .sound = 405},
    {.id = 11, .row = 7, .kind = QavKind::Lower},
    {.id = 74, .row = 8, .kind = QavKind::Raise},
    {.id = 75, .row = 8, .kind = QavKind::Idle},
    {.id = 77, .row = 8, .kind = QavKind::Fire, .frames = 2, .ticks = 6, .sound = 407},
    {.id = 78, .row = 8, .kind = QavKind::Fire, .frames = 3, .ticks = 8, .sound = 407},
    {.id = 81, .row = 8, .kind = QavKind::Lower},
    {.id = 82, .row = 8, .kind = QavKind::Raise, .akimbo = true},
    {.id = 83, .row = 8, .kind = QavKind::Idle, .akimbo = true},
    {.id = 84,
     .row = 8,
     .kind = QavKind::Fire,
     .akimbo = true,
     .frames = 2,
     .ticks = 6,
     .sound = 407},
    {.id = 88, .row = 8, .kind = QavKind::Lower, .akimbo = true},
    {.id = 111, .row = 9, .kind = QavKind::Raise},
    {.id = 112, .row = 9, .kind = QavKind::Idle},
    {.id = 114, .row = 9, .kind = QavKind::Fire, .frames = 2, .ticks = 6, .sound = 408},
    {.id = 115, .row = 9, .kind = QavKind::Fire, .frames = 3, .ticks = 8, .sound = 408},
    {.id = 119, .row = 9, .kind = QavKind::Lower},
    {.id = 100, .row = 10, .kind = QavKind::Raise},
    {.id = 101, .row = 10, .kind = QavKind::Idle},
    {.id = 103, .row = 10, .kind = QavKind::Fire, .frames = 3, .ticks = 10, .sound = 409},
    {.id = 104, .row = 10, .kind = QavKind::Fire, .frames = 3, .ticks = 10, .sound = 409},
    {.id = 105, .row = 10, .kind = QavKind::Fire, .frames = 3, .ticks = 10, .sound = 409},
    {.id = 106, .row = 10, .kind = QavKind::Fire, .frames = 3, .ticks = 10, .sound = 409},
    {.id = 107, .row = 10, .kind = QavKind::Fire, .frames = 3, .ticks = 12, .sound = 463},
    {.id = 109, .row = 10, .kind = QavKind::Lower},
};

// The weapon's picture (and flash) at a vertical displacement `dy` and horizontal `dx`
// (virtual units) into the frame's layers.
void place_weapon(QavFileFrame& frame, const WeaponQav& q, std::int32_t dx, std::int32_t dy,
                  bool flash) {
  // Offsets from the middle of the screen. A single weapon reads only the first entry and stands
  // 40 to the right; a pair stands at -70 and 70.
  const std::int32_t centres[2] = {q.akimbo ? -70 : 40, 70};
  const int count = q.akimbo ? 2 : 1;
  for (int i = 0; i < count; ++i) {
    const std::int32_t x = centres[i] + dx;
    // At dy 0 this is -28, which rests a 56-high picture centred on its position exactly on the
    // bar. A positive dy sinks it behind the bar.
    const std::int32_t y = dy - WEAPON_H / 2;
    // Weapons take layers 0 and 1 and their flashes layers 2 and 3, so a flash never overwrites a
    // weapon, whether one or two are drawn.
    frame.layers[static_cast<std::size_t>(i)] = {
        .tile = TILE_WEAPON + q.row, .x = x, .y = y, .zoom = 0x10000};
    // The flash sits half a weapon height plus 4 above the weapon's position: with dy 8 the weapon
    // is at -20 and the flash at -52.
    if (flash)
      frame.layers[static_cast<std::size_t>(2 + i)] = {
          .tile = TILE_FLASH, .x = x, .y = y - WEAPON_H / 2 - 4, .zoom = 0x10000};
  }
}

// Turns the row into a list of displacements, one for each frame, and then lays out a frame from
// each. Timing is uniform: every frame lasts `ticks`, so a new kind only needs its steps and, if 4
// does not suit it, its tick count.
Bytes weapon_qav(const WeaponQav& q) {
  struct Step {
    std::int32_t dx, dy;
  };
  std::vector<Step> steps;
  int ticks = 4;
  switch (q.kind) {
    case QavKind::Raise:
      // Starts low and climbs, ending 8 below the rest position that Idle begins at. Lower runs
      // the same steps backwards, so the two must be changed together to stay mirror images.
      steps = {{0, 48}, {0, 24}, {0, 8}};
      break;
    case QavKind::Lower:
      steps = {{0, 8}, {0, 24}, {0, 48}};
      break;
    case QavKind::Idle:
      // A slow bob of 2 units; two frames of 30 ticks make a cycle of 60.
      steps = {{0, 0}, {0, 2}};
      ticks = 30;
      break;
    case QavKind::Reload:
      steps = {{0, 16}, {0, 30}, {0, 30}, {0, 16}};
      ticks = 8;
      break;
    case QavKind::Fire:
      ticks = q.ticks;
      for (int f = 0; f < q.frames; ++f) {
        // Row 1 moves from -40 through -20 to 0 and stays at 0 for further frames. The other rows
        // kick down and recover by integer division: four frames give 8, 4, 2 and 2.
        if (q.row == 1) {
          steps.push_back({f == 0 ? -40 : f == 1 ? -20 : 0, 4});  // the swing
        } else {
          steps.push_back({0, f == 0 ? 8 : 8 / (f + 1)});
        }
      }
      break;
  }
  // The duration is derived from the step count so that it always matches the frames: three steps
  // of 6 ticks give 18.
  QavFile file{.ticks_per_frame = ticks,
               .duration = ticks * static_cast<std::int32_t>(steps.size()),
               .origin_x = QAV_ORIGIN_X,
               .origin_y = QAV_ORIGIN_Y};
  file.frames.resize(steps.size());
  for (std::size_t f = 0; f < steps.size(); ++f) {
    // Callback and sound belong to the first frame alone, so one run of the animation fires one
    // shot. Row 1 gets both as well; it just goes without the flash.
    const bool firing = q.kind == QavKind::Fire && f == 0;
    place_weapon(file.frames[f], q, steps[f].dx, steps[f].dy, firing && q.row != 1);
    if (firing) {
      file.frames[f].callback = 1;
      file.frames[f].sound = q.sound;
    }
  }
  return write_qav(file);
}

// -------------------------------------------------------------------------- SEQs

SeqFileFrame seq_tile(int tile, std::uint8_t repeat = 64) {
  return {.tile = static_cast<std::uint16_t>(tile), .xrepeat = repeat, .yrepeat = repeat};
}

// A monster's animation set from `base`: idle, move, attack (trigger on frame 1), pain and
// the three deaths, which end on the corpse.
void add_monster_set(std::vector<DataEntry>& out, std::uint32_t base, std::string_view prefix,
                     int tile) {
  // Flag value 1 is what add_effect_seqs gives its looping effects, so idle and move repeat, while
  // attack, pain and death keep the default flags.
  SeqFile idle{.ticks_per_frame = 20, .flags = 1};
  idle.frames = {seq_tile(tile), seq_tile(tile)};
  // Both frames show the same tile, so the change of shade is the only thing that makes the idle
  // monster look alive.
  idle.frames[1].shade = 4;
  SeqFile move{.ticks_per_frame = 10, .flags = 1};
  move.frames = {seq_tile(tile), seq_tile(tile)};
  move.frames[1].cstat_bit2 = true;
  SeqFile attack{.ticks_per_frame = 12};
  attack.frames = {seq_tile(tile), seq_tile(tile)};
  attack.frames[0].shade = -8;
  attack.frames[1].trigger = true;
  SeqFile pain{.ticks_per_frame = 12};
  pain.frames = {seq_tile(tile)};
  pain.frames[0].shade = 12;
  SeqFile death{.ticks_per_frame = 10};
  death.frames = {seq_tile(tile), seq_tile(TILE_CORPSE)};
  death.frames[0].shade = 16;
  // The order is part of the data: ids are handed out from `base` upwards in this order. For
  // GUNNER at 4096 that gives GUNNERI1.SEQ 4096, GUNNERM1.SEQ 4097 and so on to GUNNERD3.SEQ 4102.
  // Inserting a row in the middle shifts the ids after it. The pointers refer to the locals above,
  // which outlive the loop.
  const std::pair<std::string_view, const SeqFile*> sets[] = {
      {"I1", &idle},  {"M1", &move},  {"A1", &attack}, {"R1", &pain},
      {"D1", &death}, {"D2", &death}, {"D3", &death}};
  std::uint32_t id = base;
  for (const auto& [suffix, seq] : sets)
    out.push_back({fmt::format("{}{}.SEQ", prefix, suffix), id++, write_seq(*seq)});
}

// Effect and projectile SEQs by id: shots and their impacts, puffs, blood, flames and the
// two explosions.
void add_effect_seqs(std::vector<DataEntry>& out) {
  // The tile list is the frame list. A tile named twice gives two equal frames, which doubles the
  // time it shows: two puffs at 8 ticks each last 16.
  const struct {
    std::uint32_t id;
    std::vector<int> tiles;
    std::uint8_t repeat;
    bool loop;
  } effects[] = {
      {3, {TILE_BLAST, TILE_BLAST + 1}, 64, false},
      {5, {TILE_BLAST, TILE_BLAST + 1}, 48, false},
      {22, {TILE_FIREBALL}, 32, true},
      {23, {TILE_BOLT}, 32, true},
      {24, {TILE_FIREBALL}, 24, true},
      {41, {TILE_FLARE}, 32, true},
      {44, {TILE_PUFF, TILE_PUFF}, 16, false},
      {45, {TILE_PUFF, TILE_PUFF}, 20, false},
      {46, {TILE_PUFF, TILE_PUFF}, 24, false},
      {54, {TILE_FLARE, TILE_PUFF}, 24, false},
      {55, {TILE_FLAME, TILE_FLAME}, 32, false},
      {59, {TILE_BLOOD, TILE_BLOOD}, 24, false},
      {68, {TILE_FIREBALL}, 16, true},
  };
  for (const auto& e : effects) {
    SeqFile seq{.ticks_per_frame = 8, .flags = e.loop ? 1u : 2u};
    for (const int t : e.tiles) seq.frames.push_back(seq_tile(t, e.repeat));
    out.push_back({fmt::format("FX{}.SEQ", e.id), e.id, write_seq(seq)});
  }
}

// Every name here has to match something make_demo_folder adds: Map1=E1M1 the entry E1M1.MAP,
// Song=DEMO1 the sound entry DEMO1.MID, Track=2 the file music/TRACK02.WAV, and the cut scenes the
// files under movie/. Rename both sides together.
constexpr const char* DEMO_INI =
    "; Game INI of the generated demo\r\n"
    "[Episode1]\r\n"
    "Title=Gravewick Demo\r\n"
    "Map1=E1M1\r\n"
    "Map2=E1M2\r\n"
    "CutSceneB=PUB.SMK\r\n"
    "CutWavB=PUB.WAV\r\n"
    "\r\n"
    "[E1M1]\r\n"
    "Title=The Long Hall\r\n"
    "Song=DEMO1\r\n"
    "Track=2\r\n"
    "Message1=A pool, and something glints far below.\r\n"
    "\r\n"
    "[Episode2]\r\n"
    "Title=The Way Out\r\n"
    "Map1=E2M1\r\n"
    "CutSceneA=EP2.SMK\r\n"
    "CutWavA=EP2.WAV\r\n"
    "\r\n"
    "[E1M2]\r\n"
    "Title=The Last Room\r\n"
    "Song=DEMO2\r\n"
    "\r\n"
    "[E2M1]\r\n"
    "Title=Under the Open Sky\r\n"
    "Song=DEMO1\r\n";

// -------------------------------------------------------------------------- sounds

constexpr int SAMPLE_RATE = 11025;  // rate code 1

// A deterministic noise source in -1..1.
struct Noise {
  // The fixed seed makes each build of the folder produce the same samples.
  std::uint32_t state = 0x2545F491u;
  double next() {
    // A linear congruential step modulo 2^32, which relies on the wrap-around of unsigned
    // arithmetic.
    state = state * 1103515245u + 12345u;
    // Takes bits 8 to 23, since the lowest bits of such a generator repeat after very short
    // periods. 0 maps to -1 and 65535 to 1.
    return static_cast<double>((state >> 8) & 0xFFFF) / 32767.5 - 1.0;
  }
};

// Unsigned 8-bit samples of f(t) for `seconds`, f in -1..1.
template <class F>
Bytes synth(double seconds, F f) {
  // The length is cut to whole samples: 0.3 s gives 3307. `f` is called once for each sample in
  // rising order of time, which the noise sounds depend on because each call advances their
  // generator.
  const int n = static_cast<int>(seconds * SAMPLE_RATE);
  Bytes out(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double v = std::clamp(f(static_cast<double>(i) / SAMPLE_RATE), -1.0, 1.0);
    // After the clamp the result lies in 8..248 around the silent level 128, so the cast to a byte
    // cannot overflow.
    out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(std::lround(128.0 + v * 120.0));
  }
  return out;
}

// The phase is hz * t counted from time 0. When a caller lets hz fall with t, the heard pitch
// falls twice as fast: 1600 - 3000 * t sounds as 1600 - 6000 * t, which is 1000 Hz after 0.1 s.
double tone(double t, double hz) {
  return std::sin(2.0 * std::numbers::pi * hz * t);
}

// The name without its extension: sound_entries stores the data as name.RAW, and sample_of must
// return one of these names.
struct Sample {
  const char* name;
  Bytes data;
};

// One noise generator runs through SHOT, BOOM, SWING and RUMBLE in that order. Adding, moving or
// resizing a noise sound therefore changes the bytes of the noise sounds after it.
std::vector<Sample> samples() {
  Noise n;
  std::vector<Sample> out;
  out.push_back({"SHOT", synth(0.3, [&](double t) { return n.next() * std::exp(-t * 14); })});
  out.push_back({"BOOM", synth(0.8, [&](double t) {
                   return (n.next() * 0.45 + tone(t, 50) * 0.45) * std::exp(-t * 4);
                 })});
  // Keeping only the sign of the sine makes a square wave of level 0.7, harsher than the tone
  // itself.
  out.push_back({"ZAP", synth(0.3, [](double t) {
                   return (tone(t, 1600 - 3000 * t) > 0 ? 0.7 : -0.7) * std::exp(-t * 6);
                 })});
  out.push_back({"SWING", synth(0.2, [&](double t) {
                   return n.next() * std::sin(std::numbers::pi * t / 0.2) * 0.6;
                 })});
  out.push_back({"CLICK", synth(0.04, [](double t) { return tone(t, 2000) * std::exp(-t * 90); })});
  out.push_back({"CHIME", synth(0.35, [](double t) {
                   return 0.5 * tone(t, t < 0.12 ? 880 : 1320) * std::exp(-t * 6);
                 })});
  // The gain climbs from 0 to 1 in the first tenth of a second, so the sound does not start with a
  // click.
  out.push_back({"RUMBLE", synth(0.6, [&](double t) {
                   return (tone(t, 60) * 0.6 + n.next() * 0.2) * std::min(1.0, t * 10);
                 })});
  out.push_back({"THUD", synth(0.2, [](double t) { return tone(t, 90) * std::exp(-t * 20); })});
  out.push_back({"GROWL", synth(0.5, [](double t) {
                   const double saw = std::fmod(t * (110 + 20 * tone(t, 7)), 1.0) * 2 - 1;
                   return saw * 0.6 * std::exp(-t * 3);
                 })});
  out.push_back({"PAIN", synth(0.3, [](double t) { return 0.7 * tone(t, 600 - 900 * t); })});
  out.push_back({"DEATH", synth(0.7, [](double t) {
                   return 0.7 * tone(t, 400 - 400 * t) * std::exp(-t * 2);
                 })});
  // Half a second holds 40 cycles of 80 Hz and 60 of 120 Hz, so the end nearly meets the start
  // when the hum loops. A new length or pitch should keep whole cycles.
  out.push_back(
      {"HUM", synth(0.5, [](double t) { return 0.25 * tone(t, 80) + 0.15 * tone(t, 120); })});
  return out;
}

// The sample each sound id plays.
const char* sample_of(std::int32_t id) {
  if (id == 400) return "SWING";
  // The tests run from special to general, so their order matters: 407 and 408 lie inside the
  // range of the next line and must be caught here to become ZAP. In the same way 778 is tested
  // before 776..782.
  if (id == 401 || id == 407 || id == 408 || id == 1457 || id == 350) return "ZAP";
  if (id >= 402 && id <= 411 && id != 404 && id != 405) return "SHOT";
  if (id == 404 || id == 405 || id == 304 || id == 307 || id == 463) return "BOOM";
  if (id == 250) return "RUMBLE";
  if (id == 251 || id == 500 || id == 701) return "THUD";
  if (id == 260) return "HUM";
  if (id == 778) return "CLICK";
  if (id >= 776 && id <= 782) return "CHIME";
  if ((id >= 710 && id <= 715) || id == 206 || (id >= 720 && id <= 724)) return "PAIN";
  if (id >= 716 && id <= 718) return "DEATH";
  if (id == 1018 || id == 1019 || id == 1020 || id == 1107 || id == 1108 || id == 1109 ||
      id == 1453 || id == 1454 || id == 1455)
    return "DEATH";
  if (id == 1013 || id == 1014 || id == 1015 || id == 1106 || id == 1452) return "PAIN";
  if (id == 1031 || id == 1101) return "SHOT";
  // An id that no test above matches growls, so a new id needs a line here if it should sound
  // otherwise.
  return "GROWL";
}

// The level of each sound id's record (80 is the sample's own level). The mixer adds voices up,
// so the sounds that come several at once are quieter: the weapons' shots, which overlap while
// the trigger is held; the explosions, which set each other off in a chain of three that, with
// the shot that starts it, must stay below full scale; the monsters' cries and the player's
// pain, of which a fight brings several in one moment, over the shots and the music; the
// doors' and the lift's rumbles and thuds, long and loud; the pickups' chimes, which come in
// runs where items lie close together; and the hall's ambient hum, which plays under the
// level's music.
std::int32_t volume_of(std::int32_t id) {
  if ((id >= 401 && id <= 411) || id == 463) return 64;
  if (id == 304 || id == 307) return 36;
  if (id >= 1000) return 48;
  if (id == 206 || id == 701 || (id >= 710 && id <= 718) || (id >= 720 && id <= 724)) return 48;
  if (id == 250 || id == 251) return 56;
  if (id == 260) return 16;
  // Must come before the next test, whose range contains 778 and would give it 64.
  if (id == 778) return 60;
  if (id >= 776 && id <= 782) return 64;
  return 80;
}

std::vector<DataEntry> sound_entries() {
  std::vector<DataEntry> out;
  // Samples are stored once, with id 0, and found by the name in a sound record; many ids can then
  // share one sample at different levels.
  for (Sample& s : samples()) out.push_back({fmt::format("{}.RAW", s.name), 0, std::move(s.data)});
  for (const std::int32_t id : DEMO_SOUND_IDS) {
    SfxFields f;
    // The hum, id 260, loops from its first sample; the others get -1.
    f.loop_start = id == 260 ? 0 : -1;
    f.volume = volume_of(id);
    out.push_back(
        {fmt::format("S{}.SFX", id), static_cast<std::uint32_t>(id), sfx_record(f, sample_of(id))});
  }
  return out;
}

// -------------------------------------------------------------------------- music

// A looping song of four bars: melody, bass and held chords over a minor progression.
Bytes demo_song(int variant) {
  struct Note {
    std::uint32_t tick;
    bool on;
    std::uint8_t channel, note, velocity;
  };
  std::vector<Note> notes;
  // Adds a note's start and end together, so the list is not in order of time until the sort
  // below.
  auto play = [&](std::uint32_t at, std::uint32_t len, std::uint8_t ch, int note, int vel) {
    notes.push_back(
        {at, true, ch, static_cast<std::uint8_t>(note), static_cast<std::uint8_t>(vel)});
    notes.push_back({at + len, false, ch, static_cast<std::uint8_t>(note), 64});
  };
  constexpr std::uint32_t Q = 96;         // ticks per quarter note
  const int roots[4] = {57, 53, 48, 55};  // A, F, C, G
  const int melody[2][8] = {{0, 3, 7, 12, 10, 7, 3, 5}, {12, 10, 7, 5, 3, 5, 7, 3}};
  for (int bar = 0; bar < 4; ++bar) {
    const std::uint32_t at = static_cast<std::uint32_t>(bar) * 4 * Q;
    // The variant rotates the progression: 0 plays A, F, C, G and 1 plays F, C, G, A. It also
    // indexes `melody`, so it must be 0 or 1.
    const int root = roots[(bar + variant) % 4];
    // The chord stops 8 ticks before the bar ends (376 of 384), so a pitch shared with the next
    // bar has ended before it is struck again.
    play(at, 4 * Q - 8, 2, root, 80);
    // The third follows the bar, not the root: 3 semitones, minor, in bars 0 and 2, and 4, major,
    // in bars 1 and 3.
    play(at, 4 * Q - 8, 2, root + (bar % 2 ? 4 : 3), 75);
    play(at, 4 * Q - 8, 2, root + 7, 75);
    for (std::uint32_t beat = 0; beat < 4; ++beat) play(at + beat * Q, Q / 2, 1, root - 24, 110);
    // Eight notes a bar, 48 ticks apart and 44 long. Each bar starts one step further into the
    // pattern, so the four bars differ.
    for (int k = 0; k < 8; ++k)
      play(at + static_cast<std::uint32_t>(k) * Q / 2, Q / 2 - 4, 0,
           root + 12 + melody[variant][(k + bar) % 8], 120);
  }
  // The track stores the distance from one event to the next, and the unsigned subtraction below
  // would wrap if ticks ever went down. On equal ticks ends go before starts, so an ending note
  // cannot cut off a new one of the same pitch.
  std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
    return a.tick != b.tick ? a.tick < b.tick : !a.on && b.on;
  });
  MidiTrackBuilder t;
  // Tempo is in microseconds per quarter note: 500000 is 120 beats a minute and 600000 is 100.
  // Programs 32 and 48 fall in the bass and pad ranges that demo_timbres shapes; the melody's
  // program 0 uses its common timbre.
  t.tempo(0, variant == 0 ? 500000 : 600000).program(0, 0, 0).program(0, 1, 32).program(0, 2, 48);
  std::uint32_t now = 0;
  for (const Note& n : notes) {
    if (n.on)
      t.note_on(n.tick - now, n.channel, n.note, n.velocity);
    else
      t.note_off(n.tick - now, n.channel, n.note);
    now = n.tick;
  }
  t.end(Q);
  return MidiFileBuilder(Q).track(t).build();
}

// Fills all 256 slots with one usable timbre first, so every program sounds, and then reshapes the
// two ranges that the songs' bass and chords use.
Bytes demo_timbres() {
  std::vector<TimbreSpec> bank(256);
  for (std::size_t i = 0; i < bank.size(); ++i) {
    TimbreSpec& t = bank[i];
    t.carrier = {.sustaining = true,
                 .mult = 1,
                 .level = 0,
                 .attack = 14,
                 .decay = 4,
                 .sustain = 3,
                 .release = 6};
    t.modulator = {.sustaining = true,
                   .mult = 1,
                   .level = 28,
                   .attack = 15,
                   .decay = 5,
                   .sustain = 4,
                   .release = 6};
    t.feedback = 3;
    if (i >= 32 && i < 40) {  // basses: a lower, darker modulator
      t.modulator.mult = 0;
      t.modulator.level = 20;
    } else if (i >= 48 && i < 56) {  // pads: slow attack, pure tone
      t.carrier.attack = 6;
      t.modulator.level = 40;
      t.feedback = 0;
    }
  }
  return timbre_bank(bank);
}

// E1M1's CD-audio track: three seconds of an arpeggio, 16-bit stereo at 44100 Hz.
Bytes demo_track() {
  constexpr int rate = 44100;
  constexpr int frames = rate * 3;
  const double notes[] = {220.0, 261.63, 329.63, 440.0, 329.63, 261.63};
  ByteWriter w;
  for (int i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    // The index of the quarter-second note playing now. Three seconds hold 12 notes, so the six
    // pitches are played through twice.
    const int k = static_cast<int>(t / 0.25);
    const double local = t - k * 0.25;
    const double hz = notes[k % 6];
    // The two sines reach at most 1.3, which 0.35 cuts to 0.455; with the larger pan share of 0.7
    // the peak is about 0.32 of full scale, well within 16 bits.
    const double v =
        (std::sin(2 * std::numbers::pi * hz * t) + 0.3 * std::sin(4 * std::numbers::pi * hz * t)) *
        std::exp(-local * 5) * 0.35;
    // Notes alternate between the sides: odd ones are louder on the right, even ones on the left.
    // The left sample is written first, as WAV stereo data needs.
    const double pan = k % 2 ? 0.7 : 0.3;
    w.i16(static_cast<std::int16_t>(std::lround(v * (1 - pan) * 32767)));
    w.i16(static_cast<std::int16_t>(std::lround(v * pan * 32767)));
  }
  return wav_bytes({.channels = 2, .rate = rate, .bits = 16, .data = w.take()});
}

// -------------------------------------------------------------------------- movies

constexpr int MOVIE_W = 320;
constexpr int MOVIE_H = 200;

// Scales each palette byte by step / steps in whole numbers: 200 at step 7 of 15 becomes 93. Step
// 0 is black, and steps beyond `steps` stay at full brightness. `steps` must not be 0.
SmkPalette faded_palette(int step, int steps) {
  const Bytes pal = data_palette(0);
  SmkPalette out{};
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<std::uint8_t>(pal[i] * std::min(step, steps) / steps);
  return out;
}

// The logo: the name fading in over a dark field.
Bytes logo_movie() {
  Canvas c(MOVIE_W, MOVIE_H, colour(NAVY, 1));
  c.text((MOVIE_W - text_pixels("GRAVEWICK", 5)) / 2, 70, 5, "GRAVEWICK", colour(ORANGE, 14));
  c.text((MOVIE_W - text_pixels("AN ENGINE", 2)) / 2, 120, 2, "AN ENGINE", colour(GREY, 12));
  SmkMovie m{.width = MOVIE_W, .height = MOVIE_H, .rate = 66};
  // The picture is the same in all 30 frames; only the palette changes, reaching full brightness
  // at frame 15 and holding it. At 66 ms a frame the movie lasts 1.98 s, close to the two seconds
  // movie_sound makes.
  for (int f = 0; f < 30; ++f)
    m.frames.push_back({.pixels = c.px, .palette = faded_palette(f, 15)});
  return encode_smk(m);
}

// A line of text with a bar sweeping under it: the second intro movie (which also closes the
// first episode) and the second episode's opening.
Bytes caption_movie(std::string_view text, int family) {
  SmkMovie m{.width = MOVIE_W, .height = MOVIE_H, .rate = 66};
  // A fresh canvas for each frame, as the bar grows: its right end goes from 16 to 306 and stays
  // inside the 320 columns.
  for (int f = 0; f < 30; ++f) {
    Canvas c(MOVIE_W, MOVIE_H, 0);
    c.text((MOVIE_W - text_pixels(text, 3)) / 2, 80, 3, text, colour(family, 14));
    c.rect(0, 120, 16 + f * 10, 124, colour(YELLOW, 15));
    SmkFrame frame{.pixels = c.px};
    // The colours do not change here, so the first frame alone carries a palette, at full
    // brightness.
    if (f == 0) frame.palette = faded_palette(1, 1);
    m.frames.push_back(std::move(frame));
  }
  return encode_smk(m);
}

// A soundtrack: two seconds of a chord, 8-bit mono at 22050 Hz.
Bytes movie_sound(double root) {
  constexpr int rate = 22050;
  Bytes data(rate * 2);
  for (std::size_t i = 0; i < data.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    // A major chord in the ratios 1, 1.25 and 1.5, averaged so that it stays within -1..1. The
    // last two factors fade it in and out over a quarter of a second, and the bytes stay within
    // 28..228.
    const double v = (tone(t, root) + tone(t, root * 1.25) + tone(t, root * 1.5)) / 3.0 *
                     std::min(1.0, t * 4) * std::min(1.0, (2.0 - t) * 4);
    data[i] = static_cast<std::uint8_t>(std::lround(128.0 + v * 100.0));
  }
  return wav_bytes({.channels = 1, .rate = rate, .bits = 8, .data = std::move(data)});
}

// The test folder's levels and animations that the demo replaces.
constexpr const char* REPLACED_ENTRIES[] = {
    "E1M1.MAP",     "E1M2.MAP",     "E2M1.MAP",     "E2M2.MAP",     "HOOKUP.QAV",
    "HOOKHIT.QAV",  "RIFLEUP.QAV",  "RIFLE.QAV",    "RIFLEHIT.QAV", "RIFLEDN.QAV",
    "ACOLYTI1.SEQ", "ACOLYTM1.SEQ", "ACOLYTA1.SEQ", "ACOLYTD1.SEQ"};

}  // namespace

DataFolder make_demo_folder() {
  DataFolder folder = make_data_folder();
  // Has to come before the insertions: the new levels reuse names such as E1M1.MAP, and removing
  // by name afterwards could take out the demo's own.
  for (const char* name : REPLACED_ENTRIES) folder.remove_entry(name);
  folder.gloam.insert(folder.gloam.begin(),
                      {{"E1M1.MAP", 0, write_map(demo_e1m1()), RFF_SCRAMBLED},
                       {"E1M2.MAP", 0, write_map(demo_e1m2()), RFF_SCRAMBLED},
                       {"E2M1.MAP", 0, write_map(demo_e2m1()), RFF_SCRAMBLED}});
  for (const WeaponQav& q : WEAPON_QAVS)
    folder.gloam.push_back(
        {fmt::format("W{:03}.QAV", q.id), static_cast<std::uint32_t>(q.id), weapon_qav(q)});
  // Each call takes seven ids from its base, so bases must lie at least 7 apart and clear of the
  // other SEQ ids.
  add_monster_set(folder.gloam, 4096, "GUNNER", TILE_GUNNER);
  add_monster_set(folder.gloam, 4352, "BRUTE", TILE_BRUTE);
  add_monster_set(folder.gloam, 5120, "FLYER", TILE_FLYER);
  add_effect_seqs(folder.gloam);

  // An assignment, not an addition: it discards the sounds of the tests' folder, so the songs and
  // the timbre bank must be added after it.
  folder.sounds = sound_entries();
  folder.sounds.push_back({"DEMO1.MID", 0, demo_song(0)});
  folder.sounds.push_back({"DEMO2.MID", 1, demo_song(1)});
  folder.sounds.push_back({"GMTIMBRE.TMB", 0, demo_timbres()});

  // Replaces the contents of a file the tests' folder must already hold, as the pointer is used
  // unchecked; GLOAM.INI below is the same. The other files are new and are appended.
  folder.find_file("TILES002.ART")->data = font_sheet();
  folder.files.push_back({"TILES003.ART", demo_sheet()});
  folder.find_file("GLOAM.INI")->data = text_bytes(DEMO_INI);
  folder.files.push_back({"music/TRACK02.WAV", demo_track()});
  folder.files.push_back({"movie/LOGO.SMK", logo_movie()});
  folder.files.push_back({"movie/LOGO811M.WAV", movie_sound(220.0)});
  folder.files.push_back({"movie/PUB.SMK", caption_movie("MADE IN CODE", TEAL)});
  folder.files.push_back({"movie/PUB.WAV", movie_sound(293.66)});
  folder.files.push_back({"movie/EP2.SMK", caption_movie("PART TWO", ORANGE)});
  folder.files.push_back({"movie/EP2.WAV", movie_sound(246.94)});
  return folder;
}

// Builds the whole folder anew on each call and passes on the writer's result. Tests that only
// read the files can save that work with shared_demo_folder.
Result<void> write_demo_folder(const std::filesystem::path& dir) {
  return write_data_folder(make_demo_folder(), dir);
}

// The static locals are initialised on the first call, and C++ makes other threads wait until that
// is done. `dir` must stay declared before `written`, which uses its path. All callers get the
// same directory, so what one changes there the others see; a test that edits files should write a
// folder of its own.
const std::filesystem::path& shared_demo_folder() {
  static const ScratchDir dir;
  static const bool written = write_demo_folder(dir.path()).has_value();
  (void)written;
  return dir.path();
}

}  // namespace gw::testkit
