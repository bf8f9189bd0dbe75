// One volume as R holds it: `depth` slices of `channels` column-major
// height x width planes each, one after another. Plain C++, no R.
#ifndef TARNIVEL_REQUEST_VOLUME_DENOISE_H
#define TARNIVEL_REQUEST_VOLUME_DENOISE_H

#include "core/run_control.h"
#include "request/engine_input.h"
#include "request/presets.h"

namespace tarnivel {

struct VolumeRequest {
  FrameRequest frame;
  // The spacing of the slices in units of the spacing of the pixels: the
  // patch's and the search's half-sizes along the depth are the in-plane
  // ones divided by it, rounded.
  double depth_scale;
};

struct VolumeParameters {
  DenoiseParameters plane;
  int window_depth;
  int bloc_depth;
};

// Denoises the volume's colour planes as denoise_frame (frame_denoise.h)
// does an image's, with patches and searches across the slices; the
// parameters left unset come from the volume presets. A depth_scale that
// is not positive and finite throws std::invalid_argument.
template <typename T>
VolumeParameters denoise_volume(const T* samples, T* out, const SampleLayout& layout,
                                const VolumeRequest& request, const tarnivel::RunControl& control);

}  // namespace tarnivel

#endif
