// The renderer's frame driver: buffers, view parameters, the shared drawing rules, the
// parallel column pass and the transposition into the row-major frame.
#include "engine/render.h"

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <numbers>

#include "engine/numeric.h"
#include "engine/render/column.h"
#include "engine/render/sprites.h"
#include "engine/transpose.h"

namespace gw {

namespace {

constexpr std::size_t SHADE_TABLE_COLOURS = 64 * 256;
constexpr float INF = std::numeric_limits<float>::infinity();
// Pixels of one cache line.
constexpr std::size_t LINE_PIXELS = 16;
// A thread's share of the column buffers above this many bytes is drawn through cached
// columns and streamed past the caches (see `stream_columns`): twice a large second-level
// cache.
constexpr std::size_t STREAM_SHARE_BYTES = std::size_t{4} << 20;
// Room each column's list of the planes it shows starts with: a column that sees more planes
// than it ever has grows its own list, which in play would otherwise happen in a frame.
constexpr std::size_t PLANE_LIST_ROOM = 16;

double elapsed_ms(std::chrono::steady_clock::time_point a,
                  std::chrono::steady_clock::time_point b) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(b - a).count();
  const auto whole = ns / 1'000'000'000;
  const auto rest = ns % 1'000'000'000;
  return (static_cast<double>(whole) + static_cast<double>(rest) / 1e9) * 1000.0;
}

// Empties a buffer and gives its memory back.
template <class T>
void release(std::vector<T>& v) {
  std::vector<T>().swap(v);
}

std::size_t clamp_side(std::size_t v) {
  return std::clamp<std::size_t>(v, 1, MAX_RENDER_SIDE);
}

void reset_visited(Renderer& r, std::size_t sectors) {
  if (r.visited.size() != sectors) {
    r.visited = std::vector<std::atomic<std::uint8_t>>(sectors);
  }
  for (auto& v : r.visited) v.store(0, std::memory_order_relaxed);
}

// Asks for every cache line of column x's colour and depth (16 values a line) to be
// fetched for writing. Issued for the next column while one is drawn: without it the
// column pass waits on those lines.
void prefetch_column(const Renderer& r, std::size_t x) {
  const std::uint32_t* c = r.colour.data() + x * r.height;
  const float* d = r.depth.data() + x * r.height;
  for (std::size_t y = 0; y < r.height; y += 16) {
    __builtin_prefetch(c + y, 1);
    __builtin_prefetch(d + y, 1);
  }
}

// Copies n values of 4 bytes past the caches where it can: a whole column is written once
// and not read again in the column pass, and stores that skip the caches need not fetch the
// lines they replace. The caller ends its run of copies with `end_stream_copies`.
template <class T>
void stream_copy(T* dst, const T* src, std::size_t n) {
  static_assert(sizeof(T) == 4);
#if defined(__SSE2__)
  std::size_t i = 0;
  for (; i < n && reinterpret_cast<std::uintptr_t>(dst + i) % 16 != 0; ++i) dst[i] = src[i];
  for (; i + 4 <= n; i += 4) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
  }
  for (; i < n; ++i) dst[i] = src[i];
#else
  std::memcpy(dst, src, n * sizeof(T));
#endif
}

