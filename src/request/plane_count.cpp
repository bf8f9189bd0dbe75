/*
 * Decides how many planes to keep and to process, dropping alpha and folding three equal colour
 * planes into one.
 */
#include "request/plane_count.h"

namespace {

bool planes_equal(const float* pixels, int plane_size) {
  const float* second = pixels + plane_size;
  const float* third = second + plane_size;
  for (int k = 0; k < plane_size; ++k)
    if (!(pixels[k] == second[k] && pixels[k] == third[k])) return false;
  return true;
}

}  // namespace

int reduced_plane_count(int channels) {
  if (channels == 2) return 1;
  if (channels > 3) return 3;
  return channels;
}

int processed_plane_count(const float* pixels, int plane_size, int reduced_planes) {
  if (reduced_planes != 3) return reduced_planes;
  if (plane_size == 0) return 1;
  // Without this line the comparison loop would not run for a negative size and would report the
  // planes as equal.
  if (plane_size < 0) return 3;
  return planes_equal(pixels, plane_size) ? 1 : 3;
}
