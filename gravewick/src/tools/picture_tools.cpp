// topdown, sheet, tile, vox-test, menu-shot: pictures of levels, tiles, voxel models and the
// menu, written to PNG files.
#include "gravewick/tools/picture_tools.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/art.h"
#include "engine/map.h"
#include "engine/numeric.h"
#include "engine/render.h"
#include "game/ai/dude_info.h"
#include "game/game.h"
#include "game/play/level_start.h"
#include "game/resources.h"
#include "gravewick/menu/menu.h"
#include "gravewick/screenshot.h"
#include "gravewick/tools/common.h"
#include "gravewick/tools/text_forms.h"

namespace gw {
namespace {

// Also the fixed colour of draw_line, whose declaration promises this value.
constexpr std::uint32_t PLAYER_COLOUR = 0x40FF40;
constexpr std::size_t TOPDOWN_SIZE = 1024;
constexpr std::uint32_t TOPDOWN_BACKGROUND = 0x101010;
constexpr std::uint32_t TOPDOWN_GRID = 0x202838;
constexpr std::uint32_t TOPDOWN_SOLID_WALL = 0xD04040;
constexpr std::uint32_t TOPDOWN_PORTAL = 0x505050;
constexpr std::uint32_t TOPDOWN_CULTIST = 0xFFFF00;
constexpr std::uint32_t TOPDOWN_MONSTER = 0xFF8000;
constexpr double GRID_STEP = 1024.0;

// The width must stay SHEET_COLUMNS * SHEET_CELL, here 16 * 64 = 1024. tool_sheet computes pixel
// positions from all three, and with a smaller width the last cells of a row would spill into the
// next pixel row.
constexpr std::size_t SHEET_WIDTH = 1024;
constexpr std::size_t SHEET_CELL = 64;
constexpr std::size_t SHEET_COLUMNS = 16;
constexpr std::size_t SHEET_MAX_ROWS = MAX_PICTURE_SIDE / SHEET_CELL;
constexpr std::uint32_t SHEET_BACKGROUND = 0x303030;
// Left unpainted by tool_sheet so that the background shows through; tile_to_rgb paints this index
// like the others.
constexpr std::uint8_t TRANSPARENT_INDEX = 255;

constexpr std::size_t VOX_TEST_W = 640;
constexpr std::size_t VOX_TEST_H = 400;

Resources load_data(const ToolArgs& args) {
  return expect_with(load_resources(args.path("DATA")), "load");
}

// Clips the segment to [0, size] x [0, size] (Liang-Barsky); false when nothing is left.
bool clip_to_square(double size, double& x0, double& y0, double& x1, double& y1) {
  // t0 and t1 bound the part of the segment still kept, as fractions of its length. Each pass
  // handles one side of the square, in the order x = 0, x = size, y = 0, y = size. With size 1024,
  // the segment from (-512, 100) to (512, 100) gets t0 = 512 / 1024 = 0.5 from the first side and
  // t1 stays 1, so it becomes (0, 100) to (512, 100).
  double t0 = 0.0;
  double t1 = 1.0;
  const double dx = x1 - x0;
  const double dy = y1 - y0;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x0, size - x0, y0, size - y0};
  for (int i = 0; i < 4; ++i) {
    // The segment runs parallel to this side, so there is no crossing to divide for: it is either
    // wholly beyond the side or not limited by it.
    if (p[i] == 0.0) {
      if (q[i] < 0.0) return false;
      continue;
    }
    const double r = q[i] / p[i];
    // A negative p means the segment comes in across this side, which can only move the start
    // later; a positive one means it goes out, which can only move the end earlier. Once the start
    // passes the end, nothing lies inside.
    if (p[i] < 0.0)
      t0 = std::max(t0, r);
    else
      t1 = std::min(t1, r);
    if (t0 > t1) return false;
  }
  // Both ends are worked out from the old start point, so x0 and y0 may be overwritten only after
  // x1 and y1 are done.
  const double nx0 = x0 + dx * t0;
  const double ny0 = y0 + dy * t0;
  x1 = x0 + dx * t1;
  y1 = y0 + dy * t1;
  x0 = nx0;
  y0 = ny0;
  return true;
}

// The far edge is outside here, because pixel `size` does not exist, while clip_to_square keeps
// points lying exactly on it. A NaN coordinate fails the comparisons and counts as outside.
bool inside_square(double size, double x, double y) {
  return x >= 0.0 && y >= 0.0 && x < size && y < size;
}

// Plots the points k / n of the way from (x0, y0) to (x1, y1), n the longer side of the
// segment's box; points outside the picture are skipped. A segment reaching far beyond the
// picture is first cut to it, so its cost stays that of the picture's size.
void plot_line(std::span<std::uint32_t> pixels, std::size_t size, double x0, double y0, double x1,
               double y1, std::uint32_t colour) {
  // An infinite or NaN end has no usable direction, and the clipping arithmetic would spread it to
  // the other values.
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
  const auto side = static_cast<double>(size);
  // A segment with both ends inside skips the clipping, so its end points are used unchanged.
  if (!inside_square(side, x0, y0) || !inside_square(side, x1, y1)) {
    if (!clip_to_square(side, x0, y0, x1, y1)) return;
  }
  // At least one step, so a segment shorter than a pixel still plots and k / n never divides by
  // zero. From (0, 0) to (3, 1), n is 3 and the points fall on pixels (0, 0), (1, 0), (2, 0) and
  // (3, 1).
  const std::uint64_t n = std::max<std::uint64_t>(
      saturate_trunc<std::uint64_t>(std::max(std::abs(x1 - x0), std::abs(y1 - y0))), 1);
  for (std::uint64_t k = 0; k <= n; ++k) {
    const double t = static_cast<double>(k) / static_cast<double>(n);
    const double px = x0 + (x1 - x0) * t;
    const double py = y0 + (y1 - y0) * t;
    // Must come before the conversion: truncation would turn -0.5 into 0 and plot a point that
    // lies outside.
    if (px < 0.0 || py < 0.0) continue;
    const auto cx = saturate_trunc<std::size_t>(px);
    const auto cy = saturate_trunc<std::size_t>(py);
    // Still needed after clipping, which can leave an end exactly on the far edge, where the pixel
    // number equals size.
    if (cx < size && cy < size) pixels[cy * size + cx] = colour;
  }
}

// Calls `draw(m)` for the lines m = 0 .. count - 1 of a grid whose picture coordinate `at(m)`
// rises with m, but only for the first line of each run that shares the whole part of that
// coordinate, and none from the picture's far edge (`side`) on: the lines of a run would plot
// the same pixels, so the picture is the one of drawing every line, and a grid of billions
// of lines squeezed into the picture costs no more than one line per pixel.
template <class At, class Draw>
void for_each_distinct_grid_line(std::int64_t count, double side, At at, Draw draw) {
  std::int64_t m = 0;
  while (m < count) {
    const double key = std::floor(at(m));
    // Because the coordinate rises with m, no later line can come back into the picture once one
    // has reached the far edge. Lines before the near edge are only passed over, since later ones
    // may still enter.
    if (key >= side) return;
    if (key >= 0.0) draw(m);
    // The first later line with a greater whole part (`at` never falls, so a search works).
    std::int64_t lo = m + 1;
    // The line sought stays between lo and hi throughout. If no line has a greater whole part, lo
    // ends at count and the outer loop finishes. The middle is taken as lo plus half the distance
    // because lo + hi could overflow with a count near the 64-bit limit.
    std::int64_t hi = count;
    while (lo < hi) {
      const std::int64_t mid = lo + (hi - lo) / 2;
      if (std::floor(at(mid)) > key)
        hi = mid;
      else
        lo = mid + 1;
    }
    m = lo;
  }
}

// A (2 r + 1)-pixel square centred on (sx, sy), clipped to the picture.
void plot_square(std::span<std::uint32_t> pixels, std::size_t size, double sx, double sy, int r,
                 std::uint32_t colour) {
  const auto side = static_cast<double>(size);
  for (int dy = -r; dy <= r; ++dy)
    for (int dx = -r; dx <= r; ++dx) {
      const double x = sx + dx;
      const double y = sy + dy;
      // Tested for each pixel, so a square across the border keeps its visible part. It also has
      // to precede the conversion, which would pull a coordinate of -0.5 onto pixel 0.
      if (!inside_square(side, x, y)) continue;
      pixels[saturate_trunc<std::size_t>(y) * size + saturate_trunc<std::size_t>(x)] = colour;
    }
}

// A tile's palette index at column x, row y (position x * height + y).
std::uint8_t tile_index(const Tile& tile, std::size_t x, std::size_t y) {
  // Has no checks of its own: x and y must lie within the tile and pixels must hold width * height
  // bytes. tile_to_rgb and tool_sheet test the amount of data before they come here.
  return tile.pixels[x * tile.height + y];
}

}  // namespace

