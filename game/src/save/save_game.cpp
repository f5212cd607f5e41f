#include "game/save/save_game.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <concepts>
#include <cstdio>
#include <cstring>
#include <new>
#include <span>
#include <system_error>
#include <utility>
#include <variant>

#include "engine/fileio.h"
#include "engine/text.h"
#include "game/play/player.h"
#include "game/play/projectiles.h"
#include "game/resources.h"
#include "game/save/encoding.h"
#include "game/save/world_save.h"

namespace gw {

namespace {

constexpr std::string_view NOT_A_SAVE = "not a Gravewick save (or from another version)";

// The bytes every save starts with: the magic text's u64 length and the text.
constexpr std::size_t MAGIC_END = 8 + SAVE_MAGIC.size();
constexpr std::size_t VERSION_END = MAGIC_END + 4;
constexpr std::size_t TITLE_START = VERSION_END + 8;

// The saved parts of a game state after the fixed start, in file order. `GameState` and
// `SaveGame` name them alike, so one list serves encoding from the one and decoding into the
// other. Those of the earlier layout, followed by `more`:
template <class Parts, class V, class... More>
void visit_parts_then(Parts& p, V& v, More&... more) {
  v(p.world, p.player, p.triggers, p.arsenal, p.inventory, p.powerups, p.air, p.clock, p.kills,
    p.total_kills, p.skill, p.last_sector, p.rng, p.ai, p.attack_cd, p.provoked, p.sees,
    p.pic_for_type, p.level_messages, more...);
}

// Those of the layout written now.
template <class Parts, class V>
void visit_parts(Parts& p, V& v) {
  visit_parts_then(p, v, p.started, p.flights);
}

// Those a save of `version` holds.
template <class Parts, class V>
void visit_parts(Parts& p, V& v, std::uint32_t version) {
  if (version == SAVE_VERSION_WITHOUT_STARTED) {
    visit_parts_then(p, v);
  } else if (version == SAVE_VERSION_WITHOUT_FLIGHTS) {
    visit_parts_then(p, v, p.started);
  } else {
    visit_parts(p, v);
  }
}

bool version_read(std::uint32_t version) {
  return version == SAVE_VERSION || version == SAVE_VERSION_WITHOUT_FLIGHTS ||
         version == SAVE_VERSION_WITHOUT_STARTED;
}

std::string_view saved_title(std::string_view title) {
  return utf8_prefix(title, SAVE_TITLE_LIMIT);
}

std::array<std::uint8_t, MAGIC_END> magic_prefix() {
  std::array<std::uint8_t, MAGIC_END> out{};
  out[0] = static_cast<std::uint8_t>(SAVE_MAGIC.size());
  std::copy(SAVE_MAGIC.begin(), SAVE_MAGIC.end(), out.begin() + 8);
  return out;
}

// The magic and version test on the raw start of a file. A file that matches as far as it
// goes but ends inside the fixed start is left to the decoder, which reports where it ended.
bool start_is_foreign(ByteSpan data) {
  const auto prefix = magic_prefix();
  const std::size_t n = std::min(data.size(), prefix.size());
  if (!std::equal(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n), prefix.begin()))
    return true;
  if (data.size() >= VERSION_END) {
    if (!version_read(load_u32(data, MAGIC_END))) return true;
  }
  return false;
}

// Decodes the fixed start of `data` with `in`, which stands at its first byte.
Result<SaveHeader> decode_header(ByteSpan data, save::Decoder& in) {
  if (start_is_foreign(data)) return invalid_data(std::string(NOT_A_SAVE));
  SaveHeader h;
  in(h.magic, h.version, h.title);
  if (!in.ok()) return std::unexpected(in.error());
  return h;
}

bool in_range(std::uint64_t index, std::size_t size) {
  return index < size;
}

bool object_in_range(const World& w, const ObjRef& obj) {
  switch (obj.kind) {
    case ObjRef::Sector:
      return in_range(obj.index, w.sectors.size());
    case ObjRef::Wall:
      return in_range(obj.index, w.walls.size());
    case ObjRef::Sprite:
      return in_range(obj.index, w.sprites.size());
  }
  return false;
}

std::string object_text(const ObjRef& obj) {
  constexpr std::array<std::string_view, 3> kinds{"sector", "wall", "sprite"};
  return fmt::format("{} {}", kinds[static_cast<std::size_t>(obj.kind) % kinds.size()], obj.index);
}

// The sector an effect names, when it names one.
std::optional<std::uint64_t> effect_sector(const TriggerEffect& e) {
  return std::visit(
      [](const auto& p) -> std::optional<std::uint64_t> {
        if constexpr (requires { p.sector; })
          return p.sector;
        else
          return std::nullopt;
      },
      e.effect);
}

// Decodes the saved parts after the fixed start into a game state: the world, the triggers'
// saved fields and the lists in place, so that they keep their memory; the small records and
// the maps whole, from fresh values. The world goes a field at a time, and each list whose
// indices validation checks gives `extremes` its extremes right after it is decoded.
class IntoState {
 public:
  IntoState(save::Decoder& in, WorldIndexExtremes& extremes) : in_(in), extremes_(extremes) {}

