// What one thread of the fast engine works in: fields of floats over
// rectangles of pixels, its sums of estimates and buffers reused from unit
// to unit and from the first pass to the second.
#ifndef TARNIVEL_CORE_FAST_SCRATCH_H
#define TARNIVEL_CORE_FAST_SCRATCH_H

#include <cstddef>
#include <vector>

#include "core/fast/parallel_units.h"
#include "core/fast/patch_distances.h"
#include "core/fast/pixel_classes.h"
#include "core/shared/aligned_vector.h"
#include "core/shared/rect.h"
#include "core/shared/setup.h"

namespace tarnivel {

// Floats over a rectangle of pixels, row-major.
struct Field {
  Rect area{0, 0, 0, 0};
  AlignedVector<float> values;

  void reset(const Rect& r, float value) {
    area = r;
    values.assign(r.area(), value);
  }
  // The same without setting the values: each will be written first.
  void cover(const Rect& r) {
    area = r;
    values.resize(r.area());
  }
  float* row(int y, int x0) {
    return values.data() + static_cast<std::ptrdiff_t>(y - area.y0) * area.width() + (x0 - area.x0);
  }
};

// Keeping each pixel's m/T saves the second pass finding m again at every
// offset, for 4 bytes per pixel: worth it unless the per-thread buffers
// already weigh most, as on small grey images.
inline bool keeps_own_shares(const NlmeansSetup& s) {
  return s.channels > 1 || s.pixels >= kWideUnitsFrom;
}

// Rows of box sums at a time: the sums of a whole unit would weigh as
// much as its estimates.
constexpr int kSpreadRows = 8;

// Rows of weights at a time, used while they are in the first-level cache.
constexpr int kWeighRows = 8;

// Fields of spread weights a unit's float estimates take before they are
// added into its double ones: each float then carries the roundings of a
// few terms only.
constexpr int kFloatTerms = 16;

// Per plane, each pixel's sum of estimates, as the fields of spread weights
// add to it. Where the per-thread buffers weigh little beside the image
// (where m/T is kept too), the latest terms are summed in float, twice as
// many per vector, and the earlier in double; small grey images add
// straight into double, which saves them the float buffer.
struct EstimateSums {
  AlignedVector<double> earlier;
  AlignedVector<float> latest;  // empty where the terms go straight to double
  // Planes a whole number of 4 KiB pages apart would meet in the same sets
  // of the first-level cache, as the input's planes often do, at every
  // pixel of the sweeps over all planes at once.
  std::ptrdiff_t plane_stride = 0;
  int fields = 0;  // added to `latest` since it was last emptied

  static std::ptrdiff_t stride_for(std::ptrdiff_t pixels, int planes) {
    constexpr std::ptrdiff_t page = 1024, line = 16;  // in floats
    return planes == 1 ? pixels : (pixels + page - 1) / page * page + line;
  }
  void reserve(std::ptrdiff_t pixels, int planes, bool staged) {
    const std::ptrdiff_t n = stride_for(pixels, planes) * planes;
    earlier.reserve(n);
    if (staged) latest.reserve(n);
  }
  void reset(std::ptrdiff_t pixels, int planes, bool staged) {
    plane_stride = stride_for(pixels, planes);
    earlier.assign(plane_stride * planes, 0.0);
    latest.assign(staged ? plane_stride * planes : 0, 0.0f);
    fields = 0;
  }
  // After a field has added at most one term to each sum.
  void field_added() {
    if (!latest.empty() && ++fields == kFloatTerms) move_latest();
  }
  // Before the sums are read.
  void finish() {
    if (!latest.empty()) move_latest();
  }

 private:
  void move_latest();
};

// Buffers of one thread, reused from unit to unit and from the first pass
// to the second.
struct Scratch {
  AlignedVector<float> float_sums;
  AlignedVector<double> double_sums;
  AlignedVector<float> weights;  // a few rows of them
  // The first pass's S and m per pixel; the second's shared weights, at an offset
  // and at its mirror.
  Field fields[2];
  AlignedVector<float> spread;  // the field's box sums, a few rows of them
  AlignedVector<float> row;
  Field own_weights;                     // m per pixel, where the second pass finds it
  EstimateSums estimate;
  AlignedVector<float> count;      // a few rows' numbers of estimates per pixel
  std::vector<const PixelClass*> met;  // the classes a unit's pixels meet

  // The buffers at the largest size a unit of this call can ask for, at
  // its first unit (later ones find them large enough): buffers regrown
  // from unit to unit would leave the heap holding each smaller block
  // besides the last. The second pass asks for more than the first in
  // each. Buffers kept from an earlier call only grow.
  void reserve(const NlmeansSetup& s, PatchSums sums);
  std::size_t bytes() const;
};

}  // namespace tarnivel

#endif
