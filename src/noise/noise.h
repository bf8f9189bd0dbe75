// Gaussian noise on float arrays, and a plain copy of the same shape.
#ifndef TARNIVEL_NOISE_NOISE_H
#define TARNIVEL_NOISE_NOISE_H

#include "visibility.h"

// Adds white Gaussian noise of standard deviation `sigma` to elements
// 0 .. n-1 of `input`, writing `output` (which may be `input`). Reseeds the
// process-wide generator with time in seconds + process id + `seed_offset`
// (modulo 2^32) on every call, n <= 0 included, and then draws two doubles
// per element. Calls in the same second with the same offset therefore give
// the same noise. Not thread-safe: the generator has one unlocked state.
TARNIVEL_EXPORT void fiAddNoise(float* input, float* output, float sigma, long seed_offset, int n);

// Copies elements 0 .. n-1 of `input` to `output` (which may be `input`);
// n <= 0 writes nothing.
TARNIVEL_EXPORT void fiAddNothing(float* input, float* output, int n);

#endif
