// The codecs of the game's saved records, over their field descriptions, and the checks of
// their encoded sizes.
#include <bit>
#include <cstdint>

#include "game/records.h"
#include "game/save/encoding.h"
#include "game/save/world_save.h"
#include "game/triggers.h"
#include "game/world.h"

namespace gw {

GW_SAVED_RECORD_CODEC(TaggedIndex)
GW_SAVED_RECORD_CODEC(Player)
GW_SAVED_RECORD_CODEC(Arsenal)
GW_SAVED_RECORD_CODEC(Inventory)
GW_SAVED_RECORD_CODEC(Powerups)

GW_SAVED_RECORD_CODEC(ObjRef)
GW_SAVED_RECORD_CODEC(Event)
GW_SAVED_RECORD_CODEC(Busy)
GW_SAVED_RECORD_CODEC(Xform)
GW_SAVED_RECORD_CODEC(Carry)
GW_SAVED_RECORD_CODEC(TriggerEffect)
GW_SAVED_RECORD_CODEC(Triggers)

GW_SAVED_RECORD_CODEC(SpriteRt)
GW_SAVED_RECORD_CODEC(World)

// Game records (game/records.h).
static_assert(save::fixed_size_of<TaggedIndex>() == 4);
static_assert(save::encoded_size_of(TaggedIndex::wall(0)) == 12);
static_assert(save::fixed_size_of<Player>() == 146);
static_assert(save::encoded_size_of(Player{.last_hit = TaggedIndex::sprite(1)}) == 154);
static_assert(save::fixed_size_of<Arsenal>() == 90);
static_assert(save::fixed_size_of<Inventory>() == 53);
static_assert(save::fixed_size_of<Powerups>() == 48);
static_assert(save::fixed_size_of<AiState>() == 4);
static_assert(save::fixed_size_of<ProjectileFlight>() == 32);

// Trigger records (game/triggers.h).
static_assert(save::fixed_size_of<ObjRef>() == 12);
static_assert(save::fixed_size_of<Event>() == 21);
static_assert(save::fixed_size_of<Busy>() == 32);
static_assert(save::fixed_size_of<Xform>() == 40);
static_assert(save::fixed_size_of<Carry>() == 88);
static_assert(save::encoded_size_of(TriggerEffect{TriggerEffect::LevelEnd{}}) == 5);
static_assert(save::encoded_size_of(TriggerEffect{TriggerEffect::SecretFound{}}) == 4);
static_assert(save::encoded_size_of(TriggerEffect{TriggerEffect::Counter{}}) == 8);
static_assert(save::encoded_size_of(TriggerEffect{TriggerEffect::Message{}}) == 8);
static_assert(save::encoded_size_of(TriggerEffect{TriggerEffect::BusyStart{}}) == 13);
static_assert(save::encoded_size_of(TriggerEffect{TriggerEffect::SectorState{}}) == 13);
static_assert(save::encoded_size_of(TriggerEffect{TriggerEffect::Switched{}}) == 17);
static_assert(save::encoded_size_of(TriggerEffect{TriggerEffect::Teleport{}}) == 12);

// The world's runtime sprite record (game/world.h); lists of it are sized by multiplication.
static_assert(save::fixed_size_of<SpriteRt>() == 63);
static_assert(save::PlainFixed<SpriteRt>);
// Its lists are read where they lie, nothing reset first; the player's record is not (it holds
// an unsaved field).
static_assert(save::every_member_described_v<SpriteRt>);
// Lists of SpriteRt are read a memory run at a time.
static_assert(std::endian::native != std::endian::little || save::memory_runs_hold_v<SpriteRt>);
static_assert(!save::every_member_described_v<Player>);

}  // namespace gw
