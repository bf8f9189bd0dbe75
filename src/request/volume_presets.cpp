#include "request/volume_presets.h"

#include <array>

namespace tarnivel {

namespace {

// Measured on a phantom, a texture and a panning video (bench/volume_presets.R):
// per noise level the best PSNR among the settings that cost at most four
// times the frame-by-frame denoise of the same volume.
constexpr std::array<PresetRow, 5> kGreyVolumePresets{{
    {15.0f, {1, 4, 0.8f}},
    {25.0f, {1, 4, 0.6f}},
    {35.0f, {1, 3, 0.6f}},
    {50.0f, {2, 6, 0.35f}},
    {kLargestPresetSigma, {2, 5, 0.3f}},
}};

// Not measured yet: cheap searches.
constexpr std::array<PresetRow, 3> kColourVolumePresets{{
    {25.0f, {1, 3, 0.55f}},
    {55.0f, {1, 3, 0.4f}},
    {kLargestPresetSigma, {2, 3, 0.35f}},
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

}  // namespace tarnivel
