// Eigenvalues of a small dense symmetric matrix, without an outside linear
// algebra library: Householder reduction to tridiagonal form, then
// bisection on Sturm counts. Plain C++, no R.
//
// Bisection cannot fail to finish: every step halves an interval of
// doubles, so it ends once the midpoint equals an end. Iterations that
// must converge (QL, QR) need a test for when an off-diagonal entry is
// negligible, and on a covariance whose small eigenvalues are rounding
// noise (a noise-free image's) that test may never hold.
#ifndef TARNIVEL_ESTIMATE_SYMMETRIC_EIGEN_H
#define TARNIVEL_ESTIMATE_SYMMETRIC_EIGEN_H

#include <vector>

namespace tarnivel {

// The eigenvalues of the n x n symmetric matrix `a` (row-major; only its
// lower triangle is read), in ascending order, each within a few units of
// rounding of the matrix's largest entry times n. `a` must be finite.
std::vector<double> symmetric_eigenvalues(std::vector<double> a, int n);

}  // namespace tarnivel

#endif
