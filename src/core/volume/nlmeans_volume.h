// Patch-wise non-local means denoising of a volume: `channels` planes, each
// `depth` slices of width x height floats, row-major, slice after slice.
#ifndef TARNIVEL_CORE_VOLUME_NLMEANS_VOLUME_H
#define TARNIVEL_CORE_VOLUME_NLMEANS_VOLUME_H

#include "core/run_control.h"
#include "core/volume/volume_setup.h"

namespace tarnivel {

// Denoises `input` into `output` (equal shape, not overlapping) with the
// 2-D denoiser's weights, own-patch weight and patch-wise aggregation, its
// patches and searches boxes of the given half-sizes, filter * sigma the
// width of the weight kernel. Every output sample is written; a voxel that
// no kept estimate covers keeps its input value. Negative shapes throw
// std::bad_array_new_length; the control steers the run as it does the 2-D
// one (nlmeans.h).
// The setup of such a call; negative shapes throw std::bad_array_new_length.
VolumeSetup checked_volume_setup(const VolumeSizes& sizes, float sigma, float filter,
                                 const VolumeShape& shape);

void nlmeans_volume_controlled(const VolumeSizes& sizes, float sigma, float filter,
                               float** input, float** output, const VolumeShape& shape,
                               const RunControl& control);

}  // namespace tarnivel

#endif
