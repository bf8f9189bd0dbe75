/*
 * Runs a volume through the shared plane handling of denoise_planes, with a callback that picks
 * the volume engine. The callback also derives the half-sizes along the depth, since it is there
 * that the chosen in-plane ones are known.
 */
#include "request/volume_denoise.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/pilot/nlmeans_pilot.h"
#include "core/rician/nlmeans_rician.h"
#include "core/volume/nlmeans_volume.h"
#include "request/default_presets.h"

namespace tarnivel {

namespace {

// Half-sizes far beyond any volume search, kept so that their boxes stay
// within int.
constexpr double kLargestHalfSize = 1 << 20;

// A half-size of 3 with slices 2 pixels apart gives 1.5, rounded to 2; under the default rounding
// mode ties go to even, so 5 gives 2.5 and also 2. Widely spaced slices can give 0. The cap
// applies before the cast, as a tiny depth_scale could give a quotient beyond int.
int along_depth(int half_size, double depth_scale) {
  return static_cast<int>(std::nearbyint(std::min(half_size / depth_scale, kLargestHalfSize)));
}

}  // namespace

template <typename T>
VolumeParameters denoise_volume(const T* samples, T* out, const SampleLayout& layout,
                                const VolumeRequest& request, const RunControl& control) {
  const double scale = request.depth_scale;
  // Written as a negation so that NaN, which fails every comparison, is refused along with zero
  // and negatives.
  if (!(scale > 0.0) || !std::isfinite(scale))
    throw std::invalid_argument("depth_scale must be positive and finite");
  VolumeParameters used{};
  used.plane = denoise_planes(
      samples, out, layout, request.frame, volume_default_parameters, control.threads,
      // The volume engine's buffers are its own.
      [&](const DenoiseParameters& p, float sigma, float** input, float** output, int planes,
          EngineBuffers&, float zero) {
        // Stored through the captured reference, so the depth sizes reach the caller beside the
        // in-plane ones returned by denoise_planes.
        used.window_depth = along_depth(p.window, scale);
        used.bloc_depth = along_depth(p.bloc, scale);
        const VolumeSizes sizes{p.window, used.window_depth, p.bloc, used.bloc_depth};
        const VolumeShape shape{layout.width, layout.height, layout.slices, planes};
        // Rician is tested first, so it takes precedence over a request for two passes.
        if (request.frame.rician)
          volume_rician(sizes, sigma, p.filter, zero, input, output, shape, control);
        else if (request.frame.passes == 2)
          volume_pilot(sizes, sigma, p.filter, input, output, shape, control);
        else
          nlmeans_volume_controlled(sizes, sigma, p.filter, input, output, shape, control);
      });
  return used;
}

// The template's body is visible in this file alone, so both sample types must be instantiated
// here for other files to link.
template VolumeParameters denoise_volume(const double*, double*, const SampleLayout&,
                                         const VolumeRequest&, const RunControl&);
template VolumeParameters denoise_volume(const int*, int*, const SampleLayout&,
                                         const VolumeRequest&, const RunControl&);

}  // namespace tarnivel
