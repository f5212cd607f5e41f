#include "gravewick/scale.h"

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>

#include "engine/numeric.h"
#include "engine/transpose.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Pixels are packed 0x00RRGGBB throughout: red and blue are blended or summed together under
// the mask 0xff00ff, green alone under 0xff00; nothing is unpacked to floats.

namespace gw {

namespace {

constexpr std::size_t CHUNK_ROWS = 16;
// Source rows a chunk may blend across once per column (a chunk of 16 rows grows from at
// most 17; shrinking the height by up to 3 fits as well).
constexpr std::size_t BLEND_ROWS = 64;

std::uint64_t to_index(double v) {
  return saturate_trunc<std::uint64_t>(v);
}

SampleTap tap_at(std::size_t i, double ratio, std::uint64_t size, UpscaleMode mode) {
  if (size == 0) return {};
  const std::uint64_t last = size - 1;
  const double pos = (static_cast<double>(i) + 0.5) * ratio;
  if (mode == UpscaleMode::Nearest) {
    const std::uint64_t n = std::min(to_index(pos), last);
    return {n, n, 0};
  }
  const double p = std::clamp(pos - 0.5, 0.0, static_cast<double>(last));
  const std::uint64_t i0 = to_index(p);
  double f = p - static_cast<double>(i0);
  if (mode == UpscaleMode::Sharp) {
    const double s = std::max(1.0 / ratio, 1.0);
    f = std::clamp((f - 0.5) * s + 0.5, 0.0, 1.0);
  }
  return {i0, std::min(i0 + 1, last), saturate_trunc<std::uint32_t>(f * 256.0)};
}

SourceSpan span_at(std::size_t i, double ratio, std::uint64_t size) {
  if (size == 0) return {};
  const std::uint64_t start = std::min(to_index(static_cast<double>(i) * ratio), size - 1);
  std::uint64_t end = to_index(std::ceil(static_cast<double>(i + 1) * ratio));
  end = std::min(std::max(end, start + 1), size);
  return {start, end};
}

// Sums of the channels of the pixels of one box.
struct BoxSum {
  std::uint64_t r = 0, g = 0, b = 0, n = 0;
  void add(std::uint32_t p) {
    r += (p >> 16) & 0xFF;
    g += (p >> 8) & 0xFF;
    b += p & 0xFF;
    ++n;
  }
  std::uint32_t mean() const {
    return static_cast<std::uint32_t>(((r / n) << 16) | ((g / n) << 8) | (b / n));
  }
};

std::uint32_t bilinear(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                       std::uint32_t col_weight, std::uint32_t row_weight) {
  return lerp256(lerp256(a, b, col_weight), lerp256(c, d, col_weight), row_weight);
}

std::uint32_t mean4(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  const std::uint32_t rb =
      (((a & 0xFF00FFu) + (b & 0xFF00FFu) + (c & 0xFF00FFu) + (d & 0xFF00FFu)) >> 2) & 0xFF00FFu;
  const std::uint32_t g =
      (((a & 0xFF00u) + (b & 0xFF00u) + (c & 0xFF00u) + (d & 0xFF00u)) >> 2) & 0xFF00u;
  return rb | g;
}

// a x b <= limit, without overflow.
bool product_fits(std::size_t a, std::size_t b, std::size_t limit) {
  return a == 0 || b <= limit / a;
}

// Pixels of one 64-byte line.
constexpr std::size_t LINE_PIXELS = 16;
// Columns of one job of the straight transposition whose rows are streamed: two lines of each
// destination row.
constexpr std::size_t BLOCK_COLS = 2 * LINE_PIXELS;

// Source columns [x0, x1) and rows [y0, y1): dst row y, column x = src column x, row y, with
// the top byte cleared.
void transpose_tile(const std::uint32_t* src, std::size_t h, std::uint32_t* dst, std::size_t stride,
                    std::size_t x0, std::size_t x1, std::size_t y0, std::size_t y1) {
  std::size_t x = x0;
#if defined(__SSE2__)
  const __m128i mask = _mm_set1_epi32(0x00FFFFFF);
  for (; x + 4 <= x1; x += 4) {
    const std::uint32_t* c = src + x * h;
    std::size_t y = y0;
    for (; y + 4 <= y1; y += 4) {
      __m128i rows[4];
      load_transposed_4x4(c + y, h, mask, rows);
      store_rows_4x4(dst + y * stride + x, stride, rows);
    }
    for (; y < y1; ++y) {
      for (std::size_t i = 0; i < 4; ++i) dst[y * stride + x + i] = c[i * h + y] & 0xFFFFFFu;
    }
  }
#endif
  for (; x < x1; ++x) {
    const std::uint32_t* c = src + x * h;
    for (std::size_t y = y0; y < y1; ++y) dst[y * stride + x] = c[y] & 0xFFFFFFu;
  }
}

#if defined(__SSE2__)
// Rows [0, rows) (a multiple of 4) of the BLOCK_COLS columns from x0, whose part of each
// destination row is two whole lines when `Stream` (then stored past the caches), in 4 x 4
// squares: each row's two lines are stored whole, one after the other.
template <bool Stream>
void block_squares_narrow(const std::uint32_t* src, std::size_t h, std::uint32_t* dst,
                          std::size_t stride, std::size_t x0, std::size_t rows) {
  const __m128i mask = _mm_set1_epi32(0x00FFFFFF);
  const std::uint32_t* cols = src + x0 * h;
  for (std::size_t y = 0; y < rows; y += 4) {
    __m128i out[4][BLOCK_COLS / 4];  // [row][quarter line]
    for (std::size_t q = 0; q < BLOCK_COLS / 4; ++q) {
      __m128i r[4];
      load_transposed_4x4(cols + 4 * q * h + y, h, mask, r);
      for (std::size_t k = 0; k < 4; ++k) out[k][q] = r[k];
    }
    for (std::size_t k = 0; k < 4; ++k) {
      auto* line = reinterpret_cast<__m128i*>(dst + (y + k) * stride + x0);
      for (std::size_t q = 0; q < BLOCK_COLS / 4; ++q) {
        if constexpr (Stream) {
          _mm_stream_si128(line + q, out[k][q]);
        } else {
          _mm_storeu_si128(line + q, out[k][q]);
        }
      }
    }
  }
}
#endif

// How the straight transposition stores its rows. Streamed stores need not fetch the lines
// they replace, but on several cores their bandwidth to memory runs out long before that of
// cached stores, which keep the frame in the shared cache; one core's cached stores wait on
// the lines they fetch instead, one a row, a page or more apart. So with the 8 x 8 and 16 x 16
// squares the rows are streamed on one thread only, and elsewhere each job is one block of 16
// columns, whose 16 source columns are as many runs as the processor follows on its own. The
// 4 x 4 squares stream their rows wherever they can.
struct CopyPlan {
  std::size_t block_cols = BLOCK_COLS;
  bool stream = false;
};

CopyPlan copy_plan(SquarePath path, bool whole_lines) {
  const auto limit =
      tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
  const auto arena = static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
  const bool one_thread = std::min(limit, arena) <= 1;
  if (path == SquarePath::Narrow4x4 || one_thread) return {BLOCK_COLS, whole_lines};
  return {LINE_PIXELS, false};
}

// The `cols` columns (BLOCK_COLS, or LINE_PIXELS on the wide paths) from x0 down the whole
// height: each source column is read in runs, one after another, and each destination row
// receives its line or two at a time, past the caches when `stream` (the rows' parts are whole
// lines): the frame is not read again before it leaves the caches, and streamed lines need not
// be fetched before they are replaced.
void transpose_block(const std::uint32_t* src, std::size_t h, std::uint32_t* dst,
                     std::size_t stride, std::size_t x0, std::size_t cols, bool stream,
                     SquarePath path) {
  std::size_t rows = 0;
  if (path == SquarePath::Avx512) {
    const std::size_t squares = h / LINE_PIXELS;
    transpose_column_blocks(src + x0 * h, h, dst + x0, stride, squares, cols / LINE_PIXELS,
                            0x00FFFFFFu, stream);
    rows = squares * LINE_PIXELS;
  } else if (path == SquarePath::Avx2) {
    rows = h / 4 * 4;
    transpose_column_blocks_avx2(src + x0 * h, h, dst + x0, stride, rows, cols / LINE_PIXELS,
                                 0x00FFFFFFu, stream);
  } else {
#if defined(__SSE2__)
    rows = h / 4 * 4;
    if (stream) {
      block_squares_narrow<true>(src, h, dst, stride, x0, rows);
    } else {
      block_squares_narrow<false>(src, h, dst, stride, x0, rows);
    }
#endif
  }
  transpose_tile(src, h, dst, stride, x0, x0 + cols, rows, h);
#if defined(__SSE2__)
  if (stream) _mm_sfence();  // the streamed lines are ordered before the job ends
#endif
}

// The equal-size frame: every destination pixel is its source pixel, on the thread pool, in
// jobs of blocks of columns that start on a line of the destination; the columns before the
// first such block and after the last go through the tiles.
void transpose_masked(const std::uint32_t* src, std::size_t w, std::size_t h, std::uint32_t* dst,
                      std::size_t stride) {
  const auto at = reinterpret_cast<std::uintptr_t>(dst);
  const std::size_t line_bytes = LINE_PIXELS * sizeof(std::uint32_t);
  const std::size_t lead =
      std::min(w, (LINE_PIXELS - at % line_bytes / sizeof(std::uint32_t)) % LINE_PIXELS);
  // Every row starts at the same place in its line as the first: the blocks' rows are lines.
  const bool whole_lines = stride % LINE_PIXELS == 0 && at % sizeof(std::uint32_t) == 0;
  const SquarePath path = square_path();
  const CopyPlan plan = copy_plan(path, whole_lines);
  const std::size_t cols = plan.block_cols;
  const std::size_t blocks = (w - lead) / cols;
  const std::size_t tail = lead + blocks * cols;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, blocks + 1, 1),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t b = range.begin(); b != range.end(); ++b) {
                        if (b == blocks) {
                          transpose_tile(src, h, dst, stride, 0, lead, 0, h);
                          transpose_tile(src, h, dst, stride, tail, w, 0, h);
                          continue;
                        }
                        transpose_block(src, h, dst, stride, lead + b * cols, cols, plan.stream,
                                        path);
                      }
                    });
}

}  // namespace

