// The fast volume engine: patch distances of all voxels of a box at one
// search offset come from box sums of one squared-difference field, which
// serves the mirrored offset too, in two passes (total weights first, then
// the estimates). The volume is split
// into fixed boxes whatever the number of threads, and every voxel's sums
// add their terms in one order, so the result is the same to the bit on
// any number of threads; it differs from the reference's by roundings of
// the distances, of the weights (shared/weights.h) and of the order of
// additions.
#ifndef TARNIVEL_CORE_VOLUME_VOLUME_FAST_H
#define TARNIVEL_CORE_VOLUME_VOLUME_FAST_H

#include "core/run_control.h"
#include "core/volume/volume_setup.h"

namespace tarnivel {

// Same contract as nlmeans_volume_controlled, for a non-empty volume of
// finite samples (by_sample_range): NaN and infinities would spoil the
// sums. With `values`, the weights from the input, the averages of
// `values`, as nlmeans_fast takes them.
void volume_fast(const VolumeSetup& setup, float** input, float** output,
                 const RunControl& control = RunControl{}, float** values = nullptr);

// Every voxel's total weight T as the first pass forms it, into `totals`
// (one plane of voxels); 0 for a voxel without a patch. For tests.
void volume_fast_totals(const VolumeSetup& setup, float** input, float* totals);

}  // namespace tarnivel

#endif
