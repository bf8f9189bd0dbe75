// How the fast engine weighs: the state every unit of a call reads, and
// the walk over search offsets and pixel classes that hands each band of
// weights to a pass.
#ifndef TARNIVEL_CORE_FAST_WEIGHING_H
#define TARNIVEL_CORE_FAST_WEIGHING_H

#include <algorithm>
#include <cstddef>
#include <vector>

#include "core/fast/column_bands.h"
#include "core/fast/patch_distances.h"
#include "core/fast/pixel_classes.h"
#include "core/fast/scratch.h"
#include "core/shared/search_offsets.h"
#include "core/shared/rect.h"
#include "core/shared/setup.h"
#include "core/shared/weights.h"

namespace tarnivel {

// What every unit reads. The per-pixel arrays, written in the first pass
// by the unit that owns the pixel and read in the second by all, hold 1/T
// and (on the images that keep it) m/T for a kept estimate, 0 for a
// discarded one.
struct UnitInputs {
  const NlmeansSetup& s;
  ImageView image;  // what the weights compare
  float** values;   // what the second pass averages: the image's planes, or others

  float* table;
  WeightFormula weights;
  std::vector<PixelClass> classes;
  ColumnBands bands;
  PatchSums sums;
  float* inverse_totals;
  float* own_shares;  // null: the second pass finds each m again

  std::ptrdiff_t at(int x, int y) const {
    return static_cast<std::ptrdiff_t>(y) * s.width + x;
  }
};

// The weights of a rectangle of pixels: row y of it starts at
// first + y * stride.
struct WeightView {
  const float* first;
  std::ptrdiff_t stride;

  const float* row(int y) const { return first + y * stride; }
};

// The part of `whole`'s weights that lies over `part`.
inline WeightView view_within(const WeightView& w, const Rect& whole, const Rect& part) {
  return {w.row(part.y0 - whole.y0) + (part.x0 - whole.x0), w.stride};
}

// The distances of `area` to its candidates at (ox, oy) in the call's sums.
inline PatchDistanceRows distances_of(const UnitInputs& inputs, Scratch& scratch,
                                      const ImageView& image, const Rect& area, int r, int ox,
                                      int oy) {
  switch (inputs.sums) {
    case PatchSums::in_float:
      return PatchDistanceRows(image, area, r, ox, oy, scratch.float_sums);
    case PatchSums::float_rows:
      return PatchDistanceRows(image, area, r, ox, oy, scratch.double_sums, &scratch.float_sums);
    default:
      return PatchDistanceRows(image, area, r, ox, oy, scratch.double_sums);
  }
}

// Weights of the pixels of `area` for their candidates at (ox, oy), a few
// rows at a time into scratch.weights: use(rows, weights) for each band of
// rows, top to bottom.
template <typename Use>
void weigh(const UnitInputs& inputs, Scratch& scratch, const Rect& area, int r, int ox, int oy,
           Use use) {
  const ColumnBand* band = area.width() == 1 ? inputs.bands.holding(area, r, ox) : nullptr;
  // A band holds the column along one of its rows: one go.
  const int chunk = band ? area.height() : kWeighRows;
  PatchDistanceRows distances =
      band ? distances_of(inputs, scratch, band->view(), band->transposed(area), r, oy, ox)
           : distances_of(inputs, scratch, inputs.image, area, r, ox, oy);
  scratch.weights.resize(static_cast<std::size_t>(chunk) * area.width());
  float* w = scratch.weights.data();
  for (int y = area.y0; y < area.y1; y += chunk) {
    const Rect rows{area.x0, y, area.x1, std::min(y + chunk, area.y1)};
    distances.next(band ? 1 : rows.height(), w);
    candidate_weights(inputs.s.weighting, inputs.table, inputs.weights, w, w, rows.area());
    use(rows, WeightView{w, area.width()});
  }
}

// For every class and offset with pixels in region_of(cls) that have a
// candidate there, calls add(slot, area, rows, weights) for bands of rows
// of the class's pixels `area` from the top, then done(slot, cls, area, ox,
// oy), in the order of for_each_plan: the mirror of a shared field in
// slot 1.
template <typename RegionOf, typename Add, typename Done>
void for_each_weighing(const UnitInputs& inputs, Scratch& scratch, const Rect& reach,
                       RegionOf region_of, Add add, Done done) {
  // Most units meet only the interior: the border rings need not be
  // planned at every offset.
  meet_classes(inputs.classes, region_of, scratch.met);
  for_each_plan(inputs.s, reach, scratch.met, region_of,
                [&](const PixelClass& cls, const Offset& o, const Weighing<Rect>& plan) {
    // The mirror's rows come at or after the forward ones (oy <= 0), so
    // each pixel still takes its forward weight first.
    weigh(inputs, scratch, plan.weighed(), cls.radius, o.x, o.y,
          [&](const Rect& rows, const WeightView& w) {
            const Rect forward = intersect(rows, plan.forward);
            if (!forward.empty()) add(0, plan.forward, forward, view_within(w, rows, forward));
            if (!plan.shared) return;
            const Rect mirrored = intersect(rows, plan.mirrored);
            if (!mirrored.empty())
              add(1, plan.backward, shift(mirrored, o.x, o.y), view_within(w, rows, mirrored));
          });
    if (!plan.forward.empty()) done(0, cls, plan.forward, o.x, o.y);
    if (plan.shared) done(1, cls, plan.backward, -o.x, -o.y);
  });
}

}  // namespace tarnivel

#endif