std::string debug_form(const PicAnm& p) {
  return DebugRecord("PicAnm")
      .field("frames", p.frames)
      .field("anim_type", p.anim_type)
      .field("xoffset", p.xoffset)
      .field("yoffset", p.yoffset)
      .field("speed", p.speed)
      .field("view", p.view)
      .str();
}

void draw_line(std::span<std::uint32_t> pixels, std::size_t size, double x0, double y0, double x1,
               double y1) {
  plot_line(pixels, size, x0, y0, x1, y1, PLAYER_COLOUR);
}

// Turns a row-major picture position into the tile's column-by-column storage. In a tile 3 wide
// and 2 high, i = 4 is x = 1, y = 1, stored at 1 * 2 + 1 = 3. The width must not be 0; tile_to_rgb
// keeps to this because an empty tile gives it no positions to visit.
std::uint32_t tile_to_rgb_step(const Tile& tile, const ShadeTable& table, std::size_t i) {
  const std::size_t x = i % tile.width;
  const std::size_t y = i / tile.width;
  return table[tile_index(tile, x, y)];
}

std::vector<std::uint32_t> tile_to_rgb(const Tile& tile, const ShadeTable& table) {
  const std::size_t n = static_cast<std::size_t>(tile.width) * tile.height;
  std::vector<std::uint32_t> out(n);
  // A tile with less pixel data than its size calls for gives a picture of the full size filled
  // with 0, so the caller's width and height still match it.
  if (tile.pixels.size() < n) return out;
  for (std::size_t i = 0; i < n; ++i) out[i] = tile_to_rgb_step(tile, table, i);
  return out;
}

