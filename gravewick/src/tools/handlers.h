// One handler per developer tool, each taking the whole argument list (position 2 is the
// first argument after the tool name). Handlers print as they go and return when done; a
// failing step stops the tool (tools/common.h) and the dispatcher returns its status.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "engine/bytes.h"
#include "gravewick/tools/common.h"

namespace gw {

// Archive and level inspection (tools/inspect.cpp).
void tool_rff_list(const ToolArgs& args);
void tool_rff_extract(const ToolArgs& args);
void tool_map_info(const ToolArgs& args);

// Resource-set and level inspection (tools/level_inspect.cpp).
void tool_survey(const ToolArgs& args);
void tool_chan(const ToolArgs& args);
void tool_walls(const ToolArgs& args);
void tool_sprites(const ToolArgs& args);
void tool_find_vox(const ToolArgs& args);
void tool_tiles_scan(const ToolArgs& args);

// Weapon animations (tools/anim_tools.cpp).
void tool_qav(const ToolArgs& args);

// Music and movies (tools/media_tools.cpp).
void tool_midi_info(const ToolArgs& args);
void tool_midi_render(const ToolArgs& args);
void tool_smk_frames(const ToolArgs& args);
void tool_extract_cd(const ToolArgs& args);
void tool_extract_movies(const ToolArgs& args);
// The samples as little-endian byte pairs, in order: the PCM data of a WAV file.
Bytes concat_samples(std::span<const std::int16_t> samples);
// A duration in the short form 1.234567s, 850.5ms, 12µs or 800ns (exact, no trailing zeros).
std::string duration_text(std::chrono::nanoseconds d);

// Whole-game checks (tools/game_checks.cpp).
void tool_dude_visible(const ToolArgs& args);
void tool_vox_visible(const ToolArgs& args);
void tool_dude_near(const ToolArgs& args);
void tool_frozen_slides(const ToolArgs& args);

}  // namespace gw
