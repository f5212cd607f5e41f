/*
 * Checks the byte form in which a game world is saved, and the index checks run on a loaded world.
 * Sample records and byte strings spelled out by hand meet in expect_saved_form, which encodes,
 * sizes and decodes them, while decode_error turns the outcome of a damaged input into text to
 * compare. The extension records are instead driven by layout tables, which give both the field
 * values and the expected bytes. Whole worlds are built small by hand or created from level data,
 * then truncated, mutated or given bad indices. The expected positions, counts and messages depend
 * on those samples and levels, so a change to either must be carried through to the tests.
 */
#include "game/save/world_save.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/map_fields.h"
#include "game/world.h"
#include "testkit/data_folder.h"
#include "testkit/mutate.h"

namespace gw::world_save_test {
namespace {

// Expected when the bytes run out inside a fixed-width value such as a count or a number. A cut
// inside the world's name gives a different text, which TruncationSweep handles separately.
const std::string EOF_TEXT = "io error: unexpected end of file";

// Lists and the name are preceded by a count in this form: eight bytes, lowest first. The cast
// keeps only the low byte of each shift, so 2 gives 02 followed by seven zeros, and 1 << 40 gives
// a single 01 at index 5.
Bytes u64_bytes(std::uint64_t v) {
  Bytes b;
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return b;
}

// The two vectors must be different objects, because inserting a vector's own range into itself is
// undefined.
void append(Bytes& to, const Bytes& b) {
  to.insert(to.end(), b.begin(), b.end());
}

// Encodes, sizes and decodes a value against the bytes expected for it.
template <class T>
void expect_saved_form(const T& value, const Bytes& expected) {
  // Encoding is checked against the fixed bytes rather than against a round trip alone, since an
  // encoder and a decoder that swap the same two fields would still agree with each other.
  Bytes got;
  save::encode_into(value, got);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(save::encoded_size_of(value), expected.size());
  // Decodes the expected bytes, not the ones just produced, so a failing encoder does not hide the
  // decoder's result.
  auto back = save::from_bytes<T>(expected);
  // The text after << is evaluated only when the assertion fails, so error() is not called on a
  // result that holds a value. A failure leaves this helper only, and the calling test goes on
  // with its next record.
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(*back, value);
}

// Gives "ok" when the bytes decode and the error's message otherwise, so one comparison covers
// both outcomes. The kind is checked here for each failure. Bytes left over after the value still
// count as "ok", as TruncationSweep shows.
template <class T>
std::string decode_error(const Bytes& b) {
  auto r = save::from_bytes<T>(b);
  if (r) return "ok";
  // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot be used
  // in a function that returns a string.
  EXPECT_EQ(r.error().kind, ErrorKind::InvalidData);
  return r.error().message;
}

// ---------------------------------------------------------------- map records, by hand

Sector sample_sector() {
  // Neighbouring fields of the same width hold different values, and several are negative or have
  // the top bit set, so a swapped pair or a lost sign changes the bytes.
  Sector s;
  s.wallptr = 0x0102;
  s.wallnum = 3;
  s.ceiling = {-8192, 0x8001, 5, -1, -3, 4, 0x10, 0x20};
  s.floor = {0x12345, 2, 0x1234, 256, 7, 8, 9, 10};
  s.visibility = 0xAA;
  s.filler = 0xBB;
  s.lotag = 600;
  s.hitag = -2;
  s.extra = 1;
  return s;
}

// Numbers are stored lowest byte first, with no padding between fields. The ceiling z of -8192 is
// 0xFFFFE000 and so reads 00 E0 FF FF, and lotag 600 is 0x0258 and reads 58 02. The total is 4
// bytes of wall range, 14 for each surface and 8 at the end, which makes 40.
const Bytes SECTOR_BYTES = {
    0x02, 0x01, 0x03, 0x00,                                      // wallptr, wallnum
    0x00, 0xE0, 0xFF, 0xFF, 0x01, 0x80, 0x05, 0x00, 0xFF, 0xFF,  // ceiling z stat pic heinum
    0xFD, 0x04, 0x10, 0x20,                                      // shade pal xpan ypan
    0x45, 0x23, 0x01, 0x00, 0x02, 0x00, 0x34, 0x12, 0x00, 0x01,  // floor
    0x07, 0x08, 0x09, 0x0A,                                      //
    0xAA, 0xBB, 0x58, 0x02, 0xFE, 0xFF, 0x01, 0x00,              // visibility .. extra
};

// Holds -1 both in a four-byte field (y) and in two-byte ones (nextwall, extra), so the sign has
// to survive at either width.
Wall sample_wall() {
  Wall w;
  w.x = 1;
  w.y = -1;
  w.point2 = 1;
  w.nextwall = -1;
  w.nextsector = 2;
  w.cstat = 0x10;
  w.picnum = 3;
  w.overpicnum = 4;
  w.shade = -5;
  w.pal = 6;
  w.xrepeat = 8;
  w.yrepeat = 9;
  w.xpanning = 10;
  w.ypanning = 11;
  w.lotag = 20;
  w.hitag = 21;
  w.extra = -1;
  return w;
}

const Bytes WALL_BYTES = {
    0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,              // x, y
    0x01, 0x00, 0xFF, 0xFF, 0x02, 0x00, 0x10, 0x00, 0x03, 0x00,  // point2 .. picnum
    0x04, 0x00,                                                  // overpicnum
    0xFB, 0x06, 0x08, 0x09, 0x0A, 0x0B,                          // shade .. ypanning
    0x14, 0x00, 0x15, 0x00, 0xFF, 0xFF,                          // lotag hitag extra
};

// The values above 255 show the byte order of the two-byte fields: picnum 300 is 0x012C and saves
// as 2C 01, and ang 1536 is 0x0600 and saves as 00 06.
Sprite sample_sprite() {
  Sprite s;
  s.x = 0x01020304;
  s.y = -2;
  s.z = 256;
  s.cstat = 0x8001;
  s.picnum = 300;
  s.shade = -1;
  s.pal = 2;
  s.clipdist = 32;
  s.flags = 3;
  s.xrepeat = 64;
  s.yrepeat = 48;
  s.xoffset = -4;
  s.yoffset = 5;
  s.sectnum = 6;
  s.statnum = 1024;
  s.ang = 1536;
  s.owner = -1;
  s.xvel = 7;
  s.yvel = -8;
  s.zvel = 9;
  s.lotag = 202;
  s.hitag = 10;
  s.extra = 11;
  return s;
}

const Bytes SPRITE_BYTES = {
    0x04, 0x03, 0x02, 0x01, 0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x01, 0x00, 0x00,  // x y z
    0x01, 0x80, 0x2C, 0x01,                                                  // cstat picnum
    0xFF, 0x02, 0x20, 0x03, 0x40, 0x30, 0xFC, 0x05,                          // shade .. yoffset
    0x06, 0x00, 0x00, 0x04, 0x00, 0x06, 0xFF, 0xFF,  // sectnum statnum ang owner
    0x07, 0x00, 0xF8, 0xFF, 0x09, 0x00,              // xvel yvel zvel
    0xCA, 0x00, 0x0A, 0x00, 0x0B, 0x00,              // lotag hitag extra
};

// The -0.0 in vy matters for the byte comparison: it compares equal to 0.0 as a number, so only
// its sign bit in the encoded form shows that it was kept.
SpriteRt sample_sprite_rt() {
  return {.vx = 1.0,
          .vy = -0.0,
          .vz = 0.5,
          .seq = 4096,
          .seq_frame = 2,
          .seq_time = 3,
          .health = -1,
          .on_ground = true,
          .ai_state = 4,
          .ai_timer = 5,
          .target = -2,
          .burn_time = 6,
          .home_ang = 512,
          .eye = 0x3800};
}

// The three doubles come first as their IEEE bits, lowest byte first: 1.0 ends in F0 3F, -0.0 is
// zero except for a last byte of 80, and 0.5 ends in E0 3F. The flag on_ground takes one byte, so
// the fields after it are not aligned.
const Bytes SPRITE_RT_BYTES = {
    0,    0,    0,    0,    0,    0,    0xF0, 0x3F, 0,    0,    0,    0,
    0,    0,    0,    0x80, 0,    0,    0,    0,    0,    0,    0xE0, 0x3F,
    0x00, 0x10, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00,  // seq ..
    0xFF, 0xFF, 0xFF, 0xFF,                                                  // health
    0x01,                                                                    // on_ground
    0x04, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF,  // ai .. target
    0x06, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x38, 0x00, 0x00,  // burn_time home_ang eye
};

TEST(WorldRecordsSave, GoldenBytes) {
  expect_saved_form(sample_sector(), SECTOR_BYTES);
  expect_saved_form(sample_wall(), WALL_BYTES);
  expect_saved_form(sample_sprite(), SPRITE_BYTES);
  expect_saved_form(sample_sprite_rt(), SPRITE_RT_BYTES);
  // These sizes are also the per-record factors in layout_size, so a record that grows needs both
  // places changed.
  EXPECT_EQ(SECTOR_BYTES.size(), 40u);
  EXPECT_EQ(WALL_BYTES.size(), 32u);
  EXPECT_EQ(SPRITE_BYTES.size(), 44u);
  EXPECT_EQ(SPRITE_RT_BYTES.size(), 63u);
}

TEST(WorldRecordsSave, SpriteRtBoolIsChecked) {
  Bytes b = SPRITE_RT_BYTES;
  // Index 40 is on_ground: three doubles take 24 bytes, then seq, seq_frame, seq_time and health
  // take 4 bytes each.
  b[40] = 2;
  EXPECT_EQ(decode_error<SpriteRt>(b), "invalid u8 while decoding bool, expected 0 or 1, found 2");
}

// ----------------------------------------------------------- extension records, by table

// A group of fields as the saved layout lists them: from `offset`, each `width` bytes wide.
struct FieldGroup {
  // Position of the group's first field, counted from the start of the record. The fields that
  // follow in names are placed by adding width.
  std::uint32_t offset;
  std::uint32_t width;
  // Set for bytes that decode to a bool and so reject values other than 0 and 1. Plain one-byte
  // fields leave it false.
  bool is_bool;
  const char* names;  // separated by spaces
};

// Each group begins where the one before it ends, so a field added in the middle moves every later
// offset. For example, the three four-byte fields from 5 lie at 5, 9 and 13, and the next group
// starts at 17. The names must match those in XSECTOR_FIELDS, because laid_out looks them up
// there.
const std::vector<FieldGroup> XSECTOR_LAYOUT = {
    {0, 4, false, "reference"},
    {4, 1, false, "state"},
    {5, 4, false, "busy data tx_id"},
    {17, 1, false, "busy_wave_a busy_wave_b"},
    {19, 4, false, "rx_id"},
    {23, 1, false, "command"},
    {24, 1, true, "trigger_on trigger_off"},
    {26, 4, false, "busy_time_a wait_time_a"},
    {34, 1, true, "rest_state interruptable"},
    {36, 4, false, "amplitude freq"},
    {44, 1, true, "retrigger_a retrigger_b"},
    {46, 4, false, "phase"},
    {50, 1, false, "wave"},
    {51, 1, true, "shade_always shade_floor shade_ceiling shade_walls"},
    {55, 4, false, "shade"},
    {59, 1, true, "pan_always pan_floor pan_ceiling drag underwater"},
    {64, 1, false, "depth"},
    {65, 4, false, "pan_vel pan_angle"},
    {73, 1, true, "decoupled trigger_once is_triggered"},
    {76, 1, false, "key"},
    {77, 1, true, "push vector reserved enter exit wallpush color"},
    {84, 4, false, "busy_time_b wait_time_b"},
    {92, 1, true, "stop_on stop_off"},
    {94, 1, false, "ceil_pal"},
    {95, 4, false, "off_ceil_z on_ceil_z off_floor_z on_floor_z marker0 marker1"},
    {119, 1, true, "crush"},
    {120, 1, false,
     "ceil_xpan_frac ceil_ypan_frac floor_xpan_frac damage_type floor_pal floor_ypan_frac"},
    {126, 1, true, "locked"},
    {127, 4, false, "wind_vel wind_ang"},
    {135, 1, true, "wind_always dude_lockout"},
    {137, 4, false, "bob_theta bob_z_range bob_speed"},
    {149, 1, true, "bob_always bob_floor bob_ceiling bob_rotate"},
};

// Contiguous in the same way as the sector table, ending with dude_lockout at 53 for a size of 54.
// Lone one-byte fields such as key split the bool runs, because a group has a single kind.
const std::vector<FieldGroup> XWALL_LAYOUT = {
    {0, 4, false, "reference"},
    {4, 1, false, "state"},
    {5, 4, false, "busy data tx_id rx_id"},
    {21, 1, false, "command"},
    {22, 1, true, "trigger_on trigger_off"},
    {24, 4, false, "busy_time wait_time"},
    {32, 1, true, "rest_state interruptable pan_always"},
    {35, 4, false, "pan_xvel pan_yvel"},
    {43, 1, true, "decoupled trigger_once is_triggered"},
    {46, 1, false, "key"},
    {47, 1, true, "trigger_push trigger_vector trigger_touch"},
    {50, 1, false, "xpan_frac ypan_frac"},
    {52, 1, true, "locked dude_lockout"},
};

// The last group holds eight four-byte fields from 86, so state_timer lies at 114 and the record
// ends at 118.
const std::vector<FieldGroup> XSPRITE_LAYOUT = {
    {0, 4, false, "reference"},
    {4, 1, false, "state"},
    {5, 4, false, "busy tx_id rx_id"},
    {17, 1, false, "command"},
    {18, 1, true, "trigger_on trigger_off"},
    {20, 1, false, "wave"},
    {21, 4, false, "busy_time wait_time"},
    {29, 1, true, "rest_state interruptable"},
    {31, 1, false, "respawn_pending"},
    {32, 1, true, "launch_team"},
    {33, 1, false, "drop_msg"},
    {34, 1, true, "decoupled trigger_once is_triggered"},
    {37, 1, false, "key"},
    {38, 1, true, "push vector impact pickup touch sight proximity"},
    {45, 1, false, "launch_skill"},
    {46, 1, true, "launch_single launch_gloambath launch_coop dude_lockout"},
    {50, 4, false, "data1 data2 data3 goal_ang dodge_dir"},
    {70, 1, true, "locked"},
    {71, 1, false, "medium respawn"},
    {73, 4, false, "data4"},
    {77, 1, false, "lock_msg"},
    {78, 4, false, "health"},
    {82, 1, true, "dude_deaf dude_ambush dude_guard dude_flag4"},
    {86, 4, false, "target target_x target_y target_z burn_time burn_source height state_timer"},
};

// One field after its group has been expanded, with its own offset instead of the group's.
struct LaidOutField {
  std::string name;
  std::uint32_t offset;
  std::uint32_t width;
  bool is_bool;
};

// Turns groups into single fields in saved order. The order matters to check_layout, which takes
// the last entry as the end of the record.
std::vector<LaidOutField> expand(const std::vector<FieldGroup>& groups) {
  std::vector<LaidOutField> out;
  for (const FieldGroup& g : groups) {
    std::istringstream names(g.names);
    std::uint32_t at = g.offset;
    // Reading with >> splits at whitespace, and the offset moves on by one width after each name.
    for (std::string name; names >> name; at += g.width)
      out.push_back({name, at, g.width, g.is_bool});
  }
  return out;
}

// A value for each field that tells the fields apart; bools alternate with the offset.
std::uint32_t field_value(const LaidOutField& f) {
  // Bools that follow one another directly get opposite values, so swapping two neighbours shows
  // up in the bytes.
  if (f.is_bool) return f.offset % 2;
  // One-byte fields get offset + 1, which is not zero even at offset 0. Four-byte fields carry the
  // offset in the top and bottom bytes with a marker between: offset 5 gives 0x05010005, saved as
  // 05 00 01 05.
  return f.width == 1 ? (f.offset + 1) : 0x01000000u * (f.offset % 256) + 0x10000u + f.offset;
}

// The record with every field set to its value (by name), and the bytes its layout gives.
template <class X, std::size_t N>
std::pair<X, Bytes> laid_out(const std::array<XField<X>, N>& table,
                             const std::vector<LaidOutField>& layout, std::size_t size) {
  X rec{};
  Bytes bytes(size, 0);
  for (const LaidOutField& f : layout) {
    // Fields are matched by name, so the order of the table plays no part here and only the saved
    // offsets are tested.
    const auto field = std::find_if(table.begin(), table.end(),
                                    [&](const XField<X>& t) { return t.name == f.name; });
    EXPECT_NE(field, table.end()) << f.name;
    // A name the table lacks has already been reported. Going on to the next field keeps the end
    // iterator from being dereferenced.
    if (field == table.end()) continue;
    const std::uint32_t v = field_value(f);
    // The step through int32 turns a value with the top bit set into a negative number. An offset
    // of 137 gives 0x89010089, which is handed on as negative, while the loop below writes the
    // same 32 bits unsigned.
    xfield_set(rec, *field, static_cast<std::int64_t>(static_cast<std::int32_t>(v)));
    // Writes the expected bytes lowest first, without using the encoder. The at() call throws if a
    // layout entry reaches past the stated size.
    for (std::uint32_t i = 0; i < f.width; ++i)
      bytes.at(f.offset + i) = static_cast<std::uint8_t>(v >> (8 * i));
  }
  return {rec, bytes};
}

template <class X, std::size_t N>
void check_layout(const std::array<XField<X>, N>& table, const std::vector<FieldGroup>& groups,
                  std::size_t size) {
  const auto layout = expand(groups);
  // With each layout name looked up in the table, equal counts show that no table field is left
  // out of the layout. A mismatch stops the check before the last entry is read.
  ASSERT_EQ(layout.size(), N);
  EXPECT_EQ(layout.back().offset + layout.back().width, size);
  const auto [rec, bytes] = laid_out(table, layout, size);
  expect_saved_form(rec, bytes);

  // Bool bytes other than 0 and 1 fail; plain bytes take any value.
  for (const LaidOutField& f : layout) {
    if (f.width != 1) continue;
    // Starts again from the good bytes for each field, so a failure belongs to the one byte
    // changed.
    Bytes b = bytes;
    b[f.offset] = f.is_bool ? 2 : 0xFF;
    EXPECT_EQ(decode_error<X>(b),
              f.is_bool ? "invalid u8 while decoding bool, expected 0 or 1, found 2" : "ok")
        << f.name;
  }
}

// The size passed here and in the next two tests is where the last field ends: bob_rotate is one
// byte at 152, which gives 153.
TEST(WorldRecordsSave, XSectorLayout) {
  check_layout(XSECTOR_FIELDS, XSECTOR_LAYOUT, 153);
}
TEST(WorldRecordsSave, XWallLayout) {
  check_layout(XWALL_FIELDS, XWALL_LAYOUT, 54);
}
TEST(WorldRecordsSave, XSpriteLayout) {
  check_layout(XSPRITE_FIELDS, XSPRITE_LAYOUT, 118);
}

// Two one-byte fields that could be taken for the same kind are pinned by number: crush at 119
// accepts only 0 or 1, while damage_type at 123, the fourth byte of the group from 120, keeps a 2
// as it is.
TEST(WorldRecordsSave, XSectorCrushAndDamageType) {
  Bytes b(153, 0);
  b[119] = 2;
  EXPECT_EQ(decode_error<XSector>(b), "invalid u8 while decoding bool, expected 0 or 1, found 2");
  b[119] = 0;
  b[123] = 2;
  auto x = save::from_bytes<XSector>(b);
  ASSERT_TRUE(x.has_value());
  EXPECT_EQ(x->damage_type, 2);
}

// ------------------------------------------------------------------ room-over-room links

const RorLink LINK{3, 1.0, -2.0, 0.0};
// A link takes 28 bytes: the sector as four bytes, then three doubles. The value -2.0 has only its
// last byte set, to C0.
const Bytes LINK_BYTES = {0x03, 0x00, 0x00, 0x00, 0, 0,    0, 0, 0, 0, 0xF0, 0x3F, 0, 0,
                          0,    0,    0,    0,    0, 0xC0, 0, 0, 0, 0, 0,    0,    0, 0};

TEST(WorldRecordsSave, RorGoldenBytes) {
  expect_saved_form(LINK, LINK_BYTES);
  // A missing link is a single zero tag with nothing after it, so an empty pair is two bytes, the
  // floor's tag and then the ceiling's.
  expect_saved_form(Ror{}, {0x00, 0x00});

  Bytes floor_only = {0x01};
  append(floor_only, LINK_BYTES);
  floor_only.push_back(0x00);
  EXPECT_EQ(floor_only.size(), 30u);
  expect_saved_form(Ror{LINK, std::nullopt}, floor_only);

  Bytes both = floor_only;
  // The last byte of floor_only is the ceiling's tag. Turning it from 0 to 1 and adding the link
  // bytes gives 1 + 28 + 1 + 28 = 58.
  both.back() = 0x01;
  append(both, LINK_BYTES);
  expect_saved_form(Ror{LINK, LINK}, both);
  EXPECT_EQ(both.size(), 58u);

  Bytes ceil_only = {0x00, 0x01};
  append(ceil_only, LINK_BYTES);
  expect_saved_form(Ror{std::nullopt, LINK}, ceil_only);
}

TEST(WorldRecordsSave, RorTagsAreChecked) {
  EXPECT_EQ(decode_error<Ror>({0x02, 0x00}), "tag for enum is not valid, found 2");
  Bytes bad_ceil = {0x01};
  append(bad_ceil, LINK_BYTES);
  bad_ceil.push_back(0xFF);
  EXPECT_EQ(decode_error<Ror>(bad_ceil), "tag for enum is not valid, found 255");
  // The floor tag promises a link, but only two of the sector's four bytes follow.
  EXPECT_EQ(decode_error<Ror>({0x01, 0x03, 0x00}), EOF_TEXT);

  Bytes tagged = {0x01};
  append(tagged, LINK_BYTES);
  // Decodes one optional link on its own and checks that it takes exactly its tag and body, 1 + 28
  // = 29 bytes, so that a caller can read on from there.
  save::Decoder link_in(tagged);
  auto link = save::decode_ror_link_option(link_in);
  ASSERT_TRUE(link.has_value());
  EXPECT_EQ(*link, LINK);
  EXPECT_EQ(link_in.pos(), 29u);
}

// ------------------------------------------------------------------------- the World

World small_world() {
  // Well formed but not a valid level: the sector's wallptr of 0x0102 lies far past the single
  // wall. Decoding it must still succeed, because index ranges are checked by validate_world and
  // not by the decoder.
  World w;
  w.name = "E1";
  w.sectors = {sample_sector()};
  w.walls = {sample_wall()};
  w.xsectors = {XSector{}};
  w.sky_offsets = {5, -1};
  w.sky_bits = 2;
  w.visibility = 3;
  w.song = 4;
  w.base_floor_z = {-7};
  w.base_ceiling_z = {8};
  w.base_wall_points = {{1, -1}};
  w.base_floor_shade = {-2};
  w.base_ceiling_shade = {3};
  w.base_wall_shade = {4};
  w.ror = {Ror{}};
  // Differs from ror, so exchanging the two tables in the saved order would change the bytes.
  w.ror_render = {Ror{LINK, std::nullopt}};
  return w;
}

Bytes small_world_bytes() {
  // The appends follow the saved order, and later tests rely on the positions: the name's length
  // is at 0 to 7, its text at 8 and 9, and the sector count at 10 to 17. The last 30 bytes are the
  // one ror_render entry.
  Bytes b = u64_bytes(2);
  append(b, {'E', '1'});
  append(b, u64_bytes(1));
  append(b, SECTOR_BYTES);
  append(b, u64_bytes(1));
  append(b, WALL_BYTES);
  append(b, u64_bytes(0));  // sprites
  append(b, u64_bytes(0));  // sprite_rt
  append(b, u64_bytes(1));
  append(b, Bytes(153, 0));  // the placeholder XSector
  append(b, u64_bytes(0));   // xwalls
  append(b, u64_bytes(0));   // xsprites
  append(b, u64_bytes(2));
  append(b, {0x05, 0x00, 0xFF, 0xFF});              // sky offsets
  append(b, {2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0});  // sky_bits visibility song
  append(b, u64_bytes(1));
  append(b, {0xF9, 0xFF, 0xFF, 0xFF});  // base_floor_z
  append(b, u64_bytes(1));
  append(b, {0x08, 0x00, 0x00, 0x00});  // base_ceiling_z
  append(b, u64_bytes(1));
  append(b, {0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});  // base_wall_points
  append(b, u64_bytes(0));                                      // base_sprite_pos
  append(b, u64_bytes(1));
  // The three shade lists hold one signed byte per entry, so -2 is FE, followed by 3 and 4 in
  // their own lists.
  b.push_back(0xFE);
  append(b, u64_bytes(1));
  b.push_back(0x03);
  append(b, u64_bytes(1));
  b.push_back(0x04);
  append(b, u64_bytes(1));
  append(b, {0x00, 0x00});  // ror
  append(b, u64_bytes(1));
  b.push_back(0x01);  // ror_render: a floor link
  append(b, LINK_BYTES);
  b.push_back(0x00);
  return b;
}

// The size the saved layout gives for a world.
std::uint64_t layout_size(const World& w) {
  // The fixed part of 156 is 18 counts of eight bytes (17 lists and the name) plus three four-byte
  // values. The factors are written out here, so the result is a check on World::encoded_size and
  // not a copy of it.
  std::uint64_t n = 156 + w.name.size() + 40 * w.sectors.size() + 32 * w.walls.size() +
                    44 * w.sprites.size() + 63 * w.sprite_rt.size() + 153 * w.xsectors.size() +
                    54 * w.xwalls.size() + 118 * w.xsprites.size() + 2 * w.sky_offsets.size() +
                    4 * (w.base_floor_z.size() + w.base_ceiling_z.size()) +
                    8 * w.base_wall_points.size() + 12 * w.base_sprite_pos.size() +
                    w.base_floor_shade.size() + w.base_ceiling_shade.size() +
                    w.base_wall_shade.size();
  // Links vary in size, so these two tables are walked entry by entry: two tag bytes each, plus 28
  // for each link present. An entry with only a floor link counts 30.
  for (const auto* table : {&w.ror, &w.ror_render})
    for (const Ror& r : *table)
      n += 2 + 28 * std::uint64_t{r.floor.has_value()} + 28 * std::uint64_t{r.ceil.has_value()};
  return n;
}

TEST(WorldSave, GoldenBytes) {
  const World w = small_world();
  const Bytes expected = small_world_bytes();
  Bytes got;
  World::encode(w, got);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(World::encoded_size(w), expected.size());
  // Ties the formula to the hand-written bytes, which are 438 long, before
  // LevelsRoundTripAtTheirLayoutSize uses it on whole levels.
  EXPECT_EQ(layout_size(w), expected.size());
  save::Decoder in(expected);
  auto back = World::decode(in);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(*back, w);
  // A decoder used directly shows its position, so this also proves that nothing is left unread,
  // which from_bytes would let pass.
  EXPECT_EQ(in.pos(), expected.size());
}

TEST(WorldSave, EncodeAppendsAfterWhatIsThere) {
  Bytes out = {0xAB};
  World::encode(small_world(), out);
  // Must stop the test on a mismatch, because the std::equal call below reads as many expected
  // bytes as out holds after its first.
  ASSERT_EQ(out.size(), 1 + small_world_bytes().size());
  EXPECT_EQ(out[0], 0xAB);
  EXPECT_TRUE(std::equal(out.begin() + 1, out.end(), small_world_bytes().begin()));
}

TEST(WorldSave, LevelsRoundTripAtTheirLayoutSize) {
  for (const char* level : testkit::DATA_LEVELS) {
    SCOPED_TRACE(level);
    World w = World::create(level, testkit::data_level(level));
    // The lines below write to the first and last sprite_rt entries, which a level without sprites
    // would not have.
    ASSERT_FALSE(w.sprites.empty());
    w.sprite_rt[0] = sample_sprite_rt();
    w.sprite_rt.back().vx = std::bit_cast<double>(0x7FF8000000000123ull);  // a NaN payload
    const Bytes b = save::to_bytes(w);
    EXPECT_EQ(b.size(), World::encoded_size(w));
    EXPECT_EQ(b.size(), layout_size(w));
    auto back = save::from_bytes<World>(b);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    // Compares encoded bytes instead of worlds, because a NaN is not equal to itself and would
    // make an exact copy look different.
    EXPECT_EQ(save::to_bytes(*back), b);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back->sprite_rt.back().vx), 0x7FF8000000000123ull);
  }
}

