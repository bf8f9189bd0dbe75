/*
 * Squares samples measured from `zero` into planes of its own, and later turns averages of such
 * squares back into magnitudes in place; both steps need the same `zero`.
 */
#include "core/rician/rician_values.h"

#include <algorithm>
#include <cmath>

namespace tarnivel {

SquaredPlanes::SquaredPlanes(float** planes, int channels, std::int64_t count, float zero)
    : samples_(static_cast<std::size_t>(channels) * static_cast<std::size_t>(count)),
      pointers_(static_cast<std::size_t>(channels)) {
  for (int c = 0; c < channels; ++c) {
    float* squares = samples_.data() + static_cast<std::int64_t>(c) * count;
    pointers_[c] = squares;
    const float* magnitudes = planes[c];
    for (std::int64_t i = 0; i < count; ++i) {
      const float m = magnitudes[i] - zero;
      squares[i] = m * m;
    }
  }
}

void correct_rician_bias(float** planes, int channels, std::int64_t count, float sigma,
                         float zero) {
  const float bias = 2.0f * sigma * sigma;
  for (int c = 0; c < channels; ++c) {
    float* p = planes[c];
    // The clamp keeps rounding or low averages from giving the root of a negative number: with
    // sigma 10 the bias is 200, so an average of 150 becomes `zero`.
    for (std::int64_t i = 0; i < count; ++i) p[i] = std::sqrt(std::max(p[i] - bias, 0.0f)) + zero;
  }
}

}  // namespace tarnivel
