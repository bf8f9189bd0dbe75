// Half-open boxes of voxels: a rectangle of every slice in [z0, z1).
#ifndef TARNIVEL_CORE_SHARED_VOXEL_BOX_H
#define TARNIVEL_CORE_SHARED_VOXEL_BOX_H

#include <algorithm>
#include <cstdint>

#include "core/shared/rect.h"

namespace tarnivel {

struct VoxelBox {
  Rect plane;
  int z0, z1;

  int width() const { return plane.width(); }
  int height() const { return plane.height(); }
  int depth() const { return z1 - z0; }
  bool empty() const { return plane.empty() || z1 <= z0; }
  std::int64_t count() const { return empty() ? 0 : plane.area() * depth(); }
  // Element (x, y, z) of a dense array over the box, x fastest.
  std::int64_t at(int x, int y, int z) const {
    return (static_cast<std::int64_t>(z - z0) * height() + (y - plane.y0)) * width() +
           (x - plane.x0);
  }
};

inline VoxelBox intersect(const VoxelBox& a, const VoxelBox& b) {
  return {intersect(a.plane, b.plane), std::max(a.z0, b.z0), std::min(a.z1, b.z1)};
}

// Grows by r in the plane and rz along the depth on every side.
inline VoxelBox expand(const VoxelBox& a, int r, int rz) {
  return {expand(a.plane, r), a.z0 - rz, a.z1 + rz};
}

// The smallest box holding both.
inline VoxelBox hull(const VoxelBox& a, const VoxelBox& b) {
  return {hull(a.plane, b.plane), std::min(a.z0, b.z0), std::max(a.z1, b.z1)};
}

inline VoxelBox shift(const VoxelBox& a, int dx, int dy, int dz) {
  return {shift(a.plane, dx, dy), a.z0 + dz, a.z1 + dz};
}

}  // namespace tarnivel

#endif
