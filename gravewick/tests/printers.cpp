/*
 * Writes configuration records and menu actions as readable text into the stream that GoogleTest
 * passes in. A menu action is a variant, so its printer visits the value held and hands it to the
 * overload for that type, which writes the name and any fields. Both kinds of record share the
 * helpers for resolutions and the functions that turn real numbers and upscale modes into words.
 */
#include "printers.h"

#include <string>
#include <variant>

#include "engine/fileio.h"
#include "engine/text.h"

namespace gw {
// The helpers in a namespace of their own: the file may share its translation unit with test
// files (the ci preset's batches).
namespace printers {

// Native is asked first, so a native resolution shows no size; otherwise 1280 and 720 give
// "1280x720".
std::string resolution_text(const Resolution& r) {
  return r.is_native() ? std::string("native")
                       : std::to_string(r.width()) + "x" + std::to_string(r.height());
}

// A stream prints a bool as 1 or 0 by default.
const char* yes_no(bool b) {
  return b ? "true" : "false";
}

}  // namespace printers

void PrintTo(const ConfigNotRead& not_read, std::ostream* os) {
  *os << "ConfigNotRead{line " << not_read.line << ", error \"" << not_read.error << "\"}";
}

// A start map that is set is printed in quotes, so a map called none differs from no map at all.
// The list is kept by hand: a field left out here would let two unequal configs print the same.
void PrintTo(const Config& c, std::ostream* os) {
  *os << "Config{data_dir \"" << path_to_utf8(c.data_dir) << "\", start_map "
      << (c.start_map ? "\"" + *c.start_map + "\"" : std::string("none")) << ", config_path \""
      << path_to_utf8(c.config_path) << "\", fullscreen " << printers::yes_no(c.fullscreen)
      << ", window " << c.window_width << "x" << c.window_height << ", resolution "
      << printers::resolution_text(c.resolution) << ", render_scale " << real_text(c.render_scale)
      << ", upscale " << upscale_word(c.upscale) << ", antialias " << c.antialias << ", max_fps "
      << c.max_fps << ", mouse_sensitivity " << real_text(c.mouse_sensitivity) << ", invert_mouse "
      << printers::yes_no(c.invert_mouse) << ", always_run " << printers::yes_no(c.always_run)
      << ", sound " << printers::yes_no(c.sound) << ", music " << printers::yes_no(c.music)
      << ", volume " << real_text(c.volume) << ", music_volume " << real_text(c.music_volume)
      << ", skill " << c.skill << ", not_read ";
  // The value is optional and is read only when present.
  if (c.not_read)
    PrintTo(*c.not_read, os);
  else
    *os << "none";
  *os << "}";
}

void PrintTo(const MenuAction& action, std::ostream* os) {
  // The generic lambda is compiled once for each alternative, so overload resolution picks the
  // printer by type.
  std::visit([os](const auto& kind) { PrintTo(kind, os); }, action.kind);
}

void PrintTo(const MenuAction::None&, std::ostream* os) {
  *os << "None";
}
void PrintTo(const MenuAction::StartGame& kind, std::ostream* os) {
  *os << "StartGame{skill " << kind.skill << ", episode " << kind.episode << "}";
}
void PrintTo(const MenuAction::Resume&, std::ostream* os) {
  *os << "Resume";
}
void PrintTo(const MenuAction::Quit&, std::ostream* os) {
  *os << "Quit";
}
void PrintTo(const MenuAction::ToggleFullscreen&, std::ostream* os) {
  *os << "ToggleFullscreen";
}
void PrintTo(const MenuAction::SetRenderScale& kind, std::ostream* os) {
  *os << "SetRenderScale{" << real_text(kind.value) << "}";
}
void PrintTo(const MenuAction::SetMouseSpeed& kind, std::ostream* os) {
  *os << "SetMouseSpeed{" << real_text(kind.value) << "}";
}
// Uses the same text as the config printer, so a chosen resolution and a stored one can be
// compared by eye.
void PrintTo(const MenuAction::SetResolution& kind, std::ostream* os) {
  *os << "SetResolution{" << printers::resolution_text(kind.value) << "}";
}
void PrintTo(const MenuAction::SetUpscale& kind, std::ostream* os) {
  *os << "SetUpscale{" << upscale_word(kind.value) << "}";
}
void PrintTo(const MenuAction::SetAntialias& kind, std::ostream* os) {
  *os << "SetAntialias{" << kind.value << "}";
}
void PrintTo(const MenuAction::SetMaxFps& kind, std::ostream* os) {
  *os << "SetMaxFps{" << kind.value << "}";
}
void PrintTo(const MenuAction::ToggleAlwaysRun&, std::ostream* os) {
  *os << "ToggleAlwaysRun";
}
void PrintTo(const MenuAction::ToggleMusic&, std::ostream* os) {
  *os << "ToggleMusic";
}
void PrintTo(const MenuAction::SaveGame& kind, std::ostream* os) {
  *os << "SaveGame{slot " << kind.slot << "}";
}
// The type name is part of the text, since saving and loading the same slot would otherwise look
// equal.
void PrintTo(const MenuAction::LoadGame& kind, std::ostream* os) {
  *os << "LoadGame{slot " << kind.slot << "}";
}

}  // namespace gw
