// candidate_weight over an array, vectorised. The scalar path interpolates
// a table of e^-u sampled every 1/1000; its linear interpolation is within
// 1.3e-7 of e^-u, so the batch evaluates e^-u itself, to within a few
// float roundings of the scalar weight, without the table's gathers.
#ifndef TARNIVEL_CORE_SHARED_WEIGHTS_H
#define TARNIVEL_CORE_SHARED_WEIGHTS_H

#include <cstdint>

#include "core/nlmeans_setup.h"

// What one call derives to weigh distances quickly, in float. Only regular
// setups (a threshold, a positive kernel width and its inverse all finite
// as floats) take the formula; any other falls back to candidate_weight.
struct WeightFormula {
  bool regular;
  float threshold_high;  // the threshold as two floats, high + low
  float threshold_low;
  float inverse_width;   // 1 / H
};

WeightFormula make_weight_formula(const NlmeansSetup& s);

// w[i] = candidate_weight(d[i], s, table) for i < n: for distances that
// are not NaN, within a relative 1e-6 times max(1, u), u = -ln w, since u
// is a float formed in float here; 1 and 0 exactly where the scalar weight
// is 1 or 0; bit for bit where the setup is not regular. w may be d.
void candidate_weights(const NlmeansSetup& s, float* table, const WeightFormula& formula,
                       const float* d, float* w, std::int64_t n);

#endif