// Orders the streamed stores before whatever follows, as other threads read the buffers.
void end_stream_copies() {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

// Whether whole columns are copied into each buffer past the caches.
struct ColumnStreams {
  bool colour = false;
  bool depth = false;
};

// Columns [x0, x1) of a frame at most WrittenRows::MAX_ROWS high, each drawn into a column
// on the stack, which stays in the first-level cache, and then copied into the renderer's
// buffers in long runs (past the caches as `stream` says): drawn straight into the buffers,
// the column's scattered spans wait on memory. Rows the walk leaves unwritten keep the
// buffers' values, as they do when drawn straight. The colours are drawn into `stage`: one
// column reused (`pitch` 0), or each column x kept at (x - x0) * pitch, where it ends up the
// same as in `colour`. `after_column` (x) is called as each column is done. The caller ends
// the run of streamed copies.
template <class AfterColumn>
void render_columns_in_cache(const FrameContext& ctx, Renderer& r, std::size_t x0, std::size_t x1,
                             ColumnStreams stream, std::uint32_t* stage, std::size_t pitch,
                             AfterColumn&& after_column) {
  const std::size_t h = r.height;
  std::array<float, WrittenRows::MAX_ROWS> depth;  // rows are written before read
  WrittenRows written;
  for (std::size_t x = x0; x != x1; ++x) {
    written.clear(h);
    const std::span<std::uint32_t> colour(stage + (x - x0) * pitch, h);
    ColumnPieces pieces{
        x,
        colour,
        std::span(depth).first(h),
        std::span(r.plane_ids).subspan(x * h, h),
        r.masked_spans[x],
        r.plane_lists[x],
        &written,
    };
    render_column(ctx, pieces);
    std::uint32_t* colour_out = r.colour.data() + x * h;
    float* depth_out = r.depth.data() + x * h;
    if (written.all(h)) {
      if (stream.colour) {
        stream_copy(colour_out, colour.data(), h);
      } else {
        std::memcpy(colour_out, colour.data(), h * sizeof(std::uint32_t));
      }
      if (stream.depth) {
        stream_copy(depth_out, depth.data(), h);
      } else {
        std::memcpy(depth_out, depth.data(), h * sizeof(float));
      }
    } else {
      for (std::size_t y = 0; y < h; ++y) {
        if (!written.is_written(y)) {
          colour[y] = colour_out[y];
          continue;
        }
        colour_out[y] = colour[y];
        depth_out[y] = depth[y];
      }
    }
    after_column(x);
  }
}

// Which buffers the column pass streams its columns into: both when each thread's share of
// the colours and depths is too large to stay in its core's caches until the frame's later
// passes read it (the row-major copy reads the colours from the columns on the stack).
// A share that stays in the caches is drawn straight into the buffers, which measured
// faster there than the cached columns and their copies.
ColumnStreams stream_columns(const Renderer& r) {
  const auto limit =
      tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
  const auto arena = static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
  const std::size_t threads = std::max<std::size_t>(1, std::min(limit, arena));
  const std::size_t share = r.width * r.height * (sizeof(std::uint32_t) + sizeof(float)) / threads;
  const bool large = share > STREAM_SHARE_BYTES;
  return {large, large};
}

// Where a frame's row-major copy goes: `pixels` is null when it makes none.
struct RowMajorDest {
  std::uint32_t* pixels = nullptr;
  std::size_t stride = 0;
};

// The shared transposition steps take a mask for each pixel; the frame keeps every bit.
constexpr std::uint32_t EVERY_BIT = 0xFFFFFFFFu;

RowMajorDest row_major_dest(Renderer& r) {
  if (r.transpose) return {r.frame.data(), r.width};
  return {};
}

// The columns of a frame in blocks whose part of each destination row is one cache line of
// the destination (16 pixels), except the blocks at the two edges: block b holds the columns
// [16 b - shift, 16 b + 16 - shift), where `shift` is column 0's place in its line.
struct ColumnBlocks {
  std::size_t width = 0;
  std::size_t shift = 0;
  // Every row of the destination starts at the same place in a line, so the inner blocks'
  // rows are whole lines.
  bool whole_lines = false;

  ColumnBlocks(std::size_t w, const RowMajorDest& dest) : width(w) {
    const auto at = reinterpret_cast<std::uintptr_t>(dest.pixels);
    shift = at % (LINE_PIXELS * sizeof(std::uint32_t)) / sizeof(std::uint32_t);
    whole_lines = at % sizeof(std::uint32_t) == 0 && dest.stride % LINE_PIXELS == 0;
  }
  std::size_t count() const { return (width + shift + LINE_PIXELS - 1) / LINE_PIXELS; }
  RowRange columns(std::size_t b) const {
    const std::size_t first = b * LINE_PIXELS;
    return {first > shift ? first - shift : 0, std::min(width, first + LINE_PIXELS - shift)};
  }
  // Whether block b's rows are whole lines of the destination.
  bool whole(std::size_t b) const {
    const RowRange c = columns(b);
    return whole_lines && c.end - c.begin == LINE_PIXELS;
  }
};

// Copies rows `rows` of columns [x0, x1) into `dest`; `cols` holds those columns one after
// another, `pitch` pixels apart, column x0 first.
void copy_rows_plain(const std::uint32_t* cols, std::size_t pitch, const RowMajorDest& dest,
                     std::size_t x0, std::size_t x1, RowRange rows) {
  for (std::size_t y = rows.begin; y < rows.end; ++y) {
    std::uint32_t* row = dest.pixels + y * dest.stride;
    for (std::size_t x = x0; x < x1; ++x) row[x] = cols[(x - x0) * pitch + y];
  }
}

#if defined(__SSE2__)
// Rows [y0, y1) (a multiple of 4 apart) of a block of 16 columns whose rows are whole lines
// of `dest`, four rows at a time in 4 x 4 squares: four loads of four rows of one column, a
// register transpose, four rows of four columns; past the caches with `Stream`.
template <bool Stream>
void copy_block_squares(const std::uint32_t* cols, std::size_t pitch, const RowMajorDest& dest,
                        std::size_t x0, std::size_t y0, std::size_t y1) {
  const __m128i mask = _mm_set1_epi32(static_cast<int>(EVERY_BIT));
  const std::size_t w = dest.stride;
  for (std::size_t y = y0; y < y1; y += 4) {
    std::uint32_t* d = dest.pixels + y * w + x0;
    __m128i out[4][4];  // [row][quarter of the line]
    for (std::size_t q = 0; q < 4; ++q) {
      __m128i rows[4];
      load_transposed_4x4(cols + 4 * q * pitch + y, pitch, mask, rows);
      for (std::size_t k = 0; k < 4; ++k) out[k][q] = rows[k];
    }
    // Each row's line is stored whole before the next, which streamed stores need to leave
    // as whole lines.
    for (std::size_t k = 0; k < 4; ++k) {
      auto* line = reinterpret_cast<__m128i*>(d + k * w);
      for (std::size_t q = 0; q < 4; ++q) {
        if constexpr (Stream) {
          _mm_stream_si128(line + q, out[k][q]);
        } else {
          _mm_store_si128(line + q, out[k][q]);
        }
      }
    }
  }
}

// Rows `rows` (a multiple of 4 of them) of columns [x0, x1) (a multiple of 4 of them) into
// `dest`, in 4 x 4 squares: four loads of four rows of one column, a register transpose, four
// stores of four columns of one row. `cols` holds the columns one after another, `pitch`
// pixels apart, column x0 first.
void transpose_squares(const std::uint32_t* cols, std::size_t pitch, const RowMajorDest& dest,
                       RowRange rows, std::size_t x0, std::size_t x1) {
  const __m128i mask = _mm_set1_epi32(static_cast<int>(EVERY_BIT));
  const std::size_t w = dest.stride;
  for (std::size_t y = rows.begin; y < rows.end; y += 4) {
    for (std::size_t x = x0; x < x1; x += 4) {
      __m128i out[4];
      load_transposed_4x4(cols + (x - x0) * pitch + y, pitch, mask, out);
      store_rows_4x4(dest.pixels + y * w + x, w, out);
    }
  }
}
#endif

// Rows `rows` of columns [x0, x1) into `dest`, in 4 x 4 squares where they fit; `cols` holds
// the columns one after another, `pitch` pixels apart, column x0 first.
void copy_columns(const std::uint32_t* cols, std::size_t pitch, const RowMajorDest& dest,
                  std::size_t x0, std::size_t x1, RowRange rows) {
#if defined(__SSE2__)
  const std::size_t xs = x0 + (x1 - x0) / 4 * 4;
  const RowRange squares{rows.begin, rows.begin + (rows.end - rows.begin) / 4 * 4};
  transpose_squares(cols, pitch, dest, squares, x0, xs);
  copy_rows_plain(cols, pitch, dest, x0, xs, {squares.end, rows.end});
  cols += (xs - x0) * pitch;
  x0 = xs;
#endif
  copy_rows_plain(cols, pitch, dest, x0, x1, rows);
}

// Rows `rows` of a block of 16 columns whose rows are whole lines of `dest`.
void copy_block_rows(const std::uint32_t* cols, std::size_t pitch, const RowMajorDest& dest,
                     std::size_t x0, RowRange rows, bool stream) {
  const SquarePath path = square_path();
  if (path == SquarePath::Avx512) {
    const std::size_t squares = (rows.end - rows.begin) / LINE_PIXELS;
    transpose_16_columns(cols + rows.begin, pitch, dest.pixels + rows.begin * dest.stride + x0,
                         dest.stride, squares, EVERY_BIT, stream);
    rows.begin += squares * LINE_PIXELS;
  } else if (path == SquarePath::Avx2) {
    const std::size_t n = (rows.end - rows.begin) / 4 * 4;
    transpose_column_blocks_avx2(cols + rows.begin, pitch,
                                 dest.pixels + rows.begin * dest.stride + x0, dest.stride, n, 1,
                                 EVERY_BIT, stream);
    rows.begin += n;
  }
#if defined(__SSE2__)
  const std::size_t squares_end = rows.begin + (rows.end - rows.begin) / 4 * 4;
  if (stream) {
    copy_block_squares<true>(cols, pitch, dest, x0, rows.begin, squares_end);
  } else {
    copy_block_squares<false>(cols, pitch, dest, x0, rows.begin, squares_end);
  }
  copy_rows_plain(cols, pitch, dest, x0, x0 + LINE_PIXELS, {squares_end, rows.end});
#else
  (void)stream;
  copy_rows_plain(cols, pitch, dest, x0, x0 + LINE_PIXELS, rows);
#endif
}

// Copies rows `rows` of block b into `dest`; `cols` holds the block's columns one after
// another, `pitch` pixels apart.
void copy_block(const std::uint32_t* cols, std::size_t pitch, const RowMajorDest& dest,
                const ColumnBlocks& blocks, std::size_t b, RowRange rows, bool stream) {
  if (rows.end <= rows.begin) return;
  const RowRange c = blocks.columns(b);
  if (blocks.whole(b)) {
    copy_block_rows(cols, pitch, dest, c.begin, rows, stream);
  } else {
    copy_columns(cols, pitch, dest, c.begin, c.end, rows);
  }
}

// Whether the column pass draws through cached columns (`render_columns_in_cache`).
bool cached_columns(const Renderer& r, ColumnStreams stream) {
  return r.height <= WrittenRows::MAX_ROWS && stream.depth;
}

// Whether a frame with a row-major copy makes it during its two passes, from the columns
// drawn on the stack: always where the 16 x 16 squares run, and where they do not, when the
// buffers are streamed (each thread's share is far larger than its caches). Otherwise the
// copy is a pass of its own after the sprite pass, which measured as fast there (with the
// 8 x 8 squares too) and spares the sprite pass its copies.
bool fused_copy(const Renderer& r, ColumnStreams stream) {
  return r.height <= WrittenRows::MAX_ROWS && (stream.depth || square_path() == SquarePath::Avx512);
}

// Columns [x0, x1) of the column pass without a row-major copy made during it.
void draw_columns(const FrameContext& ctx, Renderer& r, std::size_t x0, std::size_t x1,
                  ColumnStreams stream) {
  const std::size_t h = r.height;
  if (cached_columns(r, stream)) {
    std::array<std::uint32_t, WrittenRows::MAX_ROWS> stage;
    render_columns_in_cache(ctx, r, x0, x1, stream, stage.data(), 0, [](std::size_t) {});
    if (stream.colour || stream.depth) end_stream_copies();
    return;
  }
  for (std::size_t x = x0; x != x1; ++x) {
    ColumnPieces pieces{
        x,
        std::span(r.colour).subspan(x * h, h),
        std::span(r.depth).subspan(x * h, h),
        std::span(r.plane_ids).subspan(x * h, h),
        r.masked_spans[x],
        r.plane_lists[x],
    };
    if (x + 1 < x1) prefetch_column(r, x + 1);
    render_column(ctx, pieces);
  }
}

// Blocks [b0, b1) of the column pass through cached columns with the row-major copy: each
// block is copied into `dest` from its columns on the stack, past the caches when the
// buffers are streamed too. The copy of one block is spread over the drawing of the next, a
// slice of its rows after each column, so that the frame's lines leave at the pace the
// columns are drawn instead of in bursts that stall the core.
void draw_blocks(const FrameContext& ctx, Renderer& r, const ColumnBlocks& blocks,
                 const RowMajorDest& dest, std::size_t b0, std::size_t b1, ColumnStreams stream) {
  const std::size_t h = r.height;
  // Two blocks of cached columns: the one drawn and the one being copied. Each column starts
  // on a line, so that the squares read whole lines.
  alignas(64) std::array<std::uint32_t, 2 * LINE_PIXELS * WrittenRows::MAX_ROWS> stages;
  const std::size_t pitch = (h + LINE_PIXELS - 1) / LINE_PIXELS * LINE_PIXELS;
  // Rows of the last block copied after each column: whole squares (of 16 rows where the wide
  // squares run, of 4 elsewhere) in every slice but the last, and enough that 16 slices cover
  // the height.
  const std::size_t square = square_path() == SquarePath::Avx512 ? LINE_PIXELS : 4;
  const std::size_t step = ((h + LINE_PIXELS - 1) / LINE_PIXELS + square - 1) / square * square;
  std::size_t pending = 0;
  const std::uint32_t* pending_cols = nullptr;
  std::size_t next_row = h;  // nothing pending
  const auto copy_until = [&](std::size_t row) {
    const std::size_t end = std::min(row, h);
    if (next_row >= end) return;
    copy_block(pending_cols, pitch, dest, blocks, pending, {next_row, end}, stream.colour);
    next_row = end;
  };
  const auto after_column = [&](std::size_t) { copy_until(next_row + step); };
  for (std::size_t b = b0; b != b1; ++b) {
    const RowRange c = blocks.columns(b);
    std::uint32_t* stage = stages.data() + (b - b0) % 2 * LINE_PIXELS * pitch;
    render_columns_in_cache(ctx, r, c.begin, c.end, stream, stage, pitch, after_column);
    copy_until(h);
    pending = b;
    pending_cols = stage;
    next_row = 0;
  }
  copy_until(h);
  end_stream_copies();
}

// Copies rows `rows` of every column into `dest`, in blocks of 16 columns: each row of a
// block is one cache line of the frame, each column a short run of the column buffer.
void transpose_rows(const Renderer& r, const RowMajorDest& dest, RowRange rows) {
  const std::uint32_t* src = r.colour.data();
  const std::size_t w = r.width;
  const std::size_t h = r.height;
  std::size_t x0 = 0;
#if defined(__SSE2__)
  const RowRange squares{rows.begin, rows.begin + (rows.end - rows.begin) / 4 * 4};
  for (; x0 + LINE_PIXELS <= w; x0 += LINE_PIXELS) {
    // The next block's runs, fetched while this one is copied.
    const std::size_t next_end = std::min(w, x0 + 2 * LINE_PIXELS);
    for (std::size_t x = x0 + LINE_PIXELS; x < next_end; ++x) {
      for (std::size_t y = rows.begin; y < rows.end; y += 16) __builtin_prefetch(src + x * h + y);
    }
    transpose_squares(src + x0 * h, h, dest, squares, x0, x0 + LINE_PIXELS);
    copy_rows_plain(src + x0 * h, h, dest, x0, x0 + LINE_PIXELS, {squares.end, rows.end});
  }
#endif
  for (; x0 < w; x0 += LINE_PIXELS) {
    copy_rows_plain(src + x0 * h, h, dest, x0, std::min(w, x0 + LINE_PIXELS), rows);
  }
}

// The row-major copy in 16 x 16 squares, or in 8 x 8 ones on the AVX2 path: the blocks of
// columns whose rows are whole lines of `dest` are copied down their whole height, each column
// read in runs and each row written a line at a time; the edge blocks and the rows below the
// last square in 4 x 4 squares.
void transpose_frame_wide(const Renderer& r, const RowMajorDest& dest, SquarePath path) {
  const std::size_t h = r.height;
  const std::uint32_t* src = r.colour.data();
  const ColumnBlocks blocks(r.width, dest);
  const std::size_t squares = h / LINE_PIXELS;
  const std::size_t rows = path == SquarePath::Avx512 ? squares * LINE_PIXELS : h / 4 * 4;
  const RowRange below{rows, h};
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, blocks.count()),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t b = range.begin(); b != range.end(); ++b) {
                        const RowRange c = blocks.columns(b);
                        const std::uint32_t* cols = src + c.begin * h;
                        if (!blocks.whole(b)) {
                          copy_columns(cols, h, dest, c.begin, c.end, {0, h});
                          continue;
                        }
                        if (path == SquarePath::Avx512) {
                          transpose_16_columns(cols, h, dest.pixels + c.begin, dest.stride, squares,
                                               EVERY_BIT, false);
                        } else {
                          transpose_column_blocks_avx2(cols, h, dest.pixels + c.begin, dest.stride,
                                                       rows, 1, EVERY_BIT, false);
                        }
                        copy_columns(cols, h, dest, c.begin, c.end, below);
                      }
                    });
}

