#include "mutate.h"

#include <algorithm>
#include <cstdint>

namespace gw::testkit {

void mutate_bytes(Bytes& b, std::mt19937& rng, const MutateOptions& options) {
  const int edits =
      1 + static_cast<int>(rng() % static_cast<unsigned>(std::max(options.max_edits, 1)));
  for (int e = 0; e < edits && !b.empty(); ++e) {
    std::size_t span = b.size();
    if (options.focus > 0 && (rng() & 1)) span = std::min(span, options.focus);
    const std::size_t at = rng() % span;
    switch (rng() % 5) {
      case 0:
        b[at] = static_cast<std::uint8_t>(rng());
        break;
      case 1:
        b[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        break;
      case 2:
        b[at] = (rng() & 1) ? 0xFF : 0x00;
        break;
      case 3:
        b.resize(at);
        break;
      default:
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(rng()));
        break;
    }
  }
}

}  // namespace gw::testkit