TEST(WorldSave, EmptyListsAreTheirCountAlone) {
  World w;
  w.name = "";
  const Bytes b = save::to_bytes(w);
  EXPECT_EQ(b.size(), 156u);
  EXPECT_EQ(b, Bytes(156, 0));  // 17 zero counts, a zero name length, three zero values
  auto back = save::from_bytes<World>(b);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, w);
}

TEST(WorldSave, TruncationSweep) {
  const Bytes b = small_world_bytes();
  for (std::size_t n = 0; n < b.size(); ++n) {
    const Bytes cut(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
    // With 8 or 9 bytes the length of 2 has been read but its text is incomplete, which gives a
    // different message from a cut inside a number. From 10 bytes on, the missing part is a
    // fixed-width value again.
    const bool in_name = n >= 8 && n < 10;
    EXPECT_EQ(decode_error<World>(cut), in_name ? "io error: " : EOF_TEXT) << n;
  }
  Bytes longer = b;
  // Extra bytes after a complete world are accepted, so from_bytes does not require the input to
  // end with the value.
  append(longer, {1, 2, 3});
  EXPECT_EQ(decode_error<World>(longer), "ok");
}

TEST(WorldSave, DamagedCountsAndTexts) {
  Bytes bad_name = small_world_bytes();
  // Index 9 is the name's second character. The byte FF cannot begin a UTF-8 sequence, so the E
  // before it is valid and the error is reported at index 1 of the text.
  bad_name[9] = 0xFF;
  EXPECT_EQ(decode_error<World>(bad_name),
            "string is not valid utf8: invalid utf-8 sequence of 1 bytes from index 1");

  Bytes huge = small_world_bytes();
  // A count of 2^40 sectors would need 40 times as many bytes. The expected result is the ordinary
  // end-of-file error, so the count must not be trusted for a large allocation before the records
  // are read.
  const Bytes count = u64_bytes(std::uint64_t{1} << 40);
  std::copy(count.begin(), count.end(), huge.begin() + 10);  // the sector count
  EXPECT_EQ(decode_error<World>(huge), EOF_TEXT);

  Bytes bad_tag = small_world_bytes();
  // Counted from the end, the entry is 1 floor tag, 28 link bytes and 1 ceiling tag, so the
  // floor's tag is 30 from the end.
  bad_tag[bad_tag.size() - 30] = 2;  // ror_render's floor tag
  EXPECT_EQ(decode_error<World>(bad_tag), "tag for enum is not valid, found 2");
}

// Damaged saves never crash the decoder, and whatever decodes encodes back to the bytes
// it was read from.
TEST(WorldSave, SeededMutationsDecodeOrFail) {
  World w = World::create("E1M1", testkit::data_level("E1M1"));
  const Bytes seed = save::to_bytes(w);
  // The fixed seed makes the generator give the same numbers on each run, so a failing iteration
  // can be repeated.
  std::mt19937 rng(2116);
  int decoded = 0;
  for (int iter = 0; iter < 400; ++iter) {
    Bytes b = seed;
    testkit::mutate_bytes(b, rng);
    // Uses a decoder directly because the position is needed below to know how much of the input
    // was read.
    save::Decoder in(b);
    auto r = World::decode(in);
    if (!r) continue;
    ++decoded;
    const Bytes again = save::to_bytes(*r);
    // Compared with the position and not with the input's length, since unread bytes may follow
    // the world. It also has to hold before std::equal, which reads that many bytes from the
    // input.
    ASSERT_EQ(again.size(), in.pos());
    ASSERT_TRUE(std::equal(again.begin(), again.end(), b.begin())) << iter;
  }
  // Without this the loop would pass even if no mutated input decoded and the comparison had never
  // run.
  EXPECT_GT(decoded, 0);
}

// ------------------------------------------------------------------ loaded-world checks

struct DamageCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything and must work
  // from the world they are given.
  void (*damage)(World&);
  // The whole text is compared, including the index and the counts it names.
  std::string message;
};

