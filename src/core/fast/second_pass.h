// The fast engine's second pass: each pixel's estimates, the weights
// recomputed and spread over every sample of their patches.
#ifndef TARNIVEL_CORE_FAST_SECOND_PASS_H
#define TARNIVEL_CORE_FAST_SECOND_PASS_H

#include "core/fast/scratch.h"
#include "core/fast/weighing.h"
#include "core/shared/rect.h"

namespace tarnivel {

// Second pass over one unit: the estimates of every kept pixel whose patch
// reaches into the unit, added up for the unit's pixels only. Without the
// kept m/T, their m come again from the weights, which this pass
// recomputes anyway.
void estimate_unit(const UnitInputs& inputs, Scratch& scratch, const Rect& unit, float** output);

}  // namespace tarnivel

#endif
