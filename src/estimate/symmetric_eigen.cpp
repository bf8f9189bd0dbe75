#include "estimate/symmetric_eigen.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>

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

// The first m >= l whose subdiagonal entry is negligible: rows l..m form
// an unreduced block.
int block_end(const Tridiagonal& t, int l) {
  const int n = static_cast<int>(t.d.size());
  int m = l;
  for (; m + 1 < n; ++m) {
    const double size = std::fabs(t.d[m]) + std::fabs(t.d[m + 1]);
    if (std::fabs(t.e[m]) <= std::numeric_limits<double>::epsilon() * size) break;
  }
  return m;
}

// One implicit QL step with a Wilkinson shift on the block l..m, chased up
// from the bottom by plane rotations. A rotation that underflows splits the
// block instead; the caller then looks at the block again.
void ql_step(Tridiagonal& t, int l, int m) {
  std::vector<double>& d = t.d;
  std::vector<double>& e = t.e;
  double g = (d[l + 1] - d[l]) / (2 * e[l]);
  double r = std::hypot(g, 1.0);
  g = d[m] - d[l] + e[l] / (g + std::copysign(r, g));
  double s = 1, c = 1, p = 0;
  for (int i = m - 1; i >= l; --i) {
    const double f = s * e[i];
    const double b = c * e[i];
    r = std::hypot(f, g);
    e[i + 1] = r;
    if (r == 0) {
      d[i + 1] -= p;
      e[m] = 0;
      return;
    }
    s = f / r;
    c = g / r;
    g = d[i + 1] - p;
    r = (d[i] - g) * s + 2 * c * b;
    p = s * r;
    d[i + 1] = g + p;
    g = c * r - b;
  }
  d[l] -= p;
  e[l] = g;
  e[m] = 0;
}

}  // namespace

std::vector<double> symmetric_eigenvalues(std::vector<double> a, int n) {
  Tridiagonal t = tridiagonalised(a, n);
  // Far more than the two or three steps an eigenvalue takes.
  constexpr int max_steps = 60;
  for (int l = 0; l < n; ++l) {
    for (int step = 0;; ++step) {
      const int m = block_end(t, l);
      if (m == l) break;
      if (step == max_steps) throw std::runtime_error("symmetric eigenvalues did not converge");
      ql_step(t, l, m);
    }
  }
  std::sort(t.d.begin(), t.d.end());
  return t.d;
}

}  // namespace tarnivel
