#include "core/fast/box_sums.h"

#include <algorithm>
#include <cstddef>

#include "core/fast/lane_sums.h"
#include "core/shared/simd.h"

namespace tarnivel {

namespace {

// columns[x] += sign * row[x], x < n.
TARNIVEL_INLINE void add_row(const float* row, int n, float sign, float* columns) {
#pragma omp simd
  for (int x = 0; x < n; ++x) columns[x] += sign * row[x];
}

// columns[x] += entering[x] - leaving[x], x < n: one sweep over the sums
// where two would each load and store them.
TARNIVEL_INLINE void move_rows(const float* entering, const float* leaving, int n,
                               float* columns) {
#pragma omp simd
  for (int x = 0; x < n; ++x) columns[x] += entering[x] - leaving[x];
}

// Rows of box sums between fresh column sums: the running sums in between
// carry a few roundings of these fractional fields, no more.
constexpr int kFreshColumnsEvery = 8;

// The length of padded_columns' scratch.
std::size_t padded_length(int r, int width) {
  return static_cast<std::size_t>(width) + 2 * (2 * r) + kRowSumsPadding;
}

// One row of column sums with 2r zeros on each side, so that the row box
// needs no clipping.
float* padded_columns(int r, int width, AlignedVector<float>& scratch) {
  const int pad = 2 * r;
  scratch.resize(padded_length(r, width));
  std::fill(scratch.begin(), scratch.begin() + pad, 0.0f);
  std::fill(scratch.end() - pad - kRowSumsPadding, scratch.end(), 0.0f);
  return scratch.data() + pad;
}

// A field one row tall, as the border rings' top and bottom sides give:
// every row of the sums is the same.
void box_sums_of_row(const float* src, const Rect& src_area, int r, const Rect& dst_area,
                     float* dst, AlignedVector<float>& scratch) {
  float* columns = padded_columns(r, src_area.width(), scratch);
  std::copy(src, src + src_area.width(), columns);
  const int n = dst_area.width();
  box_row_sums(columns + (dst_area.x0 - r - src_area.x0), n, 2 * r + 1, dst);
  for (int y = 1; y < dst_area.height(); ++y) std::copy(dst, dst + n, dst + std::ptrdiff_t{y} * n);
}

// A field one column wide, as the rings' left and right sides give: each
// row of the sums holds one value, the column's sum around that row.
void box_sums_of_column(const float* src, const Rect& src_area, int r, const Rect& dst_area,
                        float* dst) {
  const int n = dst_area.width();
  for (int y = dst_area.y0; y < dst_area.y1; ++y) {
    const int t = std::max(y - r, src_area.y0), b = std::min(y + r + 1, src_area.y1);
    float sum = 0.0f;
    for (int k = t; k < b; ++k) sum += src[k - src_area.y0];
    float* row = dst + static_cast<std::ptrdiff_t>(y - dst_area.y0) * n;
    std::fill(row, row + n, sum);
  }
}

TARNIVEL_INLINE void box_sums_in(const float* src, const Rect& src_area, int r, const Rect& dst_area,
                 float* dst, AlignedVector<float>& scratch) {
  if (src_area.height() == 1) return box_sums_of_row(src, src_area, r, dst_area, dst, scratch);
  if (src_area.width() == 1) return box_sums_of_column(src, src_area, r, dst_area, dst);
  const int sw = src_area.width();
  float* columns = padded_columns(r, sw, scratch);
  const auto row = [&](int y) { return src + static_cast<std::ptrdiff_t>(y - src_area.y0) * sw; };
  int top = 0, bottom = 0;  // the rows the column sums hold
  for (int y = dst_area.y0; y < dst_area.y1; ++y) {
    const int t = std::max(y - r, src_area.y0), b = std::min(y + r + 1, src_area.y1);
    if ((y - dst_area.y0) % kFreshColumnsEvery == 0 || t >= b || top >= bottom) {
      if (t < b)
        strided_sums(row(t), sw, b - t, sw, columns);
      else
        std::fill(columns, columns + sw, 0.0f);
    } else {
      // The window moves down by one row at most at each end.
      if (b > bottom && t > top)
        move_rows(row(bottom), row(top), sw, columns);
      else if (b > bottom)
        add_row(row(bottom), sw, 1.0f, columns);
      else if (t > top)
        add_row(row(top), sw, -1.0f, columns);
    }
    top = t;
    bottom = b;
    box_row_sums(columns + (dst_area.x0 - r - src_area.x0), dst_area.width(), 2 * r + 1,
                 dst + static_cast<std::ptrdiff_t>(y - dst_area.y0) * dst_area.width());
  }
}
TARNIVEL_HOT(box_sums_dispatched, box_sums_in)

}  // namespace

void box_sums(const float* src, const Rect& src_area, int r, const Rect& dst_area,
              float* dst, AlignedVector<float>& scratch) {
  box_sums_dispatched(src, src_area, r, dst_area, dst, scratch);
}

std::size_t box_sums_scratch(int r, int width) { return padded_length(r, width); }

}  // namespace tarnivel
