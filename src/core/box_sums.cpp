#include "core/box_sums.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "core/simd.h"

namespace {

// A 32-byte vector of T, and how many T it holds.
template <typename T>
struct Lanes {
  typedef T type __attribute__((vector_size(32)));
  static constexpr int count = 32 / sizeof(T);
};

// out[x] = sum of in[x + k * stride] for k < terms, x < n; the terms are
// added in order, in registers, four vectors at a time so that their sums
// do not wait for each other.
template <typename T>
TARNIVEL_INLINE void strided_sums(const T* in, int n, int terms, std::ptrdiff_t stride, T* out) {
  typedef typename Lanes<T>::type V;
  constexpr int lanes = Lanes<T>::count;
  int x = 0;
  for (; x + 4 * lanes <= n; x += 4 * lanes) {
    V s0, s1, s2, s3, v0, v1, v2, v3;
    const T* p = in + x;
    std::memcpy(&s0, p, sizeof s0);
    std::memcpy(&s1, p + lanes, sizeof s1);
    std::memcpy(&s2, p + 2 * lanes, sizeof s2);
    std::memcpy(&s3, p + 3 * lanes, sizeof s3);
    for (int k = 1; k < terms; ++k) {
      p += stride;
      std::memcpy(&v0, p, sizeof v0);
      std::memcpy(&v1, p + lanes, sizeof v1);
      std::memcpy(&v2, p + 2 * lanes, sizeof v2);
      std::memcpy(&v3, p + 3 * lanes, sizeof v3);
      s0 += v0;
      s1 += v1;
      s2 += v2;
      s3 += v3;
    }
    std::memcpy(out + x, &s0, sizeof s0);
    std::memcpy(out + x + lanes, &s1, sizeof s1);
    std::memcpy(out + x + 2 * lanes, &s2, sizeof s2);
    std::memcpy(out + x + 3 * lanes, &s3, sizeof s3);
  }
  for (; x + lanes <= n; x += lanes) {
    V sum, v;
    std::memcpy(&sum, in + x, sizeof sum);
    for (int k = 1; k < terms; ++k) {
      std::memcpy(&v, in + x + k * stride, sizeof v);
      sum += v;
    }
    std::memcpy(out + x, &sum, sizeof sum);
  }
  for (; x < n; ++x) {
    T sum = in[x];
    for (int k = 1; k < terms; ++k) sum += in[x + k * stride];
    out[x] = sum;
  }
}

template <typename Acc>
TARNIVEL_INLINE void squared_differences(const float* a, const float* b, int n, Acc* out) {
#pragma omp simd
  for (int x = 0; x < n; ++x) {
    const Acc diff = static_cast<Acc>(a[x]) - static_cast<Acc>(b[x]);
    out[x] = diff * diff;
  }
}

// Sums of `terms` consecutive rows of `squares` for rows 0 .. h-1: the
// first directly, the others from the row before. Whole-number sums are
// exact either way; other sums drift by rounding over at most h rows.
template <typename Acc>
TARNIVEL_INLINE void column_sums(const Acc* squares, int span, int h, int terms, Acc* columns) {
  strided_sums(squares, span, terms, span, columns);
  for (int y = 1; y < h; ++y) {
    const Acc* previous = columns + static_cast<std::ptrdiff_t>(y - 1) * span;
    const Acc* entering = squares + static_cast<std::ptrdiff_t>(y - 1 + terms) * span;
    const Acc* leaving = squares + static_cast<std::ptrdiff_t>(y - 1) * span;
    Acc* current = columns + static_cast<std::ptrdiff_t>(y) * span;
#pragma omp simd
    for (int x = 0; x < span; ++x) current[x] = previous[x] + entering[x] - leaving[x];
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
  scratch.resize(block + static_cast<std::ptrdiff_t>(h) * span + w);
  Acc* squares = scratch.data();
  Acc* columns = squares + block;
  Acc* sums = columns + static_cast<std::ptrdiff_t>(h) * span;
  const std::ptrdiff_t shift = static_cast<std::ptrdiff_t>(oy) * image.width + ox;
  for (int c = 0; c < image.channels; ++c) {
    const float* plane = image.planes[c];
    for (int y = 0; y < h + 2 * r; ++y) {
      const float* row =
          plane + static_cast<std::ptrdiff_t>(area.y0 - r + y) * image.width + (area.x0 - r);
      squared_differences(row, row + shift, span, squares + y * static_cast<std::ptrdiff_t>(span));
    }
    column_sums(squares, span, h, side, columns);
    for (int y = 0; y < h; ++y) {
      strided_sums(columns + static_cast<std::ptrdiff_t>(y) * span, w, side, 1, sums);
      add_plane_distance(sums, w, c == 0, d + static_cast<std::ptrdiff_t>(y) * w);
    }
  }
}

// The cloned functions have internal linkage: GCC exports the resolver of
// a cloned function with external linkage, whatever its visibility.
TARNIVEL_HOT
void float_patch_distances(const ImageView& image, const Rect& area, int r, int ox, int oy,
                           std::vector<float>& scratch, float* d) {
  patch_distances_in(image, area, r, ox, oy, scratch, d);
}

TARNIVEL_HOT
void double_patch_distances(const ImageView& image, const Rect& area, int r, int ox, int oy,
                            std::vector<double>& scratch, float* d) {
  patch_distances_in(image, area, r, ox, oy, scratch, d);
}

TARNIVEL_HOT
void box_sums_in(const float* src, const Rect& src_area, int r, const Rect& dst_area,
                 float* dst, std::vector<float>& scratch) {
  // One row of column sums with 2r zeros on each side, so that the row box
  // needs no clipping. No running sums: these fields are fractional.
  const int pad = 2 * r;
  const int sw = src_area.width();
  scratch.resize(static_cast<std::size_t>(sw) + 2 * pad);
  std::fill(scratch.begin(), scratch.begin() + pad, 0.0f);
  std::fill(scratch.end() - pad, scratch.end(), 0.0f);
  float* columns = scratch.data() + pad;
  for (int y = dst_area.y0; y < dst_area.y1; ++y) {
    const int top = std::max(y - r, src_area.y0), bottom = std::min(y + r + 1, src_area.y1);
    strided_sums(src + static_cast<std::ptrdiff_t>(top - src_area.y0) * sw, sw, bottom - top, sw,
                 columns);
    strided_sums(columns + (dst_area.x0 - r - src_area.x0), dst_area.width(), 2 * r + 1, 1,
                 dst + static_cast<std::ptrdiff_t>(y - dst_area.y0) * dst_area.width());
  }
}

}  // namespace

void patch_distances(const ImageView& image, const Rect& area, int r, int ox, int oy,
                     std::vector<float>& scratch, float* d) {
  float_patch_distances(image, area, r, ox, oy, scratch, d);
}

void patch_distances(const ImageView& image, const Rect& area, int r, int ox, int oy,
                     std::vector<double>& scratch, float* d) {
  double_patch_distances(image, area, r, ox, oy, scratch, d);
}

void box_sums(const float* src, const Rect& src_area, int r, const Rect& dst_area,
              float* dst, std::vector<float>& scratch) {
  box_sums_in(src, src_area, r, dst_area, dst, scratch);
}
