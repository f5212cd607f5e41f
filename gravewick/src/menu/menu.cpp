#include "gravewick/menu/menu.h"

namespace gw {

const std::array<CreditsLine, 6> CREDITS_LINES{{
    {"GRAVEWICK", 60},
    {"AN OPEN-SOURCE ENGINE FOR THE GAME GLOAM", 71},
    {"WRITTEN FROM SCRATCH IN C++", 82},
    {"GLOAM AND ITS DATA BELONG TO THEIR RIGHTS HOLDERS", 104},
    {"GAME DATA IS LOADED FROM YOUR OWN COPY", 115},
    {"NO ORIGINAL GAME CONTENT IS INCLUDED", 126},
}};

void MenuState::open_paused() {}
bool MenuState::back() {
  return false;
}
void MenuState::push(MenuScreen) {}

MenuContext MenuContext::from_config(const Config&, bool, const std::filesystem::path&) {
  return {};
}
std::vector<std::string> str_labels(std::span<const std::string_view>) {
  return {};
}
std::vector<const Episode*> enabled_episodes(const GameIni&) {
  return {};
}
std::vector<std::string> episode_titles(const GameIni&) {
  return {};
}
std::vector<Resolution> collect_resolutions() {
  return {};
}
Resolution resolution_choices(Resolution current, std::int32_t) {
  return current;
}
std::string format_slot_label(std::uint64_t, const std::optional<std::string>&) {
  return {};
}
std::vector<std::string> slot_label_list(const MenuContext&) {
  return {};
}
std::vector<std::string> menu_items(MenuScreen, const GameIni&, const MenuContext&) {
  return {};
}
MenuAction menu_select(MenuState&, const MenuContext&) {
  return {};
}
MenuAction menu_adjust(MenuState&, std::int32_t, const MenuContext&) {
  return {};
}
MenuAction menu_key_action(MenuState&, SDL_Scancode, const GameIni&, const MenuContext&) {
  return {};
}
bool apply_menu_setting(Config&, const MenuAction&) {
  return false;
}
std::optional<std::string> read_slot_title(const std::filesystem::path&, std::uint64_t) {
  return std::nullopt;
}
std::vector<std::optional<std::string>> collect_slot_titles(const std::filesystem::path&,
                                                            std::uint64_t, std::uint64_t) {
  return {};
}
void draw_menu(const MenuState&, std::span<std::uint32_t>, std::size_t, std::size_t,
               const Resources&, ShadeTableList, double, const MenuContext&) {}

}  // namespace gw
