/*
 * Maps a noise level to denoiser parameters through four constant tables, grey and colour for
 * images and again for volumes. A plane count of 1 picks grey and every other count colour; the
 * lookups then leave the search to preset_in, while the row functions copy a table out whole. The
 * search needs a table that is not empty and rises in upper_sigma.
 */
#include "request/presets.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tarnivel {

namespace {

// Each row reads upper_sigma, then window, bloc and filter: the third covers sigma above 30 and up
// to 45 with window 3, bloc 17 and filter 0.35.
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

}  // namespace

std::optional<DenoiseParameters> preset_in(const PresetRow* first, const PresetRow* last,
                                           float sigma) {
  // NaN needs its own test: it compares false with every bound, so the search below would return
  // `last` and read past the table.
  if (std::isnan(sigma) || sigma > last[-1].upper_sigma) return std::nullopt;
  // Without this line zero and negative levels would match the first row, the one for the weakest
  // noise.
  if (sigma <= 0.0f) return last[-1].parameters;
  // A match is certain here, since sigma is at most the last bound. A bound belongs to its own
  // row: in the grey image table 15 gives window 1 and 15.5 gives window 2.
  return std::find_if(first, last,
                      [sigma](const PresetRow& row) { return sigma <= row.upper_sigma; })
      ->parameters;
}

std::vector<PresetRow> preset_rows(int planes) {
  if (planes == 1) return {kGreyPresets.begin(), kGreyPresets.end()};
  return {kColourPresets.begin(), kColourPresets.end()};
}

std::optional<DenoiseParameters> preset_parameters(float sigma, int planes) {
  if (planes == 1) return preset_in(kGreyPresets.begin(), kGreyPresets.end(), sigma);
  return preset_in(kColourPresets.begin(), kColourPresets.end(), sigma);
}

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

// At sigma 40 a grey volume gets the row ending at 50 (window 2, bloc 6, filter 0.35), a colour
// one the row ending at 55 (window 1, bloc 3, filter 0.4).
std::optional<DenoiseParameters> volume_preset_parameters(float sigma, int planes) {
  if (planes == 1) return preset_in(kGreyVolumePresets.begin(), kGreyVolumePresets.end(), sigma);
  return preset_in(kColourVolumePresets.begin(), kColourVolumePresets.end(), sigma);
}

}  // namespace tarnivel
