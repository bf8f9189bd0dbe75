// The .Call routine nlmeans(noise = "rician") denoises through.
#ifndef TARNIVEL_REQUEST_RICIAN_ROUTINE_H
#define TARNIVEL_REQUEST_RICIAN_ROUTINE_H

#ifndef R_NO_REMAP
#define R_NO_REMAP
#endif
#include <Rinternals.h>

// Denoises `x`, magnitudes with Rician noise of level `sigma`, as
// _tarnivel_denoise_image (denoise_routine.h) does an image, or with
// `volume` TRUE as _tarnivel_denoise_volume (volume_routine.h) does a
// volume, `depth_scale` then the slices' spacing: weights from the
// magnitudes, averages of their squares, the bias 2 sigma^2 taken off.
// The same result attribute. Reached only through R's registration table.
extern "C" SEXP _tarnivel_denoise_rician(SEXP x, SEXP sigma, SEXP volume, SEXP window,
                                         SEXP bloc, SEXP filter, SEXP white, SEXP depth_scale,
                                         SEXP threads, SEXP progress);

#endif
