// Sums over boxes of voxels, for a whole box of them at once: separable,
// along the rows, then the columns, then the slices. Every sum adds its
// terms in one fixed order, whatever box it is asked for in, so that a
// voxel's sum does not depend on how the volume is split into work.
#ifndef TARNIVEL_CORE_VOLUME_VOLUME_BOX_SUMS_H
#define TARNIVEL_CORE_VOLUME_VOLUME_BOX_SUMS_H

#include <cstddef>

#include "core/shared/aligned_vector.h"
#include "core/shared/voxel_box.h"

namespace tarnivel {

// The first n elements of `v`, grown as needed but never shrunk: a
// vector shrunk and grown again would clear its new elements each time.
inline float* room(AlignedVector<float>& v, std::size_t n) {
  if (v.size() < n) v.resize(n);
  return v.data();
}

// Scratch of the passes between the first and the last, reused call to call.
struct BoxSumScratch {
  AlignedVector<float> rows;
  AlignedVector<float> columns;
};

// out(u) = the sum of src(v) over |v - u| <= r in the plane and <= rz
// along the depth, for every u of `box`; src is dense over expand(box, r,
// rz), out over box (VoxelBox::at).
void volume_box_sums(const float* src, const VoxelBox& box, int r, int rz, float* out,
                     BoxSumScratch& scratch);

}  // namespace tarnivel

#endif
