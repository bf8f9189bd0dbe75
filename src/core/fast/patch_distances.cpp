#include "core/fast/patch_distances.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#include "core/shared/simd.h"

namespace {

// A vector of T of `bytes` bytes, and how many T it holds; 64 bytes are
// one AVX-512 register, two AVX2 ones.
template <typename T, int bytes>
struct Lanes {
  typedef T type __attribute__((vector_size(bytes)));
  static constexpr int count = bytes / sizeof(T);
};

// out[x] = the sum of in[x + k * stride] for k < terms at one vector of x.
template <typename T, int bytes>
TARNIVEL_INLINE void strided_vector(const T* in, int terms, std::ptrdiff_t stride, T* out) {
  typename Lanes<T, bytes>::type sum, v;
  std::memcpy(&sum, in, sizeof sum);
  for (int k = 1; k < terms; ++k) {
    std::memcpy(&v, in + k * stride, sizeof v);
    sum += v;
  }
  std::memcpy(out, &sum, sizeof sum);
}

// out[x] = sum of in[x + k * stride] for k < terms, x < n, out apart from
// in; the terms are added in order, in registers, four vectors at a time so
// that their sums do not wait for each other. A row that does not fill its
// last vector ends with one vector that overlaps the one before (each sum
// is written twice, the same both times), and a row shorter than a vector
// takes narrower ones.
template <typename T, int bytes = 64>
TARNIVEL_INLINE void strided_sums(const T* in, int n, int terms, std::ptrdiff_t stride, T* out) {
  typedef typename Lanes<T, bytes>::type V;
  constexpr int lanes = Lanes<T, bytes>::count;
  if constexpr (lanes == 1) {
    for (int x = 0; x < n; ++x) strided_vector<T, bytes>(in + x, terms, stride, out + x);
  } else {
    if (n < lanes) return strided_sums<T, bytes / 2>(in, n, terms, stride, out);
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
    for (; x + lanes <= n; x += lanes) strided_vector<T, bytes>(in + x, terms, stride, out + x);
    if (x < n) strided_vector<T, bytes>(in + n - lanes, terms, stride, out + n - lanes);
  }
}

// Sums of consecutive floats along a row, formed in registers from two
// neighbouring vectors by doubling: every vector is loaded once, where a
// load per term would mostly straddle two cache lines. The vectors are as
// wide as the processor's (see vector_bytes()): wider ones the compiler
// would shuffle through memory.

// The vector helpers below take and give vectors by reference: passed by
// value, they would have an ABI of their own in each copy.

// out = lanes k .. k + L - 1 of the 2L lanes of a followed by b.
template <int k, typename V, std::size_t... lane>
TARNIVEL_INLINE void lanes_from(const V& a, const V& b, V& out, std::index_sequence<lane...>) {
  out = __builtin_shufflevector(a, b, (k + static_cast<int>(lane))...);
}
template <int k, int bytes>
TARNIVEL_INLINE void lanes_from(const typename Lanes<float, bytes>::type& a,
                                const typename Lanes<float, bytes>::type& b,
                                typename Lanes<float, bytes>::type& out) {
  lanes_from<k>(a, b, out, std::make_index_sequence<Lanes<float, bytes>::count>());
}

// Sums of 1, 2, 4 and 8 neighbouring lanes from each lane of `cur`
// followed by `next` (c) and within `next` alone (n).
template <int bytes>
struct LaneBlocks {
  typedef typename Lanes<float, bytes>::type V;
  V c1, n1, c2, n2, c4, n4, c8, n8;

