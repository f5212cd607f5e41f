// Media tools: MIDI song statistics and rendering, Smacker frames to PNG files, and taking the
// music and movies off a CD image.
#include "gravewick/tools/media_tools.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <new>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/fileio.h"
#include "engine/rff.h"
#include "engine/smk.h"
#include "engine/text.h"
#include "game/resources.h"
#include "gravewick/audio/cdaudio.h"
#include "gravewick/audio/fm.h"
#include "gravewick/audio/midi.h"
#include "gravewick/audio/sequencer.h"
#include "gravewick/screenshot.h"
#include "gravewick/tools/common.h"
#include "gravewick/tools/text_forms.h"

namespace gw {

Bytes concat_samples(std::span<const std::int16_t> samples) {
  Bytes out;
  out.reserve(samples.size() * 2);
  for (std::int16_t s : samples) {
    const auto u = static_cast<std::uint16_t>(s);
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  return out;
}

namespace {

using Clock = std::chrono::steady_clock;

const RffArchive& sound_archive(const Resources& res) {
  if (!res.sounds) stop_tool("SOUNDS.RFF");
  return *res.sounds;
}

bool listed_controller(std::uint8_t number) {
  return number == 7 || number == 11 || (number >= 100 && number <= 127);
}

// The controllers' debug form: {7: [100, 90], 11: [127]}.
std::string controllers_form(const std::map<int, std::vector<int>>& controllers) {
  std::string out = "{";
  bool first = true;
  for (const auto& [number, values] : controllers) {
    if (!first) out += ", ";
    first = false;
    out += fmt::format("{}: {}", number, debug_form(values));
  }
  return out + "}";
}

void print_track(std::size_t index, const MidiTrack& track, bool enabled) {
  std::uint64_t notes = 0;
  std::uint16_t channels = 0;
  std::set<std::tuple<int, int>> programs;
  std::map<int, std::vector<int>> controllers;
  for (const MidiEvent& e : track.events) {
    switch (e.kind) {
      case MidiEventKind::NoteOn:
        ++notes;
        channels |= static_cast<std::uint16_t>(1u << (e.channel & 15));
        break;
      case MidiEventKind::Program:
        programs.emplace(e.channel, e.data1);
        break;
      case MidiEventKind::Controller:
        if (listed_controller(e.data1)) {
          std::vector<int>& values = controllers[e.data1];
          if (std::find(values.begin(), values.end(), e.data2) == values.end())
            values.push_back(e.data2);
        }
        break;
      default:
        break;
    }
  }
  fmt::print("  track {:2}: fm={} end={} notes={} channels={:#06x} programs={} controllers={}\n",
             index, enabled ? 1 : 0, track.end_tick, notes, channels, debug_form(programs),
             controllers_form(controllers));
}

// What a failed disc step reports: the error, after the name of the file it comes from when
// that is the CUE sheet IMAGE or the disc image the sheet names (one missing, unreadable or
// not a CUE sheet). The two are looked at again only once the step has failed.
std::string disc_failure(const std::filesystem::path& image, const Error& error) {
  const auto sheet = parse_cue(image);
  if (!sheet) return fmt::format("{}: {}", path_to_utf8(image), sheet.error().message);
  if (auto disc = DiscImage::open(sheet->image, 0); !disc)
    return fmt::format("{}: {}", path_to_utf8(sheet->image), disc.error().message);
  return error.message;
}

}  // namespace

// midi-info: every song of the sound archive with statistics per track.
void tool_midi_info(const ToolArgs& args) {
  const Resources res = expect_load(load_resources(args.path("DATA")));
  const RffArchive& sounds = sound_archive(res);
  for (const RffEntry& entry : sounds.entries) {
    if (entry.ext != "MID") continue;
    const Bytes bytes = expect_ok(rff_read_entry(sounds, entry));
    const std::string name = entry.full_name();
    auto song = parse_midi(bytes);
    if (!song) {
      fmt::print("{}: {}\n", name, song.error());
      continue;
    }
    fmt::print("{}: division {}, {} tracks\n", name, song->division, song->tracks.size());
    const std::vector<bool> enabled = track_enabled_flags(song->tracks);
    for (std::size_t i = 0; i < song->tracks.size(); ++i)
      print_track(i, song->tracks[i], i < enabled.size() ? enabled[i] : true);
  }
}

// midi-render: one song through the FM synthesiser into a WAV file.
void tool_midi_render(const ToolArgs& args) {
  const Resources res = expect_load(load_resources(args.path("DATA")));
  const RffArchive& sounds = sound_archive(res);
  const Bytes bank_bytes = expect_some(rff_read_by_name(sounds, "GMTIMBRE.TMB"), "GMTIMBRE.TMB");
  const TimbreBank bank = expect_some(parse_timbres(bank_bytes), "bank");
  const std::string song_name = ascii_upper(args.text("SONG")) + ".MID";
  const Bytes song_bytes = expect_some(rff_read_by_name(sounds, song_name), "song");
  MidiSong song = expect_parse(parse_midi(song_bytes));
  const double seconds = args.real("SECONDS");

  // Keep the buffer to what a machine can hold: beyond 2^36 frames the request cannot be met
  // (and the count would not fit the conversion below).
  const double wanted = seconds * 44100.0;
  if (wanted > 68719476736.0)
    stop_tool(fmt::format("invalid SECONDS: \"{}\" (too many samples)", args.text("SECONDS")));
  const std::uint64_t frames =
      (std::isnan(wanted) || wanted <= 0) ? 0 : static_cast<std::uint64_t>(std::trunc(wanted));
  std::vector<std::int16_t> buffer;
  try {
    buffer.assign(static_cast<std::size_t>(frames * 2), 0);
  } catch (const std::bad_alloc&) {
    stop_tool(fmt::format("invalid SECONDS: \"{}\" (not enough memory)", args.text("SECONDS")));
  }

  const auto t0 = Clock::now();
  {
    MidiPlayer player(std::move(song), bank, 44100.0);
    player.render(buffer);
  }
  std::uint32_t peak = 0;
  double sum_sq = 0;
  std::uint64_t clipped = 0;
  for (std::int16_t v : buffer) {
    const auto mag = static_cast<std::uint32_t>(std::abs(static_cast<std::int32_t>(v)));
    peak = std::max(peak, mag);
    sum_sq += static_cast<double>(v) * static_cast<double>(v);
    if (v == 32767 || v == -32767) ++clipped;
  }
  const double rms = buffer.empty() ? 0.0 : std::sqrt(sum_sq / static_cast<double>(buffer.size()));
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0);
  fmt::print(stderr, "rendered {} s in {}: peak {}, rms {:.0f}, clipped samples {}\n",
             real_text(seconds), duration_text(elapsed), peak, rms, clipped);
  expect_write(write_wav(args.path("OUT"), concat_samples(buffer)));
}

// smk-frames: decodes a movie, every EVERY-th frame to a PNG file.
void tool_smk_frames(const ToolArgs& args) {
  Bytes bytes = expect_read(read_file(args.path("FILE"), SMK_FILE_LIMIT));
  SmackerDecoder dec = expect_smacker(open_smacker(std::move(bytes)));
  std::uint64_t every = 30;
  if (args.has("EVERY"))
    if (auto v = parse_int<std::uint64_t>(args.text("EVERY"))) every = *v;
  fmt::print("{}x{} {} frames, {:.1f} ms/frame\n", dec.width, dec.height, dec.frame_count,
             dec.frame_ms);
  std::fflush(stdout);

  const auto t0 = Clock::now();
  std::uint64_t decoded = 0;
  while (expect_with(decode_smacker_frame(dec), "decode")) {
    const std::uint64_t k = decoded++;
    const bool wanted = every == 0 ? k == 0 : k % every == 0;
    if (!wanted) continue;
    // The frame's path must be text: an OUTDIR that is not valid UTF-8 stops the tool.
    if (!is_valid_utf8(args.text("OUTDIR"))) stop_tool("invalid OUTDIR: not valid UTF-8");
    const std::filesystem::path path = args.path("OUTDIR") / fmt::format("f{:04}.png", k);
    expect_ok(save_png(path, static_cast<std::uint32_t>(dec.width),
                       static_cast<std::uint32_t>(dec.height), smacker_frame_pixels(dec)));
  }
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  fmt::print("decoded in {:.0f} ms\n", ms);
}

// extract-cd: the audio tracks into OUTDIR, the movies into the sibling "movie".
void tool_extract_cd(const ToolArgs& args) {
  const std::filesystem::path image = args.path("IMAGE");
  const std::filesystem::path out_dir = args.path("OUTDIR");
  if (auto n = rip_cd_tracks(image, out_dir))
    fmt::print("extracted {} audio tracks\n", *n);
  else
    fmt::print(stderr, "extract failed: {}\n", disc_failure(image, n.error()));
  std::fflush(stdout);
  std::fflush(stderr);

  // "music/" names the same folder as "music".
  std::filesystem::path folder = out_dir;
  if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
  const std::filesystem::path parent = folder.parent_path();
  const std::filesystem::path movie_dir =
      (parent.empty() || parent == folder ? std::filesystem::path(".") : parent) / "movie";
  if (auto files = extract_disc_dir(image, "MOVIE", movie_dir))
    fmt::print("extracted {} cutscene files to {}\n", files->size(),
               generic_path_to_utf8(movie_dir));
  else
    fmt::print(stderr, "no cutscenes extracted: {}\n", disc_failure(image, files.error()));
}

// extract-movies: the movie files of the disc into OUTDIR.
void tool_extract_movies(const ToolArgs& args) {
  const std::filesystem::path image = args.path("IMAGE");
  const std::filesystem::path out_dir = args.path("OUTDIR");
  if (auto files = extract_disc_dir(image, "MOVIE", out_dir))
    fmt::print("extracted: {}\n", fmt::join(*files, ", "));
  else
    fmt::print(stderr, "extract failed: {}\n", disc_failure(image, files.error()));
}

}  // namespace gw
