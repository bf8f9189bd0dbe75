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

// Per column of a column-major rows x cols plane, the sums over the values
// within r rows of each: the running sums' differences.
void column_window_sums(const double* in, double* out, int rows, int cols, int r) {
  std::vector<double> total(static_cast<std::size_t>(rows) + 1);
  for (int c = 0; c < cols; ++c) {
    const double* from = in + static_cast<std::int64_t>(c) * rows;
    double* to = out + static_cast<std::int64_t>(c) * rows;
    long double sum = 0;
    total[0] = 0;
    for (int i = 0; i < rows; ++i) {
      sum += from[i];
      total[i + 1] = static_cast<double>(sum);
    }
    for (int i = 0; i < rows; ++i)
      to[i] = total[std::min(i + r, rows - 1) + 1] - total[std::max(i - r, 0)];
  }
}

// The same along the rows, all rows at once: the running sums of a column
// of rows are a column of their own, so every pass reads in order.
void row_window_sums(const double* in, double* out, int rows, int cols, int r) {
  const std::int64_t n = rows;
  std::vector<double> total(static_cast<std::size_t>(cols + 1) * rows, 0.0);
  std::vector<long double> sum(rows, 0.0L);
  for (int c = 0; c < cols; ++c) {
    for (std::int64_t i = 0; i < n; ++i) {
      sum[i] += in[c * n + i];
      total[(c + 1) * n + i] = static_cast<double>(sum[i]);
    }
  }
  for (int c = 0; c < cols; ++c) {
    const double* high = total.data() + (std::min(c + r, cols - 1) + 1) * n;
    const double* low = total.data() + std::max(c - r, 0) * n;
    for (std::int64_t i = 0; i < n; ++i) out[c * n + i] = high[i] - low[i];
  }
}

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
  const std::size_t n = static_cast<std::size_t>(rows) * cols;
  // Sums of the values present and counts of them: a missing value would
  // spoil every running sum after it.
  std::vector<double> present(n), filled(n), columns(n), counts(n);
  for (std::size_t i = 0; i < n; ++i) {
    present[i] = std::isnan(in[i]) ? 0 : 1;
    filled[i] = std::isnan(in[i]) ? 0 : in[i];
  }
  column_window_sums(filled.data(), columns.data(), rows, cols, r);
  row_window_sums(columns.data(), out, rows, cols, r);
  column_window_sums(present.data(), columns.data(), rows, cols, r);
  row_window_sums(columns.data(), counts.data(), rows, cols, r);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = counts[i] > 0 ? out[i] / counts[i] : std::numeric_limits<double>::quiet_NaN();
}

// As R's approx(rule = 2): between the last mean at or below `counts` (but
// the last one) and the next, a node's own value at a node. The means are
// squares of an even grid: the square root guesses the interval, where a
// bisection's branches would each go either way.
double interpolated_variance(const VarianceTable& table, double counts) {
  const std::vector<double>& x = table.y;
  const std::vector<double>& v = table.variance;
  if (std::isnan(counts)) return std::numeric_limits<double>::quiet_NaN();
  if (counts < x.front()) return v.front();
  if (counts > x.back()) return v.back();
  const std::size_t below_last = x.size() - 2;
  const double step = std::sqrt(x.back()) / static_cast<double>(x.size() - 1);
  std::size_t i = std::min(below_last, static_cast<std::size_t>(std::sqrt(counts) / step));
  while (i > 0 && x[i] > counts) --i;
  while (i < below_last && x[i + 1] <= counts) ++i;
  const std::size_t j = i + 1;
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
