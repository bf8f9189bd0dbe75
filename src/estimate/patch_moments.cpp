/*
 * Accumulates patch sums and pairwise products, then turns them into a covariance matrix. Batches
 * may be summed into separate PatchMoments and merged with += before covariance() divides by the
 * combined count. Only products with i <= j are stored, packed row by row.
 */
#include "estimate/patch_moments.h"

#include "core/shared/simd.h"

namespace tarnivel {

namespace {

// The row of the upper triangle that starts at (i, i).
constexpr int row_start(int i) { return i * kPatchLength - i * (i - 1) / 2; }

// Four patches at a time: each product is loaded and stored once for four
// updates, which keeps the loop on arithmetic rather than on memory.
TARNIVEL_INLINE void add_four_in(PatchMoments& moments, const double* a, const double* b,
                                 const double* c, const double* d) {
  for (int i = 0; i < kPatchLength; ++i) {
    // Shifted back by i so that j indexes directly: for i = 2 the row starts at 98 - 1 = 97, and
    // row[2] is products[97].
    double* row = moments.products.data() + row_start(i) - i;
    const double ai = a[i], bi = b[i], ci = c[i], di = d[i];
    moments.sums[i] += ai + bi + ci + di;
#pragma omp simd
    for (int j = i; j < kPatchLength; ++j) row[j] += ai * a[j] + bi * b[j] + ci * c[j] + di * d[j];
  }
}
TARNIVEL_HOT(add_four, add_four_in)

void add_one(PatchMoments& moments, const double* a) {
  for (int i = 0; i < kPatchLength; ++i) {
    double* row = moments.products.data() + row_start(i) - i;
    moments.sums[i] += a[i];
    for (int j = i; j < kPatchLength; ++j) row[j] += a[i] * a[j];
  }
}

}  // namespace

PatchMoments& PatchMoments::operator+=(const PatchMoments& other) {
  count += other.count;
  for (int i = 0; i < kPatchLength; ++i) sums[i] += other.sums[i];
  for (int i = 0; i < kProductCount; ++i) products[i] += other.products[i];
  return *this;
}

void add_patches(PatchMoments& moments, const double* patches, int count) {
  int p = 0;
  // Ten patches make two passes of four, leaving two for add_one; grouping can alter the last bits
  // through rounding.
  for (; p + 4 <= count; p += 4) {
    const double* first = patches + p * kPatchLength;
    add_four(moments, first, first + kPatchLength, first + 2 * kPatchLength,
             first + 3 * kPatchLength);
  }
  for (; p < count; ++p) add_one(moments, patches + p * kPatchLength);
  moments.count += count;
}

std::vector<double> covariance(const PatchMoments& moments) {
  const double n = static_cast<double>(moments.count);
  std::vector<double> c(kPatchLength * kPatchLength);
  for (int i = 0; i < kPatchLength; ++i)
    for (int j = i; j < kPatchLength; ++j) {
      const double product = moments.products[row_start(i) + j - i];
      // Needs at least two patches, as n - 1 divides. Subtracting a common centre beforehand
      // leaves the covariance unchanged but limits cancellation here.
      const double v = (product - moments.sums[i] * moments.sums[j] / n) / (n - 1);
      c[i * kPatchLength + j] = v;
      c[j * kPatchLength + i] = v;
    }
  return c;
}

}  // namespace tarnivel
