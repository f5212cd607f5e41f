// Shared by the tests that run the App without a real display or sound card: the settings
// they start with, the App on a generated data folder and its window opened.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "engine/geom.h"
#include "game/play/level_start.h"
#include "game/resources.h"
#include "gravewick/app/app.h"
#include "gravewick/app/startup.h"
#include "gravewick/config.h"

namespace gw::test {

// A 320 x 200 window, no fullscreen, no frame-rate cap, no sound, no gravewick.ini.
inline Config headless_config() {
  Config c;
  c.sound = false;
  c.fullscreen = false;
  c.window_width = 320;
  c.window_height = 200;
  c.max_fps = 0;
  c.config_path = "";
  return c;
}

// The App on the data folder, started in `map` (its entry of the level list current), on
// `timer` (the real clock when none is given).
inline std::unique_ptr<App> app_on(const std::filesystem::path& folder, Config config,
                                   const std::string& map,
                                   std::unique_ptr<AppTimer> timer = nullptr) {
  auto resources = load_resources(folder);
  EXPECT_TRUE(resources.has_value());
  auto game = start_level_default_skill(*resources, map);
  EXPECT_TRUE(game.has_value());
  auto levels = build_level_list(*resources);
  const std::uint64_t index = find_level_index(levels, map).value_or(0);
  return std::make_unique<App>(std::move(config), std::move(*resources), std::move(*game),
                               std::move(levels), index, std::move(timer));
}

// The notice that a window too large for the display is opened smaller.
inline constexpr std::string_view WINDOW_HELD_NOTICE = " window is larger than the ";

// Opens the App's window, as the event loop's start does, and hands back what that printed on
// stderr instead of leaving it in the test log. A window of the settings' size larger than
// the display (the default 1600 x 900 is, under SDL's dummy driver with its 1024 x 768
// display) is opened at the display's size with a notice, which the caller can check.
inline std::string open_window(App& app, EventLoop& loop) {
  ::testing::internal::CaptureStderr();
  app.resumed(loop);
  return ::testing::internal::GetCapturedStderr();
}

// Puts the player at (x, y) on the floor of the sector there, facing `angle`, at rest.
inline void place_player(GameState& g, double x, double y, double angle) {
  g.player.x = x;
  g.player.y = y;
  g.player.angle = angle;
  g.player.sector = find_sector(g.world.sectors, g.world.walls, x, y, -1);
  g.player.z = g.world.plane_heights_at(g.player.sector, x, y).floor_z;
  g.player.vx = g.player.vy = g.player.vz = 0;
  g.prev_view = {x, y, g.player.z};
}

}  // namespace gw::test
