/*
 * Collects sectors, walls and sprites as editable drafts and turns them into a finished map. Walls
 * are kept per sector, with the loop ends beside them, so adding or splitting a wall in one sector
 * needs no renumbering elsewhere. Joining records which sectors are linked and splits edges until
 * their vertices match; the links themselves are worked out from coordinates when the map is
 * built. Map wall indices are therefore sums over the drafts, and they shift when an earlier
 * sector gains walls. The grid and corridor generators at the end use the same public calls as a
 * test would.
 */
#include "testkit/level_builder.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace gw::testkit {

LevelBuilder::LevelBuilder() = default;
LevelBuilder::LevelBuilder(const LevelBuilder&) = default;
LevelBuilder::LevelBuilder(LevelBuilder&&) noexcept = default;
LevelBuilder& LevelBuilder::operator=(const LevelBuilder&) = default;
LevelBuilder& LevelBuilder::operator=(LevelBuilder&&) noexcept = default;
LevelBuilder::~LevelBuilder() = default;

namespace {

constexpr std::int32_t COORD_LIMIT = 1 << 30;  // keeps every cross product inside 64 bits
constexpr std::size_t RECORD_LIMIT = 32767;    // the map's i16 indices

// Being noreturn lets callers such as wall_at end with this call and no return value.
[[noreturn]] void misuse(const std::string& message) {
  std::fprintf(stderr, "LevelBuilder: %s\n", message.c_str());
  std::abort();
}

// Twice the signed area; positive when the interior lies on the left of every edge.
std::int64_t twice_area(const std::vector<Point>& loop) {
  // Shoelace sum. A room from (0, 0) to (4, 4) gives 0 + 16 + 16 + 0 = 32, twice its area of 16;
  // reversing the loop gives -32.
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < loop.size(); ++i) {
    const Point& a = loop[i];
    const Point& b = loop[(i + 1) % loop.size()];
    sum += std::int64_t{a.x} * b.y - std::int64_t{b.x} * a.y;
  }
  return sum;
}

// Runs before twice_area in both callers, so the products there work on coordinates already known
// to be in range. The modulo also compares the last point with the first, which rules out a
// closing edge of zero length.
void check_loop(const std::vector<Point>& loop) {
  if (loop.size() < 3) misuse(fmt::format("a loop needs at least 3 points, got {}", loop.size()));
  for (std::size_t i = 0; i < loop.size(); ++i) {
    const Point& p = loop[i];
    if (p.x <= -COORD_LIMIT || p.x >= COORD_LIMIT || p.y <= -COORD_LIMIT || p.y >= COORD_LIMIT)
      misuse(fmt::format("point ({}, {}) is too far out", p.x, p.y));
    if (p == loop[(i + 1) % loop.size()])
      misuse(fmt::format("loop repeats the point ({}, {})", p.x, p.y));
  }
}

// True when v lies on the open segment from p to q.
bool strictly_inside(Point p, Point q, Point v) {
  // Coordinates are below 2^30 in magnitude, so differences stay below 2^31, products below 2^62
  // and the sums of two products below 2^63.
  const std::int64_t ex = std::int64_t{q.x} - p.x, ey = std::int64_t{q.y} - p.y;
  const std::int64_t vx = std::int64_t{v.x} - p.x, vy = std::int64_t{v.y} - p.y;
  // A zero cross product puts v on the line through p and q. The dot product below then places it
  // along the edge: 0 at p and the squared length at q. For p (0, 0), q (8, 0), v (4, 0) it is 32,
  // between 0 and 64. Both ends are excluded, so an existing vertex does not split its own edge
  // again.
  if (ex * vy - ey * vx != 0) return false;
  const std::int64_t along = ex * vx + ey * vy;
  return along > 0 && along < ex * ex + ey * ey;
}

// A coordinate computed by a generator, checked before it is narrowed.
std::int32_t coord(std::int64_t v) {
  if (v <= -COORD_LIMIT || v >= COORD_LIMIT) misuse(fmt::format("coordinate {} is too far out", v));
  return static_cast<std::int32_t>(v);
}

Wall default_wall(Point p) {
  Wall w;
  w.x = p.x;
  w.y = p.y;
  w.xrepeat = 8;
  w.yrepeat = 8;
  return w;
}

}  // namespace

