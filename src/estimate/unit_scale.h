// Exact changes of units: multiplying by a power of two rounds nothing, so
// data near the ends of the double range (1e-200 or 1e200) can be brought
// to where no square overflows or underflows and gives the estimate of
// its rescaled copy. Plain C++, no R.
#ifndef TARNIVEL_ESTIMATE_UNIT_SCALE_H
#define TARNIVEL_ESTIMATE_UNIT_SCALE_H

namespace tarnivel {

// The power of two that brings `largest` (finite, >= 0) into [0.5, 1);
// 1 for 0.
double unit_scale(double largest);

}  // namespace tarnivel

#endif
