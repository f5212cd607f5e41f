// Resource-set and level inspection: survey, chan, walls, sprites, find-vox, tiles-scan.
#pragma once

namespace gw {

class ToolArgs;

void tool_survey(const ToolArgs& args);
void tool_chan(const ToolArgs& args);
void tool_walls(const ToolArgs& args);
void tool_sprites(const ToolArgs& args);
void tool_find_vox(const ToolArgs& args);
void tool_tiles_scan(const ToolArgs& args);

}  // namespace gw
