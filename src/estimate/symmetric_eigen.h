// Eigenvalues of a small dense symmetric matrix, without an outside linear
// algebra library: Householder reduction to tridiagonal form, then the
// implicit QL method. Plain C++, no R.
#ifndef TARNIVEL_ESTIMATE_SYMMETRIC_EIGEN_H
#define TARNIVEL_ESTIMATE_SYMMETRIC_EIGEN_H

#include <vector>

namespace tarnivel {

// The eigenvalues of the n x n symmetric matrix `a` (row-major; only its
// lower triangle is read), in ascending order. Throws std::runtime_error in
// the unheard-of case that QL does not converge.
std::vector<double> symmetric_eigenvalues(std::vector<double> a, int n);

}  // namespace tarnivel

#endif