// Written for E1M1, with 11 sectors, 52 walls, 24 sprites, 5 sector extensions and 16 sprite
// extensions, so new level data means new numbers here. The largest valid index is one less than
// the count, which is why 16 fails for a sprite's extension. The cases that change a link's sector
// also need that link to be present in the level.
const std::vector<DamageCase> DAMAGE_CASES = {
    {"SpriteRtShort", [](World& w) { w.sprite_rt.pop_back(); },
     "sprite_rt holds 23 entries for 24 sprites"},
    {"SpritePositionsLong", [](World& w) { w.base_sprite_pos.emplace_back(); },
     "base_sprite_pos holds 25 entries for 24 sprites"},
    {"FloorHeightsShort", [](World& w) { w.base_floor_z.clear(); },
     "base_floor_z holds 0 entries for 11 sectors"},
    {"CeilingShadesLong", [](World& w) { w.base_ceiling_shade.push_back(0); },
     "base_ceiling_shade holds 12 entries for 11 sectors"},
    {"RenderLinksShort", [](World& w) { w.ror_render.pop_back(); },
     "ror_render holds 10 entries for 11 sectors"},
    {"WallShadesShort", [](World& w) { w.base_wall_shade.pop_back(); },
     "base_wall_shade holds 51 entries for 52 walls"},
    {"WallRangePastTheEnd", [](World& w) { w.sectors[10].wallnum = 6; },
     "sector 10 walls out of range"},
    {"Point2", [](World& w) { w.walls[3].point2 = 52; }, "wall 3 point2 out of range"},
    {"NextSector", [](World& w) { w.walls[0].nextsector = 11; }, "wall 0 portal out of range"},
    {"SectorExtension", [](World& w) { w.sectors[1].extra = 100; },
     "sector 1 extension 100 out of range"},
    {"WallExtension", [](World& w) { w.walls[7].extra = 100; },
     "wall 7 extension 100 out of range"},
    {"SpriteExtension", [](World& w) { w.sprites[2].extra = 16; },
     "sprite 2 extension 16 out of range"},
    {"LinkedSector", [](World& w) { w.ror[5].floor->sector = 11; },
     "ror of sector 5 links to sector 11, out of range"},
    {"NegativeLinkedSector", [](World& w) { w.ror_render[6].ceil->sector = -1; },
     "ror_render of sector 6 links to sector -1, out of range"},
    // Each bound at its first value out of range, on the first or the last element.
    {"NegativeWallStart", [](World& w) { w.sectors[0].wallptr = -1; },
     "sector 0 walls out of range"},
    {"NegativeWallCount", [](World& w) { w.sectors[3].wallnum = -1; },
     "sector 3 walls out of range"},
    {"NegativePoint2", [](World& w) { w.walls[0].point2 = -1; }, "wall 0 point2 out of range"},
    {"Point2OfTheLastWall", [](World& w) { w.walls[51].point2 = 52; },
     "wall 51 point2 out of range"},
    {"NextWallOfTheLastWall", [](World& w) { w.walls[51].nextwall = 52; },
     "wall 51 portal out of range"},
    {"ExtensionOfTheLastWall", [](World& w) { w.walls[51].extra = 100; },
     "wall 51 extension 100 out of range"},
    {"ExtensionOfTheLastSprite",
     [](World& w) { w.sprites[23].extra = static_cast<std::int16_t>(w.xsprites.size()); },
     "sprite 23 extension 16 out of range"},
    {"ExtensionOfTheLastSector",
     [](World& w) { w.sectors[10].extra = static_cast<std::int16_t>(w.xsectors.size()); },
     "sector 10 extension 5 out of range"},
    // The first failure in the checks' order, not in the lists' order.
    {"MapChecksFirst",
     [](World& w) {
       w.sprites[0].sectnum = 11;
       w.walls[51].point2 = 52;
     },
     "wall 51 point2 out of range"},
    {"SpritesInIndexOrder",
     [](World& w) {
       // Three faults at once show the order: sprites are checked before links, and the lowest
       // sprite index is reported, so sprite 1 hides both sprite 5 and the link to sector -3.
       w.sprites[1].extra = 100;
       w.sprites[5].extra = 200;
       w.ror[0].floor = RorLink{-3, 0, 0, 0};
     },
     "sprite 1 extension 100 out of range"},
};

