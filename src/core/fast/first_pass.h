// The fast engine's first pass: every pixel's total weight T = S + m,
// candidate by candidate, and from it what the second pass divides by.
#ifndef TARNIVEL_CORE_FAST_FIRST_PASS_H
#define TARNIVEL_CORE_FAST_FIRST_PASS_H

#include "core/fast/scratch.h"
#include "core/fast/weighing.h"
#include "core/shared/rect.h"
#include "core/shared/weights.h"

namespace tarnivel {

// First pass over one unit: S and m of its pixels, candidate by candidate.
void weigh_unit(const UnitInputs& inputs, Scratch& scratch, const Rect& unit);

// Writes out(T) for every pixel of the unit, T = S + m as the reference
// forms it, after weigh_unit.
template <typename Out>
void for_each_total(const UnitInputs& inputs, Scratch& scratch, const Rect& unit, Out out) {
  for (int y = unit.y0; y < unit.y1; ++y) {
    const float* sum = scratch.fields[0].row(y, unit.x0);
    const float* own = scratch.fields[1].row(y, unit.x0);
    float* target = inputs.inverse_totals + inputs.at(unit.x0, y);
    for (int x = 0; x < unit.width(); ++x) target[x] = out(total_weight(sum[x], own[x]));
  }
}

// m/T of the unit's pixels (own_share), after for_each_total.
void write_own_shares(const UnitInputs& inputs, Scratch& scratch, const Rect& unit);

}  // namespace tarnivel

#endif