  // The sums of twice `half` lanes from those of `half`.
  template <int half>
  TARNIVEL_INLINE static void double_up(const V& c, const V& n, V& c_to, V& n_to) {
    V shifted;
    lanes_from<half, bytes>(c, n, shifted);
    c_to = c + shifted;
    lanes_from<half, bytes>(n, n, shifted);
    n_to = n + shifted;
  }
};

// sum (+)= the sums of `size` lanes from lane `offset` on; `first` starts
// the sum.
template <int size, int offset, bool first, int bytes>
TARNIVEL_INLINE void add_block(const LaneBlocks<bytes>& b,
                               typename Lanes<float, bytes>::type& sum) {
  typename Lanes<float, bytes>::type part;
  if constexpr (size == 16) {
    lanes_from<8, bytes>(b.c8, b.n8, part);
    part += b.c8;
  }
  if constexpr (size == 8) lanes_from<offset, bytes>(b.c8, b.n8, part);
  if constexpr (size == 4) lanes_from<offset, bytes>(b.c4, b.n4, part);
  if constexpr (size == 2) lanes_from<offset, bytes>(b.c2, b.n2, part);
  if constexpr (size == 1) lanes_from<offset, bytes>(b.c1, b.n1, part);
  if constexpr (first)
    sum = part;
  else
    sum += part;
}

// Lane i of sum: the sum of lanes i .. i + terms - 1 of cur followed by
// next (L lanes each), as blocks of 16, 8, 4, 2 and 1 lanes. The blocks of
// 2^j lanes starting in `next` are only formed within it, so they hold its
// lanes 0 .. L - 2^j; a block at offset o is read there up to lane o - 1,
// which o + 2^j <= terms <= L + 1 keeps within them.
template <int terms, int bytes>
TARNIVEL_INLINE void lane_sums(const typename Lanes<float, bytes>::type& cur,
                               const typename Lanes<float, bytes>::type& next,
                               typename Lanes<float, bytes>::type& sum) {
  static_assert(terms >= 1 && terms <= Lanes<float, bytes>::count + 1,
                "two vectors hold the terms");
  typedef LaneBlocks<bytes> Blocks;
  Blocks b{cur, next, cur, next, cur, next, cur, next};
  if constexpr (terms >= 2) Blocks::template double_up<1>(b.c1, b.n1, b.c2, b.n2);
  if constexpr (terms >= 4) Blocks::template double_up<2>(b.c2, b.n2, b.c4, b.n4);
  if constexpr (terms >= 8) Blocks::template double_up<4>(b.c4, b.n4, b.c8, b.n8);
  // The blocks from the largest, each after those before it.
  constexpr bool has16 = terms & 16, has8 = terms & 8, has4 = terms & 4, has2 = terms & 2,
                 has1 = terms & 1;
  constexpr int o8 = terms & 16, o4 = o8 + (terms & 8), o2 = o4 + (terms & 4),
                o1 = o2 + (terms & 2);
  if constexpr (has16) add_block<16, 0, true>(b, sum);
  if constexpr (has8) add_block<8, o8, !has16>(b, sum);
  if constexpr (has4) add_block<4, o4, !(has16 || has8)>(b, sum);
  if constexpr (has2) add_block<2, o2, !(has16 || has8 || has4)>(b, sum);
  if constexpr (has1) add_block<1, o1, !(has16 || has8 || has4 || has2)>(b, sum);
}

// out[x] = sum of in[x + k] for k < terms, x < n, for n >= L; in is read
// up to in[n + L - 1]. A row that does not fill its last vector ends with
// one that overlaps the one before.
template <int terms, int bytes>
TARNIVEL_INLINE void row_sums(const float* in, int n, float* out) {
  typedef typename Lanes<float, bytes>::type V;
  constexpr int lanes = Lanes<float, bytes>::count;
  V cur, next, sum;
  std::memcpy(&cur, in, sizeof cur);
  int x = 0;
  for (; x + lanes <= n; x += lanes) {
    std::memcpy(&next, in + x + lanes, sizeof next);
    lane_sums<terms, bytes>(cur, next, sum);
    std::memcpy(out + x, &sum, sizeof sum);
    cur = next;
  }
  if (x < n) {
    const int last = n - lanes;
    std::memcpy(&cur, in + last, sizeof cur);
    std::memcpy(&next, in + last + lanes, sizeof next);
    lane_sums<terms, bytes>(cur, next, sum);
    std::memcpy(out + last, &sum, sizeof sum);
  }
}

// The padding row_sums reads past a row's end, at the widest vectors.
constexpr int kRowSumsPadding = Lanes<float, 64>::count;

// A row of column sums in float, as row_sums reads it.
std::ptrdiff_t float_row_length(int columns_summed) {
  return std::ptrdiff_t{columns_summed} + kRowSumsPadding;
}

// row_sums for the odd box sides that two vectors of `bytes` hold.
template <int bytes>
TARNIVEL_INLINE void row_sums_at(const float* in, int n, int terms, float* out) {
  constexpr int lanes = Lanes<float, bytes>::count;
  switch (n >= lanes && terms <= lanes + 1 ? terms : 0) {
    case 1: return row_sums<1, bytes>(in, n, out);
    case 3: return row_sums<3, bytes>(in, n, out);
    case 5: return row_sums<5, bytes>(in, n, out);
    case 7: if constexpr (lanes >= 6) return row_sums<7, bytes>(in, n, out); break;
    case 9: if constexpr (lanes >= 8) return row_sums<9, bytes>(in, n, out); break;
    case 11: if constexpr (lanes >= 10) return row_sums<11, bytes>(in, n, out); break;
    case 13: if constexpr (lanes >= 12) return row_sums<13, bytes>(in, n, out); break;
    case 15: if constexpr (lanes >= 14) return row_sums<15, bytes>(in, n, out); break;
    case 17: if constexpr (lanes >= 16) return row_sums<17, bytes>(in, n, out); break;
  }
  strided_sums(in, n, terms, 1, out);
}

// strided_sums along a row of floats, in padded by kRowSumsPadding.
TARNIVEL_INLINE void box_row_sums(const float* in, int n, int terms, float* out) {
  switch (vector_bytes()) {
    case 64: return row_sums_at<64>(in, n, terms, out);
    case 32: return row_sums_at<32>(in, n, terms, out);
    default: return row_sums_at<16>(in, n, terms, out);
  }
}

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

// strided_sums in vectors as wide as the processor's: the compiler would
// shuffle wider ones through memory.
template <typename T>
TARNIVEL_INLINE void native_strided_sums(const T* in, int n, int terms, std::ptrdiff_t stride,
                                         T* out) {
  switch (vector_bytes()) {
    case 64: return strided_sums<T, 64>(in, n, terms, stride, out);
    case 32: return strided_sums<T, 32>(in, n, terms, stride, out);
    default: return strided_sums<T, 16>(in, n, terms, stride, out);
  }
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

void box_sums(const float* src, const Rect& src_area, int r, const Rect& dst_area,
              float* dst, AlignedVector<float>& scratch) {
  box_sums_dispatched(src, src_area, r, dst_area, dst, scratch);
}

std::size_t box_sums_scratch(int r, int width) { return padded_length(r, width); }
