#include "gravewick/tools.h"

#include <cstdio>
#include <iterator>

#include "gravewick/tools/common.h"
#include "gravewick/tools/handlers.h"

namespace gw {
namespace {

constexpr ToolEntry TOOLS[] = {
    {"rff-list", tool_rff_list}, {"rff-extract", tool_rff_extract},
    {"map-info", tool_map_info}, {"survey", tool_survey},
    {"chan", tool_chan},         {"walls", tool_walls},
    {"sprites", tool_sprites},   {"find-vox", tool_find_vox},
    {"tiles-scan", tool_tiles_scan}, {"qav", tool_qav},
    {"shot", nullptr},           {"shotg", nullptr},
    {"perf", nullptr},           {"scale-test", nullptr},
    {"topdown", nullptr},        {"sheet", nullptr},
    {"tile", nullptr},           {"vox-test", nullptr},
    {"menu-shot", nullptr},      {"midi-info", tool_midi_info},
    {"midi-render", tool_midi_render}, {"smk-frames", tool_smk_frames},
    {"extract-cd", tool_extract_cd}, {"extract-movies", tool_extract_movies},
    {"dude-visible", tool_dude_visible}, {"vox-visible", tool_vox_visible},
    {"dude-near", tool_dude_near}, {"frozen-slides", tool_frozen_slides},
    {"noise-test", nullptr},
};
static_assert(std::size(TOOLS) == 29);

}  // namespace

std::span<const ToolEntry> tool_table() {
  return TOOLS;
}

ToolHandler find_tool(std::string_view name) {
  // Tool names are 3 to 14 bytes long and compared exactly, case included.
  if (name.size() < 3 || name.size() > 14) return nullptr;
  for (const ToolEntry& t : TOOLS)
    if (t.name == name) return t.handler;
  return nullptr;
}

bool run_tool_command(std::span<const std::string> args) {
  if (args.size() < 2) return false;
  ToolHandler handler = find_tool(args[1]);
  if (!handler) return false;
  handler(ToolArgs(args));
  std::fflush(stdout);
  return true;
}

}  // namespace gw
