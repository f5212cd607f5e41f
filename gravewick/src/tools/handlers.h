// One handler per developer tool, each taking the whole argument list (position 2 is the
// first argument after the tool name). Handlers print as they go and return when done; a
// failing step ends the process (tools/common.h).
#pragma once

#include "tools/common.h"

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

}  // namespace gw
