// The .Call entry point R reaches the denoiser through.
#ifndef TARNIVEL_REQUEST_ROUTINE_H
#define TARNIVEL_REQUEST_ROUTINE_H

// Rcpp needs R's API under its Rf_ names only.
#ifndef R_NO_REMAP
#define R_NO_REMAP
#endif
#include <R_ext/Visibility.h>
#include <Rinternals.h>

// rcpp_nlmeans for R: converts its nine arguments (filter first, pixels
// last, so the invalid argument furthest right is the one reported) and
// raises an R error for any C++ exception.
extern "C" attribute_visible SEXP _tarnivel_rcpp_nlmeans(
    SEXP pixels, SEXP width, SEXP height, SEXP channels, SEXP sigma,
    SEXP use_presets, SEXP window, SEXP bloc, SEXP filter);

#endif
