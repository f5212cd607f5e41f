// shot, shotg, perf, scale-test: a level rendered without a window, written to PNG files or
// timed.
#include "gravewick/tools/render_tools.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "engine/collide.h"
#include "engine/geom.h"
#include "engine/map.h"
#include "engine/numeric.h"
#include "engine/render.h"
#include "engine/rff.h"
#include "game/anim.h"
#include "game/play/level_start.h"
#include "game/play/view.h"
#include "game/resources.h"
#include "game/weapon_defs.h"
#include "gravewick/app/scene.h"
#include "gravewick/hud/draw.h"
#include "gravewick/hud/hud.h"
#include "gravewick/platform.h"
#include "gravewick/scale.h"
#include "gravewick/screenshot.h"
#include "gravewick/tools/common.h"
#include "gravewick/tools/text_forms.h"

namespace gw {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Subtracted from a floor's z to place the eye, because z falls as a point rises: over a floor at
// z 20480 the eye is at 6144.
constexpr double EYE_ABOVE_FLOOR = 14336.0;
// Length of one simulation step. tool_perf runs 60 of them for each second it reports.
constexpr double STEP_SECONDS = 1.0 / 60.0;

// Whole nanoseconds, so the callers can divide by a frame count and still hand duration_text a
// nanosecond value; the division drops the fraction.
std::chrono::nanoseconds since(SteadyClock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - t);
}

double seconds_since(SteadyClock::time_point t) {
  return std::chrono::duration<double>(SteadyClock::now() - t).count();
}

// YSTRETCH: the renderer's vertical stretch; text that is not a number stops the tool.
void apply_ystretch(Renderer& renderer) {
  // When the variable is unset the renderer keeps its own stretch. Callers run this between
  // building the renderer and the first render_frame, so the first picture and the timed ones
  // share one stretch.
  if (auto v = environment_value("YSTRETCH")) {
    auto f = parse_real(*v);
    if (!f) stop_tool(fmt::format("YSTRETCH: not a number: {}", *v));
    renderer.y_stretch = *f;
  }
}

// A picture side from an argument's text: an unsigned number the renderer can draw, from 1
// to its largest side. Any other unsigned number, one too large for an integer type
// included, stops the tool before anything is rendered, naming the side and the limit, so a
// picture is never of another size than asked for. None for text that is no unsigned number.
std::optional<std::uint32_t> render_side(std::string_view text, std::string_view name) {
  const std::string_view digits = text.starts_with('+') ? text.substr(1) : text;
  // The digits are checked by hand because parse_int gives none both for text that is no number
  // and for a number too large. "-5" and "12x" leave here with none, while "99999999999" goes on
  // and is reported as too large.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  const auto value = parse_int<std::uint32_t>(text);
  // Zero has its own message, since the limit test below would let it through.
  if (value && *value == 0)
    stop_tool(fmt::format("{} {} is smaller than the smallest render side, 1", name, text));
  if (!value || *value > MAX_RENDER_SIDE)
    stop_tool(fmt::format("{} {} is larger than the largest render side, {}", name, text,
                          MAX_RENDER_SIDE));
  return *value;
}

// The side `name`, or `fallback` when it is absent or no unsigned number.
std::uint32_t side_or(const ToolArgs& args, std::string_view name, std::uint32_t fallback) {
  if (!args.has(name)) return fallback;
  // render_side stops the tool on a bad number, so the fallback covers just text that is no
  // unsigned number: "abc" gives the fallback, "0" does not.
  return render_side(args.text(name), name).value_or(fallback);
}

// The side `name`, which must be given as an unsigned number.
std::uint32_t required_side(const ToolArgs& args, std::string_view name) {
  if (auto side = render_side(args.text(name), name)) return *side;
  return args.number<std::uint32_t>(name);  // stops: no unsigned number
}

// The longest run `shotg` simulates: as many ticks as the game's clock counts (2^31 - 1,
// some 207 days of play). SECONDS above it would run for days or, far enough above, never
// end, since adding a step's length no longer moves the running time.
constexpr double MAX_RUN_SECONDS = 2147483647.0 * TICK_SECONDS;

Resources load_data(const ToolArgs& args, std::string_view message) {
  return expect_with(load_resources(args.path("DATA")), message);
}

}  // namespace

