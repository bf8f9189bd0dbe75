// Denoiser parameters for volumes chosen from the noise level: searches
// in three dimensions cost the cube of their side, so the table is the
// volumes' own. Plain C++, no R.
#ifndef TARNIVEL_REQUEST_VOLUME_PRESETS_H
#define TARNIVEL_REQUEST_VOLUME_PRESETS_H

#include <optional>
#include <vector>

#include "request/presets.h"

namespace tarnivel {

// The rows for `planes` processed planes (grey for 1, colour otherwise),
// by rising sigma on the 8-bit scale.
std::vector<PresetRow> volume_preset_rows(int planes);

// The preset for noise of standard deviation `sigma` (8-bit scale) in a
// volume of `planes` processed planes; nothing above 100 or for NaN, the
// last row for sigma <= 0.
std::optional<DenoiseParameters> volume_preset_parameters(float sigma, int planes);

}  // namespace tarnivel

#endif
