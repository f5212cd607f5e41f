// gw_make_data [--demo] OUTDIR: writes the generated data folder (see data_folder.h), or with
// --demo the demo grown from it (see demo_folder.h), into OUTDIR, so that the program and its
// tools can be tried without a copy of the game. --help (or -h) prints the usage.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "testkit/data_folder.h"
#include "testkit/demo_folder.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

constexpr const char* USAGE =
    "usage: gw_make_data [--demo] OUTDIR\n"
    "Writes the generated data folder into OUTDIR, or with --demo the demo grown from it.\n";

// The usage on stderr after what was wrong; exit status 2.
int usage_error(const std::string& what) {
  std::fprintf(stderr, "gw_make_data: %s\n%s", what.c_str(), USAGE);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // Lines end in "\n" alone, as the program's own output does.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  bool demo = false;
  const char* out = nullptr;
  // Every argument is looked at before anything is written: a word that starts with '-' is an
  // option, never the folder.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(USAGE, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
  }
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--demo") {
      demo = true;
    } else if (arg.starts_with('-')) {
      return usage_error("unknown option " + std::string(arg));
    } else if (out != nullptr) {
      return usage_error("one OUTDIR only");
    } else {
      out = argv[i];
    }
  }
  if (out == nullptr) return usage_error("no OUTDIR given");
  auto written = demo ? gw::testkit::write_demo_folder(out) : gw::testkit::write_data_folder(out);
  if (!written) {
    std::fprintf(stderr, "gw_make_data: %s: %s\n", out, written.error().message.c_str());
    return 1;
  }
  return 0;
}