LevelBuilder::Draft& LevelBuilder::draft(int sector) {
  if (sector < 0 || sector >= sector_count())
    misuse(fmt::format("sector {} out of range ({} sectors)", sector, sector_count()));
  return sectors_[static_cast<std::size_t>(sector)];
}

const LevelBuilder::Draft& LevelBuilder::draft(int sector) const {
  if (sector < 0 || sector >= sector_count())
    misuse(fmt::format("sector {} out of range ({} sectors)", sector, sector_count()));
  return sectors_[static_cast<std::size_t>(sector)];
}

int LevelBuilder::add_room(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                           std::int32_t floor_z, std::int32_t ceiling_z) {
  // Sorting the corners gives the loop a positive area whichever two opposite corners were passed.
  // A room with no width or height still fails in check_loop, because two neighbouring points
  // coincide.
  const std::int32_t lx = std::min(x0, x1), hx = std::max(x0, x1);
  const std::int32_t ly = std::min(y0, y1), hy = std::max(y0, y1);
  return add_polygon({{lx, ly}, {hx, ly}, {hx, hy}, {lx, hy}}, floor_z, ceiling_z);
}

int LevelBuilder::add_polygon(const std::vector<Point>& loop, std::int32_t floor_z,
                              std::int32_t ceiling_z) {
  check_loop(loop);
  // Zero is refused as well, which catches loops whose points all lie on one line.
  if (twice_area(loop) <= 0)
    misuse(
        "an outer loop must have the interior on the left of its walls "
        "(clockwise as the editor draws it)");
  if (sectors_.size() >= RECORD_LIMIT) misuse("too many sectors");
  // The limit applies to the walls of all sectors together, because build numbers them in one list
  // with 16-bit indices.
  if (static_cast<std::size_t>(wall_count()) + loop.size() > RECORD_LIMIT) misuse("too many walls");
  Draft d;
  d.sector.floor.z = floor_z;
  d.sector.ceiling.z = ceiling_z;
  for (const Point& p : loop) d.walls.push_back(default_wall(p));
  d.loop_ends.push_back(static_cast<int>(loop.size()));
  // xwalls runs parallel to walls, one optional record per wall; code that inserts a wall must
  // insert here too.
  d.xwalls.resize(loop.size());
  sectors_.push_back(std::move(d));
  return sector_count() - 1;
}

void LevelBuilder::add_inner_loop(int sector, const std::vector<Point>& loop) {
  Draft& d = draft(sector);
  check_loop(loop);
  if (twice_area(loop) >= 0)
    misuse("an inner loop must run the other way round from its sector's outer loop");
  if (static_cast<std::size_t>(wall_count()) + loop.size() > RECORD_LIMIT) misuse("too many walls");
  for (const Point& p : loop) d.walls.push_back(default_wall(p));
  // Loop ends are cumulative: an outer loop of 4 walls followed by a pillar of 3 gives {4, 7}.
  d.loop_ends.push_back(static_cast<int>(d.walls.size()));
  d.xwalls.resize(d.walls.size());
}

// Walks the edges of a and cuts each one at the vertices of b inside it. No new coordinates are
// invented, since an inserted point is already a vertex of b. The caller must pass two different,
// valid sector indices.
bool LevelBuilder::split_at_vertices(int a, int b) {
  Draft& da = sectors_[static_cast<std::size_t>(a)];
  const Draft& db = sectors_[static_cast<std::size_t>(b)];
  std::vector<Point> vertices;
  for (const Wall& w : db.walls) vertices.push_back({w.x, w.y});
  bool changed = false;
  std::size_t loop = 0;
  // The index advances only when the current edge has no vertex left inside it, so an edge crossed
  // by several vertices is cut once for each distinct one, in whatever order they are found.
  for (int i = 0; i < static_cast<int>(da.walls.size());) {
    while (i >= da.loop_ends[loop]) ++loop;
    const int start = loop == 0 ? 0 : da.loop_ends[loop - 1];
    const int next = i + 1 == da.loop_ends[loop] ? start : i + 1;
    const Point p{da.walls[static_cast<std::size_t>(i)].x, da.walls[static_cast<std::size_t>(i)].y};
    const Point q{da.walls[static_cast<std::size_t>(next)].x,
                  da.walls[static_cast<std::size_t>(next)].y};
    auto v = std::find_if(vertices.begin(), vertices.end(),
                          [&](Point c) { return strictly_inside(p, q, c); });
    if (v == vertices.end()) {
      ++i;
      continue;
    }
    if (static_cast<std::size_t>(wall_count()) + 1 > RECORD_LIMIT) misuse("too many walls");
    // The new wall starts as a copy, so both halves keep the fields set on the original edge, and
    // its extension record is copied below as well.
    Wall piece = da.walls[static_cast<std::size_t>(i)];
    piece.x = v->x;
    piece.y = v->y;
    const auto at = static_cast<std::ptrdiff_t>(i) + 1;
    da.walls.insert(da.walls.begin() + at, piece);
    da.xwalls.insert(da.xwalls.begin() + at, da.xwalls[static_cast<std::size_t>(i)]);
    // The current loop and those after it end one wall later: {4, 7} becomes {5, 8} when an edge
    // of the first loop is split.
    for (std::size_t k = loop; k < da.loop_ends.size(); ++k) ++da.loop_ends[k];
    changed = true;  // edge i is now p -> v; test it again for further vertices
  }
  return changed;
}

