// The start of every benchmark program: Google Benchmark's own, after the environment variable
// GW_BENCH_SQUARES (4x4, avx2 or avx512), when set, has limited the transpositions to that
// path, so that a processor with a wider one can measure the narrower. Only the benchmark
// programs read it; the shipped program takes the widest path its processor has.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "bench_support.h"
#include "engine/transpose.h"

int main(int argc, char** argv) {
  if (const char* asked = std::getenv("GW_BENCH_SQUARES"); asked != nullptr && *asked != '\0') {
    bool known = false;
    for (const gw::SquarePath path :
         {gw::SquarePath::Narrow4x4, gw::SquarePath::Avx2, gw::SquarePath::Avx512}) {
      if (std::string_view(asked) != gw::bench::square_path_name(path)) continue;
      gw::limit_square_path(path);
      known = true;
    }
    if (!known) {
      std::fprintf(stderr, "GW_BENCH_SQUARES: '%s' is none of 4x4, avx2, avx512\n", asked);
      return 2;
    }
    if (gw::square_path() != gw::square_path_limit()) {
      std::fprintf(stderr, "GW_BENCH_SQUARES: this processor's widest path is %s\n",
                   gw::bench::square_path_name(gw::square_path()));
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::AddCustomContext("square_path", gw::bench::square_path_name(gw::square_path()));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