class LoadedWorld : public testing::TestWithParam<DamageCase> {
 protected:
  // Builds a new world on each call, so damage done by one case cannot reach another.
  static World level() { return World::create("E1M1", testkit::data_level("E1M1")); }
};

TEST_P(LoadedWorld, DamageIsNamed) {
  World w = level();
  // The untouched level must pass first; otherwise the error below could come from the data
  // instead of the damage.
  ASSERT_TRUE(validate_world(w).has_value());
  GetParam().damage(w);
  const auto r = validate_world(w);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, ErrorKind::InvalidData);
  EXPECT_EQ(r.error().message, GetParam().message);
}

// The case's name becomes part of the test's name, so it must be unique in the table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Checks, LoadedWorld, testing::ValuesIn(DAMAGE_CASES),
                         [](const auto& tc) { return std::string(tc.param.name); });

// Each bound at its last value in range, on the first or the last element.
struct InRangeCase {
  const char* name;
  void (*set)(World&);
};
const InRangeCase IN_RANGE_CASES[] = {
    {"LastWallRangeEndsAtTheLastWall",
     [](World& w) {
       // The range's end is one past its last wall, so an end equal to the wall count is still
       // valid. With 52 walls the count becomes 52 - wallptr. std::ssize keeps the subtraction
       // signed.
       w.sectors[10].wallnum =
           static_cast<std::int16_t>(std::ssize(w.walls) - w.sectors[10].wallptr);
     }},
    {"Point2OfTheLastWall", [](World& w) { w.walls[51].point2 = 51; }},
    {"PortalsToTheLastSectorAndWall",
     [](World& w) {
       w.walls[0].nextsector = 10;
       w.walls[51].nextwall = 51;
     }},
    {"LastExtensions",
     [](World& w) {
       // The last usable index is one below the list's size, for example 15 for a sprite when
       // there are 16 extensions.
       w.sectors[0].extra = static_cast<std::int16_t>(w.xsectors.size() - 1);
       w.walls[51].extra = static_cast<std::int16_t>(w.xwalls.size() - 1);
       w.sprites[23].extra = static_cast<std::int16_t>(w.xsprites.size() - 1);
     }},
    {"NoExtensions",
     [](World& w) {
       // Zero and negative values alike mean that there is no extension, down to the lowest 16-bit
       // value, so none of them is checked against a list.
       w.sectors[10].extra = INT16_MIN;
       w.walls[0].extra = 0;
       w.sprites[23].extra = -2;
     }},
    {"SpritesWithoutASectorAndInTheLast",
     [](World& w) {
       w.sprites[0].sectnum = INT16_MIN;
       w.sprites[23].sectnum = 10;
     }},
    // A map may place a sprite past its sector list, and play keeps it there.
    {"SpritesPastTheSectorList",
     [](World& w) {
       w.sprites[0].sectnum = 11;
       w.sprites[4].sectnum = INT16_MAX;
       w.sprites[23].sectnum = 11;
     }},
    {"LinksToTheFirstAndLastSectors",
     [](World& w) {
       // Sector 0 is a real target for a link, unlike an extension of 0, which means none. The
       // other end of the range is sector 10 of 11.
       w.ror[0].ceil = RorLink{0, 0, 0, 0};
       w.ror_render[10].floor = RorLink{10, 0, 0, 0};
     }},
};

