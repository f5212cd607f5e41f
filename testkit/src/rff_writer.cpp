/*
 * Collects entry records in memory and turns them into one archive image on request. The adding
 * calls append to a shared record list in call order, and the layout setters only change state
 * that is read at build time, so they may come before or after the entries. Building is const: it
 * first works out all positions, then encodes data and directory apart, and joins them last, so
 * one builder can produce several versions.
 */
#include "testkit/rff_writer.h"

#include <stdexcept>

namespace gw::testkit {
namespace {

// Writes a raw name field of `width` bytes, NUL-padded.
void put_field(ByteWriter& w, std::string_view raw, std::size_t width) {
  for (char c : raw) w.u8(static_cast<std::uint8_t>(c));
  // The subtraction is unsigned, so `raw` must not exceed `width`; the length check in `record`
  // ensures this for both name fields.
  w.zeros(width - raw.size());
}

}  // namespace

RffBuilder::Record RffBuilder::record(std::string_view name, std::string_view ext, std::uint32_t id,
                                      std::uint8_t flags) {
  if (name.size() > 8 || ext.size() > 3) throw std::invalid_argument("RFF name field too long");
  Record r;
  r.name = name;
  r.ext = ext;
  r.id = id;
  r.flags = flags;
  return r;
}

Bytes text_bytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

RffBuilder& RffBuilder::add(std::string_view name, std::string_view ext, std::uint32_t id,
                            ByteSpan data, std::uint8_t flags, std::uint32_t time) {
  Record r = record(name, ext, id, flags);
  r.time = time;
  // Copied, so the caller's buffer may go once this returns.
  r.data.assign(data.begin(), data.end());
  records_.push_back(std::move(r));
  return *this;
}

RffBuilder& RffBuilder::add_file(std::string_view full_name, ByteSpan data, std::uint32_t id,
                                 std::uint8_t flags) {
  // "A.B.MAP" gives name "A.B" and type "MAP"; without a dot the type is empty.
  const auto dot = full_name.rfind('.');
  if (dot == std::string_view::npos) return add(full_name, "", id, data, flags);
  return add(full_name.substr(0, dot), full_name.substr(dot + 1), id, data, flags);
}

RffBuilder& RffBuilder::add_placed(std::string_view name, std::string_view ext, std::uint32_t id,
                                   std::uint32_t offset, std::uint32_t size, std::uint8_t flags) {
  Record r = record(name, ext, id, flags);
  r.stored = false;
  r.offset = offset;
  r.size = size;
  records_.push_back(std::move(r));
  return *this;
}

RffBuilder& RffBuilder::directory_padding(std::size_t n) {
  padding_ = n;
  return *this;
}

RffBuilder& RffBuilder::directory_first() {
  directory_first_ = true;
  return *this;
}

Bytes RffBuilder::build(std::uint16_t version) const {
  // 48 is the sum of the field widths written per record below.
  const std::size_t dir_size = records_.size() * 48;
  std::size_t data_total = 0;
  for (const Record& r : records_) data_total += r.stored ? r.data.size() : 0;

  // With 100 and 50 stored bytes and padding 4, the directory starts at 186, or at 36 when first,
  // with data then from 132.
  const std::size_t dir_offset = directory_first_ ? 32 + padding_ : 32 + data_total + padding_;
  std::size_t next_data = directory_first_ ? dir_offset + dir_size : 32;

  // Entry data, scrambled where flagged, with its final positions.
  ByteWriter data;
  std::vector<std::uint32_t> offsets;
  for (const Record& r : records_) {
    if (!r.stored) {
      // Keeps `offsets` parallel to `records_`; `next_data` stays put as no bytes are written.
      offsets.push_back(r.offset);
      continue;
    }
    offsets.push_back(static_cast<std::uint32_t>(next_data));
    next_data += r.data.size();
    for (std::size_t i = 0; i < r.data.size(); ++i) {
      std::uint8_t b = r.data[i];
      // The key restarts with each entry: bytes 0 and 1 stay as they are, byte 255 is XORed with
      // 127.
      if ((r.flags & RFF_SCRAMBLED) && i < 256) b = static_cast<std::uint8_t>(b ^ (i / 2));
      data.u8(b);
    }
  }

  ByteWriter dir;
  for (std::size_t k = 0; k < records_.size(); ++k) {
    const Record& r = records_[k];
    dir.zeros(16);
    dir.u32(offsets[k]);
    dir.u32(r.stored ? static_cast<std::uint32_t>(r.data.size()) : r.size);
    dir.u32(0);
    dir.u32(r.time);
    dir.u8(r.flags);
    put_field(dir, r.ext, 3);
    put_field(dir, r.name, 8);
    dir.u32(r.id);
  }
  if (version == 0x0300 || version == 0x0301) {
    // Key for byte i is ((K + i) >> 1) & 0xFF; K is the directory offset, doubled for 0x0301.
    std::uint64_t k = version == 0x0301 ? 2 * std::uint64_t{dir_offset} : dir_offset;
    // Runs over the finished directory without restarting per record. Offset 186 under 0x0301
    // gives keys 186, 186, 187; under 0x0300 the first is 93.
    for (std::uint8_t& b : dir.bytes()) {
      b = static_cast<std::uint8_t>(b ^ static_cast<std::uint8_t>(k / 2));
      ++k;
    }
  }

  ByteWriter out;
  out.u8('R');
  out.u8('F');
  out.u8('F');
  out.u8(0x1A);
  out.u16(version);
  out.u16(0);
  out.u32(static_cast<std::uint32_t>(dir_offset));
  out.u32(static_cast<std::uint32_t>(records_.size()));
  out.zeros(16);
  // The order here must match the offsets computed above.
  if (directory_first_) {
    out.zeros(padding_);
    out.append(dir.bytes());
    out.append(data.bytes());
  } else {
    out.append(data.bytes());
    out.zeros(padding_);
    out.append(dir.bytes());
  }
  return out.take();
}

}  // namespace gw::testkit