void LevelBuilder::join(int a, int b) {
  // These two calls are here for their range check, since the code below indexes sectors_
  // directly.
  draft(a);
  draft(b);
  if (a == b) misuse(fmt::format("sector {} cannot be joined with itself", a));
  auto& ja = sectors_[static_cast<std::size_t>(a)].joined;
  // Joining the same pair again does nothing. The link is recorded on both sides, so the order of
  // a and b does not matter here.
  if (std::find(ja.begin(), ja.end(), b) != ja.end()) return;
  ja.push_back(b);
  sectors_[static_cast<std::size_t>(b)].joined.push_back(a);

  // Split both ways, then carry new vertices on to the other sectors joined with a changed
  // one, so that edges shared with earlier joins keep matching.
  std::vector<int> changed;
  if (split_at_vertices(a, b)) changed.push_back(a);
  if (split_at_vertices(b, a)) changed.push_back(b);
  // A worklist: a sector whose walls changed is compared with its joined neighbours, and those
  // that change are queued in turn. It ends because splits reuse existing points, and an edge can
  // be cut only a finite number of times at a finite set of points. The splits leave the joined
  // lists alone, so the loop over them stays valid.
  while (!changed.empty()) {
    const int x = changed.back();
    changed.pop_back();
    for (int y : sectors_[static_cast<std::size_t>(x)].joined)
      if (split_at_vertices(y, x)) changed.push_back(y);
  }

  // There must be at least one shared edge.
  const Draft& da = sectors_[static_cast<std::size_t>(a)];
  const Draft& db = sectors_[static_cast<std::size_t>(b)];
  auto edges = [](const Draft& d) {
    std::vector<std::pair<Point, Point>> out;
    std::size_t loop = 0;
    for (int i = 0; i < static_cast<int>(d.walls.size()); ++i) {
      while (i >= d.loop_ends[loop]) ++loop;
      const int start = loop == 0 ? 0 : d.loop_ends[loop - 1];
      const int next = i + 1 == d.loop_ends[loop] ? start : i + 1;
      const Wall& w = d.walls[static_cast<std::size_t>(i)];
      const Wall& n = d.walls[static_cast<std::size_t>(next)];
      out.push_back({{w.x, w.y}, {n.x, n.y}});
    }
    return out;
  };
  const auto ea = edges(da), eb = edges(db);
  // Neighbours run their common edge in opposite directions. With rooms spanning x 0 to 4 and 4 to
  // 8, the left one has (4, 0) to (4, 4) and the right one (4, 4) to (4, 0), so start must be
  // compared with end.
  const bool shared = std::any_of(ea.begin(), ea.end(), [&](const auto& e) {
    return std::any_of(eb.begin(), eb.end(),
                       [&](const auto& f) { return f.first == e.second && f.second == e.first; });
  });
  if (!shared) misuse(fmt::format("sectors {} and {} share no edge", a, b));
}

void LevelBuilder::set_floor_slope(int sector, std::int16_t heinum) {
  Plane& p = draft(sector).sector.floor;
  p.heinum = heinum;
  // Other stat bits are kept. The slope bit has to follow heinum, so set both through this method
  // rather than one alone.
  p.stat = heinum != 0 ? static_cast<std::uint16_t>(p.stat | 2u)
                       : static_cast<std::uint16_t>(p.stat & ~2u);
}