std::string debug_form(const Camera& c) {
  return DebugRecord("Camera")
      .field("x", c.x)
      .field("y", c.y)
      .field("z", c.z)
      .field("ang", c.ang)
      .field("horiz", c.horiz)
      .field("sector", c.sector)
      .str();
}

// Takes the text up to the next comma off the front of `rest`. The last field still returns its
// value but sets `ended`, so the call after it returns none; a field that is not a number sets it
// too. Callers keep `rest` and `ended` from call to call and start with `ended` false.
std::optional<double> next_f64_field(std::string_view& rest, bool& ended) {
  if (ended) return std::nullopt;
  const std::size_t comma = rest.find(',');
  const std::string_view piece = rest.substr(0, comma);
  if (comma == std::string_view::npos) {
    ended = true;
  } else {
    rest.remove_prefix(comma + 1);
  }
  auto v = parse_real(piece);
  if (!v) ended = true;
  return v;
}

// Reads up to the first field that is not a number and silently drops the rest: "1,2,x,4" gives 1
// and 2. Callers therefore check the size before they index the result.
std::vector<double> parse_f64_list(std::string_view text) {
  std::vector<double> out;
  bool ended = false;
  while (auto v = next_f64_field(text, ended)) out.push_back(*v);
  return out;
}

// Turns map sprites into renderer sprites one for one and in the same order, straight from the map
// data, so tool_shot can draw a level without starting a game.
std::vector<RenderSprite> to_render_sprites(std::span<const Sprite> sprites,
                                            const Resources& resources) {
  std::vector<RenderSprite> out;
  out.reserve(sprites.size());
  for (const Sprite& s : sprites) {
    RenderSprite r;
    const std::uint8_t view = resources.tiles.get(s.picnum).picanm.view;
    // Only view values 6 and 7 ask for a voxel model. A tile with such a view but no model keeps
    // the voxel fields at their defaults.
    if (view == 6 || view == 7) {
      if (auto model = resources.voxel_for_tile(s.picnum)) {
        r.voxel = 1;
        r.voxel_index = *model;
      }
    }
    r.x = s.x;
    r.y = s.y;
    r.z = s.z;
    r.ang = s.ang;
    r.picnum = s.picnum;
    r.shade = s.shade;
    r.sector = s.sectnum;
    r.link_plane = 0;
    // The narrowing keeps the bits and changes the reading: 0x8000 becomes -32768. The flags can
    // still be tested bit by bit.
    r.cstat = static_cast<std::int16_t>(s.cstat);
    r.pal = s.pal;
    r.xrepeat = s.xrepeat;
    r.yrepeat = s.yrepeat;
    // The offsets are signed for the renderer, so a stored byte of 255 means -1.
    r.xoffset = static_cast<std::int8_t>(s.xoffset);
    r.yoffset = static_cast<std::int8_t>(s.yoffset);
    out.push_back(r);
  }
  return out;
}

// Draws one frame of a game state with a renderer of its own and returns the pixels, row by row.
// The scene clock is fixed at 0, so two calls with the same state and camera differ in size alone,
// which tool_scale_test relies on.
std::vector<std::uint32_t> render_to_pixels(const GameState& game, const Resources& resources,
                                            const Camera& camera,
                                            std::span<const std::optional<ShadeTable>> tables,
                                            std::size_t width, std::size_t height) {
  const std::vector<RenderSprite> sprites = collect_render_sprites(game, resources, camera);
  const RenderScene scene = make_game_scene(game, resources, sprites, tables, 0);
  Renderer renderer(width, height);
  render_frame(renderer, scene, camera);
  return renderer.frame;
}

// Looks for a direction from (x, y, z) with open space for a camera `dist` away. It tries eight
// directions an eighth of a turn apart (256 of 2048 units), starting at `base`, and returns the
// first that is clear. On failure the angle is the last one tried, base + 1792, so the caller must
// look at the flag first.
std::pair<bool, double> lookat_clear_angle(std::span<const Sector> sectors,
                                           std::span<const Wall> walls, double x, double y,
                                           double z, std::int32_t sector, double dist,
                                           double base) {
  double a = base;
  for (int i = 0; i < 8; ++i) {
    a = base + 256.0 * i;
    const double rad = a * 2.0 * std::numbers::pi / 2048.0;
    // The ray is level and is given no sprites, so sprites do not block it. Its reach exceeds the
    // 32 units of spare room asked for below: with dist 600 it runs up to 664, and a hit must be
    // at 632 or more to pass.
    const HitResult hit = hitscan(sectors, walls, {}, x, y, z, sector, std::cos(rad), std::sin(rad),
                                  0.0, dist + 64.0);
    if (hit.distance >= dist + 32.0) return {true, a};
  }
  return {false, a};
}

