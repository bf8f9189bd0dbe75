// Sums of many floats at once in vectors of the processor's width: along
// columns (terms a stride apart) and along rows (consecutive terms), for
// the patch distances and the box sums of the fast engine. Header-only:
// each hot function inlines them into its own copies (core/shared/simd.h).
#ifndef TARNIVEL_CORE_FAST_LANE_SUMS_H
#define TARNIVEL_CORE_FAST_LANE_SUMS_H

#include <cstddef>
#include <cstring>
#include <utility>

#include "core/shared/simd.h"

namespace tarnivel {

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
inline std::ptrdiff_t float_row_length(int columns_summed) {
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

}  // namespace tarnivel

#endif
