#include "core/volume/volume_box_sums.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/shared/simd.h"

namespace tarnivel {

namespace {

// Sums formed a term at a time over this many outputs, which stay in the
// first-level cache meanwhile: a loop over the terms inside the loop over
// the outputs would not be vectorised.
constexpr std::int64_t kChunk = 512;

// out[i] = the sum of in[i + k * stride] for k < terms, i < n, k rising.
TARNIVEL_INLINE void strided_sums_in(const float* in, std::int64_t n, int terms,
                                     std::ptrdiff_t stride, float* out) {
  for (std::int64_t first = 0; first < n; first += kChunk) {
    const int m = static_cast<int>(n - first < kChunk ? n - first : kChunk);
    const float* from = in + first;
    float* to = out + first;
#pragma omp simd
    for (int i = 0; i < m; ++i) to[i] = from[i];
    for (int k = 1; k < terms; ++k) {
      const float* term = from + k * stride;
#pragma omp simd
      for (int i = 0; i < m; ++i) to[i] += term[i];
    }
  }
}
TARNIVEL_HOT(strided_sums, strided_sums_in)

}  // namespace

void volume_box_sums(const float* src, const VoxelBox& box, int r, int rz, float* out,
                     BoxSumScratch& scratch) {
  const int width = box.width(), height = box.height(), depth = box.depth();
  const std::ptrdiff_t row = width + 2 * r;
  const std::ptrdiff_t src_slice = row * (height + 2 * r);
  const std::int64_t src_count = src_slice * (depth + 2 * rz);
  const int side = 2 * r + 1;
  // All three passes keep the source's rows, each over the whole box at
  // once; the sums that run past a row's end are never read.
  float* rows = room(scratch.rows, src_count);
  strided_sums(src, src_count - 2 * r, side, 1, rows);
  const std::ptrdiff_t slice = row * height;
  float* columns = room(scratch.columns, slice * (depth + 2 * rz));
  for (int z = 0; z < depth + 2 * rz; ++z)
    strided_sums(rows + z * src_slice, slice, side, row, columns + z * slice);
  float* sums = rows;
  strided_sums(columns, slice * depth, 2 * rz + 1, slice, sums);
  for (std::int64_t y = 0; y < static_cast<std::int64_t>(height) * depth; ++y)
    std::copy(sums + y * row, sums + y * row + width, out + y * width);
}

}  // namespace tarnivel
