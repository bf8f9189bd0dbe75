/*
 * Zeroes float planes and turns summed estimates into averages in place, pixel by pixel.
 */
#include "core/shared/plane_ops.h"

#include <algorithm>
#include <climits>

#include "core/kernels.h"

namespace tarnivel {

void clear_plane(float* plane, std::int64_t n) {
  while (n > 0) {
    // Capped so the cast cannot wrap: 3000000000 elements take two passes, 2147483647 then
    // 852516353.
    const int chunk = static_cast<int>(std::min<std::int64_t>(n, INT_MAX));
    fpClear(plane, 0.0f, chunk);
    plane += chunk;
    n -= chunk;
  }
}

void normalise_by_count(float** input, float** output, const float* count,
                        int channels, std::int64_t pixels) {
  for (std::int64_t p = 0; p < pixels; ++p) {
    // Keeps a zero count from dividing; a NaN count fails this too.
    if (count[p] > 0.0f) {
      for (int c = 0; c < channels; ++c) output[c][p] /= count[p];
    } else {
      for (int c = 0; c < channels; ++c) output[c][p] = input[c][p];
    }
  }
}

}  // namespace tarnivel
