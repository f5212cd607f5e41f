// The working storage of explosions (play/damage.cpp) that a game state keeps from tick to
// tick: the stack of chained explosions. It is not saved, and its lists keep their capacity,
// so that steady play allocates nothing there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace gw {

// Chained explosions run from an explicit stack of blasts instead of recursion, in the same
// order recursion would take: a blast set off while another is dealing its damage is dealt
// whole first, then the outer one goes on with its remaining targets. Empty between
// explosions.
struct Blast {
  double radius = 0.0;
  std::int32_t damage = 0;
  std::size_t begin = 0;  // this blast's targets in `targets`
  std::size_t end = 0;
  std::size_t next = 0;
};
struct BlastStack {
  std::vector<Blast> blasts;
  std::vector<std::pair<std::size_t, double>> targets;
  std::vector<std::pair<std::size_t, double>> gathered;
  bool running = false;
};

}  // namespace gw