std::vector<Wall> build_vox_test_items(
    std::span<const std::pair<std::int32_t, std::int32_t>> corners) {
  std::vector<Wall> walls;
  for (std::size_t i = 0; i < corners.size(); ++i) {
    Wall w;
    w.x = corners[i].first;
    w.y = corners[i].second;
    // The remainder closes the loop: with four corners the walls point to 1, 2, 3 and back to 0.
    w.point2 = static_cast<std::int16_t>((i + 1) % corners.size());
    w.nextwall = -1;
    w.nextsector = -1;
    w.picnum = 253;
    w.shade = 10;
    w.xrepeat = 8;
    w.yrepeat = 8;
    w.extra = 0;
    walls.push_back(w);
  }
  return walls;
}

// Keeps two cases apart: an index past the list stops the tool, while an empty slot is a normal
// answer of none.
std::optional<VoxelDescription> table_entry_at(std::span<const VoxelSlot> voxels,
                                               std::size_t index) {
  if (index >= voxels.size()) stop_tool(fmt::format("voxel model {} out of range", index));
  const auto& m = voxels[index];
  if (!m) return std::nullopt;
  return VoxelDescription{m->xsize, m->ysize, m->zsize, {m->xpivot, m->ypivot, m->zpivot}};
}

// Draws the plan in layers, later ones over earlier ones: grid, walls, enemies, then the player.
// The positions come from a started level, so they are those of the game state and not read
// straight from the level file.
void tool_topdown(const ToolArgs& args) {
  const Resources resources = load_data(args);
  const GameState state =
      expect_with(start_level_default_skill(resources, args.text("MAP")), "map");
  const double cx = args.real("CX");
  const double cy = args.real("CY");
  const double half = args.real("HALF");
  // A negative HALF mirrors the plan in both directions; 0 would divide by zero.
  if (half == 0.0) stop_tool("HALF must not be 0");

  const std::size_t size = TOPDOWN_SIZE;
  const auto side = static_cast<double>(size);
  std::vector<std::uint32_t> picture(size * size, TOPDOWN_BACKGROUND);
  // Maps cx - half to 0, cx to the middle and cx + half to the far edge. With cx 0 and half 2048,
  // x = 1024 lands at (0.25 + 0.5) * 1024 = 768.
  const auto sx_of = [&](double x) { return ((x - cx) / half * 0.5 + 0.5) * side; };
  const auto sy_of = [&](double y) { return ((y - cy) / half * 0.5 + 0.5) * side; };

  // Grid lines every 1024 map units, all in one colour, so the vertical ones can be drawn
  // before the horizontal ones. A negative HALF leaves at most two lines each way.
  const std::int64_t spans = saturate_trunc<std::int64_t>(2.0 * half / GRID_STEP);
  // Two more lines than whole steps, because the first line lies at or before the edge of the
  // view. For cx 0 and half 1536 there are 3 whole steps and 5 lines, from -2048 to 2048, which
  // cover the view from -1536 to 1536. The test keeps the addition from overflowing when a huge
  // HALF has saturated the step count.
  const std::int64_t count =
      spans > std::numeric_limits<std::int64_t>::max() - 2 ? spans : spans + 2;
  const double gx = std::floor((cx - half) / GRID_STEP);
  const double gy = std::floor((cy - half) / GRID_STEP);
  const auto grid_x = [&](std::int64_t m) { return (gx + static_cast<double>(m)) * GRID_STEP; };
  const auto grid_y = [&](std::int64_t m) { return (gy + static_cast<double>(m)) * GRID_STEP; };
  const auto vertical = [&](std::int64_t m) {
    const double x = sx_of(grid_x(m));
    plot_line(picture, size, x, sy_of(cy - half), x, sy_of(cy + half), TOPDOWN_GRID);
  };
  const auto horizontal = [&](std::int64_t m) {
    const double y = sy_of(grid_y(m));
    plot_line(picture, size, sx_of(cx - half), y, sx_of(cx + half), y, TOPDOWN_GRID);
  };
  // The search in for_each_distinct_grid_line needs picture coordinates that rise with m. A
  // negative HALF makes them fall, so its few lines are drawn by plain loops instead.
  if (half > 0.0) {
    for_each_distinct_grid_line(
        count, side, [&](std::int64_t m) { return sx_of(grid_x(m)); }, vertical);
    for_each_distinct_grid_line(
        count, side, [&](std::int64_t m) { return sy_of(grid_y(m)); }, horizontal);
  } else {
    for (std::int64_t m = 0; m < count; ++m) vertical(m);
    for (std::int64_t m = 0; m < count; ++m) horizontal(m);
  }

  const World& world = state.world;
  for (const Wall& w : world.walls) {
    // A negative point2 is taken as wall 0 and one past the list drops the line, so the lookup
    // below stays in range.
    const std::size_t p2 = static_cast<std::size_t>(std::max<std::int16_t>(w.point2, 0));
    if (p2 >= world.walls.size()) continue;
    const Wall& next = world.walls[p2];
    plot_line(picture, size, sx_of(w.x), sy_of(w.y), sx_of(next.x), sy_of(next.y),
              w.nextsector < 0 ? TOPDOWN_SOLID_WALL : TOPDOWN_PORTAL);
  }

  for (std::size_t i = 0; i < world.sprites.size(); ++i) {
    const Sprite& s = world.sprites[i];
    if (s.statnum == 1024 || !is_enemy_type(s.lotag)) continue;
    plot_square(picture, size, sx_of(s.x), sy_of(s.y), 3,
                s.lotag == 201 || s.lotag == 202 ? TOPDOWN_CULTIST : TOPDOWN_MONSTER);
    // Printed even if the square falls outside the picture, so the list covers the level and not
    // just the view.
    fmt::print("dude {} type {} at ({}, {}) z {}\n", i, s.lotag, s.x, s.y, s.z);
  }

  const Player& player = state.player;
  const double px = sx_of(player.x);
  const double py = sy_of(player.y);
  // Angles count 2048 to a full turn, so 512 becomes a quarter turn. The heading line is 20 pixels
  // long whatever the scale of the plan.
  const double a = player.angle * std::numbers::pi / 1024.0;
  draw_line(picture, size, px, py, px + std::cos(a) * 20.0, py + std::sin(a) * 20.0);
  plot_square(picture, size, px, py, 4, PLAYER_COLOUR);
  fmt::print("player at ({:.0f}, {:.0f}) ang {:.0f}\n", player.x, player.y, player.angle);

  expect_ok(save_png(args.path("OUT"), static_cast<std::uint32_t>(size),
                     static_cast<std::uint32_t>(size), picture));
}

