// Stand-ins for the menu's App operations until the menu's own definitions are linked in;
// those replace these (weak symbols).
#include "gravewick/app/app.h"
#include "gravewick/app/startup.h"

namespace gw {

__attribute__((weak)) void App::menu_key(EventLoop&, KeyCode) {}

__attribute__((weak)) MenuContext MenuContext::capture(const App& app) {
  return MenuContext::from_config(app.config, app.window_is_fullscreen(), saves_dir());
}

}  // namespace gw