  template <class... A>
  void operator()(A&... a) {
    (one(a), ...);
  }

 private:
  template <class T>
  void one(T& v) {
    if constexpr (std::same_as<T, World>) {
      auto fields = [this](auto&... f) { (world_field(f), ...); };
      World::visit(v, fields);
    } else if constexpr (std::same_as<T, Triggers> || save::detail::IsVector<T>::value) {
      in_(v);
    } else {
      T fresh{};
      in_(fresh);
      if (in_.ok()) v = std::move(fresh);
    }
  }

  template <class T>
  void world_field(T& v) {
    in_(v);
    if constexpr (requires { extremes_.add(std::span<const typename T::value_type>(v)); }) {
      if (in_.ok()) extremes_.add(std::span<const typename T::value_type>(v));
    }
  }

  save::Decoder& in_;
  WorldIndexExtremes& extremes_;
};

// Moves every saved part of one state (or save) into another.
template <class From, class To>
void move_parts(From& from, To& to) {
  auto source = [&](auto&... src) {
    auto target = [&](auto&... dst) { ((dst = std::move(src)), ...); };
    visit_parts(to, target);
  };
  visit_parts(from, source);
}

Result<void> validate_triggers(const Triggers& t, const World& w) {
  for (const Event& e : t.events)
    if (!object_in_range(w, e.obj))
      return invalid_data(fmt::format("event for {} out of range", object_text(e.obj)));
  for (const Busy& b : t.busy) {
    if (!object_in_range(w, b.obj))
      return invalid_data(fmt::format("busy entry for {} out of range", object_text(b.obj)));
    // A change heads for off or on; the state it ends in is the target shifted down.
    if (b.target != 0 && b.target != 65536)
      return invalid_data(fmt::format("busy entry for {} target {} is neither 0 nor 65536",
                                      object_text(b.obj), b.target));
  }
  for (const TriggerEffect& e : t.effects) {
    if (auto s = effect_sector(e); s && !in_range(*s, w.sectors.size()))
      return invalid_data(fmt::format("trigger effect for sector {} out of range", *s));
    if (const auto* sw = std::get_if<TriggerEffect::Switched>(&e.effect);
        sw && !object_in_range(w, sw->obj))
      return invalid_data(fmt::format("trigger effect for {} out of range", object_text(sw->obj)));
  }
  for (const Carry& c : t.carries)
    if (!in_range(c.sector, w.sectors.size()))
      return invalid_data(fmt::format("sector carry for sector {} out of range", c.sector));
  for (const auto& [sector, xform] : t.xforms)
    if (!in_range(sector, w.sectors.size()))
      return invalid_data(fmt::format("sector transform for sector {} out of range", sector));
  for (const auto& [sector, ref] : t.slide_ref)
    if (!in_range(sector, w.sectors.size()))
      return invalid_data(fmt::format("slide reference for sector {} out of range", sector));
  return {};
}

// Each projectile position names a sprite of the world, once, with finite numbers. A save
// with none allocates nothing here.
Result<void> validate_flights(std::span<const ProjectileFlight> flights, const World& w) {
  if (flights.empty()) return {};
  std::vector<bool> seen(w.sprites.size(), false);
  for (const ProjectileFlight& f : flights) {
    if (!in_range(f.sprite, w.sprites.size()))
      return invalid_data(fmt::format("projectile position for sprite {} out of range", f.sprite));
    const std::pair<std::string_view, double> numbers[] = {{"x", f.x}, {"y", f.y}, {"z", f.z}};
    for (const auto& [name, value] : numbers)
      if (!std::isfinite(value))
        return invalid_data(fmt::format("projectile position of sprite {}: {} {} is not finite",
                                        f.sprite, name, real_text(value)));
    if (seen[f.sprite])
      return invalid_data(fmt::format("projectile position for sprite {} given twice", f.sprite));
    seen[f.sprite] = true;
  }
  return {};
}

Result<void> make_parent_folders(const std::filesystem::path& path) {
  if (!path.has_parent_path()) return {};
  return create_folders(path.parent_path());
}

}  // namespace

