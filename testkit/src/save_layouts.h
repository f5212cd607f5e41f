// Saved games in the earlier layouts the program still reads, made from a save in the current
// one (the game's own writer makes that), by the layouts' differences alone:
//
//   offset  width      content
//   22      4          u32 version: 4 now, 3 and 2 before
//   end - 8 - 32 n     the u64 count n of the projectiles' exact positions, then n entries of
//                      a u64 sprite index and three f64: version 3 and 2 hold neither
//   before them 1      the started flag, which version 2 does not hold
#pragma once

#include <cstdint>

#include "engine/bytes.h"

namespace gw::testkit {

// `current`, a whole save of version 4 whose projectile positions number `flights`, as
// version 3 writes the same game: the version set to 3 and the positions taken off its end.
// Empty when `current` is no version 4 save ending in that many positions.
Bytes save_without_flights(ByteSpan current, std::uint64_t flights);

// The same as version 2 writes it: the version set to 2, the positions and the started flag
// taken off its end.
Bytes earlier_layout_save(ByteSpan current, std::uint64_t flights);

}  // namespace gw::testkit