void LevelBuilder::set_ceiling_slope(int sector, std::int16_t heinum) {
  Plane& p = draft(sector).sector.ceiling;
  p.heinum = heinum;
  p.stat = heinum != 0 ? static_cast<std::uint16_t>(p.stat | 2u)
                       : static_cast<std::uint16_t>(p.stat & ~2u);
}

// The reference points into a vector, so adding another sector can invalidate it. Fetch it again
// afterwards.
Sector& LevelBuilder::sector(int index) {
  return draft(index).sector;
}

int LevelBuilder::wall_count() const {
  std::size_t n = 0;
  for (const Draft& d : sectors_) n += d.walls.size();
  return static_cast<int>(n);
}

// Sums the walls of the lower-numbered sectors, so the result is out of date once one of those
// gains a loop or has an edge split.
int LevelBuilder::first_wall(int sector) const {
  draft(sector);
  int n = 0;
  for (int s = 0; s < sector; ++s)
    n += static_cast<int>(sectors_[static_cast<std::size_t>(s)].walls.size());
  return n;
}

int LevelBuilder::walls_of(int sector) const {
  return static_cast<int>(draft(sector).walls.size());
}

// Matches on exact coordinates and returns the first hit in loop order, converted from a position
// in the sector to a map index.
int LevelBuilder::wall_at(int sector, Point start) const {
  const Draft& d = draft(sector);
  for (std::size_t i = 0; i < d.walls.size(); ++i)
    if (d.walls[i].x == start.x && d.walls[i].y == start.y)
      return first_wall(sector) + static_cast<int>(i);
  misuse(fmt::format("sector {} has no wall starting at ({}, {})", sector, start.x, start.y));
}

// Subtracts the wall counts of whole sectors until the rest falls inside one. With sectors of 4
// and 6 walls, index 7 leaves 3 after the first, so it is edge 3 of sector 1. A negative index
// skips the search and is reported as out of range.
void LevelBuilder::locate_wall(int index, int& sector, int& edge) const {
  int left = index;
  if (left >= 0) {
    for (std::size_t s = 0; s < sectors_.size(); ++s) {
      const int n = static_cast<int>(sectors_[s].walls.size());
      if (left < n) {
        sector = static_cast<int>(s);
        edge = left;
        return;
      }
      left -= n;
    }
  }
  misuse(fmt::format("wall {} out of range ({} walls)", index, wall_count()));
}

// The reference can be invalidated by a new sector, an added inner loop or a split during a join.
Wall& LevelBuilder::wall(int index) {
  int s = 0, e = 0;
  locate_wall(index, s, e);
  return sectors_[static_cast<std::size_t>(s)].walls[static_cast<std::size_t>(e)];
}

int LevelBuilder::add_sprite(int sector, std::int32_t x, std::int32_t y, std::int32_t z) {
  draft(sector);
  Sprite s;
  s.x = x;
  s.y = y;
  s.z = z;
  // The cast cannot lose anything: the index was checked above and the sector count is capped at
  // 32767.
  s.sectnum = static_cast<std::int16_t>(sector);
  s.xrepeat = 64;
  s.yrepeat = 64;
  s.clipdist = 32;
  return add_sprite(s);
}

int LevelBuilder::add_sprite(const Sprite& sprite) {
  if (sprites_.size() >= RECORD_LIMIT) misuse("too many sprites");
  sprites_.push_back(sprite);
  // xsprites_ grows in step with sprites_, so one index serves both lists.
  xsprites_.emplace_back();
  return static_cast<int>(sprites_.size()) - 1;
}

Sprite& LevelBuilder::sprite(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= sprites_.size())
    misuse(fmt::format("sprite {} out of range ({} sprites)", index, sprites_.size()));
  return sprites_[static_cast<std::size_t>(index)];
}

void LevelBuilder::set_xsector(int sector, const XSector& x) {
  draft(sector).xsector = x;
}

void LevelBuilder::set_xwall(int wall, const XWall& x) {
  int s = 0, e = 0;
  locate_wall(wall, s, e);
  // The record is stored beside the wall's draft, so it stays with that wall when later splits
  // change map indices; the index passed in need only be right at the time of the call.
  sectors_[static_cast<std::size_t>(s)].xwalls[static_cast<std::size_t>(e)] = x;
}

void LevelBuilder::set_xsprite(int sprite_index, const XSprite& x) {
  // Called for its range check alone.
  sprite(sprite_index);
  xsprites_[static_cast<std::size_t>(sprite_index)] = x;
}

