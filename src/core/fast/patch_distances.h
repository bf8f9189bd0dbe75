// The patch distances of a rectangle of pixels to their candidates at one
// search offset, from running sums of one squared-difference field.
#ifndef TARNIVEL_CORE_FAST_PATCH_DISTANCES_H
#define TARNIVEL_CORE_FAST_PATCH_DISTANCES_H

#include <cstddef>

#include "core/shared/aligned_vector.h"
#include "core/shared/rect.h"
#include "core/shared/sample_range.h"

namespace tarnivel {

// Planes of one image as the box sums read them.
struct ImageView {
  float** planes;
  int channels;
  int width;
};

// Squared distances between the radius-r patch of every pixel p of `area`
// and that of p + (ox, oy), summed over the planes in the scratch type and
// rounded to float: what fiL2FloatDist gives wherever the scratch type
// holds the sums exactly (float for small whole numbers, double
// otherwise). Double column sums may instead be rounded to float and
// summed along the rows there, at a fraction of the cost: a rounding or
// two from fiL2FloatDist, as fractional samples allow. All those patches lie inside the image. They come a few rows
// at a time from the top, so that each can be used while still in the
// first-level cache; the scratch holds the running sums (and, for several
// planes, the squares of the rows they hold) and must outlive the object.
class PatchDistanceRows {
 public:
  PatchDistanceRows(const ImageView& image, const Rect& area, int r, int ox, int oy,
                    AlignedVector<float>& scratch);
  // Given `float_rows`, the double column sums are summed along the rows
  // in it, in float, and the squares of several planes kept there too.
  PatchDistanceRows(const ImageView& image, const Rect& area, int r, int ox, int oy,
                    AlignedVector<double>& scratch, AlignedVector<float>* float_rows = nullptr);

  // The distances of the next `rows` rows, area.width() each, into d: the
  // pixel (x, y) at d[(y - y_first) * area.width() + x - area.x0].
  void next(int rows, float* d);

  // The most scratch, of either type, that an area at most `width` wide
  // asks for at radius r: enough to reserve once.
  static std::size_t scratch_bound(int channels, int r, int width);
  // The most `float_rows` such an area asks for.
  static std::size_t float_rows_bound(int channels, int r, int width);

 private:
  PatchDistanceRows(const ImageView& image, const Rect& area, int r, int ox, int oy,
                    int columns_summed);

  ImageView image_;
  Rect area_;
  int r_;
  std::ptrdiff_t shift_;
  int columns_summed_;
  int done_ = 0;
  float* float_columns_ = nullptr;
  double* double_columns_ = nullptr;
  float* float_row_ = nullptr;
};

// How the patch sums are formed: in float where they are exact; in double
// otherwise, their rows summed in float for fractional samples of a
// moderate spread.
enum class PatchSums { in_float, float_rows, in_double };

inline PatchSums patch_sums_for(const SampleRange& range, int r, int channels) {
  if (patch_sums_exact_in_float(range, r, channels)) return PatchSums::in_float;
  return patch_sums_close_in_float(range) ? PatchSums::float_rows : PatchSums::in_double;
}

}  // namespace tarnivel

#endif
