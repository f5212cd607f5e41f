// How GoogleTest prints the application's records in a failure: every field by name, real
// numbers in full (the shortest digits that read back to the same value), in place of their
// bytes. Found by argument lookup, so every test file that compares them includes this.
#pragma once

#include <ostream>

#include "gravewick/config.h"
#include "gravewick/menu/menu.h"

namespace gw {

void PrintTo(const ConfigNotRead& not_read, std::ostream* os);
void PrintTo(const Config& config, std::ostream* os);
void PrintTo(const MenuAction& action, std::ostream* os);

// Each kind of action on its own, as `EXPECT_EQ(action, MenuAction::SetMouseSpeed{0.5})` has it.
void PrintTo(const MenuAction::None& kind, std::ostream* os);
void PrintTo(const MenuAction::StartGame& kind, std::ostream* os);
void PrintTo(const MenuAction::Resume& kind, std::ostream* os);
void PrintTo(const MenuAction::Quit& kind, std::ostream* os);
void PrintTo(const MenuAction::ToggleFullscreen& kind, std::ostream* os);
void PrintTo(const MenuAction::SetRenderScale& kind, std::ostream* os);
void PrintTo(const MenuAction::SetMouseSpeed& kind, std::ostream* os);
void PrintTo(const MenuAction::SetResolution& kind, std::ostream* os);
void PrintTo(const MenuAction::SetUpscale& kind, std::ostream* os);
void PrintTo(const MenuAction::SetAntialias& kind, std::ostream* os);
void PrintTo(const MenuAction::SetMaxFps& kind, std::ostream* os);
void PrintTo(const MenuAction::ToggleAlwaysRun& kind, std::ostream* os);
void PrintTo(const MenuAction::ToggleMusic& kind, std::ostream* os);
void PrintTo(const MenuAction::SaveGame& kind, std::ostream* os);
void PrintTo(const MenuAction::LoadGame& kind, std::ostream* os);

}  // namespace gw