void tool_shot(const ToolArgs& args) {
  const Resources resources = load_data(args, "load resources");
  const std::string map_name = args.text("MAP");
  auto bytes = rff_read_by_name(resources.rff, map_name + ".MAP");
  if (!bytes) stop_tool("map");
  const Map map = expect_with(parse_map(*bytes), "parse map");
  const std::uint32_t w = side_or(args, "W", 1280);
  const std::uint32_t h = side_or(args, "H", 720);

  Camera cam;
  cam.x = map.start_x;
  cam.y = map.start_y;
  cam.ang = map.start_angle;
  cam.sector = map.start_sector;
  // The first sprite with lotag 1 replaces the start position from the map header; without one the
  // header's values stand.
  for (const Sprite& s : map.sprites) {
    if (s.lotag == 1) {
      cam.x = s.x;
      cam.y = s.y;
      cam.ang = s.ang;
      cam.sector = s.sectnum;
      break;
    }
  }
  std::optional<double> given_z;
  // HORIZ stands for the whole camera: when it is given, X, Y, Z and ANG are read as well. The
  // sector is then looked up again for the new position, with the start sector as the search's
  // starting point.
  if (args.has("HORIZ")) {
    cam.x = args.real("X");
    cam.y = args.real("Y");
    given_z = args.real("Z");
    cam.ang = args.real("ANG");
    cam.horiz = args.real("HORIZ");
    cam.sector = find_sector(map.sectors, map.walls, cam.x, cam.y, cam.sector);
  }
  // Must come before plane_heights_at and the render, which take this sector. The lookup above can
  // end without a sector, and the header's own value may not fit the map.
  if (cam.sector < 0 || static_cast<std::size_t>(cam.sector) >= map.sectors.size()) {
    stop_tool(fmt::format("camera sector {} is not a sector of the map", cam.sector));
  }
  const PlaneHeights heights = plane_heights_at(map.sectors, map.walls, cam.sector, cam.x, cam.y);
  cam.z = given_z ? *given_z : heights.floor_z - EYE_ABOVE_FLOOR;

  std::vector<RenderSprite> sprites = to_render_sprites(map.sprites, resources);
  if (environment_value("NOSPR")) sprites.clear();
  const ShadeTables tables = resources.shade_tables_rgba(0);
  const RenderScene scene{
      .sectors = map.sectors,
      .walls = map.walls,
      .sprites = sprites,
      .tiles = resources.tiles,
      .shade_tables = tables,
      .sky_offsets = map.sky_offsets,
      .voxels = resources.voxels,
      .rors = {},
      .sky_bits = map.sky_bits,
      .visibility = map.visibility,
      .clock = 0,
  };
  Renderer renderer(w, h);
  apply_ystretch(renderer);

  // The first frame is timed apart so that any one-time cost stays out of the average of the ten
  // that follow. The scene and camera do not change, so the saved picture is the same view.
  const auto t0 = SteadyClock::now();
  render_frame(renderer, scene, cam);
  const auto first = since(t0);
  const auto t1 = SteadyClock::now();
  for (int i = 0; i < 10; ++i) render_frame(renderer, scene, cam);
  const auto avg = since(t1) / 10;
  fmt::print(stderr, "first {}, avg {}/frame, {} sectors visible, cam {}\n", duration_text(first),
             duration_text(avg), renderer.stats.sectors_visible, debug_form(cam));
  const auto out = args.path("OUT");
  expect_ok(save_png(out, w, h, renderer.frame));
}

