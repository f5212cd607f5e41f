// Archive and level inspection: rff-list, rff-extract, map-info.
#pragma once

namespace gw {

class ToolArgs;

void tool_rff_list(const ToolArgs& args);
void tool_rff_extract(const ToolArgs& args);
void tool_map_info(const ToolArgs& args);

}  // namespace gw
