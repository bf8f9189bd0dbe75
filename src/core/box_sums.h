// Sums over square boxes of many pixels at once: the patch distances of a
// rectangle of pixels to their candidates at one search offset, and box
// sums of a field given over a rectangle.
#ifndef TARNIVEL_CORE_BOX_SUMS_H
#define TARNIVEL_CORE_BOX_SUMS_H

#include <vector>

#include "core/rect.h"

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
// otherwise). All those patches lie inside the image. Writes
// d[(y - area.y0) * area.width() + x - area.x0].
void patch_distances(const ImageView& image, const Rect& area, int r, int ox, int oy,
                     std::vector<float>& scratch, float* d);
void patch_distances(const ImageView& image, const Rect& area, int r, int ox, int oy,
                     std::vector<double>& scratch, float* d);

// dst(p') = sum of src(p) over the p of src_area within r of p' (Chebyshev),
// for every p' of dst_area, which lies within expand(src_area, r). Row
// strides are the rectangles' widths.
void box_sums(const float* src, const Rect& src_area, int r, const Rect& dst_area,
              float* dst, std::vector<float>& scratch);

#endif