Result<SaveHeader> SaveHeader::decode(ByteSpan data) {
  save::Decoder in(data);
  return decode_header(data, in);
}

Result<SaveGame> SaveGame::decode(ByteSpan data) {
  save::Decoder in(data);
  auto header = decode_header(data, in);
  if (!header) return std::unexpected(header.error());
  SaveGame s;
  s.magic = std::move(header->magic);
  s.version = header->version;
  s.title = std::move(header->title);
  visit_parts(s, in, s.version);
  if (!in.ok()) return std::unexpected(in.error());
  return s;
}

std::uint64_t encoded_game_save_size(const GameState& state, std::string_view title) {
  save::SizeCounter c;
  c(SAVE_MAGIC, SAVE_VERSION, saved_title(title));
  visit_parts(state, c);
  return c.total();
}

Result<Bytes> encode_game_save(const GameState& state, std::string_view title) {
  if (!is_valid_utf8(title)) return invalid_data("save title is not valid UTF-8");
  const std::uint64_t size = encoded_game_save_size(state, title);
  if (size > SIZE_MAX) return invalid_data("game state too large to save");
  ByteWriter w;
  w.bytes().reserve(static_cast<std::size_t>(size));
  save::Encoder e(w);
  e(SAVE_MAGIC, SAVE_VERSION, saved_title(title));
  visit_parts(state, e);
  if (w.bytes().size() != size) return invalid_data("save encoding size mismatch");
  // A text in the state that is not valid UTF-8 would make the save impossible to load.
  for (const auto& [number, message] : state.level_messages)
    if (!is_valid_utf8(message))
      return invalid_data(fmt::format("level message {} is not valid UTF-8", number));
  if (!is_valid_utf8(state.world.name)) return invalid_data("map name is not valid UTF-8");
  return std::move(w.bytes());
}

Result<void> write_save_file(const std::filesystem::path& path, ByteSpan bytes) {
  GW_CHECK(make_parent_folders(path));
  return write_file_atomic(path, bytes);
}

Result<void> save_game(const GameState& state, const std::filesystem::path& path,
                       std::string_view title) {
  GW_CHECK(make_parent_folders(path));
  GW_TRY(const Bytes bytes, encode_game_save(state, title));
  return write_save_file(path, bytes);
}