// The row-major copy as a pass of its own, in chunks of TRANSPOSE_CHUNK_ROWS rows.
void transpose_frame(const Renderer& r, const RowMajorDest& dest) {
  const std::size_t h = r.height;
  const SquarePath path = square_path();
  if (path != SquarePath::Narrow4x4) {
    transpose_frame_wide(r, dest, path);
    return;
  }
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, transpose_chunk_count(h)),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t c = range.begin(); c != range.end(); ++c) {
                        transpose_rows(r, dest, transpose_chunk_rows(h, c));
                      }
                    });
}

}  // namespace

// ---- Renderer ----

Renderer::Renderer(std::size_t new_width, std::size_t new_height)
    : scratch(std::make_unique<FrameScratch>()) {
  // width and height start at 0, which no request can equal: the buffers are always made.
  resize(new_width, new_height);
}

Renderer::~Renderer() = default;
Renderer::Renderer(Renderer&&) noexcept = default;
Renderer& Renderer::operator=(Renderer&&) noexcept = default;

void Renderer::resize(std::size_t new_width, std::size_t new_height) {
  new_width = clamp_side(new_width);
  new_height = clamp_side(new_height);
  if (new_width == width && new_height == height) return;
  const std::size_t n = new_width * new_height;  // at most 2^28: cannot overflow size_t
  // No size until every buffer has the new one.
  width = 0;
  height = 0;
  try {
    frame.assign(n, 0);
    colour.assign(n, 0);
    depth.assign(n, INF);
    plane_ids.assign(n, 0);
    masked_spans.assign(new_width, {});
    plane_lists.assign(new_width, {});
    for (auto& l : plane_lists) l.reserve(PLANE_LIST_ROOM);
  } catch (const std::bad_alloc&) {
    // Whatever was allocated goes back, so that the caller can take a smaller size.
    release(frame);
    release(colour);
    release(depth);
    release(plane_ids);
    release(masked_spans);
    release(plane_lists);
    throw;
  }
  width = new_width;
  height = new_height;
}

