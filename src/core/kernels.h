// Numeric kernels of the denoiser: array clearing, the exp(-x) weight table
// and squared patch distances. Plain functions over caller-owned arrays.
#ifndef TARNIVEL_CORE_KERNELS_H
#define TARNIVEL_CORE_KERNELS_H

#include "visibility.h"
// The weight table samples exp(-x) at this many points per unit of x.
constexpr float kExpLutSamplesPerUnit = 1000.0f;
// wxSLUT returns 0 from this argument on.
constexpr float kExpLutCutoff = 29.0f;
// Entries in a full table: 30 units of x.
constexpr int kExpLutLength = 30000;

// Sets elements 0 .. n-1 of `array` to `value`; n <= 0 writes nothing.
TARNIVEL_EXPORT void fpClear(float* array, float value, int n);

// Fills entries 0 .. n-1 of `table` with exp(-i / 1000) rounded to float.
TARNIVEL_EXPORT void wxFillExpLut(float* table, int n);

// exp(-x) interpolated linearly from a table filled by wxFillExpLut (at least
// 29001 entries): 0 for x >= 29 and +inf, NaN for NaN.
TARNIVEL_EXPORT float wxSLUT(float x, float* table);

// Squared Euclidean distance between the (2r+1)^2 patches of one plane P
// centred at (xp, yp) and of plane Q centred at (xq, yq); 0 when r < 0.
// Rows of P are addressed with width wp, rows of Q with wq.
TARNIVEL_EXPORT float fiL2FloatDist(float* p, float* q, int xp, int yp, int xq, int yq, int r,
                    int wp, int wq);

// The same distance summed over `channels` planes of two plane sets, the
// running total rounded to float after each plane; 0 when channels <= 0.
TARNIVEL_EXPORT float fiL2FloatDist(float** a, float** b, int xp, int yp, int xq, int yq,
                    int r, int channels, int wp, int wq);

#endif
