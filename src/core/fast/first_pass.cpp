/*
 * Adds up S and m for the pixels of a unit in the thread's scratch, S in fields[0] and m in
 * fields[1]. The order of calls matters: weigh_unit fills both fields, for_each_total turns them
 * into inverse_totals, and write_own_shares reads m and those inverses, all with the same scratch
 * and unit.
 */
#include "core/fast/first_pass.h"

#include "core/shared/simd.h"

namespace tarnivel {

namespace {

// S and m of the pixels of `area`, one more candidate each; a NaN weight
// never becomes m.
TARNIVEL_INLINE void add_weights_in(const Rect& area, const WeightView& w, Field& sums,
                                    Field& own_weights) {
  for (int y = area.y0; y < area.y1; ++y) {
    // The fields are addressed by image coordinates, the weights by rows counted from the top of
    // area.
    float* sum = sums.row(y, area.x0);
    float* own = own_weights.row(y, area.x0);
    add_candidate_weights(w.row(y - area.y0), area.width(), sum, own);
  }
}
TARNIVEL_HOT(add_weights, add_weights_in)

}  // namespace

void weigh_unit(const UnitInputs& inputs, Scratch& scratch, const Rect& unit) {
  scratch.reserve(inputs.s, inputs.sums);
  Field& sums = scratch.fields[0];
  Field& own_weights = scratch.fields[1];
  // The scratch serves unit after unit, so both sums have to start again from 0.
  sums.reset(unit, 0.0f);
  own_weights.reset(unit, 0.0f);
  for_each_weighing(
      inputs, scratch, unit, [&](const PixelClass&) { return unit; },
      [&](int, const Rect&, const Rect& rows, const WeightView& w) {
        add_weights(rows, w, sums, own_weights);
      },
      [](int, const PixelClass&, const Rect&, int, int) {});
}

void write_own_shares(const UnitInputs& inputs, Scratch& scratch, const Rect& unit) {
  for (int y = unit.y0; y < unit.y1; ++y) {
    const float* own = scratch.fields[1].row(y, unit.x0);
    const float* inverse = inputs.inverse_totals + inputs.at(unit.x0, y);
    float* share = inputs.own_shares + inputs.at(unit.x0, y);
    for (int x = 0; x < unit.width(); ++x) share[x] = own_share(inverse[x], own[x]);
  }
}

}  // namespace tarnivel
