// The straightforward engine: every candidate patch compared and
// accumulated sample by sample. Slow, and the yardstick for faster engines.
#ifndef TARNIVEL_CORE_REFERENCE_NLMEANS_REFERENCE_H
#define TARNIVEL_CORE_REFERENCE_NLMEANS_REFERENCE_H

#include "core/shared/setup.h"
#include "core/run_control.h"

namespace tarnivel {

// Same contract as nlmeans_controlled, for sizes already checked
// non-negative. With `values`, the weights from the input, the averages of
// `values`, as nlmeans_fast takes them.
void nlmeans_reference(const NlmeansSetup& setup, float** input, float** output,
                       const RunControl& control = RunControl{}, float** values = nullptr);

}  // namespace tarnivel

#endif
