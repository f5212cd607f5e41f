// gw_make_data [--demo] OUTDIR: writes the generated data folder (see data_folder.h), or with
// --demo the demo grown from it (see demo_folder.h), into OUTDIR, so that the program and its
// tools can be tried without a copy of the game.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "testkit/data_folder.h"
#include "testkit/demo_folder.h"

int main(int argc, char** argv) {
  const bool demo = argc == 3 && std::string_view(argv[1]) == "--demo";
  if (argc != 2 && !demo) {
    std::fprintf(stderr, "usage: gw_make_data [--demo] OUTDIR\n");
    return 2;
  }
  const char* out = argv[argc - 1];
  auto written = demo ? gw::testkit::write_demo_folder(out) : gw::testkit::write_data_folder(out);
  if (!written) {
    std::fprintf(stderr, "gw_make_data: %s: %s\n", out, written.error().message.c_str());
    return 1;
  }
  return 0;
}