std::size_t transpose_chunk_count(std::size_t height) {
  return (height + TRANSPOSE_CHUNK_ROWS - 1) / TRANSPOSE_CHUNK_ROWS;
}

RowRange transpose_chunk_rows(std::size_t height, std::size_t chunk) {
  const std::size_t begin = std::min(height, chunk * TRANSPOSE_CHUNK_ROWS);
  return {begin, std::min(height, begin + TRANSPOSE_CHUNK_ROWS)};
}

// ---- View parameters ----

VerticalView vertical_view(double height, double y_stretch, double horiz) {
  return {.horizon_row = height * 0.5 - height * horiz / 200.0,
          .focal_y = y_stretch * height * 2.0 / 3.0};
}

ViewParams make_view_params(std::size_t width, std::size_t height, double y_stretch,
                            const Camera& camera) {
  ViewParams v;
  make_view_params(v, width, height, y_stretch, camera);
  return v;
}

void make_view_params(ViewParams& v, std::size_t width, std::size_t height, double y_stretch,
                      const Camera& camera) {
  v.width = width;
  v.height = height;
  const double h = static_cast<double>(height);
  v.focal_x = h * 2.0 / 3.0;
  const VerticalView vertical = vertical_view(h, y_stretch, camera.horiz);
  v.focal_y = vertical.focal_y;
  v.horizon_row = vertical.horizon_row;
  const double a = camera.ang * 2.0 * std::numbers::pi / 2048.0;
  v.cos = std::cos(a);
  v.sin = std::sin(a);
  v.row_slope.resize(height);
  v.row_inverse.resize(height);
  for (std::size_t y = 0; y < height; ++y) {
    const double s = (static_cast<double>(y) + 0.5 - v.horizon_row) / v.focal_y * 16.0;
    v.row_slope[y] = s;
    v.row_inverse[y] = std::abs(s) < 1e-12 ? 0.0 : 1.0 / s;
  }
}

