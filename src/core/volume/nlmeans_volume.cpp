/*
 * Checks the shape before a setup is derived from it, then leaves the whole run to volume_fast.
 */
#include "core/volume/nlmeans_volume.h"

#include <new>

#include "core/volume/volume_fast.h"

void nlmeans_volume_controlled(const VolumeSizes& sizes, float sigma, float filter,
                               float** input, float** output, const VolumeShape& shape,
                               const RunControl& control) {
  // Zero passes this test: with no channels, volume_fast returns before reading or writing a
  // sample.
  if (shape.channels < 0 || shape.width < 0 || shape.height < 0 || shape.depth < 0)
    throw std::bad_array_new_length();
  volume_fast(make_volume_setup(sizes, sigma, filter, shape), input, output, control);
}
