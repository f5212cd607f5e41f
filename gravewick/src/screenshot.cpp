#include "gravewick/screenshot.h"

#include <fmt/format.h>
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/fileio.h"

namespace gw {

namespace {

// The operating system's error for a file, with what failed and the path in front.
std::unexpected<Error> file_error(std::string_view what, const std::filesystem::path& path,
                                  const Error& cause) {
  return fail(cause.kind, fmt::format("{} {}: {}", what, path_to_utf8(path), cause.message));
}

// Where libpng's error handler leaves its message before it jumps back.
struct PngFailure {
  char message[256];
};

[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  std::snprintf(failure->message, sizeof failure->message, "%s", message);
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// Encodes the image into `file`. libpng reports errors by jumping back to the setjmp below,
// so this function holds only plain values and pointers: no object with a destructor lives
// across the jump. Returns false with the message in `failure`.
bool encode_png(std::FILE* file, png_uint_32 width, png_uint_32 height, const png_byte* rgb,
                PngFailure* failure) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, failure, on_png_error, on_png_warning);
  if (png == nullptr) {
    std::snprintf(failure->message, sizeof failure->message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(failure->message, sizeof failure->message, "out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 3;
  for (png_uint_32 y = 0; y < height; ++y) {
    png_write_row(png, rgb + static_cast<std::size_t>(y) * row_bytes);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

Result<void> save_png_rgb(const std::filesystem::path& path, std::uint32_t width,
                          std::uint32_t height, std::span<const std::uint8_t> rgb) {
  if (width == 0 || height == 0) {
    return fail(ErrorKind::Other, fmt::format("cannot write {}: image size {}x{} is empty",
                                              path_to_utf8(path), width, height));
  }
  const std::size_t pixel_count = rgb.size() / 3;
  if (rgb.size() % 3 != 0 || pixel_count % width != 0 || pixel_count / width != height) {
    return fail(ErrorKind::Other,
                fmt::format("cannot write {}: {} bytes of pixels for a {}x{} image",
                            path_to_utf8(path), rgb.size(), width, height));
  }
  // The picture goes to a temporary file first: a failure leaves no file, or the one that
  // was there before, never a cut-off PNG under the target's name.
  Result<AtomicFile> file = AtomicFile::create(path);
  if (!file) return file_error("cannot create", path, file.error());
  std::setvbuf(file->stream(), nullptr, _IOFBF, 8192);

  PngFailure failure{};
  if (!encode_png(file->stream(), width, height, rgb.data(), &failure)) {
    return fail(ErrorKind::Other, fmt::format("cannot write {}: {}", path_to_utf8(path),
                                              static_cast<const char*>(failure.message)));
  }
  if (auto done = file->commit(); !done) return file_error("cannot write", path, done.error());
  return {};
}

Result<void> save_png(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                      std::span<const std::uint32_t> pixels) {
  if (pixels.size() != std::uint64_t{width} * height) {
    return fail(ErrorKind::Other, fmt::format("cannot write {}: {} pixels for a {}x{} image",
                                              path_to_utf8(path), pixels.size(), width, height));
  }
  std::vector<std::uint8_t> rgb(pixels.size() * 3);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const std::uint32_t v = pixels[i];
    rgb[i * 3 + 0] = static_cast<std::uint8_t>((v >> 16) & 0xFF);
    rgb[i * 3 + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    rgb[i * 3 + 2] = static_cast<std::uint8_t>(v & 0xFF);
  }
  return save_png_rgb(path, width, height, rgb);
}

std::string screenshot_path(const std::filesystem::path& folder) {
  for (int n = 0; n <= 9999; ++n) {
    std::string name = fmt::format("gravewick_{:04}.png", n);
    std::error_code ec;
    const auto st =
        std::filesystem::status(folder.empty() ? std::filesystem::path(name) : folder / name, ec);
    if (ec || !std::filesystem::exists(st)) return name;
  }
  return "gravewick.png";
}

Result<std::string> save_screenshot(std::uint32_t width, std::uint32_t height,
                                    std::span<const std::uint32_t> pixels) {
  std::string name = screenshot_path();
  GW_CHECK(save_png(name, width, height, pixels));
  return name;
}

}  // namespace gw
