// The variance of the transformed noise, which is 1 from a hundred counts
// up but weaker below (0 at none): per value of a stabilized plane, read at
// the count that the mean of a box around the value stands for. The
// tuning's risk estimate takes it where a single variance would mislead.
#ifndef TARNIVEL_NOISE_STABILIZED_VARIANCE_H
#define TARNIVEL_NOISE_STABILIZED_VARIANCE_H

#include <vector>

#include "noise/anscombe.h"

namespace tarnivel {

// Var f(z | y) = E f^2 - (E f)^2 at the exact inverse's table of means,
// for read-out deviation `readout` in counts: E f^2 = 4 E[max(k + n + 3/8
// + s^2, 0)] with the normal's part in closed form.
struct VarianceTable {
  std::vector<double> y, variance;
};
VarianceTable variance_table(const ExactInverse& inverse, double readout);

// The mean of the values present (not NaN) in a side x side box around
// each value of a column-major rows x cols plane, the box cut at the
// edges; NaN where none is. Column sums, then row sums, each the
// difference of running sums (kept in long double), as R's cumsum() takes
// them.
void box_mean(const double* in, double* out, int rows, int cols, int side);

// Linear interpolation in the table, its ends held beyond it; NaN stays.
double interpolated_variance(const VarianceTable& table, double counts);

// out[i] for a plane d of rows x cols values: the variance at the count
// whose transformation has expectation the box mean around d[i]; 1 from
// kVarianceCounts up.
constexpr double kVarianceCounts = 100;
constexpr int kVarianceBox = 5;
void stabilized_variance(const double* d, double* out, int rows, int cols,
                         const ExactInverse& inverse, const VarianceTable& table);

}  // namespace tarnivel

#endif