// Starts a level, runs it for SECONDS of game time, then places the camera, renders, draws the HUD
// or one QAV frame on top, and saves. The sides and SECONDS are read before the run, so a bad
// value stops the tool without a long wait.
void tool_shotg(const ToolArgs& args) {
  const Resources resources = load_data(args, "load");
  const std::string map_name = args.text("MAP");
  GameState state = expect_with(start_level_default_skill(resources, map_name), "level");
  const auto out = args.path("OUT");
  const std::uint32_t w = required_side(args, "W");
  const std::uint32_t h = required_side(args, "H");
  const double seconds = args.real("SECONDS");
  if (seconds > MAX_RUN_SECONDS)
    stop_tool(fmt::format("invalid SECONDS: \"{}\" (too many steps)", args.text("SECONDS")));
  const TickInput input{};

  if (environment_value("GW_GIVE")) {
    Inventory& inv = state.inventory;
    // Raises an amount but never lowers it, and selects the item if the selected one is empty.
    // With nothing held, the first call selects the surgeon's kit, and the later calls leave that
    // choice alone. The remainder keeps the index inside the array.
    const auto raise = [&](std::size_t item, double amount) {
      if (inv.amounts[item] < amount) inv.amounts[item] = amount;
      if (!(inv.amounts[inv.selected % ITEM_COUNT] > 0.0)) inv.selected = item;
    };
    raise(ITEM_SURGEONS_KIT, 100.0);
    raise(ITEM_DEEP_SUIT, 60.0);
    raise(ITEM_SPRING_BOOTS, 60.0);
    state.powerups.invulnerable = 12.0;
    state.powerups.akimbo = 25.0;
    state.arsenal.give_weapon(weapon_row("Drum Rifle"), 200);
  }
  // One extra step with a tiny turn, so the game sees input that is not neutral before the idle
  // run. It comes on top of SECONDS.
  if (environment_value("GW_ACT")) {
    TickInput minimal{};
    minimal.turn = 0.001;
    run_fixed_steps(state, resources, minimal, STEP_SECONDS);
  }
  // Runs a further step while time is left, so a part of a step counts as a whole one: 0.04
  // seconds takes 3 steps, at t = 0, 0.0167 and 0.0333. Zero or a negative value runs none.
  for (double t = 0.0; t < seconds; t += STEP_SECONDS) {
    run_fixed_steps(state, resources, input, STEP_SECONDS);
  }

  const ShadeTables tables = resources.shade_tables_rgba(0);
  Camera cam = interpolated_view(state);
  const World& world = state.world;
  // The three camera variables are applied in this order, and a later one overwrites what an
  // earlier one set: GW_EYE replaces the z from GW_CAM, and GW_LOOKAT replaces position, angle,
  // sector and horiz.
  if (auto text = environment_value("GW_CAM")) {
    const std::vector<double> v = parse_f64_list(*text);
    if (v.size() < 4) stop_tool("GW_CAM: needs x,y,z,ang");
    cam.x = v[0];
    cam.y = v[1];
    cam.ang = v[3];
    cam.sector = find_sector(world.sectors, world.walls, cam.x, cam.y, -1);
    // Outside every sector the search gives a negative number, so the height is then taken from
    // sector 0. cam.sector itself keeps the search's result.
    const PlaneHeights heights = world.plane_heights_at(std::max(cam.sector, 0), cam.x, cam.y);
    // A z of 0 asks for eye height above the floor: "1000,2000,0,512" stands at floor_z - 14336.
    cam.z = v[2] != 0.0 ? v[2] : heights.floor_z - EYE_ABOVE_FLOOR;
  }
  if (auto text = environment_value("GW_EYE")) {
    // Measured from the player's z, not from the floor below the camera. Text that is not a number
    // leaves the camera as it was.
    if (auto e = parse_real(*text)) cam.z = state.player.z - *e;
  }
  if (auto text = environment_value("GW_LOOKAT")) {
    const std::vector<double> v = parse_f64_list(*text);
    if (v.empty()) stop_tool("GW_LOOKAT: needs a sprite index");
    // The fraction is cut off, so 3.9 picks sprite 3.
    const auto index = saturate_trunc<std::uint64_t>(v[0]);
    if (index >= world.sprites.size()) {
      stop_tool(fmt::format("GW_LOOKAT: sprite {} is beyond the {} sprites", index,
                            world.sprites.size()));
    }
    const Sprite& s = world.sprites[index];
    fmt::print(stderr, "target sprite: stat={} cstat={:#x} pic={} sect={} z={} rep={}x{}\n",
               s.statnum, s.cstat, s.picnum, s.sectnum, s.z, s.xrepeat, s.yrepeat);
    // The second and third fields are optional: the distance from the sprite, then an angle added
    // to the sprite's own, which is where the search for a clear direction begins.
    const double dist = v.size() > 1 ? v[1] : 600.0;
    const double base = v.size() > 2 ? s.ang + v[2] : static_cast<double>(s.ang);
    auto [found, a] = lookat_clear_angle(world.sectors, world.walls, s.x, s.y, s.z - 4096.0,
                                         s.sectnum, dist, base);
    // With no clear direction the camera goes to the first choice, even if a wall is in the way,
    // rather than to the last angle tried.
    if (!found) a = base;
    const double rad = a * 2.0 * std::numbers::pi / 2048.0;
    cam.x = s.x + std::cos(rad) * dist;
    cam.y = s.y + std::sin(rad) * dist;
    // The camera stands in direction `a` from the sprite, so it must turn half a circle, 1024
    // units, to face it: a = 1536 gives 2560, which wraps to 512. fmod keeps the sign, so a
    // negative result needs one more turn added: -76 becomes 1972.
    double ang = std::fmod(a + 1024.0, 2048.0);
    if (ang < 0.0) ang += 2048.0;
    cam.ang = ang;
    cam.sector = find_sector(world.sectors, world.walls, cam.x, cam.y, s.sectnum);
    cam.z = s.z - 8192.0;
    cam.horiz = 35.0;
  }

  // Sprites are collected for this camera, so this has to follow the last change to it.
  const std::vector<RenderSprite> sprites = collect_render_sprites(state, resources, cam);
  const RenderScene scene = make_game_scene(state, resources, sprites, tables, state.clock);
  Renderer renderer(w, h);
  apply_ystretch(renderer);
  // This frame is left out of the timing; the ten after it make up the average.
  render_frame(renderer, scene, cam);
  const auto t0 = SteadyClock::now();
  for (int i = 0; i < 10; ++i) render_frame(renderer, scene, cam);
  const auto avg = since(t0) / 10;
  fmt::print(stderr, "render {}/frame at {}x{}\n", duration_text(avg), w, h);

  // Overlays are drawn into the finished frame after the last render, so they are not part of the
  // time printed above. QAV replaces the HUD with one animation frame; a QAV that is no unsigned
  // number draws neither.
  if (!args.has("QAV")) {
    const auto qav = qav_cache(state.anims, resources.rff, state.arsenal.anim);
    std::optional<std::string_view> message;
    if (!environment_value("GW_NOMSG")) message = "Picked up Scattergun";
    draw_hud(renderer.frame, w, h, resources, tables, state, qav.get(), false, 0.0, message);
  } else if (auto id = parse_int<std::uint32_t>(args.text("QAV"))) {
    std::int32_t time = 0;
    // A TIME that is not a number counts as 0.
    if (args.has("TIME")) time = parse_int<std::int32_t>(args.text("TIME")).value_or(0);
    if (auto qav = qav_cache(state.anims, resources.rff, static_cast<std::int32_t>(*id))) {
      draw_qav_frame(renderer.frame, w, h, resources.tiles, tables, *qav, time, 0.0, 0.0, 0);
    }
  }
  expect_ok(save_png(out, w, h, renderer.frame));
  fmt::print("cam {}\n", debug_form(cam));
}

