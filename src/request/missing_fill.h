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

}  // namespace tarnivel

#endif
