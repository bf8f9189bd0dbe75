#include "core/fast/patch_distances.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#include "core/fast/lane_sums.h"
#include "core/shared/simd.h"

namespace tarnivel {

namespace {

// Of one plane: columns[x] += (a[x] - b[x])^2, b = a shifted; with whole
// numbers under the exactness bound every partial sum is exact.
// The squares may be formed in a narrower type than the sums.
template <typename Sq, typename Acc>
TARNIVEL_INLINE void add_squares(const float* plane, std::ptrdiff_t at, std::ptrdiff_t shift,
                                 int n, Acc* columns) {
  const float* a = plane + at;
#pragma omp simd
  for (int x = 0; x < n; ++x) {
    const Sq diff = static_cast<Sq>(a[x]) - static_cast<Sq>(a[x + shift]);
    columns[x] += static_cast<Acc>(diff * diff);
  }
}

// The same, plus the squares of row `enter`, minus those of row `leave`.
template <typename Sq, typename Acc>
TARNIVEL_INLINE void move_squares(const float* plane, std::ptrdiff_t enter, std::ptrdiff_t leave,
                                  std::ptrdiff_t shift, int n, Acc* columns) {
  const float* in = plane + enter;
  const float* out = plane + leave;
#pragma omp simd
  for (int x = 0; x < n; ++x) {
    const Sq gained = static_cast<Sq>(in[x]) - static_cast<Sq>(in[x + shift]);
    const Sq lost = static_cast<Sq>(out[x]) - static_cast<Sq>(out[x + shift]);
    if constexpr (std::is_same_v<Sq, Acc>)
      columns[x] += gained * gained - lost * lost;
    else
      columns[x] += static_cast<Acc>(gained * gained) - static_cast<Acc>(lost * lost);
  }
}

// Of a row of several planes, the squares summed over the planes replace
// those of the row leaving the column sums, kept in `squares`: columns[x]
// += new - old, so that the leaving row is not squared again; while the
// sums fill (`leaving` false) there are no old ones. Three planes are
// squared in one sweep; other counts plane by plane into `squares`, after
// the old ones have left the column sums. The squares may be formed and
// kept in a narrower type than the sums.
template <bool leaving, typename Sq, typename Acc>
TARNIVEL_INLINE void replace_squares(const ImageView& image, std::ptrdiff_t at,
                                     std::ptrdiff_t shift, int n, Sq* squares, Acc* columns) {
  const auto square = [shift](const float* a, int x) {
    const Sq diff = static_cast<Sq>(a[x]) - static_cast<Sq>(a[x + shift]);
    return diff * diff;
  };
  if (image.channels == 3) {
    const float* a0 = image.planes[0] + at;
    const float* a1 = image.planes[1] + at;
    const float* a2 = image.planes[2] + at;
#pragma omp simd
    for (int x = 0; x < n; ++x) {
      const Sq now = (square(a0, x) + square(a1, x)) + square(a2, x);
      columns[x] += leaving ? static_cast<Acc>(now) - static_cast<Acc>(squares[x])
                            : static_cast<Acc>(now);
      squares[x] = now;
    }
    return;
  }
  if (leaving) {
#pragma omp simd
    for (int x = 0; x < n; ++x) columns[x] -= static_cast<Acc>(squares[x]);
  }
  for (int c = 0; c < image.channels; ++c) {
    const float* a = image.planes[c] + at;
#pragma omp simd
    for (int x = 0; x < n; ++x) squares[x] = (c == 0 ? Sq{} : squares[x]) + square(a, x);
  }
#pragma omp simd
  for (int x = 0; x < n; ++x) columns[x] += static_cast<Acc>(squares[x]);
}

TARNIVEL_INLINE void to_floats(const double* sums, int n, float* d) {
#pragma omp simd
  for (int x = 0; x < n; ++x) d[x] = static_cast<float>(sums[x]);
}

// Row by row: the column sums over the patch height move down one row
// (the entering row's squares added, the leaving row's subtracted), and
// each distance is the sum of 2r + 1 of them. One row of column sums is
// kept, and for several planes the squares of the 2r + 1 rows they hold,
// summed over the planes: one plane squares its leaving row again for less
// than keeping it would cost. All of it stays in the first-level cache.
// Rows [first, first + rows) of the area, into d; row 0 starts the sums.
// The scratch holds the column sums, then, for several planes, the ring of
// squares, and for double one row of box sums. Double column sums summed
// along the rows in float are first rounded into float_row; their squares
// are formed in float, which the ring then follows: each carries a
// rounding or two, which the double sums of them do not add up.
template <typename Acc, bool float_rows = false>
TARNIVEL_INLINE void distance_rows_in(const ImageView& image, const Rect& area, int r,
                                      std::ptrdiff_t shift, int columns_summed, int first,
                                      int rows, Acc* scratch, float* float_row, float* d) {
  typedef std::conditional_t<float_rows, float, Acc> Sq;
  const int w = area.width();
  const int side = 2 * r + 1;
  const bool ringed = image.channels > 1;
  Acc* columns = scratch;
  Acc* sums = columns + columns_summed +
              (ringed && !float_rows ? static_cast<std::ptrdiff_t>(side) * columns_summed : 0);
  Sq* ring;
  if constexpr (float_rows)
    ring = float_row + float_row_length(columns_summed);
  else
    ring = columns + columns_summed;
  const auto row_at = [&](int y) {
    return static_cast<std::ptrdiff_t>(y) * image.width + (area.x0 - r);
  };
  // Image row y's squares while the column sums hold it: the entering row
  // takes the leaving row's place.
  const auto squares_of = [&](int y) {
    return ring + static_cast<std::ptrdiff_t>((y - (area.y0 - r)) % side) * columns_summed;
  };
  if (first == 0)
    for (int y = area.y0 - r; y <= area.y0 + r; ++y) {
      if (ringed)
        replace_squares<false>(image, row_at(y), shift, columns_summed, squares_of(y), columns);
      else
        add_squares<Sq>(image.planes[0], row_at(y), shift, columns_summed, columns);
    }
  for (int y = first; y < first + rows; ++y) {
    const int entering = area.y0 + y + r;
    if (y > 0) {
      if (ringed)
        replace_squares<true>(image, row_at(entering), shift, columns_summed,
                              squares_of(entering), columns);
      else
        move_squares<Sq>(image.planes[0], row_at(entering), row_at(entering - side), shift,
                         columns_summed, columns);
    }
    float* out = d + static_cast<std::ptrdiff_t>(y - first) * w;
    if constexpr (sizeof(Acc) == sizeof(float)) {
      box_row_sums(columns, w, side, out);
    } else if constexpr (float_rows) {
      to_floats(columns, columns_summed, float_row);
      box_row_sums(float_row, w, side, out);
    } else {
      native_strided_sums(columns, w, side, 1, sums);
      to_floats(sums, w, out);
    }
  }
}

TARNIVEL_HOT(distance_rows, distance_rows_in)

// Double column sums summed along the rows in float.
TARNIVEL_INLINE void mixed_distance_rows_in(const ImageView& image, const Rect& area, int r,
                                            std::ptrdiff_t shift, int columns_summed, int first,
                                            int rows, double* columns, float* float_row,
                                            float* d) {
  distance_rows_in<double, true>(image, area, r, shift, columns_summed, first, rows, columns,
                                 float_row, d);
}
TARNIVEL_HOT(mixed_distance_rows, mixed_distance_rows_in)

// Where the rows have room, the column sums run on to a whole number of
// vectors, so that no row ends in a scalar tail; the columns past the span
// of the patches of one row are never summed.
template <typename Acc>
int columns_to_sum(const ImageView& image, const Rect& area, int r, int ox) {
  constexpr int lanes = 64 / sizeof(Acc);
  const int span = area.width() + 2 * r;
  const int rounded = (span + lanes - 1) / lanes * lanes;
  const int end = area.x0 - r + rounded + std::max(ox, 0);
  return end <= image.width ? rounded : span;
}

// The ring of squares the column sums of several planes keep.
std::size_t ring_length(int channels, int r, int columns_summed) {
  return channels > 1 ? static_cast<std::size_t>(2 * r + 1) * columns_summed : 0;
}

// The column sums and, for several planes, the ring of squares.
std::size_t scratch_length(int channels, int r, int columns_summed) {
  return columns_summed + ring_length(channels, r, columns_summed);
}

// The scratch for a field's rows; only the column sums need to start as
// zeros, and growing the scratch leaves the rest defined. `extra` values
// follow the ring, if any: with float rows it is kept apart.
template <typename Acc>
Acc* prepare_scratch(AlignedVector<Acc>& scratch, int ring_channels, int r, int columns_summed,
                     std::size_t extra) {
  scratch.resize(scratch_length(ring_channels, r, columns_summed) + extra);
  std::fill(scratch.begin(), scratch.begin() + columns_summed, Acc{});
  return scratch.data();
}

}  // namespace

PatchDistanceRows::PatchDistanceRows(const ImageView& image, const Rect& area, int r, int ox,
                                     int oy, int columns_summed)
    : image_(image),
      area_(area),
      r_(r),
      shift_(static_cast<std::ptrdiff_t>(oy) * image.width + ox),
      columns_summed_(columns_summed) {}

PatchDistanceRows::PatchDistanceRows(const ImageView& image, const Rect& area, int r, int ox,
                                     int oy, AlignedVector<float>& scratch)
    : PatchDistanceRows(image, area, r, ox, oy, columns_to_sum<float>(image, area, r, ox)) {
  // The padding the row sums read past a row's end.
  float_columns_ = prepare_scratch(scratch, image.channels, r, columns_summed_, kRowSumsPadding);
}

PatchDistanceRows::PatchDistanceRows(const ImageView& image, const Rect& area, int r, int ox,
                                     int oy, AlignedVector<double>& scratch,
                                     AlignedVector<float>* float_rows)
    : PatchDistanceRows(image, area, r, ox, oy, columns_to_sum<double>(image, area, r, ox)) {
  if (!float_rows) {
    // A row of box sums before rounding.
    double_columns_ = prepare_scratch(scratch, image.channels, r, columns_summed_, area.width());
    return;
  }
  double_columns_ = prepare_scratch(scratch, 1, r, columns_summed_, 0);
  float_rows->resize(float_row_length(columns_summed_) +
                     ring_length(image.channels, r, columns_summed_));
  float_row_ = float_rows->data();
}

std::size_t PatchDistanceRows::scratch_bound(int channels, int r, int width) {
  // The column sums run on to at most a whole number of 64-byte vectors of
  // floats; float scratch adds the row sums' padding, double a row.
  constexpr int lanes = 64 / sizeof(float);
  const int columns = (width + 2 * r + lanes - 1) / lanes * lanes;
  return scratch_length(channels, r, columns) + std::max(width, kRowSumsPadding);
}

std::size_t PatchDistanceRows::float_rows_bound(int channels, int r, int width) {
  constexpr int lanes = 64 / sizeof(double);
  const int columns = (width + 2 * r + lanes - 1) / lanes * lanes;
  return float_row_length(columns) + ring_length(channels, r, columns);
}

void PatchDistanceRows::next(int rows, float* d) {
  if (float_row_)
    mixed_distance_rows(image_, area_, r_, shift_, columns_summed_, done_, rows, double_columns_,
                        float_row_, d);
  else if (float_columns_)
    distance_rows(image_, area_, r_, shift_, columns_summed_, done_, rows, float_columns_, nullptr,
                  d);
  else
    distance_rows(image_, area_, r_, shift_, columns_summed_, done_, rows, double_columns_,
                  nullptr, d);
  done_ += rows;
}

}  // namespace tarnivel
