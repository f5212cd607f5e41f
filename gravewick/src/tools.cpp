#include "gravewick/tools.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <iterator>
#include <new>
#include <string>
#include <system_error>

#include "gravewick/tools/anim_tools.h"
#include "gravewick/tools/common.h"
#include "gravewick/tools/game_checks.h"
#include "gravewick/tools/inspect.h"
#include "gravewick/tools/level_inspect.h"
#include "gravewick/tools/media_tools.h"
#include "gravewick/tools/picture_tools.h"
#include "gravewick/tools/render_tools.h"

namespace gw {
namespace {

constexpr ToolEntry TOOLS[] = {
    // Data inspection (tools/inspect.cpp, tools/level_inspect.cpp, tools/anim_tools.cpp).
    {.name = "rff-list", .handler = tool_rff_list, .arguments = "FILE"},
    {.name = "rff-extract", .handler = tool_rff_extract, .arguments = "RFF NAME OUT"},
    {.name = "map-info", .handler = tool_map_info, .arguments = "RFF"},
    {.name = "survey", .handler = tool_survey, .arguments = "DATA"},
    {.name = "chan", .handler = tool_chan, .arguments = "DATA MAP CHANNEL"},
    {.name = "walls", .handler = tool_walls, .arguments = "DATA MAP SECTOR"},
    {.name = "sprites", .handler = tool_sprites, .arguments = "DATA MAP X Y R"},
    {.name = "find-vox", .handler = tool_find_vox, .arguments = "DATA MAP"},
    {.name = "tiles-scan", .handler = tool_tiles_scan, .arguments = "DATA MIN_W MIN_H"},
    {.name = "qav", .handler = tool_qav, .arguments = "DATA NAME"},
    // Rendering and simulation (tools/render_tools.cpp).
    {.name = "shot", .handler = tool_shot, .arguments = "DATA MAP OUT [W [H [X Y Z ANG HORIZ]]]"},
    {.name = "shotg", .handler = tool_shotg, .arguments = "DATA MAP OUT W H SECONDS [QAV [TIME]]"},
    {.name = "perf", .handler = tool_perf, .arguments = "DATA MAP [W [H]]"},
    {.name = "scale-test", .handler = tool_scale_test, .arguments = "DATA MAP OUTDIR"},
    // Plan, tile, voxel and menu pictures (tools/picture_tools.cpp).
    {.name = "topdown", .handler = tool_topdown, .arguments = "DATA MAP OUT CX CY HALF"},
    {.name = "sheet", .handler = tool_sheet, .arguments = "DATA FIRST LAST OUT"},
    {.name = "tile", .handler = tool_tile, .arguments = "DATA TILE OUT"},
    {.name = "vox-test", .handler = tool_vox_test, .arguments = "DATA TILE OUT [ANGLE]"},
    {.name = "menu-shot", .handler = tool_menu_shot, .arguments = "DATA OUT"},
    // Music and movies (tools/media_tools.cpp).
    {.name = "midi-info", .handler = tool_midi_info, .arguments = "DATA"},
    {.name = "midi-render", .handler = tool_midi_render, .arguments = "DATA SONG OUT SECONDS"},
    {.name = "smk-frames", .handler = tool_smk_frames, .arguments = "FILE OUTDIR [EVERY]"},
    {.name = "extract-cd", .handler = tool_extract_cd, .arguments = "IMAGE OUTDIR"},
    {.name = "extract-movies", .handler = tool_extract_movies, .arguments = "IMAGE OUTDIR"},
    // Whole-game checks (tools/game_checks.cpp).
    {.name = "dude-visible", .handler = tool_dude_visible, .arguments = "DATA"},
    {.name = "vox-visible", .handler = tool_vox_visible, .arguments = "DATA"},
    {.name = "dude-near", .handler = tool_dude_near, .arguments = "DATA RADIUS [TYPE...]"},
    {.name = "frozen-slides", .handler = tool_frozen_slides, .arguments = "DATA"},
    {.name = "noise-test", .handler = tool_noise_test, .arguments = "DATA MAP..."},
};

constexpr bool names_unique() {
  for (std::size_t i = 0; i < std::size(TOOLS); ++i)
    for (std::size_t j = i + 1; j < std::size(TOOLS); ++j)
      if (TOOLS[i].name == TOOLS[j].name) return false;
  return true;
}
static_assert(names_unique(), "two tools of one name");

// Writes `line` and a line end to stderr without throwing; false when the write failed.
bool write_error_line(const std::string& line) {
  const bool written = std::fwrite(line.data(), 1, line.size(), stderr) == line.size() &&
                       std::fputc('\n', stderr) != EOF;
  return written && std::fflush(stderr) == 0;
}

// Flushes stdout; false when anything written to it since the start was lost.
bool stdout_intact() {
  return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

}  // namespace

std::span<const ToolEntry> tool_table() {
  return TOOLS;
}

const ToolEntry* find_tool_entry(std::string_view name) {
  for (const ToolEntry& t : TOOLS)
    if (t.name == name) return &t;
  return nullptr;
}

ToolHandler find_tool(std::string_view name) {
  const ToolEntry* t = find_tool_entry(name);
  return t ? t->handler : nullptr;
}

std::optional<int> run_tool_command(std::span<const std::string> args) noexcept {
  if (args.size() < 2) return std::nullopt;
  const ToolEntry* tool = find_tool_entry(args[1]);
  if (!tool) return std::nullopt;

  std::optional<std::string> failure;
  try {
    try {
      tool->handler(ToolArgs(args, tool->arguments));
    } catch (const ToolStop& stop) {
      failure = stop.message;
    } catch (const std::bad_alloc&) {
      failure = "out of memory";
    } catch (const std::system_error& e) {
      // fmt reports a failed write so; a message to a failed stderr is left out.
      if (std::ferror(stdout))
        failure = "cannot write to standard output: " + e.code().message();
      else
        failure = std::ferror(stderr) ? std::string() : std::string(e.what());
    } catch (const std::exception& e) {
      // Any other library failure ends the tool like a failed step.
      failure = e.what();
    } catch (...) {
      failure = "unexpected failure";
    }
  } catch (...) {
    // Only the copying of a message can get here (out of memory): keep the status.
    failure = std::string();
  }

  // Lines printed before a failure stay, and come before its message.
  bool ok = !failure.has_value();
  errno = 0;
  if (!stdout_intact() && ok) {
    ok = false;
    const int err = errno;
    try {
      failure = "cannot write to standard output";
      if (err != 0) *failure += ": " + std::generic_category().message(err);
    } catch (...) {
      failure = std::string();
    }
  }
  if (failure && !failure->empty()) (void)write_error_line(*failure);
  // Whatever a tool wrote to stderr must have arrived, or the run failed.
  if (std::fflush(stderr) != 0 || std::ferror(stderr)) ok = false;
  return ok ? 0 : TOOL_FAILURE_STATUS;
}

}  // namespace gw