namespace {

// The player's numbers are all finite: one that is not (an angle of NaN) would reach the view
// and the movement, and stay so.
Result<void> validate_player(const Player& p) {
  const std::pair<std::string_view, double> numbers[] = {
      {"x", p.x},
      {"y", p.y},
      {"z", p.z},
      {"x velocity", p.vx},
      {"y velocity", p.vy},
      {"z velocity", p.vz},
      {"angle", p.angle},
      {"horizon", p.horizon},
      {"eye height", p.eye_height},
      {"bob phase", p.bob_phase},
      {"bob amplitude", p.bob_amplitude},
      {"impact speed", p.impact_speed},
      {"jump scale", p.jump_scale},
  };
  for (const auto& [name, value] : numbers)
    if (!std::isfinite(value))
      return invalid_data(fmt::format("player {} {} is not finite", name, real_text(value)));
  return {};
}

// The checks of `validate_game_save` on the saved parts of a save or of a game state, given
// the extremes of the world's index lists.
template <class Parts>
Result<void> validate_parts(const Parts& s, const WorldIndexExtremes& world_extremes) {
  GW_CHECK(validate_world(s.world, world_extremes));
  const std::size_t sectors = s.world.sectors.size();
  auto sector_ok = [&](std::int32_t sector) {
    return sector >= -1 && (sector < 0 || static_cast<std::size_t>(sector) < sectors);
  };
  if (!sector_ok(s.player.sector))
    return invalid_data(fmt::format("player sector {} out of range", s.player.sector));
  GW_CHECK(validate_player(s.player));
  if (!sector_ok(s.last_sector))
    return invalid_data(fmt::format("last sector {} out of range", s.last_sector));
  if (s.arsenal.current >= WEAPON_ROWS)
    return invalid_data(fmt::format("current weapon {} out of range", s.arsenal.current));
  if (s.arsenal.pending >= WEAPON_ROWS)
    return invalid_data(fmt::format("pending weapon {} out of range", s.arsenal.pending));
  if (s.inventory.selected >= ITEM_COUNT)
    return invalid_data(fmt::format("selected item {} out of range", s.inventory.selected));
  GW_CHECK(validate_triggers(s.triggers, s.world));
  if (s.started > 1)
    return invalid_data(fmt::format("started flag {} is neither 0 nor 1", s.started));
  GW_CHECK(validate_flights(s.flights, s.world));
  return {};
}

}  // namespace

Result<void> validate_game_save(const SaveGame& s) {
  return validate_parts(s, WorldIndexExtremes::of(s.world));
}

