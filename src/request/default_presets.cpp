#include "request/default_presets.h"

#include <array>
#include <cmath>

namespace tarnivel {

namespace {

// Fitted on the training set of bench/training_set.R by bench/presets_fit.R
// (bench/results-presets-fit.md): per noise level the best mean PSNR within
// 1.25 times the step presets' cost there, no kind of image losing to them
// on average; window and bloc step by at most 1.6 times the cost, where
// both settings score closest at the filter they share there (a knot of
// its own, so the filter can bend towards the tie); the filter linear
// between the knots.
constexpr std::array<GeometryRow, 8> kGreyRows{{
    {18.83f, 1, 10},
    {32.54f, 2, 10},
    {34.25f, 2, 12},
    {35.67f, 2, 15},
    {38.71f, 2, 19},
    {50.12f, 3, 19},
    {80.17f, 4, 19},
    {kLargestPresetSigma, 5, 17},
}};
constexpr std::array<FilterKnot, 47> kGreyKnots{{
    {2.0f, 0.4f},
    {3.0f, 0.4f},
    {4.0f, 0.4f},
    {5.0f, 0.5f},
    {6.67f, 0.6f},
    {8.33f, 0.7f},
    {10.0f, 0.9f},
    {11.67f, 0.9f},
    {13.33f, 0.9f},
    {15.0f, 0.9f},
    {16.67f, 0.9f},
    {18.33f, 0.9f},
    {18.83f, 0.8f},
    {20.0f, 0.6f},
    {21.67f, 0.6f},
    {23.33f, 0.6f},
    {25.0f, 0.6f},
    {26.67f, 0.6f},
    {28.33f, 0.6f},
    {30.0f, 0.6f},
    {31.67f, 0.6f},
    {32.54f, 0.75f},
    {33.33f, 0.6f},
    {34.25f, 0.75f},
    {35.0f, 0.6f},
    {35.67f, 0.7f},
    {36.67f, 0.5f},
    {38.33f, 0.5f},
    {38.71f, 0.575f},
    {40.0f, 0.4f},
    {41.67f, 0.4f},
    {43.33f, 0.4f},
    {45.0f, 0.4f},
    {46.67f, 0.4f},
    {48.33f, 0.4f},
    {50.0f, 0.4f},
    {50.12f, 0.4f},
    {55.0f, 0.35f},
    {60.0f, 0.35f},
    {65.0f, 0.35f},
    {70.0f, 0.35f},
    {75.0f, 0.35f},
    {80.0f, 0.3f},
    {80.17f, 0.3f},
    {86.67f, 0.3f},
    {93.33f, 0.3f},
    {100.0f, 0.3f},
}};

constexpr std::array<GeometryRow, 6> kColourRows{{
    {24.75f, 1, 10},
    {27.09f, 2, 10},
    {28.71f, 2, 12},
    {60.25f, 2, 15},
    {70.12f, 3, 17},
    {kLargestPresetSigma, 4, 15},
}};
constexpr std::array<FilterKnot, 39> kColourKnots{{
    {2.0f, 0.5f},
    {3.0f, 0.5f},
    {4.0f, 0.5f},
    {5.0f, 0.5f},
    {6.67f, 0.55f},
    {8.33f, 0.6f},
    {10.0f, 0.6f},
    {11.67f, 0.6f},
    {13.33f, 0.6f},
    {15.0f, 0.6f},
    {16.67f, 0.6f},
    {18.33f, 0.6f},
    {20.0f, 0.6f},
    {21.67f, 0.55f},
    {23.33f, 0.55f},
    {24.75f, 0.55f},
    {25.0f, 0.5f},
    {26.67f, 0.5f},
    {27.09f, 0.575f},
    {28.33f, 0.5f},
    {28.71f, 0.575f},
    {30.0f, 0.5f},
    {33.33f, 0.4f},
    {36.67f, 0.4f},
    {40.0f, 0.4f},
    {43.33f, 0.4f},
    {46.67f, 0.4f},
    {50.0f, 0.4f},
    {55.0f, 0.4f},
    {60.0f, 0.4f},
    {60.25f, 0.425f},
    {65.0f, 0.35f},
    {70.0f, 0.35f},
    {70.12f, 0.35f},
    {75.0f, 0.35f},
    {80.0f, 0.3f},
    {86.67f, 0.3f},
    {93.33f, 0.3f},
    {100.0f, 0.3f},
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
