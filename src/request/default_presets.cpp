#include "request/default_presets.h"

#include <array>
#include <cmath>

namespace tarnivel {

namespace {

// Fitted on the training set of bench/training_set.R by bench/presets_fit.R
// (bench/results-presets-fit.md): per noise level the best mean PSNR within
// 1.25 times the step presets' cost there, no kind of image losing to them
// on average, window and bloc stepping where the two settings come
// closest, by at most 1.6 times the cost; the filter linear between the
// levels, held beyond the last measured.
constexpr std::array<GeometryRow, 7> kGreyRows{{
    {19.94f, 1, 10},
    {25.06f, 2, 10},
    {39.88f, 2, 12},
    {44.88f, 2, 15},
    {45.12f, 2, 17},
    {57.69f, 3, 17},
    {kLargestPresetSigma, 4, 17},
}};
constexpr std::array<FilterKnot, 19> kGreyKnots{{
    {2.0f, 0.4f},
    {3.5f, 0.4f},
    {5.0f, 0.4f},
    {7.5f, 0.4f},
    {10.0f, 0.8f},
    {12.5f, 0.8f},
    {15.0f, 0.9f},
    {17.5f, 0.9f},
    {20.0f, 0.5f},
    {22.5f, 0.6f},
    {25.0f, 0.6f},
    {27.5f, 0.5f},
    {30.0f, 0.5f},
    {35.0f, 0.5f},
    {40.0f, 0.5f},
    {45.0f, 0.5f},
    {50.0f, 0.4f},
    {57.5f, 0.4f},
    {65.0f, 0.35f},
}};

constexpr std::array<GeometryRow, 4> kColourRows{{
    {24.94f, 1, 10},
    {27.56f, 2, 10},
    {30.38f, 2, 12},
    {kLargestPresetSigma, 2, 15},
}};
constexpr std::array<FilterKnot, 19> kColourKnots{{
    {2.0f, 0.5f},
    {3.5f, 0.5f},
    {5.0f, 0.5f},
    {7.5f, 0.5f},
    {10.0f, 0.6f},
    {12.5f, 0.6f},
    {15.0f, 0.7f},
    {17.5f, 0.6f},
    {20.0f, 0.6f},
    {22.5f, 0.55f},
    {25.0f, 0.5f},
    {27.5f, 0.5f},
    {30.0f, 0.5f},
    {35.0f, 0.4f},
    {40.0f, 0.4f},
    {45.0f, 0.4f},
    {50.0f, 0.4f},
    {57.5f, 0.4f},
    {65.0f, 0.4f},
}};

// Volumes keep the windows and blocs measured on the phantom, the texture
// and the panning video (bench/volume_presets.R); their filters, which were
// steps, now run between the best measured at each level there, a little
// below it up to sigma 15, where larger volumes smoothed too strongly.
constexpr std::array<GeometryRow, 4> kGreyVolumeRows{{
    {25.0f, 1, 4},
    {35.0f, 1, 3},
    {50.0f, 2, 6},
    {kLargestPresetSigma, 2, 5},
}};
constexpr std::array<FilterKnot, 5> kGreyVolumeKnots{{
    {10.0f, 0.7f},
    {20.0f, 0.6f},
    {30.0f, 0.6f},
    {40.0f, 0.35f},
    {60.0f, 0.3f},
}};

// Not measured yet: cheap searches, their filters between the step
// table's at the middle of its rows.
constexpr std::array<GeometryRow, 2> kColourVolumeRows{{
    {55.0f, 1, 3},
    {kLargestPresetSigma, 2, 3},
}};
constexpr std::array<FilterKnot, 3> kColourVolumeKnots{{
    {12.5f, 0.55f},
    {40.0f, 0.4f},
    {77.5f, 0.35f},
}};

template <std::size_t R, std::size_t K>
SmoothPresets presets_of(const std::array<GeometryRow, R>& rows,
                         const std::array<FilterKnot, K>& knots) {
  return {rows.data(), R, knots.data(), K};
}

float filter_at(const FilterKnot* knots, std::size_t count, float sigma) {
  if (sigma <= knots[0].sigma) return knots[0].filter;
  for (std::size_t k = 1; k < count; ++k) {
    if (sigma <= knots[k].sigma) {
      const float t = (sigma - knots[k - 1].sigma) / (knots[k].sigma - knots[k - 1].sigma);
      return knots[k - 1].filter + t * (knots[k].filter - knots[k - 1].filter);
    }
  }
  return knots[count - 1].filter;
}

}  // namespace

std::optional<DenoiseParameters> smooth_preset_in(const SmoothPresets& presets, float sigma) {
  const GeometryRow& last = presets.rows[presets.row_count - 1];
  if (std::isnan(sigma) || sigma > last.upper_sigma) return std::nullopt;
  if (sigma <= 0.0f) sigma = last.upper_sigma;
  std::size_t r = 0;
  while (sigma > presets.rows[r].upper_sigma) ++r;
  return DenoiseParameters{presets.rows[r].window, presets.rows[r].bloc,
                           filter_at(presets.knots, presets.knot_count, sigma)};
}

SmoothPresets image_defaults(int planes) {
  if (planes == 1) return presets_of(kGreyRows, kGreyKnots);
  return presets_of(kColourRows, kColourKnots);
}

SmoothPresets volume_defaults(int planes) {
  if (planes == 1) return presets_of(kGreyVolumeRows, kGreyVolumeKnots);
  return presets_of(kColourVolumeRows, kColourVolumeKnots);
}

std::optional<DenoiseParameters> default_parameters(float sigma, int planes) {
  return smooth_preset_in(image_defaults(planes), sigma);
}

std::optional<DenoiseParameters> volume_default_parameters(float sigma, int planes) {
  return smooth_preset_in(volume_defaults(planes), sigma);
}

}  // namespace tarnivel
