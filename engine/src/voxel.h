// KVX voxel models: the first (full-resolution) level of a model file, and the ray cast
// the sprite pass uses to find the first solid voxel along a view ray.
#pragma once

#include <array>
#include <cstdint>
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

// One slot of a list of voxel models: none, or a decoded model that every slot naming the same
// stored model shares (copies of a slot share it; the model is never changed). Reads like an
// optional model.
class VoxelSlot {
 public:
  VoxelSlot() = default;
  VoxelSlot(std::nullopt_t) {}
  VoxelSlot(VoxelModel model) : model_(std::make_shared<const VoxelModel>(std::move(model))) {}
  VoxelSlot(std::optional<VoxelModel> model) {
    if (model) model_ = std::make_shared<const VoxelModel>(std::move(*model));
  }

  bool has_value() const { return model_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  const VoxelModel& operator*() const { return *model_; }
  const VoxelModel* operator->() const { return model_.get(); }
  // The shared model, for telling whether two slots hold the same one; nullptr for none.
  const VoxelModel* get() const { return model_.get(); }

 private:
  std::shared_ptr<const VoxelModel> model_;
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

}  // namespace gw
