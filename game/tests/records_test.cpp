/*
 * Pins the byte format of saved game records by encoding known values and comparing them with byte
 * tables assembled by hand. Expected bytes come from le, f64 and cat; round_trip then checks
 * length and decoding in one step, while decode_error turns damaged bytes into message text to
 * compare. Record sizes shown in the smaller tests, such as 21 bytes for an Event, are the terms
 * of the size formula and the offsets used for Triggers. A last test damages a buffer of four
 * records at random and decodes them through a single Decoder.
 */
#include "game/records.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "game/save/encoding.h"
#include "game/triggers.h"
#include "testkit/mutate.h"

namespace gw::records_test {
namespace {

// Little-endian bytes of an integer, for building golden tables by hand.
Bytes le(std::uint64_t v, int width) {
  // Takes the low width bytes, lowest first, so le(0x0102, 4) gives 02 01 00 00. The width must
  // not exceed 8, because shifting a 64-bit value by 64 or more is undefined.
  Bytes b;
  for (int i = 0; i < width; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return b;
}
Bytes f64(double d) {
  return le(std::bit_cast<std::uint64_t>(d), 8);
}
// Joins the parts in the order given. A braced part lists byte values, so {3} is one byte holding
// 3, while Bytes(40, 0) is forty zero bytes.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Checks that encoded_size predicted the real length and that decoding stopped exactly at the end,
// so a field left unread shows up even when the values agree. The caller still has to compare the
// result with its input.
template <class T>
T round_trip(const T& value) {
  Bytes bytes;
  T::encode(value, bytes);
  EXPECT_EQ(bytes.size(), T::encoded_size(value));
  save::Decoder in(bytes);
  auto back = T::decode(in);
  EXPECT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(in.pos(), bytes.size());
  // A failed decode yields a default T, so the test carries on without reading a missing value.
  return back.value_or(T{});
}

// Gives one string for both outcomes, so inputs that must be accepted can sit in the same table as
// refused ones, with "ok" as their text. Bytes left over after the record are not reported here.
template <class T>
std::string decode_error(const Bytes& bytes) {
  save::Decoder in(bytes);
  auto r = T::decode(in);
  return r ? "ok" : r.error().message;
}

TEST(ArsenalSave, FreshArsenalIsTheNinetyListedBytes) {
  // The parts add up to 11 + 40 + 8 + 8 + 4 + 4 + 4 + 4 + 3 + 4 = 90. Nothing pads the fields, so
  // state starts at the odd offset 67. The four 0xFF bytes are -1 as a signed 32-bit integer.
  const Bytes expected = cat({
      {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // owned
      Bytes(40, 0),                       // ammo
      le(1, 8),
      le(1, 8),  // current, pending
      le(0, 4),  // state Raising
      le(0, 4),
      le(0, 4),                  // anim, anim_time
      {0xFF, 0xFF, 0xFF, 0xFF},  // last_frame
      {0, 2, 0},                 // alt_fire, barrels, akimbo
      {7, 0, 0, 0},              // anim_rng
  });
  // Checks the hand-made table itself, so a slip in it is told apart from a wrong encoding.
  ASSERT_EQ(expected.size(), 90u);
  EXPECT_EQ(save::to_bytes(Arsenal{}), expected);
}

TEST(ArsenalSave, RoundTripsAndTakesAnyBarrelByte) {
  Arsenal a;
  a.owned = {true, false, true, true, false, false, false, false, false, false, true};
  a.ammo = {0, 1, 2, 3, 4, 5, 6, 7, 8, -9};
  a.current = 7;
  a.pending = 3;
  a.state = WeaponState::Lowering;
  a.anim = 12;
  a.anim_time = 99;
  a.last_frame = 4;
  a.alt_fire = true;
  // 7 is neither 0 nor 1, so a field handled as a bool would be refused on decoding; barrels is a
  // plain byte.
  a.barrels = 7;
  a.akimbo = false;  // differs from its neighbours
  a.anim_rng = -5;
  const Bytes ammo = cat({le(0, 4), le(1, 4), le(2, 4), le(3, 4), le(4, 4), le(5, 4), le(6, 4),
                          le(7, 4), le(8, 4), le(static_cast<std::uint32_t>(-9), 4)});
  // The numbers in the trailing comments are byte offsets from the start of the record.
  EXPECT_EQ(save::to_bytes(a), cat({
                                   {1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1},  // owned
                                   ammo,                               // 11 ammo
                                   le(7, 8),                           // 51 current
                                   le(3, 8),                           // 59 pending
                                   le(4, 4),                           // 67 Lowering
                                   le(12, 4),                          // 71 anim
                                   le(99, 4),                          // 75 anim_time
                                   le(4, 4),                           // 79 last_frame
                                   {1, 7, 0},  // 83 alt_fire, barrels, akimbo
                                   le(static_cast<std::uint32_t>(-5), 4),  // 86 anim_rng
                               }));
  EXPECT_EQ(round_trip(a), a);

  Bytes bytes = save::to_bytes(Arsenal{});
  // Offset 67 is the low byte of state, after 11 + 40 + 8 + 8 bytes. The five states take 0 to 4,
  // so 5 is the first value refused.
  bytes[67] = 5;
  EXPECT_EQ(decode_error<Arsenal>(bytes),
            "invalid value: integer `5`, expected variant index 0 <= i < 5");
}

// last_hit and ceiling_z are left at their defaults. The first keeps the record at its short
// length of 146 bytes, which the fixed offsets in the corruption test count on; the second is not
// saved.
Player sample_player() {
  Player p;
  p.x = 1.5;
  p.y = -2.25;
  p.z = 8192;
  p.vx = 3;
  p.vy = 4;
  p.vz = -5;
  p.angle = 1024;
  p.horizon = -100;
  p.sector = 12;
  p.on_ground = false;
  p.crouching = true;
  p.eye_height = 7168;
  p.health = 55;
  p.armor = {1, 2, 3};
  p.dead = true;
  p.bob_phase = 0.5;
  p.bob_amplitude = 384;
  p.underwater = true;
  p.keys = {true, false, true, false, false, false, true, false};
  p.reserved_flag = true;
  p.jump_held = true;
  p.reserved_index = 0x11223344;
  p.impact_speed = 900;
  p.jump_scale = 1.6;
  return p;
}

TEST(PlayerSave, LayoutWithoutAndWithAHitIndex) {
  Player p = sample_player();
  p.underwater = false;  // bools that differ from their neighbours
  p.reserved_flag = false;
  const Bytes none = save::to_bytes(p);
  EXPECT_EQ(none, cat({
                      cat({f64(1.5), f64(-2.25), f64(8192)}),  // x, y, z
                      cat({f64(3), f64(4), f64(-5)}),          // vx, vy, vz
                      cat({f64(1024), f64(-100)}),             // angle, horizon
                      le(12, 4),                               // 64 sector
                      {0, 1},                                  // 68 on_ground, crouching
                      f64(7168),                               // 70 eye_height
                      le(55, 4),                               // 78 health
                      cat({le(1, 4), le(2, 4), le(3, 4)}),     // 82 armor
                      {1},                                     // 94 dead
                      cat({f64(0.5), f64(384)}),               // 95 bob_phase, bob_amplitude
                      {0},                                     // 111 underwater
                      {1, 0, 1, 0, 0, 0, 1, 0},                // 112 keys
                      {0, 1},                                  // 120 reserved_flag, jump_held
                      le(0, 4),                                // 122 last_hit None
                      le(0x11223344, 4),                       // 126 reserved_index
                      cat({f64(900), f64(1.6)}),               // 130 impact_speed, jump_scale
                  }));
  ASSERT_EQ(none.size(), 146u);

  // Without a hit, last_hit is a 4-byte tag alone; with one, 8 bytes of index follow the tag. The
  // fields behind it move by 8: reserved_index from 126 to 134, jump_scale from 138 to 146, and
  // the total from 146 to 154.
  p.last_hit = TaggedIndex::sprite(0x0102);
  Bytes hit = save::to_bytes(p);
  ASSERT_EQ(hit.size(), 154u);
  EXPECT_EQ(Bytes(hit.begin() + 122, hit.begin() + 134), cat({le(2, 4), le(0x0102, 8)}));
  EXPECT_EQ(Bytes(hit.begin() + 134, hit.begin() + 138), le(0x11223344, 4));
  EXPECT_EQ(Bytes(hit.begin() + 146, hit.begin() + 154), f64(1.6));
  EXPECT_EQ(round_trip(p), p);
  p.last_hit = TaggedIndex::wall(3);
  EXPECT_EQ(round_trip(p), p);
}

TEST(PlayerSave, DecodedPlayerHasNoCeiling) {
  EXPECT_EQ(NO_CEILING_Z, -4.4942328371557893e307);
  Player p = sample_player();
  // ceiling_z has no bytes in the save, so 1234 is lost and decoding supplies NO_CEILING_Z.
  // Writing 1234 back afterwards lets the whole-record comparison prove that nothing else was
  // lost.
  p.ceiling_z = 1234;
  Player back = round_trip(p);
  EXPECT_EQ(back.ceiling_z, NO_CEILING_Z);
  back.ceiling_z = 1234;
  EXPECT_EQ(back, p);
}

TEST(PlayerSave, CorruptBytesGiveTheRuleErrors) {
  Bytes bytes = save::to_bytes(sample_player());
  Bytes bad_key = bytes;
  // The keys start at 112, so this is the second of eight. One bad bool is enough to refuse the
  // whole record.
  bad_key[113] = 2;
  EXPECT_EQ(decode_error<Player>(bad_key),
            "invalid u8 while decoding bool, expected 0 or 1, found 2");
  Bytes bad_hit = bytes;
  bad_hit[122] = 3;
  EXPECT_EQ(decode_error<Player>(bad_hit),
            "invalid value: integer `3`, expected variant index 0 <= i < 3");
  // Dropping the last byte leaves jump_scale with seven of its eight bytes.
  EXPECT_EQ(decode_error<Player>(Bytes(bytes.begin(), bytes.end() - 1)),
            "io error: unexpected end of file");
}

// Arrays of fixed length carry no count, so Inventory takes 5 * 8 + 5 + 8 = 53 bytes and Powerups
// 6 * 8 = 48. A vector does start with an 8-byte count, here followed by a 4-byte index per
// AiState.
TEST(ItemSave, InventoryAndPowerupLayouts) {
  Inventory inv;
  inv.amounts = {100, 60, 1, 30, 0.5};
  inv.active = {false, true, false, false, true};
  inv.selected = 4;
  const Bytes inv_bytes = save::to_bytes(inv);
  EXPECT_EQ(inv_bytes, cat({
                           cat({f64(100), f64(60), f64(1), f64(30), f64(0.5)}),  // amounts
                           {0, 1, 0, 0, 1},                                      // 40 active
                           le(4, 8),                                             // 45 selected
                       }));
  ASSERT_EQ(inv_bytes.size(), 53u);
  EXPECT_EQ(round_trip(inv), inv);

  const Powerups pw{1, 2, 3, 4, 5, -6};
  const Bytes pw_bytes = save::to_bytes(pw);
  EXPECT_EQ(pw_bytes, cat({f64(1), f64(2), f64(3), f64(4), f64(5), f64(-6)}));
  ASSERT_EQ(pw_bytes.size(), 48u);
  EXPECT_EQ(round_trip(pw), pw);

  EXPECT_EQ(save::to_bytes(std::vector<AiState>{AiState::Waiting, AiState::Dead}),
            cat({le(2, 8), le(3, 4), le(8, 4)}));
  EXPECT_EQ(save::from_bytes<std::vector<AiState>>(cat({le(1, 8), le(9, 4)})).error().message,
            "invalid value: integer `9`, expected variant index 0 <= i < 9");
}

TEST(ItemSave, TablesMatchTheRecords) {
  EXPECT_EQ(ITEM_NAMES[0], "Surgeon's Kit");
  EXPECT_EQ(ITEM_NAMES[4], "Spring Boots");
  EXPECT_EQ(ITEM_FULL_AMOUNTS[2], 1.0);
  EXPECT_EQ(POWERUP_NAMES[2], "Twin Guns");
  EXPECT_EQ(GameEvent{GameEvent::OtherSound{5}}.kind(), 7u);
  EXPECT_EQ(GameEvent{GameEvent::Restart{}}.kind(), 9u);
}

// An ObjRef is a 4-byte tag (0 sector, 1 wall, 2 sprite) and an 8-byte index. That makes Event 8 +
// 12 + 1 = 21 bytes, Busy 12 + 4 + 8 + 8 = 32 and Carry 8 + 40 + 40 = 88.
TEST(TriggerRecordSave, GoldenLayouts) {
  const Event e{0x0A0B, ObjRef::wall(7), 3};
  EXPECT_EQ(save::to_bytes(e), cat({le(0x0A0B, 8), le(1, 4), le(7, 8), {3}}));
  const Busy b{ObjRef::sector(2), 65536, 0.5, 1024};
  EXPECT_EQ(save::to_bytes(b), cat({le(0, 4), le(2, 8), le(65536, 4), f64(0.5), f64(1024)}));
  const TriggerEffect sw{TriggerEffect::Switched{ObjRef::sprite(9), 200}};
  EXPECT_EQ(save::to_bytes(sw), cat({le(6, 4), le(2, 4), le(9, 8), {200}}));
  EXPECT_EQ(save::to_bytes(TriggerEffect{TriggerEffect::SecretFound{}}), le(1, 4));
  const TriggerEffect bs{TriggerEffect::BusyStart{5, true}};
  EXPECT_EQ(save::to_bytes(bs), cat({le(4, 4), le(5, 8), {1}}));
  const Carry c{4, Xform{1, 2, 3, 4, 5}, Xform{-1, -2, 0.25, 10, 20}};
  EXPECT_EQ(save::to_bytes(c), cat({le(4, 8),                                          // sector
                                    f64(1), f64(2), f64(3), f64(4), f64(5),            // old
                                    f64(-1), f64(-2), f64(0.25), f64(10), f64(20)}));  // new

  // Every effect by its variant index and payload.
  const struct {
    // An effect has no length field: its 4-byte index alone decides how many bytes follow, from
    // none for SecretFound to 13 for Switched. Reordering the alternatives would change what
    // existing saves mean.
    TriggerEffect effect;
    Bytes bytes;
  } effects[] = {
      {{TriggerEffect::LevelEnd{true}}, cat({le(0, 4), {1}})},
      {{TriggerEffect::SecretFound{}}, le(1, 4)},
      {{TriggerEffect::Counter{-3}}, cat({le(2, 4), le(static_cast<std::uint32_t>(-3), 4)})},
      {{TriggerEffect::Message{77}}, cat({le(3, 4), le(77, 4)})},
      {{TriggerEffect::BusyStart{5, true}}, cat({le(4, 4), le(5, 8), {1}})},
      {{TriggerEffect::SectorState{6, true}}, cat({le(5, 4), le(6, 8), {1}})},
      {{TriggerEffect::Switched{ObjRef::sprite(9), 200}},
       cat({le(6, 4), le(2, 4), le(9, 8), {200}})},
      {{TriggerEffect::Teleport{8}}, cat({le(7, 4), le(8, 8)})},
  };
  for (const auto& x : effects) {
    EXPECT_EQ(save::to_bytes(x.effect), x.bytes) << "variant " << x.effect.effect.index();
  }
}

TEST(TriggerRecordSave, EveryEffectVariantRoundTrips) {
  const TriggerEffect effects[] = {
      {TriggerEffect::LevelEnd{true}},
      {TriggerEffect::SecretFound{}},
      {TriggerEffect::Counter{-3}},
      {TriggerEffect::Message{77}},
      {TriggerEffect::BusyStart{1, true}},
      {TriggerEffect::SectorState{2, false}},
      {TriggerEffect::Switched{ObjRef::wall(4), 9}},
      {TriggerEffect::Teleport{6}},
  };
  for (const auto& e : effects) EXPECT_EQ(round_trip(e), e);
  // An index of 2^40 does not fit in 32 bits, so it shows that the full 8 bytes survive in both
  // directions.
  EXPECT_EQ(round_trip(ObjRef::sprite(1ull << 40)), ObjRef::sprite(1ull << 40));
  EXPECT_EQ(round_trip(Carry{1, Xform{-0.0, 1, 2, 3, 4}, Xform{}}),
            (Carry{1, Xform{-0.0, 1, 2, 3, 4}, Xform{}}));
}

// The decoder is a plain function pointer, which lets one table mix record types by naming
// decode_error<T> in each row.
struct RecordErrorCase {
  const char* name;
  Bytes data;
  std::string (*decode)(const Bytes&);
  std::string message;
};

class TriggerRecordError : public testing::TestWithParam<RecordErrorCase> {};

TEST_P(TriggerRecordError, GivesTheRuleText) {
  const auto& c = GetParam();
  EXPECT_EQ(c.decode(c.data), c.message);
}

// Inputs are built so that the intended fault is the one reported: busy_bad_objref has its full 32
// bytes, so tag 7 and not a short read must show, while event_cut_short has 20 valid bytes of 21.
// The row with 255 is accepted because the state in Switched is a raw byte.
INSTANTIATE_TEST_SUITE_P(
    Records, TriggerRecordError,
    testing::ValuesIn(std::vector<RecordErrorCase>{
        {"objref_index_3", cat({le(3, 4), le(0, 8)}), decode_error<ObjRef>,
         "invalid value: integer `3`, expected variant index 0 <= i < 3"},
        {"effect_index_8", le(8, 4), decode_error<TriggerEffect>,
         "invalid value: integer `8`, expected variant index 0 <= i < 8"},
        {"level_end_bool_2", cat({le(0, 4), {2}}), decode_error<TriggerEffect>,
         "invalid u8 while decoding bool, expected 0 or 1, found 2"},
        {"sector_state_bool_9", cat({le(5, 4), le(1, 8), {9}}), decode_error<TriggerEffect>,
         "invalid u8 while decoding bool, expected 0 or 1, found 9"},
        {"switched_state_any_byte", cat({le(6, 4), le(1, 4), le(1, 8), {255}}),
         decode_error<TriggerEffect>, "ok"},
        {"event_cut_short", cat({le(1, 8), le(0, 4), le(0, 8)}), decode_error<Event>,
         "io error: unexpected end of file"},
        {"busy_bad_objref", cat({le(7, 4), le(0, 8), le(0, 4), f64(0), f64(0)}), decode_error<Busy>,
         "invalid value: integer `7`, expected variant index 0 <= i < 3"},
    }),
    [](const testing::TestParamInfo<RecordErrorCase>& p) { return p.param.name; });

// The three effects differ in size and the xforms keys are listed as 9, 1, 4, so both the size
// formula and the key order get a real test. Offsets further down count on these element counts.
Triggers sample_triggers() {
  Triggers t;
  t.now = 500;
  t.events = {{510, ObjRef::sector(1), 1}, {520, ObjRef::sprite(3), 0}};
  t.busy = {{ObjRef::sector(1), 65536, 109.2, 300}};
  t.effects = {{TriggerEffect::Counter{2}},
               {TriggerEffect::SecretFound{}},
               {TriggerEffect::Switched{ObjRef::wall(8), 1}}};
  t.carries = {{1, Xform{}, Xform{0, 64, 0, 0, 0}}};
  t.xforms = {{9, Xform{1, 2, 0, 0, 0}}, {1, Xform{0, 64, 0, 0, 0}}, {4, Xform{}}};
  t.slide_ref = {{1, 0.0}, {9, 1.0}};
  t.channel1_count = 2;
  t.secrets_found = 1;
  return t;
}

TEST(TriggersSave, SizeFormulaAndRoundTrip) {
  Triggers t = sample_triggers();
  // These three fields are filled although they are not saved: they must add nothing to the size
  // and come back empty.
  t.rx_map[5] = {ObjRef::sector(1)};
  t.point_walls = PointWalls::of({{0, 3}, {7, 7}, {0, 3}});
  t.frozen = {2};
  // Counter is 4 + 4 bytes, SecretFound 4 and Switched 4 + 12 + 1. Together with the 8-byte count
  // before each list, the whole record comes to 431 bytes.
  const std::uint64_t effect_sizes = 8 + 4 + 17;
  EXPECT_EQ(Triggers::encoded_size(t), 8 + (8 + 21 * 2) + (8 + 32 * 1) + (8 + effect_sizes) +
                                           (8 + 88 * 1) + (8 + 48 * 3) + (8 + 16 * 2) + 8);
  // An empty record still has 8 bytes for now, six counts of 8 and two final counters of 4: 8 + 48
  // + 8 = 64.
  EXPECT_EQ(Triggers::encoded_size(Triggers{}), 64u);

  Triggers back = round_trip(t);
  EXPECT_TRUE(back.rx_map.empty());
  EXPECT_TRUE(back.point_walls.empty());
  EXPECT_TRUE(back.frozen.empty());
  t.rx_map.clear();
  t.point_walls.clear();
  t.frozen.clear();
  EXPECT_EQ(back, t);
}

TEST(TriggersSave, FieldsInSavedOrder) {
  Triggers t;
  t.now = 500;
  t.events = {{510, ObjRef::sector(1), 1}};
  t.busy = {{ObjRef::wall(2), 65536, 0.5, 300}};
  t.effects = {{TriggerEffect::Counter{2}}};
  t.carries = {{3, Xform{}, Xform{0, 64, 0, 0, 0}}};
  t.xforms = {{9, Xform{1, 2, 0, 0, 0}}};
  t.slide_ref = {{4, 1.0}};
  t.channel1_count = 2;
  t.secrets_found = 1;
  const Bytes event = cat({le(510, 8), le(0, 4), le(1, 8), {1}});
  const Bytes busy = cat({le(1, 4), le(2, 8), le(65536, 4), f64(0.5), f64(300)});
  const Bytes carry = cat({le(3, 8), Bytes(40, 0), f64(0), f64(64), Bytes(24, 0)});
  const Bytes xform = cat({f64(1), f64(2), Bytes(24, 0)});
  EXPECT_EQ(save::to_bytes(t), cat({
                                   le(500, 8),                           // now
                                   cat({le(1, 8), event}),               // events
                                   cat({le(1, 8), busy}),                // busy
                                   cat({le(1, 8), le(2, 4), le(2, 4)}),  // effects
                                   cat({le(1, 8), carry}),               // carries
                                   cat({le(1, 8), le(9, 8), xform}),     // xforms
                                   cat({le(1, 8), le(4, 8), f64(1)}),    // slide_ref
                                   le(2, 4),                             // channel1_count
                                   le(1, 4),                             // secrets_found
                               }));
}

TEST(TriggersSave, MapsGoOutInAscendingKeyOrder) {
  Triggers a = sample_triggers();
  Triggers b = sample_triggers();
  // Refills both maps with the same pairs in another order. A hash map iterates by its buckets and
  // history, so writing entries in that order could give equal states different saves.
  b.xforms.clear();
  b.slide_ref.clear();
  b.xforms.reserve(64);  // a different bucket layout and insertion order
  for (std::uint64_t k : std::initializer_list<std::uint64_t>{4, 1, 9})
    b.xforms[k] = a.xforms.at(k);
  for (std::uint64_t k : std::initializer_list<std::uint64_t>{9, 1})
    b.slide_ref[k] = a.slide_ref.at(k);
  const Bytes bytes = save::to_bytes(a);
  EXPECT_EQ(bytes, save::to_bytes(b));

  // The xforms map starts after now, the three lists; its keys read 1, 4, 9.
  const std::size_t at = 8 + (8 + 42) + (8 + 32) + (8 + 29) + (8 + 88);
  // at is 8 + 50 + 40 + 37 + 96 = 231. An entry is 48 bytes, an 8-byte key and a 40-byte Xform, so
  // after the 8-byte count the keys sit at at + 8, at + 56 and at + 104.
  EXPECT_EQ(Bytes(bytes.begin() + at, bytes.begin() + at + 16), cat({le(3, 8), le(1, 8)}));
  EXPECT_EQ(Bytes(bytes.begin() + at + 56, bytes.begin() + at + 64), le(4, 8));
  EXPECT_EQ(Bytes(bytes.begin() + at + 104, bytes.begin() + at + 112), le(9, 8));
}

// Damaged saves must fail cleanly or decode to something that encodes again.
TEST(TriggersSave, SeededMutationsNeverCrash) {
  Player p = sample_player();
  p.last_hit = TaggedIndex::wall(2);
  const Bytes base = cat({save::to_bytes(sample_triggers()), save::to_bytes(p),
                          save::to_bytes(Arsenal{}), save::to_bytes(Inventory{})});
  std::mt19937 rng(20261216);
  int decoded = 0;
  for (int iter = 0; iter < 1500; ++iter) {
    Bytes data = base;
    testkit::mutate_bytes(data, rng);
    save::Decoder in(data);
    // The order must match that of the records in base, as the four share one read position. Later
    // decodes run even after an earlier one failed, so they also exercise a decoder already in its
    // error state.
    auto t = Triggers::decode(in);
    auto pl = Player::decode(in);
    auto ar = Arsenal::decode(in);
    auto iv = Inventory::decode(in);
    if (t && pl && ar && iv) {
      ++decoded;
      EXPECT_EQ(save::to_bytes(*t).size(), Triggers::encoded_size(*t));
    } else {
      // The failure must still show on the decoder after the remaining decodes have run.
      EXPECT_FALSE(in.ok());
    }
  }
  // Guards against a run in which each buffer is refused, which would leave the success branch
  // untested.
  EXPECT_GT(decoded, 0);
}

}  // namespace
}  // namespace gw::records_test