void tool_perf(const ToolArgs& args) {
  const Resources resources = load_data(args, "load");
  const std::uint32_t w = side_or(args, "W", 1920);
  const std::uint32_t h = side_or(args, "H", 1080);
  // The clock starts after the resources are loaded, so the printed load time covers starting the
  // level alone.
  const auto t0 = SteadyClock::now();
  GameState state = expect_with(start_level_default_skill(resources, args.text("MAP")), "level");
  fmt::print("load {:.1f} ms\n", seconds_since(t0) * 1000.0);

  const ShadeTables tables = resources.shade_tables_rgba(0);
  Renderer renderer(w, h);
  const TickInput input{};
  // Seconds of game time, 60 steps each, however long they take to run. Text that is not a number
  // falls back to 6, and 0 prints the load time alone.
  std::uint64_t secs = 6;
  if (auto text = environment_value("GW_SECS")) secs = parse_int<std::uint64_t>(*text).value_or(6);

  for (std::uint64_t s = 0; s < secs; ++s) {
    double sim = 0.0;
    double render = 0.0;
    double worst = 0.0;
    double walls = 0.0;
    double prep = 0.0;
    double masked = 0.0;
    double copy = 0.0;
    for (int f = 0; f < 60; ++f) {
      const auto ta = SteadyClock::now();
      run_fixed_steps(state, resources, input, STEP_SECONDS);
      const auto tb = SteadyClock::now();
      // Building the view, the sprite list and the scene counts as render time, since it falls
      // between tb and tc.
      const Camera cam = interpolated_view(state);
      const std::vector<RenderSprite> sprites = collect_render_sprites(state, resources, cam);
      const RenderScene scene = make_game_scene(state, resources, sprites, tables, state.clock);
      render_frame(renderer, scene, cam);
      const auto tc = SteadyClock::now();
      sim += std::chrono::duration<double>(tb - ta).count();
      render += std::chrono::duration<double>(tc - tb).count();
      // The worst frame is measured over simulation and rendering together, so it can exceed
      // either average by far.
      worst = std::max(worst, std::chrono::duration<double>(tc - ta).count());
      // The renderer's figures are already milliseconds for one frame; adding a sixtieth of each
      // gives the mean over the 60 frames.
      walls += renderer.stats.walls_ms / 60.0;
      prep += renderer.stats.sprites_prep_ms / 60.0;
      masked += renderer.stats.masked_sprites_ms / 60.0;
      copy += renderer.stats.copy_ms / 60.0;
    }
    // Read once after the 60 frames, so the counts are not averaged as the timings are.
    const auto& c = renderer.stats.sprite_counts;
    fmt::print(
        "second {}: sim {:.2f} ms/frame, render {:.2f} ms/frame, worst frame {:.1f} ms\n"
        "    walls {:.2f}  sprites-prep {:.2f}  masked+sprites {:.2f}  copy {:.2f} ms  | "
        "sprites face/wall/floor/voxel [{}, {}, {}, {}, {}]\n",
        s, sim / 60.0 * 1000.0, render / 60.0 * 1000.0, worst * 1000.0, walls, prep, masked, copy,
        c[0], c[1], c[2], c[3], renderer.stats.masked_walls);
  }
}

