/*
 * Estimates a noise variance from a patch covariance's ascending eigenvalues, by testing ever
 * longer runs from the smallest up.
 */
#include "estimate/tail_variance.h"

#include <algorithm>
#include <cstddef>

#include "estimate/symmetric_eigen.h"

namespace tarnivel {

double balanced_tail_mean(const std::vector<double>& ascending) {
  double balanced = 0;
  double sum = 0;
  for (std::size_t k = 0; k < ascending.size(); ++k) {
    sum += ascending[k];
    const double mean = sum / static_cast<double>(k + 1);
    int above = 0, below = 0;
    for (std::size_t i = 0; i <= k; ++i) {
      above += ascending[i] > mean;
      below += ascending[i] < mean;
    }
    // A later balanced run overrides an earlier one: 1, 1, 1, 9 gives 1, as the full mean 3 has
    // one above, three below.
    if (above == below) balanced = mean;
  }
  return std::max(balanced, 0.0);
}

double tail_eigen_variance(const PatchMoments& moments) {
  return balanced_tail_mean(symmetric_eigenvalues(covariance(moments), kPatchLength));
}

}  // namespace tarnivel
