// gw_make_data OUTDIR: writes the generated data folder (see data_folder.h) into OUTDIR, so
// that the program and its tools can be tried without a copy of the game.
#include <cstdio>
#include <cstdlib>

#include "testkit/data_folder.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gw_make_data OUTDIR\n");
    return 2;
  }
  auto written = gw::testkit::write_data_folder(argv[1]);
  if (!written) {
    std::fprintf(stderr, "gw_make_data: %s: %s\n", argv[1], written.error().message.c_str());
    return 1;
  }
  return 0;
}