std::vector<SampleTap> build_sample_taps(double ratio, std::size_t size, UpscaleMode mode,
                                         std::size_t count) {
  std::vector<SampleTap> taps(count);
  for (std::size_t i = 0; i < count; ++i) taps[i] = tap_at(i, ratio, size, mode);
  return taps;
}

std::vector<SourceSpan> build_source_spans(double ratio, std::size_t size, std::size_t count) {
  std::vector<SourceSpan> spans(count);
  for (std::size_t i = 0; i < count; ++i) spans[i] = span_at(i, ratio, size);
  return spans;
}

void scale_frame(std::span<const std::uint32_t> src, std::size_t src_w, std::size_t src_h,
                 std::span<std::uint32_t> dst, std::size_t stride, std::size_t x_off,
                 std::size_t y_off, std::size_t dst_w, std::size_t dst_h, UpscaleMode mode) {
  FrameScaler scaler;
  scaler.scale(src, src_w, src_h, dst, stride, x_off, y_off, dst_w, dst_h, mode);
}

void FrameScaler::scale(std::span<const std::uint32_t> src, std::size_t src_w, std::size_t src_h,
                        std::span<std::uint32_t> dst, std::size_t stride, std::size_t x_off,
                        std::size_t y_off, std::size_t dst_w, std::size_t dst_h, UpscaleMode mode) {
  if (src_w == 0 || src_h == 0 || dst_w == 0 || dst_h == 0) return;
  // The callers' preconditions; a call that breaks them writes nothing rather than stray.
  if (!product_fits(src_w, src_h, src.size()) || stride == 0 || dst_w > stride ||
      x_off > stride - dst_w || y_off > dst.size() || dst_h > dst.size() ||
      !product_fits(stride, y_off + dst_h, dst.size())) {
    return;
  }

  const std::uint32_t* const s = src.data();
  std::uint32_t* const out = dst.data() + y_off * stride + x_off;
  const bool same = src_w == dst_w && src_h == dst_h;
  if (same && fast_paths) {
    transpose_masked(s, src_w, src_h, out, stride);
    return;
  }

  const double rx = static_cast<double>(src_w) / static_cast<double>(dst_w);
  const double ry = static_cast<double>(src_h) / static_cast<double>(dst_h);
  const bool shrink = rx > 1.0 && ry > 1.0;
  if (same) mode = UpscaleMode::Nearest;
  const bool half = src_w == 2 * dst_w && src_h == 2 * dst_h;

  // Only the tables the chosen loop reads are kept; each is the one its formula gives.
  const Key key{src_w, src_h, dst_w, dst_h, mode, !half && !shrink, !half && shrink};
  if (!(key == key_)) {
    key_ = key;
    col_taps_.clear();
    row_taps_.clear();
    col_spans_.clear();
    row_spans_.clear();
    if (key.taps) {
      for (std::size_t i = 0; i < dst_w; ++i) col_taps_.push_back(tap_at(i, rx, src_w, mode));
      for (std::size_t i = 0; i < dst_h; ++i) row_taps_.push_back(tap_at(i, ry, src_h, mode));
    }
    if (key.spans) {
      for (std::size_t i = 0; i < dst_w; ++i) col_spans_.push_back(span_at(i, rx, src_w));
      for (std::size_t i = 0; i < dst_h; ++i) row_spans_.push_back(span_at(i, ry, src_h));
    }
  }
  const SampleTap* const col_taps = col_taps_.data();
  const SampleTap* const row_taps = row_taps_.data();
  const SourceSpan* const col_spans = col_spans_.data();
  const SourceSpan* const row_spans = row_spans_.data();

  const auto job = [&](std::size_t k) {
    const std::size_t row0 = k * CHUNK_ROWS;
    const std::size_t rows = std::min(CHUNK_ROWS, dst_h - row0);
    std::uint32_t* line[CHUNK_ROWS];
    for (std::size_t j = 0; j < rows; ++j) line[j] = out + (row0 + j) * stride;

    if (half) {
      for (std::size_t x = 0; x < dst_w; ++x) {
        const std::uint32_t* c0 = s + 2 * x * src_h;
        const std::uint32_t* c1 = c0 + src_h;
        for (std::size_t j = 0; j < rows; ++j) {
          const std::size_t r = 2 * (row0 + j);
          line[j][x] = mean4(c0[r], c1[r], c0[r + 1], c1[r + 1]);
        }
      }
    } else if (shrink) {
      BoxSum sums[CHUNK_ROWS];
      for (std::size_t x = 0; x < dst_w; ++x) {
        for (std::size_t j = 0; j < rows; ++j) sums[j] = {};
        for (std::uint64_t c = col_spans[x].start; c < col_spans[x].end; ++c) {
          const std::uint32_t* col = s + c * src_h;
          for (std::size_t j = 0; j < rows; ++j) {
            const SourceSpan& rs = row_spans[row0 + j];
            for (std::uint64_t r = rs.start; r < rs.end; ++r) sums[j].add(col[r]);
          }
        }
        for (std::size_t j = 0; j < rows; ++j) line[j][x] = sums[j].mean();
      }
    } else if (mode == UpscaleMode::Nearest) {
      for (std::size_t x = 0; x < dst_w; ++x) {
        const std::uint32_t* col = s + col_taps[x].i0 * src_h;
        for (std::size_t j = 0; j < rows; ++j) {
          line[j][x] = col[row_taps[row0 + j].i0] & 0xFFFFFFu;
        }
      }
    } else {
      // The chunk's rows read source rows lo..hi (the row taps only grow). When those are
      // few, each column blends them across once and every row takes its two blended
      // values: the same two products per row the bilinear rule forms, made once.
      const std::uint64_t lo = row_taps[row0].i0;
      const std::uint64_t hi = row_taps[row0 + rows - 1].i1;
      if (fast_paths && hi >= lo && hi - lo < BLEND_ROWS) {
        std::uint32_t across[BLEND_ROWS];
        const std::size_t n = static_cast<std::size_t>(hi - lo) + 1;
        for (std::size_t x = 0; x < dst_w; ++x) {
          const SampleTap& ct = col_taps[x];
          const std::uint32_t* c0 = s + ct.i0 * src_h + lo;
          const std::uint32_t* c1 = s + ct.i1 * src_h + lo;
          for (std::size_t r = 0; r < n; ++r) across[r] = lerp256(c0[r], c1[r], ct.weight);
          for (std::size_t j = 0; j < rows; ++j) {
            const SampleTap& rt = row_taps[row0 + j];
            line[j][x] = lerp256(across[rt.i0 - lo], across[rt.i1 - lo], rt.weight);
          }
        }
        return;
      }
      for (std::size_t x = 0; x < dst_w; ++x) {
        const SampleTap& ct = col_taps[x];
        const std::uint32_t* c0 = s + ct.i0 * src_h;
        const std::uint32_t* c1 = s + ct.i1 * src_h;
        for (std::size_t j = 0; j < rows; ++j) {
          const SampleTap& rt = row_taps[row0 + j];
          line[j][x] = bilinear(c0[rt.i0], c1[rt.i0], c0[rt.i1], c1[rt.i1], ct.weight, rt.weight);
        }
      }
    }
  };

  const std::size_t chunks = (dst_h + CHUNK_ROWS - 1) / CHUNK_ROWS;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, chunks, 1),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t k = range.begin(); k != range.end(); ++k) job(k);
                    });
}

