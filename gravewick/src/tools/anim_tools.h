// Weapon animations: qav.
#pragma once

namespace gw {

class ToolArgs;

void tool_qav(const ToolArgs& args);

}  // namespace gw
