// The .Call routine that shows R the preset table the denoiser reads.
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

#endif