void tool_sheet(const ToolArgs& args) {
  const Resources resources = load_data(args);
  const ShadeTables tables = resources.shade_tables_rgba(0);
  if (tables.empty()) stop_tool("no shade tables");
  const ShadeTable& table = *expect_ok(base_palookup(tables));
  // Both numbers are read as 32-bit and held as 64-bit, so LAST - FIRST + 1 cannot overflow even
  // over the full range.
  const std::int64_t first = args.number<std::int32_t>("FIRST");
  const std::int64_t last = args.number<std::int32_t>("LAST");
  if (last < first) stop_tool(fmt::format("LAST {} is below FIRST {}", last, first));
  const auto count = static_cast<std::uint64_t>(last - first + 1);
  // At most 16384 rows of pixels: the tiles past the 256th row are left out.
  const std::size_t rows = static_cast<std::size_t>(
      std::min<std::uint64_t>((count + SHEET_COLUMNS - 1) / SHEET_COLUMNS, SHEET_MAX_ROWS));
  const std::size_t height = rows * SHEET_CELL;
  std::vector<std::uint32_t> picture(SHEET_WIDTH * height, SHEET_BACKGROUND);
  // The row limit can leave out tiles, so the loop runs to the smaller of the two counts. For 17
  // tiles there are 2 rows with 32 cells, and 17 are visited.
  const std::uint64_t shown = std::min<std::uint64_t>(count, rows * SHEET_COLUMNS);
  for (std::uint64_t k = 0; k < shown; ++k) {
    const Tile& tile = resources.tiles.get(first + static_cast<std::int64_t>(k));
    const std::size_t w = tile.width;
    const std::size_t h = tile.height;
    // A tile without enough pixel data leaves its cell as background but still takes up its place,
    // so a cell's position always gives the tile number.
    if (tile.pixels.empty() || tile.pixels.size() < w * h) continue;
    const std::size_t left = SHEET_CELL * static_cast<std::size_t>(k % SHEET_COLUMNS);
    const std::size_t top = SHEET_CELL * static_cast<std::size_t>(k / SHEET_COLUMNS);
    // Source pixels per sheet pixel. A larger tile is shrunk until its longer side takes about 62
    // pixels, leaving a small gap in the 64-pixel cell: a side of 124 gives a scale of 2. The
    // lower bound of 1 means that small tiles are not enlarged.
    const double scale = std::max(static_cast<double>(std::max(w, h)) / 62.0, 1.0);
    for (std::size_t dy = 0; dy < SHEET_CELL; ++dy) {
      const auto sy = saturate_trunc<std::size_t>(static_cast<double>(dy) * scale);
      if (sy >= h) continue;
      for (std::size_t dx = 0; dx < SHEET_CELL; ++dx) {
        const auto sx = saturate_trunc<std::size_t>(static_cast<double>(dx) * scale);
        if (sx >= w) continue;
        const std::uint8_t index = tile_index(tile, sx, sy);
        if (index == TRANSPARENT_INDEX) continue;
        picture[(top + dy) * SHEET_WIDTH + left + dx] = table[index];
      }
    }
  }
  expect_ok(save_png(args.path("OUT"), static_cast<std::uint32_t>(SHEET_WIDTH),
                     static_cast<std::uint32_t>(height), picture));
}

