// Non-local means for Rician magnitudes (magnitude MRI): weights from the
// magnitudes' patches, averages of their squares, then the bias taken off
// (rician_values.h).
#ifndef TARNIVEL_CORE_RICIAN_NLMEANS_RICIAN_H
#define TARNIVEL_CORE_RICIAN_NLMEANS_RICIAN_H

#include "core/run_control.h"
#include "core/volume/volume_setup.h"

namespace tarnivel {

// As nlmeans_controlled (nlmeans.h), for magnitudes whose true zero lies at
// `zero` in the planes' units, sigma the noise level of the real and
// imaginary parts. The samples must all be finite (fill missing ones
// first): anything else throws std::domain_error.
void nlmeans_rician(int window, int bloc, float sigma, float filter, float zero,
                    float** input, float** output, int channels, int width, int height,
                    const RunControl& control);

// The same for a volume, as nlmeans_volume_controlled (nlmeans_volume.h).
void volume_rician(const VolumeSizes& sizes, float sigma, float filter, float zero,
                   float** input, float** output, const VolumeShape& shape,
                   const RunControl& control);

}  // namespace tarnivel

#endif
