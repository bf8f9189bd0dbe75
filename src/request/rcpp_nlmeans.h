// One denoising run for R: pixels and geometry in, the result list out.
#ifndef TARNIVEL_REQUEST_RCPP_NLMEANS_H
#define TARNIVEL_REQUEST_RCPP_NLMEANS_H

#include <Rcpp.h>

#include "visibility.h"
// Denoises `pixels`, `channels` planes of width x height row-major samples
// one after another, with patch half-size `window`, search half-size `bloc`
// and filtering parameter `filter`, or with the presets for `sigma` when
// `use_presets` holds. A second plane and planes after the third are
// ignored; three equal planes are denoised as one. Returns the list width,
// height, channels (planes denoised), denoised, sigma, filter, window, bloc.
// Only reads `pixels`. Errors leave as C++ exceptions.
TARNIVEL_EXPORT Rcpp::List rcpp_nlmeans(
    Rcpp::IntegerVector pixels, int width, int height,
    int channels, float sigma, bool use_presets, int window, int bloc,
    float filter);

#endif
