#include "request/presets.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr float kLargestPresetSigma = 100.0f;

constexpr std::array<PresetRow, 5> kGreyPresets{{
    {15.0f, {1, 10, 0.4f}},
    {30.0f, {2, 10, 0.4f}},
    {45.0f, {3, 17, 0.35f}},
    {75.0f, {4, 17, 0.35f}},
    {kLargestPresetSigma, {5, 17, 0.3f}},
}};

constexpr std::array<PresetRow, 3> kColourPresets{{
    {25.0f, {1, 10, 0.55f}},
    {55.0f, {2, 17, 0.4f}},
    {kLargestPresetSigma, {3, 17, 0.35f}},
}};

template <std::size_t N>
DenoiseParameters lookup(const std::array<PresetRow, N>& table, float sigma) {
  if (sigma <= 0.0f) return table.back().parameters;
  return std::find_if(table.begin(), table.end(),
                      [sigma](const PresetRow& row) { return sigma <= row.upper_sigma; })
      ->parameters;
}

}  // namespace

std::vector<PresetRow> preset_rows(int planes) {
  if (planes == 1) return {kGreyPresets.begin(), kGreyPresets.end()};
  return {kColourPresets.begin(), kColourPresets.end()};
}

std::optional<DenoiseParameters> preset_parameters(float sigma, int planes) {
  if (std::isnan(sigma) || sigma > kLargestPresetSigma) return std::nullopt;
  return planes == 1 ? lookup(kGreyPresets, sigma) : lookup(kColourPresets, sigma);
}
