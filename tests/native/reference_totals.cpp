/*
 * Computes each pixel's total weight directly: it measures every candidate patch in the search
 * window, turns the distance into a weight through a lookup table, and adds the largest weight to
 * the sum.
 */
#include "reference_totals.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "core/kernels.h"
#include "core/shared/openmp.h"

using namespace tarnivel;

namespace {

// S + m over the candidates of (x, y), in the reference's order.
float pixel_total(const NlmeansSetup& s, float** input, float* table, int x, int y) {
  // The patch shrinks near the border: at x = 1 a window of 3 gives r = 1. Candidates use the same
  // r, so the limits below keep their patches inside the image too.
  const int r = std::min({s.window, x, y, s.width - 1 - x, s.height - 1 - y});
  if (r < 0) return 0.0f;
  const int top = std::max(y - s.bloc, r), bottom = std::min(y + s.bloc, s.height - 1 - r);
  const int left = std::max(x - s.bloc, r), right = std::min(x + s.bloc, s.width - 1 - r);
  float largest = 0.0f, sum = 0.0f;
  for (int yq = top; yq <= bottom; ++yq)
    for (int xq = left; xq <= right; ++xq) {
      if (xq == x && yq == y) continue;
      const float w = candidate_weight(
          fiL2FloatDist(input, input, x, y, xq, yq, r, s.channels, s.width, s.width), s.weighting,
          table);
      largest = std::max(largest, w);
      sum += w;
    }
  // The pixel itself was skipped and counts with the largest weight instead: weights 0.2 and 0.5
  // give 1.2.
  return sum + largest;
}

}  // namespace

void reference_total_weights(const NlmeansSetup& s, float** input, float* totals) {
  std::vector<float> table(kExpLutLength);
  wxFillExpLut(table.data(), kExpLutLength);
  TARNIVEL_OMP(parallel for schedule(dynamic, 1))
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x)
      totals[static_cast<std::size_t>(y) * s.width + x] = pixel_total(s, input, table.data(), x, y);
}
