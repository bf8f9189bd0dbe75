#include "core/shared/sample_range.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/shared/simd.h"

namespace tarnivel {

namespace {

// Samples a chunk at a time, in vectorised sweeps: the scan runs before
// the threads start, and a sample at a time it took a tenth of a small
// colour image's time on all cores. A non-finite sample still ends it
// within a chunk.
constexpr std::int64_t kScanChunk = 4096;

// What a chunk held, besides the range so far.
struct ChunkScan {
  bool finite;
  bool whole;
};

// Two sweeps of one kind each, which GCC vectorises where it does not one
// of both; the chunk stays in the first-level cache for the second.
TARNIVEL_INLINE ChunkScan scan_chunk_in(const float* v, std::int64_t n, float& lowest,
                                        float& highest) {
  float lo = lowest, hi = highest;
#pragma omp simd reduction(min : lo) reduction(max : hi)
  for (std::int64_t i = 0; i < n; ++i) {
    lo = v[i] < lo ? v[i] : lo;
    hi = v[i] > hi ? v[i] : hi;
  }
  lowest = lo;
  highest = hi;
  // Below 2^23, adding and taking away 2^23 rounds to a whole number, so
  // it gives back exactly the whole samples; from 2^23 on every float is
  // whole. std::trunc would not be vectorised.
  constexpr float kAllWhole = 8388608.0f;
  int nonfinite = 0, fractional = 0;
#pragma omp simd reduction(+ : nonfinite, fractional)
  for (std::int64_t i = 0; i < n; ++i) {
    const float a = std::fabs(v[i]);
    nonfinite += !(a <= std::numeric_limits<float>::max());
    fractional += (a < kAllWhole) & ((a + kAllWhole) - kAllWhole != a);
  }
  return {nonfinite == 0, fractional == 0};
}
TARNIVEL_HOT(scan_chunk, scan_chunk_in)

}  // namespace

SampleRange scan_samples(float** planes, int channels, std::int64_t pixels) {
  if (channels <= 0 || pixels <= 0) return {true, true, 0.0, 0.0};
  float lowest = planes[0][0], highest = planes[0][0];
  bool whole = true;
  for (int c = 0; c < channels; ++c)
    for (std::int64_t start = 0; start < pixels; start += kScanChunk) {
      const ChunkScan chunk =
          scan_chunk(planes[c] + start, std::min(kScanChunk, pixels - start), lowest, highest);
      if (!chunk.finite) return {false, false, 0.0, 0.0};
      whole = whole && chunk.whole;
    }
  return {true, whole, lowest, highest};
}

bool patch_sums_exact_in_float(const SampleRange& range, int r, int channels) {
  const double spread = range.highest - range.lowest;
  const double side = 2.0 * r + 1.0;
  // A running column sum holds one square more than a column for a moment.
  const double terms = std::max(side * side, side + 1.0) * channels;
  return range.whole && spread * spread * terms <= 16777216.0;
}

bool patch_sums_close_in_float(const SampleRange& range) {
  const double spread = range.highest - range.lowest;
  return !range.whole && std::ldexp(1.0, -40) <= spread && spread <= std::ldexp(1.0, 40);
}

}  // namespace tarnivel
