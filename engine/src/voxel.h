// KVX voxel models: the first (full-resolution) level of a model file, and the ray cast
// the sprite pass uses to find the first solid voxel along a view ray.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/bytes.h"

namespace gw {

// A voxel grid of palette indices; 255 marks an empty voxel.
struct VoxelModel {
  // Voxel (x, y, z) at (x * ysize + y) * zsize + z.
  std::vector<std::uint8_t> voxels;
  std::uint32_t xsize = 0;  // 1 to 256 each
  std::uint32_t ysize = 0;
  std::uint32_t zsize = 0;
  double xpivot = 0.0;  // in voxel units (the file's 8-bit fixed point divided by 256)
  double ypivot = 0.0;
  double zpivot = 0.0;

  std::uint8_t at(std::uint32_t x, std::uint32_t y, std::uint32_t z) const {
    return voxels[(static_cast<std::size_t>(x) * ysize + y) * zsize + z];
  }
};

inline constexpr std::uint8_t VOXEL_EMPTY = 255;

// The box of the cells that hold a voxel (inclusive bounds per axis), or `empty` when every
// voxel is 255. A walk that has passed the box along an axis it moves on finds nothing more.
struct VoxelBounds {
  bool empty = true;
  std::array<std::int64_t, 3> lo{};
  std::array<std::int64_t, 3> hi{};
};

VoxelBounds voxel_bounds(const VoxelModel& model);

// One slot of a list of voxel models: none, or a decoded model that every slot naming the same
// stored model shares (copies of a slot share it; the model is never changed), with the
// bounds of its voxels. Reads like an optional model.
class VoxelSlot {
 public:
  VoxelSlot() = default;
  VoxelSlot(std::nullopt_t) {}
  VoxelSlot(VoxelModel model) : stored_(make_stored(std::move(model))) {}
  VoxelSlot(std::optional<VoxelModel> model) {
    if (model) stored_ = make_stored(std::move(*model));
  }

  bool has_value() const { return stored_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  const VoxelModel& operator*() const { return stored_->model; }
  const VoxelModel* operator->() const { return &stored_->model; }
  // The shared model, for telling whether two slots hold the same one; nullptr for none.
  const VoxelModel* get() const { return stored_ ? &stored_->model : nullptr; }
  // The bounds of the model's voxels; only for a slot that holds a model.
  const VoxelBounds& bounds() const { return stored_->bounds; }

 private:
  struct Stored {
    VoxelModel model;
    VoxelBounds bounds;
  };
  static std::shared_ptr<const Stored> make_stored(VoxelModel model) {
    const VoxelBounds bounds = voxel_bounds(model);
    return std::make_shared<const Stored>(Stored{std::move(model), bounds});
  }

  std::shared_ptr<const Stored> stored_;
};

// Where a ray enters its first solid voxel: the ray parameter and the voxel's colour.
struct VoxelHit {
  double t = 0.0;
  std::uint8_t colour = 0;
};

// Reads a KVX file; none when the file breaks the format's rules (there is no message).
std::optional<VoxelModel> parse_kvx(ByteSpan bytes);

// The number of voxels (bytes) the grid of a KVX file takes once decoded, from its header
// alone: xsize * ysize * zsize. None when the header is not a model's (then `parse_kvx` gives
// none too).
std::optional<std::uint64_t> kvx_voxel_count(ByteSpan bytes);

// Casts a ray in grid units (the grid spans 0..xsize, 0..ysize, 0..zsize; voxel (x, y, z) is
// the unit cube with that corner). Allocates nothing and only reads the model.
std::optional<VoxelHit> cast_voxel_ray(const VoxelModel& model, const std::array<double, 3>& origin,
                                       const std::array<double, 3>& direction);

// The rays of one screen column through a model: one origin and one horizontal direction
// (x, y), only the direction's z changing from row to row. What does not depend on z (the x
// and y clip, steps and increments, and the x and y start when the z clip does not move the
// entry) is worked out once. `cast` then gives exactly what `cast_voxel_ray` gives for the
// ray with that z (the same hit parameter bit for bit and the same colour, or none): its walk
// takes the same steps with the same arithmetic, but gives up once it has passed the box of
// the model's voxels.
class VoxelColumnCaster {
 public:
  VoxelColumnCaster(const VoxelModel& model, const VoxelBounds& bounds,
                    const std::array<double, 3>& origin, double dir_x, double dir_y);

  // True when no row of the column can hit: the model holds no voxel, the x or y clip misses
  // the grid, or the column's line passes outside the box of the voxels.
  bool misses() const { return misses_; }
  // The ray directions z outside [first, second] cannot hit a voxel: their rays pass above
  // or below the box of the voxels (widened by one cell each way) over the whole stretch of
  // the column's line inside the box's footprint. Infinite ends when nothing is ruled out.
  std::array<double, 2> dir_z_range() const { return {dir_z_lo_, dir_z_hi_}; }
  // False only when the ray with direction z `dir_z` cannot hit: the column misses, or
  // `dir_z` lies outside `dir_z_range` (not a number always may hit).
  bool may_hit(double dir_z) const {
    return !misses_ && !(dir_z < dir_z_lo_) && !(dir_z > dir_z_hi_);
  }
  // With a `limit`, a hit at a parameter of `limit` or more is not looked for (none); the
  // walk stops there. Other hits are those of the plain cast. Not a number: no limit.
  std::optional<VoxelHit> cast(double dir_z,
                               double limit = std::numeric_limits<double>::quiet_NaN()) const;

 private:
  const VoxelModel* model_;
  const VoxelBounds* bounds_;
  std::array<double, 3> origin_;
  std::array<double, 2> dir_;
  bool misses_ = false;
  // The x and y clip.
  double tmin_ = 0.0;
  double tmax_ = 0.0;
  std::array<std::int64_t, 2> step_{};
  std::array<double, 2> delta_{};
  // The x and y start of a walk whose entry is `tmin_`.
  std::array<std::int64_t, 2> cell_{};
  std::array<double, 2> next_{};
  // The directions z that may hit (`dir_z_range`).
  double dir_z_lo_ = -std::numeric_limits<double>::infinity();
  double dir_z_hi_ = std::numeric_limits<double>::infinity();
};

}  // namespace gw