// Renders the level's opening moment, with no steps run, to compare ways of scaling. A 480x270
// picture is enlarged four times per side in each mode, and a 960x540 one is reduced to 480x270 to
// set beside the plain small render.
void tool_scale_test(const ToolArgs& args) {
  const Resources resources = load_data(args, "load");
  const GameState state =
      expect_with(start_level_default_skill(resources, args.text("MAP")), "level");
  const ShadeTables tables = resources.shade_tables_rgba(0);
  const Camera cam = interpolated_view(state);
  const auto outdir = args.path("OUTDIR");
  const std::vector<std::uint32_t> small =
      render_to_pixels(state, resources, cam, tables, 480, 270);
  std::vector<std::uint32_t> big_buffer(1920 * 1080);
  for (UpscaleMode mode : {UpscaleMode::Nearest, UpscaleMode::Smooth, UpscaleMode::Sharp}) {
    // The buffer is shared by the modes, so it is cleared to keep one picture from showing through
    // in the next.
    std::fill(big_buffer.begin(), big_buffer.end(), 0u);
    scale_movie_frame(small, 480, 270, big_buffer, 1920, 0, 0, 1920, 1080, mode);
    expect_ok(
        save_png(outdir / fmt::format("up_{}.png", upscale_label(mode)), 1920, 1080, big_buffer));
  }
  const std::vector<std::uint32_t> big = render_to_pixels(state, resources, cam, tables, 960, 540);
  std::vector<std::uint32_t> averaged(480 * 270, 0u);
  // Halving both sides puts four rendered pixels behind each written one, which is the 4x in the
  // file name.
  scale_movie_frame(big, 960, 540, averaged, 480, 0, 0, 480, 270, UpscaleMode::Sharp);
  expect_ok(save_png(outdir / "aa_off.png", 480, 270, small));
  expect_ok(save_png(outdir / "aa_4x.png", 480, 270, averaged));
}

}  // namespace gw
