#include "core/fast/first_pass.h"

#include "core/shared/simd.h"

namespace {

// S and m of the pixels of `area`, one more candidate each; a NaN weight
// never becomes m.
TARNIVEL_INLINE void add_weights_in(const Rect& area, const WeightView& w, Field& sums,
                                    Field& peaks) {
  for (int y = area.y0; y < area.y1; ++y) {
    float* sum = sums.row(y, area.x0);
    float* peak = peaks.row(y, area.x0);
    const float* wr = w.row(y - area.y0);
#pragma omp simd
    for (int x = 0; x < area.width(); ++x) {
      sum[x] += wr[x];
      peak[x] = raise_own_weight(peak[x], wr[x]);
    }
  }
}
TARNIVEL_HOT(add_weights, add_weights_in)

}  // namespace

void weigh_unit(const Job& job, Scratch& scratch, const Rect& unit) {
  scratch.reserve(job.s, job.sums);
  Field& sums = scratch.fields[0];
  Field& peaks = scratch.fields[1];
  sums.reset(unit, 0.0f);
  peaks.reset(unit, 0.0f);
  for_each_weighing(
      job, scratch, unit, [&](const PixelClass&) { return unit; },
      [&](int, const Rect&, const Rect& rows, const WeightView& w) {
        add_weights(rows, w, sums, peaks);
      },
      [](int, const PixelClass&, const Rect&, int, int) {});
}

float gain_of(float total) { return keeps_estimate(total) ? 1.0f / total : 0.0f; }

void write_centres(const Job& job, Scratch& scratch, const Rect& unit) {
  for (int y = unit.y0; y < unit.y1; ++y) {
    const float* peak = scratch.fields[1].row(y, unit.x0);
    const float* gain = job.gains + job.at(unit.x0, y);
    float* centre = job.centres + job.at(unit.x0, y);
    for (int x = 0; x < unit.width(); ++x) centre[x] = gain[x] > 0.0f ? gain[x] * peak[x] : 0.0f;
  }
}

