// Bounds-checked little-endian reading over a byte span.
//
// A read past the end returns 0 and leaves the reader failed (sticky); callers check
// `ok()` once after a group of reads, or `can_read()` before one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace gw {

using Bytes = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;

// True when [offset, offset + length) lies inside a buffer of `size` bytes; cannot overflow.
constexpr bool range_fits(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  return offset <= size && length <= size - offset;
}

// Little-endian loads at a fixed position; the caller has checked the range.
inline std::uint16_t load_u16(ByteSpan d, std::size_t at) {
  return static_cast<std::uint16_t>(d[at] | (d[at + 1] << 8));
}
inline std::uint32_t load_u32(ByteSpan d, std::size_t at) {
  return static_cast<std::uint32_t>(d[at]) | (static_cast<std::uint32_t>(d[at + 1]) << 8) |
         (static_cast<std::uint32_t>(d[at + 2]) << 16) |
         (static_cast<std::uint32_t>(d[at + 3]) << 24);
}

class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(ByteSpan data, std::size_t pos = 0) : data_(data), pos_(pos) {
    if (pos_ > data_.size()) fail_();
  }

  std::size_t pos() const { return pos_; }
  std::size_t size() const { return data_.size(); }
  std::size_t remaining() const { return data_.size() - pos_; }
  bool ok() const { return ok_; }
  bool at_end() const { return pos_ == data_.size(); }
  bool can_read(std::uint64_t n) const { return ok_ && n <= remaining(); }
  ByteSpan data() const { return data_; }

  bool seek(std::uint64_t pos) {
    if (pos > data_.size()) return fail_();
    pos_ = static_cast<std::size_t>(pos);
    return ok_;
  }
  bool skip(std::uint64_t n) {
    if (!can_read(n)) return fail_();
    pos_ += static_cast<std::size_t>(n);
    return true;
  }

  std::uint8_t u8() {
    if (!can_read(1)) return fail_value_();
    return data_[pos_++];
  }
  std::int8_t i8() { return static_cast<std::int8_t>(u8()); }
  std::uint16_t u16() {
    if (!can_read(2)) return fail_value_();
    auto v = load_u16(data_, pos_);
    pos_ += 2;
    return v;
  }
  std::int16_t i16() { return static_cast<std::int16_t>(u16()); }
  std::uint32_t u32() {
    if (!can_read(4)) return fail_value_();
    auto v = load_u32(data_, pos_);
    pos_ += 4;
    return v;
  }
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  std::uint64_t u64() {
    std::uint64_t lo = u32();
    std::uint64_t hi = u32();
    return lo | (hi << 32);
  }
  std::int64_t i64() { return static_cast<std::int64_t>(u64()); }
  float f32();
  double f64();

  // The next n bytes as a span (empty and failed when fewer are left).
  ByteSpan bytes(std::uint64_t n) {
    if (!can_read(n)) {
      fail_();
      return {};
    }
    auto s = data_.subspan(pos_, static_cast<std::size_t>(n));
    pos_ += static_cast<std::size_t>(n);
    return s;
  }
  // A reader over the next n bytes; this reader moves past them.
  ByteReader sub(std::uint64_t n) {
    ByteReader r(bytes(n));
    if (!ok_) r.ok_ = false;
    return r;
  }

 private:
  bool fail_() {
    ok_ = false;
    return false;
  }
  std::uint8_t fail_value_() {
    ok_ = false;
    return 0;
  }

  ByteSpan data_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// Little-endian appending, for the writers of the project's own files (saves, PNG chunks).
class ByteWriter {
 public:
  Bytes& bytes() { return out_; }
  const Bytes& bytes() const { return out_; }
  Bytes take() { return std::move(out_); }
  std::size_t size() const { return out_.size(); }

  void u8(std::uint8_t v) { out_.push_back(v); }
  void i8(std::int8_t v) { u8(static_cast<std::uint8_t>(v)); }
  void u16(std::uint16_t v) { put_le(v, 2); }
  void i16(std::int16_t v) { u16(static_cast<std::uint16_t>(v)); }
  void u32(std::uint32_t v) { put_le(v, 4); }
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  void u64(std::uint64_t v) { put_le(v, 8); }
  void i64(std::int64_t v) { u64(static_cast<std::uint64_t>(v)); }
  void f32(float v);
  void f64(double v);
  void append(ByteSpan s) { out_.insert(out_.end(), s.begin(), s.end()); }
  void zeros(std::size_t n) { out_.insert(out_.end(), n, 0); }
  // Overwrites 4 bytes at a position already written.
  void patch_u32(std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) out_[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }

 private:
  // One growth of the buffer a value rather than one a byte.
  void put_le(std::uint64_t v, std::size_t n) {
    const std::size_t at = out_.size();
    out_.resize(at + n);
    std::uint8_t* p = out_.data() + at;
    for (std::size_t k = 0; k < n; ++k) p[k] = static_cast<std::uint8_t>(v >> (8 * k));
  }
  Bytes out_;
};

}  // namespace gw
