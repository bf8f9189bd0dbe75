// The .Call routine nlmeans() denoises through: R's array in, R's array out.
#ifndef TARNIVEL_REQUEST_DENOISE_ROUTINE_H
#define TARNIVEL_REQUEST_DENOISE_ROUTINE_H

#ifndef R_NO_REMAP
#define R_NO_REMAP
#endif
#include <Rinternals.h>

// Denoises `x`, a double or integer array height x width [x channels [x
// frames]], frame by frame, and returns a new array of the same type and
// attributes. `sigma` holds one noise level per frame in the units of `x`;
// `window`, `bloc` (ints) and `filter` (a double) are NA for the presets;
// `white` is x's full white; `threads` caps the threads, 0 for the
// runtime's default; `progress` is NULL or an R function told the share of
// all frames done (r_run_control.h, which also says how R's interrupts
// stop it). The parameters used are in the result's attribute "nlmeans":
// window, bloc and filter, one element per frame. `passes` is NULL or an
// integer per frame, 1 or 2 (a second pass weighing by the first's
// estimate). Reached only through R's registration table, so it is not
// exported.
namespace tarnivel {

// The routine's work, for Rician magnitudes too (rician_routine.h), which
// take one pass.
SEXP denoise_image_array(SEXP x, SEXP sigma, SEXP window, SEXP bloc, SEXP filter, SEXP white,
                         SEXP threads, SEXP progress, bool rician, SEXP passes = R_NilValue);

}  // namespace tarnivel

extern "C" SEXP _tarnivel_denoise_image(SEXP x, SEXP sigma, SEXP window, SEXP bloc,
                                        SEXP filter, SEXP white, SEXP threads,
                                        SEXP progress, SEXP passes);

#endif
