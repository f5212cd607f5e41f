// The working storage of the monster routines (ai/combat.cpp) that a game state keeps from
// tick to tick: the crowd grid of `dude_step`. It is not saved, and its lists keep their
// capacity, so that steady play allocates nothing there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gw {

// One monster listed in the crowd grid: the next in its cell's chain (-1: none), the position
// it was listed at and its row's radius, rounded up to a float so that an entry takes 16
// bytes (the quick tests with it only ever let more candidates through to the full tests).
struct CrowdNode {
  std::int32_t next = -1;
  std::int32_t x = 0;
  std::int32_t y = 0;
  float radius = 0.0F;
};

// The crowd grid: monsters by cell, in a table of chains (ai/combat.cpp). Its entries are only
// candidates; it is in use while a `CrowdGrid` exists for its game state, and the chains of
// the last use are kept for the next.
struct CrowdData {
  bool active = false;  // a `CrowdGrid` exists
  bool stale = false;
  double widest = 0.0;               // the largest radius listed since the last rebuild
  std::vector<std::int32_t> head;    // per bucket: first sprite
  std::vector<std::uint64_t> used;   // per bucket one bit: its chain is not empty
  std::vector<CrowdNode> node;       // per sprite
  std::vector<std::int32_t> prev;    // per sprite
  std::vector<std::int32_t> bucket;  // per sprite, -1 when not listed
  std::vector<std::size_t> nearby;   // one step's candidates (dude_step)
};

}  // namespace gw