namespace {

// `decode_game_save_into`, with the world lists whose bytes were read straight into `into`.
Result<void> decode_into(const Resources& resources, ByteSpan data,
                         std::span<const save::PlacedBytes> placed, GameState& into) {
  save::Decoder in(data, placed);
  auto header = decode_header(data, in);
  if (!header) return std::unexpected(header.error());
  WorldIndexExtremes extremes;
  IntoState parts(in, extremes);
  visit_parts(into, parts, header->version);
  if (!in.ok()) return std::unexpected(in.error());
  // A game saved without the flag had started: its first-input command is not sent again.
  if (header->version == SAVE_VERSION_WITHOUT_STARTED) into.started = 1;
  // Without exact positions, projectiles fly on from their records' whole units.
  if (header->version < SAVE_VERSION) into.flights.clear();
  GW_CHECK(validate_parts(into, extremes));
  drop_stale_flights(into);

  // The triggers' unsaved parts are rebuilt from the world (their working lists, empty
  // between calls, keep their memory).
  Triggers& t = into.triggers;
  t.send_depth = 0;
  t.chain_sends = 0;
  t.scratch.due.clear();
  t.scratch.finished.clear();
  t.scratch.sector_sprite_start.clear();
  t.scratch.sector_sprites.clear();
  // The lists whose extension indices are all 0 or less hold no x-objects.
  t.build(into.world, ExtendedLists{extremes.max_sector_extra > 0, extremes.max_wall_extra > 0,
                                    extremes.max_sprite_extra > 0});

  // Everything else that is not saved starts afresh: a new state takes the saved parts over.
  GameState g;
  move_parts(into, g);
  into = std::move(g);
  into.anims = Anims::create(resources.rff);
  // Keys held through the load act only once released.
  into.held_use = 1;
  into.held_weapon_key = 0;
  into.held_prev_item = 1;
  into.held_next_item = 1;
  into.held_use_item = 1;
  // The first frame draws the loaded view, whether or not a tick runs before it.
  into.prev_view = {into.player.x, into.player.y, player_eye_z(into.player)};

  const std::size_t n = into.world.sprites.size();
  into.ai.resize(n, AiState::Waiting);
  into.attack_cd.resize(n, 0.0);
  into.provoked.resize(n, false);
  into.sees.resize(n, false);
  return {};
}

// The file offset just past a count of `each`-byte elements at `at`, or none when they do not
// fit in a file of `size` bytes.
std::optional<std::uint64_t> past_list(std::uint64_t at, std::uint64_t count, std::uint64_t each,
                                       std::uint64_t size) {
  if (at > size || count > (size - at) / each) return std::nullopt;
  return at + count * each;
}

// Reads the save at `path` into `file` as `read_file_into` does, except that the elements of
// the world's wall and sprite lists (whose memory is their encoding) go straight from the file
// into `world.walls` and `world.sprites`, sized to the saved counts, and not through `file`:
// their bytes are copied once. `placed` names them for the decoder. False when this cannot be
// done (no reads at offsets, a read failure, a file that changed length, or counts that run
// past the end): the caller then reads the file whole, which reports any failure.
bool read_placing_lists(const std::filesystem::path& path, World& world, Bytes& file,
                        std::array<save::PlacedBytes, 2>& placed) {
  if constexpr (!save::memory_is_encoding_v<Wall> || !save::memory_is_encoding_v<Sprite>) {
    return false;
  } else {
    auto f = FileAtOffsets::open(path);
    if (!f || f->size() > READ_LIMIT_DEFAULT) return false;
    const std::uint64_t size = f->size();
    file.resize(static_cast<std::size_t>(size));
    // The start (the fixed start and, in a typical save, the map name), then each count the
    // layout needs up to the sprites, read on its own where the start does not hold it.
    std::uint64_t filled = std::min<std::uint64_t>(size, 4096);
    const std::array<std::span<std::uint8_t>, 1> start{std::span(file.data(), filled)};
    if (f->read(0, start) != filled) return false;
    auto u64_in_file = [&](std::uint64_t at) {
      const auto i = static_cast<std::size_t>(at);
      return load_u32(file, i) | (std::uint64_t{load_u32(file, i + 4)} << 32);
    };
    auto u64_at = [&](std::uint64_t at) -> std::optional<std::uint64_t> {
      if (at > size || size - at < 8) return std::nullopt;
      if (at + 8 > filled) {
        const std::array<std::span<std::uint8_t>, 1> count{std::span(file.data() + at, 8)};
        if (f->read(at, count) != 8) return std::nullopt;
      }
      return u64_in_file(at);
    };
    constexpr std::uint64_t sector_size = save::plain_size_v<Sector>;
    constexpr std::uint64_t wall_size = save::plain_size_v<Wall>;
    constexpr std::uint64_t sprite_size = save::plain_size_v<Sprite>;
    const auto title = u64_at(VERSION_END);
    if (!title) return false;
    const auto name_at = past_list(TITLE_START, *title, 1, size);
    const auto name = name_at ? u64_at(*name_at) : std::nullopt;
    const auto sectors_at = name ? past_list(*name_at + 8, *name, 1, size) : std::nullopt;
    const auto sectors = sectors_at ? u64_at(*sectors_at) : std::nullopt;
    const auto walls_at =
        sectors ? past_list(*sectors_at + 8, *sectors, sector_size, size) : std::nullopt;
    const auto walls = walls_at ? u64_at(*walls_at) : std::nullopt;
    const auto sprites_at =
        walls ? past_list(*walls_at + 8, *walls, wall_size, size) : std::nullopt;
    const auto sprites = sprites_at ? u64_at(*sprites_at) : std::nullopt;
    const auto sprites_end =
        sprites ? past_list(*sprites_at + 8, *sprites, sprite_size, size) : std::nullopt;
    if (!sprites_end) return false;
    world.walls.resize(static_cast<std::size_t>(*walls));
    world.sprites.resize(static_cast<std::size_t>(*sprites));
    placed[0] = {*walls_at + 8, world.walls.data(), *walls * wall_size};
    placed[1] = {*sprites_at + 8, world.sprites.data(), *sprites * sprite_size};

    // Everything after the start in one read: the file's bytes into `file`, the placed
    // elements into their lists (a part of them inside the start is copied from there).
    std::array<std::span<std::uint8_t>, 5> pieces{};
    std::size_t n = 0;
    std::uint64_t at = filled;
    for (const save::PlacedBytes& p : placed) {
      auto* memory = static_cast<std::uint8_t*>(const_cast<void*>(p.memory));
      const std::uint64_t end = p.offset + p.bytes;
      if (p.offset > at) {
        pieces[n++] = std::span(file.data() + at, static_cast<std::size_t>(p.offset - at));
        at = p.offset;
      }
      if (end > at) {
        const std::uint64_t inside = at - p.offset;  // bytes of the list within the start
        if (inside > 0)
          std::memcpy(memory, file.data() + p.offset, static_cast<std::size_t>(inside));
        pieces[n++] = std::span(memory + inside, static_cast<std::size_t>(end - at));
        at = end;
      } else if (p.bytes > 0) {
        std::memcpy(memory, file.data() + p.offset, static_cast<std::size_t>(p.bytes));
      }
    }
    if (size > at) pieces[n++] = std::span(file.data() + at, static_cast<std::size_t>(size - at));
    if (f->read(filled, std::span(pieces.data(), n)) != size - filled) return false;
    // The counts that fixed the layout are read again with the rest; a file changed in between
    // is read whole instead.
    const std::array<std::pair<std::uint64_t, std::uint64_t>, 5> counts{{{VERSION_END, *title},
                                                                         {*name_at, *name},
                                                                         {*sectors_at, *sectors},
                                                                         {*walls_at, *walls},
                                                                         {*sprites_at, *sprites}}};
    for (const auto& [count_at, count] : counts)
      if (u64_in_file(count_at) != count) return false;
    // A file that grew meanwhile is read whole, as `read_file_into` reads it.
    std::array<std::uint8_t, 1> more{};
    const std::array<std::span<std::uint8_t>, 1> after{std::span(more)};
    return f->read(size, after) == 0;
  }
}

}  // namespace

