#include "core/shared/weights.h"

#include <cmath>
#include <cstdint>

#include "core/kernels.h"
#include "core/shared/simd.h"

namespace tarnivel {

namespace {

// e^-u for u in [0, 29] as u = k ln 2 - r with |r| <= ln 2 / 2, ln 2 split
// in two so that r is nearly exact, and e^r as 1 + r + r^2 P(r), P the
// cubic closest to (e^r - 1 - r) / r^2 in e^r's relative error, in
// Estrin's form (a shorter chain of dependent steps than Horner's); within
// 3 ulp, and exactly 1 at u = 0.
TARNIVEL_INLINE_SELECTS void weigh_regular_in(const WeightFormula& f, const float* d, float* w,
                                              std::int64_t n) {
  const float high = f.threshold_high, low = f.threshold_low, inverse = f.inverse_width;
  // Rounding through the float's mantissa leaves k in its low bits: |u
  // log2 e| < 2^22.
  const float shifter = 12582912.0f;  // 1.5 * 2^23
  const std::uint32_t shifter_bits = 0x4B400000u;
#pragma omp simd
  for (std::int64_t i = 0; i < n; ++i) {
    // Within a few roundings of candidate_weight's u, formed in double.
    float e = (d[i] - high) - low;
    e = e > 0.0f ? e : 0.0f;
    // Beyond the cut-off, including infinite distances, the weight is 0.
    const float scaled = e * inverse;
    const float u = scaled < kExpLutCutoff ? scaled : kExpLutCutoff;
    const float inside = u < kExpLutCutoff ? 1.0f : 0.0f;
    const float rounded = u * -1.44269504088896341f + shifter;
    const float k = rounded - shifter;
    const float r = (-u - k * 0.693359375f) - k * -2.12194440e-4f;
    const float r2 = r * r;
    const float a = r * 1.666711420e-1f + 4.999923110e-1f;
    const float b = r * 8.312525228e-3f + 4.189011455e-2f;
    const float p = a + r2 * b;
    // 2^k from k's bits, k + 127 the exponent; k >= -42 here.
    const std::uint32_t k_bits = __builtin_bit_cast(std::uint32_t, rounded) - shifter_bits;
    const float two_to_k = __builtin_bit_cast(float, (k_bits + 127u) << 23);
    w[i] = (p * r2 + (r + 1.0f)) * two_to_k * inside;
  }
}
TARNIVEL_HOT_SELECTS(weigh_regular, weigh_regular_in)

}  // namespace

WeightFormula make_weight_formula(const WeightRule& s) {
  const double float_max = 3.4e38;
  const double inverse = 1.0 / static_cast<double>(s.kernel_width);
  if (!(std::fabs(s.threshold) < float_max) || !(s.kernel_width > 0.0f) ||
      !std::isfinite(s.kernel_width) || !(inverse < float_max))
    return {false, 0.0f, 0.0f, 0.0f};
  const float high = static_cast<float>(s.threshold);
  return {true, high, static_cast<float>(s.threshold - high), static_cast<float>(inverse)};
}

void candidate_weights(const WeightRule& s, float* table, const WeightFormula& formula,
                       const float* d, float* w, std::int64_t n) {
  if (formula.regular) return weigh_regular(formula, d, w, n);
  for (std::int64_t i = 0; i < n; ++i) w[i] = candidate_weight(d[i], s, table);
}

}  // namespace tarnivel
