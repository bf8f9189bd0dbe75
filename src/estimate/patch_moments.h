// The sums a patch covariance is made of: of the patches' values and of
// their pairwise products, in double. Plain C++, no R.
#ifndef TARNIVEL_ESTIMATE_PATCH_MOMENTS_H
#define TARNIVEL_ESTIMATE_PATCH_MOMENTS_H

#include <array>
#include <cstdint>
#include <vector>

namespace tarnivel {

constexpr int kPatchSide = 7;
constexpr int kPatchLength = kPatchSide * kPatchSide;
// Products of values i <= j: the upper triangle, row by row.
constexpr int kProductCount = kPatchLength * (kPatchLength + 1) / 2;

struct PatchMoments {
  std::int64_t count = 0;
  std::array<double, kPatchLength> sums{};
  std::array<double, kProductCount> products{};

  PatchMoments& operator+=(const PatchMoments& other);
};

// Adds `count` patches of kPatchLength values each, stored one after
// another.
void add_patches(PatchMoments& moments, const double* patches, int count);

// The covariance of the patches (divided by count - 1), as a full
// row-major kPatchLength x kPatchLength matrix.
std::vector<double> covariance(const PatchMoments& moments);

}  // namespace tarnivel

#endif
