// candidate_weight over an array, vectorised: the same arithmetic step by
// step, so every weight is the same float the scalar path gives.
#ifndef TARNIVEL_CORE_WEIGHT_BATCH_H
#define TARNIVEL_CORE_WEIGHT_BATCH_H

#include <cstdint>

#include "core/nlmeans_setup.h"

// Distances from which on every weight is 0, and up to which every weight
// is 1 (NaN where there are none): most candidates fall in one of the two,
// and a vector of them needs no division and no lookup.
struct WeightBounds {
  float zero_from;
  float one_upto;
};

WeightBounds weight_bounds(const NlmeansSetup& s, float* table);

// w[i] = candidate_weight(d[i], s, table) for i < n; w may be d.
void candidate_weights(const NlmeansSetup& s, float* table, const WeightBounds& bounds,
                       const float* d, float* w, std::int64_t n);

#endif
