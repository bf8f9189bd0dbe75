#include "request/volume_presets.h"

#include <array>

namespace {

// Provisional: cheap searches until the table is measured on volumes.
constexpr std::array<PresetRow, 5> kGreyVolumePresets{{
    {15.0f, {1, 3, 0.4f}},
    {30.0f, {1, 3, 0.4f}},
    {45.0f, {2, 3, 0.35f}},
    {75.0f, {2, 4, 0.35f}},
    {100.0f, {2, 4, 0.3f}},
}};

constexpr std::array<PresetRow, 3> kColourVolumePresets{{
    {25.0f, {1, 3, 0.55f}},
    {55.0f, {1, 3, 0.4f}},
    {100.0f, {2, 3, 0.35f}},
}};

}  // namespace

std::vector<PresetRow> volume_preset_rows(int planes) {
  if (planes == 1) return {kGreyVolumePresets.begin(), kGreyVolumePresets.end()};
  return {kColourVolumePresets.begin(), kColourVolumePresets.end()};
}

std::optional<DenoiseParameters> volume_preset_parameters(float sigma, int planes) {
  if (planes == 1) return preset_in(kGreyVolumePresets.begin(), kGreyVolumePresets.end(), sigma);
  return preset_in(kColourVolumePresets.begin(), kColourVolumePresets.end(), sigma);
}