void LevelBuilder::set_start(std::int32_t x, std::int32_t y, std::int32_t z, std::int16_t angle,
                             std::int16_t sector) {
  // Kept as given until build, so the start may be set before its sector has been added.
  start_ = Start{x, y, z, angle, sector};
}

// Works on copies and leaves the drafts unchanged, so a test can build, edit further and build
// again.
Map LevelBuilder::build() const {
  Map m;
  m.version = 0x0700;
  m.sky_bits = 0;
  m.sky_offsets = {0};

  std::vector<int> offsets;
  int total = 0;
  for (const Draft& d : sectors_) {
    offsets.push_back(total);
    total += static_cast<int>(d.walls.size());
  }
  // Finds the wall that follows i in its own loop; upper_bound gives the first loop end above i.
  // With loop ends {4, 7}, wall 3 wraps to 0, wall 4 goes to 5 and wall 6 wraps to 4.
  auto next_of = [](const Draft& d, int i) {
    const auto end = std::upper_bound(d.loop_ends.begin(), d.loop_ends.end(), i);
    const int start = end == d.loop_ends.begin() ? 0 : *(end - 1);
    return i + 1 == *end ? start : i + 1;
  };

  for (std::size_t s = 0; s < sectors_.size(); ++s) {
    const Draft& d = sectors_[s];
    Sector sec = d.sector;
    sec.wallptr = static_cast<std::int16_t>(offsets[s]);
    sec.wallnum = static_cast<std::int16_t>(d.walls.size());
    // Links and extension indices are overwritten here and for walls and sprites below, so values
    // left in the drafts do not reach the map. A record's index is taken after it is appended, and
    // -1 stands for none.
    sec.extra = -1;
    if (d.xsector) {
      m.xsectors.push_back(*d.xsector);
      sec.extra = static_cast<std::int16_t>(m.xsectors.size() - 1);
    }
    m.sectors.push_back(sec);
    for (int i = 0; i < static_cast<int>(d.walls.size()); ++i) {
      Wall w = d.walls[static_cast<std::size_t>(i)];
      w.point2 = static_cast<std::int16_t>(offsets[s] + next_of(d, i));
      w.nextwall = -1;
      w.nextsector = -1;
      w.extra = -1;
      if (const auto& xw = d.xwalls[static_cast<std::size_t>(i)]) {
        m.xwalls.push_back(*xw);
        w.extra = static_cast<std::int16_t>(m.xwalls.size() - 1);
      }
      m.walls.push_back(w);
    }
  }

  // Portal pairs: each joined pair once, from its lower-numbered sector.
  for (std::size_t a = 0; a < sectors_.size(); ++a) {
    for (int b : sectors_[a].joined) {
      if (static_cast<std::size_t>(b) < a) continue;
      const int a0 = offsets[a], an = static_cast<int>(sectors_[a].walls.size());
      const int b0 = offsets[static_cast<std::size_t>(b)];
      const int bn = static_cast<int>(sectors_[static_cast<std::size_t>(b)].walls.size());
      for (int i = a0; i < a0 + an; ++i) {
        Wall& wi = m.walls[static_cast<std::size_t>(i)];
        const Wall& ei = m.walls[static_cast<std::size_t>(wi.point2)];
        // A wall that already has a partner is skipped on either side, so a wall takes part in at
        // most one portal pair. Where several matches are possible, the earlier one in sector and
        // join order wins.
        if (wi.nextwall >= 0) continue;
        for (int j = b0; j < b0 + bn; ++j) {
          Wall& wj = m.walls[static_cast<std::size_t>(j)];
          const Wall& ej = m.walls[static_cast<std::size_t>(wj.point2)];
          // The start of one wall must equal the end of the other, both ways round, which is the
          // test join used to find a shared edge.
          if (wj.nextwall >= 0 || wj.x != ei.x || wj.y != ei.y || ej.x != wi.x || ej.y != wi.y)
            continue;
          wi.nextwall = static_cast<std::int16_t>(j);
          wi.nextsector = static_cast<std::int16_t>(b);
          wj.nextwall = static_cast<std::int16_t>(i);
          wj.nextsector = static_cast<std::int16_t>(a);
          break;
        }
      }
    }
  }

  for (std::size_t i = 0; i < sprites_.size(); ++i) {
    Sprite sp = sprites_[i];
    sp.extra = -1;
    if (xsprites_[i]) {
      m.xsprites.push_back(*xsprites_[i]);
      sp.extra = static_cast<std::int16_t>(m.xsprites.size() - 1);
    }
    m.sprites.push_back(sp);
  }

  if (start_) {
    m.start_x = start_->x;
    m.start_y = start_->y;
    m.start_z = start_->z;
    m.start_angle = start_->angle;
    m.start_sector = start_->sector;
  } else if (!sectors_.empty()) {
    const Draft& d = sectors_[0];
    std::int64_t sx = 0, sy = 0;
    // Just the outer loop is averaged, so pillars do not shift the start. For a room from (0, 0)
    // to (1024, 1024) the x sum is 2048, and divided by 4 points it gives 512.
    const int n = d.loop_ends[0];
    for (int i = 0; i < n; ++i) {
      sx += d.walls[static_cast<std::size_t>(i)].x;
      sy += d.walls[static_cast<std::size_t>(i)].y;
    }
    m.start_x = static_cast<std::int32_t>(sx / n);
    m.start_y = static_cast<std::int32_t>(sy / n);
    m.start_z = d.sector.floor.z;
    m.start_sector = 0;
  }
  return m;
}

