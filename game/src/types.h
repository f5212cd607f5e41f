// The game's type numbers: sprite types and sector types (each record's `lotag`), status
// lists (`statnum`), trigger commands and the channels the trigger system handles itself.
// Logic names these, never the raw numbers. Add new ones by appending to their group.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gw {

// ---- Sprite types (a sprite's `lotag`) ----
inline constexpr std::int16_t PLAYER_START_TYPE = 1;
// Types 1 to 19 are markers: hidden at level start and whatever their animation says.
inline constexpr std::int16_t FIRST_MARKER_TYPE = 1;
inline constexpr std::int16_t LAST_MARKER_TYPE = 19;
// Room-over-room marker pairs. The upper marker lies in the sector whose floor opens onto the
// sector of its lower partner, whose ceiling opens back. Pairs A and C are drawn through; B and
// D only link the sectors for the game.
inline constexpr std::int16_t ROR_LOWER_A = 6;
inline constexpr std::int16_t ROR_UPPER_A = 7;
inline constexpr std::int16_t ROR_UPPER_B = 9;
inline constexpr std::int16_t ROR_LOWER_B = 10;
inline constexpr std::int16_t ROR_UPPER_C = 11;
inline constexpr std::int16_t ROR_LOWER_C = 12;
inline constexpr std::int16_t ROR_UPPER_D = 13;
inline constexpr std::int16_t ROR_LOWER_D = 14;
inline constexpr std::int16_t ROR_MARKER_TYPES[] = {ROR_LOWER_A, ROR_UPPER_A, ROR_UPPER_B,
                                                    ROR_LOWER_B, ROR_UPPER_C, ROR_LOWER_C,
                                                    ROR_UPPER_D, ROR_LOWER_D};
inline constexpr std::int16_t PATH_MARKER_TYPE = 15;
inline constexpr std::int16_t SECTOR_SOUND_SPRITE = 709;   // sound when its sector changes
inline constexpr std::int16_t AMBIENT_SOUND_SPRITE = 710;  // looped sound near it
// Projectile sprites are of type FIRST_PROJECTILE_TYPE + kind.
inline constexpr std::int16_t FIRST_PROJECTILE_TYPE = 3000;

// ---- Sector types (a sector's `lotag`) ----
// Types from FIRST_EFFECT_SECTOR_TYPE on have an effect; the moving ones end at
// LAST_MOVING_SECTOR_TYPE.
inline constexpr std::int16_t FIRST_EFFECT_SECTOR_TYPE = 600;
inline constexpr std::int16_t LAST_MOVING_SECTOR_TYPE = 617;
inline constexpr std::int16_t SECTOR_HEIGHTS = 600;      // floor and ceiling heights move
inline constexpr std::int16_t SECTOR_HEIGHTS_ALT = 602;  // the same motion
inline constexpr std::int16_t SECTOR_TELEPORT = 603;     // answers commands with a teleport
inline constexpr std::int16_t SECTOR_TELEPORT_ALT = 604;
inline constexpr std::int16_t SECTOR_PATH = 612;
inline constexpr std::int16_t SECTOR_ROTATE = 613;         // marked walls, or all; carries
inline constexpr std::int16_t SECTOR_SLIDE_MARKED = 614;   // marked walls only; may freeze
inline constexpr std::int16_t SECTOR_ROTATE_MARKED = 615;  // marked walls only; carries none
inline constexpr std::int16_t SECTOR_SLIDE = 616;          // marked walls, or all; carries
inline constexpr std::int16_t SECTOR_ROTATE_ALT = 617;     // as SECTOR_ROTATE
inline constexpr std::int16_t SECTOR_DAMAGE = 618;         // hurts the player standing in it
inline constexpr std::int16_t SECTOR_NO_COMMANDS = 619;    // ignores every state command

