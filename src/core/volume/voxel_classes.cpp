/*
 * Crosses the in-plane pixel classes with ranges of slices of equal depth radius, so that each
 * pair becomes one box with a single pair of radii.
 */
#include "core/volume/voxel_classes.h"

#include "core/fast/pixel_classes.h"

namespace tarnivel {

namespace {

struct SliceRange {
  int z0, z1, radius;
};

// The slices sharing a depth radius: single slices near the ends, then the
// rest at the largest radius.
std::vector<SliceRange> slice_ranges(const VolumeSetup& s) {
  std::vector<SliceRange> ranges;
  const int cap = s.radius_cap_depth;
  const int depth = s.shape.depth;
  // Where the depth limits the radius, single slices run up to the middle: depth 5 and
  // window_depth 4 give cap 2 and slices 0, 4, 1, 3, then 2 just once.
  const int ends = s.sizes.window_depth > cap ? cap + 1 : s.sizes.window_depth;
  for (int r = 0; r < ends; ++r) {
    ranges.push_back({r, r + 1, r});
    if (depth - 1 - r > r) ranges.push_back({depth - 1 - r, depth - r, r});
  }
  if (s.sizes.window_depth <= cap) ranges.push_back({cap, depth - cap, cap});
  return ranges;
}

}  // namespace

std::vector<VoxelClass> voxel_classes(const VolumeSetup& s) {
  std::vector<VoxelClass> classes;
  // A negative window_depth would otherwise yield a slice range starting at -1.
  if (!has_patches(s)) return classes;
  const NlmeansSetup plane =
      make_nlmeans_setup(s.sizes.window, s.sizes.bloc, 0.0f, 0.0f, s.shape.channels,
                         s.shape.width, s.shape.height);
  const std::vector<SliceRange> slices = slice_ranges(s);
  for (const PixelClass& p : pixel_classes(plane))
    for (const SliceRange& z : slices)
      classes.push_back({{p.area, z.z0, z.z1}, p.radius, z.radius});
  return classes;
}

}  // namespace tarnivel
