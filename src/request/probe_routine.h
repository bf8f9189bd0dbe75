// The .Call routine the risk estimate draws its probes through.
#ifndef TARNIVEL_REQUEST_PROBE_ROUTINE_H
#define TARNIVEL_REQUEST_PROBE_ROUTINE_H

#ifndef R_NO_REMAP
#define R_NO_REMAP
#endif
#include <Rinternals.h>

// A double vector of `n` probe values drawn from a private generator seeded
// with `seed` (a whole number in 0..2^32-1, as a double); `gaussian` TRUE
// for normal deviates, FALSE for +1/-1. Neither R's generator nor the
// package's process-wide one is touched.
extern "C" SEXP _tarnivel_random_probe(SEXP n, SEXP seed, SEXP gaussian);

#endif
