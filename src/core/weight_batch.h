// candidate_weight over an array, vectorised: the same arithmetic step by
// step, so every weight is the same float the scalar path gives.
#ifndef TARNIVEL_CORE_WEIGHT_BATCH_H
#define TARNIVEL_CORE_WEIGHT_BATCH_H

#include <cstdint>
#include <vector>

#include "core/nlmeans_setup.h"

// What one call precomputes to turn distances into weights quickly: the
// distances from which on every weight is 0 and up to which every weight is
// 1 (NaN where there are none), and, where the distances are whole numbers,
// the weights of the whole distances from the second on.
struct WeightLookup {
  float zero_from;
  float one_upto;
  // Empty, or: entry 0 weighs the distances below `first` (1), entry
  // 1 + i the distance first + i, and the last entry those beyond: 0, or
  // NaN when the table ends before zero_from and they must be computed.
  std::vector<float> by_distance;
  int first;
};

// A lookup with a table of at most max_entries weights, built only when
// whole_distances promises whole-number distances.
WeightLookup make_weight_lookup(const NlmeansSetup& s, float* table, bool whole_distances,
                                std::int64_t max_entries);

// w[i] = candidate_weight(d[i], s, table) for i < n; w and d do not overlap.
void candidate_weights(const NlmeansSetup& s, float* table, const WeightLookup& lookup,
                       const float* d, float* w, std::int64_t n);

#endif
