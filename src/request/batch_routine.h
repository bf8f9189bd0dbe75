// The .Call routine the tuning scores its candidates through: many small
// denoising calls at once, where one call alone would keep only a few of
// the threads busy.
#ifndef TARNIVEL_REQUEST_BATCH_ROUTINE_H
#define TARNIVEL_REQUEST_BATCH_ROUTINE_H

#ifndef R_NO_REMAP
#define R_NO_REMAP
#endif
#include <Rinternals.h>

// Job j denoises inputs[[input[j]]] (1-based; double arrays of one frame,
// all of one shape) with window[j], bloc[j] and filter[j], the noise
// `sigma` and `white`, on at most job_threads[j] threads of its own;
// returns the list of outputs, one per job, each with the input's dim.
// Jobs run side by side on up to `threads` threads, a single job on all.
extern "C" SEXP _tarnivel_denoise_batch(SEXP inputs, SEXP input, SEXP window, SEXP bloc,
                                        SEXP filter, SEXP job_threads, SEXP sigma, SEXP white,
                                        SEXP threads);

#endif
