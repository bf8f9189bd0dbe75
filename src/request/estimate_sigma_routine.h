// The .Call entry point of the noise estimate.
#ifndef TARNIVEL_REQUEST_ESTIMATE_SIGMA_ROUTINE_H
#define TARNIVEL_REQUEST_ESTIMATE_SIGMA_ROUTINE_H

#ifndef R_NO_REMAP
#define R_NO_REMAP
#endif
#include <Rinternals.h>

// The noise standard deviation of `x`, a double or integer matrix or
// array (height x width x channels, column-major) read in place: NA when a
// plane has too few complete patches. `white` is full white,
// `flat_threshold` the flat-patch energy quantile of unit noise, `threads`
// at most this many threads (0: OpenMP's default). Enters no random-number
// scope: R's generator is left alone. `stride` 0 takes the patch grid for
// x's size; a stride gives the grid that step, for x made of a larger
// image's grid patches side by side (the tiled denoiser's sample). With
// test_grey FALSE three planes count as colour.
extern "C" SEXP _tarnivel_estimate_sigma(SEXP x, SEXP white, SEXP flat_threshold, SEXP threads,
                                         SEXP stride, SEXP test_grey);

// c(stride, rows, cols) of the noise estimate's patch grid over a height x
// width plane; rows and cols 0 when the plane is smaller than a patch.
extern "C" SEXP _tarnivel_patch_grid(SEXP height, SEXP width);

#endif