LevelBuilder grid_builder(int cols, int rows, const GridOptions& options) {
  if (cols <= 0 || rows <= 0) misuse(fmt::format("grid of {} x {} rooms", cols, rows));
  LevelBuilder b;
  const std::int32_t cell = options.cell;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      // The products are formed in 64 bits and range-checked before narrowing, so a large grid
      // stops with a message instead of wrapping.
      const std::int32_t x0 = coord(std::int64_t{c} * cell), y0 = coord(std::int64_t{r} * cell);
      // With floor_step 256 the offsets along a row starting at column 0, row 0 are 0, 256, 512,
      // then 0 again.
      const std::int32_t floor_z = options.floor_z + ((c + r) % 3) * options.floor_step;
      const int s = b.add_room(x0, y0, coord(std::int64_t{x0} + cell),
                               coord(std::int64_t{y0} + cell), floor_z, options.ceiling_z);
      const bool sloped = (c + r) % 2 == 1 && options.floor_heinum != 0;
      if (sloped) b.set_floor_slope(s, options.floor_heinum);
      for (int k = 0; k < options.sprites_per_room; ++k) {
        // Dividing by one more than the sprite count keeps sprites off the side walls: three in a
        // cell of 1024 stand at 256, 512 and 768 from x0.
        const std::int32_t x = x0 + static_cast<std::int32_t>(std::int64_t{cell} * (k + 1) /
                                                              (options.sprites_per_room + 1));
        // This is also cell / 2 away from the room's first wall, where the slope starts. With cell
        // 1024 and heinum 256 the sprite's z is floor_z + 512.
        const std::int32_t y = y0 + cell / 2;
        // On the floor: a sloped grid floor changes by heinum / 256 per unit of +y.
        const std::int32_t z =
            sloped ? floor_z + static_cast<std::int32_t>(std::int64_t{options.floor_heinum} *
                                                         (cell / 2) / 256)
                   : floor_z;
        b.add_sprite(s, x, y, z);
      }
      // Rooms are added row by row, so the left neighbour is s - 1 and the one in the previous row
      // is s - cols. Joining just to rooms that already exist covers each neighbouring pair once.
      if (c > 0) b.join(s - 1, s);
      if (r > 0) b.join(s - cols, s);
    }
  }
  return b;
}

Map grid_level(int cols, int rows, const GridOptions& options) {
  return grid_builder(cols, rows, options).build();
}

LevelBuilder corridor_builder(int rooms, std::int32_t length, std::int32_t width,
                              std::int32_t floor_z, std::int32_t ceiling_z) {
  if (rooms <= 0 || length <= 0 || width <= 0)
    misuse(fmt::format("corridor of {} rooms of {} x {}", rooms, length, width));
  LevelBuilder b;
  for (int i = 0; i < rooms; ++i) {
    // One room's far x and the next room's near x come from the same product, so their common edge
    // matches exactly and the join has nothing to split.
    const int s = b.add_room(coord(std::int64_t{i} * length), 0,
                             coord(std::int64_t{i + 1} * length), width, floor_z, ceiling_z);
    if (i > 0) b.join(s - 1, s);
  }
  return b;
}

}  // namespace gw::testkit
