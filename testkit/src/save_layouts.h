// Saved games in the earlier layout the program still reads, made from a save in the current
// one (the game's own writer makes that), by the two layouts' differences alone:
//
//   offset  width  content
//   22      4      u32 version: 3 now, 2 before
//   last    1      the started flag, which version 2 does not hold
#pragma once

#include "engine/bytes.h"

namespace gw::testkit {

// `current`, a whole save of version 3, as version 2 writes the same game: the version set to
// 2 and the started flag taken off its end. Empty when `current` is no version 3 save.
Bytes earlier_layout_save(ByteSpan current);

}  // namespace gw::testkit
