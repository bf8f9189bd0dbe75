#include "estimate/symmetric_eigen.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "estimate/unit_scale.h"

namespace tarnivel {

namespace {

// A tridiagonal matrix: diagonal d, and e[i] between rows i and i + 1.
struct Tridiagonal {
  std::vector<double> d, e;
};

double& at(std::vector<double>& a, int n, int row, int col) {
  return a[static_cast<std::size_t>(row) * n + col];
}

// Applies the reflection I - beta v v' to both sides of the trailing block
// of `a` that starts at row and column `first`; reads and writes its lower
// triangle only.
void reflect_trailing_block(std::vector<double>& a, int n, int first, const std::vector<double>& v,
                            double beta) {
  const int m = n - first;
  std::vector<double> p(m, 0.0);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j) {
      const double aij = i >= j ? at(a, n, first + i, first + j) : at(a, n, first + j, first + i);
      p[i] += aij * v[j];
    }
  double vp = 0;
  for (int i = 0; i < m; ++i) {
    p[i] *= beta;
    vp += v[i] * p[i];
  }
  const double k = 0.5 * beta * vp;
  for (int i = 0; i < m; ++i) p[i] -= k * v[i];
  for (int i = 0; i < m; ++i)
    for (int j = 0; j <= i; ++j) at(a, n, first + i, first + j) -= v[i] * p[j] + p[i] * v[j];
}

// Householder reduction: column k's part below the subdiagonal is folded
// into the subdiagonal by one reflection of the rows and columns after k.
Tridiagonal tridiagonalised(std::vector<double>& a, int n) {
  Tridiagonal t{std::vector<double>(n), std::vector<double>(n, 0.0)};
  for (int k = 0; k + 2 < n; ++k) {
    const int m = n - k - 1;
    // Scaled to at most 1 in size, so that the squares neither overflow
    // nor underflow whatever the units.
    std::vector<double> v(m);
    double scale = 0;
    for (int i = 0; i < m; ++i) {
      v[i] = at(a, n, k + 1 + i, k);
      scale = std::max(scale, std::fabs(v[i]));
    }
    if (scale == 0) continue;
    for (double& vi : v) vi /= scale;
    double tail = 0;  // squared norm of the part below the subdiagonal
    for (int i = 1; i < m; ++i) tail += v[i] * v[i];
    if (tail == 0) {
      t.e[k] = v[0] * scale;
      continue;
    }
    const double norm = std::sqrt(v[0] * v[0] + tail);
    const double alpha = v[0] > 0 ? -norm : norm;
    v[0] -= alpha;
    const double beta = 2 / (v[0] * v[0] + tail);
    reflect_trailing_block(a, n, k + 1, v, beta);
    t.e[k] = alpha * scale;
  }
  if (n >= 2) t.e[n - 2] = at(a, n, n - 1, n - 2);
  for (int i = 0; i < n; ++i) t.d[i] = at(a, n, i, i);
  return t;
}

// For each x[k], how many eigenvalues of t lie below it: the negative
// pivots of the LDL' factorisation of t - x[k] I (Sturm's theorem). A
// pivot too close to 0 is replaced by -pivmin, which moves x[k] by no more
// than rounding does. All the points at once, so that the divisions of
// one point's recurrence, each waiting on the last, overlap with the
// others'.
void eigenvalues_below(const Tridiagonal& t, const std::vector<double>& x, double pivmin,
                       std::vector<int>& count) {
  const int n = static_cast<int>(t.d.size());
  const int points = static_cast<int>(x.size());
  std::vector<double> q(points);
  for (int k = 0; k < points; ++k) {
    q[k] = t.d[0] - x[k];
    if (std::fabs(q[k]) < pivmin) q[k] = -pivmin;
    count[k] = q[k] < 0;
  }
  for (int i = 1; i < n; ++i) {
    const double e2 = t.e[i - 1] * t.e[i - 1];
#pragma omp simd
    for (int k = 0; k < points; ++k) {
      double pivot = t.d[i] - x[k] - e2 / q[k];
      pivot = std::fabs(pivot) < pivmin ? -pivmin : pivot;
      q[k] = pivot;
      count[k] += pivot < 0;
    }
  }
}

struct Interval {
  double low, high;
};

// An interval holding every eigenvalue of t (Gershgorin's discs), widened
// by rounding.
Interval spectrum_bounds(const Tridiagonal& t, double pivmin) {
  const int n = static_cast<int>(t.d.size());
  double low = t.d[0], high = t.d[0];
  for (int i = 0; i < n; ++i) {
    const double above = i > 0 ? std::fabs(t.e[i - 1]) : 0.0;
    const double radius = above + (i + 1 < n ? std::fabs(t.e[i]) : 0.0);
    low = std::min(low, t.d[i] - radius);
    high = std::max(high, t.d[i] + radius);
  }
  const double margin = 2 * std::numeric_limits<double>::epsilon() * n *
                            std::max(std::fabs(low), std::fabs(high)) + 2 * pivmin;
  return {low - margin, high + margin};
}

// Every eigenvalue by bisection, all at once: interval k holds the k-th
// smallest and is halved until it is no wider than `tolerance`, below
// which the rounding of t decides anyway. Each pass halves every interval
// still open, so (high - low) / tolerance bounds the passes' count by its
// base-2 logarithm: about 53 when the tolerance is 2 eps times the bounds.
std::vector<double> bisected_eigenvalues(const Tridiagonal& t, double low, double high,
                                         double tolerance, double pivmin) {
  const int n = static_cast<int>(t.d.size());
  std::vector<double> lows(n, low), highs(n, high), mids(n);
  std::vector<int> below(n);
  for (bool open = true; open;) {
    open = false;
    for (int k = 0; k < n; ++k) mids[k] = lows[k] + 0.5 * (highs[k] - lows[k]);
    eigenvalues_below(t, mids, pivmin, below);
    for (int k = 0; k < n; ++k) {
      if (highs[k] - lows[k] <= tolerance || mids[k] <= lows[k] || mids[k] >= highs[k]) continue;
      (below[k] > k ? highs[k] : lows[k]) = mids[k];
      open = true;
    }
  }
  for (int k = 0; k < n; ++k) mids[k] = lows[k] + 0.5 * (highs[k] - lows[k]);
  return mids;
}

}  // namespace

std::vector<double> symmetric_eigenvalues(std::vector<double> a, int n) {
  double largest = 0;
  for (double v : a) largest = std::max(largest, std::fabs(v));
  if (largest == 0) return std::vector<double>(n, 0.0);
  // No square of the scaled entries overflows or underflows.
  const double scale = unit_scale(largest);
  for (double& v : a) v *= scale;
  const Tridiagonal t = tridiagonalised(a, n);
  double largest_e = 0;
  for (double e : t.e) largest_e = std::max(largest_e, e * e);
  const double pivmin = std::numeric_limits<double>::min() * std::max(1.0, largest_e);
  const auto [low, high] = spectrum_bounds(t, pivmin);
  const double tolerance =
      2 * std::numeric_limits<double>::epsilon() * std::max(std::fabs(low), std::fabs(high));
  std::vector<double> values = bisected_eigenvalues(t, low, high, tolerance, pivmin);
  for (double& v : values) v /= scale;
  return values;
}

}  // namespace tarnivel
