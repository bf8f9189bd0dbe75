#include "request/routine.h"

#include <Rcpp.h>

#include "request/r_call.h"
#include "request/rcpp_nlmeans.h"

namespace tarnivel {
namespace {

// Runs the request inside Rcpp's random-number scope. Arguments are converted
// one statement each: the order is what decides which error R sees. On the
// way out, normally or not, the pixel vector is released first, then the
// scope is left, then the holder lets the result go.
SEXP request_in_rng_scope(SEXP pixels, SEXP width, SEXP height, SEXP channels,
                          SEXP sigma, SEXP use_presets, SEXP window, SEXP bloc,
                          SEXP filter) {
  Rcpp::RObject result;
  const Rcpp::RNGScope rng_scope;
  const float filter_value = Rcpp::as<float>(filter);
  const int bloc_value = Rcpp::as<int>(bloc);
  const int window_value = Rcpp::as<int>(window);
  const bool use_presets_value = Rcpp::as<bool>(use_presets);
  const float sigma_value = Rcpp::as<float>(sigma);
  const int channels_value = Rcpp::as<int>(channels);
  const int height_value = Rcpp::as<int>(height);
  const int width_value = Rcpp::as<int>(width);
  const Rcpp::IntegerVector pixels_value = Rcpp::as<Rcpp::IntegerVector>(pixels);
  result = rcpp_nlmeans(pixels_value, width_value, height_value, channels_value,
                        sigma_value, use_presets_value, window_value, bloc_value,
                        filter_value);
  return result;
}

}  // namespace
}  // namespace tarnivel

SEXP _tarnivel_rcpp_nlmeans(SEXP pixels, SEXP width, SEXP height, SEXP channels,
                            SEXP sigma, SEXP use_presets, SEXP window, SEXP bloc,
                            SEXP filter) {
  return tarnivel::call_from_r([&] {
    return tarnivel::request_in_rng_scope(pixels, width, height, channels, sigma, use_presets,
                                          window, bloc, filter);
  });
}
