// Estimates the standard deviation of additive white Gaussian noise from
// the covariance of an image's weak-texture patches. Plain C++, no R.
//
// Every patch of a grid is a vector of kPatchLength values. Their
// covariance has all eigenvalues equal to sigma^2 for pure noise; texture
// adds large ones, estimated away by the balanced tail mean of Chen, Zhu
// and Heng (2015). Texture also leaks into the small ones, so only patches
// whose gradient energy pure noise of the current estimate would reach
// (Liu, Tanaka and Okutomi, 2013) take part; estimate and selection are
// refined in turn until they agree.
#ifndef TARNIVEL_ESTIMATE_NOISE_SD_H
#define TARNIVEL_ESTIMATE_NOISE_SD_H

#include <optional>
#include <vector>

#include "core/run_control.h"
#include "estimate/plane_view.h"

namespace tarnivel {

struct NoiseSdSettings {
  // Samples at 0 or at white may be clipped noise, which is not Gaussian.
  double white;
  // The gradient energy below which a patch of unit-variance white noise
  // falls with the chosen probability (0.99 in the package): patches
  // below sigma^2 times this count as flat.
  double flat_energy_threshold;
  // The patch grid's stride, 0 for the one patch_grid() picks for the
  // plane's size. A plane made of the patches of a larger one's grid, side
  // by side, gives the larger one's estimate with the stride of a patch's
  // side (the estimator's scale is a power of two, and changes nothing).
  int grid_stride = 0;
  // Whether image_noise_sd() looks for grey stored as colour; a caller
  // that knows the answer gives one plane for grey.
  bool test_grey = true;
};

// The noise standard deviation of each plane, nullopt for a plane with
// too few complete patches (a plane smaller than a patch has none). Threads:
// control.threads, or the OpenMP runtime's count when 0; the result does
// not depend on it.
std::vector<std::optional<double>> planes_noise_sd(const std::vector<AnyPlane>& planes,
                                                   const NoiseSdSettings& settings,
                                                   const tarnivel::RunControl& control);

// The noise of an image of one plane or three colour planes: the root mean
// square of the planes' estimates, counting three identical planes (grey
// stored as colour) once. nullopt if any plane has too few complete
// patches.
std::optional<double> image_noise_sd(const std::vector<AnyPlane>& colour_planes,
                                     const NoiseSdSettings& settings,
                                     const tarnivel::RunControl& control);

template <typename T>
std::vector<AnyPlane> any_planes(const std::vector<PlaneView<T>>& planes) {
  std::vector<AnyPlane> any;
  for (const PlaneView<T>& p : planes) any.push_back(any_plane(p));
  return any;
}

template <typename T>
std::vector<std::optional<double>> planes_noise_sd(const std::vector<PlaneView<T>>& planes,
                                                   const NoiseSdSettings& settings,
                                                   const tarnivel::RunControl& control) {
  return planes_noise_sd(any_planes(planes), settings, control);
}

template <typename T>
std::optional<double> image_noise_sd(const std::vector<PlaneView<T>>& colour_planes,
                                     const NoiseSdSettings& settings,
                                     const tarnivel::RunControl& control) {
  return image_noise_sd(any_planes(colour_planes), settings, control);
}

}  // namespace tarnivel

#endif
