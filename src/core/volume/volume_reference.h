// The straightforward volume engine: every candidate patch compared and
// accumulated voxel by voxel. Slow, and the yardstick for the fast engine.
#ifndef TARNIVEL_CORE_VOLUME_VOLUME_REFERENCE_H
#define TARNIVEL_CORE_VOLUME_VOLUME_REFERENCE_H

#include "core/run_control.h"
#include "core/volume/volume_setup.h"

namespace tarnivel {

// Same contract as nlmeans_volume_controlled, for sizes already checked
// non-negative. With `values`, the weights from the input, the averages of
// `values`, as volume_fast takes them.
void volume_reference(const VolumeSetup& setup, float** input, float** output,
                      const RunControl& control = RunControl{}, float** values = nullptr);

// Every voxel's total weight T, as the reference forms it, into `totals`
// (one plane of voxels); 0 for a voxel without a patch. For tests.
void volume_reference_totals(const VolumeSetup& setup, float** input, float* totals);

}  // namespace tarnivel

#endif
