#include "gravewick/tools.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <iterator>
#include <new>
#include <string>
#include <system_error>

#include "gravewick/tools/common.h"
#include "gravewick/tools/handlers.h"

namespace gw {
namespace {

constexpr ToolEntry TOOLS[] = {
    {"rff-list", tool_rff_list},
    {"rff-extract", tool_rff_extract},
    {"map-info", tool_map_info},
    {"survey", tool_survey},
    {"chan", tool_chan},
    {"walls", tool_walls},
    {"sprites", tool_sprites},
    {"find-vox", tool_find_vox},
    {"tiles-scan", tool_tiles_scan},
    {"qav", tool_qav},
    {"shot", tool_shot},
    {"shotg", tool_shotg},
    {"perf", tool_perf},
    {"scale-test", tool_scale_test},
    {"topdown", tool_topdown},
    {"sheet", tool_sheet},
    {"tile", tool_tile},
    {"vox-test", tool_vox_test},
    {"menu-shot", tool_menu_shot},
    {"midi-info", tool_midi_info},
    {"midi-render", tool_midi_render},
    {"smk-frames", tool_smk_frames},
    {"extract-cd", tool_extract_cd},
    {"extract-movies", tool_extract_movies},
    {"dude-visible", tool_dude_visible},
    {"vox-visible", tool_vox_visible},
    {"dude-near", tool_dude_near},
    {"frozen-slides", tool_frozen_slides},
    {"noise-test", tool_noise_test},
};
static_assert(std::size(TOOLS) == 29);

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

ToolHandler find_tool(std::string_view name) {
  // Tool names are 3 to 14 bytes long and compared exactly, case included.
  if (name.size() < 3 || name.size() > 14) return nullptr;
  for (const ToolEntry& t : TOOLS)
    if (t.name == name) return t.handler;
  return nullptr;
}

std::optional<int> run_tool_command(std::span<const std::string> args) noexcept {
  if (args.size() < 2) return std::nullopt;
  ToolHandler handler = find_tool(args[1]);
  if (!handler) return std::nullopt;

  std::optional<std::string> failure;
  try {
    try {
      handler(ToolArgs(args));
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