Result<void> decode_game_save_into(const Resources& resources, ByteSpan data, GameState& into) {
  return decode_into(resources, data, {}, into);
}

Result<GameState> decode_game_save(const Resources& resources, ByteSpan data) {
  GameState g;
  GW_CHECK(decode_game_save_into(resources, data, g));
  return g;
}

Result<void> load_game_into(const Resources& resources, const std::filesystem::path& path,
                            GameState& into, Bytes& file) {
  std::array<save::PlacedBytes, 2> placed;
  bool read = false;
  try {
    read = read_placing_lists(path, into.world, file, placed);
  } catch (const std::bad_alloc&) {
    // Memory the file or its lists could not have: the whole read below reports it.
    file.clear();
    file.shrink_to_fit();
  }
  if (read) return decode_into(resources, file, placed, into);
  GW_CHECK(read_regular_file_into(path, file));
  return decode_game_save_into(resources, file, into);
}

Result<GameState> load_game(const Resources& resources, const std::filesystem::path& path) {
  auto bytes = read_regular_file(path);
  if (!bytes) return std::unexpected(bytes.error());
  return decode_game_save(resources, *bytes);
}

std::optional<std::string> read_save_header(const std::filesystem::path& path) {
  // A slot that is not a plain file (a FIFO) shows as empty at once.
  auto f = open_regular_file(path);
  if (!f) return std::nullopt;
  Bytes head(TITLE_START);
  if (std::fread(head.data(), 1, head.size(), f->get()) != head.size()) return std::nullopt;
  const std::uint64_t length =
      load_u32(head, VERSION_END) | (std::uint64_t{load_u32(head, VERSION_END + 4)} << 32);
  if (length > SAVE_TITLE_LIMIT) return std::nullopt;
  head.resize(TITLE_START + static_cast<std::size_t>(length));
  if (length > 0 && std::fread(head.data() + TITLE_START, 1, static_cast<std::size_t>(length),
                               f->get()) != length)
    return std::nullopt;
  auto header = SaveHeader::decode(head);
  if (!header || header->magic != SAVE_MAGIC || !version_read(header->version)) return std::nullopt;
  return std::move(header->title);
}

std::filesystem::path save_slot_path(const std::filesystem::path& folder, std::uint64_t slot) {
  if (slot == 0) return folder / "QUICK.GWS";
  return folder / fmt::format("SAVE{}.GWS", slot);
}

std::string save_title(std::string_view map_name, std::string_view map_title, std::int32_t clock) {
  const std::int64_t c = clock;
  return fmt::format("{} {} {}:{:02}", map_name, map_title, c / 7200, (c / 120) % 60);
}

}  // namespace gw
