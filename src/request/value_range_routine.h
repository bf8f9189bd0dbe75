// The .Call entry points that tell the R side about an image's samples
// before any other work: their range, which it checks and guesses white
// from, and whether the image is grey stored as colour.
#ifndef TARNIVEL_REQUEST_VALUE_RANGE_ROUTINE_H
#define TARNIVEL_REQUEST_VALUE_RANGE_ROUTINE_H

#ifndef R_NO_REMAP
#define R_NO_REMAP
#endif
#include <Rinternals.h>

// c(lowest, highest) of the double or integer vector x, NA and NaN left
// out: c(Inf, -Inf) when nothing is left. One pass on up to `threads`
// threads (0 leaves the count to the OpenMP runtime).
extern "C" SEXP _tarnivel_value_range(SEXP x, SEXP threads);

// TRUE when the denoiser takes `x`, a double or integer array height x
// width [x channels], for grey stored as colour: three colour planes of
// the same samples, a missing one matching only the same missing value.
// It then denoises them as one plane.
extern "C" SEXP _tarnivel_grey_rgb(SEXP x);

#endif