void scale_movie_frame(std::span<const std::uint32_t> src, std::size_t src_w, std::size_t src_h,
                       std::span<std::uint32_t> dst, std::size_t stride, std::size_t x_off,
                       std::size_t y_off, std::size_t dst_w, std::size_t dst_h, UpscaleMode mode) {
  if (src_w == 0 || src_h == 0 || dst_w == 0 || dst_h == 0) return;
  if (!product_fits(src_w, src_h, src.size()) || stride == 0 || dst_w > stride ||
      x_off > stride - dst_w) {
    return;
  }

  const std::size_t total_rows = (dst.size() + stride - 1) / stride;
  const std::size_t first = std::min(y_off, total_rows);
  const std::size_t rows_left = total_rows - first;
  // The destination row i of the rectangle, cut off where the buffer ends (its last row may
  // be partial).
  const auto dest_row = [&](std::size_t i) -> std::span<std::uint32_t> {
    const std::size_t base = (first + i) * stride + x_off;
    if (base >= dst.size()) return {};
    return dst.subspan(base, std::min(dst_w, dst.size() - base));
  };
  const std::uint32_t* const s = src.data();

  if (src_w == dst_w && src_h == dst_h) {
    const std::size_t rows = std::min(src_h, rows_left);
    for (std::size_t i = 0; i < rows; ++i) {
      const auto row = dest_row(i);
      const std::uint32_t* in = s + i * src_w;
      for (std::size_t x = 0; x < row.size(); ++x) row[x] = in[x] & 0xFFFFFFu;
    }
    return;
  }

  const double rx = static_cast<double>(src_w) / static_cast<double>(dst_w);
  const double ry = static_cast<double>(src_h) / static_cast<double>(dst_h);
  const bool shrink = rx > 1.0 && ry > 1.0;
  const auto col_taps = build_sample_taps(rx, src_w, mode, dst_w);
  const std::size_t rows = std::min(dst_h, rows_left);

  const auto one_row = [&](std::size_t i) {
    const auto row = dest_row(i);
    if (shrink) {
      const SourceSpan rs = span_at(i, ry, src_h);
      for (std::size_t x = 0; x < row.size(); ++x) {
        const SourceSpan cs = span_at(x, rx, src_w);
        BoxSum sum;
        for (std::uint64_t r = rs.start; r < rs.end; ++r) {
          const std::uint32_t* in = s + r * src_w;
          for (std::uint64_t c = cs.start; c < cs.end; ++c) sum.add(in[c]);
        }
        row[x] = sum.mean();
      }
      return;
    }
    const SampleTap rt = tap_at(i, ry, src_h, mode);
    const std::uint32_t* ra = s + rt.i0 * src_w;
    const std::uint32_t* rb = s + rt.i1 * src_w;
    if (mode == UpscaleMode::Nearest) {
      for (std::size_t x = 0; x < row.size(); ++x) row[x] = ra[col_taps[x].i0] & 0xFFFFFFu;
      return;
    }
    for (std::size_t x = 0; x < row.size(); ++x) {
      const SampleTap& ct = col_taps[x];
      row[x] = bilinear(ra[ct.i0], ra[ct.i1], rb[ct.i0], rb[ct.i1], ct.weight, rt.weight);
    }
  };

  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, rows),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t i = range.begin(); i != range.end(); ++i) one_row(i);
                    });
}

}  // namespace gw
