// Non-local means in two passes: a first, ordinary pass gives a pilot
// estimate, and the second weighs candidates by the distances of the
// pilot's patches, which the noise disturbs far less than the noisy
// image's, while it still averages the noisy image's values.
#ifndef TARNIVEL_CORE_PILOT_NLMEANS_PILOT_H
#define TARNIVEL_CORE_PILOT_NLMEANS_PILOT_H

#include <vector>

#include "core/nlmeans.h"
#include "core/run_control.h"
#include "core/shared/setup.h"
#include "core/volume/volume_setup.h"

namespace tarnivel {

struct EngineBuffers;

// The second pass's setup for a first pass of these parameters: the same
// patches and search, but the pilot's patches differ by far less noise than
// the noisy image's, so both the distance that noise alone explains and
// the kernel's width are smaller.
NlmeansSetup second_pass_setup(const NlmeansCall& first);
VolumeSetup second_pass_setup(const VolumeSizes& sizes, float sigma, float filter,
                              const VolumeShape& shape);

// Each call's output: the first pass as nlmeans_controlled would write it
// (the pilot), then weights on the pilot, averages of the input. Finite
// images take the fast engine in both passes, the others the reference.
// The first passes run as one batch, then the second passes as another,
// each told as half of the run to the control's progress.
void nlmeans_pilot_batch(const std::vector<NlmeansCall>& calls, const RunControl& control,
                         EngineBuffers* kept = nullptr);

// The same for a volume, as nlmeans_volume_controlled (nlmeans_volume.h).
void volume_pilot(const VolumeSizes& sizes, float sigma, float filter, float** input, float** output, const VolumeShape& shape,
                  const RunControl& control);

}  // namespace tarnivel

#endif
