// The weighting rule, the one place both engines take it from: how a
// candidate's squared patch distance becomes its weight, what the pixel's
// own patch weighs, and which totals keep an estimate. A new weight
// function changes this file and its source only.
#ifndef TARNIVEL_CORE_SHARED_WEIGHTS_H
#define TARNIVEL_CORE_SHARED_WEIGHTS_H

#include <cstdint>
#include <memory>

#include "core/kernels.h"
#include "core/shared/simd.h"

namespace tarnivel {

// What a call's parameters fix of the weights: the distance that noise
// alone explains, and the kernel's width.
struct WeightRule {
  double threshold;   // 2 * V * sigma^2, with V the full patch volume
  float kernel_width;  // H = (filter * sigma)^2 * V
};

// V counts every sample of a full patch of `window` over `channels` planes,
// whatever the image's edges leave of it.
inline WeightRule make_weight_rule(int window, int channels, float sigma, float filter) {
  // Doubles: V overflows 32 bits long before a window stops being legal.
  const double side = 2.0 * window + 1.0;
  const double volume = static_cast<double>(channels) * side * side;
  const float variance = sigma * sigma;
  const float h = filter * sigma;
  return {2.0 * volume * variance, static_cast<float>(static_cast<double>(h * h) * volume)};
}

// The weight of a candidate at squared patch distance d: the distance beyond
// what the noise alone explains, scaled by H and looked up in the table.
inline float candidate_weight(float d, const WeightRule& rule, float* table) {
  double e = static_cast<double>(d) - rule.threshold;
  if (e < 0.0) e = 0.0;
  const float u = static_cast<float>(e / rule.kernel_width);
  return wxSLUT(u, table);
}

// The pixel's own patch, at distance 0, would outweigh every candidate:
// it counts as much as its best candidate instead. `own` starts at 0 and
// is raised by each candidate's weight in turn; a NaN weight never becomes
// it.
TARNIVEL_INLINE float raise_own_weight(float own, float candidate) {
  return candidate > own ? candidate : own;
}

// T, what a pixel's estimate is divided by: its candidates' weights and
// its own patch's.
TARNIVEL_INLINE float total_weight(float candidates, float own) { return candidates + own; }

// Totals at or below this discard the pixel's estimate.
constexpr float kMinTotalWeight = 1e-8f;

inline bool keeps_estimate(float total) { return total > kMinTotalWeight; }

// What the passes of the fast engines keep per pixel from the first to the
// second: 1/T for a kept estimate, 0 for a discarded one...
inline float inverse_total(float total) { return keeps_estimate(total) ? 1.0f / total : 0.0f; }

// ...and m/T, 0 for a discarded pixel, whose m may be NaN.
TARNIVEL_INLINE float own_share(float inverse, float own) {
  return inverse > 0.0f ? inverse * own : 0.0f;
}

// A candidate's weight times its pixel's 1/T, 0 for a discarded pixel:
// the weight is chosen, not the product, for a multiplication under a
// condition would keep the loops from being vectorised; a discarded
// pixel's weights may be NaN.
TARNIVEL_INLINE float shared_weight(float weight, float inverse) {
  return (inverse > 0.0f ? weight : 0.0f) * inverse;
}

// The passes' loops over a row of n pixels, for the bodies of hot
// functions (simd.h). The first pass's S and m, one more candidate each:
TARNIVEL_INLINE void add_candidate_weights(const float* w, int n, float* sum, float* own) {
#pragma omp simd
  for (int x = 0; x < n; ++x) {
    sum[x] += w[x];
    own[x] = raise_own_weight(own[x], w[x]);
  }
}

// and the second's shared weights, of candidates' weights w and their
// pixels' 1/T:
TARNIVEL_INLINE void share_weights(const float* w, const float* inverse, int n, float* shares) {
#pragma omp simd
  for (int x = 0; x < n; ++x) shares[x] = shared_weight(w[x], inverse[x]);
}

// The table of e^-x the scalar weights interpolate, filled for a call
// that needs it.
class ExpTable {
 public:
  explicit ExpTable(bool needed) {
    if (!needed) return;
    values_.reset(new float[kExpLutLength]);
    wxFillExpLut(values_.get(), kExpLutLength);
  }
  // Null where it was not needed.
  float* get() const { return values_.get(); }

 private:
  std::unique_ptr<float[]> values_;
};

// candidate_weight over an array, vectorised. The scalar path interpolates
// a table of e^-u sampled every 1/1000; its linear interpolation is within
// 1.3e-7 of e^-u, so the batch evaluates e^-u itself, to within a few
// float roundings of the scalar weight, without the table's gathers.
//
// What one call derives to weigh distances quickly, in float. Only regular
// rules (a threshold, a positive kernel width and its inverse all finite
// as floats) take the formula; any other falls back to candidate_weight.
struct WeightFormula {
  bool regular;
  float threshold_high;  // the threshold as two floats, high + low
  float threshold_low;
  float inverse_width;   // 1 / H
};

WeightFormula make_weight_formula(const WeightRule& rule);

// w[i] = candidate_weight(d[i], rule, table) for i < n: for distances that
// are not NaN, within a relative 1e-6 times max(1, u), u = -ln w, since u
// is a float formed in float here; 1 and 0 exactly where the scalar weight
// is 1 or 0; bit for bit where the rule is not regular. w may be d.
void candidate_weights(const WeightRule& rule, float* table, const WeightFormula& formula,
                       const float* d, float* w, std::int64_t n);

}  // namespace tarnivel

#endif
