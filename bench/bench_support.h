// What the benchmark programs share besides the copy floor: the statistic they report on a
// shared machine and the profiled data folder of the App benchmarks.
#pragma once

#include <algorithm>
#include <filesystem>
#include <vector>

#include "testkit/scratch.h"

namespace gw::bench {

// The machine may be shared: run with --benchmark_repetitions=N and read the "_min" rows.
inline double fastest(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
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
