// The .Call entry points of the tiled denoiser: what one streaming pass
// learns from a band of rows, and one tile denoised under the whole
// image's quantities.
#ifndef TARNIVEL_REQUEST_TILE_ROUTINE_H
#define TARNIVEL_REQUEST_TILE_ROUTINE_H

#ifndef R_NO_REMAP
#define R_NO_REMAP
#endif
#include <Rinternals.h>

// Of a double band rows x cols x channels: list(lowest, highest, whole,
// missing) for each of its first `planes` planes (vectors, one element a
// plane), grey (the denoiser's grey test, that of grey_rgb()) and
// grey_estimate (the noise estimate's, where any missing sample matches any
// other), and maps_whole: whether (value - offset) * scale is whole for every
// available sample of those planes (NA when offset is NA).
extern "C" SEXP _tarnivel_band_stats(SEXP x, SEXP planes, SEXP offset, SEXP scale);

// The region c(x0, x1, y0, y1) (0-based, ends excluded) of the double tile
// x denoised as part of its image: `mapping` a list(offset, scale, lowest,
// highest, whole, missing, round_fill) of the whole image, `planes` its
// processed planes (1 for grey stored as colour). The result holds the
// region; its attribute "fill_depth" the deepest fill ring in the region,
// -1 when a plane of the tile had nothing available; "used" the window,
// bloc and filter it was denoised with.
extern "C" SEXP _tarnivel_denoise_tile(SEXP x, SEXP sigma, SEXP window, SEXP bloc, SEXP filter,
                                       SEXP white, SEXP mapping, SEXP planes, SEXP region,
                                       SEXP threads);

#endif
