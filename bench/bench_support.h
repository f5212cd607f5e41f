// What the benchmark programs share besides the copy floor: the statistic they report on a
// shared machine, the name of the transpositions' path that ran and the profiled data folder
// of the App benchmarks.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/transpose.h"
#include "testkit/scratch.h"

namespace gw::bench {

// The machine may be shared: run with --benchmark_repetitions=N and read the "_min" rows.
inline double fastest(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}

// The path of the transpositions' squares as the programs take and report it:
// GW_BENCH_SQUARES=4x4|avx2|avx512 limits them (bench_main.cpp).
inline const char* square_path_name(SquarePath path) {
  switch (path) {
    case SquarePath::Narrow4x4:
      return "4x4";
    case SquarePath::Avx2:
      return "avx2";
    case SquarePath::Avx512:
      return "avx512";
  }
  return "?";
}
// The label of a benchmark that ran on the current path.
inline std::string square_path_label() {
  return std::string("squares:") + square_path_name(square_path());
}

// A data folder written by `write` into the temp folder's `name`/data, once per call, with
// SDL's dummy drivers (unless the caller named others) and the frame profile on. The working
// folder becomes `name`, where the profile log goes.
template <class Write>
std::filesystem::path profiled_data_folder(const char* name, Write write) {
  testkit::set_env_default("SDL_VIDEODRIVER", "dummy");
  testkit::set_env_default("SDL_AUDIODRIVER", "dummy");
  testkit::set_env("GW_PROFILE", "1");  // the frame records its sections
  const auto dir = std::filesystem::temp_directory_path() / name;
  std::filesystem::create_directories(dir);
  (void)write(dir / "data");
  std::filesystem::current_path(dir);
  return dir / "data";
}

}  // namespace gw::bench
