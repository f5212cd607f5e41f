/*
 * Runs the game in fixed ticks whatever the frame rate, and prepares the camera and sprite list
 * for drawing between two ticks. run_fixed_steps banks frame time in game.step_accum and saves the
 * sprite positions and the player's eye just before each tick. interpolated_view and
 * collect_render_sprites then blend from those saved positions to the current ones by the part of
 * a tick left in the bank, so they belong after run_fixed_steps in a frame. The picture therefore
 * trails the game state by up to one tick.
 */
#include "game/play/view.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "engine/geom.h"
#include "engine/map_flags.h"
#include "engine/numeric.h"
#include "game/game.h"
#include "game/play/player.h"
#include "game/play/tick.h"
#include "game/resources.h"
#include "game/types.h"

namespace gw {

namespace {

// Flash strength lost per second: a damage flash of 1.0 is gone after half a second, a pickup
// flash of 1.0 after a sixth.
constexpr double DAMAGE_FLASH_DECAY = 2.0;
constexpr double PICKUP_FLASH_DECAY = 6.0;
// Larger moves between two ticks are jumps (teleport, level start, a long fall), drawn
// where they end.
constexpr double INTERPOLATE_MAX_XY = 1024.0;
constexpr double INTERPOLATE_MAX_Z = 16384.0;
constexpr double HORIZ_CENTRE = 10.0;

constexpr std::int32_t VOXEL_SPIN_RATE = 4;              // angle units per tick
constexpr double TICKS_PER_SECOND = 1.0 / TICK_SECONDS;  // exactly 120
static_assert(TICKS_PER_SECOND == 120.0);

// Angles in sprites and the camera: 2048 units per turn; face sprites with several views
// have one view per eighth of a turn.
constexpr std::int32_t ANGLE_UNITS = 2048;
constexpr double EIGHTH_TURN = ANGLE_UNITS / 8.0;
constexpr std::int32_t VIEW_MASK = 7;  // the eight views

constexpr double RADIANS_TO_DEGREES = 57.29577951308232;

// How far the drawing stands between the last two ticks: 1/240 s in the bank gives 0.5. The clamp
// keeps the blend from running past the current position if a full tick or more is still banked.
double pending_fraction(const GameState& game) {
  return std::clamp(game.step_accum * TICKS_PER_SECOND, 0.0, 1.0);
}

}  // namespace

void run_fixed_steps(GameState& game, const Resources& resources, const TickInput& input,
                     double frame_seconds) {
  // Passing the input twice does not turn the player twice, since the tick loop hands out turn and
  // look only once.
  run_fixed_steps(game, resources, input, input, frame_seconds);
}

void run_fixed_steps(GameState& game, const Resources& resources, const TickInput& first,
                     const TickInput& rest, double frame_seconds) {
  // Not a number or negative: no time passed.
  const double frame = frame_seconds > 0.0 ? frame_seconds : 0.0;
  // Turning and looking of frames that run no tick wait for the next tick that runs.
  game.pending_turn += first.turn;
  game.pending_look += first.look;

  // The cap bounds how many ticks one frame can run after a long stall; the time beyond it is
  // dropped.
  game.step_accum += std::min(frame, MAX_FRAME_STEP);
  bool first_tick = true;
  // A 1/60 s frame runs about two ticks, while at 240 frames per second about every other frame
  // runs one. The remainder, always less than a tick, carries over to the next frame.
  while (game.step_accum >= TICK_SECONDS) {
    game.step_accum -= TICK_SECONDS;
    TickInput step = first_tick ? first : rest;
    if (first_tick) {
      // The first tick takes all the turning gathered so far and empties the store. Later ticks of
      // the frame get zero, or the same mouse movement would count once per tick.
      step.turn = game.pending_turn;
      step.look = game.pending_look;
      game.pending_turn = 0.0;
      game.pending_look = 0.0;
      first_tick = false;
    } else {
      step.turn = 0.0;
      step.look = 0.0;
    }

    // Taken inside the loop, so that after several ticks the saved positions are those from just
    // before the last one, which is what the blend needs.
    game.prev_sprite_pos.clear();
    for (const Sprite& s : game.world.sprites) game.prev_sprite_pos.emplace_back(s.x, s.y, s.z);
    game.prev_view = {game.player.x, game.player.y, player_eye_z(game.player)};

    game_tick(game, resources, step);
  }

  // The flashes fade by the whole frame time, not the capped one, and also in frames that run no
  // tick.
  game.damage_flash = std::max(game.damage_flash - DAMAGE_FLASH_DECAY * frame, 0.0);
  game.pickup_flash = std::max(game.pickup_flash - PICKUP_FLASH_DECAY * frame, 0.0);
}

// The sign is reversed: a player horizon of 0 gives 10, and one of 30 gives -20.
double view_horiz(const Player& player) {
  return HORIZ_CENTRE - player.horizon;
}

Camera interpolated_view(const GameState& game) {
  const Player& p = game.player;
  double x = p.x;
  double y = p.y;
  double e = player_eye_z(p);
  const auto& [px, py, pe] = game.prev_view;
  // One axis over its limit stops the blend on all three, so the eye never slides along only part
  // of a jump.
  if (std::abs(x - px) <= INTERPOLATE_MAX_XY && std::abs(y - py) <= INTERPOLATE_MAX_XY &&
      std::abs(e - pe) <= INTERPOLATE_MAX_Z) {
    const double alpha = pending_fraction(game);
    x = px + (x - px) * alpha;
    y = py + (y - py) * alpha;
    e = pe + (e - pe) * alpha;
  }
  Camera cam;
  cam.x = x;
  cam.y = y;
  cam.z = e;
  cam.ang = p.angle;
  cam.horiz = view_horiz(p);
  // Looked up at the blended point, which may still lie in the sector the player has just left.
  // Angle and horizon above are not blended, so they are the current ones.
  cam.sector = find_sector(game.world.sectors, game.world.walls, x, y, p.sector);
  return cam;
}

std::vector<RenderSprite> collect_render_sprites(const GameState& game, const Resources& resources,
                                                 const Camera& camera) {
  std::vector<RenderSprite> out;
  collect_render_sprites(game, resources, camera, out);
  return out;
}

// Skipped sprites leave no gap in `out`, so a position in it is not a sprite number.
void collect_render_sprites(const GameState& game, const Resources& resources, const Camera& camera,
                            std::vector<RenderSprite>& out) {
  const World& world = game.world;
  const double alpha = pending_fraction(game);
  out.clear();
  out.reserve(world.sprites.size());

  for (std::size_t i = 0; i < world.sprites.size(); ++i) {
    const Sprite& s = world.sprites[i];
    if (s.statnum == FREE_STATNUM || (s.cstat & SpriteCstat::HIDDEN) != 0) continue;
    // Tile 0 is drawn only for sprites in STAT_DEFAULT; in the other lists a picnum of 0 or below
    // means nothing to draw.
    if (s.statnum != STAT_DEFAULT && s.picnum <= 0) continue;

    RenderSprite r;
    std::int32_t pic = animate_picnum(resources.tiles, s.picnum, game.clock);
    std::uint16_t cstat = s.cstat;
    const std::uint8_t view = resources.tiles.get(pic).picanm.view;

    if (view == TileView::VOXEL || view == TileView::VOXEL_SPIN) {
      const std::size_t t = static_cast<std::size_t>(std::max(pic, 0));
      // Stays 0 unless the table names a voxel that is loaded. voxel_index may be set even when it
      // is not, so voxel has to be checked first.
      r.voxel = 0;
      if (t < resources.voxel_dat.size()) {
        const std::int32_t v = resources.voxel_dat[t];
        if (v >= 0 && static_cast<std::size_t>(v) < resources.voxels.size()) {
          r.voxel = resources.voxels[static_cast<std::size_t>(v)].has_value() ? 1 : 0;
          r.voxel_index = v;
        }
      }
      if (view == TileView::VOXEL_SPIN) {
        // Worked out in 64 bits so that a large clock can't overflow. Angle 100 at clock 500 gives
        // 2100, which wraps to 52; a full turn takes 512 ticks.
        const std::int64_t spun = std::int64_t{s.ang} + std::int64_t{game.clock} * VOXEL_SPIN_RATE;
        r.ang = static_cast<double>(wrap_index(spun, ANGLE_UNITS));
      } else {
        r.ang = s.ang;
      }
    } else {
      r.ang = s.ang;
      if ((cstat & SpriteCstat::KIND_MASK) == SpriteCstat::KIND_FACE &&
          (view == TileView::FIVE_VIEWS || view == TileView::EIGHT_VIEWS)) {
        // The direction from the sprite to the camera, turned from radians into 2048 units per
        // turn so that the sprite's own angle can be taken off.
        const double toward =
            std::atan2(camera.y - s.y, camera.x - s.x) * RADIANS_TO_DEGREES / 360.0 * ANGLE_UNITS;
        const double a = wrap_angle_2048(toward - s.ang);
        // Adding half an eighth (128) centres each view on its direction: 100 gives view 0 and 130
        // gives view 1. Near a full turn, 1950 gives 8, which the mask brings back to 0.
        const std::int32_t facing =
            saturate_floor<std::int32_t>((a + EIGHTH_TURN / 2.0) / EIGHTH_TURN) & VIEW_MASK;
        if (view == TileView::EIGHT_VIEWS) {
          pic += facing;
        } else if (facing >= 5) {
          // Only views 0 to 4 have pictures; 5, 6 and 7 are mirror images of 3, 2 and 1. The flip
          // is toggled rather than set, so a sprite that is already flipped comes out unflipped.
          pic += VIEW_MASK + 1 - facing;
          cstat ^= SpriteCstat::FLIP_X;
        } else {
          pic += facing;
        }
      }
    }

    double x = s.x;
    double y = s.y;
    double z = s.z;
    // Sprites added during the last tick can lie past the saved list and are drawn where they are.
    if (i < game.prev_sprite_pos.size()) {
      const auto& [px, py, pz] = game.prev_sprite_pos[i];
      if (std::abs(x - px) <= INTERPOLATE_MAX_XY && std::abs(y - py) <= INTERPOLATE_MAX_XY &&
          std::abs(z - pz) <= INTERPOLATE_MAX_Z) {
        x = px + (x - px) * alpha;
        y = py + (y - py) * alpha;
        z = pz + (z - pz) * alpha;
      }
    }

    if ((cstat & SpriteCstat::KIND_MASK) == SpriteCstat::KIND_FACE && s.statnum == STAT_LIFTED) {
      // A picnum naming no tile, or a number past the tile list, reads the empty tile.
      const Tile& tile = (pic & PicnumBits::NO_TILE) != 0
                             ? resources.tiles.get(-1)
                             : resources.tiles.get(pic & PicnumBits::TILE_MASK);
      // Offsets count 4 z units per pixel and repeat step: a total offset of 16 at yrepeat 64
      // gives 4096. A centred sprite is shifted by half its tile height at the same scale, hence
      // the factor 2 below.
      const double lift = static_cast<double>(s.yoffset + tile.picanm.yoffset) * s.yrepeat * 4.0;
      const double centre =
          (cstat & SpriteCstat::CENTRED) != 0 ? tile.height * s.yrepeat * 2.0 : 0.0;
      z += lift - centre;
    }

    std::int32_t base_shade = 0;
    const std::size_t sec = static_cast<std::size_t>(std::max<std::int32_t>(s.sectnum, 0));
    if (sec < world.sectors.size()) {
      const Sector& sector = world.sectors[sec];
      // Under a parallax ceiling the sprite takes its light from the ceiling, otherwise from the
      // floor. The sprite's own shade is added later without a clamp.
      base_shade = (sector.ceiling.stat & PlaneStat::PARALLAX) != 0 ? sector.ceiling.shade
                                                                    : sector.floor.shade;
    }

    r.x = x;
    r.y = y;
    r.z = z;
    r.picnum = pic;
    r.shade = base_shade + s.shade;
    r.sector = s.sectnum;
    r.link_plane = 0;
    // The local copy, which holds the mirror flip chosen above; the sprite's own cstat is left
    // unchanged.
    r.cstat = static_cast<std::int16_t>(cstat);
    r.pal = s.pal;
    r.xrepeat = s.xrepeat;
    r.yrepeat = s.yrepeat;
    r.xoffset = s.xoffset;
    r.yoffset = s.yoffset;
    out.push_back(r);
  }
}

}  // namespace gw
