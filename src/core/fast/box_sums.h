// Box sums of a field given over a rectangle: what spreads a pixel's
// weight over every sample its patch covers.
#ifndef TARNIVEL_CORE_FAST_BOX_SUMS_H
#define TARNIVEL_CORE_FAST_BOX_SUMS_H

#include <cstddef>

#include "core/shared/aligned_vector.h"
#include "core/shared/rect.h"

namespace tarnivel {

// dst(p') = sum of src(p) over the p of src_area within r of p' (Chebyshev),
// for every p' of dst_area, which lies within expand(src_area, r). Row
// strides are the rectangles' widths.
void box_sums(const float* src, const Rect& src_area, int r, const Rect& dst_area,
              float* dst, AlignedVector<float>& scratch);

// The scratch box_sums asks for, for a field `width` wide.
std::size_t box_sums_scratch(int r, int width);

}  // namespace tarnivel

#endif
