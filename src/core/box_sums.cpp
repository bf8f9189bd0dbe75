#include "core/box_sums.h"

#include <algorithm>
#include <cstddef>

#include "core/simd.h"

namespace {

template <typename T>
TARNIVEL_INLINE void add_row(const T* in, int n, T* sum) {
#pragma omp simd
  for (int x = 0; x < n; ++x) sum[x] += in[x];
}

// out[x] = sum of in[x + k] for k = 0 .. 2r, x < n.
template <typename T>
TARNIVEL_INLINE void row_box(const T* in, int n, int r, T* out) {
  std::copy(in, in + n, out);
  for (int k = 1; k <= 2 * r; ++k) add_row(in + k, n, out);
}

template <typename Acc>
TARNIVEL_INLINE void squared_differences(const float* a, const float* b, int n, Acc* out) {
#pragma omp simd
  for (int x = 0; x < n; ++x) {
    const Acc diff = static_cast<Acc>(a[x]) - static_cast<Acc>(b[x]);
    out[x] = diff * diff;
  }
}

template <typename Acc>
TARNIVEL_INLINE void add_plane_distance(const Acc* sums, int n, bool first, float* d) {
  if (first) {
#pragma omp simd
    for (int x = 0; x < n; ++x) d[x] = static_cast<float>(sums[x]);
  } else {
#pragma omp simd
    for (int x = 0; x < n; ++x) d[x] += static_cast<float>(sums[x]);
  }
}

template <typename Acc>
TARNIVEL_INLINE void patch_distances_in(const ImageView& image, const Rect& area, int r, int ox,
                               int oy, std::vector<Acc>& scratch, float* d) {
  const int w = area.width(), h = area.height();
  const int side = 2 * r + 1;
  const int span = w + 2 * r;  // columns the patches of one row cover
  const std::ptrdiff_t block = static_cast<std::ptrdiff_t>(h + 2 * r) * span;
  scratch.resize(block + 2 * static_cast<std::size_t>(span));
  Acc* squares = scratch.data();
  Acc* columns = squares + block;
  Acc* sums = columns + span;
  const std::ptrdiff_t shift = static_cast<std::ptrdiff_t>(oy) * image.width + ox;
  for (int c = 0; c < image.channels; ++c) {
    const float* plane = image.planes[c];
    for (int y = 0; y < h + 2 * r; ++y) {
      const float* row =
          plane + static_cast<std::ptrdiff_t>(area.y0 - r + y) * image.width + (area.x0 - r);
      squared_differences(row, row + shift, span, squares + y * span);
    }
    for (int y = 0; y < h; ++y) {
      std::fill(columns, columns + span, Acc(0));
      for (int k = 0; k < side; ++k) add_row(squares + (y + k) * static_cast<std::ptrdiff_t>(span), span, columns);
      row_box(columns, w, r, sums);
      add_plane_distance(sums, w, c == 0, d + static_cast<std::ptrdiff_t>(y) * w);
    }
  }
}

}  // namespace

TARNIVEL_HOT
void patch_distances(const ImageView& image, const Rect& area, int r, int ox, int oy,
                     std::vector<float>& scratch, float* d) {
  patch_distances_in(image, area, r, ox, oy, scratch, d);
}

TARNIVEL_HOT
void patch_distances(const ImageView& image, const Rect& area, int r, int ox, int oy,
                     std::vector<double>& scratch, float* d) {
  patch_distances_in(image, area, r, ox, oy, scratch, d);
}

TARNIVEL_HOT
void box_sums(const float* src, const Rect& src_area, int r, const Rect& dst_area,
              float* dst, std::vector<float>& scratch) {
  // One row of column sums with 2r zeros on each side, so that the row box
  // needs no clipping.
  const int pad = 2 * r;
  const int sw = src_area.width();
  scratch.assign(static_cast<std::size_t>(sw) + 2 * pad, 0.0f);
  float* columns = scratch.data() + pad;
  for (int y = dst_area.y0; y < dst_area.y1; ++y) {
    std::fill(columns, columns + sw, 0.0f);
    const int top = std::max(y - r, src_area.y0), bottom = std::min(y + r + 1, src_area.y1);
    for (int ys = top; ys < bottom; ++ys)
      add_row(src + static_cast<std::ptrdiff_t>(ys - src_area.y0) * sw, sw, columns);
    const float* first = columns + (dst_area.x0 - r - src_area.x0);
    row_box(first, dst_area.width(), r,
            dst + static_cast<std::ptrdiff_t>(y - dst_area.y0) * dst_area.width());
  }
}
