// The room-over-room links of the sectors: which sector lies through a floor or ceiling and
// the offset that carries a point across. The level builds them; the renderer and the game's
// movement follow them.
#pragma once

#include <cstdint>
#include <optional>

namespace gw {

// A room-over-room link through one plane: the linked sector and the offset that carries a
// point of this sector to the corresponding point of the linked one (add it to x, y, z).
struct RorLink {
  std::int32_t sector = 0;
  double dx = 0.0;
  double dy = 0.0;
  double dz = 0.0;

  bool operator==(const RorLink&) const = default;
};

// The room-over-room links of one sector; absent means no link through that plane.
struct Ror {
  std::optional<RorLink> floor;
  std::optional<RorLink> ceil;

  bool operator==(const Ror&) const = default;
};

}  // namespace gw
