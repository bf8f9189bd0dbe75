/*
 * Decides how many planes to denoise, first from the channel count alone and then by comparing
 * three planes for equality.
 */
#include "request/plane_count.h"

#include "core/shared/same_samples.h"

namespace tarnivel {

int reduced_plane_count(int channels) {
  if (channels == 2) return 1;
  if (channels > 3) return 3;
  return channels;
}

int processed_plane_count(const float* pixels, int plane_size, int reduced_planes) {
  if (reduced_planes != 3) return reduced_planes;
  // Settled before any plane pointer is formed, so an empty image's `pixels` is not touched.
  if (plane_size == 0) return 1;
  if (plane_size < 0) return 3;
  const float* second = pixels + plane_size;
  const float* third = second + plane_size;
  return grey_samples(pixels, second, third, plane_size, MissingRule::never_equal) ? 1 : 3;
}

}  // namespace tarnivel
