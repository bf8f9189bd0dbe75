// What one volume denoising call derives from its parameters. A volume is
// `channels` planes, each `depth` slices of width x height floats, row-major,
// one slice after another. Patches and searches are boxes: their in-plane
// half-sizes `window` and `bloc`, their half-sizes along the depth
// `window_depth` and `bloc_depth`, so that thick slices or frames may reach
// less far in that direction.
#ifndef TARNIVEL_CORE_VOLUME_VOLUME_SETUP_H
#define TARNIVEL_CORE_VOLUME_VOLUME_SETUP_H

#include <algorithm>
#include <cstdint>

#include "core/shared/setup.h"
#include "core/shared/weights.h"

namespace tarnivel {

struct VolumeShape {
  int width;
  int height;
  int depth;
  int channels;
};

struct VolumeSizes {
  int window;
  int window_depth;
  int bloc;
  int bloc_depth;
};

struct VolumeSetup {
  VolumeShape shape;
  std::int64_t voxels;  // per plane
  VolumeSizes sizes;    // as given: they fix the patch volume
  // The largest in-plane and depth radii any voxel of this volume uses; a
  // voxel's in-plane radius shrinks near the in-plane border only, its
  // depth radius near the first and last slices only, so a volume of one
  // slice is patched as the 2-D denoiser patches its image.
  int radius_cap;
  int radius_cap_depth;
  int reach;        // bloc, capped by the volume
  int reach_depth;  // bloc_depth, capped
  WeightRule weighting;

  std::int64_t at(int x, int y, int z) const {
    return (static_cast<std::int64_t>(z) * shape.height + y) * shape.width + x;
  }
};

inline VolumeSetup make_volume_setup(const VolumeSizes& sizes, float sigma, float filter,
                                     const VolumeShape& shape) {
  VolumeSetup s;
  s.shape = shape;
  s.voxels = static_cast<std::int64_t>(shape.width) * shape.height * shape.depth;
  s.sizes = sizes;
  // Below -1 bounds would overflow; a negative size patches or searches
  // nothing.
  s.radius_cap = std::clamp(sizes.window, -1, largest_fitting_radius(shape.width, shape.height));
  s.radius_cap_depth = std::clamp(sizes.window_depth, -1, (shape.depth - 1) / 2);
  s.reach = std::clamp(sizes.bloc, -1, std::max(shape.width, shape.height));
  s.reach_depth = std::clamp(sizes.bloc_depth, -1, shape.depth);
  // A patch 2 * window_depth + 1 slices deep weighs as that many planes of
  // the in-plane patch.
  const int slices = 2 * std::max(sizes.window_depth, 0) + 1;
  s.weighting = make_weight_rule(sizes.window, shape.channels * slices, sigma, filter);
  return s;
}

// Whether any voxel gets a patch: negative sizes give none.
inline bool has_patches(const VolumeSetup& s) {
  return s.radius_cap >= 0 && s.radius_cap_depth >= 0 && s.voxels > 0 && s.shape.channels > 0;
}

}  // namespace tarnivel

#endif
