// Music and movies: midi-info, midi-render, smk-frames, extract-cd, extract-movies.
#pragma once

#include <cstdint>
#include <span>

#include "engine/bytes.h"

namespace gw {

class ToolArgs;

void tool_midi_info(const ToolArgs& args);
void tool_midi_render(const ToolArgs& args);
void tool_smk_frames(const ToolArgs& args);
void tool_extract_cd(const ToolArgs& args);
void tool_extract_movies(const ToolArgs& args);

// The samples as little-endian byte pairs, in order: the PCM data of a WAV file.
Bytes concat_samples(std::span<const std::int16_t> samples);

}  // namespace gw
