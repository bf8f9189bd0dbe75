// The .Call routine that shows R the constants the engines decide, so that
// the R side's checks and messages read them rather than copy them.
#ifndef TARNIVEL_REQUEST_CONSTANTS_ROUTINE_H
#define TARNIVEL_REQUEST_CONSTANTS_ROUTINE_H

#ifndef R_NO_REMAP
#define R_NO_REMAP
#endif
#include <Rinternals.h>

// A list of preset_sigma_limit (the presets' highest 8-bit noise level),
// estimate_patch_side (the noise estimate's patches are this many pixels
// square) and estimate_min_patches (the fewest complete patches a plane's
// estimate needs).
extern "C" SEXP _tarnivel_engine_constants();

#endif