void tool_tile(const ToolArgs& args) {
  const Resources resources = load_data(args);
  const ShadeTables tables = resources.shade_tables_rgba(0);
  const Tile& tile = resources.tiles.get(args.number<std::int32_t>("TILE"));
  const ShadeTable& table = *expect_ok(base_palookup(tables));
  const std::vector<std::uint32_t> pixels = tile_to_rgb(tile, table);
  // The picture first: a tool that stops there (OUT missing, an empty tile the PNG writer
  // refuses, a file that cannot be written) prints nothing.
  expect_ok(save_png(args.path("OUT"), tile.width, tile.height, pixels));
  fmt::print("{}x{} anm {}\n", tile.width, tile.height, debug_form(tile.picanm));
}

// Renders the same tile twice, side by side in one closed room, with the voxel model given only to
// the first sprite, so that model and tile can be compared in size and position.
void tool_vox_test(const ToolArgs& args) {
  const Resources resources = load_data(args);
  const std::int32_t tile = args.number<std::int32_t>("TILE");
  double angle = 0.0;
  // An ANGLE that is not a number counts as 0 and does not stop the tool.
  if (args.has("ANGLE")) angle = parse_real(args.text("ANGLE")).value_or(0.0);

  const std::pair<std::int32_t, std::int32_t> corners[] = {
      {-4096, -4096}, {4096, -4096}, {4096, 4096}, {-4096, 4096}};
  const std::vector<Wall> walls = build_vox_test_items(corners);
  Sector sector;
  sector.wallptr = 0;
  // Must equal the number of corners above, since the walls are built one per corner.
  sector.wallnum = 4;
  sector.ceiling.z = -40000;
  sector.ceiling.picnum = 253;
  sector.floor.z = 0;
  sector.floor.picnum = 270;
  sector.extra = 0;
  const std::vector<Sector> sectors{sector};

  const auto model = resources.voxel_for_tile(tile);
  std::vector<RenderSprite> sprites(2);
  for (RenderSprite& s : sprites) {
    s.picnum = tile;
    s.ang = angle;
    s.z = 0;
    s.shade = 0;
    s.sector = 0;
    s.link_plane = 0;
    s.cstat = 0;
    s.pal = 0;
    s.xrepeat = 48;
    s.yrepeat = 48;
  }
  sprites[0].y = -200;
  sprites[1].y = 200;
  // A tile without a model leaves both sprites alike; the picture is still written and the printed
  // description is none.
  if (model) {
    sprites[0].voxel = 1;
    sprites[0].voxel_index = *model;
  }

  const ShadeTables tables = resources.shade_tables_rgba(0);
  const std::vector<std::int16_t> sky_offsets{0};
  // The values are matched by position, so a change to the order in RenderScene has to be followed
  // here.
  const RenderScene scene{
      sectors, walls, sprites, resources.tiles, tables, sky_offsets, resources.voxels, {}, 0, 0, 0};
  Camera camera;
  // The camera stands midway between the two sprites in y. Height is negative upwards, as the
  // ceiling at -40000 over the floor at 0 shows, so -3000 is above the floor.
  camera.x = -900;
  camera.y = 0;
  camera.z = -3000;
  camera.ang = 0;
  camera.horiz = -25;
  camera.sector = 0;
  Renderer renderer(VOX_TEST_W, VOX_TEST_H);
  render_frame(renderer, scene, camera);
  expect_ok(save_png(args.path("OUT"), static_cast<std::uint32_t>(VOX_TEST_W),
                     static_cast<std::uint32_t>(VOX_TEST_H), renderer.frame));

  std::optional<VoxelDescription> description;
  // The slot may still be empty even with an index at hand, which gives none again.
  if (model) description = table_entry_at(resources.voxels, static_cast<std::size_t>(*model));
  const Tile& t = resources.tiles.get(tile);
  fmt::print("voxel {} tile {}x{}\n", debug_form(description), t.width, t.height);
}

void tool_menu_shot(const ToolArgs& args) {
  const Resources resources = load_data(args);
  const ShadeTables tables = resources.shade_tables_rgba(0);
  MenuState state;
  state.screen = MenuScreen::Options;
  // The settings shown are fixed here rather than taken from a user's configuration, so they do
  // not differ from one machine to the next.
  MenuContext context;
  context.antialias = 0;
  context.render_scale = 1.0;
  context.mouse_sensitivity = 0.35;
  context.resolution = Resolution::native();
  context.max_fps = 0;
  context.fullscreen = false;
  context.always_run = true;
  context.music = true;
  context.upscale = UpscaleMode::Sharp;
  // Shares its size with the vox-test picture: changing those constants changes both tools'
  // output.
  std::vector<std::uint32_t> picture(VOX_TEST_W * VOX_TEST_H, 0);
  draw_menu(state, picture, VOX_TEST_W, VOX_TEST_H, resources, tables, 0.0, context);
  expect_ok(save_png(args.path("OUT"), static_cast<std::uint32_t>(VOX_TEST_W),
                     static_cast<std::uint32_t>(VOX_TEST_H), picture));
}

}  // namespace gw
