// Fixtures for the weapon tests and the firing benchmark: first-person weapon animations
// (QAVs) with and without a fire callback, and a gallery room with targets ahead of the
// player and pickups along the way. Ids and types are plain numbers here.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/map.h"
#include "testkit/rff_writer.h"

namespace gw::testkit {

// Every fixture weapon animation has this many frames of this many ticks.
inline constexpr std::int32_t FIXTURE_QAV_FRAMES = 4;
inline constexpr std::int32_t FIXTURE_QAV_TICKS = 3;
// The frame of a fire animation that carries the callback.
inline constexpr std::int32_t FIXTURE_QAV_FIRE_FRAME = 1;

// Adds QAV entries with these ids, named "W<id>", of FIXTURE_QAV_FRAMES frames; with `fire`,
// frame FIXTURE_QAV_FIRE_FRAME carries callback 1. An id repeated in the list is added once.
void add_weapon_qavs(RffBuilder& rff, const std::vector<std::int32_t>& ids, bool fire,
                     std::int32_t ticks_per_frame = FIXTURE_QAV_TICKS);

// One square room from (0, 0) to (size, size), floor z 0, ceiling z -32768. `targets`
// sprites of the types cycled from `target_types` stand in rows across the far half of the
// room (blocking and hittable, each with an empty X-record when `target_xsprites`, so that
// non-monster types can be shot and broken); `pickups` sprites of the types cycled from
// `pickup_types` (neither blocking nor hittable) lie in a ring of radius 128, within pickup reach,
// around the player start at (size / 8, size / 2), facing +x.
Map gallery(std::int32_t size, int targets, const std::vector<std::int16_t>& target_types,
            int pickups, const std::vector<std::int16_t>& pickup_types,
            bool target_xsprites = false);

}  // namespace gw::testkit
