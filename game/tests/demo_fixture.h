// The demo folder's resource set (testkit/demo_folder.h), loaded once per test program, for the
// tests that play the demo's levels.
#pragma once

#include <gtest/gtest.h>

#include <utility>

#include "game/resources.h"
#include "testkit/demo_folder.h"

namespace gw::test {

inline const Resources& demo_resources() {
  static const Resources r = [] {
    auto loaded = load_resources(testkit::shared_demo_folder());
    EXPECT_TRUE(loaded.has_value()) << loaded.error().message;
    return loaded ? std::move(*loaded) : Resources{};
  }();
  return r;
}

}  // namespace gw::test