class LoadedWorldInRange : public testing::TestWithParam<InRangeCase> {};

TEST_P(LoadedWorldInRange, Passes) {
  World w = World::create("E1M1", testkit::data_level("E1M1"));
  // The cases use fixed indices such as sector 10, wall 51 and sprite 23, so the counts are
  // confirmed before any of them is written.
  ASSERT_EQ(w.sectors.size(), 11u);
  ASSERT_EQ(w.walls.size(), 52u);
  ASSERT_EQ(w.sprites.size(), 24u);
  // An empty list would make size() - 1 wrap round, and the cast would turn it into -1. That means
  // no extension, so LastExtensions would pass without testing its bound.
  ASSERT_FALSE(w.xsectors.empty() || w.xwalls.empty() || w.xsprites.empty());
  GetParam().set(w);
  const auto r = validate_world(w);
  EXPECT_TRUE(r.has_value()) << r.error().message;
}

INSTANTIATE_TEST_SUITE_P(Checks, LoadedWorldInRange, testing::ValuesIn(IN_RANGE_CASES),
                         [](const auto& tc) { return std::string(tc.param.name); });

// The extremes of lists of every length up to 12 (whole, and added in two parts) against a
// plain walk over the fields, with every 16-bit field of the records random.
TEST(WorldIndexExtremes, AreThoseOfEveryElement) {
  std::mt19937 rng(0xE87);
  // The conversion keeps the low 16 bits of each draw, so values cover the whole signed range,
  // negative ones included.
  auto any16 = [&] { return static_cast<std::int16_t>(rng()); };
  for (std::size_t n = 0; n <= 12; ++n) {
    for (int round = 0; round < 40; ++round) {
      std::vector<Sector> sectors(n);
      std::vector<Wall> walls(n);
      std::vector<Sprite> sprites(n);
      std::vector<Ror> links(n);
      // Starts from the same defaults as the objects under test, so for lists of length 0, or when
      // no link is set, the defaults are the expected result.
      WorldIndexExtremes expected;
      for (std::size_t i = 0; i < n; ++i) {
        Sector& s = sectors[i];
        s = Sector{any16(), any16(), {}, {}, 0, 0, any16(), any16(), any16()};
        expected.min_wallptr = std::min<std::int32_t>(expected.min_wallptr, s.wallptr);
        expected.min_wallnum = std::min<std::int32_t>(expected.min_wallnum, s.wallnum);
        // The sum is kept in 32 bits because two 16-bit values can exceed that width: 32767 +
        // 32767 is 65534. The largest end also has to be taken per sector, since the largest start
        // and the largest count may belong to different ones.
        expected.max_wall_end = std::max(expected.max_wall_end, s.wallptr + s.wallnum);
        expected.max_sector_extra = std::max(expected.max_sector_extra, s.extra);

        Wall& w = walls[i];
        w.x = static_cast<std::int32_t>(rng());
        w.y = static_cast<std::int32_t>(rng());
        w.point2 = any16();
        w.nextwall = any16();
        w.nextsector = any16();
        // Fields with no extreme of their own are random as well, so a scan that reads the wrong
        // field of a record gives a different answer.
        w.cstat = static_cast<std::uint16_t>(any16());
        w.picnum = any16();
        w.overpicnum = any16();
        w.lotag = any16();
        w.hitag = any16();
        w.extra = any16();
        expected.min_point2 = std::min(expected.min_point2, w.point2);
        expected.max_point2 = std::max(expected.max_point2, w.point2);
        expected.max_nextwall = std::max(expected.max_nextwall, w.nextwall);
        expected.max_nextsector = std::max(expected.max_nextsector, w.nextsector);
        expected.max_wall_extra = std::max(expected.max_wall_extra, w.extra);

        Sprite& p = sprites[i];
        p.cstat = static_cast<std::uint16_t>(any16());
        p.picnum = any16();
        p.sectnum = any16();
        p.statnum = any16();
        p.ang = any16();
        p.owner = any16();
        p.xvel = any16();
        p.yvel = any16();
        p.zvel = any16();
        p.lotag = any16();
        p.hitag = any16();
        p.extra = any16();
        expected.max_sprite_extra = std::max(expected.max_sprite_extra, p.extra);

        for (auto* link : {&links[i].floor, &links[i].ceil}) {
          // Leaves about half the links empty. Those must not affect the extremes, while the
          // linked sectors themselves span the full 32-bit range.
          if (rng() % 2 == 0) continue;
          *link = RorLink{static_cast<std::int32_t>(rng()), 0, 0, 0};
          expected.min_linked_sector = std::min(expected.min_linked_sector, (*link)->sector);
          expected.max_linked_sector = std::max(expected.max_linked_sector, (*link)->sector);
        }
      }
      WorldIndexExtremes whole;
      whole.add(sectors);
      whole.add(walls);
      whole.add(sprites);
      whole.add(links);
      EXPECT_EQ(whole, expected) << n << " elements, round " << round;

      // Over 40 rounds this passes through each cut from 0 to n at least three times, even at n =
      // 12 with its 13 cuts. The cuts at 0 and n leave one part empty, which must change nothing.
      const std::size_t cut = static_cast<std::size_t>(round) % (n + 1);
      WorldIndexExtremes parts;
      parts.add(std::span(sectors).first(cut));
      parts.add(std::span(walls).first(cut));
      parts.add(std::span(sprites).first(cut));
      parts.add(std::span(links).first(cut));
      // The second parts are added in the opposite order of lists, so the result may not depend on
      // which list comes first or on a list being added in one go.
      parts.add(std::span(links).subspan(cut));
      parts.add(std::span(sprites).subspan(cut));
      parts.add(std::span(walls).subspan(cut));
      parts.add(std::span(sectors).subspan(cut));
      EXPECT_EQ(parts, expected) << n << " elements, cut at " << cut;
    }
  }
}

// Each level is validated as created and again after a save and load, so the checks must not
// refuse a world that came from the game's own data.
TEST(LoadedWorldChecks, WhatTheGameWritesPasses) {
  for (const char* level : testkit::DATA_LEVELS) {
    World w = World::create(level, testkit::data_level(level));
    w.sprites[0].sectnum = -1;  // no sector is allowed
    w.sprites[0].extra = 0;     // 0 and below mean no extension
    EXPECT_TRUE(validate_world(w).has_value()) << level;
    auto back = save::from_bytes<World>(save::to_bytes(w));
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(validate_world(*back).has_value()) << level;
  }
}

}  // namespace
}  // namespace gw::world_save_test
