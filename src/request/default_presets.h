// The parameters that nlmeans(), the file functions and the volume path
// choose when the caller leaves them out: window and bloc fixed between
// change points, the filter piecewise linear in sigma between knots, so
// that a small change of the noise estimate makes a small change of the
// result. The step tables of presets.h stay those the original routine
// reads. Plain C++, no R.
#ifndef TARNIVEL_REQUEST_DEFAULT_PRESETS_H
#define TARNIVEL_REQUEST_DEFAULT_PRESETS_H

#include <cstddef>
#include <optional>

#include "request/presets.h"

namespace tarnivel {

// Window and bloc up to and including `upper_sigma` (8-bit levels).
struct GeometryRow {
  float upper_sigma;
  int window;
  int bloc;
};

// The filter at one 8-bit noise level; between knots it is interpolated.
struct FilterKnot {
  float sigma;
  float filter;
};

struct SmoothPresets {
  const GeometryRow* rows;  // by rising sigma, the last ending at kLargestPresetSigma
  std::size_t row_count;
  const FilterKnot* knots;  // by rising sigma; the filter is held beyond the ends
  std::size_t knot_count;
};

// The parameters `presets` give at `sigma`: nothing above
// kLargestPresetSigma or for NaN, the last row's for sigma <= 0, as the
// step tables do.
std::optional<DenoiseParameters> smooth_preset_in(const SmoothPresets& presets, float sigma);

// The defaults for images of `planes` processed planes (grey for 1, colour
// otherwise) and for volumes.
SmoothPresets image_defaults(int planes);
SmoothPresets volume_defaults(int planes);

// As preset_parameters() and volume_preset_parameters() read the step
// tables.
std::optional<DenoiseParameters> default_parameters(float sigma, int planes);
std::optional<DenoiseParameters> volume_default_parameters(float sigma, int planes);

}  // namespace tarnivel

#endif
