// Every pixel's total weight T = S + m as the reference engine forms it,
// candidate by candidate from the kernels. The reference engine keeps its
// totals to itself; the fast engine's must match them for the two to keep
// and discard the same estimates.
#ifndef TARNIVEL_TESTS_REFERENCE_TOTALS_H
#define TARNIVEL_TESTS_REFERENCE_TOTALS_H

#include "core/shared/setup.h"

// One float per pixel into `totals`; 0 for a pixel without a patch.
void reference_total_weights(const tarnivel::NlmeansSetup& setup, float** input,
                             float* totals);

#endif
