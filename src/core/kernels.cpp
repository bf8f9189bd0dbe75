/*
 * Turns squared patch distances, summed plane by plane, into material for weights read from a
 * precomputed exponential table, which must be filled before the first lookup; no index is checked
 * against an array's size.
 */
#include "core/kernels.h"

#include <cmath>
#include <cstddef>

void fpClear(float* array, float value, int n) {
  for (int i = 0; i < n; ++i) array[i] = value;
}

void wxFillExpLut(float* table, int n) {
  for (int i = 0; i < n; ++i) {
    const double d = -static_cast<double>(i) / 1000.0;
    table[i] = static_cast<float>(std::exp(d));
  }
}

float wxSLUT(float x, float* table) {
  // Keeps k + 1 at 29000 or below, and takes +inf out before the int conversion.
  if (x >= kExpLutCutoff) return 0.0f;
  // NaN fails both range comparisons, so it must leave before floor's result becomes an index.
  if (std::isnan(x)) return x;
  // Below the table's first sample: the largest weight, without reading
  // before the table.
  if (x < 0.0f) return table[0];
  // For x = 0.0625, t is 62.5: k = 62, f = 0.5, midway between entries 62 and 63.
  const double t = static_cast<double>(x) * kExpLutSamplesPerUnit;
  const int k = static_cast<int>(std::floor(t));
  const double f = t - k;
  const double lo = table[k];
  const double hi = table[k + 1];
  return static_cast<float>(lo + (hi - lo) * f);
}

float fiL2FloatDist(float* p, float* q, int xp, int yp, int xq, int yq, int r,
                    int wp, int wq) {
  if (r < 0) return 0.0f;
  // Whole-number samples sum exactly in double, whatever the patch size.
  double sum = 0.0;
  for (int dy = -r; dy <= r; ++dy) {
    // Points at the patch's centre column, hence the negative dx; the wide product keeps large
    // planes from overflowing int.
    const float* prow = p + static_cast<std::ptrdiff_t>(yp + dy) * wp + xp;
    const float* qrow = q + static_cast<std::ptrdiff_t>(yq + dy) * wq + xq;
    for (int dx = -r; dx <= r; ++dx) {
      const double diff = static_cast<double>(prow[dx]) - qrow[dx];
      sum += diff * diff;
    }
  }
  return static_cast<float>(sum);
}

float fiL2FloatDist(float** a, float** b, int xp, int yp, int xq, int yq,
                    int r, int channels, int wp, int wq) {
  float total = 0.0f;
  for (int i = 0; i < channels; ++i)
    total += fiL2FloatDist(a[i], b[i], xp, yp, xq, yq, r, wp, wq);
  return total;
}
