// Missing samples filled for the denoiser's sake. A missing value spreads
// to every pixel whose patch comparisons meet it, leaving a noisy hole of
// about twice the search size; filled, it only disturbs its neighbours a
// little. Plain C++, no R.
#ifndef TARNIVEL_REQUEST_MISSING_FILL_H
#define TARNIVEL_REQUEST_MISSING_FILL_H

namespace tarnivel {

// Each NaN of the row-major plane, or of `depth` such planes one after
// another (a volume), takes the mean of its available 3 x 3 (x 3)
// neighbours; larger holes fill from their rim inwards, a ring at a time.
// With `round_fill` the means are rounded, so that a plane of whole numbers
// stays one. A plane with nothing available stays as it is.
void fill_missing(float* plane, int width, int height, int depth, bool round_fill);

// A sample's fill is a mean of means reaching as far as its ring: the k-th
// ring's values rest on the samples within k of them. A tile's fill
// equals the whole image's where the ring is nearer than the tile's cut
// edges. The columns [x0, x1) and rows [y0, y1) of one plane watched.
struct FillRegion {
  int x0, x1, y0, y1;
};

// fill_missing for one plane, returning the deepest ring that filled a
// sample of `watched` (0 when it holds none), or -1 when the plane has
// nothing available and stays as it is.
int fill_missing_watched(float* plane, int width, int height, bool round_fill,
                         const FillRegion& watched);

}  // namespace tarnivel

#endif
