// Whole-game checks: dude-visible, vox-visible, dude-near, frozen-slides, noise-test.
#pragma once

namespace gw {

class ToolArgs;

void tool_dude_visible(const ToolArgs& args);
void tool_vox_visible(const ToolArgs& args);
void tool_dude_near(const ToolArgs& args);
void tool_frozen_slides(const ToolArgs& args);
void tool_noise_test(const ToolArgs& args);

}  // namespace gw
