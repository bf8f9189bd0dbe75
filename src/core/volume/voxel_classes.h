// The volume split into boxes of voxels that share their patch radii: the
// in-plane radius from the image's pixel classes, the depth radius from the
// distance to the first and last slices.
#ifndef TARNIVEL_CORE_VOLUME_VOXEL_CLASSES_H
#define TARNIVEL_CORE_VOLUME_VOXEL_CLASSES_H

#include <algorithm>
#include <vector>

#include "core/shared/search_offsets.h"
#include "core/shared/voxel_box.h"
#include "core/volume/volume_setup.h"

namespace tarnivel {

struct VoxelClass {
  VoxelBox area;
  int radius;
  int radius_depth;
};

// Disjoint classes covering every voxel that has a patch; none where no
// voxel has one.
std::vector<VoxelClass> voxel_classes(const VolumeSetup& s);

// A voxel's radii: min(window, x, y, W-1-x, H-1-y) and min(window_depth,
// z, D-1-z).
inline int voxel_radius(const VolumeSetup& s, int x, int y) {
  return std::min({s.sizes.window, x, y, s.shape.width - 1 - x, s.shape.height - 1 - y});
}
inline int voxel_radius_depth(const VolumeSetup& s, int z) {
  return std::min({s.sizes.window_depth, z, s.shape.depth - 1 - z});
}

// Voxels whose patch of radii (r, rz) lies inside the volume: the
// candidates a voxel of those radii may compare itself with.
inline VoxelBox patch_centres(const VolumeSetup& s, int r, int rz) {
  return {{r, r, s.shape.width - r, s.shape.height - r}, rz, s.shape.depth - rz};
}
inline VoxelBox patch_centres(const VolumeSetup& s, const VoxelClass& cls) {
  return patch_centres(s, cls.radius, cls.radius_depth);
}

// The whole volume as a box.
inline VoxelBox whole_volume(const VolumeSetup& s) {
  return {{0, 0, s.shape.width, s.shape.height}, 0, s.shape.depth};
}

// The volume for the walk over search offsets (search_offsets.h).
inline VoxelBox whole_of(const VolumeSetup& s) { return whole_volume(s); }
// How far the walk searches.
inline Offset search_limit(const VolumeSetup& s) { return {s.reach, s.reach, s.reach_depth}; }

}  // namespace tarnivel

#endif
