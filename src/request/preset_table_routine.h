// The .Call routines that show R the preset tables the denoisers read and
// the constants the engines decide, so that the R side's checks and
// messages read them rather than copy them.
#ifndef TARNIVEL_REQUEST_PRESET_TABLE_ROUTINE_H
#define TARNIVEL_REQUEST_PRESET_TABLE_ROUTINE_H

#ifndef R_NO_REMAP
#define R_NO_REMAP
#endif
#include <Rinternals.h>

// The presets for `planes` processed planes (1 for grey, 3 for colour) as a
// list of upper_sigma (8-bit levels), window, bloc and filter, by rising
// sigma.
extern "C" SEXP _tarnivel_preset_table(SEXP planes);

// The same for the volume presets.
extern "C" SEXP _tarnivel_volume_preset_table(SEXP planes);

// The defaults nlmeans() chooses (default_presets.h) for `planes` processed
// planes, of images or (`volume` TRUE) volumes: a list of rows (a data
// frame of upper_sigma, window and bloc) and knots (sigma and filter).
extern "C" SEXP _tarnivel_default_table(SEXP planes, SEXP volume);

// Those defaults at the 8-bit level `sigma`: a list of window, bloc and
// filter, or NULL beyond their range.
extern "C" SEXP _tarnivel_default_parameters(SEXP sigma, SEXP planes, SEXP volume);

// A list of preset_sigma_limit (the presets' highest 8-bit noise level),
// estimate_patch_side (the noise estimate's patches are this many pixels
// square) and estimate_min_patches (the fewest complete patches a plane's
// estimate needs).
extern "C" SEXP _tarnivel_engine_constants();

#endif