// ---- Shared drawing rules ----

const std::uint32_t* shade_table_for(const RenderScene& scene, std::uint32_t pal) {
  const auto& tables = scene.shade_tables;
  auto usable = [&](std::size_t i) {
    return i < tables.size() && tables[i].has_value() &&
           std::size(*tables[i]) >= SHADE_TABLE_COLOURS;
  };
  if (usable(pal)) return std::data(*tables[pal]);
  if (usable(0)) return std::data(*tables[0]);
  return nullptr;
}

double sector_visibility(std::int32_t visibility, std::uint8_t sector_byte) {
  double v = static_cast<double>(visibility);
  if (sector_byte != 0) {
    v = v * static_cast<double>((sector_byte + 16) % 256) * 0.0625;
  }
  return v;
}

std::int32_t animate_picnum(const TileSet& tiles, std::int32_t picnum, std::int32_t clock) {
  if (picnum < 0) return picnum;
  const PicAnm& a = tiles.get(picnum).picanm;
  const std::int32_t f = a.frames;
  if (f == 0 || a.anim_type == 0) return picnum;
  const std::int32_t e = clock >> (a.speed & 31);
  std::int32_t offset = 0;
  switch (a.anim_type) {
    case 1: {
      const std::int32_t m = e % (2 * f);
      offset = m < f ? m : 2 * f - m;
      break;
    }
    case 2:
      offset = e % (f + 1);
      break;
    case 3:
      offset = -(e % (f + 1));
      break;
    default:
      break;
  }
  return picnum + offset;
}

