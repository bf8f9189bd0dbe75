// The .Call entry point that gives the range of an image's values, which
// the R side checks and guesses white from before any other work.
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

#endif
