// The .Call routine the tuning scores its candidates through: many small
// denoising calls on one team, where one call alone would keep only a few
// of the threads busy.
#ifndef TARNIVEL_REQUEST_BATCH_ROUTINE_H
#define TARNIVEL_REQUEST_BATCH_ROUTINE_H

#ifndef R_NO_REMAP
#define R_NO_REMAP
#endif
#include <Rinternals.h>

// Job j denoises inputs[[input[j]]] (1-based; double arrays of one frame,
// all of one shape) with window[j], bloc[j] and filter[j], the noise
// `sigma` and `white`; returns the list of outputs, one per job, each with
// the input's dim and as one call alone would give it, in passes[j] passes
// (1 or 2). The jobs' work is shared out to one team of up to `threads`
// threads.
extern "C" SEXP _tarnivel_denoise_batch(SEXP inputs, SEXP input, SEXP window, SEXP bloc,
                                        SEXP filter, SEXP sigma, SEXP white, SEXP threads,
                                        SEXP passes);

#endif
