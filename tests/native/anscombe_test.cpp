#include "noise/anscombe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace tarnivel;

namespace {

// E[f(z) | y] by direct summation of the Poisson counts and, for read-out
// noise, a finer quadrature of its normal than the table's.
double expected_transform(double y, double readout) {
  double sum = 0;
  double p = std::exp(-y);
  for (int k = 0; k < 600; ++k) {
    if (k > 0) p *= y / k;
    if (readout == 0) {
      sum += p * anscombe_counts(k, 0);
      continue;
    }
    double inner = 0, weights = 0;
    for (int i = -4000; i <= 4000; ++i) {
      const double t = i * 0.002;
      const double w = std::exp(-0.5 * t * t);
      inner += w * 2 * std::sqrt(std::max(k + readout * t + 0.375 + readout * readout, 0.0));
      weights += w;
    }
    sum += p * inner / weights;
  }
  return sum;
}

TEST(ExactInverse, UndoesTheTransformationsMeanWhereTheAlgebraicOneIsBiased) {
  for (double readout : {0.0, 0.5, 2.0}) {
    const ExactInverse inverse(readout);
    for (double y : {0.05, 0.5, 1.0, 2.0, 5.0, 30.0, 99.0, 150.0}) {
      const double d = expected_transform(y, readout);
      // The closed form is within about 1e-4 of the count.
      EXPECT_NEAR(inverse.counts(d), y, 1e-3 + 1e-4 * y) << readout << " " << y;
      if (readout < 1 && (y == 0.5 || y == 1.0)) {
        EXPECT_GT(std::fabs(algebraic_inverse_counts(d, readout) - y), 0.1) << readout << " " << y;
      }
    }
  }
}

TEST(ExactInverse, EndsOfTheTable) {
  const ExactInverse inverse(0);
  const double top = inverse.expected().back();
  // Handed over to the closed form with a step of about 1e-4 of the count.
  EXPECT_NEAR(inverse.counts(top * (1 - 1e-9)), ExactInverse::kTabulatedCounts, 1e-4);
  EXPECT_NEAR(inverse.counts(top * (1 + 1e-9)), ExactInverse::kTabulatedCounts, 0.02);
  EXPECT_EQ(inverse.counts(top), ExactInverse::kTabulatedCounts);
  // Below the expectation at no signal, no signal.
  EXPECT_EQ(inverse.counts(inverse.expected().front() - 0.1), 0);
  EXPECT_EQ(inverse.counts(-5), 0);
  EXPECT_TRUE(std::isnan(inverse.counts(std::numeric_limits<double>::quiet_NaN())));
  // Increasing through the table, where a wrong guess of the entry would
  // show as a step back.
  double last = -1;
  for (double d = 0; d < top + 1; d += 1e-3) {
    const double c = inverse.counts(d);
    ASSERT_GE(c, last) << d;
    last = c;
  }
}

// The entry at or below d found by walking the whole table: the lookup's
// buckets must land on the same one, at the entries themselves, halfway
// between them and where they crowd at the table's foot.
TEST(ExactInverse, FindsTheSameEntryAsAWalkThroughTheTable) {
  for (double readout : {0.0, 0.4, 3.0}) {
    const ExactInverse inverse(readout);
    const std::vector<double>& e = inverse.expected();
    const std::vector<double>& y = inverse.means();
    std::vector<double> probes;
    for (std::size_t i = 0; i + 1 < e.size(); ++i) {
      probes.push_back(e[i]);
      probes.push_back(std::nextafter(e[i + 1], 0.0));
      probes.push_back((e[i] + e[i + 1]) / 2);
    }
    for (double d : probes) {
      std::size_t i = 0;
      while (i + 1 < e.size() && e[i + 1] <= d) ++i;
      const double walked = y[i] + (y[i + 1] - y[i]) / (e[i + 1] - e[i]) * (d - e[i]);
      ASSERT_EQ(inverse.counts(d), walked) << readout << " " << d;
    }
  }
}

TEST(Anscombe, UnitsAndMissingSamples) {
  const PoissonGaussian model{0.02, 0.0004, 0.1};  // read-out of one count
  const Anscombe anscombe(model);
  EXPECT_DOUBLE_EQ(anscombe(0.1 + 0.02 * 4), 2 * std::sqrt(4 + 0.375 + 1));
  // Far below black the root of a negative is cut at 0.
  EXPECT_EQ(anscombe(-1), 0);
  EXPECT_TRUE(std::isnan(anscombe(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_EQ(algebraic_inverse_counts(0.1, 0), 0);
}

}  // namespace
