#include "core/volume/volume_box_sums.h"

#include <cstddef>
#include <cstdint>

#include "core/shared/simd.h"

namespace {

// out[i] = the sum of in[i + k * stride] for k < terms, i < n, k rising.
TARNIVEL_INLINE void strided_sums_in(const float* in, std::int64_t n, int terms,
                                     std::ptrdiff_t stride, float* out) {
#pragma omp simd
  for (std::int64_t i = 0; i < n; ++i) {
    float sum = in[i];
    for (int k = 1; k < terms; ++k) sum += in[i + k * stride];
    out[i] = sum;
  }
}
TARNIVEL_HOT(strided_sums, strided_sums_in)

}  // namespace

void volume_box_sums(const float* src, const VoxelBox& box, int r, int rz, float* out,
                     BoxSumScratch& scratch) {
  const int width = box.width(), height = box.height(), depth = box.depth();
  const int src_width = width + 2 * r, src_height = height + 2 * r, src_depth = depth + 2 * rz;
  const int side = 2 * r + 1;
  // Along the rows: src_depth x src_height rows of `width`.
  scratch.rows.resize(static_cast<std::size_t>(src_depth) * src_height * width);
  for (std::int64_t row = 0; row < static_cast<std::int64_t>(src_depth) * src_height; ++row)
    strided_sums(src + row * src_width, width, side, 1, scratch.rows.data() + row * width);
  // Along the columns: each slice's rows of `width`, `height` of them.
  const std::ptrdiff_t slice = static_cast<std::ptrdiff_t>(height) * width;
  scratch.columns.resize(static_cast<std::size_t>(src_depth) * slice);
  for (int z = 0; z < src_depth; ++z)
    strided_sums(scratch.rows.data() + static_cast<std::ptrdiff_t>(z) * src_height * width, slice,
                 side, width, scratch.columns.data() + z * slice);
  // Along the slices, all at once.
  strided_sums(scratch.columns.data(), slice * depth, 2 * rz + 1, slice, out);
}
