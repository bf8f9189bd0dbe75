#include "noise/stabilized_variance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace tarnivel;

namespace {

constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();

// The box's mean by its own loop over the values present.
double direct_box_mean(const std::vector<double>& m, int rows, int cols, int i, int c, int r) {
  double sum = 0;
  int count = 0;
  for (int cc = std::max(c - r, 0); cc <= std::min(c + r, cols - 1); ++cc) {
    for (int ii = std::max(i - r, 0); ii <= std::min(i + r, rows - 1); ++ii) {
      const double v = m[ii + cc * rows];
      if (std::isnan(v)) continue;
      sum += v;
      ++count;
    }
  }
  return count > 0 ? sum / count : kMissing;
}

TEST(BoxMean, CutAtTheEdgesAndOverTheValuesPresent) {
  // Planes narrower than the box, and missing values alone in a box.
  for (const auto& [rows, cols] : std::vector<std::pair<int, int>>{{7, 6}, {1, 9}, {3, 2}}) {
    std::vector<double> m(static_cast<std::size_t>(rows) * cols);
    for (std::size_t k = 0; k < m.size(); ++k) m[k] = std::sin(1.0 + k) * 10;
    m[0] = kMissing;
    if (m.size() > 20) m[20] = kMissing;
    std::vector<double> out(m.size());
    box_mean(m.data(), out.data(), rows, cols, kVarianceBox);
    for (int c = 0; c < cols; ++c)
      for (int i = 0; i < rows; ++i)
        EXPECT_NEAR(out[i + c * rows], direct_box_mean(m, rows, cols, i, c, 2), 1e-12)
            << rows << "x" << cols << " at " << i << "," << c;
  }
  const std::vector<double> none{kMissing, kMissing};
  std::vector<double> out(2);
  box_mean(none.data(), out.data(), 2, 1, kVarianceBox);
  EXPECT_TRUE(std::isnan(out[0]) && std::isnan(out[1]));
}

TEST(StabilizedVariance, WeakAtFewCountsAndOneFromAHundred) {
  for (double readout : {0.0, 0.5}) {
    const ExactInverse inverse(readout);
    const VarianceTable table = variance_table(inverse, readout);
    // Nodes take their own value; the ends hold beyond the table.
    EXPECT_EQ(interpolated_variance(table, table.y[5]), table.variance[5]);
    EXPECT_EQ(interpolated_variance(table, -1), table.variance.front());
    EXPECT_EQ(interpolated_variance(table, 1e6), table.variance.back());
    EXPECT_TRUE(std::isnan(interpolated_variance(table, kMissing)));
    EXPECT_NEAR(table.variance.back(), 1, 2e-3);
    // No photons: without read-out noise, no noise at all.
    if (readout == 0) {
      EXPECT_NEAR(table.variance.front(), 0, 1e-12);
    }
    // Flat planes at a few counts and at many.
    for (double counts : {1.0, 300.0}) {
      const double d = anscombe_counts(counts, readout);
      std::vector<double> plane(36, d), out(36);
      stabilized_variance(plane.data(), out.data(), 6, 6, inverse, table);
      const double expected =
          counts >= kVarianceCounts ? 1 : interpolated_variance(table, inverse.counts(d));
      for (double v : out) EXPECT_NEAR(v, expected, 1e-12) << readout << " " << counts;
      // Photons alone, at a count: well below 1.
      if (readout == 0 && counts < 10) {
        EXPECT_LT(out[0], 0.9);
      }
    }
  }
}

}  // namespace
