/*
 * Copies the fields of a "fmt " chunk out without judging them, then checks separately whether
 * they describe PCM that can be played, the first failed check giving the reason.
 */
#include "gravewick/audio/wav_format.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace gw {
namespace {

constexpr std::array<std::uint8_t, 14> SUBFORMAT_TAIL = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                         0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

}  // namespace

std::optional<WavFormat> decode_wav_fmt(ByteSpan chunk) {
  if (chunk.size() < WAV_FMT_BYTES) return std::nullopt;
  WavFormat f;
  f.format = load_u16(chunk, 0);
  f.channels = load_u16(chunk, 2);
  f.rate = load_u32(chunk, 4);
  f.block_align = load_u16(chunk, 12);
  f.bits = load_u16(chunk, 14);
  // Goes by length alone, so a chunk of 40 bytes or more sets this whatever its format code is.
  if (chunk.size() >= WAV_FMT_EXTENSIBLE_BYTES) {
    f.extended = true;
    f.subformat = load_u16(chunk, 24);
    f.subformat_known =
        std::equal(SUBFORMAT_TAIL.begin(), SUBFORMAT_TAIL.end(), chunk.begin() + 26);
  }
  return f;
}

std::expected<PcmLayout, std::string> pcm_layout(const WavFormat& f) {
  // The extensible form keeps its real code in the subformat, which counts only with the fixed
  // bytes after it, so those are checked before the code.
  if (f.format == WAVE_FORMAT_EXTENSIBLE) {
    if (!f.extended) return std::unexpected("damaged \"fmt \" chunk (no subformat)");
    if (!f.subformat_known) return std::unexpected("not PCM (unknown subformat)");
    if (f.subformat != WAVE_FORMAT_PCM)
      return std::unexpected(fmt::format("not PCM (subformat {:#06x})", f.subformat));
  } else if (f.format != WAVE_FORMAT_PCM) {
    return std::unexpected(fmt::format("not PCM (format {:#06x})", f.format));
  }
  if (f.channels != 1 && f.channels != 2)
    return std::unexpected(fmt::format("{} channels (mono or stereo play)", f.channels));
  if (f.bits != 8 && f.bits != 16 && f.bits != 24)
    return std::unexpected(fmt::format("{}-bit samples (8, 16 or 24 bits play)", f.bits));
  if (f.rate == 0) return std::unexpected("damaged \"fmt \" chunk (rate 0)");
  PcmLayout layout{f.channels, static_cast<std::uint16_t>(f.bits / 8), f.rate};
  // The depth has passed as 8, 16 or 24, so the division by 8 was exact: stereo at 24 bits needs a
  // block align of 6.
  if (f.block_align != layout.frame_bytes())
    return std::unexpected(fmt::format("damaged \"fmt \" chunk (block align {})", f.block_align));
  return layout;
}

}  // namespace gw
