// The .Call entry points of the Poisson-Gaussian path: the generalized
// Anscombe transformation of an image's colour planes and its inverse, the
// planes' ranges, and the block statistics its noise fit reads.
// `view` is c(height, width, channels, frames), x's samples in R's order;
// the parameters gain, variance and offset hold one value per plane
// transformed, the first ones (the rest pass unchanged).
#ifndef TARNIVEL_REQUEST_POISSON_GAUSSIAN_ROUTINE_H
#define TARNIVEL_REQUEST_POISSON_GAUSSIAN_ROUTINE_H

#ifndef R_NO_REMAP
#define R_NO_REMAP
#endif
#include <Rinternals.h>

// x (double or integer) stabilized: a double array with x's attributes.
extern "C" SEXP _tarnivel_stabilize(SEXP x, SEXP view, SEXP gain, SEXP variance, SEXP offset,
                                    SEXP threads);

// The double array d brought back to the image's units by the exact
// unbiased inverse (or, exact FALSE, the algebraic one), plane p held
// within ranges[, p]; rounded to an integer array when `integer` is TRUE.
// With `in_place` TRUE and doubles asked for, written over d and d
// returned: only for an array no one else holds.
extern "C" SEXP _tarnivel_unstabilize(SEXP d, SEXP view, SEXP gain, SEXP variance, SEXP offset,
                                      SEXP exact, SEXP ranges, SEXP integer, SEXP in_place,
                                      SEXP threads);

// The stabilized noise's variance at each value of the double array d, of
// `view` = c(rows, columns, planes), plane p with read-out level
// readouts[min(p, length)] in counts.
extern "C" SEXP _tarnivel_stabilized_variance(SEXP d, SEXP view, SEXP readouts);

// A 2 x planes matrix of the lowest and highest value of each of the first
// `planes` planes over all frames, NA and NaN left out.
extern "C" SEXP _tarnivel_plane_ranges(SEXP x, SEXP view, SEXP planes, SEXP threads);

// For each of the planes `planes` (from 1) of x, height x width [x
// channels], list(mean, variance, texture) of the noise fit's blocks read
// from its rows `rows` (from 1) less offsets[p], with whites[p] (less
// the offset) for the clipping test.
extern "C" SEXP _tarnivel_noise_blocks(SEXP x, SEXP planes, SEXP rows, SEXP offsets,
                                       SEXP whites, SEXP threads);

#endif
