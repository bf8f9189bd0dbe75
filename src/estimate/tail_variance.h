// The noise variance in a patch covariance (Chen, Zhu and Heng, 2015): pure
// noise gives eigenvalues all equal to it, image structure a few larger
// ones on top. Plain C++, no R.
#ifndef TARNIVEL_ESTIMATE_TAIL_VARIANCE_H
#define TARNIVEL_ESTIMATE_TAIL_VARIANCE_H

#include <vector>

#include "estimate/patch_moments.h"

namespace tarnivel {

// Drops the largest of the ascending eigenvalues until those left have as
// many above their mean as below it, and returns that mean (at least 0).
double balanced_tail_mean(const std::vector<double>& ascending);

// The balanced tail mean of the patches' covariance eigenvalues.
double tail_eigen_variance(const PatchMoments& moments);

}  // namespace tarnivel

#endif
