/*
 * Damages a byte buffer in place with a random number of small edits, each at a place drawn afresh
 * from the current size. The choices come from the caller's generator.
 */
#include "testkit/mutate.h"

#include <algorithm>
#include <cstdint>

namespace gw::testkit {

void mutate_bytes(Bytes& bytes, std::mt19937& rng, const MutateOptions& options) {
  const int edits =
      1 + static_cast<int>(rng() % static_cast<unsigned>(std::max(options.max_edits, 1)));
  for (int e = 0; e < edits && !bytes.empty(); ++e) {
    std::size_t span = bytes.size();
    // Only lowers `span`, so `at` stays inside data shorter than `focus`.
    if (options.focus > 0 && (rng() & 1)) span = std::min(span, options.focus);
    const std::size_t at = rng() % span;
    switch (rng() % 6) {
      case 0:
        bytes[at] = static_cast<std::uint8_t>(rng());
        break;
      case 1:
        bytes[at] = static_cast<std::uint8_t>(bytes[at] ^ (1u << (rng() % 8)));
        break;
      case 2:
        bytes[at] = (rng() & 1) ? 0xFF : 0x00;
        break;
      case 3:
        // `at` = 0 empties the data, which ends the loop.
        bytes.resize(at);
        break;
      case 4:
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), rng() % 8,
                     static_cast<std::uint8_t>(rng()));
        break;
      default:
        // A pair needs a second byte: on the last one this edit changes nothing, yet counts.
        if (at + 1 < bytes.size()) {
          static constexpr std::uint16_t BOUNDARY[] = {0, 1, 0x7FFF, 0x8000, 0xFFFF};
          const std::uint16_t v = BOUNDARY[rng() % 5];
          // Low byte first: 0x7FFF is stored as FF 7F.
          bytes[at] = static_cast<std::uint8_t>(v);
          bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
        }
        break;
    }
  }
}

}  // namespace gw::testkit