// ---- The frame ----

void render_frame(Renderer& r, const RenderScene& scene, const Camera& camera) {
  make_view_params(r.view, r.width, r.height, r.y_stretch, camera);
  const ViewParams& view = r.view;
  if (!r.scratch) r.scratch = std::make_unique<FrameScratch>();  // a moved-from renderer
  FrameScratch& scratch = *r.scratch;
  reset_visited(r, scene.sectors.size());

  if (shade_table_for(scene, 0) == nullptr) {
    // Nothing can be coloured: a blank frame, and no work for the pool.
    std::fill(r.colour.begin(), r.colour.end(), 0u);
    std::fill(r.depth.begin(), r.depth.end(), INF);
    std::fill(r.plane_ids.begin(), r.plane_ids.end(), 0u);
    const RowMajorDest dest = row_major_dest(r);
    if (dest.pixels != nullptr) {
      for (std::size_t y = 0; y < r.height; ++y)
        std::fill_n(dest.pixels + y * dest.stride, r.width, 0u);
    }
    for (auto& l : r.masked_spans) l.clear();
    for (auto& l : r.plane_lists) l.clear();
    r.stats = RenderStats{};
    return;
  }

  const auto t0 = std::chrono::steady_clock::now();
  const FrameContext ctx{scene, camera, view, r.sky_stretch, r.visited};
  const std::size_t h = r.height;
  const RowMajorDest dest = row_major_dest(r);
  const bool row_major = dest.pixels != nullptr;
  const ColumnStreams stream = stream_columns(r);
  const ColumnBlocks blocks(r.width, dest);
  const bool fused = row_major && fused_copy(r, stream);
  if (fused) {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, blocks.count()),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                        draw_blocks(ctx, r, blocks, dest, range.begin(), range.end(), stream);
                      });
  } else {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, r.width),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                        draw_columns(ctx, r, range.begin(), range.end(), stream);
                      });
  }
  const auto t1 = std::chrono::steady_clock::now();

  // Sprites seen through the frame's linked ceilings and floors join the scene's own.
  std::vector<std::uint32_t>& ids = scratch.plane_ids;
  frame_plane_ids(r.plane_lists, ids);
  RenderScene frame_scene = scene;
  if (!ids.empty()) {
    linked_plane_sprites(scene, ids, scratch);
    const std::vector<RenderSprite>& extra = scratch.extra;
    if (!extra.empty()) {
      std::vector<RenderSprite>& frame_sprites = scratch.frame_sprites;
      frame_sprites.assign(scene.sprites.begin(), scene.sprites.end());
      frame_sprites.insert(frame_sprites.end(), extra.begin(), extra.end());
      frame_scene.sprites = frame_sprites;
    }
  }

  std::uint64_t visible = 0;
  for (const auto& v : r.visited) {
    if (v.load(std::memory_order_relaxed) != 0) ++visible;
  }
  r.stats.sectors_visible = visible;

  std::vector<VisibleSprite>& sprites = scratch.sprites;
  collect_visible_sprites(frame_scene, camera, view, r.visited, sprites);
  sort_visible_sprites(sprites, scratch.sort_buffer);
  r.stats.sprite_counts = {};
  for (const auto& v : sprites) ++r.stats.sprite_counts[static_cast<std::size_t>(v.kind)];
  std::uint64_t masked = 0;
  for (const auto& l : r.masked_spans) masked += l.size();
  r.stats.masked_walls = masked;
  const auto t2 = std::chrono::steady_clock::now();

  const SpriteContext sprite_ctx{sprites, frame_scene, camera, view};
  if (fused) {
    // The rows a block's sprites and masked walls may have changed are copied again, while
    // the sprite pass holds them in the caches; past the caches like the first copy, so that
    // the destination's lines, already gone to memory, are not fetched back to be replaced.
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, blocks.count()),
        [&](const tbb::blocked_range<std::size_t>& range) {
          for (std::size_t b = range.begin(); b != range.end(); ++b) {
            const RowRange c = blocks.columns(b);
            RowRange changed;
            for (std::size_t x = c.begin; x != c.end; ++x) {
              const RowRange rows =
                  render_sprite_column(sprite_ctx, x, std::span(r.colour).subspan(x * h, h),
                                       std::span(r.depth).subspan(x * h, h),
                                       std::span(r.plane_ids).subspan(x * h, h), r.masked_spans[x]);
              if (rows.end <= rows.begin) continue;
              if (changed.end <= changed.begin) changed = rows;
              changed.begin = std::min(changed.begin, rows.begin);
              changed.end = std::max(changed.end, rows.end);
            }
            copy_block(r.colour.data() + c.begin * h, h, dest, blocks, b, changed, stream.colour);
          }
          if (stream.colour) end_stream_copies();
        });
  } else {
    run_sprite_pass(sprite_ctx, r.colour, r.depth, r.plane_ids, r.masked_spans);
  }
  const auto t3 = std::chrono::steady_clock::now();
  if (row_major && !fused) transpose_frame(r, dest);
  const auto t4 = std::chrono::steady_clock::now();

  r.stats.walls_ms = elapsed_ms(t0, t1);
  r.stats.sprites_prep_ms = elapsed_ms(t1, t2);
  r.stats.masked_sprites_ms = elapsed_ms(t2, t3);
  r.stats.copy_ms = row_major ? elapsed_ms(t3, t4) : 0.0;
}

}  // namespace gw
