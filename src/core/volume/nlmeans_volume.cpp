/*
 * Checks a volume's shape, derives its setup and runs either the fast or the reference engine on
 * it, as by_sample_range chooses from the input samples.
 */
#include "core/volume/nlmeans_volume.h"

#include <new>

#include "core/shared/sample_range.h"
#include "core/volume/volume_fast.h"
#include "core/volume/volume_reference.h"

namespace tarnivel {

VolumeSetup checked_volume_setup(const VolumeSizes& sizes, float sigma, float filter,
                                 const VolumeShape& shape) {
  // Zero sizes pass: they make an empty run, not an error.
  if (shape.channels < 0 || shape.width < 0 || shape.height < 0 || shape.depth < 0)
    throw std::bad_array_new_length();
  return make_volume_setup(sizes, sigma, filter, shape);
}

void nlmeans_volume_controlled(const VolumeSizes& sizes, float sigma, float filter,
                               float** input, float** output, const VolumeShape& shape,
                               const RunControl& control) {
  const VolumeSetup s = checked_volume_setup(sizes, sigma, filter, shape);
  // Must come before the engines: the fast one reads the first plane's pointer without looking at
  // the channel count. Output and control stay untouched here.
  if (s.shape.channels == 0 || s.voxels == 0) return;
  by_sample_range(
      input, s.shape.channels, s.voxels,
      [&](const SampleRange&) { volume_fast(s, input, output, control); },
      [&] { volume_reference(s, input, output, control); });
}

}  // namespace tarnivel
