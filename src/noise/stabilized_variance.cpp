#include "noise/stabilized_variance.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace tarnivel {
namespace {

// Counts summed for E f^2 at the table's top: its Poisson mass beyond them
// is nil.
constexpr int kLargestCount = 250;

double normal_cdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

double normal_density(double x) {
  return std::exp(-0.5 * x * x) / std::sqrt(2 * 3.14159265358979323846);
}

// Sums over a run of n values `step` apart, each over the values within r
// of it: the running sums' differences.
void window_sums(const double* in, double* out, std::int64_t n, std::int64_t step, int r,
                 std::vector<double>& total) {
  total.assign(n + 1, 0.0);
  long double sum = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    sum += in[i * step];
    total[i + 1] = static_cast<double>(sum);
  }
  for (std::int64_t i = 0; i < n; ++i)
    out[i * step] = total[std::min(i + r, n - 1) + 1] - total[std::max<std::int64_t>(i - r, 0)];
}

int window_count(int i, int n, int r) { return std::min(i + r, n - 1) - std::max(i - r, 0) + 1; }

}  // namespace

VarianceTable variance_table(const ExactInverse& inverse, double readout) {
  std::vector<double> positive(kLargestCount + 1);
  for (int k = 0; k <= kLargestCount; ++k) {
    const double shifted = k + 0.375 + readout * readout;
    positive[k] = readout == 0 ? shifted
                               : shifted * normal_cdf(shifted / readout) +
                                     readout * normal_density(shifted / readout);
  }
  VarianceTable table{inverse.means(), std::vector<double>(inverse.means().size())};
  for (std::size_t i = 0; i < table.y.size(); ++i) {
    const double y = table.y[i];
    double p = std::exp(-y);
    double square = p * 4 * positive[0];
    for (int k = 1; k <= kLargestCount; ++k) {
      p *= y / k;
      square += p * 4 * positive[k];
    }
    const double mean = inverse.expected()[i];
    table.variance[i] = square - mean * mean;
  }
  return table;
}

void box_mean(const double* in, double* out, int rows, int cols, int side) {
  const int r = side / 2;
  std::vector<double> total, columns(static_cast<std::size_t>(rows) * cols);
  for (int c = 0; c < cols; ++c) {
    const std::int64_t at = static_cast<std::int64_t>(c) * rows;
    window_sums(in + at, columns.data() + at, rows, 1, r, total);
  }
  for (int i = 0; i < rows; ++i) window_sums(columns.data() + i, out + i, cols, rows, r, total);
  for (int c = 0; c < cols; ++c) {
    for (int i = 0; i < rows; ++i) {
      const double boxed =
          static_cast<double>(window_count(i, rows, r)) * window_count(c, cols, r);
      out[i + static_cast<std::int64_t>(c) * rows] /= boxed;
    }
  }
}

// As R's approx(rule = 2): the interval by bisection, a node's own value
// at a node.
double interpolated_variance(const VarianceTable& table, double counts) {
  const std::vector<double>& x = table.y;
  const std::vector<double>& v = table.variance;
  if (std::isnan(counts)) return std::numeric_limits<double>::quiet_NaN();
  if (counts < x.front()) return v.front();
  if (counts > x.back()) return v.back();
  std::size_t i = 0, j = x.size() - 1;
  while (i < j - 1) {
    const std::size_t middle = (i + j) / 2;
    if (counts < x[middle]) {
      j = middle;
    } else {
      i = middle;
    }
  }
  if (counts == x[j]) return v[j];
  if (counts == x[i]) return v[i];
  return v[i] + (v[j] - v[i]) * ((counts - x[i]) / (x[j] - x[i]));
}

void stabilized_variance(const double* d, double* out, int rows, int cols,
                         const ExactInverse& inverse, const VarianceTable& table) {
  box_mean(d, out, rows, cols, kVarianceBox);
  const std::int64_t n = static_cast<std::int64_t>(rows) * cols;
  for (std::int64_t i = 0; i < n; ++i) {
    const double counts = inverse.counts(out[i]);
    const double v = counts >= kVarianceCounts ? 1 : interpolated_variance(table, counts);
    out[i] = std::isnan(v) ? v : std::max(v, 0.0);
  }
}

}  // namespace tarnivel
