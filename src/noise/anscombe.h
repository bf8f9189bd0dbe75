// The generalized Anscombe transformation of Poisson-Gaussian samples,
// z = gain * Poisson(y / gain) + N(0, variance) + offset, and its inverses
// (Makitalo and Foi, 2013). In counts, c = (z - offset) / gain, it is
// 2 sqrt(c + 3/8 + s^2), s the read-out's deviation in counts: noise of
// unit variance at any count. NaN passes through every function.
#ifndef TARNIVEL_NOISE_ANSCOMBE_H
#define TARNIVEL_NOISE_ANSCOMBE_H

#include <algorithm>
#include <cmath>
#include <vector>

namespace tarnivel {

struct PoissonGaussian {
  double gain;      // what one photon adds, > 0
  double variance;  // of the read-out noise, >= 0
  double offset;    // the black level
};

inline double readout_counts(const PoissonGaussian& model) {
  return std::sqrt(model.variance) / model.gain;
}

inline double anscombe_counts(double counts, double readout) {
  return 2 * std::sqrt(std::max(counts + 0.375 + readout * readout, 0.0));
}

// The transformation in the image's units, its constants worked out once.
class Anscombe {
 public:
  explicit Anscombe(const PoissonGaussian& model)
      : model_(model), readout_squared_(readout_counts(model) * readout_counts(model)) {}
  double operator()(double z) const {
    return 2 * std::sqrt(std::max((z - model_.offset) / model_.gain + 0.375 + readout_squared_,
                                  0.0));
  }

 private:
  PoissonGaussian model_;
  double readout_squared_;
};

// Biased at a few counts, where the transformation's mean is not its value
// at the mean: kept to show what the exact inverse gains.
inline double algebraic_inverse_counts(double d, double readout) {
  return std::max(d * d / 4 - 0.375 - readout * readout, 0.0);
}

// Makitalo and Foi's closed form of the exact inverse, accurate beyond a
// few counts.
double closed_form_inverse_counts(double d, double readout);

// The count whose transformation has expectation d: interpolated in a table
// of E[f(z) | y] up to kTabulatedCounts (0 below its first entry), the
// closed form above, where it is within about 1e-4 of the count.
class ExactInverse {
 public:
  static constexpr double kTabulatedCounts = 100;
  static constexpr int kPoints = 800;
  // Even buckets of d, each holding the table's entry at or below its
  // start: finer than the entries' spacing over most of the table.
  static constexpr int kBuckets = 4096;

  explicit ExactInverse(double readout);
  double counts(double d) const;
  const std::vector<double>& expected() const { return expected_; }
  const std::vector<double>& means() const { return y_; }

 private:
  double readout_;
  double per_bucket_;  // buckets per unit of d
  std::vector<double> y_, expected_;
  std::vector<double> slope_;  // dy / d(expected) from each entry to the next
  std::vector<int> first_;     // per bucket, below the last entry
};

}  // namespace tarnivel

#endif
