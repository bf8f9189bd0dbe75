#include "noise/anscombe.h"

#include <cstddef>

namespace tarnivel {
namespace {

// Counts summed for the expectation at the table's top: its Poisson mass
// beyond 12 deviations is nil.
constexpr int kLargestCount = 250;
// The read-out's normal by quadrature on its quantiles -8 .. 8.
constexpr int kQuadraturePoints = 801;
constexpr double kQuadratureStep = 0.02;

// E[2 sqrt(max(k + n + 3/8 + s^2, 0))] for n ~ N(0, s^2), per count k.
std::vector<double> expected_root(double readout) {
  std::vector<double> root(kLargestCount + 1);
  if (readout == 0) {
    for (int k = 0; k <= kLargestCount; ++k) root[k] = anscombe_counts(k, 0);
    return root;
  }
  std::vector<double> t(kQuadraturePoints), w(kQuadraturePoints);
  double total = 0;
  for (int i = 0; i < kQuadraturePoints; ++i) {
    t[i] = -8 + i * kQuadratureStep;
    w[i] = std::exp(-0.5 * t[i] * t[i]);
    total += w[i];
  }
  for (int k = 0; k <= kLargestCount; ++k) {
    const double centre = k + 0.375 + readout * readout;
    double sum = 0;
    for (int i = 0; i < kQuadraturePoints; ++i)
      sum += w[i] * 2 * std::sqrt(std::max(centre + readout * t[i], 0.0));
    root[k] = sum / total;
  }
  return root;
}

}  // namespace

double closed_form_inverse_counts(double d, double readout) {
  const double r = std::sqrt(1.5);
  return d * d / 4 + r / (4 * d) - 11 / (8 * (d * d)) + 5 * r / (8 * (d * d * d)) - 0.125 -
         readout * readout;
}

// A grid of means dense near 0, where the algebraic inverse is most biased.
ExactInverse::ExactInverse(double readout)
    : readout_(readout), y_(kPoints), expected_(kPoints) {
  const std::vector<double> root = expected_root(readout);
  const double top = std::sqrt(kTabulatedCounts);
  for (int i = 0; i < kPoints; ++i) {
    const double s = i + 1 == kPoints ? top : i * (top / (kPoints - 1));
    y_[i] = s * s;
    // Poisson probabilities by their recurrence, from exp(-y) at 0.
    double p = std::exp(-y_[i]);
    double sum = p * root[0];
    for (int k = 1; k <= kLargestCount; ++k) {
      p *= y_[i] / k;
      sum += p * root[k];
    }
    expected_[i] = sum;
  }
  slope_.resize(kPoints - 1);
  for (int i = 0; i + 1 < kPoints; ++i)
    slope_[i] = (y_[i + 1] - y_[i]) / (expected_[i + 1] - expected_[i]);
  per_bucket_ = kBuckets / (expected_.back() - expected_.front());
  first_.resize(kBuckets + 1);
  int i = 0;
  for (int b = 0; b <= kBuckets; ++b) {
    const double start = expected_.front() + b / per_bucket_;
    while (i + 2 < kPoints && expected_[i + 1] <= start) ++i;
    first_[b] = i;
  }
}

double ExactInverse::counts(double d) const {
  if (std::isnan(d)) return d;
  if (d > expected_.back()) return closed_form_inverse_counts(d, readout_);
  if (d < expected_.front()) return y_.front();
  // The bucket's entry, then one step taken without a branch, finds the
  // entry at or below d but where the entries crowd, near the table's
  // foot, or where rounding put d in the next bucket: random noise would
  // mispredict a search's branches at every sample.
  const std::size_t last = expected_.size() - 1;
  std::size_t i = static_cast<std::size_t>(
      first_[static_cast<std::size_t>((d - expected_.front()) * per_bucket_)]);
  i += expected_[i + 1] <= d;
  while (i > 0 && expected_[i] > d) --i;
  while (i < last && expected_[i + 1] <= d) ++i;
  if (i == last) return y_[last];
  return y_[i] + slope_[i] * (d - expected_[i]);
}

}  // namespace tarnivel