// ---- Status lists (a sprite's `statnum`) ----
inline constexpr std::int16_t STAT_DEFAULT = 0;  // drawn whatever its `picnum`
inline constexpr std::int16_t STAT_EFFECT = 1;
inline constexpr std::int16_t STAT_DROPPED = 3;  // an item dropped by a killed monster
inline constexpr std::int16_t STAT_PROJECTILE = 5;
inline constexpr std::int16_t STAT_LIFTED = 6;  // face sprites drawn from their picture's origin
inline constexpr std::int16_t STAT_NOT_CARRIED = 10;  // not carried by moving sectors
inline constexpr std::int16_t STATS_HIDDEN_AT_START[] = {STAT_NOT_CARRIED, 12, 16};
inline constexpr std::int16_t FREE_STATNUM = 1024;  // a free slot, reused by the next insertion

// ---- Trigger commands (u8) ----
inline constexpr std::uint8_t CMD_OFF = 0;
inline constexpr std::uint8_t CMD_ON = 1;
inline constexpr std::uint8_t CMD_TOGGLE = 2;        // against a running change (also 3, 13+)
inline constexpr std::uint8_t CMD_TOGGLE_STATE = 4;  // by the state alone
inline constexpr std::uint8_t CMD_NOTHING = 5;       // also 12, 20 and 21
inline constexpr std::uint8_t CMD_LOCK = 6;
inline constexpr std::uint8_t CMD_UNLOCK = 7;
inline constexpr std::uint8_t CMD_TOGGLE_LOCK = 8;
inline constexpr std::uint8_t CMD_STOP = 9;  // 9 to 11: stop a running change
inline constexpr std::uint8_t CMD_STOP_LAST = 11;
inline constexpr std::uint8_t CMD_USE = 40;           // the player's Use
inline constexpr std::uint8_t CMD_SECTOR_ENTER = 42;  // the player enters a sector
inline constexpr std::uint8_t CMD_SECTOR_EXIT = 43;   // the player leaves a sector

// ---- Trigger channels (u32) ----
inline constexpr std::uint32_t CHANNEL_NONE = 0;
inline constexpr std::uint32_t CHANNEL_COUNTER = 1;
inline constexpr std::uint32_t CHANNEL_SECRET = 2;
inline constexpr std::uint32_t CHANNEL_MESSAGE = 3;
inline constexpr std::uint32_t CHANNEL_LEVEL_END = 4;
inline constexpr std::uint32_t CHANNEL_SECRET_LEVEL_END = 5;
inline constexpr std::uint32_t FIRST_RECEIVER_CHANNEL = 6;  // from here on: the receivers
inline constexpr std::uint32_t CHANNEL_LEVEL_START = 7;  // command 1 at the first tick with input

// ---- Wall types (a wall's `lotag`) ----
// A wall with an XWall and a type above this one is used by the Use action.
inline constexpr std::int16_t LAST_PLAIN_WALL_TYPE = 19;

// ---- Monster and object types with rules of their own (a sprite's `lotag`) ----
// Monsters that lie dormant (Idle) until they rise.
inline constexpr std::int16_t RISING_TYPES[] = {205, 244};
// Idle monsters that become Waiting first when hurt.
inline constexpr std::int16_t WAITS_WHEN_HURT_TYPES[] = {208, 209};
// Its death does not count as a kill.
inline constexpr std::int16_t UNCOUNTED_KILL_TYPE = 245;
// An object only explosions hurt.
inline constexpr std::int16_t BLAST_PROOF_OBJECT_TYPE = 408;
// Objects that explode when broken.
inline constexpr std::int16_t EXPLODING_OBJECT_TYPES[] = {400, 416, 417, 418, 425, 426, 427};
// The item type whose picture a thrown bomb shows.
inline constexpr std::int16_t BOMB_PICTURE_TYPE = 62;

// Whether `type` is one of `types`.
template <std::size_t N>
constexpr bool type_listed(std::int32_t type, const std::int16_t (&types)[N]) {
  for (const std::int16_t t : types)
    if (t == type) return true;
  return false;
}

}  // namespace gw
