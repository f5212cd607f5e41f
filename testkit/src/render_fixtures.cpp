// Renderer fixture tiles, shade tables and PNG files (scenes are in render_scenes.cpp).
#include "testkit/render_fixtures.h"

#include <png.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "engine/fileio.h"

namespace gw::testkit {

namespace {

constexpr std::size_t ROWS = 64;

std::uint32_t darken(std::uint32_t rgb, std::uint32_t row) {
  // Row 0 keeps the full colour and row 63 leaves 1/64 of it: 200 becomes 3. `row` must not exceed
  // 64, or the unsigned difference wraps.
  const std::uint32_t keep = 64 - row;
  const std::uint32_t r = ((rgb >> 16) & 0xFF) * keep / 64;
  const std::uint32_t g = ((rgb >> 8) & 0xFF) * keep / 64;
  const std::uint32_t b = (rgb & 0xFF) * keep / 64;
  return (r << 16) | (g << 8) | b;
}

std::uint32_t ramp(std::uint32_t i, std::uint32_t r0, std::uint32_t g0, std::uint32_t b0,
                   std::uint32_t r1, std::uint32_t g1, std::uint32_t b1) {
  // Dividing by 63 makes both ends exact: i = 0 gives the first colour and i = 63 the second. In
  // between it rounds down: 60 to 200 at i = 21 is (60 * 42 + 200 * 21) / 63 = 106. `i` must stay
  // within 0..63.
  auto mix = [&](std::uint32_t a, std::uint32_t b) { return (a * (63 - i) + b * i) / 63; };
  return (mix(r0, r1) << 16) | (mix(g0, g1) << 8) | mix(b0, b1);
}

// Frees what libpng attached to the image before the struct itself goes, on early error returns as
// well.
struct ImageDeleter {
  void operator()(png_image* image) const {
    png_image_free(image);
    delete image;
  }
};

}  // namespace

Tile coord_tile(std::uint16_t w, std::uint16_t h, std::uint8_t base) {
  Tile t;
  t.width = w;
  t.height = h;
  t.pixels.resize(static_cast<std::size_t>(w) * h);
  for (std::size_t i = 0; i < t.pixels.size(); ++i)
    t.pixels[i] = static_cast<std::uint8_t>(base + i);
  return t;
}

void set_tile(TileSet& tiles, int n, Tile tile) {
  tiles.tiles()[static_cast<std::size_t>(n)] = std::move(tile);
}

Tile solid_tile(std::uint16_t w, std::uint16_t h, std::uint8_t index) {
  Tile t;
  t.width = w;
  t.height = h;
  t.pixels.assign(static_cast<std::size_t>(w) * h, index);
  return t;
}

ShadeTable coding_shade_table(std::uint32_t tag) {
  ShadeTable t{};
  for (std::uint32_t row = 0; row < ROWS; ++row) {
    // The mask keeps a large tag out of the marker bit and the byte above it. Row 5, index 17 and
    // tag 3 give 0x830511, which `decode_colour` takes apart again.
    for (std::uint32_t i = 0; i < 256; ++i) t[row * 256 + i] = coded_colour(row, i, tag & 0x7F);
  }
  return t;
}

CodedTexel decode_colour(std::uint32_t colour) {
  // A coded colour has bit 23 set and an empty top byte; anything else comes back with `coded`
  // false and zero fields.
  if ((colour & 0x800000u) == 0 || (colour >> 24) != 0) return {};
  return {true, (colour >> 16) & 0x7F, (colour >> 8) & 0xFF, colour & 0xFF};
}

ShadeTable viewable_shade_table() {
  std::uint32_t palette[256];
  for (std::uint32_t i = 0; i < 64; ++i) {
    palette[i] = ramp(i, 60, 30, 20, 200, 120, 80);          // browns: bricks
    palette[64 + i] = ramp(i, 20, 50, 20, 120, 200, 110);    // greens: floors
    palette[128 + i] = ramp(i, 30, 60, 160, 190, 220, 255);  // sky blues
    palette[192 + i] = ramp(i, 40, 40, 45, 230, 230, 235);   // greys: ceilings
  }
  ShadeTable t{};
  for (std::uint32_t row = 0; row < ROWS; ++row) {
    for (std::uint32_t i = 0; i < 256; ++i) t[row * 256 + i] = darken(palette[i], row);
  }
  return t;
}

Tile brick_tile(std::uint16_t w, std::uint16_t h, std::uint8_t base) {
  Tile t = solid_tile(w, h, base);
  for (std::size_t c = 0; c < w; ++c) {
    for (std::size_t r = 0; r < h; ++r) {
      const std::size_t course = r / 8;
      // Courses are 8 texels high with mortar in their last row, and bricks are 16 wide. Odd
      // courses shift by half a brick: the upright joints fall at columns 15 and 31 in course 0,
      // but at 7 and 23 in course 1.
      const bool mortar = r % 8 == 7 || (c + (course % 2) * 8) % 16 == 15;
      // Mortar is 8 and brick 40..55 above `base`, so a tile whose base starts a ramp stays inside
      // that ramp of 64.
      const auto shade = static_cast<std::uint8_t>(mortar ? 8 : 40 + (c * 7 + r * 3) % 16);
      t.pixels[c * h + r] = static_cast<std::uint8_t>(base + shade);
    }
  }
  return t;
}

Tile checker_tile(std::uint16_t w, std::uint16_t h, std::uint8_t base) {
  Tile t = solid_tile(w, h, base);
  for (std::size_t c = 0; c < w; ++c) {
    for (std::size_t r = 0; r < h; ++r) {
      // Squares are 8 texels wide. Dark ones take 16..23 above `base` and light ones 48..55, again
      // within one ramp.
      const bool dark = ((c / 8) + (r / 8)) % 2 == 0;
      t.pixels[c * h + r] =
          static_cast<std::uint8_t>(std::size_t{base} + (dark ? 16u : 48u) + (c + r) % 8);
    }
  }
  return t;
}

Tile sky_tile(std::uint16_t w, std::uint16_t h) {
  Tile t = solid_tile(w, h, 128);
  for (std::size_t c = 0; c < w; ++c) {
    for (std::size_t r = 0; r < h; ++r) {
      // A gradient with a band of low hills near the middle row.
      const std::size_t hill = h / 2 + (c * 37 % 11);
      // Above the hills the sky blues brighten downwards from 128. Below the hill line, which lies
      // 0 to 10 rows under the middle, the next line puts greens 74..79 instead.
      std::uint8_t v = static_cast<std::uint8_t>(128 + std::min<std::size_t>(63, r * 63 / h));
      if (r > hill) v = static_cast<std::uint8_t>(64 + 10 + (c + r) % 6);
      t.pixels[c * h + r] = v;
    }
  }
  return t;
}

Result<void> write_png(const std::filesystem::path& path, std::size_t width, std::size_t height,
                       std::span<const std::uint32_t> pixels) {
  // The width limit keeps the row stride of 3 * width within the signed 32-bit value that libpng
  // takes.
  if (width == 0 || height == 0 || pixels.size() < width * height || width > 0x7FFFFFFF / 3 ||
      height > 0x7FFFFFFF) {
    return fail(ErrorKind::Other, "PNG size does not match its pixels");
  }
  std::vector<std::uint8_t> rgb(width * height * 3);
  for (std::size_t i = 0; i < width * height; ++i) {
    rgb[i * 3 + 0] = static_cast<std::uint8_t>(pixels[i] >> 16);
    rgb[i * 3 + 1] = static_cast<std::uint8_t>(pixels[i] >> 8);
    rgb[i * 3 + 2] = static_cast<std::uint8_t>(pixels[i]);
  }
  // The simplified API reports failures by its return value; it never jumps out of here.
  std::unique_ptr<png_image, ImageDeleter> image(new png_image{});
  image->version = PNG_IMAGE_VERSION;
  image->width = static_cast<png_uint_32>(width);
  image->height = static_cast<png_uint_32>(height);
  image->format = PNG_FORMAT_RGB;
  FilePtr file = open_file(path, "wb");
  if (!file) return fail(ErrorKind::Other, "cannot write PNG: cannot create " + path_to_utf8(path));
  if (png_image_write_to_stdio(image.get(), file.get(), 0, rgb.data(),
                               static_cast<png_int_32>(width * 3), nullptr) == 0) {
    return fail(ErrorKind::Other, std::string("cannot write PNG: ") + image->message);
  }
  // Buffered data may reach the disk only at the close, so its result counts as part of the write.
  // `release` hands the file over first, so that `FilePtr` does not close it a second time.
  if (std::fclose(file.release()) != 0) return fail(ErrorKind::Other, "cannot write PNG");
  return {};
}

Result<PngImage> read_png(const std::filesystem::path& path) {
  std::unique_ptr<png_image, ImageDeleter> image(new png_image{});
  image->version = PNG_IMAGE_VERSION;
  FilePtr file = open_file(path, "rb");
  if (!file)
    return fail(ErrorKind::InvalidData, "cannot read PNG: cannot open " + path_to_utf8(path));
  if (png_image_begin_read_from_stdio(image.get(), file.get()) == 0) {
    return fail(ErrorKind::InvalidData, std::string("cannot read PNG: ") + image->message);
  }
  // Set between the two read calls: the first one fills in the file's own format, and the second
  // converts to the one asked for here. With no background given, transparent pixels blend onto
  // `rgb`, which starts as zeros, so onto black.
  image->format = PNG_FORMAT_RGB;
  const std::size_t w = image->width;
  const std::size_t h = image->height;
  // Checked before the allocation, whose size comes from the file's header.
  if (w == 0 || h == 0 || w > (1u << 16) || h > (1u << 16)) {
    return fail(ErrorKind::InvalidData, "PNG too large for a test picture");
  }
  std::vector<std::uint8_t> rgb(w * h * 3);
  if (png_image_finish_read(image.get(), nullptr, rgb.data(), static_cast<png_int_32>(w * 3),
                            nullptr) == 0) {
    return fail(ErrorKind::InvalidData, std::string("cannot read PNG: ") + image->message);
  }
  PngImage out{w, h, std::vector<std::uint32_t>(w * h)};
  for (std::size_t i = 0; i < w * h; ++i) {
    out.pixels[i] =
        (std::uint32_t{rgb[i * 3]} << 16) | (std::uint32_t{rgb[i * 3 + 1]} << 8) | rgb[i * 3 + 2];
  }
  return out;
}

RenderScene RenderFixture::scene() const {
  return RenderScene{
      .sectors = map.sectors,
      .walls = map.walls,
      .sprites = sprites,
      .tiles = tiles,
      .shade_tables = shade_tables,
      .sky_offsets = map.sky_offsets,
      .voxels = voxels,
      .rors = rors,
      .sky_bits = map.sky_bits,
      .visibility = map.visibility,
      .clock = clock,
  };
}

FrameCopy render_copy(const RenderFixture& f, const Camera& camera, std::size_t w, std::size_t h,
                      std::size_t threads) {
  // The limit holds for as long as this object lives, so it is declared outside the `if` and lasts
  // until the frame is done. With `threads` 0 it stays empty and changes nothing.
  std::optional<tbb::global_control> limit;
  if (threads > 0) limit.emplace(tbb::global_control::max_allowed_parallelism, threads);
  Renderer r(w, h);
  r.transpose = false;
  render_frame(r, f.scene(), camera);
  // The buffers are copied because the renderer ends with this function.
  return {r.colour, r.depth, r.plane_ids, r.stats};
}

bool same_frame_bits(const FrameCopy& a, const FrameCopy& b) {
  // The depth sizes must match before `memcmp` reads both. Comparing bytes tells 0.0 from -0.0 and
  // lets a NaN equal the same NaN, which `==` on floats would not. The stats take no part.
  return a.colour == b.colour && a.plane_ids == b.plane_ids && a.depth.size() == b.depth.size() &&
         std::memcmp(a.depth.data(), b.depth.data(), a.depth.size() * sizeof(float)) == 0;
}

}  // namespace gw::testkit
