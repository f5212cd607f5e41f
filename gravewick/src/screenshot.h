// The PNG writer (8-bit RGB, colour type 2) for screenshots and the developer tools, and the
// screenshots' file names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "engine/error.h"

namespace gw {

// Writes `pixels` (width x height 0x00RRGGBB values, row-major, top row first; the top byte
// is ignored) as an RGB PNG file at `path`, replacing a file of that name. Fails when the
// buffer does not hold exactly width x height pixels, when a side is 0, or when the file
// cannot be created or written.
Result<void> save_png(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                      std::span<const std::uint32_t> pixels);

// The same from 3-byte pixels (red, green, blue), width x height x 3 bytes.
Result<void> save_png_rgb(const std::filesystem::path& path, std::uint32_t width,
                          std::uint32_t height, std::span<const std::uint8_t> rgb);

// The first of gravewick_0000.png to gravewick_9999.png that does not exist in `folder`
// (the working folder when empty); a name whose metadata cannot be read counts as free.
// "gravewick.png" when all ten thousand exist. Returns the bare file name.
std::string screenshot_path(const std::filesystem::path& folder = {});

// Writes a frame (width x height 0x00RRGGBB pixels, the viewport without letterbox bars)
// to `screenshot_path()` in the working folder and returns the name written, for the
// "Saved {}" message.
Result<std::string> save_screenshot(std::uint32_t width, std::uint32_t height,
                                    std::span<const std::uint32_t> pixels);

}  // namespace gw
