#include "core/weight_batch.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/kernels.h"
#include "core/simd.h"

namespace {

constexpr int kLanes = 8;

// w[0..7] = the weights of d[0..7]. e^-u for u in [0, 29]: u = k ln 2 - r
// with |r| <= ln 2 / 2, ln 2 split in two so that r is nearly exact, and
// e^r from Cephes' degree-5 minimax polynomial for (e^r - 1 - r) / r^2;
// within 2 ulp, and exactly 1 at u = 0.
TARNIVEL_INLINE void weigh8(const WeightFormula& f, const float* d, float* w) {
  v8f distances;
  std::memcpy(&distances, d, sizeof distances);
  // Within a few roundings of candidate_weight's u, formed in double.
  v8f e = (distances - f.threshold_high) - f.threshold_low;
  e = e > 0.0f ? e : v8f{};
  v8f u = e * f.inverse_width;
  // Beyond the cut-off, including infinite distances, the weight is 0.
  const v8i inside = u < kExpLutCutoff;
  u = inside ? u : v8f{};
  // Round to nearest through the float's mantissa: |u log2 e| < 2^22.
  const float shifter = 12582912.0f;  // 1.5 * 2^23
  const v8f k = (u * -1.44269504088896341f + shifter) - shifter;
  const v8f r = (-u - k * 0.693359375f) - k * -2.12194440e-4f;
  // The polynomial in Estrin's form, a shorter chain of dependent steps
  // than Horner's: (c5 + c4 r) + r^2 ((c3 + c2 r) + r^2 (c1 + c0 r)).
  const v8f r2 = r * r;
  const v8f a = r * 1.6666665459e-1f + 5.0000001201e-1f;
  const v8f b = r * 8.3334519073e-3f + 4.1665795894e-2f;
  const v8f c = r * 1.9875691500e-4f + 1.3981999507e-3f;
  const v8f p = a + r2 * (b + r2 * c);
  const v8i scale = (__builtin_convertvector(k, v8i) + 127) << 23;
  v8f two_to_k;
  std::memcpy(&two_to_k, &scale, sizeof two_to_k);
  const v8f weight = (p * r2 + (r + 1.0f)) * two_to_k;
  const v8f result = inside ? weight : v8f{};
  std::memcpy(w, &result, sizeof result);
}

// Cloned with internal linkage: GCC exports the resolver of a cloned
// function with external linkage, whatever its visibility.
TARNIVEL_HOT
void weigh_regular(const WeightFormula& f, const float* d, float* w, std::int64_t n) {
  std::int64_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    weigh8(f, d + i, w + i);
  }
  if (i == n) return;
  // The last few through the same lanes, so that each weight is the same
  // wherever its distance lies.
  float in[kLanes] = {}, out[kLanes];
  std::memcpy(in, d + i, (n - i) * sizeof(float));
  weigh8(f, in, out);
  std::memcpy(w + i, out, (n - i) * sizeof(float));
}

}  // namespace

WeightFormula make_weight_formula(const NlmeansSetup& s) {
  const double float_max = 3.4e38;
  const double inverse = 1.0 / static_cast<double>(s.kernel_width);
  if (!(std::fabs(s.threshold) < float_max) || !(s.kernel_width > 0.0f) ||
      !std::isfinite(s.kernel_width) || !(inverse < float_max))
    return {false, 0.0f, 0.0f, 0.0f};
  const float high = static_cast<float>(s.threshold);
  return {true, high, static_cast<float>(s.threshold - high), static_cast<float>(inverse)};
}

void candidate_weights(const NlmeansSetup& s, float* table, const WeightFormula& formula,
                       const float* d, float* w, std::int64_t n) {
  if (formula.regular) return weigh_regular(formula, d, w, n);
  for (std::int64_t i = 0; i < n; ++i) w[i] = candidate_weight(d[i], s, table);
}
