// One Gaussian deviate from two uniforms by the cosine branch of the
// Box-Muller transform.
#ifndef TARNIVEL_NOISE_BOX_MULLER_H
#define TARNIVEL_NOISE_BOX_MULLER_H

namespace tarnivel {

// sqrt(-2 ln u1) * sigma * cos(2 pi u2), rounded to float, for u1, u2 in
// [0, 1). A u1 of 0 counts as the smallest grid step 2^-53, so the deviate
// stays finite (at most about 8.57 sigma) and sigma 0 always gives 0.
float box_muller_deviate(double u1, double u2, float sigma);

}  // namespace tarnivel

#endif
