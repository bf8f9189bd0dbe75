// Denoiser parameters chosen from the noise level, for images and, in
// tables of their own, for volumes. Plain C++, no R.
#ifndef TARNIVEL_REQUEST_PRESETS_H
#define TARNIVEL_REQUEST_PRESETS_H

#include <optional>
#include <vector>

namespace tarnivel {

struct DenoiseParameters {
  int window;    // patch half-size
  int bloc;      // search half-size
  float filter;  // scales sigma into the weight kernel's width
};

// The noise level the presets are tuned for ends here, on the 8-bit scale:
// every table's last row, images' and volumes'.
constexpr float kLargestPresetSigma = 100.0f;

// A row applies up to and including its upper sigma.
struct PresetRow {
  float upper_sigma;
  DenoiseParameters parameters;
};

// The rows of the table for `planes` processed planes, by rising sigma, for
// searches that look at a preset's neighbours.
std::vector<PresetRow> preset_rows(int planes);

// The preset for noise of standard deviation `sigma` in an image of `planes`
// processed planes (the grey table for 1, the colour table otherwise).
// Nothing for sigma above 100 or NaN: no preset covers them. Sigma <= 0 gets
// the table's last row.
std::optional<DenoiseParameters> preset_parameters(float sigma, int planes);

// The row of a table [first, last) by rising sigma that applies to `sigma`:
// nothing above the last row's upper sigma or for NaN, the last row for
// sigma <= 0.
std::optional<DenoiseParameters> preset_in(const PresetRow* first, const PresetRow* last,
                                           float sigma);

// Volumes' own presets: searches in three dimensions cost the cube of
// their side.

// The rows for `planes` processed planes (grey for 1, colour otherwise),
// by rising sigma on the 8-bit scale.
std::vector<PresetRow> volume_preset_rows(int planes);

// The preset for noise of standard deviation `sigma` (8-bit scale) in a
// volume of `planes` processed planes; nothing above 100 or for NaN, the
// last row for sigma <= 0.
std::optional<DenoiseParameters> volume_preset_parameters(float sigma, int planes);

}  // namespace tarnivel

#endif
