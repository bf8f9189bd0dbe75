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
// scope: R's generator is left alone.
extern "C" SEXP _tarnivel_estimate_sigma(SEXP x, SEXP white, SEXP flat_threshold, SEXP threads);

#endif
