// Collision queries over a level's sectors and walls: `hitscan` follows a ray through open
// portals to the first wall, ceiling, floor or sprite cylinder it meets; `clip_move` moves a
// vertical cylinder along a horizontal vector in sub-steps, pushing it out of walls, closed or
// too narrow portals and blocking sprites, and tracks its sector.
//
// Both are pure functions of their arguments (double precision, z grows downward); `hitscan`
// allocates nothing, and neither does `clip_move` with a grown `GeomScratch` (engine/geom.h). Wall
// and portal indices inside the lists are trusted (maps are validated when read); a start sector
// outside the sector list is treated as -1.
#pragma once

#include <cstdint>
#include <span>

#include "engine/map.h"

namespace gw {

struct GeomScratch;

// A sprite cylinder that `hitscan` may hit.
struct FireTarget {
  std::uint64_t id = 0;  // reported as the hit's index; all ones for the player
  double x = 0;
  double y = 0;
  double radius = 0;
  double top_z = 0;     // upper end (the smaller z)
  double bottom_z = 0;  // lower end (the larger z)
};

// A sprite cylinder that `clip_move` keeps the mover out of.
struct Blocker {
  double x = 0;
  double y = 0;
  double radius = 0;
  double bottom_z = 0;  // lower end (the larger z)
  double top_z = 0;     // upper end (the smaller z)
  std::uint64_t sprite = 0;
};

// The moving cylinder: radius, height from the feet up, and the highest floor rise it climbs.
struct ClipShape {
  double radius = 0;
  double height = 0;
  double step = 0;
};

enum class HitKind : std::uint64_t { None = 0, Wall = 1, Floor = 2, Ceiling = 3, Sprite = 4 };

struct HitResult {
  HitKind kind = HitKind::None;
  // Wall: the wall's index; Floor and Ceiling: the sector's; Sprite: the target's `id`.
  std::uint64_t index = 0;
  double x = 0;  // the hit point; for None the ray's end point
  double y = 0;
  double z = 0;
  double distance = 0;  // the ray parameter of the hit; for None the maximum
  // The sector where the wall or plane was hit; otherwise the start sector.
  std::int32_t sector = -1;

  bool operator==(const HitResult&) const = default;
};

// What a move touched first: nothing, a wall with its index or a sprite with its index. The
// game keeps it in its player record as `TaggedIndex`, whose variants come in the same order.
struct ClipHit {
  enum class Kind : std::uint8_t { None = 0, Wall = 1, Sprite = 2 };
  Kind kind = Kind::None;
  std::uint64_t index = 0;

  static ClipHit none() { return {}; }
  static ClipHit wall(std::uint64_t i) { return {Kind::Wall, i}; }
  static ClipHit sprite(std::uint64_t i) { return {Kind::Sprite, i}; }
  bool operator==(const ClipHit&) const = default;
};

struct ClipResult {
  double x = 0;
  double y = 0;
  std::int32_t sector = -1;
  ClipHit hit;  // the first contact of the whole move

  bool operator==(const ClipResult&) const = default;
};

// Follows origin + t * direction for 0 <= t <= maximum from `start_sector`. Callers pass a
// direction whose horizontal part has length 1 and dz as the change of z per unit of
// horizontal travel, so t is a horizontal distance (the cylinder test assumes this). A portal
// stops the ray when both bits 0x01 and 0x40 of its `cstat` are set or the crossing point
// lies above the next ceiling or below the next floor; the 256th crossing ends the walk with
// nothing hit. Targets are tested after the walk, in list order.
HitResult hitscan(std::span<const Sector> sectors, std::span<const Wall> walls,
                  std::span<const FireTarget> targets, double ox, double oy, double oz,
                  std::int32_t start_sector, double dx, double dy, double dz, double maximum);

// A test that a ray's walk makes at each portal it would pass (open, and the crossing point
// between the next sector's ceiling and floor): true closes the portal, which the ray then
// hits as a wall. `wall` is the portal's index, (x, y, z) the crossing point.
struct PortalGate {
  bool (*closes)(const void* context, std::uint64_t wall, double x, double y, double z) = nullptr;
  const void* context = nullptr;
};

// What a ray met, with the sector its walk ended in.
struct RayTrace {
  HitResult hit;
  // For a wall or plane hit, the hit's sector; when the walk met neither, the sector whose
  // stretch of the ray holds the end point, reached from the start through open portals only
  // (the last one walked when the 256th crossing ends the walk); -1 from a start outside the
  // sector list. A sprite cylinder hit leaves it as the walk set it.
  std::int32_t end_sector = -1;
};

// `hitscan`, reporting also the sector the walk ended in, with `gate` asked at every portal
// the ray would pass. With no gate its hit is hitscan's.
RayTrace trace_ray(std::span<const Sector> sectors, std::span<const Wall> walls,
                   std::span<const FireTarget> targets, double ox, double oy, double oz,
                   std::int32_t start_sector, double dx, double dy, double dz, double maximum,
                   PortalGate gate = {});

// Moves the cylinder with feet at z from (x, y) in `sector` by (dx, dy). A sector of -1 moves
// freely and stays -1; a move whose length is not a number does not move at all. A sub-step
// that would leave every sector ends the move at the last good position.
ClipResult clip_move(std::span<const Sector> sectors, std::span<const Wall> walls,
                     std::span<const Blocker> blockers, double x, double y, double z,
                     std::int32_t sector, double dx, double dy, const ClipShape& shape);
// The same with its working lists in `scratch`.
ClipResult clip_move(std::span<const Sector> sectors, std::span<const Wall> walls,
                     std::span<const Blocker> blockers, double x, double y, double z,
                     std::int32_t sector, double dx, double dy, const ClipShape& shape,
                     GeomScratch& scratch);

}  // namespace gw
