// One frame of an image as R holds it: `channels` planes of height x width
// samples, each column-major, one after another. Plain C++, no R.
#ifndef TARNIVEL_REQUEST_FRAME_DENOISE_H
#define TARNIVEL_REQUEST_FRAME_DENOISE_H

#include "core/run_control.h"
#include "request/engine_input.h"
#include "request/presets.h"

namespace tarnivel {

// Denoises the colour planes of `frame` (the first, or the first three)
// into the same planes of `out`, and copies alpha planes (the second of
// two, the fourth of four) unchanged. Three identical planes are denoised
// as one grey plane. Missing samples stay missing; ints are rounded.
// Returns the parameters used; parameters left unset come from the presets
// for the 8-bit noise level, and a noise level beyond them throws
// std::domain_error.
template <typename T>
DenoiseParameters denoise_frame(const T* frame, T* out, int height, int width,
                                int channels, const FrameRequest& request,
                                const tarnivel::RunControl& control);

}  // namespace tarnivel

#endif
