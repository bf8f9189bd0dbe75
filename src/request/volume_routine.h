// The .Call routine nlmeans(volume = TRUE) denoises through.
#ifndef TARNIVEL_REQUEST_VOLUME_ROUTINE_H
#define TARNIVEL_REQUEST_VOLUME_ROUTINE_H

#ifndef R_NO_REMAP
#define R_NO_REMAP
#endif
#include <Rinternals.h>

// Denoises `x`, a double or integer array height x width x depth (grey) or
// height x width x channels x depth, as one volume, and returns a new array
// of the same type and attributes. `sigma` is its one noise level in the
// units of `x`; `window`, `bloc` (ints) and `filter` (a double) are NA for
// the volume presets; `white` is x's full white; `depth_scale` the slices'
// spacing in pixels; `threads` and `progress` as for _tarnivel_denoise_image
// (denoise_routine.h). The attribute "nlmeans" holds sigma, white, window,
// bloc, filter, window_depth and bloc_depth. `passes` is 1, or 2 for a
// second pass weighing by the first's estimate. Reached only through R's
// registration table.
namespace tarnivel {

// The routine's work, for Rician magnitudes too (rician_routine.h), which
// take one pass.
SEXP denoise_volume_array(SEXP x, SEXP sigma, SEXP window, SEXP bloc, SEXP filter, SEXP white,
                          SEXP depth_scale, SEXP threads, SEXP progress, bool rician,
                          int passes = 1);

}  // namespace tarnivel

extern "C" SEXP _tarnivel_denoise_volume(SEXP x, SEXP sigma, SEXP window, SEXP bloc,
                                         SEXP filter, SEXP white, SEXP depth_scale,
                                         SEXP threads, SEXP progress, SEXP passes);

#endif
