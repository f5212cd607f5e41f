/*
 * Puts small weapon animations into an archive and lays out a shooting room. The room's sprites
 * are gathered in one list, targets first and pickups last, and handed to open_room; that order
 * lets the last step find the pickups by counting back from the end. An empty type list leaves its
 * group out, whatever count is given.
 */
#include "testkit/weapon_fixtures.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "testkit/anim_writer.h"
#include "testkit/monster_fixtures.h"

namespace gw::testkit {

void add_weapon_qavs(RffBuilder& rff, const std::vector<std::int32_t>& ids, bool fire,
                     std::int32_t ticks_per_frame) {
  std::vector<std::int32_t> added;
  for (const std::int32_t id : ids) {
    // Ids are compared within this call only, not with those of earlier calls.
    if (std::find(added.begin(), added.end(), id) != added.end()) continue;
    added.push_back(id);
    QavFile qav{.ticks_per_frame = ticks_per_frame,
                .duration = FIXTURE_QAV_FRAMES * ticks_per_frame};
    qav.frames.resize(FIXTURE_QAV_FRAMES);
    for (QavFileFrame& f : qav.frames) f.layers[0].tile = 300;
    if (fire) qav.frames[FIXTURE_QAV_FIRE_FRAME].callback = 1;
    rff.add("W" + std::to_string(id), "QAV", static_cast<std::uint32_t>(id), write_qav(qav));
  }
}

Map gallery(std::int32_t size, int targets, const std::vector<std::int16_t>& target_types,
            int pickups, const std::vector<std::int16_t>& pickup_types, bool target_xsprites) {
  const std::int32_t start_x = size / 8;
  const std::int32_t start_y = size / 2;
  std::vector<FixtureSprite> sprites;
  const int per_row = std::max(1, static_cast<int>(std::sqrt(static_cast<double>(targets))));
  for (int k = 0; k < targets && !target_types.empty(); ++k) {
    const int row = k / per_row;
    const int col = k % per_row;
    FixtureSprite f;
    // Rows start at the middle and stay short of the far wall. With size 4096 and 10 targets, 3 to
    // a row make 4 rows, 448 apart, at x 2048 to 3392.
    f.x = size / 2 + row * (size / 2 - 256) / std::max(1, (targets + per_row - 1) / per_row);
    // Centres each column in its share of the width: in that example y is 853, 2048 or 3242.
    f.y = 256 + (2 * col + 1) * (size - 512) / (2 * per_row);
    f.type = target_types[static_cast<std::size_t>(k) % target_types.size()];
    f.ang = 1024;  // facing the player
    f.with_xsprite = target_xsprites;
    sprites.push_back(f);
  }
  for (int k = 0; k < pickups && !pickup_types.empty(); ++k) {
    const double a = 2.0 * std::numbers::pi * k / pickups;
    FixtureSprite f;
    f.x = start_x + static_cast<std::int32_t>(std::lround(128.0 * std::cos(a)));
    f.y = start_y + static_cast<std::int32_t>(std::lround(128.0 * std::sin(a)));
    f.type = pickup_types[static_cast<std::size_t>(k) % pickup_types.size()];
    sprites.push_back(f);
  }
  Map map = open_room(size, start_x, start_y, sprites);
  // Pickups neither block nor take shots.
  const auto first_pickup = sprites.size() - static_cast<std::size_t>(std::max(pickups, 0));
  // Indices of the list are used on map.sprites, so open_room must keep its order.
  for (std::size_t i = first_pickup; i < sprites.size() && !pickup_types.empty(); ++i) {
    map.sprites[i].cstat = 0;
  }
  return map;
}

}  // namespace gw::testkit
